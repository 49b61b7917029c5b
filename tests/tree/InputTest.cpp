// Mouse and keyboard on real tree windows: hit tests, clicks that focus and select, hot tracking,
// check boxes, row-height tracking, key navigation through the hex grid and the incremental search.
#include "InputTestSupport.h"

#include <algorithm>

namespace {

// --- Hit testing -----------------------------------------------------------------------------------------

class HitTestTest : public HexGridFixture {};

TEST_F(HitTestTest, PointsFindRowsColumnsAndCellParts)
{
    const POINT label = CellPoint(3, 5);
    const POINT beside = CellPoint(3, 5, true);
    struct Case {
        POINT p;
        uint32_t row;   // UINT32_MAX: no node
        TColumnIndex column;
        TVTHitPositions positions;
    };
    // The content ends at the wider of client area and columns. The boundary itself, x equal to
    // width, still finds row 3 but no valid column; one pixel further counts as right of the tree
    // and finds no node.
    const int32_t width = std::max(Grid->ClientWidth(), Grid->RangeX());
    for (const Case& c : {Case{label, 3, 5, {hpOnRow, hpOnLabel}},
                          Case{beside, 3, 5, {hpOnRow, hpRightOfLabel}},
                          Case{POINT{-1, label.y}, UINT32_MAX, NoColumn, {hpToLeft}},
                          Case{POINT{10, -1}, UINT32_MAX, NoColumn, {hpAbove}},
                          Case{POINT{width, label.y}, 3, InvalidColumn, {hpNowhere}},
                          Case{POINT{width + 1, label.y}, UINT32_MAX, NoColumn, {hpToRight}}}) {
        TVTHitTestResult hit;
        Grid->GetHitTestInfoAt(c.p.x, c.p.y, true, hit);
        EXPECT_EQ(hit.Node ? hit.Node->Index : UINT32_MAX, c.row) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hit.Column, c.column) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hit.Positions, c.positions) << c.p.x << "," << c.p.y;
    }
}

TEST_F(HitTestTest, BelowTheLastRowIsNowhere)
{
    Grid->SetRootNodeCount(3);
    TVTHitTestResult hit;
    // Three rows of 18 pixels end at y 54, so y 59 lies five pixels below the last row.
    Grid->GetHitTestInfoAt(100, 3 * 18 + 5, true, hit);
    EXPECT_EQ(hit.Node, nullptr);
    EXPECT_EQ(hit.Positions, TVTHitPositions{hpNowhere});
}

TEST_F(HitTestTest, ScrolledPointsFindTheRowsNowUnderThem)
{
    SendMessageA(Grid->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    SendMessageA(Grid->Handle(), WM_HSCROLL, SB_LINERIGHT, 0);
    TVTHitTestResult hit;
    // OffsetX is zero or negative, so adding it turns a position in the content into a client
    // position. The point stays just inside the text of column 1 however far the line scroll went.
    Grid->GetHitTestInfoAt(80 + Grid->Margin() + 2 + Grid->OffsetX(), 1, true, hit);
    ASSERT_TRUE(hit.Node);
    // The division drops the part of a row that is scrolled away. With an offset of -200 it gives
    // 11, and row 11, from 198 to 215, is indeed the one at the top.
    EXPECT_EQ(hit.Node->Index, static_cast<uint32_t>(-Grid->OffsetY() / 18));
    EXPECT_EQ(hit.Column, 1);
    EXPECT_TRUE(hit.Positions.Contains(hpOnLabel));
}

// --- Clicks in the hex grid -----------------------------------------------------------------------------

class HexClickTest : public HexGridFixture {};

TEST_F(HexClickTest, AClickOnAByteCellFocusesItsRowAndColumn)
{
    std::vector<std::string> log;
    Grid->OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column) {
        log.push_back("changed " + std::to_string(node->Index) + "/" + std::to_string(column));
    };
    const POINT p = CellPoint(7, 5);
    Click(*Grid, p.x, p.y);
    EXPECT_EQ(FocusedRow(), 7u);
    EXPECT_EQ(Grid->FocusedColumn(), 5);
    EXPECT_TRUE(Grid->Selected(Grid->FocusedNode()));
    EXPECT_EQ(Grid->SelectedCount(), 1);
    EXPECT_TRUE(Grid->Focused());
    // Row and column both change with this click, yet they are reported together in a single event
    // that already carries the new pair.
    EXPECT_THAT(log, testing::ElementsAre("changed 7/5"));

    const POINT q = CellPoint(9, 22);
    Click(*Grid, q.x, q.y);
    EXPECT_EQ(FocusedRow(), 9u);
    EXPECT_EQ(Grid->FocusedColumn(), 22);
    EXPECT_EQ(Grid->SelectedCount(), 1);
}

TEST_F(HexClickTest, AClickBesideTheTextKeepsTheColumnAndRefusedColumnsAreNeverFocused)
{
    Click(*Grid, CellPoint(2, 5).x, CellPoint(2, 5).y);
    // This click in row 4 misses the text, and the later one in row 6 hits a column that refuses
    // the focus. The row is checked once, after both: it is still 2, so neither click moved it.
    const POINT beside = CellPoint(4, 8, true);
    Click(*Grid, beside.x, beside.y);
    EXPECT_EQ(Grid->FocusedColumn(), 5);

    const POINT address = CellPoint(6, 0);
    Click(*Grid, address.x, address.y);
    EXPECT_EQ(FocusedRow(), 2u);
    EXPECT_EQ(Grid->FocusedColumn(), 5);
}

TEST_F(HexClickTest, AClickOnTheFocusedCellFiresNoFocusEvents)
{
    const POINT p = CellPoint(3, 3);
    Click(*Grid, p.x, p.y);
    int32_t events = 0;
    // The handlers are attached after the first click, so the counter holds only what the second
    // click on the same cell causes.
    Grid->OnFocusChanging = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex, bool&) {
        ++events;
    };
    Grid->OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex) { ++events; };
    Click(*Grid, p.x, p.y);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(FocusedRow(), 3u);
}

// Moving the focus to another cell of the focused row repaints the old and the new column only.
TEST_F(HexClickTest, AnotherCellOfTheFocusedRowRepaintsItsOldAndNewColumnOnly)
{
    const POINT p = CellPoint(3, 3);
    Click(*Grid, p.x, p.y);
    // Paints what the first click invalidated. Without this the update region read below would
    // still contain it, and the columns that must stay untouched could not be told apart.
    UpdateWindow(Grid->Handle());
    const POINT q = CellPoint(3, 5);
    Click(*Grid, q.x, q.y);
    ASSERT_EQ(Grid->FocusedColumn(), 5);
    const TGdiHandle<HRGN> region(CreateRectRgn(0, 0, 0, 0));
    // GetUpdateRgn copies into a region that must already exist, hence the empty one created
    // above. FALSE leaves the background unerased.
    GetUpdateRgn(Grid->Handle(), region.get(), FALSE);
    const auto repainted = [&](uint32_t row, TColumnIndex column) {
        const POINT c = CellPoint(row, column);
        return PtInRegion(region.get(), c.x, c.y) != 0;
    };
    // Row 10 was not clicked, but the old and new columns are invalidated over their height, so it
    // is affected too. Column 4 between them stays out of the region even in the clicked row.
    EXPECT_TRUE(repainted(10, 3));
    EXPECT_TRUE(repainted(10, 5));
    EXPECT_FALSE(repainted(3, 4));
    EXPECT_FALSE(repainted(10, 20));
}

// Focusing a node and a column together: a column that refuses the focus leaves the focused
// column while the node moves; a change OnFocusChanging refuses moves neither and reports nothing.
TEST_F(HexClickTest, ANodeAndAColumnAreFocusedTogetherOrNotAtAll)
{
    TVirtualTreeColumn& refusing = *Grid->Header().Columns()[7];
    refusing.SetOptions(refusing.Options() - TVTColumnOptions{coAllowFocus});
    std::vector<std::string> log;
    Grid->OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column) {
        log.push_back(std::to_string(node->Index) + "/" + std::to_string(column));
    };
    // Focuses row 2, column 5. The next call asks for row 4 and the refusing column 7, which moves
    // the row and keeps the column, so the log reads "2/5" and then "4/5".
    Grid->SetFocusedNodeAndColumn(Grid->NodeAt(2), 5);
    Grid->SetFocusedNodeAndColumn(Grid->NodeAt(4), 7);
    EXPECT_EQ(FocusedRow(), 4u);
    EXPECT_EQ(Grid->FocusedColumn(), 5);
    Grid->OnFocusChanging = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex, bool& allowed) {
        allowed = false;
    };
    // The handler above now turns the change down as a whole: row 6 and column 9 are both dropped
    // and no third entry reaches the log.
    Grid->SetFocusedNodeAndColumn(Grid->NodeAt(6), 9);
    EXPECT_EQ(FocusedRow(), 4u);
    EXPECT_EQ(Grid->FocusedColumn(), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"2/5", "4/5"}));
}

// A tree that stops focusing cells gives the focus back to its main column and repaints.
TEST_F(HexClickTest, DroppingExtendedFocusReturnsTheFocusToTheMainColumn)
{
    const POINT p = CellPoint(3, 5);
    Click(*Grid, p.x, p.y);
    ASSERT_EQ(Grid->FocusedColumn(), 5);
    // Clears the pending painting from the click, so that the update area found at the end must
    // come from the changed option.
    UpdateWindow(Grid->Handle());
    Grid->TreeOptions().SetSelectionOptions(Grid->TreeOptions().SelectionOptions() - TVTSelectionOptions{toExtendedFocus});
    EXPECT_EQ(Grid->FocusedColumn(), Grid->Header().MainColumn());
    EXPECT_TRUE(GetUpdateRect(Grid->Handle(), nullptr, FALSE));
}

// --- A navigation list: one column, full-row selection, hot tracking ---------------------------------------

class ListTest : public FormFixture {
protected:
    // Six rows of 18 pixels end at y 108 in a tree 200 high, which leaves free space below them
    // for tests that press outside the rows. The column is 180 wide, so x values such as 150 lie
    // inside it but beside the text.
    void SetUp() override
    {
        FormFixture::SetUp();
        List = new TInputTree(Form);
        List->SetParent(Form);
        List->SetBounds(0, 0, 200, 200);
        List->Header().Columns().Add()->SetWidth(180);
        // Replaces the whole set, so full-row selection is the one selection option on. The paint
        // options in the next statement are instead added to those already there.
        List->TreeOptions().SetSelectionOptions({toFullRowSelect});
        List->TreeOptions().SetPaintOptions(List->TreeOptions().PaintOptions() + TVTPaintOptions{toHotTrack});
        List->SetRootNodeCount(6);
        // The tests send messages straight to the window, so it must exist before they begin.
        List->HandleNeeded();
    }

    // Sends the message without moving the real cursor. A test whose result depends on the
    // cursor's actual position has to set that as well.
    void Move(int32_t x, int32_t y) { SendMessageA(List->Handle(), WM_MOUSEMOVE, 0, PointParam(x, y)); }

    TInputTree* List = nullptr;
};

TEST_F(ListTest, AClickAnywhereOnARowFocusesAndSelectsItAskingFirst)
{
    std::vector<std::string> log;
    List->OnFocusChanging = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode node, TColumnIndex, TColumnIndex,
                                bool&) { log.push_back("changing " + std::to_string(node->Index)); };
    List->OnFocusChanged = [&](TBaseVirtualTree* tree, PVirtualNode node, TColumnIndex) {
        log.push_back("changed " + std::to_string(node->Index) + (tree->Selected(node) ? " selected" : ""));
    };
    // y 41 lies in row 2, which covers 36 to 53. The change is asked for first, and by the time it
    // is reported the node is already selected.
    Click(*List, 150, 2 * 18 + 5);
    EXPECT_THAT(log, testing::ElementsAre("changing 2", "changed 2 selected"));
    log.clear();
    // Another point of the same row, at y 45. The row has the focus already, so not even the
    // question is asked again.
    Click(*List, 120, 2 * 18 + 9);
    EXPECT_TRUE(log.empty());
}

TEST_F(ListTest, HotTrackingFollowsRowsAndEndsWhenTheMouseLeaves)
{
    std::vector<std::pair<PVirtualNode, PVirtualNode>> changes;
    List->OnHotChange = [&](TBaseVirtualTree*, PVirtualNode from, PVirtualNode to) { changes.emplace_back(from, to); };
    // The first two moves stay in row 0, although far apart, and count as one change. y 20 lies in
    // row 1 and brings the second.
    Move(170, 5);
    Move(20, 10);
    Move(100, 20);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].second, List->NodeAt(0));
    EXPECT_EQ(changes[1].second, List->NodeAt(1));
    EXPECT_EQ(List->HotNode(), List->NodeAt(1));
    // Leaving is reported as a change from the last hot node to none, so a handler can undo its
    // highlight from this event alone.
    SendMessageA(List->Handle(), WM_MOUSELEAVE, 0, 0);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].first, List->NodeAt(1));
    EXPECT_EQ(changes[2].second, nullptr);
    EXPECT_EQ(List->HotNode(), nullptr);
}

TEST_F(ListTest, WithoutFullRowSelectionTheSpaceBesideTheTextIsNotHot)
{
    List->TreeOptions().SetSelectionOptions({});
    std::vector<PVirtualNode> hot;
    List->OnHotChange = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode to) { hot.push_back(to); };
    // The text starts behind the margin and the root level's indent of 18; two more pixels put the
    // point on it. At x 150 the mouse is still over row 0, yet without full-row selection the node
    // stops being hot.
    Move(List->Margin() + 18 + 2, 5);
    Move(150, 5);
    EXPECT_THAT(hot, testing::ElementsAre(List->NodeAt(0), nullptr));
}

TEST_F(ListTest, ADoubleClickTogglesANodeWithChildren)
{
    PVirtualNode node = List->NodeAt(0);
    // Children are what the double click can show or hide. The first one expands the node and the
    // second, at the same point, collapses it.
    List->SetChildCount(node, 3);
    SendMessageA(List->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(100, 5));
    EXPECT_TRUE(List->Expanded(node));
    SendMessageA(List->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(100, 5));
    EXPECT_FALSE(List->Expanded(node));
}

TEST_F(ListTest, ARightClickSelectsOnlyWhenAsked)
{
    SendMessageA(List->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(100, 5));
    SendMessageA(List->Handle(), WM_RBUTTONUP, 0, PointParam(100, 5));
    EXPECT_EQ(List->FocusedNode(), nullptr);
    // Setting the options replaces the set, so full-row selection has to be named again. Without
    // it x 100 would be beside the text instead of on the node's row.
    List->TreeOptions().SetSelectionOptions({toFullRowSelect, toRightClickSelect});
    SendMessageA(List->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(100, 5));
    SendMessageA(List->Handle(), WM_RBUTTONUP, 0, PointParam(100, 5));
    EXPECT_EQ(List->FocusedNode(), List->NodeAt(0));
}

// --- Check boxes ------------------------------------------------------------------------------------------

class CheckInputTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        List->TreeOptions().SetMiscOptions(List->TreeOptions().MiscOptions() + TVTMiscOptions{toCheckSupport});
        Node = List->NodeAt(1);
        List->SetCheckType(Node, ctCheckBox);
        // The box follows the margin and the root level's indent, and 3 more pixels reach into it.
        // A margin of 4 and an indent of 18 give x 25. The checked node is row 1, hence the y of
        // 18 + 5 in the tests below.
        CheckX = List->Margin() + static_cast<int32_t>(List->Indent()) + 3;
    }

    PVirtualNode Node = nullptr;
    int32_t CheckX = 0;
};

TEST_F(CheckInputTest, APressAndReleaseOnTheBoxChecksIt)
{
    SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(CheckX, 18 + 5));
    // The press only shows the box as pressed; the new state is taken on release. That gives the
    // user a chance to let go somewhere else.
    EXPECT_EQ(List->CheckState(Node), csUncheckedPressed);
    SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(CheckX, 18 + 5));
    EXPECT_EQ(List->CheckState(Node), csCheckedNormal);
}

TEST_F(CheckInputTest, AReleaseOutsideTheRowLeavesTheStateAndTheDisabledNodeIgnoresPresses)
{
    SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(CheckX, 18 + 5));
    // y 77 is in row 4, away from the pressed box. The pressed look must go and the node return to
    // plain unchecked, not stay half pressed.
    SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(CheckX, 4 * 18 + 5));
    EXPECT_EQ(List->CheckState(Node), csUncheckedNormal);
    Node->States.Include(vsDisabled);
    SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(CheckX, 18 + 5));
    EXPECT_EQ(List->CheckState(Node), csUncheckedNormal);
    // Completes the press on the disabled node, so that presses and releases stay paired.
    SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(CheckX, 18 + 5));
}

TEST_F(CheckInputTest, ABoxWhoseNodeIsDeletedWhilePressedChecksNothingOnRelease)
{
    SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(CheckX, 18 + 5));
    // Makes sure the press is really waiting for its release; otherwise the deletion below would
    // have nothing to cancel and the test would prove nothing.
    ASSERT_TRUE(List->States().Contains(tsMouseCheckPending));
    List->DeleteNode(Node);
    // A new node in the same row, likely in the same memory, with a box of its own.
    PVirtualNode added = List->AddChild(nullptr);
    // AddChild puts the node at the end. Moved behind row 0, it lies in row 1 again, just where
    // the release will come.
    List->MoveTo(added, List->NodeAt(0), amInsertAfter, false);
    List->SetCheckType(added, ctCheckBox);
    // The deletion itself must drop the pending check. If the state survived, the release could
    // act on a node that no longer exists or on the new one that took its place.
    EXPECT_FALSE(List->States().Contains(tsMouseCheckPending));
    SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(CheckX, 18 + 5));
    EXPECT_EQ(List->CheckState(added), csUncheckedNormal);
    EXPECT_CONSISTENT(*List);
}

TEST_F(CheckInputTest, TheSpaceKeyChecksTheFocusedNodeOnRelease)
{
    List->SetFocusedNode(Node);
    const UINT scan = MapVirtualKeyA(VK_SPACE, MAPVK_VK_TO_VSC);
    // The low word holds a repeat count of 1, and the scan code starts at bit 16, as in a real key
    // message.
    SendMessageA(List->Handle(), WM_KEYDOWN, VK_SPACE, static_cast<LPARAM>(1 | (scan << 16)));
    EXPECT_EQ(List->CheckState(Node), csUncheckedPressed);
    // The two top bits mark a key that was down and is now being released, as Windows sets them
    // for WM_KEYUP.
    SendMessageA(List->Handle(), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
    EXPECT_EQ(List->CheckState(Node), csCheckedNormal);

    // The node is checked by now, so this press would uncheck it on release. The Down key comes in
    // between: the node returns to its normal checked look and nothing waits for the Space key any
    // more.
    SendMessageA(List->Handle(), WM_KEYDOWN, VK_SPACE, static_cast<LPARAM>(1 | (scan << 16)));
    PressKey(*List, VK_DOWN);   // another key abandons the check
    EXPECT_EQ(List->CheckState(Node), csCheckedNormal);
    EXPECT_FALSE(List->States().Contains(tsKeyCheckPending));
}

// --- Context menus, the wheel and dragging by itself ------------------------------------------------------

TEST_F(ListTest, ARightClickShowsThePopupMenuOrElseWhatOnGetPopupMenuAnswers)
{
    TClosingMenu own, asked;
    std::vector<PVirtualNode> askedFor;
    List->OnGetPopupMenu = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, const POINT&, bool&,
                               TPopupMenu*& menu) {
        askedFor.push_back(node);
        menu = &asked;
    };
    auto rightClick = [&](int32_t y) {
        SendMessageA(List->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(50, y));
        SendMessageA(List->Handle(), WM_RBUTTONUP, 0, PointParam(50, y));
    };
    // y 23 is in row 1. With no menu set on the tree, the handler is asked once, for that node,
    // and the menu it supplies is the one shown.
    rightClick(18 + 5);
    EXPECT_EQ(asked.Shown, 1);
    EXPECT_EQ(askedFor, std::vector<PVirtualNode>{List->NodeAt(1)});
    EXPECT_EQ(asked.PopupComponent, List);

    List->SetPopupMenu(&own);
    EXPECT_TRUE(List->HasPopupMenu(nullptr, NoColumn, POINT{}));
    askedFor.clear();
    // Now the tree has its own menu. It is shown without asking the handler, so the other menu's
    // count stays at 1 from the first click.
    rightClick(2 * 18 + 5);
    EXPECT_EQ(own.Shown, 1);
    EXPECT_EQ(asked.Shown, 1) << "the tree's own menu wins";
    EXPECT_TRUE(askedFor.empty());
    // The menu is a local variable, so the tree has to let go of it before the test ends.
    List->SetPopupMenu(nullptr);
}

TEST_F(ListTest, ARightReleaseEndsARubberBandWhenThePopupMenuWillShow)
{
    // Without full-row selection a drag over free space draws a rubber band. The press at y 150 is
    // below the last row, which ends at 108, and the move to y 30 takes the band up across the
    // rows.
    List->TreeOptions().SetSelectionOptions({toMultiSelect});
    TClosingMenu menu;
    for (const bool withMenu : {false, true}) {
        List->SetPopupMenu(withMenu ? &menu : nullptr);
        // From below the rows up over them.
        SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(150, 150));
        SendMessageA(List->Handle(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(120, 30));
        ASSERT_TRUE(List->IsMouseSelecting()) << withMenu;
        // The left button is still held, as the flag says. Without a menu the band goes on until
        // the left release; with one it must end now, since the menu is about to take over the
        // mouse.
        SendMessageA(List->Handle(), WM_RBUTTONUP, MK_LBUTTON, PointParam(120, 30));
        EXPECT_EQ(List->IsMouseSelecting(), !withMenu) << withMenu;
        SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(120, 30));
        EXPECT_FALSE(List->IsMouseSelecting());
    }
    // The loop runs twice but the menu is attached in one round, so it is shown once.
    EXPECT_EQ(menu.Shown, 1);
    List->SetPopupMenu(nullptr);
}

TEST_F(ListTest, AnOnMouseWheelHandlerThatTakesTheWheelKeepsTheTreeStill)
{
    // A hundred rows need 1800 pixels in a tree 200 high, so there is something to scroll when the
    // handler lets the wheel through.
    List->SetRootNodeCount(100);
    bool take = true;
    int32_t wheels = 0;
    List->OnMouseWheel = [&](TObject*, TShiftState, int32_t, POINT, bool& handled) {
        ++wheels;
        handled = take;
    };
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages sent here, so the
    // client point has to be converted.
    const POINT screen = List->ClientToScreen(POINT{50, 50});
    auto wheel = [&] {
        // The high word holds the turn: -120 is one notch towards the user. The cast to WORD keeps
        // its bits without spilling into the low word.
        SendMessageA(List->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), PointParam(screen.x, screen.y));
    };
    wheel();
    EXPECT_EQ(List->OffsetY(), 0);
    take = false;
    wheel();
    // Scrolling down makes the offset negative. The handler ran both times, so the difference
    // comes from its answer and not from being skipped.
    EXPECT_LT(List->OffsetY(), 0);
    EXPECT_EQ(wheels, 2);
}

TEST_F(ListTest, WithAutomaticDraggingAPressOnARowPreparesADragWithoutAsking)
{
    int32_t asked = 0;
    List->OnDragAllowed = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) {
        ++asked;
        allowed = false;
    };
    // Full-row selection makes the whole row a cell: only a full-row drag starts there.
    List->TreeOptions().SetMiscOptions(List->TreeOptions().MiscOptions() + TVTMiscOptions{toFullRowDrag});
    // In manual mode the handler is asked and refuses, so no drag is prepared. In automatic mode
    // the same press prepares one although the handler would refuse, because it is not consulted.
    // The release without a move ends each round before a drag starts.
    for (const TDragMode mode : {dmManual, dmAutomatic}) {
        List->SetDragMode(mode);
        SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(50, 18 + 5));
        EXPECT_EQ(List->States().Contains(tsOLEDragPending), mode == dmAutomatic);
        SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(50, 18 + 5));
    }
    EXPECT_EQ(asked, 1) << "only the manual mode asks";
}

TEST_F(ListTest, F1AsksTheHelpOfTheFocusedNodeItsParentsThenTheTreeAndItsWindow)
{
    PVirtualNode parent = List->NodeAt(0);
    List->SetChildCount(parent, 1);
    List->ToggleNode(parent);
    List->SetFocusedNode(parent->FirstChild);
    std::vector<int32_t> shown;
    Application->OnHelp = [&](int32_t context) {
        shown.push_back(context);
        return true;
    };
    Form->SetHelpContext(55);
    PressKey(*List, VK_F1);
    // The form already has a help context at this point, so the empty list shows that F1 depends
    // on the handler being there, not on a context being available.
    EXPECT_TRUE(shown.empty()) << "without OnGetHelpContext F1 does nothing";

    std::vector<PVirtualNode> asked;
    int32_t parentsContext = 7;
    List->OnGetHelpContext = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, int32_t& context) {
        asked.push_back(node);
        EXPECT_EQ(column, 0);
        // For the child the context is left as it came in, which sends the search on to the
        // parent. The parent answers 7, so the search stops there and the tree and form are not
        // used.
        if (node == parent) context = parentsContext;
    };
    PressKey(*List, VK_F1);
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{parent->FirstChild, parent}));
    // With 0 the parent no longer has an answer. The tree has no context yet, so the form's 55 is
    // used; once the tree gets 9 that comes before the form's. Together with the first key this
    // gives 7, 55, 9.
    parentsContext = 0;
    PressKey(*List, VK_F1);
    List->SetHelpContext(9);
    PressKey(*List, VK_F1);
    EXPECT_EQ(shown, (std::vector<int32_t>{7, 55, 9}));
    Application->OnHelp = nullptr;
}

// --- Row-height tracking ----------------------------------------------------------------------------------

TEST_F(ListTest, DraggingALowerRowEdgeResizesTheRowButNeverBelowOnePixel)
{
    List->TreeOptions().SetMiscOptions(List->TreeOptions().MiscOptions() + TVTMiscOptions{toNodeHeightResize});
    List->Header().Columns()[0]->SetOptions(List->Header().Columns()[0]->Options() + TVTColumnOptions{coFixed});
    PVirtualNode row = List->NodeAt(1);
    // Row 1 covers y 18 to 35, so 35 is its last pixel, the edge that can be dragged.
    const int32_t edge = 2 * 18 - 1;
    SendMessageA(List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(50, edge));
    EXPECT_TRUE(List->States().Contains(tsNodeHeightTrackPending));
    // The height is the distance from the row's top at 18 to the mouse, not the old height plus
    // the movement: y 45 gives 27, not 28. Positions at or above the top would give zero or less
    // and are held at 1. The last pair shows that the row grows again afterwards.
    for (const auto& [y, height] : {std::pair{edge + 10, edge + 10 - 18}, std::pair{18 + 40, 40}, std::pair{18 + 5, 5},
                                    std::pair{10, 1}, std::pair{-30, 1}, std::pair{18 + 30, 30}}) {
        SendMessageA(List->Handle(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(50, y));
        EXPECT_EQ(List->GetNodeHeight(row), static_cast<uint32_t>(height)) << "y " << y;
    }
    SendMessageA(List->Handle(), WM_LBUTTONUP, 0, PointParam(50, 18 + 30));
    EXPECT_FALSE(List->States().Contains(tsNodeHeightTracking));
}

// --- Rubber band -------------------------------------------------------------------------------------------

class RubberBandTest : public FormFixture {};

TEST_F(RubberBandTest, InAHorizontallyScrolledGridItSelectsTheRowsWhoseTextItCrosses)
{
    auto* grid = new TInputTree(Form);
    grid->SetParent(Form);
    grid->SetBounds(0, 0, 250, 200);
    // The columns are 500 pixels wide together in a tree 250 wide, so it can scroll sideways,
    // which the test depends on.
    for (const int32_t width : {100, 200, 200}) grid->Header().Columns().Add()->SetWidth(width);
    grid->TreeOptions().SetSelectionOptions({toMultiSelect});
    // Fixes the text width at 50, so the limits worked out below do not depend on the font.
    grid->ContentWidth = 50;
    grid->SetRootNodeCount(6);
    grid->HandleNeeded();
    grid->SetOffsetX(-60);
    // The effective offset is the positive distance scrolled: client x plus 60 is tree x. Every
    // number in the cases relies on it, so the test stops here if it differs.
    ASSERT_EQ(grid->EffectiveOffsetX(), 60);
    // The main column lies at tree x 0 to 100; its text, behind the root level's indent and the
    // margin, at 22 to 72, or mirrored at 28 to 78. The band runs from client x 150 (tree x 210)
    // leftwards over rows 1 to 3.
    struct Case {
        bool rightToLeft;
        int32_t toX;
        // Client x 10 is tree x 70, inside the text that ends at 72, while 15 is 75 and misses it.
        // Mirrored, the text ends at 78, so 15 now touches it and 20, tree x 80, does not.
        const char* selected;
    } const cases[] = {{false, 10, "1 2 3"}, {false, 15, ""}, {true, 15, "1 2 3"}, {true, 20, ""}};
    for (const Case& c : cases) {
        TVirtualTreeColumn& main = *grid->Header().Columns()[0];
        main.SetBiDiMode(c.rightToLeft ? bdRightToLeft : bdLeftToRight);
        main.SetAlignment(c.rightToLeft ? taRightJustify : taLeftJustify);
        // Removes the rows chosen in the previous case, so that a band which misses the text must
        // leave an empty selection.
        grid->ClearSelection();
        SendMessageA(grid->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(150, 18 + 9));
        // The press was at y 27 in the middle of row 1, and this move goes to y 63 in row 3. The
        // band therefore covers part of three rows.
        SendMessageA(grid->Handle(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(c.toX, 3 * 18 + 9));
        SendMessageA(grid->Handle(), WM_LBUTTONUP, 0, PointParam(c.toX, 3 * 18 + 9));
        std::string selected;
        for (PVirtualNode node = grid->GetFirstNode(); node; node = grid->GetNextNode(node))
            if (grid->Selected(node)) selected += (selected.empty() ? "" : " ") + std::to_string(node->Index);
        EXPECT_EQ(selected, c.selected) << "right to left " << c.rightToLeft << ", to x " << c.toX;
    }
}

// --- Keys in the hex grid -----------------------------------------------------------------------------------

class HexKeyTest : public HexGridFixture {
protected:
    // The click focuses and selects row 0, column 5, which is where the key tests begin.
    void SetUp() override
    {
        HexGridFixture::SetUp();
        const POINT p = CellPoint(0, 5);
        Click(*Grid, p.x, p.y);
    }
    // Subtracting 1 before dividing matters when rows fill the client area exactly: a height of
    // 180 gives 9 rows, not 10, and 181 gives 10.
    uint32_t RowsPerPage() const
    {
        // The page walk stops before the rows it covers reach the client height.
        return static_cast<uint32_t>((Grid->ClientHeight() - 1) / 18);
    }
};

TEST_F(HexKeyTest, KeysMoveTheFocusAndScrollItIntoView)
{
    const uint32_t page = RowsPerPage();
    struct Step {
        WORD key;
        std::initializer_list<int> modifiers;
        uint32_t row;
        TColumnIndex column;
    };
    const uint32_t last = Rows - 1;
    // The steps build on each other, so their order matters. Two page downs from row 1 reach 1 + 2
    // * page, and one page up returns to 1 + page. Past the last or first row the focus stays put,
    // and Left and Right do not change the column.
    for (const Step& s : {Step{VK_DOWN, {}, 1, 5}, Step{VK_DOWN, {}, 2, 5}, Step{VK_UP, {}, 1, 5},
                          Step{VK_NEXT, {}, 1 + page, 5}, Step{VK_NEXT, {}, 1 + 2 * page, 5},
                          Step{VK_PRIOR, {}, 1 + page, 5}, Step{VK_END, {}, last, 5}, Step{VK_DOWN, {}, last, 5},
                          Step{VK_NEXT, {}, last, 5}, Step{VK_HOME, {}, 0, 5}, Step{VK_UP, {}, 0, 5},
                          Step{VK_LEFT, {}, 0, 5}, Step{VK_RIGHT, {}, 0, 5}}) {
        PressKey(*Grid, s.key, s.modifiers);
        EXPECT_EQ(FocusedRow(), s.row) << "key " << s.key;
        EXPECT_EQ(Grid->FocusedColumn(), s.column) << "key " << s.key;
        EXPECT_TRUE(FocusedRowInView()) << "key " << s.key;
        // The selection follows the focus: the old row is left and the new one is the single
        // selected node after each key.
        EXPECT_EQ(Grid->SelectedCount(), 1);
        EXPECT_TRUE(Grid->Selected(Grid->FocusedNode()));
    }
}

TEST_F(HexKeyTest, CtrlKeysScrollWithoutMovingTheFocus)
{
    PressKey(*Grid, VK_END, {VK_CONTROL});
    EXPECT_EQ(FocusedRow(), 0u);
    // The lowest scroll position is the client height minus the content height, for example 200 -
    // 1800 = -1600. The focus stays in row 0, now out of view.
    EXPECT_EQ(Grid->OffsetY(), Grid->ClientHeight() - Grid->RangeY());
    PressKey(*Grid, VK_HOME, {VK_CONTROL});
    EXPECT_EQ(Grid->OffsetY(), 0);
    EXPECT_EQ(Grid->OffsetX(), 0);
    PressKey(*Grid, VK_DOWN, {VK_CONTROL});
    EXPECT_EQ(Grid->OffsetY(), -18);
    PressKey(*Grid, VK_NEXT, {VK_CONTROL});
    // A page scrolls by the full client height, even when that is no multiple of 18. This differs
    // from moving the focus by a page, which goes by whole rows.
    EXPECT_EQ(Grid->OffsetY(), -18 - Grid->ClientHeight());
    EXPECT_EQ(FocusedRow(), 0u);
}

TEST_F(HexKeyTest, TabWalksTheCellsThatAllowFocus)
{
    Grid->SetWantTabs(true);
    PressKey(*Grid, VK_TAB);
    EXPECT_EQ(Grid->FocusedColumn(), 6);
    PressKey(*Grid, VK_TAB, {VK_SHIFT});
    EXPECT_EQ(Grid->FocusedColumn(), 5);
    const POINT p = CellPoint(0, 16);
    Click(*Grid, p.x, p.y);
    PressKey(*Grid, VK_TAB);
    // From column 16 the walk passes over 17 and lands on 18.
    EXPECT_EQ(Grid->FocusedColumn(), 18);   // the spacer refuses
    const POINT q = CellPoint(0, 33);
    Click(*Grid, q.x, q.y);
    PressKey(*Grid, VK_TAB);
    // Column 33 is the last one that can take the focus, so Tab goes on in the next row.
    EXPECT_EQ(FocusedRow(), 1u);
    EXPECT_EQ(Grid->FocusedColumn(), 1);   // the address column refuses
}

TEST_F(HexKeyTest, ShiftPageMovesTheFocusedColumnByAScreen)
{
    PressKey(*Grid, VK_NEXT, {VK_SHIFT});
    const TColumnIndex column = Grid->FocusedColumn();
    // How far the focus moves depends on the client width, so no fixed column is expected. It must
    // have moved to the right, and the column it reached must end within the client area after any
    // scrolling.
    EXPECT_GT(column, 5);
    int32_t left = 0, right = 0;
    Grid->Header().Columns().GetColumnBounds(column, left, right);
    EXPECT_LE(right, Grid->ClientWidth());
    EXPECT_EQ(FocusedRow(), 0u);
}

// Uses the plain grid fixture, because the key fixture's click would already have given a row the
// focus.
class EmptyFocusKeyTest : public HexGridFixture {};

TEST_F(EmptyFocusKeyTest, UpAndDownWithNothingFocusedStartAtTheEnds)
{
    Grid->SetFocusedColumn(1);   // the address column refuses the focus
    PressKey(*Grid, VK_DOWN);
    EXPECT_EQ(FocusedRow(), 0u);
    // Takes away the focus the Down key just set, so that Up starts from nothing as well. It then
    // begins at the last row and has to scroll there.
    Grid->SetFocusedNode(nullptr);
    PressKey(*Grid, VK_UP);
    EXPECT_EQ(FocusedRow(), Rows - 1);
    EXPECT_TRUE(FocusedRowInView());
}

// --- Expanding with keys in a tree ---------------------------------------------------------------------------

TEST_F(ListTest, LeftAndRightCollapseExpandAndWalkTheLevels)
{
    PVirtualNode node = List->NodeAt(0);
    List->SetChildCount(node, 2);
    List->SetFocusedNode(node);
    // The first Right opens the node and the second enters its first child. Left undoes this in
    // reverse: back to the parent, then closed. The plus and minus keys of the number pad open and
    // close without moving the focus.
    PressKey(*List, VK_RIGHT);
    EXPECT_TRUE(List->Expanded(node));
    PressKey(*List, VK_RIGHT);
    EXPECT_EQ(List->FocusedNode(), node->FirstChild);
    PressKey(*List, VK_LEFT);
    EXPECT_EQ(List->FocusedNode(), node);
    PressKey(*List, VK_LEFT);
    EXPECT_FALSE(List->Expanded(node));
    PressKey(*List, VK_ADD);
    EXPECT_TRUE(List->Expanded(node));
    PressKey(*List, VK_SUBTRACT);
    EXPECT_FALSE(List->Expanded(node));
}

TEST_F(ListTest, WholeSubtreeKeysAndCtrlAWorkOnTheFocusedNodeOrTheTree)
{
    PVirtualNode first = List->NodeAt(0), second = List->NodeAt(1);
    List->SetChildCount(first, 2);
    List->SetChildCount(first->FirstChild, 2);
    List->SetChildCount(second, 1);
    // Ctrl+A needs multiple selection to take in more than one node.
    List->TreeOptions().SetSelectionOptions(List->TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    List->SetFocusedNode(first);
    struct Step {
        WORD Key;
        std::initializer_list<int> Modifiers;
        bool First, FirstChild, Second;
        int32_t Selected;
    };
    // Each step starts from the state the last one left. The multiply and divide keys act on the
    // focused node's subtree, so the second node stays closed; with Ctrl and Shift, plus and minus
    // reach the whole tree. The nodes number 6 + 2 + 2 + 1 = 11, and they are expanded again
    // before Ctrl+A selects them.
    for (const Step& s : {Step{VK_MULTIPLY, {}, true, true, false, 0},
                          Step{VK_DIVIDE, {}, false, false, false, 0},
                          Step{VK_ADD, {VK_CONTROL, VK_SHIFT}, true, true, true, 0},
                          Step{VK_SUBTRACT, {VK_CONTROL, VK_SHIFT}, false, false, false, 0},
                          Step{VK_ADD, {VK_CONTROL, VK_SHIFT}, true, true, true, 0},
                          Step{'A', {VK_CONTROL}, true, true, true, 11}}) {
        PressKey(*List, s.Key, s.Modifiers);
        EXPECT_EQ(List->Expanded(first), s.First) << s.Key;
        EXPECT_EQ(List->Expanded(first->FirstChild), s.FirstChild) << s.Key;
        EXPECT_EQ(List->Expanded(second), s.Second) << s.Key;
        EXPECT_EQ(List->SelectedCount(), s.Selected) << s.Key;
    }
}

// --- Incremental search ----------------------------------------------------------------------------------------

class SearchTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        // One node for each name below, since the handler uses the node's index to look up its
        // name.
        List->SetRootNodeCount(3);
        List->SetIncrementalSearch(isAll);
        List->OnIncrementalSearch = [this](TBaseVirtualTree*, PVirtualNode node, const std::wstring& text,
                                           int32_t& result) {
            const std::wstring name = Names[node->Index];
            // Compares as many characters as were typed, without regard to case, and answers 0 for
            // a match. "bi" therefore matches Bill but not Bob, and "b" matches both.
            result = _wcsnicmp(name.c_str(), text.c_str(), text.size()) == 0 ? 0 : 1;
        };
    }
    std::wstring Focused() const { return List->FocusedNode() ? Names[List->FocusedNode()->Index] : L""; }

    std::vector<std::wstring> Names{L"Bob", L"Bill", L"Carl"};
};

TEST_F(SearchTest, TypedLettersFindNodesAndARepeatedLetterStepsOn)
{
    TypeChar(*List, 'b');
    EXPECT_EQ(Focused(), L"Bob");
    // Repeating the letter moves on to the next match instead of searching for "bb", so the buffer
    // still holds a single b.
    TypeChar(*List, 'b');
    EXPECT_EQ(Focused(), L"Bill");
    EXPECT_EQ(List->SearchBuffer(), L"b");
    // Sends the search timer's message instead of waiting for it, which ends the first search.
    // With the focus cleared as well, the next letters start a new search from the beginning.
    SendMessageA(List->Handle(), WM_TIMER, SearchTimer, 0);
    List->SetFocusedNode(nullptr);
    TypeChar(*List, 'b');
    TypeChar(*List, 'i');
    EXPECT_EQ(Focused(), L"Bill");
    EXPECT_EQ(List->SearchBuffer(), L"bi");
    EXPECT_TRUE(List->Selected(List->FocusedNode()));
    EXPECT_EQ(List->SelectedCount(), 1);
}

TEST_F(SearchTest, ABackspaceSearchesBackwardsForTheShorterText)
{
    TypeChar(*List, 'b');
    TypeChar(*List, 'i');
    ASSERT_EQ(Focused(), L"Bill");
    // Bill, the focused node, also matches the shorter "b". Searching backwards nevertheless
    // leaves it for Bob, undoing the step that the i had caused.
    TypeChar(*List, '\b');
    EXPECT_EQ(List->SearchBuffer(), L"b");
    EXPECT_EQ(Focused(), L"Bob");
}

TEST_F(SearchTest, ALetterThatLeadsNowhereIsDroppedAndTheDefaultModeSearchesNothing)
{
    TypeChar(*List, 'c');
    // No name starts with "cx", so the x is not kept and the focus stays on Carl. The next letter
    // would again be added to "c".
    TypeChar(*List, 'x');
    EXPECT_EQ(Focused(), L"Carl");
    EXPECT_EQ(List->SearchBuffer(), L"c");
    // Losing the keyboard focus ends the search, so letters typed later do not continue the old
    // text.
    SendMessageA(List->Handle(), WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(List->SearchBuffer().empty());

    // The search handler is still attached, so what keeps the b from finding Bob is the mode
    // alone.
    List->SetIncrementalSearch(isNone);
    List->SetFocusedNode(nullptr);
    TypeChar(*List, 'b');
    EXPECT_EQ(List->FocusedNode(), nullptr);
}

} // namespace

namespace {

TEST_F(ListTest, TheHotNodeFollowsTheContentUnderARestingMouse)
{
    List->SetRootNodeCount(100);
    const POINT p = List->ClientToScreen(POINT{60, 20});
    // The scroll message below carries no mouse position, so the real cursor must rest at the same
    // point that the sent mouse move names.
    SetCursorPos(p.x, p.y);
    Move(60, 20);
    ASSERT_EQ(List->HotNode(), List->NodeAt(1));
    SendMessageA(List->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);   // 20 pixels
    // The mouse stays at y 20 while the content moves up by 20, which puts content y 40 under it.
    // Row 2 covers 36 to 53.
    EXPECT_EQ(List->HotNode(), List->NodeAt(2));
    // A hot node that goes is forgotten.
    List->DeleteNode(List->HotNode());
    const std::vector<PVirtualNode> alive = AllNodes(*List);
    // After the deletion the tree may have no hot node or may have found the one now under the
    // mouse. Both are accepted, as long as the pointer belongs to a node that still exists.
    EXPECT_TRUE(!List->HotNode() || std::find(alive.begin(), alive.end(), List->HotNode()) != alive.end());
}

TEST_F(HexKeyTest, PageDownNearTheEndFocusesTheLastRow)
{
    PressKey(*Grid, VK_END);
    PressKey(*Grid, VK_UP);
    PressKey(*Grid, VK_UP);
    // From two rows above the end a full page would go past the last row, so the focus stops on
    // it. Page up then counts from the last row, not from where the page down began.
    PressKey(*Grid, VK_NEXT);
    EXPECT_EQ(FocusedRow(), Rows - 1);
    PressKey(*Grid, VK_PRIOR);
    EXPECT_EQ(FocusedRow(), Rows - 1 - RowsPerPage());
    EXPECT_TRUE(FocusedRowInView());
}

} // namespace

namespace {

TEST_F(HexClickTest, TheMeasuredTextOfAByteCellTakesTheClick)
{
    // Drops the fixed content width, so the width of the text "FF" set below decides where the
    // label ends.
    Grid->ContentWidth = -1;
    Grid->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = L"FF";
    };
    const POINT p = CellPoint(11, 9);
    Click(*Grid, p.x, p.y);
    EXPECT_EQ(FocusedRow(), 11u);
    EXPECT_EQ(Grid->FocusedColumn(), 9);
    const POINT beside = CellPoint(12, 3, true);
    int32_t left = 0, right = 0;
    Grid->Header().Columns().GetColumnBounds(3, left, right);
    // Only the y of the point beside the text is used. The x comes from the column's right edge
    // less 2 pixels, well past the two letters but still inside column 3.
    Click(*Grid, right - 2, beside.y);
    EXPECT_EQ(FocusedRow(), 11u);   // right of "FF": no label, no focus change
    EXPECT_EQ(Grid->FocusedColumn(), 9);
}

} // namespace
