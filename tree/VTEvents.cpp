// The dispatchers: every event of the tree is fired here and nowhere else. Each presets its
// results, calls the handler only when one is assigned, and returns what the handler left.
#include "VirtualTrees.h"

#include "VTNodeAllocator.h"

// Passes the tree's events to their handlers, with presets that decide what happens when none is
// assigned: moving, expanding or checking goes ahead, while dragging is refused. Some methods also
// carry state. They stop timers, clear pending flags, release the edit link, or forget a node
// before its memory goes. Handlers run synchronously and may call back into the tree, so the order
// of state changes around each call matters, and DoChange and DoStructureChange even allow for the
// tree being gone afterwards. Header drawing and mouse events name the header as sender, the
// column clicks the tree.
void TBaseVirtualTree::DoAdvancedHeaderDraw(THeaderPaintInfo& paintInfo, const THeaderPaintElements& elements)
{
    if (OnAdvancedHeaderDraw) OnAdvancedHeaderDraw(FHeader.get(), paintInfo, elements);
}

void TBaseVirtualTree::DoAfterCellPaint(TCanvas& canvas, PVirtualNode node, TColumnIndex column, const RECT& cellRect)
{
    if (OnAfterCellPaint) OnAfterCellPaint(this, canvas, node, column, cellRect);
}

void TBaseVirtualTree::DoAfterItemErase(TCanvas& canvas, PVirtualNode node, const RECT& itemRect)
{
    if (OnAfterItemErase) OnAfterItemErase(this, canvas, node, itemRect);
}

void TBaseVirtualTree::DoAfterItemPaint(TCanvas& canvas, PVirtualNode node, const RECT& itemRect)
{
    if (OnAfterItemPaint) OnAfterItemPaint(this, canvas, node, itemRect);
}

void TBaseVirtualTree::DoAfterPaint(TCanvas& canvas)
{
    if (OnAfterPaint) OnAfterPaint(this, canvas);
}

bool TBaseVirtualTree::DoDragAllowed(PVirtualNode node, TColumnIndex column)
{
    // Unlike the other permission events this one starts from refusal, so a handler has to set
    // allowed to true before a node may be dragged.
    bool allowed = false;
    if (OnDragAllowed) OnDragAllowed(this, node, column, allowed);
    return allowed;
}

void TBaseVirtualTree::DoBeforeCellPaint(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                         TVTCellPaintMode cellPaintMode, RECT cellRect, RECT& contentRect)
{
    if (!OnBeforeCellPaint) return;
    if (cellPaintMode != cpmGetContentMargin) {
        OnBeforeCellPaint(this, canvas, node, column, cellPaintMode, cellRect, contentRect);
        return;
    }
    // Whatever the handler draws while it is only asked for a margin must never reach the screen.
    const bool live = HandleAllocated();
    RECT updateRect{};
    // The pending update area is saved because switching redraw off and on can lose it;
    // InvalidateRect puts it back at the end. With nothing pending this yields an empty rectangle,
    // and passing that instead of null keeps the whole client area from being invalidated.
    if (live) GetUpdateRect(Handle(), &updateRect, FALSE);
    // WM_SETREDRAW with a true value makes a hidden window visible, so the switch is used only on
    // a visible tree. With FUpdateCount above zero the redraw setting is left alone, so that an
    // update under way isn't ended early.
    const bool redrawSwitch = live && Visible() && FUpdateCount == 0;
    if (redrawSwitch) SendMessageA(Handle(), WM_SETREDRAW, 0, 0);
    try {
        OnBeforeCellPaint(this, canvas, node, column, cellPaintMode, cellRect, contentRect);
    } catch (...) {
        // Without this the window would stay frozen after a handler that throws, since the line
        // after the try block is never reached.
        if (redrawSwitch) SendMessageA(Handle(), WM_SETREDRAW, 1, 0);
        throw;
    }
    if (redrawSwitch) SendMessageA(Handle(), WM_SETREDRAW, 1, 0);
    if (live) InvalidateRect(Handle(), &updateRect, FALSE);
}

void TBaseVirtualTree::DoBeforeItemErase(TCanvas& canvas, PVirtualNode node, const RECT& itemRect, TColor& color,
                                         TItemEraseAction& eraseAction)
{
    // Nothing is preset here: without a handler, color and eraseAction keep the values the caller
    // put in.
    if (OnBeforeItemErase) OnBeforeItemErase(this, canvas, node, itemRect, color, eraseAction);
}

bool TBaseVirtualTree::DoBeforeItemPaint(TCanvas& canvas, PVirtualNode node, const RECT& itemRect)
{
    bool customDraw = false;
    if (OnBeforeItemPaint) OnBeforeItemPaint(this, canvas, node, itemRect, customDraw);
    return customDraw;
}

void TBaseVirtualTree::DoBeforePaint(TCanvas& canvas)
{
    if (OnBeforePaint) OnBeforePaint(this, canvas);
}

bool TBaseVirtualTree::DoCancelEdit()
{
    // A delayed edit still waiting on the timer is dropped first, so it can't start after the
    // cancel. The result tells whether the tree is free of an edit, and is therefore true when
    // none was running.
    StopTimer(EditTimer);
    DoStateChange({}, {tsEditPending});
    if (!States().Contains(tsEditing)) return true;
    if (!FEditLink || !FEditLink->CancelEdit()) return false;
    DoStateChange({}, {tsEditing});
    // The link is still held while this handler runs, although tsEditing is already clear.
    // StartEditing turns back while FEditLink is set, so a new edit can't be started from here.
    if (OnEditCancelled) OnEditCancelled(this, FEditColumn);
    if (!IsDestroying()) FEditLink.reset();
    return true;
}

bool TBaseVirtualTree::DoEditing(PVirtualNode node, TColumnIndex column, bool allowed)
{
    // The caller's own verdict comes in as the preset, and the handler can overrule it both ways:
    // CanEdit passes false for a tree without toEditable, yet a handler may still allow a single
    // cell.
    if (OnEditing) OnEditing(this, node, column, allowed);
    return allowed;
}

void TBaseVirtualTree::DoChange(PVirtualNode node)
{
    // A direct call takes the place of a delayed one; without this the timer would report the same
    // change again.
    StopTimer(ChangeTimer);
    // The handler may free the tree.
    const THeldNodes alive(*this, {});
    if (OnChange) OnChange(this, node);
    // The guard lives on the stack, so it can be asked even when the tree's memory has gone. The
    // lines below write to members and must not run then.
    if (alive.TreeGone()) return;
    DoStateChange({}, {tsChangePending});
    FLastChangedNode = nullptr;
}

void TBaseVirtualTree::DoChecked(PVirtualNode node)
{
    if (OnChecked) OnChecked(this, node);
    // Accessibility clients are told after the handler, so a state the handler has changed in turn
    // is already in place when they ask for it.
    NotifyAccessibility({EVENT_OBJECT_STATECHANGE});
}

bool TBaseVirtualTree::DoChecking(PVirtualNode node, TCheckState& newCheckState)
{
    // Read-only is decided before the handler and can't be overruled by it. In a writable tree the
    // handler may also replace newCheckState with another state instead of refusing.
    if (ReadOnly()) return false;
    bool allowed = true;
    if (OnChecking) OnChecking(this, node, newCheckState, allowed);
    return allowed;
}

void TBaseVirtualTree::DoCollapsed(PVirtualNode node)
{
    if (OnCollapsed) OnCollapsed(this, node);
    NotifyAccessibility({EVENT_OBJECT_STATECHANGE});
}

bool TBaseVirtualTree::DoCollapsing(PVirtualNode node)
{
    bool allowed = true;
    if (OnCollapsing) OnCollapsing(this, node, allowed);
    return allowed;
}

void TBaseVirtualTree::DoColumnClick(TColumnIndex column, TShiftState shift)
{
    if (OnColumnClick) OnColumnClick(this, column, shift);
}

void TBaseVirtualTree::DoColumnDblClick(TColumnIndex column, TShiftState shift)
{
    if (OnColumnDblClick) OnColumnDblClick(this, column, shift);
}

void TBaseVirtualTree::DoColumnResize(TColumnIndex column)
{
    // The early return also skips OnColumnResize, so widths set while loading or before the window
    // exists are not reported.
    if (IsLoading() || !HandleAllocated()) return;
    // Multi-line rows are measured again at their new width.
    for (PVirtualNode run = GetFirstNodeNoInit(); run; run = GetNextNodeNoInit(run))
        if (run->States.Contains(vsInitialized) && run->States.Contains(vsMultiline))
            run->States.Exclude(vsHeightMeasured);
    UpdateHorizontalScrollBar(true);
    TVirtualTreeColumns& columns = FHeader->Columns();
    if (columns.IsValidColumn(column)) {
        // Everything from the column to the far edge moves.
        RECT r{0, 0, ClientWidth(), ClientHeight()};
        // With automatic spanning, a cell's text can run across neighbouring columns, so a new
        // width may change cells that begin before this column, and the full client area is
        // repainted.
        if (!FOptions->AutoOptions().Contains(toAutoSpanColumns)) {
            int32_t left = 0, right = 0;
            // In a client area 400 wide, a column from 100 to 180 repaints 100 to 400 when reading
            // left to right, and 0 to 180 when mirrored.
            columns.GetColumnBounds(column, left, right);
            if (UseRightToLeftAlignment())
                r.right = right;
            else
                r.left = left;
        }
        InvalidateRect(Handle(), &r, FALSE);
        FHeader->Invalidate(columns[column]);
    }
    const TVTHeaderStates headerStates = FHeader->States();
    // WM_PAINT waits until the message queue is empty, so during a drag of the column edge the
    // repaint is forced here to keep up with the mouse.
    if (headerStates.Contains(hsColumnWidthTracking) && !headerStates.Contains(hsResizing)) UpdateWindow(Handle());
    // While hsResizing is set the handler isn't called.
    if (!headerStates.Contains(hsResizing) && OnColumnResize) OnColumnResize(FHeader.get(), column);
    if (States().Contains(tsEditing)) UpdateEditBounds();
}

int32_t TBaseVirtualTree::DoCompareNodes(PVirtualNode node1, PVirtualNode node2, TColumnIndex column)
{
    // Zero means equal, so without a handler no pair of nodes has an order.
    int32_t result = 0;
    if (OnCompareNodes) OnCompareNodes(this, node1, node2, column, result);
    return result;
}

IDataObject* TBaseVirtualTree::DoCreateDataObject()
{
    IDataObject* result = nullptr;
    if (OnCreateDataObject) OnCreateDataObject(this, result);
    return result;
}

IVTDragManager* TBaseVirtualTree::DoCreateDragManager()
{
    IVTDragManager* result = nullptr;
    if (OnCreateDragManager) OnCreateDragManager(this, result);
    return result;
}

PVTEditLink TBaseVirtualTree::DoCreateEditor(PVirtualNode node, TColumnIndex column)
{
    PVTEditLink result;
    if (OnCreateEditor) {
        OnCreateEditor(this, node, column, result);
        // An assigned handler must supply a link, which leaves null to mean that there is no
        // handler; the string tree relies on this to choose its own editor. The error comes before
        // StartEditing has set tsEditing or FEditLink, so no half-started edit remains.
        if (!result) RaiseTreeError(SEditLinkIsNil, 2000);
    }
    return result;
}

void TBaseVirtualTree::DoDragOver(TObject* source, TShiftState shift, TDragState state, POINT pt, TDropMode mode,
                                  int32_t& effect, bool& accept)
{
    // A drop is refused until the handler accepts it. The effect isn't reset and keeps the
    // caller's value.
    accept = false;
    if (OnDragOver) OnDragOver(this, source, shift, state, pt, mode, effect, accept);
}

void TBaseVirtualTree::DoDragDrop(TObject* source, IDataObject* dataObject, const TFormatArray& formats,
                                  TShiftState shift, POINT pt, int32_t& effect, TDropMode mode)
{
    if (!OnDragDrop) return;
    // The handler gets its own reference to the data and a list that stays put while it runs.
    const TFormatArray formatsCopy = formats;
    // A null data object is allowed and simply takes no reference.
    if (dataObject) dataObject->AddRef();
    const TComPtr<IDataObject> held(dataObject);
    OnDragDrop(this, source, dataObject, formatsCopy, shift, pt, effect, mode);
}

bool TBaseVirtualTree::DoEndEdit()
{
    StopTimer(EditTimer);
    bool result = true;
    if (States().Contains(tsEditing)) {
        // When the link refuses, tsEditing and the link stay as they are and the editor remains
        // open. With no edit running, the result stays true.
        result = FEditLink && FEditLink->EndEdit();
        if (result) {
            DoStateChange({}, {tsEditing});
            // The link goes before OnEdited fires, so that handler can open an editor on another
            // cell at once, which OnEditCancelled can't.
            FEditLink.reset();
            if (OnEdited) OnEdited(this, FFocusedNode, FEditColumn);
        }
    }
    DoStateChange({}, {tsEditPending});
    return result;
}

void TBaseVirtualTree::DoExpanded(PVirtualNode node)
{
    if (OnExpanded) OnExpanded(this, node);
    NotifyAccessibility({EVENT_OBJECT_STATECHANGE});
}

bool TBaseVirtualTree::DoExpanding(PVirtualNode node)
{
    bool allowed = true;
    if (OnExpanding) OnExpanding(this, node, allowed);
    return allowed;
}

void TBaseVirtualTree::DoFocusChanged(PVirtualNode node, TColumnIndex column)
{
    if (OnFocusChanged) OnFocusChanged(this, node, column);
    NotifyAccessibility({EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE,
                         EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_SELECTION, EVENT_OBJECT_FOCUS});
}

bool TBaseVirtualTree::DoFocusChanging(PVirtualNode oldNode, PVirtualNode newNode, TColumnIndex oldColumn,
                                       TColumnIndex newColumn)
{
    const TVirtualTreeColumns& columns = FHeader->Columns();
    // Staying in the same column passes. A move from column 1 to column 2 passes only if column 2
    // is valid and has coAllowFocus. The handler sees this verdict and may turn it either way.
    bool allowed = newColumn == oldColumn ||
                   (columns.IsValidColumn(newColumn) && columns.ColumnOptions(newColumn).Contains(coAllowFocus));
    if (OnFocusChanging) OnFocusChanging(this, oldNode, newNode, oldColumn, newColumn, allowed);
    return allowed;
}

void TBaseVirtualTree::DoFreeNode(PVirtualNode node)
{
    // The tree's references go before OnFreeNode runs, because the handler may call back into the
    // tree, which must not find a node that is about to disappear.
    if (node == FLastChangedNode) FLastChangedNode = nullptr;
    // A held back structure change no longer names a node of its own.
    if (node == FLastStructureChangeNode) FLastStructureChangeNode = nullptr;
    if (node == FCurrentHotNode) FCurrentHotNode = nullptr;
    if (node == FDropTargetNode) FDropTargetNode = nullptr;
    if (node == FVCLDropTargetNode) FVCLDropTargetNode = nullptr;
    // A pressed check box, a search hit or a row being sized that goes away ends with it.
    if (node == FCheckNode) {
        FCheckNode = nullptr;
        // The states go together with the pointer; left set, they would announce a pending check
        // with no node to apply it to.
        DoStateChange({}, {tsMouseCheckPending, tsKeyCheckPending});
    }
    if (node == FLastSearchNode) FLastSearchNode = nullptr;
    if (node == FHeightTrackNode) {
        FHeightTrackNode = nullptr;
        DoStateChange({}, {tsNodeHeightTracking, tsNodeHeightTrackPending});
    }
    ForgetDraggedNode(node);
    ForgetHeldNode(node);
    // The node goes whatever its handler does.
    try {
        // The node's memory is still valid here, so the handler can read its data and release what
        // it owns. A node that was neither initialized nor marked with vsOnFreeNodeCallRequired is
        // freed without the event.
        if (OnFreeNode && node->States.ContainsAny({vsInitialized, vsOnFreeNodeCallRequired})) OnFreeNode(this, node);
    } catch (...) {
        FNodeAllocator->Free(node);
        throw;
    }
    FNodeAllocator->Free(node);
}

void TBaseVirtualTree::DoGetCursor(TCursor& cursor)
{
    if (OnGetCursor) OnGetCursor(this, cursor);
}

int32_t TBaseVirtualTree::DoGetHelpContext(PVirtualNode node, TColumnIndex column)
{
    int32_t helpContext = 0;
    if (OnGetHelpContext) OnGetHelpContext(this, node, column, helpContext);
    return helpContext;
}

void TBaseVirtualTree::DoGetHeaderCursor(HICON& cursor)
{
    if (OnGetHeaderCursor) OnGetHeaderCursor(FHeader.get(), cursor);
}

TCustomImageList* TBaseVirtualTree::DoGetImageIndex(PVirtualNode node, TVTImageKind kind, TColumnIndex column,
                                                    bool& ghosted, int32_t& index)
{
    TCustomImageList* result = nullptr;
    // The extended handler wins, and the simple one isn't called when both are assigned. A null
    // result means that no handler named an image list.
    if (OnGetImageIndexEx)
        OnGetImageIndexEx(this, node, kind, column, ghosted, index, result);
    else if (OnGetImageIndex)
        OnGetImageIndex(this, node, kind, column, ghosted, index);
    return result;
}

void TBaseVirtualTree::DoGetImageText(PVirtualNode node, TVTImageKind kind, TColumnIndex column,
                                      std::wstring& imageText)
{
    if (OnGetImageText) OnGetImageText(this, node, kind, column, imageText);
}

void TBaseVirtualTree::DoGetLineStyle(void*& bits)
{
    if (OnGetLineStyle) OnGetLineStyle(this, bits);
}

void TBaseVirtualTree::DoGetNodeHint(PVirtualNode node, TColumnIndex column, TVTTooltipLineBreakStyle& lineBreakStyle,
                                     std::wstring& hint)
{
    (void)node;
    (void)column;
    // The base gives one hint for the whole tree, whatever the node or column, and replaces
    // anything the caller had in both results. DoGetNodeToolTip shares this answer.
    lineBreakStyle = hlbDefault;
    hint = AnsiToWide(Hint());
}

void TBaseVirtualTree::DoGetNodeToolTip(PVirtualNode node, TColumnIndex column,
                                        TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hint)
{
    DoGetNodeHint(node, column, lineBreakStyle, hint);
}

TPopupMenu* TBaseVirtualTree::DoGetPopupMenu(PVirtualNode node, TColumnIndex column, POINT position)
{
    TPopupMenu* menu = nullptr;
    if (!OnGetPopupMenu) return menu;
    bool askParent = true;
    if (!node) {
        // Outside the nodes there is just one question to ask, and the column passed in is
        // replaced by NoColumn.
        OnGetPopupMenu(this, nullptr, NoColumn, position, askParent, menu);
        return menu;
    }
    // The question climbs from the node towards the top and stops at the first menu, or once a
    // handler clears askParent. For C inside B inside A the order is C, B, A; the hidden root
    // isn't asked.
    for (PVirtualNode run = node; run && run != FRoot && !menu && askParent; run = run->Parent)
        OnGetPopupMenu(this, run, column, position, askParent, menu);
    return menu;
}

void TBaseVirtualTree::DoGetUserClipboardFormats(TFormatEtcArray& formats)
{
    if (OnGetUserClipboardFormats) OnGetUserClipboardFormats(this, formats);
}

void TBaseVirtualTree::DoHeaderClick(const TVTHeaderHitInfo& hitInfo)
{
    if (OnHeaderClick) OnHeaderClick(FHeader.get(), hitInfo);
}

void TBaseVirtualTree::DoHeaderDblClick(const TVTHeaderHitInfo& hitInfo)
{
    if (OnHeaderDblClick) OnHeaderDblClick(FHeader.get(), hitInfo);
}

void TBaseVirtualTree::DoHeaderDragged(TColumnIndex column, int32_t oldPosition)
{
    if (OnHeaderDragged) OnHeaderDragged(FHeader.get(), column, oldPosition);
}

void TBaseVirtualTree::DoHeaderDraggedOut(TColumnIndex column, POINT dropPosition)
{
    if (OnHeaderDraggedOut) OnHeaderDraggedOut(FHeader.get(), column, dropPosition);
}

bool TBaseVirtualTree::DoHeaderDragging(TColumnIndex column)
{
    bool allowed = true;
    if (OnHeaderDragging) OnHeaderDragging(FHeader.get(), column, allowed);
    return allowed;
}

void TBaseVirtualTree::DoHeaderDraw(TCanvas& canvas, TVirtualTreeColumn* column, const RECT& r, bool hover,
                                    bool pressed, TVTDropMarkMode dropMark)
{
    if (OnHeaderDraw) OnHeaderDraw(FHeader.get(), canvas, column, r, hover, pressed, dropMark);
}

void TBaseVirtualTree::DoHeaderDrawQueryElements(THeaderPaintInfo& paintInfo, THeaderPaintElements& elements)
{
    if (OnHeaderDrawQueryElements) OnHeaderDrawQueryElements(FHeader.get(), paintInfo, elements);
}

void TBaseVirtualTree::DoHeaderMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnHeaderMouseDown) OnHeaderMouseDown(FHeader.get(), button, shift, x, y);
}

void TBaseVirtualTree::DoHeaderMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (OnHeaderMouseMove) OnHeaderMouseMove(FHeader.get(), shift, x, y);
}

void TBaseVirtualTree::DoHeaderMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnHeaderMouseUp) OnHeaderMouseUp(FHeader.get(), button, shift, x, y);
}

void TBaseVirtualTree::DoHotChange(PVirtualNode oldNode, PVirtualNode newNode)
{
    if (OnHotChange) OnHotChange(this, oldNode, newNode);
}

int32_t TBaseVirtualTree::DoIncrementalSearch(PVirtualNode node, const std::wstring& text)
{
    int32_t result = 0;
    if (OnIncrementalSearch) OnIncrementalSearch(this, node, text, result);
    return result;
}

void TBaseVirtualTree::DoInitChildren(PVirtualNode node, uint32_t& childCount)
{
    if (OnInitChildren) OnInitChildren(this, node, childCount);
}

void TBaseVirtualTree::DoInitNode(PVirtualNode parent, PVirtualNode node, TVirtualNodeInitStates& initStates)
{
    if (OnInitNode) OnInitNode(this, parent, node, initStates);
}

bool TBaseVirtualTree::DoKeyAction(WORD& charCode, TShiftState& shift)
{
    bool doDefault = true;
    // The key and the shift state are references, so a handler can swap the key for another and
    // still leave doDefault true to have that one processed.
    if (OnKeyAction) OnKeyAction(this, charCode, shift, doDefault);
    return doDefault;
}

void TBaseVirtualTree::DoLoadNode(PVirtualNode node, TStream& stream)
{
    // Handlers never see the hidden root; null stands for it, here and in DoSaveNode, so a handler
    // must test the node before using it.
    if (OnLoadNode) OnLoadNode(this, node == FRoot ? nullptr : node, stream);
}

void TBaseVirtualTree::DoMeasureItem(TCanvas* canvas, PVirtualNode node, int32_t& nodeHeight)
{
    if (OnMeasureItem) OnMeasureItem(this, canvas, node, nodeHeight);
}

void TBaseVirtualTree::DoNodeCopied(PVirtualNode node)
{
    if (OnNodeCopied) OnNodeCopied(this, node);
}

bool TBaseVirtualTree::DoNodeCopying(PVirtualNode node, PVirtualNode newParent)
{
    bool allowed = true;
    if (OnNodeCopying) OnNodeCopying(this, node, newParent, allowed);
    return allowed;
}

bool TBaseVirtualTree::DoNodeHeightDblClickResize(PVirtualNode node, TColumnIndex column, TShiftState shift, POINT p)
{
    bool allowed = true;
    if (OnNodeHeightDblClickResize) OnNodeHeightDblClickResize(this, node, column, shift, p, allowed);
    return allowed;
}

bool TBaseVirtualTree::DoNodeHeightTracking(PVirtualNode node, TColumnIndex column, TShiftState shift,
                                            POINT& trackPoint, POINT p)
{
    bool allowed = true;
    // Besides refusing, the handler can move trackPoint through its reference and so influence the
    // tracking.
    if (OnNodeHeightTracking) OnNodeHeightTracking(this, node, column, shift, trackPoint, p, allowed);
    return allowed;
}

void TBaseVirtualTree::DoNodeMoved(PVirtualNode node)
{
    if (OnNodeMoved) OnNodeMoved(this, node);
}

bool TBaseVirtualTree::DoNodeMoving(PVirtualNode node, PVirtualNode newParent)
{
    bool allowed = true;
    if (OnNodeMoving) OnNodeMoving(this, node, newParent, allowed);
    return allowed;
}

bool TBaseVirtualTree::DoPaintBackground(TCanvas& canvas, const RECT& r)
{
    bool handled = false;
    if (OnPaintBackground) OnPaintBackground(this, canvas, r, handled);
    return handled;
}

void TBaseVirtualTree::DoPopupMenu(PVirtualNode node, TColumnIndex column, POINT position)
{
    TPopupMenu* menu = DoGetPopupMenu(node, column, position);
    if (!menu) return;
    DoStateChange({tsPopupMenuShown});
    // An edit waiting on the timer would otherwise open its editor while the menu is up.
    StopTimer(EditTimer);
    menu->PopupComponent = this;
    // Popup expects screen coordinates. With the client area's corner at 300, 200 on the screen, a
    // position of 10, 20 becomes 310, 220.
    const POINT screen = ClientToScreen(position);
    menu->Popup(screen.x, screen.y);
}

HRESULT TBaseVirtualTree::DoRenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard)
{
    // The failure code is the answer when no handler is assigned or the handler leaves the result
    // alone, so a handler has to set success explicitly.
    HRESULT result = E_FAIL;
    if (OnRenderOLEData) OnRenderOLEData(this, formatEtcIn, medium, forClipboard, result);
    return result;
}

void TBaseVirtualTree::DoResetNode(PVirtualNode node)
{
    if (OnResetNode) OnResetNode(this, node);
}

void TBaseVirtualTree::DoSaveNode(PVirtualNode node, TStream& stream)
{
    if (OnSaveNode) OnSaveNode(this, node == FRoot ? nullptr : node, stream);
}

void TBaseVirtualTree::DoScroll(int32_t deltaX, int32_t deltaY)
{
    if (OnScroll) OnScroll(this, deltaX, deltaY);
}

void TBaseVirtualTree::DoShowScrollbar(int32_t bar, bool show)
{
    // The window's bar changes before the handler hears of it; without a window only the event is
    // fired.
    if (HandleAllocated()) ShowScrollBar(Handle(), bar, show);
    if (OnShowScrollbar) OnShowScrollbar(this, bar, show);
}

void TBaseVirtualTree::DoStructureChange(PVirtualNode node, TChangeReason reason)
{
    // Follows the pattern of DoChange: the timer stops first, the guard tells whether the tree
    // survived, and the record of the held back change, including its reason, is cleared only
    // after the handler has returned.
    StopTimer(StructureChangeTimer);
    const THeldNodes alive(*this, {});
    if (OnStructureChange) OnStructureChange(this, node, reason);
    if (alive.TreeGone()) return;
    DoStateChange({}, {tsStructureChangePending});
    FLastStructureChangeNode = nullptr;
    FLastStructureChangeReason = crIgnore;
}

void TBaseVirtualTree::DoUpdating(TVTUpdateState state)
{
    if (OnUpdating) OnUpdating(this, state);
}

bool TBaseVirtualTree::DoGetCellIsEmpty(PVirtualNode node, TColumnIndex column)
{
    // Without a handler a cell counts as empty, so a handler has to set false for cells that hold
    // something.
    bool isEmpty = true;
    if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, node, column, isEmpty);
    return isEmpty;
}

void TBaseVirtualTree::DoGetNodeDataSize(int32_t& size)
{
    // The caller's value is discarded, so zero afterwards means that no handler gave a size.
    size = 0;
    if (OnGetNodeDataSize) OnGetNodeDataSize(this, size);
}
