/*
 * Implements byte streams over a Windows file handle, over a growable memory block and over a
 * string, with shared helpers that keep the in-memory ones within one size limit. The base class
 * builds its checked transfers, size query and stream-to-stream copy on the virtual Read, Write
 * and Seek, so a derived stream mainly supplies those. Read and Write report a short or failed
 * transfer through their count, while ReadBuffer and WriteBuffer turn it into an exception. In
 * memory, the position may lie beyond the end: reads there give nothing, and a write fills the gap
 * with zeros.
 */
#include "Streams.h"

#include "RTLConsts.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

DWORD MoveMethod(TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return FILE_BEGIN;
    case TSeekOrigin::soCurrent: return FILE_CURRENT;
    default: return FILE_END;
    }
}

// The most that a stream in memory holds and the farthest it seeks: one block of the 32-bit
// product's address space. The same on every build, so that a size read from a file or a
// stream means the same on both, and no position or size is cut when it becomes a size_t.
constexpr int64_t MemoryLimit = std::numeric_limits<int32_t>::max();

[[noreturn]] void MemoryStreamError() { throw EStreamError(SMemoryStreamError); }

// New position for a seek in memory: any position from 0 up to the limit; before the start is 0.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position : size;
    // A seek before the start stops at 0: from base 10, offset -15 gives 0 and offset -4 gives 6.
    if (offset < 0) return base < -offset ? 0 : base + offset;
    // Compares with the room left instead of adding first, so a huge offset cannot overflow the
    // sum.
    if (offset > MemoryLimit - base) MemoryStreamError();
    return base + offset;
}

// The end of a write of count bytes at position, which must lie within the limit.
size_t WriteEnd(int64_t position, int32_t count)
{
    // Added in 64 bits, because a position near the limit plus the count would not fit in 32.
    const int64_t end = position + count;
    if (end > MemoryLimit) MemoryStreamError();
    return static_cast<size_t>(end);
}

// A size asked for, within the limit; a negative one is 0.
size_t CheckedSize(int64_t size)
{
    if (size > MemoryLimit) MemoryStreamError();
    return static_cast<size_t>(std::max<int64_t>(size, 0));
}

// Resizes a buffer, or raises the stream's error and leaves it as it was.
template <class Buffer>
void Resize(Buffer& buffer, size_t size)
{
    try {
        // The standard containers leave their content untouched when resize throws, which the
        // callers rely on to keep position and size consistent.
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        MemoryStreamError();
    } catch (const std::length_error&) {
        MemoryStreamError();
    }
}

// Bytes that a read can deliver: with position 8, size 10 and count 5 it is 2. A position at or
// past the end gives 0, as does a count of zero or less.
int32_t Available(int64_t position, int64_t size, int32_t count)
{
    if (count <= 0 || position >= size) return 0;
    return static_cast<int32_t>(std::min<int64_t>(count, size - position));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* buffer, int32_t count)
{
    // A count of 0 never reaches Read, so an empty buffer's null pointer is acceptable. After a
    // short read the position has already moved past the bytes that were delivered.
    if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

// Finds the size by seeking to the end and back, so the position is moved for a moment and then
// restored.
int64_t TStream::Size()
{
    int64_t position = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// The literal is split after \xDF because the following "e" is a hex digit and would otherwise be
// taken into the escape.
void TStream::SetSize(int64_t) { throw EStreamError("Gr\xF6\xDF" "en\xE4nderung des Streams nicht m\xF6glich"); }

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Copies in blocks of at most 61440 bytes: 100000 bytes go as 61440 and then 38560. If a later
    // block fails, the earlier ones stay written.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 0xF000)));
    for (int64_t left = count; left > 0;) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// THandleStream, TFileStream

int32_t THandleStream::Read(void* buffer, int32_t count)
{
    DWORD n = 0;
    // A failing call returns 0, just like the end of the file; only ReadBuffer makes an error of
    // it.
    if (count <= 0 || !ReadFile(FHandle, buffer, static_cast<DWORD>(count), &n, nullptr)) return 0;
    return static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* buffer, int32_t count)
{
    DWORD n = 0;
    if (count <= 0 || !WriteFile(FHandle, buffer, static_cast<DWORD>(count), &n, nullptr)) return 0;
    return static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(FHandle, distance, &result, MoveMethod(origin))) return -1;
    return result.QuadPart;
}

void THandleStream::SetSize(int64_t size)
{
    int64_t position = Position();
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to be moved
    // there first.
    Seek(size, TSeekOrigin::soBeginning);
    if (!SetEndOfFile(FHandle)) RaiseLastOSError();
    // The old position is restored only if it lies inside the new size; otherwise the pointer
    // stays at the new end.
    if (position < size) Seek(position, TSeekOrigin::soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName)
{
    // The low two bits of mode pick the access, with 3 treated as 2. Bits 4 to 7 pick the sharing:
    // 0 and 1 share nothing, 2 lets others read, and values above 4 count as 4.
    static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    static const DWORD share[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    DWORD shareMode = share[std::min<size_t>((mode & 0xF0u) >> 4, 4)];
    // All bits of fmCreate must be set, not just one of them. CREATE_ALWAYS empties a file that
    // already exists.
    if ((mode & fmCreate) == fmCreate) {
        FHandle = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE)
            throw EFCreateError(Format(SFCreateError, fileName, SysErrorMessage(GetLastError())));
    } else {
        FHandle = CreateFileA(fileName.c_str(), access[std::min<size_t>(mode & 3u, 2)], shareMode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE)
            throw EFOpenError(Format(SFOpenError, fileName, SysErrorMessage(GetLastError())));
    }
}

// Not run when the constructor throws, so a failed open never gets here with an invalid handle.
TFileStream::~TFileStream() { CloseHandle(FHandle); }

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream, TMemoryStream

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count)
{
    int32_t n = Available(FPosition, FSize, count);
    if (n > 0) std::memcpy(buffer, static_cast<const uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // SeekTarget throws before the assignment, so a refused seek leaves the position alone.
    FPosition = SeekTarget(FPosition, FSize, offset, origin);
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream)
{
    // Writes the whole content whatever the current position is, and does not move it.
    for (int64_t done = 0; done < FSize;) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(FSize - done, std::numeric_limits<int32_t>::max()));
        stream.WriteBuffer(static_cast<const uint8_t*>(FMemory) + done, n);
        done += n;
    }
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName)
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// Only records the block; the position is left for the caller to adjust.
void TCustomMemoryStream::SetPointer(void* memory, int64_t size)
{
    FMemory = memory;
    FSize = size;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0) return 0;
    // Checked before anything changes, so a write beyond the limit leaves the stream as it was.
    const size_t end = WriteEnd(FPosition, count);
    if (end > FData.size()) {
        if (end > FData.capacity()) {
            try {
                // Doubles the capacity so that many small writes don't each reallocate: from
                // capacity 100, an end of 120 reserves 200, while an end of 500 reserves 500.
                FData.reserve(std::max(end, std::min(FData.capacity() * 2, static_cast<size_t>(MemoryLimit))));
            } catch (const std::bad_alloc&) {
                // Growing by the exact amount may still fit.
            }
        }
        Resize(FData, end);
        // Growing may move the block, so the base class's pointer and size must be refreshed
        // before the next read.
        SetPointer(FData.data(), static_cast<int64_t>(end));
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = static_cast<int64_t>(end);
    return count;
}

void TMemoryStream::SetSize(int64_t size)
{
    Resize(FData, CheckedSize(size));
    SetPointer(FData.data(), static_cast<int64_t>(FData.size()));
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear()
{
    FData.clear();
    SetPointer(FData.data(), 0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    // Read aside: a stream too large or cut short leaves the content as it was.
    stream.SetPosition(0);
    std::vector<uint8_t> data;
    Resize(data, CheckedSize(stream.Size()));
    stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    // Reached only once all bytes have been read. The move replaces the old block, so the pointer
    // must be set again afterwards.
    FData = std::move(data);
    SetPointer(FData.data(), static_cast<int64_t>(FData.size()));
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// ---------------------------------------------------------------------------------------------
// TStringStream

int32_t TStringStream::Read(void* buffer, int32_t count)
{
    int32_t n = Available(FPosition, static_cast<int64_t>(FData.size()), count);
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TStringStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0) return 0;
    const size_t end = WriteEnd(FPosition, count);
    // A write inside the existing text overwrites it and keeps the length; only one that passes
    // the end grows it.
    if (end > FData.size()) Resize(FData, end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = static_cast<int64_t>(end);
    return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    FPosition = SeekTarget(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

void TStringStream::SetSize(int64_t size)
{
    Resize(FData, CheckedSize(size));
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

std::string TStringStream::ReadString(int32_t count)
{
    // Sized beforehand to what is left, so Read fills it exactly and advances the position. Near
    // the end the result is shorter than asked, and at the end it is empty.
    std::string s(static_cast<size_t>(Available(FPosition, static_cast<int64_t>(FData.size()), count)), '\0');
    Read(s.data(), static_cast<int32_t>(s.size()));
    return s;
}
