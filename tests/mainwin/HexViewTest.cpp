/*
 * Checks what the flash and EEPROM grids show, partly by asking the text handler and partly by
 * reading pixels from the screen. The fixture selects an ATmega328P and has helpers that bring a
 * cell into sight, sample its background and click it. Background and Click go through ShowCell,
 * since a cell has to be in view and painted before its rectangle is of use. The columns run
 * address, 16 bytes, spacer, 16 characters, so byte n, counted from 0, is in column 1 + n and its
 * character in column 18 + n.
 */
#include "MainWindowTestSupport.h"

class HexViewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SelectController("ATmega328P");
    }
    std::wstring Text(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        // The ? would remain if the handler left the text alone. The EEPROM view's handler is
        // called for both grids and is passed the view it has to answer for.
        std::wstring text = L"?";
        Form->vst_EEpromGetText(view, Row(*view, row), column, ttNormal, text);
        return text;
    }
    // The view's page in front and Row scrolled into sight, painted by the window itself.
    RECT ShowCell(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        Form->ShowPage(view == Form->vst_EEprom ? npEEprom : npFlash);
        PVirtualNode node = Row(*view, row);
        view->ScrollIntoView(node, false);
        view->Repaint();
        Application->ProcessMessages();
        // Taken last, because scrolling moves the cell.
        return view->GetDisplayRect(node, column, false);
    }
    // The background the screen shows in a cell: a pixel above its text.
    COLORREF Background(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        const RECT cell = ShowCell(view, row, column);
        HDC dc = GetDC(view->Handle());
        const COLORREF colour = GetPixel(dc, cell.left + 2, cell.top + 1);
        ReleaseDC(view->Handle(), dc);
        return colour;
    }
    // A click as the user makes it on the middle of a cell.
    void Click(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        const RECT cell = ShowCell(view, row, column);
        const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        // Sent rather than posted, so each message has been handled before the next line runs.
        SendMessageA(view->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(view->Handle(), WM_LBUTTONUP, 0, at);
        Application->ProcessMessages();
    }
};

TEST_F(HexViewTest, CellsShowAddressesBytesAndPrintableCharacters)
{
    // 0x1F0 zero bytes fill rows 0 to 30, which puts the test bytes at the start of row 31,
    // address 0x1F0.
    std::vector<uint8_t> bytes(0x1F0, 0x00);
    const uint8_t row[] = {0x20, 0x7C, 0x21, 0x7B, 0x41, 0x7F, 0x0A, 0xFF};
    bytes.insert(bytes.end(), std::begin(row), std::end(row));
    Form->LoadFlashFile(HexFile("text.hex", bytes));
    TVirtualStringTree* view = Form->vst_Flash;
    EXPECT_EQ(Text(view, 31, 0), L"0001F0");
    EXPECT_EQ(Text(view, 31, 1), L"20");
    EXPECT_EQ(Text(view, 31, 5), L"41");
    EXPECT_EQ(Text(view, 31, 17), L"");
    // 0x21 and 0x7B are shown while their neighbours 0x20 and 0x7C become dots, so the row pins
    // both ends of the range of characters.
    const wchar_t* chars[] = {L".", L".", L"!", L"{", L"A", L".", L".", L"."};
    for (TColumnIndex i = 0; i < 8; ++i) EXPECT_EQ(Text(view, 31, 18 + i), chars[i]) << i;
    // A row no record touched.
    EXPECT_EQ(Text(view, 100, 16), L"FF");
    EXPECT_EQ(Text(view, 100, 33), L".");
}

TEST_F(HexViewTest, RowsAreColouredByTheirDataAndTheMemorySize)
{
    // 0x410 is 1040 bytes, 16 more than the EEPROM of 1024, so row 64 is the first beyond it. Its
    // byte cells turn red, while address and spacer keep the window colour.
    Form->LoadEEpromFile(HexFile("beyond.eep", std::vector<uint8_t>(0x410, 0x55)));
    TVirtualStringTree* view = Form->vst_EEprom;
    ASSERT_TRUE(Form->EEpromHex.Invalid);
    EXPECT_EQ(Background(view, 0, 1), ColorToRGB(clWindow));
    EXPECT_EQ(Background(view, 0x400 / 16, 1), ColorToRGB(clRed));
    EXPECT_EQ(Background(view, 0x400 / 16, 0), ColorToRGB(clWindow));
    EXPECT_EQ(Background(view, 0x400 / 16, 17), ColorToRGB(clWindow));
    Form->LoadFlashFile(HexFile("short.hex", {1}));
    EXPECT_EQ(Background(Form->vst_Flash, 5, 3), ColorToRGB(clSilver));
}

TEST_F(HexViewTest, RowsAreColouredAgainstTheControllerChosenSinceTheLastPaint)
{
    Form->LoadEEpromFile(HexFile("grows.eep", std::vector<uint8_t>(0x410, 0x55)));
    TVirtualStringTree* view = Form->vst_EEprom;
    EXPECT_EQ(Background(view, 0x400 / 16, 1), ColorToRGB(clRed));
    // EEPROM of 4096, then of 512 bytes.
    SelectController("ATmega2560");
    EXPECT_EQ(Background(view, 0x400 / 16, 1), ColorToRGB(clWindow));
    SelectController("ATmega168");
    // With 512 bytes, row 32 is the first beyond the memory and row 31 the last inside. The EEPROM
    // file is not loaded again in between, so its colours have to follow the controller chosen
    // now.
    EXPECT_EQ(Background(view, 0x200 / 16, 1), ColorToRGB(clRed));
    EXPECT_EQ(Background(view, 0x200 / 16 - 1, 1), ColorToRGB(clWindow));
    // The flash view is coloured against its own memory.
    Form->LoadFlashFile(HexFile("fits.hex", std::vector<uint8_t>(0x410, 0x55)));
    EXPECT_EQ(Background(Form->vst_Flash, 0x400 / 16, 1), ColorToRGB(clWindow));
    EXPECT_EQ(Background(view, 0x200 / 16, 1), ColorToRGB(clRed));
}

TEST_F(HexViewTest, CellsHaveTheirOwnColoursWhateverTheViewsColour)
{
    Form->LoadFlashFile(HexFile("colours.hex", std::vector<uint8_t>(0x20, 0x41)));
    TVirtualStringTree* view = Form->vst_Flash;
    view->SetColor(clYellow);
    // One column of each kind: address, byte, spacer, character. The 0x20 bytes fill rows 0 and 1,
    // so row 2 below is the first without data.
    for (TColumnIndex column : {0, 1, 17, 18})
        EXPECT_EQ(Background(view, 1, column), ColorToRGB(clWindow)) << column;
    EXPECT_EQ(Background(view, 2, 1), ColorToRGB(clSilver));
    EXPECT_EQ(Background(view, 2, 0), ColorToRGB(clWindow));
}

TEST_F(HexViewTest, TheFocusedByteIsHighlightedWithItsCharacter)
{
    Form->LoadEEpromFile(HexFile("focus.eep", std::vector<uint8_t>(64, 0x30)));
    TVirtualStringTree* view = Form->vst_EEprom;
    // Byte 5 of row 2, then its character: the same pair either way.
    for (TColumnIndex clicked : {6, 23}) {
        Click(view, 2, clicked);
        // Byte 5 counts from 0: its column is 1 + 5 = 6 and that of its character 18 + 5 = 23.
        EXPECT_EQ(Form->EEpromFocus.Hex, 6);
        EXPECT_EQ(Form->EEpromFocus.Char, 23);
        EXPECT_EQ(Background(view, 2, 6), ColorToRGB(clHighlight)) << clicked;
        EXPECT_EQ(Background(view, 2, 23), ColorToRGB(clHighlight)) << clicked;
        EXPECT_EQ(Background(view, 2, 7), ColorToRGB(clWindow)) << clicked;
        EXPECT_EQ(Background(view, 1, 6), ColorToRGB(clWindow)) << clicked;
    }
    // The address and spacer columns keep the focus where it was.
    for (TColumnIndex column : {0, 17}) {
        Click(view, 2, column);
        EXPECT_EQ(view->FocusedColumn(), 23) << column;
        EXPECT_EQ(Form->EEpromFocus.Hex, 6) << column;
    }
    Form->vst_EEpromFocusChanged(view, Row(*view, 2), -1);
    EXPECT_EQ(Form->EEpromFocus.Hex, -1);
    // The flash view keeps its own pair.
    EXPECT_EQ(Form->FlashFocus.Hex, 0);
}

TEST_F(HexViewTest, TheGridHasItsColumns)
{
    TVirtualTreeColumns& columns = Form->vst_Flash->Header().Columns();
    ASSERT_EQ(columns.Count(), 34);
    EXPECT_EQ(columns[0]->Text(), L"Address");
    EXPECT_EQ(columns[0]->Width(), 80);
    EXPECT_EQ(columns[16]->Text(), L"0F");
    EXPECT_EQ(columns[16]->Width(), 26);
    EXPECT_EQ(columns[17]->Width(), 20);
    EXPECT_EQ(columns[22]->Text(), L"I");
    EXPECT_EQ(columns[23]->Text(), L"");
    EXPECT_EQ(columns[33]->Width(), 19);
    EXPECT_EQ(Form->vst_Flash->Left(), 6);
    EXPECT_EQ(Form->vst_Flash->Top(), 68);
}

namespace {

// Dark pixels the screen shows in a rectangle of a window's client coordinates (negative
// above the client area, where the header is).
int32_t DarkPixels(HWND window, const RECT& r)
{
    // The pixels are read from the whole screen because a device context for the client area would
    // clip the header, which lies above it; hence the conversion to screen coordinates.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC dc = GetDC(nullptr);
    int32_t dark = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const COLORREF c = GetPixel(dc, origin.x + x, origin.y + y);
            // The channel sum runs from 0 to 765: black text counts, white and silver (3 * 192 =
            // 576) do not.
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 300) ++dark;
        }
    ReleaseDC(nullptr, dc);
    return dark;
}

} // namespace

TEST_F(HexViewTest, TheFlashViewPaintsItsHeaderAddressesAndBytes)
{
    Form->LoadFlashFile(HexFile("paint.hex", std::vector<uint8_t>(32, 0x41)));
    ShowCell(Form->vst_Flash, 0, 0);
    const HWND view = Form->vst_Flash->Handle();
    const int32_t header = Form->vst_Flash->Header().Height();
    const int32_t row = static_cast<int32_t>(Form->vst_Flash->DefaultNodeHeight());
    const int32_t spacer = 80 + 16 * 26;
    // Captions over the address, the bytes and the characters, whole, not cut to an ellipsis;
    // none over the spacer.
    auto caption = [&](int32_t left, int32_t width) {
        // The header occupies the rows from -header to 0. Three pixels are taken off at each side
        // to keep the borders out of the count.
        return DarkPixels(view, RECT{left + 3, 3 - header, left + width - 3, -3});
    };
    EXPECT_GT(caption(0, 80), 20);
    const int32_t digits = caption(80 + 9 * 26, 26);   // "09"
    EXPECT_GT(digits, 10);
    // The captions of bytes 10 and 13 need more than two thirds of the dark pixels of "09", in
    // whole numbers: with 12 there, at least 9 here, as 27 > 24. An ellipsis would fall short.
    for (int32_t byte : {10, 13}) EXPECT_GT(caption(80 + byte * 26, 26) * 3, digits * 2) << byte;
    EXPECT_GT(caption(spacer + 20, 19), 3);   // "A"
    EXPECT_EQ(caption(spacer, 20), 0);
    // Address and first byte of the first row carry text; the spacer column none.
    EXPECT_GT(DarkPixels(view, RECT{2, 0, 78, row}), 20);
    EXPECT_GT(DarkPixels(view, RECT{82, 0, 104, row}), 10);
    EXPECT_EQ(DarkPixels(view, RECT{spacer + 2, 0, spacer + 18, row}), 0);
}

// The themed frame round the grid is painted: nothing that the screen showed there before stays.
TEST_F(HexViewTest, TheFrameCoversWhatWasBelow)
{
    Form->ShowPage(npFlash);
    Application->ProcessMessages();
    const HWND view = Form->vst_Flash->Handle();
    RECT frame;
    // The window rectangle includes the frame, which the client rectangle leaves out, and is in
    // screen coordinates like the fill.
    GetWindowRect(view, &frame);
    const COLORREF stale = RGB(255, 0, 255);
    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(stale);
    FillRect(screen, &frame, brush);
    DeleteObject(brush);
    // The fill went straight to the screen without the window knowing, so frame and client area
    // must be marked for painting explicitly. RDW_UPDATENOW has them painted before the call
    // returns.
    RedrawWindow(view, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    Application->ProcessMessages();
    // Counts the pixels still in the stale colour; it is not a position. The top 4 rows and the
    // left 2 columns are searched, and their shared corner counts twice, which does not matter
    // when zero is expected.
    int32_t left = 0;
    for (int32_t x = frame.left; x < frame.right; ++x)
        for (int32_t y = frame.top; y < frame.top + 4; ++y) left += GetPixel(screen, x, y) == stale;
    for (int32_t y = frame.top; y < frame.bottom; ++y)
        for (int32_t x = frame.left; x < frame.left + 2; ++x) left += GetPixel(screen, x, y) == stale;
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(left, 0);
}
