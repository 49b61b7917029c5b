// The component stream: a binary record of a component, its published properties, the data
// it defines itself (DefineProperties) and its children. TReader reads one, TWriter writes one.
//
//   "TPF0", class name, component name (short strings: a length byte and the characters),
//   properties (name as short string, value-type byte, value) up to a 0 byte,
//   child components in the same shape up to a 0 byte.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TValueType : uint8_t {
    vaNull = 0x00, vaList = 0x01, vaInt8 = 0x02, vaInt16 = 0x03, vaInt32 = 0x04, vaExtended = 0x05,
    vaString = 0x06, vaIdent = 0x07, vaFalse = 0x08, vaTrue = 0x09, vaBinary = 0x0A, vaSet = 0x0B,
    vaLString = 0x0C, vaNil = 0x0D, vaCollection = 0x0E, vaSingle = 0x0F, vaCurrency = 0x10, vaDate = 0x11,
    vaWString = 0x12, vaInt64 = 0x13, vaUTF8String = 0x14, vaDouble = 0x15,
};
using enum TValueType;

class TReader;
class TWriter;
using TReaderProc = std::function<void(TReader*)>;
using TWriterProc = std::function<void(TWriter*)>;
using TStreamProc = std::function<void(TStream*)>;

class TFiler {
public:
    explicit TFiler(TStream& stream) : FStream(stream) {}
    TFiler(const TFiler&) = delete;
    TFiler& operator=(const TFiler&) = delete;
    virtual ~TFiler() = default;

    // Data of an object beyond its published properties, under a property name of its own:
    // the reader calls read when it meets the name, the writer calls write when hasData.
    virtual void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write, bool hasData) = 0;
    // The same for raw bytes, stored as a binary value (length and bytes).
    virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                                      bool hasData) = 0;

    TComponent* Root() const { return FRoot; }
    // The object this one is compared with when written; there are no inherited forms, so none.
    TPersistent* Ancestor() const { return nullptr; }

protected:
    TStream& FStream;
    TComponent* FRoot = nullptr;
};

// Reads through a buffer of its own; when it is freed, the stream stands right after the last
// byte it consumed.
class TReader : public TFiler {
public:
    using TFiler::TFiler;
    ~TReader() override;

    // Reads a whole component stream into instance, or into a new object of the class the
    // stream names when instance is nullptr. Raises EReadError for a bad or truncated stream,
    // EClassNotFound for a class that is not registered.
    TComponent* ReadRootComponent(TComponent* instance);

    void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write, bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                              bool hasData) override;

    // Values, for the procedures of DefineProperty. Each checks the value type first and raises
    // EReadError "Ungültiger Eigenschaftswert" when it does not fit.
    TValueType NextValue();
    TValueType ReadValue();
    int32_t ReadInteger();
    int64_t ReadInt64();
    bool ReadBoolean();
    std::string ReadString();     // String, LString, WString or UTF8String as ANSI text
    std::wstring ReadWideString();
    std::string ReadIdent();      // an identifier, or False/True/nil as written
    std::string ReadStr();        // a bare short string
    void ReadListBegin();
    void ReadListEnd();
    bool EndOfList();
    // Clears the collection and reads its items.
    void ReadCollection(TCollection* collection);
    // Reads a set value as the names of its members.
    std::vector<std::string> ReadSetNames();
    void SkipValue();

private:
    void ReadSignature();
    void ReadComponentData(TComponent* component);
    TComponent* ReadChild(TComponent* parent);
    void ReadProperties(TPersistent* instance);
    void ReadProperty(TPersistent* instance);
    void ReadPropValue(TPersistent* instance, const TPropInfo& prop);
    void ReadBytes(void* buffer, int64_t count);
    uint8_t ReadByte();
    uint8_t PeekByte();
    int64_t Remaining();
    void FillBuffer();
    int64_t ReadLength(int64_t unitSize);
    std::string ReadRaw(int64_t count);
    void EnterNesting();
    [[noreturn]] static void InvalidValue();

    std::vector<uint8_t> FBuffer;
    size_t FBufPos = 0;
    size_t FBufEnd = 0;
    int64_t FStreamLeft = -1;      // bytes of the stream not yet in the buffer; -1 before the first read
    std::string FPropName;         // property being read; cleared by the DefineProperty that takes it
    std::vector<TComponent*> FLoaded;
    // Component references, set once every component of the form exists.
    struct TFixup {
        TPersistent* Instance;
        const TPropInfo* Prop;
        std::string Name;
    };
    std::vector<TFixup> FFixups;
    void ResolveFixups();
    int32_t FDepth = 0;
};

// Collects what it writes and hands it to the stream in one piece (FlushBuffer, or when freed).
class TWriter : public TFiler {
public:
    using TFiler::TFiler;
    ~TWriter() override;
    void FlushBuffer();

    void WriteRootComponent(TComponent* root);

    void DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc& write, bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc& write,
                              bool hasData) override;

    void WriteValue(TValueType value);
    void WriteInteger(int64_t value);   // smallest of Int8, Int16, Int32, Int64
    void WriteBoolean(bool value);
    void WriteString(const std::string& value);   // String up to 255 characters, LString beyond
    void WriteWideString(const std::wstring& value);
    void WriteIdent(const std::string& ident);
    void WriteStr(const std::string& value);      // a bare short string, at most 255 characters
    void WriteListBegin();
    void WriteListEnd();
    void WriteCollection(const TCollection* collection);
    void WriteSetNames(const std::vector<std::string>& names);

    // Prefix of the property names written now ("Font." inside a font).
    const std::string& PropPath() const { return FPropPath; }
    void SetPropPath(const std::string& path) { FPropPath = path; }

private:
    void WriteComponentData(TComponent* component);
    void WriteProperties(const TPersistent* instance);
    void WriteProperty(const TPersistent* instance, const TPropInfo& prop);
    void WritePropName(const std::string& name);
    void WriteBytes(const void* buffer, int64_t count);

    std::string FPropPath;
    std::string FOut;
};
