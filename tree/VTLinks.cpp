// Linking a detached node into a tree, unlinking a node, and moving nodes within a tree or into
// another one. Every counter, height and flag of the model stays right on each step.
#include "VirtualTrees.h"
#include "VTFirstException.h"

#include <algorithm>
#include <exception>

namespace {

void RenumberFrom(PVirtualNode node, uint32_t index)
{
    for (PVirtualNode run = node; run; run = run->NextSibling) run->Index = index++;
}

// Ends the reading of a move whose target a handler freed.
struct TTargetGone {};

} // namespace

void TBaseVirtualTree::InternalConnectNode(PVirtualNode node, PVirtualNode destination, TBaseVirtualTree* target,
                                           TVTNodeAttachMode mode)
{
    if (mode != amNoWhere) target->InterruptValidation();
    switch (mode) {
    case amInsertBefore:
        node->PrevSibling = destination->PrevSibling;
        destination->PrevSibling = node;
        node->NextSibling = destination;
        node->Parent = destination->Parent;
        if (node->PrevSibling)
            node->PrevSibling->NextSibling = node;
        else
            node->Parent->FirstChild = node;
        RenumberFrom(node, destination->Index);
        break;
    case amInsertAfter:
        node->NextSibling = destination->NextSibling;
        destination->NextSibling = node;
        node->PrevSibling = destination;
        node->Parent = destination->Parent;
        if (node->NextSibling)
            node->NextSibling->PrevSibling = node;
        else
            node->Parent->LastChild = node;
        RenumberFrom(node, destination->Index + 1);
        break;
    case amAddChildFirst:
        node->NextSibling = destination->FirstChild;
        if (destination->FirstChild)
            destination->FirstChild->PrevSibling = node;
        else
            destination->LastChild = node;
        destination->FirstChild = node;
        node->PrevSibling = nullptr;
        node->Parent = destination;
        RenumberFrom(node, 0);
        break;
    case amAddChildLast:
        node->PrevSibling = destination->LastChild;
        if (destination->LastChild)
            destination->LastChild->NextSibling = node;
        else
            destination->FirstChild = node;
        destination->LastChild = node;
        node->NextSibling = nullptr;
        node->Parent = destination;
        node->Index = node->PrevSibling ? node->PrevSibling->Index + 1 : 0;
        break;
    case amNoWhere:
        break;
    }
    if (mode != amNoWhere) {
        PVirtualNode parent = node->Parent;
        ++parent->ChildCount;
        parent->States.Include(vsHasChildren);
        target->AdjustTotalCount(parent, node->TotalCount, true);
        if (parent->States.Contains(vsExpanded) && target->IsEffectivelyVisible(node))
            target->AdjustTotalHeight(parent, node->TotalHeight, true);
        if (target->IsVisibleRow(node)) target->SetVisibleCount(int64_t{target->CountVisibleChildren(node)} + 1);
    }
    node->States.Exclude({vsChecking, vsCutOrCopy, vsDeleting, vsClearing});
    if (mode != amNoWhere && !IsRootNode(node->Parent)) {
        PVirtualNode parent = node->Parent;
        if (target->IsEffectivelyVisible(node))
            parent->States.Exclude(vsAllChildrenHidden);
        else if (parent->ChildCount == 1)
            parent->States.Include(vsAllChildrenHidden);
    }
    if (mode != amNoWhere) target->KeepDraggedNodesHolding(node);
}

void TBaseVirtualTree::InternalDisconnectNode(PVirtualNode node, bool keepFocus, bool reindex)
{
    VT_ASSERT(node && node != FRoot, "Node must neither be nil nor the root node.");
    InterruptValidation();
    ForgetDraggedNode(node);
    if (node == FFocusedNode && !keepFocus) {
        FocusNode(nullptr, false);
        // An editor that refuses to end cannot keep the focus on a node that goes away.
        if (FFocusedNode == node) {
            if (!DoCancelEdit()) {
                DoStateChange({}, {tsEditing});
                FEditLink.reset();
            }
            FFocusedNode = nullptr;
        }
        DoFocusChanged(nullptr, FFocusedColumn);
    }
    if (node == FRangeAnchor) ResetRangeAnchor();
    PVirtualNode parent = node->Parent;
    const bool parentFlagNeeded = parent != FRoot && !parent->States.Contains(vsClearing);
    if (!node->States.Contains(vsDeleting)) {
        node->States.Exclude(vsChecking);
        --parent->ChildCount;
        const bool adjustHeight = parent->States.Contains(vsExpanded) && IsEffectivelyVisible(node);
        // Taken before the parent may collapse below, so that the rows of the only child of an
        // expanded node leave the visible count too.
        const int64_t rows = IsVisibleRow(node) ? int64_t{CountVisibleChildren(node)} + 1 : 0;
        if (parent->ChildCount == 0) {
            parent->States.Exclude({vsAllChildrenHidden, vsHasChildren});
            if (parent != FRoot) parent->States.Exclude(vsExpanded);
        }
        AdjustTotalCount(parent, -int64_t{node->TotalCount}, true);
        if (adjustHeight) AdjustTotalHeight(parent, -int64_t{node->TotalHeight}, true);
        SetVisibleCount(-rows);
        if (node->PrevSibling)
            node->PrevSibling->NextSibling = node->NextSibling;
        else
            parent->FirstChild = node->NextSibling;
        if (node->NextSibling) {
            node->NextSibling->PrevSibling = node->PrevSibling;
            if (reindex) RenumberFrom(node->NextSibling, node->Index);
        } else {
            parent->LastChild = node->PrevSibling;
        }
    }
    // The parent's flag is judged once the node has left, so that it is right after a move too.
    if (parentFlagNeeded) {
        if (States().Contains(tsUpdating))
            DoStateChange({tsUpdateHiddenChildrenNeeded});
        else
            DetermineHiddenChildrenFlag(parent);
    }
}

bool TBaseVirtualTree::MoveTo(PVirtualNode source, PVirtualNode target, TVTNodeAttachMode mode, bool childrenOnly)
{
    VT_ASSERT(!source || OwnerTreeOfNode(source) == this, "The source tree must contain the source node.");
    bool doMove = target != source || (childrenOnly && (mode == amInsertBefore || mode == amInsertAfter));
    if (!doMove || mode == amNoWhere || !source || source == FRoot || ReadOnly()) return false;
    if (!target) {
        target = FRoot;
        mode = amAddChildFirst;
    }
    if (IsRootNode(target)) {
        if (mode == amInsertBefore) mode = amAddChildFirst;
        if (mode == amInsertAfter) mode = amAddChildLast;
    }
    TBaseVirtualTree* targetTree = OwnerTreeOfNode(target);
    // A read-only tree takes no nodes from another one either.
    if (targetTree->ReadOnly()) return false;
    if (!IsRootNode(target)) {
        if (!target->States.Contains(vsInitialized))
            targetTree->InitNode(target);
        else if (target->States.Contains(vsHasChildren) && target->ChildCount == 0)
            targetTree->InitChildren(target);
    }
    // Held across the handlers: a report may delete the source, the target or a node still to
    // move, or free either tree.
    THeldNodes from(*this, {source});
    THeldNodes to(*targetTree, {target});
    const bool allowed = DoNodeMoving(source, IsRootNode(target) ? nullptr : target);
    if (from.TreeGone()) return false;
    doMove = allowed && from.Nodes[0] && to.Nodes[0];
    bool reportSource = true;
    if (doMove && targetTree == this) {
        if (target != source && HasAsParent(target, source)) RaiseTreeError(SWrongMoveError, 2001);
        if (!childrenOnly) {
            InternalDisconnectNode(source, true, true);
            InternalConnectNode(source, target, this, mode);
            DoNodeMoved(source);
        } else {
            MoveChildren(source, to, mode);
        }
    } else if (doMove) {
        // The nodes travel as node chunks, so that they take the other tree's layout. Nodes
        // that a stream cannot hold are refused before any of them is written.
        if (childrenOnly ? ChildNestedTooDeep(source) : NestedTooDeep(source))
            RaiseTreeError(SNestedTooDeeply, 2009);
        TMemoryStream stream;
        if (!childrenOnly) {
            WriteNode(stream, source);
        } else if (mode == amAddChildFirst) {
            for (PVirtualNode run = source->LastChild; run; run = run->PrevSibling) WriteNode(stream, run);
        } else {
            for (PVirtualNode run = source->FirstChild; run; run = run->NextSibling) WriteNode(stream, run);
        }
        stream.SetPosition(0);
        // Reported once every node has arrived and left this tree: a handler that raises, in
        // the reading or in a report, leaves each node in one of the trees. One that a report
        // frees before its turn turns nil and is not reported.
        THeldNodes arrived(*targetTree, {});
        doMove = targetTree->ReadMovedNodes(stream, to, arrived, mode);
        if (doMove && !from.TreeGone() && from.Nodes[0]) {
            TUpdateBracket bracket(*this);
            if (childrenOnly)
                DeleteChildren(source, false);
            else
                DeleteNode(source, true);
        }
        reportSource = childrenOnly;   // a whole node is gone with this tree's copy
        for (size_t i = 0; doMove && i < arrived.Nodes.size() && !from.TreeGone(); ++i)
            if (PVirtualNode node = arrived.Nodes[i]) DoNodeMoved(node);
    }
    if (from.TreeGone()) return doMove;
    InvalidateCache();
    if (!doMove) return false;
    if (FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Invalidate();
        if (targetTree != this && !to.TreeGone()) targetTree->Invalidate();
    }
    // A source that a report freed is named no more.
    StructureChange(reportSource ? from.Nodes[0] : nullptr, crNodeMoved);
    return true;
}

void TBaseVirtualTree::MoveChildren(PVirtualNode source, const THeldNodes& target, TVTNodeAttachMode mode)
{
    // Children that become first children one after another are taken from the last. A child
    // that a report frees or takes elsewhere stays out; once the target is gone, the rest stays.
    TNodeArray children;
    for (PVirtualNode run = source->FirstChild; run; run = run->NextSibling) children.push_back(run);
    if (mode == amAddChildFirst) std::reverse(children.begin(), children.end());
    THeldNodes held(*this, std::move(children));
    THeldNodes parent(*this, {source});
    // The children leave unnumbered: those left behind are numbered from 0 again, also when a
    // report raises.
    const auto renumber = [&] {
        if (parent.Nodes[0]) RenumberFrom(parent.Nodes[0]->FirstChild, 0);
    };
    try {
        for (size_t i = 0; i < held.Nodes.size() && !held.TreeGone() && target.Nodes[0]; ++i) {
            PVirtualNode child = held.Nodes[i];
            if (!child || child->Parent != source) continue;
            InternalDisconnectNode(child, true, false);
            InternalConnectNode(child, target.Nodes[0], this, mode);
            DoNodeMoved(child);
        }
    } catch (...) {
        if (!held.TreeGone()) renumber();
        throw;
    }
    if (!held.TreeGone()) renumber();
}

bool TBaseVirtualTree::ReadMovedNodes(TStream& stream, const THeldNodes& target, THeldNodes& arrived,
                                      TVTNodeAttachMode mode)
{
    BeginUpdate();
    try {
        for (;;) {
            if (arrived.TreeGone()) return false;
            // A target that a handler freed takes nothing more: what arrived goes again, and the
            // source stays whole.
            if (!target.Nodes[0]) throw TTargetGone();
            if (stream.Position() >= stream.Size()) break;
            PVirtualNode node = MakeNewNode();
            InternalConnectNode(node, target.Nodes[0], this, mode);
            arrived.Nodes.push_back(node);
            // A node that breaks off is taken out again by the reading itself.
            InternalAddFromStream(stream, 2, node);
        }
    } catch (...) {
        if (arrived.TreeGone()) throw;
        // Every node that arrived goes although a handler raises while one is freed; the
        // reading's exception passes on.
        const std::exception_ptr failure = std::current_exception();
        TFirstException raised;
        for (auto node = arrived.Nodes.rbegin(); node != arrived.Nodes.rend(); ++node)
            if (*node) raised.Run([&] { DeleteNode(*node, true); });
        EndUpdate();
        try {
            std::rethrow_exception(failure);
        } catch (const TTargetGone&) {
            return false;
        }
    }
    if (arrived.TreeGone()) return false;
    EndUpdate();
    return !arrived.TreeGone();
}
