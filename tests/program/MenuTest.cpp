// The menu's commands as the user reaches them with the mouse: each opens its window and closes it
// again; the board settings read and write the board; the debug switch.
#include "ProgramFixture.h"

#include "SysUtils.h"

#include <fstream>
#include <memory>
#include <utility>

namespace {

// The menu bar's items from the left.
enum TMenuItem : int32_t { miExit, miOptions, miBoardSettings, miAbout };

// Clicks the upper or the lower half of a spin control's arrows.
void ClickArrow(HWND spin, bool up)
{
    const RECT r = Screen::RectOf(spin);
    const int32_t quarter = (r.bottom - r.top) / 4;
    UserInput::Click({(r.left + r.right) / 2, up ? r.top + quarter : r.bottom - quarter});
}

} // namespace

TEST_F(ProgramTest, EveryMenuCommandOpensItsWindowAndClosesItAgain)
{
    StartProgram();
    struct TCommand {
        TMenuItem Item;
        int32_t Title, CloseButton;
    };
    // Twice each: a dialog is made for one showing, and the next showing makes it anew.
    for (int round = 0; round < 2; ++round)
        for (const TCommand& command : {TCommand{miOptions, 1000, 1003}, TCommand{miBoardSettings, 6000, 6009},
                                        TCommand{miAbout, 2001, 2006}}) {
            SCOPED_TRACE(Text(command.Title));
            ChooseMenu(command.Item);
            const HWND dialog = WaitForWindow(Text(command.Title));
            ASSERT_NE(dialog, nullptr) << "the window did not open";
            if (round == 0) Shot(Text(command.Title));
            ClickButton(dialog, Text(command.CloseButton));
            EXPECT_TRUE(WaitUntilGone(dialog));
            EXPECT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound))
                << "the main window is not in front again";
        }
    // The exit command asks first; No keeps the window.
    ChooseMenu(miExit);
    const HWND box = WaitForBox(3);
    ASSERT_NE(box, nullptr);
    Shot("exit-question");
    EXPECT_EQ(Screen::TextOf(box), "Brackenvolt") << "the question has no title of the program";
    ClickBoxButton(box, "No");
    EXPECT_TRUE(WaitUntilGone(box));
    EXPECT_TRUE(Program->Running());
    EXPECT_TRUE(IsWindowVisible(Main));
    ExitProgram();
}

TEST_F(ProgramTest, TheBoardSettingsAreReadFromTheBoardAndWrittenToIt)
{
    ASSERT_TRUE(Sim->Set("warn", "100"));
    ASSERT_TRUE(Sim->Set("break", "300"));
    ASSERT_TRUE(Sim->Set("osc", "3"));
    StartProgram();
    ChooseMenu(miBoardSettings);
    const HWND dialog = WaitForWindow(Text(6000));
    ASSERT_NE(dialog, nullptr);
    // What the board holds, read when the dialog opens.
    const std::vector<HWND> limits = Screen::Controls(dialog, "TStaticText");
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(limits[0]) == "100mA"; }, ShowBound))
        << Screen::TextOf(limits[0]);
    EXPECT_EQ(Screen::TextOf(limits[1]), "300mA");
    const HWND oscillator = ShownControl(dialog, "TComboBox", "");
    EXPECT_EQ(Screen::TextOf(oscillator), "10kHz");
    EXPECT_NE(Screen::Shown(dialog, "TButton", Text(6008)), nullptr) << "the connect button does not say the board was read";
    const RECT dialogRect = Screen::RectOf(dialog);
    const std::string revision = Text(6002) + " " + Sim->Get("revtext");
    EXPECT_EQ(Screen::CountText(dialogRect, revision), 1) << "the dialog does not show \"" << revision << "\" once";

    // Changed as the user changes them: the arrows step by 10 mA, the oscillator from its list.
    const std::vector<HWND> spins = Screen::Controls(dialog, "TUpDownEx");
    ASSERT_EQ(spins.size(), 2u);
    ClickArrow(spins[0], true);
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(limits[0]) == "110mA"; }, ShowBound));
    ClickArrow(spins[1], false);
    ClickArrow(spins[1], false);
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(limits[1]) == "280mA"; }, ShowBound));
    ASSERT_TRUE(OpenList(oscillator));
    UserInput::Key(VK_END);
    UserInput::Key(VK_RETURN);
    // The choice counts once the list has closed on it; a click on Save while it is open cancels it.
    EXPECT_TRUE(Screen::WaitFor([&] {
        return Screen::TextOf(oscillator) == "1MHz" && SendMessageW(oscillator, CB_GETDROPPEDSTATE, 0, 0) == 0;
    }, ShowBound));
    ClickButton(dialog, Text(6010));
    EXPECT_TRUE(Screen::WaitFor([&] { return Sim->Get("warn") == "110"; }, OperationBound)) << Sim->Get("warn");
    EXPECT_EQ(Sim->Get("break"), "280");
    // The oscillator has a command of its own, sent after the limits'.
    EXPECT_TRUE(Screen::WaitFor([&] { return Sim->Get("osc") == "8"; }, OperationBound)) << Sim->Get("osc");
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open after saving";

    // Read again: what the board holds now.
    ASSERT_TRUE(Sim->Set("warn", "200"));
    ClickButton(dialog, Text(6008));
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(limits[0]) == "200mA"; }, OperationBound));
    ClickButton(dialog, Text(6009));
    ASSERT_TRUE(WaitUntilGone(dialog));

    // The board check filled the board group of the controller page: each caption once, with its value.
    ChoosePage(TPage::Controller);
    const HWND board = ShownControl(Main, "TGroupBox", Text(415));
    ASSERT_NE(board, nullptr);
    const RECT group = Screen::RectOf(board);
    Shot("board-group");
    for (const auto& [caption, value] : {std::pair{Text(6002), Sim->Get("revtext")}, std::pair{Text(6003), Sim->Get("serial")}}) {
        EXPECT_EQ(Screen::CountText(group, caption), 1) << "\"" << caption << "\" is not shown once";
        EXPECT_EQ(Screen::CountText(group, caption + " " + value), 1) << "\"" << caption << " " << value << "\" is not shown";
    }
    ExitProgram();
}

TEST_F(ProgramTest, TheDebugSwitchShowsTheTraceAndLetsTheSerialNumberBeWritten)
{
    const std::string marker = Folder() + "KelmFarow";
    std::ofstream(marker) << "";
    // A second board on a port of its own; the one in use comes later in the port list.
    TSimulatorOptions options;
    options.Controller = "ATmega328P";
    options.Timing = true;
    auto other = std::make_unique<TSimulator>(options);
    ASSERT_TRUE(other->Started()) << other->StartError();
    if (other->PortName() > Sim->PortName()) std::swap(Sim, other);
    Setting("Interface", "ProgrammerCom", Sim->PortName());
    StartProgram();
    // The switch as the user at start has the window: the focus in the port list.
    const HWND ports = ShownControl(Main, "TComboBox", Sim->PortName());
    ASSERT_EQ(Screen::Focus(Main), ports) << "the port list has no focus at start";
    UserInput::Key(VK_HOME, {VK_CONTROL});
    const HWND debug = WaitForWindow("Debug Log");
    ASSERT_NE(debug, nullptr) << "Ctrl+Home did not open the debug log";
    EXPECT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound)) << "the main window keeps the focus";
    EXPECT_EQ(Screen::TextOf(ports), Sim->PortName()) << "the switch chose another port";

    // While the debug log is open, the board settings offer the serial number.
    ChooseMenu(miBoardSettings);
    HWND dialog = WaitForWindow(Text(6000));
    ASSERT_NE(dialog, nullptr);
    const HWND serial = ShownControl(dialog, "TEdit", "");
    ASSERT_NE(serial, nullptr) << "no serial-number panel";
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(serial) == Sim->Get("serial"); }, ShowBound));
    Shot("serial-panel");
    Click(serial);
    UserInput::Key(VK_HOME);
    UserInput::Key(VK_END, {VK_SHIFT});
    UserInput::Type("SIM04711");
    ClickButton(dialog, "Write");
    EXPECT_TRUE(Screen::WaitFor([&] { return Sim->Get("serial") == "SIM04711"; }, OperationBound)) << Sim->Get("serial");
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(serial) == "SIM04711"; }, ShowBound)) << "read back";
    ClickButton(dialog, Text(6009));
    ASSERT_TRUE(WaitUntilGone(dialog));
    EXPECT_TRUE(other->Trace().empty()) << "the board on the other port was used";

    // The switch closes the debug log again, and the panel is gone with it.
    SetForegroundWindow(Main);
    UserInput::Key(VK_HOME, {VK_CONTROL});
    EXPECT_TRUE(WaitUntilGone(debug)) << "the second Ctrl+Home did not close the debug log";
    EXPECT_EQ(Screen::TextOf(ports), Sim->PortName()) << "the switch chose another port";
    ChooseMenu(miBoardSettings);
    dialog = WaitForWindow(Text(6000));
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(ShownControl(dialog, "TButton", Text(6009)), nullptr);
    EXPECT_EQ(Screen::Shown(dialog, "TEdit", ""), nullptr) << "the serial-number panel shows without the debug log";
    ClickButton(dialog, Text(6009));
    ASSERT_TRUE(WaitUntilGone(dialog));

    // Without the marker file the keys open nothing: the about box that the next clicks open is
    // the only window that comes, since the program takes its input in order.
    DeleteFileA(marker.c_str());
    UserInput::Key(VK_HOME, {VK_CONTROL});
    ChooseMenu(miAbout);
    const HWND about = WaitForWindow(Text(2001));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(WaitForWindow("Debug Log", 0), nullptr);
    ClickButton(about, Text(2006));
    ASSERT_TRUE(WaitUntilGone(about));
    ExitProgram();
}
