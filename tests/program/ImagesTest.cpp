// The flash and EEPROM images: opened, unloaded and opened again on their pages, reloaded after a
// change on disk, always with the hex view's scroll bar, programmed as they are shown, and
// compared with the board.
#include "ChildProcess.h"
#include "ProgramFixture.h"
#include "StrictHex.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bytes that tell one version of a file from another.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Writes an Intel HEX file whose time lies Seconds ahead, as a later save of it would.
void WriteImage(const std::string& file, const std::vector<uint8_t>& bytes, int32_t seconds)
{
    ASSERT_TRUE(WriteStrictHexFile(file, bytes));
    TouchLater(file, seconds);
}

// Bytes from address 0 padded with the erased value to a memory's size.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size, 0xFF);
    return bytes;
}

// A window of the test's own that takes the foreground, as another program the user switches to.
class TOtherProgram {
public:
    TOtherProgram()
    {
        FWindow = CreateWindowExA(0, "STATIC", "Another program", WS_POPUP | WS_BORDER | WS_VISIBLE, 1000, 900, 200,
                                  80, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        SetForegroundWindow(FWindow);
    }
    ~TOtherProgram() { DestroyWindow(FWindow); }
    HWND Window() const { return FWindow; }

private:
    HWND FWindow;
};

// A row across the window's title bar as the screen shows it: its colours tell an active window
// from one that knows it is no longer in front.
std::vector<COLORREF> TitleBar(HWND window)
{
    const RECT r = Screen::RectOf(window);
    const int32_t y = r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
    return Screen::Pixels({r.left + 4, y, r.right - 4, y + 1});
}

struct TImageCase {
    TPage Page;
    const char* FileName;
    size_t Memory;        // the ATmega328P's memory of this kind
    size_t PageSize;      // and its page
    int32_t OpenTitle;    // the file dialog's title
    int32_t ReloadQuestion;
    int32_t Group;        // its group on the programming page
    const char* SimMemory;
    int32_t Written;      // the log's text of a write done
    int32_t Verifying;    // and of a verify begun
    bool BoldDifference;  // the lines of a difference found are bold
};

constexpr TImageCase ImageCases[] = {
    {TPage::Flash, "firmware.hex", 32768, 128, 12, 71, 510, "flash", 3076, 3050, false},
    {TPage::Eeprom, "settings.eep", 1024, 4, 13, 72, 516, "eeprom", 3070, 3053, true},
};

// The log's line of the first byte a verify found different.
std::string DifferenceLine(size_t address, size_t page, uint8_t read, uint8_t expected)
{
    char line[96];
    std::snprintf(line, sizeof line, "Address: 0x%.6X  Page: %d  Read Data: 0x%.2X  Hex File Data: 0x%.2X",
                  static_cast<unsigned>(address), static_cast<int>(page), read, expected);
    return line;
}

} // namespace

TEST_F(ProgramTest, BothImagesOpenUnloadAndReloadWithTheirScrollBars)
{
    StartProgram();
    for (const TImageCase& image : ImageCases) {
        SCOPED_TRACE(image.FileName);
        const std::string file = Folder() + image.FileName;
        const std::vector<uint8_t> first = Pattern(image.Memory / 4, 1), second = Pattern(image.Memory / 2, 99);
        WriteImage(file, first, 0);

        ChoosePage(image.Page);
        // Escape in the file dialog opens nothing: the next click finds the page as it was.
        ClickButton(Main, Text(601));
        const HWND dialog = WaitForWindow(Text(image.OpenTitle));
        ASSERT_NE(dialog, nullptr);
        UserInput::Key(VK_ESCAPE);
        ASSERT_TRUE(WaitUntilGone(dialog));
        ClickButton(Main, Text(601));
        ASSERT_NE(WaitForWindow(Text(image.OpenTitle)), nullptr);
        EXPECT_EQ(Program->VisibleWindows().size(), 2u) << "a window beside the file dialog";
        EXPECT_EQ(Screen::Controls(Main, "TEdit", file), std::vector<HWND>{}) << "the page names the file";
        ASSERT_TRUE(AnswerFileDialog(image.OpenTitle, file));
        const HWND view = HexView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(Screen::WaitFor([&] { return Screen::VerticalScrollBar(view); }, ShowBound))
            << "no scroll bar after opening";
        EXPECT_NE(ShownControl(Main, "TEdit", file), nullptr) << "the page does not name the file";

        // Unloaded, the view is empty and names no file; opened again, it has its scroll bar again.
        ClickButton(Main, Text(602));
        EXPECT_TRUE(Screen::WaitFor([&] { return !Screen::VerticalScrollBar(view); }, ShowBound))
            << "a scroll bar stays over an empty view";
        EXPECT_EQ(Screen::Shown(Main, "TEdit", file), nullptr) << "the unloaded file is still named";
        OpenImage(file, image.OpenTitle);
        EXPECT_TRUE(Screen::WaitFor([&] { return Screen::VerticalScrollBar(view); }, ShowBound))
            << "no scroll bar after opening again";

        // The file changes on disk while the user works elsewhere; coming back, the program asks.
        // Escape keeps what the page shows, and the question comes again the next time; Enter
        // reloads the file.
        WriteImage(file, second, 10);
        for (const WORD answer : {WORD(VK_ESCAPE), WORD(VK_RETURN)}) {
            SCOPED_TRACE(answer == VK_ESCAPE ? "Escape" : "Enter");
            ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
            WaitForStillScreen();
            const std::vector<COLORREF> active = TitleBar(Main);
            {
                TOtherProgram other;
                ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == other.Window(); }, ShowBound));
                // The user comes back once the program shows that it is in the background: a
                // click before that may reach it before it has noticed, and it never sees itself
                // activated again.
                ASSERT_TRUE(Screen::WaitFor([&] { return TitleBar(Main) != active; }, ShowBound))
                    << "the title bar does not show the window inactive";
                Click(view);
            }
            const HWND question = WaitForBox(image.ReloadQuestion);
            ASSERT_NE(question, nullptr) << "no question about the changed file";
            ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == question; }, ShowBound));
            UserInput::Key(answer);
            ASSERT_TRUE(WaitUntilGone(question));
        }
        EXPECT_TRUE(Screen::WaitFor([&] { return Screen::VerticalScrollBar(view); }, ShowBound))
            << "no scroll bar after the reload";
        Shot(std::string(image.FileName) + "-reloaded");

        // What the page shows now is what the board gets, checked after writing.
        ChoosePage(TPage::Programming);
        std::vector<TCopiedLine> lines = RunOperation(image.Group, 512);
        EXPECT_EQ(Sim->Read(image.SimMemory, 0, static_cast<int32_t>(image.Memory)), Padded(second, image.Memory))
            << "the board did not get the reloaded file";
        for (const int32_t done : {image.Written, 3072})
            EXPECT_TRUE(Contains(lines, Text(done), RGB(0, 0x80, 0))) << Text(done) << testing::PrintToString(lines);

        // A byte changed on the board since: the verify names it.
        const size_t changed = image.Memory / 4 + 5;
        const uint8_t board = static_cast<uint8_t>(second[changed] ^ 0xFF);
        ASSERT_TRUE(Sim->Write(image.SimMemory, static_cast<uint32_t>(changed), {board}));
        lines = RunOperation(image.Group, 513, TOutcome::Failure);
        const std::vector<TCopiedLine> expected{
            {Text(3073), RGB(255, 0, 0), image.BoldDifference},
            {DifferenceLine(changed, changed / image.PageSize, board, second[changed]), RGB(0x80, 0x80, 0x80),
             image.BoldDifference}};
        EXPECT_TRUE(Contains(lines, Text(image.Verifying), RGB(0, 0, 0))) << testing::PrintToString(lines);
        EXPECT_NE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()), lines.end())
            << testing::PrintToString(lines);
    }
    ExitProgram();
}
