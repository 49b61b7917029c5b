// The application object and the screen: the message loop, its end, activation and cursors.
#include "ChildProcess.h"
#include "Dialogs.h"
#include "GuiTestSupport.h"

#include <string>
#include <vector>

namespace {

constexpr UINT WM_NESTED = WM_APP + 7;

// A form that notes the messages it handles, and may run the message loop inside a handler.
class TNestingForm : public TForm {
public:
    using TForm::TForm;
    std::vector<std::string> Log;

    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_NESTED) {
            Log.push_back("nested " + std::to_string(m.WParam));
            if (m.WParam == 1) {
                PostMessageA(Handle(), WM_NESTED, 2, 0);
                Application->ProcessMessages();
                Log.push_back("back in 1");
            }
            return;
        }
        TForm::WndProc(m);
    }
};

TEST(ApplicationTest, ProcessMessagesRunsInsideAHandler)
{
    Application->Initialize();
    TNestingForm form;
    form.Show();
    PostMessageA(form.Handle(), WM_NESTED, 1, 0);
    Application->ProcessMessages();
    EXPECT_EQ(form.Log, (std::vector<std::string>{"nested 1", "nested 2", "back in 1"}));
}

TEST(ApplicationTest, ActivationOfOurWindowsReachesOnActivate)
{
    Application->Initialize();
    TForm form;
    form.Show();
    std::vector<std::string> seen;
    Application->OnActivate = [&](TObject*) { seen.push_back("activate"); };
    Application->OnDeactivate = [&](TObject*) { seen.push_back("deactivate"); };
    SendMessageA(form.Handle(), WM_ACTIVATEAPP, FALSE, 0);
    SendMessageA(form.Handle(), WM_ACTIVATEAPP, TRUE, 0);
    Application->OnActivate = nullptr;
    Application->OnDeactivate = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"deactivate", "activate"}));
    EXPECT_EQ(Application->ExeName(), SelfFolder() + "gui_tests.exe");
}

TEST(ApplicationTest, ScreenCursorOverridesTheControlsOwn)
{
    Application->Initialize();
    TForm form;
    form.SetBounds(100, 100, 200, 150);
    form.SetCursor(crCross);
    form.Show();
    Application->ProcessMessages();
    SetCursorPos(150, 150);
    auto cursorShown = [&form] {
        SendMessageA(form.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(form.Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(cursorShown(), Screen->Cursors(crCross));
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(cursorShown(), Screen->Cursors(crHourGlass));
    Screen->SetCursor(crDefault);
    EXPECT_EQ(cursorShown(), Screen->Cursors(crCross));
    EXPECT_EQ(Screen->Cursors(crHourGlass), LoadCursorA(nullptr, IDC_WAIT));
}

bool ShownWhileRunning = false;

// Notes whether the main form shows while the loop runs, then ends the application.
void CALLBACK EndRunning(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    ShownWhileRunning = IsWindowVisible(Application->MainForm()->Handle());
    Application->Terminate();
}

// Ending the application cannot be undone, so these run in a copy of the test executable.
TEST(ApplicationChild, DISABLED_RunShowsTheMainFormUntilTerminated)
{
    Application->Initialize();
    TForm* main = nullptr;
    Application->CreateForm(main);
    SetTimer(nullptr, 0, 20, EndRunning);
    Application->Run();
    EXPECT_TRUE(ShownWhileRunning);
    EXPECT_TRUE(Application->Terminated());

    // A modal form shown after the end is cancelled at once instead of waiting for a person.
    TForm dialog;
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    delete main;
}

TEST(ApplicationTest, RunAndTerminate)
{
    EXPECT_EQ(RunCopyOfSelf(MakeScratchFolder("apprun"), {}, "--gtest_also_run_disabled_tests --gtest_filter=ApplicationChild.*"), 0);
}

std::string ShownText;
bool HasYesAndNo = false;

// Reads the message box once it shows and presses its No button.
void CALLBACK AnswerNo(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = FindWindowA(nullptr, "Brackenvolt question");
    if (!box) return;
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    ShownText = text;
    HasYesAndNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO);
    PostMessageA(box, WM_COMMAND, IDNO, 0);
}

// The system's message box, answered by pressing one of its buttons.
TEST(MessageDialog, TheSystemBoxShowsTheTextAndGivesTheButtonPressed)
{
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, AnswerNo);
    const int32_t result = TaskMessageDlg("Brackenvolt question", "Overwrite the file?", TMsgDlgType::mtConfirmation, mbYes | mbNo);
    KillTimer(nullptr, timer);
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(ShownText, "Overwrite the file?");
    EXPECT_TRUE(HasYesAndNo);
}

bool BoxOnTop = false;
bool StayOnTopLowered = false;
HWND StayOnTopWindow = nullptr;

// Looks whether the message box is what the screen shows at its button, then presses it.
void CALLBACK PressOkWhereShown(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = FindWindowA(nullptr, "Brackenvolt start");
    HWND ok = box ? GetDlgItem(box, IDOK) : nullptr;
    if (!ok) return;
    RECT r;
    GetWindowRect(ok, &r);
    BoxOnTop = WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) == ok;
    StayOnTopLowered = !(GetWindowLongA(StayOnTopWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// A message shown while a window of the program stays on top of all (the splash at the start)
// comes in front of it, and the window stays on top again afterwards.
TEST(MessageDialog, TheBoxComesInFrontOfAWindowThatStaysOnTop)
{
    TForm splash;
    splash.SetBorderStyle(bsNone);
    splash.SetFormStyle(fsStayOnTop);
    splash.SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    splash.Show();
    Application->ProcessMessages();
    StayOnTopWindow = splash.Handle();
    ASSERT_TRUE(GetWindowLongA(StayOnTopWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The active window, which owns the box, is an ordinary one, as the splash takes no activation.
    TForm active;
    active.SetBounds(0, 0, 120, 80);
    active.Show();
    SetActiveWindow(active.Handle());
    Application->ProcessMessages();
    BoxOnTop = StayOnTopLowered = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, PressOkWhereShown);
    EXPECT_EQ(TaskMessageDlg("Brackenvolt start", "Damaged", TMsgDlgType::mtError, mbOK), mrOk);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(BoxOnTop) << "the box lies behind the window that stays on top";
    EXPECT_TRUE(StayOnTopLowered);
    EXPECT_TRUE(GetWindowLongA(StayOnTopWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) << "on top again after the box";
}

TEST(MessageDialog, EveryKindGoesThroughTheHookWhileOneIsSet)
{
    std::vector<TDialogRequest> seen;
    SetDialogHook([&](const TDialogRequest& r) {
        seen.push_back(r);
        return r.Buttons & mbYes ? mrYes : mrOk;
    });
    ShowMessage("Saved.");
    EXPECT_EQ(MessageDlg("Quit?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
    EXPECT_EQ(TaskMessageDlg("Fehler!", "Missing", TMsgDlgType::mtError, mbOK), mrOk);
    SetDialogHook(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Message, "Saved.");
    EXPECT_EQ(seen[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
    EXPECT_EQ(seen[1].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(seen[2].Title, "Fehler!");
    EXPECT_EQ(seen[2].Type, TMsgDlgType::mtError);
}

} // namespace
