/*
 * Puts up message boxes and the open and save dialogs through the Windows API, or hands the
 * request to a replaceable hook. The three message functions pack their arguments into a
 * TDialogRequest for Show, which translates type and buttons to MB_ flags and the button pressed
 * back to an mr value. Execute fills an OPENFILENAMEA from the dialog's fields and writes the
 * choice back into them. Each of the two paths tests its own hook before it touches a window, so a
 * hooked call opens nothing.
 */
#include "Dialogs.h"

#include "Forms.h"
#include "SysUtils.h"
#include "SystemLibrary.h"

#include <windows.h>

#include <commdlg.h>

#include <vector>

namespace {

// A static inside the function is built on first use, so a hook can be set even while other files'
// globals are still being initialised.
TDialogHook& Hook()
{
    static TDialogHook hook;
    return hook;
}

TFileDialogHook& FileHook()
{
    static TFileDialogHook hook;
    return hook;
}

DWORD FlagsOf(const TOpenOptions& o)
{
    DWORD flags = OFN_EXPLORER;
    if (o.Contains(ofReadOnly)) flags |= OFN_READONLY;
    if (o.Contains(ofOverwritePrompt)) flags |= OFN_OVERWRITEPROMPT;
    if (o.Contains(ofHideReadOnly)) flags |= OFN_HIDEREADONLY;
    if (o.Contains(ofNoChangeDir)) flags |= OFN_NOCHANGEDIR;
    if (o.Contains(ofNoValidate)) flags |= OFN_NOVALIDATE;
    if (o.Contains(ofAllowMultiSelect)) flags |= OFN_ALLOWMULTISELECT;
    if (o.Contains(ofPathMustExist)) flags |= OFN_PATHMUSTEXIST;
    if (o.Contains(ofFileMustExist)) flags |= OFN_FILEMUSTEXIST;
    if (o.Contains(ofCreatePrompt)) flags |= OFN_CREATEPROMPT;
    if (o.Contains(ofNoReadOnlyReturn)) flags |= OFN_NOREADONLYRETURN;
    if (o.Contains(ofEnableSizing)) flags |= OFN_ENABLESIZING;
    return flags;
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

// The first match wins, so larger sets are tested before their parts: mbYes | mbNo | mbCancel is 1
// + 2 + 8 = 11 and gives MB_YESNOCANCEL. A set that matches no test gets a lone OK button.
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
    // MessageBoxA returns 0 when it fails, which ends here as mrNone.
    return mrNone;
}

// A box without a title of its own carries the application's, which is the program's name
// unless the application was given another.
std::string BoxTitle(const TDialogRequest& request)
{
    if (!request.Title.empty()) return request.Title;
    if (!Application->Title.empty()) return Application->Title;
    // "C:\Tools\Flash.exe" gives "Flash".
    return ChangeFileExt(ExtractFileName(Application->ExeName()), "");
}

// The program's windows that stay on top of all (the splash while the program starts) give up
// that place while a message box shows, which would lie behind them, and take it back after.
class TStayOnTopLowered {
public:
    // Only windows of the calling thread are collected. The list is complete before the first one
    // is moved, and is kept for the destructor.
    TStayOnTopLowered()
    {
        EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&FWindows));
        for (HWND w : FWindows) SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    ~TStayOnTopLowered()
    {
        // The message box runs a message loop, so a window collected earlier may be gone by now.
        for (HWND w : FWindows)
            if (IsWindow(w)) SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // A copy would put the same windows back on top a second time, and possibly too early.
    TStayOnTopLowered(const TStayOnTopLowered&) = delete;
    TStayOnTopLowered& operator=(const TStayOnTopLowered&) = delete;

private:
    static BOOL CALLBACK Collect(HWND window, LPARAM list)
    {
        if (IsWindowVisible(window) && (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    }
    std::vector<HWND> FWindows;
};

int32_t Show(const TDialogRequest& request)
{
    if (Hook()) return Hook()(request);
    const std::string title = BoxTitle(request);
    // Lives until the return value has been computed, so the windows go back on top only after the
    // box has closed.
    const TStayOnTopLowered lowered;
    // May be null when this thread has no active window; MB_TASKMODAL then still disables the
    // thread's top-level windows.
    HWND owner = GetActiveWindow();
    return ResultOf(MessageBoxA(owner, request.Message.c_str(), title.c_str(),
                                IconOf(request.Type) | ButtonsOf(request.Buttons) | MB_TASKMODAL));
}

} // namespace

// An empty function brings the real message boxes back.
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

void SetFileDialogHook(TFileDialogHook hook) { FileHook() = std::move(hook); }

bool TOpenDialog::Execute()
{
    if (FileHook()) return FileHook()(*this);
    // The system wants the filter's parts separated by NUL and ended by two.
    std::string filter = Filter;
    for (char& c : filter)
        if (c == '|') c = '\0';
    filter.append(2, '\0');
    // Carries the proposed name in and the chosen one out. At most 32767 characters are copied
    // into the zeroed buffer, so a NUL always ends the name.
    std::vector<char> file(32768, '\0');
    FileName.copy(file.data(), file.size() - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    // Tests the member, since the local copy holds at least the two NULs and is never empty.
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    ofn.Flags = FlagsOf(Options);
    // The dialogs' library is loaded by the first dialog: a start needs neither it nor the
    // printing libraries it brings along.
    static const auto getSave = SystemFunction<decltype(GetSaveFileNameA)>("comdlg32.dll", "GetSaveFileNameA");
    static const auto getOpen = SystemFunction<decltype(GetOpenFileNameA)>("comdlg32.dll", "GetOpenFileNameA");
    const BOOL chosen = IsSave() ? getSave(&ofn) : getOpen(&ofn);
    // Cancelling and failing both end here, with FileName and FilterIndex as they were.
    if (!chosen) return false;
    FileName = file.data();
    FilterIndex = static_cast<int32_t>(ofn.nFilterIndex);
    return true;
}
