// Sorting siblings through OnCompareNodes: order, stability, relinking, edits in the way, and the
// walks that create and initialise nodes before they are compared.
#include "TreeTestSupport.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Each node's data is a key; nodes compare by it, and every comparison is counted.
struct KeyedTree : TTestTree {
    KeyedTree()
    {
        SetNodeDataSize(sizeof(int32_t));
        OnCompareNodes = [this](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex column,
                                int32_t& result) {
            ++Comparisons;
            LastColumn = column;
            result = *GetNodeData<int32_t>(a) - *GetNodeData<int32_t>(b);
        };
    }
    void Keys(PVirtualNode parent, const std::vector<int32_t>& keys)
    {
        SetChildCount(parent, static_cast<uint32_t>(keys.size()));
        PVirtualNode run = (parent ? parent : Root())->FirstChild;
        for (int32_t key : keys) {
            *GetNodeData<int32_t>(run) = key;
            run = run->NextSibling;
        }
    }
    // Top nodes 2 and 1, each with the children 9, 7 and 8.
    void TwoLevels()
    {
        Keys(nullptr, {2, 1});
        for (PVirtualNode run = Root()->FirstChild; run; run = run->NextSibling) {
            InitNode(run);
            Keys(run, {9, 7, 8});
        }
    }
    std::vector<int32_t> KeysOf(PVirtualNode parent)
    {
        std::vector<int32_t> keys;
        for (PVirtualNode run = (parent ? parent : Root())->FirstChild; run; run = run->NextSibling)
            keys.push_back(*GetNodeData<int32_t>(run));
        return keys;
    }
    // Starts an edit whose end answers as told.
    void OpenEdit(bool endAllowed)
    {
        struct Link : IVTEditLink {
            bool Allowed = false;
            bool BeginEdit() override { return true; }
            bool CancelEdit() override { return true; }
            bool EndEdit() override { return Allowed; }
            bool PrepareEdit(TBaseVirtualTree*, PVirtualNode, TColumnIndex) override { return true; }
            RECT GetBounds() override { return {}; }
            void ProcessMessage(TMessage&) override {}
            void SetBounds(RECT) override {}
        };
        auto link = std::make_shared<Link>();
        link->Allowed = endAllowed;
        FEditLink = link;
        DoStateChange({tsEditing});
    }

    int Comparisons = 0;
    TColumnIndex LastColumn = -5;
};

// A compare handler that raises halfway through leaves the siblings as they were, whole: the
// tree stays consistent and what it saves reads back.
TEST(SortTest, ACompareHandlerThatRaisesLeavesTheSiblingsWhole)
{
    const std::vector<int32_t> keys{5, 3, 8, 1, 9, 2, 7, 4, 6};
    for (int failAt : {1, 4, 10, 20}) {
        KeyedTree tree;
        tree.TreeOptions().SetStringOptions({});
        tree.Keys(nullptr, keys);
        tree.OnCompareNodes = [&tree, failAt](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int32_t& r) {
            if (++tree.Comparisons == failAt) throw std::runtime_error("compare");
            r = *tree.GetNodeData<int32_t>(a) - *tree.GetNodeData<int32_t>(b);
        };
        EXPECT_THROW(tree.Sort(nullptr, 0, sdAscending), std::runtime_error) << failAt;
        EXPECT_EQ(tree.KeysOf(nullptr), keys) << failAt;
        EXPECT_CONSISTENT(tree);
        TStringStream saved;
        tree.SaveToStream(saved);
        KeyedTree copy;
        saved.SetPosition(0);
        copy.LoadFromStream(saved);
        EXPECT_EQ(copy.RootNodeCount(), keys.size());
    }
    // Sorting the whole tree: raised in a later node's children, the nodes sorted before it are
    // put back as well.
    for (int failAt : {6, 30}) {
        KeyedTree tree;
        tree.TreeOptions().SetStringOptions({});
        tree.Keys(nullptr, {3, 1, 2});
        for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling) tree.Keys(node, keys);
        const std::vector<PVirtualNode> before = AllNodes(tree);
        tree.OnCompareNodes = [&tree, failAt](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int32_t& r) {
            if (++tree.Comparisons == failAt) throw std::runtime_error("compare");
            r = *tree.GetNodeData<int32_t>(a) - *tree.GetNodeData<int32_t>(b);
        };
        EXPECT_THROW(tree.SortTree(0, sdAscending), std::runtime_error) << failAt;
        EXPECT_EQ(AllNodes(tree), before) << failAt;
        EXPECT_EQ(tree.UpdateCount(), 0u);
        EXPECT_CONSISTENT(tree);
    }
}

// The keys' tens order them; their units tell equal ones apart.
// A tree that sorts itself sorts again when its header's sort direction turns.
TEST(SortTest, TurningTheSortDirectionSortsATreeThatSortsItself)
{
    KeyedTree tree;
    tree.Header().Columns().Add();
    tree.Keys(nullptr, {2, 3, 1});
    tree.Header().SetSortColumn(0);
    tree.TreeOptions().SetAutoOptions(tree.TreeOptions().AutoOptions() + TVTAutoOptions{toAutoSort});
    tree.Header().SetSortDirection(sdDescending);
    EXPECT_EQ(tree.KeysOf(nullptr), (std::vector<int32_t>{3, 2, 1}));
    tree.Header().SetSortDirection(sdAscending);
    EXPECT_EQ(tree.KeysOf(nullptr), (std::vector<int32_t>{1, 2, 3}));
}

TEST(SortTest, StableInBothDirectionsAndRelinked)
{
    const std::vector<int32_t> keys{30, 11, 20, 12, 31, 10, 21, 13};
    auto tens = [](std::vector<int32_t> v) { for (auto& k : v) k /= 10; return v; };
    for (TSortDirection direction : {sdAscending, sdDescending}) {
        KeyedTree tree;
        tree.OnCompareNodes = [&tree](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int32_t& r) {
            r = *tree.GetNodeData<int32_t>(a) / 10 - *tree.GetNodeData<int32_t>(b) / 10;
        };
        tree.Keys(nullptr, keys);
        tree.Sort(nullptr, 0, direction);
        std::vector<int32_t> expected = keys;
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return direction == sdAscending ? a / 10 < b / 10 : a / 10 > b / 10;
        });
        EXPECT_EQ(tree.KeysOf(nullptr), expected);
        EXPECT_NE(tens(expected), tens(keys));
        uint32_t index = 0;
        for (PVirtualNode run = tree.Root()->FirstChild; run; run = run->NextSibling) EXPECT_EQ(run->Index, index++);
        EXPECT_EQ(tree.Root()->LastChild->Index, keys.size() - 1);
        EXPECT_CONSISTENT(tree);
    }
}

TEST(SortTest, NothingToCompareKeepsTheOrder)
{
    KeyedTree tree;
    tree.Keys(nullptr, {5});
    tree.Sort(nullptr, 0, sdAscending);
    EXPECT_EQ(tree.Comparisons, 0);

    // No handler: every comparison is a tie.
    TTestTree plain;
    plain.SetRootNodeCount(5);
    const auto before = AllNodes(plain);
    plain.Sort(nullptr, 0, sdDescending);
    EXPECT_EQ(AllNodes(plain), before);
    EXPECT_CONSISTENT(plain);
}

TEST(SortTest, AnOpenEditMustEndFirst)
{
    for (bool endAllowed : {false, true}) {
        KeyedTree tree;
        tree.Keys(nullptr, {3, 1, 2});
        tree.OpenEdit(endAllowed);
        tree.Sort(nullptr, 0, sdAscending);
        EXPECT_EQ(tree.IsEditing(), !endAllowed);
        EXPECT_EQ(tree.KeysOf(nullptr), endAllowed ? (std::vector<int32_t>{1, 2, 3}) : (std::vector<int32_t>{3, 1, 2}));
    }
}

TEST(SortTest, SortTreeSortsEveryInitialisedLevel)
{
    KeyedTree tree;
    tree.TwoLevels();
    tree.SortTree(3, sdDescending);
    EXPECT_EQ(tree.LastColumn, 3);
    EXPECT_EQ(tree.KeysOf(nullptr), (std::vector<int32_t>{2, 1}));
    for (PVirtualNode run = tree.Root()->FirstChild; run; run = run->NextSibling)
        EXPECT_EQ(tree.KeysOf(run), (std::vector<int32_t>{9, 8, 7}));
    EXPECT_EQ(tree.UpdateCount(), 0u);
    EXPECT_CONSISTENT(tree);

    tree.Comparisons = 0;
    tree.SortTree(-2, sdAscending);
    EXPECT_EQ(tree.Comparisons, 0);
    EXPECT_EQ(tree.KeysOf(nullptr), (std::vector<int32_t>{2, 1}));
}

// SortTree walks depth first in tree order: a node's children are sorted, then each of them in
// their new order is walked, its whole subtree before its next sibling.
TEST(SortTest, SortTreeWalksDepthFirstInTheNewOrder)
{
    KeyedTree tree;
    tree.TwoLevels();
    PVirtualNode nine = tree.Root()->FirstChild->FirstChild;
    tree.InitNode(nine);
    tree.Keys(nine, {5, 4});
    std::vector<int32_t> parents;   // the key of the parent of each comparison, 0 for the root
    const auto compare = tree.OnCompareNodes;
    tree.OnCompareNodes = [&](TBaseVirtualTree* sender, PVirtualNode a, PVirtualNode b, TColumnIndex column,
                              int32_t& result) {
        const int32_t parent = a->Parent == tree.Root() ? 0 : *tree.GetNodeData<int32_t>(a->Parent);
        if (parents.empty() || parents.back() != parent) parents.push_back(parent);
        compare(sender, a, b, column, result);
    };
    tree.SortTree(0, sdAscending);
    EXPECT_EQ(parents, (std::vector<int32_t>{0, 1, 2, 9}));
    EXPECT_EQ(tree.KeysOf(nine), (std::vector<int32_t>{4, 5}));
    EXPECT_CONSISTENT(tree);
}

TEST(SortTest, DoInitDecidesWhetherChildrenAreMade)
{
    for (bool doInit : {false, true}) {
        KeyedTree tree;
        int inits = 0;
        tree.OnInitNode = [&](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode, TVirtualNodeInitStates& states) {
            ++inits;
            if (!parent) states.Include(ivsHasChildren);
        };
        tree.OnInitChildren = [](TBaseVirtualTree*, PVirtualNode, uint32_t& count) { count = 3; };
        tree.SetRootNodeCount(2);
        tree.SortTree(0, sdAscending, doInit);
        EXPECT_EQ(tree.Root()->FirstChild->ChildCount, doInit ? 3u : 0u);
        EXPECT_EQ(inits, doInit ? 2 + 6 : 0);
        EXPECT_CONSISTENT(tree);

        // The validation walks make and initialise everything below a node.
        KeyedTree other;
        other.OnInitNode = tree.OnInitNode;
        other.OnInitChildren = tree.OnInitChildren;
        other.SetRootNodeCount(2);
        inits = 0;
        other.ValidateChildren(nullptr, doInit);
        EXPECT_EQ(inits, doInit ? 2 + 6 : 2);
        EXPECT_CONSISTENT(other);
    }
}

// Sorting a node's children initialises the children before they are compared, not the node:
// the validation of a node's children leaves the node as it is.
TEST(SortTest, SortingTheChildrenOfAnUninitialisedNodeInitialisesOnlyTheChildren)
{
    KeyedTree tree;
    std::vector<PVirtualNode> initialised;
    tree.OnInitNode = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode node, TVirtualNodeInitStates&) {
        initialised.push_back(node);
    };
    tree.SetRootNodeCount(1);
    PVirtualNode parent = tree.Root()->FirstChild;
    tree.Keys(parent, {3, 1, 2});
    tree.Sort(parent, 0, sdAscending);
    EXPECT_EQ(tree.KeysOf(parent), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(initialised.size(), 3u);
    EXPECT_FALSE(parent->States.Contains(vsInitialized));
    EXPECT_EQ(std::count(initialised.begin(), initialised.end(), parent), 0);
    tree.ValidateChildren(parent, true);
    EXPECT_FALSE(parent->States.Contains(vsInitialized));
    EXPECT_CONSISTENT(tree);
}

} // namespace
