// The header driven by the tree's mouse and keyboard messages: resizing columns and the header,
// dragging columns to new places, clicks, hover tracking and the size reaction.
#include "TreeTestSupport.h"

#include <algorithm>

namespace {

// A tree whose header lies above the client area, in the non-client part of its window.
class THeaderTree : public TTestTree {
public:
    using TTestTree::TTestTree;

protected:
    // Reserves the header's band during WM_NCCALCSIZE. LParam points at a RECT, or at a structure
    // that begins with one, so the cast holds for both forms of the message. The window's
    // rectangle is copied first because the base call overwrites it, and the difference shows how
    // much the base has already taken off the top. With a border of 1 and a header of 17 the top
    // ends 18 below the window's; an inset of 17 or more is left alone.
    void WndProc(TMessage& m) override
    {
        RECT before{};
        if (m.Msg == WM_NCCALCSIZE) before = *reinterpret_cast<RECT*>(m.LParam);
        TTestTree::WndProc(m);
        if (m.Msg != WM_NCCALCSIZE || !Header().Options().Contains(hoVisible)) return;
        auto* r = reinterpret_cast<RECT*>(m.LParam);
        // Only the border so far: the header's band goes below it.
        if (r->top - before.top < Header().Height()) r->top += Header().Height();
    }
};

// Goes through int16_t so that negative coordinates keep their sign in 16 bits: the y of -8
// becomes 0xFFF8, which a receiver that reads signed words turns back into -8. Header points need
// this, as they lie above the client area.
LPARAM Pack(POINT p)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)), static_cast<WORD>(static_cast<int16_t>(p.y)));
}

// Builds a 300 by 200 tree with three columns of 80, so the column edges lie at 80, 160 and 240
// and the space right of 240 belongs to no column. The tests feed messages to the header and
// compare its state with what the handlers recorded. Any test that changes widths or positions in
// a loop has to restore them before the next round.
class HeaderMouseTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new THeaderTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        TVTHeader& header = Tree->Header();
        for (int i = 0; i < 3; ++i) header.Columns().Add()->SetWidth(80);
        header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible, hoColumnResize, hoDrag, hoHeightResize,
                                                              hoDblClickResize, hoHeightDblClickResize});
        Tree->HandleNeeded();
        // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE although neither size nor place
        // changes, so the client area is worked out again with the header's options and height as
        // they now stand.
        SetWindowPos(Tree->Handle(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        Tree->UpdateScrollBars(true);
        Tree->OnHeaderDragged = [this](TVTHeader*, TColumnIndex column, int32_t old) { Dragged.push_back({column, old}); };
        Tree->OnHeaderDraggedOut = [this](TVTHeader*, TColumnIndex column, POINT) { DraggedOut.push_back(column); };
        Tree->OnAfterColumnWidthTracking = [this](TVTHeader*, TColumnIndex column) { TrackedColumns.push_back(column); };
        Tree->OnHeaderClick = [this](TVTHeader*, const TVTHeaderHitInfo& info) { Clicked.push_back(info.Column); };
        Tree->OnHeaderMouseUp = [this](TVTHeader*, TMouseButton, TShiftState, int32_t x, int32_t y) {
            MouseUps.push_back(POINT{x, y});
        };
        // The tests count on this number: a move of 3 pixels stays a click, and one of 10 starts a
        // drag.
        Mouse->DragThreshold = 5;
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the mouse captured, so the capture is
        // given up before the tree's window goes.
        ReleaseCapture();
        delete Tree;
        FormFixture::TearDown();
    }

    // A message as the tree receives it: points in client coordinates, non-client ones sent in
    // screen coordinates.
    bool Send(UINT msg, POINT client, WPARAM wParam = 0)
    {
        // The two ends of the range enclose the non-client mouse messages. Those carry screen
        // coordinates in Windows, while WM_MOUSEMOVE and WM_LBUTTONUP carry client ones, so
        // callers can give client points for both kinds. The header is called directly, past the
        // window procedure, and the result is its own answer whether it dealt with the message.
        const bool nonClient = msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK;
        TMessage m{msg, wParam, Pack(nonClient ? Tree->ClientToScreen(client) : client), -1};
        return Tree->Header().HandleMessage(m);
    }
    bool Key(WPARAM key)
    {
        TMessage m{WM_KEYDOWN, key, 0, -1};
        return Tree->Header().HandleMessage(m);
    }
    TVirtualTreeColumns& Columns() { return Tree->Header().Columns(); }
    TVTHeaderStates States() { return Tree->Header().States(); }
    // Where a column lands when dragged from inside the header to a point.
    void Drag(POINT from, POINT to)
    {
        Send(WM_NCLBUTTONDOWN, from);
        // Ten pixels exceed the threshold of 5, so this move starts the drag and the next one
        // carries it to the target. The button stays down: the caller chooses between a release
        // and Escape.
        Send(WM_MOUSEMOVE, POINT{from.x + 10, from.y});
        Send(WM_MOUSEMOVE, to);
    }
    // Indexed by column, giving the place of each. This is the inverse of PositionToIndex: the
    // display order 1, 2, 0 reads here as {2, 0, 1}.
    std::vector<TColumnPosition> Positions()
    {
        std::vector<TColumnPosition> result;
        for (int i = 0; i < Columns().Count(); ++i) result.push_back(Columns()[i]->Position());
        return result;
    }

    THeaderTree* Tree = nullptr;
    std::vector<std::pair<TColumnIndex, int32_t>> Dragged;
    std::vector<TColumnIndex> DraggedOut;
    std::vector<TColumnIndex> TrackedColumns;
    std::vector<TColumnIndex> Clicked;
    std::vector<POINT> MouseUps;
    // In client coordinates, where the header has negative y. At a height of 17 it covers -17 to
    // -1, so -8 is near its middle and clear of the bottom edge used for resizing the height.
    static constexpr int32_t HeaderY = -8;
};

TEST_F(HeaderMouseTest, HeaderLiesAboveTheClientArea)
{
    EXPECT_TRUE(Tree->Header().InHeader(POINT{40, HeaderY}));
    EXPECT_FALSE(Tree->Header().InHeader(POINT{40, 5}));
}

// --- Resizing ---------------------------------------------------------------------------------------------

TEST_F(HeaderMouseTest, ColumnEdgeFollowsTheMouseAfterTheFirstMove)
{
    // Column 0 ends at 80, so this press takes hold of its right edge. The mouse is captured from
    // here on, which is why the later moves and the release are client messages.
    EXPECT_TRUE(Send(WM_NCLBUTTONDOWN, POINT{80, HeaderY}));
    EXPECT_TRUE(States().Contains(hsColumnWidthTrackPending));
    EXPECT_EQ(GetCapture(), Tree->Handle());
    EXPECT_TRUE(Send(WM_MOUSEMOVE, POINT{100, HeaderY}));
    EXPECT_EQ(Columns()[0]->Width(), 80) << "the first move only starts the tracking";
    EXPECT_TRUE(States().Contains(hsColumnWidthTracking));
    Send(WM_MOUSEMOVE, POINT{130, HeaderY});
    EXPECT_EQ(Columns()[0]->Width(), 130);
    EXPECT_EQ(Columns()[1]->Left(), 130);
    EXPECT_TRUE(Send(WM_LBUTTONUP, POINT{130, HeaderY}));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(States().Empty());
    EXPECT_EQ(TrackedColumns, std::vector<TColumnIndex>{0});
    // A press that resized something must not be reported as a click as well.
    EXPECT_TRUE(Clicked.empty());
}

TEST_F(HeaderMouseTest, EscapeOrFocusLossEndsTracking)
{
    for (bool escape : {true, false}) {
        TrackedColumns.clear();
        // The moves of the round before may have left another width. The press at 160 finds the
        // edge only if column 1 again covers 80 to 160.
        Columns()[1]->SetWidth(80);
        Send(WM_NCLBUTTONDOWN, POINT{160, HeaderY});
        Send(WM_MOUSEMOVE, POINT{165, HeaderY});
        Send(WM_MOUSEMOVE, POINT{170, HeaderY});
        TMessage focus{WM_KILLFOCUS, 0, 0, -1};
        EXPECT_TRUE(escape ? Key(VK_ESCAPE) : Tree->Header().HandleMessage(focus));
        EXPECT_TRUE(States().Empty());
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(TrackedColumns, std::vector<TColumnIndex>{1});
        // Once the tracking is over the header lets keys pass, so Enter stays free for the tree.
        EXPECT_FALSE(Key(VK_RETURN));
    }
}

TEST_F(HeaderMouseTest, HeaderHeightFollowsItsBottomEdgeAndADoubleClickRestoresTheDefault)
{
    TVTHeader& header = Tree->Header();
    // The numbers below rest on this height: with the header's top at -17, dragging the bottom
    // edge to 13 makes 13 + 17 = 30.
    ASSERT_EQ(header.DefaultHeight(), 17);
    // At 250 the point is right of the last column, which ends at 240, so only the header's bottom
    // edge can be hit and no column edge competes with it.
    EXPECT_TRUE(Send(WM_NCLBUTTONDOWN, POINT{250, -1}));
    EXPECT_TRUE(States().Contains(hsHeightTrackPending));
    Send(WM_MOUSEMOVE, POINT{250, 0});
    Send(WM_MOUSEMOVE, POINT{250, 13});
    EXPECT_EQ(header.Height(), 30);
    Send(WM_LBUTTONUP, POINT{250, 13});
    EXPECT_TRUE(States().Empty());
    EXPECT_TRUE(Send(WM_NCLBUTTONDBLCLK, POINT{250, 0}));
    EXPECT_EQ(header.Height(), 17) << "the default height, not the minimum";
}

TEST_F(HeaderMouseTest, DoubleClickOnAColumnEdgeFitsThatColumn)
{
    std::vector<TColumnIndex> asked;
    Tree->OnColumnWidthDblClickResize = [&](TVTHeader*, TColumnIndex column, TShiftState, POINT, bool&) {
        asked.push_back(column);
    };
    EXPECT_TRUE(Send(WM_NCLBUTTONDBLCLK, POINT{160, HeaderY}));
    EXPECT_EQ(asked, std::vector<TColumnIndex>{1});
    // The fitted width is not fixed here, only that it differs from 80, while the neighbour on the
    // left of the edge keeps its own width.
    EXPECT_NE(Columns()[1]->Width(), 80);
    EXPECT_EQ(Columns()[0]->Width(), 80);
    // The handler holds a reference to a local vector, and the tree lives on until TearDown.
    Tree->OnColumnWidthDblClickResize = nullptr;
}

// --- Clicks and dragging ----------------------------------------------------------------------------------

TEST_F(HeaderMouseTest, PressAndReleaseWithoutMovingIsAClick)
{
    // The press alone cannot tell a click from a drag, so the header waits in hsDragPending. The
    // move of 3 pixels leaves that open, and the release then settles it as a click on the column
    // that was pressed.
    EXPECT_TRUE(Send(WM_NCLBUTTONDOWN, POINT{120, HeaderY}));
    EXPECT_TRUE(States().Contains(hsDragPending));
    EXPECT_EQ(Columns().DownIndex(), 1);
    EXPECT_FALSE(Send(WM_MOUSEMOVE, POINT{123, HeaderY})) << "within the drag threshold";
    EXPECT_TRUE(Send(WM_LBUTTONUP, POINT{123, HeaderY}));
    EXPECT_EQ(Clicked, std::vector<TColumnIndex>{1});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(Dragged.empty());
    EXPECT_EQ(Columns().DownIndex(), NoColumn);
    ASSERT_EQ(MouseUps.size(), 1u);
    EXPECT_EQ(MouseUps[0].y, HeaderY) << "a captured release reports client coordinates";

    // There was no press before this release, so nothing holds the capture. The y is then counted
    // from the header's top: -8 + 17 = 9 at the default height.
    Send(WM_NCLBUTTONUP, POINT{40, HeaderY});
    EXPECT_EQ(MouseUps.back().y, HeaderY + Tree->Header().Height()) << "an uncaptured one header coordinates";
}

TEST_F(HeaderMouseTest, AClickOnAColumnsCheckBoxTicksItAndIsReportedOnTheBox)
{
    auto* images = new TImageList(Form);
    images->SetSize(16, 16);
    TBitmap picture;
    picture.SetSize(16, 16);
    images->Add(picture, nullptr);
    TVTHeader& header = Tree->Header();
    header.SetImages(images);
    header.SetOptions(header.Options() + TVTHeaderOptions{hoShowImages});
    TVirtualTreeColumn& column = *Columns()[1];
    column.SetImageIndex(0);
    column.SetCheckBox(true);
    // Paints the frame at once instead of waiting for the message loop. The image's rectangle is
    // read below and has to come from a finished painting.
    RedrawWindow(Tree->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    ASSERT_TRUE(column.HasImage());
    std::vector<TVTHeaderHitPositions> hits;
    Tree->OnHeaderClick = [&](TVTHeader*, const TVTHeaderHitInfo& info) { hits.push_back(info.HitPosition); };
    // The box was painted on the header bitmap, which lies at the header's place in the window.
    const RECT box = column.ImageRect(), headerRect = Tree->HeaderRect();
    // Takes the header's place off the box's centre, then moves y up by the header's height to
    // reach client coordinates. A centre 8 below the top of a header 17 high becomes y = -9.
    const POINT onBox{(box.left + box.right) / 2 - headerRect.left,
                      (box.top + box.bottom) / 2 - headerRect.top - header.Height()};
    const POINT beside{box.right + 20 - headerRect.left, onBox.y};
    // The cases run in order on the same column and build on each other: the first click ticks the
    // box, the one beside it leaves the tick, and the third takes it away.
    struct Case {
        POINT at;
        TVTHeaderHitPositions expected;
        TCheckState state;
    } const cases[] = {{onBox, {hhiOnColumn, hhiOnIcon, hhiOnCheckbox}, csCheckedNormal},
                       {beside, {hhiOnColumn}, csCheckedNormal},
                       {onBox, {hhiOnColumn, hhiOnIcon, hhiOnCheckbox}, csUncheckedNormal}};
    for (const Case& c : cases) {
        hits.clear();
        // Sent to the real window, so the tree's own message handling takes part. The press is a
        // non-client message in screen coordinates; the release, under capture, comes as a client
        // message.
        SendMessageA(Tree->Handle(), WM_NCLBUTTONDOWN, HTBORDER, Pack(Tree->ClientToScreen(c.at)));
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, Pack(c.at));
        ASSERT_EQ(hits.size(), 1u) << c.at.x;
        EXPECT_EQ(hits[0], c.expected) << c.at.x;
        EXPECT_EQ(column.CheckState(), c.state) << c.at.x;
    }
}

TEST_F(HeaderMouseTest, DroppedColumnLandsOnTheSideOfTheTargetItWasDroppedOn)
{
    // The positions are listed by column index. Column 0 dropped at 220 lands behind column 2,
    // whose middle is 200, so the order is 1, 2, 0 and the positions are {2, 0, 1}. At 170 it
    // lands in front of column 2, which gives {1, 0, 2}.
    struct Case {
        TColumnIndex column;
        int32_t dropX;
        std::vector<TColumnPosition> positions;
    };
    // Columns at 0..80, 80..160, 160..240.
    const Case cases[] = {
        {0, 220, {2, 0, 1}},   // to the right: right half of the last column
        {0, 170, {1, 0, 2}},   // to the right: left half
        {2, 10, {1, 2, 0}},    // to the left: left half of the first column
        {2, 70, {0, 2, 1}},    // to the left: right half
    };
    for (const Case& c : cases) {
        // Placing the columns from the left restores the original order whatever the last case
        // left, because a column set later goes behind those already in place.
        for (int i = 0; i < 3; ++i) Columns()[i]->SetPosition(static_cast<TColumnPosition>(i));
        Dragged.clear();
        Drag(POINT{c.column * 80 + 40, HeaderY}, POINT{c.dropX, HeaderY});
        EXPECT_TRUE(States().Contains(hsDragging));
        EXPECT_TRUE(Send(WM_LBUTTONUP, POINT{c.dropX, HeaderY}));
        EXPECT_EQ(Positions(), c.positions) << "column " << c.column << " dropped at " << c.dropX;
        ASSERT_EQ(Dragged.size(), 1u);
        // The second number is the position before the drag, which equals the column's index
        // because the order was just restored.
        EXPECT_EQ(Dragged[0], (std::pair<TColumnIndex, int32_t>{c.column, c.column}));
        EXPECT_TRUE(States().Empty());
    }
    EXPECT_TRUE(Clicked.empty());
}

TEST_F(HeaderMouseTest, ColumnDraggedThroughTheTreesWindowChangesTheOrderAndRepaintsTheHeader)
{
    // Uses SendMessage, so each message has been handled when the call returns. HTBORDER goes with
    // the press as its hit-test code, and the other messages pass 0.
    auto post = [this](UINT msg, POINT client) {
        const bool nonClient = msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK;
        SendMessageA(Tree->Handle(), msg, msg == WM_NCLBUTTONDOWN ? HTBORDER : 0,
                     Pack(nonClient ? Tree->ClientToScreen(client) : client));
    };
    // Works off whatever painting the set-up still owes before the drag begins.
    Application->ProcessMessages();
    post(WM_NCLBUTTONDOWN, POINT{40, HeaderY});
    post(WM_MOUSEMOVE, POINT{60, HeaderY});
    post(WM_MOUSEMOVE, POINT{220, HeaderY});
    // The moves may have asked for painting themselves. Clearing that here means the update region
    // found after the release was caused by the drop.
    ValidateRect(Tree->Handle(), nullptr);
    RedrawWindow(Tree->Handle(), nullptr, nullptr, RDW_VALIDATE | RDW_FRAME);
    post(WM_LBUTTONUP, POINT{220, HeaderY});
    EXPECT_EQ(Positions(), (std::vector<TColumnPosition>{2, 0, 1}));
    EXPECT_EQ(Columns().PositionToIndex(), (std::vector<TColumnIndex>{1, 2, 0}));
    EXPECT_EQ(Dragged.size(), 1u);
    EXPECT_TRUE(GetUpdateRect(Tree->Handle(), nullptr, FALSE)) << "the moved columns are painted anew";
}

TEST_F(HeaderMouseTest, EscapeEndsADragWithoutMovingAnything)
{
    Drag(POINT{40, HeaderY}, POINT{220, HeaderY});
    EXPECT_EQ(Columns().DropTarget(), 2);
    EXPECT_TRUE(Key(VK_ESCAPE));
    EXPECT_EQ(Columns().DropTarget(), NoColumn);
    EXPECT_FALSE(States().Contains(hsDragging));
    EXPECT_EQ(GetCapture(), nullptr);
    // The button is still down when Escape is pressed, so a release follows in practice. It must
    // neither move the column nor count as a drop outside.
    Send(WM_LBUTTONUP, POINT{220, HeaderY});
    EXPECT_EQ(Positions(), (std::vector<TColumnPosition>{0, 1, 2}));
    EXPECT_TRUE(Dragged.empty());
    EXPECT_TRUE(DraggedOut.empty());
}

TEST_F(HeaderMouseTest, ColumnDroppedOutsideTheTreeIsDraggedOut)
{
    Drag(POINT{40, HeaderY}, POINT{220, HeaderY});
    // At y = 400 the point is below the tree, which is 200 high. The column is reported as dragged
    // out and keeps its place in the order.
    Send(WM_LBUTTONUP, POINT{220, 400});
    EXPECT_EQ(DraggedOut, std::vector<TColumnIndex>{0});
    EXPECT_EQ(Positions(), (std::vector<TColumnPosition>{0, 1, 2}));
}

TEST_F(HeaderMouseTest, RefusedDragStaysPendingUntilTheRelease)
{
    // The handler is asked when the mouse passes the threshold. With its refusal the header stays
    // in hsDragPending, however far the mouse goes, and the release ends that state without a
    // drop.
    Tree->OnHeaderDragging = [](TVTHeader*, TColumnIndex, bool& allowed) { allowed = false; };
    Drag(POINT{40, HeaderY}, POINT{220, HeaderY});
    EXPECT_TRUE(States().Contains(hsDragPending));
    Send(WM_LBUTTONUP, POINT{220, HeaderY});
    EXPECT_TRUE(States().Empty());
    EXPECT_TRUE(Dragged.empty());
    Tree->OnHeaderDragging = nullptr;
}

// --- Hover and size ---------------------------------------------------------------------------------------

TEST_F(HeaderMouseTest, HoverEndsWhenTheMouseHasLeftTheHeader)
{
    // The real cursor is moved too, because the timer message below carries no position and the
    // header has to look up where the mouse is.
    SetCursorPos(Tree->ClientToScreen(POINT{120, HeaderY}).x, Tree->ClientToScreen(POINT{120, HeaderY}).y);
    EXPECT_FALSE(Send(WM_NCMOUSEMOVE, POINT{120, HeaderY}));
    EXPECT_EQ(Columns().HoverIndex(), 1);
    TMessage tick{WM_TIMER, HeaderTimer, 0, -1};
    EXPECT_FALSE(Tree->Header().HandleMessage(tick)) << "still over the header";
    EXPECT_EQ(Columns().HoverIndex(), 1);
    const POINT away = Tree->ClientToScreen(POINT{120, 100});
    SetCursorPos(away.x, away.y);
    // The tick is answered with true only in the round that ends the hover; while the mouse was
    // over the header it was passed on.
    EXPECT_TRUE(Tree->Header().HandleMessage(tick));
    EXPECT_EQ(Columns().HoverIndex(), NoColumn);
}

TEST_F(HeaderMouseTest, AutoSizeColumnAbsorbsASizeChange)
{
    TVTHeader& header = Tree->Header();
    header.SetAutoSizeIndex(2);
    header.SetOptions(header.Options() + TVTHeaderOptions{hoAutoResize});
    // Read after the option is set, since turning on the automatic size may already change the
    // width. The tree then grows from 300 to 350, and the column has to gain exactly those 50.
    const int32_t before = Columns()[2]->Width();
    Tree->SetBounds(0, 0, 350, 200);
    TMessage size{WM_SIZE, 0, 0, -1};
    // The header reacts to WM_SIZE but leaves it unhandled, so the tree still gets to do its own
    // part.
    EXPECT_FALSE(header.HandleMessage(size));
    EXPECT_EQ(Columns()[2]->Width(), before + 50);
}

// --- The picture of a dragged column ----------------------------------------------------------------------

TEST_F(HeaderMouseTest, DraggedColumnsPictureFollowsTheMouseAndEndsWithTheDrag)
{
    TVTHeader& header = Tree->Header();
    EXPECT_EQ(header.DragImage().Transparency(), 140);
    EXPECT_EQ(header.DragImage().PreBlendBias(), -50);
    // The header's top left corner on the screen, one header height above the client area. The
    // picture's rectangle is given in screen coordinates.
    const POINT cell = Tree->ClientToScreen(POINT{0, -header.Height()});
    auto sameRect = [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; };
    for (const bool restricted : {false, true}) {
        header.SetOptions(restricted ? header.Options() + TVTHeaderOptions{hoRestrictDrag}
                                     : header.Options() - TVTHeaderOptions{hoRestrictDrag});
        // The release at the end of a round moves the column to the right end. The next round
        // therefore drags another column from position 0, which works with the same numbers
        // because all three are 80 wide.
        Send(WM_NCLBUTTONDOWN, POINT{40, HeaderY});
        Send(WM_MOUSEMOVE, POINT{50, HeaderY});
        ASSERT_TRUE(header.DragImage().Visible());
        // The pressed column's cell, where it lies in the header.
        const RECT start{cell.x, cell.y, cell.x + 80, cell.y + header.Height()};
        EXPECT_TRUE(sameRect(header.DragImage().GetDragImageRect(), start));
        Send(WM_MOUSEMOVE, POINT{220, HeaderY + 30});
        RECT moved = start;
        // The distance counts from the point where the drag started, not from the press: 220 - 50
        // = 170. With hoRestrictDrag the picture keeps to the header's height and the 30 pixels
        // downwards are dropped.
        OffsetRect(&moved, 170, restricted ? 0 : 30);
        EXPECT_TRUE(sameRect(header.DragImage().GetDragImageRect(), moved)) << "restricted " << restricted;
        Send(WM_LBUTTONUP, POINT{220, HeaderY});
        EXPECT_FALSE(header.DragImage().Visible());
        EXPECT_FALSE(header.DragImage().States().Contains(disInDrag));
    }
    Drag(POINT{40, HeaderY}, POINT{220, HeaderY});
    ASSERT_TRUE(header.DragImage().Visible());
    EXPECT_TRUE(Key(VK_ESCAPE));
    EXPECT_FALSE(header.DragImage().States().Contains(disInDrag)) << "Escape takes the picture away";
}

TEST_F(HeaderMouseTest, TheDraggedColumnsPictureIsItsCellAsTheHeaderShowsItInsideTheBorderBand)
{
    TVTHeader& header = Tree->Header();
    // Different letters make the cells distinguishable, so a picture taken from the wrong column
    // or shifted by the border would show in the comparison.
    for (int i = 0; i < 3; ++i) Columns()[i]->SetText(std::wstring(1, static_cast<wchar_t>(L'A' + i)));
    Tree->SetBorderWidth(6);
    RedrawWindow(Tree->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const POINT cell = Tree->ClientToScreen(POINT{80, -header.Height()});
    // Copies a rectangle of the screen itself, not of a device context of the tree, so it gets
    // what is visible there, including the drag picture.
    auto capture = [](const RECT& r, TBitmap& into) {
        into.SetPixelFormat(pf32bit);
        into.SetSize(r.right - r.left, r.bottom - r.top);
        TScreenDC screen;
        BitBlt(into.Canvas().Handle(), 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
    };
    TBitmap before, shown;
    capture(RECT{cell.x, cell.y, cell.x + 80, cell.y + header.Height()}, before);
    // Opaque and unshaded, the picture shows exactly what it took.
    header.DragImage().SetTransparency(255);
    header.DragImage().SetPreBlendBias(0);
    Send(WM_NCLBUTTONDOWN, POINT{120, HeaderY});
    Send(WM_MOUSEMOVE, POINT{130, HeaderY});
    // Moves the picture straight down by 80, more than the header's height, so it no longer
    // overlaps the cell it was taken from and the second capture cannot pick up the header itself.
    Send(WM_MOUSEMOVE, POINT{130, HeaderY + 80});
    ASSERT_TRUE(header.DragImage().Visible());
    const RECT moved = header.DragImage().GetDragImageRect();
    ASSERT_EQ(moved.left, cell.x);
    ASSERT_EQ(moved.top, cell.y + 80);
    capture(moved, shown);
    int32_t wrong = 0;
    for (int32_t y = 0; y < header.Height(); ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const COLORREF a = GetPixel(before.Canvas().Handle(), x, y), b = GetPixel(shown.Canvas().Handle(), x, y);
            // Allows a difference of 1 in a colour channel, which rounding in the blending can
            // cause. The channel values are widened to int before the subtraction, so a negative
            // difference is handled by abs.
            if (std::abs(GetRValue(a) - GetRValue(b)) > 1 || std::abs(GetGValue(a) - GetGValue(b)) > 1 ||
                std::abs(GetBValue(a) - GetBValue(b)) > 1)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    Send(WM_LBUTTONUP, POINT{130, HeaderY + 80});
}

} // namespace
