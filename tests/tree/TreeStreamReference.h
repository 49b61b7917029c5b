// The tree stream format read by its definition, for the corpus tests: a strict decoder written
// apart from the tree's reader, and the comparison of a tree with what it decodes.
//
// Node chunks (type 1) hold chunks: exactly one base chunk (type 2: the record, then the
// children's node chunks, as many as the record counts), user chunks (type 4, read by a handler
// that takes up to 4 bytes from where the chunk starts), caption chunks (type 3, UTF-16) and any
// other type, stepped over. A chunk's size is never negative, and the node's chunks end exactly
// where its size says, inside the data. Check states above 5 and check types above 4 do not
// exist; nodes are nested at most MaxDepth deep. A node takes the stored states but clearing and
// toggling.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace TreeStreamReference {

constexpr int MaxDepth = 512;
constexpr uint16_t LoadedStates = 0x95E9;

struct TNode {
    uint16_t States = 0;
    uint16_t Height = 0;
    uint8_t Align = 0, CheckState = 0, CheckType = 0;
    std::array<uint8_t, 4> User{};   // what the user-chunk handler read, over zeros
    std::optional<std::wstring> Caption;
    std::vector<TNode> Children;
};

class TDecoder {
public:
    TDecoder(const std::string& bytes, size_t at, int version) : FBytes(bytes), FAt(at), FVersion(version) {}

    // One node chunk; nothing when it is damaged.
    std::optional<TNode> Node(int depth = 1)
    {
        TNode node;
        int32_t type = 0, size = 0;
        if (!Int(type) || !Int(size) || type != 1 || depth > MaxDepth) return std::nullopt;
        const int64_t end = static_cast<int64_t>(FAt) + size;
        if (end > static_cast<int64_t>(FBytes.size())) return std::nullopt;
        bool based = false;
        while (static_cast<int64_t>(FAt) < end) {
            int32_t chunkType = 0, chunkSize = 0;
            if (!Int(chunkType) || !Int(chunkSize) || chunkSize < 0) return std::nullopt;
            if (chunkType == 2) {
                if (based || !Base(node, depth)) return std::nullopt;
                based = true;
            } else if (chunkType == 3) {
                if (static_cast<uint64_t>(chunkSize) > Left()) return std::nullopt;
                std::wstring text(static_cast<size_t>(chunkSize) / 2, L'\0');
                std::memcpy(text.data(), FBytes.data() + FAt, text.size() * 2);
                FAt += static_cast<size_t>(chunkSize);
                node.Caption = text;
            } else if (chunkType == 4 && chunkSize > 0) {
                const size_t n = std::min<uint64_t>(4, Left());
                std::memcpy(node.User.data(), FBytes.data() + FAt, n);
                FAt += static_cast<size_t>(chunkSize);
            } else if (chunkType != 4) {
                FAt += static_cast<size_t>(chunkSize);
            }
        }
        if (static_cast<int64_t>(FAt) != end || !based) return std::nullopt;
        return node;
    }

    size_t At() const { return FAt; }
    bool AtEnd() const { return FAt >= FBytes.size(); }

private:
    bool Base(TNode& node, int depth)
    {
        uint32_t count = 0, height = 0;
        uint16_t states = 0;
        if (!Int(count) || !Int(height)) return false;
        if (FVersion >= 2) {
            if (!Int(states) || !Int(node.Align) || !Int(node.CheckState) || !Int(node.CheckType)) return false;
            uint32_t reserved;
            if (!Int(reserved)) return false;
        } else {
            uint8_t old = 0;
            if (!Int(old) || !Int(node.Align) || !Int(node.CheckState) || !Int(node.CheckType)) return false;
            states = static_cast<uint16_t>(old | (old & 0x80 ? 0x100 : 0x80));
        }
        if (node.CheckState > 5 || node.CheckType > 4) return false;
        node.States = states & LoadedStates;
        node.Height = static_cast<uint16_t>(height);
        for (uint32_t i = 0; i < count; ++i) {
            auto child = Node(depth + 1);
            if (!child) return false;
            node.Children.push_back(std::move(*child));
        }
        return true;
    }

    uint64_t Left() const { return FAt < FBytes.size() ? FBytes.size() - FAt : 0; }

    template <class T>
    bool Int(T& value)
    {
        if (Left() < sizeof(T)) return false;
        std::memcpy(&value, FBytes.data() + FAt, sizeof(T));
        FAt += sizeof(T);
        return true;
    }

    const std::string& FBytes;
    size_t FAt;
    int FVersion;
};

// A whole saved tree: nothing when the header or the count cannot be read (the tree is left as
// it was); else the top-level nodes read whole, and whether the stream broke off after them.
struct TTree {
    std::vector<TNode> Nodes;
    bool Damaged = false;
};

inline std::optional<TTree> DecodeTree(const std::string& bytes)
{
    if (bytes.size() < 12) return std::nullopt;
    uint16_t header[6];
    std::memcpy(header, bytes.data(), 12);
    if (header[0] != 0x2045 || header[1] != 'V' || header[2] != 'T' || header[5] != 0x2046 || header[3] > 2)
        return std::nullopt;
    const int version = header[3];
    uint32_t count = 0;
    size_t at = 12;
    if (version >= 2) {
        if (bytes.size() < 16) return std::nullopt;
        std::memcpy(&count, bytes.data() + 12, 4);
        at = 16;
    }
    TTree tree;
    TDecoder decoder(bytes, at, version);
    while (version < 2 ? !decoder.AtEnd() : count-- > 0) {
        auto node = decoder.AtEnd() ? std::nullopt : decoder.Node();
        if (!node) {
            tree.Damaged = true;
            break;
        }
        tree.Nodes.push_back(std::move(*node));
    }
    return tree;
}

// Node chunks one after the other up to the end, as clipboard and drag data carry them.
inline TTree DecodeChunks(const std::string& bytes)
{
    TTree tree;
    TDecoder decoder(bytes, 0, 2);
    while (!decoder.AtEnd()) {
        auto node = decoder.Node();
        if (!node) {
            tree.Damaged = true;
            break;
        }
        tree.Nodes.push_back(std::move(*node));
    }
    return tree;
}

} // namespace TreeStreamReference
