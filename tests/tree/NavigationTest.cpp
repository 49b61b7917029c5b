// Walking the tree in every order and the queries on a node's place, on a tree that holds every
// kind of row: shown, hidden, filtered out, below a collapsed or a hidden parent.
#include "TreeTestSupport.h"

#include <algorithm>

namespace {

// As the queries below show, A is expanded and holds A0, the hidden A1 with A1a, and A2 with A2a
// and the filtered A2b. B is collapsed over B0, C is hidden, and D is expanded over D0. Many
// expected values depend on this shape.
class NavigationTest : public testing::Test {
protected:
    void SetUp() override { n = BuildShape(tree); }

    // An empty name gives the null node. A name that is not in the map throws from at(), so a
    // misspelt one cannot pass as null.
    PVirtualNode N(const std::string& name) { return name.empty() ? nullptr : n.at(name); }
    // Nodes are compared by name so that a failure prints something readable; null comes out as
    // "nil".
    std::string Name(PVirtualNode node) { return ShapeName(n, node); }
    void ChildrenAbove(bool on)
    {
        // This sets only the option. A walk follows it only when its ConsiderChildrenAbove
        // argument is true as well.
        TVTPaintOptions options = tree.TreeOptions().PaintOptions();
        tree.TreeOptions().SetPaintOptions(on ? options + TVTPaintOptions{toChildrenAbove}
                                              : options - TVTPaintOptions{toChildrenAbove});
    }

    TTestTree tree;
    std::map<std::string, PVirtualNode> n;
};

TEST_F(NavigationTest, ShapeHasTheRowsItPromises)
{
    std::vector<std::string> rows;
    for (PVirtualNode node : VisibleRows(tree)) rows.push_back(Name(node));
    // A1a is missing because its parent is hidden, B0 because its parent is collapsed, and A2b
    // because it is filtered out.
    EXPECT_EQ(rows, (std::vector<std::string>{"A", "A0", "A2", "A2a", "B", "D", "D0"}));
    EXPECT_EQ(tree.VisibleCount(), 7u);
    EXPECT_CONSISTENT(tree);
}

// Every step of the plain walks, from every node, in both orders, against the order the nodes
// are linked in.
TEST_F(NavigationTest, NextAndPreviousFollowTreeOrder)
{
    for (bool above : {false, true}) {
        ChildrenAbove(above);
        // The expected order comes from helpers that do not use the walks under test. A parent
        // stands before its children in one list and after them in the other.
        const std::vector<PVirtualNode> order = above ? AllNodesChildrenFirst(tree) : AllNodes(tree);
        for (size_t i = 0; i < order.size(); ++i) {
            // At either end of the list the expected neighbour is null, so the checks also cover
            // how a walk ends.
            PVirtualNode next = i + 1 < order.size() ? order[i + 1] : nullptr;
            PVirtualNode previous = i > 0 ? order[i - 1] : nullptr;
            EXPECT_EQ(Name(tree.GetNextNodeNoInit(order[i], true)), Name(next)) << Name(order[i]) << " above " << above;
            EXPECT_EQ(Name(tree.GetPreviousNodeNoInit(order[i], true)), Name(previous)) << Name(order[i]);
            EXPECT_EQ(Name(tree.GetNextNode(order[i], true)), Name(next)) << Name(order[i]);
            EXPECT_EQ(Name(tree.GetPreviousNode(order[i], true)), Name(previous)) << Name(order[i]);
        }
        EXPECT_EQ(Name(tree.GetFirstNode(true)), Name(order.front()));
        // The argument is false here, so the parent-first order applies in both rounds, whatever
        // the option says.
        EXPECT_EQ(Name(tree.GetLastNodeNoInit(nullptr, false)), Name(AllNodes(tree).back()));
    }
    // Without ConsiderChildrenAbove the option changes nothing.
    EXPECT_EQ(tree.GetNextNodeNoInit(N("A")), N("A0"));
    // The last round left the option switched on; A comes first, not A0, because the argument is
    // left at its default.
    EXPECT_EQ(tree.GetFirstNodeNoInit(), N("A"));
    EXPECT_EQ(tree.GetNextNode(nullptr), nullptr);
}

// From any node, shown or not, the visible walks reach the first row after it and the last row
// before it, in the order the rows are shown.
TEST_F(NavigationTest, VisibleWalksStepFromRowToRow)
{
    for (bool above : {false, true}) {
        ChildrenAbove(above);
        const std::vector<PVirtualNode> order = above ? AllNodesChildrenFirst(tree) : AllNodes(tree);
        const std::vector<PVirtualNode> rows = VisibleRows(tree, above);
        // Positions are taken in the list of all nodes, not only of the rows, so a hidden or
        // filtered node also has a place to search from.
        auto position = [&](PVirtualNode node) { return std::find(order.begin(), order.end(), node) - order.begin(); };
        for (PVirtualNode node : order) {
            PVirtualNode next = nullptr, previous = nullptr;
            for (PVirtualNode row : rows) {
                // The first row behind the node is kept, while previous is overwritten until the
                // last row in front of it remains. For A1a, which has no row, this gives A2 as
                // next and A0 as previous.
                if (position(row) > position(node) && !next) next = row;
                if (position(row) < position(node)) previous = row;
            }
            EXPECT_EQ(Name(tree.GetNextVisibleNodeNoInit(node, true)), Name(next)) << "after " << Name(node) << ", above " << above;
            EXPECT_EQ(Name(tree.GetPreviousVisibleNodeNoInit(node, true)), Name(previous)) << "before " << Name(node);
            EXPECT_EQ(Name(tree.GetNextVisibleNode(node, true)), Name(next)) << "after " << Name(node);
            EXPECT_EQ(Name(tree.GetPreviousVisibleNode(node, true)), Name(previous)) << "before " << Name(node);
        }
        EXPECT_EQ(Name(tree.GetFirstVisibleNode(nullptr, true)), Name(rows.front()));
    }
}

struct TQueryCase {
    const char* what;
    std::function<PVirtualNode(TTestTree&, std::map<std::string, PVirtualNode>&)> query;
    const char* expected;
};

TEST_F(NavigationTest, FirstLastAndSiblingQueries)
{
    using M = std::map<std::string, PVirtualNode>;
    // Names used here must exist: m[...] adds a null entry for an unknown one, and to several of
    // these queries null means the whole tree. In the last case a top-level node has the root as
    // its visible parent, which is turned into null so that it reads "nil".
    const TQueryCase cases[] = {
        {"first visible below A", [](TTestTree& t, M& m) { return t.GetFirstVisibleNode(m["A"], false); }, "A0"},
        {"first visible below B (collapsed)", [](TTestTree& t, M& m) { return t.GetFirstVisibleNode(m["B"], false); }, "D"},
        {"first visible below A1 (hidden)", [](TTestTree& t, M& m) { return t.GetFirstVisibleNode(m["A1"], false); }, "A2"},
        {"first visible child of A", [](TTestTree& t, M& m) { return t.GetFirstVisibleChildNode(m["A"]); }, "A0"},
        {"first visible child of root", [](TTestTree& t, M&) { return t.GetFirstVisibleChildNode(nullptr); }, "A"},
        {"last visible child of A2 (last one filtered)", [](TTestTree& t, M& m) { return t.GetLastVisibleChildNode(m["A2"]); }, "A2a"},
        {"last visible child of A2, filtered included", [](TTestTree& t, M& m) { return t.GetLastVisibleChildNode(m["A2"], true); }, "A2b"},
        {"last visible child of B (collapsed)", [](TTestTree& t, M& m) { return t.GetLastVisibleChildNode(m["B"]); }, "nil"},
        {"last visible child of A1 (hidden)", [](TTestTree& t, M& m) { return t.GetLastVisibleChildNodeNoInit(m["A1"]); }, "nil"},
        {"last visible node of the tree", [](TTestTree& t, M&) { return t.GetLastVisibleNode(nullptr, false); }, "D0"},
        {"last visible node of A", [](TTestTree& t, M& m) { return t.GetLastVisibleNodeNoInit(m["A"], false); }, "A2a"},
        {"last node of the tree", [](TTestTree& t, M&) { return t.GetLastNode(); }, "D0"},
        {"last node of A", [](TTestTree& t, M& m) { return t.GetLastNodeNoInit(m["A"]); }, "A2b"},
        {"last child of A", [](TTestTree& t, M& m) { return t.GetLastChildNode(m["A"]); }, "A2"},
        {"first child of root", [](TTestTree& t, M&) { return t.GetFirstChildNode(nullptr); }, "A"},
        {"next visible sibling of A0 (A1 hidden)", [](TTestTree& t, M& m) { return t.GetNextVisibleSiblingNode(m["A0"]); }, "A2"},
        {"next visible sibling of B (C hidden)", [](TTestTree& t, M& m) { return t.GetNextVisibleSiblingNode(m["B"]); }, "D"},
        {"next visible sibling of A2a, filtered included", [](TTestTree& t, M& m) { return t.GetNextVisibleSiblingNode(m["A2a"], true); }, "A2b"},
        {"next visible sibling of A2a", [](TTestTree& t, M& m) { return t.GetNextVisibleSiblingNode(m["A2a"]); }, "nil"},
        {"previous visible sibling of D", [](TTestTree& t, M& m) { return t.GetPreviousVisibleSiblingNode(m["D"]); }, "B"},
        {"previous visible sibling of A2", [](TTestTree& t, M& m) { return t.GetPreviousVisibleSiblingNodeNoInit(m["A2"]); }, "A0"},
        {"next sibling of D", [](TTestTree& t, M& m) { return t.GetNextSiblingNode(m["D"]); }, "nil"},
        {"previous sibling of B", [](TTestTree& t, M& m) { return t.GetPreviousSiblingNode(m["B"]); }, "A"},
        {"visible parent of A1a", [](TTestTree& t, M& m) { return t.GetVisibleParent(m["A1a"]); }, "A"},
        {"visible parent of A2b", [](TTestTree& t, M& m) { return t.GetVisibleParent(m["A2b"]); }, "A2"},
        {"visible parent of B0 (collapsed parent)", [](TTestTree& t, M& m) { return t.GetVisibleParent(m["B0"]); }, "B"},
        {"visible parent of A", [](TTestTree& t, M& m) { return t.GetVisibleParent(m["A"]) == t.Root() ? nullptr : m["A"]; }, "nil"},
    };
    for (const TQueryCase& c : cases) EXPECT_EQ(Name(c.query(tree, n)), c.expected) << c.what;

    // Switched on only after the table, whose cases expect the parent-first order.
    ChildrenAbove(true);
    EXPECT_EQ(Name(tree.GetFirstNode(true)), "A0");   // the deepest first descendant
    EXPECT_EQ(Name(tree.GetFirstVisibleNode(nullptr, true)), "A0");
    EXPECT_EQ(Name(tree.GetLastVisibleNode(nullptr, true)), "D");   // one level only
    EXPECT_EQ(Name(tree.GetLastNode(nullptr, true)), "D");
    EXPECT_CONSISTENT(tree);
}

TEST_F(NavigationTest, LevelsAncestryAndPositions)
{
    // CountVisibleChildren counts visible rows at every depth below the node, not just direct
    // children: A gets 3 for A0, A2 and A2a. A1 is hidden itself but still counts A1a, while the
    // collapsed B counts nothing.
    struct {
        const char* node;
        uint32_t level;
        uint32_t visibleChildren;
    } const levels[] = {{"A", 0, 3}, {"A0", 1, 0}, {"A1", 1, 1}, {"A1a", 2, 0}, {"A2", 1, 1},
                        {"B", 0, 0}, {"D", 0, 1},  {"D0", 1, 0}};
    for (const auto& c : levels) {
        EXPECT_EQ(tree.GetNodeLevel(N(c.node)), c.level) << c.node;
        EXPECT_EQ(tree.CountVisibleChildren(N(c.node)), c.visibleChildren) << c.node;
    }
    // Null and the root share level 0 with the top-level nodes, so the level alone cannot tell
    // them apart.
    EXPECT_EQ(tree.GetNodeLevel(nullptr), 0u);
    EXPECT_EQ(tree.GetNodeLevel(tree.Root()), 0u);
    EXPECT_EQ(tree.CountVisibleChildren(tree.Root()), 7u);
    // The result is the second node's level minus the first's: 0 - 2 = -2.
    EXPECT_EQ(tree.CountLevelDifference(N("A1a"), N("D")), -2);

    // A node does not count as its own ancestor, and the relation holds over several levels, as
    // for A1a in A.
    struct {
        const char* node;
        const char* parent;
        bool expected;
    } const ancestry[] = {{"A1a", "A", true}, {"A1a", "A1", true}, {"A1a", "A2", false}, {"A", "A", false},
                          {"D0", "D", true},  {"D", "D0", false},  {"A", "", false}};
    for (const auto& c : ancestry) EXPECT_EQ(tree.HasAsParent(N(c.node), N(c.parent)), c.expected) << c.node << " in " << c.parent;
    // The hidden root is accepted as an ancestor, although it is never shown as a row.
    EXPECT_TRUE(tree.HasAsParent(N("A2b"), tree.Root()));

    for (bool above : {false, true}) {
        ChildrenAbove(above);
        const std::vector<PVirtualNode> order = above ? AllNodesChildrenFirst(tree) : AllNodes(tree);
        for (size_t i = 0; i < order.size(); ++i)
            for (size_t j = 0; j < order.size(); ++j) {
                const int32_t result = tree.CompareNodePositions(order[i], order[j], true);
                // Only the sign of the result is relied on. Together with the next check it must
                // be negative, zero or positive exactly as i is below, equal to or above j, for
                // every pair of nodes.
                EXPECT_EQ(result < 0, i < j) << Name(order[i]) << " / " << Name(order[j]) << " above " << above;
                EXPECT_EQ(result == 0, i == j) << Name(order[i]) << " / " << Name(order[j]);
            }
    }
    // These calls need real nodes. GetNextNode asserts for the root, although it quietly answers
    // null for a null node.
    EXPECT_THROW(tree.CompareNodePositions(nullptr, N("A")), EAssertionFailed);
    EXPECT_THROW(tree.GetVisibleParent(tree.Root()), EAssertionFailed);
    EXPECT_THROW(tree.GetNextNode(tree.Root()), EAssertionFailed);
}

TEST_F(NavigationTest, NodeAtAPositionAndItsDisplayRect)
{
    // Two unusual heights make the rows uneven, so a lookup that divided by a fixed row height
    // would fail. If A is 18 high, it covers 0 to 17 and A0 covers 18 to 47.
    tree.SetNodeHeight(N("A0"), 30);
    tree.SetNodeHeight(N("B"), 7);
    const std::vector<PVirtualNode> rows = VisibleRows(tree);
    int32_t top = 0;
    for (PVirtualNode row : rows) {
        const int32_t height = row->NodeHeight;
        // The first and last pixel of each row are tried, since an error of one at the border
        // would return the neighbour.
        for (int32_t y : {top, top + height - 1}) {
            // Reset for each lookup, so that a value left from the previous one cannot satisfy the
            // check.
            int32_t nodeTop = -1;
            EXPECT_EQ(Name(tree.GetNodeAt(0, y, false, nodeTop)), Name(row)) << "y " << y;
            EXPECT_EQ(nodeTop, top);
        }
        const RECT r = tree.GetDisplayRect(row, NoColumn, false);
        EXPECT_EQ(r.top, top) << Name(row);
        // The bottom edge is exclusive: it equals the top of the next row.
        EXPECT_EQ(r.bottom, top + height) << Name(row);
        top += height;
    }
    // By now top is the sum of all row heights. The root's TotalHeight also includes its own
    // NodeHeight, which has no row and is taken off.
    EXPECT_EQ(static_cast<uint32_t>(top), tree.Root()->TotalHeight - tree.Root()->NodeHeight);
    int32_t untouched = 12345;
    // This is the first position below the last row. A miss returns null and must leave the output
    // argument as it was.
    EXPECT_EQ(tree.GetNodeAt(0, top, false, untouched), nullptr);
    EXPECT_EQ(untouched, 12345);
    EXPECT_EQ(tree.GetNodeAt(0, -40, false, untouched), N("A"));   // above the first row counts as 0
    // A1a sits below a hidden parent and has no row, so its rectangle is empty.
    const RECT hidden = tree.GetDisplayRect(N("A1a"), NoColumn, false);
    EXPECT_TRUE(IsRectEmpty(&hidden));
}

// Children are asked for when an initialising walk needs them, never by the NoInit walks.
TEST(NavigationOnDemandTest, InitialisingWalksCreateChildren)
{
    TTestTree tree;
    int inits = 0, childInits = 0;
    // A top-level node is reported with a null parent, not with the root. Only those nodes
    // announce children, so the tree stops at two levels.
    tree.OnInitNode = [&](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode, TVirtualNodeInitStates& states) {
        ++inits;
        if (!parent) states.Include(ivsHasChildren);
    };
    tree.OnInitChildren = [&](TBaseVirtualTree*, PVirtualNode, uint32_t& count) {
        ++childInits;
        count = 2;
    };
    tree.SetRootNodeCount(5);
    // Setting the count makes the nodes but does not initialise them; that waits until a walk
    // reaches them.
    EXPECT_EQ(inits, 0);
    PVirtualNode first = tree.GetFirstNode();
    EXPECT_EQ(inits, 1);
    // A second visit finds the node initialised and does not raise the event again.
    tree.GetFirstNode();
    EXPECT_EQ(inits, 1);
    // The first node has announced children, but none exist yet. The NoInit walk does not ask for
    // them and goes straight to the sibling, which stays uninitialised.
    EXPECT_EQ(tree.GetNextNodeNoInit(first), first->NextSibling);
    EXPECT_EQ(childInits, 0);
    EXPECT_FALSE(first->NextSibling->States.Contains(vsInitialized));
    // From the same node the initialising walk first has the two children made, then initialises
    // and returns the first of them.
    PVirtualNode child = tree.GetNextNode(first);
    EXPECT_EQ(childInits, 1);
    EXPECT_EQ(child, first->FirstChild);
    EXPECT_TRUE(child->States.Contains(vsInitialized));

    // A whole initialising walk meets every node once, children made on demand.
    size_t walked = 0;
    for (PVirtualNode node = tree.GetFirstNode(); node; node = tree.GetNextNode(node)) ++walked;
    // Five top-level nodes with two children each: 5 + 5 * 2 = 15. The counters include the calls
    // made before this walk, so 5 and 15 also show that nothing was asked for or initialised
    // twice.
    EXPECT_EQ(walked, 15u);
    EXPECT_EQ(childInits, 5);
    EXPECT_EQ(inits, 15);
    EXPECT_EQ(tree.GetNextNode(tree.Root()->LastChild->LastChild), nullptr);

    // The selected-node walk returns at once on an empty selection: nothing is initialised.
    TTestTree fresh;
    int freshInits = 0;
    fresh.OnInitNode = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TVirtualNodeInitStates&) { ++freshInits; };
    fresh.SetRootNodeCount(1000);
    EXPECT_EQ(fresh.GetFirstSelectedNode(), nullptr);
    EXPECT_EQ(fresh.GetFirstCutCopyNode(), nullptr);
    EXPECT_EQ(freshInits, 0);
    EXPECT_CONSISTENT(tree);
}

TEST(NavigationOnDemandTest, InitializedWalksSkipUninitialisedNodes)
{
    TTestTree tree;
    tree.SetRootNodeCount(6);
    // The raw links are used because GetFirstNode would initialise the first node, which would
    // then be the first initialised one instead of this.
    PVirtualNode third = tree.Root()->FirstChild->NextSibling->NextSibling;
    tree.InitNode(third);
    tree.InitNode(tree.Root()->LastChild);
    EXPECT_EQ(tree.GetFirstInitializedNode(), third);
    // The fourth and fifth nodes lie between these two and are passed over without being
    // initialised.
    EXPECT_EQ(tree.GetNextInitializedNode(third), tree.Root()->LastChild);
    EXPECT_EQ(tree.GetNextInitializedNode(tree.Root()->LastChild), nullptr);
}

} // namespace
