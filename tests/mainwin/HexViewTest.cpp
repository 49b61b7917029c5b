#include "MainWindowTestSupport.h"

namespace {

PVirtualNode Row(TBaseVirtualTree& tree, uint32_t index)
{
    PVirtualNode node = tree.GetFirstNode();
    while (node && node->Index != index) node = tree.GetNextNode(node);
    return node;
}

} // namespace

class HexViewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SelectController("ATmega328P");
    }
    std::wstring Text(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        std::wstring text = L"?";
        Form->vst_EEpromGetText(view, Row(*view, row), column, ttNormal, text);
        return text;
    }
    // The background a cell is painted with.
    TColor Background(TVirtualStringTree* view, uint32_t row, TColumnIndex column)
    {
        TBitmap bitmap(26, 18, pf32bit);
        RECT cell{0, 0, 26, 18}, content = cell;
        Form->vst_EEpromBeforeCellPaint(view, bitmap.Canvas(), Row(*view, row), column, cpmPaint, cell, content);
        return bitmap.Canvas().Pixel(13, 9);
    }
};

TEST_F(HexViewTest, CellsShowAddressesBytesAndPrintableCharacters)
{
    std::vector<uint8_t> bytes(0x1F0, 0x00);
    const uint8_t row[] = {0x20, 0x7C, 0x21, 0x7B, 0x41, 0x7F, 0x0A, 0xFF};
    bytes.insert(bytes.end(), std::begin(row), std::end(row));
    Form->LoadFlashFile(HexFile("text.hex", bytes));
    TVirtualStringTree* view = Form->vst_Flash;
    EXPECT_EQ(Text(view, 31, 0), L"0001F0");
    EXPECT_EQ(Text(view, 31, 1), L"20");
    EXPECT_EQ(Text(view, 31, 5), L"41");
    EXPECT_EQ(Text(view, 31, 17), L"");
    const wchar_t* chars[] = {L".", L".", L"!", L"{", L"A", L".", L".", L"."};
    for (TColumnIndex i = 0; i < 8; ++i) EXPECT_EQ(Text(view, 31, 18 + i), chars[i]) << i;
    // A row no record touched.
    EXPECT_EQ(Text(view, 100, 16), L"FF");
    EXPECT_EQ(Text(view, 100, 33), L".");
}

TEST_F(HexViewTest, RowsAreColouredByTheirDataAndTheMemorySize)
{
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

TEST_F(HexViewTest, TheFocusedByteIsHighlightedWithItsCharacter)
{
    Form->LoadEEpromFile(HexFile("focus.eep", std::vector<uint8_t>(64, 0x30)));
    TVirtualStringTree* view = Form->vst_EEprom;
    view->SetSelected(Row(*view, 2), true);
    Form->vst_EEpromFocusChanged(view, Row(*view, 2), 6);
    EXPECT_EQ(Form->EEpromFocus.Hex, 6);
    EXPECT_EQ(Form->EEpromFocus.Char, 23);
    EXPECT_EQ(Background(view, 2, 6), ColorToRGB(clHighlight));
    EXPECT_EQ(Background(view, 2, 23), ColorToRGB(clHighlight));
    EXPECT_EQ(Background(view, 2, 7), ColorToRGB(clWindow));
    EXPECT_EQ(Background(view, 1, 6), ColorToRGB(clWindow));
    Form->vst_EEpromFocusChanged(view, Row(*view, 2), 23);
    EXPECT_EQ(Form->EEpromFocus.Hex, 6);
    Form->vst_EEpromFocusChanged(view, Row(*view, 2), -1);
    EXPECT_EQ(Form->EEpromFocus.Hex, -1);
    // The flash view keeps its own pair.
    EXPECT_EQ(Form->FlashFocus.Hex, 0);
    for (TColumnIndex column : {0, 17, 1, 18}) {
        bool allowed = true;
        Form->vst_EEpromFocusChanging(view, nullptr, nullptr, 1, column, allowed);
        EXPECT_EQ(allowed, column != 0 && column != 17) << column;
    }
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

// Dark pixels the screen shows in a client rectangle of a window.
int32_t DarkPixels(HWND window, const RECT& r)
{
    HDC dc = GetDC(window);
    int32_t dark = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
        }
    ReleaseDC(window, dc);
    return dark;
}

} // namespace

TEST_F(HexViewTest, TheFlashViewPaintsAddressesAndBytes)
{
    Form->LoadFlashFile(HexFile("paint.hex", std::vector<uint8_t>(32, 0x41)));
    Form->ShowPage(npFlash);
    Form->vst_Flash->Repaint();
    Application->ProcessMessages();
    const HWND view = Form->vst_Flash->Handle();
    const int32_t top = Form->vst_Flash->Header().Height();
    const int32_t row = static_cast<int32_t>(Form->vst_Flash->DefaultNodeHeight());
    // Address and first byte of the first row carry text; the spacer column none.
    EXPECT_GT(DarkPixels(view, RECT{2, top, 78, top + row}), 20);
    EXPECT_GT(DarkPixels(view, RECT{82, top, 104, top + row}), 10);
    EXPECT_EQ(DarkPixels(view, RECT{80 + 16 * 26 + 2, top, 80 + 16 * 26 + 18, top + row}), 0);
}
