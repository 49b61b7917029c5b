// The everyday use: start, open a firmware file, program the board in one automatic run while the
// progress bar advances, find the firmware on the board, close.
#include "ProgramFixture.h"
#include "RandomBytes.h"

#include <gmock/gmock.h>

#include <set>

namespace {

// How far a progress bar is filled: the pixels of its middle row that differ from the empty end.
int32_t Filled(const std::vector<COLORREF>& row)
{
    if (row.size() < 4) return 0;
    const COLORREF empty = row[row.size() - 3];
    int32_t filled = 0;
    for (size_t x = 2; x + 2 < row.size(); ++x)
        if (row[x] != empty) ++filled;
    return filled;
}

// What the board was told, step by step: the command words of the trace, a run of pages as one
// step, the supply command with its order (on or off).
std::vector<std::string> Steps(const std::vector<std::string>& trace)
{
    std::vector<std::string> steps;
    for (const std::string& entry : trace) {
        const std::string step = entry.rfind("30B0", 0) == 0 ? entry.substr(0, entry.find('=')) : entry.substr(0, 4);
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    return steps;
}

} // namespace

TEST_F(ProgramTest, TheMainJourney)
{
    // What the board held before must go: only an erased chip takes the firmware as it is.
    ASSERT_TRUE(Sim->Write("flash", 0, RandomBytes(32768, 328)));
    StartProgram();
    ChoosePage(TPage::Flash);
    const std::string file = FirmwareFile("atmega/ATmegaBOOT_168_atmega328.hex");
    OpenImage(file, 12);
    const HWND view = HexView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(Screen::WaitFor([&] { return Screen::VerticalScrollBar(view); }, ShowBound))
        << "the hex view has no scroll bar after the file was opened";
    Shot("flash-page");

    ChoosePage(TPage::Programming);
    // The target is restarted afterwards: its supply switched off and on again.
    const HWND restart = ShownControl(Main, "TRadioButton", Text(4003));
    Click(restart);
    ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Checked(restart); }, ShowBound));
    const HWND bar = ShownControl(Main, "TProgressBar", "");
    ASSERT_NE(bar, nullptr) << "the progress bar is not seen";
    const HWND start = ShownControl(Main, "TButton", Text(509));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(Sim->ClearTrace());
    Click(start);
    // While the run lasts, the progress bar is sampled: it must be seen advancing.
    const RECT r = Screen::RectOf(bar);
    const RECT middle{r.left, (r.top + r.bottom) / 2, r.right, (r.top + r.bottom) / 2 + 1};
    std::set<int32_t> fills;
    int32_t advances = 0, last = 0;
    bool shot = false;
    ASSERT_TRUE(Screen::WaitFor([&] { return !Screen::Enabled(start); }, ShowBound)) << "the run did not start";
    Screen::WaitFor([&] {
        const int32_t fill = Filled(Screen::Pixels(middle));
        if (fill > last && last > 0) ++advances;
        if (fill > 0) fills.insert(fill);
        last = fill;
        if (fills.size() == 3 && !shot) {
            shot = true;
            Shot("progress", false);
        }
        return Screen::Enabled(start);
    }, OperationBound);
    ASSERT_TRUE(Screen::Enabled(start)) << "the run did not end";
    EXPECT_GE(advances, 3) << "the progress bar was not seen advancing (" << fills.size() << " fillings seen)";

    const std::vector<TCopiedLine> log = LogLines();
    // The ATmega328P's signature is 1E 95 0F.
    for (const std::string& done : {Text(3040) + ": 1E950F", Text(3076), Text(3072)})
        EXPECT_TRUE(Contains(log, done, RGB(0, 0x80, 0))) << done << testing::PrintToString(log);
    EXPECT_THAT(LinesOfColor(log, RGB(255, 0, 0)), testing::IsEmpty());
    EXPECT_EQ(Sim->Read("flash", 0, 32768), BootLoaderFlash()) << "the board holds another flash";
    // One connection: identified, programming mode entered, the signature checked, the chip
    // erased, the pages written and read back, programming mode left, the supply off and on.
    EXPECT_THAT(Steps(Sim->Trace()), testing::ElementsAre("3001", "30AA", "30A0", "30AB", "30A2", "30A4", "30A9",
                                                          "30B0:0809", "30B0:ABCD"));
    Shot("programmed");

    ExitProgram();
}
