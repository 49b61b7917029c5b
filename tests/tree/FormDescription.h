// A form description of one string tree, written byte by byte, as older and newer form files hold it.
#pragma once

#include "Filer.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// Builds a component in the binary form format. The constructor writes the signature, the class
// and the component's name; properties follow, each as a name, a type byte and a value. End must
// be the last call, as it closes the description and rewinds the stream for the reader.
class TDescription {
public:
    TDescription()
    {
        Bytes("TPF0");
        Str("TVirtualStringTree");
        Str("Tree");
    }
    // The length goes into a single byte, so the text may have at most 255 bytes.
    void Str(const std::string& s)
    {
        Byte(static_cast<uint8_t>(s.size()));
        Bytes(s);
    }
    void Byte(uint8_t b) { stream.WriteBuffer(&b, 1); }
    void Value(TValueType type) { Byte(static_cast<uint8_t>(type)); }
    void Int32(int32_t v) { stream.WriteBuffer(&v, 4); }
    void Bytes(const std::string& s) { stream.WriteBuffer(s.data(), static_cast<int32_t>(s.size())); }
    void Set(const std::string& property, std::initializer_list<std::string> names)
    {
        Str(property);
        Value(vaSet);
        for (const std::string& name : names) Str(name);
        // A name of length zero ends the set.
        Byte(0);
    }
    void AnsiString(const std::string& property, const std::string& text)
    {
        Str(property);
        Value(vaString);
        Str(text);
    }
    void WideString(const std::string& property, const std::wstring& text)
    {
        Str(property);
        Value(vaWString);
        // The count is in characters, while the data written next takes two bytes for each.
        Int32(static_cast<int32_t>(text.size()));
        stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size() * 2));
    }
    void End()
    {
        Byte(0);   // no more properties
        Byte(0);   // no children
        stream.SetPosition(0);
    }
    TMemoryStream stream;
};
