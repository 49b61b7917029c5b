// Whole trees saved to and loaded from streams: the exact bytes, round trips with user data,
// captions, selection and states, and streams that are short, foreign or corrupt.
#include "TreeTestSupport.h"

#include "VTDataObject.h"

#include <cstring>
#include <functional>
#include <cstdio>
#include <tuple>

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string Int32(int32_t value)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &value, 4);
    return s;
}

// The 12-byte header with the given version.
std::string Header(uint16_t version = 2)
{
    return Bytes({0x45, 0x20, 0x56, 0, 0x54, 0, version & 0xFF, version >> 8, 0x20, 0, 0x46, 0x20});
}

std::string Chunk(int32_t type, const std::string& body) { return Int32(type) + Int32(static_cast<int32_t>(body.size())) + body; }

// A version 2 base record with the given states and child count.
std::string BaseRecord(uint16_t states, uint32_t childCount = 0)
{
    return Int32(static_cast<int32_t>(childCount)) + Int32(18) + Bytes({states & 0xFF, states >> 8}) + Bytes({0, 0, 0}) +
           Int32(0);
}

// A base chunk: the record, then the children's chunks.
std::string BaseChunk(uint16_t states, const std::string& children = {}, uint32_t childCount = 0)
{
    return Chunk(2, BaseRecord(states, childCount) + children);
}

constexpr uint16_t Visible = 0x80, Initialized = 0x01;

std::string Saved(TBaseVirtualTree& tree, PVirtualNode node = nullptr)
{
    TStringStream stream;
    tree.SaveToStream(stream, node);
    return stream.DataString();
}

void Load(TBaseVirtualTree& tree, const std::string& data)
{
    TStringStream stream(data);
    tree.LoadFromStream(stream);
}

int32_t LoadError(TBaseVirtualTree& tree, const std::string& data)
{
    try {
        Load(tree, data);
    } catch (const EVirtualTreeError& e) {
        return e.HelpContext();
    }
    return 0;
}

// Each node's user data is one 32-bit number that travels in its user chunk.
void StreamUserData(TTestTree& tree)
{
    tree.SetNodeDataSize(sizeof(int32_t));
    tree.OnSaveNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
        stream.WriteBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
    };
    tree.OnLoadNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
        stream.ReadBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
    };
}

void NoCaptions(TTestTree& tree) { tree.TreeOptions().SetStringOptions({}); }

TEST(StreamTest, EmptyTreeIsHeaderAndZeroCount)
{
    TTestTree tree;
    const std::string data = Saved(tree);
    EXPECT_EQ(data, Header() + Int32(0));
    tree.SetRootNodeCount(3);
    Load(tree, data);
    EXPECT_EQ(tree.RootNodeCount(), 0u);
    EXPECT_CONSISTENT(tree);
}

TEST(StreamTest, NodeChunkBytesAreTheSameOnEveryBuild)
{
    TTestTree tree;
    NoCaptions(tree);
    tree.SetRootNodeCount(1);
    PVirtualNode node = tree.Root()->FirstChild;
    tree.InitNode(node);
    tree.SetNodeHeight(node, 0x1234);
    node->CheckType = ctCheckBox;
    node->CheckState = csCheckedNormal;
    node->Align = 7;
    // Cut/copy and measured height do not travel.
    node->States.Include(TVirtualNodeStateSet{vsCutOrCopy, vsHeightMeasured});
    const uint16_t states = static_cast<uint16_t>(node->States.Bits() & 0xDDE9);
    const std::string record = Int32(0) + Int32(0x1234) + Bytes({states & 0xFF, states >> 8}) +
                               Bytes({7, static_cast<int>(csCheckedNormal), static_cast<int>(ctCheckBox)}) + Int32(0);
    EXPECT_EQ(Saved(tree), Header() + Int32(1) + Chunk(1, Chunk(2, record)));
}

TEST(StreamTest, RoundTripKeepsStructureUserDataCaptionsAndStates)
{
    TTestTree source;
    StreamUserData(source);
    source.TreeOptions().SetSelectionOptions(source.TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    source.OnGetText = [](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = L"n" + std::to_wstring(*sender->GetNodeData<int32_t>(node));
    };
    auto shape = BuildShape(source);
    int32_t number = 0;
    for (PVirtualNode node : AllNodes(source)) *source.GetNodeData<int32_t>(node) = ++number;
    source.SetSelected(shape["A2a"], true);
    source.SetSelected(shape["D"], true);
    source.SetNodeHeight(shape["B0"], 30);
    shape["B0"]->States.Include(vsHeightMeasured);
    const std::string data = Saved(source);

    for (bool multiSelect : {true, false}) {
        SCOPED_TRACE(multiSelect);
        TTestTree target;
        StreamUserData(target);
        if (multiSelect)
            target.TreeOptions().SetSelectionOptions(target.TreeOptions().SelectionOptions() +
                                                     TVTSelectionOptions{toMultiSelect});
        // A caption arrives after the node's user chunk.
        int captions = 0;
        target.OnNewText = [&](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex, const std::wstring& text) {
            EXPECT_EQ(text, L"n" + std::to_wstring(*sender->GetNodeData<int32_t>(node)));
            ++captions;
        };
        int copied = 0;
        target.OnNodeCopied = [&](TBaseVirtualTree*, PVirtualNode node) { copied += node ? 100 : 1; };
        Load(target, data);
        EXPECT_EQ(copied, 1);
        ASSERT_CONSISTENT(target);
        const auto before = AllNodes(source), after = AllNodes(target);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(captions, static_cast<int>(after.size()));
        const TVirtualNodeStateSet notStored{vsHeightMeasured, vsOnFreeNodeCallRequired};
        int32_t selected = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(*target.GetNodeData<int32_t>(after[i]), *source.GetNodeData<int32_t>(before[i]));
            EXPECT_EQ(after[i]->NodeHeight, before[i]->NodeHeight);
            auto expected = before[i]->States.Get() - notStored;
            if (!multiSelect) expected.Exclude(vsSelected);
            if (expected.Contains(vsSelected)) ++selected;
            EXPECT_EQ(after[i]->States.Get() - notStored, expected) << i;
        }
        EXPECT_EQ(target.SelectedCount(), selected);
        EXPECT_EQ(selected, multiSelect ? source.SelectedCount() : 0);
        EXPECT_EQ(target.VisibleCount(), source.VisibleCount());
        EXPECT_EQ(target.Root()->TotalHeight, source.Root()->TotalHeight);
    }
}

// Saved over a caller's data, a node without user data keeps an empty user chunk rather than
// cutting bytes off the end of the caller's stream; the nodes read back.
TEST(StreamTest, SavingOverDataLeavesTheRestOfItAlone)
{
    TTestTree tree;
    NoCaptions(tree);
    tree.SetRootNodeCount(2);
    TStringStream stream(std::string(200, 'x'));
    tree.SaveToStream(stream);
    const int64_t written = stream.Position();
    EXPECT_EQ(stream.Size(), 200);
    EXPECT_EQ(stream.DataString().substr(static_cast<size_t>(written)), std::string(static_cast<size_t>(200 - written), 'x'));
    TTestTree target;
    stream.SetPosition(0);
    target.LoadFromStream(stream);
    EXPECT_EQ(target.RootNodeCount(), 2u);
    EXPECT_EQ(stream.Position(), written);
}

TEST(StreamTest, OneNodeIsSavedWithItsSubtree)
{
    TTestTree source;
    NoCaptions(source);
    auto shape = BuildShape(source);
    const std::string data = Saved(source, shape["A"]);
    EXPECT_EQ(data.substr(12, 4), Int32(1));
    TTestTree target;
    Load(target, data);
    ASSERT_EQ(target.RootNodeCount(), 1u);
    EXPECT_EQ(target.Root()->FirstChild->ChildCount, 3u);
    EXPECT_EQ(target.Root()->FirstChild->TotalCount, 7u);
    EXPECT_CONSISTENT(target);
}

// The header and the count are read before anything is cleared: a stream that is not a tree
// leaves the tree as it was.
TEST(StreamTest, HeaderErrorsLeaveTheTreeAsItWas)
{
    std::string foreign = Header();
    foreign[0] = 0x46;
    std::string anySpace = Header() + Int32(0);
    anySpace[8] = 'x';
    const struct {
        std::string data;
        int32_t error;
    } cases[] = {
        {Header().substr(0, 11), 2004},
        {foreign + Int32(0), 2002},
        {Header(3) + Int32(0), 2003},
        {anySpace, 0},
        {Header(0), 0},
        {Header(1), 0},
    };
    for (const auto& c : cases) {
        TTestTree tree;
        tree.SetRootNodeCount(2);
        EXPECT_EQ(LoadError(tree, c.data), c.error);
        EXPECT_EQ(tree.RootNodeCount(), c.error ? 2u : 0u);
    }
    // Version 2 needs its count.
    TTestTree tree;
    tree.SetRootNodeCount(2);
    EXPECT_THROW(Load(tree, Header()), EReadError);
    EXPECT_EQ(tree.RootNodeCount(), 2u);
}

TEST(StreamTest, OldVersionsWidenTheStateByte)
{
    // 12-byte base records: count, height, one state byte, align, check state, check type.
    auto node = [](uint8_t states) {
        return Chunk(1, Chunk(2, Int32(0) + Int32(20) + Bytes({states, 0, 0, 0})));
    };
    TTestTree tree;
    tree.TreeOptions().SetSelectionOptions(tree.TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    Load(tree, Header(1) + node(0x80) + node(Initialized));
    EXPECT_EQ(tree.SelectedCount(), 1);
    ASSERT_EQ(tree.RootNodeCount(), 2u);
    // A leaf counts as having all its children hidden.
    const TVirtualNodeStateSet leaf{vsAllChildrenHidden};
    EXPECT_EQ(tree.Root()->FirstChild->States.Get() - leaf, (TVirtualNodeStateSet{vsVisible, vsSelected}));
    EXPECT_EQ(tree.Root()->LastChild->States.Get() - leaf, (TVirtualNodeStateSet{vsVisible, vsInitialized}));
    EXPECT_EQ(tree.Root()->LastChild->NodeHeight, 20u);
    EXPECT_CONSISTENT(tree);
}

TEST(StreamTest, ForeignChunksAndUserChunksAreSteppedOver)
{
    // A caption chunk in a tree without texts, an unknown chunk, and user handlers that read too
    // little and too much.
    const std::string caption = Chunk(3, Bytes({'a', 0, 'b', 0}));
    const std::string data = Header() + Int32(3) + Chunk(1, BaseChunk(Visible) + caption) +
                             Chunk(1, BaseChunk(Visible) + Chunk(99, "xyz") + Chunk(4, "12345678")) +
                             Chunk(1, BaseChunk(Visible) + Chunk(4, "12"));
    TBaseVirtualTree base;
    Load(base, data);
    EXPECT_EQ(base.RootNodeCount(), 3u);

    TTestTree tree;
    std::vector<std::wstring> captions;
    tree.OnNewText = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, const std::wstring& text) {
        captions.push_back(text);
    };
    int loads = 0;
    tree.OnLoadNode = [&](TBaseVirtualTree*, PVirtualNode, TStream& stream) {
        char buffer[4];
        stream.Read(buffer, ++loads == 1 ? 1 : 4);
    };
    Load(tree, data);
    EXPECT_EQ(tree.RootNodeCount(), 3u);
    EXPECT_EQ(captions, std::vector<std::wstring>{L"ab"});
    EXPECT_EQ(loads, 2);
    EXPECT_CONSISTENT(tree);
}

TEST(StreamTest, CaptionsAreWrittenOnlyWhenThereIsText)
{
    TTestTree tree;
    tree.SetRootNodeCount(2);
    tree.OnGetText = [](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = node == sender->Root()->FirstChild ? L"\U0001F600x" : L"";
    };
    const std::string data = Saved(tree);
    const std::string text = Bytes({0x3D, 0xD8, 0x00, 0xDE, 'x', 0});
    EXPECT_NE(data.find(Chunk(3, text)), std::string::npos);
    EXPECT_EQ(data.find(Int32(3) + Int32(0)), std::string::npos);

    // A chunk of size 0 sets an empty text; an odd last byte is dropped.
    std::vector<std::wstring> captions;
    tree.OnNewText = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, const std::wstring& t) { captions.push_back(t); };
    Load(tree, Header() + Int32(2) + Chunk(1, BaseChunk(Visible) + Chunk(3, "")) +
                   Chunk(1, BaseChunk(Visible) + Chunk(3, Bytes({'q', 0, 'z'}))));
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"", L"q"}));
}

TEST(StreamTest, CorruptNodesRaiseAndKeepWhatWasComplete)
{
    const std::string good = Chunk(1, BaseChunk(Visible));
    const std::string child = Chunk(1, BaseChunk(Visible | Initialized));
    const struct {
        std::string nodes;
        int32_t error;
    } cases[] = {
        {good + Chunk(2, ""), 2005},                                         // no anchor
        {good + Int32(1), 2005},                                             // header cut short
        {good + Chunk(1, BaseChunk(Visible) + Int32(9) + Int32(10)), 2006},  // a chunk past the node's end
        {good + Int32(1) + Int32(20) + BaseChunk(Visible), 2006},            // size short of the chunks
        {good + Chunk(1, BaseChunk(Visible) + Int32(9) + Int32(-8)), 2006},  // a chunk stepping backwards
        // Announces three children and breaks off after one.
        {good + Chunk(1, BaseChunk(Visible | Initialized | 0x40, child, 3)), 2005},
    };
    for (const auto& c : cases) {
        TTestTree tree;
        EXPECT_EQ(LoadError(tree, Header() + Int32(2) + c.nodes), c.error);
        EXPECT_EQ(tree.RootNodeCount(), 1u);
        EXPECT_EQ(tree.UpdateCount(), 0u);
        EXPECT_CONSISTENT(tree);
    }
    // A caption bigger than the stream is not believed.
    TTestTree tree;
    EXPECT_THROW(Load(tree, Header() + Int32(1) + Int32(1) + Int32(33) + BaseChunk(Visible) + Int32(3) +
                                Int32(0x7FFFFFF0)),
                 EReadError);
    EXPECT_EQ(tree.RootNodeCount(), 0u);
    EXPECT_CONSISTENT(tree);
}

// Fewer nodes than the count announces is a stream cut short; the nodes read whole stay.
TEST(StreamTest, AStreamCutShortIsAnErrorAndReadOnlyReadsNothing)
{
    TTestTree tree;
    EXPECT_EQ(LoadError(tree, Header() + Int32(5) + Chunk(1, BaseChunk(Visible))), 2004);
    EXPECT_EQ(tree.RootNodeCount(), 1u);
    EXPECT_EQ(tree.UpdateCount(), 0u);
    EXPECT_CONSISTENT(tree);
    tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    Load(tree, Header() + Int32(0));
    EXPECT_EQ(tree.RootNodeCount(), 1u);
    Load(tree, "garbage");
    EXPECT_EQ(tree.RootNodeCount(), 1u);
}

// States of an operation of the tree that wrote them do not come in with a node: a node marked
// deleting, freed after a read error, would stay linked. Check states and types no check box has
// are a corrupt stream, not an index into the check images.
TEST(StreamTest, TransientStatesAreDroppedAndUnknownCheckValuesRefused)
{
    constexpr uint16_t Checking = 0x2, CutOrCopy = 0x4, Deleting = 0x10, FreeCall = 0x200, Clearing = 0x800,
                       Measured = 0x2000, Toggling = 0x4000;
    const uint16_t transient = Checking | CutOrCopy | Deleting | FreeCall | Clearing | Measured | Toggling;
    TTestTree tree;
    Load(tree, Header() + Int32(1) + Chunk(1, BaseChunk(Visible | Initialized | transient)));
    ASSERT_EQ(tree.RootNodeCount(), 1u);
    EXPECT_EQ(tree.Root()->FirstChild->States.Bits() & transient, 0);
    // A deleting node followed by damage: taken out again whole.
    EXPECT_EQ(LoadError(tree, Header() + Int32(2) + Chunk(1, BaseChunk(Visible)) +
                                  Chunk(1, BaseChunk(Visible | Deleting) + Int32(9) + Int32(10))),
              2006);
    EXPECT_EQ(tree.RootNodeCount(), 1u);
    EXPECT_CONSISTENT(tree);
    tree.Clear();
    EXPECT_EQ(tree.RootNodeCount(), 0u);

    auto checked = [](int checkState, int checkType) {
        const std::string record = Int32(0) + Int32(18) + Bytes({Visible, 0, 0, checkState, checkType}) + Int32(0);
        return Chunk(1, Chunk(2, record));
    };
    for (const auto& [state, type, error] : {std::tuple{5, 4, 0}, std::tuple{6, 0, 2006}, std::tuple{0, 5, 2006},
                                             std::tuple{255, 255, 2006}}) {
        TTestTree target;
        EXPECT_EQ(LoadError(target, Header() + Int32(2) + checked(0, 0) + checked(state, type)), error) << state << " " << type;
        EXPECT_EQ(target.RootNodeCount(), error ? 1u : 2u);
        EXPECT_CONSISTENT(target);
    }
}

// Each level of nesting costs the reader stack: a stream of nodes nested deeper than a tree
// can be is refused instead of overflowing it, and a second base record in a node, which would
// count the children anew, is refused too.
TEST(StreamTest, NestingIsBoundedAndANodeHasOneBaseRecord)
{
    // Each node the only child of the one above: written from the top, its sizes counted from the bottom.
    auto nested = [](int levels) {
        constexpr int32_t Base = 8 + 17;   // a base chunk without children
        std::string data = Header() + Int32(1);
        for (int level = 0; level < levels; ++level) {
            const int32_t below = levels - 1 - level;   // nodes under this one
            data += Int32(1) + Int32(Base + below * (8 + Base)) + Int32(2) + Int32(17 + below * (8 + Base)) +
                    BaseRecord(Visible | Initialized | (below ? 0x40 : 0), below ? 1 : 0);
        }
        return data;
    };
    TTestTree tree;
    Load(tree, nested(512));
    EXPECT_EQ(tree.Root()->FirstChild->TotalCount, 512u);
    EXPECT_CONSISTENT(tree);
    for (int levels : {513, 20000}) {
        TTestTree deep;
        EXPECT_EQ(LoadError(deep, nested(levels)), 2006) << levels;
        EXPECT_EQ(deep.RootNodeCount(), 0u);
        EXPECT_CONSISTENT(deep);
    }
    const std::string child = Chunk(1, BaseChunk(Visible));
    TTestTree twice;
    EXPECT_EQ(LoadError(twice, Header() + Int32(1) +
                                   Chunk(1, BaseChunk(Visible | Initialized | 0x40, child, 1) + BaseChunk(Visible))),
              2006);
    EXPECT_EQ(twice.RootNodeCount(), 0u);
    EXPECT_CONSISTENT(twice);
}

// A stream that ends inside a node's last chunk is cut short, even where a user-chunk handler
// reads leniently: the nodes read whole stay, the cut one does not come.
TEST(StreamTest, ANodeCutShortInItsLastChunkIsAnError)
{
    TTestTree source;
    NoCaptions(source);
    StreamUserData(source);
    source.SetRootNodeCount(2);
    for (PVirtualNode node : AllNodes(source)) *source.GetNodeData<int32_t>(node) = 7;
    const std::string whole = Saved(source);
    for (size_t cut : {1, 2, 3, 4, 9}) {
        TTestTree tree;
        tree.SetNodeDataSize(sizeof(int32_t));
        tree.OnLoadNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
            stream.Read(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        EXPECT_EQ(LoadError(tree, whole.substr(0, whole.size() - cut)), 2004) << cut;
        EXPECT_EQ(tree.RootNodeCount(), 1u) << cut;
        EXPECT_CONSISTENT(tree);
    }
}

// Nodes nested deeper than the reader takes are refused by the writer too, before anything is
// written or any node's data is asked for, wherever the deep node lies: saving such a tree or node
// raises and leaves the stream as it was, and so does moving such a node or its children to another
// tree, which then changes neither tree. Within one tree it moves, and the deepest tree the writer
// takes reads back.
TEST(StreamTest, TheWriterRefusesTheNestingTheReaderRefuses)
{
    auto chain = [](TTestTree& tree, int levels) {
        PVirtualNode top = tree.AddChild(nullptr);
        for (PVirtualNode node = top; --levels > 0;) node = tree.AddChild(node);
        return top;
    };
    auto error = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const EVirtualTreeError& e) {
            return e.HelpContext();
        }
        return 0;
    };
    TTestTree deepest;
    NoCaptions(deepest);
    chain(deepest, 512);
    TTestTree loaded;
    Load(loaded, Saved(deepest));
    EXPECT_EQ(loaded.Root()->TotalCount, 513u);

    enum class TWrite { WholeTree, TheParent, TheParentsChildren };
    struct Case {
        const char* what;
        int shallowBefore, shallowAfter;   // shallow siblings around the deep node
        TWrite write;
        bool topLevel = false;             // they are top-level nodes, else the children of one
    } const cases[] = {
        {"the deep node alone", 0, 0, TWrite::WholeTree},
        {"a shallow node first", 1, 0, TWrite::WholeTree},
        {"a shallow node last", 0, 1, TWrite::WholeTree},
        {"between shallow ones", 2, 2, TWrite::WholeTree},
        {"at the top level, a shallow node first", 1, 0, TWrite::WholeTree, true},
        {"at the top level, between shallow ones", 2, 1, TWrite::WholeTree, true},
        {"the node above it", 1, 0, TWrite::TheParent},
        {"children moved, a shallow one first", 1, 0, TWrite::TheParentsChildren},
        {"children moved, a shallow one last", 0, 1, TWrite::TheParentsChildren},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTestTree tree, other;
        NoCaptions(tree);
        PVirtualNode parent = c.topLevel ? tree.Root() : tree.AddChild(nullptr);
        for (int i = 0; i < c.shallowBefore; ++i) tree.AddChild(parent);
        PVirtualNode deep = chain(tree, 513);
        tree.MoveTo(deep, parent, amAddChildLast, false);
        for (int i = 0; i < c.shallowAfter; ++i) tree.AddChild(parent);
        int saved = 0;
        tree.OnSaveNode = [&](TBaseVirtualTree*, PVirtualNode, TStream&) { ++saved; };
        other.AddChild(nullptr);
        const uint32_t total = tree.Root()->TotalCount;
        const std::string before = "what the stream held";
        TStringStream stream(before);
        stream.SetPosition(static_cast<int64_t>(before.size()));
        switch (c.write) {
        case TWrite::WholeTree: EXPECT_EQ(error([&] { tree.SaveToStream(stream); }), 2009); break;
        case TWrite::TheParent: EXPECT_EQ(error([&] { tree.SaveToStream(stream, parent); }), 2009); break;
        case TWrite::TheParentsChildren:
            EXPECT_EQ(error([&] { tree.MoveTo(parent, other.Root()->FirstChild, amAddChildLast, true); }), 2009);
            break;
        }
        EXPECT_EQ(stream.DataString(), before);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(before.size()));
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(tree.Root()->TotalCount, total);
        EXPECT_EQ(other.Root()->TotalCount, 2u);
        EXPECT_CONSISTENT(tree);
        EXPECT_CONSISTENT(other);
    }

    TTestTree tree, other;
    NoCaptions(tree);
    PVirtualNode top = chain(tree, 513);
    other.AddChild(nullptr);
    EXPECT_EQ(error([&] { tree.MoveTo(top, other.Root()->FirstChild, amAddChildLast, false); }), 2009);
    EXPECT_EQ(tree.Root()->TotalCount, 514u);
    EXPECT_EQ(other.Root()->TotalCount, 2u);
    // Nor is it rendered as "Virtual Tree Data" for a paste or a drop.
    tree.SetSelected(top, true);
    tree.ClipboardFormats().Add("Virtual Tree Data");
    {
        const TComPtr<IDataObject> data(new TVTDataObject(&tree, false));
        EXPECT_FALSE(other.ProcessOLEData(nullptr, data.get(), nullptr, amAddChildLast, false));
        EXPECT_EQ(other.Root()->TotalCount, 2u);
    }
    EXPECT_TRUE(tree.MoveTo(top->FirstChild, nullptr, amAddChildLast, false));
    EXPECT_EQ(tree.RootNodeCount(), 2u);
    EXPECT_CONSISTENT(tree);
    EXPECT_CONSISTENT(other);
}

// Stepping over a node chunk goes to its end, never backwards nor beyond the stream.
TEST(StreamTest, SkippingANodeStaysInsideTheStream)
{
    struct SkippingTree : TTestTree {
        using TBaseVirtualTree::SkipNode;
    };
    const std::string node = Chunk(1, BaseChunk(Visible));
    const struct {
        std::string data;
        int32_t error;
    } cases[] = {
        {node + "rest", 0},
        {Chunk(2, BaseRecord(Visible)), 2005},
        {Int32(1) + Int32(-8) + node, 2006},
        {Int32(1) + Int32(40) + BaseChunk(Visible), 2004},
    };
    for (const auto& c : cases) {
        SkippingTree tree;
        TStringStream stream(c.data);
        int32_t error = 0;
        try {
            tree.SkipNode(stream);
        } catch (const EVirtualTreeError& e) {
            error = e.HelpContext();
        }
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            EXPECT_EQ(stream.Position(), static_cast<int64_t>(node.size()));
        }
    }
}

TEST(StreamTest, InitOnSaveCreatesChildrenFirst)
{
    TTestTree tree;
    NoCaptions(tree);
    tree.OnInitNode = [](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode, TVirtualNodeInitStates& states) {
        if (!parent) states.Include(ivsHasChildren);
    };
    tree.OnInitChildren = [](TBaseVirtualTree*, PVirtualNode, uint32_t& count) { count = 2; };
    tree.SetRootNodeCount(2);
    TTestTree target;
    Load(target, Saved(tree));
    ASSERT_EQ(target.RootNodeCount(), 2u);
    EXPECT_EQ(target.Root()->FirstChild->ChildCount, 2u);
    EXPECT_EQ(target.Root()->LastChild->ChildCount, 2u);
    EXPECT_CONSISTENT(target);
}

TEST(StreamTest, LoadFromFile)
{
    TTestTree tree;
    NoCaptions(tree);
    tree.SetRootNodeCount(4);
    char path[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    GetTempFileNameA(path, "vts", 0, name);
    {
        TFileStream file(name, fmCreate);
        tree.SaveToStream(file);
    }
    TTestTree target;
    target.LoadFromFile(name);
    EXPECT_EQ(target.RootNodeCount(), 4u);
    DeleteFileA(name);
    EXPECT_THROW(target.LoadFromFile(name), EFOpenError);
}

} // namespace
