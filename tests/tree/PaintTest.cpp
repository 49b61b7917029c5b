// The paint cycle painted into bitmaps: cells, texts, colours set by the events, grid and tree
// lines, buttons, selection and focus, the area below the rows, in the plain and the themed path.
#include "PaintTestSupport.h"

#include "VTPaintHelpers.h"

#include <vssym32.h>

#include <algorithm>
#include <memory>

namespace {

constexpr TColor Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, Yellow = 0x00FFFF, White = 0xFFFFFF;

// A grid like the application's hex view: an address column and byte columns.
class HexPaintTest : public PaintFixture {
protected:
    void SetUp() override
    {
        PaintFixture::SetUp();
        Tree->Font().SetName("Courier New");
        Tree->Font().SetHeight(-11);
        Tree->Font().SetColor(clBlack);
        Tree->SetColor(White);
        Tree->Header().SetFont(Tree->Font());
        AddColumn(L"Address", 60);
        for (int i = 0; i < 4; ++i) AddColumn(L"0" + std::to_wstring(i), 30);
        Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() - TVTPaintOptions{toShowRoot, toShowTreeLines, toShowButtons});
        Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::wstring& text) {
            text = column == 0 ? L"00" + std::to_wstring(node->Index) + L"0" : L"A" + std::to_wstring(column);
        };
        Tree->SetRootNodeCount(4);
    }

    TVirtualTreeColumn* AddColumn(const std::wstring& caption, int32_t width)
    {
        TVirtualTreeColumn* column = Tree->Header().Columns().Add();
        column->SetText(caption);
        column->SetWidth(width);
        return column;
    }

    // Where the text of a cell starts: margin and text margin right of the cell's left edge.
    int32_t TextLeft(TColumnIndex column) const
    {
        int32_t left = 0, right = 0;
        Tree->Header().Columns()[column]->GetHorizontalBounds(left, right);
        return left + Tree->Margin() + Tree->TextMargin();
    }
};

TEST_F(HexPaintTest, TextsLandInTheirCellsWithTheColoursTheEventsSet)
{
    Tree->OnBeforeCellPaint = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                 TVTCellPaintMode, RECT cellRect, RECT&) {
        if (node->Index == 1 && column == 2) {
            canvas.Brush().SetColor(Yellow);
            canvas.FillRect(cellRect);
        }
    };
    Tree->OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, TColumnIndex column, TVSTTextType) {
        if (node->Index == 2 && column == 3) canvas.Font().SetColor(Red);
    };
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 180, 72});
    const int32_t rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());

    // The yellow cell of row 1, column 2 and nothing yellow elsewhere.
    EXPECT_GT(CountPixels(bitmap, CellRect(2, 1), Rgb(Yellow)), 30 * rowHeight / 2);
    EXPECT_EQ(CountPixels(bitmap, RECT{0, 0, 180, rowHeight}, Rgb(Yellow)), 0);

    // Each text starts where the margins put it and is as wide as the same font measures it.
    TCanvas& measure = bitmap.Canvas();
    measure.Font().Assign(Tree->Font());
    for (TColumnIndex column = 0; column < 5; ++column) {
        const std::wstring text = Tree->GetText(Tree->GetFirstNode(), column);
        const RECT ink = InkBounds(bitmap, CellRect(column, 0), Rgb(clBlack));
        ASSERT_FALSE(IsRectEmpty(&ink)) << column;
        EXPECT_NEAR(ink.left, TextLeft(column), 2) << column;
        EXPECT_LE(ink.right, TextLeft(column) + measure.TextExtent(text).cx + 1) << column;
    }
    // The red text of OnPaintText in row 2, column 3.
    const RECT redCell = CellRect(3, 2);
    EXPECT_GT(CountPixels(bitmap, redCell, Rgb(Red)), 0);
    EXPECT_EQ(CountPixels(bitmap, redCell, Rgb(clBlack)), 0);
}

TEST_F(HexPaintTest, TheWindowPaintsItselfThroughTheSameCycle)
{
    Tree->OnBeforeCellPaint = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                 TVTCellPaintMode, RECT cellRect, RECT&) {
        if (node->Index == 1 && column == 2) {
            canvas.Brush().SetColor(Yellow);
            canvas.FillRect(cellRect);
        }
    };
    TBitmap screen;
    CaptureClient(*Tree, screen);
    EXPECT_GT(CountPixels(screen, CellRect(2, 1), Rgb(Yellow)), 0);
    EXPECT_EQ(CountPixels(screen, CellRect(2, 0), Rgb(Yellow)), 0);
    const RECT ink = InkBounds(screen, CellRect(0, 0), Rgb(clBlack));
    EXPECT_NEAR(ink.left, TextLeft(0), 2);
    // Below the rows: the tree's colour.
    EXPECT_EQ(CountPixels(screen, RECT{0, 100, 59, 150}, Rgb(White)), 59 * 50);
}

TEST_F(HexPaintTest, FixedColumnsStayWhileTheOthersScroll)
{
    TVirtualTreeColumn* address = Tree->Header().Columns()[0];
    address->SetOptions(address->Options() + TVTColumnOptions{coFixed});
    for (int i = 0; i < 10; ++i) AddColumn(L"X", 50);
    Tree->UpdateScrollBars(false);
    TBitmap before, after;
    CaptureClient(*Tree, before);
    Tree->SetOffsetX(-45);
    ASSERT_EQ(Tree->EffectiveOffsetX(), 45);
    CaptureClient(*Tree, after);
    for (int32_t y = 0; y < 72; ++y)
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(PixelAt(before, x, y), PixelAt(after, x, y)) << x << "," << y;
    // Column 2 moved left by the scroll distance, cut at the fixed column's edge.
    const RECT moved = InkBounds(after, RECT{60, 0, 75, 18}, Rgb(clBlack));
    const RECT original = InkBounds(before, CellRect(2, 0), Rgb(clBlack));
    ASSERT_FALSE(IsRectEmpty(&original));
    EXPECT_EQ(moved.right, original.right - 45);
}

TEST_F(HexPaintTest, ThemedPathDrawsTheSameTextsAndAsksTheThemeForTheSelection)
{
    TRecordingTheme theme;
    Tree->DoStateChange({tsUseThemes});
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toUseExplorerTheme, toPopupMode});
    PVirtualNode second = Tree->GetFirstNode()->NextSibling;
    Tree->SetSelected(second, true);
    Tree->SetFocusedColumn(1);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 180, 72});

    for (TColumnIndex column = 0; column < 5; ++column)
        {
        const RECT ink = InkBounds(bitmap, CellRect(column, 0), Rgb(clBlack));
        EXPECT_FALSE(IsRectEmpty(&ink)) << column;
    }
    ASSERT_FALSE(theme.Calls.empty());
    const auto selected = std::count_if(theme.Calls.begin(), theme.Calls.end(), [](const TRecordingTheme::TCall& c) {
        return c.Part == TVP_TREEITEM && c.State == TREIS_SELECTED;
    });
    EXPECT_EQ(selected, 1) << "only the focused cell of the selected row";
    // The fake fills what the theme is asked to draw: the selected cell shows it.
    EXPECT_GT(CountPixels(bitmap, CellRect(1, 1), Rgb(TRecordingTheme::Fill)), 0);
    EXPECT_EQ(CountPixels(bitmap, CellRect(2, 1), Rgb(TRecordingTheme::Fill)), 0);
}

TEST_F(HexPaintTest, SelectionAndFocusRectangleOfTheFocusedCell)
{
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toPopupMode});
    Tree->Colors().SetColor(TVTColors::ciFocusedSelectionColor, Blue);
    Tree->Colors().SetColor(TVTColors::ciFocusedSelectionBorderColor, Blue);
    PVirtualNode second = Tree->GetFirstNode()->NextSibling;
    Tree->SetFocusedColumn(2);
    Tree->SetFocusedNode(second);
    Tree->SetSelected(second, true);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 180, 72});

    // The selection covers the text of the focused cell only; the focus rectangle inverts its edge.
    const RECT cell = CellRect(2, 1);
    EXPECT_GT(CountPixels(bitmap, cell, Rgb(Blue)), 0);
    EXPECT_EQ(CountPixels(bitmap, CellRect(1, 1), Rgb(Blue)), 0);
    EXPECT_GT(CountPixels(bitmap, cell, Rgb(Blue) ^ 0xFFFFFF), 0);
    // The selected text is drawn in the highlight text colour.
    EXPECT_GT(CountPixels(bitmap, cell, Rgb(clHighlightText)), 0);

    // Full-row selection paints the whole row in the selection colour.
    Tree->TreeOptions().SetSelectionOptions({toFullRowSelect});
    PaintWindow(bitmap, RECT{0, 0, 180, 72});
    for (TColumnIndex column = 0; column < 5; ++column)
        EXPECT_GT(CountPixels(bitmap, CellRect(column, 1), Rgb(Blue)), 0) << column;
}

TEST_F(HexPaintTest, GridLinesAreDottedInOnePhaseOfTheTree)
{
    Tree->Colors().SetColor(TVTColors::ciGridLineColor, Red);
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() +
                                        TVTPaintOptions{toShowHorzGridLines, toShowVertGridLines});
    const int32_t rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());
    // The same grid painted from x 0 and from x 1 and y 3: the dots keep their place in the tree.
    for (const POINT origin : {POINT{0, 0}, POINT{1, 3}}) {
        TBitmap bitmap;
        PaintWindow(bitmap, RECT{origin.x, origin.y, origin.x + 150, origin.y + 60});
        auto red = [&](int32_t treeX, int32_t treeY) {
            return PixelAt(bitmap, treeX - origin.x, treeY - origin.y) == Rgb(Red);
        };
        const int32_t lineY = rowHeight - 1;
        for (int32_t x = 10; x < 40; ++x) EXPECT_EQ(red(x, lineY), (x + lineY) % 2 == 0) << origin.x << " " << x;
        const int32_t lineX = 59;   // right edge of the address column
        for (int32_t y = 5; y < 15; ++y) EXPECT_EQ(red(lineX, y), (lineX + y) % 2 == 0) << origin.x << " " << y;
    }
}

TEST_F(HexPaintTest, TextWiderThanItsColumnEndsInAnEllipsisAtTheColumnWidth)
{
    std::vector<std::wstring> drawn;
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex column, TVSTTextType, std::wstring& text) {
        text = column == 1 ? L"ABCDEFGHIJKLMNOP" : L"";
    };
    Tree->OnDrawText = [&drawn](TBaseVirtualTree*, TCanvas&, PVirtualNode node, TColumnIndex column,
                                const std::wstring& text, const RECT&, bool&) {
        if (node->Index == 0 && column == 1) drawn.push_back(text);
    };
    Tree->Header().Columns()[1]->SetWidth(50);
    Tree->Header().Columns()[1]->SetAlignment(taCenter);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 200, 20});
    ASSERT_EQ(drawn.size(), 1u);
    TCanvas& measure = bitmap.Canvas();
    measure.Font().Assign(Tree->Font());
    measure.TextExtent(std::wstring());   // selects the font
    const int32_t space = 50 - Tree->Margin() - 2 * Tree->TextMargin();
    const std::wstring expected = ShortenString(measure.Handle(), L"ABCDEFGHIJKLMNOP", space);
    EXPECT_EQ(drawn[0], expected);
    EXPECT_EQ(drawn[0].substr(drawn[0].size() - 3), L"...");
    EXPECT_LE(measure.TextExtent(drawn[0]).cx, space);
    // Centred text that does not fit starts at the left of the cell.
    EXPECT_NEAR(InkBounds(bitmap, CellRect(1, 0), Rgb(clBlack)).left, TextLeft(1), 2);
}

TEST_F(HexPaintTest, WithoutColumnsTextIsClippedNotShortened)
{
    Tree->Header().Columns().Clear();
    Tree->SetBounds(0, 0, 40, 100);
    std::vector<std::wstring> drawn;
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = L"ABCDEFGHIJKLMNOP";
    };
    Tree->OnDrawText = [&drawn](TBaseVirtualTree*, TCanvas&, PVirtualNode, TColumnIndex, const std::wstring& text,
                                const RECT&, bool&) { drawn.push_back(text); };
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 40, 20});
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0], L"ABCDEFGHIJKLMNOP");
}

TEST_F(HexPaintTest, AreaBelowTheRowsShowsTheColumnColours)
{
    Tree->Header().Columns()[1]->SetColor(Green);
    Tree->SetRootNodeCount(0);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 200, 50});
    EXPECT_EQ(CountPixels(bitmap, RECT{60, 0, 90, 50}, Rgb(Green)), 30 * 50);
    EXPECT_EQ(CountPixels(bitmap, RECT{0, 0, 60, 50}, Rgb(White)), 60 * 50);
    EXPECT_EQ(CountPixels(bitmap, RECT{180, 0, 200, 50}, Rgb(White)), 20 * 50);
}

TEST_F(HexPaintTest, EveryPaintLooksTheSameWhateverThePaintsBeforeIt)
{
    // A taller first row; the other rows share one height.
    Tree->SetNodeHeight(Tree->GetFirstNode(), 25);
    const int32_t row = static_cast<int32_t>(Tree->DefaultNodeHeight());
    const int32_t rowsBottom = 25 + 3 * row;
    std::vector<int32_t> itemHeights;
    Tree->OnAfterItemPaint = [&](TBaseVirtualTree*, TCanvas&, PVirtualNode, const RECT& itemRect) {
        itemHeights.push_back(itemRect.bottom - itemRect.top);
    };
    struct TStep {
        RECT Window;
        std::vector<int32_t> Heights;   // of the rows painted
    };
    const TStep all{RECT{0, 0, 180, rowsBottom}, {25, row, row, row}};
    const TStep lower{RECT{0, 25, 180, rowsBottom}, {row, row, row}};
    const TStep narrowWithEmptyArea{RECT{0, 0, 120, rowsBottom + 30}, {25, row, row, row}};
    std::vector<std::pair<const TStep*, std::unique_ptr<TBitmap>>> pictures;
    for (const TStep* step : {&all, &lower, &lower, &narrowWithEmptyArea, &all, &lower}) {
        itemHeights.clear();
        pictures.emplace_back(step, std::make_unique<TBitmap>());
        PaintWindow(*pictures.back().second, step->Window);
        EXPECT_EQ(itemHeights, step->Heights) << pictures.size();
    }
    // Each window painted again looks as it did the first time.
    for (const auto& [step, picture] : pictures) {
        TBitmap& first = *std::find_if(pictures.begin(), pictures.end(), [step](const auto& p) {
                              return p.first == step;
                          })->second;
        for (int32_t y = 0; y < first.Height(); ++y)
            for (int32_t x = 0; x < first.Width(); ++x)
                ASSERT_EQ(PixelAt(*picture, x, y), PixelAt(first, x, y)) << x << "," << y;
    }
}

TEST_F(HexPaintTest, DropMarkBarsAlongTheTargetRowsEdge)
{
    Tree->Colors().SetColor(TVTColors::ciDropMarkColor, Red);
    PVirtualNode second = Tree->GetFirstNode()->NextSibling;
    const int32_t top = static_cast<int32_t>(Tree->DefaultNodeHeight());
    for (const TDropMode mode : {dmAbove, dmBelow, dmOnNode}) {
        Tree->SetDropTarget(second, mode);
        TBitmap bitmap;
        PaintWindow(bitmap, RECT{0, 0, 180, 72});
        // Filled without a pen, the polygon leaves out its lowest row: two rows thick in the middle.
        const int32_t edge = mode == dmBelow ? 2 * top - 2 : top;
        const int32_t inward = mode == dmBelow ? -1 : 1;
        EXPECT_EQ(PixelAt(bitmap, 1, edge) == Rgb(Red), false) << static_cast<int>(mode);
        EXPECT_EQ(PixelAt(bitmap, 50, edge) == Rgb(Red), mode != dmOnNode) << static_cast<int>(mode);
        EXPECT_EQ(PixelAt(bitmap, 50, edge + inward) == Rgb(Red), mode != dmOnNode) << static_cast<int>(mode);
        EXPECT_FALSE(PixelAt(bitmap, 50, edge + 4 * inward) == Rgb(Red)) << "thin in the middle";
        EXPECT_EQ(PixelAt(bitmap, 3, edge + 4 * inward) == Rgb(Red), mode != dmOnNode) << "thick at the ends";
    }
}

TEST_F(HexPaintTest, PaintingFromAnEventHandlerPaintsNothing)
{
    int nested = 0;
    Tree->OnBeforePaint = [&](TBaseVirtualTree*, TCanvas&) {
        TBitmap inner(10, 10, pf32bit);
        inner.Canvas().Brush().SetColor(Yellow);
        inner.Canvas().FillRect(RECT{0, 0, 10, 10});
        Tree->PaintTree(inner.Canvas(), RECT{0, 0, 10, 10}, POINT{}, {});
        nested += CountPixels(inner, RECT{0, 0, 10, 10}, Rgb(Yellow)) == 100;
    };
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 100, 50});
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(Tree->States().Contains(tsPainting));
}

TEST_F(HexPaintTest, AnEmptyTiledBackgroundLeavesTheTreeColour)
{
    Tree->Background().Bitmap();
    ASSERT_TRUE(Tree->Background().HasBitmap());
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toShowBackground});
    Tree->SetRootNodeCount(1);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 150, 50});
    EXPECT_EQ(CountPixels(bitmap, RECT{0, 20, 59, 50}, Rgb(White)), 59 * 30);
}

TEST_F(HexPaintTest, TiledBackgroundKeepsItsPhaseAcrossRowsAndTheEmptyArea)
{
    // A 5 x 3 picture whose every pixel tells its own place.
    TBitmap& picture = Tree->Background().Bitmap();
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(5, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) picture.Canvas().SetPixel(x, y, static_cast<TColor>(RGB(10 + x, 20 + y, 30)));
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toShowBackground});
    Tree->SetBackgroundOffsetForTest(-7, 2);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) { text.clear(); };
    Tree->SetRootNodeCount(2);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 180, 72});
    auto expected = [](int32_t x, int32_t y) {
        const int32_t px = ((x - 7) % 5 + 5) % 5, py = ((y + 2) % 3 + 3) % 3;
        return static_cast<TColor>(RGB(10 + px, 20 + py, 30));
    };
    for (const POINT p : {POINT{0, 0}, POINT{13, 5}, POINT{61, 17}, POINT{100, 18}, POINT{4, 40}, POINT{170, 71}})
        EXPECT_EQ(PixelAt(bitmap, p.x, p.y), expected(p.x, p.y)) << p.x << "," << p.y;
}

// --- Trees with levels -------------------------------------------------------------------------------------

class TreeLinesTest : public PaintFixture {};

TEST_F(TreeLinesTest, LineImagesOfEveryKindOfRow)
{
    const auto nodes = BuildShape(*Tree);
    auto image = [&](const char* name) {
        TLineImage lines;
        Tree->DetermineLineImageAndSelectLevel(nodes.at(name), lines);
        return lines;
    };
    // A (first of several) .. D (last); A0 has a visible next sibling A2 (A1 hidden); A2 is the
    // last visible child of A; A2a is alone since A2b is filtered out.
    EXPECT_EQ(image("A"), (TLineImage{ltBottomRight}));
    EXPECT_EQ(image("B"), (TLineImage{ltTopDownRight}));
    EXPECT_EQ(image("D"), (TLineImage{ltTopRight}));
    EXPECT_EQ(image("A0"), (TLineImage{ltTopDown, ltTopDownRight}));
    EXPECT_EQ(image("A2"), (TLineImage{ltTopDown, ltTopRight}));
    EXPECT_EQ(image("A2a"), (TLineImage{ltTopDown, ltNone, ltTopRight}));
    EXPECT_EQ(image("D0"), (TLineImage{ltNone, ltTopRight}));

    Tree->SetRootNodeCount(0);
    Tree->SetRootNodeCount(1);
    TLineImage lone;
    Tree->DetermineLineImageAndSelectLevel(Tree->GetFirstNode(), lone);
    EXPECT_EQ(lone, (TLineImage{ltRight}));

    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toHideTreeLinesIfThemed});
    Tree->DoStateChange({tsUseThemes});
    Tree->DetermineLineImageAndSelectLevel(Tree->GetFirstNode(), lone);
    EXPECT_EQ(lone, (TLineImage{ltNone}));
}

TEST_F(TreeLinesTest, ButtonsSitCentredInTheIndentAndLinesAreDotted)
{
    Tree->SetColor(White);
    Tree->Font().SetColor(clBlack);
    Tree->Colors().SetColor(TVTColors::ciTreeLineColor, Red);
    Tree->SetRootNodeCount(2);
    PVirtualNode first = Tree->GetFirstNode();
    Tree->SetChildCount(first, 2);
    Tree->ToggleNode(first);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 100, 80});
    const int32_t rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());
    int32_t vAlign = 0, buttonY = 0;
    Tree->CalculateVerticalAlignments(false, false, first, vAlign, buttonY);
    // Indent 18 with a 9-pixel button: x 4 .. 12, framed in the tree line colour, minus bar black.
    const RECT button{4, buttonY, 13, buttonY + 9};
    EXPECT_EQ(PixelAt(bitmap, button.left, button.top + 4), Rgb(Red));
    EXPECT_EQ(PixelAt(bitmap, button.right - 1, button.top + 4), Rgb(Red));
    EXPECT_EQ(PixelAt(bitmap, 3, button.top + 4), Rgb(White));
    EXPECT_EQ(PixelAt(bitmap, button.left + 4, button.top + 4), Rgb(clBlack));
    EXPECT_EQ(PixelAt(bitmap, button.left + 4, button.top + 2), Rgb(White)) << "expanded: no vertical bar";
    // The children's vertical line at x 18 + 9 runs dotted through their rows.
    const int32_t lineX = 18 + 9;
    for (int32_t y = rowHeight; y < 2 * rowHeight; ++y)
        EXPECT_EQ(PixelAt(bitmap, lineX, y) == Rgb(Red), (lineX + y) % 2 == 0) << y;

    // A new tree line colour frames the buttons at once.
    Tree->Colors().SetColor(TVTColors::ciTreeLineColor, Green);
    PaintWindow(bitmap, RECT{0, 0, 100, 80});
    EXPECT_EQ(PixelAt(bitmap, button.left, button.top + 4), Rgb(Green));
}

TEST_F(TreeLinesTest, BandsCloseEachSubtreeAlsoWithAFixedIndent)
{
    // A (expanded) with the leaf A0, then B: A0's band is closed at its bottom across every level
    // drawn, since A0 is the last of A's children and A the last open subtree above B.
    Tree->SetColor(White);
    Tree->Colors().SetColor(TVTColors::ciGridLineColor, Red);
    Tree->SetLineMode(lmBands);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) { text.clear(); };
    Tree->SetRootNodeCount(2);
    PVirtualNode a = Tree->GetFirstNode();
    Tree->SetChildCount(a, 1);
    Tree->ToggleNode(a);
    const int32_t rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());
    const int32_t bottom = 2 * rowHeight - 1;  // the last pixel row of A0
    for (const bool fixedIndent : {false, true}) {
        TVTPaintOptions options = Tree->TreeOptions().PaintOptions();
        Tree->TreeOptions().SetPaintOptions(fixedIndent ? options + TVTPaintOptions{toFixedIndent}
                                                        : options - TVTPaintOptions{toFixedIndent});
        TBitmap bitmap;
        PaintWindow(bitmap, RECT{0, 0, 100, 80});
        const RECT band = InkBounds(bitmap, RECT{0, bottom, 100, bottom + 1}, Rgb(Red));
        // Dotted: the ends may fall on a gap.
        EXPECT_LE(band.left, 1) << fixedIndent;
        EXPECT_NEAR(band.right, (fixedIndent ? 1 : 2) * 18 + 1, 1) << fixedIndent;
        // Every row starts with the band's left edge.
        EXPECT_NEAR(InkBounds(bitmap, RECT{0, 0, 1, 3 * rowHeight}, Rgb(Red)).bottom, 3 * rowHeight - 1, 1)
            << fixedIndent;
    }
}

TEST_F(TreeLinesTest, ExplorerButtonsWithoutColumnsTakeTheTreeColour)
{
    TRecordingTheme theme;
    Tree->SetColor(Green);
    Tree->DoStateChange({tsUseThemes});
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toUseExplorerTheme});
    Tree->PrepareBitmaps(true, false);
    TBitmap& plus = Tree->PlusBitmap();
    ASSERT_FALSE(plus.Empty());
    EXPECT_EQ(Rgb(plus.Canvas().Pixel(0, 0)), Rgb(Green));
    const bool hotGlyph = std::any_of(theme.Calls.begin(), theme.Calls.end(),
                                      [](const TRecordingTheme::TCall& c) { return c.Part == TVP_HOTGLYPH; });
    EXPECT_TRUE(hotGlyph);
}

// Header captions wrapped into their width: lines filled greedily from where reading starts, a
// word too wide broken inside, two spaces keeping an empty word, a lone character never broken.
TEST(WrapStringTest, LinesFillFromWhereReadingStartsAndKeepTheTextOrder)
{
    TBitmap bitmap(8, 8, pf32bit);
    const HDC dc = bitmap.Canvas().Handle();
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    const auto width = [dc](const wchar_t* text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        return size.cx;
    };
    const int32_t w = width(L"W");
    ASSERT_EQ(width(L"Wi W"), 4 * w) << "a font of fixed pitch";
    const struct {
        const wchar_t* text;
        int32_t characters;   // the width, in characters
        bool rightToLeft;
        const wchar_t* lines;
    } cases[] = {
        {L"Header", 4, false, L"Head\ner"},
        {L"Header", 4, true, L"ader\nHe"},
        {L"a  b", 3, false, L"a \nb"},
        {L"one two six", 7, false, L"one two\nsix"},
        {L"one two six", 7, true, L"two six\none"},
        {L"  W \t", 0, false, L"W"},
        {L"WWW", 0, false, L"W\nWW"},   // after a split of one character the rest goes whole
        {L" \t ", 5, false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.characters << (c.rightToLeft ? " rtl" : ""));
        const RECT bounds{10, 0, 10 + c.characters * w, 40};
        EXPECT_EQ(WrapString(dc, c.text, bounds, c.rightToLeft, DT_NOPREFIX), c.lines);
    }
}

// Image lists take their special colours as such, not as the numbers the colour constants hold.
TEST(GetRGBColorTest, NoneAndDefaultAreTheImageListsOwnValues)
{
    EXPECT_EQ(GetRGBColor(clNone), static_cast<COLORREF>(CLR_NONE));
    EXPECT_EQ(GetRGBColor(clDefault), static_cast<COLORREF>(CLR_DEFAULT));
    EXPECT_EQ(GetRGBColor(clBtnFace), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetRGBColor(0x123456), 0x123456u);
}

} // namespace
