// Whole trees in a stream: the 12-byte header, the count of top-level nodes and their node chunks;
// and the string tree's caption chunk, which carries a node's main-column text.
#include "VirtualTrees.h"
#include "VTStreamIO.h"

#include <cstring>

namespace {

constexpr int32_t NodeChunk = 1;
constexpr int32_t CaptionChunk = 3;
constexpr uint16_t StreamVersion = 2;
// U+2045 'V' 'T' version ' ' U+2046
constexpr uint16_t MagicFirst = 0x2045, MagicLast = 0x2046;
constexpr int32_t HeaderChars = 6;

} // namespace

void TBaseVirtualTree::SaveToStream(TStream& stream, PVirtualNode node)
{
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
    Clear();
    uint16_t header[HeaderChars] = {};
    if (stream.Read(header, sizeof(header)) < static_cast<int32_t>(sizeof(header)))
        RaiseTreeError(SStreamTooSmall, 2004);
    if (header[0] != MagicFirst || header[1] != L'V' || header[2] != L'T' || header[5] != MagicLast)
        RaiseTreeError(SWrongStreamFormat, 2002);
    const int32_t version = header[3];
    if (version > StreamVersion) RaiseTreeError(SWrongStreamVersion, 2003);

    BeginUpdate();
    try {
        // Old streams have no count: they are read to their end.
        uint32_t count = INT32_MAX;
        if (version >= 2) stream.ReadBuffer(&count, sizeof(count));
        while (stream.Position() < stream.Size() && count > 0) {
            --count;
            PVirtualNode node = MakeNewNode();
            InternalConnectNode(node, FRoot, this, amAddChildLast);
            InternalAddFromStream(stream, version, node);
        }
        DoNodeCopied(nullptr);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TBaseVirtualTree::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TBaseVirtualTree::SkipNode(TStream& stream)
{
    int32_t header[2] = {};
    if (stream.Read(header, sizeof(header)) != static_cast<int32_t>(sizeof(header)) || header[0] != NodeChunk)
        RaiseTreeError(SCorruptStream1, 2005);
    stream.SetPosition(stream.Position() + header[1]);
}

// --- The caption chunk --------------------------------------------------------------------------------

void TCustomVirtualStringTree::WriteChunks(TStream& stream, PVirtualNode node)
{
    TBaseVirtualTree::WriteChunks(stream, node);
    if (node == FRoot || !node->States.Contains(vsInitialized) ||
        !TreeOptions().StringOptions().Contains(toSaveCaptions))
        return;
    const std::wstring text = GetText(node, FHeader->MainColumn());
    if (text.empty()) return;
    const int32_t header[2] = {CaptionChunk, static_cast<int32_t>(text.size() * sizeof(wchar_t))};
    stream.WriteBuffer(header, sizeof(header));
    stream.WriteBuffer(text.data(), header[1]);
}

bool TCustomVirtualStringTree::ReadChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType,
                                         int32_t chunkSize)
{
    if (chunkType != CaptionChunk) return TBaseVirtualTree::ReadChunk(stream, version, node, chunkType, chunkSize);
    // The bytes are checked against the stream before anything is reserved for them; an odd last
    // byte is consumed and dropped.
    const std::string bytes = TStreamReader(stream).Bytes(chunkSize);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    SetText(node, FHeader->MainColumn(), text);
    return true;
}
