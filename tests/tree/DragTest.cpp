// OLE drag-and-drop through the tree's drag manager: the source's answers to OLE, the proposed
// effects, and a drag over a real tree window that scrolls, marks its target and drops nodes.
#include "ForeignDataObject.h"
#include "TreeTestSupport.h"

#include "VTDataObject.h"
#include "VTDragManager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// Opens the drag members to the tests and records what BeginDrag would hand to the system's loop.
// A drag begun on this tree returns at once, with no drop; the tests that need a real drop derive
// their own tree.
struct DragTree : TTestTree {
    using TTestTree::TTestTree;
    using TBaseVirtualTree::GetDragManager;
    using TBaseVirtualTree::SuggestDropEffect;
    using TBaseVirtualTree::BeginDrag;
    PVirtualNode DropTargetNode() const { return FDropTargetNode; }
    TDropMode LastDropMode() const { return FLastDropMode; }
    // With no delay the first DragOver at an edge scrolls at once, so a test needs no waiting.
    void NoScrollDelay() { FAutoScrollDelay = 0; }
    // The system's modal drag loop is left out: what it would be given is kept.
    void StartOleDragDrop(DWORD allowedEffects, IDataObject* dataObject, DWORD&) override
    {
        Allowed = allowedEffects;
        DraggingDuringLoop = States().Contains(tsOLEDragging);
        DataTree = GetTreeFromDataObject(dataObject);
        // Asks for the tree's own format in global memory; -1 is the index that stands for the
        // whole content. QueryGetData only tells whether the format can be delivered and transfers
        // nothing.
        FORMATETC format{CF_VIRTUALTREEDATA, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        Renders = dataObject->QueryGetData(&format) == S_OK;
    }
    // A descendant's own expansion under a drag.
    void DoDragExpand() override
    {
        ++DragExpands;
        TTestTree::DoDragExpand();
    }
    int32_t DragExpands = 0;
    DWORD Allowed = 0;
    bool DraggingDuringLoop = false, Renders = false;
    TBaseVirtualTree* DataTree = nullptr;
};

TEST(DragManagerTest, SourceAnswersAndProposedEffects)
{
    DragTree tree;
    IDropSource* source = nullptr;
    ASSERT_EQ(tree.GetDragManager()->QueryInterface(IID_IDropSource, reinterpret_cast<void**>(&source)), S_OK);
    // Escape, the first argument, cancels although a button is held; two buttons held together
    // cancel as well, while one alone lets the drag go on.
    EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON | MK_RBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_RBUTTON), S_OK);
    // No button held is a drop at once. The tests further down that run the system's loop rest on
    // this: they never press a button.
    EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    source->Release();
    EXPECT_FALSE(tree.GetDragManager()->IsDropTarget());

    DragTree other;
    constexpr DWORD All = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    // Without keys a drag within the tree proposes a move, and one from another tree or from no
    // tree a copy. Ctrl asks for a copy, Shift for a move, Alt or Ctrl with Shift for a link. The
    // last two rows allow less: the link is not offered and a move takes its place; the copy is
    // not offered and the allowed set comes back whole.
    const struct {
        TObject* source;
        TShiftState shift;
        DWORD allowed, expected;
    } cases[] = {
        {&tree, {}, All, DROPEFFECT_MOVE},
        {&other, {}, All, DROPEFFECT_COPY},
        {nullptr, {}, All, DROPEFFECT_COPY},
        {&tree, {ssCtrl}, All, DROPEFFECT_COPY},
        {&tree, {ssCtrl, ssShift}, All, DROPEFFECT_LINK},
        {&tree, {ssAlt}, All, DROPEFFECT_LINK},
        {nullptr, {ssShift}, All, DROPEFFECT_MOVE},
        {&tree, {ssCtrl, ssShift}, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {nullptr, {}, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_MOVE | DROPEFFECT_LINK},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.SuggestDropEffect(c.source, c.shift, {}, c.allowed), c.expected);
}

// A tree of 30 rows in a window 200 pixels high, with the drop target registered.
class DragOverTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new DragTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
        Tree->SetRootNodeCount(30);
        Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoScroll});
        Tree->NoScrollDelay();
        // Only the selected first node of the two travels, which is why a drop adds a single row.
        // Source has its format and its selection before the data object is made from it.
        Source.SetRootNodeCount(2);
        Source.ClipboardFormats().Add("Virtual Tree Data");
        Source.SetSelected(Source.Root()->FirstChild, true);
        ASSERT_EQ(Tree->GetDragManager()->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&Target)), S_OK);
        Data = new TVTDataObject(&Source, false);
    }
    void TearDown() override
    {
        // The two interfaces go while the tree, a child of the form, and Source, a member, still
        // exist; Data was made from the one and Target came from the other.
        Data->Release();
        Target->Release();
        FormFixture::TearDown();
    }
    // A client point of the tree as OLE passes it, on the screen.
    POINTL At(int32_t x, int32_t y)
    {
        POINT p{x, y};
        ClientToScreen(Tree->Handle(), &p);
        return {p.x, p.y};
    }

    DragTree* Tree = nullptr;
    DragTree Source;
    IDropTarget* Target = nullptr;
    IDataObject* Data = nullptr;
};

// A drag through the system's own drag loop: with no button held it drops at once where the
// mouse is, here on the dragging tree itself.
class OleDragTest : public FormFixture {};

TEST_F(OleDragTest, AMoveDeletesTheDraggedNodesThatTheDropDidNotMoveOrDeleteItself)
{
    // StartOleDragDrop is not overridden here, unlike in DragTree: the system's loop really runs,
    // so the cursor position and the state of the mouse buttons are part of the test.
    struct OleTree : TTestTree {
        using TTestTree::TTestTree;
        using TBaseVirtualTree::BeginDrag;
    };
    enum class TDrop { Nothing, MovesTheNode, DeletesTheNode };
    // The dragged node is the second, number 1. It goes only when the option is on, the drop
    // answers a move and the handler has neither moved nor deleted it. Moved to the end by the
    // handler it gives 0 2 3 1; deleted by the handler it is simply gone, with no other node
    // deleted in its place.
    struct Case {
        bool autoDelete;
        DWORD effect;
        TDrop drop;
        const char* rows;   // the indexes the rows had before the drag, in tree order
    } const cases[] = {
        {true, DROPEFFECT_MOVE, TDrop::Nothing, "0 2 3"},
        {false, DROPEFFECT_MOVE, TDrop::Nothing, "0 1 2 3"},
        {true, DROPEFFECT_COPY, TDrop::Nothing, "0 1 2 3"},
        {true, DROPEFFECT_NONE, TDrop::Nothing, "0 1 2 3"},
        {true, DROPEFFECT_MOVE, TDrop::MovesTheNode, "0 2 3 1"},
        {true, DROPEFFECT_MOVE, TDrop::DeletesTheNode, "0 2 3"},
    };
    for (const Case& c : cases) {
        auto* tree = new OleTree(Form);
        tree->SetParent(Form);
        tree->SetBounds(0, 0, 300, 200);
        tree->SetNodeDataSize(sizeof(int32_t));
        // The number is the index at the time of initialization. ProcessMessages below lets the
        // rows paint and so get it before the drag; a row initialized after the deletion would
        // take its shifted index, 2 becoming 1.
        tree->OnInitNode = [](TBaseVirtualTree* sender, PVirtualNode, PVirtualNode node, TVirtualNodeInitStates&) {
            *sender->GetNodeData<int32_t>(node) = static_cast<int32_t>(node->Index);
        };
        tree->SetRootNodeCount(4);
        tree->HandleNeeded();
        TVTAutoOptions autoOptions = tree->TreeOptions().AutoOptions();
        tree->TreeOptions().SetAutoOptions(c.autoDelete ? autoOptions + TVTAutoOptions{toAutoDeleteMovedNodes}
                                                        : autoOptions - TVTAutoOptions{toAutoDeleteMovedNodes});
        PVirtualNode dragged = tree->GetNextSiblingNode(tree->GetFirstNode());
        tree->SetFocusedNode(dragged);
        tree->SetSelected(dragged, true);
        // Needed for the drop: without this handler the tree refuses, and OnDragDrop would not
        // run.
        tree->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                              bool& accept) { accept = true; };
        int32_t drops = 0;
        tree->OnDragDrop = [&](TBaseVirtualTree* sender, TObject*, IDataObject*, const TFormatArray&, TShiftState, POINT,
                               int32_t& effect, TDropMode) {
            ++drops;
            if (c.drop == TDrop::MovesTheNode) sender->MoveTo(dragged, sender->Root()->LastChild, amInsertAfter, false);
            if (c.drop == TDrop::DeletesTheNode) sender->DeleteNode(dragged);
            // This answer goes back to the dragging side, where it helps decide whether the
            // dragged node is to be deleted.
            effect = static_cast<int32_t>(c.effect);
        };
        Application->ProcessMessages();
        // With rows 18 pixels high, 3 * 18 + 9 = 63 is the middle of the fourth row, away from the
        // dragged one.
        const POINT over = tree->ClientToScreen(POINT{40, 3 * 18 + 9});
        SetCursorPos(over.x, over.y);
        tree->BeginDrag(true);
        // BeginDrag returns only after the drop. The count shows that there was one, since the
        // rows of several cases would look the same without it.
        EXPECT_EQ(drops, 1) << c.rows;
        std::string rows;
        for (PVirtualNode node = tree->GetFirstNode(); node; node = tree->GetNextNode(node))
            rows += (rows.empty() ? "" : " ") + std::to_string(*tree->GetNodeData<int32_t>(node));
        EXPECT_EQ(rows, c.rows);
        EXPECT_CONSISTENT(*tree);
        // Gone before the next case puts its tree at the same place, where the cursor must find
        // the new window.
        delete tree;
    }
}

// A drop that moves the dragged nodes itself (ProcessOLEData, optimized) moves what it can, and
// the drag deletes nothing afterwards: a drop onto a dragged node or inside one, and one whose
// moves the tree refuses, leave those nodes where they were.
TEST_F(OleDragTest, AMoveDroppedOntoADraggedNodeOrRefusedDeletesNothing)
{
    struct OleTree : TTestTree {
        using TTestTree::TTestTree;
        using TBaseVirtualTree::BeginDrag;
    };
    // The answer is whether a node moved. Node 1 can go neither onto nor beside itself, nor before
    // 10, its own child, so those cases answer false, as does a move that OnNodeMoving refuses.
    // When 1 and 2 are dropped on 1, node 1 stays and 2 becomes its last child after 10: 0 1(10 2)
    // 3, answered with true.
    struct Case {
        std::vector<int32_t> dragged;
        int32_t target;
        TVTNodeAttachMode mode;
        bool refuse;
        bool answer;
        const char* rows;   // each node's number, its children in brackets
    } const cases[] = {
        {{1}, 1, amAddChildLast, false, false, "0 1(10) 2 3"},
        {{1}, 1, amInsertAfter, false, false, "0 1(10) 2 3"},
        {{1, 2}, 1, amAddChildLast, false, true, "0 1(10 2) 3"},
        {{1}, 10, amInsertBefore, false, false, "0 1(10) 2 3"},
        {{2}, 3, amInsertAfter, true, false, "0 1(10) 2 3"},
        {{2}, 3, amInsertAfter, false, true, "0 1(10) 3 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        auto* tree = new OleTree(Form);
        tree->SetParent(Form);
        tree->SetBounds(0, 0, 300, 200);
        tree->SetNodeDataSize(sizeof(int32_t));
        tree->ClipboardFormats().Add("Virtual Tree Data");
        tree->HandleNeeded();
        auto add = [&](PVirtualNode parent, int32_t number) {
            PVirtualNode node = tree->AddChild(parent);
            *tree->GetNodeData<int32_t>(node) = number;
            return node;
        };
        std::map<int32_t, PVirtualNode> nodes;
        for (int32_t number : {0, 1, 2, 3}) nodes[number] = add(nullptr, number);
        nodes[10] = add(nodes[1], 10);
        tree->SetFocusedNode(nodes[c.dragged.front()]);
        for (int32_t number : c.dragged) tree->SetSelected(nodes[number], true);
        tree->OnNodeMoving = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, bool& allowed) { allowed = !c.refuse; };
        tree->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                              bool& accept) { accept = true; };
        // Empty until the handler has run, so a drop that never came differs from one answered
        // with false.
        std::optional<bool> answer;
        tree->OnDragDrop = [&](TBaseVirtualTree* sender, TObject* source, IDataObject* data, const TFormatArray&,
                               TShiftState, POINT, int32_t& effect, TDropMode) {
            // The last argument, true, asks for the optimized way: the nodes themselves are moved
            // instead of being copied from the data. The destination is given by the case, not by
            // where the mouse is.
            answer = sender->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(source), data, nodes[c.target], c.mode, true);
            // Says move even when the answer was false, so the drag has to know by itself that the
            // nodes are still to be kept.
            effect = DROPEFFECT_MOVE;
        };
        Application->ProcessMessages();
        const POINT over = tree->ClientToScreen(POINT{40, 9});
        SetCursorPos(over.x, over.y);
        tree->BeginDrag(true);
        EXPECT_EQ(answer, std::optional<bool>(c.answer));
        EXPECT_EQ(NumberRows(*tree), c.rows);
        EXPECT_CONSISTENT(*tree);
        delete tree;
    }
}

// A drop that inserts copies (with the source or without one) and answers a move, or leaves the
// move the tree proposes for its own drag, loses nothing: a dragged node that the copies went into
// stays with them, one they went beside is deleted as moved. So does a drop that moves another
// node of the tree there itself, or adds a node of its own there. Children that a dragged node
// makes by its child count are its own, and go with it. Copies are numbered 100 up.
TEST_F(OleDragTest, ACopyAnsweredAsAMoveDroppedOnOrIntoADraggedNodeLosesNothing)
{
    struct OleTree : TTestTree {
        using TTestTree::TTestTree;
        using TBaseVirtualTree::BeginDrag;
    };
    enum class TDrop {
        Copies,                // to the target with the mode, answering a move
        CopiesUnderTheMouse,   // as the last children of the node under the mouse, the effect proposed
        MovesNodeTwo,          // node 2 to the target with the mode, answering a move
        AddsANode,             // a node 100 added as the target's last child, answering a move
        GrowsTheTarget,        // the target's child count grown by one, answering a move
    };
    // Where the new node lands decides the fate of node 1, the dragged one. Copies inserted before
    // or after 1 stay when 1 and its child 10 are deleted: 0 101(110) 2 3. Copies under 1 or
    // beside 10 are inside 1, so deleting it would take them along, and it stays: 0 1(10 101(110))
    // 2 3.
    struct Case {
        int32_t target;   // the row the mouse is on
        TVTNodeAttachMode mode;
        TDrop drop;
        const char* rows;
    } const cases[] = {
        {1, amInsertBefore, TDrop::Copies, "0 101(110) 2 3"},
        {1, amInsertAfter, TDrop::Copies, "0 101(110) 2 3"},
        {1, amAddChildFirst, TDrop::Copies, "0 1(101(110) 10) 2 3"},
        {1, amAddChildLast, TDrop::Copies, "0 1(10 101(110)) 2 3"},
        {10, amInsertBefore, TDrop::Copies, "0 1(101(110) 10) 2 3"},
        {10, amInsertAfter, TDrop::Copies, "0 1(10 101(110)) 2 3"},
        {10, amAddChildFirst, TDrop::Copies, "0 1(10(101(110))) 2 3"},
        {10, amAddChildLast, TDrop::Copies, "0 1(10(101(110))) 2 3"},
        {1, amAddChildLast, TDrop::CopiesUnderTheMouse, "0 1(10 101(110)) 2 3"},
        {10, amAddChildLast, TDrop::CopiesUnderTheMouse, "0 1(10(101(110))) 2 3"},
        {10, amInsertAfter, TDrop::MovesNodeTwo, "0 1(10 2) 3"},
        {1, amInsertAfter, TDrop::MovesNodeTwo, "0 2 3"},
        {1, amAddChildLast, TDrop::AddsANode, "0 1(10 100) 2 3"},
        {10, amAddChildLast, TDrop::AddsANode, "0 1(10(100)) 2 3"},
        {1, amAddChildLast, TDrop::GrowsTheTarget, "0 2 3"},
        {10, amAddChildLast, TDrop::GrowsTheTarget, "0 2 3"},
    };
    for (const Case& c : cases) {
        // Each case runs twice. Without a source ProcessOLEData gets a null tree and has only the
        // data object to work from; the rows must come out the same.
        for (bool withSource : {true, false}) {
            SCOPED_TRACE(std::string(c.rows) + (withSource ? "" : ", no source"));
            auto* tree = new OleTree(Form);
            tree->SetParent(Form);
            tree->SetBounds(0, 0, 300, 200);
            tree->SetNodeDataSize(sizeof(int32_t));
            tree->ClipboardFormats().Add("Virtual Tree Data");
            TVTAutoOptions autoOptions = tree->TreeOptions().AutoOptions();
            tree->TreeOptions().SetAutoOptions(autoOptions + TVTAutoOptions{toAutoDeleteMovedNodes});
            tree->OnSaveNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
                stream.WriteBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
            };
            // The added 100 tells a copy from its original: 1 arrives as 101 and its child 10 as
            // 110.
            tree->OnLoadNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
                stream.ReadBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
                *sender->GetNodeData<int32_t>(node) += 100;
            };
            tree->HandleNeeded();
            std::map<int32_t, PVirtualNode> nodes;
            for (int32_t number : {0, 1, 2, 3}) *tree->GetNodeData<int32_t>(nodes[number] = tree->AddChild(nullptr)) = number;
            *tree->GetNodeData<int32_t>(nodes[10] = tree->AddChild(nodes[1])) = 10;
            tree->ToggleNode(nodes[1]);
            tree->SetFocusedNode(nodes[1]);
            tree->SetSelected(nodes[1], true);
            tree->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                                  bool& accept) { accept = true; };
            std::optional<bool> answer;
            tree->OnDragDrop = [&](TBaseVirtualTree* sender, TObject* source, IDataObject* data, const TFormatArray&,
                                   TShiftState, POINT pt, int32_t& effect, TDropMode) {
                TBaseVirtualTree* from = withSource ? dynamic_cast<TBaseVirtualTree*>(source) : nullptr;
                switch (c.drop) {
                case TDrop::Copies: answer = sender->ProcessOLEData(from, data, nodes[c.target], c.mode, false); break;
                case TDrop::CopiesUnderTheMouse:
                    answer = sender->ProcessOLEData(from, data, sender->GetNodeAt(pt.x, pt.y), c.mode, false);
                    // Returns without touching the effect, so what counts is the tree's own
                    // proposal, a move since the drag comes from itself.
                    return;
                case TDrop::MovesNodeTwo: answer = sender->MoveTo(nodes[2], nodes[c.target], c.mode, false); break;
                case TDrop::AddsANode:
                    answer = true;
                    *sender->GetNodeData<int32_t>(sender->AddChild(nodes[c.target])) = 100;
                    break;
                case TDrop::GrowsTheTarget:
                    answer = true;
                    // The new child comes from the count alone; nothing is added or moved there by
                    // name. It does not save node 1: 0 2 3 is left, whether the child is under 1
                    // or under 10.
                    sender->SetChildCount(nodes[c.target], nodes[c.target]->ChildCount + 1);
                    break;
                }
                effect = DROPEFFECT_MOVE;
            };
            Application->ProcessMessages();
            // Node 1 is the second row and 10, visible since its parent was toggled open, the
            // third, so y is 1 * 18 + 9 = 27 or 2 * 18 + 9 = 45. GetNodeAt in the handler finds
            // the same node from there.
            const int32_t row = c.target == 1 ? 1 : 2;
            const POINT over = tree->ClientToScreen(POINT{40, row * 18 + 9});
            SetCursorPos(over.x, over.y);
            tree->BeginDrag(true);
            EXPECT_EQ(answer, std::optional<bool>(true));
            EXPECT_EQ(NumberRows(*tree), c.rows);
            EXPECT_CONSISTENT(*tree);
            delete tree;
        }
    }
}

// An optimized drop into a tree that takes nothing (read-only, or not given the nodes' data)
// answers False, and the drag deletes nothing although the drop says it moved.
TEST_F(OleDragTest, AMoveIntoATreeThatTakesNothingDeletesNothing)
{
    struct OleTree : TTestTree {
        using TTestTree::TTestTree;
        using TBaseVirtualTree::BeginDrag;
    };
    // Two reasons to take nothing: the target is read-only, or the source was given no clipboard
    // format for its nodes.
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only target" : "no node data");
        auto* source = new OleTree(Form);
        auto* target = new OleTree(Form);
        for (OleTree* tree : {source, target}) {
            tree->SetParent(Form);
            tree->HandleNeeded();
        }
        source->SetBounds(0, 0, 150, 200);
        target->SetBounds(160, 0, 150, 200);
        if (readOnly) source->ClipboardFormats().Add("Virtual Tree Data");
        source->SetRootNodeCount(4);
        target->SetRootNodeCount(2);
        target->TreeOptions().SetMiscOptions(target->TreeOptions().MiscOptions() +
                                             (readOnly ? TVTMiscOptions{toReadOnly} : TVTMiscOptions{}));
        PVirtualNode dragged = source->Root()->FirstChild->NextSibling;
        source->SetFocusedNode(dragged);
        source->SetSelected(dragged, true);
        target->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                                bool& accept) { accept = true; };
        std::optional<bool> answer;
        target->OnDragDrop = [&](TBaseVirtualTree* sender, TObject* from, IDataObject* data, const TFormatArray&,
                                 TShiftState, POINT, int32_t& effect, TDropMode) {
            // Null as the destination with amAddChildLast means the end of the target's top level;
            // had the move worked, the counts below would be 3 and 3.
            answer = sender->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(from), data, nullptr, amAddChildLast, true);
            effect = DROPEFFECT_MOVE;
        };
        Application->ProcessMessages();
        const POINT over = target->ClientToScreen(POINT{40, 9});
        SetCursorPos(over.x, over.y);
        source->BeginDrag(true);
        EXPECT_EQ(answer, std::optional<bool>(false));
        EXPECT_EQ(source->RootNodeCount(), 4u);
        EXPECT_EQ(target->RootNodeCount(), 2u);
        EXPECT_CONSISTENT(*source);
        delete source;
        delete target;
    }
}

// A drag to another tree that copies the nodes there and answers a move deletes every dragged node
// whatever OnFreeNode does for the first: no original stays behind beside its copy. A handler that
// raises has its exception passed on once all are gone; one that deletes a dragged node still to
// go has it deleted once.
TEST_F(OleDragTest, AMoveDeletesEveryDraggedNodeWhateverOnFreeNodeDoes)
{
    struct OleTree : TTestTree {
        using TTestTree::TTestTree;
        using TBaseVirtualTree::BeginDrag;
    };
    // The handler acts when node 1 is freed: it either raises or takes node 2, the other dragged
    // node, away in the middle of the deletion.
    for (const bool raises : {true, false}) {
        SCOPED_TRACE(raises ? "raises" : "deletes node 2");
        auto* source = new OleTree(Form);
        auto* target = new OleTree(Form);
        for (OleTree* tree : {source, target}) {
            tree->SetParent(Form);
            tree->SetNodeDataSize(sizeof(int32_t));
            tree->ClipboardFormats().Add("Virtual Tree Data");
            tree->OnSaveNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
                stream.WriteBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
            };
            tree->OnLoadNode = [](TBaseVirtualTree* sender, PVirtualNode node, TStream& stream) {
                stream.ReadBuffer(sender->GetNodeData<int32_t>(node), sizeof(int32_t));
            };
            tree->HandleNeeded();
        }
        source->SetBounds(0, 0, 150, 200);
        target->SetBounds(160, 0, 150, 200);
        TVTAutoOptions autoOptions = source->TreeOptions().AutoOptions();
        source->TreeOptions().SetAutoOptions(autoOptions + TVTAutoOptions{toAutoDeleteMovedNodes});
        std::map<int32_t, PVirtualNode> nodes;
        for (int32_t number : {0, 1, 2, 3})
            *source->GetNodeData<int32_t>(nodes[number] = source->AddChild(nullptr)) = number;
        *target->GetNodeData<int32_t>(target->AddChild(nullptr)) = 50;
        source->SetFocusedNode(nodes[1]);
        source->SetSelected(nodes[1], true);
        source->SetSelected(nodes[2], true);
        // Acts for node 1 alone. The nested DeleteNode calls this handler again for node 2, which
        // leaves at the first line, so nothing recurses further. The node must still hold its data
        // here, as the number is read from it.
        source->OnFreeNode = [&](TBaseVirtualTree* sender, PVirtualNode node) {
            if (*sender->GetNodeData<int32_t>(node) != 1) return;
            if (raises) throw std::runtime_error("node 1 will not go");
            sender->DeleteNode(nodes[2]);
        };
        target->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                                bool& accept) { accept = true; };
        target->OnDragDrop = [](TBaseVirtualTree* sender, TObject* from, IDataObject* data, const TFormatArray&,
                                TShiftState, POINT, int32_t& effect, TDropMode) {
            // False asks for copies, so the source still has its nodes after the drop and they are
            // left for the drag to delete.
            sender->ProcessOLEData(dynamic_cast<TBaseVirtualTree*>(from), data, nullptr, amAddChildLast, false);
            effect = DROPEFFECT_MOVE;
        };
        Application->ProcessMessages();
        const POINT over = target->ClientToScreen(POINT{40, 9});
        SetCursorPos(over.x, over.y);
        // The exception comes out of BeginDrag itself. That node 2 went too is seen from the
        // source's rows below, 0 3, and that both nodes had been copied from the target's, 50 1 2.
        if (raises)
            EXPECT_THROW(source->BeginDrag(true), std::runtime_error);
        else
            EXPECT_NO_THROW(source->BeginDrag(true));
        // Off before the trees are deleted: were node 1 still there after a failure, freeing it
        // would raise from inside delete.
        source->OnFreeNode = nullptr;
        EXPECT_EQ(NumberRows(*source), "0 3");
        EXPECT_EQ(NumberRows(*target), "50 1 2");
        EXPECT_CONSISTENT(*source);
        EXPECT_CONSISTENT(*target);
        delete source;
        delete target;
    }
}

TEST_F(DragOverTest, ANodeHeldUnderTheDragExpandsWhenItsTimerFires)
{
    PVirtualNode first = Tree->GetFirstNode();
    // Two children by count only, and the node is not expanded; the timer has something to open.
    Tree->SetChildCount(first, 2);
    Tree->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                          bool& accept) { accept = true; };
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragEnter(Data, 0, At(20, 9), &effect), S_OK);
    // The effect goes in as what the source allows and comes out as the answer, so it is set anew
    // before each call.
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragOver(0, At(22, 9), &effect), S_OK);
    ASSERT_EQ(Tree->DropTargetNode(), first);
    // Sent straight to the window in place of waiting for the timer. The second tick below must
    // not close the node again, which a mere toggle would do.
    SendMessageA(Tree->Handle(), WM_TIMER, ExpandTimer, 0);
    EXPECT_EQ(Tree->DragExpands, 1);
    EXPECT_TRUE(Tree->Expanded(first));
    SendMessageA(Tree->Handle(), WM_TIMER, ExpandTimer, 0);
    EXPECT_TRUE(Tree->Expanded(first)) << "an expanded node stays";
    Target->DragLeave();
}

TEST_F(DragOverTest, WithoutAHandlerEveryDropIsRefused)
{
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(Target->DragEnter(Data, 0, At(20, 30), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // The refusal is in the effect, not in the result code. The tree is still the drop target and
    // knows the source, although it takes nothing.
    EXPECT_TRUE(Tree->GetDragManager()->IsDropTarget());
    EXPECT_EQ(Tree->GetDragManager()->DragSource(), &Source);
    effect = DROPEFFECT_COPY;
    // Even a refused Drop ends the drag over the tree: it fails, IsDropTarget is false afterwards,
    // and nothing is added to the 30 rows.
    EXPECT_EQ(Target->Drop(Data, 0, At(20, 30), &effect), E_FAIL);
    EXPECT_FALSE(Tree->GetDragManager()->IsDropTarget());
    EXPECT_EQ(Tree->RootNodeCount(), 30u);
}

TEST_F(DragOverTest, DragOverMarksScrollsAndDrops)
{
    std::vector<TDragState> states;
    Tree->OnDragOver = [&](TBaseVirtualTree*, TObject* source, TShiftState, TDragState state, POINT, TDropMode,
                           int32_t&, bool& accept) {
        states.push_back(state);
        // Accepts only if the tree dragged from was recognized, so the effects checked below also
        // prove that lookup.
        accept = source == &Source;
    };
    TFormatArray dropped;
    TDropMode dropMode = dmNowhere;
    Tree->OnDragDrop = [&](TBaseVirtualTree* sender, TObject*, IDataObject* dataObject, const TFormatArray& formats,
                           TShiftState, POINT, int32_t& effect, TDropMode mode) {
        dropped = formats;
        dropMode = mode;
        EXPECT_EQ(effect, DROPEFFECT_COPY);
        // A null source makes ProcessOLEData insert from the data object alone. y = 30 is in the
        // second row, 18 to 35, so the copy comes third.
        sender->ProcessOLEData(nullptr, dataObject, sender->GetNodeAt(0, 30), amInsertAfter, false);
    };

    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(Target->DragEnter(Data, 0, At(20, 27), &effect), S_OK);
    // Copy and move are allowed, and a source that is another tree gets the copy, as
    // SuggestDropEffect proposes without keys.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    // Over the lower half of the second row, away from its label: below it.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // The second row runs from 18 to 35, and 30 is past its middle at 27; x = 200 is beyond the
    // text.
    ASSERT_EQ(Target->DragOver(0, At(200, 30), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(Tree->DropTargetNode(), Tree->Root()->FirstChild->NextSibling);
    EXPECT_EQ(Tree->LastDropMode(), dmBelow);

    // At the bottom edge the view moves one step and says so.
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragOver(0, At(20, Tree->ClientHeight() - 2), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_SCROLL));
    // The offset goes negative as the view moves down. It is set back to 0 afterwards, so that the
    // Drop at y = 30 meets the second row again.
    EXPECT_LT(Tree->OffsetY(), 0);
    Tree->SetOffsetY(0);

    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(Target->Drop(Data, 0, At(200, 30), &effect), S_OK);
    EXPECT_NE(std::find(dropped.begin(), dropped.end(), CF_VIRTUALTREEDATA), dropped.end());
    EXPECT_EQ(dropMode, dmBelow);
    EXPECT_EQ(Tree->RootNodeCount(), 31u);
    EXPECT_EQ(Tree->DropTargetNode(), nullptr);
    EXPECT_FALSE(Tree->GetDragManager()->IsDropTarget());
    EXPECT_EQ(states.front(), dsDragEnter);
    EXPECT_CONSISTENT(*Tree);

    // Leaving tells the handler too.
    effect = DROPEFFECT_COPY;
    Target->DragEnter(Data, 0, At(20, 27), &effect);
    Target->DragLeave();
    EXPECT_EQ(states.back(), dsDragLeave);
    EXPECT_EQ(Tree->GetDragManager()->DragSource(), nullptr);
}

// While the tree is the drop target only the drag-over handling scrolls it: a tick of the scroll
// timer leaves the view where the drag put it.
TEST_F(DragOverTest, TheScrollTimerLeavesADropTargetToTheDragOver)
{
    Tree->OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                          bool& accept) { accept = true; };
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragEnter(Data, 0, At(20, 27), &effect), S_OK);
    const POINTL edge = At(20, Tree->ClientHeight() - 2);
    // The real cursor goes to the edge as well, so a timer tick that looks at it would find a
    // reason to scroll; with the mouse elsewhere an unchanged offset would prove little.
    SetCursorPos(edge.x, edge.y);
    ASSERT_EQ(Target->DragOver(0, edge, &effect), S_OK);
    const int32_t offset = Tree->OffsetY();
    ASSERT_LT(offset, 0);
    SendMessageA(Tree->Handle(), WM_TIMER, ScrollTimer, 0);
    EXPECT_EQ(Tree->OffsetY(), offset);
    Target->DragLeave();
}

// A pending OLE drag starts once the mouse is DragThreshold pixels from the press in X or in Y; a
// smaller move is an ordinary one, which OnMouseMove sees.
TEST_F(DragOverTest, APendingDragStartsAtItsThresholdInEitherDirection)
{
    Tree->SetFocusedNode(Tree->Root()->FirstChild);
    int32_t started = 0, moves = 0;
    Tree->OnStartDrag = [&](TObject*, TDragObject*&) { ++started; };
    Tree->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
    // The distance is taken on each axis alone. 4,4 is 5.7 pixels away in a straight line and
    // still does not start at a threshold of 5, while 5,0 does, and a negative move counts by its
    // size.
    const struct {
        int32_t dx, dy;
        bool starts;
    } cases[] = {{4, 4, false}, {-4, -3, false}, {5, 0, true}, {0, -5, true}, {-6, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        started = moves = 0;
        SendMessageA(Tree->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 30));
        Tree->BeginDrag(false, 5);
        ASSERT_TRUE(Tree->States().Contains(tsOLEDragPending));
        SendMessageA(Tree->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100 + c.dx, 30 + c.dy));
        EXPECT_EQ(started, c.starts ? 1 : 0);
        EXPECT_EQ(moves, c.starts ? 0 : 1);
        EXPECT_EQ(Tree->States().Contains(tsOLEDragPending), !c.starts);
        // Ends the press in each case, so a drag left pending by a small move is not carried into
        // the next.
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(100 + c.dx, 30 + c.dy));
    }
}

// The tree a drag comes from is looked up among the live trees of this process: a reference
// that names none, or a tree that went while its drag was over this one, gives no source.
TEST_F(DragOverTest, ADragFromNoLiveTreeHasNoSource)
{
    std::vector<TObject*> sources;
    Tree->OnDragOver = [&](TBaseVirtualTree*, TObject* source, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                           bool& accept) {
        sources.push_back(source);
        accept = false;
    };
    auto* forged = new TForeignDataObject;
    // The block names this process and the address of Source, a tree that is alive, and still
    // gives no source: the bare address is not what the lookup takes for a tree.
    forged->Put(CF_VIRTUALTREEREFERENCE, ReferenceBlock(GetCurrentProcessId(), reinterpret_cast<uintptr_t>(&Source)));
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragEnter(forged, 0, At(20, 30), &effect), S_OK);
    EXPECT_EQ(Tree->GetDragManager()->DragSource(), nullptr);
    Target->DragLeave();
    forged->Release();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), nullptr), static_cast<ptrdiff_t>(sources.size()));

    // On the heap so that it can be deleted in the middle of the drag. Its data object, made
    // beforehand, outlives it and is released last.
    auto* going = new DragTree;
    going->SetRootNodeCount(1);
    IDataObject* data = new TVTDataObject(going, false);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragEnter(data, 0, At(20, 30), &effect), S_OK);
    EXPECT_EQ(Tree->GetDragManager()->DragSource(), going);
    delete going;
    // Drops the pointer that the enter call recorded, to a tree that was alive then; only calls
    // made after its end are to be counted.
    sources.clear();
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(Target->DragOver(0, At(20, 40), &effect), S_OK);
    EXPECT_EQ(Tree->GetDragManager()->DragSource(), nullptr);
    Target->DragLeave();
    data->Release();
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(std::count(sources.begin(), sources.end(), nullptr), static_cast<ptrdiff_t>(sources.size()));
}

TEST_F(DragOverTest, AnOLEDragRunsTheDragLoopWithTheTreesDataAndEndsAfterIt)
{
    Tree->ClipboardFormats().Add("Virtual Tree Data");
    Tree->SetFocusedNode(Tree->Root()->FirstChild);
    // An empty set of operations does not forbid the drag: it allows copy, move and link together.
    const struct {
        TDragOperations operations;
        DWORD allowed;
    } cases[] = {
        {{doCopy, doMove}, DROPEFFECT_COPY | DROPEFFECT_MOVE},
        {{doLink}, DROPEFFECT_LINK},
        {{}, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK},
    };
    for (const auto& c : cases) {
        Tree->SetDragOperations(c.operations);
        Tree->BeginDrag(true);
        EXPECT_EQ(Tree->Allowed, c.allowed);
        EXPECT_TRUE(Tree->DraggingDuringLoop);
        EXPECT_TRUE(Tree->Renders);
        EXPECT_EQ(Tree->DataTree, Tree);
        EXPECT_FALSE(Tree->States().Contains(tsOLEDragging));
        EXPECT_TRUE(Tree->Selected(Tree->Root()->FirstChild));   // the focused node travels selected
    }
}

} // namespace
