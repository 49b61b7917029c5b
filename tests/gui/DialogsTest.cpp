/*
 * Checks the two ways a file dialog gets its answer: from a hook that fills in the file name and
 * decides what Execute returns, and from the system dialog, which a timer callback cancels while
 * Execute is still running. The hook is set for the whole program, so the first test clears it
 * again before the second needs the real dialog.
 */
#include "Dialogs.h"
#include "GuiTestSupport.h"

namespace {

TEST(FileDialog, TheHookAnswersInsteadOfTheUser)
{
    TSaveDialog save;
    save.Title = "Save log";
    save.Filter = "Rich text (*.rtf)|*.rtf";
    save.DefaultExt = "rtf";
    save.Options += TOpenOptions{ofOverwritePrompt};
    std::string seenTitle;
    bool seenSave = false;
    SetFileDialogHook([&](TOpenDialog& d) {
        seenTitle = d.Title;
        seenSave = d.IsSave() && d.Options.Contains(ofOverwritePrompt);
        d.FileName = "C:\\log.rtf";
        return true;
    });
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, "C:\\log.rtf");
    EXPECT_EQ(seenTitle, "Save log");
    EXPECT_TRUE(seenSave);
    SetFileDialogHook([](TOpenDialog&) { return false; });
    TOpenDialog open;
    EXPECT_FALSE(open.Execute());
    SetFileDialogHook(nullptr);
}

bool DialogFound = false;

void CALLBACK CancelDialog(HWND, UINT, UINT_PTR, DWORD)
{
    if (HWND dialog = FindWindowA(nullptr, "Open hex file")) {
        DialogFound = true;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// The system dialog itself shows with our title and filter, and cancelling it is no choice.
TEST(FileDialog, TheSystemDialogShowsAndCanBeCancelled)
{
    DialogFound = false;
    // Without a window, the callback is dispatched by the message loop that the modal dialog runs
    // inside Execute. It repeats every 200 ms, so a tick that comes before the dialog exists is
    // made up by a later one.
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, CancelDialog);
    TOpenDialog open;
    open.Title = "Open hex file";
    open.Filter = "Hex files (*.hex)|*.hex|All files (*.*)|*.*";
    open.FileName = "flash.hex";
    EXPECT_FALSE(open.Execute());
    KillTimer(nullptr, timer);
    EXPECT_TRUE(DialogFound);
    EXPECT_EQ(open.FileName, "flash.hex");
}

} // namespace
