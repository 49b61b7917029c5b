// The node life cycle: making nodes, setting child counts, initialising on demand, resetting and
// deleting, the memory areas of a node, and update brackets.
#include "VirtualTrees.h"

#include "Forms.h"
#include "VTFirstException.h"
#include "VTNodeAllocator.h"

#include <cstring>
#include <exception>

namespace {

// Raises a counter for a scope, lowering it again on every path out.
class TCountGuard {
public:
    // Works on the caller's own counter by reference, so that counter has to outlive the scope.
    // Guards on the same counter may be nested; each takes back just its own step.
    explicit TCountGuard(uint32_t& count) : FCount(count) { ++FCount; }
    ~TCountGuard() { --FCount; }
    TCountGuard(const TCountGuard&) = delete;
    TCountGuard& operator=(const TCountGuard&) = delete;

private:
    uint32_t& FCount;
};

} // namespace

// --- Memory of a node ------------------------------------------------------------------------------------

uint32_t TBaseVirtualTree::NodeBlockSize() const
{
    // A block holds the node record, then the internal area, then the user data. A size of -1, not
    // known yet, counts as 0: with 8 internal bytes and 20 of user data the block is the record
    // plus 28 bytes, with -1 the record plus 8.
    return static_cast<uint32_t>(sizeof(TVirtualNode)) + FTotalInternalDataSize +
           static_cast<uint32_t>(FNodeDataSize > 0 ? FNodeDataSize : 0);
}

// Returns an allocator that fits the present block size and settles the user data size on the way.
// Afterwards FNodeDataSize is 0 or more, so DoGetNodeDataSize is not asked again unless the size
// is set back to -1.
TNodeAllocator& TBaseVirtualTree::NodeAllocator()
{
    if (FNodeDataSize == -1) {
        int32_t size = 0;
        DoGetNodeDataSize(size);
        // Once nodes exist their size is fixed; "not known yet" ends with the first node.
        FNodeDataSize = size > 0 ? size : 0;
    }
    // The wanted size goes through a temporary allocator, so both sides of the comparison have
    // passed the same constructor.
    if (!FNodeAllocator || FNodeAllocator->BlockSize() != TNodeAllocator(NodeBlockSize()).BlockSize()) {
        // The assignment below destroys the old allocator, so no node may still live in it.
        VT_ASSERT(!FNodeAllocator || FNodeAllocator->LiveBlocks() == 0, "Node size changed while nodes exist.");
        FNodeAllocator = std::make_unique<TNodeAllocator>(NodeBlockSize());
    }
    return *FNodeAllocator;
}

// Asking for the figure must not create an allocator; without one the answer is 0.
size_t TBaseVirtualTree::NodeMemory() const
{
    return FNodeAllocator ? FNodeAllocator->ReservedBytes() : 0;
}

// A fresh node counts itself: TotalCount is 1 and TotalHeight is its own height. It is visible but
// not initialised, and the caller still has to give it an index, a parent and its siblings.
PVirtualNode TBaseVirtualTree::MakeNewNode()
{
    auto* node = static_cast<PVirtualNode>(NodeAllocator().Allocate());
    node->TotalCount = 1;
    node->TotalHeight = FDefaultNodeHeight;
    node->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
    node->States.Assign({vsVisible});
    node->Align = 50;
    return node;
}

// Reserves part of every node's block and returns its byte offset from the start of the node. With
// 8-byte pointers, a first request for 5 bytes returns sizeof(TVirtualNode) and takes 8, so a
// second request starts 8 bytes further on. Nodes already made would lack the room, hence the
// demand for an empty tree.
uint32_t TBaseVirtualTree::AllocateInternalDataArea(uint32_t size)
{
    VT_ASSERT(!FRoot || FRoot->ChildCount == 0, "Internal data allocation must be done before any node is created.");
    const uint32_t oldSize = static_cast<uint32_t>(sizeof(TVirtualNode)) + FTotalInternalDataSize;
    // Whole pointers, so that the user data after the area stays aligned for a pointer.
    FTotalInternalDataSize += (size + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
    // The total is already raised when the root is set up again; oldSize tells that step where the
    // earlier layout ended.
    InitRootNode(oldSize);
    return oldSize;
}

// The address is computed from the layout in NodeBlockSize and not stored. Null and the root have
// no user data and give null, but the size has to be known and at least 1 even for them, as the
// assertion comes first.
void* TBaseVirtualTree::GetNodeData(PVirtualNode node) const
{
    VT_ASSERT(FNodeDataSize >= 1, "NodeDataSize not initialized.");
    if (!node || node == FRoot) return nullptr;
    return reinterpret_cast<std::byte*>(node) + sizeof(TVirtualNode) + FTotalInternalDataSize;
}

void TBaseVirtualTree::SetNodeDataSize(int32_t value)
{
    // Everything below 0 means the size is still to be asked for.
    if (value < -1) value = -1;
    if (value == FNodeDataSize) return;
    // Without nodes (also while loading, when the root only holds the count still to be made)
    // the size is just stored.
    if (!FRoot->FirstChild) {
        FNodeDataSize = value;
        return;
    }
    // Nodes are never left with a block too small for the new size: they are made again, empty
    // and uninitialised, also when the tree is read-only.
    const uint32_t count = FRoot->ChildCount;
    // Clear and SetChildCount do nothing in a read-only tree, so the option is lifted for the
    // rebuild and put back on both ways out. It is changed directly in the set to keep the side
    // effects of SetMiscOptions out of it.
    const bool readOnly = ReadOnly();
    FOptions->FMiscOptions.Exclude(toReadOnly);
    try {
        Clear();
        // Has to lie between the two calls: the old nodes are gone, and the new ones are allocated
        // with the new block size.
        FNodeDataSize = value;
        SetRootNodeCount(count);
    } catch (...) {
        if (readOnly) FOptions->FMiscOptions.Include(toReadOnly);
        throw;
    }
    if (readOnly) FOptions->FMiscOptions.Include(toReadOnly);
}

// --- Creating nodes ----------------------------------------------------------------------------------------

void TBaseVirtualTree::SetChildCount(PVirtualNode node, uint32_t newCount)
{
    if (ReadOnly()) return;
    if (!node) node = FRoot;
    if (newCount == 0) {
        DeleteChildren(node, false);
        return;
    }
    if (newCount == node->ChildCount) return;
    InterruptValidation();
    // An exception from one deletion is kept until the caches, scroll bars and reports have been
    // dealt with, then raised again.
    TFirstException raised;
    if (newCount < node->ChildCount) {
        while (node->ChildCount > newCount) raised.Run([&] { DeleteNode(node->LastChild, true); });
    } else {
        const uint32_t added = newCount - node->ChildCount;
        // Reserved in one go before anything is linked: if memory runs out here, the child list
        // and the totals are still unchanged.
        NodeAllocator().Reserve(added);
        if (node->ChildCount == 0) node->States.Include(vsHasChildren);
        node->States.Exclude({vsAllChildrenHidden, vsHeightMeasured});
        PVirtualNode last = node->LastChild;
        uint32_t index = last ? last->Index + 1 : 0;
        uint64_t heights = 0;
        for (uint32_t i = 0; i < added; ++i) {
            PVirtualNode child = MakeNewNode();
            child->Index = index++;
            child->Parent = node;
            child->PrevSibling = last;
            if (last)
                last->NextSibling = child;
            else
                node->FirstChild = child;
            last = child;
            heights += child->NodeHeight;
        }
        node->LastChild = last;
        // Children of a collapsed node take no room, so height and visible rows grow only under an
        // expanded one. TotalCount below grows in both cases.
        if (node->States.Contains(vsExpanded)) {
            AdjustTotalHeight(node, static_cast<int64_t>(heights), true);
            if (node == FRoot || IsVisibleRow(node)) SetVisibleCount(added);
        }
        AdjustTotalCount(node, added, true);
        node->ChildCount = newCount;
        // Within a bracket the sort is skipped here, since EndUpdate sorts the whole tree once.
        if (FUpdateCount == 0 && FOptions->AutoOptions().Contains(toAutoSort) && FHeader->SortColumn() > InvalidColumn)
            Sort(node, FHeader->SortColumn(), FHeader->SortDirection(), true);
        InvalidateCache();
    }
    if (FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Invalidate();
    }
    StructureChange(node == FRoot ? nullptr : node, crChildAdded);
    raised.Rethrow();
}

void TBaseVirtualTree::SetRootNodeCount(uint32_t value)
{
    if (IsLoading()) {
        // Applied by Loaded, once all properties are read.
        FRoot->ChildCount = value;
        // While this flag is set the root has a count but no nodes, so its ChildCount must not be
        // used to walk children.
        DoStateChange({tsNeedRootCountUpdate});
        return;
    }
    if (value == FRoot->ChildCount) return;
    TUpdateBracket bracket(*this);
    InterruptValidation();
    SetChildCount(FRoot, value);
}

void TBaseVirtualTree::Loaded()
{
    TCustomControl::Loaded();
    if (States().Contains(tsNeedRootCountUpdate) && FRoot->ChildCount > 0) CreateLoadedRootNodes();
    FinishLoadingHeader();
}

void TBaseVirtualTree::CreateLoadedRootNodes()
{
    const uint32_t count = FRoot->ChildCount;
    // SetChildCount returns at once when the count is equal, so the stored number has to be
    // cleared before it is asked for again.
    FRoot->ChildCount = 0;
    const bool readOnly = ReadOnly();
    FOptions->FMiscOptions.Exclude(toReadOnly);
    {
        // On the normal path the bracket closes before the read-only option returns, so the work
        // of EndUpdate runs while the tree can still be changed.
        TUpdateBracket bracket(*this);
        try {
            SetChildCount(FRoot, count);
        } catch (...) {
            if (readOnly) FOptions->FMiscOptions.Include(toReadOnly);
            throw;
        }
    }
    if (readOnly) FOptions->FMiscOptions.Include(toReadOnly);
    DoStateChange({}, {tsNeedRootCountUpdate});
}

// Appends one child and returns it, or null in a read-only tree. A null parent means the root. If
// userData is given, the pointer itself is copied to the start of the node's user data, not what
// it points to.
PVirtualNode TBaseVirtualTree::AddChild(PVirtualNode parent, void* userData)
{
    if (ReadOnly()) return nullptr;
    if (userData) {
        // Refused before anything happens: the tree, the parent included, stays as it was.
        if (FNodeDataSize == -1) {
            int32_t size = 0;
            DoGetNodeDataSize(size);
            FNodeDataSize = size > 0 ? size : 0;
        }
        // The pointer has to fit: with 8-byte pointers a data size of 4 is refused, and so is 0.
        if (FNodeDataSize < static_cast<int32_t>(sizeof(void*))) RaiseTreeError(SCannotSetUserData, 2008);
    }
    CancelEditNode();
    if (!parent) parent = FRoot;
    // Initialising the parent can create children of its own, so it has to happen before
    // ChildCount is read for the new total.
    if (!parent->States.Contains(vsInitialized)) InitNode(parent);
    {
        // The raised count keeps SetChildCount from sorting, reporting and repainting. These
        // follow further down, once the user data is in place for handlers and comparisons to
        // read.
        TCountGuard inside(FUpdateCount);
        SetChildCount(parent, parent->ChildCount + 1);
        parent->States.Exclude(vsAllChildrenHidden);
    }
    // The new node is the last one only because no sort has run yet.
    PVirtualNode result = parent->LastChild;
    // Added by a drop under a dragged node, the node would go with it at the end of a move drag.
    // (Children that a dragged node makes on demand are its own and go with it.)
    KeepDraggedNodesHolding(result);
    if (userData) {
        std::memcpy(GetNodeData(result), &userData, sizeof(void*));
        result->States.Include(vsOnFreeNodeCallRequired);
    }
    InvalidateCache();
    if (FUpdateCount == 0) {
        ValidateCache();
        // SetChildCount could only note the change under the raised count; here it is reported.
        if (States().Contains(tsStructureChangePending)) StructureChange(parent == FRoot ? nullptr : parent, crChildAdded);
        if (FOptions->AutoOptions().Contains(toAutoSort) && FHeader->SortColumn() > InvalidColumn)
            Sort(parent, FHeader->SortColumn(), FHeader->SortDirection(), true);
        InvalidateToBottom(parent);
        UpdateScrollBars(true);
    }
    return result;
}

// --- Initialisation ------------------------------------------------------------------------------------

void TBaseVirtualTree::InitNode(PVirtualNode node)
{
    // Set before the handler runs, so that code reached from there finds the node initialised and
    // does not start over.
    node->States.Include(vsInitialized);
    TVirtualNodeInitStates initStates;
    // The hidden root is not shown to handlers: a top-level node has a null parent for them.
    DoInitNode(node->Parent == FRoot ? nullptr : node->Parent, node, initStates);
    if (initStates.Contains(ivsDisabled)) node->States.Include(vsDisabled);
    if (initStates.Contains(ivsHasChildren)) {
        node->States.Include(vsHasChildren);
        // A node that will get children is not one whose children are all hidden.
        if (!node->FirstChild) node->States.Exclude(vsAllChildrenHidden);
    }
    if (initStates.Contains(ivsSelected)) {
        FSingletonNodeArray[0] = node;
        InternalAddToSelection(FSingletonNodeArray, 1, false);
    }
    if (initStates.Contains(ivsMultiline)) node->States.Include(vsMultiline);
    // A collapsed node is opened on request. One that was open before, as in a reinit, and is not
    // asked to expand has its child count asked for again instead.
    if (initStates.Contains(ivsExpanded)) {
        if (!node->States.Contains(vsExpanded)) ToggleNode(node);
    } else if (node->States.Contains(vsExpanded) && node->States.Contains(vsHasChildren)) {
        InitChildren(node);
    }
}

// The handler gets the present count and may change it. Left as it is, the children stay, because
// SetChildCount ignores an equal count. A result of 0 removes the children and the mark, so the
// node is not asked again until vsHasChildren is set anew.
void TBaseVirtualTree::InitChildren(PVirtualNode node)
{
    if (!node || node == FRoot || !node->States.Contains(vsHasChildren)) return;
    uint32_t count = node->ChildCount;
    DoInitChildren(node, count);
    if (count == 0) {
        DeleteChildren(node, false);
        node->States.Exclude(vsHasChildren);
    } else {
        SetChildCount(node, count);
    }
}

// Runs the init handler again on a node that keeps its children and its data, unlike ResetNode,
// which drops the children.
void TBaseVirtualTree::ReinitNode(PVirtualNode node, bool recursive)
{
    if (!node || node == FRoot) return;
    node->States.Exclude({vsChecking, vsCutOrCopy, vsDeleting, vsHeightMeasured});
    InitNode(node);
    if (recursive) ReinitChildren(node, true);
}

void TBaseVirtualTree::ReinitChildren(PVirtualNode node, bool recursive)
{
    // InitChildren may add or remove children, so it runs before the first child is read. For null
    // the walk covers the top level.
    if (node)
        InitChildren(node);
    else
        node = FRoot;
    for (PVirtualNode run = node->FirstChild; run;) {
        // Taken before the handlers run, so the walk can go on if they remove the current node.
        PVirtualNode next = run->NextSibling;
        ReinitNode(run, recursive);
        run = next;
    }
}

void TBaseVirtualTree::ResetNode(PVirtualNode node)
{
    DoCancelEdit();
    if (!node || node == FRoot) {
        Clear();
        return;
    }
    // Called while the children still exist; the next step removes them.
    DoResetNode(node);
    DeleteChildren(node, false);
    node->States.Exclude({vsInitialized, vsChecking, vsCutOrCopy, vsDeleting, vsExpanded, vsHasChildren,
                         vsHeightMeasured});
    InvalidateNode(node);
}

// --- Deleting --------------------------------------------------------------------------------------------

void TBaseVirtualTree::DeleteNode(PVirtualNode node, bool reindex)
{
    if (!node || node == FRoot || ReadOnly()) return;
    VT_ASSERT(!States().Contains(tsIterating), "Deleting nodes during tree iteration leads to invalid pointers.");
    PVirtualNode parent = node->Parent;
    // When the parent is being emptied by DeleteChildrenOf, reports, cache and scroll bars are
    // dealt with once by DeleteChildren, not here for each child.
    const bool parentClearing = parent->States.Contains(vsClearing);
    if (!parentClearing) StructureChange(parent == FRoot ? nullptr : parent, crChildDeleted);
    // If updating the scroll bars moves the view, repainting from the parent downwards is not
    // enough and everything is invalidated.
    const int32_t oldX = FOffsetX, oldY = FOffsetY;
    if (node->States.Contains(vsSelected)) {
        if (FUpdateCount == 0) {
            // In this mode Change reports at once instead of starting a timer, so a report comes
            // while the node still exists. The earlier mode is kept, since a caller may have set
            // it already.
            const bool synch = States().Contains(tsSynchMode);
            DoStateChange({tsSynchMode});
            try {
                RemoveFromSelection(node);
            } catch (...) {
                if (!synch) DoStateChange({}, {tsSynchMode});
                throw;
            }
            if (!synch) DoStateChange({}, {tsSynchMode});
            InvalidateToBottom(parent);
        } else {
            InternalRemoveFromSelection(node);
        }
    } else {
        InvalidateToBottom(parent);
    }
    if (States().Contains(tsHint)) {
        Application->CancelHint();
        DoStateChange({}, {tsHint});
    }
    TFirstException raised;
    // The children go while the node is still linked to its parent. This step and DoFreeNode can
    // raise; both are held back so that the node is not left half removed.
    raised.Run([&] { DeleteChildren(node, false); });
    InternalDisconnectNode(node, false, reindex);
    raised.Run([&] { DoFreeNode(node); });
    if (!parentClearing) {
        DetermineHiddenChildrenFlag(parent);
        InvalidateCache();
        if (FUpdateCount == 0) {
            ValidateCache();
            UpdateScrollBars(true);
            if (oldX != FOffsetX || oldY != FOffsetY) Invalidate();
        }
    }
    raised.Rethrow();
}

// Empties a node as one batch. Each DeleteNode inside sees a raised update count and leaves out
// its own cache, scroll bar and repaint work, which is done once at the end.
void TBaseVirtualTree::DeleteChildren(PVirtualNode node, bool resetHasChildren)
{
    // A count without nodes, as the root has while loading, does not return here: it still has to
    // be set to 0.
    if (!node || (!node->FirstChild && node->ChildCount == 0) || ReadOnly()) return;
    VT_ASSERT(!States().Contains(tsIterating), "Deleting nodes during tree iteration leads to invalid pointers.");
    const int32_t oldX = FOffsetX, oldY = FOffsetY;
    TFirstException raised;
    {
        TCountGuard inside(FUpdateCount);
        InterruptValidation();
        raised.Run([&] { DeleteChildrenOf(node, resetHasChildren); });
    }
    InvalidateCache();
    if (node != FRoot) {
        // Within BeginUpdate and EndUpdate the flags of all nodes are worked out once at the end.
        // The counter guard above does not set tsUpdating, so a call outside a bracket does it
        // now.
        if (States().Contains(tsUpdating))
            DoStateChange({tsUpdateHiddenChildrenNeeded});
        else
            DetermineHiddenChildrenFlag(node);
    }
    if (FUpdateCount == 0) {
        PackSelection();
        ValidateCache();
        UpdateScrollBars(true);
        if (oldX == FOffsetX && oldY == FOffsetY)
            InvalidateToBottom(node);
        else
            Invalidate();
    }
    StructureChange(node, crChildDeleted);
    raised.Rethrow();
}

void TBaseVirtualTree::DeleteChildrenOf(PVirtualNode node, bool resetHasChildren)
{
    // Worked out once up front, since the node loses vsExpanded further down.
    const bool parentVisible = node == FRoot || (node->States.Contains(vsExpanded) && IsVisibleRow(node));
    // Makes DeleteNode leave the reports to the caller. It has to come off again after the loop,
    // or later single deletions under this node would go unreported.
    node->States.Include(vsClearing);
    TFirstException raised;
    for (PVirtualNode child = node->LastChild; child;) {
        PVirtualNode previous = child->PrevSibling;
        // Rows that were on show leave the visible count one by one: three shown children lower it
        // by 3, filtered ones by nothing.
        if (parentVisible && IsEffectivelyVisible(child)) SetVisibleCount(-1);
        child->States.Include(vsDeleting);
        // The child is cut off the end of the list before DeleteNode runs, so the siblings before
        // it no longer lead to it.
        if (previous) previous->NextSibling = nullptr;
        node->LastChild = previous;
        raised.Run([&] { DeleteNode(child, true); });
        child = previous;
    }
    node->States.Exclude(vsClearing);
    if (resetHasChildren) node->States.Exclude(vsHasChildren);
    if (node != FRoot) node->States.Exclude(vsExpanded);
    node->ChildCount = 0;
    if (node != FRoot && !node->States.Contains(vsDeleting)) {
        // With false the totals are given as final values, the node's own height and 1 for itself,
        // where SetChildCount passes increments with true.
        AdjustTotalHeight(node, node->NodeHeight, false);
        AdjustTotalCount(node, 1, false);
    } else {
        node->TotalHeight = (node == FRoot ? 0 : node->NodeHeight) + FDefaultNodeHeight;
        node->TotalCount = 1;
    }
    node->FirstChild = nullptr;
    node->LastChild = nullptr;
    raised.Rethrow();
}

void TBaseVirtualTree::DeleteSelectedNodes()
{
    if (FSelectionCount < 1 || ReadOnly()) return;
    TUpdateBracket bracket(*this);
    // A copy is needed, because each deletion changes the selection itself.
    const TNodeArray nodes = GetSortedSelection(true);
    // Siblings are numbered anew by the deletion of the first of them in the list: every node
    // goes, whatever a handler raises on the way.
    TFirstException raised;
    // Runs from the end of the list. With a1 and a3 under one parent and b2 under another, b2 is
    // deleted with renumbering, a3 without and a1 with it, so the children of the first parent are
    // numbered once.
    for (size_t i = nodes.size(); i-- > 1;) raised.Run([&] { DeleteNode(nodes[i], nodes[i - 1]->Parent != nodes[i]->Parent); });
    if (!nodes.empty()) raised.Run([&] { DeleteNode(nodes[0], true); });
    raised.Rethrow();
}

void TBaseVirtualTree::Clear()
{
    if (ReadOnly() && !IsDestroying()) return;
    TUpdateBracket bracket(*this);
    InterruptValidation();
    CancelEditNode();
    // Data offered by a pending cut or copy comes from nodes about to go; a null object empties
    // the clipboard.
    if (ContainsAny(States(), {tsCutPending, tsCopyPending})) {
        OleSetClipboard(nullptr);
        DoStateChange({}, {tsCutPending, tsCopyPending});
    }
    ClearSelection();
    // All remembered nodes are dropped before the deletion, so that none of these fields points at
    // a freed node.
    FFocusedNode = nullptr;
    FLastChangedNode = nullptr;
    FCurrentHotNode = nullptr;
    FDropTargetNode = nullptr;
    FRangeAnchor = nullptr;
    FCheckNode = nullptr;
    FLastSearchNode = nullptr;
    DeleteChildren(FRoot, true);
    FOffsetX = 0;
    FOffsetY = 0;
}

// --- Update brackets and structure changes -----------------------------------------------------------

void TBaseVirtualTree::BeginUpdate()
{
    if (!IsDestroying()) {
        if (FUpdateCount == 0) {
            DoUpdating(usBegin);
            SetUpdateState(true);
        } else {
            DoUpdating(usUpdate);
        }
    }
    // Counted during destruction too, because EndUpdate lowers the count there as well.
    ++FUpdateCount;
    DoStateChange({tsUpdating});
}

// The outermost call catches up on what was put off: flags, selection, cache and scroll bars
// first, so that handlers meet a consistent tree, then the reports, and last the sort and the
// repaint.
void TBaseVirtualTree::EndUpdate()
{
    if (FUpdateCount > 0) --FUpdateCount;
    if (IsDestroying()) return;
    if (FUpdateCount == 0 && States().Contains(tsUpdating)) {
        if (States().Contains(tsUpdateHiddenChildrenNeeded)) {
            DetermineHiddenChildrenFlagAllNodes();
            DoStateChange({}, {tsUpdateHiddenChildrenNeeded});
        }
        DoStateChange({}, {tsUpdating});
        PackSelection();
        InvalidateCache();
        ValidateCache();
        if (HandleAllocated()) UpdateScrollBars(false);
        // The reports may free the tree: then nothing of it is touched any more.
        const THeldNodes alive(*this, {});
        if (States().Contains(tsStructureChangePending))
            DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
        if (alive.TreeGone()) return;
        // Needed on both ways out: if a change handler raises, the state set by BeginUpdate would
        // otherwise stay in force.
        auto finish = [this] {
            if (FOptions->AutoOptions().Contains(toAutoSort))
                SortTree(FHeader->SortColumn(), FHeader->SortDirection(), true);
            SetUpdateState(false);
            if (HandleAllocated()) Invalidate();
        };
        try {
            if (States().Contains(tsChangePending)) DoChange(FLastChangedNode);
        } catch (...) {
            if (!alive.TreeGone()) finish();
            throw;
        }
        if (alive.TreeGone()) return;
        finish();
    }
    DoUpdating(FUpdateCount == 0 ? usEnd : usUpdate);
}

// Reports at once, after a delay, or at the end of the bracket, where EndUpdate finds the pending
// flag set by NoteChange. The timer needs a window, so a tree without one reports at once.
void TBaseVirtualTree::StructureChange(PVirtualNode node, TChangeReason reason)
{
    NoteChange(true, node, reason);
    if (FUpdateCount > 0) return;
    if (FChangeDelay > 0 && !States().Contains(tsSynchMode) && HandleAllocated())
        StartTimer(StructureChangeTimer, FChangeDelay);
    else
        DoStructureChange(node, reason);
}

// True also when nothing is being edited, so false means that DoCancelEdit did not end the edit.
bool TBaseVirtualTree::CancelEditNode()
{
    if (!HandleAllocated() || !ContainsAny(States(), {tsEditing, tsEditPending})) return true;
    return DoCancelEdit();
}

bool TBaseVirtualTree::EndEditNode()
{
    if (!ContainsAny(States(), {tsEditing, tsEditPending})) return true;
    return DoEndEdit();
}
