/*
 * Drives real windows through the message loop to check how forms open, answer, close and free
 * themselves, how hints come and go, and how the application deals with exceptions, form names and
 * calls from other threads. TAskForm logs its events, and a modal hook plays the user from inside
 * ShowModal. Application is shared by the tests, so the fixture initializes it before each one and
 * clears the hooks afterwards, and tests that shorten HintPause set it to 500 at their end.
 */
#include "Dialogs.h"
#include "FaultTrap.h"
#include "GuiTestSupport.h"
#include "RealInput.h"
#include "StdCtrls.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A dialog built in code, as the application's dialogs are.
class TAskForm : public TForm {
public:
    explicit TAskForm(TComponent* owner = nullptr) : TForm(owner)
    {
        SetCaption("Ask");
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetClientSize(300, 120);
        Yes = new TButton(this);
        Yes->SetParent(this);
        Yes->SetBounds(10, 80, 75, 25);
        Yes->SetCaption("Yes");
        Yes->ModalResult = mrYes;
        Yes->SetDefault(true);
        No = new TButton(this);
        No->SetParent(this);
        No->SetBounds(100, 80, 75, 25);
        No->SetCaption("Cancel");
        No->ModalResult = mrCancel;
        No->Cancel = true;
        Edit = new TEdit(this);
        Edit->SetParent(this);
        Edit->SetBounds(10, 10, 200, 21);
        // The handlers are assigned after the base constructor has run, yet the tests expect
        // "create" in Events, so the form must raise OnCreate later than its base construction.
        // They read AllowClose and Action at the time of the call, so a test can set these after
        // building the form.
        OnCreate = [this](TObject*) { Events.push_back("create"); };
        OnShow = [this](TObject*) { Events.push_back("show"); };
        OnCloseQuery = [this](TObject*, bool& canClose) {
            Events.push_back("closequery");
            canClose = AllowClose;
        };
        OnClose = [this](TObject*, TCloseAction& action) {
            Events.push_back("close");
            action = Action;
        };
    }

    TButton* Yes;
    TButton* No;
    TEdit* Edit;
    bool AllowClose = true;
    TCloseAction Action = caHide;
    std::vector<std::string> Events;
};

class FormTest : public testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override
    {
        // Hooks capture locals of their test by reference; one left in place would reach for dead
        // objects when the next test shows a form.
        SetModalHook(nullptr);
        SetDialogHook(nullptr);
    }
};

// Posts a key to the focused window and lets the message loop handle it.
void PressKey(HWND window, WORD key)
{
    // Posted rather than sent, because a sent message goes straight to the window procedure and
    // skips the message loop, where Enter and Escape can be turned into button presses. The last
    // argument holds a repeat count of 1; for the release, the two top bits mark a key that was
    // down and is going up.
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
    Application->ProcessMessages();
}

TEST_F(FormTest, ShowModalReturnsTheResultOfTheButtonClicked)
{
    struct Case {
        const char* Name;
        std::function<void(TAskForm&)> Answer;
        TModalResult Expected;
    };
    const Case cases[] = {
        {"button", [](TAskForm& f) { SendMessageA(f.Yes->Handle(), BM_CLICK, 0, 0); }, mrYes},
        {"close", [](TAskForm& f) { f.Close(); }, mrCancel},
        {"window close", [](TAskForm& f) { PostMessageA(f.Handle(), WM_CLOSE, 0, 0); }, mrCancel},
        {"enter", [](TAskForm& f) { PressKey(f.Edit->Handle(), VK_RETURN); }, mrYes},
        {"enter on the focused cancel button", [](TAskForm& f) {
             // Enter presses the focused button before the default one, so the answer is mrCancel
             // although Yes is the default.
             f.No->SetFocus();
             PressKey(f.No->Handle(), VK_RETURN);
         }, mrCancel},
        {"escape", [](TAskForm& f) { PressKey(f.Edit->Handle(), VK_ESCAPE); }, mrCancel},
        {"ok by code", [](TAskForm& f) { f.SetModalResult(mrOk); }, mrOk},
    };
    for (const Case& c : cases) {
        TAskForm form;
        // The hook runs inside ShowModal once the window is visible. An answer may close the form
        // at once or post a message for the modal loop to take afterwards.
        SetModalHook([&](TForm& shown) {
            EXPECT_EQ(&shown, &form);
            EXPECT_TRUE(IsWindowVisible(form.Handle()));
            c.Answer(form);
        });
        EXPECT_EQ(form.ShowModal(), c.Expected) << c.Name;
        EXPECT_FALSE(IsWindowVisible(form.Handle())) << c.Name;
        // Each way out, a result set by code included, asks OnCloseQuery and then OnClose exactly
        // once.
        EXPECT_EQ(form.Events, (std::vector<std::string>{"create", "show", "closequery", "close"})) << c.Name;
    }
}

// A modal form closed from its edit with Escape or with Enter (the default button) is closed, not
// left: the edit tells no exit, then or when the focus goes back to the window beneath.
TEST_F(FormTest, AFormClosedByEscapeOrItsDefaultButtonTellsNoExit)
{
    // Gives the focus a window to return to when the modal form goes, which is the moment a late
    // exit could be told.
    TForm beneath;
    beneath.Show();
    for (const auto& [key, expected] : {std::pair{WORD{VK_ESCAPE}, mrCancel}, std::pair{WORD{VK_RETURN}, mrYes}}) {
        SCOPED_TRACE(key);
        TAskForm form;
        std::vector<std::string> events;
        form.Edit->OnEnter = [&](TObject*) { events.push_back("enter"); };
        form.Edit->OnExit = [&](TObject*) { events.push_back("exit"); };
        SetModalHook([&](TForm&) {
            form.Edit->SetFocus();
            // The key must wait until the edit has really been entered, or the list would not show
            // whether an exit followed.
            ASSERT_TRUE(PumpUntil([&] { return !events.empty(); })) << "the edit was not entered";
            PressKeys({key});
        });
        EXPECT_EQ(form.ShowModal(), expected);
        // Lets focus messages still under way arrive, so that an exit told after ShowModal is
        // caught too.
        PumpAWhile();
        EXPECT_EQ(events, (std::vector<std::string>{"enter"}));
    }
}

TEST_F(FormTest, CloseQueryAndCaNoneKeepTheModalFormOpen)
{
    TAskForm form;
    int queries = 0, closes = 0;
    // First refused by OnCloseQuery, then kept by caNone, then closed.
    form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries >= 2; };
    form.OnClose = [&](TObject*, TCloseAction& action) { action = ++closes == 1 ? caNone : caHide; };
    // The clicks are posted, so they are handled in turn. The first stops at query 1 and never
    // reaches OnClose. The second passes query 2, but close 1 answers caNone. The third passes
    // query 3 and close 2 hides the form. The result is therefore mrYes, with nothing left of the
    // two mrCancel clicks before it.
    SetModalHook([&](TForm&) {
        PostMessageA(form.No->Handle(), BM_CLICK, 0, 0);
        PostMessageA(form.No->Handle(), BM_CLICK, 0, 0);
        PostMessageA(form.Yes->Handle(), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(form.ShowModal(), mrYes);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(closes, 2);
}

TEST_F(FormTest, OtherWindowsWaitWhileAFormIsModal)
{
    TForm owner;
    owner.Show();
    TAskForm form;
    // Only from inside ShowModal can the other form be seen disabled; it is enabled again by the
    // time the call returns.
    SetModalHook([&](TForm&) {
        EXPECT_FALSE(IsWindowEnabled(owner.Handle()));
        form.SetModalResult(mrOk);
    });
    form.ShowModal();
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

TEST_F(FormTest, CaFreeReleasesTheFormAfterItsMessages)
{
    // On the heap because caFree makes the form delete itself; the test must not delete it again.
    auto* form = new TAskForm();
    bool destroyed = false;
    form->OnDestroy = [&](TObject*) { destroyed = true; };
    form->Action = caFree;
    form->Show();
    // Kept in a local, since the form can no longer be asked for its handle once the messages have
    // run.
    HWND window = form->Handle();
    // Close only schedules the release. Handlers still on the call stack go on using the form, so
    // deletion waits for the message loop.
    form->Close();
    EXPECT_FALSE(destroyed) << "not inside the handler that closed it";
    Application->ProcessMessages();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(FormTest, FrameStylesClientSizeAndPosition)
{
    TAskForm form;
    form.SetFormStyle(fsStayOnTop);
    form.Constraints.MinWidth = 250;
    form.Show();
    RECT client;
    GetClientRect(form.Handle(), &client);
    // SetClientSize set the inner area, so the caption and frame come on top of these 300 by 120
    // pixels.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 120);
    EXPECT_EQ(form.ClientWidth(), 300);
    const LONG style = GetWindowLongA(form.Handle(), GWL_STYLE);
    const LONG exStyle = GetWindowLongA(form.Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_THICKFRAME));
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    char caption[32];
    GetWindowTextA(form.Handle(), caption, sizeof(caption));
    EXPECT_STREQ(caption, "Ask");

    const RECT area = Screen->WorkAreaRect();
    RECT window;
    GetWindowRect(form.Handle(), &window);
    // Integer halves of odd sums lose half a pixel, hence the tolerance of 1.
    EXPECT_NEAR((window.left + window.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, (area.top + area.bottom) / 2, 1);

    // Zeroed first, so that the 250 can only come from the answer to the message.
    MINMAXINFO info{};
    SendMessageA(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 250);
}

TEST_F(FormTest, KeyPreviewSeesKeysBeforeTheControl)
{
    TAskForm form;
    form.Show();
    std::vector<std::string> keys;
    form.KeyPreview = true;
    // The key is passed by reference, and setting it to 0 swallows it. F1 (112) therefore reaches
    // the form and then the edit, while F2 (113) ends at the form.
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
        keys.push_back("form " + std::to_string(key));
        if (key == VK_F2) key = 0;
    };
    form.Edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back("edit " + std::to_string(key)); };
    form.Edit->SetFocus();
    PressKey(form.Edit->Handle(), VK_F1);
    PressKey(form.Edit->Handle(), VK_F2);
    EXPECT_EQ(keys, (std::vector<std::string>{"form 112", "edit 112", "form 113"}));
}

TEST_F(FormTest, AnExceptionInAHandlerIsShownAndTheApplicationGoesOn)
{
    std::vector<std::string> shown;
    // Answers the error dialog in place of a user.
    SetDialogHook([&](const TDialogRequest& r) {
        shown.push_back(r.Message);
        EXPECT_EQ(r.Type, TMsgDlgType::mtError);
        return mrOk;
    });
    TAskForm form;
    form.Show();
    form.Yes->OnClick = [](TObject*) { throw EConvertError("No Hex-Number"); };
    SendMessageA(form.Yes->Handle(), BM_CLICK, 0, 0);
    form.No->OnClick = [](TObject*) { throw Exception("Done."); };
    SendMessageA(form.No->Handle(), BM_CLICK, 0, 0);
    // The dialog adds a full stop where the message has none: "No Hex-Number" gains one, "Done."
    // stays as it is. The faults below keep the raw text.
    EXPECT_EQ(shown, (std::vector<std::string>{"No Hex-Number.", "Done."}));
    EXPECT_TRUE(IsWindow(form.Handle()));
    // Escaping a handler is a fault of the handler all the same.
    const std::vector<std::string> faults = TakeFaults();
    ASSERT_EQ(faults.size(), 2u);
    // rfind with position 0 tests for a prefix; what follows it in the fault text is left open.
    EXPECT_EQ(faults[0].rfind("C++ exception EConvertError \"No Hex-Number\" stopped at the window procedure of ", 0), 0u);
    EXPECT_EQ(faults[1].rfind("C++ exception Exception \"Done.\" stopped at the window procedure of ", 0), 0u);
}

TEST_F(FormTest, TheFirstFormCreatedIsTheMainForm)
{
    TAskForm* form = nullptr;
    // Holds only if no earlier test left a main form behind, since the first form created takes
    // the role.
    ASSERT_EQ(Application->MainForm(), nullptr);
    Application->CreateForm(form);
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_EQ(form->Events, (std::vector<std::string>{"create"}));
    EXPECT_EQ(GetParentForm(form->Edit), form);
    TAskForm* second = nullptr;
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_EQ(GetWindow(second->Handle(), GW_OWNER), form->Handle()) << "other forms stay above the main form";
    // The second form goes first, because Windows destroys owned windows together with their
    // owner.
    delete second;
    delete form;
    // Deleting the main form must also clear the application's pointer to it.
    EXPECT_EQ(Application->MainForm(), nullptr);
}

// A form whose description names it, as every form of the application is named.
class TNamedForm : public TForm {
public:
    explicit TNamedForm(TComponent* owner) : TForm(owner) { SetDescriptionName("NamedForm"); }
};

TEST_F(FormTest, FormsOfOneDescriptionGetNamesOfTheirOwn)
{
    TComponent owner(nullptr);
    std::vector<TNamedForm*> forms;
    // The first form gets the plain name, and later ones the lowest free number: _1, then _2.
    for (int i = 0; i < 3; ++i) forms.push_back(new TNamedForm(&owner));
    EXPECT_EQ(forms[0]->Name(), "NamedForm");
    EXPECT_EQ(forms[1]->Name(), "NamedForm_1");
    EXPECT_EQ(forms[2]->Name(), "NamedForm_2");
    // A name set free is taken again by the next form, the first free one first.
    delete forms[1];
    auto* again = new TNamedForm(&owner);
    EXPECT_EQ(again->Name(), "NamedForm_1");
    // Without an owner no other form can hold the name.
    TNamedForm alone(nullptr);
    EXPECT_EQ(alone.Name(), "NamedForm");
    // A component named by hand still refuses a name its owner holds.
    TComponent other(&owner);
    // SetName throws on a taken name, where a description name moves on to a free number.
    EXPECT_THROW(other.SetName("NamedForm"), EComponentError);
}

} // namespace

namespace {

// Lets messages run until a condition holds or a generous limit passes.
template <class F>
bool WaitFor(F condition)
{
    // Bounded by time rather than by turns: a loaded machine may need more of them.
    for (const DWORD start = GetTickCount(); !condition() && GetTickCount() - start < 10000;) {
        Application->ProcessMessages();
        Sleep(5);
    }
    // Asked once more, so that a condition met in the very last turn still counts.
    return condition();
}

// A control that can refuse its hint or change its text.
class THinted : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Becomes the result of CM_HINTSHOW, where nonzero means that no hint is shown.
    bool Refuse = false;
    int Pauses = 0;
    // CM_HINTSHOWPAUSE is counted and still passed to the base class, while CM_HINTSHOW is
    // answered here in full.
    void WndProc(TMessage& m) override
    {
        if (m.Msg == CM_HINTSHOWPAUSE) ++Pauses;
        if (m.Msg == CM_HINTSHOW) {
            auto* info = reinterpret_cast<THintInfo*>(m.LParam);
            EXPECT_EQ(info->HintControl, this);
            // The record belongs to the sender, so the edit in place reaches the hint window:
            // "Port" is shown as "Port!".
            info->HintStr += "!";
            m.Result = Refuse;
            return;
        }
        TCustomControl::WndProc(m);
    }
};

TEST_F(FormTest, HintsShowAfterThePauseAndGoOnAClick)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    auto* control = new THinted(&form);
    control->SetBounds(10, 10, 100, 50);
    // Only the part before the bar appears in the hint window.
    control->SetHint("Port|The serial port of the board");
    control->SetShowHint(true);
    control->SetParent(&form);
    form.Show();
    Application->HintPause = 10;

    // The real mouse rests where the message says, so that no move of it cancels the hint.
    POINT onControl{5, 5};
    ClientToScreen(control->Handle(), &onControl);
    SetCursorPos(onControl.x, onControl.y);
    PostMessageA(control->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(WaitFor([] { return Application->HintWindow() && IsWindowVisible(Application->HintWindow()->Handle()); }));
    EXPECT_EQ(control->Pauses, 1);
    EXPECT_EQ(Application->HintWindow()->Text(), "Port!");
    PostMessageA(control->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(control->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Application->ProcessMessages();
    EXPECT_FALSE(IsWindowVisible(Application->HintWindow()->Handle()));

    control->Refuse = true;
    Application->CancelHint();
    PostMessageA(control->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    // The second pause request shows that a hint was really on its way, so the window staying
    // hidden is due to the refusal and not to a move that went unnoticed.
    EXPECT_TRUE(WaitFor([&] { return control->Pauses == 2; }));
    for (int i = 0; i < 20; ++i) {   // give a wrongly shown hint the chance to appear
        Application->ProcessMessages();
        Sleep(5);
    }
    EXPECT_FALSE(IsWindowVisible(Application->HintWindow()->Handle())) << "a refused hint stays hidden";
    Application->HintPause = 500;
}

// A busy program takes the mouse's move, then the user's click or key, before the timer of the
// hint's pause: the hint does not come after them, nor when the resting mouse is reported as
// moving again; it comes once the mouse moves.
TEST_F(FormTest, AHintWaitingForItsPauseEndsWithAClickOrAKeyBeforeIt)
{
    // Down and Up are the two messages of one user action; Key is the wParam of the first.
    struct TAction {
        const char* Name;
        UINT Down, Up;
        WPARAM Key;
    };
    for (const TAction& action : {TAction{"click", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
                                  TAction{"key", WM_KEYDOWN, WM_KEYUP, 'A'}}) {
        SCOPED_TRACE(action.Name);
        TForm form;
        form.SetBounds(50, 50, 300, 200);
        auto* control = new THinted(&form);
        control->SetBounds(10, 10, 100, 50);
        control->SetHint("Port");
        control->SetShowHint(true);
        control->SetParent(&form);
        form.Show();
        Application->HintPause = 1;
        const auto shown = [] { return Application->HintWindow() && IsWindowVisible(Application->HintWindow()->Handle()); };
        POINT onControl{5, 5};
        ClientToScreen(control->Handle(), &onControl);
        SetCursorPos(onControl.x, onControl.y);

        // Windows hands out WM_TIMER only when no posted message is waiting. The move, the press
        // and the release are therefore all taken before the timer, even with a pause of 1 ms.
        PostMessageA(control->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        PostMessageA(control->Handle(), action.Down, action.Key, MAKELPARAM(5, 5));
        PostMessageA(control->Handle(), action.Up, 0, MAKELPARAM(5, 5));
        Application->ProcessMessages();
        // The same point again, as Windows can report a resting mouse; this must not start a new
        // pause. The later move to (7, 6) is a real one and must.
        PostMessageA(control->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        for (int i = 0; i < 20; ++i) {   // give a wrongly shown hint the chance to appear
            Application->ProcessMessages();
            Sleep(5);
        }
        EXPECT_FALSE(shown()) << "the hint came after the user acted";

        PostMessageA(control->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(7, 6));
        EXPECT_TRUE(WaitFor(shown)) << "the hint did not come when the mouse moved";
        // Ends the hint while its control still exists, as both form and control go at the end of
        // this round.
        Application->CancelHint();
    }
    Application->HintPause = 500;
}

} // namespace

#include "Threads.h"

#include <atomic>

namespace {

class TReporter : public TThread {
public:
    // The thread must be joined here: once this destructor is done, RanOn and this class's Execute
    // are gone, and a thread still running would use them. WaitFor is the thread's own method, not
    // the template above.
    ~TReporter() override
    {
        Terminate();
        WaitFor();
    }
    // Zero stands for "not run yet", as no Windows thread has that id. Atomic, so it can be polled
    // whichever thread writes it.
    std::atomic<DWORD> RanOn = 0;

protected:
    // The id is read inside the synchronized call, so it names the thread that runs the call, not
    // the one that asked for it.
    void Execute() override { Synchronize([this] { RanOn = GetCurrentThreadId(); }); }
};

TEST_F(FormTest, TheMessageLoopRunsSynchronizeCallsOfOtherThreads)
{
    TReporter thread;
    thread.Start();
    // The loop sleeps in WaitMessage until the thread's call wakes it.
    while (thread.RanOn == 0) Application->HandleMessage();
    // Equal ids show that the call ran on the thread of the message loop.
    EXPECT_EQ(thread.RanOn, GetCurrentThreadId());
}

} // namespace
