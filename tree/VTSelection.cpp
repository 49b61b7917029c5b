// Focus and selection. The selection is held twice: as vsSelected in each node and as the
// Selection array sorted by node address (compared as unsigned numbers of pointer width), so that
// membership is a binary search and many nodes merge in one pass. Entries marked for removal
// carry bit 0 of the address (node blocks are aligned for a pointer) until the array is packed.
#include "VirtualTrees.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// Comparing pointers into different blocks with < has no guaranteed order in C++. The sort, the
// merge and the binary search therefore all compare these integers.
uintptr_t Address(PVirtualNode node)
{
    return reinterpret_cast<uintptr_t>(node);
}

bool IsMarked(PVirtualNode entry)
{
    return (Address(entry) & 1) != 0;
}

PVirtualNode Marked(PVirtualNode node)
{
    // Setting bit 0 raises the value by one, which stays below the next aligned address. A sorted
    // array thus remains sorted while some of its entries are marked. A marked pointer must not be
    // dereferenced.
    return reinterpret_cast<PVirtualNode>(Address(node) | 1);
}

} // namespace

// Moves the unmarked entries to the front in their old order and returns how many there are; the
// array keeps its size. An empty input gives -1, whereas 0 means that all entries were marked.
// PackSelection relies on that difference.
int32_t TBaseVirtualTree::PackArray(TNodeArray& nodes, int32_t count)
{
    if (count == 0) return -1;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!IsMarked(nodes[static_cast<size_t>(i)])) nodes[static_cast<size_t>(kept++)] = nodes[static_cast<size_t>(i)];
    return kept;
}

// --- Focus ---------------------------------------------------------------------------------------------

void TBaseVirtualTree::SetFocusedNode(PVirtualNode value)
{
    const bool changed = value != FFocusedNode;
    FocusNode(value, true);
    // FocusNode may refuse, because an edit does not end or a handler objects. The change is
    // reported only if the wanted node really has the focus afterwards.
    if (changed && FFocusedNode == value) DoFocusChanged(FFocusedNode, FFocusedColumn);
}

// Moves the focus without reporting it; SetFocusedNode adds that. With ask false, DoFocusChanging
// is not consulted. The part after the change also runs when the focus stays where it was, so
// focusing the same node again still expands it and brings it into view as the options demand.
void TBaseVirtualTree::FocusNode(PVirtualNode node, bool ask)
{
    if (States().Contains(tsEditing) && !EndEditNode()) return;
    if (node == FRoot) node = nullptr;
    if (node != FFocusedNode && (!ask || DoFocusChanging(FFocusedNode, node, FFocusedColumn, FFocusedColumn))) {
        if (FFocusedNode) {
            // With toAutoExpand, moving between siblings collapses the one that is left. Moving
            // into a child must not do so, since that would hide the new focused node; hence the
            // comparison of parents.
            if (FOptions->AutoOptions().Contains(toAutoExpand) && node && node->Parent == FFocusedNode->Parent &&
                FFocusedNode->States.Contains(vsExpanded))
                ToggleNode(FFocusedNode);
            else
                InvalidateNode(FFocusedNode);
        }
        FFocusedNode = node;
    }
    if (FFocusedNode) {
        if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn))
            FFocusedColumn = FHeader->MainColumn();
        if (FOptions->AutoOptions().Contains(toAutoExpand) && !FFocusedNode->States.Contains(vsExpanded))
            ToggleNode(FFocusedNode);
        InvalidateNode(FFocusedNode);
        if (FUpdateCount == 0 && !FOptions->AutoOptions().Contains(toDisableAutoscrollOnFocus)) {
            // No centring while a mouse button is down, because the row would move away from under
            // the cursor in the middle of a click.
            const bool center = FOptions->SelectionOptions().Contains(toCenterScrollIntoView) &&
                                !ContainsAny(States(), {tsLeftButtonDown, tsMiddleButtonDown, tsRightButtonDown});
            ScrollIntoView(FFocusedNode, center, true);
        }
    }
    // With nothing selected, the anchor follows the focus, so a later range selection starts at
    // the focused node.
    if (FSelectionCount == 0) ResetRangeAnchor();
}

void TBaseVirtualTree::SetFocusedColumn(TColumnIndex value)
{
    if (value == FFocusedColumn) return;
    // The node is passed as both old and new, since the column alone changes. A refusal comes
    // before CancelEditNode, so a running edit survives it.
    if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, value)) return;
    CancelEditNode();
    if (FUpdateCount == 0) Invalidate();
    FFocusedColumn = value;
    if (FFocusedNode && !FOptions->AutoOptions().Contains(toDisableAutoscrollOnFocus)) {
        if (ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Contains(toCenterScrollIntoView), true))
            InvalidateNode(FFocusedNode);
    }
    if (FDropTargetNode) InvalidateNode(FDropTargetNode);
    DoFocusChanged(FFocusedNode, FFocusedColumn);
}

// The column that takes the focus when a node is selected and no usable column has it.
TColumnIndex TBaseVirtualTree::ValidFocusColumn() const
{
    const TVirtualTreeColumns& columns = FHeader->Columns();
    const TColumnIndex main = FHeader->MainColumn();
    if (columns.IsValidColumn(main) && columns.ColumnOptions(main).Contains(coVisible) &&
        columns.ColumnOptions(main).Contains(coAllowFocus))
        return main;
    return columns.GetFirstVisibleColumn(true);
}

// --- Single nodes --------------------------------------------------------------------------------------

void TBaseVirtualTree::SetSelected(PVirtualNode node, bool value)
{
    if (FSelectionLocked || !node || node == FRoot || node->States.Contains(vsSelected) == value) return;
    if (value) {
        if (FSelectionCount == 0)
            FRangeAnchor = node;
        else if (!FOptions->SelectionOptions().Contains(toMultiSelect))
            ClearSelection();
        AddToSelection(node);
        const TVirtualTreeColumns& columns = FHeader->Columns();
        const bool columnUsable = FFocusedColumn > NoColumn && columns.IsValidColumn(FFocusedColumn) &&
                                  columns.ColumnOptions(FFocusedColumn).Contains(coVisible);
        // The column is written directly, so the focus-change methods are not called for it. A
        // usable focused column is kept.
        if (!columnUsable && FHeader->MainColumn() > NoColumn) FFocusedColumn = ValidFocusColumn();
        // ClearSelection sets the anchor back to the focused node, which may be null. In that case
        // the newly selected node takes its place.
        if (!FRangeAnchor) FRangeAnchor = node;
    } else {
        RemoveFromSelection(node);
        if (FSelectionCount == 0) ResetRangeAnchor();
    }
    if (IsVisibleRow(node)) InvalidateNode(node);
}

void TBaseVirtualTree::AddToSelection(PVirtualNode node)
{
    if (FSelectionLocked) return;
    VT_ASSERT(node, "Node must not be nil!");
    // The one-element array is overwritten before each use, because a refused node leaves its
    // marked pointer behind in it.
    FSingletonNodeArray[0] = node;
    if (InternalAddToSelection(FSingletonNodeArray, 1, false)) {
        InvalidateNode(node);
        Change(node);
    }
}

void TBaseVirtualTree::AddNodesToSelection(const TNodeArray& nodes, int32_t count, bool forceInsert)
{
    if (count <= 0) return;
    // Works on a copy, as InternalAddToSelection marks, packs and sorts its input. The nodes[0]
    // used further down is therefore still the caller's first node.
    TNodeArray items(nodes.begin(), nodes.begin() + count);
    if (!InternalAddToSelection(items, count, forceInsert)) return;
    if (count == 1) {
        InvalidateNode(nodes[0]);
        Change(nodes[0]);
    } else {
        Invalidate();
        Change(nullptr);
    }
}

bool TBaseVirtualTree::InternalAddToSelection(PVirtualNode node, bool forceInsert)
{
    VT_ASSERT(node, "Node must not be nil!");
    FSingletonNodeArray[0] = node;
    return InternalAddToSelection(FSingletonNodeArray, 1, forceInsert);
}

// Sets vsSelected, then merges the accepted nodes into the sorted array; returns false if none was
// accepted. It neither repaints nor calls Change, which is left to the callers. With forceInsert
// the options and the current state are not checked, so the nodes must not be in the array yet, or
// they would be entered twice.
bool TBaseVirtualTree::InternalAddToSelection(TNodeArray& newItems, int32_t newLength, bool forceInsert)
{
    if (newLength <= 0) return false;
    if (forceInsert) {
        for (int32_t i = 0; i < newLength; ++i) newItems[static_cast<size_t>(i)]->States.Include(vsSelected);
    } else {
        const TVTSelectionOptions options = FOptions->SelectionOptions();
        const bool levelConstraint = options.Contains(toLevelSelectConstraint);
        const bool siblingConstraint = options.Contains(toSiblingSelectConstraint);
        // The first node added after a reset sets the level that all later ones must share.
        // ResetRangeAnchor puts the value back to -1.
        if (levelConstraint && FLastSelectionLevel == -1)
            FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(newItems[0]));
        if (siblingConstraint && !FRangeAnchor) FRangeAnchor = newItems[0];
        for (int32_t i = 0; i < newLength; ++i) {
            PVirtualNode node = newItems[static_cast<size_t>(i)];
            // A node that occurs twice in the input is accepted once: the first pass sets
            // vsSelected, and the second finds it set. Refused nodes are marked in place and
            // removed by the packing below.
            const bool accepted =
                !node->States.ContainsAny({vsSelected, vsDisabled}) &&
                (!levelConstraint || static_cast<int32_t>(GetNodeLevel(node)) == FLastSelectionLevel) &&
                (!siblingConstraint || node->Parent == FRangeAnchor->Parent);
            if (accepted)
                node->States.Include(vsSelected);
            else
                newItems[static_cast<size_t>(i)] = Marked(node);
        }
    }
    const int32_t count = PackArray(newItems, newLength);
    if (count <= 0) return false;
    if (count > 1) QuickSortCardinals(newItems.data(), 0, count - 1);
    const size_t needed = static_cast<size_t>(FSelectionCount) + static_cast<size_t>(count);
    // The vector grows here but is not shrunk, so FSelectionCount and not size() tells how many
    // entries are valid.
    if (FSelection.size() < needed) FSelection.resize(needed);
    // Merge from the back: each new node goes behind the old entries that are below it.
    int32_t i = count - 1;
    int32_t j = FSelectionCount - 1;
    // Working from the back saves a second array, as old entries move into free space before their
    // places are overwritten. Old 10, 30, 50 and new 20, 40: 50 moves to index 4, 40 goes to 3, 30
    // moves to 2, 20 goes to 1, and 10 stays.
    while (i >= 0) {
        if (j < 0) {
            // No old entry is left below, so the remaining new ones fill the front. The test must
            // also come before the search, which would take a negative upper bound as the whole
            // array.
            std::copy(newItems.begin(), newItems.begin() + i + 1, FSelection.begin());
            break;
        }
        if (Address(newItems[static_cast<size_t>(i)]) > Address(FSelection[static_cast<size_t>(j)])) {
            FSelection[static_cast<size_t>(j + i + 1)] = newItems[static_cast<size_t>(i)];
            --i;
        } else {
            int32_t index = 0;
            FindNodeInSelection(newItems[static_cast<size_t>(i)], index, 0, j);
            // Moves the whole run of old entries above the new node in one go, by as many places
            // as there are new nodes still to insert. The ranges may overlap, which memmove
            // allows.
            std::memmove(&FSelection[static_cast<size_t>(index + i + 1)], &FSelection[static_cast<size_t>(index)],
                         static_cast<size_t>(j - index + 1) * sizeof(PVirtualNode));
            j = index - 1;
        }
    }
    FSelectionCount += count;
    return true;
}

// Binary search by address within the given bounds; a negative bound stands for that end of the
// valid entries. On a miss, index is the place where the node would be inserted: looking for 40 in
// 10, 30, 50 gives 2. For an empty range it is the lower bound.
bool TBaseVirtualTree::FindNodeInSelection(PVirtualNode node, int32_t& index, int32_t lowBound,
                                           int32_t highBound) const
{
    if (lowBound < 0) lowBound = 0;
    if (highBound < 0) highBound = FSelectionCount - 1;
    if (highBound < lowBound) {
        index = lowBound;
        return false;
    }
    const uintptr_t key = Address(node);
    bool found = false;
    int32_t low = lowBound, high = highBound;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const uintptr_t entry = Address(FSelection[static_cast<size_t>(mid)]);
        if (entry >= key) {
            high = mid - 1;
            if (entry == key) {
                found = true;
                // high is already below mid, so this ends the loop and leaves index on the match.
                low = mid;
            }
        } else {
            low = mid + 1;
        }
    }
    index = low;
    return found;
}

// Removes one node at once, closing the gap in the array. For many nodes
// InternalRemoveFromSelection followed by one PackSelection is cheaper, since entries then move
// once instead of once per node.
void TBaseVirtualTree::RemoveFromSelection(PVirtualNode node)
{
    if (FSelectionLocked) return;
    VT_ASSERT(node, "Node must not be nil!");
    if (!node->States.Contains(vsSelected)) return;
    node->States.Exclude(vsSelected);
    int32_t index = 0;
    if (FindNodeInSelection(node, index, -1, -1)) {
        FSelection.erase(FSelection.begin() + index);
        --FSelectionCount;
        FSelection.resize(static_cast<size_t>(FSelectionCount));
    }
    if (FSelectionCount == 0) ResetRangeAnchor();
    Change(node);
}

// Takes the flag off at once but leaves a marked entry, and FSelectionCount does not change until
// PackSelection runs. The order of the array holds, so further searches work in between. A second
// call for the same node finds nothing, because the marked value no longer equals its address.
void TBaseVirtualTree::InternalRemoveFromSelection(PVirtualNode node)
{
    int32_t index = 0;
    if (!FindNodeInSelection(node, index, -1, -1)) return;
    node->States.Exclude(vsSelected);
    FSelection[static_cast<size_t>(index)] = Marked(node);
}

void TBaseVirtualTree::PackSelection()
{
    const int32_t count = PackArray(FSelection, FSelectionCount);
    // -1 means that there was nothing to pack. A result of 0 must go on, so that an array of
    // nothing but marked entries is emptied.
    if (count == -1) return;
    FSelectionCount = count;
    FSelection.resize(static_cast<size_t>(count));
}

// Empties the selection without repainting or calling Change. It also moves the range anchor, so a
// caller that still needs the old one has to save it first.
void TBaseVirtualTree::InternalClearSelection()
{
    // Marked entries go first, in or outside an update bracket: no node is reached through one.
    PackSelection();
    while (FSelectionCount > 0) {
        --FSelectionCount;
        FSelection[static_cast<size_t>(FSelectionCount)]->States.Exclude(vsSelected);
    }
    ResetRangeAnchor();
    FSelection.clear();
    DoStateChange({}, {tsClearPending});
}

void TBaseVirtualTree::ClearSelection()
{
    if (FSelectionLocked || FSelectionCount == 0 || IsDestroying()) return;
    // This has to happen before the clearing, as it finds the rows by vsSelected. The walk ends at
    // the bottom of the window, or earlier once as many selected rows have been met as there are
    // selected nodes.
    if (FUpdateCount == 0 && HandleAllocated() && FVisibleCount > 0) {
        // Repaint the selected rows in view.
        int32_t top = 0;
        PVirtualNode run = GetNodeAt(0, 0, true, top);
        int32_t remaining = FSelectionCount;
        const int32_t clientHeight = ClientHeight();
        const int32_t clientWidth = ClientWidth();
        while (run && remaining > 0 && top < clientHeight) {
            const int32_t bottom = top + static_cast<int32_t>(GetNodeHeight(run));
            if (run->States.Contains(vsSelected)) {
                const RECT r{0, top, clientWidth, bottom};
                InvalidateRect(Handle(), &r, FALSE);
                --remaining;
            }
            top = bottom;
            run = GetNextVisibleNodeNoInit(run, true);
        }
    }
    InternalClearSelection();
    Change(nullptr);
}

void TBaseVirtualTree::ResetRangeAnchor()
{
    // Falls back to the focused node, which may be null; callers that need an anchor supply one
    // themselves. The level is released too, so the next node selected under the level constraint
    // chooses it anew.
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = -1;
}

// --- Ranges ----------------------------------------------------------------------------------------------

void TBaseVirtualTree::SelectNodes(PVirtualNode startNode, PVirtualNode endNode, bool addOnly)
{
    VT_ASSERT(endNode, "EndNode must not be nil!");
    if (FSelectionLocked) return;
    ClearTempNodeCache();
    // Both ends stand for shown rows, so that the walk meets the second one.
    auto shown = [this](PVirtualNode node) {
        if (node && !IsVisibleRow(node)) node = GetPreviousVisibleNode(node, true);
        return node ? node : GetFirstVisibleNode(nullptr, true);
    };
    startNode = shown(startNode);
    endNode = shown(endNode);
    if (!startNode || !endNode) return;
    PVirtualNode first = startNode, last = endNode;
    if (CompareNodePositions(startNode, endNode, true) > 0) std::swap(first, last);
    // Saved because InternalClearSelection replaces the anchor. It is put back at the end if it is
    // selected by then, so that further Shift selections keep turning around the same node.
    PVirtualNode anchor = FRangeAnchor;
    if (!addOnly) InternalClearSelection();
    for (PVirtualNode run = first; run; run = GetNextVisibleNode(run, true)) {
        AppendToTempNodeCache(run);
        if (run == last) break;
    }
    AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
    ClearTempNodeCache();
    if (anchor && anchor->States.Contains(vsSelected)) FRangeAnchor = anchor;
}

// Inverts the rows by which a range grows or shrinks between its old end and its new one.
// FRangeAnchor must be set, as it is dereferenced. Nodes to be deselected are marked at once,
// those to be selected wait in the cache; the array is then packed and the cache merged.
void TBaseVirtualTree::ToggleSelection(PVirtualNode startNode, PVirtualNode endNode)
{
    if (FSelectionLocked) return;
    VT_ASSERT(endNode, "EndNode must not be nil!");
    if (!startNode)
        startNode = GetFirstNode();
    else if (!IsVisibleRow(startNode))
        startNode = GetPreviousVisibleNode(startNode, true);
    if (!IsVisibleRow(endNode)) endNode = GetPreviousVisibleNode(endNode, true);
    if (!startNode || !endNode || CompareNodePositions(startNode, endNode, true) == 0) return;
    PVirtualNode from = startNode, to = endNode;
    if (CompareNodePositions(startNode, endNode, true) > 0) std::swap(from, to);
    ClearTempNodeCache();
    auto toggle = [this](PVirtualNode node) {
        if (node->States.Contains(vsSelected))
            InternalRemoveFromSelection(node);
        else
            AppendToTempNodeCache(node);
    };
    // Of the two ends, one is toggled only if it lies on the far side of the anchor. With the
    // anchor at row 5 and the end moving from 7 to 9, row 7 stays and rows 8 and 9 change. Moving
    // back from 9 to 7 changes the same two rows.
    if (CompareNodePositions(from, FRangeAnchor, true) < 0) toggle(from);
    for (PVirtualNode run = GetNextVisibleNode(from, true); run && run != to; run = GetNextVisibleNode(run, true))
        toggle(run);
    if (CompareNodePositions(to, FRangeAnchor, true) > 0) toggle(to);
    PackSelection();
    // When the range swings across the anchor, the walk toggles the anchor as well, so it is
    // selected again here. If it is in the cache already, the second entry is refused during the
    // merge.
    if (!FRangeAnchor->States.Contains(vsSelected)) AppendToTempNodeCache(FRangeAnchor);
    AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
    ClearTempNodeCache();
}

void TBaseVirtualTree::UnselectNodes(PVirtualNode startNode, PVirtualNode endNode)
{
    if (FSelectionLocked) return;
    VT_ASSERT(endNode, "EndNode must not be nil!");
    auto shown = [this](PVirtualNode node) {
        if (node && !IsVisibleRow(node)) node = GetPreviousVisibleNode(node, true);
        return node ? node : GetFirstNode();
    };
    startNode = shown(startNode);
    endNode = shown(endNode);
    if (!startNode || !endNode) return;
    PVirtualNode first = startNode, last = endNode;
    if (CompareNodePositions(startNode, endNode, true) > 0) std::swap(first, last);
    // The nodes are just marked during the walk, so the array is compacted once at the end.
    // Neither Change nor a repaint is triggered here.
    for (PVirtualNode run = first; run; run = GetNextVisibleNode(run, true)) {
        InternalRemoveFromSelection(run);
        if (run == last) break;
    }
    PackSelection();
}

// Collects the nodes in tree order, which the address-sorted selection array cannot give. With
// trimOverlapped the subtree of a match is skipped: if a parent and its child both carry the
// state, the parent alone is returned. The expected count merely reserves memory.
TNodeArray TBaseVirtualTree::SortedNodesIn(TVirtualNodeState state, bool trimOverlapped, size_t expected)
{
    TNodeArray result;
    result.reserve(expected);
    for (PVirtualNode run = GetFirstNodeNoInit(); run;) {
        if (run->States.Contains(state)) {
            result.push_back(run);
            if (trimOverlapped) {
                run = NextAfterSubtree(run);
                continue;
            }
        }
        run = GetNextNodeNoInit(run);
    }
    return result;
}

TNodeArray TBaseVirtualTree::GetSortedSelection(bool trimOverlapped)
{
    if (FSelectionCount == 0) return {};
    return SortedNodesIn(vsSelected, trimOverlapped, static_cast<size_t>(FSelectionCount));
}

// --- Clicks and the rubber band ------------------------------------------------------------------------

void TBaseVirtualTree::HandleClickSelection(PVirtualNode lastFocused, PVirtualNode newNode, TShiftState shift,
                                            bool dragPending)
{
    (void)lastFocused;
    const bool ctrl = shift.Contains(ssCtrl), shiftKey = shift.Contains(ssShift);
    if (ctrl && shiftKey) {
        // The range is added to what is selected already, whereas Shift alone replaces the
        // selection.
        SelectNodes(FRangeAnchor, newNode, true);
        Invalidate();
    } else if (ctrl) {
        // InternalAddToSelection compares parents with the anchor's parent. Moving the anchor to
        // the clicked node first would make that test succeed for any node, so the sibling
        // constraint keeps the old anchor.
        if (!FOptions->SelectionOptions().Contains(toSiblingSelectConstraint)) FRangeAnchor = newNode;
        if (dragPending)
            DoStateChange({tsToggleFocusedSelection});
        else if (newNode->States.Contains(vsSelected))
            RemoveFromSelection(newNode);
        else
            AddToSelection(newNode);
    } else if (shiftKey) {
        if (!FRangeAnchor) FRangeAnchor = FRoot->FirstChild;
        if (FRangeAnchor) {
            SelectNodes(FRangeAnchor, newNode, false);
            Invalidate();
        }
    } else {
        // Nothing is deselected here: a plain click adds the node if needed and makes it the
        // anchor for the next range.
        if (!newNode->States.Contains(vsSelected)) {
            AddToSelection(newNode);
            InvalidateNode(newNode);
        }
        FRangeAnchor = newNode;
    }
}

// The band's rectangles say all; the mouse point is part of the interface only.
bool TBaseVirtualTree::HandleDrawSelection(int32_t, int32_t)
{
    if (!States().Contains(tsDrawSelecting) || FRoot->TotalCount <= 1) return false;
    const RECT oldRect = OrderedRect(FLastSelRect);
    const RECT newRect = OrderedRect(FNewSelRect);
    ClearTempNodeCache();
    const TVirtualTreeColumns& columns = FHeader->Columns();
    const TColumnIndex main = FHeader->MainColumn();
    const bool mainValid = columns.IsValidColumn(main);
    const bool rightToLeft = (mainValid ? columns.ColumnBiDiMode(main) : BiDiMode()) != bdLeftToRight;
    const TAlignment alignment = mainValid ? columns.ColumnAlignment(main) : FAlignment;
    // The band runs in tree coordinates, the column bounds in client coordinates.
    int32_t nodeLeft = 0, nodeRight = ClientWidth();
    if (FHeader->UseColumns() && mainValid) {
        columns.GetColumnBounds(main, nodeLeft, nodeRight);
        nodeLeft += FEffectiveOffsetX;
        nodeRight += FEffectiveOffsetX;
    }
    // Nodes that leave the selection have lost their flag and are marked in the array when this
    // returns, while those to be added wait in the cache.
    const bool changed = CollectSelectedNodes(main, nodeLeft, nodeRight, alignment, oldRect, newRect, rightToLeft);
    if (changed) {
        // Packing comes before the merge, so that the change notification raised by the merge
        // already sees an array without marked entries. The later call to Change also covers the
        // case in which nodes were only removed.
        PackSelection();
        if (FTempNodeCount > 0) AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
        ClearTempNodeCache();
        Change(nullptr);
    }
    return changed;
}

namespace {

bool Overlaps(int32_t left, int32_t right, int32_t top, int32_t bottom, const RECT& r)
{
    // Touching counts horizontally but not vertically. A row from 0 to 20 does not meet a band
    // that starts at 20, so a band drawn along the border of two rows does not catch the upper
    // one.
    return right >= r.left && r.right >= left && bottom > r.top && top < r.bottom;
}

// Right-to-left reading is collected as left-to-right reading in mirrored x coordinates.
RECT Mirrored(const RECT& r) { return RECT{-r.right, r.top, -r.left, r.bottom}; }

TAlignment Mirrored(TAlignment alignment)
{
    return alignment == taLeftJustify ? taRightJustify : alignment == taRightJustify ? taLeftJustify : alignment;
}

} // namespace

// Compares the old band with the new one and handles just the rows that one of them touches and
// the other does not. Removals are marked directly, additions go to the temporary cache; the
// caller has to pack and merge. Returns whether any row crossed the band's edge, even if it was
// selected already.
bool TBaseVirtualTree::CollectSelectedNodes(int32_t mainColumn, int32_t nodeLeft, int32_t nodeRight,
                                            TAlignment alignment, RECT oldRect, RECT newRect, bool rightToLeft)
{
    if (rightToLeft) {
        // Negating swaps the roles of the edges: a column from 20 to 120 becomes -120 to -20. The
        // pair is complete before either variable is written, so no old value is lost.
        std::tie(nodeLeft, nodeRight) = std::pair{-nodeRight, -nodeLeft};
        alignment = Mirrored(alignment);
        oldRect = Mirrored(oldRect);
        newRect = Mirrored(newRect);
    }
    // Rows outside both bands cannot change, so the walk is limited to the vertical extent of the
    // two together.
    const int32_t minY = std::min(oldRect.top, newRect.top);
    const int32_t maxY = std::max(oldRect.bottom, newRect.bottom);
    const bool toggleMode = FDrawSelShiftState.Contains(ssCtrl);
    const int32_t checkOffset =
        FOptions->MiscOptions().Contains(toCheckSupport) && FCheckImages ? FCheckImages->Width() + 2 : 0;
    const int32_t imageOffset = FImages ? FImages->Width() + 2 : 0;
    const int32_t stateImageOffset = FStateImages ? FStateImages->Width() + 2 : 0;
    const bool simple = FOptions->SelectionOptions().Contains(toSimpleDrawSelection);
    const bool spanning = FHeader->UseColumns() && FOptions->AutoOptions().Contains(toAutoSpanColumns);
    // The right edge of the cells a row's main cell spans: the following columns of the same
    // reading direction whose cells are empty.
    const auto spannedRight = [&](PVirtualNode node) {
        int32_t right = nodeRight;
        const TVirtualTreeColumns& columns = FHeader->Columns();
        for (TColumnIndex next = columns.GetNextVisibleColumn(mainColumn);
             columns.IsValidColumn(next) && DoGetCellIsEmpty(node, next) &&
             (columns.ColumnBiDiMode(next) != bdLeftToRight) == rightToLeft;
             next = columns.GetNextVisibleColumn(next)) {
            int32_t l = 0, r = 0;
            columns.GetColumnBounds(next, l, r);
            // In mirrored coordinates a column's left edge is its right one, with the sign
            // reversed. The scroll offset is added before the negation, to match the bounds passed
            // in.
            right = rightToLeft ? -(l + FEffectiveOffsetX) : r + FEffectiveOffsetX;
        }
        return right;
    };
    int32_t top = 0;
    PVirtualNode run = GetNodeAt(0, minY, false, top);
    if (!run) return false;
    const int32_t rootLevel = FOptions->PaintOptions().Contains(toShowRoot) ? 1 : 0;
    // The level is looked up for the first row alone. Later rows adjust left by the difference in
    // level to the row before, which avoids climbing to the root each time.
    int32_t left = nodeLeft + (static_cast<int32_t>(GetNodeLevel(run)) + rootLevel) * static_cast<int32_t>(FIndent) + FMargin;
    bool result = false;
    while (run && top <= maxY) {
        int32_t textLeft = left;
        if (run->CheckType != ctNone) textLeft += checkOffset;
        if (imageOffset && HasImage(run, ikNormal, mainColumn)) textLeft += imageOffset;
        if (stateImageOffset && HasImage(run, ikState, mainColumn)) textLeft += stateImageOffset;
        // Has to come before NodeHeight is read, since measuring may set the height, and bottom is
        // the top of the next row.
        MeasureItemHeight(&Canvas(), run);
        const int32_t bottom = top + run->NodeHeight;
        bool inOld, inNew;
        if (simple) {
            inOld = bottom > oldRect.top && top < oldRect.bottom;
            inNew = bottom > newRect.top && top < newRect.bottom;
        } else {
            const int32_t right = spanning ? spannedRight(run) : nodeRight;
            int32_t textRight = right;
            // Measuring the text is costly and is skipped where it cannot matter. If left-aligned
            // text starts at or right of both bands' left edges, its right end meets that half of
            // the test whatever its width, and the start alone decides.
            if (textLeft < oldRect.left || textLeft < newRect.left || alignment != taLeftJustify) {
                const int32_t width = GetNodeContentWidth(run, mainColumn);
                // Content at least as wide as the free space keeps the full cell. Otherwise, with
                // space from 40 to 140 and a width of 30, the text runs from 40 to 70
                // left-aligned, from 110 to 140 right-aligned and from 75 to 105 centred.
                if (width < right - textLeft) {
                    switch (alignment) {
                    case taLeftJustify: textRight = textLeft + width; break;
                    case taRightJustify:
                        textLeft = right - width;
                        textRight = right;
                        break;
                    case taCenter:
                        textLeft = (textLeft + right - width) / 2;
                        textRight = textLeft + width;
                        break;
                    }
                }
            }
            inOld = Overlaps(textLeft, textRight, top, bottom, oldRect);
            inNew = Overlaps(textLeft, textRight, top, bottom, newRect);
        }
        if (inOld != inNew) {
            // With Ctrl each crossing inverts the row, so a row that the band enters and leaves
            // again gets its first state back. Without it, entering selects and leaving deselects,
            // even if the row was selected before the band reached it.
            if (toggleMode) {
                if (run->States.Contains(vsSelected))
                    InternalRemoveFromSelection(run);
                else
                    AppendToTempNodeCache(run);
            } else if (inNew) {
                AppendToTempNodeCache(run);
            } else {
                InternalRemoveFromSelection(run);
            }
            result = true;
        }
        top = bottom;
        PVirtualNode next = GetNextVisibleNodeNoInit(run, true);
        if (next) left += CountLevelDifference(run, next) * static_cast<int32_t>(FIndent);
        run = next;
    }
    return result;
}
