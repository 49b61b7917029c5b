/*
 * Walks a tree's node records over their parent, child and sibling links and recomputes what the
 * control stores: counts, heights, rows, selection and cache entries. TreeIsConsistent takes its
 * nodes from AllNodes and its rows from VisibleRows, then compares each stored value with the
 * recomputed one. The stack walks start at LastChild and go back over PrevSibling, while the
 * checker goes forward from FirstChild, so both directions of the links are used. SetFiltered and
 * BuildShape change the tree, and BuildShape needs SetFiltered to keep its totals right.
 */
#include "TreeTestSupport.h"

#include <algorithm>
#include <sstream>

namespace {

// The paint option overrides the flag: while toShowHiddenNodes is on, a node marked vsFiltered
// counts as unfiltered.
bool Filtered(TBaseVirtualTree& tree, PVirtualNode node)
{
    return node->States.Contains(vsFiltered) && !tree.TreeOptions().PaintOptions().Contains(toShowHiddenNodes);
}

// Looks at the node's own flags, not at its ancestors. CollectRows makes up for that by descending
// only through shown, expanded nodes.
bool Shown(TBaseVirtualTree& tree, PVirtualNode node)
{
    return node->States.Contains(vsVisible) && !Filtered(tree, node);
}

// Appends the rows below parent, which is not a row itself and whose own vsExpanded is not asked.
void CollectRows(TBaseVirtualTree& tree, PVirtualNode parent, bool childrenAbove, std::vector<PVirtualNode>& rows)
{
    // Iterative, so that deep chains need no stack: (node, its children done).
    std::vector<std::pair<PVirtualNode, bool>> pending;
    // Pushed last to first, so that the first child is on top of the stack and comes off first.
    for (PVirtualNode child = parent->LastChild; child; child = child->PrevSibling)
        if (Shown(tree, child)) pending.emplace_back(child, false);
    while (!pending.empty()) {
        auto [node, childrenDone] = pending.back();
        pending.pop_back();
        const bool open = node->States.Contains(vsExpanded);
        // With children above, a node is popped twice. The first time it goes back marked as done
        // with its shown children on top, so they are all output before it; the second time it
        // becomes a row.
        if (childrenAbove && !childrenDone) {
            pending.emplace_back(node, true);
            if (open)
                for (PVirtualNode child = node->LastChild; child; child = child->PrevSibling)
                    if (Shown(tree, child)) pending.emplace_back(child, false);
            continue;
        }
        rows.push_back(node);
        if (!childrenAbove && open)
            for (PVirtualNode child = node->LastChild; child; child = child->PrevSibling)
                if (Shown(tree, child)) pending.emplace_back(child, false);
    }
}

} // namespace

// Takes hidden, filtered and collapsed nodes too, but not the root. A tree without nodes gives an
// empty list.
std::vector<PVirtualNode> AllNodes(TBaseVirtualTree& tree)
{
    std::vector<PVirtualNode> nodes;
    std::vector<PVirtualNode> pending;
    for (PVirtualNode child = tree.Root()->LastChild; child; child = child->PrevSibling) pending.push_back(child);
    while (!pending.empty()) {
        PVirtualNode node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        // The children land on top of the node's waiting siblings, so a whole subtree is finished
        // before the next sibling.
        for (PVirtualNode child = node->LastChild; child; child = child->PrevSibling) pending.push_back(child);
    }
    return nodes;
}

// A node goes back on the stack below its children and is output at its second pop: A with A0 and
// A1, where A1 has A1a, gives A0 A1a A1 A.
std::vector<PVirtualNode> AllNodesChildrenFirst(TBaseVirtualTree& tree)
{
    std::vector<PVirtualNode> nodes;
    std::vector<std::pair<PVirtualNode, bool>> pending;
    for (PVirtualNode child = tree.Root()->LastChild; child; child = child->PrevSibling) pending.emplace_back(child, false);
    while (!pending.empty()) {
        auto [node, childrenDone] = pending.back();
        pending.pop_back();
        if (childrenDone) {
            nodes.push_back(node);
            continue;
        }
        pending.emplace_back(node, true);
        for (PVirtualNode child = node->LastChild; child; child = child->PrevSibling) pending.emplace_back(child, false);
    }
    return nodes;
}

// Recurses once per level, so it suits shallow trees. Each node's data must have room for an
// int32_t.
std::string NumberRows(TBaseVirtualTree& tree, PVirtualNode parent)
{
    std::string text;
    for (PVirtualNode node = (parent ? parent : tree.Root())->FirstChild; node; node = node->NextSibling) {
        text += (text.empty() ? "" : " ") + std::to_string(*tree.GetNodeData<int32_t>(node));
        if (node->FirstChild) text += "(" + NumberRows(tree, node) + ")";
    }
    return text;
}

void SetFiltered(TBaseVirtualTree& tree, PVirtualNode node, bool filtered)
{
    TCustomVirtualTreeOptions& options = tree.TreeOptions();
    // A copy, since the option set itself is changed twice before it is put back.
    const TVTPaintOptions before = options.PaintOptions();
    // Switching the option back recounts the rows and the totals with the node's new state.
    options.SetPaintOptions(before + TVTPaintOptions{toShowHiddenNodes});
    // Written while the option is on, when Shown ignores the flag, so the rows do not change at
    // this moment.
    node->States.SetTo(vsFiltered, filtered);
    // Taking the option out even if it was set before forces a change, and with it the recount;
    // the last call then restores the caller's setting.
    options.SetPaintOptions(before - TVTPaintOptions{toShowHiddenNodes});
    options.SetPaintOptions(before);
}

std::map<std::string, PVirtualNode> BuildShape(TBaseVirtualTree& tree)
{
    std::map<std::string, PVirtualNode> n;
    tree.SetRootNodeCount(4);
    const char* top[] = {"A", "B", "C", "D"};
    int i = 0;
    for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling) n[top[i++]] = node;
    // The parent must already be in the map, since n[parent] would otherwise insert a null node.
    // That is why A comes before A1 and A2.
    auto children = [&](const std::string& parent, std::initializer_list<const char*> names) {
        tree.SetChildCount(n[parent], static_cast<uint32_t>(names.size()));
        PVirtualNode child = n[parent]->FirstChild;
        for (const char* name : names) {
            n[name] = child;
            child = child->NextSibling;
        }
    };
    children("A", {"A0", "A1", "A2"});
    children("A1", {"A1a"});
    children("A2", {"A2a", "A2b"});
    children("B", {"B0", "B1"});
    children("D", {"D0"});
    // New nodes are collapsed, so toggling expands them; B is left out and stays collapsed.
    for (const char* name : {"A", "A1", "A2", "D"}) tree.ToggleNode(n[name]);
    // Hidden although expanded: A1a has no hiding flag of its own and must drop out of the rows
    // through its parent.
    tree.SetNodeVisible(n["A1"], false);
    tree.SetNodeVisible(n["C"], false);
    SetFiltered(tree, n["A2b"], true);
    return n;
}

std::string ShapeName(const std::map<std::string, PVirtualNode>& n, PVirtualNode node)
{
    if (!node) return "nil";
    // Searches by pointer, so a node deleted since the map was built must not be looked up.
    for (const auto& [name, candidate] : n)
        if (candidate == node) return name;
    return "?";
}

std::vector<PVirtualNode> VisibleRows(TBaseVirtualTree& tree, bool childrenAbove)
{
    std::vector<PVirtualNode> rows;
    CollectRows(tree, tree.Root(), childrenAbove, rows);
    return rows;
}

// Goes on after a mismatch, so one run shows related errors together.
testing::AssertionResult TreeIsConsistent(TBaseVirtualTree& tree)
{
    std::ostringstream errors;
    int failures = 0;
    auto fail = [&](PVirtualNode node, const std::string& what) {
        // Counts each failure but describes the first ten, which keeps the message readable when a
        // large tree is broken.
        if (++failures <= 10) errors << "\n  node " << static_cast<const void*>(node) << ": " << what;
    };
    PVirtualNode root = tree.Root();
    std::vector<PVirtualNode> nodes = AllNodes(tree);
    // The root joins the list to have its links and totals checked too; the list's size then
    // equals the root's expected TotalCount.
    nodes.push_back(root);
    // Inside an update bracket the hidden-children flags and the selection may lag behind, so
    // their checks are left out until it closes.
    const bool bracket = tree.States().Contains(tsUpdating) || tree.States().Contains(tsUpdateHiddenChildrenNeeded);
    uint32_t selected = 0;
    for (PVirtualNode node : nodes) {
        // Both totals include the node itself. In BuildShape, A expects 1 + 1 + 2 + 3 = 7 nodes:
        // itself, A0, A1 with its child, and A2 with two.
        uint32_t count = 0, totalCount = 1, totalHeight = node->NodeHeight;
        bool anyShown = false;
        PVirtualNode previous = nullptr;
        for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) {
            if (child->Parent != node) fail(child, "parent link");
            if (child->PrevSibling != previous) fail(child, "previous sibling link");
            if (child->Index != count) fail(child, "index " + std::to_string(child->Index) + ", expected " + std::to_string(count));
            ++count;
            totalCount += child->TotalCount;
            // Hidden children still count in totalCount; height is added only for shown children
            // of an expanded node.
            if (Shown(tree, child)) {
                anyShown = true;
                if (node->States.Contains(vsExpanded)) totalHeight += child->TotalHeight;
            }
            previous = child;
        }
        if (node->LastChild != previous) fail(node, "last child link");
        if (node->ChildCount != count)
            fail(node, "child count " + std::to_string(node->ChildCount) + ", linked " + std::to_string(count));
        if (node->TotalCount != totalCount)
            fail(node, "total count " + std::to_string(node->TotalCount) + ", expected " + std::to_string(totalCount));
        if (node->TotalHeight != totalHeight)
            fail(node, "total height " + std::to_string(node->TotalHeight) + ", expected " + std::to_string(totalHeight));
        if (node != root && !bracket) {
            const bool flag = node->States.Contains(vsAllChildrenHidden);
            if (node->FirstChild && flag != !anyShown) fail(node, "all-children-hidden flag");
            if (!node->FirstChild && node->States.Contains(vsHasChildren) && flag)
                fail(node, "all-children-hidden flag on a node that will get children");
        }
        if (node != root && node->States.Contains(vsSelected)) ++selected;
        if (node != root && tree.NodeDataSize() > 0 &&
            reinterpret_cast<uintptr_t>(tree.GetNodeData(node)) % alignof(void*) != 0)
            fail(node, "user data not aligned for a pointer");
    }
    if (root->TotalCount != nodes.size()) fail(root, "root total count");

    const std::vector<PVirtualNode> rows = VisibleRows(tree, false);
    if (tree.VisibleCount() != rows.size())
        fail(root, "visible count " + std::to_string(tree.VisibleCount()) + ", rows " + std::to_string(rows.size()));

    const TNodeArray& selection = tree.Selection();
    const int32_t selectionCount = tree.SelectedCount();
    if (!bracket) {
        if (static_cast<uint32_t>(selectionCount) != selected)
            fail(root, "selection count " + std::to_string(selectionCount) + ", selected nodes " + std::to_string(selected));
        for (int32_t i = 0; i < selectionCount && i < static_cast<int32_t>(selection.size()); ++i) {
            PVirtualNode entry = selection[static_cast<size_t>(i)];
            // A node's address is even, so a set lowest bit is a mark. Such an entry is reported
            // without being dereferenced.
            if (reinterpret_cast<uintptr_t>(entry) & 1) fail(entry, "marked selection entry outside a bracket");
            else if (!entry->States.Contains(vsSelected)) fail(entry, "selection entry without vsSelected");
            // The order must be strictly ascending, so a node entered twice fails as well.
            if (i > 0 && reinterpret_cast<uintptr_t>(selection[static_cast<size_t>(i - 1)]) >= reinterpret_cast<uintptr_t>(entry))
                fail(entry, "selection not sorted by address");
        }
    }

    if (tree.States().Contains(tsUseCache)) {
        const bool above = tree.TreeOptions().PaintOptions().Contains(toChildrenAbove);
        const std::vector<PVirtualNode> order = VisibleRows(tree, above);
        const TCache& cache = tree.PositionCache();
        // One entry per started block of CacheThreshold rows, rounded up: a full block needs one
        // entry, one row more needs two, no rows need none.
        if (cache.size() != (order.size() + CacheThreshold - 1) / CacheThreshold) fail(root, "cache length");
        uint64_t top = 0;
        for (size_t i = 0, entry = 0; i < order.size() && entry < cache.size(); ++i) {
            if (i % CacheThreshold == 0) {
                if (cache[entry].Node != order[i] || cache[entry].AbsoluteTop != top)
                    fail(order[i], "cache entry " + std::to_string(entry));
                ++entry;
            }
            // The node's own height, not TotalHeight, because its shown children are rows of their
            // own in this list.
            top += order[i]->NodeHeight;
        }
    }
    if (failures == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << failures << " inconsistencies:" << errors.str();
}

// Tests the condition first, so one that already holds returns true without running any message.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Application->ProcessMessages();
        // Sleeps until a message arrives, at most 5 ms, so the loop does not spin and still
        // notices a condition that changes without a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}
