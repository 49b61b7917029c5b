// Long transfers as the user lives through them: the window keeps responding while pages go to
// and fro, and a board pulled out in the middle of a write leaves a usable window that programs the
// board once it is plugged in again, and the reset that starts what was written.
#include "ProgramFixture.h"

#include <gmock/gmock.h>

TEST_F(ProgramTest, ALongTransferKeepsTheWindowRespondingAndSurvivesTheBoardUnplugged)
{
    const std::string file = FirmwareFile("atmega/ATmegaBOOT_168_atmega328.hex");
    StartProgram();
    ChoosePage(TPage::Flash);
    OpenImage(file, 12);
    ChoosePage(TPage::Programming);
    const HWND flash = Group(510);
    ASSERT_NE(flash, nullptr);

    // The whole flash is read back page by page for seconds without a line in the log; the
    // system must never see the window as not responding meanwhile.
    const HWND verify = ShownControl(flash, "TButton", Text(513));
    Click(verify);
    ASSERT_TRUE(Screen::WaitFor([&] { return !Screen::Enabled(verify); }, ShowBound));
    bool hung = false;
    ASSERT_TRUE(Screen::WaitFor([&] {
        hung = hung || IsHungAppWindow(Main);
        return Screen::Enabled(verify);
    }, OperationBound));
    EXPECT_FALSE(hung) << "the window was not responding during the transfer";

    // Pulled out at the fifth page written.
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Unplug, 0, {0x30A2, 5}));
    const HWND write = ShownControl(flash, "TButton", Text(512));
    RunOperation(write, TOutcome::Failure);
    std::vector<TCopiedLine> lines = LogLines();
    EXPECT_TRUE(Contains(lines, Text(3077), RGB(255, 0, 0))) << testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, Text(3076), RGB(0, 0x80, 0))) << "a write that was cut short is reported as done";
    Shot("unplugged");

    // Plugged in again, the same button programs the board, with nothing in the cleared log that
    // says otherwise.
    ASSERT_TRUE(Sim->Plug());
    ClickText(Main, Text(610));
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::TextOf(ShownControl(Main, "TRichEdit", "")).empty(); }, ShowBound))
        << "the log was not cleared";
    RunOperation(write);
    lines = LogLines();
    EXPECT_TRUE(Contains(lines, Text(3076), RGB(0, 0x80, 0))) << testing::PrintToString(lines);
    EXPECT_TRUE(Contains(lines, Text(3072), RGB(0, 0x80, 0))) << testing::PrintToString(lines);
    EXPECT_THAT(LinesOfColor(lines, RGB(255, 0, 0)), testing::IsEmpty());
    EXPECT_EQ(Sim->Read("flash", 0, 32768), BootLoaderFlash()) << "the board holds another flash";

    // The target restarted to run it: a reset alone, without programming mode or the supply.
    ASSERT_TRUE(Sim->ClearTrace());
    lines = RunOperation(519, 522);
    EXPECT_TRUE(Contains(lines, Text(3030), RGB(0, 0, 0))) << testing::PrintToString(lines);
    std::vector<std::string> words;
    for (const std::string& entry : Sim->Trace()) words.push_back(entry.substr(0, 4));
    EXPECT_THAT(words, testing::ElementsAre("3001", "30AC"));
    EXPECT_EQ(Sim->Read("flash", 0, 32768), BootLoaderFlash()) << "the reset changed the flash";
    ExitProgram();
}
