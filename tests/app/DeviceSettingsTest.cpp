// The board-settings dialog against the board simulator, worked through its windows.
#include "BoardFixture.h"
#include "DialogForms.h"
#include "DialogTestSupport.h"
#include "Format.h"
#include "u_DeviceSettings.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

// What the dialog shows and offers.
struct TShown {
    // Warn and Break hold the text with its unit, such as "300mA", not a number.
    std::string Identifier, Revision, Serial, Warn, Break, Oscillator, Connect, EditSN;
    bool Settings = false; // the two spin controls and the oscillator box take input
    bool Save = false, WriteSN = false;

    // Compares every member, so one EXPECT_EQ checks the whole view, including fields a test did
    // not mean to change.
    bool operator==(const TShown&) const = default;
};

// Lets a failed comparison print both views in readable form; the flags come out as 0 or 1.
std::ostream& operator<<(std::ostream& out, const TShown& s)
{
    return out << "{\"" << s.Identifier << "\" \"" << s.Revision << "\" \"" << s.Serial << "\" " << s.Warn << " "
               << s.Break << " \"" << s.Oscillator << "\" \"" << s.Connect << "\" SN \"" << s.EditSN
               << "\" settings " << s.Settings << " save " << s.Save << " write " << s.WriteSN << "}";
}

// IsWindowEnabled looks only at the window's own state: a control on a disabled parent still
// counts as enabled.
bool Enabled(TWinControl* control) { return IsWindowEnabled(control->Handle()) != FALSE; }

// The returned values are matched to the members of TShown by position, so a member added or moved
// there must be added or moved here and in Board and NoBoard too.
TShown ShownBy(TDeviceSettingsForm& form)
{
    TComboBox& osc = *form.ComboBox_Oscillator;
    // Settings is true only when both spin controls, the oscillator box and the serial number edit
    // are all enabled. False therefore does not tell which of them is disabled.
    const bool spins = Enabled(form.UpDownEx_WarnCurrent) && Enabled(form.UpDownEx_BreakCurrent);
    return {form.Label_Identifier->Caption(),
            form.Label_SoftwareRevision->Caption(),
            form.Label_SerialNumber->Caption(),
            WindowText(form.StaticText_WarnCurrent->Handle()),
            WindowText(form.StaticText_BreakCurrent->Handle()),
            osc.Items().Strings(osc.ItemIndex()),
            WindowText(form.Button_Connect->Handle()),
            WindowText(form.Edit_SN->Handle()),
            spins && Enabled(&osc) && Enabled(form.Edit_SN),
            Enabled(form.Button_Save),
            Enabled(form.Button_SN)};
}

// A board as the dialog shows it.
TShown Board(const std::string& identifier, const std::string& revision, const std::string& serial, int warn, int cutOff,
             const std::string& oscillator)
{
    // The serial number is expected twice, in its label and in the edit. An empty revision or
    // serial leaves the label's text with a trailing space, unlike the " -" of NoBoard; the
    // bootloader tests rely on that.
    return {identifier, Text(6002) + " " + revision, Text(6003) + " " + serial, std::to_string(warn) + "mA",
            std::to_string(cutOff) + "mA", oscillator, Text(6008), serial, true, true, true};
}

// The simulator's board as it starts.
TShown SimBoard(int warn = 300, int cutOff = 500, const std::string& oscillator = "Osc disabled")
{
    return Board("Quorvelintastrum ZEPH 1", "1.07", "SIM00001", warn, cutOff, oscillator);
}

// With no board the limits read 0mA, the connect button carries another caption (6007, not 6008),
// and the settings, Save and the serial number button are disabled.
TShown NoBoard()
{
    return {Text(6011), Text(6002) + " -", Text(6003) + " -", "0mA", "0mA", "Osc disabled", Text(6007), "",
            false, false, false};
}

class DeviceSettingsTest : public BoardTest {
protected:
    void TearDown() override
    {
        // The hook that Open sets refers to local variables of that call, so it is removed before
        // the base class tears down.
        SetModalHook(nullptr);
        BoardTest::TearDown();
    }

    // Opens the dialog and works it; Work may close it, else the close button does.
    void Open(const std::function<void(TDeviceSettingsForm&)>& work)
    {
        // Without this flag a dialog that never opened would pass, because the checks in work
        // would simply not run.
        bool shown = false;
        const int32_t before = Application->ComponentCount();
        SetModalHook([&](TForm& form) {
            shown = true;
            EXPECT_EQ(Application->ComponentCount(), before + 1) << "owned by the application";
            // The cast to a reference throws when some other form is shown, so work never gets a
            // wrong dialog.
            auto& dialog = dynamic_cast<TDeviceSettingsForm&>(form);
            work(dialog);
            // A result of 0 means that the dialog is still open. A failed ASSERT inside work
            // leaves only that function, so the dialog is closed here in that case too and Execute
            // can return.
            if (form.ModalResult() == 0) PressButton(dialog.Button_Abort->Handle());
        });
        TDeviceSettingsForm::Execute();
        EXPECT_TRUE(shown);
        EXPECT_EQ(Application->ComponentCount(), before) << "freed after showing";
        EXPECT_FALSE(ProgUSB->Connected()) << "every exchange ends with the port closed";
    }

    // One press of an arrow of a spin control, as the mouse gives it.
    static void PressArrow(TUpDownEx& spin, bool up)
    {
        // The client rectangle starts at 0,0, so right and bottom are its width and height. The
        // click lands in the middle of the upper or lower half: with a height of 20, at y 5 or y
        // 15.
        RECT r;
        GetClientRect(spin.Handle(), &r);
        ClickAt(spin.Handle(), r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
    }

    // The user's choices: warning limit up two steps, cut-off down one, oscillator "100kHz".
    static void ChangeSettings(TDeviceSettingsForm& form)
    {
        // One step is 10 mA: from the simulator's 300 and 500 the two presses up give 320 and the
        // one down gives 490. Tests that use this expect exactly these numbers.
        PressArrow(*form.UpDownEx_WarnCurrent, true);
        PressArrow(*form.UpDownEx_WarnCurrent, true);
        PressArrow(*form.UpDownEx_BreakCurrent, false);
        form.ComboBox_Oscillator->SetItemIndex(5);
    }

    // The trace without the entries of command 3001, the one that reads the board. Any other
    // command counts as a write, so an unexpected one makes the comparison fail. An entry reads
    // command, argument, result, as in "30B8:05=00".
    std::vector<std::string> Writes()
    {
        std::vector<std::string> writes;
        for (const std::string& entry : Sim->Trace())
            if (entry.rfind("3001", 0) != 0) writes.push_back(entry);
        return writes;
    }

    // Finds the line anywhere in the log; neither its place nor how often it occurs is checked.
    bool Logged(const TLogLine& line) { return std::find(UserLog.begin(), UserLog.end(), line) != UserLog.end(); }
};

// The main window creates one at start-up that is never shown: only showing reads the board.
TEST_F(DeviceSettingsTest, CreatingReadsNothingShowingReadsTheBoard)
{
    // Built directly rather than through Execute, so that creating and showing can be checked
    // apart.
    TFormPtr<TDeviceSettingsForm> form(new TDeviceSettingsForm(Application));
    EXPECT_TRUE(Sim->Trace().empty());
    EXPECT_TRUE(UserLog.empty());
    SetModalHook([](TForm& shown) {
        EXPECT_EQ(ShownBy(dynamic_cast<TDeviceSettingsForm&>(shown)), SimBoard());
        shown.SetModalResult(mrCancel);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    // Showing costs exactly one exchange with the board.
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"3001=data"});
}

TEST_F(DeviceSettingsTest, WithoutABoardOnlyConnectingAndClosingAreOffered)
{
    // Unplugged before the dialog opens, so the reading done on showing already finds no board.
    Sim->Unplug();
    Open([&](TDeviceSettingsForm& form) {
        EXPECT_EQ(WindowText(form.Handle()), Text(6000));
        EXPECT_EQ(ShownBy(form), NoBoard());
        // The enabled state of these two buttons is not part of TShown and needs its own checks.
        EXPECT_TRUE(Enabled(form.Button_Connect));
        EXPECT_TRUE(Enabled(form.Button_Abort));
        EXPECT_TRUE(Logged(Plain(clRed, Text(3002))));

        // The board plugged in later is read by the connect button.
        Sim->Plug();
        PressButton(form.Button_Connect->Handle());
        EXPECT_EQ(ShownBy(form), SimBoard());
    });
}

TEST_F(DeviceSettingsTest, ShowsTheBoardAsItReportsIt)
{
    // Oscillator 9 is expected to show as "Osc disabled", and a warning limit of 900 as 50mA,
    // while a cut-off of 800 is shown as set.
    const struct {
        const char* Name;
        std::function<void(TSimulator&)> Arrange;
        TShown Expected;
    } cases[] = {
        {"limits and oscillator", [](TSimulator& s) { s.Set("warn", "100"); s.Set("break", "300"); s.Set("osc", "3"); },
         SimBoard(100, 300, "10kHz")},
        {"oscillator 9", [](TSimulator& s) { s.Set("osc", "9"); }, SimBoard()},
        {"limits of 900 and 800", [](TSimulator& s) { s.Set("warn", "900"); s.Set("break", "800"); }, SimBoard(50, 800)},
        {"another board", [](TSimulator& s) { s.Set("identifier", "Quorvelin 2"); s.Set("osc", "9"); },
         Board("Quorvelin 2", "1.07", "SIM00001", 300, 500, "Osc disabled")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A case sets only some of the values; the reset keeps those of the case before from
        // showing through.
        Sim->Reset();
        c.Arrange(*Sim);
        Open([&](TDeviceSettingsForm& form) {
            EXPECT_EQ(ShownBy(form), c.Expected);
            // stoi stops at the unit, so "300mA" gives 300. Text and position agree here because
            // no expected limit lies outside the range of the spin controls.
            EXPECT_EQ(form.UpDownEx_WarnCurrent->Position(), std::stoi(c.Expected.Warn));
            EXPECT_EQ(form.UpDownEx_BreakCurrent->Position(), std::stoi(c.Expected.Break));
        });
        EXPECT_TRUE(Writes().empty()) << "opening only reads";
    }
    EXPECT_TRUE(Logged(Plain(clRed, Text(3206)))) << "the dialog's log lines reach the main window's log";
}

// The spin controls hold only the limits Save can send; a board's limit outside them is shown as
// the board reports it, marked, with a hint telling what Save sends, until an arrow changes it.
TEST_F(DeviceSettingsTest, ALimitOutsideTheRangeIsShownAsReportedAndMarked)
{
    Sim->Set("warn", "10");
    Open([&](TDeviceSettingsForm& form) {
        TStaticText& warn = *form.StaticText_WarnCurrent;
        EXPECT_EQ(WindowText(warn.Handle()), "10mA");
        // The control holds the nearest limit it allows, 20, while the text keeps the reported 10.
        EXPECT_EQ(form.UpDownEx_WarnCurrent->Position(), 20);
        EXPECT_EQ(warn.Font().Color(), clRed);
        EXPECT_TRUE(warn.ShowHint());
        // The values in the hint are the reported limit, the two ends of the range and the limit
        // that Save would send.
        EXPECT_EQ(warn.Hint(), Format(Text(7151), 10, 20, 800, 20));
        TStaticText& cutOff = *form.StaticText_BreakCurrent;
        EXPECT_EQ(WindowText(cutOff.Handle()), "500mA");
        EXPECT_NE(cutOff.Font().Color(), clRed);
        EXPECT_FALSE(cutOff.ShowHint());

        // The step starts from the control's 20 and not from the 10 shown, hence 30mA and no mark
        // any more.
        PressArrow(*form.UpDownEx_WarnCurrent, true);
        EXPECT_EQ(WindowText(warn.Handle()), "30mA");
        EXPECT_NE(warn.Font().Color(), clRed);
        EXPECT_FALSE(warn.ShowHint());
    });
}

TEST_F(DeviceSettingsTest, SerialNumberPanelOnlyWhileTheDebugLogIsOpen)
{
    // The order matters: the debug log is open at the start, and once freed it is not opened again
    // for a later pass.
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        if (!debug) FormDebug->Free();
        Open([&](TDeviceSettingsForm& form) {
            EXPECT_EQ(IsWindowVisible(form.Panel_SN->Handle()) != FALSE, debug);
            // 16 characters are as many as the serial number command carries; its argument in the
            // bootloader test is 16 bytes long.
            EXPECT_EQ(SendMessageA(form.Edit_SN->Handle(), EM_GETLIMITTEXT, 0, 0), 16);
        });
    }
}

TEST_F(DeviceSettingsTest, SaveWritesWhatTheViewShowsAndTheDialogStaysOpen)
{
    Open([&](TDeviceSettingsForm& form) {
        ChangeSettings(form);
        EXPECT_EQ(ShownBy(form), SimBoard(320, 490, "100kHz"));
        Sim->ClearTrace();
        UserLog.clear();
        PressButton(form.Button_Save->Handle());

        // The limits go out first, in one command with the high byte first: 0140 is 320 and 01EA
        // is 490. The oscillator follows in its own command as the index in the box, 5.
        EXPECT_EQ(Writes(), (std::vector<std::string>{"30B7:014001EA=00", "30B8:05=00"}));
        EXPECT_EQ(Sim->Get("warn"), "320");
        EXPECT_EQ(Sim->Get("break"), "490");
        EXPECT_EQ(Sim->Get("osc"), "5");
        EXPECT_TRUE(Logged(Plain(clRed, Text(3230))));
        EXPECT_TRUE(Logged(Plain(clRed, Text(3231))));
        EXPECT_EQ(form.ModalResult(), 0);
        EXPECT_EQ(ShownBy(form), SimBoard(320, 490, "100kHz"));

        // Reading again shows that the values come from the board and are not just what the
        // controls still held.
        PressButton(form.Button_Connect->Handle());
        EXPECT_EQ(ShownBy(form), SimBoard(320, 490, "100kHz")) << "read again from the board";
    });
}

// The main window's log as the board exchange runs: which buttons can be pressed meanwhile.
class TWatchingView : public TTestMainView {
public:
    void AddStatusLine(TFontStyles style, TColor color, const std::string& text) override
    {
        TTestMainView::AddStatusLine(style, color, text);
        if (Form && text == Text(3230))
            for (TWinControl* b : {Form->Button_Connect, Form->Button_Save, Form->Button_SN, Form->Button_Abort})
                EnabledWhileWriting |= Enabled(b);
    }
    // Null outside the watched save, so that lines logged while the dialog opens or closes are not
    // looked at.
    TDeviceSettingsForm* Form = nullptr;
    bool EnabledWhileWriting = false;
};

TEST_F(DeviceSettingsTest, NoButtonCanBePressedWhileTheBoardIsWritten)
{
    TWatchingView watching;
    MainView = &watching;
    Open([&](TDeviceSettingsForm& form) {
        watching.Form = &form;
        PressButton(form.Button_Save->Handle());
        watching.Form = nullptr;
        EXPECT_TRUE(Enabled(form.Button_Save));
    });
    // Proves that the watched line was logged; without it the flag would stay false and the next
    // check would mean nothing.
    EXPECT_TRUE(Logged(Plain(clRed, Text(3230))));
    EXPECT_FALSE(watching.EnabledWhileWriting);
}

TEST_F(DeviceSettingsTest, AfterAFailedSaveTheViewShowsWhatTheBoardHolds)
{
    // The two states a broken-off save can leave: limits written with the oscillator still
    // disabled, or both written.
    const TShown limitsWritten = SimBoard(320, 490), allWritten = SimBoard(320, 490, "100kHz");
    const struct {
        const char* Name;
        TSimFault Fault;
        // The status byte the board answers with, or the revision or mode it reports; 0 where the
        // fault needs no value.
        uint32_t Argument;
        uint16_t Command;
        TShown Expected;
        // The writes expected in the trace. They are empty where the identification fails or does
        // not fit, because Save identifies the board before it writes anything.
        std::vector<std::string> Writes;
    } cases[] = {
        // The board took the limits but reported an error.
        {"limits refused", TSimFault::Status, 0xFF, CMD_WRITE_CURRENT_LIMITS, limitsWritten, {"30B7:014001EA+status=FF"}},
        // The limits are written when the oscillator fails.
        {"oscillator refused", TSimFault::Status, 0xFF, CMD_WRITE_OSCILLATOR, allWritten,
         {"30B7:014001EA=00", "30B8:05+status=FF"}},
        {"no status after the oscillator", TSimFault::Silence, 0, CMD_WRITE_OSCILLATOR, allWritten,
         {"30B7:014001EA=00", "30B8:05+silence=none"}},
        {"no acknowledge for the oscillator", TSimFault::NoAck, 0, CMD_WRITE_OSCILLATOR, limitsWritten,
         {"30B7:014001EA=00", "30B8+noack"}},
        {"board went away", TSimFault::Unplug, 0, CMD_WRITE_CURRENT_LIMITS, NoBoard(), {"30B7+unplug"}},
        {"no answer to the identification", TSimFault::Silence, 0, CMD_GET_SYSTEM_INFO, NoBoard(), {}},
        {"bad identification", TSimFault::BadCrc, 0, CMD_GET_SYSTEM_INFO, NoBoard(), {}},
        {"short identification", TSimFault::Short, 0, CMD_GET_SYSTEM_INFO, NoBoard(), {}},
        // Boards that may not be written are shown as they report themselves.
        {"another board", TSimFault::Identifier, 0, CMD_GET_SYSTEM_INFO,
         Board("Quorvelin 2", "1.07", "SIM00001", 300, 500, "Osc disabled"), {}},
        {"another revision", TSimFault::Revision, 2, CMD_GET_SYSTEM_INFO, SimBoard(), {}},
        {"bootloader", TSimFault::Mode, 2, CMD_GET_SYSTEM_INFO,
         Board("Quorvelintastrum ZEPH 1", "", "", 0, 0, "Osc disabled"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim->Reset();
        Open([&](TDeviceSettingsForm& form) {
            ChangeSettings(form);
            // The fault is set only now, after the dialog has read the board, so that it strikes
            // the save and not the opening.
            Sim->ClearTrace();
            if (c.Fault == TSimFault::Identifier) Sim->InjectIdentifierFault("Quorvelin 2");
            else Sim->InjectFault(c.Fault, c.Argument, {c.Command});
            PressButton(form.Button_Save->Handle());
            EXPECT_EQ(Writes(), c.Writes);
            // The view follows the board, not the user's choices: with "limits refused" the chosen
            // "100kHz" is gone again, as it was never written.
            EXPECT_EQ(ShownBy(form), c.Expected);
            EXPECT_TRUE(Enabled(form.Button_Connect) && Enabled(form.Button_Abort));
            // Puts back the board that the unplug case took away.
            Sim->Plug();
        });
    }
}

TEST_F(DeviceSettingsTest, SaveAfterAFailedSaveSendsWhatTheViewShows)
{
    Open([&](TDeviceSettingsForm& form) {
        ChangeSettings(form);
        Sim->InjectFault(TSimFault::Status, 0xFF, {CMD_WRITE_CURRENT_LIMITS});
        PressButton(form.Button_Save->Handle());
        // An ASSERT, because the second save is only meaningful when the view has dropped the
        // chosen oscillator.
        ASSERT_EQ(ShownBy(form), SimBoard(320, 490));
        Sim->ClearTrace();
        PressButton(form.Button_Save->Handle());
        // The second save meets no fault: the limits are sent again and the oscillator goes out as
        // index 0, "Osc disabled".
        EXPECT_EQ(Writes(), (std::vector<std::string>{"30B7:014001EA=00", "30B8:00=00"}));
        EXPECT_EQ(Sim->Get("osc"), "0") << "the oscillator the view shows, not the one chosen before";
        EXPECT_EQ(ShownBy(form), SimBoard(320, 490));
    });
}

TEST_F(DeviceSettingsTest, ABoardInItsBootloaderIsShownAndTakesASerialNumber)
{
    Sim->Set("mode", "2");
    Open([&](TDeviceSettingsForm& form) {
        // Save and the settings stay enabled for a bootloader; that pressing Save sends nothing is
        // checked below.
        TShown bootloader = Board("Quorvelintastrum ZEPH 1", "", "", 0, 0, "Osc disabled");
        EXPECT_EQ(ShownBy(form), bootloader);
        EXPECT_FALSE(form.StaticText_WarnCurrent->ShowHint()) << "a bootloader reports no limits to mark";
        EXPECT_TRUE(Logged(Plain(clRed, "Bootloader of device ist activated, there is no application installed!")));

        Sim->ClearTrace();
        PressButton(form.Button_Save->Handle());
        EXPECT_TRUE(Writes().empty()) << "a bootloader takes no settings";
        EXPECT_EQ(ShownBy(form), bootloader);

        form.Edit_SN->SetText("BV-0042");
        PressButton(form.Button_SN->Handle());
        // The seven characters of "BV-0042" are 42562D30303432; nine zero bytes fill the argument
        // up to 16.
        EXPECT_EQ(Writes(), std::vector<std::string>{"30B5:42562D30303432000000000000000000=00"});
        EXPECT_EQ(Sim->Get("serial"), "BV-0042");
    });
}

TEST_F(DeviceSettingsTest, SerialNumberIsWrittenAndReadBack)
{
    const struct {
        const char* Name;
        std::function<void(TSimulator&)> Inject;
        // What the board holds at the end, which can differ from the view: with the board gone it
        // keeps SIM00001 while the dialog shows no board.
        std::string Serial;
        TShown Expected;
    } cases[] = {
        {"written", [](TSimulator&) {}, "BV2024X0007",
         Board("Quorvelintastrum ZEPH 1", "1.07", "BV2024X0007", 300, 500, "Osc disabled")},
        // The board stored the number but reported an error: the number it holds is shown.
        {"refused", [](TSimulator& s) { s.InjectFault(TSimFault::Status, 0xFF, {CMD_WRITE_SERIAL}); }, "BV2024X0007",
         Board("Quorvelintastrum ZEPH 1", "1.07", "BV2024X0007", 300, 500, "Osc disabled")},
        {"board gone", [](TSimulator& s) { s.Unplug(); }, "SIM00001", NoBoard()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim->Reset();
        Open([&](TDeviceSettingsForm& form) {
            // Runs with the dialog already open and the board read, so only the writing and the
            // reading back meet the fault.
            c.Inject(*Sim);
            form.Edit_SN->SetText("BV2024X0007");
            UserLog.clear();
            PressButton(form.Button_SN->Handle());
            EXPECT_EQ(ShownBy(form), c.Expected);
            Sim->Plug();
        });
        EXPECT_EQ(Sim->Get("serial"), c.Serial);
    }
}

TEST_F(DeviceSettingsTest, TheCloseBoxAndEscapeCloseTheDialog)
{
    // 0 stands for the close box, any other value for a key to press.
    for (UINT key : {0u, static_cast<UINT>(VK_ESCAPE)}) {
        Open([&](TDeviceSettingsForm& form) {
            // Posted to the edit and not to the form, as a key goes to the control with the focus;
            // the dialog must react to it all the same.
            if (key) PostMessageA(form.Edit_SN->Handle(), WM_KEYDOWN, key, 0);
            else PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
            Application->ProcessMessages();
            EXPECT_EQ(form.ModalResult(), mrCancel);
        });
    }
}

} // namespace
