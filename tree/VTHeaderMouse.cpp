// What the user does with the header: resizing columns and the header's height with the mouse,
// dragging a column to another place, hover tracking, clicks and double clicks, the header's
// context menu and the cursor over its splitters. The header has no window: the tree hands it
// its messages.
#include "VirtualTrees.h"

#include "Forms.h"

#include <windowsx.h>

#include <cstdlib>

namespace {

// The states of a resize or a drag with the mouse.
constexpr TVTHeaderStates MouseStates{hsDragging,       hsDragPending,    hsColumnWidthTracking, hsColumnWidthTrackPending,
                                      hsHeightTracking, hsHeightTrackPending};

} // namespace

// True ends the message here, false lets the tree go on with it, even where the header has already
// reacted, as it does to sizes and hover moves. A press over the header arrives as a WM_NC
// message, but once LeftPress has captured the mouse, moves and release arrive as client messages.
// A resize or drag therefore runs through WM_MOUSEMOVE and WM_LBUTTONUP.
bool TVTHeader::HandleMessage(TMessage& m)
{
    switch (m.Msg) {
    case CM_PARENTFONTCHANGED:
        if (FParentFont) FFont.Assign(FOwner->Font());
        return false;
    case CM_BIDIMODECHANGED:
        for (int32_t i = 0; i < FColumns->Count(); ++i)
            if ((*FColumns)[i]->Options().Contains(coParentBidiMode)) (*FColumns)[i]->ParentBiDiModeChanged();
        return false;
    case WM_SIZE:
        HeaderSized();
        return false;
    case WM_TIMER:
        return m.WParam == HeaderTimer && CheckHover(m);
    case WM_KEYDOWN:
        return m.WParam == VK_ESCAPE && CancelMouseAction(m);
    case WM_KILLFOCUS:
        return CancelMouseAction(m);
    case WM_SETCURSOR:
        return SetHeaderCursor(m);
    case WM_NCMOUSEMOVE:
        TrackHover(m);
        return false;
    case WM_MOUSEMOVE:
        return HandleHeaderMouseMove(m);
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        return LeftPress(m);
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        return LeftRelease(m);
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDBLCLK:
        return DoubleClick(m);
    case WM_NCRBUTTONDOWN:
        OtherButton(m, mbRight, true);
        return false;
    case WM_NCMBUTTONDOWN:
        OtherButton(m, mbMiddle, true);
        return false;
    case WM_NCRBUTTONUP:
        return RightRelease(m);
    case WM_NCMBUTTONUP:
        OtherButton(m, mbMiddle, false);
        return false;
    default:
        return false;
    }
}

// Gives client coordinates for both kinds of message, since the WM_NC ones carry screen
// coordinates. The header lies above the client area, so y is negative over it. Adding FHeight
// yields the header's own y: with a height of 20, a client y of -5 becomes 15.
POINT TVTHeader::MessagePoint(const TMessage& m) const
{
    // The signed macros matter: on a monitor left of or above the primary one, screen coordinates
    // are negative.
    const POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    const bool nonClient = m.Msg >= WM_NCMOUSEMOVE && m.Msg <= WM_NCMBUTTONDBLCLK;
    return nonClient ? FOwner->ScreenToClient(p) : p;
}

// After a hit, callers take the column to resize from FTrackIndex, so this has to run before they
// read it.
bool TVTHeader::IsColumnSplitterHit(POINT p)
{
    if (!FOptions.Contains(hoColumnResize) || !DetermineSplitterIndex(p)) return false;
    if (InHeader(p)) return true;
    // Below the header only the edge between the fixed and the scrolling columns can be grabbed,
    // along the whole height of the content.
    const TColumnIndex track = FColumns->FTrackIndex;
    // With no visible column after the tracked one there is no border to the scrolling part, and
    // the test fails.
    const TColumnIndex next = FColumns->GetNextVisibleColumn(track);
    return (*FColumns)[track]->Options().Contains(coFixed) && next > NoColumn &&
           !(*FColumns)[next]->Options().Contains(coFixed) && p.y <= FOwner->FRangeY;
}

// Does nothing while the window is still being created. With hoAutoResize the auto-size column
// takes up the change; otherwise the header is rescaled, unless a scaling is already under way.
void TVTHeader::HeaderSized()
{
    if (FOwner->States().Contains(tsWindowCreating)) return;
    if (FOptions.Contains(hoAutoResize)) {
        FColumns->AdjustAutoSize(InvalidColumn, false);
        Invalidate(nullptr);
    } else if (!FStates.Contains(hsScaling)) {
        RescaleHeader();
        Invalidate(nullptr);
    }
}

// --- Hover ----------------------------------------------------------------------------------------------

void TVTHeader::TrackHover(const TMessage& m)
{
    const POINT p = MessagePoint(m);
    // The event is raised before the header test, so it also reports moves elsewhere in the
    // non-client area, with y counted from the header's top.
    FOwner->DoHeaderMouseMove(GetShiftState(), p.x, p.y + FHeight);
    if (!InHeader(p)) return;
    TVirtualTreeColumns& columns = *FColumns;
    if (columns.AdjustHoverColumn(p) || (columns.FDownIndex >= 0 && columns.FDownIndex != columns.FHoverIndex)) {
        // The timer notices when the mouse has left the header, which sends no message then.
        FOwner->StopTimer(HeaderTimer);
        // Stopping first restarts the 50 ms interval. The timer then keeps ticking until
        // CheckHover finds the mouse gone and stops it.
        FOwner->StartTimer(HeaderTimer, 50);
        if (FOptions.Contains(hoShowHint))
            Application->HintMouseMessage(FOwner, POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
    }
}

// A timer message has no useful position, so the cursor is asked for its own. While the mouse is
// over the header and no column is pressed, or the pressed one is still hovered, the timer runs
// on. Otherwise hover and press are both dropped: with column 2 pressed and column 3 hovered, the
// next tick clears them.
bool TVTHeader::CheckHover(TMessage& m)
{
    TVirtualTreeColumns& columns = *FColumns;
    const POINT p = FOwner->ScreenToClient(Mouse->CursorPos());
    if (InHeader(p) && (columns.FDownIndex < 0 || columns.FDownIndex == columns.FHoverIndex)) return false;
    FOwner->StopTimer(HeaderTimer);
    columns.FHoverIndex = NoColumn;
    columns.FClickIndex = NoColumn;
    columns.FDownIndex = NoColumn;
    Invalidate(nullptr);
    m.Result = 0;
    return true;
}

bool TVTHeader::SetHeaderCursor(TMessage& m)
{
    // During a resize or drag the cursor must stay as it is, even when the mouse leaves the
    // splitter. Result 1 tells Windows that the cursor has been dealt with.
    if (FOwner->ComponentState().Contains(csDesigning) || !(FStates * MouseStates).Empty()) {
        m.Result = 1;
        return true;
    }
    const POINT p = FOwner->ScreenToClient(Mouse->CursorPos());
    const bool columnHit = IsColumnSplitterHit(p);
    const bool heightHit = InHeightSplitterArea(p) && FOptions.Contains(hoHeightResize);
    if (!columnHit && !heightHit) return false;
    HCURSOR cursor = Screen->Cursors(heightHit ? crTreeVertSplit : crTreeHeaderSplit);
    FOwner->DoGetHeaderCursor(cursor);
    // If the event handler asked for the default cursor, the message is left to the normal cursor
    // handling.
    if (cursor == Screen->Cursors(crDefault)) return false;
    ::SetCursor(cursor);
    m.Result = 1;
    return true;
}

// --- Pressing, moving, releasing --------------------------------------------------------------------------

bool TVTHeader::LeftPress(TMessage& m)
{
    const bool client = m.Msg == WM_LBUTTONDOWN;
    if (client && FOwner->ComponentState().Contains(csDesigning)) return false;
    Application->CancelHint();
    FOwner->StopTimer(ScrollTimer);
    FOwner->DoStateChange({}, {tsScrolling, tsScrollPending});
    FOwner->StopTimer(EditTimer);
    FOwner->DoStateChange({}, {tsEditPending});
    // Kept in screen coordinates, as the drag threshold and PrepareDrag expect.
    if (!client) FDragStart = POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    const POINT p = MessagePoint(m);
    const bool inHeader = InHeader(p);
    const bool heightHit = FOptions.Contains(hoHeightResize) && InHeightSplitterArea(p);
    const bool columnHit = IsColumnSplitterHit(p);
    const TShiftState shift = GetShiftState();
    TVirtualTreeColumns& columns = *FColumns;
    bool handled = false;
    if (columnHit || heightHit) {
        columns.FHoverIndex = NoColumn;
        // The height splitter wins where both meet.
        if (heightHit) {
            DoBeforeHeaderHeightTracking(shift);
            FStates.Include(hsHeightTrackPending);
        } else {
            DoBeforeColumnWidthTracking(columns.FTrackIndex, shift);
            FStates.Include(hsColumnWidthTrackPending);
        }
        // Capture keeps moves and the release coming to the tree's window when the mouse leaves
        // it. LeftRelease and CancelMouseAction give it back.
        SetCapture(FOwner->Handle());
        handled = true;
    } else if (inHeader) {
        const TColumnIndex column = columns.AdjustDownColumn(p);
        // Only a column that can be pressed can be dragged.
        if (FOptions.Contains(hoDrag) && column >= 0 && column == columns.FDownIndex &&
            columns[column]->Options().Contains(coDraggable)) {
            FStates.Include(hsDragPending);
            SetCapture(FOwner->Handle());
            handled = true;
        }
    }
    // Raised after the states are set, and also for a press on a splitter inside the header.
    if (inHeader) FOwner->DoHeaderMouseDown(mbLeft, shift, p.x, p.y + FHeight);
    if (handled) m.Result = 0;
    return handled;
}

// The order of the tests follows the life of an action: pending tracking, active tracking, pending
// drag, active drag. False hands the move on to the tree, which also happens while a drag has not
// yet passed its threshold.
bool TVTHeader::HandleHeaderMouseMove(TMessage& m)
{
    const POINT p = MessagePoint(m);
    TVirtualTreeColumns& columns = *FColumns;
    m.Result = 0;
    if (FStates.Contains(hsColumnWidthTrackPending) || FStates.Contains(hsHeightTrackPending)) {
        // The first move only starts the tracking: a press alone changes nothing.
        FOwner->StopTimer(HeaderTimer);
        const bool column = FStates.Contains(hsColumnWidthTrackPending);
        FStates.Exclude(column ? hsColumnWidthTrackPending : hsHeightTrackPending);
        FStates.Include(column ? hsColumnWidthTracking : hsHeightTracking);
        return true;
    }
    if (FStates.Contains(hsColumnWidthTracking)) {
        // The width is the distance from FTrackPos.x to the mouse, measured leftwards in
        // right-to-left layout. With FTrackPos.x at 100 and the mouse at 180 it is 80; right to
        // left, 300 and 220 give 80 as well.
        if (DoColumnWidthTracking(columns.FTrackIndex, GetShiftState(), FTrackPos, p))
            columns[columns.FTrackIndex]->SetWidth(FOwner->UseRightToLeftAlignment() ? FTrackPos.x - p.x
                                                                                     : p.x - FTrackPos.x);
        return true;
    }
    if (FStates.Contains(hsHeightTracking)) {
        POINT q = p;
        // Client y 0 is the header's lower edge, so q.y is the distance from that edge: at a
        // height of 20, a y of 5 gives 25 and a y of -3 gives 17.
        if (DoHeaderHeightTracking(q, GetShiftState())) SetHeight(FHeight + q.y);
        return true;
    }
    if (FStates.Contains(hsDragPending)) {
        const POINT screen = FOwner->ClientToScreen(p);
        // The event is asked on each move while the drag is pending, before the distance is
        // checked, so a handler may be called several times for one drag.
        if (!FOptions.Contains(hoDrag) || !FOwner->DoHeaderDragging(columns.FDownIndex)) return false;
        // Passing the threshold in one direction is enough. With a threshold of 4, a shift of 4
        // still waits and 5 starts the drag.
        if (std::abs(FDragStart.x - screen.x) <= Mouse->DragThreshold &&
            std::abs(FDragStart.y - screen.y) <= Mouse->DragThreshold)
            return false;
        FOwner->StopTimer(HeaderTimer);
        if (columns.IsValidColumn(columns.FDownIndex)) Invalidate(columns[columns.FDownIndex]);
        // Without a pressed column, LeftRelease will not treat the end of the drag as a click. The
        // column is invalidated first, while its index is still known.
        columns.FDownIndex = NoColumn;
        columns.FHoverIndex = NoColumn;
        PrepareDrag(screen, FDragStart);
        FStates.Exclude(hsDragPending);
        FStates.Include(hsDragging);
        return true;
    }
    if (FStates.Contains(hsDragging)) {
        DragTo(FOwner->ClientToScreen(p));
        return true;
    }
    return false;
}

// Finishes whatever LeftPress began. The states are cleared last, because the steps before still
// ask them which action is ending.
bool TVTHeader::LeftRelease(TMessage& m)
{
    Application->CancelHint();
    TVirtualTreeColumns& columns = *FColumns;
    const POINT p = MessagePoint(m);
    const bool tracking = !(FStates * MouseStates).Empty();
    if (tracking) {
        ReleaseCapture();
        m.Result = 0;
        if (FStates.Contains(hsDragging)) {
            FDragImage->EndDrag();
            DropColumn(FOwner->ClientToScreen(p));
        }
    }
    if (m.Msg == WM_NCLBUTTONUP) {
        columns.HandleClick(p, mbLeft, false, false);
        FOwner->DoHeaderMouseUp(mbLeft, GetShiftState(), p.x, p.y + FHeight);
    } else {
        // A drag that never passed the threshold still has its pressed column here, so it counts
        // as an ordinary click.
        if (columns.FDownIndex > NoColumn) columns.HandleClick(p, mbLeft, false, false);
        // The point stays in client coordinates here.
        if (tracking) FOwner->DoHeaderMouseUp(mbLeft, KeysToShiftState(m.WParam), p.x, p.y);
    }
    if (columns.FTrackIndex > NoColumn) {
        if (FStates.Contains(hsColumnWidthTracking)) DoAfterColumnWidthTracking(columns.FTrackIndex);
        Invalidate(columns[columns.FTrackIndex]);
        columns.FTrackIndex = NoColumn;
    }
    if (columns.FDownIndex > NoColumn) {
        Invalidate(columns[columns.FDownIndex]);
        columns.FDownIndex = NoColumn;
    }
    if (FStates.Contains(hsHeightTracking)) DoAfterHeaderHeightTracking();
    FStates -= MouseStates;
    return tracking;
}

// Moves the dragged column if it was dropped inside the window with another column as target. Any
// other drop, also one onto the column itself, is reported as dragged out and moves nothing.
void TVTHeader::DropColumn(POINT screenPoint)
{
    TVirtualTreeColumns& columns = *FColumns;
    RECT window{};
    GetWindowRect(FOwner->Handle(), &window);
    const TColumnIndex dragged = columns.FDragIndex;
    const TColumnIndex target = columns.FDropTarget;
    if (target >= 0 && target != dragged && columns.IsValidColumn(dragged) && PtInRect(&window, screenPoint)) {
        const TColumnPosition oldPosition = columns[dragged]->Position();
        const TColumnPosition targetPosition = columns[target]->Position();
        // The column lands beside the target, on the side of the target's half it was dropped on.
        TColumnPosition newPosition;
        // Taking the column out shifts those behind it down by one. Moving from position 1 to a
        // target at 4 gives 3 before it and 4 after it; moving from 4 to a target at 1 gives 1
        // before it and 2 after it.
        if (columns.FDropBefore)
            newPosition = oldPosition >= targetPosition ? targetPosition : targetPosition - 1;
        else
            newPosition = oldPosition >= targetPosition ? targetPosition + 1 : targetPosition;
        columns[dragged]->SetPosition(newPosition);
        FOwner->DoHeaderDragged(dragged, static_cast<int32_t>(oldPosition));
    } else {
        FOwner->DoHeaderDraggedOut(dragged, screenPoint);
    }
    columns.FDropTarget = NoColumn;
    Invalidate(nullptr);
}

// Serves both Escape and the loss of focus. A cancelled drag leaves the column where it was and
// raises neither drop event. A cancelled resize is not undone: the size reached so far stays and
// the after-tracking events are raised.
bool TVTHeader::CancelMouseAction(TMessage& m)
{
    TVirtualTreeColumns& columns = *FColumns;
    if (FStates.Contains(hsDragging)) {
        ReleaseCapture();
        FDragImage->EndDrag();
        FStates.Exclude(hsDragging);
        columns.FDropTarget = NoColumn;
        Invalidate(nullptr);
        m.Result = 0;
        return true;
    }
    bool handled = false;
    if (FStates.Contains(hsColumnWidthTracking) || FStates.Contains(hsHeightTracking)) {
        ReleaseCapture();
        if (FStates.Contains(hsColumnWidthTracking)) DoAfterColumnWidthTracking(columns.FTrackIndex);
        if (FStates.Contains(hsHeightTracking)) DoAfterHeaderHeightTracking();
        m.Result = 0;
        handled = true;
    }
    FStates -= TVTHeaderStates{hsColumnWidthTracking, hsColumnWidthTrackPending, hsHeightTracking, hsHeightTrackPending};
    return handled;
}

// --- Column drag ----------------------------------------------------------------------------------------

void TVTHeader::PrepareDrag(POINT p, POINT start)
{
    TVirtualTreeColumns& columns = *FColumns;
    columns.FDropTarget = NoColumn;
    POINT s = FOwner->ScreenToClient(start);
    s.y += FHeight;
    columns.FDragIndex = columns.ColumnFromPosition(s, true);
    // The caller enters hsDragging even after this return, so DropColumn checks FDragIndex again.
    if (!columns.IsValidColumn(columns.FDragIndex)) return;
    TVirtualTreeColumn& column = *columns[columns.FDragIndex];
    const bool rightToLeft = FOwner->UseRightToLeftAlignment();
    // The header's band without the window border, painted so that the dragged column's cell lands
    // at the bitmap's origin.
    const RECT headerR{rightToLeft ? -FOwner->ComputeRTLOffset(true) : 0, 0, columns.TotalWidth(), FHeight};
    TBitmap image(column.Width(), FHeight, pf32bit);
    image.Canvas().Brush().SetColor(clBtnFace);
    image.Canvas().FillRect(RECT{0, 0, image.Width(), image.Height()});
    const HDC dc = image.Canvas().Handle();
    // Moves the origin so that a column starting at x 120 is painted at x 0 of the bitmap, which
    // is just as wide as that column.
    SetWindowOrgEx(dc, column.FLeft, 0, nullptr);
    columns.PaintHeader(dc, headerR, 0);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    POINT imagePosition{column.Left() + (rightToLeft ? FOwner->ComputeRTLOffset(false) : 0), 0};
    imagePosition = FOwner->ClientToScreen(imagePosition);
    // Client y 0 lies below the header, so going up by FHeight puts the image over the real
    // column.
    imagePosition.y -= FHeight;
    FDragImage->SetMoveRestriction(FOptions.Contains(hoRestrictDrag) ? dmrHorizontalOnly : dmrNone);
    FDragImage->PrepareDrag(image, imagePosition, p, nullptr);
    FDragImage->ShowDragImage();
}

// Keeps FDropTarget and FDropBefore current for DropColumn and repaints only when one of them
// changes. Away from the columns the last target stays as it was.
bool TVTHeader::DragTo(POINT p)
{
    TVirtualTreeColumns& columns = *FColumns;
    POINT c = FOwner->ScreenToClient(p);
    c.y += FHeight;
    const TColumnIndex target = columns.ColumnFromPosition(c, true);
    bool needRepaint = target > NoColumn && target != columns.FDropTarget;
    if (target > NoColumn) {
        int32_t left = 0, right = 0;
        columns.GetColumnBounds(target, left, right);
        // The middle decides the side. For a column from 100 to 200, x 149 drops before it and x
        // 150 after it.
        const bool before = (left + right) / 2 > c.x;
        if (before != columns.FDropBefore) {
            columns.FDropBefore = before;
            needRepaint = true;
        }
    }
    if (needRepaint) {
        if (columns.FDropTarget > NoColumn) {
            const TColumnIndex old = columns.FDropTarget;
            columns.FDropTarget = NoColumn;
            Invalidate(columns[old]);
        }
        if (target > NoColumn) {
            Invalidate(columns[target]);
            columns.FDropTarget = target;
        }
    }
    return FDragImage->DragTo(p, needRepaint);
}

// --- Double clicks, other buttons and the context menu ------------------------------------------------

bool TVTHeader::DoubleClick(TMessage& m)
{
    POINT p = MessagePoint(m);
    const TShiftState shift = GetShiftState();
    if (FOptions.Contains(hoHeightDblClickResize) && InHeightSplitterArea(p) && FDefaultHeight > 0) {
        // Back to the height the guard asked about: the default one.
        if (DoHeaderHeightDblClickResize(p, shift) && FDefaultHeight > 0) SetHeight(FDefaultHeight);
        m.Result = 0;
        return true;
    }
    const bool leftButton = m.Msg == WM_NCLBUTTONDBLCLK || m.Msg == WM_LBUTTONDBLCLK;
    // FTrackIndex is read last, after IsColumnSplitterHit has looked for the splitter. The range
    // from track to track fits this one column.
    if (leftButton && IsColumnSplitterHit(p) && FOptions.Contains(hoDblClickResize) && FColumns->FTrackIndex > NoColumn) {
        const TColumnIndex track = FColumns->FTrackIndex;
        if (DoColumnWidthDblClickResize(track, p, shift)) AutoFitColumns(true, smaUseColumnOption, track, track);
        m.Result = 0;
        return true;
    }
    // Client double clicks are not header clicks, so the left button counts here only through its
    // WM_NC message.
    if (InHeader(p) && m.Msg != WM_LBUTTONDBLCLK) {
        const TMouseButton button =
            m.Msg == WM_NCRBUTTONDBLCLK ? mbRight : (m.Msg == WM_NCMBUTTONDBLCLK ? mbMiddle : mbLeft);
        FColumns->HandleClick(p, button, true, true);
    }
    return false;
}

void TVTHeader::OtherButton(const TMessage& m, TMouseButton button, bool down)
{
    const POINT p = MessagePoint(m);
    if (!InHeader(p)) return;
    if (down) {
        FOwner->DoHeaderMouseDown(button, GetShiftState(), p.x, p.y + FHeight);
        return;
    }
    // HandleClick takes the client point, while the mouse events get y counted from the header's
    // top. The click is handled before the mouse-up event is raised.
    FColumns->HandleClick(p, button, true, false);
    FOwner->DoHeaderMouseUp(button, GetShiftState(), p.x, p.y + FHeight);
    FColumns->FDownIndex = NoColumn;
}

// Does the work of OtherButton for a release and then looks for a menu. The header's own menu
// comes first; without one, the event is asked for a menu for the column under the mouse.
bool TVTHeader::RightRelease(TMessage& m)
{
    if (FOwner->ComponentState().Contains(csDesigning)) return false;
    Application->CancelHint();
    const POINT p = MessagePoint(m);
    if (!InHeader(p)) return false;
    TVirtualTreeColumns& columns = *FColumns;
    columns.HandleClick(p, mbRight, true, false);
    FOwner->DoHeaderMouseUp(mbRight, GetShiftState(), p.x, p.y + FHeight);
    columns.FDownIndex = NoColumn;
    columns.FTrackIndex = NoColumn;
    TPopupMenu* menu = FPopupMenu;
    if (!menu) menu = DoGetHeaderPopupMenu(columns.ColumnFromPosition(POINT{p.x, p.y + FHeight}, true), p);
    if (!menu) return false;
    // Timers, hover and scrolling end before the menu opens, so none of them goes on while the
    // menu is up.
    FOwner->StopTimer(ScrollTimer);
    FOwner->StopTimer(HeaderTimer);
    columns.FHoverIndex = NoColumn;
    FOwner->DoStateChange({}, {tsScrolling, tsScrollPending});
    menu->PopupComponent = FOwner;
    // LParam of this non-client message already holds the screen coordinates the menu needs.
    menu->Popup(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    return true;
}
