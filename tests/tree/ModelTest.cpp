// The node record, the memory areas of a node, a new tree and its defaults.
#include "TreeTestSupport.h"

#include <cstddef>
#include <typeinfo>

namespace {

TEST(ModelTest, NodeRecordLayoutOfThisBuild)
{
    // The fixed fields take 24 bytes and five pointers follow, from Parent to LastChild: 24 + 5 *
    // 8 = 64, or 24 + 5 * 4 = 44 with 4-byte pointers.
    EXPECT_EQ(sizeof(TVirtualNode), sizeof(void*) == 8 ? 64u : 44u);
    EXPECT_EQ(offsetof(TVirtualNode, NodeHeight), 8u);
    EXPECT_EQ(offsetof(TVirtualNode, States), 10u);
    EXPECT_EQ(offsetof(TVirtualNode, TotalCount), 16u);
    EXPECT_EQ(offsetof(TVirtualNode, Parent), 24u);
    EXPECT_EQ(offsetof(TVirtualNode, LastChild), 24u + 4 * sizeof(void*));
}

TEST(ModelTest, NewTreeHasOnlyTheHiddenRoot)
{
    TTestTree tree;
    EXPECT_EQ(tree.RootNodeCount(), 0u);
    // The root counts itself in its totals, so an empty tree has a TotalCount of 1 and a
    // TotalHeight of one row. Code that wants only the real nodes has to subtract the root's
    // share.
    EXPECT_EQ(tree.Root()->TotalCount, 1u);
    EXPECT_EQ(tree.Root()->TotalHeight, 18u);
    EXPECT_EQ(tree.Root()->NodeHeight, 18u);
    // -1 means that the size is not settled yet; making the first node settles it.
    EXPECT_EQ(tree.NodeDataSize(), -1);
    EXPECT_EQ(tree.Root()->States.Get(), (TVirtualNodeStateSet{vsInitialized, vsExpanded, vsHasChildren, vsVisible}));
    // The root is its own next sibling, so a loop over siblings that waits for null would not end
    // if it started here.
    EXPECT_EQ(tree.Root()->NextSibling, tree.Root());
    EXPECT_EQ(OwnerTreeOfNode(tree.Root()), &tree);
    EXPECT_EQ(tree.FocusedColumn(), NoColumn);
    EXPECT_EQ(tree.Width(), 200);
    EXPECT_EQ(tree.Height(), 100);
    EXPECT_TRUE(tree.TabStop());
    EXPECT_CONSISTENT(tree);
}

TEST(ModelTest, FirstNodeFixesTheDataSizeFromTheEvent)
{
    TTestTree plain;
    plain.SetRootNodeCount(1);
    // With no event to answer, the unsettled size becomes 0, and asking for the data of a real
    // node then asserts instead of returning a pointer.
    EXPECT_EQ(plain.NodeDataSize(), 0);
    EXPECT_THROW(plain.GetNodeData(plain.GetFirstNode()), EAssertionFailed);

    TTestTree asked;
    int asks = 0;
    // The size is asked for once per tree, not once per node: three nodes are made and asks stays
    // at 1.
    asked.OnGetNodeDataSize = [&](TBaseVirtualTree*, int32_t& size) {
        ++asks;
        EXPECT_EQ(size, 0);
        size = 24;
    };
    asked.SetRootNodeCount(3);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(asked.NodeDataSize(), 24);
    PVirtualNode node = asked.GetFirstNode();
    auto* data = static_cast<std::byte*>(asked.GetNodeData(node));
    // A node is one block: the record, then the internal area, then the user data. A change to
    // either of the first two moves the user data.
    EXPECT_EQ(data, reinterpret_cast<std::byte*>(node) + sizeof(TVirtualNode) + asked.TotalInternalDataSize());
    for (int i = 0; i < 24; ++i) EXPECT_EQ(data[i], std::byte{0});
    // Null and the hidden root have no user data and answer null, unlike the node of size 0 above,
    // which asserts.
    EXPECT_EQ(asked.GetNodeData(nullptr), nullptr);
    EXPECT_EQ(asked.GetNodeData(asked.Root()), nullptr);
}

TEST(ModelTest, InternalAreaKeepsTheUserDataAlignedForAPointer)
{
    TTestTree tree;
    // The string tree keeps its text-width cache in front of the areas asked for here.
    const uint32_t own = tree.TotalInternalDataSize();
    // The results are offsets from the start of the node, record included. Each area is padded to
    // pointer size: with 8-byte pointers the 3 bytes asked for here take 8, so the second area
    // starts 8 further on.
    const uint32_t first = tree.AllocateInternalDataArea(3);
    const uint32_t second = tree.AllocateInternalDataArea(5);
    EXPECT_EQ(first, sizeof(TVirtualNode) + own);
    EXPECT_EQ(second, sizeof(TVirtualNode) + own + sizeof(void*));
    EXPECT_EQ(tree.TotalInternalDataSize() % sizeof(void*), 0u);
    tree.SetNodeDataSize(static_cast<int32_t>(sizeof(void*)));
    tree.SetRootNodeCount(5);
    for (PVirtualNode node : AllNodes(tree)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tree.GetNodeData(node)) % alignof(void*), 0u);
        EXPECT_EQ(static_cast<std::byte*>(tree.GetNodeData(node)) - reinterpret_cast<std::byte*>(node),
                  static_cast<ptrdiff_t>(sizeof(TVirtualNode) + tree.TotalInternalDataSize()));
    }
    EXPECT_CONSISTENT(tree);
    try {
        // The internal area lies in front of the user data, so growing it now would shift the data
        // of nodes already laid out. The request has to fail while nodes exist.
        tree.AllocateInternalDataArea(4);
        FAIL() << "allocation after nodes exist";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), testing::HasSubstr("Internal data allocation must be done before any node is created."));
    }
}

TEST(ModelTest, InitialUserDataNeedsRoomForAPointer)
{
    int value = 0;
    TTestTree tooSmall;
    // One byte less than a pointer needs, to test the limit itself.
    tooSmall.SetNodeDataSize(static_cast<int32_t>(sizeof(void*)) - 1);
    tooSmall.SetRootNodeCount(2);
    try {
        tooSmall.AddChild(nullptr, &value);
        FAIL() << "stored a pointer in too small a data area";
    } catch (const EVirtualTreeError& e) {
        EXPECT_EQ(e.Message(), "Cannot set initial user data because there is not enough user data space allocated.");
        EXPECT_EQ(e.HelpContext(), 2008);
    }
    EXPECT_EQ(tooSmall.RootNodeCount(), 2u);   // refused before the node was made
    EXPECT_CONSISTENT(tooSmall);

    TTestTree unknown;   // no size and no event: the size becomes 0, which is too small
    EXPECT_THROW(unknown.AddChild(nullptr, &value), EVirtualTreeError);
    EXPECT_EQ(unknown.RootNodeCount(), 0u);

    TTestTree fits;
    fits.SetNodeDataSize(static_cast<int32_t>(sizeof(void*)));
    PVirtualNode node = fits.AddChild(nullptr, &value);
    // The data area holds the pointer itself, so GetNodeData returns the address of an int* and
    // one dereference gives back &value.
    EXPECT_EQ(*fits.GetNodeData<int*>(node), &value);
    // The node carries user data before it was ever initialised. This state marks it as needing
    // the free event all the same, so the owner gets a chance to release that data.
    EXPECT_TRUE(node->States.Contains(vsOnFreeNodeCallRequired));
    EXPECT_FALSE(node->States.Contains(vsInitialized));
}

TEST(ModelTest, LargerDataSizeRecreatesTheNodesEvenWhenReadOnly)
{
    for (bool readOnly : {false, true}) {
        TTestTree tree;
        tree.SetNodeDataSize(4);
        tree.SetRootNodeCount(10);
        PVirtualNode first = tree.GetFirstNode();
        if (readOnly) tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
        // Going from 4 to 64 bytes cannot be done in place, so every node is made again and
        // pointers taken earlier, such as first, must not be used any more. The read-only option
        // must neither stop this nor be changed by it.
        tree.SetNodeDataSize(64);
        EXPECT_EQ(tree.NodeDataSize(), 64);
        EXPECT_EQ(tree.RootNodeCount(), 10u);
        EXPECT_EQ(tree.TreeOptions().MiscOptions().Contains(toReadOnly), readOnly);
        // The NoInit call matters: GetFirstNode would initialise the node and the next check would
        // fail.
        PVirtualNode again = tree.GetFirstNodeNoInit();
        EXPECT_FALSE(again->States.Contains(vsInitialized));
        (void)first;   // the old nodes are gone; the new ones have room for 64 bytes
        for (PVirtualNode node : AllNodes(tree)) {
            auto* data = static_cast<std::byte*>(tree.GetNodeData(node));
            // Filling all 64 bytes of each node would overwrite neighbouring memory if a block had
            // kept its old size.
            std::fill(data, data + 64, std::byte{0x5A});
        }
        EXPECT_CONSISTENT(tree);
    }
}

TEST(ModelTest, DataSizeBelowMinusOneIsStoredAsUnknown)
{
    TTestTree tree;
    // A known size is set first, so the -1 below cannot simply be the value a new tree starts
    // with.
    tree.SetNodeDataSize(8);
    tree.SetNodeDataSize(-7);
    EXPECT_EQ(tree.NodeDataSize(), -1);
}

// The classes a tree makes its header, options and columns of, as each tree class answers them.
class TOwnColumns : public TVirtualTreeColumns {
public:
    using TVirtualTreeColumns::TVirtualTreeColumns;
};

class TOwnHeader : public TVTHeader {
public:
    // While the base constructor runs, virtual calls reach only the base class's own answers, so
    // it cannot see GetColumnsClass below. The objects are therefore made again here, once the
    // override is in force.
    explicit TOwnHeader(TBaseVirtualTree* owner) : TVTHeader(owner) { MakeClassObjects(); }
    TColumnsClass GetColumnsClass() override { return &MakeColumns<TOwnColumns>; }
};

class TOwnOptions : public TStringTreeOptions {
public:
    using TStringTreeOptions::TStringTreeOptions;
};

class TOwnClassesTree : public TVirtualStringTree {
public:
    // The same rule holds for the tree: its header and options classes can be chosen only after
    // the base constructors have finished.
    TOwnClassesTree() { MakeClassObjects(); }
    THeaderClass GetHeaderClass() override { return &MakeHeader<TOwnHeader>; }
    TOptionsClass GetOptionsClass() override { return &MakeOptions<TOwnOptions>; }
};

TEST(ModelTest, EachTreeClassMakesItsHeaderOptionsAndColumnsOfTheClassesItAnswers)
{
    // typeid on a reference to a polymorphic object gives the class it was really made of, not the
    // declared return type of the accessor.
    TBaseVirtualTree base;
    EXPECT_EQ(typeid(base.TreeOptions()), typeid(TCustomVirtualTreeOptions));
    EXPECT_EQ(typeid(base.Header()), typeid(TVTHeader));
    EXPECT_EQ(typeid(base.Header().Columns()), typeid(TVirtualTreeColumns));
    TVirtualStringTree strings;
    EXPECT_EQ(typeid(strings.TreeOptions()), typeid(TStringTreeOptions));
    TCustomVirtualDrawTree drawn;
    EXPECT_EQ(typeid(drawn.TreeOptions()), typeid(TCustomVirtualTreeOptions));

    TOwnClassesTree own;
    EXPECT_EQ(typeid(own.TreeOptions()), typeid(TOwnOptions));
    EXPECT_EQ(typeid(own.Header()), typeid(TOwnHeader));
    EXPECT_EQ(typeid(own.Header().Columns()), typeid(TOwnColumns));
    // The objects serve the tree as its own.
    own.Header().Columns().Add()->SetWidth(70);
    EXPECT_EQ(own.Header().Columns().TotalWidth(), 70);
    own.SetRootNodeCount(3);
    // DeleteNode leaves all three nodes in place, so the tree reads its settings from the replaced
    // options object and not from an earlier one.
    own.TreeOptions().SetMiscOptions(own.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    own.DeleteNode(own.GetFirstNode());
    EXPECT_EQ(own.RootNodeCount(), 3u) << "read-only through the options it made";
}

} // namespace
