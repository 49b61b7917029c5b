// The everyday use: start, open a firmware file, program the board in one automatic run while the
// progress bar advances, find the firmware on the board, close.
#include "BoardTestSupport.h"
#include "ProgramFixture.h"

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

} // namespace

TEST_F(ProgramTest, TheMainJourney)
{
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
    const HWND bar = ShownControl(Main, "TProgressBar", "");
    ASSERT_NE(bar, nullptr) << "the progress bar is not seen";
    const HWND start = ShownControl(Main, "TButton", Text(509));
    ASSERT_NE(start, nullptr);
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
    EXPECT_TRUE(Contains(log, Text(3076), RGB(0, 0x80, 0))) << testing::PrintToString(log);
    EXPECT_TRUE(Contains(log, Text(3072), RGB(0, 0x80, 0))) << testing::PrintToString(log);
    const auto image = LoadImage(file, 32768);
    EXPECT_EQ(Sim->Read("flash", 0, 32768), ImageBytes(*image, 32768)) << "the board holds another flash";
    Shot("programmed");

    ExitProgram();
}
