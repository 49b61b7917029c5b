// Message dialogs and the open and save dialogs. Tests answer them through hooks instead of
// modal windows.
#pragma once

#include "Classes.h"
#include "Sets.h"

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

enum class TOpenOption {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofNoValidate, ofAllowMultiSelect,
    ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofNoReadOnlyReturn, ofEnableSizing
};
using TOpenOptions = TSet<TOpenOption>;
using enum TOpenOption;

// The system's dialog for choosing a file to open.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}

    std::string Title;
    // Pairs of description and pattern, separated by "|": "Hex files (*.hex)|*.hex|All files|*.*".
    std::string Filter;
    int32_t FilterIndex = 1;
    std::string DefaultExt;   // without the dot
    std::string InitialDir;
    std::string FileName;
    TOpenOptions Options{ofHideReadOnly, ofEnableSizing};

    // True when the user chose a file; FileName then holds it.
    virtual bool Execute();
    virtual bool IsSave() const { return false; }
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool IsSave() const override { return true; }
};

// While set, Execute asks the hook instead of showing a dialog; it may change FileName.
using TFileDialogHook = std::function<bool(TOpenDialog& dialog)>;
void SetFileDialogHook(TFileDialogHook hook);
