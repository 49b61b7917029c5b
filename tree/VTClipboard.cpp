// Nodes on the clipboard and in OLE data: the formats a tree renders, the node chunks of
// "Virtual Tree Data", copy and cut, and inserting what a data object carries.
#include "VirtualTrees.h"
#include "VTCom.h"
#include "VTDataObject.h"
#include "VTViewHold.h"

#include "FaultTrap.h"
#include "OleStreams.h"
#include "RTLConsts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A read-only stream over the locked memory of a medium.
class TOLEMemoryStream : public TCustomMemoryStream {
public:
    TOLEMemoryStream(void* memory, int64_t size) { SetPointer(memory, size); }
    int32_t Write(const void*, int32_t) override { throw EStreamError(SCantWriteResourceStreamError); }
};

FORMATETC TreeFormat(uint16_t format)
{
    FORMATETC formatEtc = DefaultFormatEtc;
    formatEtc.cfFormat = format;
    return formatEtc;
}

} // namespace

void TBaseVirtualTree::GetNativeClipboardFormats(TFormatEtcArray& formats)
{
    ClipboardFormatRegistry->ListFormatsForClass(ClassInfo(), formats, FClipboardFormats.get());
    DoGetUserClipboardFormats(formats);
}

HRESULT TBaseVirtualTree::RenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard)
{
    medium = STGMEDIUM{};
    if (formatEtcIn.cfFormat != CF_VIRTUALTREEDATA || !(formatEtcIn.tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)))
        return DoRenderOLEData(formatEtcIn, medium, forClipboard);
    const TNodeArray nodes = forClipboard ? GetSortedCutCopySet(true) : GetSortedSelection(true);
    // Nodes nested too deeply for a stream are not rendered at all: a move through the data must
    // not take part of them.
    for (PVirtualNode node : nodes)
        if (NestedTooDeep(node)) return E_FAIL;
    if (formatEtcIn.tymed & TYMED_ISTREAM) {
        IStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return E_OUTOFMEMORY;
        TComPtr<IStream> held(stream);
        TOleStream oleStream(stream);
        for (PVirtualNode node : nodes) WriteNode(oleStream, node);
        oleStream.SetPosition(0);
        medium.tymed = TYMED_ISTREAM;
        medium.pstm = held.release();
        return S_OK;
    }
    TMemoryStream data;
    for (PVirtualNode node : nodes) WriteNode(data, node);
    const auto size = static_cast<uint32_t>(data.Size());
    if (size == 0) return E_FAIL;
    HGLOBAL block = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, size + sizeof(size));
    if (!block) return E_OUTOFMEMORY;
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(p, &size, sizeof(size));
    std::memcpy(p + sizeof(size), data.Memory(), size);
    GlobalUnlock(block);
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    return S_OK;
}

HRESULT TCustomVirtualStringTree::RenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard)
{
    HRESULT result = TBaseVirtualTree::RenderOLEData(formatEtcIn, medium, forClipboard);
    if (SUCCEEDED(result)) return result;
    try {
        HGLOBAL block = ContentToClipboard(formatEtcIn.cfFormat, forClipboard ? tsoCutCopySet : tsoSelected);
        if (!block) return result;
        medium = STGMEDIUM{};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = block;
        return S_OK;
    } catch (...) {
        TrapCallbackException("the rendering of OLE data by " + GetNamePath());
        return E_FAIL;
    }
}

TBaseVirtualTree* TBaseVirtualTree::GetTreeFromDataObject(IDataObject* dataObject)
{
    if (!dataObject) return nullptr;
    FORMATETC formatEtc = TreeFormat(CF_VIRTUALTREEREFERENCE);
    STGMEDIUM medium{};
    if (dataObject->GetData(&formatEtc, &medium) != S_OK) return nullptr;
    TBaseVirtualTree* tree = nullptr;
    if (medium.tymed == TYMED_HGLOBAL && GlobalSize(medium.hGlobal) >= sizeof(TVTTreeReference)) {
        if (const void* p = GlobalLock(medium.hGlobal)) {
            TVTTreeReference reference;
            std::memcpy(&reference, p, sizeof(reference));
            // Any program can put such a block on the clipboard: it names a tree only when a
            // tree of this process that is alive has that number.
            if (reference.ProcessId == GetCurrentProcessId()) tree = VTTreeReferences::Find(reference.Tree);
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return tree;
}

void TBaseVirtualTree::MarkCutCopyNodes()
{
    for (PVirtualNode node : GetSortedSelection(false))
        if (!node->States.Contains(vsDisabled)) node->States.Include(vsCutOrCopy);
}

bool TBaseVirtualTree::PutOnClipboard()
{
    if (FSelectionCount == 0) return false;
    TComPtr<IDataObject> dataObject(new TVTDataObject(this, true));
    if (OleSetClipboard(dataObject.get()) != S_OK) return false;
    MarkCutCopyNodes();
    return true;
}

// When the tree goes. The clipboard can hold this tree's object after its cut or copy is over (a
// paste ended it), and clipboard and drag clients can hold its objects longer still: none of them
// may reach the tree any more.
void TBaseVirtualTree::ReleaseClipboard()
{
    IDataObject* clipboard = nullptr;
    if (OleGetClipboard(&clipboard) == S_OK && GetTreeFromDataObject(TComPtr<IDataObject>(clipboard).get()) == this)
        OleSetClipboard(nullptr);
    VTTreeReferences::Forget(*this);
}

void TBaseVirtualTree::CopyToClipboard()
{
    if (!PutOnClipboard()) return;
    DoStateChange({tsCopyPending});
    Invalidate();
}

void TBaseVirtualTree::CutToClipboard()
{
    if (FOptions->MiscOptions().Contains(toReadOnly) || !PutOnClipboard()) return;
    DoStateChange({tsCutPending}, {tsCopyPending});
    Invalidate();
}

bool TBaseVirtualTree::ProcessOLEData(TBaseVirtualTree* source, IDataObject* dataObject, PVirtualNode targetNode,
                                      TVTNodeAttachMode mode, bool optimized)
{
    // The nodes of an optimized drop of a drag are moved here, or stay where they are: the drag
    // has none left to delete as moved, also when nothing can arrive.
    const bool dragged = optimized && source && source->States().Contains(tsOLEDragging);
    const TNodeArray draggedNodes = dragged ? source->TakeDragSelection() : TNodeArray{};
    FORMATETC formatEtc = TreeFormat(CF_VIRTUALTREEDATA);
    if (!dataObject || dataObject->QueryGetData(&formatEtc) != S_OK) return false;
    if (FOptions->MiscOptions().Contains(toReadOnly)) return false;

    bool inserted = false;
    if (!targetNode) targetNode = FRoot;
    if (targetNode == FRoot) {
        if (mode == amInsertBefore) mode = amAddChildFirst;
        if (mode == amInsertAfter) mode = amAddChildLast;
    }
    // Also the tree's life: a handler may free it.
    THeldNodes target(*this, {targetNode});
    BeginUpdate();
    try {
        if (optimized && source)
            inserted = MoveCutNodes(*source, dragged ? draggedNodes : source->GetSortedCutCopySet(true), target.Nodes[0], mode);
        else
            inserted = InsertFromDataObject(dataObject, source == this ? crNodeCopied : crNodeAdded, target.Nodes[0], mode);
    } catch (...) {
        if (!target.TreeGone()) EndUpdate();
        throw;
    }
    if (!target.TreeGone()) EndUpdate();
    return inserted;
}

TBaseVirtualTree::THeldNodes::THeldNodes(TBaseVirtualTree& tree, TNodeArray nodes) : Nodes(std::move(nodes)), FTree(&tree)
{
    FTree->FHeldNodes.push_back(this);
}

TBaseVirtualTree::THeldNodes::~THeldNodes()
{
    if (FTree) FTree->FHeldNodes.erase(std::find(FTree->FHeldNodes.begin(), FTree->FHeldNodes.end(), this));
}

void TBaseVirtualTree::ForgetHeldNode(PVirtualNode node)
{
    for (THeldNodes* held : FHeldNodes) held->Forget(node);
}

void TBaseVirtualTree::THeldNodes::Forget(PVirtualNode node)
{
    if (Nodes.size() <= 1) {
        std::replace(Nodes.begin(), Nodes.end(), node, PVirtualNode{});
        return;
    }
    for (; FIndexed < Nodes.size(); ++FIndexed)
        if (Nodes[FIndexed]) FIndex.emplace(Nodes[FIndexed], FIndexed);
    const auto [first, last] = FIndex.equal_range(node);
    for (auto entry = first; entry != last; ++entry)
        if (Nodes[entry->second] == node) Nodes[entry->second] = nullptr;
    FIndex.erase(first, last);
}

void TBaseVirtualTree::ReleaseHeldNodes()
{
    for (THeldNodes* held : FHeldNodes) {
        std::fill(held->Nodes.begin(), held->Nodes.end(), PVirtualNode{});
        held->FTree = nullptr;
    }
    FHeldNodes.clear();
}

bool TBaseVirtualTree::MoveCutNodes(TBaseVirtualTree& source, const TNodeArray& nodes, PVirtualNode& targetNode,
                                    TVTNodeAttachMode mode)
{
    // Taken in the order that keeps them in their order at the target. A node that a handler
    // frees on the way stays out.
    const bool forward = mode == amInsertBefore || mode == amAddChildLast;
    THeldNodes listed(source, forward ? nodes : TNodeArray(nodes.rbegin(), nodes.rend()));
    // This tree is in an update bracket; another source tree is not (its handlers hear of each
    // move as it happens), so its view waits for the last node instead.
    std::optional<TViewHold> sourceView;
    if (&source != this) sourceView.emplace(source);
    bool moved = false;
    for (size_t i = 0; i < listed.Nodes.size() && targetNode && !listed.TreeGone(); ++i) {
        PVirtualNode node = listed.Nodes[i];
        // A node above the target, a node the source refuses to move and one too deep to travel
        // to another tree stay where they are.
        if (!node || HasAsParent(targetNode, node) || (&source != this && source.NestedTooDeep(node))) continue;
        moved = source.MoveTo(node, targetNode, mode, false) || moved;
    }
    TBaseVirtualTree* waiting = sourceView ? sourceView->Release() : nullptr;
    if (waiting && waiting->FUpdateCount == 0 && !waiting->IsDestroying()) {
        waiting->SetUpdateState(false);
        waiting->ValidateCache();
        waiting->UpdateScrollBars(true);
        waiting->Invalidate();
    }
    return moved;
}

bool TBaseVirtualTree::InsertFromDataObject(IDataObject* dataObject, TChangeReason reason, PVirtualNode& targetNode,
                                            TVTNodeAttachMode mode)
{
    FORMATETC formatEtc = TreeFormat(CF_VIRTUALTREEDATA);
    STGMEDIUM medium{};
    if (dataObject->GetData(&formatEtc, &medium) != S_OK) return false;
    auto releaseMedium = [](STGMEDIUM* m) { ReleaseStgMedium(m); };
    std::unique_ptr<STGMEDIUM, decltype(releaseMedium)> release(&medium, releaseMedium);
    std::unique_ptr<TStream> stream;
    void* locked = nullptr;
    if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        stream = std::make_unique<TOleStream>(medium.pstm);
    } else if (medium.tymed == TYMED_HGLOBAL && (locked = GlobalLock(medium.hGlobal))) {
        // The length in front of the chunks is not believed beyond the block.
        const SIZE_T blockSize = GlobalSize(medium.hGlobal);
        uint32_t length = 0;
        if (blockSize >= sizeof(length)) std::memcpy(&length, locked, sizeof(length));
        const SIZE_T available = blockSize >= sizeof(length) ? blockSize - sizeof(length) : 0;
        stream = std::make_unique<TOLEMemoryStream>(static_cast<uint8_t*>(locked) + sizeof(length),
                                                    static_cast<int64_t>(std::min<SIZE_T>(length, available)));
    }
    struct TUnlock {
        HGLOBAL Block;
        void* Locked;
        ~TUnlock()
        {
            if (Locked) GlobalUnlock(Block);
        }
    } unlock{medium.tymed == TYMED_HGLOBAL ? medium.hGlobal : nullptr, locked};
    if (!stream) return false;
    bool inserted = false;
    // Each node is held while its handlers run; a node that one of them deletes is not reported
    // again, and when it was to be the next target, or the target is gone, nothing more arrives.
    THeldNodes made(*this, {nullptr});
    PVirtualNode& node = made.Nodes[0];
    while (targetNode && stream->Position() < stream->Size()) {
        node = MakeNewNode();
        InternalConnectNode(node, targetNode, this, mode);
        InternalAddFromStream(*stream, 2, node);
        if (made.TreeGone()) return inserted;
        if (!node) continue;
        // A refused node is gone: it is neither reported nor used as the next target.
        if (!DoNodeCopying(node, targetNode == FRoot ? nullptr : targetNode)) {
            if (node) DeleteNode(node, true);
            continue;
        }
        if (made.TreeGone()) return inserted;
        if (!node) continue;
        DoNodeCopied(node);
        inserted = true;
        if (node) StructureChange(node, reason);
        if (mode == amInsertAfter) targetNode = node;
    }
    return inserted;
}

bool TBaseVirtualTree::PasteFromClipboard()
{
    if (FOptions->MiscOptions().Contains(toReadOnly)) return false;
    IDataObject* clipboard = nullptr;
    if (OleGetClipboard(&clipboard) != S_OK) RaiseTreeError(SClipboardFailed, 2007);
    TComPtr<IDataObject> dataObject(clipboard);
    TBaseVirtualTree* source = GetTreeFromDataObject(dataObject.get());
    const bool cut = source && source->States().Contains(tsCutPending);
    const THeldNodes alive(*this, {});
    const bool result = ProcessOLEData(source, dataObject.get(), FFocusedNode, FDefaultPasteMode, cut);
    if (alive.TreeGone()) return result;
    // A cut ends when its nodes arrived somewhere. They have moved, out of the source tree when
    // it is another one; what the source still marks (nodes inside the moved ones, and those
    // refused or kept where they are) stays, without its mark. (The source is looked up again: a
    // handler of the paste may have freed it.)
    if (result && cut && GetTreeFromDataObject(dataObject.get()) == source) source->CancelCutOrCopy();
    return result;
}
