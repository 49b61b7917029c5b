// The mouse over the rows: presses, releases and double clicks that focus, select, expand and
// check; movements that track row heights, draw the rubber band, hot-track and start drags.
#include "VirtualTrees.h"
#include "VTDragManager.h"
#include "VTFirstException.h"

#include "Forms.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// The coordinates are signed: while the mouse is captured it may be left of or above the client
// area. Read as an unsigned word, -5 would become 65531.
POINT MessagePoint(const TMessage& m)
{
    return POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
}

// The modifier keys of a mouse message; the buttons do not count.
TShiftState MessageShift(const TMessage& m)
{
    return KeysToShiftState(m.WParam) * TShiftState{ssShift, ssAlt, ssCtrl};
}

} // namespace

// Pressed states map to themselves and states not listed come back unchanged, so applying this
// twice does no harm. ReleasedCheckState is the way back.
TCheckState TBaseVirtualTree::PressedCheckState(TCheckState state)
{
    switch (state) {
    case csUncheckedNormal: case csUncheckedPressed: return csUncheckedPressed;
    case csCheckedNormal: case csCheckedPressed: return csCheckedPressed;
    case csMixedNormal: case csMixedPressed: return csMixedPressed;
    }
    return state;
}

TCheckState TBaseVirtualTree::ReleasedCheckState(TCheckState state)
{
    switch (state) {
    case csUncheckedNormal: case csUncheckedPressed: return csUncheckedNormal;
    case csCheckedNormal: case csCheckedPressed: return csCheckedNormal;
    case csMixedNormal: case csMixedPressed: return csMixedNormal;
    }
    return state;
}

// The first half of a check click. It shows the box as pressed and stores the node and its next
// state; for the mouse, HandleMouseUp later applies that state or puts the old look back. Only one
// press can be pending, by key or by mouse, and the result tells whether this one was accepted.
bool TBaseVirtualTree::PressCheckBox(PVirtualNode node, bool byKey)
{
    if (ContainsAny(States(), {tsKeyCheckPending, tsMouseCheckPending}) || node->States.Contains(vsDisabled))
        return false;
    TCheckState newState = DetermineNextCheckState(node->CheckType, node->CheckState);
    // The handler is asked before anything is stored, so a refusal leaves nothing to undo.
    if (!DoChecking(node, newState)) return false;
    DoStateChange({byKey ? tsKeyCheckPending : tsMouseCheckPending});
    FCheckNode = node;
    FPendingCheckState = newState;
    // The node shows the pressed form of its old state, not of the new one: an unchecked box
    // becomes csUncheckedPressed while the next state waits in FPendingCheckState.
    node->CheckState = PressedCheckState(node->CheckState);
    if (byKey)
        RepaintNode(node);
    else
        InvalidateNode(node);
    return true;
}

// --- Button messages -----------------------------------------------------------------------------------

void TBaseVirtualTree::WMButtonDown(TMessage& m)
{
    const POINT p = MessagePoint(m);
    TVTHitTestResult hitInfo;
    const TVTSelectionOptions options = FOptions->SelectionOptions();
    if (m.Msg == WM_LBUTTONDOWN) {
        // The button flag must be set before HandleMouseDown, which begins a drag only while one
        // of the three button flags is still there.
        DoStateChange({tsLeftButtonDown});
        Inherited(m);
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        HandleMouseDown(m, hitInfo);
        return;
    }
    const bool middle = m.Msg == WM_MBUTTONDOWN;
    DoStateChange({middle ? tsMiddleButtonDown : tsRightButtonDown});
    // While the header is busy with an action of its own the rows ignore the press, though the
    // button flag stays set until the release.
    if (!FHeader->States().Empty()) return;
    Inherited(m);
    // Read before StopWheelPanning, because afterwards nothing would tell that this press was the
    // one that ended the panning.
    const bool panning = IsWheelPanning();
    // Panning needs somewhere to go: it starts only when the content is wider or higher than the
    // client area.
    if (middle && !panning && FOptions->MiscOptions().Contains(toWheelPanning) &&
        (ClientWidth() < FRangeX || ClientHeight() < FRangeY)) {
        FLastClickPos = p;
        StartWheelPanning(FLastClickPos);
        return;
    }
    StopWheelPanning();
    // A right press that ends panning does nothing else, as a left one.
    if (!middle && panning) return;
    if (options.Contains(middle ? toMiddleClickSelect : toRightClickSelect)) {
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        HandleMouseDown(m, hitInfo);
    }
}

void TBaseVirtualTree::WMButtonUp(TMessage& m)
{
    const POINT p = MessagePoint(m);
    TVTHitTestResult hitInfo;
    const TVTSelectionOptions options = FOptions->SelectionOptions();
    switch (m.Msg) {
    case WM_LBUTTONUP:
        // Dropping both tracking flags here ends a row height drag; the row keeps the height that
        // the last movement gave it.
        DoStateChange({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsLeftButtonDown});
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        HandleMouseUp(m, hitInfo);
        Inherited(m);
        return;
    case WM_MBUTTONUP:
        DoStateChange({}, {tsMiddleButtonDown});
        if (IsWheelPanning()) {
            // Still within the drag threshold: a click, and panning goes on until the next press.
            if (States().Contains(tsWheelScrolling))
                DoStateChange({}, {tsWheelPanning});
            else
                StopWheelPanning();
            return;
        }
        if (!FHeader->States().Empty()) return;
        Inherited(m);
        if (options.Contains(toMiddleClickSelect)) {
            GetHitTestInfoAt(p.x, p.y, true, hitInfo);
            HandleMouseUp(m, hitInfo);
        }
        return;
    default:
        DoStateChange({}, {tsRightButtonDown, tsPopupMenuShown});
        if (!FHeader->States().Empty()) return;
        Application->CancelHint();
        // The PopupMenu shows on the context menu message: a rubber band under way ends here.
        if (IsMouseSelecting() && PopupMenu()) {
            DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
            Invalidate();
        }
        Inherited(m);
        // The hit test is made even without toRightClickSelect, since DoPopupMenu below needs the
        // node and the column.
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        if (options.Contains(toRightClickSelect)) HandleMouseUp(m, hitInfo);
        if (!PopupMenu()) DoPopupMenu(hitInfo.Node, hitInfo.Column, p);
        return;
    }
}

void TBaseVirtualTree::WMButtonDblClk(TMessage& m)
{
    const POINT p = MessagePoint(m);
    const TVirtualTreeState state = m.Msg == WM_LBUTTONDBLCLK   ? tsLeftDblClick
                                    : m.Msg == WM_MBUTTONDBLCLK ? tsMiddleDblClick
                                                                : tsRightDblClick;
    // A left double click is always handled, the other two only when clicks of their button select
    // at all.
    const bool handled = m.Msg == WM_LBUTTONDBLCLK ||
                         FOptions->SelectionOptions().Contains(m.Msg == WM_MBUTTONDBLCLK ? toMiddleClickSelect
                                                                                          : toRightClickSelect);
    // The flag lives only while this message is handled, so that code called from here can tell a
    // double click from a press.
    DoStateChange({state});
    Inherited(m);
    if (handled) {
        TVTHitTestResult hitInfo;
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        HandleMouseDblClick(m, hitInfo);
    }
    DoStateChange({}, {state});
}

// --- The press ----------------------------------------------------------------------------------------------

void TBaseVirtualTree::HandleMouseDown(TMessage& m, TVTHitTestResult& hitInfo)
{
    const POINT p = MessagePoint(m);
    // The press that ends wheel panning is used up by that and neither selects nor focuses.
    if (IsWheelPanning()) {
        StopWheelPanning();
        return;
    }
    // A new press calls off the edit that an earlier click had scheduled; further down this press
    // may mark a new one as pending.
    if (States().Contains(tsEditPending)) {
        StopTimer(EditTimer);
        DoStateChange({}, {tsEditPending});
    }
    // If the running edit refuses to end, the press is dropped and focus and selection stay as
    // they are.
    if (States().Contains(tsEditing) && !DoEndEdit()) return;
    if (!Focused() && CanFocus()) {
        SetFocus();
        // Taking the focus can run handlers that change the tree, so the hit is determined again
        // before anything uses its node.
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
    }
    TVirtualTreeColumns& columns = FHeader->Columns();
    // Remembered for the release and the double click, which report a column click only if they
    // land in this same column.
    columns.SetClickIndex(hitInfo.Column);

    const TVTSelectionOptions selection = FOptions->SelectionOptions();
    const TVTMiscOptions misc = FOptions->MiscOptions();
    const TVTHitPositions positions = hitInfo.Positions;
    bool columnChange = false;
    TColumnIndex newColumn = FFocusedColumn;
    if (positions.Contains(hpOnLabel) || selection.Contains(toFullRowSelect) || misc.Contains(toGridExtensions)) {
        columnChange = hitInfo.Column != FFocusedColumn;
        newColumn = selection.Contains(toExtendedFocus) ? hitInfo.Column : FHeader->MainColumn();
        // A column that does not allow the focus leaves the focused column as it was, while the
        // node may still take the focus.
        if (columnChange && !columns.ColumnOptions(newColumn).Contains(coAllowFocus)) {
            columnChange = false;
            newColumn = FFocusedColumn;
        }
    }
    PVirtualNode node = hitInfo.Node;
    const bool nodeChange = node != FFocusedNode;
    TShiftState shift = MessageShift(m);
    const bool altPressed = shift.Contains(ssAlt);
    shift.Exclude(ssAlt);
    // Alt and toSimpleDrawSelection both stop a press on the label from counting as a label hit,
    // which lets a rubber band start there.
    const bool labelHit = !altPressed && !selection.Contains(toSimpleDrawSelection) &&
                          ContainsAny(positions, {hpOnLabel, hpOnImage});
    // A hit beside the label counts only with full row selection or grid extensions, and only on a
    // node. Buttons and check boxes are left out because they have actions of their own.
    const bool cellHit = !altPressed && !labelHit && node && !ContainsAny(positions, {hpOnButtonLevel, hpOnCheckBox}) &&
                         (selection.Contains(toFullRowSelect) || (misc.Contains(toGridExtensions) && hitInfo.Column >= 0));
    const bool anyHit = labelHit || cellHit;
    const bool multiSelect = selection.Contains(toMultiSelect);
    const bool noShift = shift.Empty();
    const bool nodeSelected = anyHit && node->States.Contains(vsSelected);
    const bool fullRowDrag = misc.Contains(toFullRowDrag);

    if (m.Msg == WM_LBUTTONDOWN && misc.Contains(toNodeHeightResize)) {
        // The row's top becomes the fixed point from which TrackNodeHeight measures. Nothing is
        // resized yet: the first movement turns the pending flag into tracking.
        if (PVirtualNode row = EdgeRow(hitInfo)) {
            FHeightTrackNode = row;
            FHeightTrackColumn = hitInfo.Column;
            const RECT r = GetDisplayRect(row, hitInfo.Column, false);
            FHeightTrackPoint = POINT{r.left, r.top};
            DoStateChange({tsNodeHeightTrackPending});
            return;
        }
    }
    // Expanding or collapsing uses up the press, so selection and focus stay untouched. The check
    // box below does the same and completes on the release.
    if (positions.Contains(hpOnButtonLevel) && node && node->States.Contains(vsHasChildren)) {
        ToggleNode(node);
        return;
    }
    if (positions.Contains(hpOnCheckBox)) {
        PressCheckBox(node, false);
        return;
    }

    // Off the label, a cell starts a drag only with toFullRowDrag. In manual mode DoDragAllowed
    // decides, and it is asked only when there is a node.
    bool autoDrag = (DragMode() == dmAutomatic || Dragging()) && (!cellHit || fullRowDrag);
    if (node && !autoDrag && DragMode() == dmManual)
        autoDrag = DoDragAllowed(node, hitInfo.Column) && (!cellHit || fullRowDrag);

    // Keeps the level of the pressed node. A press below the rows takes that of the last visible
    // node, and an empty tree gives -1.
    if ((RootNodeCount() > 0 && noShift) || FSelectionCount == 0) {
        PVirtualNode levelNode = node ? node : GetLastVisibleNode();
        FLastSelectionLevel = levelNode ? static_cast<int32_t>(GetNodeLevel(levelNode)) : -1;
    }
    // A plain press on a selected node may be the start of dragging the whole selection, so
    // clearing waits. HandleMouseUp clears if no drag came of it, and DoDragging drops the flag if
    // one did.
    if (multiSelect && noShift && anyHit && autoDrag && nodeSelected && !FSelectionLocked)
        DoStateChange({tsClearPending});
    // True when nothing needs the present selection: neither a drag nor a context menu for a right
    // press. Only then does a plain press on a selected node clear the others at once.
    const bool keepForMenu = !autoDrag && !(States().Contains(tsRightButtonDown) &&
                                            DoGetPopupMenu(node, hitInfo.Column, p) != nullptr);
    // The selection is cleared at once in two cases: a plain press on empty space with
    // multiselection, and a hit on a node that is not selected or whose selection nobody needs. In
    // the second case Shift and Ctrl prevent it only with multiselection.
    if (!FSelectionLocked && ((!(anyHit || fullRowDrag) && multiSelect && noShift) ||
                              (anyHit && (!nodeSelected || keepForMenu) && (noShift || !multiSelect)))) {
        VT_ASSERT(!States().Contains(tsClearPending), "Pending and direct clearance are mutual exclusive!");
        // The pressed node is put straight back, so it stays selected. If it was the only one
        // selected, nothing has changed in the end, and the repaint and the change event are
        // needed only when others were dropped.
        if (nodeSelected || (altPressed && node && hitInfo.Column == FHeader->MainColumn())) {
            const bool several = FSelectionCount > 1;
            InternalClearSelection();
            InternalAddToSelection(node, true);
            if (several) {
                Invalidate();
                Change(nullptr);
            }
        } else {
            ClearSelection();
        }
    }
    // Only a plain press on a node that was selected before can lead to editing; the first click
    // merely selects. The delay starts with the release, in HandleMouseUp.
    if (Focused() && (positions.Contains(hpOnLabel) || (misc.Contains(toGridExtensions) && positions.Contains(hpOnRow))) &&
        nodeSelected && !columnChange && noShift)
        DoStateChange({tsEditPending});

    if (!selection.Contains(toDisableDrawSelection) && !labelHit && !fullRowDrag && multiSelect) {
        // With the mouse captured, movements and the release still arrive here after the pointer
        // has left the window.
        SetCapture(Handle());
        DoStateChange({tsDrawSelPending});
        FDrawSelShiftState = shift;
        // The band is kept in content coordinates, so it stays with the rows while the tree
        // scrolls. With FOffsetY at -200, a press at y = 50 is stored as 250.
        FNewSelRect = RECT{p.x + FEffectiveOffsetX, p.y - FOffsetY, p.x + FEffectiveOffsetX, p.y - FOffsetY};
        FLastSelRect = RECT{};
        // Empty space has nothing to focus or select. A cell hit goes on and can do that and start
        // a band as well.
        if (!cellHit) return;
    }
    // MouseMove measures the drag threshold from this point, and DoDragging gets it as the origin
    // of the drag.
    FLastClickPos = p;
    // A click on the cell that has the focus already asks nobody.
    if (anyHit && (!(nodeChange || columnChange) || DoFocusChanging(FFocusedNode, node, FFocusedColumn, newColumn))) {
        if (columnChange) {
            InvalidateColumn(FFocusedColumn);
            InvalidateColumn(newColumn);
            FFocusedColumn = newColumn;
        }
        // A control dragged for docking scrolls no more.
        if (DragKind() == dkDock) {
            StopTimer(ScrollTimer);
            DoStateChange({}, {tsScrolling, tsScrollPending});
        }
        // FocusNode replaces FFocusedNode, but HandleClickSelection needs the node that had the
        // focus before this press.
        PVirtualNode lastFocused = FFocusedNode;
        if (nodeChange) FocusNode(node, false);
        if (multiSelect && !noShift) {
            HandleClickSelection(lastFocused, node, shift, autoDrag);
        } else if (noShift) {
            // A plain click starts a new range from this node. The node may be selected already,
            // put back by the clearing above or kept for a drag.
            FRangeAnchor = node;
            if (!node->States.Contains(vsSelected)) AddToSelection(node);
        }
        // The focus event comes after the selection and the scrolling are done, so its handler
        // sees the final state.
        if (nodeChange || columnChange) {
            const TVTAutoOptions autoOptions = FOptions->AutoOptions();
            ScrollIntoView(FFocusedNode, selection.Contains(toCenterScrollIntoView),
                           !autoOptions.Contains(toDisableAutoscrollOnFocus));
            DoFocusChanged(FFocusedNode, FFocusedColumn);
        }
    }
    // The handlers called above may take long enough for the button to have been released, and
    // then no drag may begin. The argument false only arms an OLE drag, which starts once the
    // mouse has moved far enough.
    if (autoDrag && anyHit && ContainsAny(States(), {tsLeftButtonDown, tsMiddleButtonDown, tsRightButtonDown}))
        BeginDrag(false);
}

// --- The release ----------------------------------------------------------------------------------------------

void TBaseVirtualTree::HandleMouseUp(TMessage& m, TVTHitTestResult& hitInfo)
{
    ReleaseCapture();
    if (States().Contains(tsVCLDragPending)) {
        // A release before the class library's drag began is an ordinary click.
        if (TCustomControl::Dragging()) return;
        DoStateChange({}, {tsVCLDragPending});
    }
    if (IsMouseSelecting()) {
        // The toggle flag goes with the band, so the release that ends a band does not also toggle
        // the focused node.
        DoStateChange({}, {tsToggleFocusedSelection, tsDrawSelPending, tsDrawSelecting});
        Invalidate();
    }
    // No drag came of the press, so the clearing put off in HandleMouseDown happens now. Whether
    // the focused node was selected is read first, because ClearSelection would erase the answer;
    // a selected one is added again and ends up as the only selection.
    if (States().Contains(tsClearPending)) {
        const bool was = FFocusedNode && FFocusedNode->States.Contains(vsSelected);
        ClearSelection();
        if (was) AddToSelection(FFocusedNode);
    }
    // The toggle counts only if the button comes up over the focused node; released elsewhere, the
    // node keeps its state.
    if (States().Contains(tsToggleFocusedSelection) && hitInfo.Node == FFocusedNode && FFocusedNode) {
        if (FFocusedNode->States.Contains(vsSelected))
            RemoveFromSelection(FFocusedNode);
        else
            AddToSelection(FFocusedNode);
        InvalidateNode(FFocusedNode);
    }
    // Also removes tsOLEDragPending: a press that never passed the threshold was a click, and
    // later movements must not start a drag from it.
    DoStateChange({}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsOLEDragging, tsOLEDragPending,
                       tsScrolling, tsScrollPending});
    StopTimer(ScrollTimer);
    if (States().Contains(tsMouseCheckPending)) {
        DoStateChange({}, {tsMouseCheckPending});
        // The check takes effect when the release is on the same node's row, even beside the box.
        // Anywhere else the box gets its unpressed look back and keeps its old state.
        if (hitInfo.Node == FCheckNode && hitInfo.Positions.Contains(hpOnRow))
            DoCheckClick(FCheckNode, FPendingCheckState);
        else
            FCheckNode->CheckState = ReleasedCheckState(FCheckNode->CheckState);
        InvalidateNode(FCheckNode);
        FCheckNode = nullptr;
    }
    // A click index below zero means that no column was pressed, and a release in another column
    // is no column click.
    const TColumnIndex clickIndex = FHeader->Columns().ClickIndex();
    if (clickIndex >= 0 && clickIndex == hitInfo.Column) DoColumnClick(hitInfo.Column, MessageShift(m));
    // A click on the focused, selected cell edits it once the edit delay has passed.
    if (States().Contains(tsEditPending)) {
        // The pending flag stays set while the timer runs, and the next press or double click uses
        // it to find and stop the timer. If the click does not qualify, the flag must go.
        if (hitInfo.Node == FFocusedNode && hitInfo.Positions.Contains(hpOnRow) &&
            CanEdit(FFocusedNode, hitInfo.Column) && FOptions->MiscOptions().Contains(toEditOnClick)) {
            FEditColumn = FFocusedColumn;
            StartTimer(EditTimer, FEditDelay);
        } else {
            DoStateChange({}, {tsEditPending});
        }
    }
}

// --- The double click -------------------------------------------------------------------------------------------

void TBaseVirtualTree::HandleMouseDblClick(TMessage& m, TVTHitTestResult& hitInfo)
{
    // Read before a running edit is ended below, so a double click that closes an editor does not
    // open the next one.
    bool editOK = !States().Contains(tsEditing) && FOptions->MiscOptions().Contains(toEditOnDblClick);
    // The first click of the pair may have scheduled an edit, which must not open in the middle of
    // the double click.
    if (States().Contains(tsEditPending)) {
        StopTimer(EditTimer);
        DoStateChange({}, {tsEditPending});
    }
    if (States().Contains(tsEditing) && !DoEndEdit()) return;
    // An action such as toggling the node takes precedence over editing it.
    if (DblClickActs(m, hitInfo)) editOK = false;
    if (editOK && FFocusedNode && hitInfo.Node == FFocusedNode && hitInfo.Column == FFocusedColumn &&
        CanEdit(FFocusedNode, FFocusedColumn)) {
        DoStateChange({tsEditPending});
        FEditColumn = FFocusedColumn;
        StartTimer(EditTimer, FEditDelay);
    }
}

// Returns true when the double click was used up by resetting a row height, pressing a check box
// or toggling a node; the caller then starts no edit.
bool TBaseVirtualTree::DblClickActs(TMessage& m, TVTHitTestResult& hitInfo)
{
    const TShiftState shift = MessageShift(m);
    if (hitInfo.Column == FHeader->Columns().ClickIndex()) DoColumnDblClick(hitInfo.Column, shift);
    PVirtualNode node = hitInfo.Node;
    const TVTHitPositions positions = hitInfo.Positions;
    // The row edge is tested first and settles the matter: even if the handler refuses the resize,
    // the double click neither checks nor toggles.
    if (PVirtualNode row = EdgeRow(hitInfo)) {
        if (FOptions->MiscOptions().Contains(toNodeHeightDblClickResize) &&
            DoNodeHeightDblClickResize(row, hitInfo.Column, shift, MessagePoint(m))) {
            SetNodeHeight(row, FDefaultNodeHeight);
            UpdateWindow(Handle());
            return true;
        }
        return false;
    }
    // Windows sends the second of two quick clicks as a double click instead of a press. Without
    // this line that click would be lost on a check box; the release that follows completes it.
    // The expand button below needs the same.
    if (positions.Contains(hpOnCheckBox)) return PressCheckBox(node, false);
    if (positions.Contains(hpOnButtonLevel) ||
        (FOptions->MiscOptions().Contains(toToggleOnDblClick) && node &&
         (ContainsAny(positions, {hpOnButtonLevel, hpOnLabel, hpOnImage, hpOnStateImage}) ||
          FOptions->SelectionOptions().Contains(toFullRowSelect)))) {
        ToggleNode(node);
        return true;
    }
    return false;
}

// --- Movement ------------------------------------------------------------------------------------------------------

void TBaseVirtualTree::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    // The first movement turns a pending height change into a real one, with no threshold.
    // Everything else that waits on a timer or a movement is called off, so that it cannot
    // interfere.
    if (States().Contains(tsNodeHeightTrackPending)) {
        Application->CancelHint();
        StopWheelPanning();
        StopInteractionTimers();
        DoStateChange({tsNodeHeightTracking}, {tsEditPending, tsNodeHeightTrackPending, tsIncrementalSearching,
                                               tsOLEDragPending, tsScrolling, tsScrollPending, tsVCLDragPending});
    }
    if (States().Contains(tsDrawSelPending)) {
        StartDrawSelection(x, y);
        return;
    }
    if (States().Contains(tsNodeHeightTracking)) {
        TrackNodeHeight(y);
        return;
    }
    const POINT p{x, y};
    // Moving past the threshold in either direction makes this a drag: with tsWheelScrolling gone,
    // releasing the middle button ends the panning instead of letting it go on.
    if (States().Contains(tsWheelPanning) && States().Contains(tsWheelScrolling) &&
        (std::abs(p.x - FLastClickPos.x) >= Mouse->DragThreshold || std::abs(p.y - FLastClickPos.y) >= Mouse->DragThreshold))
        DoStateChange({}, {tsWheelScrolling});
    // The threshold is the one BeginDrag stored, and passing it in one direction is enough.
    // DoDragging returns only after the whole drag, so this movement is not processed further.
    if (States().Contains(tsOLEDragPending) &&
        (std::abs(p.x - FLastClickPos.x) >= FDragThreshold || std::abs(p.y - FLastClickPos.y) >= FDragThreshold)) {
        DoDragging(FLastClickPos);
        return;
    }
    if (CanAutoScroll()) DoAutoScroll(x, y);
    if (IsWheelPanning()) UpdatePanningCursor(x, y);
    if (!IsMouseSelecting()) {
        HandleHotTrack(x, y);
        TCustomControl::MouseMove(shift, x, y);
        return;
    }
    // There is nothing to redraw when the band has not changed, and while the tree is scrolling
    // the band is not handled here.
    if (States().Contains(tsScrolling) || !UpdateSelectionRect(x, y)) return;
    // If nodes changed their selection, the whole window is repainted. Otherwise the area of the
    // old and the new band together is enough: the old one to erase it, the new one to draw it.
    if (HandleDrawSelection(x, y)) {
        InvalidateRect(Handle(), nullptr, FALSE);
    } else {
        RECT band{};
        const RECT last = OrderedRect(FLastSelRect), now = OrderedRect(FNewSelRect);
        UnionRect(&band, &last, &now);
        // Back from content to client coordinates, the reverse of the step in HandleMouseDown: 250
        // with FOffsetY at -200 is 50 again.
        OffsetRect(&band, -FEffectiveOffsetX, FOffsetY);
        InvalidateRect(Handle(), &band, FALSE);
    }
    UpdateWindow(Handle());
}

void TBaseVirtualTree::StartDrawSelection(int32_t x, int32_t y)
{
    if (!UpdateSelectionRect(x, y)) return;
    RECT band = OrderedRect(FNewSelRect);
    OffsetRect(&band, -FEffectiveOffsetX, FOffsetY);
    InvalidateRect(Handle(), &band, FALSE);
    UpdateWindow(Handle());
    const RECT r = OrderedRect(FNewSelRect);
    // The selection starts only when one side exceeds the threshold. With a threshold of 5, a band
    // of 5 by 5 still waits and one of 6 by 1 starts; until then a release counts as a click.
    if (r.right - r.left <= Mouse->DragThreshold && r.bottom - r.top <= Mouse->DragThreshold) return;
    // The clearing put off by the press is due now, before the band selects its first nodes; done
    // later, it would remove them again.
    if (States().Contains(tsClearPending)) {
        DoStateChange({}, {tsClearPending});
        ClearSelection();
    }
    DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
    FFocusedColumn = FHeader->MainColumn();
    if (HandleDrawSelection(x, y)) InvalidateRect(Handle(), nullptr, FALSE);
}

void TBaseVirtualTree::TrackNodeHeight(int32_t y)
{
    // Only the vertical position matters, so x stays that of the row. The handler can refuse, and
    // the row then keeps its height for this movement.
    const POINT mouse{FHeightTrackPoint.x, y};
    if (!DoNodeHeightTracking(FHeightTrackNode, FHeightTrackColumn, TVTHeader::GetShiftState(), FHeightTrackPoint,
                              mouse))
        return;
    // A row keeps at least one pixel and otherwise follows the mouse.
    y = std::max<int32_t>(y, FHeightTrackPoint.y + 1);
    // With the row's top at 40, a mouse at 65 gives a height of 25. A mouse at 30 is moved to 41,
    // which gives 1 and keeps the unsigned height from wrapping around.
    SetNodeHeight(FHeightTrackNode, static_cast<uint32_t>(y - FHeightTrackPoint.y));
    UpdateWindow(Handle());
}

// --- Drags ---------------------------------------------------------------------------------------------------------

void TBaseVirtualTree::BeginDrag(bool immediate, int32_t threshold)
{
    if (FDragType == dtVCL) {
        DoStateChange({tsVCLDragPending});
        TCustomControl::BeginDrag(immediate, threshold);
        return;
    }
    // A drag that is pending or running is not started a second time, and its threshold stays as
    // it is.
    if (ContainsAny(States(), {tsOLEDragPending, tsOLEDragging})) return;
    // A negative threshold stands for the application's general one; 0 is a real value and lets
    // the first movement start the drag.
    FDragThreshold = threshold >= 0 ? threshold : Mouse->DragThreshold;
    if (immediate)
        DoDragging(FLastClickPos);
    else
        DoStateChange({tsOLEDragPending});
}

// A pending OLE drag counts as well, although the mouse has not yet moved far enough to start it.
bool TBaseVirtualTree::Dragging() const
{
    return ContainsAny(States(), {tsOLEDragPending, tsOLEDragging}) || TCustomControl::Dragging();
}

namespace {

// The OLE effects a drag of this tree allows; none named allows all.
DWORD AllowedDropEffects(TDragOperations operations)
{
    if (operations.Empty()) return DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    return (operations.Contains(doCopy) ? DROPEFFECT_COPY : 0) | (operations.Contains(doMove) ? DROPEFFECT_MOVE : 0) |
           (operations.Contains(doLink) ? DROPEFFECT_LINK : 0);
}

} // namespace

// Runs an OLE drag from beginning to end: it fixes the list of dragged nodes, stays in the drag
// loop until the drop or a cancel, and then cleans up. Handlers run throughout, so after the loop
// the tree may be touched only once it is known to exist.
void TBaseVirtualTree::DoDragging(POINT p)
{
    DoCancelEdit();
    if (FCurrentHotNode) {
        InvalidateNode(FCurrentHotNode);
        FCurrentHotNode = nullptr;
    }
    // The focused node joins the selection before the list is taken, or the node under the mouse
    // could be missing from its own drag.
    if (FFocusedNode && !FFocusedNode->States.Contains(vsSelected)) {
        InternalAddToSelection(FFocusedNode, false);
        InvalidateNode(FFocusedNode);
        UpdateWindow(Handle());
    }
    // The list is fixed here, and later changes of the selection do not alter it. The index
    // belongs to the previous list and is emptied, so that IsDragged builds a new one.
    FDragSelection = GetSortedSelection(true);
    FDragIndex.clear();
    DoStateChange({tsOLEDragging}, {tsClearPending, tsOLEDragPending});
    // A handler of the drop may free this tree: then the drag ends with it.
    const THeldNodes alive(*this, {});
    // The drag is over on every way out of the drag loop.
    struct TDragEnd {
        TBaseVirtualTree& Tree;
        const THeldNodes& Alive;
        ~TDragEnd()
        {
            // This also runs when the tree was freed during the drop, and then the reference to it
            // must not be used.
            if (Alive.TreeGone()) return;
            Tree.DoStateChange({}, {tsOLEDragging});
            Tree.TakeDragSelection();
        }
    } end{*this, alive};
    TDragObject* dragObject = nullptr;
    DoStartDrag(dragObject);
    delete dragObject;   // an OLE drag carries the data object instead
    IVTDragManager* manager = GetDragManager();
    const TComPtr<IDataObject> dataObject(manager->DataObject());
    PrepareDragImage(p, dataObject.get());
    FLastDropMode = dmOnNode;
    DWORD effect = DROPEFFECT_NONE;
    StartOleDragDrop(AllowedDropEffects(FDragOperations), dataObject.get(), effect);
    if (alive.TreeGone()) return;
    manager->ForceDragLeave();
    const POINT mouse = ScreenToClient(Mouse->CursorPos());
    DoEndDrag(nullptr, mouse.x, mouse.y);
    FDragImage->EndDrag();
    // A move whose nodes the tree is to remove itself. It has to happen before the function
    // returns, because TDragEnd then empties the list of dragged nodes.
    if (effect == DROPEFFECT_MOVE && FOptions->AutoOptions().Contains(toAutoDeleteMovedNodes)) DeleteDraggedNodes();
}

void TBaseVirtualTree::DoDragExpand()
{
    // The timer fires repeatedly unless it is stopped, and the node would be toggled shut again.
    // Nodes without children and nodes already expanded are left alone.
    StopTimer(ExpandTimer);
    if (!FDropTargetNode || !FDropTargetNode->States.Contains(vsHasChildren) ||
        FDropTargetNode->States.Contains(vsExpanded))
        return;
    // The source tree's own drag image must not take the expanding rows as its background.
    TBaseVirtualTree* source = FDragManager ? FDragManager->DragSource() : nullptr;
    // Null when the drag comes from no known tree or when the system's helper draws the image;
    // then there is nothing to hide.
    TVTDragImage* image = source && !FDragManager->DropTargetHelperSupported() ? source->FDragImage.get() : nullptr;
    if (image) image->HideDragImage();
    ToggleNode(FDropTargetNode);
    UpdateWindow(Handle());
    if (image) image->ShowDragImage();
}

void TBaseVirtualTree::DeleteDraggedNodes()
{
    // The nodes that the drop moved or deleted itself have left the list; one that a handler frees
    // while another goes turns nil in it.
    THeldNodes held(*this, TakeDragSelection());
    // Every dragged node goes although a handler raises while one is freed: a move must not leave
    // originals behind.
    TFirstException raised;
    BeginUpdate();
    for (PVirtualNode node : held.Nodes)
        if (node) raised.Run([&] { DeleteNode(node, true); });
    // Comes before the rethrow, so that BeginUpdate is matched even when a handler raised.
    EndUpdate();
    raised.Rethrow();
}

// Takes a node out of both the list and the index. The test comes first because erasing at the end
// position, where find stops for a node not listed, is undefined.
void TBaseVirtualTree::ForgetDraggedNode(PVirtualNode node)
{
    if (!IsDragged(node)) return;
    FDragIndex.erase(node);
    FDragSelection.erase(std::find(FDragSelection.begin(), FDragSelection.end(), node));
}

// Takes the dragged nodes above this one off the list, since DeleteDraggedNodes would delete this
// node along with them. If A holds B, B holds the node and A is dragged, A leaves the list and
// survives the move; the node's own entry is not touched.
void TBaseVirtualTree::KeepDraggedNodesHolding(PVirtualNode node)
{
    // The nodes above it are looked up, not the whole list: a drop may link in as many nodes as
    // are dragged.
    TNodeArray holding;
    for (PVirtualNode run = node->Parent; run; run = IsRootNode(run) ? nullptr : run->Parent)
        if (IsDragged(run)) holding.push_back(run);
    if (holding.empty()) return;
    // The index and the list must lose the same nodes, or IsDragged would give answers that no
    // longer fit the list.
    for (PVirtualNode dragged : holding) FDragIndex.erase(dragged);
    const auto holds = [&](PVirtualNode dragged) { return HasAsParent(node, dragged); };
    FDragSelection.erase(std::remove_if(FDragSelection.begin(), FDragSelection.end(), holds), FDragSelection.end());
}

// Hands the list to the caller and leaves the tree with none, so a second call returns an empty
// list. The index goes too, or its old entries would be taken for those of the next drag.
TNodeArray TBaseVirtualTree::TakeDragSelection()
{
    FDragIndex.clear();
    return std::exchange(FDragSelection, {});
}

bool TBaseVirtualTree::IsDragged(PVirtualNode node)
{
    if (FDragSelection.empty()) return false;
    // The index is built on the first question after a drag starts. Empty beside a filled list
    // means not built yet, so code that changes the list must change the index as well or clear
    // it.
    if (FDragIndex.empty()) FDragIndex.insert(FDragSelection.begin(), FDragSelection.end());
    return FDragIndex.count(node) != 0;
}
