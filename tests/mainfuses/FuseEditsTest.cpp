// The fuse and lock edits: bit hints, the key filter, refused texts, leaving an edit, the
// SPIEN/JTAGEN warning images.
#include "FocusWatch.h"
#include "FuseWindowFixture.h"
#include "RealInput.h"

#include <string>

namespace {

using FuseEdits = FuseWindowTest;

// Here an exit may leave SPIEN unprogrammed, so the warning images can be tested with values that
// the plain fixture would force back.
class FuseEditsSpienAllowed : public FuseWindowTest {
protected:
    bool SpienOption() const override { return true; }
};

// Characters go straight to the edit's window, so the key filter sees them without a key press or
// a change of focus. Backspace and Enter work too, because they arrive as characters as well.
void Type(TEdit& edit, const std::string& keys)
{
    // The cast through uint8_t keeps a character above 0x7F from being sign-extended in WPARAM.
    // The 1 is the repeat count.
    for (char key : keys) SendMessageA(edit.Handle(), WM_CHAR, static_cast<WPARAM>(static_cast<uint8_t>(key)), 1);
    Application->ProcessMessages();
}

// Leaves Edit for the lock edit (or the low one when Edit is the lock edit), as a click would.
void Leave(TMainFrm& form, TEdit& edit)
{
    // The edit must really hold the focus first, otherwise moving on would be no exit from it.
    edit.SetFocus();
    Application->ProcessMessages();
    (&edit == form.edt_LockBits ? form.edt_FuseBitsLow : form.edt_LockBits)->SetFocus();
    Application->ProcessMessages();
}

const std::string SpienHint = "No SPIEN Fuse programmed. No further programming via ISP interface possible!";
// When both bits are unprogrammed the two texts are joined by a line break, SPIEN first.
const std::string JtagenHint =
    "No JTAGEN Fuse programmed. No further programming and debugging via JTAG interface possible!";

TEST_F(FuseEdits, TheHintListsTheNamedBitsWithTheirValues)
{
    // D9 is 1101 1001; read from bit 0 upwards that gives 1, 0, 0, 1, 1, 0, 1, 1, the order of the
    // lines.
    Form->edt_FuseBitsHigh->SetText("D9");
    EXPECT_EQ(Form->edt_FuseBitsHigh->Hint(), "BOOTRST: 1\r\nBOOTSZ0: 0\r\nBOOTSZ1: 0\r\nEESAVE: 1\r\nWDTON: 1\r\n"
                                              "SPIEN: 0\r\nDWEN: 1\r\nRSTDISBL: 1");
    // FC is 1111 1100, so only LB1 and LB2 read 0. Bits 6 and 7 have no name and no line, and the
    // text ends with a line break, unlike that of the high byte.
    Form->edt_LockBits->SetText("FC");
    EXPECT_EQ(Form->edt_LockBits->Hint(), "LB1: 0\r\nLB2: 0\r\nBLB01: 1\r\nBLB02: 1\r\nBLB11: 1\r\nBLB12: 1\r\n");
}

TEST_F(FuseEdits, OnlyHexDigitsCanBeTypedAndAtMostTwo)
{
    TEdit& edit = *Form->edt_FuseBitsLow;
    // The rows cover appending, a full edit, replacing a selection, characters that are no hex
    // digits, backspace, control characters and lower case, which is turned into upper case.
    const struct {
        const char* Before;
        bool SelectAll;
        std::string Keys;
        const char* After;
    } cases[] = {
        {"1", false, "A", "1A"},   {"1A", false, "3", "1A"},   {"1A", true, "b", "B"},   {"", false, "gx", ""},
        {"1A", false, "\b", "1"},  {"", false, "\x03\x16\x18", ""}, {"", false, "c5", "C5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before + std::string(" + ") + c.Keys);
        edit.SetText(c.Before);
        edit.SetFocus();
        // With the caret at the end a key is appended, and backspace has a character before it to
        // delete.
        edit.SetSelStart(static_cast<int32_t>(edit.Text().size()));
        // Comes after the caret is placed, because placing it would drop the selection.
        if (c.SelectAll) edit.SelectAll();
        Type(edit, c.Keys);
        EXPECT_EQ(edit.Text(), c.After);
    }
}

TEST_F(FuseEdits, TextThatIsNotAByteIsRefusedAlsoByPaste)
{
    TEdit& edit = *Form->edt_FuseBitsHigh;
    edit.SetText("D9");
    // A letter beyond F, a third digit and a prefix. A refused text brings D9 back, so the next
    // round starts from the same value.
    for (const char* text : {"G1", "1FF", "0x"}) {
        edit.SetText(text);
        EXPECT_EQ(edit.Text(), "D9") << text;
    }
    // The clipboard has to be open for the calls that follow, so a failure here ends the test.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Four bytes hold "ZZ9" and the terminating zero that CF_TEXT requires; clipboard memory has
    // to be movable.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(memory), "ZZ9", 4);
    GlobalUnlock(memory);
    // From here on the system owns the memory, so it is not freed.
    SetClipboardData(CF_TEXT, memory);
    CloseClipboard();
    // The paste then replaces the D9 rather than adding to it, so the old text has to be restored,
    // not just left unextended.
    edit.SelectAll();
    SendMessageA(edit.Handle(), WM_PASTE, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(edit.Text(), "D9");
    EXPECT_EQ(edit.Hint().substr(0, 10), "BOOTRST: 1");
}

TEST_F(FuseEdits, LeavingPadsAndKeepsSpienProgrammedWithOneWarning)
{
    Form->edt_FuseBitsLow->SetText("5");
    Leave(*Form, *Form->edt_FuseBitsLow);
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "05");
    EXPECT_TRUE(Dialogs.empty()) << "SPIEN was programmed";

    // An empty edit is padded to 00, which means every lock bit programmed, not to FF.
    Form->edt_LockBits->SetText("");
    Leave(*Form, *Form->edt_LockBits);
    EXPECT_EQ(Form->edt_LockBits->Text(), "00");

    // The first exit above found SPIEN programmed, which used up the warning.
    Form->edt_FuseBitsHigh->SetText("FF");
    // The edit left is the low one, yet the high one is corrected: an exit from one edit checks
    // SPIEN in another.
    Leave(*Form, *Form->edt_FuseBitsLow);
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "DF");
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_FALSE(Form->img_HighWarning->Visible());
    EXPECT_FALSE(Form->img_Warnung2->Visible());

    // A forced value is padded like the edit left.
    Form->edt_FuseBitsHigh->SetText("2F");
    Leave(*Form, *Form->edt_FuseBitsLow);
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "0F");
}

TEST_F(FuseEdits, TheSpienWarningComesAtTheFirstExitThatForcesIt)
{
    // No edit has been left before in this window, so the warning is still unused. F9 becomes D9
    // by clearing bit 5.
    Form->edt_FuseBitsHigh->SetText("F9");
    Leave(*Form, *Form->edt_FuseBitsExtendet);
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D9");
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(Dialogs[0].Title, Text(75));
    EXPECT_EQ(Dialogs[0].Message, Text(73) + "\r\n" + Text(74));
    EXPECT_EQ(Dialogs[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));

    // The value is forced again, FF to DF, but the number of dialogs stays at one.
    Form->edt_FuseBitsHigh->SetText("FF");
    Leave(*Form, *Form->edt_FuseBitsLow);
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "DF");
    EXPECT_EQ(Dialogs.size(), 1u) << "once per window";
}

// The warning opens once the focus has moved on: the edit the user went to has it, the edit left
// is no longer losing it, the one gone to no longer taking it, and SetFocus has returned.
TEST_F(FuseEdits, TheSpienWarningOpensOnceTheFocusHasMoved)
{
    Form->edt_FuseBitsHigh->SetText("F9");
    Form->edt_FuseBitsHigh->SetFocus();
    // Lets the edit finish taking the focus before the watches are set up.
    Application->ProcessMessages();
    const TFocusWatch losing(Form->edt_FuseBitsHigh->Handle(), WM_KILLFOCUS);
    const TFocusWatch taking(Form->edt_LockBits->Handle(), WM_SETFOCUS);
    bool focusSet = false;
    HWND focusAtWarning = nullptr;
    // The start value -1 cannot be mistaken for the expected 0 if the hook never runs.
    int losingAtWarning = -1, takingAtWarning = -1;
    bool focusSetAtWarning = false;
    // Everything is sampled inside the hook, at the moment the warning opens. It replaces the
    // fixture's hook, so it has to record the request in Dialogs itself for DialogMessages to find
    // it.
    SetDialogHook([&](const TDialogRequest& request) {
        focusAtWarning = GetFocus();
        losingAtWarning = losing.Depth();
        takingAtWarning = taking.Depth();
        focusSetAtWarning = focusSet;
        Dialogs.push_back(request);
        return static_cast<int32_t>(mrOk);
    });
    Form->edt_LockBits->SetFocus();
    // Set only after SetFocus has returned; a warning opened from within that call would copy
    // false.
    focusSet = true;
    Application->ProcessMessages();
    ASSERT_EQ(DialogMessages(), (std::vector<std::string>{Text(73) + "\r\n" + Text(74)}));
    EXPECT_EQ(focusAtWarning, Form->edt_LockBits->Handle());
    EXPECT_EQ(losingAtWarning, 0) << "the warning opened while the edit was losing the focus";
    EXPECT_EQ(takingAtWarning, 0) << "the warning opened while the edit gone to was taking the focus";
    EXPECT_TRUE(focusSetAtWarning) << "the warning opened before SetFocus returned";
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D9");
}

// The user types a value without SPIEN in the high edit and clicks the low byte's "..." button:
// the warning opens once the button has the focus, and after it is answered the button is drawn
// up again and holds no mouse capture.
TEST_F(FuseEdits, AClickOnAnEditorButtonThatMeetsTheWarningLeavesNoButtonPressed)
{
    Form->edt_FuseBitsHigh->SetText("F9");
    ClickAt(Form->edt_FuseBitsHigh->Handle(), POINT{4, 4});
    // Real mouse input arrives through the message queue, so the focus is waited for rather than
    // checked at once.
    ASSERT_TRUE(PumpUntil([this] { return GetFocus() == Form->edt_FuseBitsHigh->Handle(); }));
    const HWND button = Form->btn_ChangeLow->Handle();
    const TFocusWatch taking(button, WM_SETFOCUS);
    std::string message;
    int depthAtWarning = -1;
    SetDialogHook(nullptr);   // the system's own box
    // Must exist before the click, because the box runs its own message loop and the test could
    // not answer it from outside.
    const TBoxAnsweredWithEnter box([&](HWND shown) {
        // Zeroed, so that a failed read gives an empty message and not stray bytes.
        char text[1024] = {};
        GetDlgItemTextA(shown, 0xFFFF, text, sizeof text);   // the box's message
        message = text;
        depthAtWarning = taking.Depth();
    });
    ClickAt(button, POINT{4, 4});
    ASSERT_TRUE(PumpUntil([&box] { return box.Answered(); })) << "no warning";
    // Gives the messages still under way after the answer time to arrive before the button's state
    // is read.
    PumpAWhile();
    EXPECT_EQ(message, Text(73) + "\r\n" + Text(74));
    EXPECT_EQ(depthAtWarning, 0) << "the warning opened while the button was taking the focus";
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D9");
    EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "the button is left pressed";
    EXPECT_EQ(GetCapture(), nullptr);
}

// Another program's window beside the main window, and clicks as the user makes them.
class FuseEditsAndAnotherWindow : public FuseWindowTest {
protected:
    void SetUp() override
    {
        FuseWindowTest::SetUp();
        // A form of the same process plays the other program. It is small, and the click at 20, 20
        // falls inside it.
        Elsewhere.SetBounds(0, 0, 120, 100);
        Elsewhere.Show();
        Application->ProcessMessages();
    }
    // Returns false if the focus does not arrive, so callers wrap it in ASSERT_TRUE and do not go
    // on from a wrong state.
    bool ClickInto(TWinControl& control)
    {
        ClickAt(control.Handle(), POINT{4, 4});
        return PumpUntil([&control] { return GetFocus() == control.Handle(); });
    }
    bool GoElsewhere()
    {
        ClickAt(Elsewhere.Handle(), POINT{20, 20});
        // Waits for the foreground window, since going elsewhere is a change of active window and
        // not just of the focused control.
        return PumpUntil([this] { return GetForegroundWindow() == Elsewhere.Handle(); });
    }
    TForm Elsewhere;
};

TEST_F(FuseEditsAndAnotherWindow, GoingToAnotherWindowLeavesTheEditAsItIsUntilTheFocusMovesOnInTheWindow)
{
    // FF lacks SPIEN, so an ordinary exit would turn it into DF. That it survives the trip there
    // and back shows that the exit is not carried out.
    Form->edt_FuseBitsHigh->SetText("FF");
    ASSERT_TRUE(ClickInto(*Form->edt_FuseBitsHigh));
    ASSERT_TRUE(GoElsewhere());
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "FF");
    ASSERT_TRUE(ClickInto(*Form->edt_FuseBitsHigh));
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "FF");
    EXPECT_TRUE(Dialogs.empty()) << "no SPIEN warning while the user is elsewhere";

    // This time the user returns straight into another edit. That completes the exit, so the value
    // is forced and the warning shown.
    ASSERT_TRUE(GoElsewhere());
    ASSERT_TRUE(ClickInto(*Form->edt_FuseBitsLow));
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "DF");
    EXPECT_EQ(DialogMessages(), (std::vector<std::string>{Text(73) + "\r\n" + Text(74)}));
}

TEST_F(FuseEditsAndAnotherWindow, TheBitEditorStaysOpenWhileTheUserIsInAnotherWindow)
{
    Click(Form->btn_ChangeLow);
    ASSERT_TRUE(Form->pnl_Bits->Visible());
    ASSERT_TRUE(GoElsewhere());
    // IsWindowVisible asks the system and takes the parent windows into account, whereas Visible()
    // reads the control's property.
    EXPECT_TRUE(IsWindowVisible(Form->pnl_Bits->Handle()));
    // A box inside the panel keeps the editor open; the lock edit outside it closes the editor.
    ASSERT_TRUE(ClickInto(*Form->chk_Bit[3]));
    EXPECT_TRUE(IsWindowVisible(Form->pnl_Bits->Handle()));
    ASSERT_TRUE(ClickInto(*Form->edt_LockBits));
    EXPECT_FALSE(IsWindowVisible(Form->pnl_Bits->Handle()));
}

TEST_F(FuseEdits, EnterMovesOnAndTheEditIsLeft)
{
    Form->edt_FuseBitsLow->SetText("7");
    Form->edt_FuseBitsLow->SetFocus();
    Application->ProcessMessages();   // entered, as it is before the user can type into it
    Type(*Form->edt_FuseBitsLow, "\r");
    EXPECT_FALSE(Form->edt_FuseBitsLow->Focused());
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "07");
}

TEST_F(FuseEditsSpienAllowed, LeavingChangesNoOtherEditAndTheImagesFollowTheTexts)
{
    // The ATmega328P has no JTAGEN bit, so F9 gives the SPIEN text alone.
    Form->edt_FuseBitsHigh->SetText("F9");
    Leave(*Form, *Form->edt_FuseBitsLow);
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "F9");
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_TRUE(Form->img_Warnung2->Visible());
    EXPECT_EQ(Form->img_Warnung2->Hint(), SpienHint);

    // On this controller bit 6 of the high byte is JTAGEN. F9 has bits 5 and 6 set, which gives
    // both texts; D9 has only bit 6 set, which leaves the JTAGEN text; 99 has neither set, which
    // hides the images.
    Choose("ATmega16");
    Form->edt_FuseBitsHigh->SetText("F9");
    Leave(*Form, *Form->edt_FuseBitsHigh);
    for (TImage* image : {Form->img_HighWarning, Form->img_Warnung2}) {
        EXPECT_TRUE(image->Visible());
        EXPECT_TRUE(image->ShowHint());
        EXPECT_EQ(image->Hint(), SpienHint + "\r\n" + JtagenHint);
    }
    Form->edt_FuseBitsHigh->SetText("D9");
    Form->edt_FuseBitsLow->SetText("E2");   // the low edit's change re-evaluates the warnings
    EXPECT_EQ(Form->img_HighWarning->Hint(), JtagenHint);
    Form->edt_FuseBitsHigh->SetText("99");
    // Has to differ from the E2 before it, so that the edit really changes and the warnings are
    // evaluated again.
    Form->edt_FuseBitsLow->SetText("E1");
    EXPECT_FALSE(Form->img_HighWarning->Visible());
    EXPECT_FALSE(Form->img_Warnung2->ShowHint());
}

} // namespace
