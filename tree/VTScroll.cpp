// Scrolling: moving the pixels on screen, the scroll-bar messages, the mouse wheel and the
// timer-driven automatic scrolling near the edges.
#include "VirtualTrees.h"
#include "VTDragManager.h"

#include "Forms.h"

#include <mmsystem.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Half-way values go to the even neighbour, as the wheel's fractional steps expect.
int32_t RoundStep(double value)
{
    // Rounds by the current floating-point mode, by default to nearest with ties to even: 2.5
    // gives 2, 3.5 gives 4 and -2.5 gives -2. A plain cast would cut towards zero and lose part of
    // each small wheel step.
    return static_cast<int32_t>(std::nearbyint(value));
}

UINT WheelScrollLines()
{
    // The preset stays in force if the system call fails, so the caller gets a usable count either
    // way. The result may also be WHEEL_PAGESCROLL, which is a marker and must not be multiplied
    // as a number of lines.
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    return lines;
}

} // namespace

void TBaseVirtualTree::ScrollClientArea(int32_t deltaX, int32_t deltaY, const RECT* clipRect)
{
    if (FOptions->PaintOptions().Contains(toShowBackground) && FBackground.HasBitmap()) {
        // A background picture does not move with the rows: children move, everything repaints.
        HDWP batch = BeginDeferWindowPos(ControlCount());
        // DeferWindowPos returns null on failure, and the batch is lost with it. The loop
        // condition then ends the walk and the final EndDeferWindowPos is skipped.
        for (int32_t i = 0; batch && i < ControlCount(); ++i) {
            auto* child = dynamic_cast<TWinControl*>(Controls(i));
            if (!child || !child->HandleAllocated()) continue;
            batch = DeferWindowPos(batch, child->Handle(), nullptr, child->Left() + deltaX, child->Top() + deltaY, 0,
                                   0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (batch) EndDeferWindowPos(batch);
        InvalidateRect(Handle(), nullptr, FALSE);
        return;
    }
    const int32_t fixedWidth = FHeader->Columns().GetVisibleFixedWidth();
    if (deltaX != 0 && fixedWidth > 0) {
        // The fixed columns stay where they are.
        RECT r = ClientRect();
        r.left = fixedWidth;
        // The rectangle is both the scrolled area and the clip, so pixels left of fixedWidth are
        // neither moved nor overwritten. The vertical move needs a second call because it has to
        // take the fixed columns along.
        ScrollWindow(Handle(), deltaX, 0, &r, &r);
        if (deltaY != 0) ScrollWindow(Handle(), 0, deltaY, clipRect, clipRect);
        return;
    }
    ScrollWindow(Handle(), deltaX, deltaY, clipRect, clipRect);
}

// --- Scroll bars ------------------------------------------------------------------------------------------

int32_t TBaseVirtualTree::ThumbTrackPos(int32_t bar)
{
    // The message carries only 16 bits of the position; the bar itself knows all of them.
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    GetScrollInfo(Handle(), bar, &info);
    return info.nTrackPos;
}

// Offsets run from zero into the negative: with FOffsetX at -50 and a line of 20, a step to the
// left gives -30. Right-to-left alignment turns the direction round through sign. A page leaves
// out the fixed columns, since they do not scroll.
void TBaseVirtualTree::WMHScroll(TMessage& m)
{
    m.Result = 0;
    const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
    const int32_t page = ClientWidth() - FHeader->Columns().GetVisibleFixedWidth();
    const int32_t line = FScrollBarOptions->HorizontalIncrement();
    switch (LOWORD(m.WParam)) {
    case SB_LINELEFT: SetOffsetX(FOffsetX + line * sign); break;
    case SB_LINERIGHT: SetOffsetX(FOffsetX - line * sign); break;
    case SB_PAGELEFT: SetOffsetX(FOffsetX + page * sign); break;
    case SB_PAGERIGHT: SetOffsetX(FOffsetX - page * sign); break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: {
        DoStateChange({tsThumbTracking});
        const int32_t pos = ThumbTrackPos(SB_HORZ);
        // In right-to-left alignment the thumb's far right end is offset zero. With a client width
        // of 300 and a range of 1000, position 700 gives 0 and position 0 gives -700. Left to
        // right, position 120 is simply -120.
        SetOffsetX(UseRightToLeftAlignment() ? ClientWidth() - FRangeX + pos : -pos);
        break;
    }
    case SB_LEFT: SetOffsetX(0); break;
    case SB_RIGHT: SetOffsetX(-FRangeX); break;
    case SB_ENDSCROLL:
        DoStateChange({}, {tsThumbTracking});
        UpdateHorizontalScrollBar(false);
        break;
    default: break;
    }
}

void TBaseVirtualTree::WMVScroll(TMessage& m)
{
    m.Result = 0;
    const int32_t line = FScrollBarOptions->VerticalIncrement();
    switch (LOWORD(m.WParam)) {
    case SB_LINEUP: SetOffsetY(FOffsetY + line); break;
    case SB_LINEDOWN: SetOffsetY(FOffsetY - line); break;
    case SB_PAGEUP: SetOffsetY(FOffsetY + ClientHeight()); break;
    case SB_PAGEDOWN: SetOffsetY(FOffsetY - ClientHeight()); break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK:
        DoStateChange({tsThumbTracking});
        SetOffsetY(-ThumbTrackPos(SB_VERT));
        break;
    case SB_TOP: SetOffsetY(0); break;
    case SB_BOTTOM: SetOffsetY(-static_cast<int32_t>(FRoot->TotalHeight)); break;
    case SB_ENDSCROLL:
        DoStateChange({}, {tsThumbTracking});
        UpdateScrollBars(true);
        // RDW_FRAME includes the non-client area, where the scroll bars are drawn, in the repaint.
        RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
        break;
    default: break;
    }
}

// Scrolls vertically when the content is taller than the window and Shift is not held, otherwise
// horizontally. Ctrl or the system's page setting turns the step into a whole page. One notch
// towards the user is a factor of -1: with 3 lines and rows of 18 pixels, FOffsetY falls by 54.
// Devices with finer steps send fractions of 120, hence the floating-point factor.
void TBaseVirtualTree::WMMouseWheel(TMessage& m)
{
    StopWheelPanning();
    // An OnMouseWheel handler may take the wheel for itself.
    Inherited(m);
    if (m.Result != 0) return;
    m.Result = 1;
    const double factor = GET_WHEEL_DELTA_WPARAM(m.WParam) / 120.0;
    const WORD keys = GET_KEYSTATE_WPARAM(m.WParam);
    const bool ctrl = (keys & MK_CONTROL) != 0;
    const UINT lines = WheelScrollLines();
    const bool pageSetting = lines == WHEEL_PAGESCROLL;
    if (ClientHeight() < FRangeY && !(keys & MK_SHIFT)) {
        double step = ClientHeight() * factor;
        if (!ctrl && !pageSetting) step = lines * factor * FDefaultNodeHeight;
        SetOffsetY(FOffsetY + RoundStep(step));
        return;
    }
    double step = (ClientWidth() - FHeader->Columns().GetVisibleFixedWidth()) * factor;
    if (!ctrl && !pageSetting) step = double(FHeader->Columns().GetScrollWidth()) * lines * factor;
    const int32_t delta = RoundStep(step);
    SetOffsetX(FOffsetX + (UseRightToLeftAlignment() ? -delta : delta));
}

// --- Automatic scrolling -----------------------------------------------------------------------------------

bool TBaseVirtualTree::CanAutoScroll()
{
    const bool panning = IsWheelPanning();
    const bool dropTarget = FDragManager && FDragManager->IsDropTarget();
    return (FOptions->AutoOptions().Contains(toAutoScroll) || panning) && FHeader->States().Empty() &&
           (ContainsAny(States(), {tsDrawSelPending, tsDrawSelecting, tsVCLDragging}) || dropTarget || panning);
}

TVTScrollDirections TBaseVirtualTree::DetermineScrollDirections(int32_t x, int32_t y)
{
    TVTScrollDirections result;
    if (!CanAutoScroll()) return result;
    if (IsWheelPanning()) {
        // While panning, the directions depend on the distance from the point of the click, not on
        // the window edges. A distance of exactly PanningDeadZone still counts as rest.
        if (x - FLastClickPos.x < -PanningDeadZone) result.Include(scrLeft);
        if (x - FLastClickPos.x > PanningDeadZone) result.Include(scrRight);
        if (y - FLastClickPos.y < -PanningDeadZone) result.Include(scrUp);
        if (y - FLastClickPos.y > PanningDeadZone) result.Include(scrDown);
        return result;
    }
    const int32_t zone = static_cast<int32_t>(FDefaultNodeHeight);
    const int32_t clientWidth = ClientWidth(), clientHeight = ClientHeight();
    // The edge zone is one default row wide, and a direction is offered while there is content
    // left that way. FEffectiveOffsetX counts the scrolled distance upwards, FOffsetY downwards: a
    // client height of 200, an offset of -800 and a range of 1000 give 1000 < 1000, so down is not
    // offered at the end.
    if (x < zone && FEffectiveOffsetX != 0) result.Include(scrLeft);
    if (clientWidth + FEffectiveOffsetX < FRangeX && x > clientWidth - zone) result.Include(scrRight);
    if (y < zone && FOffsetY != 0) result.Include(scrUp);
    if (clientHeight - FOffsetY < FRangeY && y > clientHeight - zone) result.Include(scrDown);
    if (result.Empty()) return result;
    // Outside the tree nothing waits; over it the delay applies once per drag.
    if (FindControl(WindowFromPoint(ClientToScreen(POINT{x, y}))) != this) return result;
    // Zero means that no wait has begun. The call that starts the clock normally yields no
    // direction, and later calls do so until FAutoScrollDelay has passed.
    if (FScrollStartTime == 0) FScrollStartTime = timeGetTime();
    if (timeGetTime() - FScrollStartTime < FAutoScrollDelay) result = {};
    return result;
}

void TBaseVirtualTree::DoAutoScroll(int32_t x, int32_t y)
{
    FScrollDirections = DetermineScrollDirections(x, y);
    // During panning this method just refreshes the directions; the timer and the scroll states
    // are left alone.
    if (IsWheelPanning()) return;
    const bool running = ContainsAny(States(), {tsScrollPending, tsScrolling});
    if (!FScrollDirections.Empty() && !running) {
        DoStateChange({tsScrollPending});
        StartTimer(ScrollTimer, FAutoScrollDelay);
    } else if (FScrollDirections.Empty() && running) {
        StopTimer(ScrollTimer);
        DoStateChange({}, {tsScrollPending, tsScrolling});
    }
}

void TBaseVirtualTree::DoTimerScroll()
{
    const POINT cursor = Mouse->CursorPos();
    RECT clip = ClientRect();
    RECT screen = clip;
    MapWindowPoints(Handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&screen), 2);
    const bool inRect = PtInRect(&screen, cursor) != 0;
    const POINT p = ScreenToClient(cursor);
    const bool panning = IsWheelPanning();
    // A cursor outside the window scrolls during mouse selection or panning alone. Otherwise the
    // tick does nothing, and the timer keeps running.
    if (!IsMouseSelecting() && !inRect && !panning) return;

    const int32_t clientWidth = clip.right, clientHeight = clip.bottom;
    const int32_t vStep = std::min<int32_t>(clientHeight, FScrollBarOptions->VerticalIncrement());
    const int32_t hStep = FScrollBarOptions->HorizontalIncrement();
    int32_t deltaX = 0, deltaY = 0;
    if (FScrollDirections.Contains(scrUp)) {
        // Panning scrolls by the distance beyond the dead zone: 7 pixels past its upper edge gives
        // 7. Without panning, a cursor inside the window gives one fixed step, and one outside
        // multiplies the step by its distance: 30 pixels above the top with a step of 20 gives
        // 600.
        deltaY = panning ? FLastClickPos.y - p.y - PanningDeadZone
                         : inRect ? vStep : vStep * std::abs(screen.top - cursor.y);
        // A direction whose end is reached is dropped. Once none is left, and no panning is going
        // on, the end of this method stops the timer.
        if (FOffsetY == 0) FScrollDirections.Exclude(scrUp);
    }
    if (FScrollDirections.Contains(scrDown)) {
        deltaY = panning ? FLastClickPos.y - p.y + PanningDeadZone
                         : inRect ? -vStep : -vStep * std::abs(cursor.y - screen.bottom);
        if (clientHeight - FOffsetY == FRangeY) FScrollDirections.Exclude(scrDown);
    }
    if (FScrollDirections.Contains(scrLeft)) {
        deltaX = panning ? FLastClickPos.x - p.x - PanningDeadZone
                         : inRect ? hStep : hStep * std::abs(screen.left - cursor.x);
        if (FEffectiveOffsetX == 0) FScrollDirections.Exclude(scrLeft);
    }
    if (FScrollDirections.Contains(scrRight)) {
        deltaX = panning ? FLastClickPos.x - p.x + PanningDeadZone
                         : inRect ? -hStep : -hStep * std::abs(cursor.x - screen.right);
        if (clientWidth + FEffectiveOffsetX == FRangeX) FScrollDirections.Exclude(scrRight);
    }
    if (UseRightToLeftAlignment()) deltaX = -deltaX;

    if (IsMouseSelecting()) {
        OffsetRect(&clip, deltaX, deltaY);
        // The offset must change before UpdateSelectionRect, which turns the mouse point into tree
        // coordinates with the current offsets. The reverse order would leave the moving corner of
        // the band one step behind.
        SetOffsetXY(POINT{FOffsetX + deltaX, FOffsetY + deltaY}, DefaultScrollUpdateFlags, &clip);
        if (UpdateSelectionRect(p.x, p.y) && HandleDrawSelection(p.x, p.y)) {
            InvalidateRect(Handle(), nullptr, FALSE);
        } else {
            OffsetRect(&clip, deltaX, deltaY);
            RECT uncovered{};
            const RECT client = ClientRect();
            // SubtractRect cuts something off just when the remainder is a rectangle. After a
            // diagonal scroll it returns the whole client area, so more is repainted but nothing
            // is missed.
            if (SubtractRect(&uncovered, &client, &clip)) InvalidateRect(Handle(), &uncovered, FALSE);
            RECT band{};
            const RECT last = OrderedRect(FLastSelRect), now = OrderedRect(FNewSelRect);
            UnionRect(&band, &last, &now);
            // The band is kept in tree coordinates and has to be moved into client coordinates for
            // painting. The union covers the old outline as well, which has to be erased.
            OffsetRect(&band, -FEffectiveOffsetX, FOffsetY);
            InvalidateRect(Handle(), &band, FALSE);
        }
    } else if ((deltaX != 0 || deltaY != 0) && !(FDragManager && FDragManager->IsDropTarget())) {
        // Over an OLE drop target the drag-over handling scrolls.
        SetOffsetXY(POINT{FOffsetX + deltaX, FOffsetY + deltaY});
    }
    UpdateWindow(Handle());
    if (FScrollDirections.Empty() && !panning) {
        StopTimer(ScrollTimer);
        DoStateChange({}, {tsScrolling, tsScrollPending});
    }
}

// Moves the free corner of the band to the mouse, limited to the content or the window, whichever
// is larger, and tells whether the band changed. Left and top stay as they are, so the rectangle
// may be inverted and users pass it through OrderedRect. The previous band is saved just while
// tsDrawSelecting is set.
bool TBaseVirtualTree::UpdateSelectionRect(int32_t x, int32_t y)
{
    if (States().Contains(tsDrawSelecting)) FLastSelRect = FNewSelRect;
    const int32_t maxX = std::max(FRangeX, ClientWidth()), maxY = std::max(FRangeY, ClientHeight());
    FNewSelRect.right = std::clamp(x + FEffectiveOffsetX, 0, maxX);
    FNewSelRect.bottom = std::clamp(y - FOffsetY, 0, maxY);
    return FLastSelRect.left != FNewSelRect.left || FLastSelRect.top != FNewSelRect.top ||
           FLastSelRect.right != FNewSelRect.right || FLastSelRect.bottom != FNewSelRect.bottom;
}
