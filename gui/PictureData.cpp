// Pictures in component streams: the picture's "Data" property and the data of each graphic
// class inside it (a bitmap as a BMP file, a JPEG image as the file it was loaded from).
#include "Filer.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "RTLConsts.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t BmpSignature = 0x4D42;   // "BM"
constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint32_t MasksSize = 3 * sizeof(uint32_t);

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

template <class T>
T ReadAt(const std::vector<uint8_t>& data, size_t offset)
{
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

template <class T>
void Append(std::vector<uint8_t>& data, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    data.insert(data.end(), bytes, bytes + sizeof(T));
}

int64_t RowBytes(int64_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Do the pixels of a palette format name only colours the palette has?
bool IndexesWithin(const uint8_t* pixels, uint64_t rowBytes, uint64_t rows, int32_t width, int32_t bits, uint32_t colors)
{
    if (bits > 8 || colors >= 1u << bits) return true;
    for (uint64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
            const uint32_t index = pixels[y * rowBytes + bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            if (index >= colors) return false;
        }
    return true;
}

// A DIB section made from a BMP file in memory. Every size and offset in the headers is checked
// against the file's length before anything is copied, so a corrupted file is refused.
HBITMAP DibFromBmpFile(const std::vector<uint8_t>& file)
{
    if (file.size() < FileHeaderSize + InfoHeaderSize || ReadAt<uint16_t>(file, 0) != BmpSignature) InvalidBitmap();
    const uint32_t pixelOffset = ReadAt<uint32_t>(file, 10);
    BITMAPINFOHEADER header = ReadAt<BITMAPINFOHEADER>(file, FileHeaderSize);
    const bool bitfields = header.biCompression == BI_BITFIELDS;
    const int32_t bits = header.biBitCount;
    if (header.biSize < InfoHeaderSize || header.biSize > file.size() - FileHeaderSize || header.biPlanes != 1 ||
        header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        InvalidBitmap();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) InvalidBitmap();
    if (header.biCompression != BI_RGB && !(bitfields && (bits == 16 || bits == 32))) InvalidBitmap();
    // Only palette formats have a colour table that the pixels use.
    const uint32_t maxColors = bits <= 8 ? 1u << bits : 0;
    if (bits <= 8 && header.biClrUsed > maxColors) InvalidBitmap();
    const uint32_t colors = bits > 8 ? 0 : header.biClrUsed == 0 ? maxColors : header.biClrUsed;

    // The masks of bit fields follow the basic header, in the file and in the DIB's description
    // alike (the larger headers hold them at that place); the palette follows the whole header.
    const uint64_t headerEnd = FileHeaderSize + uint64_t{header.biSize};
    const uint64_t paletteStart = headerEnd + (bitfields && header.biSize == InfoHeaderSize ? MasksSize : 0);
    const uint64_t paletteEnd = paletteStart + uint64_t{colors} * sizeof(RGBQUAD);
    if (paletteEnd > file.size() || pixelOffset < paletteEnd || pixelOffset > file.size()) InvalidBitmap();
    // Rows against the bytes there are, by division: the product of a width and a height from
    // the header may not fit 64 bits.
    const uint64_t rowBytes = static_cast<uint64_t>(RowBytes(header.biWidth, bits));
    const uint64_t rows = static_cast<uint64_t>(std::abs(int64_t{header.biHeight}));
    if (rows > (file.size() - pixelOffset) / rowBytes) InvalidBitmap();
    const uint64_t imageSize = rowBytes * rows;
    if (!IndexesWithin(file.data() + pixelOffset, rowBytes, rows, header.biWidth, bits, colors)) InvalidBitmap();
    if (bitfields && FileHeaderSize + InfoHeaderSize + MasksSize > pixelOffset) InvalidBitmap();

    header.biSize = InfoHeaderSize;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    header.biClrUsed = colors;
    std::vector<uint8_t> info;
    Append(info, header);
    const size_t masksAt = FileHeaderSize + InfoHeaderSize;
    if (bitfields) info.insert(info.end(), file.begin() + masksAt, file.begin() + masksAt + MasksSize);
    info.insert(info.end(), file.begin() + static_cast<ptrdiff_t>(paletteStart),
                file.begin() + static_cast<ptrdiff_t>(paletteEnd));
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &pixels,
                                   nullptr, 0);
    if (!dib) throw EOutOfResources("Out of system resources");
    std::memcpy(pixels, file.data() + pixelOffset, static_cast<size_t>(imageSize));
    return dib;
}

} // namespace

// --- Graphics ---------------------------------------------------------------------------------

void TGraphic::ReadData(TStream&) { throw EInvalidGraphicOperation("This kind of picture cannot be stored"); }

void TGraphic::WriteData(TStream&) { throw EInvalidGraphicOperation("This kind of picture cannot be stored"); }

std::vector<uint8_t> TGraphic::ReadSizedBlock(TStream& stream)
{
    uint32_t size = 0;
    stream.ReadBuffer(&size, 4);
    if (size > stream.Size() - stream.Position()) throw EReadError(SReadError);
    std::vector<uint8_t> block(size);
    if (size > 0) stream.ReadBuffer(block.data(), static_cast<int32_t>(size));
    return block;
}

void TGraphic::WriteSizedBlock(TStream& stream, const std::vector<uint8_t>& block)
{
    const auto size = static_cast<uint32_t>(block.size());
    stream.WriteBuffer(&size, 4);
    if (size > 0) stream.WriteBuffer(block.data(), static_cast<int32_t>(size));
}

void TBitmap::ReadData(TStream& stream)
{
    const std::vector<uint8_t> file = ReadSizedBlock(stream);
    if (file.empty()) {
        Recreate(0, 0, FPixelFormat);
        return;
    }
    SetHandle(DibFromBmpFile(file));
}

// Written as the bitmap is held: 1, 24 or 32 bits per pixel, rows bottom-up as in BMP files.
void TBitmap::WriteData(TStream& stream)
{
    std::vector<uint8_t> file;
    if (!Empty()) {
        const int32_t bits = FPixelFormat == pf1bit ? 1 : FPixelFormat == pf24bit ? 24 : 32;
        const uint32_t colors = bits == 1 ? 2 : 0;
        const auto imageSize = static_cast<uint32_t>(RowBytes(FWidth, bits) * FHeight);
        struct {
            BITMAPINFOHEADER Header;
            RGBQUAD Colors[2];
        } info{};
        info.Header = {InfoHeaderSize, FWidth, FHeight, 1, static_cast<WORD>(bits), BI_RGB, imageSize, 0, 0, colors, 0};
        std::vector<uint8_t> pixels(imageSize);
        TScreenDC screen;
        if (GetDIBits(screen, Handle(), 0, static_cast<UINT>(FHeight), pixels.data(),
                      reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != FHeight)
            throw EInvalidGraphicOperation("Bitmap image is not valid");
        const uint32_t pixelOffset = FileHeaderSize + InfoHeaderSize + colors * sizeof(RGBQUAD);
        Append(file, BmpSignature);
        Append(file, pixelOffset + imageSize);
        Append(file, uint32_t{0});
        Append(file, pixelOffset);
        Append(file, info.Header);
        for (uint32_t i = 0; i < colors; ++i) Append(file, info.Colors[i]);
        file.insert(file.end(), pixels.begin(), pixels.end());
    }
    WriteSizedBlock(stream, file);
}

void TJPEGImage::ReadData(TStream& stream)
{
    const std::vector<uint8_t> file = ReadSizedBlock(stream);
    LoadFromMemory(file.data(), file.size());
}

void TJPEGImage::WriteData(TStream& stream) { WriteSizedBlock(stream, FData); }

// --- The picture ------------------------------------------------------------------------------

void TPicture::DefineProperties(TFiler* filer)
{
    filer->DefineBinaryProperty(
        "Data", [this](TStream* stream) { ReadData(*stream); }, [this](TStream* stream) { WriteData(*stream); },
        FGraphic && !FGraphic->Empty());
}

void TPicture::ReadData(TStream& stream)
{
    uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string className(length, '\0');
    if (length > 0) stream.ReadBuffer(className.data(), length);
    std::unique_ptr<TGraphic> graphic;
    if (className == "TBitmap") graphic = std::make_unique<TBitmap>();
    else if (className == "TJPEGImage") graphic = std::make_unique<TJPEGImage>();
    else if (className == "TIcon") graphic = std::make_unique<TIcon>();
    else if (!className.empty()) throw EInvalidGraphic("Unknown picture format (" + className + ")");
    if (graphic) graphic->ReadData(stream);
    Take(std::move(graphic));
}

void TPicture::WriteData(TStream& stream)
{
    const TGraphic* graphic = FGraphic.get();
    const std::string className = dynamic_cast<const TBitmap*>(graphic)      ? "TBitmap"
                                  : dynamic_cast<const TJPEGImage*>(graphic) ? "TJPEGImage"
                                                                             : "TIcon";
    const auto length = static_cast<uint8_t>(className.size());
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(className.data(), length);
    FGraphic->WriteData(stream);
}
