// What the program keeps from one run to the next, its two languages, and its single instance.
#include "ProgramFixture.h"

#include "StrictHex.h"

namespace {

// The options dialog opened from the menu.
constexpr int32_t OptionsItem = 1;

} // namespace

TEST_F(ProgramTest, ARestartRestoresWindowOptionsPortControllerSpeedFilesAndPage)
{
    // A second board on a port of its own, with the controller the user is about to choose.
    TSimulatorOptions options;
    options.Controller = "ATmega168";
    TSimulator other(options);
    ASSERT_TRUE(other.Started()) << other.StartError();
    const std::string flashFile = Folder() + "restart.hex", eepromFile = Folder() + "restart.eep";
    ASSERT_TRUE(WriteStrictHexFile(flashFile, std::vector<uint8_t>(300, 0x5A)));
    ASSERT_TRUE(WriteStrictHexFile(eepromFile, std::vector<uint8_t>(40, 0xA5)));
    const std::string speed = "1 MHz (1\xB5s)";
    StartProgram();

    // The window moved by its title bar and made larger by its corner.
    RECT r = Screen::RectOf(Main);
    UserInput::Drag({r.left + 300, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2},
                    {r.left + 340, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 32});
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::RectOf(Main).left == r.left + 40; }, ShowBound))
        << "the window did not move";
    r = Screen::RectOf(Main);
    UserInput::Drag({r.right - 2, r.bottom - 2}, {r.right + 58, r.bottom + 38});
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::RectOf(Main).right == r.right + 60; }, ShowBound))
        << "the window did not grow";
    const RECT placed = Screen::RectOf(Main);

    // No question before closing from now on.
    ChooseMenu(OptionsItem);
    HWND dialog = WaitForWindow(Text(1000));
    ASSERT_NE(dialog, nullptr);
    Click(ShownControl(dialog, "TCheckBox", Text(1005)));
    ClickButton(dialog, Text(1004));
    ASSERT_TRUE(WaitUntilGone(dialog));

    // Port, controller and speed, chosen from their lists.
    ASSERT_TRUE(ChooseFromList(ShownControl(Main, "TComboBox", Sim->PortName()), other.PortName()));
    ChoosePage(TPage::Controller);
    ASSERT_TRUE(ChooseFromList(ShownControl(Main, "TComboBox", "ATmega328P"), "ATmega168"));
    ASSERT_TRUE(ChooseFromList(ShownControl(Main, "TComboBox", "125  kHz (8\xB5s)"), speed));

    // Both files, and the EEPROM page last.
    ChoosePage(TPage::Flash);
    OpenImage(flashFile, 12);
    ChoosePage(TPage::Eeprom);
    OpenImage(eepromFile, 13);
    ChooseMenu(0);
    ASSERT_EQ(Program->WaitForExit(ShowBound), 0) << "the program did not end without a question";

    StartProgram();
    const RECT restored = Screen::RectOf(Main);
    EXPECT_TRUE(EqualRect(&placed, &restored)) << "the window is not where it was left";
    EXPECT_NE(ShownControl(Main, "TEdit", eepromFile), nullptr) << "not the EEPROM page, or not its file";
    ChoosePage(TPage::Flash);
    EXPECT_NE(ShownControl(Main, "TEdit", flashFile), nullptr);
    ChoosePage(TPage::Controller);
    EXPECT_NE(ShownControl(Main, "TComboBox", other.PortName()), nullptr) << "not the port chosen";
    EXPECT_NE(ShownControl(Main, "TComboBox", "ATmega168"), nullptr) << "not the controller chosen";
    EXPECT_NE(ShownControl(Main, "TComboBox", speed), nullptr) << "not the speed chosen";
    ChooseMenu(OptionsItem);
    dialog = WaitForWindow(Text(1000));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Screen::Checked(ShownControl(dialog, "TCheckBox", Text(1005))));
    ClickButton(dialog, Text(1003));
    ASSERT_TRUE(WaitUntilGone(dialog));

    // The port shown is the port the board link uses.
    Sim->ClearTrace();
    other.ClearTrace();
    ChoosePage(TPage::Programming);
    RunOperation(519, 521);
    EXPECT_TRUE(Sim->Trace().empty()) << "the board on the old port was used";
    EXPECT_FALSE(other.Trace().empty()) << "the board on the port shown was not used";
    ChooseMenu(0);
    EXPECT_EQ(Program->WaitForExit(ShowBound), 0);
}

TEST_F(ProgramTest, TheInterfaceSpeaksEnglishAndGermanAndKeepsTheLanguageChosen)
{
    StartProgram();
    ChoosePage(TPage::Programming);
    EXPECT_NE(Group(500), nullptr);
    EXPECT_NE(ShownControl(Main, "TButton", Text(509)), nullptr);
    const std::string english = Text(500);
    // Chosen from the controller page, where the navigation list shows its programming row plain,
    // with the focus in the log: the list then gets no repaint from the focus coming back.
    ChoosePage(TPage::Controller);
    Click(ShownControl(Main, "TRichEdit", ""));

    // The options' second page lists the languages; German is chosen there.
    ChooseMenu(OptionsItem);
    const HWND dialog = WaitForWindow(Text(1000));
    ASSERT_NE(dialog, nullptr);
    const HWND pages = ShownControl(dialog, "TVirtualStringTree", "");
    ASSERT_NE(pages, nullptr);
    UserInput::Click({Screen::RectOf(pages).left + 40, Screen::RectOf(pages).top + 8});
    UserInput::Key(VK_DOWN);
    const HWND german = ShownControl(dialog, "", "DE - Deutsch");
    ASSERT_NE(german, nullptr) << "the language page does not offer German";
    Click(german);
    Shot("languages");
    ClickButton(dialog, Text(1004));
    ASSERT_TRUE(WaitUntilGone(dialog));

    Language = "DE";
    ASSERT_NE(english, Text(500));
    const RECT navigation = Screen::RectOf(NavigationList());
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::CountText(navigation, Text(203)) == 1; }, ShowBound))
        << "the navigation list still shows its rows in English";
    ChoosePage(TPage::Programming);
    EXPECT_NE(Group(500), nullptr) << "the programming page is not in German";
    EXPECT_NE(ShownControl(Main, "TButton", Text(509)), nullptr);
    EXPECT_NE(ShownControl(Main, "TStaticText", Text(724)), nullptr) << "the note on the fuses stays English";
    Shot("german");
    ExitProgram();

    // The next start speaks German from the first window on.
    StartProgram();
    ChoosePage(TPage::Programming);
    EXPECT_NE(Group(500), nullptr) << "German is not kept";
    ExitProgram();
}

TEST_F(ProgramTest, ASecondStartBringsTheFirstWindowForward)
{
    StartProgram();
    // The user works in another program, then starts this one again.
    const HWND otherWindow = CreateWindowExA(0, "STATIC", "Another program", WS_POPUP | WS_BORDER | WS_VISIBLE, 100,
                                             100, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(otherWindow);
    ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == otherWindow; }, ShowBound));
    TProgramProcess second(Folder(), "");
    ASSERT_TRUE(second.Started());
    size_t windowsSeen = 0;
    Screen::WaitFor([&] {
        windowsSeen += second.VisibleWindows().size();
        return !second.Running();
    }, StartBound);
    EXPECT_EQ(second.WaitForExit(0), 0);
    EXPECT_EQ(windowsSeen, 0u) << "the second start showed a window";
    EXPECT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound))
        << "the first window did not come forward";
    DestroyWindow(otherWindow);
    ExitProgram();
}
