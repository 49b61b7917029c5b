// windows.h first: RegisterClass of the class registry must work in either order.
#include <windows.h>

#include "Filer.h"
#include "Fuzz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A record of the shape of a controller definition: integer, text and Boolean properties,
// one of them called Name beside the component name.
// Components of the streaming tests alive now: a refused stream must leave none behind.
int LiveComponents = 0;

// Counts itself in and out of LiveComponents, so a test can tell whether a read that failed left
// an object behind.
class TRecord : public TComponent {
    DECLARE_CLASS_INFO()
public:
    TRecord() { ++LiveComponents; }
    ~TRecord() override { --LiveComponents; }
    // Streamed under the property name "Name". The component's own name travels in the header of
    // the record, so the two do not collide.
    std::string Title;
    int32_t Size = 0;
    int32_t Delay = 0;
    bool Flag = false;
    std::string Text;
};

// The description is built on the first call and kept for good, so the reference stays valid. It
// links to the description of the base class, through which inherited properties such as Tag are
// found.
const TClassInfo& TRecord::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TRecord>(
        "TRecord", &TComponent::StaticClassInfo(),
        {Published::String<TRecord>("Name", &TRecord::Title), Published::Integer<TRecord>("Size", &TRecord::Size),
         Published::Integer<TRecord>("Delay", &TRecord::Delay), Published::Boolean<TRecord>("Flag", &TRecord::Flag),
         Published::String<TRecord>("Text", &TRecord::Text)});
    return info;
}

// Bytes of a stream, written as text where that is easier to read.
struct TBytes {
    std::string Data;
    TBytes& operator<<(const std::string& s) { Data += s; return *this; }
    TBytes& Byte(uint8_t b) { Data += static_cast<char>(b); return *this; }
    // A length byte followed by the text, so it holds at most 255 characters; a longer text would
    // have its length cut to the low byte.
    TBytes& Short(const std::string& s) { return Byte(static_cast<uint8_t>(s.size())) << s; }
    // Copies the number as it lies in memory, which on Windows is the little-endian order that the
    // stream uses.
    TBytes& Int32(int32_t v) { Data.append(reinterpret_cast<const char*>(&v), 4); return *this; }
    TBytes& Int16(int16_t v) { Data.append(reinterpret_cast<const char*>(&v), 2); return *this; }
};

// The start of a record: signature, class name, component name. An empty name is a single zero
// byte. Properties follow, and the caller has to close both the property list and the child list.
TBytes Header(const std::string& className = "TRecord", const std::string& name = "")
{
    TBytes b;
    b << "TPF0";
    b.Short(className).Short(name);
    return b;
}

class StreamingTest : public testing::Test {
protected:
    // The reader finds a class by the name in the stream, so it has to be registered first. It is
    // removed again so that one test does not depend on another.
    void SetUp() override { RegisterClass(TRecord::StaticClassInfo()); }
    void TearDown() override { UnRegisterClass(TRecord::StaticClassInfo()); }

    // Passing null lets the reader create the object named in the header; the caller owns the
    // result. Errors pass through to the test.
    static std::unique_ptr<TComponent> Read(const std::string& bytes)
    {
        TStringStream s(bytes);
        return std::unique_ptr<TComponent>(s.ReadComponent(nullptr));
    }

    static std::string Write(TComponent* c)
    {
        TStringStream s;
        s.WriteComponent(c);
        return s.DataString();
    }

    // The message of the EReadError that reading bytes raises.
    static std::string ReadError(const std::string& bytes)
    {
        // Catches this one class of error. Any other exception reaches the test and fails it, and
        // a read that succeeds gives a text that no expected message equals.
        try {
            Read(bytes);
        } catch (const EReadError& e) {
            return e.what();
        }
        return "(no EReadError)";
    }
};

TEST_F(StreamingTest, MinimalRecordKeepsInitialValues)
{
    TBytes b = Header();
    // The first zero ends the properties, the second the children; this is the shortest complete
    // record.
    b.Byte(0).Byte(0);
    auto c = Read(b.Data);
    auto* r = dynamic_cast<TRecord*>(c.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name(), "");
    EXPECT_EQ(r->Title, "");
    EXPECT_EQ(r->Size, 0);
    EXPECT_FALSE(r->Flag);
    EXPECT_FALSE(r->ComponentState().Contains(csLoading));
}

TEST_F(StreamingTest, WriterUsesTheSmallestEncodings)
{
    TRecord r;
    r.SetName("Rec_1");
    r.Title = "ATmega8";
    // -129 is the first negative value that no longer fits in one byte, and 100000 does not fit in
    // two, so the two show the next larger encodings.
    r.Size = -129;
    r.Delay = 100000;
    r.Flag = false;
    TBytes expected = Header("TRecord", "Rec_1");
    expected.Short("Name").Byte(0x06).Short("ATmega8");
    expected.Short("Size").Byte(0x03).Int16(-129);
    expected.Short("Delay").Byte(0x04).Int32(100000);
    expected.Short("Flag").Byte(0x08);   // Text is empty and not written
    expected.Byte(0).Byte(0);
    EXPECT_EQ(Write(&r), expected.Data);

    struct TCase { int32_t Value; uint8_t Type; size_t Bytes; };
    // Values on both sides of each limit: 127 and -128 still take one byte, 128 and -32768 take
    // two, 32768 takes four. Zero is in the list because an integer without a declared default is
    // written even then, unlike the empty text above.
    for (TCase c : {TCase{0, 0x02, 1}, {127, 0x02, 1}, {-128, 0x02, 1}, {128, 0x03, 2}, {-32768, 0x03, 2},
                    {32768, 0x04, 4}, {INT32_MIN, 0x04, 4}}) {
        TRecord one;
        one.Size = c.Value;
        std::string bytes = Write(&one);
        // The search includes the length byte of the name, so five bytes further on lies the type
        // byte and behind it the value.
        size_t at = bytes.find("\x04Size") + 5;
        EXPECT_EQ(static_cast<uint8_t>(bytes[at]), c.Type) << c.Value;
        int32_t back = 0;
        std::memcpy(&back, bytes.data() + at + 1, c.Bytes);
        // The copy fills only the low bytes, so the sign has to be extended: -128 arrives as 0x80,
        // which reads as 128 until it is cast to one byte.
        if (c.Bytes == 1) back = static_cast<int8_t>(back);
        if (c.Bytes == 2) back = static_cast<int16_t>(back);
        EXPECT_EQ(back, c.Value);
    }
}

TEST_F(StreamingTest, RecordsRoundTripAndLongTextsUseLString)
{
    // 255 is the longest text whose length fits in one byte and 256 the first that needs the long
    // form; 70000 is beyond a length of 16 bits as well.
    for (size_t length : {size_t{255}, size_t{256}, size_t{70000}}) {
        TRecord r;
        r.Title = "X";
        r.Text = std::string(length, 'q');
        r.Flag = true;
        r.Size = 4096;
        r.SetTag(-5);
        std::string bytes = Write(&r);
        size_t at = bytes.find("\x04Text") + 5;
        EXPECT_EQ(static_cast<uint8_t>(bytes[at]), length <= 255 ? 0x06 : 0x0C);
        auto back = Read(bytes);
        auto* b = static_cast<TRecord*>(back.get());
        EXPECT_EQ(b->Text, r.Text);
        EXPECT_EQ(b->Title, "X");
        EXPECT_TRUE(b->Flag);
        EXPECT_EQ(b->Size, 4096);
        EXPECT_EQ(b->Tag(), -5);
        // Writing the object that was read gives the same bytes, so nothing was lost even in
        // properties that are not compared one by one.
        EXPECT_EQ(Write(b), bytes);
    }
}

TEST_F(StreamingTest, ReaderAcceptsAnyOrderAndEveryStringForm)
{
    std::wstring wide = L"Wide\x00E4";
    std::string utf8 = "Utf\xC3\xA4";
    // The class name is in lower case here, and "size" further down as well: both are found
    // without regard to case.
    TBytes b = Header("trecord", "M");
    b.Short("Flag").Byte(0x07).Short("True");
    // The length of a wide text counts characters, not bytes: five here, followed by ten bytes.
    // The UTF-8 text below gives its length in bytes: three letters and two bytes for the umlaut
    // make five.
    b.Short("Text").Byte(0x12).Int32(static_cast<int32_t>(wide.size()));
    b.Data.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    b.Short("Name").Byte(0x14).Int32(static_cast<int32_t>(utf8.size())) << utf8;
    // Left and Top are not in the class's own list of properties, yet the reader has to take them
    // without complaint.
    b.Short("Left").Byte(0x03).Int16(300);
    b.Short("Top").Byte(0x02).Byte(12);
    b.Short("Tag").Byte(0x02).Byte(3);
    // A text where a number is expected. The bad stream is copied from here; then exactly these
    // ten bytes, five for the name, one for the type and four for the length, are cut off so that
    // the good stream can go on.
    b.Short("Size").Byte(0x0C).Int32(0);   // wrong type: below
    std::string bad = b.Data + std::string("\0\0", 2);
    b.Data.resize(b.Data.size() - 10);
    b.Short("size").Byte(0x04).Int32(-1);
    b.Byte(0).Byte(0);
    auto c = Read(b.Data);
    auto* r = static_cast<TRecord*>(c.get());
    EXPECT_EQ(r->Name(), "M");
    EXPECT_TRUE(r->Flag);
    // Both umlauts, one from UTF-16 and one from UTF-8, end up as the single byte 0xE4 of the code
    // page.
    EXPECT_EQ(r->Text, "Wide\xE4");
    EXPECT_EQ(r->Title, "Utf\xE4");
    EXPECT_EQ(r->Size, -1);
    EXPECT_EQ(r->Tag(), 3);
    EXPECT_EQ(ReadError(bad), "Ung\xFCltiger Eigenschaftswert");
}

TEST_F(StreamingTest, ErrorsCarryTheLibrarysMessages)
{
    // Builds a record with one property whose value, type byte included, is given raw, so that a
    // case can break exactly one thing.
    auto withProp = [](const std::string& name, const std::string& value) {
        TBytes b = Header();
        b.Short(name) << value;
        b.Byte(0).Byte(0);
        return b.Data;
    };
    EXPECT_EQ(ReadError("TPF1\x07TRecord\0\0\0"), "Ung\xFCltiges Stream-Format");
    EXPECT_EQ(ReadError(withProp("Colour", "\x02\x01")), "Eigenschaft Colour existiert nicht.");
    // The value is well formed but of the wrong kind, which is an error of the property. The type
    // byte in the last case of this group is unknown to the reader, so there it is the format that
    // is refused.
    EXPECT_EQ(ReadError(withProp("Size", std::string("\x06\x01x", 3))), "Ung\xFCltiger Eigenschaftswert");
    EXPECT_EQ(ReadError(withProp("Flag", "\x02\x01")), "Ung\xFCltiger Eigenschaftswert");
    EXPECT_EQ(ReadError(withProp("Flag", "\x07\x05Maybe")), "Ung\xFCltiger Eigenschaftswert");
    EXPECT_EQ(ReadError(withProp("Text", "\x02\x01")), "Ung\xFCltiger Eigenschaftswert");
    EXPECT_EQ(ReadError(withProp("Size", "\x2A")), "Ung\xFCltiges Stream-Format");

    TBytes unknown = Header("TModulX");
    unknown.Byte(0).Byte(0);
    // Caught here and not through ReadError because the class of the exception is part of what is
    // checked.
    try {
        Read(unknown.Data);
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Klasse TModulX nicht gefunden");
    }
}

TEST_F(StreamingTest, EveryTruncatedPrefixFailsWithAReadError)
{
    TRecord r;
    r.SetName("Full");
    r.Title = "ATtiny2313";
    // Long enough for the long text form, so that the cuts also fall inside its four-byte length.
    r.Text = std::string(300, 'L');
    r.Size = 2048;
    r.Delay = -70000;
    r.Flag = true;
    const std::string full = Write(&r);
    // Tries each length from the empty stream up to one byte short. Even the closing zero alone
    // may not be missing, and the whole stream is read at the end to show that the cuts are to
    // blame.
    for (size_t n = 0; n < full.size(); ++n) EXPECT_THROW(Read(full.substr(0, n)), EReadError) << n;
    EXPECT_NO_THROW(Read(full));
}

TEST_F(StreamingTest, CorruptedStreamsFailWithoutCrashing)
{
    TRecord r;
    r.Title = "T";
    r.Text = "text";
    r.Size = 7;
    // A small record keeps the full pass over byte positions and values short.
    const std::string full = Write(&r);
    // Every byte replaced by a few telling values: the reader finishes or raises its errors.
    for (size_t i = 0; i < full.size(); ++i)
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x0C}, uint8_t{0x0E}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            std::string bad = full;
            bad[i] = static_cast<char>(v);
            try {
                Read(bad);
            } catch (const EStreamError&) {
            } catch (const EComponentError&) {   // a header name that is not an identifier
            }
        }

    // Lengths far beyond the data fail at once instead of allocating.
    for (int32_t length : {0x7FFFFFFF, -1, 1000}) {
        TBytes b = Header();
        b.Short("Text").Byte(0x0C).Int32(length) << "abc";
        EXPECT_THROW(Read(b.Data), EReadError) << length;
        TBytes w = Header();
        w.Short("Text").Byte(0x12).Int32(length) << "abcd";
        EXPECT_THROW(Read(w.Data), EReadError) << length;
    }
}

TEST_F(StreamingTest, DeepNestingIsRefused)
{
    TBytes b = Header();
    b.Byte(0);   // no properties
    // Each round opens a child with no name and no properties and never closes its list of
    // children, so the next record lies inside it, 200 levels deep. A reader that recursed without
    // a limit would use up stack at the will of the data.
    for (int i = 0; i < 200; ++i) b.Short("TRecord").Short("").Byte(0);
    EXPECT_EQ(ReadError(b.Data), "Ung\xFCltiges Stream-Format");
}

TEST_F(StreamingTest, RecordsBackToBackReadUntilTheEnd)
{
    TStringStream s;
    std::vector<int64_t> ends;
    for (const char* title : {"A", "B", "C"}) {
        TRecord r;
        r.Title = title;
        s.WriteComponent(&r);
        // Keeps the position behind each record as the writer left it; the reads below have to
        // stop at exactly these places.
        ends.push_back(s.Position());
    }
    s.SetPosition(0);
    // Each read leaves the stream right after its record, though the reader reads ahead.
    for (int64_t end : ends) {
        std::unique_ptr<TComponent> c(s.ReadComponent(nullptr));
        EXPECT_EQ(s.Position(), end);
    }
    s.SetPosition(0);
    std::string titles;
    // Works only because a read ends where its record ends: a position too far on would skip a
    // title, one too short would start in the middle of a record.
    while (s.Position() < s.Size()) {
        std::unique_ptr<TComponent> c(s.ReadComponent(nullptr));
        titles += static_cast<TRecord*>(c.get())->Title;
    }
    EXPECT_EQ(titles, "ABC");
}

// ---------------------------------------------------------------------------------------------
// Collections, sets, enums, sub-objects, defined properties and children.

class TColumn : public TCollectionItem {
    DECLARE_CLASS_INFO()
public:
    // Must equal the default declared in the class description. A width of 50 is left out of the
    // stream, so a new column has to start with it to come back right.
    int32_t Width = 50;
    std::wstring Caption;
    void SetCaption(const std::wstring& c) { Caption = c; }
    const std::wstring& GetCaption() const { return Caption; }
};

const TClassInfo& TColumn::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TColumn>(
        "TColumn", &TCollectionItem::StaticClassInfo(),
        {Published::Integer<TColumn>("Width", &TColumn::Width).WithDefault(50),
         Published::WString<TColumn>("Caption", &TColumn::GetCaption, &TColumn::SetCaption)});
    return info;
}

class TPen : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    // Bound to its declared default in the same way as the width of a column.
    int32_t Width = 1;
};

const TClassInfo& TPen::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TPen>("TPen", &TPersistent::StaticClassInfo(),
                                                       {Published::Integer<TPen>("Width", &TPen::Width).WithDefault(1)});
    return info;
}

// The order must match the names listed in the class description: alClient is 2 and is streamed by
// the third name.
enum class TAlign { alNone, alLeft, alClient };
// In a set the position of a value is the number of its bit, so the list of names follows this
// order too.
enum class TOption { toOne, toTwo, toThree };

class TPanelLike : public TComponent {
    DECLARE_CLASS_INFO()
public:
    explicit TPanelLike(TComponent* owner = nullptr) : TComponent(owner) { ++LiveComponents; }
    ~TPanelLike() override { --LiveComponents; }
    // Held by value and tied to this object as its owner; the reader fills the existing collection
    // and does not replace it.
    TCollection Columns{TColumn::StaticClassInfo(), this};
    TPen Pen;
    TAlign Align = TAlign::alNone;
    int64_t Options = 0;
    TSet<TOption> Flags;
    std::vector<int32_t> Extra;   // streamed through DefineProperty
    std::string Blob;             // streamed as binary
    TComponent* ParentSeen = nullptr;
    int LoadedCalls = 0;
    std::vector<TComponent*> Kids;

    // Decides what is written as nested components. It is independent of ownership: a component
    // can be owned by the root and still be listed as the child of another.
    std::vector<TComponent*> GetChildren() const override { return Kids; }
    void SetParentComponent(TComponent* parent) override { ParentSeen = parent; }
    // Counted so that a test can see that the end of loading is announced once for each object.
    void Loaded() override
    {
        TComponent::Loaded();
        ++LoadedCalls;
    }

protected:
    // Serves reading and writing alike: it hands over a function for each direction, and the last
    // argument says whether there is anything to write. An empty list or an empty blob leaves no
    // trace in the stream.
    void DefineProperties(TFiler* filer) override
    {
        TComponent::DefineProperties(filer);
        filer->DefineProperty(
            "Extra",
            [this](TReader* r) {
                // The list carries no count, so values are read until its end mark. They are
                // appended, which relies on Extra being empty beforehand.
                r->ReadListBegin();
                while (!r->EndOfList()) Extra.push_back(r->ReadInteger());
                r->ReadListEnd();
            },
            [this](TWriter* w) {
                w->WriteListBegin();
                for (int32_t v : Extra) w->WriteInteger(v);
                w->WriteListEnd();
            },
            !Extra.empty());
        filer->DefineBinaryProperty(
            "Blob",
            [this](TStream* s) {
                // The stream handed in holds just this property's data, so its size is the length;
                // the buffer needs that size before it is filled.
                Blob.resize(static_cast<size_t>(s->Size()));
                s->ReadBuffer(Blob.data(), static_cast<int32_t>(Blob.size()));
            },
            [this](TStream* s) { s->WriteBuffer(Blob.data(), static_cast<int32_t>(Blob.size())); }, !Blob.empty());
    }
};

const TClassInfo& TPanelLike::StaticClassInfo()
{
    // The getters of the sub-objects take a const panel but give back a pointer the reader can
    // write through, hence the casts. Align and Flags declare zero as their default; Options
    // declares none.
    static const TClassInfo info = MakeClassInfo<TPanelLike>(
        "TPanelLike", &TComponent::StaticClassInfo(),
        {Published::Object<TPanelLike>("Columns", [](const TPanelLike& p) { return const_cast<TCollection*>(&p.Columns); }),
         Published::Object<TPanelLike>("Pen", [](const TPanelLike& p) { return const_cast<TPen*>(&p.Pen); }),
         Published::Enum<TPanelLike>("Align", {"alNone", "alLeft", "alClient"}, &TPanelLike::Align)
             .WithDefault(0),
         Published::Set<TPanelLike>("Options", {"toOne", "toTwo", "toThree"}, &TPanelLike::Options,
                                    [](TPanelLike& p, int64_t v) { p.Options = v; }),
         Published::Set<TPanelLike>("Flags", {"toOne", "toTwo", "toThree"}, &TPanelLike::Flags).WithDefault(0)});
    return info;
}

class StreamingTreeTest : public StreamingTest {
protected:
    void SetUp() override
    {
        // The base class is registered first, and TearDown goes through the same steps in reverse.
        StreamingTest::SetUp();
        RegisterClass(TPanelLike::StaticClassInfo());
    }
    void TearDown() override
    {
        UnRegisterClass(TPanelLike::StaticClassInfo());
        StreamingTest::TearDown();
    }
};

// Values of every kind of property: a collection, a sub-object, an enum, two sets, a list of
// its own and binary data.
void FillEveryKind(TPanelLike& p)
{
    // The first column keeps the default width and the second has no caption, so each leaves
    // something out that has to come back by itself. The symbol U+263A shows that captions are not
    // squeezed through the code page.
    static_cast<TColumn*>(p.Columns.Add())->Caption = L"Adresse \x263A";
    static_cast<TColumn*>(p.Columns.Add())->Width = 120;
    p.Pen.Width = 3;
    p.Align = TAlign::alClient;
    p.Options = 0b101;
    p.Flags = {TOption::toTwo};
    // The three numbers need one, two and four bytes, so the list holds integers of each size.
    p.Extra = {1, -300, 70000};
    // The length is given because the data begin with a zero byte, which would otherwise end the
    // text at once.
    p.Blob = std::string("\0\x01\xFF", 3);
}

TEST_F(StreamingTreeTest, CollectionsSetsEnumsSubObjectsAndDefinedPropertiesRoundTrip)
{
    TPanelLike p;
    FillEveryKind(p);
    std::string bytes = Write(&p);
    // A property of a sub-object is written under a path with a dot. A set is written as the names
    // of its members, so 0b101 gives toOne and toThree.
    EXPECT_NE(bytes.find("\x09Pen.Width"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x07Options\x0B\x05toOne\x07toThree\x00", 23)), std::string::npos);

    auto back = Read(bytes);
    auto* q = static_cast<TPanelLike*>(back.get());
    ASSERT_EQ(q->Columns.Count(), 2);
    EXPECT_EQ(static_cast<TColumn*>(q->Columns.Items(0))->Caption, L"Adresse \x263A");
    EXPECT_EQ(static_cast<TColumn*>(q->Columns.Items(0))->Width, 50);
    EXPECT_EQ(static_cast<TColumn*>(q->Columns.Items(1))->Width, 120);
    EXPECT_EQ(q->Pen.Width, 3);
    EXPECT_EQ(q->Align, TAlign::alClient);
    EXPECT_EQ(q->Options, 0b101);
    EXPECT_EQ(q->Flags, TSet<TOption>{TOption::toTwo});
    EXPECT_EQ(q->Extra, p.Extra);
    EXPECT_EQ(q->Blob, p.Blob);
    EXPECT_EQ(q->LoadedCalls, 1);
    EXPECT_EQ(Write(q), bytes);

    // An identifier that the enum does not know is a bad value.
    std::string bad = bytes;
    size_t at = bad.find("alClient");
    // Both names have eight letters, so the length byte in front stays right and only the name
    // itself is wrong.
    bad.replace(at, 8, "alMiddle");
    EXPECT_EQ(ReadError(bad), "Ung\xFCltiger Eigenschaftswert");
}

TEST_F(StreamingTreeTest, ChildrenAreCreatedOrFoundByNameAndParented)
{
    TPanelLike root;
    root.SetName("Form1");
    auto* child = new TPanelLike(&root);
    child->SetName("Inner");
    child->Pen.Width = 9;
    auto* grandchild = new TRecord();
    // TRecord takes no owner when it is made, so it is handed to the root afterwards; the root
    // then frees it.
    root.InsertComponent(grandchild);
    grandchild->SetName("Leaf");
    grandchild->Size = 77;
    root.Kids = {static_cast<TComponent*>(child)};
    // The leaf belongs to the root but hangs below Inner. After reading, the root again owns both,
    // which is why two components are counted and both are found from there.
    child->Kids = {grandchild};
    std::string bytes = Write(&root);

    auto back = Read(bytes);
    auto* r = static_cast<TPanelLike*>(back.get());
    EXPECT_EQ(r->Name(), "Form1");
    ASSERT_EQ(r->ComponentCount(), 2);
    auto* inner = dynamic_cast<TPanelLike*>(r->FindComponent("Inner"));
    auto* leaf = dynamic_cast<TRecord*>(r->FindComponent("Leaf"));
    ASSERT_TRUE(inner && leaf);
    EXPECT_EQ(inner->ParentSeen, r);
    EXPECT_EQ(inner->Pen.Width, 9);
    EXPECT_EQ(leaf->Size, 77);
    EXPECT_EQ(inner->LoadedCalls, 1);

    // Read into a form built in code: its existing child gets the values.
    TPanelLike built;
    // Inner is found by its name and filled in place, while Leaf does not exist yet and is
    // created. That gives two components; a second Inner would make three.
    built.SetName("Form1");
    auto* existing = new TPanelLike(&built);
    existing->SetName("Inner");
    TStringStream s(bytes);
    EXPECT_EQ(s.ReadComponent(&built), &built);
    EXPECT_EQ(existing->Pen.Width, 9);
    EXPECT_EQ(built.ComponentCount(), 2);
}

// Form descriptions damaged at random: each is read, or refused with one of the library's
// stream errors and nothing of it left alive; no allocation beyond what the data hold, no other
// exception. What is read can be written and read back to the same bytes.
class ComponentStreamCorpus : public StreamingTreeTest {};

TEST_F(ComponentStreamCorpus, DamagedFormDescriptionsAreReadOrRefusedCleanly)
{
    std::string form;
    {
        TPanelLike root;
        root.SetName("Form1");
        FillEveryKind(root);
        auto* panel = new TPanelLike(&root);
        panel->SetName("Panel1");
        panel->Pen.Width = 2;
        auto* record = new TRecord();
        root.InsertComponent(record);
        record->SetName("Record1");
        record->Title = "ATmega328P";
        record->Text = std::string(300, 'L');
        record->Size = 32768;
        record->Flag = true;
        root.Kids = {static_cast<TComponent*>(panel), record};
        form = Write(&root);
    }
    // Taken after the block above has destroyed its components, so it is the level to which each
    // case has to return.
    const int baseline = LiveComponents;
    int read = 0;
    TFuzzCases(8128, 2000).Run([&](uint32_t seed) {
        // The damage follows from the seed alone, so a failing case can be repeated.
        TMutator random(seed);
        const std::string bytes = random.Mutated(form);
        try {
            const auto component = Read(bytes);
            ++read;
            // Compared with its own second writing and not with the damaged bytes: those may hold
            // a value in a longer form than the writer would choose.
            const std::string again = Write(component.get());
            EXPECT_EQ(Write(Read(again).get()), again);
        } catch (const Exception&) {
        }
        // Read into a form that already exists, as a form is built from its description.
        TPanelLike existing;
        existing.SetName("Form1");
        TStringStream stream(bytes);
        try {
            stream.ReadComponent(&existing);
        } catch (const Exception&) {
        }
        // The result of the first read is gone by now. What may live is the form itself and what
        // it owns: with nothing read that is the baseline plus 1, with Panel1 and Record1 read it
        // is plus 3. An object created before an error and then forgotten would make the count too
        // high.
        ASSERT_EQ(LiveComponents, baseline + 1 + existing.ComponentCount()) << "components left alive";
    });
    EXPECT_EQ(LiveComponents, baseline);
    // If no damaged stream were ever accepted, the comparison of the two writings would never have
    // run.
    EXPECT_GT(read, 0);
}

} // namespace
