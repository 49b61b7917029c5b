#include "VTNodeAllocator.h"

#include <algorithm>
#include <cstring>

namespace {

// Chunks grow with the tree up to this many blocks each; a reservation takes chunks of up to
// the larger size, so that even a 32-bit process finds room for each.
constexpr size_t MaxChunkBlocks = 65536;
constexpr size_t MaxReservedChunkBlocks = size_t{1} << 20;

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
        --FFreeCount;
    } else {
        if (FCurrent.Next == FCurrent.End) {
            if (FReady.empty()) {
                std::byte* chunk = NewChunk(FNextChunkBlocks);
                FCurrent = {chunk, chunk + FNextChunkBlocks * FBlockSize};
                FNextChunkBlocks = std::min(FNextChunkBlocks * 2, MaxChunkBlocks);
            } else {
                FCurrent = FReady.back();
                FReady.pop_back();
            }
        }
        block = FCurrent.Next;
        FCurrent.Next += FBlockSize;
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
    ++FFreeCount;
    if (--FLive == 0) ReleaseChunks();
}

void TNodeAllocator::Reserve(size_t blocks)
{
    const size_t available = Available();
    // A few blocks come from the growing chunks as usual.
    if (blocks <= available || blocks - available < FNextChunkBlocks) return;
    size_t missing = blocks - available;
    // Taken from the back of FReady, so the first chunk made is used first.
    std::vector<TRegion> regions;
    while (missing > 0) {
        const size_t size = std::min(missing, MaxReservedChunkBlocks);
        std::byte* chunk = NewChunk(size);
        regions.push_back({chunk, chunk + size * FBlockSize});
        missing -= size;
    }
    FReady.insert(FReady.begin(), regions.rbegin(), regions.rend());
}

std::byte* TNodeAllocator::NewChunk(size_t blocks)
{
    const size_t bytes = blocks * FBlockSize;
    FChunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    FReserved += bytes;
    return FChunks.back().get();
}

size_t TNodeAllocator::Available() const
{
    size_t bytes = static_cast<size_t>(FCurrent.End - FCurrent.Next);
    for (const TRegion& region : FReady) bytes += static_cast<size_t>(region.End - region.Next);
    return FFreeCount + bytes / FBlockSize;
}

void TNodeAllocator::ReleaseChunks()
{
    FChunks.clear();
    FCurrent = {nullptr, nullptr};
    FReady.clear();
    FFreeList = nullptr;
    FFreeCount = 0;
    FReserved = 0;
    FNextChunkBlocks = 64;
}
