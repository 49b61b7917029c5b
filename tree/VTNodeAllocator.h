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

    size_t BlockSize() const { return FBlockSize; }
    size_t LiveBlocks() const { return FLive; }
    // Memory held in chunks, used or not.
    size_t ReservedBytes() const { return FReserved; }

private:
    void AddChunk();
    void ReleaseChunks();

    size_t FBlockSize;
    std::vector<std::unique_ptr<std::byte[]>> FChunks;
    std::byte* FNext = nullptr;       // unused tail of the newest chunk
    std::byte* FEnd = nullptr;
    void* FFreeList = nullptr;        // freed blocks, linked through their first pointer
    size_t FLive = 0;
    size_t FReserved = 0;
    size_t FNextChunkBlocks = 64;
};
