// The node blocks of one tree. All nodes of a tree have the same size (record, internal data area,
// user data area), so they come from chunks without a per-block header: a node costs its block
// and nothing more. Freed blocks are reused; the chunks go when the last node does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TNodeAllocator {
public:
    explicit TNodeAllocator(size_t blockSize);
    TNodeAllocator(const TNodeAllocator&) = delete;
    TNodeAllocator& operator=(const TNodeAllocator&) = delete;

    // A zero-filled block, aligned for a pointer.
    void* Allocate();
    void Free(void* block);
    // Makes room for this many more blocks in chunks of just that size, so that a tree that is
    // given its node count at once holds no unused blocks.
    void Reserve(size_t blocks);

    size_t BlockSize() const { return FBlockSize; }
    size_t LiveBlocks() const { return FLive; }
    // Memory held in chunks, used or not.
    size_t ReservedBytes() const { return FReserved; }

private:
    struct TRegion {
        std::byte* Next;
        std::byte* End;
    };

    std::byte* NewChunk(size_t blocks);
    size_t Available() const;
    void ReleaseChunks();

    size_t FBlockSize;
    std::vector<std::unique_ptr<std::byte[]>> FChunks;
    TRegion FCurrent{nullptr, nullptr};   // unused tail of the chunk being used up
    std::vector<TRegion> FReady;          // reserved chunks not yet started, next one last
    void* FFreeList = nullptr;            // freed blocks, linked through their first pointer
    size_t FFreeCount = 0;
    size_t FLive = 0;
    size_t FReserved = 0;
    size_t FNextChunkBlocks = 64;
};
