/*
 * Translates between two stream interfaces in both directions. One class presents a TStream to COM
 * callers, turning exceptions and short transfers into HRESULT codes; the other presents an
 * IStream to library code, turning failed codes into a count of 0, a position of -1 or an
 * exception. Neither buffers between calls, so the position is that of the wrapped stream and is
 * shared with whoever else uses it. Lifetime follows COM reference counts on both sides.
 */
#include "OleStreams.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

TSeekOrigin OriginOf(DWORD origin)
{
    switch (origin) {
    case STREAM_SEEK_SET: return TSeekOrigin::soBeginning;
    case STREAM_SEEK_CUR: return TSeekOrigin::soCurrent;
    // Seek has already refused values above STREAM_SEEK_END, so only that one arrives here.
    default: return TSeekOrigin::soEnd;
    }
}

// What a stream call may raise becomes an error code at the COM boundary.
template <class F>
HRESULT Guarded(F&& f)
{
    try {
        // F returns an HRESULT on its normal path; whatever it throws is reduced to one code, so
        // the caller cannot tell the causes apart.
        return f();
    } catch (...) {
        return STG_E_ACCESSDENIED;
    }
}

// COM counts are unsigned and TStream counts are signed: 3000000000 becomes 2147483647 instead of
// a negative number. The caller then sees a short transfer.
int32_t Clamp32(uint64_t n) { return static_cast<int32_t>(std::min<uint64_t>(n, std::numeric_limits<int32_t>::max())); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TStreamAdapter

TStreamAdapter::TStreamAdapter(TStream* stream, TOwnership ownership) : FStream(stream), FOwnership(ownership) {}

TStreamAdapter::~TStreamAdapter()
{
    if (FOwnership == TOwnership::soOwned) delete FStream;
}

HRESULT TStreamAdapter::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        // The pointer handed out carries a reference of its own, which the receiver must release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TStreamAdapter::AddRef() { return ++FRefCount; }

ULONG TStreamAdapter::Release()
{
    // The new count is held in a local because the object, and FRefCount with it, may be gone by
    // the return. Counting starts at 1 for the creator, so one Release without any AddRef deletes
    // the adapter.
    ULONG n = --FRefCount;
    if (n == 0) delete this;
    return n;
}

HRESULT TStreamAdapter::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!buffer) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
        int32_t n = FStream->Read(buffer, Clamp32(count));
        if (read) *read = static_cast<ULONG>(n);
        // Fewer bytes than asked for is a success with S_FALSE, the usual sign of the end of the
        // stream; the number read is in *read.
        return static_cast<ULONG>(n) < count ? S_FALSE : S_OK;
    });
}

HRESULT TStreamAdapter::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (!buffer) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
        int32_t n = FStream->Write(buffer, Clamp32(count));
        if (written) *written = static_cast<ULONG>(n);
        // A short write is an error, unlike a short read, but *written has already been set to
        // what was stored.
        return static_cast<ULONG>(n) < count ? STG_E_CANTSAVE : S_OK;
    });
}

HRESULT TStreamAdapter::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    return Guarded([&] {
        int64_t position = FStream->Seek(move.QuadPart, OriginOf(origin));
        // A negative position is the failure sign of the wrapped stream, as TOleStream::Seek
        // returns it.
        if (position < 0) return STG_E_INVALIDFUNCTION;
        if (newPosition) newPosition->QuadPart = static_cast<uint64_t>(position);
        return S_OK;
    });
}

HRESULT TStreamAdapter::SetSize(ULARGE_INTEGER size)
{
    return Guarded([&] {
        FStream->SetSize(static_cast<int64_t>(size.QuadPart));
        return S_OK;
    });
}

HRESULT TStreamAdapter::CopyTo(IStream* dest, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    if (!dest) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
        std::vector<uint8_t> buffer(0x10000);
        uint64_t totalRead = 0, totalWritten = 0;
        HRESULT result = S_OK;
        while (totalRead < count.QuadPart) {
            // Copies in blocks of at most 64 KiB: a count of 150000 takes reads of 65536, 65536
            // and 18928 bytes. A count larger than the stream just ends at the first empty read.
            int32_t n = FStream->Read(buffer.data(), static_cast<int32_t>(std::min<uint64_t>(count.QuadPart - totalRead, buffer.size())));
            if (n <= 0) break;
            totalRead += static_cast<uint64_t>(n);
            ULONG w = 0;
            result = dest->Write(buffer.data(), static_cast<ULONG>(n), &w);
            totalWritten += w;
            // A destination that takes only part of a block ends the copy without an error; the
            // caller sees it as written being less than read. The source has by then moved past
            // the whole block.
            if (FAILED(result) || w < static_cast<ULONG>(n)) break;
        }
        if (read) read->QuadPart = totalRead;
        if (written) written->QuadPart = totalWritten;
        return FAILED(result) ? result : S_OK;
    });
}

// Writes go straight to the wrapped stream, so nothing is held back here for a commit.
HRESULT TStreamAdapter::Commit(DWORD) { return S_OK; }

HRESULT TStreamAdapter::Revert() { return STG_E_REVERTED; }

HRESULT TStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::Stat(STATSTG* stat, DWORD)
{
    if (!stat) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
        // Leaves the name pointer null whatever the flags ask, so the caller has no name to free.
        ZeroMemory(stat, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<uint64_t>(FStream->Size());
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    });
}

HRESULT TStreamAdapter::Clone(IStream** clone)
{
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// TOleStream

TOleStream::TOleStream(IStream* stream) : FStream(stream)
{
    if (FStream) FStream->AddRef();
}

TOleStream::~TOleStream()
{
    if (FStream) FStream->Release();
}

// The stream can be another program's: a count beyond what was asked is not believed.
int32_t TOleStream::Read(void* buffer, int32_t count)
{
    ULONG n = 0;
    // The sign is tested first because a negative count would turn into a huge ULONG. A failed
    // call looks the same as the end of the stream.
    if (count <= 0 || FAILED(FStream->Read(buffer, static_cast<ULONG>(count), &n))) return 0;
    return static_cast<int32_t>(std::min<ULONG>(n, static_cast<ULONG>(count)));
}

int32_t TOleStream::Write(const void* buffer, int32_t count)
{
    ULONG n = 0;
    if (count <= 0 || FAILED(FStream->Write(buffer, static_cast<ULONG>(count), &n))) return 0;
    return static_cast<int32_t>(std::min<ULONG>(n, static_cast<ULONG>(count)));
}

int64_t TOleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Indexed by the numeric value of TSeekOrigin, so the entries must stay in the order of that
    // enum.
    static const DWORD origins[] = {STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END};
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position{};
    if (FAILED(FStream->Seek(move, origins[static_cast<int>(origin)], &position))) return -1;
    return static_cast<int64_t>(position.QuadPart);
}

void TOleStream::SetSize(int64_t size)
{
    ULARGE_INTEGER n;
    // A negative size is taken as 0 rather than wrapping to an enormous unsigned one.
    n.QuadPart = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    HRESULT r = FStream->SetSize(n);
    if (FAILED(r)) throw EStreamError(SysErrorMessage(static_cast<uint32_t>(r)));
}
