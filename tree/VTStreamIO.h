// The number and string records of the header stream: 4-byte little-endian integers and UTF-16
// strings preceded by their count of code units. Reading never trusts a count: one that the
// bytes left in the stream cannot hold fails like a stream that ends early.
#pragma once

#include "RTLConsts.h"
#include "Streams.h"

#include <cstdint>
#include <string>

class TStreamWriter {
public:
    explicit TStreamWriter(TStream& stream) : FStream(stream) {}
    void Integer(int32_t value) { FStream.WriteBuffer(&value, sizeof(value)); }
    void Bytes(const void* data, int32_t count) { FStream.WriteBuffer(data, count); }
    void WideString(const std::wstring& s)
    {
        Integer(static_cast<int32_t>(s.size()));
        Bytes(s.data(), static_cast<int32_t>(s.size() * sizeof(wchar_t)));
    }

private:
    TStream& FStream;
};

class TStreamReader {
public:
    explicit TStreamReader(TStream& stream) : FStream(stream) {}

    int32_t Integer()
    {
        int32_t value = 0;
        FStream.ReadBuffer(&value, sizeof(value));
        return value;
    }
    // A count of items of itemSize bytes that must still be in the stream.
    int32_t Count(int32_t itemSize)
    {
        const int32_t count = Integer();
        if (count < 0) throw EReadError(SInvalidImage);
        if (static_cast<int64_t>(count) * itemSize > Left()) throw EReadError(SReadError);
        return count;
    }
    std::string Bytes(int32_t count)
    {
        if (count < 0) throw EReadError(SInvalidImage);
        if (count > Left()) throw EReadError(SReadError);
        std::string bytes(static_cast<size_t>(count), '\0');
        FStream.ReadBuffer(bytes.data(), count);
        return bytes;
    }
    std::wstring WideString()
    {
        std::wstring s(static_cast<size_t>(Count(sizeof(wchar_t))), L'\0');
        FStream.ReadBuffer(s.data(), static_cast<int32_t>(s.size() * sizeof(wchar_t)));
        return s;
    }
    // An enumeration value below count; anything else marks a corrupt stream.
    template <class E>
    E Enumeration(int32_t count)
    {
        const int32_t value = Integer();
        if (value < 0 || value >= count) throw EReadError(SInvalidImage);
        return static_cast<E>(value);
    }
    int64_t Left() { return FStream.Size() - FStream.Position(); }

private:
    TStream& FStream;
};
