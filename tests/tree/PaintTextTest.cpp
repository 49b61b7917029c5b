// The string tree's texts beyond the plain cell: the caption chunk of the tree stream, static
// text, multi-line cells, a font switched by OnPaintText, and blended selections with and without
// the processor's blending unit.
#include "PaintTestSupport.h"

#include "Streams.h"

namespace {

// Paints small string trees into 32-bit bitmaps, or calls their text routines directly, and judges
// the result by pixels, by what the handlers record and by stream positions. A common fixture
// gives a white tree with a small black font and no lines or buttons, so coloured ink comes from
// text. Text handlers are installed before nodes are created; then a part of the window is painted
// and searched for a colour. Colour constants have blue in the highest byte, as in COLORREF. The
// processor flag for blending is global state, which its fixture saves and restores.
constexpr TColor Blue = 0xFF0000, White = 0xFFFFFF;

class TextPaintTest : public PaintFixture {
protected:
    void SetUp() override
    {
        PaintFixture::SetUp();
        Tree->SetColor(White);
        Tree->Font().SetName("Courier New");
        Tree->Font().SetHeight(-11);
        Tree->Font().SetColor(clBlack);
        // Subtracting from the current options keeps the other defaults. Root lines and buttons
        // would add dark pixels that InkBounds could take for black text.
        Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() -
                                            TVTPaintOptions{toShowRoot, toShowTreeLines, toShowButtons});
    }
};

TEST_F(TextPaintTest, CaptionChunkRoundTripsThroughTheNodeStream)
{
    // The first caption has 10 UTF-16 units: 8 for the word and its space, 2 for the accented
    // letter and the euro sign.
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = node->Index == 0 ? L"Caption \u00e4\u20ac" : L"";
    };
    Tree->SetRootNodeCount(2);
    TMemoryStream withCaption, without;
    // The two nodes differ in their caption, so what they have in common cancels out in the size
    // difference. That leaves the caption chunk, 8 + 20 = 28 bytes.
    Tree->WriteNode(withCaption, Tree->GetFirstNode());
    Tree->WriteNode(without, Tree->GetFirstNode()->NextSibling);
    // Type, size and the UTF-16 text; an empty text writes no chunk at all.
    EXPECT_EQ(withCaption.Size() - without.Size(), static_cast<int64_t>(8 + 2 * 10));

    TPaintTree copy(Form);
    std::vector<std::wstring> texts;
    copy.OnNewText = [&texts](TBaseVirtualTree*, PVirtualNode, TColumnIndex column, const std::wstring& text) {
        EXPECT_EQ(column, NoColumn);
        texts.push_back(text);
    };
    copy.SetRootNodeCount(1);
    // Writing left the position at the end. ReadNode starts where the stream stands and fills a
    // node that already exists, hence the node count set before.
    withCaption.SetPosition(0);
    copy.ReadNode(withCaption, 3, copy.GetFirstNode());
    EXPECT_EQ(texts, std::vector<std::wstring>{L"Caption \u00e4\u20ac"});
    EXPECT_EQ(withCaption.Position(), withCaption.Size());
}

TEST_F(TextPaintTest, CaptionChunkOfOddOrExcessiveSizeIsReadSafely)
{
    std::vector<std::wstring> texts;
    Tree->OnNewText = [&texts](TBaseVirtualTree*, PVirtualNode, TColumnIndex, const std::wstring& text) {
        texts.push_back(text);
    };
    Tree->SetRootNodeCount(1);
    PVirtualNode node = Tree->GetFirstNode();
    TMemoryStream stream;
    // Two complete characters, a single odd byte, then two filler bytes outside the first chunk.
    // The filler shows an overrun: reading 5 bytes has to stop at position 5 of 7.
    const uint8_t bytes[] = {'A', 0, 'B', 0, 'X', 0xEE, 0xEE};
    stream.WriteBuffer(bytes, sizeof(bytes));

    // Odd: all five bytes are consumed, the last one belongs to no character.
    stream.SetPosition(0);
    EXPECT_TRUE(Tree->ReadChunk(stream, 3, node, 3, 5));
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(texts, std::vector<std::wstring>{L"AB"});

    // Larger than what the stream holds, or negative: refused before anything is read.
    for (const int32_t size : {8, 1000000, -2}) {
        // The stream has 7 bytes, so 8 is the smallest size that is too large. Rewinding each time
        // makes position 0 afterwards prove that the size was checked before reading.
        stream.SetPosition(0);
        EXPECT_THROW(Tree->ReadChunk(stream, 3, node, 3, size), EReadError) << size;
        EXPECT_EQ(stream.Position(), 0) << size;
    }
    EXPECT_EQ(texts.size(), 1u);

    // Size 0 sets an empty text.
    stream.SetPosition(0);
    EXPECT_TRUE(Tree->ReadChunk(stream, 3, node, 3, 0));
    EXPECT_EQ(texts.back(), L"");
}

TEST_F(TextPaintTest, StaticTextFollowsTheNormalText)
{
    auto& options = static_cast<TStringTreeOptions&>(Tree->TreeOptions());
    options.SetStringOptions(options.StringOptions() + TVTStringOptions{toShowStaticText});
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType type, std::wstring& text) {
        text = type == ttNormal ? L"Name" : L"(static)";
    };
    std::vector<TVSTTextType> painted;
    Tree->OnPaintText = [&painted](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, TColumnIndex, TVSTTextType type) {
        painted.push_back(type);
        if (type == ttStatic) canvas.Font().SetColor(Blue);
    };
    Tree->SetRootNodeCount(1);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 200, 18});
    const RECT normal = InkBounds(bitmap, RECT{0, 0, 200, 18}, Rgb(clBlack));
    const RECT staticText = InkBounds(bitmap, RECT{0, 0, 200, 18}, Rgb(Blue));
    ASSERT_FALSE(IsRectEmpty(&normal));
    ASSERT_FALSE(IsRectEmpty(&staticText));
    EXPECT_GT(staticText.left, normal.right);
    EXPECT_NE(std::find(painted.begin(), painted.end(), ttStatic), painted.end());

    // Not for centred trees.
    painted.clear();
    Tree->SetTreeAlignment(taCenter);
    PaintWindow(bitmap, RECT{0, 0, 200, 18});
    EXPECT_EQ(std::find(painted.begin(), painted.end(), ttStatic), painted.end());
}

// In Courier New a character is about 0.6 of the font height wide. Nine letters take about 63
// pixels at height 11, which fits the 80 pixel column, but about 90 in the bold font of height 16.
// A width measured before OnPaintText ran would therefore leave the text uncut.
TEST_F(TextPaintTest, BoldFontFromOnPaintTextIsMeasuredAnewForShortening)
{
    Tree->Header().Columns().Add()->SetWidth(80);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = L"WWWWWWWWW";
    };
    Tree->OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, TColumnIndex, TVSTTextType) {
        canvas.Font().SetStyle({fsBold});
        canvas.Font().SetHeight(-16);
    };
    std::vector<std::wstring> drawn;
    Tree->OnDrawText = [&drawn](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, TColumnIndex, const std::wstring& text,
                                const RECT& r, bool&) {
        drawn.push_back(text);
        EXPECT_LE(canvas.TextExtent(text).cx, r.right - r.left);
    };
    Tree->SetRootNodeCount(1);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 100, 18});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].substr(drawn[0].size() - 3), L"...");
}

// What hints and tree-view queries learn of a cell: its text, the font OnPaintText chooses for it,
// and a rectangle as high as that font's line, centred in the row.
TEST_F(TextPaintTest, TheTextInfoOfACellHasTheFontOnPaintTextChoosesAndItsLineHeight)
{
    Tree->SetDefaultNodeHeight(40);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) { text = L"Cell"; };
    Tree->OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, TColumnIndex, TVSTTextType) {
        if (node->Index == 1) {
            canvas.Font().SetStyle({fsBold});
            canvas.Font().SetHeight(-24);
        }
    };
    Tree->SetRootNodeCount(2);
    for (PVirtualNode node : {Tree->GetFirstNode(), Tree->GetFirstNode()->NextSibling}) {
        SCOPED_TRACE(node->Index);
        TFont font;
        RECT r{};
        std::wstring text;
        Tree->GetTextInfo(node, NoColumn, font, r, text);
        EXPECT_EQ(text, L"Cell");
        EXPECT_EQ(font.Height(), node->Index == 1 ? -24 : -11);
        EXPECT_EQ(font.Style().Contains(fsBold), node->Index == 1);
        TBitmap measure(1, 1, pf32bit);
        measure.Canvas().Font().Assign(font);
        // Measuring a text makes the canvas put its font into the device context. The handle
        // queried next would otherwise not be sure to have that font selected.
        measure.Canvas().TextExtent(std::string());
        TEXTMETRICA metrics{};
        GetTextMetricsA(measure.Canvas().Handle(), &metrics);
        EXPECT_NEAR(r.bottom - r.top, metrics.tmHeight, 1);
        const RECT row = Tree->GetDisplayRect(node, NoColumn, false);
        // Sums of the edges are twice the centres, which avoids halving odd numbers. In a row from
        // 0 to 40, a line from 6 to 33 gives 39 against 40 and passes.
        EXPECT_NEAR(r.top + r.bottom, row.top + row.bottom, 1) << "centred in the row";
    }
}

TEST_F(TextPaintTest, MultiLineCellsWrapInsideTheirColumn)
{
    Tree->Header().Columns().Add()->SetWidth(60);
    Tree->SetDefaultNodeHeight(60);
    Tree->OnInitNode = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TVirtualNodeInitStates& states) {
        states.Include(ivsMultiline);
    };
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = L"one two three four";
    };
    Tree->SetRootNodeCount(1);
    TBitmap bitmap;
    // The bitmap reaches 40 pixels past the 60 pixel column, so that ink beyond the cell can be
    // seen. Unwrapped, 18 characters of about 7 pixels would need some 126.
    PaintWindow(bitmap, RECT{0, 0, 100, 60});
    const RECT ink = InkBounds(bitmap, RECT{0, 0, 100, 60}, Rgb(clBlack));
    ASSERT_FALSE(IsRectEmpty(&ink));
    EXPECT_LE(ink.right, 60);
    EXPECT_GT(ink.bottom - ink.top, 20) << "more than one line";
}

TEST_F(TextPaintTest, TooltipsSearchesAndHeightsUseTheCellTexts)
{
    Tree->Header().Columns().Add()->SetWidth(60);
    Tree->Header().Columns().Add()->SetWidth(60);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::wstring& text) {
        text = column == 1 ? L"one two three four five" : (node->Index == 0 ? L"Apple" : L"Banana");
    };
    Tree->SetRootNodeCount(2);
    PVirtualNode second = Tree->GetFirstNode()->NextSibling;
    TVTTooltipLineBreakStyle style = hlbForceMultiLine;
    std::wstring hint;
    Tree->DoGetNodeToolTip(second, 0, style, hint);
    EXPECT_EQ(hint, L"Banana");
    Tree->OnGetHint = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVTTooltipLineBreakStyle&, std::wstring& text) {
        text = L"from the handler";
    };
    Tree->DoGetNodeToolTip(second, 0, style, hint);
    EXPECT_EQ(hint, L"from the handler");

    // The search compares with the text of the focused column; column 1 starts with another word
    // and would not match.
    Tree->SetFocusedColumn(0);
    // Zero means a match, as in a string comparison. A prefix of the text matches, a different
    // case does not, and neither does a search text longer than Banana.
    EXPECT_EQ(Tree->DoIncrementalSearch(second, L"Ban"), 0);
    EXPECT_NE(Tree->DoIncrementalSearch(second, L"ban"), 0);
    EXPECT_NE(Tree->DoIncrementalSearch(second, L"Bananas"), 0);

    TBitmap bitmap(10, 10, pf32bit);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Font().Assign(Tree->Font());
    const int32_t line = canvas.TextExtent(std::wstring(L"A")).cy;
    EXPECT_EQ(Tree->ComputeNodeHeight(canvas, second, 0), line);
    // The 23 characters need about 161 pixels, more than two lines of 60 can hold, so at least
    // three lines follow.
    EXPECT_GE(Tree->ComputeNodeHeight(canvas, second, 1), 3 * line) << "wrapped into the column";
}

// The blended selection with the processor's blending unit, and the rounded rectangle without.
class BlendedSelectionTest : public TextPaintTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TextPaintTest::SetUp();
        FSavedMMX = ProcessorHasMMX;
        ProcessorHasMMX = GetParam();
    }
    void TearDown() override
    {
        ProcessorHasMMX = FSavedMMX;
        TextPaintTest::TearDown();
    }

private:
    bool FSavedMMX = false;
};

TEST_P(BlendedSelectionTest, SelectedRowIsBlendedOrFilled)
{
    // toPopupMode makes the tree paint as if focused, so the focused selection colours below apply
    // although the test never gives the tree the focus.
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() +
                                        TVTPaintOptions{toUseBlendedSelection, toPopupMode});
    // Full row selection brings the area at x = 50 into the selection, although the cells have no
    // text there.
    Tree->TreeOptions().SetSelectionOptions({toFullRowSelect});
    Tree->Colors().SetColor(TVTColors::ciFocusedSelectionColor, Blue);
    Tree->Colors().SetColor(TVTColors::ciFocusedSelectionBorderColor, Blue);
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) { text = L""; };
    Tree->SetRootNodeCount(2);
    Tree->SetSelected(Tree->GetFirstNode(), true);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 100, 36});
    // Blending 128 of 256 of blue into white gives 0x7F7FFF; without the unit the row is blue.
    const TColor expected = GetParam() ? Rgb(0xFF7F7F) : Rgb(Blue);
    // Rows are 18 pixels high, so y = 9 and y = 27 are the middles of the first and second row.
    EXPECT_EQ(PixelAt(bitmap, 50, 9), expected);
    EXPECT_EQ(PixelAt(bitmap, 50, 27), Rgb(White));
}

INSTANTIATE_TEST_SUITE_P(Processor, BlendedSelectionTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "MMX" : "NoMMX"; });

// The hook put on a canvas font while OnPaintText runs: a change made meanwhile is noticed and
// still reaches the handler the font had, which the font has again afterwards.
TEST(FontHookTest, AChangeWhileHookedIsNoticedAndPassedOnAndTheHandlerComesBack)
{
    struct THookTree : TTestTree {
        using TBaseVirtualTree::FontChangedFlag;
        using TBaseVirtualTree::SetFontChangedFlag;
        using TBaseVirtualTree::TFontChangeWatch;
    } tree;
    TBitmap bitmap(4, 4, pf32bit);
    TFont& font = bitmap.Canvas().Font();
    const auto own = font.OnChange;
    int32_t changes = 0;
    // Wraps the canvas's own handler and still calls it. It must be in place before the watch is
    // made, as the watch passes changes on to the handler it finds.
    font.OnChange = [&] {
        ++changes;
        if (own) own();
    };
    tree.SetFontChangedFlag(false);
    {
        // Hooks the font when constructed and unhooks it at the end of the block, so the braces
        // set how long the hook lasts.
        const THookTree::TFontChangeWatch watch(tree, bitmap.Canvas());
        EXPECT_FALSE(tree.FontChangedFlag());
        font.SetHeight(-20);
        EXPECT_TRUE(tree.FontChangedFlag());
        EXPECT_EQ(changes, 1);
    }
    // Still set from the height change; cleared so that the style change can show that it no
    // longer sets the flag.
    tree.SetFontChangedFlag(false);
    font.SetStyle({fsBold});
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(tree.FontChangedFlag()) << "unhooked";
}

} // namespace
