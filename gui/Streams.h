// Byte streams: the abstract TStream, file handles and files, memory, and text.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

class TComponent;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Transfer up to count bytes; return how many were transferred.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // Transfer exactly count bytes or raise EReadError/EWriteError.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    // Copies count bytes from source's position; count 0 copies all of source from its start.
    int64_t CopyFrom(TStream& source, int64_t count);

    // The component stream: a component with its properties and children (see Filer.h).
    TComponent* ReadComponent(TComponent* instance);
    void WriteComponent(TComponent* instance);
};

// A stream over a file handle (a Win32 HANDLE) that someone else owns.
class THandleStream : public TStream {
public:
    explicit THandleStream(void* handle) : FHandle(handle) {}

    void* Handle() const { return FHandle; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

protected:
    void* FHandle;
};

// File modes: one of the open modes, or fmCreate, combined with one share mode.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A file it opens (EFOpenError) or creates empty (EFCreateError) and closes when freed.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// Reads, writes and seeks over a block of memory that a derived class provides. Streams in memory
// hold and reach at most 2^31 - 1 bytes, on every build: a seek, size or write beyond that raises
// EStreamError and changes nothing, as does memory that cannot be had.
class TCustomMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

    void* Memory() const { return FMemory; }
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

protected:
    void SetPointer(void* memory, int64_t size);

    int64_t FPosition = 0;

private:
    void* FMemory = nullptr;
    int64_t FSize = 0;
};

// Memory that grows as it is written.
class TMemoryStream : public TCustomMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int64_t size) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

private:
    std::vector<uint8_t> FData;
};

// A stream over a text held in memory.
class TStringStream : public TStream {
public:
    explicit TStringStream(std::string data = {}) : FData(std::move(data)) {}

    const std::string& DataString() const { return FData; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    std::string ReadString(int32_t count);
    void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<int32_t>(s.size())); }

private:
    std::string FData;
    int64_t FPosition = 0;
};
