// The view onto the content: scroll offsets and ranges, the scroll bars, bringing a node into view,
// and repaint requests for rows.
#include "VirtualTrees.h"

#include "Forms.h"
#include "VTViewHold.h"

#include <commctrl.h>

#include <algorithm>

// Moves the content to a new offset and brings window, bars and hot node along. Offsets are zero
// or negative: with a range of 500 and a client width of 300, a wanted -400 becomes -200, and
// content smaller than the client area stays at 0. The bar updates call back into this method, and
// the false for an unchanged offset ends that circle.
bool TBaseVirtualTree::SetOffsetXY(POINT value, TVTScrollUpdateFlags options, const RECT* clipRect)
{
    const int32_t clientWidth = ClientWidth(), clientHeight = ClientHeight();
    int32_t newX = std::min<int32_t>(std::max<int32_t>(value.x, clientWidth - FRangeX), 0);
    int32_t deltaX = newX - FOffsetX;
    // Only the direction in which pixels travel is mirrored; FOffsetX itself keeps its meaning in
    // both alignments.
    if (UseRightToLeftAlignment()) deltaX = -deltaX;
    const int32_t newY = std::min<int32_t>(std::max<int32_t>(value.y, clientHeight - FRangeY), 0);
    const int32_t deltaY = newY - FOffsetY;
    if (deltaX == 0 && deltaY == 0) return false;
    FOffsetX = newX;
    FOffsetY = newY;
    // The distance from the left end of the content. Right to left, offset 0 shows the right end:
    // range 500 and client width 300 give 200, and offset -200 gives 0.
    FEffectiveOffsetX = UseRightToLeftAlignment() ? std::max(FRangeX - clientWidth + FOffsetX, 0) : -FOffsetX;
    Application->CancelHint();
    // Inside an update the offsets are stored and reported all the same; just the scrolling of
    // pixels and the bars are left out.
    if (FUpdateCount == 0 && HandleAllocated()) {
        const bool dragging = States().Contains(tsVCLDragging);
        // The drag image is hidden first, or its pixels would be moved along with the rows.
        if (dragging) ImageList_DragShowNolock(FALSE);
        if (options.Contains(sufClientMove) && !States().Contains(tsToggling)) ScrollClientArea(deltaX, deltaY, clipRect);
        if (options.Contains(sufNonClientUpdate)) UpdateAfterScroll(deltaX, deltaY, options);
        if (dragging) ImageList_DragShowNolock(TRUE);
    }
    // The hot node follows the content under a mouse that rests.
    if (HandleAllocated()) {
        const POINT p = ScreenToClient(Mouse->CursorPos());
        const RECT client = ClientRect();
        if (PtInRect(&client, p)) HandleHotTrack(p.x, p.y);
    }
    DoScroll(deltaX, deltaY);
    return true;
}

// Brings header and bars in line after a move. While tsSizing is set the bars are left alone,
// since WMSize updates both itself.
void TBaseVirtualTree::UpdateAfterScroll(int32_t deltaX, int32_t deltaY, TVTScrollUpdateFlags options)
{
    const bool barRepaint = options.Contains(sufBarRepaint);
    const TScrollStyle bars = FScrollBarOptions->ScrollBars();
    const bool horizontalBar = bars == ssHorizontal || bars == ssBoth;
    if (deltaX != 0) {
        if (options.Contains(sufHeaderRepaint) && FHeader->Options().Contains(hoVisible)) FHeader->Invalidate(nullptr);
        if (!States().Contains(tsSizing) && horizontalBar) UpdateHorizontalScrollBar(barRepaint);
    }
    if (deltaY != 0 && !ContainsAny(States(), {tsSizing, tsThumbTracking})) {
        UpdateVerticalScrollBar(barRepaint);
        // Without columns the horizontal range comes from the rows in view, so a vertical move can
        // change it.
        if (!FHeader->UseColumns() && !IsMouseSelecting() && horizontalBar) UpdateHorizontalScrollBar(barRepaint);
    }
}

void TBaseVirtualTree::SetOffsetX(int32_t value)
{
    // The other offset is passed on as it is but limited again, so it can move too when its range
    // has shrunk.
    SetOffsetXY(POINT{value, FOffsetY});
}

void TBaseVirtualTree::SetOffsetY(int32_t value)
{
    SetOffsetXY(POINT{FOffsetX, value});
}

void TBaseVirtualTree::Invalidate()
{
    // A request during an update or a hold is dropped, not kept for later.
    if (FUpdateCount == 0 && !TViewHold::Holds(*this)) TCustomControl::Invalidate();
}

void TBaseVirtualTree::UpdateScrollBars(bool doRepaint)
{
    if (!HandleAllocated() || TViewHold::Holds(*this)) return;
    // The vertical bar goes first: showing or hiding it changes the client width against which the
    // horizontal one is measured.
    UpdateVerticalScrollBar(doRepaint);
    UpdateHorizontalScrollBar(doRepaint);
}

void TBaseVirtualTree::UpdateVerticalScrollBar(bool doRepaint)
{
    FRoot->TotalHeight = std::max(FRoot->TotalHeight, FDefaultNodeHeight);
    // The root's own height is no part of the scrolled content: a total of 1018 with a root of 18
    // and no bottom space gives 1000. The range is computed before the checks below, so it is
    // current even without a window.
    FRangeY = static_cast<int32_t>(FRoot->TotalHeight - FRoot->NodeHeight + FBottomSpace);
    if (States().Contains(tsUpdating) || !HandleAllocated()) return;
    const TScrollStyle bars = FScrollBarOptions->ScrollBars();
    if (bars != ssVertical && bars != ssBoth) {
        DoShowScrollbar(SB_VERT, false);
        // Setting the same offset again limits it to the new range.
        SetOffsetY(FOffsetY);
        return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(Handle(), SB_VERT, &info);
    const int32_t clientHeight = ClientHeight();
    if (clientHeight < FRangeY || FScrollBarOptions->AlwaysVisible()) {
        DoShowScrollbar(SB_VERT, true);
        info.nMin = 0;
        info.nMax = FRangeY;
        info.nPos = -FOffsetY;
        // The last position Windows allows is nMax - nPage + 1. With a range of 1000 and a client
        // height of 300 that is 1000 - 301 + 1 = 700, the same limit that SetOffsetXY keeps.
        info.nPage = static_cast<UINT>(std::max(clientHeight + 1, 0));
        info.fMask = SIF_ALL | (FScrollBarOptions->AlwaysVisible() ? SIF_DISABLENOSCROLL : 0);
        SetScrollInfo(Handle(), SB_VERT, &info, doRepaint);
    } else {
        // With everything in view the position is zeroed, so the read at the end sets the offset
        // to 0.
        info.nMin = info.nMax = info.nPos = 0;
        info.nPage = 0;
        DoShowScrollbar(SB_VERT, false);
        SetScrollInfo(Handle(), SB_VERT, &info, FALSE);
    }
    // Windows may have limited the position, so the offset is taken from the bar and not from the
    // value sent to it.
    SetOffsetY(-GetScrollPos(Handle(), SB_VERT));
}

void TBaseVirtualTree::UpdateRangeX()
{
    // With neither columns nor a window the old range stays.
    if (FHeader->UseColumns())
        FRangeX = FHeader->Columns().TotalWidth();
    else if (HandleAllocated())
        FRangeX = GetMaxRightExtent();   // the rows in view, measured where they are painted
}

void TBaseVirtualTree::UpdateHorizontalScrollBar(bool doRepaint)
{
    UpdateRangeX();
    if (States().Contains(tsUpdating) || !HandleAllocated()) return;
    const int32_t clientWidth = ClientWidth();
    FEffectiveOffsetX = UseRightToLeftAlignment() ? FRangeX - clientWidth + FOffsetX : -FOffsetX;
    const TScrollStyle bars = FScrollBarOptions->ScrollBars();
    if (bars != ssHorizontal && bars != ssBoth) {
        DoShowScrollbar(SB_HORZ, false);
        SetOffsetX(FOffsetX);
        return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(Handle(), SB_HORZ, &info);
    if (clientWidth < FRangeX || FScrollBarOptions->AlwaysVisible()) {
        DoShowScrollbar(SB_HORZ, true);
        info.nMin = 0;
        info.nMax = FRangeX;
        info.nPos = FEffectiveOffsetX;
        info.nPage = static_cast<UINT>(std::max(clientWidth + 1, 0));
        info.fMask = SIF_ALL | (FScrollBarOptions->AlwaysVisible() ? SIF_DISABLENOSCROLL : 0);
        SetScrollInfo(Handle(), SB_HORZ, &info, doRepaint);
    } else {
        info.nMin = info.nMax = info.nPos = 0;
        info.nPage = 0;
        DoShowScrollbar(SB_HORZ, false);
        SetScrollInfo(Handle(), SB_HORZ, &info, FALSE);
    }
    FEffectiveOffsetX = GetScrollPos(Handle(), SB_HORZ);
    // The reverse of the effective offset: right to left, with range 500 and client width 300,
    // position 50 gives offset -150.
    SetOffsetX(UseRightToLeftAlignment() ? clientWidth - FRangeX + FEffectiveOffsetX : -FEffectiveOffsetX);
}

// Returns true when a scroll was asked for, even if the limits left the offset as it was.
bool TBaseVirtualTree::ScrollIntoView(PVirtualNode node, bool center, bool horizontally)
{
    if (!node || node == FRoot) return false;
    // Collapsed parents are opened before the rectangle is taken, since opening them changes where
    // the row lies.
    for (PVirtualNode run = node->Parent; run != FRoot; run = run->Parent)
        if (!run->States.Contains(vsExpanded)) ToggleNode(run);
    const TVirtualTreeColumns& columns = FHeader->Columns();
    const TColumnIndex column = FHeader->UseColumns() && columns.IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
    const RECT r = GetDisplayRect(node, column, !FOptions->MiscOptions().Contains(toGridExtensions));
    const int32_t clientHeight = ClientHeight();
    bool moved = false;
    if (r.top >= 0) {
        if (r.bottom > clientHeight || center) {
            // The client height already leaves out a horizontal bar that is shown; one that is
            // not shown takes nothing away, so no correction for it.
            const int32_t target = center ? clientHeight / 2 : clientHeight;
            // Puts the row's bottom on the target: at offset 0 and client height 200, a bottom at
            // 230 gives offset -30, or -130 when centred.
            SetOffsetY(FOffsetY + target - r.bottom);
            moved = true;
        }
    } else {
        // Moves the row's top to the upper edge: at offset -100, a top at -40 gives -60.
        SetOffsetY(FOffsetY - r.top + (center ? clientHeight / 2 : 0));
        moved = true;
    }
    if (horizontally && ScrollIntoView(FFocusedColumn, center)) moved = true;
    return moved;
}

// Column positions are relative to the window as scrolled now, so each case adds a shift to the
// current effective offset. A valid column gives true even if nothing had to move.
bool TBaseVirtualTree::ScrollIntoView(TColumnIndex column, bool center)
{
    const TVirtualTreeColumns& columns = FHeader->Columns();
    if (!FHeader->UseColumns() || !columns.IsValidColumn(column)) return false;
    const int32_t left = columns[column]->Left();
    const int32_t right = left + columns[column]->Width();
    const int32_t fixedWidth = columns.GetVisibleFixedWidth();
    const int32_t clientWidth = ClientWidth();
    int32_t newOffset = FEffectiveOffsetX;
    // Centres in the part beside the fixed columns: client width 300, fixed width 100 and a column
    // from 400 to 500 give a shift of 250, which puts it at 150 to 250.
    if (center)
        newOffset = FEffectiveOffsetX + left - fixedWidth / 2 - clientWidth / 2 + (right - left) / 2;
    else if (right > clientWidth)
        newOffset = right - clientWidth + FEffectiveOffsetX;
    else if (left < fixedWidth)
        newOffset = FEffectiveOffsetX - (fixedWidth - left);
    if (newOffset != FEffectiveOffsetX)
        SetOffsetX(UseRightToLeftAlignment() ? clientWidth - FRangeX + newOffset : -newOffset);
    return true;
}

// Marks one row for repainting and returns its rectangle, which is empty when nothing was marked.
RECT TBaseVirtualTree::InvalidateNode(PVirtualNode node)
{
    if (!node || node == FRoot || FUpdateCount > 0 || !HandleAllocated()) return RECT{};
    const RECT r = GetDisplayRect(node, NoColumn, false, true);
    InvalidateRect(Handle(), &r, FALSE);
    return r;
}

void TBaseVirtualTree::InvalidateToBottom(PVirtualNode node)
{
    if (FUpdateCount > 0 || !HandleAllocated()) return;
    // No node, or the root, stands for the whole view.
    if (!node || node == FRoot) {
        Invalidate();
        return;
    }
    if (!node->States.Contains(vsInitialized) || !IsVisibleRow(node)) return;
    RECT r = GetDisplayRect(node, NoColumn, false);
    if (r.top >= ClientHeight()) return;
    // Children shown above their parent lie over its row, so the area has to start higher to take
    // them in.
    if (FOptions->PaintOptions().Contains(toChildrenAbove) && node->States.Contains(vsExpanded))
        r.top -= static_cast<LONG>(node->NodeHeight + node->TotalHeight);
    r.bottom = ClientHeight();
    InvalidateRect(Handle(), &r, FALSE);
}
