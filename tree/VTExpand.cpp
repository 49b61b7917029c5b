// Expanding and collapsing whole subtrees, repainting a column, and the marks of a pending cut or
// copy.
#include "VirtualTrees.h"

void TBaseVirtualTree::FullExpand(PVirtualNode node)
{
    if (FRoot->TotalCount < 2) return;
    if (node == FRoot) node = nullptr;
    DoStateChange({tsExpanding});
    try {
        const TUpdateBracket bracket(*this);
        PVirtualNode run = node ? node : GetFirstNodeNoInit();
        const PVirtualNode stop = node ? NextAfterSubtree(node) : nullptr;
        if (run && !run->States.Contains(vsInitialized)) InitNode(run);
        // GetNextNode creates the children of the nodes just expanded, so they are visited too.
        while (run && run != stop) {
            if (!run->States.Contains(vsExpanded)) ToggleNode(run);
            run = GetNextNode(run);
        }
    } catch (...) {
        DoStateChange({}, {tsExpanding});
        throw;
    }
    DoStateChange({}, {tsExpanding});
}

void TBaseVirtualTree::FullCollapse(PVirtualNode node)
{
    if (FRoot->TotalCount < 2) return;
    if (node == FRoot) node = nullptr;
    auto collapse = [this](PVirtualNode run) {
        if (run->States.Contains(vsExpanded) && run->States.Contains(vsHasChildren)) ToggleNode(run);
    };
    DoStateChange({tsCollapsing});
    try {
        const TUpdateBracket bracket(*this);
        // Every node below, shown or not (below a collapsed, hidden or filtered node, or after the
        // last row), backwards, so that children are collapsed before their parents.
        for (PVirtualNode run = GetLastNodeNoInit(node, false); run && run != node;
             run = GetPreviousNodeNoInit(run, false))
            collapse(run);
        if (node) collapse(node);
    } catch (...) {
        DoStateChange({}, {tsCollapsing});
        throw;
    }
    DoStateChange({}, {tsCollapsing});
}

void TBaseVirtualTree::InvalidateColumn(TColumnIndex column)
{
    if (FUpdateCount > 0 || !HandleAllocated() || !FHeader->Columns().IsValidColumn(column)) return;
    int32_t left = 0, right = 0;
    FHeader->Columns().GetColumnBounds(column, left, right);
    RECT r = ClientRect();
    r.left = left;
    r.right = right;
    InvalidateRect(Handle(), &r, FALSE);
}

// --- Cut and copy marks --------------------------------------------------------------------------------

void TBaseVirtualTree::CancelCutOrCopy()
{
    if (!ContainsAny(States(), {tsCutPending, tsCopyPending})) return;
    for (PVirtualNode run = GetFirstNodeNoInit(); run; run = GetNextNodeNoInit(run)) run->States.Exclude(vsCutOrCopy);
    DoStateChange({}, {tsCutPending, tsCopyPending});
}

void TBaseVirtualTree::FinishCutOrCopy()
{
    if (!States().Contains(tsCutPending)) return;
    for (PVirtualNode run = GetFirstNodeNoInit(); run;) {
        if (!run->States.Contains(vsCutOrCopy)) {
            run = GetNextNodeNoInit(run);
            continue;
        }
        // The walk goes on behind the subtree, which goes with the node.
        const PVirtualNode next = NextAfterSubtree(run);
        DeleteNode(run, true);
        run = next;
    }
    DoStateChange({}, {tsCutPending});
}

TNodeArray TBaseVirtualTree::GetSortedCutCopySet(bool resolve)
{
    return SortedNodesIn(vsCutOrCopy, resolve, 0);
}
