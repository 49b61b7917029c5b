// Focus and selection: single nodes, ranges, toggling, clicks, the rubber band and the sorted
// selection array, on the tree of every kind of row (rows A A0 A2 A2a B D D0).
#include "TreeTestSupport.h"

#include <algorithm>
#include <sstream>

namespace {

class SelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        tree.TreeOptions().SetSelectionOptions({toMultiSelect});
        n = BuildShape(tree);
        tree.OnChange = [this](TBaseVirtualTree*, PVirtualNode node) { changes.push_back(node); };
    }

    PVirtualNode N(const std::string& name) { return name.empty() ? nullptr : n.at(name); }
    std::string Name(PVirtualNode node) { return ShapeName(n, node); }
    // The selected nodes in tree order, as "A A0 ...".
    std::string SelectedNames()
    {
        std::ostringstream out;
        for (PVirtualNode node : AllNodes(tree))
            if (tree.Selected(node)) out << (out.tellp() > 0 ? " " : "") << Name(node);
        return out.str();
    }
    // Selects the anchor first (it becomes the range anchor of an empty selection), then the
    // others; an anchor that is not in the list is taken out again.
    void Preselect(const std::string& anchor, const std::vector<std::string>& names)
    {
        tree.ClearSelection();
        if (!anchor.empty()) tree.SetSelected(N(anchor), true);
        for (const std::string& name : names) tree.SetSelected(N(name), true);
        if (!anchor.empty() && std::find(names.begin(), names.end(), anchor) == names.end())
            tree.SetSelected(N(anchor), false);
        changes.clear();
    }

    // Before the tree, which reports changes while it is destroyed.
    std::vector<PVirtualNode> changes;
    TTestTree tree;
    std::map<std::string, PVirtualNode> n;
};

TEST_F(SelectionTest, SelectNodesTakesTheShownRowsBetweenTheEnds)
{
    struct {
        const char* start;
        const char* end;
        bool addOnly;
        const char* expected;
    } const cases[] = {
        {"A0", "B", false, "A0 A2 A2a B"},
        {"B", "A0", false, "A0 A2 A2a B"},        // reversed ends
        {"", "A2", false, "A A0 A2"},             // no start: the first row
        {"A2", "B1", false, "A2 A2a B"},          // an end below a collapsed node: that node
        {"A2a", "A1a", false, "A0 A2 A2a"},       // an end below a hidden node: the row before
        {"C", "D0", false, "B D D0"},             // a hidden start, up to the last row
        {"D", "D0", false, "D D0"},
        {"A0", "A0", false, "A0"},
        {"A0", "A2", true, "A0 A2 D0"},           // adding keeps what was selected
    };
    for (const auto& c : cases) {
        Preselect("", {"D0"});
        tree.SelectNodes(N(c.start), N(c.end), c.addOnly);
        EXPECT_EQ(SelectedNames(), c.expected) << c.start << ".." << c.end;
        EXPECT_CONSISTENT(tree);
    }
    EXPECT_THROW(tree.SelectNodes(N("A"), nullptr, false), EAssertionFailed);
}

TEST_F(SelectionTest, ToggleSelectionAroundTheAnchor)
{
    struct {
        const char* anchor;
        std::vector<std::string> selected;
        const char* start;
        const char* end;
        const char* expected;
    } const cases[] = {
        {"A0", {"A0"}, "A0", "B", "A0 A2 A2a B"},
        {"A0", {"A0", "A2"}, "A0", "B", "A0 A2a B"},       // a selected node between the ends goes
        {"B", {"B"}, "A0", "B", "A0 A2 A2a B"},            // the start before the anchor toggles
        {"B", {"B", "A0"}, "A0", "B", "A2 A2a B"},
        {"A", {"A"}, "A", "D0", "A A0 A2 A2a B D D0"},     // up to the last row, and no further
        {"A", {"A", "D"}, "D0", "A", "A A0 A2 A2a B D0"},  // reversed ends
        {"A0", {"A0"}, "A0", "A1a", "A0"},                 // a hidden end: the row before it
        {"A0", {"A0", "D"}, "A2", "A2", "A0 D"},           // one node: nothing changes
        {"D", {"D"}, "", "A0", "A D"},                     // no start: the first top-level node
    };
    for (const auto& c : cases) {
        Preselect(c.anchor, c.selected);
        ASSERT_EQ(tree.RangeAnchor(), N(c.anchor));
        tree.ToggleSelection(N(c.start), N(c.end));
        EXPECT_EQ(SelectedNames(), c.expected) << "anchor " << c.anchor << ", " << c.start << ".." << c.end;
        EXPECT_CONSISTENT(tree);
    }
}

TEST_F(SelectionTest, UnselectNodesLeavesTheRestAndReportsNothing)
{
    struct {
        const char* start;
        const char* end;
        const char* expected;
    } const cases[] = {
        {"A2", "B", "A A0 D D0"},
        {"", "A0", "A2 A2a B D D0"},
        {"B1", "D0", "A A0 A2 A2a"},   // a start below a collapsed node: that node
        {"D0", "D0", "A A0 A2 A2a B D"},
    };
    for (const auto& c : cases) {
        Preselect("A", {"A", "A0", "A2", "A2a", "B", "D", "D0"});
        tree.UnselectNodes(N(c.start), N(c.end));
        EXPECT_EQ(SelectedNames(), c.expected) << c.start << ".." << c.end;
        EXPECT_TRUE(changes.empty());
        EXPECT_CONSISTENT(tree);
    }
}

TEST_F(SelectionTest, ClickSelection)
{
    struct {
        const char* what;
        const char* anchor;
        std::vector<std::string> selected;
        TShiftState shift;
        bool dragPending;
        const char* clicked;
        const char* expected;
        const char* anchorAfter;
    } const cases[] = {
        {"plain click adds", "A", {"A"}, {}, false, "B", "A B", "B"},
        {"plain click on a selected node", "A", {"A", "B"}, {}, false, "B", "A B", "B"},
        {"ctrl click removes", "A", {"A", "B"}, {ssCtrl}, false, "B", "A", "B"},
        {"ctrl click adds", "A", {"A"}, {ssCtrl}, false, "D", "A D", "D"},
        {"ctrl click before a drag waits for the mouse-up", "A", {"A"}, {ssCtrl}, true, "D", "A", "D"},
        {"shift click selects the range", "A0", {"A0", "D0"}, {ssShift}, false, "B", "A0 A2 A2a B", "A0"},
        {"ctrl shift click adds the range", "A0", {"A0", "D0"}, {ssCtrl, ssShift}, false, "A2a", "A0 A2 A2a D0", "A0"},
    };
    for (const auto& c : cases) {
        Preselect(c.anchor, c.selected);
        tree.DoStateChange({}, {tsToggleFocusedSelection});
        tree.HandleClickSelection(nullptr, N(c.clicked), c.shift, c.dragPending);
        EXPECT_EQ(SelectedNames(), c.expected) << c.what;
        EXPECT_EQ(Name(tree.RangeAnchor()), c.anchorAfter) << c.what;
        EXPECT_EQ(tree.States().Contains(tsToggleFocusedSelection), c.dragPending) << c.what;
        EXPECT_CONSISTENT(tree);
    }

    // Shift without an anchor starts the range at the first top-level node.
    TTestTree fresh;
    fresh.TreeOptions().SetSelectionOptions({toMultiSelect});
    auto m = BuildShape(fresh);
    ASSERT_EQ(fresh.RangeAnchor(), nullptr);
    fresh.HandleClickSelection(nullptr, m["A2"], {ssShift}, false);
    EXPECT_EQ(fresh.RangeAnchor(), m["A"]);
    EXPECT_EQ(fresh.SelectedCount(), 3);
}

TEST_F(SelectionTest, SingleSelectionReplacesAndReportsBothChanges)
{
    tree.TreeOptions().SetSelectionOptions({});
    tree.SetSelected(N("A"), true);
    tree.SetSelected(N("B"), true);
    EXPECT_EQ(SelectedNames(), "B");
    EXPECT_EQ(changes, (std::vector<PVirtualNode>{N("A"), nullptr, N("B")}));
    EXPECT_EQ(tree.GetFirstSelectedNode(), N("B"));
    EXPECT_EQ(tree.GetNextSelectedNode(N("B")), nullptr);

    changes.clear();
    tree.SetSelected(N("B"), true);   // no change: nothing reported
    EXPECT_TRUE(changes.empty());
    tree.SetSelected(N("B"), false);
    EXPECT_EQ(changes, (std::vector<PVirtualNode>{N("B")}));
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_CONSISTENT(tree);
}

TEST_F(SelectionTest, RefusedNodesStayUnselected)
{
    N("A0")->States.Include(vsDisabled);
    tree.SetSelected(N("A0"), true);
    EXPECT_FALSE(tree.Selected(N("A0")));
    EXPECT_TRUE(changes.empty());
    N("A0")->States.Exclude(vsDisabled);

    tree.SetSelected(tree.Root(), true);
    tree.SetSelected(nullptr, true);
    EXPECT_EQ(tree.SelectedCount(), 0);

    tree.SetSelectionLocked(true);
    tree.SetSelected(N("A"), true);
    tree.SelectNodes(N("A"), N("D0"), false);
    EXPECT_EQ(tree.SelectedCount(), 0);
    tree.SetSelectionLocked(false);

    tree.TreeOptions().SetSelectionOptions({toMultiSelect, toLevelSelectConstraint});
    tree.SetSelected(N("A0"), true);
    tree.SetSelected(N("A"), true);    // another level
    tree.SetSelected(N("D0"), true);
    EXPECT_EQ(SelectedNames(), "A0 D0");

    tree.TreeOptions().SetSelectionOptions({toMultiSelect, toSiblingSelectConstraint});
    EXPECT_EQ(tree.SelectedCount(), 0);   // a new constraint clears the selection
    tree.SetSelected(N("A0"), true);
    tree.SetSelected(N("D0"), true);   // another parent
    tree.SetSelected(N("A2"), true);
    EXPECT_EQ(SelectedNames(), "A0 A2");
    EXPECT_CONSISTENT(tree);
}

// An entry marked for removal holds the node's address with bit 0 set; clearing must not write
// through it, or it would change the node's neighbouring bytes.
TEST_F(SelectionTest, ClearingSkipsEntriesMarkedForRemoval)
{
    Preselect("A", {"A", "A0", "B"});
    N("A0")->Align = 50;
    const uint16_t before = N("A0")->States.Bits();
    tree.InternalRemoveFromSelection(N("A0"));
    const uint16_t marked = N("A0")->States.Bits();
    EXPECT_EQ(marked, before & ~(1u << static_cast<unsigned>(vsSelected)));
    tree.ClearSelection();
    EXPECT_EQ(N("A0")->Align, 50);
    EXPECT_EQ(N("A0")->States.Bits(), marked);
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_EQ(SelectedNames(), "");
    EXPECT_CONSISTENT(tree);

    // Inside a bracket a deleted node leaves a marked entry; a node made in its place must
    // come through a clear untouched.
    Preselect("A", {"A", "D0"});
    tree.BeginUpdate();
    tree.DeleteNode(N("D0"));
    PVirtualNode added = tree.AddChild(N("D"));
    tree.ClearSelection();
    EXPECT_EQ(added->Align, 50);
    EXPECT_EQ(added->States.Get(), TVirtualNodeStateSet{vsVisible});
    tree.EndUpdate();
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_CONSISTENT(tree);
}

TEST_F(SelectionTest, RubberBandSelectsTheRowsItCrosses)
{
    tree.TreeOptions().SetSelectionOptions({toMultiSelect, toSimpleDrawSelection});
    tree.DoStateChange({tsDrawSelecting});
    // Rows of 18 pixels: A 0, A0 18, A2 36, A2a 54, B 72, D 90, D0 108.
    const RECT none{0, 0, 0, 0};
    const RECT firstBand{10, 20, 60, 58}, smaller{10, 20, 60, 40};
    tree.SetSelectionRects(none, firstBand);
    EXPECT_TRUE(tree.HandleDrawSelection(60, 58));
    EXPECT_EQ(SelectedNames(), "A0 A2 A2a");
    tree.SetSelectionRects(firstBand, smaller);
    EXPECT_TRUE(tree.HandleDrawSelection(60, 40));
    EXPECT_EQ(SelectedNames(), "A0 A2");
    tree.SetSelectionRects(smaller, smaller);
    EXPECT_FALSE(tree.HandleDrawSelection(60, 40));
    EXPECT_FALSE(changes.empty());

    // With Ctrl down the band toggles what it crosses.
    tree.SetSelectionRects(none, RECT{0, 30, 60, 80}, {ssCtrl});
    EXPECT_TRUE(tree.HandleDrawSelection(60, 80));
    EXPECT_EQ(SelectedNames(), "A2a B");
    tree.DoStateChange({}, {tsDrawSelecting});
    EXPECT_CONSISTENT(tree);
}

// Node addresses are compared as unsigned numbers of pointer width, also above the sign bit.
TEST(SelectionOrderTest, AddressesSortAsUnsignedPointerWidthNumbers)
{
    constexpr uintptr_t top = uintptr_t{1} << (sizeof(void*) * 8 - 1);
    const std::vector<uintptr_t> values{top + 0x40, 0x10, UINTPTR_MAX - 15, top - 8, top, 0x20, 0x10};
    std::vector<PVirtualNode> nodes;
    for (uintptr_t v : values) nodes.push_back(reinterpret_cast<PVirtualNode>(v));
    QuickSortCardinals(nodes.data(), 0, static_cast<int32_t>(nodes.size()) - 1);
    std::vector<uintptr_t> sorted;
    for (PVirtualNode node : nodes) sorted.push_back(reinterpret_cast<uintptr_t>(node));
    EXPECT_EQ(sorted, (std::vector<uintptr_t>{0x10, 0x10, 0x20, top - 8, top, top + 0x40, UINTPTR_MAX - 15}));
}

TEST(SelectionOrderTest, SelectionArrayStaysSortedThroughMerges)
{
    TTestTree tree;
    tree.TreeOptions().SetSelectionOptions({toMultiSelect});
    tree.SetRootNodeCount(200);
    std::vector<PVirtualNode> nodes = AllNodes(tree);
    // Merges of single nodes, of blocks and of nodes interleaved with the selected ones.
    for (size_t i = 0; i < nodes.size(); i += 7) tree.SetSelected(nodes[i], true);
    TNodeArray block;
    for (size_t i = 3; i < nodes.size(); i += 5) block.push_back(nodes[i]);
    tree.AddNodesToSelection(block, static_cast<int32_t>(block.size()), false);
    EXPECT_CONSISTENT(tree);
    for (PVirtualNode node : nodes) {
        int32_t index = -1;
        const bool found = tree.FindNodeInSelection(node, index, -1, -1);
        EXPECT_EQ(found, tree.Selected(node));
        if (found) {
            EXPECT_EQ(tree.Selection()[static_cast<size_t>(index)], node);
        }
    }
    tree.SelectNodes(nodes[10], nodes[150], true);
    EXPECT_EQ(tree.SelectedCount(), 161);   // 141 in the range, 20 of the earlier ones outside it
    EXPECT_CONSISTENT(tree);
}

TEST(FocusTest, FocusChangesAndTheirEvents)
{
    std::vector<PVirtualNode> changed;
    bool allow = true;
    int asked = 0;
    TTestTree tree;
    tree.SetRootNodeCount(3);
    PVirtualNode a = tree.GetFirstNode(), b = a->NextSibling;
    tree.OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex) { changed.push_back(node); };
    tree.OnFocusChanging = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex, bool& allowed) {
        ++asked;
        allowed = allow;
    };
    tree.SetFocusedNode(a);
    tree.SetFocusedNode(a);   // already focused: no event
    EXPECT_EQ(changed, (std::vector<PVirtualNode>{a}));
    allow = false;
    tree.SetFocusedNode(b);
    EXPECT_EQ(tree.FocusedNode(), a);
    EXPECT_EQ(changed.size(), 1u);
    allow = true;
    tree.SetFocusedNode(nullptr);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(changed, (std::vector<PVirtualNode>{a, nullptr}));
    tree.SetFocusedNode(tree.Root());   // the root counts as no node
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(asked, 3);

    // Moving the focused node keeps the focus; an empty selection anchors at the focus.
    tree.SetFocusedNode(b);
    tree.MoveTo(b, nullptr, amAddChildFirst, false);
    EXPECT_EQ(tree.FocusedNode(), b);
    EXPECT_EQ(tree.RangeAnchor(), b);
    EXPECT_CONSISTENT(tree);
}

TEST(FocusTest, ColumnFocusWithoutAHandler)
{
    TTestTree tree;
    tree.SetRootNodeCount(1);
    // Without columns no column takes the focus; keeping the column is always allowed.
    EXPECT_FALSE(tree.DoFocusChanging(nullptr, nullptr, NoColumn, 0));
    EXPECT_TRUE(tree.DoFocusChanging(nullptr, tree.GetFirstNode(), 3, 3));
    tree.SetFocusedColumn(0);
    EXPECT_EQ(tree.FocusedColumn(), NoColumn);
}

} // namespace
