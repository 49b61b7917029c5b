/*
 * Drives the standard controls on the form of a test fixture, mostly by sending window messages to
 * their handles, and compares what the control objects report with the state of the native windows
 * and with what their event handlers recorded. The first tests need no real input: a message sent
 * to a handle has been dealt with by the time the call returns. The focus tests near the end use
 * real mouse clicks and a second form, so they pump messages until the focus or an event arrives.
 * Their fixture gathers exits and enters as text in one list, and a test compares that list as a
 * whole, so order and repetition count as much as presence.
 */
#include "FocusWatch.h"
#include "GuiTestSupport.h"
#include "ExtCtrls.h"
#include "RealInput.h"
#include "StdCtrls.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using StdCtrlsTest = FormFixture;

// Sends each character straight to the window procedure, so neither the keyboard focus nor a
// message loop is needed. The cast to uint8_t keeps a character above 0x7F from being
// sign-extended into a wrong character code; the final 1 is the repeat count.
void Type(HWND window, const std::string& text)
{
    for (char c : text) SendMessageA(window, WM_CHAR, static_cast<uint8_t>(c), 1);
}

// The second SetChecked(true) finds the state already set and must stay silent, so the count goes
// 1, 1 and then 2 with the click. Control and window are both asked, since each could hold its own
// idea of the state.
TEST_F(StdCtrlsTest, CheckBoxFiresOnClickForEveryChangeByCodeOrUser)
{
    auto* check = new TCheckBox(Form);
    check->SetParent(Form);
    check->SetCaption("Verify");
    int clicks = 0;
    check->OnClick = [&](TObject*) { ++clicks; };
    check->SetChecked(true);
    check->SetChecked(true);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(SendMessageA(check->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(check->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(SendMessageA(check->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // The alignment is a style bit of the window. Caption and style are checked together because
    // the text must outlast the change of style, however that is carried out.
    check->SetAlignment(taLeftJustify);
    EXPECT_TRUE(GetWindowLongA(check->Handle(), GWL_STYLE) & BS_LEFTTEXT);
    EXPECT_EQ(check->Caption(), "Verify");
}

// One button is set by code and the other by a click, so the exclusion has to work across both
// ways. The loser must be cleared in the object as well as in its window.
TEST_F(StdCtrlsTest, RadioButtonsOfOneParentExcludeEachOther)
{
    auto* a = new TRadioButton(Form);
    a->SetParent(Form);
    auto* b = new TRadioButton(Form);
    b->SetParent(Form);
    a->SetChecked(true);
    SendMessageA(b->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(SendMessageA(a->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(StdCtrlsTest, EditFiresOnChangeOnlyOnARealChange)
{
    auto* edit = new TEdit(Form);
    std::vector<std::string> changes;
    edit->OnChange = [&](TObject*) { changes.push_back(edit->Text()); };
    // There is no parent yet and so no window to report a change; the control has to notice this
    // one by itself. Giving it a parent afterwards hands the text to a new window, which must not
    // count as another change.
    edit->SetText("before window");
    edit->SetParent(Form);
    edit->SetText("A1");
    edit->SetText("A1");
    // Puts the caret behind "A1", so that the typed F is appended and the result is "A1F".
    SendMessageA(edit->Handle(), EM_SETSEL, 2, 2);
    Type(edit->Handle(), "F");
    SetWindowTextA(edit->Handle(), "A1F");   // same text through the window
    EXPECT_EQ(changes, (std::vector<std::string>{"before window", "A1", "A1F"}));
}

TEST_F(StdCtrlsTest, EditCaseLengthReadOnlyAndKeyFilter)
{
    auto* edit = new TEdit(Form);
    edit->SetParent(Form);
    edit->SetCharCase(ecUpperCase);
    // With "AB" in place, two more characters fit: of "cdef" the c and d are taken, in upper case,
    // and the e and f are refused.
    edit->SetMaxLength(4);
    edit->SetText("ab");
    EXPECT_EQ(edit->Text(), "AB");
    SendMessageA(edit->Handle(), EM_SETSEL, 2, 2);
    Type(edit->Handle(), "cdef");
    EXPECT_EQ(edit->Text(), "ABCD");

    // The handler sees a character before the edit does and may change it through the reference:
    // zero swallows it, another value replaces it. Although the edit is set to upper case, the
    // handler is given the 'y' as typed; had it come as 'Y', the text below would be "Y" and not
    // "Z".
    edit->OnKeyPress = [](TObject*, char& key) {
        if (key == 'X') key = 0;
        if (key == 'y') key = 'Z';
    };
    edit->SetMaxLength(0);
    edit->SetText("");
    Type(edit->Handle(), "XyX");
    EXPECT_EQ(edit->Text(), "Z");

    edit->SetText("0123456");
    // The end of a selection is exclusive: 2 to 5 covers the characters at 2, 3 and 4, hence a
    // length of 3 and the text "234".
    SendMessageA(edit->Handle(), EM_SETSEL, 2, 5);
    EXPECT_EQ(edit->SelStart(), 2);
    EXPECT_EQ(edit->SelLength(), 3);
    EXPECT_EQ(edit->SelText(), "234");

    // Read-only stops typing, not the reading of the text. The style bit is checked too, since it
    // is the window that turns the character away.
    edit->SetReadOnly(true);
    Type(edit->Handle(), "9");
    EXPECT_EQ(edit->Text(), "0123456");
    EXPECT_TRUE(GetWindowLongA(edit->Handle(), GWL_STYLE) & ES_READONLY);
}

TEST_F(StdCtrlsTest, AUnicodeEditKeepsEveryCharacterAndShowsKeyPressesInTheCodePage)
{
    struct TWideEdit : TEdit {
        using TEdit::TEdit;
        void CreateParams(TCreateParams& params) override
        {
            // The base class fills the parameters first; the flag is set after it so that nothing
            // the base writes can undo it.
            TEdit::CreateParams(params);
            params.Unicode = true;
        }
    };
    auto* edit = new TWideEdit(Form);
    edit->SetParent(Form);
    // An assertion and not an expectation: in an ANSI window the wide characters below would be
    // converted on the way, and the later checks would say nothing.
    ASSERT_TRUE(IsWindowUnicode(edit->Handle()));
    // Greek letters have no place in a Western code page, so they come back unchanged only if the
    // text stays wide both on the way in and on the way out.
    const std::wstring greek = L"\u0394\u03B5\u03BB\u03C4\u03B1";
    edit->SetWideText(greek);
    EXPECT_EQ(edit->WideText(), greek);
    // A character of the code page goes through OnKeyPress as before; one beyond it arrives in
    // the handler as the code page's stand-in and reaches the control as it was typed, unless the
    // handler swallows or replaces it.
    std::vector<char> pressed;
    edit->OnKeyPress = [&](TObject*, char& key) {
        pressed.push_back(key);
        if (key == 'X') key = 0;
        if (key == 'y') key = 'Z';
    };
    edit->SetWideText(L"");
    // SendMessageW is needed because the A form would take the code for a character of the code
    // page. The four characters give: y replaced by Z, U+0416 shown as '?' but kept as typed, X
    // swallowed, and U+00E9 passed on. That makes four calls of the handler and three characters
    // in the edit.
    for (const wchar_t c : std::wstring(L"y\u0416X\u00E9")) SendMessageW(edit->Handle(), WM_CHAR, c, 1);
    EXPECT_EQ(edit->WideText(), L"Z\u0416\u00E9");
    EXPECT_EQ(pressed.size(), 4u);
    EXPECT_EQ(pressed[1], '?');
}

TEST_F(StdCtrlsTest, EditOnExitFiresWhenTheFocusMovesOn)
{
    auto* first = new TEdit(Form);
    first->SetParent(Form);
    auto* second = new TEdit(Form);
    second->SetParent(Form);
    int exits = 0;
    first->OnExit = [&](TObject*) { ++exits; };
    first->SetFocus();
    // Lets whatever the first change of focus left to be done run its course, so that the counts
    // below concern the second change alone.
    Application->ProcessMessages();
    second->SetFocus();
    EXPECT_EQ(exits, 0) << "told once the change of the focus has ended, not inside it";
    Application->ProcessMessages();
    EXPECT_EQ(exits, 1);
}

TEST_F(StdCtrlsTest, ComboBoxItemsWithAndWithoutAWindow)
{
    auto* combo = new TComboBox(Form);
    combo->SetStyle(csDropDownList);
    combo->SetSorted(true);
    // The reference is taken before the window exists and is used after it is created and
    // recreated. The list object therefore has to stay the same while the place where its strings
    // are kept may change.
    TStrings& items = combo->Items();
    // "beta" starts at index 0 and moves to 1 when "alpha" is sorted in before it; its object has
    // to move along, which the check of Objects(1) shows.
    items.AddObject("beta", combo);
    items.Add("alpha");
    EXPECT_EQ(items.Strings(0), "alpha") << "sorted before the window exists";
    // Chosen while there is no window, the index has to be handed to the native list once the
    // parent is set.
    combo->SetItemIndex(1);
    combo->SetParent(Form);
    EXPECT_EQ(SendMessageA(combo->Handle(), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(items.Objects(1), combo);
    items.Add("Gamma");
    EXPECT_EQ(items.Count(), 3);
    // The search ignores case and gives -1 for a string that is not there.
    EXPECT_EQ(items.IndexOf("GAMMA"), 2);
    EXPECT_EQ(items.IndexOf("delta"), -1);
    // -1 is the index of "nothing selected", so it reads as an empty string and
    // Strings(ItemIndex()) needs no check by the caller. An index past the end, here 3 of 3, is an
    // error instead.
    EXPECT_EQ(items.Strings(-1), "");
    EXPECT_THROW(items.Strings(3), EListError);

    combo->SetItemIndex(-1);
    EXPECT_EQ(items.Strings(combo->ItemIndex()), "");
    // The native list is lost with the old window, so strings and objects must be carried over to
    // the new one.
    combo->RecreateWnd();
    EXPECT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Objects(1), combo);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(combo->ItemIndex(), -1);
}

TEST_F(StdCtrlsTest, ComboBoxEventsComeFromTheUserOnly)
{
    auto* combo = new TComboBox(Form);
    combo->SetStyle(csDropDownList);
    combo->SetParent(Form);
    combo->Items().Add("one");
    combo->Items().Add("two");
    std::vector<std::string> events;
    combo->OnChange = [&](TObject*) { events.push_back("change " + std::to_string(combo->ItemIndex())); };
    combo->OnDropDown = [&](TObject*) { events.push_back("drop"); };
    combo->OnCloseUp = [&](TObject*) { events.push_back("close"); };
    // A selection made by code is no change by the user and tells nothing. Opening the list by
    // code just below is told, though, as the first event shows.
    combo->SetItemIndex(0);
    EXPECT_TRUE(events.empty());
    combo->SetDroppedDown(true);
    EXPECT_TRUE(combo->DroppedDown());
    // The key moves the selection from index 0 to 1 as a user would, hence "change 1". The checks
    // pin the first and the last event but not how many changes lie between them.
    SendMessageA(combo->Handle(), WM_KEYDOWN, VK_DOWN, 0);
    combo->SetDroppedDown(false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "drop");
    EXPECT_NE(std::find(events.begin(), events.end(), "change 1"), events.end());
    EXPECT_EQ(events.back(), "close");
}

TEST_F(StdCtrlsTest, OwnerDrawnComboBoxPaintsThroughOnDrawItem)
{
    auto* combo = new TComboBox(Form);
    combo->SetStyle(csOwnerDrawFixed);
    // Height, item and selection are set before the parent, so they have to reach the window when
    // it is made.
    combo->SetItemHeight(20);
    combo->Items().Add("red");
    combo->SetItemIndex(0);
    std::vector<int32_t> drawn;
    // Drawing goes through the combo box's own Canvas, which therefore has to paint where the item
    // is being drawn for as long as the handler runs.
    combo->OnDrawItem = [&](TWinControl*, int32_t index, const RECT& r, TOwnerDrawState) {
        drawn.push_back(index);
        combo->Canvas().Brush().SetColor(clRed);
        combo->Canvas().FillRect(r);
    };
    combo->SetParent(Form);
    TBitmap shot;
    CaptureClient(*combo, shot);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), 0);
    // A lower bound and not an exact count, since the borders and the arrow take a share of the
    // area that depends on the system.
    EXPECT_GT(CountPixels(shot, RECT{0, 0, shot.Width(), shot.Height()}, clRed), 50);
}

TEST_F(StdCtrlsTest, LabelSizesToItsTextAndPaintsIt)
{
    auto* label = new TLabel(Form);
    // Starts with no size at all, so the width found after the caption is set can come only from
    // the label fitting itself to its text.
    label->SetBounds(10, 10, 0, 0);
    label->SetParent(Form);
    label->Font().SetColor(clRed);
    label->SetCaption("Hello there");
    EXPECT_GT(label->Width(), 30);
    const int32_t oneLine = label->Height();
    // Automatic sizing is off while the width is set, so that the label does not go back to the
    // width of its text. Switched on again with wrapping, it keeps the 40 pixels and grows in
    // height alone.
    label->SetAutoSize(false);
    label->SetWordWrap(true);
    label->SetWidth(40);
    label->SetAutoSize(true);
    EXPECT_EQ(label->Width(), 40);
    EXPECT_GT(label->Height(), oneLine) << "wrapped onto more lines";

    TBitmap shot;
    CaptureClient(*Form, shot);
    EXPECT_GT(CountPixels(shot, label->BoundsRect(), clRed), 10);
    // A patch well away from the label shows that the red comes from its text and not from the
    // whole form.
    EXPECT_EQ(CountPixels(shot, RECT{200, 200, 260, 260}, clRed), 0);
}

TEST_F(StdCtrlsTest, CaptionsCanBeSetByNameOnControlsThatHaveOne)
{
    auto* button = new TButton(Form);
    auto* label = new TLabel(Form);
    auto* check = new TCheckBox(Form);
    auto* group = new TGroupBox(Form);
    auto* text = new TStaticText(Form);
    auto* edit = new TEdit(Form);
    auto* combo = new TComboBox(Form);
    // None of these has been given a parent, so the captions have to work without a window.
    for (TControl* c : std::vector<TControl*>{button, label, check, group, text}) {
        EXPECT_TRUE(HasCaption(*c)) << c->ClassName();
        SetCaptionOf(*c, "Text 7");
        EXPECT_EQ(c->Caption(), "Text 7") << c->ClassName();
    }
    EXPECT_FALSE(HasCaption(*edit));
    EXPECT_FALSE(HasCaption(*combo));
}

TEST_F(StdCtrlsTest, ControlsInAGroupBoxLiveInsideItsFrame)
{
    auto* group = new TGroupBox(Form);
    group->SetBounds(10, 10, 200, 100);
    group->SetCaption("Power");
    group->SetParent(Form);
    auto* inner = new TStaticText(Form);
    // Alignment to the client area has to start below the frame's caption and end above its bottom
    // edge. The positions are relative to the group box, whose height is 100.
    inner->SetAlign(alClient);
    inner->SetParent(group);
    EXPECT_GT(inner->Top(), 5) << "below the caption";
    EXPECT_LT(inner->BoundsRect().bottom, 100);
    EXPECT_EQ(GetParent(inner->Handle()), group->Handle());
}

} // namespace

#include "Buttons.h"

namespace {

TEST_F(StdCtrlsTest, SpeedButtonClicksAndShowsItsState)
{
    auto* button = new TSpeedButton(Form);
    button->SetBounds(10, 10, 60, 24);
    button->SetCaption("Go");
    button->SetParent(Form);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    // The mouse messages go to the form, which passes them to the button lying under the point:
    // (20, 20) is inside the area from (10, 10) to (70, 34). The picture of the pressed state has
    // to be taken before the button is let go.
    SendMessageA(Form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    TBitmap pressed;
    CaptureClient(*Form, pressed);
    SendMessageA(Form->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    TBitmap released;
    CaptureClient(*Form, released);
    EXPECT_EQ(clicks, 1);
    // Pressed: the top-left edge turns dark.
    EXPECT_NE(PixelAt(pressed, 10, 10), PixelAt(released, 10, 10));
    EXPECT_TRUE(HasCaption(*button));
    button->SetEnabled(false);
    SendMessageA(Form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageA(Form->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(clicks, 1) << "a disabled button takes no clicks";
}

// The form's controls with their exits and enters recorded, and a second window the user goes to
// with the mouse: another form, which is another window for this form as another program's is.
// The second form's edit took the focus when it was shown, and the first edit after it.
class FocusLeavingTheFormTest : public FormFixture {
protected:
    // Each test begins with the focus in First and an empty list. The list is cleared last because
    // showing the second form and clicking may themselves have been recorded.
    void SetUp() override
    {
        FormFixture::SetUp();
        First = NewEdit(Form, 10, 10);
        Second = NewEdit(Form, 10, 40);
        Panel = new TPanel(Form);
        Panel->SetParent(Form);
        Panel->SetBounds(150, 10, 120, 60);
        // The check box has no handlers of its own, so moves into and out of the panel show up in
        // the list by this event alone.
        Panel->OnExit = [this](TObject*) { Events.push_back("panel exit"); };
        Box = new TCheckBox(Form);
        Box->SetParent(Panel);
        Box->SetBounds(10, 10, 90, 17);
        Box->SetCaption("Box");
        Other.SetBounds(600, 100, 200, 120);
        OtherEdit = NewEdit(&Other, 10, 10);
        Other.Show();
        Application->ProcessMessages();
        Click(First);
        Events.clear();
    }

    TEdit* NewEdit(TForm* form, int32_t left, int32_t top)
    {
        auto* edit = new TEdit(form);
        edit->SetParent(form);
        edit->SetBounds(left, top, 100, 21);
        // The name is looked up when the event fires, not here: First and Second are assigned only
        // after this function has returned.
        edit->OnEnter = [this, edit](TObject*) { Events.push_back(NameOf(edit) + " enter"); };
        edit->OnExit = [this, edit](TObject*) { Events.push_back(NameOf(edit) + " exit"); };
        return edit;
    }
    // An edit that is neither First nor Second counts as "other", including one that a test makes
    // for itself, so an unexpected enter there still shows up in the list.
    std::string NameOf(TWinControl* c) const { return c == First ? "first" : c == Second ? "second" : "other"; }

    // A real click into the control; true once it has the focus.
    bool Click(TWinControl* control)
    {
        ClickAt(control->Handle(), POINT{5, 5});
        // Real input arrives through the message queue some time after the click, so the focus is
        // waited for and not read at once.
        return PumpUntil([control] { return GetFocus() == control->Handle(); });
    }

    TForm Other;
    TEdit* First = nullptr;
    TEdit* Second = nullptr;
    TPanel* Panel = nullptr;
    TCheckBox* Box = nullptr;
    TEdit* OtherEdit = nullptr;
    std::vector<std::string> Events;
};

// The form still regards First as its active control while another window has the focus, so coming
// back to it enters nothing.
TEST_F(FocusLeavingTheFormTest, GoingToAnotherWindowAndBackIsNeitherExitNorEnter)
{
    ASSERT_TRUE(Click(OtherEdit));
    ASSERT_TRUE(Click(First));
    EXPECT_EQ(Events, (std::vector<std::string>{}));
}

// The exit held back by the detour is told when Second is clicked, and it comes before the enter.
TEST_F(FocusLeavingTheFormTest, TheExitComesWhenTheFocusMovesOnInsideTheForm)
{
    ASSERT_TRUE(Click(OtherEdit));
    EXPECT_EQ(Events, (std::vector<std::string>{}));
    ASSERT_TRUE(Click(Second));
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit", "second enter"}));
}

// The exit comes once the focus has moved: the control entered has it, the one left is no longer
// losing it and the one entered no longer taking it, so that a window the handler opens finds a
// settled form.
TEST_F(FocusLeavingTheFormTest, TheExitComesOnceTheFocusHasMoved)
{
    // The watches are set on both windows before the click. Their depths are read inside the
    // handler, and zero means that the focus message is not being handled at that moment.
    const TFocusWatch losing(First->Handle(), WM_KILLFOCUS), taking(Second->Handle(), WM_SETFOCUS);
    HWND focusAtExit = nullptr;
    // Starting from -1 makes the checks fail if the handler never runs.
    int losingAtExit = -1, takingAtExit = -1;
    // This replaces the fixture's handler, so it has to record the exit itself.
    First->OnExit = [&](TObject*) {
        focusAtExit = GetFocus();
        losingAtExit = losing.Depth();
        takingAtExit = taking.Depth();
        Events.push_back("first exit");
    };
    ASSERT_TRUE(Click(Second));
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit", "second enter"}));
    EXPECT_EQ(focusAtExit, Second->Handle());
    EXPECT_EQ(losingAtExit, 0) << "the exit ran while the focus was being lost";
    EXPECT_EQ(takingAtExit, 0) << "the exit ran while the focus was being taken";
}

// A window of the form that is none of ours (a plain system control) is left to all the same.
TEST_F(FocusLeavingTheFormTest, GoingToAWindowOfTheFormThatIsNoneOfOursIsAnExit)
{
    const HWND plain = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 120, 100, 21,
                                       Form->Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
    ClickAt(plain, POINT{5, 5});
    // Waits for the focus and for the event, since the exit is told after the focus has moved.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == plain && !Events.empty(); }));
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit"}));
    DestroyWindow(plain);
}

// An exit handler that takes the focus back: the control it was going to is not entered.
TEST_F(FocusLeavingTheFormTest, AnExitThatTakesTheFocusBackLeavesTheOtherControlUnentered)
{
    First->OnExit = [&](TObject*) {
        Events.push_back("first exit");
        First->SetFocus();
    };
    // Not the helper that waits for the focus: Second does not keep it. The pumping after the two
    // events gives a late "second enter" the chance to show itself.
    ClickAt(Second->Handle(), POINT{5, 5});
    EXPECT_TRUE(PumpUntil([&] { return Events.size() >= 2; }));
    PumpAWhile();
    EXPECT_EQ(GetFocus(), First->Handle());
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit", "first enter"}));
}

// An exit handler that frees the control the focus goes to, the container holding it, or the
// whole form: nothing freed is touched, nothing is entered, and a form left standing goes on
// telling its moves.
TEST_F(FocusLeavingTheFormTest, AnExitHandlerMayFreeWhereTheFocusGoes)
{
    enum class TFreed { Control, Container, Form };
    for (const TFreed freed : {TFreed::Control, TFreed::Container, TFreed::Form}) {
        SCOPED_TRACE(static_cast<int>(freed));
        ASSERT_TRUE(Click(First));
        auto* holder = new TPanel(Form);
        holder->SetParent(Form);
        holder->SetBounds(10, 100, 120, 40);
        TEdit* target = NewEdit(Form, 10, 10);
        // The helper puts the edit on the form; moving it makes it a child of the holder, so that
        // freeing the holder concerns it too.
        target->SetParent(holder);
        TWinControl* doomed = freed == TFreed::Control ? static_cast<TWinControl*>(target) : holder;
        First->OnExit = [this, freed, doomed](TObject*) {
            // Recorded before anything is freed: deleting the form takes First with it, and with
            // First this handler and what it has captured. The pointer is cleared before the form
            // is destroyed, so it never refers to a dead form.
            Events.push_back("first exit");
            if (freed == TFreed::Form) delete std::exchange(Form, nullptr);
            else delete doomed;
        };
        Events.clear();
        ClickAt(target->Handle(), POINT{5, 5});
        EXPECT_TRUE(PumpUntil([&] { return !Events.empty(); }));
        PumpAWhile();
        EXPECT_EQ(Events, (std::vector<std::string>{"first exit"}));
        if (freed == TFreed::Form) break;
        // The holder is still there only when the control alone was freed; in the other round the
        // handler has already deleted it. The handler is taken off next, because it holds a
        // pointer to a freed control.
        if (doomed != holder) delete holder;
        First->OnExit = nullptr;
        Events.clear();
        ASSERT_TRUE(Click(First));
        EXPECT_EQ(Events, (std::vector<std::string>{"first enter"}));
    }
}

// An exit handler that opens a dialog, as the SPIEN warning does, and then lets messages run, as
// the program's log does with every line: the focus goes to the dialog and back, which leaves
// nothing; the exit and the enter are each told once.
TEST_F(FocusLeavingTheFormTest, AnExitThatOpensADialogIsToldOnceAndTheEnterToo)
{
    First->OnExit = [this](TObject*) {
        Events.push_back("first exit");
        MessageBoxA(Form->Handle(), "Leaving", "Exit", MB_OK | MB_TASKMODAL);
        Application->ProcessMessages();
    };
    // Must exist before the click: the message box keeps the handler waiting until somebody
    // answers it.
    const TBoxAnsweredWithEnter box;
    ClickAt(Second->Handle(), POINT{5, 5});
    ASSERT_TRUE(PumpUntil([&box] { return box.Answered(); })) << "no dialog";
    EXPECT_TRUE(PumpUntil([this] { return Events.size() >= 2; }));
    PumpAWhile();
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit", "second enter"}));
    EXPECT_EQ(GetFocus(), Second->Handle());
}

// A container is left when the focus goes to a control of its form outside it: not for another
// program's window, nor for another control inside it.
TEST_F(FocusLeavingTheFormTest, AContainerIsLeftOnlyForAnotherControlOfItsForm)
{
    auto* inner = new TCheckBox(Form);
    inner->SetParent(Panel);
    inner->SetBounds(10, 35, 90, 17);
    inner->SetCaption("Inner");
    // This first click leaves First for the panel and gives the one entry expected below. The
    // clicks after it go to the other form and back, then to the neighbour in the panel and back,
    // and add nothing.
    ASSERT_TRUE(Click(Box));
    ASSERT_TRUE(Click(OtherEdit));
    ASSERT_TRUE(Click(Box));
    ASSERT_TRUE(Click(inner));
    ASSERT_TRUE(Click(Box));
    EXPECT_EQ(Events, (std::vector<std::string>{"first exit"}));
    Events.clear();
    ASSERT_TRUE(Click(OtherEdit));
    ASSERT_TRUE(Click(Second));
    EXPECT_EQ(Events, (std::vector<std::string>{"panel exit", "second enter"}));
}

} // namespace
