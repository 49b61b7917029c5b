// The keyboard: navigation keys that move the focused node and column and extend the selection,
// command keys (expand, collapse, check, escape, context menu) and the incremental search.
#include "VirtualTrees.h"

#include "Forms.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Sorts a key for WMKeyDown. The paging, Home, End and arrow codes lie above 32, so in CommandKey
// they would fall through to its last line and mark a search character as pending.
bool IsNavigationKey(WORD key)
{
    switch (key) {
    case VK_BACK: case VK_TAB: case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        return true;
    default:
        return false;
    }
}

// The numeric-pad key of a character that the keyboard produces for a key: "*", "+", "-", "/".
WORD NumPadKey(WORD key, LPARAM keyData)
{
    // The current key state is handed to ToAscii, so Shift counts: on a US layout Shift+8 yields
    // "*" and the key '8' comes back as VK_MULTIPLY.
    BYTE state[256]{};
    GetKeyboardState(state);
    WORD chars = 0;
    // Bits 16 to 23 of the message parameter hold the scan code. A result other than 1 means no
    // character or more than one, and the key stays as it was.
    if (ToAscii(key, (static_cast<UINT>(keyData) >> 16) & 0xFF, state, &chars, 0) != 1) return key;
    switch (static_cast<char>(chars & 0xFF)) {
    case '*': return VK_MULTIPLY;
    case '+': return VK_ADD;
    case '-': return VK_SUBTRACT;
    case '/': return VK_DIVIDE;
    default: return key;
    }
}

// A character typed with the keyboard's code page, as a wide character.
wchar_t KeyboardChar(WORD charCode)
{
    // The low word of a layout handle is its language identifier, which serves here as a locale
    // with the default sort order.
    const LCID locale = LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
    char codePage[8]{};
    UINT cp = GetACP();
    if (GetLocaleInfoA(locale, LOCALE_IDEFAULTANSICODEPAGE, codePage, sizeof(codePage)) > 0) {
        const UINT value = static_cast<UINT>(std::strtoul(codePage, nullptr, 10));
        // The code page arrives as decimal text, such as "1252". Locales that have Unicode only
        // report 0, and for these the system's ANSI code page from above stays in use.
        if (value != 0) cp = value;
    }
    const char byte = static_cast<char>(charCode & 0xFF);
    wchar_t result = 0;
    MultiByteToWideChar(cp, MB_USEGLYPHCHARS, &byte, 1, &result, 1);
    return result;
}

} // namespace

// --- The messages ---------------------------------------------------------------------------------------

void TBaseVirtualTree::WMKeyDown(TMessage& m)
{
    // The inherited handling runs first and the key is read from the message afterwards, so a key
    // that was set to 0 on the way ends at the test below.
    Inherited(m);
    // A key ends panning and does nothing else, as a mouse press does.
    if (IsWheelPanning()) {
        StopWheelPanning();
        return;
    }
    WORD key = static_cast<WORD>(m.WParam);
    if (key == 0) return;
    TShiftState shift = KeyDataToShiftState(m.LParam);
    // A refusal by DoKeyAction drops the key before a pending check, the focus or the selection is
    // touched.
    if (!DoKeyAction(key, shift)) return;
    // Space is exempt because a held space bar repeats its key-down message, and the repeats must
    // not abandon the press they belong to.
    if (States().Contains(tsKeyCheckPending) && key != VK_SPACE) AbandonKeyCheck();
    if (IsNavigationKey(key))
        NavigationKey(key, shift);
    else
        CommandKey(key, shift, m.LParam);
}

// Second half of a typed key. Windows sends the key-down first, where NavigationKey or CommandKey
// sets tsIncrementalSearchPending for a character meant for the search. Here the character follows
// and the flag is taken back, so that each character needs a key-down of its own to be searched.
void TBaseVirtualTree::WMChar(TMessage& m)
{
    if (States().Contains(tsIncrementalSearchPending)) {
        HandleIncrementalSearch(static_cast<WORD>(m.WParam));
        DoStateChange({}, {tsIncrementalSearchPending});
    }
    Inherited(m);
}

// Completes a check box press that the space bar began. The click counts only while the focus is
// still on the pressed node, so moving the focus away in between cancels it.
void TBaseVirtualTree::WMKeyUp(TMessage& m)
{
    Inherited(m);
    if (m.WParam != VK_SPACE || !States().Contains(tsKeyCheckPending)) return;
    DoStateChange({}, {tsKeyCheckPending});
    if (FCheckNode == FFocusedNode) DoCheckClick(FCheckNode, FPendingCheckState);
    InvalidateNode(FCheckNode);
    FCheckNode = nullptr;
}

// Drops a press without a click: the node goes from its pressed look back to the matching released
// state, and FCheckNode is cleared so that a later key-up finds nothing to complete.
void TBaseVirtualTree::AbandonKeyCheck()
{
    DoStateChange({}, {tsKeyCheckPending});
    if (!FCheckNode) return;
    FCheckNode->CheckState = ReleasedCheckState(FCheckNode->CheckState);
    RepaintNode(FCheckNode);
    FCheckNode = nullptr;
}

// --- Navigation keys ------------------------------------------------------------------------------------

void TBaseVirtualTree::NavigationKey(WORD key, TShiftState shift)
{
    // The keys run in three stages: the old focus, the anchor and the selection rules are
    // recorded, then the key moves the focus or scrolls, and last the selection is brought in line
    // by comparing the old focus with the new one. The helpers therefore change the focus but
    // leave most of the selection work to the end of this method.
    const TVTSelectionOptions selection = FOptions->SelectionOptions();
    const bool multiSelect = selection.Contains(toMultiSelect);
    const bool extend = shift.Contains(ssShift) && multiSelect && !IsEditing();
    // These keys may jump over many nodes at once, so the range between the old and the new focus
    // is toggled as a whole. LeftRightKey can switch this on as well.
    bool toggleRange = extend && (key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME);
    const bool repaint = toggleRange || FSelectionCount > 1;
    // The old selection survives only with multi-selection and a modifier, and not for Backspace
    // or Tab. Plain Down clears it and Shift+Down keeps it. Ctrl alone keeps it without
    // toGridExtensions and clears it with them.
    const bool clearOld = !(multiSelect && !shift.Empty() && key != VK_BACK && key != VK_TAB &&
                            (!FOptions->MiscOptions().Contains(toGridExtensions) || shift.Contains(ssShift)));
    PVirtualNode oldFocus = FFocusedNode;
    // A modified key without a focus still needs a starting point for a range, so the first
    // visible node stands in.
    if (!oldFocus && !shift.Empty()) oldFocus = GetFirstVisibleNode();
    // Range keys compare positions with the anchor, so one is chosen before the key is handled:
    // the first selected node, else the first node of the tree.
    if (!FRangeAnchor) {
        FRangeAnchor = GetFirstSelectedNode();
        if (!FRangeAnchor) FRangeAnchor = GetFirstNode();
    }
    const bool rightToLeft = UseRightToLeftAlignment();
    const bool ctrl = shift.Contains(ssCtrl);
    const TShiftState shiftCtrl{ssShift, ssCtrl}, shiftOnly{ssShift};
    switch (key) {
    case VK_BACK:
        // While a search runs, Backspace belongs to it: the focus stays, and the character 8 that
        // WMChar receives next shortens the search text. Otherwise the focus goes to the parent,
        // except on top-level nodes, whose parent is the hidden root.
        if (States().Contains(tsIncrementalSearching))
            DoStateChange({tsIncrementalSearchPending});
        else if (FFocusedNode && FFocusedNode->Parent != FRoot)
            SetFocusedNode(FFocusedNode->Parent);
        break;
    case VK_TAB:
        if (selection.Contains(toExtendedFocus) && FHeader->UseColumns()) TabKey(shift.Contains(ssShift));
        break;
    case VK_PRIOR: case VK_NEXT: {
        const bool down = key == VK_NEXT;
        // The tests for Ctrl+Shift and for Shift alone match exactly, so they must come before the
        // looser Ctrl test. Offsets shrink as the view moves on: with a client width of 400,
        // Ctrl+Shift+Page Down takes the horizontal offset from 0 to -400.
        if (shift == shiftCtrl)
            SetOffsetX(FOffsetX + (down ? -ClientWidth() : ClientWidth()));
        else if (shift == shiftOnly)
            ColumnPaging(down);
        else if (ctrl)
            SetOffsetY(FOffsetY + (down ? -ClientHeight() : ClientHeight()));
        else if (!FFocusedNode)
            SetFocusedNode(down ? GetLastVisibleNode() : GetFirstVisibleNode());
        else
            PageWalk(down);
        break;
    }
    // Right-to-left alignment swaps the two keys, so Home then arrives as "last".
    case VK_HOME: case VK_END: HomeEndKey((key == VK_END) != rightToLeft, shift); break;
    case VK_LEFT: case VK_RIGHT: LeftRightKey(key == VK_LEFT, shift, extend, toggleRange); break;
    case VK_UP: case VK_DOWN:
        // Ctrl scrolls by one default row height and leaves the focus where it is.
        if (ctrl) {
            const auto row = static_cast<int32_t>(FDefaultNodeHeight);
            SetOffsetY(FOffsetY + (key == VK_UP ? row : -row));
        } else {
            UpDownKey(key == VK_UP, extend, oldFocus);
        }
        break;
    default: break;
    }
    bool cleared = false;
    // With the focus unmoved and exactly one node selected there is nothing to clear. Down on the
    // last row with three nodes selected does clear them, and the flag makes the focused node
    // selected again below.
    if (clearOld && (oldFocus != FFocusedNode || FSelectionCount != 1)) {
        ClearSelection();
        cleared = true;
    }
    // A key without modifiers sets a new anchor, from which a later Shift+arrow extends. Level -1
    // stands for no focus.
    if (shift.Empty()) {
        FRangeAnchor = FFocusedNode;
        FLastSelectionLevel = FFocusedNode ? static_cast<int32_t>(GetNodeLevel(FFocusedNode)) : -1;
    }
    if (toggleRange && oldFocus && FFocusedNode) ToggleSelection(oldFocus, FFocusedNode);
    // Comes after the clearing and the toggling, so that the node with the new focus ends up
    // selected whatever those steps did to it.
    if (FFocusedNode && (cleared || oldFocus != FFocusedNode)) AddToSelection(FFocusedNode);
    if (repaint) Invalidate();
}

void TBaseVirtualTree::UpDownKey(bool up, bool extend, PVirtualNode oldFocus)
{
    // Without a focus the walk enters from the far side: Up starts at the last visible node, Down
    // at the first.
    PVirtualNode target = FFocusedNode ? (up ? GetPreviousVisibleNode(FFocusedNode, true)
                                             : GetNextVisibleNode(FFocusedNode, true))
                                       : (up ? GetLastVisibleNode() : GetFirstVisibleNode());
    if (!target) {
        InvalidateNode(FFocusedNode);
        return;
    }
    // The editor must end before the focus leaves its node.
    if (IsEditing()) EndEditNode();
    // Moving back towards the anchor shrinks the range. With the anchor on row 3 and the focus on
    // row 6, Shift+Up takes row 6 out and moves to row 5. On the anchor itself the order is 0 and
    // nothing is removed.
    if (extend && FFocusedNode && oldFocus && FRangeAnchor) {
        const int32_t order = CompareNodePositions(oldFocus, FRangeAnchor);
        if (up ? order > 0 : order < 0) RemoveFromSelection(FFocusedNode);
    }
    if (FFocusedColumn < 0) FFocusedColumn = FHeader->MainColumn();
    SetFocusedNode(target);
}

// Tries its meanings in order: Ctrl scrolls, grid mode moves the focused column, and otherwise the
// key collapses, expands or walks between parent and child.
void TBaseVirtualTree::LeftRightKey(bool left, TShiftState shift, bool extend, bool& toggleRange)
{
    // Mirrors the scrolling: Left adds the scroll width to the offset in left-to-right layout and
    // subtracts it in right-to-left layout.
    const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
    TVirtualTreeColumns& columns = FHeader->Columns();
    if (shift.Contains(ssCtrl)) {
        const int32_t step = sign * columns.GetScrollWidth();
        SetOffsetX(FOffsetX + (left ? step : -step));
        return;
    }
    if (FOptions->SelectionOptions().Contains(toExtendedFocus) && FOptions->MiscOptions().Contains(toGridExtensions)) {
        const TColumnIndex column = left ? columns.GetPreviousVisibleColumn(FFocusedColumn, true)
                                         : columns.GetNextVisibleColumn(FFocusedColumn, true);
        // At the outer column there is no neighbour, and the focus stays where it is.
        if (column > NoColumn) SetFocusedColumn(column);
        return;
    }
    PVirtualNode node = FFocusedNode;
    if (!node) {
        SetFocusedNode(GetFirstVisibleNode());
        return;
    }
    const bool expanded = node->States.Contains(vsExpanded);
    // Left on an expanded node collapses it and Right on a collapsed one expands it, which is what
    // expanded == left says. In the other cases the key moves the focus.
    if (node->States.Contains(vsHasChildren) && shift.Empty() && expanded == left) {
        ToggleNode(node);
        return;
    }
    if (left) {
        PVirtualNode parent = node->Parent;
        if (parent == FRoot) return;
        // A first child sits directly below its parent, so this is a single step like Up: if the
        // parent still lies behind the anchor, the range shrinks by the node being left.
        if (extend && node->Index == 0 && FRangeAnchor && CompareNodePositions(parent, FRangeAnchor) > 0)
            RemoveFromSelection(node);
        // With siblings in between, the step skips rows, so NavigationKey toggles the whole
        // stretch instead.
        if (extend && node->Index != 0) toggleRange = true;
        SetFocusedNode(parent);
        return;
    }
    PVirtualNode child = GetFirstVisibleChildNode(node);
    if (!child) return;
    // The mirror case going down: while the child still lies before the anchor, the range shrinks
    // and the parent drops out.
    if (extend && FRangeAnchor && CompareNodePositions(child, FRangeAnchor) < 0) RemoveFromSelection(node);
    SetFocusedNode(child);
}

// Walks row by row until the heights fill the client area, since rows may differ in height. It
// needs a focused node, which the caller ensures. With a height of 100 and rows of 20 the sum
// reaches 80 after four steps, and 20 + 80 stops the walk: the focus moves four rows.
void TBaseVirtualTree::PageWalk(bool down)
{
    PVirtualNode node = FFocusedNode;
    const int64_t clientHeight = ClientHeight();
    int64_t sum = 0;
    for (;;) {
        if (down) {
            PVirtualNode next = GetNextVisibleNode(node, true);
            const int64_t height = GetNodeHeight(node);
            if (!next || clientHeight <= height + sum) break;
            sum += height;
            node = next;
        } else {
            PVirtualNode previous = GetPreviousVisibleNode(node, true);
            if (!previous || clientHeight <= int64_t{GetNodeHeight(node)} + sum) break;
            node = previous;
            sum += GetNodeHeight(node);
        }
    }
    SetFocusedNode(node);
}

// The horizontal counterpart of PageWalk, adding up column widths. Without a valid focused column
// it just enters at the first visible one.
void TBaseVirtualTree::ColumnPaging(bool right)
{
    TVirtualTreeColumns& columns = FHeader->Columns();
    if (!columns.IsValidColumn(FFocusedColumn)) {
        SetFocusedColumn(columns.GetFirstVisibleColumn());
        return;
    }
    // Fixed columns stay in view and take their share of the page from the start. With a client
    // width of 500, fixed columns of 100 and others of 150, the width runs 100, 250, 400, and the
    // focus moves two columns.
    int32_t width = columns.GetVisibleFixedWidth();
    TColumnIndex column = FFocusedColumn;
    for (;;) {
        const TColumnIndex other = right ? columns.GetNextVisibleColumn(column) : columns.GetPreviousVisibleColumn(column);
        const int32_t columnWidth = columns[column]->Width();
        // The neighbour is tested for being fixed only after it is known to exist. A fixed
        // neighbour ends the walk, as paging stays within the scrolling columns.
        if (other < 0 || ClientWidth() <= columnWidth + width || columns.ColumnOptions(other).Contains(coFixed)) {
            SetFocusedColumn(column);
            return;
        }
        width += columnWidth;
        column = other;
    }
}

void TBaseVirtualTree::HomeEndKey(bool last, TShiftState shift)
{
    TVirtualTreeColumns& columns = FHeader->Columns();
    PVirtualNode node = last ? GetLastVisibleNode() : GetFirstVisibleNode();
    TColumnIndex column = NoColumn;
    if (FHeader->UseColumns()) column = last ? columns.GetLastVisibleColumn() : columns.GetFirstVisibleColumn();
    // The node is passed as both old and new, so the handler is asked about the column alone. A
    // refused column gives way to the next one further inside.
    while (column > NoColumn && !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, column))
        column = last ? columns.GetPreviousVisibleColumn(column) : columns.GetNextVisibleColumn(column);
    // Every column was refused, so nothing moves. Without header columns the value is NoColumn,
    // which passes this test.
    if (column == InvalidColumn) return;
    const bool grid = FOptions->MiscOptions().Contains(toGridExtensions);
    // Outside grid mode Ctrl scrolls to the end of the tree and leaves the focus alone.
    if (shift == TShiftState{ssCtrl} && !grid) {
        if (node)
            ScrollIntoView(node, FOptions->SelectionOptions().Contains(toCenterScrollIntoView),
                           !FOptions->AutoOptions().Contains(toDisableAutoscrollOnFocus));
        // The offset is clamped to the rightmost position.
        SetOffsetX(!last && !UseRightToLeftAlignment() ? 0 : -2147483647);
        return;
    }
    // In grid mode Home and End move within the row, and Ctrl adds the jump to the first or last
    // node. Outside it the node moves and the column stays.
    if (!grid || shift.Contains(ssCtrl)) SetFocusedNode(node);
    if (grid && !FOptions->SelectionOptions().Contains(toFullRowSelect)) SetFocusedColumn(column);
}

// Runs through the cells in reading order, or against it, until a handler accepts one. From the
// last column the search goes on with the first column of the next visible node. When the rows run
// out the focus is unchanged.
void TBaseVirtualTree::TabKey(bool backward)
{
    TVirtualTreeColumns& columns = FHeader->Columns();
    PVirtualNode node = FFocusedNode ? FFocusedNode : GetFirstVisibleNode();
    TColumnIndex candidate = backward ? columns.GetPreviousVisibleColumn(FFocusedColumn, true)
                                      : columns.GetNextVisibleColumn(FFocusedColumn, true);
    while (node) {
        for (; candidate > NoColumn; candidate = backward ? columns.GetPreviousVisibleColumn(candidate, true)
                                                          : columns.GetNextVisibleColumn(candidate, true)) {
            if (DoFocusChanging(FFocusedNode, node, FFocusedColumn, candidate)) {
                SetFocusedNodeAndColumn(node, candidate);
                return;
            }
        }
        node = backward ? GetPreviousVisibleNode(node, true) : GetNextVisibleNode(node, true);
        candidate = backward ? columns.GetLastVisibleColumn(true) : columns.GetFirstVisibleColumn(true);
    }
}

// --- Command keys ----------------------------------------------------------------------------------------

void TBaseVirtualTree::CommandKey(WORD key, TShiftState shift, LPARAM keyData)
{
    // From here on "+" typed on the main keys acts like the one on the numeric pad.
    key = NumPadKey(key, keyData);
    const bool searching = States().Contains(tsIncrementalSearching);
    const bool ctrl = shift.Contains(ssCtrl);
    PVirtualNode focused = FFocusedNode;
    switch (key) {
    case VK_ADD:
        // During a search the four arithmetic characters are part of the text, so they are only
        // marked for WMChar. When they act as commands, the return keeps them from starting a
        // search.
        if (searching)
            DoStateChange({tsIncrementalSearchPending});
        else if (ctrl && shift.Contains(ssShift))
            FullExpand();
        else if (ctrl)
            FHeader->AutoFitColumns(true);
        else if (!ctrl && focused && focused->States.Contains(vsHasChildren) && !focused->States.Contains(vsExpanded))
            ToggleNode(focused);
        return;
    case VK_SUBTRACT:
        if (searching) {
            DoStateChange({tsIncrementalSearchPending});
        } else if (ctrl && shift.Contains(ssShift)) {
            FullCollapse();
        } else if (ctrl) {
            TVirtualTreeColumns& columns = FHeader->Columns();
            for (TColumnIndex i = 0; i < columns.Count(); ++i)
                if (columns.ColumnOptions(i).Contains(coVisible) && columns.ColumnOptions(i).Contains(coResizable))
                    columns[i]->RestoreLastWidth();
        } else if (!ctrl && focused && focused->States.Contains(vsExpanded)) {
            ToggleNode(focused);
        }
        return;
    case VK_MULTIPLY:
        if (searching)
            DoStateChange({tsIncrementalSearchPending});
        else
            FullExpand(focused);
        return;
    case VK_DIVIDE:
        if (searching)
            DoStateChange({tsIncrementalSearchPending});
        else
            FullCollapse(focused);
        return;
    case VK_F1:
        ShowHelp();
        return;
    case VK_F2:
        // The edit column has to be set before StartEditing, which gets no column passed.
        if (shift.Empty() && focused && CanEdit(focused, FFocusedColumn)) {
            FEditColumn = FFocusedColumn;
            StartEditing();
        }
        return;
    case VK_ESCAPE:
        // Ends a selection rectangle first, whether it is being drawn or about to be, and an
        // editor only if there is none.
        if (IsMouseSelecting()) {
            DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
            Invalidate();
        } else if (IsEditing()) {
            CancelEditNode();
        }
        return;
    case VK_SPACE:
        // Space on a node without a check box leaves the switch and becomes a search character.
        // With one, WMKeyUp completes the press.
        if (FOptions->MiscOptions().Contains(toCheckSupport) && focused && focused->CheckType != ctNone) {
            PressCheckBox(focused, true);
            return;
        }
        break;
    case VK_APPS:
        ShowFocusedPopup();
        return;
    case 'A':
        if (ctrl) {
            SelectAll(true);
            return;
        }
        break;
    default: break;
    }
    // What is left may be typed text. Ctrl and Alt combinations and codes below 32 start no
    // search. The flag is all that is set here, because the character itself comes with WMChar.
    if (!shift.Contains(ssAlt) && !ctrl && key >= 32) DoStateChange({tsIncrementalSearchPending});
}

void TBaseVirtualTree::ShowHelp()
{
    if (!OnGetHelpContext) return;
    int32_t context = 0;
    // The nearest node with a context wins: the walk climbs from the focused node and stops at the
    // first value other than 0 or at the hidden root.
    for (PVirtualNode node = FFocusedNode; node && node != FRoot && context == 0; node = node->Parent)
        context = DoGetHelpContext(node, 0);
    // Else the help of the tree or of the first of its parents that has one.
    for (TControl* control = this; control && context == 0; control = control->Parent()) context = control->HelpContext();
    if (context != 0) Application->HelpContext(context);
}

void TBaseVirtualTree::ShowFocusedPopup()
{
    if (!FFocusedNode) return;
    const RECT r = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
    const TVirtualTreeColumns& columns = FHeader->Columns();
    // The content may be wider than its column, so the width is capped to keep the menu over the
    // cell: with the left edge at 10, content of 200 and a column of 80, the menu opens at x = 50.
    const int32_t limit = FFocusedColumn < 0 ? ClientWidth()
                                             : (columns.IsValidColumn(FFocusedColumn) ? columns[FFocusedColumn]->Width() : 0);
    const int32_t w = std::min(GetNodeContentWidth(FFocusedNode, FFocusedColumn), limit);
    DoPopupMenu(FFocusedNode, FFocusedColumn, POINT{r.left + w / 2, (r.top + r.bottom) / 2});
}

// --- Incremental search --------------------------------------------------------------------------------------

void TBaseVirtualTree::HandleIncrementalSearch(WORD charCode)
{
    // Stopped before the step and started again after it, so the timeout counts from the last
    // character.
    StopTimer(SearchTimer);
    if (FIncrementalSearch == isNone) return;
    if (charCode != 0) SearchStep(KeyboardChar(charCode));
    StartTimer(SearchTimer, FSearchTimeout);
}

// Steps through the nodes that the search mode covers. A null node asks for the first or last one
// by direction, which SearchStep uses to wrap around, and null comes back past the end.
PVirtualNode TBaseVirtualTree::SearchWalk(PVirtualNode node, bool forward)
{
    switch (FIncrementalSearch) {
    case isInitializedOnly:
        if (!node) return forward ? GetFirstNodeNoInit() : GetLastNodeNoInit();
        return forward ? GetNextNodeNoInit(node) : GetPreviousNodeNoInit(node);
    case isVisibleOnly:
        if (!node) return forward ? GetFirstVisibleNode() : GetLastVisibleNode();
        return forward ? GetNextVisibleNode(node) : GetPreviousVisibleNode(node);
    default:
        if (!node) return forward ? GetFirstNode() : GetLastNode();
        return forward ? GetNextNode(node) : GetPreviousNode(node);
    }
}

void TBaseVirtualTree::SearchStep(wchar_t newChar)
{
    DoStateChange({tsIncrementalSearching});
    const bool backspace = newChar == 8;
    // Nothing is left to delete, so neither the focus nor the buffer changes.
    if (backspace && FSearchBuffer.empty()) return;
    PVirtualNode start = FSearchStart == ssFocusedNode ? FFocusedNode
                         : FSearchStart == ssLastHit   ? FLastSearchNode
                                                       : nullptr;
    // A start that the walk cannot visit is dropped. It also serves as the stop mark, and if the
    // walk did not come past it again, the wrapping loop below would not end.
    if (start && FIncrementalSearch == isInitializedOnly && !start->States.Contains(vsInitialized)) start = nullptr;
    if (start && FIncrementalSearch == isVisibleOnly && (!GetFullyVisible(start) || IsEffectivelyFiltered(start)))
        start = nullptr;
    const PVirtualNode stop = start;
    // Backspace searches against the set direction, back towards the earlier matches.
    const bool forward = (FSearchDirection == sdForward) != backspace;
    // Typing the same single letter again steps to the next match. With "a" in the buffer and the
    // focus on "apple", another "a" keeps the text "a" and moves on, while on "aardvark" the text
    // "aa" still matches and the buffer grows. A result of 0 means a match.
    const bool repeat = FSearchBuffer.size() == 1 && !backspace && newChar == FSearchBuffer[0] &&
                        (!start || DoIncrementalSearch(start, FSearchBuffer + newChar) != 0);
    // When the text merely grows, the current node is tested first and may keep the focus: "a"
    // then "p" stays on "apple". In the cases listed here the search begins one node further.
    if (FSearchBuffer.empty() || !start || repeat || backspace) {
        start = SearchWalk(start, forward);
        if (!start) start = SearchWalk(nullptr, forward);
    }
    if (!start) return;
    // The buffer shrinks even if no match follows, whereas an added character is stored only once
    // a node matches it.
    if (backspace) FSearchBuffer.pop_back();
    const std::wstring text = repeat || backspace ? FSearchBuffer : FSearchBuffer + newChar;
    PVirtualNode node = start;
    for (;;) {
        if (DoIncrementalSearch(node, text) == 0) {
            ClearSelection();
            FSearchBuffer = text;
            FLastSearchNode = node;
            SetFocusedNode(node);
            SetSelected(node, true);
            return;
        }
        node = SearchWalk(node, forward);
        // Wrapping needs a stop node. Without one the walk began at the very end of the tree and
        // has covered it all.
        if (!node && stop) node = SearchWalk(nullptr, forward);
        if (!node || node == stop) break;
    }
    // A node here means the walk came full circle to the stop. It beeps only if that node does not
    // match either.
    if (node && DoIncrementalSearch(node, text) != 0) MessageBeep(0);
}
