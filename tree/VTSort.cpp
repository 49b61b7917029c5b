// Sorting siblings by a column through OnCompareNodes, and the walks that make sure children
// exist and nodes are initialised before they are compared.
#include "VirtualTrees.h"

#include <vector>

namespace {

// Links children in the given order under their parent, with their indexes.
void LinkChildren(PVirtualNode parent, PVirtualNode const* children, size_t count)
{
    PVirtualNode previous = nullptr;
    for (size_t i = 0; i < count; ++i) {
        PVirtualNode child = children[i];
        child->PrevSibling = previous;
        child->NextSibling = i + 1 < count ? children[i + 1] : nullptr;
        child->Index = static_cast<uint32_t>(i);
        previous = child;
    }
    parent->FirstChild = count ? children[0] : nullptr;
    parent->LastChild = previous;
}

} // namespace

void TBaseVirtualTree::Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction, bool doInit)
{
    InterruptValidation();
    if (States().Contains(tsEditPending)) {
        StopTimer(EditTimer);
        DoStateChange({}, {tsEditPending});
    }
    if (States().Contains(tsEditing) && !DoEndEdit()) return;
    if (!node) node = FRoot;
    if (!node->States.Contains(vsHasChildren)) return;
    if (doInit) {
        if (node->ChildCount == 0)
            InitChildren(node);
        else
            ValidateChildren(node, false);
    }
    if (node->ChildCount > 1) {
        // The chain as it was, to put back when a compare handler raises halfway through.
        std::vector<PVirtualNode> before;
        before.reserve(node->ChildCount);
        for (PVirtualNode run = node->FirstChild; run; run = run->NextSibling) before.push_back(run);
        PVirtualNode head = node->FirstChild;
        PVirtualNode sorted = nullptr;
        try {
            sorted = MergeSortSiblings(head, node->ChildCount, column, direction);
        } catch (...) {
            LinkChildren(node, before.data(), before.size());
            throw;
        }
        node->FirstChild = sorted;
        PVirtualNode previous = nullptr;
        uint32_t index = 0;
        for (PVirtualNode run = sorted; run; run = run->NextSibling) {
            run->Index = index++;
            run->PrevSibling = previous;
            previous = run;
        }
        node->LastChild = previous;
        InvalidateCache();
    }
    if (FUpdateCount == 0) {
        ValidateCache();
        Invalidate();
    }
}

// Sorts the next count nodes of a sibling chain, taking them off its head; stable in both
// directions, and each comparison gets the earlier node first.
PVirtualNode TBaseVirtualTree::MergeSortSiblings(PVirtualNode& head, uint32_t count, TColumnIndex column,
                                                 TSortDirection direction)
{
    if (count < 2) {
        PVirtualNode result = head;
        head = head->NextSibling;
        result->NextSibling = nullptr;
        return result;
    }
    PVirtualNode first = MergeSortSiblings(head, count / 2, column, direction);
    PVirtualNode second = MergeSortSiblings(head, (count + 1) / 2, column, direction);
    PVirtualNode result = nullptr;
    PVirtualNode* tail = &result;
    while (first && second) {
        const int32_t order = DoCompareNodes(first, second, column);
        const bool takeSecond = direction == sdAscending ? order > 0 : order < 0;
        PVirtualNode& taken = takeSecond ? second : first;
        *tail = taken;
        tail = &taken->NextSibling;
        taken = taken->NextSibling;
    }
    *tail = first ? first : second;
    return result;
}

void TBaseVirtualTree::SortTree(TColumnIndex column, TSortDirection direction, bool doInit)
{
    // The children of every node sorted so far in their order before, so that a compare handler
    // that raises leaves the whole tree as it was, not only the node it raised in.
    std::vector<std::pair<PVirtualNode, size_t>> sorted;   // a node, and where its children start
    std::vector<PVirtualNode> orders;
    ++FUpdateCount;
    try {
        if (column >= NoColumn) {
            // Depth first in tree order: a node's children are sorted, then each in its new place
            // is initialised and walked before the next one. The child to visit next on every
            // level is kept on a stack, so deep trees cost no recursion.
            const auto sortChildren = [&](PVirtualNode node) {
                if (node->ChildCount > 1) {
                    sorted.emplace_back(node, orders.size());
                    for (PVirtualNode run = node->FirstChild; run; run = run->NextSibling) orders.push_back(run);
                }
                Sort(node, column, direction, doInit);
            };
            sortChildren(FRoot);
            std::vector<PVirtualNode> next{FRoot->FirstChild};
            while (!next.empty()) {
                PVirtualNode child = next.back();
                if (!child) {
                    next.pop_back();
                    continue;
                }
                if (doInit && !child->States.Contains(vsInitialized)) InitNode(child);
                next.back() = child->NextSibling;
                if (!child->States.Contains(vsInitialized)) continue;
                sortChildren(child);
                next.push_back(child->FirstChild);
            }
        }
    } catch (...) {
        for (size_t i = 0; i < sorted.size(); ++i) {
            const size_t end = i + 1 < sorted.size() ? sorted[i + 1].second : orders.size();
            LinkChildren(sorted[i].first, orders.data() + sorted[i].second, end - sorted[i].second);
        }
        InvalidateCache();
        if (FUpdateCount > 0) --FUpdateCount;
        throw;
    }
    InvalidateCache();
    if (FUpdateCount > 0) --FUpdateCount;
    if (FUpdateCount == 0) {
        ValidateCache();
        Invalidate();
    }
}

void TBaseVirtualTree::ValidateChildren(PVirtualNode node, bool recursive)
{
    if (!node) node = FRoot;
    // The children are made when announced; the node itself is left as it is.
    if (node != FRoot && node->States.Contains(vsHasChildren) && node->ChildCount == 0) InitChildren(node);
    for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) ValidateNode(child, recursive);
}

void TBaseVirtualTree::ValidateNode(PVirtualNode node, bool recursive)
{
    if (!node) node = FRoot;
    Prepare(node, true);
    if (!recursive) return;
    PrepareChildren(node, true);
    for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) ValidateNode(child, true);
}
