// Expanding and collapsing nodes with the view kept steady, the steps of the toggle animation,
// bringing nodes and columns into view, select all and the scroll bars.
#include "TreeTestSupport.h"

#include <stdexcept>

namespace {

// Drives a real tree window through toggles, scrolls and selection, then compares row counts,
// pixel ranges, row positions and state flags with values worked out from rows of 20 pixels. The
// derived tree makes the animation step callback reachable, so a test can run single steps with
// data of its own. One fixture builds the tree and answers its requests for children from a count
// that a test may change midway; a second builds on it and holds a device context and a brush for
// reading pixels back. Handlers stay attached until they are replaced or the tree is deleted in
// the teardown, so those capturing locals are usually detached first.
class TToggleTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::ToggleCallback;
};

// A tree on a shown form whose top-level nodes each have children (rows of 20 pixels).
class ToggleTest : public FormFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the tree takes the form as its owner and its
        // parent.
        FormFixture::SetUp();
        Tree = new TToggleTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetDefaultNodeHeight(20);
        // A null parent marks a top-level node. Those get the children flag and ask for their
        // children when expanded; nodes below them are not flagged.
        Tree->OnInitNode = [this](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode, TVirtualNodeInitStates& states) {
            if (!parent) states.Include(ivsHasChildren);
        };
        // The count is read at the moment of the request, so a changed ChildCount reaches nodes
        // whose children are still to be created and leaves existing children alone.
        Tree->OnInitChildren = [this](TBaseVirtualTree*, PVirtualNode, uint32_t& count) {
            ++ChildInits;
            count = ChildCount;
        };
        // Creates the window now, so that client sizes, update regions and style bits can be read
        // from the first line of a test.
        Tree->HandleNeeded();
    }
    void TearDown() override
    {
        // The tree goes while its form still exists; the base teardown follows.
        delete Tree;
        FormFixture::TearDown();
    }

    // The row's top in client coordinates.
    int32_t RowTop(PVirtualNode node) { return Tree->GetDisplayRect(node, NoColumn, false).top; }
    // Asks whether the update region is non-empty. Passing FALSE keeps the query from sending an
    // erase message.
    bool AnythingInvalid() { return GetUpdateRect(Tree->Handle(), nullptr, FALSE) != 0; }
    // A null rectangle validates the whole client area, so a later AnythingInvalid reports just
    // what was invalidated after this call.
    void Validate() { ValidateRect(Tree->Handle(), nullptr); }

    TToggleTree* Tree = nullptr;
    // With the default of 3, expanding a top-level node adds three rows, or 60 pixels.
    uint32_t ChildCount = 3;
    int32_t ChildInits = 0;
};

// --- Toggling ---------------------------------------------------------------------------------------------

TEST_F(ToggleTest, RefusedExpansionChangesAndRepaintsNothing)
{
    Tree->SetRootNodeCount(3);
    PVirtualNode node = Tree->GetFirstNode();
    int32_t expanded = 0;
    Tree->OnExpanding = [](TBaseVirtualTree*, PVirtualNode, bool& allowed) { allowed = false; };
    Tree->OnExpanded = [&](TBaseVirtualTree*, PVirtualNode) { ++expanded; };
    // Pending paints are worked off and the rest is validated, so an invalid area found below can
    // come only from the refused toggle.
    Application->ProcessMessages();
    Validate();
    Tree->ToggleNode(node);
    EXPECT_FALSE(Tree->Expanded(node));
    EXPECT_EQ(expanded, 0);
    EXPECT_EQ(Tree->VisibleCount(), 3u);
    EXPECT_FALSE(AnythingInvalid());
    EXPECT_FALSE(Tree->States().Contains(tsToggling));
    EXPECT_FALSE(node->States.Contains(vsToggling));
    // The handler refers to the local counter, while the tree lives on until TearDown; it must be
    // detached before the counter goes out of scope.
    Tree->OnExpanded = nullptr;
}

// Three rows give a range of 3 * 20 = 60. Expanding one node adds three children, so 6 rows and
// 120; collapsing must return both values exactly.
TEST_F(ToggleTest, ExpandAndCollapseKeepCountsAndRanges)
{
    Tree->SetRootNodeCount(3);
    PVirtualNode node = Tree->GetFirstNode();
    Tree->ToggleNode(node);
    EXPECT_TRUE(Tree->Expanded(node));
    EXPECT_EQ(Tree->VisibleCount(), 6u);
    EXPECT_EQ(Tree->RangeY(), 120);
    EXPECT_CONSISTENT(*Tree);
    Tree->ToggleNode(node);
    EXPECT_FALSE(Tree->Expanded(node));
    EXPECT_EQ(Tree->VisibleCount(), 3u);
    EXPECT_EQ(Tree->RangeY(), 60);
    EXPECT_CONSISTENT(*Tree);
}

TEST_F(ToggleTest, AutoFreeOnCollapseAsksForTheChildrenAgain)
{
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoFreeOnCollapse});
    Tree->SetRootNodeCount(1);
    PVirtualNode node = Tree->GetFirstNode();
    Tree->ToggleNode(node);
    ASSERT_EQ(node->ChildCount, 3u);
    Tree->ToggleNode(node);
    EXPECT_EQ(node->ChildCount, 0u);
    EXPECT_TRUE(node->States.Contains(vsHasChildren)) << "the node still shows a button";
    // The first three children were freed by the collapse, so the next expansion asks again and
    // gets 2. That makes two requests in all; had the children been kept, ChildInits would stay at
    // 1 and the count at 3.
    ChildCount = 2;
    Tree->ToggleNode(node);
    EXPECT_EQ(ChildInits, 2);
    EXPECT_EQ(node->ChildCount, 2u);
    EXPECT_CONSISTENT(*Tree);
}

TEST_F(ToggleTest, ExpandingNearTheBottomScrollsTheSubtreeIntoView)
{
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoScrollOnExpand});
    Tree->SetRootNodeCount(20);
    const int32_t clientHeight = Tree->ClientHeight();
    PVirtualNode node = Tree->GetFirstNode();
    for (int i = 0; i < 8; ++i) node = Tree->GetNextSiblingNode(node);
    ASSERT_LT(RowTop(node), clientHeight);
    // Node 8 starts at 160 and fits, but with its three children it ends at 160 + 80 = 240, below
    // the 200 pixel high tree. Without this precondition no scrolling would be needed and the test
    // would prove nothing.
    ASSERT_GT(RowTop(node) + 4 * 20, clientHeight);

    Tree->ToggleNode(node);
    PVirtualNode last = Tree->GetLastChildNode(node);
    EXPECT_EQ(Tree->GetDisplayRect(last, NoColumn, false).bottom, clientHeight) << "the last child ends at the bottom";
    EXPECT_GE(RowTop(node), 0);

    Tree->ToggleNode(node);
    Tree->SetOffsetY(0);
    ChildCount = 30;
    // The previous sibling is used because its children do not exist yet, so it picks up the new
    // count. Its subtree is 31 * 20 = 620 pixels high and cannot fit, so the node itself goes to
    // the top.
    PVirtualNode tall = Tree->GetPreviousSiblingNode(node);
    Tree->ToggleNode(tall);
    EXPECT_EQ(RowTop(tall), 0) << "a subtree taller than the window makes its node the top node";
}

TEST_F(ToggleTest, CollapseWithChildrenAboveKeepsTheNodeInPlace)
{
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toChildrenAbove});
    Tree->SetRootNodeCount(20);
    PVirtualNode node = Tree->GetFirstNode();
    for (int i = 0; i < 5; ++i) node = Tree->GetNextSiblingNode(node);
    Tree->ToggleNode(node);
    // Five rows and the three children lie above the node, so it starts at 8 * 20 = 160 and shows
    // at 10. After the collapse it starts at 100, and the offset has to go from -150 to -90 to
    // keep it at 10.
    Tree->SetOffsetY(-150);
    const int32_t before = RowTop(node);
    ASSERT_GT(before, 0);
    Tree->ToggleNode(node);
    EXPECT_EQ(RowTop(node), before) << "the children above went, the node stays";
}

TEST_F(ToggleTest, HandlerExceptionEndsTheToggleStates)
{
    Tree->SetRootNodeCount(1);
    PVirtualNode node = Tree->GetFirstNode();
    Tree->OnExpanded = [](TBaseVirtualTree*, PVirtualNode) { throw std::runtime_error("handler"); };
    // The exception leaves ToggleNode by unwinding rather than by its normal end, so the toggling
    // flags of both the node and the tree have to be cleared on that path too.
    EXPECT_THROW(Tree->ToggleNode(node), std::runtime_error);
    EXPECT_FALSE(node->States.Contains(vsToggling));
    EXPECT_FALSE(Tree->States().Contains(tsToggling));
    Tree->OnExpanded = nullptr;
}

TEST_F(ToggleTest, AnimatedTogglesEndAsPlainOnes)
{
    struct Case {
        const char* name;
        TVTPaintOptions paint;
        TVTAnimationOptions animation;
        TVTAutoOptions autoOptions;
    };
    const Case cases[] = {
        {"simple", {}, {toAnimatedToggle}, {}},
        {"advanced, auto scroll", {}, {toAnimatedToggle, toAdvancedAnimatedToggle}, {toAutoScrollOnExpand}},
        {"children above", {toChildrenAbove}, {toAnimatedToggle}, {}},
        {"children above, advanced", {toChildrenAbove}, {toAnimatedToggle, toAdvancedAnimatedToggle},
         {toAutoScrollOnExpand}},
    };
    for (const Case& c : cases) {
        // All cases share one tree, so nodes and scroll offset left by the previous case are
        // removed before the new options are applied.
        Tree->Clear();
        Tree->SetOffsetY(0);
        Tree->SetAnimationDuration(10);
        Tree->TreeOptions().SetPaintOptions(TVTPaintOptions{toShowRoot, toShowButtons} + c.paint);
        Tree->TreeOptions().SetAnimationOptions(c.animation);
        Tree->TreeOptions().SetAutoOptions(c.autoOptions);
        Tree->SetRootNodeCount(12);
        int32_t animations = 0;
        // Counts entries into the animation state. An expansion and a collapse enter it once each,
        // hence the expected 2.
        Tree->OnStateChange = [&](TBaseVirtualTree*, TVirtualTreeStates enter, TVirtualTreeStates) {
            if (enter.Contains(tsInAnimation)) ++animations;
        };
        PVirtualNode node = Tree->GetFirstNode();
        for (int i = 0; i < 7; ++i) node = Tree->GetNextSiblingNode(node);
        // Node 7 starts at 140, so this offset puts it at 100, with rows on both sides that an
        // animation can move.
        Tree->SetOffsetY(-40);
        Application->ProcessMessages();
        Tree->ToggleNode(node);
        EXPECT_TRUE(Tree->Expanded(node)) << c.name;
        // 12 rows plus 3 children make 15 rows and 15 * 20 = 300 pixels; the collapse goes back to
        // 12 and 240. Animation options must not alter these end values.
        EXPECT_EQ(Tree->VisibleCount(), 15u) << c.name;
        EXPECT_EQ(Tree->RangeY(), 300) << c.name;
        Tree->ToggleNode(node);
        EXPECT_EQ(Tree->VisibleCount(), 12u) << c.name;
        EXPECT_EQ(Tree->RangeY(), 240) << c.name;
        EXPECT_EQ(animations, 2) << c.name;
        EXPECT_FALSE(Tree->States().Contains(tsInAnimation));
        EXPECT_CONSISTENT(*Tree);

        animations = 0;
        // The node is expanded inside the update bracket and left open, so the full collapse after
        // it has something to collapse. Neither may enter the animation state.
        Tree->BeginUpdate();
        Tree->ToggleNode(node);
        Tree->EndUpdate();
        Tree->FullCollapse();
        EXPECT_EQ(animations, 0) << c.name << ": no animation inside an update or a full collapse";
        // The counter belongs to this pass of the loop, so the handler is detached before the next
        // pass clears and refills the tree.
        Tree->OnStateChange = nullptr;
    }
}

// --- Animation steps ------------------------------------------------------------------------------------

class ToggleStepTest : public ToggleTest {
protected:
    void SetUp() override
    {
        ToggleTest::SetUp();
        // Lets pending paints finish before the tests draw straight onto the window, where a late
        // paint would cover their lines.
        Application->ProcessMessages();
        Data.Window = Tree->Handle();
        Data.DC = GetDC(Data.Window);
        Brush.reset(CreateSolidBrush(RGB(0, 0, 255)));
        // The data block borrows the raw handle; Brush keeps ownership and must outlive the
        // callbacks that use it.
        Data.Brush = Brush.get();
    }
    void TearDown() override
    {
        // The context belongs to the tree's window, so it is released before the base teardown
        // deletes the tree.
        ReleaseDC(Data.Window, Data.DC);
        ToggleTest::TearDown();
    }
    // A black line across the client area at y.
    void DrawLine(int32_t y)
    {
        // Painting everything white first removes earlier drawings, so a black pixel shows where
        // this line has moved.
        RECT all = Tree->ClientRect();
        FillRect(Data.DC, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RECT line{0, y, all.right, y + 1};
        FillRect(Data.DC, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    COLORREF Pixel(int32_t x, int32_t y) { return GetPixel(Data.DC, x, y); }

    TToggleAnimationData Data;
    TGdiHandle<HBRUSH> Brush;
};

TEST_F(ToggleStepTest, HalfScaleMovesTheSecondAreaEveryOtherPixel)
{
    DrawLine(150);
    Data.R1 = RECT{0, 0, 300, 100};
    Data.Mode1 = tsmScrollDown;
    Data.R2 = RECT{0, 100, 300, 190};
    Data.Mode2 = tsmScrollUp;
    Data.ScaleFactor = 0.5;
    const double missed[] = {0.5, 0.0, 0.5, 0.0};
    for (int32_t step = 0; step < 4; ++step) {
        // Numbering starts at 1 because step 0 would also fill the exposed strip. Each one-pixel
        // step owes the second area half a pixel: the first moves it by 0 and carries 0.5, the
        // second reaches 1.0, moves it by one pixel and carries 0. Four steps take the line from
        // 150 to 148.
        Tree->ToggleCallback(step + 1, 1, &Data);
        EXPECT_DOUBLE_EQ(Data.MissedSteps, missed[step]) << "step " << step;
    }
    EXPECT_EQ(Pixel(10, 148), RGB(0, 0, 0)) << "four pixels of the first area moved the second by two";
    EXPECT_EQ(Pixel(10, 150), RGB(255, 255, 255));

    // A step size of zero closes the animation; neither the pixels nor the carried fraction may
    // change.
    Tree->ToggleCallback(0, 0, &Data);
    EXPECT_EQ(Pixel(10, 148), RGB(0, 0, 0)) << "the closing call does nothing";
    EXPECT_DOUBLE_EQ(Data.MissedSteps, 0.0);
}

TEST_F(ToggleStepTest, SecondAreaAloneMovesByTheWholeStep)
{
    DrawLine(150);
    // With no scrolling in the first area, R1 can stay unset. The step of 4 takes the line in the
    // second area from 150 to 154.
    Data.Mode1 = tsmNoScroll;
    Data.R2 = RECT{0, 100, 300, 190};
    Data.Mode2 = tsmScrollDown;
    Tree->ToggleCallback(3, 4, &Data);
    EXPECT_EQ(Pixel(10, 154), RGB(0, 0, 0));
}

TEST_F(ToggleStepTest, FirstStepFillsTheExposedStripWithTheColumnColours)
{
    TVirtualTreeColumn* red = Tree->Header().Columns().Add();
    red->SetWidth(100);
    // The column's own colour takes effect only without coParentColor; the second column keeps the
    // option and so shows the brush colour.
    red->SetOptions(red->Options() - TVTColumnOptions{coParentColor});
    red->SetColor(RGB(255, 0, 0));
    TVirtualTreeColumn* parentColoured = Tree->Header().Columns().Add();
    parentColoured->SetWidth(100);
    parentColoured->SetOptions(parentColoured->Options() + TVTColumnOptions{coParentColor});
    DrawLine(150);
    Data.R1 = RECT{0, 0, 300, 190};
    Data.Mode1 = tsmScrollDown;
    Data.Mode2 = tsmNoScroll;
    // Scrolling down by 5 exposes the rows 0 to 4, so y = 2 lies in the strip. The x values 50 and
    // 150 fall in the first and second column, and the line arrives at 155.
    Tree->ToggleCallback(0, 5, &Data);
    EXPECT_EQ(Pixel(50, 2), RGB(255, 0, 0)) << "a column with a colour of its own";
    EXPECT_EQ(Pixel(150, 2), RGB(0, 0, 255)) << "a column in the tree's colour";
    EXPECT_EQ(Pixel(50, 155), RGB(0, 0, 0));

    // Redrawing wipes the coloured strip; otherwise the red left by step 0 would look like a fill
    // made by step 1.
    DrawLine(150);
    Tree->ToggleCallback(1, 5, &Data);
    EXPECT_EQ(Pixel(50, 2), RGB(255, 255, 255)) << "later steps fill nothing";
}

// --- Bringing into view -----------------------------------------------------------------------------------

TEST_F(ToggleTest, CenterScrollsEvenAVisibleNode)
{
    Tree->SetRootNodeCount(50);
    PVirtualNode node = Tree->GetFirstNode();
    for (int i = 0; i < 6; ++i) node = Tree->GetNextSiblingNode(node);
    ASSERT_LT(Tree->GetDisplayRect(node, NoColumn, false).bottom, Tree->ClientHeight());
    EXPECT_TRUE(Tree->ScrollIntoView(node, true));
    // Node 6 ends at 140 and was in view already. Centring puts its lower edge, not its middle, at
    // half the client height.
    EXPECT_EQ(Tree->GetDisplayRect(node, NoColumn, false).bottom, Tree->ClientHeight() / 2);
}

TEST_F(ToggleTest, HiddenNodeIsBroughtIntoViewThroughItsCollapsedParents)
{
    Tree->SetRootNodeCount(30);
    PVirtualNode parent = Tree->GetLastChildNode(nullptr);
    Tree->ToggleNode(parent);
    PVirtualNode child = Tree->GetLastChildNode(parent);
    Tree->ToggleNode(child);
    // Collapsing the parent hides the child but keeps it, so the pointer stays valid for the
    // scroll below.
    Tree->ToggleNode(parent);
    std::vector<PVirtualNode> expanded;
    // Attached after the preparing toggles, so the list holds just the expansions that
    // ScrollIntoView makes: the parent and not the child itself.
    Tree->OnExpanded = [&](TBaseVirtualTree*, PVirtualNode node) { expanded.push_back(node); };
    ChildCount = 0;
    Tree->ScrollIntoView(child, false);
    Tree->OnExpanded = nullptr;
    EXPECT_EQ(expanded, std::vector<PVirtualNode>{parent});
    EXPECT_EQ(Tree->GetDisplayRect(child, NoColumn, false).bottom, Tree->ClientHeight());
}

TEST_F(ToggleTest, NoCorrectionForAHorizontalBarThatIsNotThere)
{
    Tree->ScrollBarOptions().SetScrollBars(ssVertical);
    // Rows wider than the client area.
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
        text.assign(100, L'W');
    };
    Tree->SetRootNodeCount(50);
    Tree->UpdateScrollBars(true);
    // The rows must be too wide for the window, or there would be no reason to allow for a
    // horizontal bar. Such an allowance would leave the node above the bottom edge, which the
    // exact comparison below catches.
    ASSERT_GT(Tree->RangeX(), Tree->ClientWidth());
    PVirtualNode node = Tree->GetFirstNode();
    for (int i = 0; i < 20; ++i) node = Tree->GetNextSiblingNode(node);
    Tree->ScrollIntoView(node, false);
    EXPECT_EQ(Tree->GetDisplayRect(node, NoColumn, false).bottom, Tree->ClientHeight());
}

TEST_F(ToggleTest, ColumnIsScrolledIntoViewBesideTheFixedColumns)
{
    TVirtualTreeColumns& columns = Tree->Header().Columns();
    for (int i = 0; i < 5; ++i) columns.Add()->SetWidth(100);
    columns[0]->SetOptions(columns[0]->Options() + TVTColumnOptions{coFixed});
    Tree->UpdateScrollBars(true);
    const int32_t clientWidth = Tree->ClientWidth();

    EXPECT_TRUE(Tree->ScrollIntoView(1, false)) << "already in view, still True";
    EXPECT_EQ(Tree->EffectiveOffsetX(), 0);
    // Column 4 spans 400 to 500, so its right edge is brought to the client edge. That pushes
    // column 1 beneath the fixed column, and the next call has to bring it back to 100.
    EXPECT_TRUE(Tree->ScrollIntoView(4, false));
    EXPECT_EQ(columns[4]->Left() + 100, clientWidth);
    EXPECT_TRUE(Tree->ScrollIntoView(1, false));
    EXPECT_EQ(columns[1]->Left(), 100) << "right of the fixed column, not under it";
    // There are five columns, so index 7 names none and the answer is False.
    EXPECT_FALSE(Tree->ScrollIntoView(7, false));
}

// --- Select all and scroll bars -----------------------------------------------------------------------

TEST_F(ToggleTest, SelectAllNeedsMultiSelectAndRepaintsEvenWhenNothingIsAdded)
{
    Tree->SetRootNodeCount(4);
    Tree->ToggleNode(Tree->GetFirstNode());
    Tree->SelectAll(false);
    EXPECT_EQ(Tree->SelectedCount(), 0);

    Tree->TreeOptions().SetSelectionOptions(Tree->TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    // Collapses the node again, leaving four visible rows for the first selection. Selecting
    // everything then creates the missing children as well: 4 + 4 * 3 = 16.
    Tree->ToggleNode(Tree->GetFirstNode());
    Tree->SelectAll(true);
    EXPECT_EQ(Tree->SelectedCount(), 4) << "only the visible nodes";
    Tree->SelectAll(false);
    EXPECT_EQ(Tree->SelectedCount(), 16) << "every node, children created on the way";
    Application->ProcessMessages();
    // Clears what the earlier selections invalidated, so the invalid area found below comes from
    // the call that adds nothing.
    Validate();
    Tree->SelectAll(false);
    EXPECT_EQ(Tree->SelectedCount(), 16);
    EXPECT_TRUE(AnythingInvalid());
    EXPECT_CONSISTENT(*Tree);
}

TEST_F(ToggleTest, ScrollBarsFollowTheRangesUnlessAlwaysVisible)
{
    Tree->SetRootNodeCount(50);
    Tree->SetOffsetY(-100);
    auto style = [this] { return GetWindowLongA(Tree->Handle(), GWL_STYLE); };
    EXPECT_TRUE(style() & WS_VSCROLL);
    // Two rows need 40 pixels and fit, so the bar goes and the old offset of -100 has to return to
    // 0; otherwise the rows would stay scrolled out of view.
    Tree->SetRootNodeCount(2);
    Tree->UpdateScrollBars(true);
    EXPECT_FALSE(style() & WS_VSCROLL);
    EXPECT_EQ(Tree->OffsetY(), 0);

    Tree->ScrollBarOptions().SetAlwaysVisible(true);
    Tree->UpdateScrollBars(true);
    EXPECT_TRUE(style() & WS_VSCROLL);
    EXPECT_TRUE(style() & WS_HSCROLL);
    SCROLLBARINFO info{};
    // GetScrollBarInfo fails unless the size is set beforehand. Element 0 of rgstate describes the
    // bar as a whole.
    info.cbSize = sizeof(info);
    GetScrollBarInfo(Tree->Handle(), OBJID_VSCROLL, &info);
    EXPECT_TRUE(info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE) << "shown, but disabled";
}

TEST_F(ToggleTest, WithoutColumnsTheWidestRowInViewGivesTheHorizontalRange)
{
    // Short top-level texts, children far wider than the client area.
    Tree->OnGetText = [](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = sender->GetNodeLevel(node) == 0 ? L"Node" : std::wstring(60, L'W');
    };
    Tree->SetRootNodeCount(3);
    Tree->UpdateScrollBars(true);
    auto horizontalBar = [this] { return (GetWindowLongA(Tree->Handle(), GWL_STYLE) & WS_HSCROLL) != 0; };
    const int32_t narrow = Tree->RangeX();
    EXPECT_GT(narrow, 0);
    EXPECT_LT(narrow, Tree->ClientWidth());
    EXPECT_FALSE(horizontalBar());

    PVirtualNode first = Tree->GetFirstNode();
    Tree->ToggleNode(first);
    // The wide children are now in view and set the range. Scrolling right before the collapse
    // gives the last check an offset that really has to be reset.
    EXPECT_GT(Tree->RangeX(), Tree->ClientWidth());
    EXPECT_TRUE(horizontalBar());
    SendMessageA(Tree->Handle(), WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_GT(Tree->EffectiveOffsetX(), 0);

    Tree->ToggleNode(first);
    EXPECT_EQ(Tree->RangeX(), narrow);
    EXPECT_FALSE(horizontalBar());
    EXPECT_EQ(Tree->OffsetX(), 0);
}

TEST_F(ToggleTest, DuringAnUpdateRangesFollowButTheBarsStay)
{
    Tree->SetRootNodeCount(2);
    Tree->UpdateScrollBars(true);
    Tree->BeginUpdate();
    Tree->SetRootNodeCount(50);
    // Inside the bracket the range is already 50 * 20 = 1000, while the window style still lacks
    // the bar; EndUpdate brings it in.
    Tree->UpdateVerticalScrollBar(true);
    EXPECT_EQ(Tree->RangeY(), 1000);
    EXPECT_FALSE(GetWindowLongA(Tree->Handle(), GWL_STYLE) & WS_VSCROLL);
    Tree->EndUpdate();
    EXPECT_TRUE(GetWindowLongA(Tree->Handle(), GWL_STYLE) & WS_VSCROLL);
}

} // namespace
