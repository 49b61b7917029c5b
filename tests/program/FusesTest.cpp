// Fuse and lock bytes as the user changes them: bit by bit in the bit editor or typed, written to
// the board, read back from it, the lock released by an erase, and the warning before a value that
// would end programming over ISP.
#include "ProgramFixture.h"

#include "Format.h"

#include <algorithm>

namespace {

// The log's colours of a step begun and of a value read.
constexpr COLORREF Blue = RGB(0, 0, 255), Teal = RGB(0x41, 0x92, 0x7B);

// The controls of a group from top to bottom.
std::vector<HWND> TopToBottom(std::vector<HWND> controls)
{
    std::sort(controls.begin(), controls.end(),
              [](HWND a, HWND b) { return Screen::RectOf(a).top < Screen::RectOf(b).top; });
    return controls;
}

} // namespace

TEST_F(ProgramTest, FuseAndLockBytesAreWrittenReadBackAndTheLockIsReleasedByAnErase)
{
    // Firmware the erase is to take away with the lock.
    ASSERT_TRUE(Sim->Write("flash", 0, std::vector<uint8_t>(4096, 0x5A)));
    StartProgram();
    ChoosePage(TPage::Controller);
    const HWND fuses = Group(420);
    ASSERT_NE(fuses, nullptr);
    const std::vector<HWND> edits = TopToBottom(Screen::Controls(fuses, "TEdit"));
    const std::vector<HWND> editors = TopToBottom(Screen::Controls(fuses, "TButton", "..."));
    ASSERT_EQ(edits.size(), 3u);
    ASSERT_EQ(editors.size(), 3u);
    const HWND high = edits[1];
    EXPECT_EQ(Screen::TextOf(high), "D9");

    // The high byte's editor: EESAVE ticked (programmed) makes D9 into D1. Escape leaves the
    // editor with the value as it was, Enter takes what the editor shows.
    for (const WORD key : {WORD(VK_ESCAPE), WORD(VK_RETURN)}) {
        SCOPED_TRACE(key == VK_ESCAPE ? "Escape" : "Enter");
        Click(editors[1]);
        const HWND eesave = ShownControl(Main, "TCheckBox", "3 EESAVE");
        ASSERT_NE(eesave, nullptr) << "the bit editor did not open";
        EXPECT_FALSE(Screen::Checked(eesave));
        const HWND spien = ShownControl(Main, "TCheckBox", "5 SPIEN");
        EXPECT_TRUE(Screen::Checked(spien) && !Screen::Enabled(spien)) << "SPIEN is not kept programmed";
        Shot("bit-editor");
        Click(eesave);
        ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Checked(eesave); }, ShowBound));
        UserInput::Key(key);
        EXPECT_TRUE(Screen::WaitFor([&] { return !IsWindowVisible(GetParent(eesave)); }, ShowBound)) << "the editor stays";
        const std::string value = key == VK_ESCAPE ? "D9" : "D1";
        EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(high) == value; }, ShowBound)) << Screen::TextOf(high);
    }

    // The lock byte typed: FC programs both lock bits, which keeps the memories from being read.
    const std::vector<HWND> lockEdits = Screen::Controls(Group(425), "TEdit");
    ASSERT_EQ(lockEdits.size(), 1u);
    const HWND lock = lockEdits[0];
    Click(lock);
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Focus(Main) == lock; }, ShowBound));
    UserInput::Key(VK_END);
    UserInput::Key(VK_HOME, {VK_SHIFT});
    UserInput::Type("FC");
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(lock) == "FC"; }, ShowBound)) << Screen::TextOf(lock);

    // Written on the programming page, they are what the board holds.
    ChoosePage(TPage::Programming);
    std::vector<TCopiedLine> lines = RunOperation(517, 512);
    EXPECT_EQ(Sim->ReadByte("fusehigh"), 0xD1);
    EXPECT_TRUE(Contains(lines, Text(3104) + " (0xD1)", RGB(0, 0x80, 0))) << testing::PrintToString(lines);
    EXPECT_EQ(Sim->ReadByte("lock"), 0xFF) << "the fuse write wrote the lock";
    lines = RunOperation(518, 512);
    EXPECT_EQ(Sim->ReadByte("lock"), 0xFC);
    EXPECT_TRUE(Contains(lines, Text(3108) + " (0xFC)", RGB(0, 0x80, 0))) << testing::PrintToString(lines);

    // Read from the board, the edits show what it holds, and the log what was read.
    ASSERT_TRUE(Sim->WriteByte("fuselow", 0xFF));
    lines = RunOperation(517, 511);
    for (const auto& [text, color] : std::vector<std::pair<std::string, COLORREF>>{
             {Text(3058), Blue}, {Text(3100) + " Fusebyte Low: 0xFF", Teal}, {Text(3100) + " Fusebyte High: 0xD1", Teal}})
        EXPECT_TRUE(Contains(lines, text, color)) << text << testing::PrintToString(lines);

    // The erase empties the flash and releases the lock; the fuses stay.
    lines = RunOperation(519, 520);
    EXPECT_TRUE(Contains(lines, Text(3012), RGB(0, 0, 0))) << testing::PrintToString(lines);
    EXPECT_EQ(Sim->Read("flash", 0, 32768), std::vector<uint8_t>(32768, 0xFF)) << "the erase left the flash";
    EXPECT_EQ(Sim->ReadByte("lock"), 0xFF) << "the erase left the lock";
    EXPECT_EQ(Sim->ReadByte("fusehigh"), 0xD1);

    // Read on the controller page, the lock edit shows the released byte.
    ChoosePage(TPage::Controller);
    EXPECT_EQ(Screen::TextOf(edits[0]), "FF");
    EXPECT_EQ(Screen::TextOf(high), "D1");
    EXPECT_EQ(Screen::TextOf(lock), "FC");
    lines = RunOperation(425, 424);
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(lock) == "FF"; }, ShowBound)) << Screen::TextOf(lock);
    EXPECT_TRUE(Contains(lines, Text(3061), Blue)) << testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, Text(3100) + " Lockbits: 0xFF", Teal)) << testing::PrintToString(lines);
    ExitProgram();
}

TEST_F(ProgramTest, AFuseValueThatEndsProgrammingIsWrittenOnlyAfterTheWarning)
{
    Setting("ProgramOptions", "Spien", "1");
    StartProgram();
    ChoosePage(TPage::Controller);
    const std::vector<HWND> editors = TopToBottom(Screen::Controls(Group(420), "TButton", "..."));
    ASSERT_EQ(editors.size(), 3u);
    Click(editors[1]);
    const HWND spien = ShownControl(Main, "TCheckBox", "5 SPIEN");
    ASSERT_NE(spien, nullptr);
    EXPECT_TRUE(Screen::Enabled(spien)) << "the option does not free SPIEN";
    Click(spien);
    ClickButton(Main, Text(6601));
    ChoosePage(TPage::Programming);
    const HWND write = ShownControl(Group(517), "TButton", Text(512));
    ASSERT_NE(write, nullptr);

    // The warning takes neither Enter nor Escape for an answer; Abort leaves the board alone.
    Sim->ClearTrace();
    Click(write);
    HWND warning = WaitForWindow(Text(5000));
    ASSERT_NE(warning, nullptr) << "no warning: " << Situation(write);
    Shot("warning");
    UserInput::Key(VK_RETURN);
    UserInput::Key(VK_ESCAPE);
    ClickButton(warning, Text(5011));
    ASSERT_TRUE(WaitUntilGone(warning));
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(write); }, ShowBound));
    EXPECT_TRUE(Sim->Trace().empty()) << "the board was reached before the answer";

    // Confirmed, the value goes to the board; the chip keeps SPIEN over ISP, as real ones do, and
    // the log says so.
    Click(write);
    warning = WaitForWindow(Text(5000));
    ASSERT_NE(warning, nullptr) << "no warning after the second click: " << Situation(write);
    ClickButton(warning, Text(5009));
    ASSERT_TRUE(WaitUntilGone(warning));
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::Enabled(write); }, OperationBound));
    const std::vector<std::string> trace = Sim->Trace();
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& e) { return e.rfind("30A6", 0) == 0; }))
        << "no fuse was written";
    const std::string mismatch = Format(" (write 0x%.2x, read 0x%.2x)", 0xF9, Sim->ReadByte("fusehigh"));
    EXPECT_TRUE(Contains(LogLines(), Text(3103) + mismatch, RGB(255, 0, 0))) << testing::PrintToString(LogLines());
    ExitProgram();
}

// Leaving the high-fuse edit with SPIEN unprogrammed, by Tab or by a click on another edit: the
// warning comes in front once the focus has moved on, the edit holds the corrected value, and the
// keys reach the control the user went to. The warning comes once per window, so each way has a
// program of its own.
TEST_F(ProgramTest, TheSpienWarningOfALeftFuseEditOpensWhereTheFocusWent)
{
    for (const bool byTab : {true, false}) {
        SCOPED_TRACE(byTab ? "Tab" : "click");
        StartProgram();
        ChoosePage(TPage::Controller);
        const std::vector<HWND> edits = TopToBottom(Screen::Controls(Group(420), "TEdit"));
        const std::vector<HWND> editors = TopToBottom(Screen::Controls(Group(420), "TButton", "..."));
        ASSERT_EQ(edits.size(), 3u);
        ASSERT_EQ(editors.size(), 3u);
        const HWND high = edits[1];
        // SPIEN is bit 5 of the ATmega328P's high byte: F9 leaves it unprogrammed.
        Click(high);
        ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Focus(Main) == high; }, ShowBound));
        UserInput::Key(VK_END);
        UserInput::Key(VK_HOME, {VK_SHIFT});
        UserInput::Type("F9");
        ASSERT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(high) == "F9"; }, ShowBound)) << Screen::TextOf(high);

        // Tab goes on to the byte's bit-editor button.
        const HWND next = byTab ? editors[1] : edits[2];
        if (byTab)
            UserInput::Key(VK_TAB);
        else
            Click(next);
        const HWND warning = WaitForBox(Text(73) + "\r\n" + Text(74));
        ASSERT_NE(warning, nullptr) << "no warning";
        EXPECT_EQ(Screen::TextOf(warning), Text(75));
        EXPECT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == warning; }, ShowBound)) << "the warning is not in front";
        Shot(byTab ? "warning-tab" : "warning-click");
        if (byTab)
            UserInput::Key(VK_RETURN);
        else
            ClickBoxButton(warning, "OK");
        ASSERT_TRUE(WaitUntilGone(warning));
        WaitForStillScreen();
        EXPECT_EQ(WaitForWindow(Text(75), 0), nullptr) << "the warning came again";
        EXPECT_EQ(Screen::TextOf(high), "D9");
        ASSERT_EQ(Screen::Focus(Main), next) << Screen::ClassOf(Screen::Focus(Main)) << " \""
                                             << Screen::TextOf(Screen::Focus(Main)) << "\" has the focus";

        if (byTab) {
            // Space presses the button: the editor shows the corrected byte.
            UserInput::Key(VK_SPACE);
            const HWND spien = ShownControl(Main, "TCheckBox", "5 SPIEN");
            ASSERT_NE(spien, nullptr) << "the bit editor did not open";
            EXPECT_TRUE(Screen::Checked(spien));
            EXPECT_FALSE(Screen::Checked(ShownControl(Main, "TCheckBox", "3 EESAVE")));
            UserInput::Key(VK_ESCAPE);
            EXPECT_TRUE(Screen::WaitFor([&] { return !IsWindowVisible(GetParent(spien)); }, ShowBound)) << "the editor stays";
        } else {
            UserInput::Key(VK_END);
            UserInput::Key(VK_HOME, {VK_SHIFT});
            UserInput::Type("C7");
            EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(next) == "C7"; }, ShowBound)) << Screen::TextOf(next);
        }
        // The menu takes the next click: no control kept the mouse.
        ExitProgram();
    }
}
