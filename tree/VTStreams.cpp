// Node chunks: one node with its subtree as a sequence of typed, sized chunks. Nodes travel this
// way between trees, so that they take the layout of the tree they arrive in.
#include "VirtualTrees.h"
#include "VTFirstException.h"

#include <cstring>
#include <exception>
#include <utility>

namespace {

constexpr int32_t NodeChunk = 1;
constexpr int32_t BaseChunk = 2;
constexpr int32_t UserChunk = 4;
constexpr int32_t BaseRecordSize = 17;
// The states a stream keeps: everything but checking, cut/copy, deleting, the free-node call and
// the measured height.
constexpr uint16_t StoredStates = 0xDDE9;
// The states a read node takes: those a stream keeps, but not clearing and toggling either, which
// belong to an operation of the tree that wrote them. (Deleting, for one, would make a node that
// is freed on a read error stay linked.)
constexpr uint16_t LoadedStates = StoredStates & ~((1u << static_cast<unsigned>(vsClearing)) |
                                                   (1u << static_cast<unsigned>(vsToggling)));
// The deepest nesting of node chunks a stream holds: each level costs the reader and the writer
// stack, and the writer refuses what the reader would.
constexpr int32_t MaxStreamDepth = 512;

struct TChunkHeader {
    int32_t ChunkType = 0;
    int32_t ChunkSize = 0;
};

// One more level of node chunks for as long as it lives.
class TNestingLevel {
public:
    explicit TNestingLevel(int32_t& depth) : FDepth(++depth) {}
    ~TNestingLevel() { --FDepth; }
    TNestingLevel(const TNestingLevel&) = delete;
    TNestingLevel& operator=(const TNestingLevel&) = delete;

private:
    int32_t& FDepth;
};

void WriteHeader(TStream& stream, int32_t chunkType)
{
    const TChunkHeader header{chunkType, 0};
    stream.WriteBuffer(&header, sizeof(header));
}

// The header that opens a node chunk, or the error of a stream that holds no node here.
TChunkHeader ReadNodeHeader(TStream& stream)
{
    TChunkHeader header;
    if (stream.Read(&header, sizeof(header)) != static_cast<int32_t>(sizeof(header)) || header.ChunkType != NodeChunk)
        RaiseTreeError(SCorruptStream1, 2005);
    return header;
}

template <class T>
void Put(uint8_t*& p, T value)
{
    std::memcpy(p, &value, sizeof(T));
    p += sizeof(T);
}

template <class T>
T Take(const uint8_t*& p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    p += sizeof(T);
    return value;
}

} // namespace

bool TBaseVirtualTree::NestedTooDeep(PVirtualNode node) const
{
    // Through the subtree without a stack: down to a first child, else on to the next sibling of
    // the nearest node on the way back up that has one.
    int32_t depth = 1;
    for (PVirtualNode run = node;;) {
        if (depth > MaxStreamDepth) return true;
        if (run->FirstChild) {
            run = run->FirstChild;
            ++depth;
            continue;
        }
        while (run != node && !run->NextSibling) {
            run = run->Parent;
            --depth;
        }
        if (run == node) return false;
        run = run->NextSibling;
    }
}

bool TBaseVirtualTree::ChildNestedTooDeep(PVirtualNode parent) const
{
    for (PVirtualNode child = parent->FirstChild; child; child = child->NextSibling)
        if (NestedTooDeep(child)) return true;
    return false;
}

void TBaseVirtualTree::WriteNode(TStream& stream, PVirtualNode node)
{
    // Refused before anything is written; levels that come only with children made while writing
    // are counted as they come.
    if ((FWriteDepth == 0 && NestedTooDeep(node)) || FWriteDepth >= MaxStreamDepth)
        RaiseTreeError(SNestedTooDeeply, 2009);
    const TNestingLevel level(FWriteDepth);
    if (FOptions->MiscOptions().Contains(toInitOnSave)) {
        if (!node->States.Contains(vsInitialized)) InitNode(node);
        if (node->States.Contains(vsHasChildren) && node->ChildCount == 0) InitChildren(node);
    }
    const int64_t start = stream.Position();
    WriteHeader(stream, NodeChunk);
    WriteChunks(stream, node);
    FinishChunkHeader(stream, start, stream.Position());
}

void TBaseVirtualTree::WriteChunks(TStream& stream, PVirtualNode node)
{
    const int64_t base = stream.Position();
    uint8_t record[sizeof(TChunkHeader) + BaseRecordSize];
    uint8_t* p = record;
    Put<int32_t>(p, BaseChunk);
    Put<int32_t>(p, 0);
    // Every linked child is written, so that the count always matches what follows.
    Put<uint32_t>(p, node->ChildCount);
    Put<uint32_t>(p, node->NodeHeight);
    Put<uint16_t>(p, static_cast<uint16_t>(node->States.Bits() & StoredStates));
    Put<uint8_t>(p, node->Align);
    Put<uint8_t>(p, static_cast<uint8_t>(node->CheckState));
    Put<uint8_t>(p, static_cast<uint8_t>(node->CheckType));
    Put<uint32_t>(p, 0);
    stream.WriteBuffer(record, sizeof(record));
    for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling) WriteNode(stream, child);
    FinishChunkHeader(stream, base, stream.Position());
    const int64_t user = stream.Position();
    WriteHeader(stream, UserChunk);
    DoSaveNode(node, stream);
    // No user data: the empty header goes again when it ends the stream. Written over a caller's
    // data it stays as an empty chunk, instead of cutting the caller's last bytes off.
    const int64_t userEnd = user + static_cast<int64_t>(sizeof(TChunkHeader));
    if (stream.Position() == userEnd && stream.Size() == userEnd) {
        stream.SetPosition(user);
        stream.SetSize(user);
    } else {
        FinishChunkHeader(stream, user, stream.Position());
    }
}

void TBaseVirtualTree::FinishChunkHeader(TStream& stream, int64_t startPos, int64_t endPos)
{
    stream.SetPosition(startPos + 4);
    const auto size = static_cast<int32_t>(endPos - startPos - static_cast<int64_t>(sizeof(TChunkHeader)));
    stream.WriteBuffer(&size, sizeof(size));
    stream.SetPosition(endPos);
}

void TBaseVirtualTree::ReadNode(TStream& stream, int32_t version, PVirtualNode node)
{
    const TChunkHeader header = ReadNodeHeader(stream);
    if (FReadDepth >= MaxStreamDepth) RaiseTreeError(SCorruptStream2, 2006);
    const TNestingLevel level(FReadDepth);
    const int64_t end = stream.Position() + header.ChunkSize;
    // A node cut short, by the end of a file or of a clipboard block.
    if (end > stream.Size()) RaiseTreeError(SStreamTooSmall, 2004);
    bool based = false;
    while (stream.Position() < end) {
        TChunkHeader chunk;
        stream.ReadBuffer(&chunk, sizeof(chunk));
        // A negative size would step backwards and read the same bytes forever; a second base
        // record would count the children anew while the first ones stay linked.
        if (chunk.ChunkSize < 0 || (chunk.ChunkType == BaseChunk && std::exchange(based, true)))
            RaiseTreeError(SCorruptStream2, 2006);
        ReadChunk(stream, version, node, chunk.ChunkType, chunk.ChunkSize);
    }
    // A node without its base record would pass for one with the defaults of a new node.
    if (stream.Position() != end || !based) RaiseTreeError(SCorruptStream2, 2006);
}

void TBaseVirtualTree::SkipNode(TStream& stream)
{
    const TChunkHeader header = ReadNodeHeader(stream);
    // Never backwards, and not beyond the end.
    if (header.ChunkSize < 0) RaiseTreeError(SCorruptStream2, 2006);
    if (stream.Position() + header.ChunkSize > stream.Size()) RaiseTreeError(SStreamTooSmall, 2004);
    stream.SetPosition(stream.Position() + header.ChunkSize);
}

bool TBaseVirtualTree::ReadChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType,
                                 int32_t chunkSize)
{
    switch (chunkType) {
    case BaseChunk: {
        uint32_t childCount = 0, height = 0;
        uint16_t states = 0;
        uint8_t align = 0, checkState = 0, checkType = 0;
        if (version >= 2) {
            uint8_t record[BaseRecordSize];
            stream.ReadBuffer(record, sizeof(record));
            const uint8_t* p = record;
            childCount = Take<uint32_t>(p);
            height = Take<uint32_t>(p);
            states = Take<uint16_t>(p);
            align = Take<uint8_t>(p);
            checkState = Take<uint8_t>(p);
            checkType = Take<uint8_t>(p);
        } else {
            uint8_t oldStates = 0;
            stream.ReadBuffer(&childCount, sizeof(childCount));
            stream.ReadBuffer(&height, sizeof(height));
            stream.ReadBuffer(&oldStates, sizeof(oldStates));
            stream.ReadBuffer(&align, sizeof(align));
            stream.ReadBuffer(&checkState, sizeof(checkState));
            stream.ReadBuffer(&checkType, sizeof(checkType));
            // An old stream knows no hidden nodes; its bit 7 marks a selected one.
            states = oldStates;
            if (oldStates & 0x80)
                states |= 0x100;
            else
                states |= 0x80;
        }
        // Values that no check box has are a corrupt stream, not an index into the check images.
        if (checkState > static_cast<uint8_t>(csMixedPressed) || checkType > static_cast<uint8_t>(ctButton))
            RaiseTreeError(SCorruptStream2, 2006);
        node->States.Assign(TVirtualNodeStateSet::FromBits(states & LoadedStates));
        node->NodeHeight = static_cast<uint16_t>(height);
        node->TotalHeight = node->NodeHeight;
        node->Align = align;
        node->CheckState = static_cast<TCheckState>(checkState);
        node->CheckType = static_cast<TCheckType>(checkType);
        // Counted as they are linked, so that a stream that breaks off leaves the links consistent.
        node->ChildCount = 0;
        for (uint32_t i = 0; i < childCount; ++i) {
            PVirtualNode child = MakeNewNode();
            child->PrevSibling = node->LastChild;
            child->Index = node->LastChild ? node->LastChild->Index + 1 : 0;
            if (node->LastChild)
                node->LastChild->NextSibling = child;
            else
                node->FirstChild = child;
            node->LastChild = child;
            child->Parent = node;
            ++node->ChildCount;
            ReadNode(stream, version, child);
        }
        return true;
    }
    case UserChunk: {
        if (chunkSize <= 0 || DeferChunk(stream, version, node, chunkType, chunkSize)) return true;
        const int64_t start = stream.Position();
        DoLoadNode(node, stream);
        const bool result = stream.Position() > start;
        if (!result || stream.Position() != start + chunkSize) stream.SetPosition(start + chunkSize);
        return result;
    }
    default:
        stream.SetPosition(stream.Position() + chunkSize);
        return false;
    }
}

void TBaseVirtualTree::InternalAddFromStream(TStream& stream, int32_t version, PVirtualNode node)
{
    VT_ASSERT(node != FRoot, "The root node cannot be loaded from stream.");
    PVirtualNode parent = node->Parent;
    const uint32_t oldHeight = node->TotalHeight;
    const bool wasRow = IsVisibleRow(node);
    const bool contributed = parent->States.Contains(vsExpanded) && IsEffectivelyVisible(node);
    // A node that breaks off is still accounted for, so that it can be taken out again cleanly.
    // The nodes' own data is read once the subtree is linked and counted (below).
    std::exception_ptr failure;
    std::vector<TPendingLoad> loads;
    std::vector<TPendingLoad>* outer = std::exchange(FPendingLoads, &loads);
    try {
        ReadNode(stream, version, node);
    } catch (...) {
        failure = std::current_exception();
    }
    FPendingLoads = outer;

    FixupTotalCount(node);
    AdjustTotalCount(parent, int64_t{node->TotalCount} - 1, true);
    FixupTotalHeight(node);
    const bool contributes = parent->States.Contains(vsExpanded) && IsEffectivelyVisible(node);
    const int64_t heightChange = (contributes ? int64_t{node->TotalHeight} : 0) - (contributed ? int64_t{oldHeight} : 0);
    if (heightChange != 0) AdjustTotalHeight(parent, heightChange, true);
    if (IsVisibleRow(node))
        SetVisibleCount(CountVisibleChildren(node));
    else if (wasRow)
        SetVisibleCount(-1);

    // The loaded subtree: its selected nodes join the selection (or lose the mark), and its
    // hidden-children flags are judged in this tree.
    ClearTempNodeCache();
    const bool multiSelect = FOptions->SelectionOptions().Contains(toMultiSelect);
    const PVirtualNode stop = NextAfterSubtree(node);
    for (PVirtualNode run = node; run && run != stop; run = GetNextNodeNoInit(run)) {
        DetermineHiddenChildrenFlag(run);
        if (!run->States.Contains(vsSelected)) continue;
        int32_t index = 0;
        if (!multiSelect)
            run->States.Exclude(vsSelected);
        else if (!FindNodeInSelection(run, index, -1, -1))
            AppendToTempNodeCache(run);
    }
    if (FTempNodeCount > 0) AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), true);
    ClearTempNodeCache();
    if (parent != FRoot) DetermineHiddenChildrenFlag(parent);
    THeldNodes loaded(*this, {node});
    if (!failure) failure = LoadNodes(stream, loads);
    if (!failure) return;
    // Unless a handler deleted it already, or freed the tree. The read's exception is the one
    // passed on, also when a handler raises while the node is freed.
    if (loaded.Nodes[0]) TFirstException().Run([&] { DeleteNode(node); });
    std::rethrow_exception(failure);
}

bool TBaseVirtualTree::DeferChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType,
                                  int32_t chunkSize)
{
    if (!FPendingLoads) return false;
    FPendingLoads->push_back({node, stream.Position(), version, chunkType, chunkSize});
    stream.SetPosition(stream.Position() + chunkSize);
    return true;
}

std::exception_ptr TBaseVirtualTree::LoadNodes(TStream& stream, const std::vector<TPendingLoad>& loads)
{
    // In the order the chunks came, on a tree whose links and counts are whole: a handler may
    // delete the node it reads, others, or the whole tree, and the reading goes on with those left.
    TNodeArray nodes;
    for (const TPendingLoad& load : loads) nodes.push_back(load.Node);
    THeldNodes held(*this, std::move(nodes));
    const int64_t end = stream.Position();
    try {
        for (size_t i = 0; i < loads.size() && !held.TreeGone(); ++i) {
            if (!held.Nodes[i]) continue;
            const TPendingLoad& load = loads[i];
            stream.SetPosition(load.Start);
            ReadChunk(stream, load.Version, held.Nodes[i], load.ChunkType, load.ChunkSize);
        }
    } catch (...) {
        return std::current_exception();
    }
    stream.SetPosition(end);
    return {};
}
