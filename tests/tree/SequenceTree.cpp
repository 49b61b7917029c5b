/*
 * Runs a tree whose nodes carry reproducible numbers and whose event handlers can act or throw at
 * a chosen call, so that a run can be compared with a model. The tree's events number the nodes
 * through Number, take their answers from the TreeModel functions and report to a THandlerCalls
 * object, which counts the calls and fires the planned act or exception. Begin has to set the plan
 * before the events it is meant for. That object is held by reference, outside the tree, and must
 * outlive it. Dragging can be played without the system's loop by calling the target's drop
 * interface directly.
 */
#include "SequenceTree.h"

namespace M = TreeModel;

void THandlerCalls::Begin(const M::TStepHandlers& handlers, int compareRaisesAt)
{
    Handlers = handlers;
    CompareRaisesAt = compareRaisesAt;
    FCalls = {};
    FCompares = 0;
}

void THandlerCalls::Call(M::THandler handler)
{
    // Counts start at 0 and go up before the act runs. With an act at call 2, handlers called from
    // inside it count on from 3, and FInAct keeps them from starting another act.
    const int n = FCalls[static_cast<size_t>(handler)]++;
    if (!FInAct && Handlers.Act.On == handler && Handlers.Act.At == n && DoAct) {
        FInAct = true;
        DoAct(Handlers.Act);
        FInAct = false;
    }
    if (handler == M::THandler::Compare) {
        // Comparisons have their own limit, and a negative one turns it off. The return below
        // keeps Raises from applying to them.
        if (CompareRaisesAt >= 0 && FCompares++ == CompareRaisesAt) throw THandlerError(handler);
        return;
    }
    if (Handlers.Raises == handler && Handlers.RaiseAt == n) throw THandlerError(handler);
}

TSeqTree::TSeqTree(TComponent* owner, int index, int64_t key, THandlerCalls& calls)
    : TTestTree(owner), Index(index), Key(key), NextCopyId(M::CopyIdBase(key)), Calls(calls)
{
    SetNodeDataSize(sizeof(TSeqNodeData));
    ClipboardFormats().Add("Virtual Tree Data");
    TreeOptions().SetSelectionOptions(TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
    // Expanding a node does not scroll: where it would depends on the window's size.
    TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() - TVTAutoOptions{toAutoScrollOnExpand});
    // No drag image: rendering it paints (and initialises) the selected rows around the mouse.
    SetDragImageKind(diNoImage);
    OnInitNode = [this](TBaseVirtualTree*, PVirtualNode, PVirtualNode node, TVirtualNodeInitStates& states) {
        // The answers below depend on Id and Gen, so the number has to be there first.
        Number(node);
        const TSeqNodeData& data = Data(node);
        if (M::InitDisabled(data.Id)) states = states + TVirtualNodeInitStates{ivsDisabled};
        if (M::InitHasChildren(data.Id, data.Gen)) states = states + TVirtualNodeInitStates{ivsHasChildren};
        if (M::InitSelected(data.Id)) states = states + TVirtualNodeInitStates{ivsSelected};
    };
    OnInitChildren = [this](TBaseVirtualTree*, PVirtualNode node, uint32_t& count) {
        Number(node);
        TSeqNodeData& data = Data(node);
        // Births goes up before the children exist and enters their numbers, so children asked for
        // a second time differ from the first ones.
        count = M::LazyChildCount(data.Id, ++data.Births);
    };
    OnSaveNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
        Calls.Call(M::THandler::SaveNode);
        // A node that was never initialised is thus saved with its number instead of 0.
        Number(node);
        stream.WriteBuffer(&Data(node), sizeof(TSeqNodeData));
    };
    // The handlers do their own work first: their act may free the node or the tree.
    OnLoadNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
        stream.ReadBuffer(&Data(node), sizeof(TSeqNodeData));
        Calls.Call(M::THandler::LoadNode);
    };
    OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = std::to_wstring(Id(node));
    };
    OnNodeMoving = [this](TBaseVirtualTree*, PVirtualNode node, PVirtualNode, bool& allowed) {
        allowed = !M::Refuses(Calls.Handlers.RefuseMoves[static_cast<size_t>(Index)], Id(node));
        Calls.Call(M::THandler::NodeMoving);
    };
    OnNodeMoved = [this](TBaseVirtualTree*, PVirtualNode) { Calls.Call(M::THandler::NodeMoved); };
    OnNodeCopying = [this](TBaseVirtualTree*, PVirtualNode node, PVirtualNode, bool& allowed) {
        allowed = !M::Refuses(Calls.Handlers.RefuseCopies[static_cast<size_t>(Index)], Id(node));
        Calls.Call(M::THandler::NodeCopying);
    };
    // A copy is a new node: its subtree gets new numbers, in tree order, before the handler's act
    // may delete it.
    OnNodeCopied = [this](TBaseVirtualTree*, PVirtualNode node) {
        if (!node) return;
        PVirtualNode run = node;
        // TotalCount includes the node itself: with two childless children it is 3, and the walk
        // numbers the node, then both children.
        for (uint32_t i = 0; i < node->TotalCount; ++i, run = GetNextNodeNoInit(run)) Data(run).Id = NextCopyId++;
        Calls.Call(M::THandler::NodeCopied);
    };
    OnFreeNode = [this](TBaseVirtualTree*, PVirtualNode) { Calls.Call(M::THandler::FreeNode); };
    OnCompareNodes = [this](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex column, int32_t& result) {
        Number(a);
        Number(b);
        Calls.Call(M::THandler::Compare);
        result = M::SortKey(Id(a), column) - M::SortKey(Id(b), column);
    };
    OnHeaderClick = [this](TVTHeader*, const TVTHeaderHitInfo& info) {
        // A click on the sort column flips the direction; a click on another column only changes
        // the column.
        if (info.Column == Header().SortColumn())
            Header().SetSortDirection(Header().SortDirection() == sdAscending ? sdDescending : sdAscending);
        else
            Header().SetSortColumn(info.Column);
    };
    OnDragOver = [this](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&, bool& accept) {
        accept = AcceptDrops;
    };
    OnDragDrop = [this](TBaseVirtualTree*, TObject* source, IDataObject* data, const TFormatArray&, TShiftState, POINT,
                        int32_t& effect, TDropMode) {
        ++Drops;
        // The source arrives as null when the drag did not start in a tree.
        if (Drop) Drop(dynamic_cast<TBaseVirtualTree*>(source), data, effect);
    };
}

TSeqTree::~TSeqTree()
{
    // Clearing here, not in the base destructor, lets OnFreeNode run while Calls and the other
    // members still exist.
    TreeOptions().SetMiscOptions(TreeOptions().MiscOptions() - TVTMiscOptions{toReadOnly});
    Clear();
}

PVirtualNode TSeqTree::Find(int64_t id) const
{
    for (PVirtualNode node = GetFirstNodeNoInit(); node; node = GetNextNodeNoInit(node))
        if (Id(node) == id) return node;
    return nullptr;
}

// Id 0 means not yet numbered, so repeated calls change nothing. The number depends on the
// parent's number and on the current Index, so the parent must be numbered first and the node not
// yet moved. Top-level nodes use the negated Key and RootBirths instead and get Gen 0, their
// children 1.
void TSeqTree::Number(PVirtualNode node)
{
    TSeqNodeData& data = Data(node);
    if (data.Id != 0) return;
    PVirtualNode parent = node->Parent;
    const bool root = parent == Root();
    data.Id = M::BornId(root ? -Key : Id(parent), root ? RootBirths : Data(parent).Births, node->Index);
    data.Gen = root ? 0 : Data(parent).Gen + 1;
}

// The children the tree asks for on demand are numbered at once, before anything moves them.
void TSeqTree::InitChildren(PVirtualNode node)
{
    TTestTree::InitChildren(node);
    if (node && node != Root())
        for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) Number(child);
}

bool TSeqTree::PasteFromClipboard()
{
    // Recorded outside the tree: a handler of the paste may free it.
    THandlerCalls& calls = Calls;
    // If the paste throws, the answer stays empty, which differs from false.
    calls.PasteAnswer.reset();
    const bool answer = TTestTree::PasteFromClipboard();
    calls.PasteAnswer = answer;
    return answer;
}

POINT TSeqTree::HeaderPoint(TColumnIndex column)
{
    // The column must exist. Left 100, width 50 and header height 20 give (125, -10): the header
    // lies above the client area's zero line.
    TVirtualTreeColumn* c = Header().Columns()[column];
    return POINT{c->Left() + c->Width() / 2, -static_cast<int32_t>(Header().Height()) / 2};
}

POINT TSeqTree::DropPoint() { return ClientToScreen(POINT{ClientWidth() / 2, -static_cast<int32_t>(Header().Height()) / 2}); }

// What the system's loop does when the button goes up over the target's header band.
void TSeqTree::StartOleDragDrop(DWORD allowed, IDataObject* data, DWORD& effect)
{
    // The replacement data also applies when the system's loop runs.
    if (DragData) data = DragData;
    if (SystemLoop || !DropOn) {
        TTestTree::StartOleDragDrop(allowed, data, effect);
        return;
    }
    IDropTarget* target = DropOn->DropTarget();
    const POINT at = DropOn->DropPoint();
    const POINTL point{at.x, at.y};
    // The target overwrites this value with the effect it chooses, so it is set back to the
    // allowed effects before each call.
    DWORD offered = allowed;
    effect = DROPEFFECT_NONE;
    if (target->DragEnter(data, MK_LBUTTON, point, &offered) != S_OK || offered == DROPEFFECT_NONE) {
        target->DragLeave();
        return;
    }
    offered = allowed;
    if (target->DragOver(MK_LBUTTON, point, &offered) != S_OK || offered == DROPEFFECT_NONE) {
        target->DragLeave();
        return;
    }
    offered = allowed;
    // Key state 0 says that the button is up. After a failed drop the effect stays
    // DROPEFFECT_NONE.
    if (target->Drop(data, 0, point, &offered) == S_OK) effect = offered;
}
