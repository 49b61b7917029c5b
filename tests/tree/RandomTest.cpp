// A long random sequence of inserts, deletes, moves, expansions, visibility, height and selection
// changes on a tree of 100,000 nodes with a window, so that the worker rebuilds the cache between
// the changes; every invariant holds throughout. It runs with a plain node layout and with an
// internal and a user area of odd sizes, so that the user area's alignment is exercised too.
#include "TreeTestSupport.h"

#include <random>

namespace {

struct TLayout {
    uint32_t InternalSize;
    int32_t UserSize;
};

class RandomTest : public FormFixture, public testing::WithParamInterface<TLayout> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        tree = new TTestTree(Form);
        tree->SetParent(Form);
        tree->SetBounds(0, 0, 300, 200);
        tree->HandleNeeded();
        tree->TreeOptions().SetSelectionOptions({toMultiSelect});
        if (GetParam().InternalSize) tree->AllocateInternalDataArea(GetParam().InternalSize);
        tree->SetNodeDataSize(GetParam().UserSize);
    }

    PVirtualNode Pick()
    {
        if (nodes.empty()) return nullptr;
        return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(random)];
    }
    int Roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    void Refresh() { nodes = AllNodes(*tree); }

    // 1,000 top-level nodes, then children for random nodes until there are 100,000; about half
    // of the nodes with children expanded.
    void Build()
    {
        tree->BeginUpdate();
        tree->SetRootNodeCount(1000);
        Refresh();
        while (tree->Root()->TotalCount - 1 < 100000) {
            PVirtualNode node = Pick();
            tree->SetChildCount(node, node->ChildCount + static_cast<uint32_t>(1 + Roll(40)));
            if (Roll(2)) tree->ToggleNode(node);
            for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) nodes.push_back(child);
        }
        tree->EndUpdate();
        Refresh();
    }

    void Step()
    {
        PVirtualNode node = Pick();
        if (!node) {
            tree->SetRootNodeCount(10);
            Refresh();
            return;
        }
        // Subtrees of up to 3,000 nodes go; about as many nodes come as go.
        switch (Roll(12)) {
        case 0:
            for (PVirtualNode parent = Roll(4) ? node : nullptr, added = nullptr; !added || Roll(4);)
                nodes.push_back(added = tree->AddChild(parent));
            break;
        case 1:
            if (node->TotalCount < 3000) {
                tree->SetChildCount(node, static_cast<uint32_t>(Roll(12)));
                Refresh();
            }
            break;
        case 2:
            if (node->TotalCount < 3000) {
                tree->DeleteNode(node);
                Refresh();
            }
            break;
        case 3: {
            PVirtualNode target = Roll(10) ? Pick() : nullptr;
            if (target == node || tree->HasAsParent(target, node)) break;
            tree->MoveTo(node, target, static_cast<TVTNodeAttachMode>(1 + Roll(4)), Roll(8) == 0);
            break;
        }
        case 4:
        case 5:
            tree->ToggleNode(node);
            Refresh();   // expanding may have asked for children
            break;
        case 6:
            tree->SetNodeVisible(node, !node->States.Contains(vsVisible));
            break;
        case 7:
            tree->SetNodeHeight(node, static_cast<uint32_t>(1 + Roll(60)));
            break;
        case 8:
            tree->SetSelected(node, !tree->Selected(node));
            break;
        case 9: {
            PVirtualNode other = tree->GetNextVisibleNodeNoInit(node);
            for (int i = Roll(50); i > 0 && other; --i) other = tree->GetNextVisibleNodeNoInit(other);
            if (other && tree->IsVisibleRow(node)) tree->SelectNodes(node, other, Roll(2) != 0);
            break;
        }
        case 10: {
            // A burst inside an update bracket: deletions there only mark selection entries.
            tree->BeginUpdate();
            for (int i = 0; i < 5; ++i) {
                PVirtualNode victim = Pick();
                if (victim && victim->TotalCount < 500) {
                    tree->DeleteNode(victim);
                    Refresh();
                }
                if (!nodes.empty()) tree->SetNodeVisible(Pick(), Roll(2) != 0);
            }
            tree->EndUpdate();
            break;
        }
        case 11:
            // Each switch recounts the whole tree: now and then only.
            if (Roll(4) == 0) SetFiltered(*tree, node, !node->States.Contains(vsFiltered));
            break;
        }
    }

    TTestTree* tree = nullptr;
    std::vector<PVirtualNode> nodes;
    std::mt19937 random{20240611};
};

TEST_P(RandomTest, EveryInvariantHoldsThroughoutARandomSequence)
{
    Build();
    ASSERT_GE(tree->Root()->TotalCount - 1, 100000u);
    ASSERT_CONSISTENT(*tree);
    for (int step = 1; step <= 1500; ++step) {
        Step();
        ASSERT_GE(tree->Root()->TotalCount, 80000u) << "the tree shrank, after step " << step;
        if (step % 100 == 0) {
            ASSERT_CONSISTENT(*tree) << "after step " << step;
        }
        if (step % 500 == 0 && tree->VisibleCount() > CacheThreshold) {
            ASSERT_TRUE(PumpUntil([&] { return CacheReady(*tree); })) << "after step " << step;
            ASSERT_CONSISTENT(*tree) << "with the cache, after step " << step;
        }
    }
    // What the application walks: every node, every row, every selected node.
    size_t walked = 0;
    for (PVirtualNode node = tree->GetFirstNodeNoInit(); node; node = tree->GetNextNodeNoInit(node)) ++walked;
    EXPECT_EQ(walked, tree->Root()->TotalCount - 1u);
    size_t rows = 0;
    for (PVirtualNode node = tree->GetFirstVisibleNodeNoInit(); node; node = tree->GetNextVisibleNodeNoInit(node)) ++rows;
    EXPECT_EQ(rows, tree->VisibleCount());
    int32_t selected = 0;
    for (PVirtualNode node = tree->GetFirstSelectedNode(); node; node = tree->GetNextSelectedNode(node)) ++selected;
    EXPECT_EQ(selected, tree->SelectedCount());
}

INSTANTIATE_TEST_SUITE_P(Layouts, RandomTest, testing::Values(TLayout{0, 0}, TLayout{3, 12}),
                         [](const testing::TestParamInfo<TLayout>& info) {
                             return info.param.InternalSize ? std::string("OddAreas") : std::string("PlainRecord");
                         });

} // namespace
