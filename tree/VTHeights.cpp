// Row heights, visibility, the totals carried up the tree, and the
// position cache that maps vertical positions to nodes.
#include "VirtualTrees.h"

#include "Forms.h"
#include "VTViewHold.h"
#include "VTWorker.h"

#include <algorithm>

namespace {

// Visits a subtree children first, its top node last.
template <class F>
void ForSubtreeBottomUp(PVirtualNode top, F visit)
{
    auto deepestFirst = [](PVirtualNode n) {
        while (n->FirstChild) n = n->FirstChild;
        return n;
    };
    // Starts at the leftmost leaf. After a node comes the deepest first descendant of its next
    // sibling, or its parent once the siblings are done. A top node with children A and B, where A
    // has a child A1, gives A1, A, B, top. The test for top comes before the step, so the walk
    // does not stray to the siblings of top.
    for (PVirtualNode run = deepestFirst(top);;) {
        visit(run);
        if (run == top) break;
        run = run->NextSibling ? deepestFirst(run->NextSibling) : run->Parent;
    }
}

} // namespace

// --- Totals --------------------------------------------------------------------------------------------

void TBaseVirtualTree::AdjustTotalCount(PVirtualNode node, int64_t value, bool relative)
{
    // With relative false, value is the new total: 5 for a node that counts 3 adds 2 to it and to
    // each node above it, the root included.
    const int64_t change = relative ? value : value - node->TotalCount;
    if (change == 0) return;
    for (PVirtualNode run = node; run; run = IsRootNode(run) ? nullptr : run->Parent)
        run->TotalCount = static_cast<uint32_t>(run->TotalCount + change);
}

void TBaseVirtualTree::AdjustTotalHeight(PVirtualNode node, int64_t value, bool relative)
{
    const int64_t change = relative ? value : value - node->TotalHeight;
    if (change == 0) return;
    // A hidden node keeps the total of its own subtree up to date, so that it is right when the
    // node is shown again; it passes nothing on, and neither does a node below a collapsed parent.
    for (PVirtualNode run = node;; run = run->Parent) {
        // Example: a leaf that grows from 18 to 30 under a collapsed parent gains 12 itself, and
        // the loop ends there; under an expanded parent the 12 goes on upwards.
        run->TotalHeight = static_cast<uint32_t>(run->TotalHeight + change);
        if (IsRootNode(run) || !IsEffectivelyVisible(run) || !run->Parent ||
            !run->Parent->States.Contains(vsExpanded))
            break;
    }
}

// Recomputes the counts within the subtree of node. Totals above node are left as they are, so a
// caller that does not start at the root must pass the difference on.
void TBaseVirtualTree::FixupTotalCount(PVirtualNode node)
{
    ForSubtreeBottomUp(node, [](PVirtualNode run) {
        // The node counts itself, so a leaf has a total of 1. The bottom-up order ensures that the
        // children's totals are ready.
        uint32_t total = 1;
        for (PVirtualNode child = run->FirstChild; child; child = child->NextSibling) total += child->TotalCount;
        run->TotalCount = total;
    });
}

void TBaseVirtualTree::FixupTotalHeight(PVirtualNode node)
{
    ForSubtreeBottomUp(node, [this](PVirtualNode run) {
        // Example: an expanded row of 18 with shown children totalling 18 and 54 and one hidden
        // child comes to 90. Collapsed, it is 18, but the totals of its children are still brought
        // up to date.
        uint32_t total = run->NodeHeight;
        if (run->States.Contains(vsExpanded))
            for (PVirtualNode child = run->FirstChild; child; child = child->NextSibling)
                if (IsEffectivelyVisible(child)) total += child->TotalHeight;
        run->TotalHeight = total;
    });
}

// --- Heights -------------------------------------------------------------------------------------------

uint32_t TBaseVirtualTree::GetNodeHeight(PVirtualNode node)
{
    // Null and the root take up no row, hence 0. For other nodes this may initialise and measure,
    // which can run event handlers, so code on the worker thread reads NodeHeight directly.
    if (!node || node == FRoot) return 0;
    if (FOptions->MiscOptions().Contains(toVariableNodeHeight)) {
        if (!node->States.Contains(vsInitialized)) InitNode(node);
        MeasureItemHeight(&Canvas(), node);
    }
    return node->NodeHeight;
}

void TBaseVirtualTree::MeasureItemHeight(TCanvas* canvas, PVirtualNode node)
{
    if (node->States.Contains(vsHeightMeasured)) return;
    // The flag is set before the event, so a handler that asks for this node's height gets the
    // present value instead of recursing.
    node->States.Include(vsHeightMeasured);
    int32_t height = node->NodeHeight;
    DoMeasureItem(canvas, node, height);
    // A negative height from the handler becomes 0; SetNodeHeight caps the upper end.
    if (height != node->NodeHeight) SetNodeHeight(node, static_cast<uint32_t>(std::max(height, 0)));
}

void TBaseVirtualTree::SetNodeHeight(PVirtualNode node, uint32_t value)
{
    // NodeHeight has 16 bits, so larger values are cut to 65535 rather than wrapping round.
    value = std::min<uint32_t>(value, 0xFFFF);
    if (!node || node == FRoot || value == node->NodeHeight || ReadOnly()) return;
    const bool row = IsVisibleRow(node);
    if (row) InterruptValidation();   // the worker reads the heights of the rows
    // Signed, since a row may shrink: 30 to 18 gives -12.
    const int64_t difference = int64_t{value} - node->NodeHeight;
    node->NodeHeight = static_cast<uint16_t>(value);
    AdjustTotalHeight(node, difference, true);
    UpdateEditBounds();
    if (row) {
        // The cache covers shown rows alone, so a height change in a hidden node leaves it valid.
        // During an update the cache is just marked here, and the rebuild and repaint are left
        // out.
        InvalidateCache();
        if (FUpdateCount == 0) {
            ValidateCache();
            InvalidateToBottom(node);
            UpdateScrollBars(true);
        }
    }
}

void TBaseVirtualTree::SetDefaultNodeHeight(uint32_t value)
{
    // A row holds its height in 16 bits.
    if (value == 0) value = 18;
    value = std::min<uint32_t>(value, 0xFFFF);
    if (value == FDefaultNodeHeight) return;
    DoStateChange({tsNeedScale});
    FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + (int64_t{value} - FDefaultNodeHeight));
    // The root's own height moves along with the default. The 16-bit arithmetic wraps on purpose:
    // from 20 to 18 the difference is 65534, and 20 + 65534 cut to 16 bits is 18.
    FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + static_cast<uint16_t>(value - FDefaultNodeHeight));
    FDefaultNodeHeight = value;
    InvalidateCache();
    if (FUpdateCount == 0 && HandleAllocated() && !IsLoading()) {
        ValidateCache();
        UpdateScrollBars(true);
        ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Contains(toCenterScrollIntoView), true);
        Invalidate();
    }
}

void TBaseVirtualTree::CalculateVerticalAlignments(bool showImages, bool showStateImages, PVirtualNode node,
                                                   int32_t& vAlign, int32_t& vButtonAlign)
{
    // vAlign is the vertical centre line for images and button, measured from the top of the row;
    // the button's top is then half its height above that line.
    switch (FNodeAlignment) {
    case naFromBottom:
        vAlign = static_cast<int32_t>(GetNodeHeight(node)) - node->Align;
        break;
    case naFromTop:
        vAlign = node->Align;
        break;
    case naProportional: {
        // Align is a percentage of the free space, so that the image stays inside the row. With a
        // row of 40, an image of 16 and Align 50 the line is at 24 * 50 / 100 + 8 = 20; with Align
        // 100 it is at 32, and the image ends at the row's bottom.
        TCustomImageList* images = showImages ? FImages : (showStateImages ? FStateImages : nullptr);
        if (images) {
            vAlign = MulDiv(static_cast<int32_t>(GetNodeHeight(node)) - images->Height(), node->Align, 100) +
                     images->Height() / 2;
        } else if (FOptions->PaintOptions().Contains(toShowButtons)) {
            vAlign = MulDiv(static_cast<int32_t>(GetNodeHeight(node)) - FPlusBM.Height(), node->Align, 100) +
                     FPlusBM.Height() / 2;
        } else {
            vAlign = MulDiv(node->NodeHeight, node->Align, 100);
        }
        break;
    }
    }
    vButtonAlign = vAlign - FPlusBM.Height() / 2;
}

// --- Visibility ----------------------------------------------------------------------------------------

bool TBaseVirtualTree::IsEffectivelyFiltered(PVirtualNode node) const
{
    // With toShowHiddenNodes set, the filter flag has no effect. Null counts as not filtered.
    return node && node->States.Contains(vsFiltered) && !FOptions->PaintOptions().Contains(toShowHiddenNodes);
}

bool TBaseVirtualTree::IsEffectivelyVisible(PVirtualNode node) const
{
    return node->States.Contains(vsVisible) && !IsEffectivelyFiltered(node);
}

// A row is shown when the node and all its ancestors below the root are effectively visible and
// those ancestors are expanded. The node's own expanded state does not matter.
bool TBaseVirtualTree::IsVisibleRow(PVirtualNode node) const
{
    for (PVirtualNode run = node; !IsRootNode(run); run = run->Parent) {
        if (!IsEffectivelyVisible(run)) return false;
        if (run != node && !run->States.Contains(vsExpanded)) return false;
    }
    return true;
}

bool TBaseVirtualTree::NodeVisible(PVirtualNode node)
{
    if (!node) node = FRoot;
    // Initialisation comes first, so the flag is read as it stands afterwards.
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    return node->States.Contains(vsVisible);
}

void TBaseVirtualTree::SetNodeVisible(PVirtualNode node, bool value)
{
    VT_ASSERT(node && node != FRoot, "Invalid parameter.");
    if (value == node->States.Contains(vsVisible)) return;
    // The worker walks the visible rows by these flags, so it has to let go before they change.
    InterruptValidation();
    PVirtualNode parent = node->Parent;
    bool needRepaint = false;
    if (value) {
        node->States.Include(vsVisible);
        if (IsEffectivelyVisible(node)) {
            // The node kept its own TotalHeight right while it was hidden, so it can be added in
            // one piece.
            if (parent->States.Contains(vsExpanded)) AdjustTotalHeight(parent, node->TotalHeight, true);
            parent->States.Exclude(vsAllChildrenHidden);
        }
        if (IsVisibleRow(node)) {
            // The argument is a change, not a total: a shown node with three shown descendants
            // adds 4, and hiding it takes 4 away.
            SetVisibleCount(int64_t{CountVisibleChildren(node)} + 1);
            needRepaint = true;
        }
    } else {
        // Rows are counted while the node still has its flag; once it is cleared, IsVisibleRow
        // would answer false and the count would stay too high.
        if (IsVisibleRow(node)) {
            SetVisibleCount(-(int64_t{CountVisibleChildren(node)} + 1));
            needRepaint = true;
        }
        // Also decided before the flag goes, because only a node that was part of the parent's
        // total may be subtracted from it.
        const bool counted = parent->States.Contains(vsExpanded) && IsEffectivelyVisible(node);
        node->States.Exclude(vsVisible);
        if (counted) AdjustTotalHeight(parent, -int64_t{node->TotalHeight}, true);
        // Within an update the check of the siblings is put off, so that hiding many children does
        // not scan them each time.
        if (States().Contains(tsUpdating))
            DoStateChange({tsUpdateHiddenChildrenNeeded});
        else
            DetermineHiddenChildrenFlag(parent);
    }
    InvalidateCache();
    if (needRepaint && FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Invalidate();
    }
}

bool TBaseVirtualTree::GetVisiblePath(PVirtualNode node) const
{
    VT_ASSERT(node && node != FRoot, "Invalid parameters.");
    // Looks at the ancestors alone, by their expanded and visible flags; the filter is not
    // considered, unlike in IsVisibleRow.
    PVirtualNode run = node->Parent;
    while (run != FRoot && run->States.Contains(vsExpanded) && run->States.Contains(vsVisible)) run = run->Parent;
    return run == FRoot;
}

bool TBaseVirtualTree::GetFullyVisible(PVirtualNode node) const
{
    VT_ASSERT(node, "Invalid parameter.");
    return node->States.Contains(vsVisible) && (node == FRoot || GetVisiblePath(node));
}

void TBaseVirtualTree::DetermineHiddenChildrenFlag(PVirtualNode node)
{
    bool allHidden;
    if (node->FirstChild) {
        allHidden = true;
        for (PVirtualNode run = node->FirstChild; run; run = run->NextSibling)
            if (IsEffectivelyVisible(run)) {
                allHidden = false;
                break;
            }
    } else {
        // No child exists here. A node that announces children not yet created must not count as
        // having them all hidden.
        allHidden = !node->States.Contains(vsHasChildren);
    }
    node->States.SetTo(vsAllChildrenHidden, allHidden);
}

void TBaseVirtualTree::DetermineHiddenChildrenFlagAllNodes()
{
    for (PVirtualNode run = GetFirstNodeNoInit(); run; run = GetNextNodeNoInit(run)) DetermineHiddenChildrenFlag(run);
}

uint32_t TBaseVirtualTree::CountVisibleChildren(PVirtualNode node) const
{
    // Counts the shown descendants without the node itself, and does not ask whether the node is
    // shown.
    if (!node->States.Contains(vsExpanded)) return 0;
    uint32_t count = 0;
    // Walks the shown part of the subtree without recursion, so that deep chains cost no stack.
    for (PVirtualNode run = node->FirstChild; run;) {
        if (IsEffectivelyVisible(run)) {
            ++count;
            if (run->FirstChild && run->States.Contains(vsExpanded)) {
                run = run->FirstChild;
                continue;
            }
        }
        // Climbs until an ancestor has a next sibling; coming back to node means the subtree is
        // done.
        while (!run->NextSibling) {
            run = run->Parent;
            if (run == node) return count;
        }
        run = run->NextSibling;
    }
    return count;
}

// Recounts the shown rows and the totals from scratch, after the filtered nodes changed their meaning.
void TBaseVirtualTree::ApplyShowHiddenNodes()
{
    TUpdateBracket bracket(*this);
    InterruptValidation();
    // The stored totals were built with the former answer of IsEffectivelyVisible, so adding
    // differences would not do.
    FixupTotalHeight(FRoot);
    FVisibleCount = CountVisibleChildren(FRoot);
    DoStateChange({tsUpdateHiddenChildrenNeeded});
}

// --- Top and bottom node ------------------------------------------------------------------------------

void TBaseVirtualTree::SetTopNode(PVirtualNode node)
{
    if (!node) return;
    // Collapsed ancestors are opened first, as the node needs a place among the shown rows before
    // its rectangle can be used.
    for (PVirtualNode run = node->Parent; run != FRoot; run = run->Parent)
        if (!run->States.Contains(vsExpanded)) ToggleNode(run);
    const RECT r = GetDisplayRect(node, FHeader->MainColumn(), true);
    // An offset of -100 with the row at 60 becomes -160, which brings the row's top to 0.
    SetOffsetXY(POINT{FOffsetX, FOffsetY - r.top});
}

void TBaseVirtualTree::SetBottomNode(PVirtualNode node)
{
    if (!node) return;
    for (PVirtualNode run = node->Parent; run != FRoot; run = run->Parent)
        if (!run->States.Contains(vsExpanded)) ToggleNode(run);
    const RECT r = GetDisplayRect(node, FHeader->MainColumn(), true);
    // Example: offset -100, client height 300, row top 400 and height 20 give -220. The row moves
    // up by 120 and ends exactly at 300.
    SetOffsetXY(POINT{FOffsetX, FOffsetY + ClientHeight() - (r.top + static_cast<int32_t>(GetNodeHeight(node)))},
                {sufBarRepaint, sufNonClientUpdate});
}

// --- The position cache ----------------------------------------------------------------------------------

void TBaseVirtualTree::InvalidateCache()
{
    // The second set names the states to leave. Old entries remain in the vector, so tsUseCache
    // must be checked before they are relied on.
    DoStateChange({tsValidationNeeded}, {tsUseCache});
}

void TBaseVirtualTree::ValidateCache()
{
    if (IsDestroying() || !TreeWorkerThread || TViewHold::Holds(*this)) return;
    InterruptValidation();
    if (!States().Contains(tsValidationNeeded)) return;
    // Small trees keep no cache, and the worker reports only to a window: there is nothing to do.
    if (FVisibleCount <= CacheThreshold || !FWorkerWindow.load()) {
        FPositionCache.clear();
        DoStateChange({}, {tsStopValidation});
        return;
    }
    // The tree is queued before the event is set, so the worker finds it when it wakes.
    TreeWorkerThread->AddTree(this);
    SetEvent(WorkerEvent);
}

void TBaseVirtualTree::InterruptValidation()
{
    // The stop state comes first, because DoValidateCache polls it between rows. Then the tree
    // leaves the queue, and only a run already under way has to be waited for.
    DoStateChange({tsStopValidation}, {tsUseCache});
    if (!TreeWorkerThread) return;
    TreeWorkerThread->RemoveTree(this);
    if (!TreeWorkerThread->IsCurrent(this)) return;
    // The worker is on this tree: take its state messages, which it sends, until it lets go.
    // Nothing posted is dispatched meanwhile, so no input reaches the tree in the middle of the
    // operation that interrupts it.
    const HANDLE idle = TreeWorkerThread->IdleEvent();
    while (TreeWorkerThread->IsCurrent(this)) {
        MSG msg;
        // Peeking delivers the messages sent by other threads and removes nothing posted. A plain
        // wait on the event would deadlock with a worker that is itself waiting for its message to
        // be answered.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        // Delivering a message may have let the worker finish, so this is checked again before
        // waiting.
        if (!TreeWorkerThread->IsCurrent(this)) break;
        MsgWaitForMultipleObjects(1, &idle, FALSE, INFINITE, QS_SENDMESSAGE);
    }
    // The run was cut short, so the cache still has to be rebuilt.
    DoStateChange({tsValidationNeeded});
}

uint32_t TBaseVirtualTree::CalculateCacheEntryCount() const
{
    // Rounds up: with a threshold of 100, 250 rows need (250 + 99) / 100 = 3 entries. The 64-bit
    // sum cannot wrap for large counts.
    return static_cast<uint32_t>((uint64_t{FVisibleCount} + CacheThreshold - 1) / CacheThreshold);
}

bool TBaseVirtualTree::DoValidateCache()
{
    // The state is set by another thread while this walk runs, hence the atomic load at each poll.
    auto stopped = [this] { return (FStates.load(std::memory_order_acquire) &
                                    TVirtualTreeStates{tsStopValidation}.Bits()) != 0; };
    if (stopped()) return false;
    FPositionCache.clear();
    if (FVisibleCount <= CacheThreshold) return false;
    const size_t length = CalculateCacheEntryCount();
    FPositionCache.resize(length);
    // Row heights are read as they are: the worker measures nothing and fires no event.
    PVirtualNode node = GetFirstVisibleNodeNoInit(nullptr, true);
    uint32_t top = 0;
    size_t index = 0;
    uint32_t counter = 0;
    PVirtualNode last = node;
    while (node && !stopped()) {
        // Stores every CacheThreshold-th row with its absolute top. With a threshold of 100 and
        // rows of 18, the tops are 0, 1800 and 3600.
        if (counter % CacheThreshold == 0) FPositionCache[index++] = TCacheEntry{node, top};
        top += node->NodeHeight;
        last = node;
        PVirtualNode next = GetNextVisibleNodeNoInit(node, true);
        if (!next || index == length) break;
        ++counter;
        node = next;
    }
    const bool stop = stopped();
    if (!stop && index < length) {
        FPositionCache.resize(index + 1);
        FPositionCache[index] = TCacheEntry{last, top};
    }
    return counter > 0 && !stop;
}

PVirtualNode TBaseVirtualTree::FindInPositionCache(PVirtualNode node, uint32_t& curPos) const
{
    // The same order as the rebuild: children above their parent when the tree shows them so.
    int32_t low = 0;
    // An empty cache gives -1 here; the loop is skipped and the result is null with position 0.
    int32_t high = static_cast<int32_t>(FPositionCache.size()) - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (CompareNodePositions(FPositionCache[static_cast<size_t>(mid)].Node, node, true) > 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    if (low == 0) {
        curPos = 0;
        return nullptr;
    }
    // low is the first entry after node, so the one before it is the nearest entry at or above it.
    // The caller can walk on from there with curPos as the running top.
    const TCacheEntry& entry = FPositionCache[static_cast<size_t>(low - 1)];
    curPos = entry.AbsoluteTop;
    return entry.Node;
}

PVirtualNode TBaseVirtualTree::FindInPositionCache(uint32_t position, uint32_t& curPos) const
{
    // Needs tops in ascending order. For tops 0, 1800 and 3600, position 2000 ends with low at 2
    // and returns the entry at 1800.
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(FPositionCache.size()) - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (FPositionCache[static_cast<size_t>(mid)].AbsoluteTop > position)
            high = mid - 1;
        else
            low = mid + 1;
    }
    if (low == 0) {
        curPos = 0;
        return nullptr;
    }
    const TCacheEntry& entry = FPositionCache[static_cast<size_t>(low - 1)];
    curPos = entry.AbsoluteTop;
    return entry.Node;
}

// --- The scratch list of nodes ---------------------------------------------------------------------------

void TBaseVirtualTree::AppendToTempNodeCache(PVirtualNode node)
{
    // FTempNodeCount is the used part and the vector's size is the room. The list starts with 100
    // slots and then grows by a tenth, to 110, 121 and so on.
    if (FTempNodeCount == FTempNodeCache.size())
        FTempNodeCache.resize(FTempNodeCache.size() < 100 ? 100 : FTempNodeCache.size() + FTempNodeCache.size() / 10);
    FTempNodeCache[FTempNodeCount++] = node;
}

void TBaseVirtualTree::ClearTempNodeCache()
{
    FTempNodeCache.clear();
    // Must be reset together with the vector: a stale count would differ from the size 0, and the
    // next append would write past the end without growing.
    FTempNodeCount = 0;
}
