// Pictures as component streams hold them (a class name, then the graphic's sized data), damaged
// at random: each loads to what a reference decoder makes of it (for bitmaps one written here from
// the BMP format, for JPEG pictures the system's own decoder), or is refused with the picture
// kept. A JPEG that is refused gives back all of its decoder's memory.
#include "Filer.h"
#include "Fuzz.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "JpegFiles.h"
#include "RandomBytes.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

template <class T>
T At(const TBytes& data, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= data.size()) std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

template <class T>
void Put(TBytes& data, T value)
{
    const size_t at = data.size();
    data.resize(at + sizeof(T));
    std::memcpy(data.data() + at, &value, sizeof(T));
}

// Pixels as 0x00BBGGRR colours, row by row from the top.
struct TPixels {
    int32_t Width = 0, Height = 0;
    std::vector<TColor> Colors;
};

// A colour from the blue, green and red bytes of a BMP file, little-endian.
TColor ColorOfBgr(uint32_t bgr) { return static_cast<TColor>((bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF)); }

// The colour of pixel x of a row of 16, 24 or 32 bits per pixel. Sixteen bits hold five each of
// blue, green and red from the lowest up, each widened to eight by repeating its top bits.
TColor DirectColor(const uint8_t* row, int32_t x, int bits)
{
    const uint8_t* pixel = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
    if (bits != 16) return ColorOfBgr(uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0]);
    const uint32_t value = uint32_t{pixel[1]} << 8 | pixel[0];
    const auto eight = [&](int shift) { return (value >> shift & 0x1F) << 3 | (value >> shift & 0x1F) >> 2; };
    return ColorOfBgr(eight(10) << 16 | eight(5) << 8 | eight(0));
}

// ---- Bitmaps ---------------------------------------------------------------------------------

// A BMP file of uncompressed rows of 1, 4, 8, 16, 24 or 32 bits per pixel, read by its definition;
// nothing when its headers do not describe pixels within the file.
std::optional<TPixels> ReferenceBmp(const TBytes& file)
{
    if (file.size() < 54 || At<uint16_t>(file, 0) != 0x4D42) return std::nullopt;
    const uint32_t pixelsAt = At<uint32_t>(file, 10), headerSize = At<uint32_t>(file, 14);
    const int32_t width = At<int32_t>(file, 18), height = At<int32_t>(file, 22);
    const uint16_t planes = At<uint16_t>(file, 26), bits = At<uint16_t>(file, 28);
    const uint32_t compression = At<uint32_t>(file, 30), used = At<uint32_t>(file, 46);
    if (headerSize < 40 || planes != 1 || compression != BI_RGB || width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    const uint64_t paletteSize = bits <= 8 ? (used ? used : 1u << bits) : 0;
    const uint64_t paletteAt = 14 + uint64_t{headerSize};
    if (paletteSize > (bits <= 8 ? 1u << bits : 0) || paletteAt + 4 * paletteSize > pixelsAt) return std::nullopt;
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
    const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    if (pixelsAt > file.size() || rows > (file.size() - pixelsAt) / stride) return std::nullopt;
    if (uint64_t{static_cast<uint32_t>(width)} * rows > 1u << 20) return std::nullopt;   // more than the tests make
    TPixels p;
    p.Width = width;
    p.Height = static_cast<int32_t>(rows);
    for (uint64_t y = 0; y < rows; ++y) {
        const uint64_t row = pixelsAt + (height < 0 ? y : rows - 1 - y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            if (bits > 8) {
                p.Colors.push_back(DirectColor(file.data() + row, x, bits));
                continue;
            }
            const uint64_t bit = uint64_t{static_cast<uint32_t>(x)} * bits;
            const uint32_t index = (file[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= paletteSize) return std::nullopt;   // a colour the palette does not have
            p.Colors.push_back(ColorOfBgr(At<uint32_t>(file, paletteAt + 4 * index)));
        }
    }
    return p;
}

TBytes BmpFile(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& palette, uint32_t seed)
{
    const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const uint32_t pixelsAt = 54 + 4 * static_cast<uint32_t>(palette.size());
    TBytes file;
    Put<uint16_t>(file, 0x4D42);
    Put<uint32_t>(file, pixelsAt + stride * rows);
    Put<uint32_t>(file, 0);
    Put<uint32_t>(file, pixelsAt);
    Put(file, BITMAPINFOHEADER{40, width, height, 1, bits, BI_RGB, stride * rows, 0, 0,
                                static_cast<DWORD>(palette.size()), 0});
    for (uint32_t c : palette) Put(file, c);
    TBytes pixels = RandomBytes(stride * rows, seed);
    if (bits <= 8 && !palette.empty())   // indexes within the palette
        for (uint8_t& b : pixels) {
            const uint32_t perByte = 8 / bits;
            uint8_t v = 0;
            for (uint32_t i = 0; i < perByte; ++i) v = static_cast<uint8_t>(v << bits | (b + i) % palette.size());
            b = v;
        }
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// ---- JPEG pictures ----------------------------------------------------------------------------

// A JPEG file of a smooth colour gradient.
TBytes JpegFile(int32_t width, int32_t height, int components, bool fullColour, bool progressive, unsigned restart)
{
    return EncodeJpeg({width, height, components, fullColour, progressive, restart},
                      [&](int x, int y, int c) { return static_cast<uint8_t>(c == 0 ? x * 200 / width : c == 1 ? y * 200 / height : 100); });
}

template <class I>
struct TComRelease {
    I* P = nullptr;
    ~TComRelease()
    {
        if (P) P->Release();
    }
};

// The system's own JPEG decoder (Windows Imaging Component); nothing when it refuses the file
// or is not there.
std::optional<TPixels> ReferenceJpeg(const TBytes& file)
{
    TComRelease<IWICImagingFactory> factory;
    TComRelease<IWICStream> stream;
    TComRelease<IWICBitmapDecoder> decoder;
    TComRelease<IWICBitmapFrameDecode> frame;
    TComRelease<IWICBitmapSource> converted;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.P))) ||
        FAILED(factory.P->CreateStream(&stream.P)) ||
        FAILED(stream.P->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()))) ||
        FAILED(factory.P->CreateDecoderFromStream(stream.P, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.P)) ||
        FAILED(decoder.P->GetFrame(0, &frame.P)) ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, frame.P, &converted.P)))
        return std::nullopt;
    UINT width = 0, height = 0;
    converted.P->GetSize(&width, &height);
    std::vector<uint32_t> bgrx(size_t{width} * height);
    if (FAILED(converted.P->CopyPixels(nullptr, width * 4, static_cast<UINT>(bgrx.size() * 4),
                                       reinterpret_cast<BYTE*>(bgrx.data()))))
        return std::nullopt;
    TPixels p{static_cast<int32_t>(width), static_cast<int32_t>(height), {}};
    for (uint32_t v : bgrx) p.Colors.push_back(ColorOfBgr(v));
    return p;
}

// ---- Pictures in component streams -------------------------------------------------------------

// A component with a picture, as a form's image holds one.
class TPictureHolder : public TComponent {
    DECLARE_CLASS_INFO()
public:
    using TComponent::TComponent;
    TPicture Picture;
};

const TClassInfo& TPictureHolder::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TPictureHolder>(
        "TPictureHolder", &TComponent::StaticClassInfo(),
        {Published::Object<TPictureHolder>("Picture", [](const TPictureHolder& h) { return const_cast<TPicture*>(&h.Picture); })});
    return info;
}

TBytes ShortString(const std::string& s)
{
    TBytes b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// The component stream of a holder whose picture has the data.
TBytes HolderStream(const TBytes& pictureData)
{
    TBytes b{'T', 'P', 'F', '0'};
    for (const char* s : {"TPictureHolder", "Image1", "Picture.Data"}) {
        const TBytes text = ShortString(s);
        b.insert(b.end(), text.begin(), text.end());
    }
    b.push_back(static_cast<uint8_t>(vaBinary));
    Put<uint32_t>(b, static_cast<uint32_t>(pictureData.size()));
    b.insert(b.end(), pictureData.begin(), pictureData.end());
    b.push_back(0);   // no more properties
    b.push_back(0);   // no children
    return b;
}

// The picture's data in a holder's stream, read by the format's definition: the first property
// of a well-formed header, if it is the picture's binary data.
std::optional<TBytes> PictureDataOfStream(const TBytes& stream)
{
    size_t at = 4;
    const auto shortString = [&]() -> std::optional<std::string> {
        if (at >= stream.size() || at + 1 + stream[at] > stream.size()) return std::nullopt;
        std::string s(stream.begin() + static_cast<ptrdiff_t>(at) + 1, stream.begin() + static_cast<ptrdiff_t>(at + 1 + stream[at]));
        at += 1 + stream[at];
        return s;
    };
    if (stream.size() < 4 || std::memcmp(stream.data(), "TPF0", 4) != 0) return std::nullopt;
    const auto className = shortString(), name = shortString(), property = shortString();
    if (!className || !name || !property || UpperCase(*property) != "PICTURE.DATA") return std::nullopt;
    if (at + 5 > stream.size() || stream[at] != static_cast<uint8_t>(vaBinary)) return std::nullopt;
    const uint32_t size = At<uint32_t>(stream, at + 1);
    if (size > stream.size() - at - 5) return std::nullopt;
    return TBytes(stream.begin() + static_cast<ptrdiff_t>(at + 5), stream.begin() + static_cast<ptrdiff_t>(at + 5 + size));
}

// ---- The corpus -------------------------------------------------------------------------------

struct TCorpusPicture {
    std::string ClassName;
    TBytes File;
};

TBytes PictureData(const TCorpusPicture& picture)
{
    TBytes data{static_cast<uint8_t>(picture.ClassName.size())};
    data.insert(data.end(), picture.ClassName.begin(), picture.ClassName.end());
    Put<uint32_t>(data, static_cast<uint32_t>(picture.File.size()));
    data.insert(data.end(), picture.File.begin(), picture.File.end());
    return data;
}

const std::vector<TCorpusPicture>& Corpus()
{
    static const std::vector<TCorpusPicture> corpus = [] {
        std::vector<TCorpusPicture> c;
        const std::vector<uint32_t> mono{0x000000, 0xFFFFFF}, four{0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x123456};
        std::vector<uint32_t> gray;
        for (uint32_t i = 0; i < 256; i += 5) gray.push_back(i * 0x010101);
        c.push_back({"TBitmap", BmpFile(13, 7, 1, mono, 1)});
        c.push_back({"TBitmap", BmpFile(9, -5, 4, four, 2)});
        c.push_back({"TBitmap", BmpFile(11, 6, 8, gray, 3)});
        c.push_back({"TBitmap", BmpFile(7, 9, 24, {}, 4)});
        c.push_back({"TBitmap", BmpFile(5, -4, 32, {}, 5)});
        c.push_back({"TBitmap", BmpFile(6, 5, 16, {}, 6)});
        c.push_back({"TJPEGImage", JpegFile(24, 16, 3, false, false, 0)});
        c.push_back({"TJPEGImage", JpegFile(17, 9, 3, true, true, 0)});
        c.push_back({"TJPEGImage", JpegFile(40, 24, 1, false, false, 1)});
        c.push_back({"TJPEGImage", JpegFile(33, 20, 3, false, true, 2)});
        std::ifstream start(START_PICTURE, std::ios::binary);
        c.push_back({"TJPEGImage", TBytes(std::istreambuf_iterator<char>(start), std::istreambuf_iterator<char>())});
        return c;
    }();
    return corpus;
}

// The pixels of a bitmap or a JPEG picture's bitmap as its bits and colour table hold them (not
// as drawn: the system maps the colours of one-bit pictures to black and white).
TPixels PixelsOf(TGraphic& graphic)
{
    auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic);
    TBitmap& bitmap = jpeg ? jpeg->Bitmap() : dynamic_cast<TBitmap&>(graphic);
    TPixels p{bitmap.Width(), bitmap.Height(), {}};
    DIBSECTION section{};
    GetObjectA(bitmap.Handle(), sizeof(section), &section);
    const int bits = section.dsBmih.biBitCount;
    RGBQUAD table[256] = {};
    if (bits <= 8) GetDIBColorTable(bitmap.Canvas().Handle(), 0, 256, table);
    for (int32_t y = 0; y < p.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
        for (int32_t x = 0; x < p.Width; ++x) {
            if (bits > 8) {
                p.Colors.push_back(DirectColor(row, x, bits));
                continue;
            }
            const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
            const RGBQUAD& q = table[row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1)];
            p.Colors.push_back(ColorOfBgr(uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue));
        }
    }
    return p;
}

// Whether a JPEG file has colour components of fewer samples than pixels: a component of its
// first frame header is sampled less often than another. False without a frame header.
bool ChromaSubsampled(const TBytes& file)
{
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const uint8_t marker = file[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 10 > file.size()) return false;
            std::vector<uint8_t> factors;
            for (size_t c = at + 11; c < file.size() && c < at + 11 + 3u * file[at + 9]; c += 3) factors.push_back(file[c]);
            return std::adjacent_find(factors.begin(), factors.end(), std::not_equal_to<>()) != factors.end();
        }
        at += 2 + (size_t{file[at + 2]} << 8 | file[at + 3]);
    }
    return false;
}

// The three parts of a colour that a comparison holds apart: red, green and blue, or its luma and
// two colour differences as JPEG files code them.
std::array<int, 3> Parts(TColor color, bool luma)
{
    const int r = static_cast<int>(color & 0xFF), g = static_cast<int>(color >> 8 & 0xFF), b = static_cast<int>(color >> 16 & 0xFF);
    if (!luma) return {r, g, b};
    return {(299 * r + 587 * g + 114 * b) / 1000, (-169 * r - 331 * g + 500 * b) / 1000, (500 * r - 419 * g - 81 * b) / 1000};
}

// Whether a channel of a colour lies at the end of its range, where a decoder holds what it computed.
bool Held(TColor color)
{
    for (int shift : {0, 8, 16})
        if (const auto v = color >> shift & 0xFF; v == 0 || v == 0xFF) return true;
    return false;
}

// Whether pixel x, y of a decode agrees with the reference's within `tolerance`, and within how
// much the reference changes in `reach` pixels around: in red, green and blue, or as luma and
// colour differences, where the luma has no such reach unless a channel is held.
bool Agrees(const TPixels& pixels, const TPixels& reference, int32_t x, int32_t y, int tolerance, int32_t reach, bool luma)
{
    const auto colour = [](const TPixels& p, int32_t px, int32_t py) { return p.Colors[static_cast<size_t>(py * p.Width + px)]; };
    const auto expected = Parts(colour(reference, x, y), luma), got = Parts(colour(pixels, x, y), luma);
    const bool held = Held(colour(reference, x, y)) || Held(colour(pixels, x, y));
    for (size_t part = 0; part < 3; ++part) {
        const int32_t around = luma && part == 0 && !held ? 0 : reach;
        int spread = 0;
        for (int32_t ny = std::max(0, y - around); ny <= std::min(pixels.Height - 1, y + around); ++ny)
            for (int32_t nx = std::max(0, x - around); nx <= std::min(pixels.Width - 1, x + around); ++nx)
                spread = std::max(spread, std::abs(Parts(colour(reference, nx, ny), luma)[part] - expected[part]));
        if (std::abs(got[part] - expected[part]) > tolerance + spread) return false;
    }
    return true;
}

// How a graphic differs from the reference's pixels; "" when it does not. JPEG decoders may
// round colours differently: a few levels per channel are the same. Where colour samples cover
// several pixels, each decoder spreads a sample over its neighbours in a way of its own (the
// libjpeg-turbo we link with a triangle filter, the IJG libjpeg 9 inside Wine's decoder by
// scaling its inverse DCT), so there they also differ by as much as the reference changes within
// `reach` pixels: in red, green and blue, or in the colour differences with the same luma (a
// channel held at 0 or 255 hides a change of colour from the first, and the luma from the second).
std::string Mismatch(TGraphic& graphic, const TPixels& reference, int32_t reach = 0)
{
    const TPixels pixels = PixelsOf(graphic);
    if (pixels.Width != reference.Width || pixels.Height != reference.Height)
        return std::to_string(pixels.Width) + " x " + std::to_string(pixels.Height) + " pixels instead of " +
               std::to_string(reference.Width) + " x " + std::to_string(reference.Height);
    const int tolerance = dynamic_cast<TJPEGImage*>(&graphic) ? 8 : 0;
    for (int32_t y = 0; y < pixels.Height; ++y)
        for (int32_t x = 0; x < pixels.Width; ++x)
            if (!Agrees(pixels, reference, x, y, tolerance, reach, false) &&
                !(reach > 0 && Agrees(pixels, reference, x, y, tolerance, reach, true)))
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " +
                       IntToHex(pixels.Colors[static_cast<size_t>(y * pixels.Width + x)], 6) + " instead of " +
                       IntToHex(reference.Colors[static_cast<size_t>(y * pixels.Width + x)], 6);
    return "";
}

// The class name and the file of a picture's data; nothing when the data are too short for them.
std::optional<TCorpusPicture> PictureOfData(const TBytes& data)
{
    if (data.empty() || data.size() < 1u + data[0] + 4) return std::nullopt;
    const uint32_t size = At<uint32_t>(data, 1u + data[0]);
    if (size > data.size() - 5 - data[0]) return std::nullopt;
    return TCorpusPicture{std::string(data.begin() + 1, data.begin() + 1 + data[0]),
                          TBytes(data.begin() + 5 + data[0], data.begin() + 5 + data[0] + size)};
}

// What the picture holds as the reference reads it; nothing when it refuses it.
std::optional<TPixels> Reference(const std::optional<TCorpusPicture>& picture)
{
    if (!picture) return std::nullopt;
    if (picture->ClassName == "TBitmap") return ReferenceBmp(picture->File);
    if (picture->ClassName == "TJPEGImage") return ReferenceJpeg(picture->File);
    return std::nullopt;
}

// The CRT heap's bytes in use, which libjpeg's memory comes from.
size_t HeapInUse()
{
    _HEAPINFO entry{};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
}

class PictureCorpus : public testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        RegisterClass(TPictureHolder::StaticClassInfo());
    }
    void TearDown() override
    {
        UnRegisterClass(TPictureHolder::StaticClassInfo());
        CoUninitialize();
    }

    // Reads the stream into holder; false when the reader refused it.
    static bool ReadInto(TPictureHolder& holder, const TBytes& bytes)
    {
        TMemoryStream stream;
        if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.SetPosition(0);
        try {
            stream.ReadComponent(&holder);
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
};

} // namespace

// Every picture of the corpus reads as the references have it, before it is damaged.
TEST_F(PictureCorpus, TheCorpusReadsAsTheReferencesHaveIt)
{
    for (const TCorpusPicture& picture : Corpus()) {
        const TBytes data = PictureData(picture);
        const auto reference = Reference(PictureOfData(data));
        ASSERT_TRUE(reference) << picture.ClassName << " " << picture.File.size();
        TPictureHolder holder;
        ASSERT_TRUE(ReadInto(holder, HolderStream(data)));
        ASSERT_NE(holder.Picture.Graphic(), nullptr);
        EXPECT_EQ(Mismatch(*holder.Picture.Graphic(), *reference), "") << picture.ClassName;
    }
}

// A picture of a damaged stream is taken only as the references read it; refused, the picture
// that was there stays.
TEST_F(PictureCorpus, DamagedPicturesLoadAsTheReferenceHasThemOrAreRefusedAndThePictureKept)
{
    int loaded = 0, refused = 0;
    TFuzzCases(4242, 400).Run([&](uint32_t seed) {
        TMutator random(seed);
        const auto& corpus = Corpus();
        const TBytes stream = random.Mutated(HolderStream(PictureData(corpus[seed % corpus.size()])));
        TPictureHolder holder;
        holder.Picture.Bitmap().SetSize(3, 2);
        const TGraphic* before = holder.Picture.Graphic();
        ReadInto(holder, stream);
        if (holder.Picture.Graphic() == before) {
            ++refused;
            ASSERT_EQ(holder.Picture.Width(), 3);
            return;
        }
        ++loaded;
        const auto data = PictureDataOfStream(stream);
        ASSERT_TRUE(data) << "a picture taken from a stream without one";
        const auto picture = PictureOfData(*data);
        const auto reference = Reference(picture);
        if (!holder.Picture.Graphic()) {   // no class name: an empty picture
            EXPECT_EQ(data->at(0), 0);
            return;
        }
        ASSERT_TRUE(reference) << "loaded what the reference refuses";
        const bool subsampled = picture->ClassName == "TJPEGImage" && ChromaSubsampled(picture->File);
        EXPECT_EQ(Mismatch(*holder.Picture.Graphic(), *reference, subsampled ? 2 : 0), "");
    });
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// A header that claims 60000 x 60000 pixels is refused before its bitmap is made, and neither
// that nor damage met halfway through the rows keeps any of the decoder's memory.
TEST_F(PictureCorpus, RefusedJpegPicturesGiveBackTheDecodersMemory)
{
    TBytes huge = JpegFile(24, 16, 3, false, false, 0);
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {   // SOF0: length, precision, height, width
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    TBytes cut = JpegFile(640, 480, 3, false, false, 0);
    cut.resize(cut.size() / 2);
    TJPEGImage image;
    const size_t before = HeapInUse();
    for (int i = 0; i < 40; ++i) {
        EXPECT_THROW(image.LoadFromMemory(huge.data(), huge.size()), EInvalidGraphic);
        EXPECT_THROW(image.LoadFromMemory(cut.data(), cut.size()), EInvalidGraphic);
    }
    EXPECT_LT(HeapInUse(), before + 64 * 1024);
    EXPECT_TRUE(image.Empty());
}
