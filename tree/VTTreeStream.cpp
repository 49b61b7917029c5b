// Whole trees in a stream: the 12-byte header, the count of top-level nodes and their node chunks.
#include "VirtualTrees.h"

namespace {

constexpr uint16_t StreamVersion = 2;
// U+2045 'V' 'T' version ' ' U+2046
constexpr uint16_t MagicFirst = 0x2045, MagicLast = 0x2046;
constexpr int32_t HeaderChars = 6;

} // namespace

void TBaseVirtualTree::SaveToStream(TStream& stream, PVirtualNode node)
{
    // A tree that cannot be written whole is refused before anything is written: the stream is
    // not left with a count that the nodes after it do not fill.
    if (node ? NestedTooDeep(node) : ChildNestedTooDeep(FRoot)) RaiseTreeError(SNestedTooDeeply, 2009);
    const uint16_t header[HeaderChars] = {MagicFirst, L'V', L'T', StreamVersion, L' ', MagicLast};
    stream.WriteBuffer(header, sizeof(header));
    if (node) {
        const uint32_t count = 1;
        stream.WriteBuffer(&count, sizeof(count));
        WriteNode(stream, node);
        return;
    }
    const uint32_t count = FRoot->ChildCount;
    stream.WriteBuffer(&count, sizeof(count));
    for (PVirtualNode run = FRoot->FirstChild; run; run = run->NextSibling) WriteNode(stream, run);
}

void TBaseVirtualTree::LoadFromStream(TStream& stream)
{
    if (FOptions->MiscOptions().Contains(toReadOnly)) return;
    // The header and the count are checked before anything is cleared: a stream that is not a
    // tree leaves the tree as it was.
    uint16_t header[HeaderChars] = {};
    if (stream.Read(header, sizeof(header)) < static_cast<int32_t>(sizeof(header)))
        RaiseTreeError(SStreamTooSmall, 2004);
    if (header[0] != MagicFirst || header[1] != L'V' || header[2] != L'T' || header[5] != MagicLast)
        RaiseTreeError(SWrongStreamFormat, 2002);
    const int32_t version = header[3];
    if (version > StreamVersion) RaiseTreeError(SWrongStreamVersion, 2003);
    // Old streams have no count: they are read to their end.
    uint32_t count = 0;
    if (version >= 2) stream.ReadBuffer(&count, sizeof(count));

    Clear();
    // An OnLoadNode handler may free the tree.
    const THeldNodes alive(*this, {});
    BeginUpdate();
    try {
        while (version < 2 ? stream.Position() < stream.Size() : count > 0) {
            // Fewer nodes than the count announces: the stream was cut short.
            if (stream.Position() >= stream.Size()) RaiseTreeError(SStreamTooSmall, 2004);
            --count;
            PVirtualNode node = MakeNewNode();
            InternalConnectNode(node, FRoot, this, amAddChildLast);
            InternalAddFromStream(stream, version, node);
            if (alive.TreeGone()) return;
        }
        DoNodeCopied(nullptr);
    } catch (...) {
        if (!alive.TreeGone()) EndUpdate();
        throw;
    }
    if (!alive.TreeGone()) EndUpdate();
}

void TBaseVirtualTree::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}
