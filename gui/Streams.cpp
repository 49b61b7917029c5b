#include "Streams.h"

#include "RTLConsts.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

DWORD MoveMethod(TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return FILE_BEGIN;
    case TSeekOrigin::soCurrent: return FILE_CURRENT;
    default: return FILE_END;
    }
}

// New position for a seek inside [0, size]-free memory: any non-negative position is allowed.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position : size;
    return offset < 0 && base < -offset ? 0 : base + offset;
}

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
    if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

int64_t TStream::Size()
{
    int64_t position = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Gr\xF6\xDF" "en\xE4nderung des Streams nicht m\xF6glich"); }

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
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
    Seek(size, TSeekOrigin::soBeginning);
    if (!SetEndOfFile(FHandle)) RaiseLastOSError();
    if (position < size) Seek(position, TSeekOrigin::soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName)
{
    static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    static const DWORD share[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    DWORD shareMode = share[std::min<size_t>((mode & 0xF0u) >> 4, 4)];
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
    FPosition = SeekTarget(FPosition, FSize, offset, origin);
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream)
{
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

void TCustomMemoryStream::SetPointer(void* memory, int64_t size)
{
    FMemory = memory;
    FSize = size;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0) return 0;
    int64_t end = FPosition + count;
    if (end > Size()) {
        if (static_cast<uint64_t>(end) > FData.max_size()) throw EStreamError(SMemoryStreamError);
        if (static_cast<size_t>(end) > FData.capacity()) FData.reserve(std::max<size_t>(static_cast<size_t>(end), FData.capacity() * 2));
        FData.resize(static_cast<size_t>(end));
        SetPointer(FData.data(), end);
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0) size = 0;
    FData.resize(static_cast<size_t>(size));
    SetPointer(FData.data(), size);
    if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear()
{
    FData.clear();
    SetPointer(FData.data(), 0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    stream.SetPosition(0);
    int64_t size = stream.Size();
    SetSize(size);
    for (int64_t done = 0; done < size;) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(size - done, std::numeric_limits<int32_t>::max()));
        stream.ReadBuffer(FData.data() + done, n);
        done += n;
    }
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
    size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
    if (end > FData.size()) FData.resize(end);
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
    FData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

std::string TStringStream::ReadString(int32_t count)
{
    std::string s(static_cast<size_t>(Available(FPosition, static_cast<int64_t>(FData.size()), count)), '\0');
    Read(s.data(), static_cast<int32_t>(s.size()));
    return s;
}
