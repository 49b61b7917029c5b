// Nodes made on demand, initialised, reset and deleted; update brackets.
#include "TreeTestSupport.h"

#include <algorithm>
#include <map>

namespace {

// Counts the node events of a tree and lets a test shape each node's initialisation.
struct TEventLog {
    // The handlers capture this and look up initStates and childCount when an event fires, so a
    // test may set those two after making the log, but before the nodes are initialised.
    explicit TEventLog(TTestTree& tree) : tree(tree)
    {
        tree.OnInitNode = [this](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode node, TVirtualNodeInitStates& states) {
            ++inits;
            // The parent is null for a top-level node, not the hidden root.
            parents[node] = parent;
            // Without a function the states stay as the tree passed them in.
            if (initStates) states = initStates(node);
        };
        tree.OnInitChildren = [this](TBaseVirtualTree*, PVirtualNode node, uint32_t& count) {
            ++childInits;
            if (childCount) count = childCount(node);
        };
        // The pointers are kept for comparing. A node in this list is on its way out and must not
        // be followed later.
        tree.OnFreeNode = [this](TBaseVirtualTree*, PVirtualNode node) { freed.push_back(node); };
        tree.OnStructureChange = [this](TBaseVirtualTree*, PVirtualNode node, TChangeReason reason) {
            structure.emplace_back(node, reason);
        };
        tree.OnChange = [this](TBaseVirtualTree*, PVirtualNode node) { changes.push_back(node); };
        tree.OnUpdating = [this](TBaseVirtualTree*, TVTUpdateState state) { updating.push_back(state); };
        tree.OnFocusChanged = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex) { focus.push_back(node); };
    }
    // The tree outlives the log and fires OnFreeNode while it is destroyed: it must not reach
    // a log that is gone.
    ~TEventLog()
    {
        tree.OnInitNode = nullptr;
        tree.OnInitChildren = nullptr;
        tree.OnFreeNode = nullptr;
        tree.OnStructureChange = nullptr;
        tree.OnChange = nullptr;
        tree.OnUpdating = nullptr;
        tree.OnFocusChanged = nullptr;
    }
    // A copy's handlers would still point at the first log, and the destructor of either one would
    // unhook the tree for both.
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // The log must be declared after its tree, so that it is destroyed first and can still unhook
    // its handlers.
    TTestTree& tree;

    int inits = 0, childInits = 0;
    std::map<PVirtualNode, PVirtualNode> parents;
    std::function<TVirtualNodeInitStates(PVirtualNode)> initStates;
    std::function<uint32_t(PVirtualNode)> childCount;
    std::vector<PVirtualNode> freed, changes, focus;
    // The node and reason of each report in order; the node is null for a change directly under
    // the root.
    std::vector<std::pair<PVirtualNode, TChangeReason>> structure;
    std::vector<TVTUpdateState> updating;
};

TEST(LifeCycleTest, RootNodeCountMakesUninitialisedVisibleNodes)
{
    TTestTree tree;
    TEventLog log(tree);
    // Makes the nodes without initialising them, so OnInitNode has not fired yet.
    tree.SetRootNodeCount(3);
    EXPECT_EQ(log.inits, 0);
    ASSERT_EQ(tree.RootNodeCount(), 3u);
    uint32_t index = 0;
    // Walks the raw links, because GetFirstNode would initialise a node and change the states
    // checked here.
    for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling) {
        EXPECT_EQ(node->Index, index++);
        EXPECT_EQ(node->States.Get(), TVirtualNodeStateSet{vsVisible});
        EXPECT_EQ(node->NodeHeight, 18);
        EXPECT_EQ(node->Align, 50);
    }
    EXPECT_EQ(tree.VisibleCount(), 3u);
    // The root counts its own height too: three rows and the root make 4 * 18 = 72.
    EXPECT_EQ(tree.Root()->TotalHeight, 18u * 4);
    // Three nodes were added in one call, which gives a single report.
    ASSERT_EQ(log.structure.size(), 1u);
    EXPECT_EQ(log.structure[0], std::make_pair(PVirtualNode{nullptr}, crChildAdded));
    EXPECT_CONSISTENT(tree);

    PVirtualNode first = tree.GetFirstNode();
    EXPECT_EQ(log.inits, 1);
    EXPECT_EQ(log.parents[first], nullptr);
    // Asking again for a node that is initialised already fires no second event.
    tree.GetFirstNode();
    EXPECT_EQ(log.inits, 1);
    EXPECT_EQ(tree.GetNextNode(tree.Root()->LastChild), nullptr);
}

TEST(LifeCycleTest, FreeNodeOnlyForInitialisedNodesOrStoredUserData)
{
    TTestTree tree;
    TEventLog log(tree);
    // Room for one pointer per node, which AddChild fills with its second argument.
    tree.SetNodeDataSize(static_cast<int32_t>(sizeof(void*)));
    tree.SetRootNodeCount(4);
    PVirtualNode initialised = tree.GetFirstNode();
    int marker = 0;
    PVirtualNode withData = tree.AddChild(nullptr, &marker);
    tree.SetRootNodeCount(0);
    // Of the five nodes, three were neither initialised nor given data, and they go without an
    // event.
    EXPECT_EQ(log.freed.size(), 2u);
    EXPECT_NE(std::find(log.freed.begin(), log.freed.end(), initialised), log.freed.end());
    EXPECT_NE(std::find(log.freed.begin(), log.freed.end(), withData), log.freed.end());
    // The root counts itself, so an empty tree has a total of 1 and the height of one row.
    EXPECT_EQ(tree.Root()->TotalCount, 1u);
    EXPECT_EQ(tree.Root()->TotalHeight, 18u);
    EXPECT_EQ(tree.VisibleCount(), 0u);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, InitialStatesOfOnInitNode)
{
    TTestTree tree;
    tree.TreeOptions().SetSelectionOptions({toMultiSelect});
    TEventLog log(tree);
    // Chosen by the index among siblings, so the first child of a node gets the same states as the
    // first top-level node.
    log.initStates = [&](PVirtualNode node) -> TVirtualNodeInitStates {
        switch (node->Index) {
        case 0: return {ivsHasChildren, ivsExpanded};
        case 1: return {ivsDisabled, ivsMultiline};
        case 2: return {ivsSelected};
        default: return {};
        }
    };
    log.childCount = [](PVirtualNode) { return 2u; };
    tree.SetRootNodeCount(3);
    PVirtualNode first = tree.GetFirstNode();
    // Expanding during initialisation asked for the children at once.
    EXPECT_TRUE(first->States.Contains(vsExpanded));
    EXPECT_EQ(first->ChildCount, 2u);
    EXPECT_EQ(log.childInits, 1);
    // Three top-level nodes and the two children of the expanded first one.
    EXPECT_EQ(tree.VisibleCount(), 5u);
    // This walk initialises the node it returns, which is what applies the states for index 1.
    PVirtualNode second = tree.GetNextSiblingNode(first);
    EXPECT_TRUE(second->States.Contains(vsDisabled));
    EXPECT_TRUE(second->States.Contains(vsMultiline));
    PVirtualNode third = tree.GetNextSiblingNode(second);
    EXPECT_TRUE(tree.Selected(third));
    EXPECT_EQ(tree.SelectedCount(), 1);
    EXPECT_TRUE(log.changes.empty());   // selecting during initialisation reports nothing
    // GetNextNode initialises the first child, whose index is 0 as well, so it asks to be expanded
    // with two children of its own. The counts above had to be checked before this.
    EXPECT_EQ(log.parents[tree.GetNextNode(first)], first);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, ChildrenComeOnDemandOnlyThroughInitialisingWalks)
{
    TTestTree tree;
    TEventLog log(tree);
    log.initStates = [](PVirtualNode node) -> TVirtualNodeInitStates {
        // The hidden root is its own next sibling, which is how a top-level node is told from a
        // deeper one. Children therefore announce none, and the tree ends at the second level.
        return node->Parent->NextSibling == node->Parent ? TVirtualNodeInitStates{ivsHasChildren} : TVirtualNodeInitStates{};
    };
    log.childCount = [](PVirtualNode) { return 3u; };
    tree.SetRootNodeCount(2);
    PVirtualNode first = tree.GetFirstNode();
    // The walk without initialising passes over the announced children, since they have not been
    // made yet.
    EXPECT_EQ(tree.GetNextNodeNoInit(first), first->NextSibling);
    EXPECT_EQ(log.childInits, 0);
    // This walk goes into the node although it is collapsed, so it has to ask for the children.
    PVirtualNode child = tree.GetNextNode(first);
    EXPECT_EQ(log.childInits, 1);
    EXPECT_EQ(child, first->FirstChild);
    EXPECT_EQ(first->ChildCount, 3u);
    EXPECT_FALSE(first->States.Contains(vsExpanded));
    EXPECT_EQ(tree.VisibleCount(), 2u);   // collapsed: the children are no rows
    EXPECT_CONSISTENT(tree);

    // Zero children from the event: the node loses its button.
    log.childCount = [](PVirtualNode) { return 0u; };
    // The node is asked for its children again, and the three it had go when the answer is zero.
    tree.ReinitNode(first, true);
    EXPECT_EQ(first->ChildCount, 0u);
    EXPECT_FALSE(first->States.Contains(vsHasChildren));
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, ReinitKeepsExpansionAndResetForgetsEverything)
{
    TTestTree tree;
    TEventLog log(tree);
    log.initStates = [](PVirtualNode node) -> TVirtualNodeInitStates {
        return node->Parent->NextSibling == node->Parent ? TVirtualNodeInitStates{ivsHasChildren} : TVirtualNodeInitStates{};
    };
    log.childCount = [](PVirtualNode) { return 2u; };
    tree.SetRootNodeCount(1);
    PVirtualNode node = tree.GetFirstNode();
    // Expanding asks for the two children.
    tree.ToggleNode(node);
    // Marks the height as measured, so that the check after ReinitNode can see the mark go.
    tree.MeasureItemHeight(nullptr, node);
    EXPECT_TRUE(node->States.Contains(vsHeightMeasured));
    const int before = log.inits, childInitsBefore = log.childInits;
    tree.ReinitNode(node, false);
    // One more event, for the node alone: its children are not initialised again with it.
    EXPECT_EQ(log.inits, before + 1);
    EXPECT_TRUE(node->States.Contains(vsExpanded));
    // Expanded already, it is asked for its children again.
    EXPECT_EQ(log.childInits, childInitsBefore + 1);
    EXPECT_FALSE(node->States.Contains(vsHeightMeasured));
    EXPECT_CONSISTENT(tree);

    int resets = 0;
    tree.OnResetNode = [&](TBaseVirtualTree*, PVirtualNode) { ++resets; };
    // Unlike ReinitNode, this drops the children and the expansion and leaves the node
    // uninitialised until something asks for it.
    tree.ResetNode(node);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(node->ChildCount, 0u);
    EXPECT_FALSE(node->States.ContainsAny({vsInitialized, vsExpanded, vsHasChildren}));
    EXPECT_EQ(tree.VisibleCount(), 1u);
    EXPECT_CONSISTENT(tree);
    // The next walk that reaches the node initialises it again.
    tree.GetFirstNode();
    EXPECT_TRUE(node->States.Contains(vsInitialized));
}

TEST(LifeCycleTest, DeletingTheFocusedNodeClearsTheFocus)
{
    TTestTree tree;
    TEventLog log(tree);
    tree.SetRootNodeCount(3);
    PVirtualNode second = tree.GetFirstNode()->NextSibling;
    tree.SetFocusedNode(second);
    // Setting the focus was logged too, so the lists are emptied to leave just what the deletion
    // reports.
    log.focus.clear();
    log.structure.clear();
    tree.DeleteNode(second);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    // One report with a null node: the focus is cleared and does not move on to a neighbour.
    ASSERT_EQ(log.focus.size(), 1u);
    EXPECT_EQ(log.focus[0], nullptr);
    ASSERT_EQ(log.structure.size(), 1u);
    EXPECT_EQ(log.structure[0].second, crChildDeleted);
    // The last node had index 2 and moves up to 1.
    EXPECT_EQ(tree.Root()->LastChild->Index, 1u);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, DeleteChildrenReportsTheNodeAndResetsItsTotals)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    PVirtualNode parent = tree.GetFirstNode();
    tree.SetChildCount(parent, 5);
    tree.ToggleNode(parent);
    PVirtualNode grandParent = parent->FirstChild;
    tree.SetChildCount(grandParent, 4);
    tree.ToggleNode(grandParent);
    // Two top-level nodes, five children and four grandchildren: 2 + 5 + 4 = 11 rows.
    EXPECT_EQ(tree.VisibleCount(), 11u);
    // Made after the tree is built, so it holds no events of the building.
    TEventLog log(tree);
    // With false the node goes on announcing children, so vsHasChildren stays set although the
    // count is zero.
    tree.DeleteChildren(parent, false);
    EXPECT_EQ(parent->ChildCount, 0u);
    // The totals of a node include the node itself, so without children they are its own height
    // and a count of 1.
    EXPECT_EQ(parent->TotalHeight, parent->NodeHeight);
    EXPECT_EQ(parent->TotalCount, 1u);
    EXPECT_FALSE(parent->States.Contains(vsExpanded));
    EXPECT_TRUE(parent->States.Contains(vsHasChildren));
    EXPECT_EQ(tree.VisibleCount(), 2u);
    ASSERT_FALSE(log.structure.empty());
    EXPECT_EQ(log.structure.back(), std::make_pair(parent, crChildDeleted));
    EXPECT_CONSISTENT(tree);
    // An ordinary parent again: a child it gets later and loses is reported.
    tree.DeleteNode(tree.AddChild(parent));
    EXPECT_EQ(log.structure.back(), std::make_pair(parent, crChildDeleted));

    // Asked to, the node stops announcing children.
    tree.SetChildCount(parent, 2);
    tree.DeleteChildren(parent, true);
    EXPECT_FALSE(parent->States.Contains(vsHasChildren));
    EXPECT_CONSISTENT(tree);

    tree.DeleteChildren(tree.Root(), true);
    // Here the report names the root itself, where additions under the root are reported with a
    // null node.
    EXPECT_EQ(log.structure.back(), std::make_pair(tree.Root(), crChildDeleted));
    EXPECT_FALSE(tree.Root()->States.Contains(vsHasChildren));
    EXPECT_CONSISTENT(tree);
}

// An OnFreeNode handler that raises does not stop a deletion: every node goes, the tree is whole
// (its links, counts and indexes), and the handler's exception passes on afterwards.
TEST(LifeCycleTest, AFreeNodeHandlerThatRaisesLetsTheDeletionFinish)
{
    struct TRaised {};
    const struct {
        const char* name;
        std::function<void(TTestTree&)> deletion;
        // Each tree starts with three top-level nodes of two children, 9 in all. Deleting the
        // first top-level node takes 3 and leaves 6; deleting just its children takes 2 and leaves
        // 7.
        uint32_t left;   // nodes left in the tree
    } cases[] = {
        {"DeleteNode", [](TTestTree& tree) { tree.DeleteNode(tree.Root()->FirstChild); }, 6},
        {"DeleteChildren", [](TTestTree& tree) { tree.DeleteChildren(tree.Root()->FirstChild); }, 7},
        {"DeleteChildren of the root", [](TTestTree& tree) { tree.DeleteChildren(tree.Root()); }, 0},
        {"Clear", [](TTestTree& tree) { tree.Clear(); }, 0},
        {"RootNodeCount", [](TTestTree& tree) { tree.SetRootNodeCount(0); }, 0},
        {"SetChildCount", [](TTestTree& tree) { tree.SetChildCount(tree.Root(), 1); }, 3},
        {"DeleteSelectedNodes",
         [](TTestTree& tree) {
             // The two selected top-level nodes take their children along, 6 nodes together, so 3
             // are left.
             tree.TreeOptions().SetSelectionOptions({toMultiSelect});
             tree.SetSelected(tree.Root()->FirstChild, true);
             tree.SetSelected(tree.Root()->FirstChild->NextSibling, true);
             tree.DeleteSelectedNodes();
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestTree tree;
        tree.SetRootNodeCount(3);
        for (PVirtualNode top = tree.Root()->FirstChild; top; top = top->NextSibling) tree.SetChildCount(top, 2);
        tree.ToggleNode(tree.Root()->FirstChild);
        // The body is empty on purpose: GetNextNode initialises each node it passes, and a node
        // without stored data fires OnFreeNode only if it was initialised. The count of calls
        // below depends on it.
        for (PVirtualNode node = tree.GetFirstNode(); node; node = tree.GetNextNode(node)) {
        }
        int calls = 0;
        tree.OnFreeNode = [&](TBaseVirtualTree*, PVirtualNode) {
            // Every case deletes at least two nodes, so the second call comes in each of them.
            // Raising there leaves work to do in all but the smallest case, where it hits the last
            // node.
            if (++calls == 2) throw TRaised{};
        };
        EXPECT_THROW(c.deletion(tree), TRaised);
        // The root counts itself, hence the extra 1.
        EXPECT_EQ(tree.Root()->TotalCount, 1 + c.left);
        // One call for each deleted node, those after the exception included. The smallest case
        // has 9 - 7 = 2 calls.
        EXPECT_EQ(calls, static_cast<int>(9 - c.left));
        // The exception must not leave an update bracket open, or the tree would go on holding
        // back its notifications.
        EXPECT_EQ(tree.UpdateCount(), 0u);
        EXPECT_CONSISTENT(tree);
        // The tree outlives calls, which the handler captures by reference, and may free its
        // remaining nodes while it is destroyed.
        tree.OnFreeNode = nullptr;
    }
}

// A node that announces children when it is initialised does not count as one whose children
// are all hidden, whatever it was before.
TEST(LifeCycleTest, ANodeThatAnnouncesChildrenOnInitialisingHasNoHiddenChildren)
{
    TTestTree tree;
    TEventLog log(tree);
    log.initStates = [](PVirtualNode) { return TVirtualNodeInitStates{ivsHasChildren}; };
    log.childCount = [](PVirtualNode) { return 1u; };
    tree.SetRootNodeCount(1);
    PVirtualNode node = tree.Root()->FirstChild;
    tree.SetChildCount(node, 1);
    // Taking away the only child of a node that is not initialised yet leaves the mark that the
    // next line requires. Without that mark the checks at the end would prove nothing.
    tree.DeleteNode(node->FirstChild);
    ASSERT_TRUE(node->States.Contains(vsAllChildrenHidden));   // no children, none announced
    // Initialises the node, which now announces children and has to lose the old mark.
    tree.GetFirstNode();
    EXPECT_TRUE(node->States.Contains(vsHasChildren));
    EXPECT_FALSE(node->States.Contains(vsAllChildrenHidden));
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, DeleteSelectedNodesTrimsNestedSelections)
{
    TTestTree tree;
    tree.TreeOptions().SetSelectionOptions({toMultiSelect});
    tree.SetRootNodeCount(4);
    PVirtualNode a = tree.GetFirstNode();
    tree.SetChildCount(a, 3);
    tree.ToggleNode(a);
    PVirtualNode c = a->NextSibling->NextSibling;
    tree.SetSelected(a, true);
    tree.SetSelected(a->FirstChild->NextSibling, true);
    tree.SetSelected(c, true);
    // With true a selected node below another selected one is left out, since deleting the upper
    // one takes it along.
    EXPECT_EQ(tree.GetSortedSelection(true), (TNodeArray{a, c}));
    // With false the whole selection comes back in tree order.
    EXPECT_EQ(tree.GetSortedSelection(false), (TNodeArray{a, a->FirstChild->NextSibling, c}));
    // The selected child goes with its parent and must not be deleted a second time.
    tree.DeleteSelectedNodes();
    // Four top-level nodes less the two selected ones; the two that stay are numbered 0 and 1
    // again.
    EXPECT_EQ(tree.RootNodeCount(), 2u);
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_EQ(tree.Root()->FirstChild->Index, 0u);
    EXPECT_EQ(tree.Root()->LastChild->Index, 1u);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, ClearForgetsEveryNodeReference)
{
    TTestTree tree;
    tree.SetRootNodeCount(5);
    // Sets up the references that Clear has to drop: the focus here and the selection on the next
    // line.
    tree.SetFocusedNode(tree.GetFirstNode());
    tree.SetSelected(tree.GetFirstNode(), true);
    tree.Clear();
    EXPECT_EQ(tree.RootNodeCount(), 0u);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_EQ(tree.RangeAnchor(), nullptr);
    EXPECT_EQ(tree.OffsetY(), 0);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, ReadOnlyTreesRefuseStructuralChanges)
{
    TTestTree tree;
    tree.SetRootNodeCount(3);
    // Set after the nodes are made, because a read-only tree would refuse those as well.
    tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    // A refused addition returns null, so a caller has to check the result before using it.
    EXPECT_EQ(tree.AddChild(nullptr), nullptr);
    tree.SetRootNodeCount(7);
    tree.DeleteNode(tree.GetFirstNode());
    tree.Clear();
    tree.SetChildCount(tree.GetFirstNode(), 4);
    // Neither the larger count, the deletion nor Clear had an effect, and none of them raised an
    // error.
    EXPECT_EQ(tree.RootNodeCount(), 3u);
    EXPECT_EQ(tree.GetFirstNode()->ChildCount, 0u);
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, DeletingWhileIteratingIsAnError)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    // The state is set by hand to stand for a running iteration.
    tree.DoStateChange({tsIterating});
    try {
        tree.DeleteNode(tree.GetFirstNode());
        // Reached if the deletion raised nothing, which fails the test.
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), testing::HasSubstr("Deleting nodes during tree iteration leads to invalid pointers."));
    }
    // The first set is entered and the second left, so this ends the pretended iteration before
    // the tree is used again and destroyed.
    tree.DoStateChange({}, {tsIterating});
    EXPECT_EQ(tree.RootNodeCount(), 2u);
}

TEST(LifeCycleTest, UpdateBracketDefersNotificationsToItsEnd)
{
    TTestTree tree;
    tree.TreeOptions().SetSelectionOptions({toMultiSelect});
    tree.SetRootNodeCount(4);
    PVirtualNode first = tree.GetFirstNode();
    PVirtualNode last = tree.Root()->LastChild;
    TEventLog log(tree);
    tree.BeginUpdate();
    // A nested bracket, to show that the notifications wait for the outermost end.
    tree.BeginUpdate();
    tree.SetSelected(first, true);
    tree.SetSelected(last, true);
    tree.AddChild(nullptr);
    tree.DeleteNode(first->NextSibling);
    tree.SetNodeVisible(first, false);
    EXPECT_TRUE(log.changes.empty());
    EXPECT_TRUE(log.structure.empty());
    // Closes the inner bracket; the outer one still holds the notifications back.
    tree.EndUpdate();
    EXPECT_TRUE(log.changes.empty());
    tree.EndUpdate();
    // The outer pair reports usBegin and usEnd, while the inner begin and the inner end each
    // report usUpdate.
    EXPECT_EQ(log.updating, (std::vector<TVTUpdateState>{usBegin, usUpdate, usUpdate, usEnd}));
    ASSERT_EQ(log.changes.size(), 1u);
    // Two nodes were selected, but one report comes, naming the node changed last.
    EXPECT_EQ(log.changes[0], last);
    ASSERT_EQ(log.structure.size(), 1u);
    // An addition and a deletion fell into the same bracket, so the single report carries the
    // reason for mixed changes.
    EXPECT_EQ(log.structure[0].second, crAccumulated);
    EXPECT_FALSE(tree.States().Contains(tsUpdating));
    EXPECT_CONSISTENT(tree);
}

// A change held back by a bracket names no node that was freed meanwhile: deleting a node with
// children notes a change of its children before the node itself goes.
TEST(LifeCycleTest, AHeldBackStructureChangeNamesNoFreedNode)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    tree.SetChildCount(tree.Root()->FirstChild, 2);
    TEventLog log(tree);
    tree.BeginUpdate();
    tree.DeleteNode(tree.Root()->FirstChild);
    tree.EndUpdate();
    ASSERT_EQ(log.structure.size(), 1u);
    // The null node stands for the root, the parent of the deleted node. Both changes held back
    // were deletions, so the reason stays crChildDeleted and does not become crAccumulated as with
    // mixed changes.
    EXPECT_EQ(log.structure[0], std::make_pair(PVirtualNode{nullptr}, crChildDeleted));
    EXPECT_CONSISTENT(tree);
}

TEST(LifeCycleTest, AddChildReportsItsOwnReason)
{
    TTestTree tree;
    TEventLog log(tree);
    PVirtualNode node = tree.AddChild(nullptr);
    tree.AddChild(node);
    ASSERT_EQ(log.structure.size(), 2u);
    // Each report names the parent that gained the child, not the child: null for the root, then
    // the node itself.
    EXPECT_EQ(log.structure[0], std::make_pair(PVirtualNode{nullptr}, crChildAdded));
    EXPECT_EQ(log.structure[1], std::make_pair(node, crChildAdded));
    EXPECT_TRUE(node->States.Contains(vsInitialized));   // a parent is initialised first
    EXPECT_CONSISTENT(tree);
}

} // namespace
