// Message dialogs. Tests answer them through a hook instead of a modal window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog, combinable.
enum TMsgDlgBtn : uint32_t { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = uint32_t;

// Modal results.
enum : int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

struct TDialogRequest {
    TMsgDlgType Type;
    std::string Title;   // empty: the application's title
    std::string Message;
    TMsgDlgButtons Buttons;
};

// While a hook is set, every dialog goes to it and the hook's answer is the modal result.
using TDialogHook = std::function<int32_t(const TDialogRequest&)>;
void SetDialogHook(TDialogHook hook);

void ShowMessage(const std::string& message);
int32_t MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons);
int32_t TaskMessageDlg(const std::string& title, const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons);
