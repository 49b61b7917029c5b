// Saved trees and "Virtual Tree Data" blocks damaged at random: a tree takes exactly the nodes a
// strict decoder of the format reads whole, and when the data are damaged it says so; a stream
// that is not a tree leaves it as it was. Whatever arrives, the tree stays consistent.
#include "Fuzz.h"
#include "TreeStreamReference.h"
#include "TreeTestSupport.h"
#include "VTDataObject.h"

#include <memory>

namespace {

namespace R = TreeStreamReference;

// Each node's data: the 4 bytes its user chunk's handler read, then the number of its caption
// among those the tree was given (0: none).
struct TCorpusTree : TTestTree {
    explicit TCorpusTree(TComponent* owner = nullptr) : TTestTree(owner)
    {
        SetNodeDataSize(8);
        ClipboardFormats().Add("Virtual Tree Data");
        OnSaveNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.WriteBuffer(GetNodeData<uint8_t>(node), 4);
        };
        OnLoadNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) { stream.Read(GetNodeData<uint8_t>(node), 4); };
        OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = L"node " + std::to_wstring(*GetNodeData<uint32_t>(node));
        };
        OnNewText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, const std::wstring& text) {
            Captions.push_back(text);
            GetNodeData<uint32_t>(node)[1] = static_cast<uint32_t>(Captions.size());
        };
    }
    std::vector<std::wstring> Captions;
};

// A tree of every kind of node, each with a number, some with check boxes.
std::string SavedShape()
{
    TCorpusTree tree;
    BuildShape(tree);
    uint32_t number = 0;
    for (PVirtualNode node : AllNodes(tree)) {
        *tree.GetNodeData<uint32_t>(node) = 1000 + ++number;
        node->CheckType = static_cast<TCheckType>(number % 5);
        node->CheckState = static_cast<TCheckState>(number % 6);
    }
    TStringStream stream;
    tree.SaveToStream(stream);
    return stream.DataString();
}

// How the node differs from the decoded one, with its subtree; "" when it does not.
std::string Difference(TCorpusTree& tree, PVirtualNode node, const R::TNode& expected, const std::string& path)
{
    // Selection and the hidden-children flag are the loading tree's own.
    constexpr uint16_t Own = 0x100 | 0x400;
    if ((node->States.Bits() & ~Own) != (expected.States & ~Own))
        return path + ": states " + IntToHex(node->States.Bits(), 4) + " instead of " + IntToHex(expected.States, 4);
    if (node->NodeHeight != expected.Height || node->Align != expected.Align ||
        static_cast<uint8_t>(node->CheckState) != expected.CheckState || static_cast<uint8_t>(node->CheckType) != expected.CheckType)
        return path + ": record";
    if (std::memcmp(tree.GetNodeData<uint8_t>(node), expected.User.data(), 4) != 0) return path + ": user data";
    const uint32_t caption = tree.GetNodeData<uint32_t>(node)[1];
    if (expected.Caption ? caption == 0 || tree.Captions[caption - 1] != *expected.Caption : caption != 0) return path + ": caption";
    if (node->ChildCount != expected.Children.size()) return path + ": child count";
    PVirtualNode child = node->FirstChild;
    for (size_t i = 0; i < expected.Children.size(); ++i, child = child->NextSibling) {
        const std::string d = Difference(tree, child, expected.Children[i], path + "." + std::to_string(i));
        if (!d.empty()) return d;
    }
    return "";
}

// How the top-level nodes from `first` on differ from the decoded ones.
std::string Difference(TCorpusTree& tree, PVirtualNode first, const std::vector<R::TNode>& expected)
{
    PVirtualNode node = first;
    for (size_t i = 0; i < expected.size(); ++i, node = node->NextSibling) {
        if (!node) return "node " + std::to_string(i) + " missing";
        const std::string d = Difference(tree, node, expected[i], std::to_string(i));
        if (!d.empty()) return d;
    }
    return node ? "more nodes than decoded" : "";
}

// Two nodes the tree held before, told apart from anything a stream brings by their data.
void Earlier(TCorpusTree& tree)
{
    tree.SetRootNodeCount(2);
    for (PVirtualNode node = tree.Root()->FirstChild; node; node = node->NextSibling) *tree.GetNodeData<uint32_t>(node) = 77;
}

} // namespace

TEST(TreeStreamCorpus, DamagedStreamsLoadWhatTheDecoderReadsWhole)
{
    const std::string saved = SavedShape();
    {
        const auto whole = R::DecodeTree(saved);
        ASSERT_TRUE(whole && !whole->Damaged && whole->Nodes.size() == 4);
        TCorpusTree tree;
        TStringStream stream(saved);
        tree.LoadFromStream(stream);
        ASSERT_EQ(Difference(tree, tree.Root()->FirstChild, whole->Nodes), "");
    }
    int damaged = 0;
    TFuzzCases(31415, 250).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::string bytes = random.Mutated(saved);
        const auto strict = R::DecodeTree(bytes);
        TCorpusTree tree;
        Earlier(tree);
        TStringStream stream(bytes);
        bool refused = false;
        try {
            tree.LoadFromStream(stream);
        } catch (const Exception&) {
            refused = true;
        }
        ASSERT_CONSISTENT(tree);
        EXPECT_EQ(tree.UpdateCount(), 0u);
        if (!strict) {
            ASSERT_TRUE(refused) << "a stream that is no tree was taken";
            ASSERT_EQ(tree.RootNodeCount(), 2u) << "the tree was not kept";
            EXPECT_EQ(*tree.GetNodeData<uint32_t>(tree.Root()->FirstChild), 77u);
            return;
        }
        EXPECT_EQ(refused, strict->Damaged);
        damaged += strict->Damaged;
        EXPECT_EQ(Difference(tree, tree.Root()->FirstChild, strict->Nodes), "");
    });
    EXPECT_GT(damaged, 0);
}

// Blocks on the clipboard, in a drop, from another program: pasted after what the tree holds,
// the nodes read whole arrive and nothing else.
TEST(TreeStreamCorpus, DamagedClipboardBlocksInsertWhatTheDecoderReadsWhole)
{
    const std::string saved = SavedShape().substr(16);   // the node chunks without header and count
    TFuzzCases(27182, 250).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::string chunks = random.Mutated(saved);
        uint32_t length = static_cast<uint32_t>(chunks.size());
        if (random.OneIn(8)) length = random.OneIn(2) ? length + random.Below(64) : random.Below(length + 1);
        const auto strict = R::DecodeChunks(chunks.substr(0, length));

        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 + chunks.size());
        auto* p = static_cast<char*>(GlobalLock(block));
        std::memcpy(p, &length, 4);
        std::memcpy(p + 4, chunks.data(), chunks.size());
        GlobalUnlock(block);
        TCorpusTree source;
        std::unique_ptr<IDataObject, void (*)(IDataObject*)> object(new TVTDataObject(&source, false),
                                                                    [](IDataObject* o) { o->Release(); });
        FORMATETC format{CF_VIRTUALTREEDATA, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{TYMED_HGLOBAL, {}, nullptr};
        medium.hGlobal = block;
        ASSERT_EQ(object->SetData(&format, &medium, TRUE), S_OK);

        TCorpusTree tree;
        Earlier(tree);
        bool inserted = false, refused = false;
        try {
            inserted = tree.ProcessOLEData(nullptr, object.get(), nullptr, amAddChildLast, false);
        } catch (const Exception&) {
            refused = true;
        }
        ASSERT_CONSISTENT(tree);
        EXPECT_EQ(tree.UpdateCount(), 0u);
        EXPECT_EQ(refused, strict.Damaged);
        if (!refused) {
            EXPECT_EQ(inserted, !strict.Nodes.empty());
        }
        ASSERT_EQ(*tree.GetNodeData<uint32_t>(tree.Root()->FirstChild), 77u);
        EXPECT_EQ(Difference(tree, tree.Root()->FirstChild->NextSibling->NextSibling, strict.Nodes), "");
    });
}
