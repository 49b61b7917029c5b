// The owner-drawn tree in a real window: cells painted and measured by the application's events,
// content margins in the widest cell, and a hint the application sizes and paints itself.
#include "TreeTestSupport.h"

#include <string>
#include <vector>

namespace {

// A TColor holds its bytes as blue, green, red from the high one down, so 0xFF0000 is blue and
// 0x0000FF red. The values are compared directly with captured pixels.
constexpr TColor Blue = 0xFF0000, Green = 0x00FF00, Red = 0x0000FF;

class TTestDrawTree : public TCustomVirtualDrawTree {
public:
    using TCustomVirtualDrawTree::TCustomVirtualDrawTree;
    // Drops the rectangle kept from the last hint, so that a hint request made by hand leaves
    // nothing behind for the mouse-driven one after it.
    void ForgetHint() { FLastHintRect = RECT{}; }
};

class DrawTreeTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        SetForegroundWindow(Form->Handle());
        Tree = new TTestDrawTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetColor(clWhite);
        // The set is replaced as a whole, which leaves out the other paint options; what they
        // would draw could get in the way of the colour scan.
        Tree->TreeOptions().SetPaintOptions({toShowRoot});
        // Each row a block of its colour as wide as the measure says.
        Tree->OnMeasureNodeWidth = [](TBaseVirtualTree*, TCanvas&, PVirtualNode node, TColumnIndex, int32_t& width) {
            // Row 0 measures 40 pixels and row 1 measures 50. The tests below count on these
            // widths.
            width = 40 + 10 * static_cast<int32_t>(node->Index);
        };
        Tree->OnPaintNodeContent = [this](TBaseVirtualTree*, const TVTCellPaintInfo& paintInfo) {
            ++Painted;
            TCanvas& canvas = *paintInfo.Canvas;
            canvas.Brush().SetColor(paintInfo.Node->Index == 0 ? Red : Green);
            const RECT& r = paintInfo.ContentRect;
            // The width comes from NodeWidth rather than from the formula above, so a measure that
            // never reached the paint event would show in the picture.
            canvas.FillRect(RECT{r.left, r.top + 2, r.left + paintInfo.NodeWidth, r.bottom - 2});
        };
        Tree->SetRootNodeCount(2);
        Tree->HandleNeeded();
        Application->ProcessMessages();
    }
    void TearDown() override
    {
        // The hint is cancelled while the tree still exists, and the pause is put back because the
        // Application object outlives the test.
        Application->CancelHint();
        Application->HintPause = 500;
        delete Tree;
        FormFixture::TearDown();
    }

    TTestDrawTree* Tree = nullptr;
    // Counts paint events from SetUp on, which is why the test asks for at least two rather than
    // exactly two.
    int32_t Painted = 0;
};

TEST_F(DrawTreeTest, CellsArePaintedAndMeasuredByTheEvents)
{
    TBitmap shot;
    CaptureClient(*Tree, shot);
    EXPECT_GE(Painted, 2);
    const int32_t row = static_cast<int32_t>(Tree->DefaultNodeHeight());
    // Behind the root level's indent and the margin, as wide as measured.
    const int32_t left = static_cast<int32_t>(Tree->Indent()) + Tree->Margin();
    for (const auto& [index, colour] : {std::pair{0, Red}, std::pair{1, Green}}) {
        // The scan runs through the middle of the row, clear of the two unpainted pixels at its
        // top and bottom. With rows 18 high these are y = 9 and y = 27.
        const int32_t y = index * row + row / 2;
        // If the colour is missing both stay -1; the start then is wrong and the width comes out
        // as 1, so both checks fail.
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < shot.Width(); ++x)
            if (PixelAt(shot, x, y) == colour) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(first, left) << index;
        EXPECT_EQ(last - first + 1, 40 + 10 * index) << index;
    }
    EXPECT_EQ(PixelAt(shot, 150, 2 * row + 5), clWhite) << "nothing below the rows";
}

TEST_F(DrawTreeTest, ContentMarginsCountInTheWidestCell)
{
    TVirtualTreeColumns& columns = Tree->Header().Columns();
    columns.Add()->SetWidth(120);
    columns.Add()->SetWidth(120);
    const int32_t plain = Tree->GetMaxColumnWidth(1);
    // The 50 is row 1's measure, 40 + 10 * 1, the larger of the two rows.
    EXPECT_EQ(plain, Tree->Margin() + 50) << "the widest content of the other column, without indent";
    std::vector<TVTCellMarginKind> asked;
    Tree->OnGetContentMargin = [&](TBaseVirtualTree*, TCanvas&, PVirtualNode, TColumnIndex, TVTCellMarginKind kind,
                                   POINT& margin) {
        asked.push_back(kind);
        margin = POINT{6, 2};
    };
    // The margin's x of 6 is added once, and its y of 2 plays no part in a width.
    EXPECT_EQ(Tree->GetMaxColumnWidth(1), plain + 6);
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), cmkTotal);
}

TEST_F(DrawTreeTest, ARestingMouseShowsTheHintTheApplicationSizesAndPaints)
{
    Tree->SetShowHint(true);
    Tree->SetHintMode(hmHint);
    // Without animation the window can be captured as soon as it is visible.
    Tree->SetAnimationDuration(0);
    Application->HintPause = 20;
    std::vector<uint32_t> sized;
    Tree->OnGetHintSize = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, RECT& r) {
        sized.push_back(node->Index);
        // Row 0's rectangle is left as it came in, which is how the application declines a hint
        // for that row.
        if (node->Index == 1) r = RECT{0, 0, 70, 24};
    };
    std::vector<RECT> painted;
    Tree->OnPaintHint = [&](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode node, const RECT& r, TColumnIndex) {
        EXPECT_EQ(node->Index, 1u);
        painted.push_back(r);
        canvas.Brush().SetColor(Blue);
        canvas.FillRect(r);
    };
    // A row whose hint has no size shows none.
    THintInfo info{};
    info.HintControl = Tree;
    info.CursorPos = POINT{40, 9};
    info.CursorRect = Tree->ClientRect();
    // CM_HINTSHOW answers nonzero to suppress the hint. The point (40, 9) lies in row 0, so the
    // size event is asked for node 0 and nothing is shown.
    EXPECT_EQ(Tree->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(sized, std::vector<uint32_t>{0});
    Tree->ForgetHint();

    const POINT overSecondRow{40, 27};
    const POINT screen = Tree->ClientToScreen(overSecondRow);
    // The real cursor is moved as well as the message posted, so that the two agree on where the
    // mouse rests.
    SetCursorPos(screen.x, screen.y);
    PostMessageA(Tree->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(overSecondRow.x, overSecondRow.y));
    // The cast gives null both when there is no hint window and when it is of another class, so
    // the wait below can poll it from the start.
    auto window = [] { return dynamic_cast<TVirtualTreeHintWindow*>(Application->HintWindow()); };
    ASSERT_TRUE(PumpUntil([&] {
        Application->ProcessMessages();
        return window() && window()->HandleAllocated() && IsWindowVisible(window()->Handle());
    }, std::chrono::seconds(10)));
    RECT shown{};
    GetWindowRect(window()->Handle(), &shown);
    EXPECT_EQ(shown.right - shown.left, 70);
    EXPECT_EQ(shown.bottom - shown.top, 24);
    TBitmap shot;
    CaptureClient(*window(), shot);
    ASSERT_FALSE(painted.empty());
    // The last paint is looked at, since the window may have been painted more than once.
    EXPECT_EQ(painted.back().right, 70);
    EXPECT_EQ(painted.back().bottom, 24);
    EXPECT_EQ(PixelAt(shot, 5, 5), Blue) << "the application's picture, no frame of the tree's";
    EXPECT_EQ(PixelAt(shot, 0, 0), Blue);
}

} // namespace
