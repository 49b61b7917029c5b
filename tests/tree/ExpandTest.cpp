// Whole subtrees expanded and collapsed, repaint requests for rows and columns, and the marks of a
// pending cut or copy.
#include "TreeTestSupport.h"

namespace {

// Three levels of two children each, asked for on demand.
class ExpandTest : public TreeWindowFixture {
protected:
    // The handlers are set before SetRootNodeCount, so the nodes created on demand later find them
    // in place.
    void SetUp() override
    {
        TreeWindowFixture::SetUp();
        Tree->OnInitNode = [this](TBaseVirtualTree*, PVirtualNode, PVirtualNode node, TVirtualNodeInitStates& states) {
            // Levels count from 0 at the top, so levels 0 and 1 have children and level 2 holds
            // the leaves: 2 + 4 + 8 = 14 nodes.
            if (Tree->GetNodeLevel(node) < 2) states.Include(ivsHasChildren);
        };
        Tree->OnInitChildren = [](TBaseVirtualTree*, PVirtualNode, uint32_t& count) { count = 2; };
        Tree->OnExpanding = [this](TBaseVirtualTree*, PVirtualNode, bool&) { ++Expanding; };
        Tree->OnExpanded = [this](TBaseVirtualTree*, PVirtualNode) { ++Expanded; };
        Tree->OnFreeNode = [this](TBaseVirtualTree*, PVirtualNode node) { Freed.push_back(node); };
        Tree->SetRootNodeCount(2);
    }
    // Deletes the tree while Freed still exists, since OnFreeNode appends to it, and then goes on
    // with FormFixture directly rather than with TreeWindowFixture.
    void TearDown() override
    {
        delete Tree;
        FormFixture::TearDown();
    }
    // Puts the tree in the state of a pending cut or copy without using the clipboard: the flag
    // goes straight into the nodes, then the tree itself is told through DoStateChange.
    void Mark(std::initializer_list<PVirtualNode> nodes, TVirtualTreeState pending)
    {
        for (PVirtualNode node : nodes) node->States.Include(vsCutOrCopy);
        Tree->DoStateChange({pending});
    }
    // Tells whether any part of the rectangle waits to be repainted. A true result proves no more
    // than an overlap, while a false one proves that the whole rectangle is untouched.
    bool Invalid(const RECT& r)
    {
        // GetUpdateRgn copies into a region that must already exist, hence the empty one made here
        // and deleted below.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(Tree->Handle(), region, FALSE);
        const bool result = RectInRegion(region, &r) != 0;
        DeleteObject(region);
        return result;
    }

    int32_t Expanding = 0;
    int32_t Expanded = 0;
    std::vector<PVirtualNode> Freed;
};

TEST_F(ExpandTest, FullExpandCreatesAndExpandsTheWholeTree)
{
    Tree->FullExpand();
    // The root counts itself: 14 nodes and the root make 15, while VisibleCount leaves the root
    // out.
    EXPECT_EQ(Tree->Root()->TotalCount, 15u);
    EXPECT_EQ(Tree->VisibleCount(), 14u);
    EXPECT_EQ(Expanded, 14) << "every node, leaves too";
    EXPECT_EQ(Expanding, 14);
    // The state flag and the update lock must both be back where they were once the call returns.
    EXPECT_FALSE(Tree->States().Contains(tsExpanding));
    EXPECT_EQ(Tree->UpdateCount(), 0u);
    EXPECT_CONSISTENT(*Tree);
}

TEST_F(ExpandTest, FullExpandOfANodeStopsAtItsSubtree)
{
    PVirtualNode first = Tree->GetFirstNode();
    Tree->FullExpand(first);
    // One node, its two children and four grandchildren make 7 events; with the second top-level
    // node still collapsed, 7 + 1 = 8 nodes are visible.
    EXPECT_EQ(Expanded, 7);
    EXPECT_FALSE(Tree->Expanded(first->NextSibling));
    EXPECT_EQ(Tree->VisibleCount(), 8u);
    EXPECT_CONSISTENT(*Tree);
}

TEST_F(ExpandTest, FullCollapseLeavesTheNodeAndItsDescendantsCollapsed)
{
    Tree->FullExpand();
    PVirtualNode first = Tree->GetFirstNode();
    Tree->FullCollapse(first);
    // The next sibling is the first node after the subtree in tree order, so the walk covers the
    // node given and its six descendants. Leaves may keep the expanded flag, so it counts only
    // together with children.
    for (PVirtualNode run = first; run != first->NextSibling; run = Tree->GetNextNodeNoInit(run))
        EXPECT_FALSE(Tree->Expanded(run) && run->ChildCount > 0);
    EXPECT_TRUE(Tree->Expanded(first->NextSibling));
    // The first node is down to one row while the second still shows its whole subtree: 1 + 7 = 8.
    EXPECT_EQ(Tree->VisibleCount(), 8u);
    Tree->FullCollapse();
    EXPECT_EQ(Tree->VisibleCount(), 2u);
    EXPECT_FALSE(Tree->States().Contains(tsCollapsing));
    EXPECT_CONSISTENT(*Tree);
}

// Expanded nodes that no row shows are collapsed too: those below a collapsed node, and those
// after the last row (in a hidden, filtered or collapsed node).
TEST(FullCollapseTest, AlsoCollapsesWhatIsNotShown)
{
    struct Case {
        const char* what;
        std::function<void(TTestTree&, std::map<std::string, PVirtualNode>&)> prepare;
        const char* collapsed;   // the node given, "nil" for the whole tree
    } const cases[] = {
        {"below a collapsed node", [](TTestTree& t, auto& n) { t.ToggleNode(n["A"]); }, "A"},
        {"below a collapsed node, whole tree", [](TTestTree& t, auto& n) { t.ToggleNode(n["A"]); }, "nil"},
        {"a hidden last top-level node", [](TTestTree& t, auto& n) { t.SetNodeVisible(n["D"], false); }, "nil"},
        {"below a collapsed last top-level node",
         [](TTestTree& t, auto& n) {
             // The new child matters because the check at the end passes over childless nodes. D0
             // is expanded before D is toggled, which leaves an expanded node without a row.
             t.SetChildCount(n["D0"], 1);
             t.ToggleNode(n["D0"]);
             t.ToggleNode(n["D"]);
         },
         "nil"},
        {"a filtered last node",
         [](TTestTree& t, auto& n) {
             t.SetChildCount(n["A2b"], 1);
             t.ToggleNode(n["A2b"]);
         },
         "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTestTree tree;
        std::map<std::string, PVirtualNode> n = BuildShape(tree);
        c.prepare(tree, n);
        // The comparison goes through std::string because two char pointers would be compared by
        // address.
        PVirtualNode given = c.collapsed == std::string("nil") ? nullptr : n[c.collapsed];
        tree.FullCollapse(given);
        for (PVirtualNode node : AllNodes(tree)) {
            // With a node given, those outside its subtree may stay expanded and are not checked.
            if (given && node != given && !tree.HasAsParent(node, given)) continue;
            EXPECT_FALSE(node->States.Contains(vsExpanded) && node->ChildCount > 0) << ShapeName(n, node);
        }
        EXPECT_CONSISTENT(tree);
    }
}

TEST_F(ExpandTest, RepaintRequestsCoverTheirAreaOnlyOutsideUpdates)
{
    PVirtualNode second = Tree->GetFirstNode()->NextSibling;
    // Pending messages are handled first and the update region is then emptied, so whatever is
    // invalid afterwards comes from the call under test.
    Application->ProcessMessages();
    ValidateRect(Tree->Handle(), nullptr);
    Tree->BeginUpdate();
    const RECT none = Tree->InvalidateNode(second);
    Tree->EndUpdate();
    // Ending the update may ask for a repaint of its own, which must not be taken for that of the
    // next InvalidateNode.
    Application->ProcessMessages();
    ValidateRect(Tree->Handle(), nullptr);
    EXPECT_TRUE(IsRectEmpty(&none));

    const RECT row = Tree->InvalidateNode(second);
    // The first node is collapsed and its row takes 18 pixels, so the second row starts at 18. The
    // bottom edge of a RECT is exclusive, so the rectangle from 0 to 18 tested below does not
    // touch it.
    EXPECT_EQ(row.top, 18);
    EXPECT_TRUE(Invalid(row));
    EXPECT_FALSE(Invalid(RECT{0, 0, 10, 18}));
    ValidateRect(Tree->Handle(), nullptr);

    Tree->Header().Columns().Add()->SetWidth(60);
    Tree->Header().Columns().Add()->SetWidth(60);
    Application->ProcessMessages();
    ValidateRect(Tree->Handle(), nullptr);
    // With two columns of 60 pixels, column 1 spans 60 to 120. The strip at y = 100 lies below
    // both rows, so the request has to reach past the last node; the rectangles to the left and
    // right merely share an edge with the column.
    Tree->InvalidateColumn(1);
    EXPECT_TRUE(Invalid(RECT{60, 100, 120, 101}));
    EXPECT_FALSE(Invalid(RECT{0, 0, 60, 100}));
    EXPECT_FALSE(Invalid(RECT{120, 0, 200, 100}));
}

TEST_F(ExpandTest, CancelCutOrCopyClearsMarksOnlyWhenOneIsPending)
{
    PVirtualNode first = Tree->GetFirstNode();
    first->States.Include(vsCutOrCopy);
    Tree->CancelCutOrCopy();
    EXPECT_TRUE(first->States.Contains(vsCutOrCopy)) << "no cut or copy pending";
    // The node already carries the mark from above; what this call adds is the pending state,
    // without which the first cancel left the mark alone.
    Mark({first}, tsCopyPending);
    Tree->CancelCutOrCopy();
    EXPECT_FALSE(first->States.Contains(vsCutOrCopy));
    EXPECT_FALSE(ContainsAny(Tree->States(), {tsCopyPending, tsCutPending}));
}

TEST_F(ExpandTest, FinishingACutDeletesMarkedNodesInsideMarkedSubtreesSafely)
{
    // Nodes are created on demand, so the grandchildren used below need the full expansion first.
    Tree->FullExpand();
    PVirtualNode first = Tree->GetFirstNode();
    PVirtualNode child = first->FirstChild;
    PVirtualNode grandChild = child->FirstChild;
    PVirtualNode second = first->NextSibling;
    PVirtualNode secondsLast = second->LastChild->LastChild;
    Mark({first, child, grandChild, secondsLast}, tsCutPending);
    // With true, marked nodes below another marked node are dropped, so child and grandChild
    // vanish behind first. With false, all four come back in tree order.
    EXPECT_EQ(Tree->GetSortedCutCopySet(true), (TNodeArray{first, secondsLast}));
    EXPECT_EQ(Tree->GetSortedCutCopySet(false), (TNodeArray{first, child, grandChild, secondsLast}));

    // Deleting first also frees child and grandChild, so they must not be deleted again on their
    // own. The subtree of 7 and one leaf make 8 freed nodes, and 15 - 8 = 7 remain, the root
    // included.
    Tree->FinishCutOrCopy();
    EXPECT_EQ(Freed.size(), 8u) << "the first subtree and one leaf";
    EXPECT_EQ(Tree->Root()->TotalCount, 7u);
    EXPECT_EQ(Tree->GetFirstNode(), second);
    EXPECT_FALSE(Tree->States().Contains(tsCutPending));
    EXPECT_CONSISTENT(*Tree);
}

} // namespace
