// Walking the tree in every order, and the queries on a node's place: level, ancestry, position,
// the node at a vertical position and the rectangle a node occupies.
//
// Tree order is depth first, a node before its children. With the paint option toChildrenAbove,
// and only where the caller considers it, a node's children come before the node itself. A row
// is shown when the node and every ancestor are visible and not filtered out, and every
// ancestor is expanded; the "visible" walks step from shown row to shown row in that order.
#include "VirtualTrees.h"

#include <algorithm>

// --- Building blocks -------------------------------------------------------------------------------------

bool TBaseVirtualTree::ChildrenAbove(bool considerChildrenAbove) const
{
    return considerChildrenAbove && FOptions->PaintOptions().Contains(toChildrenAbove);
}

// Does nothing when init is false, and otherwise initializes a node once, since vsInitialized
// stops a second call. Null and the root are accepted, so callers can pass the end of a walk or a
// missing child without a test of their own.
void TBaseVirtualTree::Prepare(PVirtualNode node, bool init)
{
    if (init && node && node != FRoot && !node->States.Contains(vsInitialized)) InitNode(node);
}

// Creates the children of a node on demand, so that a walk with init can go down into branches
// that have not been built yet. The root is left alone.
void TBaseVirtualTree::PrepareChildren(PVirtualNode node, bool init)
{
    if (!init || !node || node == FRoot) return;
    // The node is initialized before vsHasChildren is read, so a flag set during that step counts
    // here. ChildCount == 0 keeps InitChildren from running again for a node that already has
    // children.
    Prepare(node, true);
    if (node->States.Contains(vsHasChildren) && node->ChildCount == 0) InitChildren(node);
}

// Judges the node alone, not its ancestors. With includeFiltered only vsVisible counts, so a node
// that is filtered out still passes.
bool TBaseVirtualTree::IsShown(PVirtualNode node, bool includeFiltered) const
{
    return includeFiltered ? node->States.Contains(vsVisible) : IsEffectivelyVisible(node);
}

// Whether the children of a node are rows: the root's always, others' below a shown, expanded row.
bool TBaseVirtualTree::IsOpen(PVirtualNode node, bool includeFiltered) const
{
    if (node == FRoot) return true;
    if (!node->States.Contains(vsExpanded)) return false;
    // The node must be a row itself, as an expanded node below a collapsed or hidden ancestor
    // shows nothing. GetFullyVisible serves the includeFiltered case, where a filtered node may
    // still count as open.
    return includeFiltered ? GetFullyVisible(node) : IsVisibleRow(node);
}

// The outermost node on the way from a node up to the root that keeps the node from being a row
// (hidden, filtered out, or a collapsed ancestor); nullptr when the node is a row.
PVirtualNode TBaseVirtualTree::OutermostHidden(PVirtualNode node) const
{
    // The loop goes on to the root and overwrites result, so the last hit, the outermost, wins.
    // The expanded test skips the node itself, because being collapsed hides only its children.
    // Example: in A > B > C with A collapsed and B hidden, C gives A. Everything above the result
    // is shown and expanded, so its parent is either a row or the root; the visible walks rely on
    // this.
    PVirtualNode result = nullptr;
    for (PVirtualNode run = node; run != FRoot; run = run->Parent)
        if (!IsEffectivelyVisible(run) || (run != node && !run->States.Contains(vsExpanded))) result = run;
    return result;
}

// Finds what follows a node and all its descendants in node-first order: the next sibling of the
// node, or of its nearest ancestor that has one. In A(a1, a2), B the answer for a2 is B, and for B
// it is nullptr.
PVirtualNode TBaseVirtualTree::NextAfterSubtree(PVirtualNode node) const
{
    while (node != FRoot && !node->NextSibling) node = node->Parent;
    return node == FRoot ? nullptr : node->NextSibling;
}

// Looks among the siblings on one side only and does not return the node itself. It never climbs
// to the parent; callers do that when this returns nullptr.
PVirtualNode TBaseVirtualTree::VisibleSibling(PVirtualNode node, bool forward, bool includeFiltered, bool init)
{
    for (PVirtualNode run = forward ? node->NextSibling : node->PrevSibling; run;
         run = forward ? run->NextSibling : run->PrevSibling) {
        // Initialization comes before the test, because it may change the states that IsShown
        // reads.
        Prepare(run, init);
        if (IsShown(run, includeFiltered)) return run;
    }
    return nullptr;
}

// Gives the first or last shown child, searching inward from that end. It does not ask whether the
// node is expanded or a row itself; callers that need this check it before the call.
PVirtualNode TBaseVirtualTree::VisibleChild(PVirtualNode node, bool first, bool includeFiltered, bool init)
{
    PrepareChildren(node, init);
    PVirtualNode child = first ? node->FirstChild : node->LastChild;
    if (!child) return nullptr;
    Prepare(child, init);
    if (IsShown(child, includeFiltered)) return child;
    return VisibleSibling(child, first, includeFiltered, init);
}

// Steps to the next row, also from a node that is not a row: it then continues from the place
// where the node would be. Null gives nullptr, and the root is not allowed.
PVirtualNode TBaseVirtualTree::NextVisible(PVirtualNode node, bool considerChildrenAbove, bool init)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    PVirtualNode hidden = OutermostHidden(node);
    if (!ChildrenAbove(considerChildrenAbove)) {
        PVirtualNode from = hidden;
        if (!from) {
            // Only a node that is a row can lead into its own children. A hidden node starts from
            // its outermost hidden ancestor instead, whose whole subtree is skipped.
            if (node->States.Contains(vsExpanded))
                if (PVirtualNode child = VisibleChild(node, true, false, init)) return child;
            from = node;
        }
        // Climbs until a level has a shown sibling further on. The parents passed on the way are
        // rows that came earlier in this order, so they are not returned. From a2 in A(a1, a2), B
        // the first round finds nothing, from becomes A, and the second round finds B.
        for (;;) {
            if (PVirtualNode sibling = VisibleSibling(from, true, false, init)) return sibling;
            from = from->Parent;
            if (from == FRoot) return nullptr;
        }
    }
    // Children first: a collapsed row that holds the node comes right after it.
    if (hidden && hidden != node && IsEffectivelyVisible(hidden)) return hidden;
    // Here the node is either a row, hidden itself, or below a hidden ancestor. In each case the
    // search goes on with the siblings after the outermost hidden node.
    PVirtualNode from = hidden ? hidden : node;
    // With children first, a sibling's branch begins at its deepest first shown descendant, so the
    // loop goes down before returning. In A, B(b1(c1)) with all expanded, the row after A is c1,
    // then b1, then B.
    if (PVirtualNode run = VisibleSibling(from, true, false, init)) {
        while (run->States.Contains(vsExpanded)) {
            PVirtualNode child = VisibleChild(run, true, false, init);
            // An expanded row may have no shown child, for example when all are hidden; it is then
            // the first row of its own branch.
            if (!child) break;
            run = child;
        }
        return run;
    }
    // No shown sibling is left, so the parent comes next in this order. It needs no visibility
    // test, as all nodes above from are shown and expanded.
    return from->Parent == FRoot ? nullptr : from->Parent;
}

// The mirror of NextVisible: each paint order here uses the steps that NextVisible uses for the
// other order, with last and previous in place of first and next. A change to one of the two
// normally needs the same change in the other, or walks forward and back will disagree.
PVirtualNode TBaseVirtualTree::PreviousVisible(PVirtualNode node, bool considerChildrenAbove, bool init)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    PVirtualNode hidden = OutermostHidden(node);
    if (!ChildrenAbove(considerChildrenAbove)) {
        // A collapsed row that holds the node comes right before it.
        if (hidden && hidden != node && IsEffectivelyVisible(hidden)) return hidden;
        PVirtualNode from = hidden ? hidden : node;
        // The row before a node is the last row of the previous sibling's branch, reached through
        // the last shown child at each level. In A(a1, a2), B with A expanded, the row before B is
        // a2, not A.
        if (PVirtualNode run = VisibleSibling(from, false, false, init)) {
            while (run->States.Contains(vsExpanded)) {
                PVirtualNode child = VisibleChild(run, false, false, init);
                if (!child) break;
                run = child;
            }
            return run;
        }
        // Without a shown sibling before it, the node is the first row below its parent, so the
        // parent comes right before it.
        return from->Parent == FRoot ? nullptr : from->Parent;
    }
    PVirtualNode from = hidden;
    if (!from) {
        if (node->States.Contains(vsExpanded))
            if (PVirtualNode child = VisibleChild(node, false, false, init)) return child;
        // With children first, a row without shown children is preceded by its previous sibling,
        // or by that of the nearest ancestor which has one. The ancestors themselves come later
        // and are passed over.
        from = node;
    }
    for (;;) {
        if (PVirtualNode sibling = VisibleSibling(from, false, false, init)) return sibling;
        from = from->Parent;
        if (from == FRoot) return nullptr;
    }
}

// Finds the first row below a node, or below the root for null. When nothing is shown below the
// node the search moves on, so the result can lie outside its subtree.
PVirtualNode TBaseVirtualTree::FirstVisible(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered,
                                            bool init)
{
    if (!node) node = FRoot;
    Prepare(node, init);
    const bool open = IsOpen(node, includeFiltered);
    if (!ChildrenAbove(considerChildrenAbove)) {
        if (open)
            if (PVirtualNode child = VisibleChild(node, true, includeFiltered, init)) return child;
        // The root has to be caught here, since NextVisible asserts on it; for the root, no shown
        // child means an empty view.
        return node == FRoot ? nullptr : NextVisible(node, false, init);
    }
    if (open) {
        if (PVirtualNode run = VisibleChild(node, true, includeFiltered, init)) {
            while (run->States.Contains(vsExpanded)) {
                PVirtualNode child = VisibleChild(run, true, includeFiltered, init);
                if (!child) break;
                run = child;
            }
            return run;
        }
    }
    if (node == FRoot) return nullptr;
    // With children first, a row without shown children is itself the first row of its branch. A
    // node that is no row gives way to the next row.
    return IsVisibleRow(node) ? node : NextVisible(node, true, init);
}

// Unlike FirstVisible it stays below the node: a collapsed or hidden node, or one without shown
// children, gives nullptr rather than a row elsewhere.
PVirtualNode TBaseVirtualTree::LastVisible(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered,
                                           bool init)
{
    if (!node) node = FRoot;
    Prepare(node, init);
    if (!IsOpen(node, includeFiltered)) return nullptr;
    PVirtualNode run = VisibleChild(node, false, includeFiltered, init);
    // With children first, the last child comes after its own descendants and is already the last
    // row, so there is nothing to go down into.
    if (ChildrenAbove(considerChildrenAbove)) return run;
    while (run && run->States.Contains(vsExpanded)) {
        PVirtualNode child = VisibleChild(run, false, includeFiltered, init);
        if (!child) break;
        run = child;
    }
    return run;
}

// Steps through all nodes, whether shown or not, so states such as vsExpanded and vsVisible play
// no part. With init, children are created as the walk reaches them, so a full walk builds the
// whole tree.
PVirtualNode TBaseVirtualTree::NextNode(PVirtualNode node, bool considerChildrenAbove, bool init)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    PVirtualNode result;
    if (ChildrenAbove(considerChildrenAbove)) {
        // In A(a1), B(b1) the children-first order is a1, A, b1, B. From A the walk must therefore
        // go down from B to b1, while from a1, the last sibling, it goes up to A.
        if (node->NextSibling) {
            result = node->NextSibling;
            for (;;) {
                PrepareChildren(result, init);
                if (!result->FirstChild) break;
                result = result->FirstChild;
            }
        } else {
            result = node->Parent == FRoot ? nullptr : node->Parent;
        }
    } else {
        // The children must be created before FirstChild is read, or a branch not built yet would
        // be skipped.
        PrepareChildren(node, init);
        if (node->FirstChild) {
            result = node->FirstChild;
        } else {
            result = NextAfterSubtree(node);
        }
    }
    Prepare(result, init);
    return result;
}

// The exact reverse of NextNode for the same order, provided the walk does not create new nodes on
// the way.
PVirtualNode TBaseVirtualTree::PreviousNode(PVirtualNode node, bool considerChildrenAbove, bool init)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    PVirtualNode result;
    if (ChildrenAbove(considerChildrenAbove)) {
        PrepareChildren(node, init);
        if (node->LastChild) {
            result = node->LastChild;
        } else {
            // In A(a1), B(b1) the node before b1 is A. The parent B comes later in this order, so
            // the loop climbs past it and takes its previous sibling.
            result = node;
            while (result != FRoot && !result->PrevSibling) result = result->Parent;
            result = result == FRoot ? nullptr : result->PrevSibling;
        }
    } else if (node->PrevSibling) {
        result = node->PrevSibling;
        for (;;) {
            PrepareChildren(result, init);
            if (!result->LastChild) break;
            result = result->LastChild;
        }
    } else {
        result = node->Parent == FRoot ? nullptr : node->Parent;
    }
    Prepare(result, init);
    return result;
}

PVirtualNode TBaseVirtualTree::FirstNode(bool considerChildrenAbove, bool init)
{
    PVirtualNode result = FRoot->FirstChild;
    if (result && ChildrenAbove(considerChildrenAbove)) {
        for (;;) {
            PrepareChildren(result, init);
            if (!result->FirstChild) break;
            result = result->FirstChild;
        }
    }
    Prepare(result, init);
    return result;
}

// Gives the last node below the given one, never that node itself; without children the result is
// nullptr. With children first, the last child already closes the order, otherwise the last of its
// descendants does.
PVirtualNode TBaseVirtualTree::LastNode(PVirtualNode node, bool considerChildrenAbove, bool init)
{
    if (!node) node = FRoot;
    PrepareChildren(node, init);
    PVirtualNode result = node->LastChild;
    if (result && !ChildrenAbove(considerChildrenAbove)) {
        for (;;) {
            PrepareChildren(result, init);
            if (!result->LastChild) break;
            result = result->LastChild;
        }
    }
    Prepare(result, init);
    return result;
}

// --- The public family -----------------------------------------------------------------------------------

PVirtualNode TBaseVirtualTree::GetFirstNode(bool considerChildrenAbove) { return FirstNode(considerChildrenAbove, true); }

// The shared walkers are not const because they can initialize nodes. With init false Prepare and
// PrepareChildren do nothing, which is what lets the const NoInit methods reach them through
// Mutable().
PVirtualNode TBaseVirtualTree::GetFirstNodeNoInit(bool considerChildrenAbove) const
{
    return Mutable()->FirstNode(considerChildrenAbove, false);
}

// Walks without init, as a walk that initialized nodes would make each node it met qualify.
PVirtualNode TBaseVirtualTree::GetFirstInitializedNode(bool considerChildrenAbove)
{
    PVirtualNode result = GetFirstNodeNoInit(considerChildrenAbove);
    if (result && !result->States.Contains(vsInitialized)) result = GetNextInitializedNode(result, considerChildrenAbove);
    return result;
}

PVirtualNode TBaseVirtualTree::GetFirstChildNode(PVirtualNode node)
{
    if (!node) node = FRoot;
    PrepareChildren(node, true);
    Prepare(node->FirstChild, true);
    // The link is read again after the initialization, so a change of the first child during it is
    // taken into account.
    return node->FirstChild;
}

PVirtualNode TBaseVirtualTree::GetFirstSelectedNode(bool considerChildrenAbove)
{
    return GetNextSelectedNode(nullptr, considerChildrenAbove);
}

PVirtualNode TBaseVirtualTree::GetFirstCutCopyNode(bool considerChildrenAbove)
{
    return GetNextCutCopyNode(nullptr, considerChildrenAbove);
}

PVirtualNode TBaseVirtualTree::GetFirstVisibleNode(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered)
{
    return FirstVisible(node, considerChildrenAbove, includeFiltered, true);
}

PVirtualNode TBaseVirtualTree::GetFirstVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove,
                                                         bool includeFiltered) const
{
    return Mutable()->FirstVisible(node, considerChildrenAbove, includeFiltered, false);
}

// Does not ask whether the node is expanded or shown, so a child below a collapsed node can be
// returned although it is not a row. GetLastVisibleChildNode does ask, through IsOpen.
PVirtualNode TBaseVirtualTree::GetFirstVisibleChildNode(PVirtualNode node, bool includeFiltered)
{
    return VisibleChild(node ? node : FRoot, true, includeFiltered, true);
}

PVirtualNode TBaseVirtualTree::GetLastNode(PVirtualNode node, bool considerChildrenAbove)
{
    return LastNode(node, considerChildrenAbove, true);
}

PVirtualNode TBaseVirtualTree::GetLastNodeNoInit(PVirtualNode node, bool considerChildrenAbove) const
{
    return Mutable()->LastNode(node, considerChildrenAbove, false);
}

PVirtualNode TBaseVirtualTree::GetLastChildNode(PVirtualNode node)
{
    if (!node) node = FRoot;
    PrepareChildren(node, true);
    Prepare(node->LastChild, true);
    return node->LastChild;
}

// For nodes other than the root the link counts only while vsHasChildren is set.
PVirtualNode TBaseVirtualTree::GetLastChildNodeNoInit(PVirtualNode node) const
{
    if (!node || node == FRoot) return FRoot->LastChild;
    return node->States.Contains(vsHasChildren) ? node->LastChild : nullptr;
}

PVirtualNode TBaseVirtualTree::GetLastVisibleNode(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered)
{
    return LastVisible(node, considerChildrenAbove, includeFiltered, true);
}

PVirtualNode TBaseVirtualTree::GetLastVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove,
                                                        bool includeFiltered) const
{
    return Mutable()->LastVisible(node, considerChildrenAbove, includeFiltered, false);
}

PVirtualNode TBaseVirtualTree::GetLastVisibleChildNode(PVirtualNode node, bool includeFiltered)
{
    if (!node) node = FRoot;
    Prepare(node, true);
    return IsOpen(node, includeFiltered) ? VisibleChild(node, false, includeFiltered, true) : nullptr;
}

PVirtualNode TBaseVirtualTree::GetLastVisibleChildNodeNoInit(PVirtualNode node, bool includeFiltered) const
{
    if (!node) node = FRoot;
    return IsOpen(node, includeFiltered) ? Mutable()->VisibleChild(node, false, includeFiltered, false) : nullptr;
}

PVirtualNode TBaseVirtualTree::GetNextNode(PVirtualNode node, bool considerChildrenAbove)
{
    return NextNode(node, considerChildrenAbove, true);
}

PVirtualNode TBaseVirtualTree::GetNextNodeNoInit(PVirtualNode node, bool considerChildrenAbove) const
{
    return Mutable()->NextNode(node, considerChildrenAbove, false);
}

PVirtualNode TBaseVirtualTree::GetNextInitializedNode(PVirtualNode node, bool considerChildrenAbove)
{
    // The step comes before the test, so the given node is never returned even when it is
    // initialized. Null ends the loop at once.
    do
        node = GetNextNodeNoInit(node, considerChildrenAbove);
    while (node && !node->States.Contains(vsInitialized));
    return node;
}

// Null or the root starts the search at the first node, which is how GetFirstSelectedNode uses it.
// The search runs without init to leave the nodes it passes untouched, and only the hit is
// initialized.
PVirtualNode TBaseVirtualTree::GetNextSelectedNode(PVirtualNode node, bool considerChildrenAbove)
{
    if (FSelectionCount < 1) return nullptr;
    node = !node || node == FRoot ? GetFirstNodeNoInit(considerChildrenAbove)
                                  : GetNextNodeNoInit(node, considerChildrenAbove);
    while (node && !node->States.Contains(vsSelected)) node = GetNextNodeNoInit(node, considerChildrenAbove);
    Prepare(node, true);
    return node;
}

// Works like the selection walk, but the node found is not initialized. Without a pending cut or
// copy it returns at once and saves a walk over the whole tree.
PVirtualNode TBaseVirtualTree::GetNextCutCopyNode(PVirtualNode node, bool considerChildrenAbove)
{
    if (!ContainsAny(States(), {tsCutPending, tsCopyPending})) return nullptr;
    node = !node || node == FRoot ? GetFirstNodeNoInit(considerChildrenAbove)
                                  : GetNextNodeNoInit(node, considerChildrenAbove);
    while (node && !node->States.Contains(vsCutOrCopy)) node = GetNextNodeNoInit(node, considerChildrenAbove);
    return node;
}

PVirtualNode TBaseVirtualTree::GetNextSiblingNode(PVirtualNode node)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    Prepare(node->NextSibling, true);
    return node->NextSibling;
}

PVirtualNode TBaseVirtualTree::GetNextVisibleNode(PVirtualNode node, bool considerChildrenAbove)
{
    return NextVisible(node, considerChildrenAbove, true);
}

PVirtualNode TBaseVirtualTree::GetNextVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove) const
{
    return Mutable()->NextVisible(node, considerChildrenAbove, false);
}

PVirtualNode TBaseVirtualTree::GetNextVisibleSiblingNode(PVirtualNode node, bool includeFiltered)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    return VisibleSibling(node, true, includeFiltered, true);
}

PVirtualNode TBaseVirtualTree::GetPreviousNode(PVirtualNode node, bool considerChildrenAbove)
{
    return PreviousNode(node, considerChildrenAbove, true);
}

PVirtualNode TBaseVirtualTree::GetPreviousNodeNoInit(PVirtualNode node, bool considerChildrenAbove) const
{
    return Mutable()->PreviousNode(node, considerChildrenAbove, false);
}

PVirtualNode TBaseVirtualTree::GetPreviousSiblingNode(PVirtualNode node)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    Prepare(node->PrevSibling, true);
    return node->PrevSibling;
}

PVirtualNode TBaseVirtualTree::GetPreviousVisibleNode(PVirtualNode node, bool considerChildrenAbove)
{
    return PreviousVisible(node, considerChildrenAbove, true);
}

PVirtualNode TBaseVirtualTree::GetPreviousVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove) const
{
    return Mutable()->PreviousVisible(node, considerChildrenAbove, false);
}

PVirtualNode TBaseVirtualTree::GetPreviousVisibleSiblingNode(PVirtualNode node, bool includeFiltered)
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    return VisibleSibling(node, false, includeFiltered, true);
}

PVirtualNode TBaseVirtualTree::GetPreviousVisibleSiblingNodeNoInit(PVirtualNode node, bool includeFiltered) const
{
    if (!node) return nullptr;
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    return Mutable()->VisibleSibling(node, false, includeFiltered, false);
}

// --- Positions -------------------------------------------------------------------------------------------

PVirtualNode TBaseVirtualTree::GetNodeAt(int32_t x, int32_t y)
{
    int32_t nodeTop = 0;
    return GetNodeAt(x, y, true, nodeTop);
}

// Finds the row that covers a vertical position; x plays no part. With relative set, y and nodeTop
// count from the top of the client area, otherwise from the top of the tree. Below the last row
// the result is nullptr and nodeTop keeps the caller's value.
PVirtualNode TBaseVirtualTree::GetNodeAt(int32_t x, int32_t y, bool relative, int32_t& nodeTop)
{
    (void)x;
    if (y < 0) y = 0;
    // With FOffsetY at -100 and y at 5 the position in the tree is 105. With rows 20 high, the
    // walk stops at the row from 100 to 119, and nodeTop becomes 100 - 100 = 0.
    const int64_t absoluteY = relative ? int64_t{y} - FOffsetY : int64_t{y};
    PVirtualNode node = nullptr;
    uint32_t position = 0;
    // The cache only shortens the walk. Since the loop below moves forward only, the cached node
    // must begin at or above the wanted position, and position must be its top.
    if (States().Contains(tsUseCache)) node = FindInPositionCache(static_cast<uint32_t>(absoluteY), position);
    if (!node) {
        node = GetFirstVisibleNodeNoInit(nullptr, true);
        position = 0;
    }
    int64_t top = position;
    while (node) {
        const int64_t height = GetNodeHeight(node);
        // A row covers its top but not its lower edge: with rows 20 high, position 20 belongs to
        // the second row.
        if (absoluteY < top + height) break;
        top += height;
        node = GetNextVisibleNodeNoInit(node, true);
    }
    if (node) nodeTop = static_cast<int32_t>(relative ? top + FOffsetY : top);
    return node;
}

PVirtualNode TBaseVirtualTree::GetTopNode()
{
    int32_t nodeTop = 0;
    return GetNodeAt(0, 0, true, nodeTop);
}

// Gives nullptr when the rows end above the lower edge of the client area.
PVirtualNode TBaseVirtualTree::GetBottomNode()
{
    return GetNodeAt(0, ClientHeight() - 1);
}

// Counts the ancestors below the root, so a top-level node has level 0 and its child level 1. Null
// and the root also give 0.
uint32_t TBaseVirtualTree::GetNodeLevel(PVirtualNode node) const
{
    uint32_t level = 0;
    if (!node || node == FRoot) return level;
    for (PVirtualNode run = node->Parent; run != FRoot; run = run->Parent) ++level;
    return level;
}

// Returns the root, not nullptr, when no ancestor qualifies, so callers must compare the result
// with FRoot.
PVirtualNode TBaseVirtualTree::GetVisibleParent(PVirtualNode node, bool includeFiltered) const
{
    VT_ASSERT(node, "Node must not be nil.");
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    PVirtualNode run = node->Parent;
    while (run != FRoot && !(GetFullyVisible(run) && (includeFiltered || !IsEffectivelyFiltered(run))))
        run = run->Parent;
    return run;
}

bool TBaseVirtualTree::HasAsParent(PVirtualNode node, PVirtualNode potentialParent) const
{
    if (!node || !potentialParent || node == potentialParent) return false;
    // The root itself is compared before the loop ends, so it counts as an ancestor of the nodes
    // below it. The parent link of the root is not followed.
    for (PVirtualNode run = node->Parent; run; run = IsRootNode(run) ? nullptr : run->Parent)
        if (run == potentialParent) return true;
    return false;
}

// Negative means that node1 comes first, positive that node2 does. Only the sign matters: the size
// is a difference between sibling indexes, not a number of rows.
int32_t TBaseVirtualTree::CompareNodePositions(PVirtualNode node1, PVirtualNode node2, bool considerChildrenAbove) const
{
    VT_ASSERT(node1 && node2, "Nodes must never be nil.");
    if (node1 == node2) return 0;
    const bool above = ChildrenAbove(considerChildrenAbove);
    // Ancestry has to be settled first. Otherwise bringing both nodes to one level would end at
    // the same node, and the difference would be 0 for two different nodes.
    if (HasAsParent(node1, node2)) return above ? -1 : 1;
    if (HasAsParent(node2, node1)) return above ? 1 : -1;
    uint32_t level1 = GetNodeLevel(node1), level2 = GetNodeLevel(node2);
    // The deeper node climbs to the level of the other, then both climb together until they share
    // a parent. Their ancestors there are siblings, so Index decides: 2 against 5 gives -3.
    for (; level1 > level2; --level1) node1 = node1->Parent;
    for (; level2 > level1; --level2) node2 = node2->Parent;
    while (node1->Parent != node2->Parent) {
        node1 = node1->Parent;
        node2 = node2->Parent;
    }
    const int64_t difference = int64_t{node1->Index} - int64_t{node2->Index};
    return static_cast<int32_t>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}

// Positive when node2 lies deeper: levels 1 and 3 give 2.
int32_t TBaseVirtualTree::CountLevelDifference(PVirtualNode node1, PVirtualNode node2) const
{
    VT_ASSERT(node1 && node2, "Both nodes must be Assigned.");
    return static_cast<int32_t>(GetNodeLevel(node2)) - static_cast<int32_t>(GetNodeLevel(node1));
}

// Gives the rectangle of a row or cell in client coordinates, or just that of its text with
// textOnly. A node that is not a row gives an all-zero rectangle. The vertical place is the sum of
// the heights of the rows before it, so the cost grows with the distance from the cached start.
RECT TBaseVirtualTree::GetDisplayRect(PVirtualNode node, TColumnIndex column, bool textOnly, bool unclipped,
                                      bool applyCellContentMargin)
{
    VT_ASSERT(node, "Node must not be nil.");
    VT_ASSERT(node != FRoot, "Node must not be the hidden root node.");
    Prepare(node, true);
    RECT result{};
    if (!IsVisibleRow(node)) return result;
    const bool mainColumnHit = column == FHeader->MainColumn();
    const int32_t indent = mainColumnHit ? static_cast<int32_t>(GetNodeLevel(node) * FIndent) : 0;

    int64_t top = 0;
    PVirtualNode run = nullptr;
    uint32_t cached = 0;
    // The cached node must not come after the wanted one, as the walk below goes forward only and
    // adds up heights until it meets the node.
    if (States().Contains(tsUseCache)) run = FindInPositionCache(node, cached);
    if (run) {
        top = cached;
    } else {
        run = GetFirstVisibleNodeNoInit(nullptr, true);
    }
    for (; run && run != node; run = GetNextVisibleNodeNoInit(run, true)) top += GetNodeHeight(run);

    result.left = 0;
    result.right = std::max(FRangeX, ClientWidth());
    result.top = static_cast<LONG>(top);
    result.bottom = static_cast<LONG>(top + GetNodeHeight(node));
    const TVirtualTreeColumns& columns = FHeader->Columns();
    if (column <= NoColumn) {
        // A rectangle for the whole row moves with horizontal scrolling; the column bounds get
        // only the vertical shift.
        OffsetRect(&result, -FEffectiveOffsetX, FOffsetY);
    } else {
        int32_t left = 0, right = 0;
        columns.GetColumnBounds(column, left, right);
        result.left = left;
        result.right = right - 1;
        OffsetRect(&result, 0, FOffsetY);
    }
    if (!textOnly) return result;

    // The space before the text adds up from here. With FMargin 4, FIndent 18 and level 2 the
    // start is 40; toShowRoot makes it 58, and a check image 16 wide makes it 76.
    int32_t offset = FMargin + indent;
    if (mainColumnHit) {
        if (FOptions->PaintOptions().Contains(toShowRoot)) offset += static_cast<int32_t>(FIndent);
        if (FOptions->MiscOptions().Contains(toCheckSupport) && FCheckImages && node->CheckType != ctNone)
            offset += FCheckImages->Width() + 2;
    }
    if (FStateImages && HasImage(node, ikState, column)) offset += FStateImages->Width() + 2;
    if (FImages && HasImage(node, ikNormal, column)) offset += FImages->Width() + 2;

    const bool validColumn = columns.IsValidColumn(column);
    const bool rightToLeft = (validColumn ? columns.ColumnBiDiMode(column) : BiDiMode()) != bdLeftToRight;
    TAlignment alignment = validColumn ? columns.ColumnAlignment(column) : FAlignment;
    // In right-to-left layout the indent and images lie on the right, so the offset comes off that
    // side, and left and right alignment change places. Centred text stays centred.
    if (rightToLeft) {
        result.right -= offset;
        if (alignment == taLeftJustify)
            alignment = taRightJustify;
        else if (alignment == taRightJustify)
            alignment = taLeftJustify;
    } else {
        result.left += offset;
    }
    const int32_t textWidth = GetNodeContentWidth(node, column);
    // This comes after the offset and before the text is aligned, so that any margin taken off the
    // rectangle counts in the fit.
    if (applyCellContentMargin) DoBeforeCellPaint(Canvas(), node, column, cpmGetContentMargin, result, result);

    const auto centre = [&] {
        // left must be set first, as it still needs the old right. From 40 to 140 with a text
        // width of 60 the result is 60 to 120.
        result.left = (result.left + result.right - textWidth) / 2;
        result.right = result.left + textWidth;
    };
    if (!unclipped) {
        // Clipped text that does not fit keeps the whole remaining cell, whatever its alignment.
        if (textWidth < result.right - result.left) {
            switch (alignment) {
            case taLeftJustify: result.right = result.left + textWidth; break;
            case taRightJustify: result.left = result.right - textWidth; break;
            case taCenter: centre(); break;
            }
        }
        return result;
    }
    // Text wider than the cell is anchored at the side where reading starts, so it runs out past
    // the other side only.
    if (result.right - result.left < textWidth - 1) alignment = rightToLeft ? taRightJustify : taLeftJustify;
    TEXTMETRICA metrics{};
    // The text height is measured on a screen device context with the tree's font. The old font
    // has to be selected back before the context is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int32_t fontHeight = std::min<int32_t>(metrics.tmHeight, static_cast<int32_t>(GetNodeHeight(node)));
    const int32_t height = result.bottom - result.top;
    // The rectangle starts out as high as the node and the font height is capped at that, so this
    // applies only if the margin step made it lower. The growth is rounded up: 16 in 13 adds 2
    // above and below.
    if (fontHeight > height) {
        const int32_t grow = (fontHeight - height + 1) / 2;
        result.top -= grow;
        result.bottom += grow;
    }
    switch (alignment) {
    case taRightJustify: result.left = result.right - textWidth; break;
    case taCenter: centre(); break;
    case taLeftJustify: result.right = result.left + textWidth - 1; break;
    }
    return result;
}
