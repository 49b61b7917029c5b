// Heights, visibility and the totals carried up the tree; linking, unlinking and moving nodes.
#include "TreeTestSupport.h"

#include <stdexcept>

namespace {

// A top-level node with two expanded children of three children each, all expanded.
PVirtualNode BuildBranch(TTestTree& tree)
{
    tree.SetRootNodeCount(3);
    PVirtualNode branch = tree.Root()->FirstChild;
    tree.SetChildCount(branch, 2);
    for (PVirtualNode child = branch->FirstChild; child; child = child->NextSibling) {
        tree.SetChildCount(child, 3);
        tree.ToggleNode(child);
    }
    tree.ToggleNode(branch);
    return branch;
}

TEST(HeightsTest, HidingAndShowingMovesTotalsAndRows)
{
    TTestTree tree;
    PVirtualNode branch = BuildBranch(tree);
    ASSERT_EQ(tree.VisibleCount(), 11u);
    const uint32_t rootTotal = tree.Root()->TotalHeight;
    const uint32_t branchTotal = branch->TotalHeight;
    EXPECT_EQ(branchTotal, 9u * 18);
    tree.SetNodeVisible(branch, false);
    EXPECT_EQ(tree.Root()->TotalHeight, rootTotal - branchTotal);
    EXPECT_EQ(tree.VisibleCount(), 2u);
    EXPECT_FALSE(tree.NodeVisible(branch));
    EXPECT_CONSISTENT(tree);

    // Changes inside the hidden branch are kept by the branch and reach the root only when the
    // branch is shown again.
    tree.SetNodeHeight(branch->FirstChild->FirstChild, 40);
    tree.AddChild(branch->LastChild);
    EXPECT_EQ(tree.Root()->TotalHeight, rootTotal - branchTotal);
    EXPECT_CONSISTENT(tree);
    tree.SetNodeVisible(branch, true);
    EXPECT_EQ(tree.Root()->TotalHeight, rootTotal + 22 + 18);
    EXPECT_EQ(tree.VisibleCount(), 12u);
    EXPECT_CONSISTENT(tree);

    EXPECT_THROW(tree.SetNodeVisible(nullptr, false), EAssertionFailed);
    EXPECT_THROW(tree.SetNodeVisible(tree.Root(), false), EAssertionFailed);
}

TEST(HeightsTest, HidingTheOnlyShownChildFlagsTheParent)
{
    TTestTree tree;
    tree.SetRootNodeCount(1);
    PVirtualNode parent = tree.Root()->FirstChild;
    tree.SetChildCount(parent, 2);
    tree.ToggleNode(parent);
    tree.SetNodeVisible(parent->FirstChild, false);
    EXPECT_FALSE(parent->States.Contains(vsAllChildrenHidden));
    tree.SetNodeVisible(parent->LastChild, false);
    EXPECT_TRUE(parent->States.Contains(vsAllChildrenHidden));
    tree.SetNodeVisible(parent->LastChild, true);
    EXPECT_FALSE(parent->States.Contains(vsAllChildrenHidden));

    // Inside a bracket the flag follows at the end.
    tree.BeginUpdate();
    tree.SetNodeVisible(parent->LastChild, false);
    EXPECT_TRUE(tree.States().Contains(tsUpdateHiddenChildrenNeeded));
    tree.EndUpdate();
    EXPECT_TRUE(parent->States.Contains(vsAllChildrenHidden));
    EXPECT_FALSE(tree.States().Contains(tsUpdateHiddenChildrenNeeded));
    EXPECT_CONSISTENT(tree);
}

TEST(HeightsTest, DefaultNodeHeight)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    tree.SetDefaultNodeHeight(30);
    EXPECT_EQ(tree.Root()->TotalHeight, 30u + 2 * 18);   // existing nodes keep their height
    EXPECT_EQ(tree.Root()->NodeHeight, 30u);
    EXPECT_TRUE(tree.States().Contains(tsNeedScale));
    tree.AddChild(nullptr);
    EXPECT_EQ(tree.Root()->LastChild->NodeHeight, 30u);
    tree.SetDefaultNodeHeight(0);
    EXPECT_EQ(tree.DefaultNodeHeight(), 18u);
    // A row holds its height in 16 bits: a larger default is the largest row.
    tree.SetDefaultNodeHeight(70000);
    EXPECT_EQ(tree.DefaultNodeHeight(), 65535u);
    PVirtualNode tall = tree.AddChild(nullptr);
    EXPECT_EQ(tall->NodeHeight, 65535u);
    EXPECT_EQ(tall->TotalHeight, 65535u);
    EXPECT_CONSISTENT(tree);
    tree.SetDefaultNodeHeight(18);
    tree.Clear();
    EXPECT_EQ(tree.Root()->TotalHeight, 18u);
    EXPECT_EQ(tree.Root()->TotalCount, 1u);
    EXPECT_CONSISTENT(tree);
}

TEST(HeightsTest, MeasuredOnceAndCarriedUp)
{
    TTestTree tree;
    PVirtualNode branch = BuildBranch(tree);
    std::map<PVirtualNode, int> measured;
    tree.OnMeasureItem = [&](TBaseVirtualTree*, TCanvas*, PVirtualNode node, int32_t& height) {
        ++measured[node];
        height = 25;
    };
    PVirtualNode leaf = branch->FirstChild->LastChild;
    EXPECT_EQ(tree.GetNodeHeight(leaf), 18u);   // without toVariableNodeHeight: as it is
    tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toVariableNodeHeight});
    EXPECT_EQ(tree.GetNodeHeight(leaf), 25u);
    EXPECT_EQ(tree.GetNodeHeight(leaf), 25u);
    EXPECT_EQ(measured[leaf], 1);
    EXPECT_EQ(branch->TotalHeight, 9u * 18 + 7);
    EXPECT_EQ(tree.GetNodeHeight(nullptr), 0u);
    EXPECT_EQ(tree.GetNodeHeight(tree.Root()), 0u);
    tree.ReinitNode(leaf, false);   // forgets the measurement
    tree.GetNodeHeight(leaf);
    EXPECT_EQ(measured[leaf], 2);

    // Below a collapsed node the change stays in the collapsed node's own subtree.
    tree.ToggleNode(branch->LastChild);
    const uint32_t rootTotal = tree.Root()->TotalHeight;
    tree.SetNodeHeight(branch->LastChild->FirstChild, 50);
    EXPECT_EQ(tree.Root()->TotalHeight, rootTotal);
    EXPECT_CONSISTENT(tree);
}

TEST(HeightsTest, ChildCountGrowsAndShrinksAnExpandedNode)
{
    TTestTree tree;
    PVirtualNode branch = BuildBranch(tree);
    PVirtualNode child = branch->FirstChild;
    tree.SetChildCount(child, 10);
    EXPECT_EQ(tree.VisibleCount(), 18u);
    EXPECT_CONSISTENT(tree);
    tree.SetChildCount(child, 1);
    EXPECT_EQ(tree.VisibleCount(), 9u);
    EXPECT_CONSISTENT(tree);
    tree.SetChildCount(child, 0);
    EXPECT_FALSE(child->States.Contains(vsExpanded));
    EXPECT_EQ(tree.VisibleCount(), 8u);
    EXPECT_CONSISTENT(tree);
}

// Unlinking the only child of an expanded node collapses the parent; the rows of the child and
// of its shown descendants still leave the count.
TEST(LinksTest, UnlinkingTheOnlyChildOfAnExpandedNode)
{
    for (bool move : {false, true}) {
        TTestTree tree;
        tree.SetRootNodeCount(2);
        PVirtualNode parent = tree.Root()->FirstChild;
        tree.SetChildCount(parent, 1);
        PVirtualNode only = parent->FirstChild;
        tree.SetChildCount(only, 4);
        tree.ToggleNode(only);
        tree.ToggleNode(parent);
        ASSERT_EQ(tree.VisibleCount(), 7u);
        if (move)
            tree.MoveTo(only, tree.Root()->LastChild, amAddChildLast, false);
        else
            tree.DeleteNode(only);
        EXPECT_FALSE(parent->States.ContainsAny({vsExpanded, vsHasChildren}));
        EXPECT_EQ(tree.VisibleCount(), 2u) << (move ? "moved" : "deleted");
        EXPECT_CONSISTENT(tree);
    }
}

TEST(LinksTest, MovesWithinATree)
{
    struct {
        const char* what;
        int source;   // index of a top-level node
        int target;   // index of a top-level node, -1 for nil
        TVTNodeAttachMode mode;
        bool childrenOnly;
        std::vector<int> order;   // the original indexes of the top-level nodes afterwards
    } const cases[] = {
        {"before its own next sibling", 1, 2, amInsertBefore, false, {0, 1, 2, 3}},
        {"after its next sibling: a swap", 1, 2, amInsertAfter, false, {0, 2, 1, 3}},
        {"first child of the root", 3, -1, amAddChildFirst, false, {3, 0, 1, 2}},
        {"before the first node", 2, 0, amInsertBefore, false, {2, 0, 1, 3}},
        {"after the last node", 0, 3, amInsertAfter, false, {1, 2, 3, 0}},
        {"into another node", 2, 0, amAddChildLast, false, {0, 1, 3}},
    };
    for (const auto& c : cases) {
        TTestTree tree;
        tree.SetRootNodeCount(4);
        std::vector<PVirtualNode> top;
        for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling) top.push_back(node);
        int moved = 0;
        tree.OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode) { ++moved; };
        tree.MoveTo(top[static_cast<size_t>(c.source)], c.target < 0 ? nullptr : top[static_cast<size_t>(c.target)],
                    c.mode, c.childrenOnly);
        std::vector<int> order;
        for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling)
            order.push_back(static_cast<int>(std::find(top.begin(), top.end(), node) - top.begin()));
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(moved, 1) << c.what;
        EXPECT_CONSISTENT(tree);
    }
}

// A report that raises stops a move of the children halfway: the children left behind and those
// that arrived are numbered from 0 again, whichever end the move took them from.
TEST(LinksTest, AChildrenMoveThatAReportStopsLeavesEveryParentNumbered)
{
    for (TVTNodeAttachMode mode : {amAddChildFirst, amAddChildLast, amInsertBefore, amInsertAfter}) {
        TTestTree tree;
        PVirtualNode branch = BuildBranch(tree);
        PVirtualNode target = tree.Root()->LastChild;
        tree.OnNodeMoved = [](TBaseVirtualTree*, PVirtualNode) { throw std::runtime_error("the report raised"); };
        EXPECT_THROW(tree.MoveTo(branch, target, mode, true), std::runtime_error) << static_cast<int>(mode);
        EXPECT_EQ(branch->ChildCount, 1u) << static_cast<int>(mode);
        EXPECT_EQ(branch->FirstChild->Index, 0u) << static_cast<int>(mode);
        EXPECT_CONSISTENT(tree);
    }
}

TEST(LinksTest, MovingChildrenAndRefusedMoves)
{
    TTestTree tree;
    PVirtualNode branch = BuildBranch(tree);
    std::vector<PVirtualNode> children{branch->FirstChild, branch->LastChild};

    // Into its own subtree: refused with the error, nothing changed.
    try {
        tree.MoveTo(branch, branch->FirstChild->FirstChild, amInsertAfter, false);
        FAIL() << "moved a node below itself";
    } catch (const EVirtualTreeError& e) {
        EXPECT_EQ(e.Message(), "Target node cannot be a child node of the node to be moved.");
        EXPECT_EQ(e.HelpContext(), 2001);
    }
    EXPECT_EQ(branch->FirstChild, children[0]);
    EXPECT_CONSISTENT(tree);

    // A handler may refuse; the tree stays as it was.
    tree.OnNodeMoving = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, bool& allowed) { allowed = false; };
    tree.MoveTo(branch, nullptr, amAddChildLast, false);
    EXPECT_EQ(tree.Root()->FirstChild, branch);
    tree.OnNodeMoving = nullptr;

    // The children after the node itself, each right after it: they end up reversed.
    tree.MoveTo(branch, branch, amInsertAfter, true);
    EXPECT_EQ(branch->ChildCount, 0u);
    EXPECT_EQ(branch->NextSibling, children[1]);
    EXPECT_EQ(children[1]->NextSibling, children[0]);
    EXPECT_EQ(children[0]->Index, 2u);
    EXPECT_EQ(tree.VisibleCount(), 11u);
    EXPECT_CONSISTENT(tree);

    // Into a collapsed node: the rows go, the totals stay right.
    PVirtualNode collapsed = tree.Root()->LastChild;
    tree.SetChildCount(collapsed, 1);
    tree.MoveTo(children[1], collapsed, amAddChildFirst, false);
    EXPECT_EQ(collapsed->FirstChild, children[1]);
    EXPECT_EQ(tree.VisibleCount(), 7u);
    EXPECT_CONSISTENT(tree);

    // Read-only trees do not move.
    tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    EXPECT_FALSE(tree.MoveTo(children[0], nullptr, amAddChildFirst, false));
    EXPECT_NE(tree.Root()->FirstChild, children[0]);
}

TEST(LinksTest, MovingIntoAnotherTreeTakesItsLayout)
{
    TTestTree source, target;
    source.SetNodeDataSize(4);
    target.SetNodeDataSize(32);
    PVirtualNode branch = BuildBranch(source);
    *source.GetNodeData<uint32_t>(branch) = 0xCAFE;
    target.SetRootNodeCount(2);
    std::vector<PVirtualNode> arrived;
    source.OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode node) { arrived.push_back(node); };
    source.MoveTo(branch, target.Root()->FirstChild, amInsertAfter, false);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(OwnerTreeOfNode(arrived[0]), &target);
    EXPECT_EQ(source.RootNodeCount(), 2u);
    EXPECT_EQ(target.RootNodeCount(), 3u);
    EXPECT_EQ(target.Root()->TotalCount, 1u + 2 + 9);
    EXPECT_EQ(arrived[0]->Index, 1u);
    EXPECT_CONSISTENT(source);
    EXPECT_CONSISTENT(target);

    // A read-only tree takes no nodes: the move answers False and changes neither tree.
    target.TreeOptions().SetMiscOptions(target.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    EXPECT_FALSE(source.MoveTo(source.Root()->FirstChild, target.Root()->FirstChild, amAddChildLast, false));
    EXPECT_EQ(source.RootNodeCount(), 2u);
    EXPECT_EQ(target.Root()->TotalCount, 1u + 2 + 9);
    EXPECT_CONSISTENT(target);
}

TEST(LinksTest, ConnectingKeepsFlagsAndCountsOfTheParent)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    PVirtualNode parent = tree.Root()->FirstChild;
    PVirtualNode mover = tree.Root()->LastChild;
    tree.SetNodeVisible(mover, false);
    tree.MoveTo(mover, parent, amAddChildLast, false);   // a hidden only child: all children hidden
    EXPECT_TRUE(parent->States.Contains(vsAllChildrenHidden));
    EXPECT_TRUE(parent->States.Contains(vsHasChildren));
    EXPECT_CONSISTENT(tree);
    tree.SetNodeVisible(mover, true);
    EXPECT_FALSE(parent->States.Contains(vsAllChildrenHidden));
    tree.MoveTo(mover, nullptr, amAddChildLast, false);
    EXPECT_FALSE(parent->States.Contains(vsHasChildren));
    EXPECT_CONSISTENT(tree);
    EXPECT_THROW(tree.InternalDisconnectNode(tree.Root(), false), EAssertionFailed);
}

TEST(LinksTest, TotalsRecomputedFromScratch)
{
    TTestTree tree;
    PVirtualNode branch = BuildBranch(tree);
    tree.SetNodeHeight(branch->FirstChild->FirstChild, 33);
    const uint32_t count = branch->TotalCount, height = branch->TotalHeight;
    branch->TotalCount = 0;
    branch->TotalHeight = 0;
    branch->FirstChild->TotalHeight = 1;
    tree.FixupTotalCount(branch);
    tree.FixupTotalHeight(branch);
    EXPECT_EQ(branch->TotalCount, count);
    EXPECT_EQ(branch->TotalHeight, height);
    EXPECT_CONSISTENT(tree);
}

} // namespace
