// The tree's OLE data object and its format enumerator, and copy, cut and paste of nodes through
// the real clipboard.
#include "TreeTestSupport.h"

#include "ForeignDataObject.h"
#include "Fuzz.h"
#include "VTDataObject.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

// Three top-level nodes with two children each; every node's data is a number that travels in
// its user chunk.
struct NumberTree : TTestTree {
    // A freed tree's memory is spoilt, so that whatever reads it afterwards faults.
    static void operator delete(void* tree, size_t size)
    {
        std::memset(tree, 0xA5, size);
        ::operator delete(tree);
    }
    explicit NumberTree(TComponent* owner = nullptr) : TTestTree(owner)
    {
        SetNodeDataSize(sizeof(int32_t));
        ClipboardFormats().Add("Virtual Tree Data");
        ClipboardFormats().Add("Unicode text");
        OnSaveNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.WriteBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        OnLoadNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.ReadBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = std::to_wstring(*GetNodeData<int32_t>(node));
        };
        TreeOptions().SetSelectionOptions(TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    }
    void Fill(int32_t base)
    {
        SetRootNodeCount(3);
        int32_t n = base;
        for (PVirtualNode top = Root()->FirstChild; top; top = top->NextSibling) {
            *GetNodeData<int32_t>(top) = n++;
            SetChildCount(top, 2);
            for (PVirtualNode child = top->FirstChild; child; child = child->NextSibling) *GetNodeData<int32_t>(child) = n++;
        }
    }
    // The numbers of all nodes in tree order.
    std::vector<int32_t> Numbers()
    {
        std::vector<int32_t> numbers;
        for (PVirtualNode node : AllNodes(*this)) numbers.push_back(*GetNodeData<int32_t>(node));
        return numbers;
    }
    PVirtualNode Top(int i)
    {
        PVirtualNode node = Root()->FirstChild;
        while (i-- > 0) node = node->NextSibling;
        return node;
    }
    void SetPasteMode(TVTNodeAttachMode mode) { FDefaultPasteMode = mode; }
    using TBaseVirtualTree::GetTreeFromDataObject;
    using TBaseVirtualTree::BeginDrag;
};

using TComDataObject = std::unique_ptr<IDataObject, void (*)(IDataObject*)>;
TComDataObject Held(IDataObject* object)
{
    return TComDataObject(object, [](IDataObject* o) { o->Release(); });
}

FORMATETC Format(uint16_t format, DWORD tymed = TYMED_HGLOBAL)
{
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

IDataObject* ClipboardObject()
{
    IDataObject* object = nullptr;
    EXPECT_EQ(OleGetClipboard(&object), S_OK);
    return object;
}

TEST(DataObjectTest, QueriesAndTheTreeReference)
{
    NumberTree tree;
    auto object = Held(new TVTDataObject(&tree, false));
    FORMATETC data = Format(CF_VIRTUALTREEDATA);
    EXPECT_EQ(object->QueryGetData(&data), S_OK);
    const struct {
        FORMATETC format;
        HRESULT result;
    } cases[] = {
        {Format(CF_VIRTUALTREEDATA, TYMED_ISTREAM), DV_E_TYMED},   // registered for global memory only
        {{CF_VIRTUALTREEDATA, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
        {{CF_VIRTUALTREEDATA, nullptr, DVASPECT_CONTENT, 3, TYMED_HGLOBAL}, DV_E_LINDEX},
        {Format(CF_VIRTUALTREEREFERENCE), DV_E_FORMATETC},
        {Format(CF_HTMLFORMAT), DV_E_FORMATETC},   // not among the tree's ClipboardFormats
    };
    for (auto c : cases) EXPECT_EQ(object->QueryGetData(&c.format), c.result) << c.format.cfFormat;

    // Not listed, yet answered: this process and the tree's number there.
    FORMATETC reference = Format(CF_VIRTUALTREEREFERENCE);
    STGMEDIUM medium{};
    ASSERT_EQ(object->GetData(&reference, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    TVTTreeReference payload;
    std::memcpy(&payload, GlobalLock(medium.hGlobal), sizeof(payload));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    EXPECT_EQ(payload.ProcessId, GetCurrentProcessId());
    EXPECT_EQ(payload.Tree, VTTreeReferences::NumberOf(tree));
    EXPECT_EQ(tree.GetTreeFromDataObject(object.get()), &tree);
    EXPECT_EQ(tree.GetTreeFromDataObject(nullptr), nullptr);

    FORMATETC out{};
    EXPECT_EQ(object->GetCanonicalFormatEtc(&data, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(object->GetDataHere(&data, &medium), E_NOTIMPL);
    EXPECT_EQ(object->DUnadvise(1), E_NOTIMPL);
    IEnumSTATDATA* advise = reinterpret_cast<IEnumSTATDATA*>(1);
    EXPECT_EQ(object->EnumDAdvise(&advise), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(advise, nullptr);
}

TEST(DataObjectTest, EnumeratorCountsAndSkips)
{
    NumberTree tree;
    tree.OnGetUserClipboardFormats = [](TBaseVirtualTree*, TFormatEtcArray& formats) {
        formats.clear();
        for (uint16_t f = 1; f <= 7; ++f) formats.push_back(Format(f));
    };
    auto object = Held(new TVTDataObject(&tree, false));
    IEnumFORMATETC* none = reinterpret_cast<IEnumFORMATETC*>(1);
    EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &none), OLE_S_USEREG);
    EXPECT_EQ(none, nullptr);
    IEnumFORMATETC* raw = nullptr;
    ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &raw), S_OK);
    std::unique_ptr<IEnumFORMATETC, void (*)(IEnumFORMATETC*)> e(raw, [](IEnumFORMATETC* p) { p->Release(); });

    FORMATETC formats[10];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(10, formats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 7u);
    EXPECT_EQ(formats[6].cfFormat, 7);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(7), S_OK);
    EXPECT_EQ(e->Next(1, formats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    e->Reset();
    EXPECT_EQ(e->Skip(8), S_FALSE);
    e->Skip(2);
    IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, formats, nullptr), S_OK);
    EXPECT_EQ(formats[0].cfFormat, 3);   // the index went with the copy
    clone->Release();
}

TEST(DataObjectTest, StoredMediaAnswerAndReplaceEachOther)
{
    NumberTree tree;
    auto object = Held(new TVTDataObject(&tree, false));
    const uint16_t custom = static_cast<uint16_t>(RegisterClipboardFormatA("Brackenvolt Test Format"));
    auto store = [&](uint32_t value, BOOL release) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(value));
        std::memcpy(GlobalLock(block), &value, sizeof(value));
        GlobalUnlock(block);
        FORMATETC format = Format(custom);
        STGMEDIUM medium{};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = block;
        EXPECT_EQ(object->SetData(&format, &medium, release), S_OK);
        if (!release) GlobalFree(block);   // the object took a copy
    };
    auto read = [&] {
        FORMATETC format = Format(custom);
        STGMEDIUM medium{};
        EXPECT_EQ(object->GetData(&format, &medium), S_OK);
        uint32_t value = 0;
        std::memcpy(&value, GlobalLock(medium.hGlobal), sizeof(value));
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        return value;
    };
    store(11, TRUE);
    EXPECT_EQ(read(), 11u);
    store(22, FALSE);
    EXPECT_EQ(read(), 22u);

    IEnumFORMATETC* raw = nullptr;
    object->EnumFormatEtc(DATADIR_GET, &raw);
    FORMATETC formats[10];
    ULONG fetched = 0;
    raw->Next(10, formats, &fetched);
    raw->Release();
    EXPECT_EQ(std::count_if(formats, formats + fetched, [&](const FORMATETC& f) { return f.cfFormat == custom; }), 1);
}

// Each clipboard test starts from an empty clipboard.
class ClipboardTest : public testing::Test {
protected:
    void SetUp() override { OleSetClipboard(nullptr); }
    void TearDown() override { OleSetClipboard(nullptr); }
};

// Two tree windows on a form.
class ClipboardMessageTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        OleSetClipboard(nullptr);
        for (NumberTree** tree : {&A, &B}) {
            *tree = new NumberTree(Form);
            (*tree)->SetParent(Form);
            (*tree)->HandleNeeded();
        }
        B->SetBounds(200, 0, 200, 200);
        A->Fill(1);
        B->Fill(100);
    }
    void TearDown() override
    {
        OleSetClipboard(nullptr);
        FormFixture::TearDown();
    }
    // A's selection dragged onto B's first row through the system's drag loop; drop
    // takes B's drop. Its handler may free B, and B's handler with it: drop stays the caller's.
    using TDrop = std::function<void(TObject* source, IDataObject* data, int32_t& effect)>;
    void DragAOntoB(const TDrop& drop)
    {
        B->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                           bool& accept) { accept = true; };
        B->OnDragDrop = [&drop](TBaseVirtualTree*, TObject* source, IDataObject* data, const TFormatArray&, TShiftState,
                                POINT, int32_t& effect, TDropMode) { drop(source, data, effect); };
        Application->ProcessMessages();
        const POINT over = B->ClientToScreen(POINT{40, 9});
        SetCursorPos(over.x, over.y);
        A->BeginDrag(true);
        if (B) B->OnDragDrop = nullptr;
    }

    NumberTree* A = nullptr;
    NumberTree* B = nullptr;
};

TEST_F(ClipboardTest, CopyPutsNodesAndTextsOnTheClipboard)
{
    NumberTree a, b;
    a.Fill(1);
    b.Fill(100);
    b.CopyToClipboard();   // nothing selected: no effect
    EXPECT_FALSE(b.States().Contains(tsCopyPending));
    a.SetSelected(a.Top(0), true);
    a.SetSelected(a.Top(0)->FirstChild, true);   // inside a selected node: travels once
    a.SetSelected(a.Top(2)->LastChild, true);
    a.CopyToClipboard();
    EXPECT_TRUE(a.States().Contains(tsCopyPending));
    EXPECT_TRUE(a.Top(0)->FirstChild->States.Contains(vsCutOrCopy));

    auto clipboard = Held(ClipboardObject());
    EXPECT_EQ(a.GetTreeFromDataObject(clipboard.get()), &a);
    FORMATETC text = Format(CF_UNICODETEXT);
    STGMEDIUM medium{};
    ASSERT_EQ(clipboard->GetData(&text, &medium), S_OK);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(medium.hGlobal))), L"1\r\n\t2\r\n\t9\r\n");
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);

    int copied = 0;
    b.OnNodeCopied = [&](TBaseVirtualTree*, PVirtualNode) { ++copied; };
    b.SetFocusedNode(b.Top(1));
    EXPECT_TRUE(b.PasteFromClipboard());
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(b.Numbers(), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 1, 2, 3, 9, 106, 107, 108}));
    EXPECT_CONSISTENT(b);
    EXPECT_EQ(a.Numbers().size(), 9u);   // a copy leaves the source alone
}

TEST_F(ClipboardTest, DataTravelsInGlobalMemoryAndStreams)
{
    NumberTree a;
    a.Fill(1);
    a.SetSelected(a.Top(1), true);
    // A drag's object renders the selection: in global memory behind its length, or as a stream.
    auto object = Held(new TVTDataObject(&a, false));
    FORMATETC global = Format(CF_VIRTUALTREEDATA);
    STGMEDIUM medium{};
    ASSERT_EQ(object->GetData(&global, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    uint32_t length = 0;
    std::memcpy(&length, GlobalLock(medium.hGlobal), sizeof(length));
    GlobalUnlock(medium.hGlobal);
    EXPECT_EQ(length + 4, GlobalSize(medium.hGlobal));
    ReleaseStgMedium(&medium);
    a.OnGetUserClipboardFormats = [](TBaseVirtualTree*, TFormatEtcArray& formats) {
        formats = {Format(CF_VIRTUALTREEDATA, TYMED_ISTREAM)};
    };
    auto streamed = Held(new TVTDataObject(&a, false));
    FORMATETC stream = Format(CF_VIRTUALTREEDATA, TYMED_ISTREAM);
    ASSERT_EQ(streamed->GetData(&stream, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    ReleaseStgMedium(&medium);
    for (IDataObject* source : {object.get(), streamed.get()}) {
        NumberTree b;
        EXPECT_TRUE(b.ProcessOLEData(nullptr, source, nullptr, amInsertAfter, false));
        EXPECT_EQ(b.Numbers(), (std::vector<int32_t>{4, 5, 6}));
        EXPECT_CONSISTENT(b);
    }

    // The length in front of the chunks is not believed beyond its block.
    {
        NumberTree one;
        one.Fill(7);
        one.TreeOptions().SetStringOptions({});
        TStringStream saved;
        one.SaveToStream(saved, one.Top(2)->LastChild);
        const std::string node = saved.DataString().substr(16);
        const uint32_t claimed = 1000;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 + node.size());
        auto* p = static_cast<char*>(GlobalLock(block));
        std::memcpy(p, &claimed, 4);
        std::memcpy(p + 4, node.data(), node.size());
        GlobalUnlock(block);
        FORMATETC format = Format(CF_VIRTUALTREEDATA);
        STGMEDIUM medium{};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = block;
        ASSERT_EQ(object->SetData(&format, &medium, TRUE), S_OK);
        ASSERT_EQ(GlobalSize(block), 4 + node.size());
    }
    NumberTree c;
    EXPECT_TRUE(c.ProcessOLEData(nullptr, object.get(), nullptr, amAddChildLast, false));
    EXPECT_EQ(c.Numbers(), (std::vector<int32_t>{15}));
}

TEST_F(ClipboardTest, CutMovesNodesWithinAndBetweenTrees)
{
    NumberTree a, b;
    a.Fill(1);
    b.Fill(100);
    a.TreeOptions().SetMiscOptions(a.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    a.SetSelected(a.Top(1), true);
    a.CutToClipboard();
    EXPECT_FALSE(a.States().Contains(tsCutPending));
    a.TreeOptions().SetMiscOptions(a.TreeOptions().MiscOptions() - TVTMiscOptions{toReadOnly});

    // Within one tree: moved, not copied, and the cut is over.
    a.CutToClipboard();
    EXPECT_TRUE(a.States().Contains(tsCutPending));
    int copies = 0;
    a.OnNodeCopied = [&](TBaseVirtualTree*, PVirtualNode) { ++copies; };
    a.SetFocusedNode(nullptr);
    EXPECT_TRUE(a.PasteFromClipboard());
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(a.Numbers(), (std::vector<int32_t>{1, 2, 3, 7, 8, 9, 4, 5, 6}));
    EXPECT_FALSE(a.States().Contains(tsCutPending));
    EXPECT_CONSISTENT(a);

    // Into another tree of this program: the nodes leave the source.
    NumberTree c;
    c.Fill(1);
    c.SetSelected(c.Top(0), true);
    c.CutToClipboard();
    b.SetFocusedNode(b.Top(0)->FirstChild);
    b.SetPasteMode(amInsertBefore);
    EXPECT_TRUE(b.PasteFromClipboard());
    EXPECT_EQ(c.Numbers(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(b.Numbers(), (std::vector<int32_t>{100, 1, 2, 3, 101, 102, 103, 104, 105, 106, 107, 108}));
    EXPECT_FALSE(c.States().Contains(tsCutPending));
    EXPECT_CONSISTENT(c);
    EXPECT_CONSISTENT(b);
}

TEST_F(ClipboardTest, ReplacingTheTreesObjectOnTheClipboardClearsItsMarks)
{
    NumberTree a, b;
    a.Fill(1);
    b.Fill(100);
    a.SetSelected(a.Top(1), true);
    b.SetSelected(b.Top(0), true);
    a.CutToClipboard();
    b.CopyToClipboard();
    EXPECT_FALSE(ContainsAny(a.States(), {tsCutPending, tsCopyPending}));
    EXPECT_FALSE(a.Top(1)->States.Contains(vsCutOrCopy));
    EXPECT_EQ(a.Numbers().size(), 9u);   // the abandoned cut deletes nothing
    EXPECT_TRUE(b.States().Contains(tsCopyPending));
    EXPECT_TRUE(b.Top(0)->States.Contains(vsCutOrCopy));
    OleSetClipboard(nullptr);
    EXPECT_FALSE(b.States().Contains(tsCopyPending));
    for (PVirtualNode node : AllNodes(b)) EXPECT_FALSE(node->States.Contains(vsCutOrCopy));
}

TEST_F(ClipboardTest, ACutLeavesSelectedDisabledNodesUnmarked)
{
    NumberTree a;
    a.Fill(1);
    a.SetSelected(a.Top(0), true);
    a.SetSelected(a.Top(1), true);
    a.Top(1)->States.Include(vsDisabled);   // selected and disabled, as a stream may deliver a node
    a.CutToClipboard();
    EXPECT_TRUE(a.States().Contains(tsCutPending));
    EXPECT_TRUE(a.Top(0)->States.Contains(vsCutOrCopy));
    EXPECT_FALSE(a.Top(1)->States.Contains(vsCutOrCopy));
}

TEST_F(ClipboardTest, ATreeThatGoesTakesItsObjectOffTheClipboard)
{
    {
        NumberTree a;
        a.Fill(1);
        a.SetSelected(a.Top(2), true);
        a.CutToClipboard();
        a.SetFocusedNode(a.Top(0));
        EXPECT_TRUE(a.PasteFromClipboard());   // the cut is over, the object stays on the clipboard
        EXPECT_FALSE(a.States().Contains(tsCutPending));
    }
    NumberTree b;
    auto clipboard = Held(ClipboardObject());
    EXPECT_EQ(b.GetTreeFromDataObject(clipboard.get()), nullptr);
    EXPECT_FALSE(b.PasteFromClipboard());
}

TEST_F(ClipboardMessageTest, CopyCutAndPasteMessagesReachTheClipboard)
{
    // A copy is reported as added to another tree, as copied within its own.
    std::vector<std::pair<NumberTree*, TChangeReason>> changes;
    for (NumberTree* tree : {A, B})
        tree->OnStructureChange = [&changes, tree](TBaseVirtualTree*, PVirtualNode, TChangeReason reason) {
            changes.emplace_back(tree, reason);
        };
    A->SetSelected(A->Top(0), true);
    SendMessageA(A->Handle(), WM_COPY, 0, 0);
    EXPECT_TRUE(A->States().Contains(tsCopyPending));
    B->SetFocusedNode(nullptr);
    SendMessageA(B->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(B->Numbers(), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 1, 2, 3}));
    A->SetFocusedNode(A->Top(2));
    SendMessageA(A->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(A->Numbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}));
    EXPECT_EQ(changes, (std::vector<std::pair<NumberTree*, TChangeReason>>{{B, crNodeAdded}, {A, crNodeCopied}}));
    for (NumberTree* tree : {A, B}) tree->OnStructureChange = nullptr;
    A->DeleteNode(A->Top(2)->LastChild);
    A->ClearSelection();
    A->SetSelected(A->Top(0), true);
    SendMessageA(A->Handle(), WM_CUT, 0, 0);
    EXPECT_TRUE(A->States().Contains(tsCutPending));
    SendMessageA(B->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(A->Numbers(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(A->States().Contains(tsCutPending));
    EXPECT_EQ(B->Numbers().size(), 15u);
}

TEST_F(ClipboardTest, PasteSkipsItsOwnAncestorsAndForeignData)
{
    NumberTree a;
    a.Fill(1);
    a.SetSelected(a.Top(0), true);
    a.SetSelected(a.Top(2), true);
    a.CutToClipboard();
    a.SetFocusedNode(a.Top(0)->LastChild);   // inside a cut node
    EXPECT_TRUE(a.PasteFromClipboard());
    EXPECT_EQ(a.Numbers(), (std::vector<int32_t>{1, 2, 3, 7, 8, 9, 4, 5, 6}));
    EXPECT_EQ(*a.GetNodeData<int32_t>(a.Top(0)->LastChild->FirstChild), 7);
    EXPECT_CONSISTENT(a);

    // A clipboard without the tree's format leaves the tree as it is.
    const std::vector<int32_t> before = a.Numbers();
    OleSetClipboard(nullptr);
    EXPECT_FALSE(a.PasteFromClipboard());
    EXPECT_EQ(a.Numbers(), before);
}

// The source tree's view follows a paste into another tree: its scroll bar fits the rows that
// are left once the last node has gone.
TEST_F(ClipboardMessageTest, APasteIntoAnotherTreeLeavesTheSourcesScrollBarFittingItsRows)
{
    A->SetBounds(0, 0, 200, 200);
    A->SetRootNodeCount(40);
    const auto scrolls = [&] { return (GetWindowLongA(A->Handle(), GWL_STYLE) & WS_VSCROLL) != 0; };
    ASSERT_TRUE(scrolls());
    for (PVirtualNode node = A->Top(0); node != A->Top(35); node = node->NextSibling) A->SetSelected(node, true);
    A->CutToClipboard();
    B->SetFocusedNode(nullptr);
    EXPECT_TRUE(B->PasteFromClipboard());
    EXPECT_EQ(A->RootNodeCount(), 5u);
    EXPECT_FALSE(scrolls());
    EXPECT_CONSISTENT(*A);
}

// A reference names a tree only when a live tree of this process has that number: not the
// address of one, not a number no tree has or had, not another process's.
TEST_F(ClipboardMessageTest, AForgedTreeReferenceNamesNoTree)
{
    uint64_t gone = 0;
    {
        NumberTree freed;
        auto object = Held(new TVTDataObject(&freed, false));
        gone = VTTreeReferences::NumberOf(freed);
    }
    const uint32_t us = GetCurrentProcessId();
    A->SetSelected(A->Top(0), true);
    for (const std::string& block : {ReferenceBlock(us, reinterpret_cast<uintptr_t>(A)), ReferenceBlock(us, gone),
                                     ReferenceBlock(us, 0xDEADBEEFDEADBEEF), ReferenceBlock(us + 1, VTTreeReferences::NumberOf(*A)),
                                     ReferenceBlock(us, reinterpret_cast<uintptr_t>(A)).substr(0, 8)}) {
        auto forged = Held(new TForeignDataObject);
        static_cast<TForeignDataObject*>(forged.get())->Put(CF_VIRTUALTREEREFERENCE, block);
        EXPECT_EQ(A->GetTreeFromDataObject(forged.get()), nullptr);
        // Pasted as a user's program would: nothing happens, nothing breaks.
        A->CutToClipboard();
        ASSERT_EQ(OleSetClipboard(forged.get()), S_OK);
        SendMessageA(B->Handle(), WM_PASTE, 0, 0);
        SendMessageA(A->Handle(), WM_PASTE, 0, 0);
        EXPECT_EQ(A->Numbers().size(), 9u);
        EXPECT_EQ(B->Numbers().size(), 9u);
    }
}

// The program's trees render no "Virtual Tree Data": a cut in one and a paste in another moves
// nothing, so the cut nodes stay where they are. A paste answers False whenever no node arrived.
TEST_F(ClipboardMessageTest, ACutIsFinishedOnlyWhenItsNodesArrived)
{
    for (NumberTree* tree : {A, B}) tree->ClipboardFormats().Clear();
    A->SetSelected(A->Top(1), true);
    SendMessageA(A->Handle(), WM_CUT, 0, 0);
    ASSERT_TRUE(A->States().Contains(tsCutPending));
    SendMessageA(B->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(A->Numbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(B->Numbers().size(), 9u);
    EXPECT_FALSE(B->PasteFromClipboard());

    NumberTree source, target;
    source.Fill(1);
    source.SetSelected(source.Top(0), true);
    auto object = Held(new TVTDataObject(&source, false));
    target.TreeOptions().SetMiscOptions(target.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    EXPECT_FALSE(target.ProcessOLEData(nullptr, object.get(), nullptr, amAddChildLast, false));
    target.TreeOptions().SetMiscOptions(target.TreeOptions().MiscOptions() - TVTMiscOptions{toReadOnly});
    auto refusing = Held(new TForeignDataObject);
    static_cast<TForeignDataObject*>(refusing.get())->Put(CF_VIRTUALTREEDATA, std::string(4, '\0'));
    EXPECT_FALSE(target.ProcessOLEData(nullptr, refusing.get(), nullptr, amAddChildLast, false)) << "no nodes in it";
    static_cast<TForeignDataObject*>(refusing.get())->FailGetData = true;
    EXPECT_FALSE(target.ProcessOLEData(nullptr, refusing.get(), nullptr, amAddChildLast, false));
    target.OnNodeCopying = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, bool& allowed) { allowed = false; };
    EXPECT_FALSE(target.ProcessOLEData(nullptr, object.get(), nullptr, amAddChildLast, false)) << "every node refused";
    EXPECT_EQ(target.RootNodeCount(), 0u);
}

// A cut whose moves the source refuses stays where it is, marked and pending, and the paste
// answers False, into another tree as into its own. Refused in part, the refused nodes stay
// without their marks and the cut is over.
TEST_F(ClipboardTest, ACutWhoseMovesTheSourceRefusesStaysWhereItIs)
{
    const std::vector<int32_t> all{1, 2, 3, 4, 5, 6, 7, 8, 9}, others{100, 101, 102, 103, 104, 105, 106, 107, 108};
    for (bool sameTree : {false, true}) {
        SCOPED_TRACE(sameTree ? "within one tree" : "into another tree");
        NumberTree a, b;
        a.Fill(1);
        b.Fill(100);
        NumberTree& target = sameTree ? a : b;
        a.OnNodeMoving = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, bool& allowed) { allowed = false; };
        a.SetSelected(a.Top(0), true);
        a.CutToClipboard();
        target.SetFocusedNode(target.Top(2));
        EXPECT_FALSE(target.PasteFromClipboard());
        EXPECT_EQ(a.Numbers(), all);
        EXPECT_EQ(b.Numbers(), others);
        EXPECT_TRUE(a.States().Contains(tsCutPending));
        EXPECT_TRUE(a.Top(0)->States.Contains(vsCutOrCopy));
    }
    NumberTree a, b;
    a.Fill(1);
    b.Fill(100);
    a.OnNodeMoving = [&a](TBaseVirtualTree*, PVirtualNode node, PVirtualNode, bool& allowed) {
        allowed = *a.GetNodeData<int32_t>(node) != 1;
    };
    a.SetSelected(a.Top(0), true);
    a.SetSelected(a.Top(1), true);
    a.CutToClipboard();
    b.SetFocusedNode(nullptr);
    EXPECT_TRUE(b.PasteFromClipboard());
    EXPECT_EQ(a.Numbers(), (std::vector<int32_t>{1, 2, 3, 7, 8, 9}));
    EXPECT_EQ(b.Numbers(), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 4, 5, 6}));
    EXPECT_FALSE(a.States().Contains(tsCutPending));
    for (PVirtualNode node : AllNodes(a)) EXPECT_FALSE(node->States.Contains(vsCutOrCopy)) << *a.GetNodeData<int32_t>(node);
    EXPECT_CONSISTENT(a);
    EXPECT_CONSISTENT(b);
}

// Nodes selected inside a cut node move with it; afterwards no node keeps a cut mark, and the
// next cut takes only what it marks.
TEST_F(ClipboardTest, ACutAndPasteInsideATreeLeavesNoMarks)
{
    NumberTree a;
    a.Fill(1);
    a.SetSelected(a.Top(0), true);
    a.SetSelected(a.Top(0)->FirstChild, true);
    a.CutToClipboard();
    a.SetFocusedNode(a.Top(2));
    EXPECT_TRUE(a.PasteFromClipboard());
    EXPECT_EQ(a.Numbers(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 1, 2, 3}));
    for (PVirtualNode node : AllNodes(a)) EXPECT_FALSE(node->States.Contains(vsCutOrCopy)) << *a.GetNodeData<int32_t>(node);
    EXPECT_FALSE(ContainsAny(a.States(), {tsCutPending, tsCopyPending}));

    a.ClearSelection();
    a.SetSelected(a.Top(0), true);
    a.CutToClipboard();
    NumberTree b;
    EXPECT_TRUE(b.PasteFromClipboard());
    EXPECT_EQ(b.Numbers(), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(a.Numbers(), (std::vector<int32_t>{7, 8, 9, 1, 2, 3}));
    EXPECT_CONSISTENT(a);
}

// The data object keeps only what it copied: a medium it cannot copy stays the caller's, and a
// file lent to it is never deleted by it; a stored medium stays when its replacement fails.
TEST_F(ClipboardTest, AFailedSetDataLeavesTheMediumWithTheCaller)
{
    NumberTree tree;
    auto object = Held(new TVTDataObject(&tree, false));
    const uint16_t format = static_cast<uint16_t>(RegisterClipboardFormatA("Brackenvolt test format"));
    FORMATETC global = Format(format);
    STGMEDIUM kept{TYMED_HGLOBAL, {}, nullptr};
    kept.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(kept.hGlobal), "abc", 3);
    GlobalUnlock(kept.hGlobal);
    ASSERT_EQ(object->SetData(&global, &kept, TRUE), S_OK);

    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    STGMEDIUM gdi{TYMED_GDI, {}, nullptr};
    gdi.hBitmap = bitmap;
    FORMATETC gdiFormat = Format(format, TYMED_GDI);
    EXPECT_EQ(object->SetData(&gdiFormat, &gdi, FALSE), DV_E_TYMED);

    char folder[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "vtd", 0, name);
    std::wstring wide(name, name + std::strlen(name));
    STGMEDIUM file{TYMED_FILE, {}, nullptr};
    file.lpszFileName = wide.data();
    FORMATETC fileFormat = Format(CF_HDROP, TYMED_FILE);
    EXPECT_EQ(object->SetData(&fileFormat, &file, FALSE), DV_E_TYMED);

    STGMEDIUM medium{};
    ASSERT_EQ(object->GetData(&global, &medium), S_OK) << "the stored medium answers still";
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(medium.hGlobal)), 3), "abc");
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    object.reset();
    BITMAP info{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof(info), &info), static_cast<int>(sizeof(info))) << "the caller's bitmap lives";
    DeleteObject(bitmap);
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES) << "the caller's file is there";
    DeleteFileA(name);
}

// A client can hold a tree's data object after the tree has gone (a drag's, a clipboard
// viewer's): it then renders nothing and names no tree, and its media stay usable.
TEST_F(ClipboardTest, ADataObjectThatOutlivesItsTreeReachesItNoMore)
{
    auto tree = std::make_unique<NumberTree>();
    tree->Fill(1);
    tree->SetSelected(tree->Top(0), true);
    auto object = Held(new TVTDataObject(tree.get(), true));
    tree->CopyToClipboard();
    tree.reset();
    FORMATETC data = Format(CF_VIRTUALTREEDATA), reference = Format(CF_VIRTUALTREEREFERENCE);
    STGMEDIUM medium{};
    EXPECT_EQ(object->GetData(&data, &medium), E_FAIL);
    EXPECT_EQ(object->GetData(&reference, &medium), E_FAIL);
    NumberTree other;
    EXPECT_EQ(other.GetTreeFromDataObject(object.get()), nullptr);
    EXPECT_FALSE(other.PasteFromClipboard());
}

// A move into another tree whose report (the source's OnNodeMoved) or whose reading (the target's
// OnLoadNode) raises passes the exception on and leaves every node in exactly one of the trees: a
// node is either wholly moved or wholly where it was. The paste and the drop of a cut or dragged
// selection move node by node the same way.
TEST_F(ClipboardMessageTest, AMoveIntoAnotherTreeThatRaisesLeavesEachNodeInOneTree)
{
    enum class TPath { MoveTo, MoveChildren, Paste, Drop };
    struct Case {
        const char* what;
        TPath path;
        int movedRaisesAt, loadRaisesAt;   // the report or read (counted from 1) that raises; 0 none
        std::vector<int32_t> a, b;         // both trees' numbers afterwards, in tree order
    };
    const std::vector<int32_t> allA{1, 2, 3, 4, 5, 6, 7, 8, 9}, allB{100, 101, 102, 103, 104, 105, 106, 107, 108};
    // Node 1 (with 2 and 3) as the last child of 100, or only its children 2 and 3.
    const std::vector<int32_t> withOne{100, 101, 102, 1, 2, 3, 103, 104, 105, 106, 107, 108};
    const std::vector<int32_t> withTwoThree{100, 101, 102, 2, 3, 103, 104, 105, 106, 107, 108};
    const Case cases[] = {
        {"moved, reported", TPath::MoveTo, 1, 0, {4, 5, 6, 7, 8, 9}, withOne},
        {"moved, read", TPath::MoveTo, 0, 2, allA, allB},
        {"children moved, reported", TPath::MoveChildren, 1, 0, {1, 4, 5, 6, 7, 8, 9}, withTwoThree},
        {"children moved, read", TPath::MoveChildren, 0, 2, allA, allB},
        {"pasted, first reported", TPath::Paste, 1, 0, {4, 5, 6, 7, 8, 9}, withOne},
        {"pasted, second reported", TPath::Paste, 2, 0, {7, 8, 9},
         {100, 101, 102, 1, 2, 3, 4, 5, 6, 103, 104, 105, 106, 107, 108}},
        {"pasted, second read", TPath::Paste, 0, 4, {4, 5, 6, 7, 8, 9}, withOne},
        {"dropped, first reported", TPath::Drop, 1, 0, {4, 5, 6, 7, 8, 9}, withOne},
        {"dropped, second read", TPath::Drop, 0, 4, {4, 5, 6, 7, 8, 9}, withOne},
    };
    A->SetBounds(0, 0, 190, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OleSetClipboard(nullptr);
        for (NumberTree* tree : {A, B}) tree->Clear();
        A->Fill(1);
        B->Fill(100);
        int moved = 0, loaded = 0;
        A->OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode) {
            if (++moved == c.movedRaisesAt) throw std::runtime_error("reported");
        };
        B->OnLoadNode = [&](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            if (++loaded == c.loadRaisesAt) throw std::runtime_error("read");
            stream.ReadBuffer(B->GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        bool raised = false;
        auto raising = [&](const std::function<void()>& action) {
            try {
                action();
            } catch (const std::runtime_error&) {
                raised = true;
            }
        };
        A->SetFocusedNode(A->Top(0));
        A->SetSelected(A->Top(0), true);
        A->SetSelected(A->Top(1), true);
        switch (c.path) {
        case TPath::MoveTo: raising([&] { A->MoveTo(A->Top(0), B->Top(0), amAddChildLast, false); }); break;
        case TPath::MoveChildren: raising([&] { A->MoveTo(A->Top(0), B->Top(0), amAddChildLast, true); }); break;
        case TPath::Paste:
            A->CutToClipboard();
            B->SetFocusedNode(B->Top(0));
            raising([&] { B->PasteFromClipboard(); });
            break;
        case TPath::Drop:
            DragAOntoB([&](TObject* source, IDataObject* data, int32_t& effect) {
                raising([&] { B->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(source), data, B->Top(0), amAddChildLast, true); });
                effect = DROPEFFECT_MOVE;
            });
            break;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(A->Numbers(), c.a);
        EXPECT_EQ(B->Numbers(), c.b);
        for (NumberTree* tree : {A, B}) {
            EXPECT_EQ(tree->UpdateCount(), 0u);
            EXPECT_CONSISTENT(*tree);
        }
    }
}


// A report of a children-only move into another tree that deletes an arrived node not yet
// reported (alone or with a node above it) leaves that node unreported.
TEST_F(ClipboardMessageTest, AMoveReportThatDeletesAnArrivedNodeReportsItNoMore)
{
    const struct {
        int32_t deletes;                     // B's node that the first report deletes
        std::vector<int32_t> b;              // B's numbers afterwards, in tree order
    } cases[] = {
        {3, {100, 101, 102, 2, 103, 104, 105, 106, 107, 108}},
        {100, {103, 104, 105, 106, 107, 108}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deletes);
        for (NumberTree* tree : {A, B}) tree->Clear();
        A->Fill(1);
        B->Fill(100);
        std::vector<int32_t> reported;
        A->OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode node) {
            reported.push_back(*B->GetNodeData<int32_t>(node));
            if (reported.size() == 1)
                for (PVirtualNode doomed : AllNodes(*B))
                    if (*B->GetNodeData<int32_t>(doomed) == c.deletes) {
                        B->DeleteNode(doomed);
                        break;
                    }
        };
        EXPECT_TRUE(A->MoveTo(A->Top(0), B->Top(0), amAddChildLast, true));
        EXPECT_EQ(reported, std::vector<int32_t>{2});
        EXPECT_EQ(A->Numbers(), (std::vector<int32_t>{1, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(B->Numbers(), c.b);
        for (NumberTree* tree : {A, B}) EXPECT_CONSISTENT(*tree);
    }
    A->OnNodeMoved = nullptr;
}

// A handler of a paste that deletes the paste's target (or a node above it), or a cut node still
// to be moved (with a node above it), ends the paste soundly: what the handler deleted stays
// deleted, nothing goes to a node that is gone, and the nodes still to be moved that are alive
// move on.
TEST_F(ClipboardMessageTest, AHandlerThatDeletesTheTargetOrANodeStillToMoveEndsThePasteSoundly)
{
    struct Case {
        const char* what;
        bool cut;
        std::vector<int32_t> listed;   // A's nodes cut or copied
        bool intoB;                    // the paste goes into B, else into A
        int32_t target;                // focused there; 0: none
        TVTNodeAttachMode mode;
        bool deletesInB;               // the first report deletes a node of B, else of A
        int32_t deletes;               // the number of that node (the first in tree order)
        bool answer;
        std::vector<int32_t> a, b;     // both trees' numbers afterwards, in tree order
    };
    const std::vector<int32_t> allA{1, 2, 3, 4, 5, 6, 7, 8, 9}, allB{100, 101, 102, 103, 104, 105, 106, 107, 108};
    const Case cases[] = {
        {"copies into the target, which the first report deletes", false, {1, 4}, true, 101, amAddChildLast, true, 101, true, allA,
         {100, 102, 103, 104, 105, 106, 107, 108}},
        {"copies after the target, whose parent the first report deletes", false, {1, 4}, true, 101, amInsertAfter, true, 100, true,
         allA, {103, 104, 105, 106, 107, 108}},
        {"copies one after another, the first deleted as it is reported", false, {1, 4}, true, 101, amInsertAfter, true, 1, true,
         allA, allB},
        {"a cut within the tree, the parent of a node still to move deleted", true, {5, 8}, false, 0, amAddChildLast, false, 7, true,
         {1, 2, 3, 4, 6, 5}, allB},
        {"a cut into another tree, the parent of a node still to move deleted", true, {5, 8}, true, 0, amAddChildLast, false, 7,
         true, {1, 2, 3, 4, 6}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 5}},
        {"a cut into another tree, the target deleted", true, {1, 4}, true, 101, amAddChildLast, true, 101, true,
         {4, 5, 6, 7, 8, 9}, {100, 102, 103, 104, 105, 106, 107, 108}},
        {"a cut within the tree, the target deleted", true, {1, 7}, false, 5, amInsertBefore, false, 4, true, {7, 8, 9}, allB},
    };
    auto find = [](NumberTree* tree, int32_t number) {
        for (PVirtualNode node : AllNodes(*tree))
            if (*tree->GetNodeData<int32_t>(node) == number) return node;
        return PVirtualNode{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OleSetClipboard(nullptr);
        for (NumberTree* tree : {A, B}) {
            tree->OnNodeMoved = nullptr;
            tree->OnNodeCopied = nullptr;
            tree->ClearSelection();
            tree->Clear();
        }
        A->Fill(1);
        B->Fill(100);
        NumberTree* pasting = c.intoB ? B : A;
        NumberTree* deleting = c.deletesInB ? B : A;
        int reports = 0;
        const auto report = [&](TBaseVirtualTree*, PVirtualNode) {
            if (++reports == 1) deleting->DeleteNode(find(deleting, c.deletes));
        };
        if (c.cut)
            A->OnNodeMoved = report;
        else
            pasting->OnNodeCopied = report;
        for (int32_t number : c.listed) A->SetSelected(find(A, number), true);
        c.cut ? A->CutToClipboard() : A->CopyToClipboard();
        pasting->SetFocusedNode(c.target ? find(pasting, c.target) : nullptr);
        pasting->SetPasteMode(c.mode);
        EXPECT_EQ(pasting->PasteFromClipboard(), c.answer);
        EXPECT_EQ(A->Numbers(), c.a);
        EXPECT_EQ(B->Numbers(), c.b);
        for (NumberTree* tree : {A, B}) EXPECT_CONSISTENT(*tree);
    }
    for (NumberTree* tree : {A, B}) {
        tree->OnNodeMoved = nullptr;
        tree->OnNodeCopied = nullptr;
    }
}

// A handler of a move, a paste or of the reading of nodes that deletes nodes or frees either tree:
// the trees touch no freed node, keep each node in one tree with their counts and links, name no
// freed node in a structure change, and answer whether anything arrived. A's nodes 1 and 4 are
// cut or copied for a paste.
TEST_F(ClipboardMessageTest, AHandlerThatDeletesNodesOrFreesATreeLeavesTheTransferSound)
{
    enum class TPath { Move, MoveChildren, PasteCut, PasteCopy, Drop };   // Drop: A's nodes 1 and 4 dragged onto B
    // A's, A's, the target tree's, the target tree's; the structure changes of A or of B.
    enum class TReport { Moving, Moved, Loaded, Copied, StructureOfA, StructureOfB };
    struct Case {
        const char* what;
        TPath path;
        bool intoB;                  // the target lies in B, else in A
        int32_t source, target;      // a move's source (in A); the target, or the node focused for a paste
        TVTNodeAttachMode mode;
        TReport report;
        int at;                      // the call of that handler (from 1) that acts
        bool inB;                    // it acts on B, else on A
        int32_t deletes;             // the node it deletes (the first of that number); 0: it frees the tree
        bool answer;
        std::vector<int32_t> a, b;   // both trees' numbers afterwards; a freed tree has none
    };
    const std::vector<int32_t> allA{1, 2, 3, 4, 5, 6, 7, 8, 9}, allB{100, 101, 102, 103, 104, 105, 106, 107, 108};
    const std::vector<int32_t> bWithOne{100, 101, 102, 1, 2, 3, 103, 104, 105, 106, 107, 108};
    const Case cases[] = {
        {"children within A, the first report deletes the next child", TPath::MoveChildren, false, 1, 7, amAddChildLast,
         TReport::Moved, 1, false, 3, true, {1, 4, 5, 6, 7, 8, 9, 2}, allB},
        {"children within A as first children, the first report deletes the other", TPath::MoveChildren, false, 1, 7,
         amAddChildFirst, TReport::Moved, 1, false, 2, true, {1, 4, 5, 6, 7, 3, 8, 9}, allB},
        {"within A, the report deletes the moved node", TPath::Move, false, 1, 7, amInsertAfter, TReport::Moved, 1, false, 1,
         true, {4, 5, 6, 7, 8, 9}, allB},
        {"children within A, the first report deletes the target", TPath::MoveChildren, false, 1, 7, amAddChildLast,
         TReport::Moved, 1, false, 7, true, {1, 3, 4, 5, 6}, allB},
        {"children within A, the first report frees A", TPath::MoveChildren, false, 1, 7, amAddChildLast, TReport::Moved, 1,
         false, 0, true, {}, allB},
        {"within A, OnNodeMoving deletes the source", TPath::Move, false, 1, 7, amInsertAfter, TReport::Moving, 1, false, 1,
         false, {4, 5, 6, 7, 8, 9}, allB},
        {"into B, OnNodeMoving frees B", TPath::Move, true, 1, 100, amAddChildLast, TReport::Moving, 1, true, 0, false, allA, {}},
        {"into B, the report frees B", TPath::Move, true, 1, 100, amAddChildLast, TReport::Moved, 1, true, 0, true,
         {4, 5, 6, 7, 8, 9}, {}},
        {"children into B, the first report frees B", TPath::MoveChildren, true, 1, 100, amAddChildLast, TReport::Moved, 1, true,
         0, true, {1, 4, 5, 6, 7, 8, 9}, {}},
        {"into B, the report frees A", TPath::Move, true, 1, 100, amAddChildLast, TReport::Moved, 1, false, 0, true, {}, bWithOne},
        {"into B, the report deletes the new parent", TPath::Move, true, 1, 100, amAddChildLast, TReport::Moved, 1, true, 100,
         true, {4, 5, 6, 7, 8, 9}, {103, 104, 105, 106, 107, 108}},
        {"children into B, the first read deletes the node it reads", TPath::MoveChildren, true, 1, 100, amAddChildLast,
         TReport::Loaded, 1, true, 2, true, {1, 4, 5, 6, 7, 8, 9}, {100, 101, 102, 3, 103, 104, 105, 106, 107, 108}},
        {"into B, the first read deletes the target", TPath::Move, true, 1, 100, amAddChildLast, TReport::Loaded, 1, true, 100,
         false, allA, {103, 104, 105, 106, 107, 108}},
        {"into B, the first read frees B", TPath::Move, true, 1, 100, amAddChildLast, TReport::Loaded, 1, true, 0, false, allA, {}},
        {"into B, the first read frees A", TPath::Move, true, 1, 100, amAddChildLast, TReport::Loaded, 1, false, 0, true, {},
         bWithOne},
        {"a cut pasted into B, the first report frees A", TPath::PasteCut, true, 0, 100, amAddChildLast, TReport::Moved, 1, false,
         0, true, {}, bWithOne},
        {"a cut pasted into B, the first report frees B", TPath::PasteCut, true, 0, 100, amAddChildLast, TReport::Moved, 1, true,
         0, true, {4, 5, 6, 7, 8, 9}, {}},
        {"a cut pasted within A, the first report deletes the moved node", TPath::PasteCut, false, 0, 7, amInsertAfter,
         TReport::Moved, 1, false, 4, true, {7, 8, 9, 1, 2, 3}, allB},
        {"a copy pasted into B, the first read frees B", TPath::PasteCopy, true, 0, 100, amAddChildLast, TReport::Loaded, 1, true,
         0, false, allA, {}},
        {"a copy pasted into B, the first read deletes the node it reads", TPath::PasteCopy, true, 0, 100, amAddChildLast,
         TReport::Loaded, 1, true, 2, true, allA, {100, 101, 102, 1, 3, 4, 5, 6, 103, 104, 105, 106, 107, 108}},
        {"a copy pasted into B, a read deletes the node whose chunk it reads", TPath::PasteCopy, true, 0, 100, amAddChildLast,
         TReport::Loaded, 3, true, 1, true, allA, {100, 101, 102, 4, 5, 6, 103, 104, 105, 106, 107, 108}},
        {"a copy pasted into B, the first report frees A", TPath::PasteCopy, true, 0, 100, amAddChildLast, TReport::Copied, 1,
         false, 0, true, {}, {100, 101, 102, 1, 2, 3, 4, 5, 6, 103, 104, 105, 106, 107, 108}},
        {"a copy pasted into B, the first report frees B", TPath::PasteCopy, true, 0, 100, amAddChildLast, TReport::Copied, 1,
         true, 0, true, allA, {}},
        {"a copy pasted into B, B's structure change at the paste's end frees B", TPath::PasteCopy, true, 0, 100,
         amAddChildLast, TReport::StructureOfB, 1, true, 0, true, allA, {}},
        {"a cut pasted within A, A's structure change at the paste's end frees A", TPath::PasteCut, false, 0, 7, amInsertAfter,
         TReport::StructureOfA, 1, false, 0, true, {}, allB},
        {"a cut pasted into B, A's first structure change frees A", TPath::PasteCut, true, 0, 100, amAddChildLast,
         TReport::StructureOfA, 1, false, 0, true, {}, bWithOne},
        {"a cut pasted into B, A's first structure change frees B", TPath::PasteCut, true, 0, 100, amAddChildLast,
         TReport::StructureOfA, 1, true, 0, true, {4, 5, 6, 7, 8, 9}, {}},
        {"a cut pasted into B, A's first structure change deletes the target", TPath::PasteCut, true, 0, 100, amAddChildLast,
         TReport::StructureOfA, 1, true, 100, true, {4, 5, 6, 7, 8, 9}, {103, 104, 105, 106, 107, 108}},
        {"a drag dropped into B, the first report frees A, the drag's source", TPath::Drop, true, 0, 100, amAddChildLast,
         TReport::Moved, 1, false, 0, true, {}, bWithOne},
        {"a drag dropped into B, the first report frees B, where the drop lands", TPath::Drop, true, 0, 100, amAddChildLast,
         TReport::Moved, 1, true, 0, true, {4, 5, 6, 7, 8, 9}, {}},
        {"a drag dropped into B, A's last structure change frees A", TPath::Drop, true, 0, 100, amAddChildLast,
         TReport::StructureOfA, 4, false, 0, true, {}, {100, 101, 102, 1, 2, 3, 4, 5, 6, 103, 104, 105, 106, 107, 108}},
    };
    auto find = [](NumberTree* tree, int32_t number) {
        for (PVirtualNode node : AllNodes(*tree))
            if (*tree->GetNodeData<int32_t>(node) == number) return node;
        return PVirtualNode{};
    };
    auto renew = [&] {
        OleSetClipboard(nullptr);
        delete A;
        delete B;
        A = new NumberTree(Form);
        B = new NumberTree(Form);
        for (NumberTree* tree : {A, B}) {
            tree->SetParent(Form);
            tree->HandleNeeded();
        }
        B->SetBounds(200, 0, 200, 200);
        A->Fill(1);
        B->Fill(100);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        NumberTree* into = c.intoB ? B : A;
        int calls = 0;
        bool namedFreed = false;
        // What the handler does; nothing of the case is read once a tree is freed.
        const auto act = [&, inB = c.inB, deletes = c.deletes] {
            NumberTree*& tree = inB ? B : A;
            if (deletes != 0) {
                tree->DeleteNode(find(tree, deletes));
                return;
            }
            NumberTree* gone = tree;
            tree = nullptr;
            delete gone;
        };
        const auto counted = [&, at = c.at] {
            if (++calls == at) act();
        };
        for (NumberTree* tree : {A, B})
            tree->OnStructureChange = [&, tree](TBaseVirtualTree*, PVirtualNode node, TChangeReason) {
                if (tree != A && tree != B) return;   // going
                const std::vector<PVirtualNode> alive = AllNodes(*tree);
                if (node && std::find(alive.begin(), alive.end(), node) == alive.end()) namedFreed = true;
                if (c.report == (tree == A ? TReport::StructureOfA : TReport::StructureOfB)) counted();
            };
        switch (c.report) {
        case TReport::Moving:
            A->OnNodeMoving = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, bool&) { counted(); };
            break;
        case TReport::Moved: A->OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode) { counted(); }; break;
        case TReport::Loaded:
            into->OnLoadNode = [&, into](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
                stream.ReadBuffer(into->GetNodeData<int32_t>(node), sizeof(int32_t));
                counted();
            };
            break;
        case TReport::Copied: into->OnNodeCopied = [&](TBaseVirtualTree*, PVirtualNode) { counted(); }; break;
        case TReport::StructureOfA:
        case TReport::StructureOfB: break;   // counted above
        }
        bool answer = false;
        if (c.path == TPath::Move || c.path == TPath::MoveChildren) {
            answer = A->MoveTo(find(A, c.source), find(into, c.target), c.mode, c.path == TPath::MoveChildren);
        } else if (c.path == TPath::Drop) {
            for (int32_t number : {1, 4}) A->SetSelected(find(A, number), true);
            A->SetFocusedNode(nullptr);
            DragAOntoB([&, target = c.target, mode = c.mode](TObject* source, IDataObject* data, int32_t& effect) {
                answer = B->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(source), data, find(B, target), mode, true);
                effect = DROPEFFECT_MOVE;
            });
        } else {
            for (int32_t number : {1, 4}) A->SetSelected(find(A, number), true);
            c.path == TPath::PasteCut ? A->CutToClipboard() : A->CopyToClipboard();
            into->SetFocusedNode(find(into, c.target));
            into->SetPasteMode(c.mode);
            answer = into->PasteFromClipboard();
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_FALSE(namedFreed);
        for (auto [tree, numbers] : {std::pair{A, c.a}, std::pair{B, c.b}}) {
            EXPECT_EQ(tree == nullptr, numbers.empty());
            if (!tree) continue;
            EXPECT_EQ(tree->Numbers(), numbers);
            EXPECT_EQ(tree->UpdateCount(), 0u);
            EXPECT_CONSISTENT(*tree);
        }
    }
    renew();
}

// Generated transfers between two trees, or within the first: a move (of a node or of its
// children), a cut or a copy pasted, a drag dropped. One report of the transfer (a structure
// change of either tree, a move's report, a copy's report or a node read), at one of its first
// calls, deletes a node of either tree or frees either tree. Whatever it does, each tree left
// holds sound links and counts with no bracket open, no node lies in both trees, a moved node is
// not doubled, and no structure change names a node its tree does not hold.
class TransferSequences : public ClipboardMessageTest {};

TEST_F(TransferSequences, AReportThatDeletesANodeOrFreesATreeLeavesEveryTransferSound)
{
    enum class TPath { Move, MoveChildren, PasteCut, PasteCopy, Drop };
    enum class TReport { StructureOfA, StructureOfB, Moved, Copied, Loaded };
    const auto find = [](NumberTree* tree, int32_t number) {
        for (PVirtualNode node : AllNodes(*tree))
            if (*tree->GetNodeData<int32_t>(node) == number) return node;
        return PVirtualNode{};
    };
    const auto make = [&] {
        auto* tree = new NumberTree(Form);
        tree->SetParent(Form);
        tree->HandleNeeded();
        return tree;
    };
    TFuzzCases(0x7A5F0001, 120).Run([&](uint32_t seed) {
        std::mt19937 random(seed);
        const auto below = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
        OleSetClipboard(nullptr);
        delete A;
        delete B;
        A = make();
        B = make();
        B->SetBounds(200, 0, 200, 200);
        A->Fill(1);
        B->Fill(100);
        const auto path = static_cast<TPath>(std::min(below(6), 4));   // drops twice as often
        const auto report = static_cast<TReport>(below(5));
        const bool intoB = path == TPath::Drop || below(3) != 0;
        NumberTree* into = intoB ? B : A;
        const auto mode = static_cast<TVTNodeAttachMode>(1 + below(4));
        const int32_t source = 1 + below(9);
        const int32_t target = below(4) == 0 ? 0 : (intoB ? 100 : 1) + below(9);
        std::vector<int32_t> listed{1 + below(9)};
        if (below(2)) listed.push_back(1 + below(9));
        const int at = below(3);
        const bool onB = below(2) != 0;
        const int32_t deletes = below(2) == 0 ? 0 : (onB ? 100 : 1) + below(9);
        std::ostringstream what;
        what << "path " << static_cast<int>(path) << (intoB ? " into B" : " within A") << ", mode " << static_cast<int>(mode)
             << ", source " << source << ", target " << target << ", report " << static_cast<int>(report) << " call " << at
             << (deletes ? ", deletes " + std::to_string(deletes) : std::string(", frees ") + (onB ? "B" : "A"));
        SCOPED_TRACE(what.str());

        int calls = 0;
        bool namedForeign = false;
        // The act, on the test's stack: the handler that calls it may go with its tree.
        const auto act = [&] {
            NumberTree*& tree = onB ? B : A;
            if (!tree) return;
            if (deletes != 0) {
                if (PVirtualNode node = find(tree, deletes)) tree->DeleteNode(node);
                return;
            }
            NumberTree* gone = tree;
            tree = nullptr;
            delete gone;
        };
        const auto counted = [&](TReport kind) {
            if (kind == report && calls++ == at) act();
        };
        for (NumberTree* tree : {A, B}) {
            tree->OnStructureChange = [&, tree](TBaseVirtualTree*, PVirtualNode node, TChangeReason) {
                if (tree != A && tree != B) return;   // going
                const std::vector<PVirtualNode> held = AllNodes(*tree);
                if (node && std::find(held.begin(), held.end(), node) == held.end()) namedForeign = true;
                counted(tree == A ? TReport::StructureOfA : TReport::StructureOfB);
            };
            tree->OnNodeCopied = [&](TBaseVirtualTree*, PVirtualNode) { counted(TReport::Copied); };
            tree->OnLoadNode = [&, tree](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
                stream.ReadBuffer(tree->GetNodeData<int32_t>(node), sizeof(int32_t));
                counted(TReport::Loaded);
            };
        }
        A->OnNodeMoved = [&](TBaseVirtualTree*, PVirtualNode) { counted(TReport::Moved); };

        switch (path) {
        case TPath::Move:
        case TPath::MoveChildren:
            try {
                A->MoveTo(find(A, source), target ? find(into, target) : nullptr, mode, path == TPath::MoveChildren);
            } catch (const EVirtualTreeError&) {
                // a move below itself, refused before anything changed
            }
            break;
        case TPath::PasteCut:
        case TPath::PasteCopy:
            for (int32_t number : listed) A->SetSelected(find(A, number), true);
            path == TPath::PasteCut ? A->CutToClipboard() : A->CopyToClipboard();
            into->SetFocusedNode(target ? find(into, target) : nullptr);
            into->SetPasteMode(mode);
            into->PasteFromClipboard();
            break;
        case TPath::Drop:
            for (int32_t number : listed) A->SetSelected(find(A, number), true);
            A->SetFocusedNode(nullptr);
            DragAOntoB([&](TObject* from, IDataObject* data, int32_t& effect) {
                if (B) B->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(from), data, target ? find(B, target) : nullptr, mode, true);
                effect = DROPEFFECT_MOVE;
            });
            break;
        }

        EXPECT_FALSE(namedForeign);
        std::vector<PVirtualNode> everyNode;
        std::vector<int32_t> numbers;
        for (NumberTree* tree : {A, B}) {
            if (!tree) continue;
            EXPECT_EQ(tree->UpdateCount(), 0u);
            EXPECT_CONSISTENT(*tree);
            for (PVirtualNode node : AllNodes(*tree)) {
                everyNode.push_back(node);
                numbers.push_back(*tree->GetNodeData<int32_t>(node));
            }
        }
        std::sort(everyNode.begin(), everyNode.end());
        EXPECT_EQ(std::adjacent_find(everyNode.begin(), everyNode.end()), everyNode.end()) << "a node in both trees";
        if (path != TPath::PasteCopy) {
            std::sort(numbers.begin(), numbers.end());
            EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a moved node doubled";
        }
    });
    OleSetClipboard(nullptr);
    for (NumberTree** tree : {&A, &B})
        if (!*tree) *tree = make();
}

// A read into another tree that fails, whose clean-up meets an OnFreeNode that raises, still takes
// out every node that arrived: each node stays in one of the trees, and the read's exception
// passes on.
TEST_F(ClipboardMessageTest, AFailedReadWhoseCleanUpRaisesLeavesEachNodeInOneTree)
{
    PVirtualNode one = A->Top(0);
    A->SetChildCount(one, 4);
    int32_t n = 20;
    for (PVirtualNode child = one->FirstChild->NextSibling->NextSibling; child; child = child->NextSibling)
        *A->GetNodeData<int32_t>(child) = n++;
    (void)A->Numbers();   // every node initialised, so that OnFreeNode is owed for its copies
    int loaded = 0;
    B->OnLoadNode = [&](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
        if (++loaded == 3) throw std::runtime_error("read");
        stream.ReadBuffer(B->GetNodeData<int32_t>(node), sizeof(int32_t));
    };
    B->OnFreeNode = [](TBaseVirtualTree*, PVirtualNode) { throw std::runtime_error("freed"); };
    std::string raised;
    try {
        A->MoveTo(one, B->Top(0), amAddChildLast, true);
    } catch (const std::runtime_error& e) {
        raised = e.what();
    }
    B->OnFreeNode = nullptr;
    EXPECT_EQ(raised, "read");
    std::map<int32_t, int> seen;
    for (int32_t number : A->Numbers()) ++seen[number];
    for (int32_t number : B->Numbers()) ++seen[number];
    for (const auto& [number, times] : seen) EXPECT_EQ(times, 1) << "node " << number;
    for (NumberTree* tree : {A, B}) EXPECT_CONSISTENT(*tree);
}

// The children of a node moved into another tree, in every mode: they arrive in their order, but
// after the target in the reverse one, each put right after the target.
TEST_F(ClipboardMessageTest, ChildrenMovedIntoAnotherTreeArriveInTheOrderOfTheirMode)
{
    const struct {
        TVTNodeAttachMode mode;
        std::vector<int32_t> b;
    } cases[] = {
        {amInsertBefore, {100, 101, 102, 20, 21, 22, 103, 104, 105, 106, 107, 108}},
        {amInsertAfter, {100, 101, 102, 103, 104, 105, 22, 21, 20, 106, 107, 108}},
        {amAddChildFirst, {100, 101, 102, 103, 20, 21, 22, 104, 105, 106, 107, 108}},
        {amAddChildLast, {100, 101, 102, 103, 104, 105, 20, 21, 22, 106, 107, 108}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        for (NumberTree* tree : {A, B}) tree->Clear();
        A->Fill(1);
        B->Fill(100);
        A->SetChildCount(A->Top(0), 3);
        int32_t n = 20;
        for (PVirtualNode child = A->Top(0)->FirstChild; child; child = child->NextSibling) *A->GetNodeData<int32_t>(child) = n++;
        EXPECT_TRUE(A->MoveTo(A->Top(0), B->Top(1), c.mode, true));
        EXPECT_EQ(A->Numbers(), (std::vector<int32_t>{1, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(B->Numbers(), c.b);
        for (NumberTree* tree : {A, B}) EXPECT_CONSISTENT(*tree);
    }
}

} // namespace
