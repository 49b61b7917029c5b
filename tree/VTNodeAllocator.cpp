#include "VTNodeAllocator.h"

#include <algorithm>
#include <cstring>

namespace {

// Chunks grow with the tree up to this many blocks each.
constexpr size_t MaxChunkBlocks = 65536;

} // namespace

TNodeAllocator::TNodeAllocator(size_t blockSize)
    : FBlockSize((std::max(blockSize, sizeof(void*)) + alignof(void*) - 1) / alignof(void*) * alignof(void*))
{
}

void* TNodeAllocator::Allocate()
{
    void* block;
    if (FFreeList) {
        block = FFreeList;
        std::memcpy(&FFreeList, block, sizeof(void*));
    } else {
        if (FNext == FEnd) AddChunk();
        block = FNext;
        FNext += FBlockSize;
    }
    std::memset(block, 0, FBlockSize);
    ++FLive;
    return block;
}

void TNodeAllocator::Free(void* block)
{
    if (!block) return;
    std::memcpy(block, &FFreeList, sizeof(void*));
    FFreeList = block;
    if (--FLive == 0) ReleaseChunks();
}

void TNodeAllocator::AddChunk()
{
    const size_t bytes = FNextChunkBlocks * FBlockSize;
    FChunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    FNext = FChunks.back().get();
    FEnd = FNext + bytes;
    FReserved += bytes;
    FNextChunkBlocks = std::min(FNextChunkBlocks * 2, MaxChunkBlocks);
}

void TNodeAllocator::ReleaseChunks()
{
    FChunks.clear();
    FNext = FEnd = nullptr;
    FFreeList = nullptr;
    FReserved = 0;
    FNextChunkBlocks = 64;
}
