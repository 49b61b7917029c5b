// What a form description holds of a string tree beyond its plain values: the background picture,
// the clipboard formats, the default text and the string options of older descriptions; written
// and read back, and damaged or short descriptions refused.
#include "FormDescription.h"
#include "TreeTestSupport.h"

#include <functional>
#include <memory>

namespace {

// Checks the storing of string trees from two sides: trees are written, searched as raw bytes and
// read back, and descriptions made by hand with TDescription are fed to the reader. Write and
// Bytes serve the first way; of the two Read helpers, one creates the tree from the stream and the
// other fills a tree made beforehand. FullTree supplies the source for the round trip and for the
// cut descriptions. These colours paint its picture; they differ in each channel, so swapped
// channels would show.
constexpr TColor Colors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456};

std::string Bytes(TMemoryStream& stream)
{
    // The length is passed explicitly because the stream contains zero bytes.
    return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void Write(TComponent& tree, TMemoryStream& stream)
{
    TWriter writer(stream);
    writer.WriteRootComponent(&tree);
}

// Rewinds the stream and lets the reader create the component from the class name it finds.
// Ownership moves to the result only if that is a string tree; any other component is freed and
// null returned. Errors of the reader pass through to the test.
std::unique_ptr<TVirtualStringTree> Read(TMemoryStream& stream)
{
    stream.SetPosition(0);
    TReader reader(stream);
    std::unique_ptr<TComponent> read(reader.ReadRootComponent(nullptr));
    auto* tree = dynamic_cast<TVirtualStringTree*>(read.get());
    if (tree) read.release();
    return std::unique_ptr<TVirtualStringTree>(tree);
}

// Reads into a tree made here. The stream is not rewound, so End must have been called on the
// description.
std::unique_ptr<TVirtualStringTree> Read(TDescription& description)
{
    TReader reader(description.stream);
    auto tree = std::make_unique<TVirtualStringTree>();
    reader.ReadRootComponent(tree.get());
    return tree;
}

// A tree with a 5 x 3 bitmap background, two clipboard formats and a default text of its own.
std::unique_ptr<TVirtualStringTree> FullTree()
{
    auto tree = std::make_unique<TVirtualStringTree>();
    tree->SetName("Tree");
    TBitmap& bitmap = tree->Background().Bitmap();
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(5, 3);
    // The pattern shifts by one colour per row and column, so a mirrored or upside-down picture
    // would be noticed. A row of 5 pixels takes 15 bytes and is padded to 16 in a bitmap file,
    // which tests the row length too.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) bitmap.Canvas().SetPixel(x, y, Colors[(x + y) % 4]);
    tree->ClipboardFormats().Add("CSV");
    tree->ClipboardFormats().Add("html format");
    // This name is not kept: the copy read back is expected to hold the first two alone.
    tree->ClipboardFormats().Add("No such format");
    tree->SetDefaultText(L"Knoten \u00FC");
    tree->SetIndent(7);
    return tree;
}

TEST(FormStream, BackgroundClipboardFormatsAndDefaultTextRoundTrip)
{
    auto source = FullTree();
    TMemoryStream stream;
    Write(*source, stream);
    const std::string bytes = Bytes(stream);
    EXPECT_NE(bytes.find("Background.Data"), std::string::npos);
    EXPECT_NE(bytes.find("ClipboardFormats.Strings"), std::string::npos);
    // The name is preceded by its length, hex 0F = 15, and followed by the type byte hex 12 = 18,
    // which marks a wide string.
    EXPECT_NE(bytes.find("\x0FWideDefaultText\x12"), std::string::npos) << "written as a wide string";

    auto copy = Read(stream);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->Background().HasBitmap());
    TBitmap& bitmap = copy->Background().Bitmap();
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(bitmap.Canvas().Pixel(x, y), Colors[(x + y) % 4]) << x << "," << y;
    ASSERT_EQ(copy->ClipboardFormats().Count(), 2);
    EXPECT_EQ(copy->ClipboardFormats().Strings(0), "CSV");
    EXPECT_EQ(copy->ClipboardFormats().Strings(1), "html format");
    EXPECT_EQ(copy->DefaultText(), L"Knoten \u00FC");
    EXPECT_EQ(copy->Indent(), 7u) << "the properties after them are read too";

    // A plain tree stores none of them, nor an empty picture.
    TVirtualStringTree plain;
    plain.SetName("Tree");
    // Asking for the bitmap without giving it a size leaves an empty picture, which must not be
    // stored.
    plain.Background().Bitmap();
    TMemoryStream plainStream;
    Write(plain, plainStream);
    const std::string plainBytes = Bytes(plainStream);
    for (const char* name : {"Background", "ClipboardFormats", "WideDefaultText"})
        EXPECT_EQ(plainBytes.find(name), std::string::npos) << name;
    auto plainCopy = Read(plainStream);
    EXPECT_EQ(plainCopy->Background().Graphic(), nullptr);
    EXPECT_EQ(plainCopy->DefaultText(), L"Node");
}

// A tree that owns an image list "Icons" and a menu "Menu", as the components of a form.
std::unique_ptr<TVirtualStringTree> TreeWithComponents(TImageList*& icons, TPopupMenu*& menu)
{
    // The tree owns both components and deletes them with itself, so the pointers handed out are
    // valid no longer than the tree.
    auto tree = std::make_unique<TVirtualStringTree>();
    tree->SetName("Tree");
    icons = new TImageList(tree.get());
    icons->SetName("Icons");
    menu = new TPopupMenu(tree.get());
    menu->SetName("Menu");
    return tree;
}

TEST(FormStream, ImageListsAndMenusAreReferencedByTheirNames)
{
    TImageList* icons = nullptr;
    TPopupMenu* menu = nullptr;
    auto source = TreeWithComponents(icons, menu);
    source->SetImages(icons);
    source->SetStateImages(icons);
    source->SetCustomCheckImages(icons);
    source->SetPopupMenu(menu);
    source->Header().SetImages(icons);
    source->Header().SetPopupMenu(menu);
    TMemoryStream stream;
    Write(*source, stream);
    const std::string bytes = Bytes(stream);
    // The length bytes in front of "Images" and "PopupMenu" keep the search from being satisfied
    // by longer names that end the same, such as "StateImages" or "Header.PopupMenu".
    for (const char* property : {"\x06Images", "StateImages", "CustomCheckImages", "\x09PopupMenu", "Header.Images",
                                 "Header.PopupMenu"})
        EXPECT_NE(bytes.find(property), std::string::npos) << property;

    // Read into a tree of the same make: the references find that tree's own components.
    TImageList* otherIcons = nullptr;
    TPopupMenu* otherMenu = nullptr;
    // The second tree has components of the same names but other addresses, so the checks below
    // show that names are looked up and not pointers carried over.
    auto copy = TreeWithComponents(otherIcons, otherMenu);
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(copy.get());
    EXPECT_EQ(copy->Images(), otherIcons);
    EXPECT_EQ(copy->StateImages(), otherIcons);
    EXPECT_EQ(copy->CustomCheckImages(), otherIcons);
    EXPECT_EQ(copy->PopupMenu(), otherMenu);
    EXPECT_EQ(copy->Header().Images(), otherIcons);
    EXPECT_EQ(copy->Header().PopupMenu(), otherMenu);
    // Freeing a component clears every reference to it.
    delete otherIcons;
    // The list was used in several places, the header among them, and each has to let go of it.
    EXPECT_EQ(copy->Images(), nullptr);
    EXPECT_EQ(copy->Header().Images(), nullptr);
    delete otherMenu;
    EXPECT_EQ(copy->PopupMenu(), nullptr);
    EXPECT_EQ(copy->Header().PopupMenu(), nullptr);

    // A list the form does not own is left out.
    TImageList foreign;
    // It has a name but no owner; the name alone must not get it into the description.
    foreign.SetName("Foreign");
    auto lone = std::make_unique<TVirtualStringTree>();
    lone->SetImages(&foreign);
    TMemoryStream loneStream;
    Write(*lone, loneStream);
    EXPECT_EQ(Bytes(loneStream).find("Foreign"), std::string::npos);
    lone.reset();
}

// The header's own font is stored whole; one that follows the tree's font is not stored and
// follows it again when read.
TEST(FormStream, TheHeadersOwnFontIsStoredAndOneFollowingTheTreesIsNot)
{
    TVirtualStringTree source;
    source.SetName("Tree");
    // Changing this font gives the header one of its own, as ParentFont being false in the copy
    // confirms.
    TFont& font = source.Header().Font();
    font.SetName("Courier New");
    font.SetHeight(-15);
    font.SetStyle({fsBold, fsItalic});
    font.SetColor(0x123456);
    font.SetCharset(ANSI_CHARSET);
    font.SetPitch(fpFixed);
    TMemoryStream stream;
    Write(source, stream);
    for (const char* property : {"Header.Font.Charset", "Header.Font.Color", "Header.Font.Height", "Header.Font.Name",
                                 "Header.Font.Pitch", "Header.Font.Style"})
        EXPECT_NE(Bytes(stream).find(property), std::string::npos) << property;
    auto copy = Read(stream);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Header().Font().SameAs(font)) << copy->Header().Font().Name() << " " << copy->Header().Font().Height();
    EXPECT_FALSE(copy->Header().ParentFont());

    source.Header().SetParentFont(true);
    TMemoryStream following;
    Write(source, following);
    EXPECT_EQ(Bytes(following).find("Header.Font"), std::string::npos);
    copy = std::make_unique<TVirtualStringTree>();
    // The tree gets a font unlike the default before reading, so a header that kept a font of its
    // own would differ from it.
    copy->Font().SetName("Arial");
    copy->Font().SetHeight(-13);
    following.SetPosition(0);
    TReader(following).ReadRootComponent(copy.get());
    EXPECT_TRUE(copy->Header().ParentFont());
    EXPECT_TRUE(copy->Header().Font().SameAs(copy->Font()));
}

TEST(FormStream, AReferenceToAComponentOfAnotherKindIsRefusedAndAnUnknownOneIgnored)
{
    struct Case {
        // "Menu" exists but is no image list and raises an error. "Nobody" is not found and leaves
        // the property null. "Icons" is the valid case, showing that the description itself is
        // well formed.
        const char* name;
        bool refused;
    } const cases[] = {{"Menu", true}, {"Nobody", false}, {"Icons", false}};
    for (const Case& c : cases) {
        TDescription description;
        description.Str("Images");
        // A reference is stored as an identifier: the type byte, then the component's name.
        description.Value(vaIdent);
        description.Str(c.name);
        description.End();
        TImageList* icons = nullptr;
        TPopupMenu* menu = nullptr;
        auto tree = TreeWithComponents(icons, menu);
        TReader reader(description.stream);
        if (c.refused) {
            EXPECT_THROW(reader.ReadRootComponent(tree.get()), EReadError) << c.name;
            continue;
        }
        reader.ReadRootComponent(tree.get());
        EXPECT_EQ(tree->Images(), std::string(c.name) == "Icons" ? icons : nullptr) << c.name;
    }
}

TEST(FormStream, ShortDescriptionsAreRefused)
{
    auto source = FullTree();
    TMemoryStream stream;
    Write(*source, stream);
    const std::string bytes = Bytes(stream);
    // Every cut from the background's name on, through the picture, the formats and the text.
    for (size_t length = bytes.find("Background"); length < bytes.size(); ++length) {
        // Each length is tried up to one byte short of the whole, so even a missing final end mark
        // must be noticed.
        TMemoryStream cut;
        cut.WriteBuffer(bytes.data(), static_cast<int32_t>(length));
        EXPECT_THROW(Read(cut), Exception) << length;
    }
}

// The background picture as a form description holds it: class name, then the graphic's data.
void Background(TDescription& d, const std::string& data)
{
    d.Str("Background.Data");
    d.Value(vaBinary);
    // The four-byte length covers the class name and the graphic's data together.
    d.Int32(static_cast<int32_t>(data.size()));
    d.Bytes(data);
}

// Puts the size in front of the bytes as four bytes, the form in which the graphics here keep
// their data.
std::string SizedBlock(const std::string& bytes)
{
    const auto size = static_cast<uint32_t>(bytes.size());
    return std::string(reinterpret_cast<const char*>(&size), 4) + bytes;
}

TEST(FormStream, DamagedPicturesAndFormatListsAreRefused)
{
    // With 62 bytes it is longer than the 54 bytes of a bitmap's two headers, so it is refused for
    // its wrong signature and not for being short.
    const std::string notABmp = "BX" + std::string(60, '\0');
    // The first byte of a picture is the length of its class name: hex 20 = 32 promises far more
    // than the 7 letters of "TBitmap". The case with hex FF claims 255 bytes of bitmap and
    // supplies two; its string is given an explicit length because it contains zeros.
    const struct {
        const char* Name;
        std::function<void(TDescription&)> Write;
    } cases[] = {
        {"unknown graphic class", [](TDescription& d) { Background(d, "\x04TFoo" + SizedBlock("")); }},
        {"class name longer than the data", [](TDescription& d) { Background(d, "\x20TBitmap"); }},
        {"bitmap size beyond the data", [](TDescription& d) { Background(d, "\x07TBitmap" + std::string("\xFF\0\0\0BM", 6)); }},
        {"not a bitmap file", [&](TDescription& d) { Background(d, "\x07TBitmap" + SizedBlock(notABmp)); }},
        {"not a JPEG file", [&](TDescription& d) { Background(d, "\x0ATJPEGImage" + SizedBlock(notABmp)); }},
        {"icons are not stored", [](TDescription& d) { Background(d, "\x05TIcon" + SizedBlock("")); }},
        {"data beyond the description",
         [](TDescription& d) {
             d.Str("Background.Data");
             d.Value(vaBinary);
             // Announces 1000 bytes, while only the two end marks follow.
             d.Int32(1000);
         }},
        {"formats not a list",
         [](TDescription& d) {
             d.Str("ClipboardFormats.Strings");
             d.Value(vaInt8);
             d.Byte(1);
         }},
        {"a number among the formats",
         [](TDescription& d) {
             d.Str("ClipboardFormats.Strings");
             d.Value(vaList);
             d.Value(vaString);
             d.Str("CSV");
             // The list starts with a valid text and is closed properly below, so the number in
             // between is the sole reason to refuse it.
             d.Value(vaInt8);
             d.Byte(1);
             d.Value(vaNull);
         }},
        {"default text not a text",
         [](TDescription& d) {
             d.Str("WideDefaultText");
             d.Value(vaInt8);
             d.Byte(1);
         }},
    };
    for (const auto& c : cases) {
        TDescription description;
        c.Write(description);
        // Every description is completed, so that the prepared damage is what the reader stumbles
        // over and not a missing end.
        description.End();
        EXPECT_THROW(Read(description), Exception) << c.Name;
    }
}

TEST(FormStream, DefaultTextIsReadAsAnsiOrWideString)
{
    TDescription ansi;
    // One byte per character: hex E4 is an umlaut in the Western ANSI code page and must arrive as
    // U+00E4.
    ansi.AnsiString("WideDefaultText", "Eintrag \xE4");
    ansi.End();
    EXPECT_EQ(Read(ansi)->DefaultText(), L"Eintrag \u00E4");

    TDescription wide;
    // The first letter is Cyrillic and has no place in the Western code page next to the second,
    // so a detour through ANSI would lose it.
    wide.WideString("WideDefaultText", L"\u0416\u00DF");
    wide.End();
    EXPECT_EQ(Read(wide)->DefaultText(), L"\u0416\u00DF");
}

TEST(FormStream, OldStringOptionsAreReadOnlyFromASet)
{
    TDescription description;
    // The old names begin with "so" and map to options beginning with "to". A name that is not
    // known is skipped without an error, and the known one still counts.
    description.Set("StringOptions", {"soShowStaticText", "soSomethingElse"});
    description.End();
    EXPECT_EQ(Read(description)->TreeOptions().StringOptions(), TVTStringOptions{toShowStaticText});

    TDescription both;
    both.Set("StringOptions", {"soSaveCaptions", "soShowStaticText"});
    both.End();
    EXPECT_EQ(Read(both)->TreeOptions().StringOptions(), (TVTStringOptions{toSaveCaptions, toShowStaticText}));

    // Any other value is passed over; what follows is read.
    TDescription other;
    // The right name in the wrong kind of value must not set the option. The indent of 9 read
    // afterwards shows that the reader skipped exactly this value and kept its place in the
    // stream.
    other.AnsiString("StringOptions", "soShowStaticText");
    other.Str("Indent");
    other.Value(vaInt8);
    other.Byte(9);
    other.End();
    auto tree = Read(other);
    EXPECT_EQ(tree->TreeOptions().StringOptions(), DefaultStringOptions);
    EXPECT_EQ(tree->Indent(), 9u);
}

} // namespace
