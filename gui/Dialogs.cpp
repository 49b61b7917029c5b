#include "Dialogs.h"

#include "Forms.h"

#include <windows.h>

namespace {

TDialogHook& Hook()
{
    static TDialogHook hook;
    return hook;
}

UINT IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return MB_ICONWARNING;
    case TMsgDlgType::mtError: return MB_ICONERROR;
    case TMsgDlgType::mtInformation: return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation: return MB_ICONQUESTION;
    case TMsgDlgType::mtCustom: break;
    }
    return 0;
}

UINT ButtonsOf(TMsgDlgButtons b)
{
    if ((b & mbYes) && (b & mbNo)) return (b & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
    if ((b & mbOK) && (b & mbCancel)) return MB_OKCANCEL;
    if ((b & mbRetry) && (b & mbCancel)) return MB_RETRYCANCEL;
    if (b & mbAbort) return MB_ABORTRETRYIGNORE;
    return MB_OK;
}

int32_t ResultOf(int id)
{
    switch (id) {
    case IDOK: return mrOk;
    case IDCANCEL: return mrCancel;
    case IDABORT: return mrAbort;
    case IDRETRY: return mrRetry;
    case IDIGNORE: return mrIgnore;
    case IDYES: return mrYes;
    case IDNO: return mrNo;
    }
    return mrNone;
}

int32_t Show(const TDialogRequest& request)
{
    if (Hook()) return Hook()(request);
    std::string title = request.Title.empty() ? Application->Title : request.Title;
    HWND owner = GetActiveWindow();
    return ResultOf(MessageBoxA(owner, request.Message.c_str(), title.c_str(),
                                IconOf(request.Type) | ButtonsOf(request.Buttons) | MB_TASKMODAL));
}

} // namespace

void SetDialogHook(TDialogHook hook) { Hook() = std::move(hook); }

void ShowMessage(const std::string& message) { Show({TMsgDlgType::mtCustom, "", message, mbOK}); }

int32_t MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return Show({type, "", message, buttons});
}

int32_t TaskMessageDlg(const std::string& title, const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return Show({type, title, message, buttons});
}
