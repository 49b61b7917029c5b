/*
 * Turns a component tree into a compact binary record and back. Writing starts at
 * WriteRootComponent, which walks the tree through WriteComponentData and WriteProperties into a
 * memory buffer and hands that to the stream in one piece. Reading starts at ReadRootComponent,
 * which finds or creates objects, feeds their properties from a buffered stream and keeps
 * component references aside until the whole tree exists. Data outside the published properties
 * passes through DefineProperties, which calls back into the reader or writer. The two sides must
 * agree byte for byte, so a change to one value format needs its counterpart changed too.
 */
#include "Filer.h"

#include "RTLConsts.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Four characters without a terminating zero, so it has to be compared and written with an
// explicit length of 4.
constexpr char Signature[4] = {'T', 'P', 'F', '0'};
// Components, collections and sub-objects nested deeper than this are not a real stream.
constexpr int32_t MaxDepth = 64;

[[noreturn]] void InvalidImage() { throw EReadError(SInvalidImage); }

// Goes through UTF-16, since Windows has no direct step from UTF-8 to the ANSI code page.
std::string Utf8ToAnsi(const std::string& utf8)
{
    // MultiByteToWideChar fails for a length of 0, so empty text must not get that far.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return WideToAnsi(wide);
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted: the two
    // bytes of "é" give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// Position of a name without regard to case, or -1. The position is the ordinal of an enum value
// or the bit number of a set member; with duplicates the first one wins.
int32_t IndexOfName(const std::vector<std::string>& names, const std::string& name)
{
    std::string upper = UpperCase(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (UpperCase(names[i]) == upper) return static_cast<int32_t>(i);
    return -1;
}

// Counts one level of nesting for as long as it lives.
struct TNesting {
    // Refers to the reader's FDepth, which the reading methods share, so the limit covers their
    // combined recursion. A collection inside a collection costs two levels, one in ReadProperty
    // and one in ReadCollection.
    int32_t& Depth;
    explicit TNesting(int32_t& depth) : Depth(depth)
    {
        if (++Depth > MaxDepth) {
            // When a constructor throws, the destructor does not run, so the count is taken back
            // here. The 65th level raises and leaves Depth at 64.
            --Depth;
            InvalidImage();
        }
    }
    ~TNesting() { --Depth; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TStream's component entry points

TComponent* TStream::ReadComponent(TComponent* instance)
{
    // The reader must be destroyed before the caller uses the stream again: its destructor gives
    // back what was buffered ahead, so that several components can be read from one stream in
    // turn.
    TReader reader(*this);
    return reader.ReadRootComponent(instance);
}

void TStream::WriteComponent(TComponent* instance)
{
    TWriter writer(*this);
    writer.WriteRootComponent(instance);
}

// ---------------------------------------------------------------------------------------------
// TReader: raw bytes

TReader::~TReader()
{
    // Bytes fetched but not consumed are returned by seeking back. With 4096 bytes buffered and
    // 100 used, the stream moves back by 3996.
    if (FBufEnd > FBufPos) FStream.Seek(-static_cast<int64_t>(FBufEnd - FBufPos), TSeekOrigin::soCurrent);
}

int64_t TReader::Remaining()
{
    // The first call sets up the buffer and measures the stream from its current position. The
    // size is taken once, so data appended to the stream later is not seen by this reader.
    if (FStreamLeft < 0) {
        FStreamLeft = std::max<int64_t>(FStream.Size() - FStream.Position(), 0);
        FBuffer.resize(4096);
    }
    return static_cast<int64_t>(FBufEnd - FBufPos) + FStreamLeft;
}

// Replaces the buffer contents, so it may be called only when everything in the buffer has been
// consumed.
void TReader::FillBuffer()
{
    int32_t n = FStream.Read(FBuffer.data(), static_cast<int32_t>(std::min<int64_t>(FStreamLeft, FBuffer.size())));
    if (n <= 0) throw EReadError(SReadError);
    FBufPos = 0;
    FBufEnd = static_cast<size_t>(n);
    FStreamLeft -= n;
}

void TReader::ReadBytes(void* buffer, int64_t count)
{
    // Checking the whole count first means a short stream raises before anything is copied.
    // Remaining also allocates the buffer, so it has to run before FillBuffer.
    if (count < 0 || count > Remaining()) throw EReadError(SReadError);
    auto* out = static_cast<uint8_t*>(buffer);
    // A request may span several fills: 5000 bytes from an empty buffer take 4096 from the first
    // and 904 from the second, if the stream delivers full blocks.
    while (count > 0) {
        if (FBufPos == FBufEnd) FillBuffer();
        size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(FBufEnd - FBufPos)));
        std::memcpy(out, FBuffer.data() + FBufPos, n);
        FBufPos += n;
        out += n;
        count -= static_cast<int64_t>(n);
    }
}

uint8_t TReader::PeekByte()
{
    if (Remaining() == 0) throw EReadError(SReadError);
    if (FBufPos == FBufEnd) FillBuffer();
    return FBuffer[FBufPos];
}

uint8_t TReader::ReadByte()
{
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
}

// A 32-bit length of units of unitSize bytes, checked against what the stream still holds,
// so that a corrupted length cannot make the reader allocate or read past the end.
int64_t TReader::ReadLength(int64_t unitSize)
{
    int32_t n = 0;
    ReadBytes(&n, 4);
    if (n < 0) InvalidImage();
    // The product is formed in 64 bits and cannot overflow. With unitSize 2, a length of 10 needs
    // 20 more bytes in the stream.
    if (static_cast<int64_t>(n) * unitSize > Remaining()) throw EReadError(SReadError);
    return n;
}

// Allocates before ReadBytes checks the count, so callers pass either a small fixed size, a length
// byte or a result of ReadLength.
std::string TReader::ReadRaw(int64_t count)
{
    std::string s(static_cast<size_t>(count), '\0');
    ReadBytes(s.data(), count);
    return s;
}

void TReader::InvalidValue() { throw EReadError(SInvalidPropertyValue); }

// ---------------------------------------------------------------------------------------------
// TReader: values

TValueType TReader::NextValue()
{
    uint8_t b = PeekByte();
    // vaDouble is the highest value type, so a greater byte cannot start a value. The byte stays
    // unread, and callers can choose a path before consuming it.
    if (b > static_cast<uint8_t>(TValueType::vaDouble)) InvalidImage();
    return static_cast<TValueType>(b);
}

TValueType TReader::ReadValue()
{
    uint8_t b = ReadByte();
    if (b > static_cast<uint8_t>(TValueType::vaDouble)) InvalidImage();
    return static_cast<TValueType>(b);
}

// Accepts any of the four integer widths and sign-extends, since the writer picks the width by
// value and not by the property's type.
int64_t TReader::ReadInt64()
{
    switch (ReadValue()) {
    case vaInt8: { int8_t v; ReadBytes(&v, 1); return v; }
    case vaInt16: { int16_t v; ReadBytes(&v, 2); return v; }
    case vaInt32: { int32_t v; ReadBytes(&v, 4); return v; }
    case vaInt64: { int64_t v; ReadBytes(&v, 8); return v; }
    default: InvalidValue();
    }
}

int32_t TReader::ReadInteger()
{
    int64_t v = ReadInt64();
    // The range is judged by the number, not by its stored width: 5 stored as vaInt64 is accepted,
    // 2147483648 is not.
    if (v < INT32_MIN || v > INT32_MAX) InvalidValue();
    return static_cast<int32_t>(v);
}

bool TReader::ReadBoolean()
{
    switch (ReadValue()) {
    case vaFalse: return false;
    case vaTrue: return true;
    case vaIdent: {
        std::string ident = UpperCase(ReadStr());
        if (ident == "FALSE") return false;
        if (ident == "TRUE") return true;
        InvalidValue();
    }
    default: InvalidValue();
    }
}

// The length byte limits the text to 255 bytes; a length of 0 gives an empty string, which also
// serves as the end mark of a list of names.
std::string TReader::ReadStr() { return ReadRaw(ReadByte()); }

std::string TReader::ReadString()
{
    switch (ReadValue()) {
    case vaString: return ReadStr();
    case vaLString: return ReadRaw(ReadLength(1));
    case vaUTF8String: return Utf8ToAnsi(ReadRaw(ReadLength(1)));
    case vaWString: {
        // The length counts UTF-16 units, hence the factor 2 for the bytes read next.
        std::wstring w(static_cast<size_t>(ReadLength(2)), L'\0');
        ReadBytes(w.data(), static_cast<int64_t>(w.size()) * 2);
        return WideToAnsi(w);
    }
    default: InvalidValue();
    }
}

std::wstring TReader::ReadWideString()
{
    // Only looks at the type, because ReadString in the default branch has to read that byte
    // itself.
    switch (NextValue()) {
    case vaWString: {
        ReadValue();
        std::wstring w(static_cast<size_t>(ReadLength(2)), L'\0');
        ReadBytes(w.data(), static_cast<int64_t>(w.size()) * 2);
        return w;
    }
    case vaUTF8String:
        ReadValue();
        return Utf8ToWide(ReadRaw(ReadLength(1)));
    default:
        return AnsiToWide(ReadString());
    }
}

// Some identifiers are stored as a bare type byte; this turns them back into text, the counterpart
// of WriteIdent.
std::string TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default: InvalidValue();
    }
}

void TReader::ReadListBegin()
{
    if (ReadValue() != vaList) InvalidValue();
}

void TReader::ReadListEnd()
{
    if (ReadValue() != vaNull) InvalidValue();
}

// A 0 byte is both vaNull and the length of an empty name, so one test ends lists of values,
// properties, items and children. It does not consume the byte; ReadListEnd must follow. A stream
// that stops here raises instead of looking like an end.
bool TReader::EndOfList() { return PeekByte() == 0; }

std::vector<std::string> TReader::ReadSetNames()
{
    if (ReadValue() != vaSet) InvalidValue();
    std::vector<std::string> names;
    for (std::string name = ReadStr(); !name.empty(); name = ReadStr()) names.push_back(name);
    return names;
}

void TReader::ReadCollection(TCollection* collection)
{
    if (ReadValue() != vaCollection) InvalidValue();
    TNesting nesting(FDepth);
    // From here on EndUpdate has to be reached on every way out, hence the catch that calls it and
    // rethrows.
    collection->BeginUpdate();
    try {
        collection->Clear();
        while (!EndOfList()) {
            // An item may be preceded by an integer for its order. It is read and dropped; items
            // keep the order of the stream.
            if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) ReadInteger();   // item order
            TCollectionItem* item = collection->Add();
            ReadListBegin();
            while (!EndOfList()) ReadProperty(item);
            ReadListEnd();
        }
        ReadListEnd();
    } catch (...) {
        collection->EndUpdate();
        throw;
    }
    collection->EndUpdate();
}

void TReader::SkipValue()
{
    // Lists and collections recurse into this method, so damaged data could otherwise nest until
    // the stack runs out.
    TNesting nesting(FDepth);
    switch (ReadValue()) {
    case vaNull: case vaFalse: case vaTrue: case vaNil: break;
    case vaList: while (!EndOfList()) SkipValue(); ReadListEnd(); break;
    case vaInt8: ReadRaw(1); break;
    case vaInt16: ReadRaw(2); break;
    case vaInt32: case vaSingle: ReadRaw(4); break;
    case vaInt64: case vaDouble: case vaCurrency: case vaDate: ReadRaw(8); break;
    case vaExtended: ReadRaw(10); break;
    case vaString: case vaIdent: ReadStr(); break;
    case vaLString: case vaUTF8String: case vaBinary: ReadRaw(ReadLength(1)); break;
    case vaWString: ReadRaw(ReadLength(2) * 2); break;
    case vaSet: while (!ReadStr().empty()) {} break;
    case vaCollection:
        while (!EndOfList()) {
            if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) SkipValue();
            ReadListBegin();
            // Inside an item, values alternate with property names, and a name has no type byte.
            // It must be read with ReadStr before the value is skipped.
            while (!EndOfList()) {
                ReadStr();
                SkipValue();
            }
            ReadListEnd();
        }
        ReadListEnd();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// TReader: components and properties

TComponent* TReader::ReadRootComponent(TComponent* instance)
{
    ReadSignature();
    std::string className = ReadStr();
    // Owns a newly created root until reading and the Loaded calls are through, so an exception
    // frees it. An instance supplied by the caller is never freed here.
    std::unique_ptr<TComponent> created;
    if (!instance) {
        const TClassInfo& info = FindClass(className);
        if (!info.Create || !info.InheritsFrom(TComponent::StaticClassInfo())) InvalidImage();
        created.reset(static_cast<TComponent*>(info.Create()));
        instance = created.get();
    } else if (UpperCase(instance->ClassName()) != UpperCase(className)) {
        throw EClassNotFound(Format(SClassNotFound, className));
    }
    FRoot = instance;
    FLoaded.clear();
    FFixups.clear();
    try {
        instance->TComponent::SetName(ReadStr());   // the header name, whatever a class calls its own Name property
        ReadComponentData(instance);
        ResolveFixups();
    } catch (...) {
        // Runs while a newly created root is still alive, as the stack object holding it is
        // destroyed only after this handler. The pointers in FLoaded are therefore still usable.
        for (TComponent* c : FLoaded) c->FComponentState -= TComponentState{csLoading, csReading};
        throw;
    }
    // Called after the references are set, so that Loaded sees the finished tree. FLoaded has
    // parents before their children: a root with children A and C, where A contains B, gives root,
    // A, B, C.
    for (TComponent* c : FLoaded) c->Loaded();
    created.release();
    return instance;
}

void TReader::ResolveFixups()
{
    for (const TFixup& fixup : FFixups) {
        // The root is compared by name first, since a reference may point to the root itself and
        // FindComponent is asked on the root for the others.
        TComponent* component = UpperCase(fixup.Name) == UpperCase(FRoot->Name()) ? FRoot : FRoot->FindComponent(fixup.Name);
        // A name the form does not have leaves the reference empty.
        if (component && !fixup.Prop->SetObj(*fixup.Instance, component)) InvalidValue();
    }
    FFixups.clear();
}

void TReader::ReadSignature()
{
    char signature[4];
    ReadBytes(signature, 4);
    if (std::memcmp(signature, Signature, 4) != 0) InvalidImage();
}

// Properties and children of a component whose class and name have been read.
void TReader::ReadComponentData(TComponent* component)
{
    TNesting nesting(FDepth);
    // csReading ends with this component's own record, while csLoading is kept past it, because
    // references and Loaded are still to come.
    component->FComponentState += TComponentState{csLoading, csReading};
    FLoaded.push_back(component);
    ReadProperties(component);
    while (!EndOfList()) ReadChild(component);
    ReadListEnd();
    component->FComponentState.Exclude(csReading);
}

// A child: an existing component of the root with that name is read into, else one is made.
TComponent* TReader::ReadChild(TComponent* parent)
{
    std::string className = ReadStr();
    std::string name = ReadStr();
    // Names are looked up in the root, not in the parent, because created children at any depth
    // are inserted into the root. An unnamed child is created anew.
    TComponent* child = name.empty() ? nullptr : FRoot->FindComponent(name);
    if (child && UpperCase(child->ClassName()) != UpperCase(className)) InvalidImage();
    if (!child) {
        const TClassInfo& info = FindClass(className);
        if (!info.Create || !info.InheritsFrom(TComponent::StaticClassInfo())) InvalidImage();
        // The new object is held here until the root has taken it, so a failure in SetName or
        // InsertComponent does not leak it.
        std::unique_ptr<TComponent> made(static_cast<TComponent*>(info.Create()));
        made->TComponent::SetName(name);
        FRoot->InsertComponent(made.get());
        child = made.release();
    }
    // The parent is set before the properties are read, so property setters run with it in place.
    child->SetParentComponent(parent);
    ReadComponentData(child);
    return child;
}

void TReader::ReadProperties(TPersistent* instance)
{
    while (!EndOfList()) ReadProperty(instance);
    ReadListEnd();
}

// One "Name[.Sub...]" and its value.
void TReader::ReadProperty(TPersistent* instance)
{
    std::string path = ReadStr();
    TNesting nesting(FDepth);
    size_t start = 0;
    // Walks down the sub-objects named before the last dot. "Font.Size" has its dot at 4: "Font"
    // is looked up, instance becomes that object, start becomes 5 and "Size" remains as the
    // property name.
    for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
        std::string part = path.substr(start, dot - start);
        const TPropInfo* prop = GetPropInfo(*instance, part);
        TPersistent* sub = prop && prop->Kind == TPropKind::Class ? prop->GetObj(*instance) : nullptr;
        if (!sub) throw EReadError(Format(SUnknownProperty, part));
        instance = sub;
        start = dot + 1;
    }
    std::string name = path.substr(start);
    if (const TPropInfo* prop = GetPropInfo(*instance, name)) {
        ReadPropValue(instance, *prop);
        return;
    }
    // No published property has this name, so it is offered to DefineProperties. A DefineProperty
    // call that accepts it clears FPropName; if it is still set afterwards, nobody knew the name.
    FPropName = name;
    instance->DefineProperties(this);
    if (!FPropName.empty()) throw EReadError(Format(SUnknownProperty, name));
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo& prop)
{
    switch (prop.Kind) {
    case TPropKind::Integer:
        prop.SetOrd(*instance, ReadInteger());
        break;
    case TPropKind::Boolean:
        prop.SetOrd(*instance, ReadBoolean() ? 1 : 0);
        break;
    case TPropKind::Enum: {
        // A number is refused even if it would be a valid ordinal; enum values are stored by name.
        if (NextValue() != vaIdent) InvalidValue();
        int32_t index = IndexOfName(prop.Names, ReadIdent());
        if (index < 0) InvalidValue();
        prop.SetOrd(*instance, index);
        break;
    }
    case TPropKind::Set: {
        int64_t bits = 0;
        for (const std::string& name : ReadSetNames()) {
            int32_t index = IndexOfName(prop.Names, name);
            if (index < 0 || index > 63) InvalidValue();
            // Bit numbers follow the position in prop.Names: with names A, B, C the value [A, C]
            // gives 1 + 4 = 5. Beyond bit 63 the shift would be undefined, which the check above
            // rules out.
            bits |= int64_t{1} << index;
        }
        prop.SetOrd(*instance, bits);
        break;
    }
    case TPropKind::String:
        prop.SetStr(*instance, ReadString());
        break;
    case TPropKind::WString:
        prop.SetWStr(*instance, ReadWideString());
        break;
    case TPropKind::Class: {
        // Other sub-objects have no value of their own in the stream; their properties arrive
        // under dotted names through ReadProperty.
        auto* collection = dynamic_cast<TCollection*>(prop.GetObj(*instance));
        if (!collection) InvalidValue();
        ReadCollection(collection);
        break;
    }
    case TPropKind::Component:
        if (NextValue() == vaNil) {
            ReadValue();
            prop.SetObj(*instance, nullptr);
            break;
        }
        if (NextValue() != vaIdent) InvalidValue();
        // The named component may come later in the stream, so the assignment waits for
        // ResolveFixups. The entry holds bare pointers: instance and prop must stay alive until
        // then.
        FFixups.push_back(TFixup{instance, &prop, ReadIdent()});
        break;
    }
}

void TReader::DefineProperty(const std::string& name, const TReaderProc& read, const TWriterProc&, bool)
{
    if (FPropName.empty() || !read || UpperCase(name) != UpperCase(FPropName)) return;
    // Cleared before read is called, because read may load a collection whose items use FPropName
    // for their own properties. It also makes later DefineProperty calls of the same
    // DefineProperties return at once.
    FPropName.clear();
    read(this);
}

void TReader::DefineBinaryProperty(const std::string& name, const TStreamProc& read, const TStreamProc&, bool)
{
    if (FPropName.empty() || !read || UpperCase(name) != UpperCase(FPropName)) return;
    FPropName.clear();
    if (ReadValue() != vaBinary) InvalidValue();
    // The callback gets a copy of just these bytes. However much of it is read, the reader already
    // stands at the next property.
    TMemoryStream data;
    data.SetSize(ReadLength(1));
    ReadBytes(data.Memory(), data.Size());
    read(&data);
}

// ---------------------------------------------------------------------------------------------
// TWriter

TWriter::~TWriter()
{
    try {
        FlushBuffer();
    } catch (...) {
        // Nothing to report to from a destructor; WriteRootComponent flushes and raises.
    }
}

void TWriter::FlushBuffer()
{
    // The buffer is emptied before the write, so if the stream raises, the destructor does not try
    // the same bytes again.
    std::string out = std::move(FOut);
    FOut.clear();
    FStream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

void TWriter::WriteBytes(const void* buffer, int64_t count) { FOut.append(static_cast<const char*>(buffer), static_cast<size_t>(count)); }

void TWriter::WriteValue(TValueType value) { WriteBytes(&value, 1); }

// 127 becomes vaInt8 and takes 2 bytes with its type; 128 becomes vaInt16 and takes 3.
void TWriter::WriteInteger(int64_t value)
{
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteValue(vaInt8);
        int8_t v = static_cast<int8_t>(value);
        WriteBytes(&v, 1);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteValue(vaInt16);
        int16_t v = static_cast<int16_t>(value);
        WriteBytes(&v, 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(vaInt32);
        int32_t v = static_cast<int32_t>(value);
        WriteBytes(&v, 4);
    } else {
        WriteValue(vaInt64);
        WriteBytes(&value, 8);
    }
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteString(const std::string& value)
{
    // 255 characters still fit the length byte and take 257 bytes in all; 256 need the four-byte
    // length and take 261.
    if (value.size() <= 255) {
        WriteValue(vaString);
        WriteStr(value);
        return;
    }
    WriteValue(vaLString);
    int32_t n = static_cast<int32_t>(value.size());
    WriteBytes(&n, 4);
    WriteBytes(value.data(), n);
}

void TWriter::WriteWideString(const std::wstring& value)
{
    WriteValue(vaWString);
    // Counts characters, not bytes: "abc" stores 3 and then 6 bytes. ReadLength(2) relies on this.
    int32_t n = static_cast<int32_t>(value.size());
    WriteBytes(&n, 4);
    WriteBytes(value.data(), int64_t{n} * 2);
}

// "Null" stays an ordinary identifier here, since a vaNull byte would be taken for the end of a
// list.
void TWriter::WriteIdent(const std::string& ident)
{
    std::string upper = UpperCase(ident);
    if (upper == "FALSE") WriteValue(vaFalse);
    else if (upper == "TRUE") WriteValue(vaTrue);
    else if (upper == "NIL") WriteValue(vaNil);
    else {
        WriteValue(vaIdent);
        WriteStr(ident);
    }
}

void TWriter::WriteStr(const std::string& value)
{
    if (value.size() > 255) throw EWriteError(SWriteError);
    uint8_t n = static_cast<uint8_t>(value.size());
    WriteBytes(&n, 1);
    WriteBytes(value.data(), n);
}

void TWriter::WriteListBegin() { WriteValue(vaList); }

void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteSetNames(const std::vector<std::string>& names)
{
    WriteValue(vaSet);
    for (const std::string& name : names) WriteStr(name);
    // The empty name ends the set, so no member may have an empty name itself.
    WriteStr("");
}

void TWriter::WriteCollection(const TCollection* collection)
{
    WriteValue(vaCollection);
    std::string savedPath = FPropPath;
    // Item properties are read relative to the item, so the prefix of the enclosing object must
    // not appear in their names. A null collection is written as an empty one.
    FPropPath.clear();
    for (int32_t i = 0; collection && i < collection->Count(); ++i) {
        WriteListBegin();
        WriteProperties(collection->Items(i));
        WriteListEnd();
    }
    FPropPath = savedPath;
    WriteListEnd();
}

void TWriter::WriteRootComponent(TComponent* root)
{
    FRoot = root;
    try {
        WriteBytes(Signature, 4);
        WriteComponentData(root);
    } catch (...) {
        // This also drops anything written through this writer earlier and not yet flushed.
        FOut.clear();   // no half record in the stream
        throw;
    }
    FlushBuffer();
}

void TWriter::WriteComponentData(TComponent* component)
{
    component->FComponentState.Include(csWriting);
    try {
        WriteStr(component->ClassName());
        WriteStr(component->Name());
        WriteProperties(component);
        // Ends the properties; the second WriteListEnd ends the children. Both are needed even
        // when there are none: a TPanel named P with nothing to store is 7 + 2 + 1 + 1 = 11 bytes.
        WriteListEnd();
        for (TComponent* child : component->GetChildren()) WriteComponentData(child);
        WriteListEnd();
    } catch (...) {
        component->FComponentState.Exclude(csWriting);
        throw;
    }
    component->FComponentState.Exclude(csWriting);
}

void TWriter::WriteProperties(const TPersistent* instance)
{
    for (const TPropInfo* prop : instance->ClassInfo().AllProps()) WriteProperty(instance, *prop);
    // DefineProperties is not const because reading uses it too; here it calls back into this
    // writer's DefineProperty methods.
    const_cast<TPersistent*>(instance)->DefineProperties(this);
}

void TWriter::WritePropName(const std::string& name) { WriteStr(FPropPath + name); }

void TWriter::WriteProperty(const TPersistent* instance, const TPropInfo& prop)
{
    if (!prop.IsStored(*instance)) return;
    // A value equal to its default is left out. The reader does not touch properties it does not
    // meet, so an existing object read into keeps its current value, not the default. Properties
    // without a Default are written whenever IsStored allows.
    if (prop.GetOrd && prop.Default && prop.GetOrd(*instance) == *prop.Default) return;
    switch (prop.Kind) {
    case TPropKind::Integer:
        WritePropName(prop.Name);
        WriteInteger(prop.GetOrd(*instance));
        break;
    case TPropKind::Boolean:
        WritePropName(prop.Name);
        WriteBoolean(prop.GetOrd(*instance) != 0);
        break;
    case TPropKind::Enum: {
        int64_t v = prop.GetOrd(*instance);
        // An ordinal without a name could not be read back, so it raises before the property name
        // is written.
        if (v < 0 || v >= static_cast<int64_t>(prop.Names.size())) throw EWriteError(SInvalidPropertyValue);
        WritePropName(prop.Name);
        WriteIdent(prop.Names[static_cast<size_t>(v)]);
        break;
    }
    case TPropKind::Set: {
        uint64_t bits = static_cast<uint64_t>(prop.GetOrd(*instance));
        std::vector<std::string> names;
        // Bits without a name are dropped. The limit of 64 keeps the shift defined.
        for (size_t i = 0; i < prop.Names.size() && i < 64; ++i)
            if (bits & (uint64_t{1} << i)) names.push_back(prop.Names[i]);
        WritePropName(prop.Name);
        WriteSetNames(names);
        break;
    }
    case TPropKind::String:
        WritePropName(prop.Name);
        WriteString(prop.GetStr(*instance));
        break;
    case TPropKind::WString:
        WritePropName(prop.Name);
        WriteWideString(prop.GetWStr(*instance));
        break;
    case TPropKind::Component: {
        // Only a component of this form can be found again by its name.
        const auto* component = dynamic_cast<const TComponent*>(prop.GetObj(*instance));
        if (!component || component->Name().empty()) break;
        if (component != FRoot && component->Owner() != FRoot) break;
        WritePropName(prop.Name);
        WriteIdent(component->Name());
        break;
    }
    case TPropKind::Class: {
        const TPersistent* sub = prop.GetObj(*instance);
        if (!sub || dynamic_cast<const TComponent*>(sub)) break;   // references are not streamed
        if (auto* collection = dynamic_cast<const TCollection*>(sub)) {
            // An empty collection leaves no trace in the stream, so reading does not clear the one
            // in the target object.
            if (collection->Count() == 0) break;
            WritePropName(prop.Name);
            WriteCollection(collection);
            break;
        }
        std::string savedPath = FPropPath;
        // Sub-objects are flattened into dotted names: inside Font, the property Size is written
        // as "Font.Size", which ReadProperty takes apart again. Deeper levels extend the prefix
        // further.
        FPropPath += prop.Name + ".";
        WriteProperties(sub);
        FPropPath = savedPath;
        break;
    }
    }
}

void TWriter::DefineProperty(const std::string& name, const TReaderProc&, const TWriterProc& write, bool hasData)
{
    if (!hasData || !write) return;
    WritePropName(name);
    // write must produce exactly one complete value, as the reader expects a property name or the
    // end mark right after it.
    write(this);
}

void TWriter::DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc& write, bool hasData)
{
    if (!hasData || !write) return;
    TMemoryStream data;
    // The data is collected first because its length has to precede it. If write raises, nothing
    // of this property has been added yet.
    write(&data);
    WritePropName(name);
    WriteValue(vaBinary);
    int32_t n = static_cast<int32_t>(data.Size());
    WriteBytes(&n, 4);
    WriteBytes(data.Memory(), n);
}
