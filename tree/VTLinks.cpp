// Linking a detached node into a tree, unlinking a node, and moving nodes within a tree or into
// another one. Every counter, height and flag of the model stays right on each step.
#include "VirtualTrees.h"

namespace {

void RenumberFrom(PVirtualNode node, uint32_t index)
{
    for (PVirtualNode run = node; run; run = run->NextSibling) run->Index = index++;
}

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
    PVirtualNode reported = source;
    if (targetTree == this) {
        doMove = DoNodeMoving(source, target == FRoot ? nullptr : target);
        if (doMove) {
            if (target != source && HasAsParent(target, source)) RaiseTreeError(SWrongMoveError, 2001);
            if (!childrenOnly) {
                InternalDisconnectNode(source, true, true);
                InternalConnectNode(source, target, this, mode);
                DoNodeMoved(source);
            } else {
                const auto moveChild = [&](PVirtualNode run) {
                    InternalDisconnectNode(run, true, false);
                    InternalConnectNode(run, target, this, mode);
                    DoNodeMoved(run);
                };
                if (mode == amAddChildFirst) {
                    for (PVirtualNode run = source->LastChild, next; run; run = next) {
                        next = run->PrevSibling;
                        moveChild(run);
                    }
                } else {
                    // The children leave unnumbered from the front: a report that raises halfway has
                    // those left behind numbered from 0 again.
                    try {
                        for (PVirtualNode run = source->FirstChild, next; run; run = next) {
                            next = run->NextSibling;
                            moveChild(run);
                        }
                    } catch (...) {
                        RenumberFrom(source->FirstChild, 0);
                        throw;
                    }
                }
            }
        }
    } else {
        doMove = DoNodeMoving(source, IsRootNode(target) ? nullptr : target);
        if (doMove) {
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
            THeldNodes arrived(*targetTree, targetTree->ReadMovedNodes(stream, target, mode));
            {
                TUpdateBracket bracket(*this);
                if (childrenOnly) {
                    DeleteChildren(source, false);
                } else {
                    DeleteNode(source, true);
                    reported = nullptr;   // gone with this tree's copy
                }
            }
            for (PVirtualNode node : arrived.Nodes)
                if (node) DoNodeMoved(node);
        }
    }
    InvalidateCache();
    if (!doMove) return false;
    if (FUpdateCount == 0) {
        ValidateCache();
        UpdateScrollBars(true);
        Invalidate();
        if (targetTree != this) targetTree->Invalidate();
    }
    StructureChange(reported, crNodeMoved);
    return true;
}

TNodeArray TBaseVirtualTree::ReadMovedNodes(TStream& stream, PVirtualNode target, TVTNodeAttachMode mode)
{
    TNodeArray arrived;
    TUpdateBracket bracket(*this);
    try {
        while (stream.Position() < stream.Size()) {
            PVirtualNode node = MakeNewNode();
            InternalConnectNode(node, target, this, mode);
            // A node that breaks off is taken out again by the reading itself.
            InternalAddFromStream(stream, 2, node);
            arrived.push_back(node);
        }
    } catch (...) {
        for (auto node = arrived.rbegin(); node != arrived.rend(); ++node) DeleteNode(*node, true);
        throw;
    }
    return arrived;
}
