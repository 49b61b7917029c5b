// Bitmaps as pictures store them: a size and a BMP file, written and read back pixel for pixel,
// files of other layouts read, and damaged or short data refused with the bitmap left as it was.
#include "Graphics.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Colours are 0x00BBGGRR, so the first is red. 0x123456 has three different bytes, which shows up
// swapped channels.
constexpr TColor Colors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xFFFFFF, 0x000000};

// Steps through the six colours by one per column and by two per row: pixel (0, 0) gets index 0,
// (1, 0) index 1 and (0, 1) index 2. Any three neighbouring rows differ, so exchanged rows are
// noticed.
void Paint(TBitmap& bitmap)
{
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) bitmap.Canvas().SetPixel(x, y, Colors[(x + 2 * y) % 6]);
}

std::vector<uint8_t> DataOf(TBitmap& bitmap)
{
    TMemoryStream stream;
    bitmap.WriteData(stream);
    // The bytes are copied out because the stream's memory goes away with the stream on return.
    std::vector<uint8_t> data(static_cast<size_t>(stream.Size()));
    std::memcpy(data.data(), stream.Memory(), data.size());
    return data;
}

// Reads data into bitmap; the stream must be used up exactly.
void Read(TBitmap& bitmap, const std::vector<uint8_t>& data)
{
    TMemoryStream stream;
    if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    // Writing left the position at the end, and ReadData reads from the current position on.
    stream.SetPosition(0);
    bitmap.ReadData(stream);
    EXPECT_EQ(stream.Position(), stream.Size());
}

// Overwrites bytes in place, in the machine's byte order, which on Windows is the little-endian
// order of BMP files. The caller keeps offset + sizeof(T) within the data.
template <class T>
void Put(std::vector<uint8_t>& data, size_t offset, T value)
{
    std::memcpy(data.data() + offset, &value, sizeof(T));
}

// The offsets in the data: the 4-byte size, then the file header and the information header.
constexpr size_t FileStart = 4, InfoStart = FileStart + 14;

TEST(PictureData, BitmapsOfEachFormatReadBackPixelForPixel)
{
    for (const TPixelFormat format : {pf24bit, pf32bit, pfDevice}) {
        // Seven pixels of 24 bits take 21 bytes, which a BMP row pads to 24, so the row padding is
        // tested as well.
        TBitmap source(7, 3, format);
        Paint(source);
        TBitmap copy;
        Read(copy, DataOf(source));
        ASSERT_EQ(copy.Width(), 7);
        ASSERT_EQ(copy.Height(), 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 7; ++x)
                EXPECT_EQ(copy.Canvas().Pixel(x, y), Colors[(x + 2 * y) % 6]) << static_cast<int>(format) << " " << x << "," << y;
    }
    // Ten one-bit pixels reach into a second byte of each row. Only pixel (3, 1) is set to black;
    // its neighbour is expected to be white from the start.
    TBitmap mono(10, 2, pf1bit);
    mono.Canvas().SetPixel(3, 1, clBlack);
    TBitmap copy;
    Read(copy, DataOf(mono));
    EXPECT_EQ(copy.PixelFormat(), pf1bit);
    EXPECT_EQ(copy.Canvas().Pixel(3, 1), 0);
    EXPECT_EQ(copy.Canvas().Pixel(4, 1), 0xFFFFFF);

    TBitmap empty;
    const std::vector<uint8_t> none = DataOf(empty);
    EXPECT_EQ(none, std::vector<uint8_t>(4, 0)) << "an empty bitmap is a size of 0";
    // The copy still holds the 10 x 2 bitmap, so a size of 0 has to clear it and not just read
    // nothing.
    Read(copy, none);
    EXPECT_TRUE(copy.Empty());
}

// A 2 x 2 file of 8 bits per pixel with a palette of three colours, rows top-down.
std::vector<uint8_t> PaletteFile()
{
    // The parts are the size, the two headers, three palette entries and two rows padded to 4
    // bytes: 78 bytes, of which the size field counts 74.
    std::vector<uint8_t> data(4 + 14 + 40 + 3 * 4 + 2 * 4);
    Put<uint32_t>(data, 0, static_cast<uint32_t>(data.size() - 4));
    Put<uint16_t>(data, FileStart, 0x4D42);
    Put<uint32_t>(data, FileStart + 2, static_cast<uint32_t>(data.size() - 4));
    // The pixel offset counts from the file's start, not from the size before it: 66 here.
    Put<uint32_t>(data, FileStart + 10, 14 + 40 + 12);
    // The negative height marks the rows as top-down, and the 3 near the end is the number of
    // palette entries in use.
    BITMAPINFOHEADER header{40, 2, -2, 1, 8, BI_RGB, 0, 0, 0, 3, 0};
    Put(data, InfoStart, header);
    // An RGBQUAD is ordered blue, green, red, so these entries are red, green and blue, or
    // 0x0000FF, 0x00FF00 and 0xFF0000 as TColor.
    const RGBQUAD palette[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    std::memcpy(data.data() + InfoStart + 40, palette, sizeof(palette));
    // Each row is two indexes and two bytes of padding: red and green above, blue twice below.
    const uint8_t rows[8] = {0, 1, 0, 0, 2, 2, 0, 0};
    std::memcpy(data.data() + InfoStart + 40 + 12, rows, sizeof(rows));
    return data;
}

TEST(PictureData, PaletteFilesWithTopDownRowsAreRead)
{
    TBitmap bitmap;
    Read(bitmap, PaletteFile());
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), 0x0000FF);
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), 0x00FF00);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 1), 0xFF0000);
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 1), 0xFF0000);
}

// A one-bit file of two colours that are not black and white keeps its colours.
TEST(PictureData, TwoColourFilesKeepTheirColours)
{
    std::vector<uint8_t> data(4 + 14 + 40 + 2 * 4 + 4);
    Put<uint32_t>(data, 0, static_cast<uint32_t>(data.size() - 4));
    Put<uint16_t>(data, FileStart, 0x4D42);
    // The file size at FileStart + 2 stays 0 in this file, and the read is still expected to
    // succeed.
    Put<uint32_t>(data, FileStart + 10, 14 + 40 + 8);
    Put(data, InfoStart, BITMAPINFOHEADER{40, 3, 1, 1, 1, BI_RGB, 0, 0, 0, 2, 0});
    // Blue 0x10, green 0x80 and red 0xFF make the TColor 0x1080FF; the next entry makes 0xFF2000
    // in the same way.
    Put(data, InfoStart + 40, RGBQUAD{0x10, 0x80, 0xFF, 0});
    Put(data, InfoStart + 44, RGBQUAD{0xFF, 0x20, 0x00, 0});
    // The highest bit is the leftmost pixel, so 0x40 starts with the bits 010.
    data[InfoStart + 48] = 0x40;   // pixels 0, 1, 0
    TBitmap bitmap;
    Read(bitmap, data);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), 0x1080FF);
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), 0xFF2000);
    EXPECT_EQ(bitmap.Canvas().Pixel(2, 0), 0x1080FF);
}

TEST(PictureData, DamagedFilesAreRefusedAndTheBitmapKept)
{
    TBitmap small(4, 4, pf24bit);
    Paint(small);
    const std::vector<uint8_t> valid = DataOf(small);
    // The palette cases need an indexed file. 257 colours are more than 8 bits can select, 256
    // entries would end at 54 + 1024 = 1078 although the pixels start at 66, and index 3 is one
    // past the three entries.
    const std::vector<uint8_t> palette = PaletteFile();
    struct TCase {
        const char* Name;
        // A reference, so the base vectors must outlive the cases; the loop damages a copy and
        // leaves them whole for the next case.
        const std::vector<uint8_t>& Base;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    // Offsets from InfoStart are those of BITMAPINFOHEADER: 4 width, 8 height, 12 planes, 14 bits
    // per pixel, 16 compression, 32 colours used. FileStart + 10 is the offset of the pixels.
    const TCase cases[] = {
        {"signature", valid, [](auto& d) { d[FileStart] = 'X'; }},
        {"header size beyond the file", valid, [](auto& d) { Put<uint32_t>(d, InfoStart, 0x7FFFFFF0); }},
        {"header size too small", valid, [](auto& d) { Put<uint32_t>(d, InfoStart, 12); }},
        {"width 0", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 4, 0); }},
        {"negative width", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 4, -4); }},
        {"height 0", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 8, 0); }},
        {"more rows than bytes", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 8, 5); }},
        {"huge width", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 4, 0x7FFFFFFF); }},
        {"huge height", valid, [](auto& d) { Put<int32_t>(d, InfoStart + 8, INT32_MIN); }},
        {"width times height past 64 bits", valid, [](auto& d) {
             // Rows of 4 * (2^31 - 1) bytes times 2^31 - 1 rows come to just under 2^64, which as
             // a signed 64-bit number is negative and would pass a plain "not more than the file"
             // check.
             Put<int32_t>(d, InfoStart + 4, 0x7FFFFFFF);
             Put<int32_t>(d, InfoStart + 8, -0x7FFFFFFF);
             Put<uint16_t>(d, InfoStart + 14, 32);
         }},
        {"two planes", valid, [](auto& d) { Put<uint16_t>(d, InfoStart + 12, 2); }},
        {"7 bits per pixel", valid, [](auto& d) { Put<uint16_t>(d, InfoStart + 14, 7); }},
        {"run-length coding", valid, [](auto& d) { Put<uint32_t>(d, InfoStart + 16, BI_RLE8); }},
        {"bit fields on 24 bits", valid, [](auto& d) { Put<uint32_t>(d, InfoStart + 16, BI_BITFIELDS); }},
        {"pixels beyond the file", valid, [](auto& d) { Put<uint32_t>(d, FileStart + 10, 0xFFFFFF00); }},
        {"pixels inside the header", valid, [](auto& d) { Put<uint32_t>(d, FileStart + 10, 20); }},
        {"palette larger than the format's", palette, [](auto& d) { Put<uint32_t>(d, InfoStart + 32, 257); }},
        {"palette beyond the pixels", palette, [](auto& d) { Put<uint32_t>(d, InfoStart + 32, 256); }},
        {"a colour the palette does not have", palette, [](auto& d) { d[InfoStart + 40 + 12 + 4] = 3; }},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> data = c.Base;
        c.Damage(data);
        // Differs in size from both base files and has one marked pixel, so a bitmap changed
        // before the refusal would be noticed.
        TBitmap bitmap(2, 1, pf32bit);
        bitmap.Canvas().SetPixel(1, 0, 0x123456);
        TMemoryStream stream;
        stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
        stream.SetPosition(0);
        EXPECT_THROW(bitmap.ReadData(stream), EInvalidGraphic) << c.Name;
        EXPECT_EQ(bitmap.Width(), 2) << c.Name;
        EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), 0x123456) << c.Name;
    }
}

TEST(PictureData, ShortDataIsRefused)
{
    TBitmap small(3, 2, pf24bit);
    Paint(small);
    const std::vector<uint8_t> valid = DataOf(small);
    // Tries each cut from no bytes at all to one byte short of the whole.
    for (size_t length = 0; length < valid.size(); ++length) {
        // The stream ends early, or the size says that the file is all there but it is cut.
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(length));
        TBitmap bitmap;
        // The size is itself cut, or promises more bytes than follow, so the stream runs out: a
        // stream error, not a graphic error.
        EXPECT_THROW(Read(bitmap, cut), EStreamError) << length;
        if (length < 4) continue;
        // Now the size matches what is left, so the stream suffices and the file itself is too
        // short. For a length of 30 the size becomes 26, less than the 54 bytes of the headers.
        Put<uint32_t>(cut, 0, static_cast<uint32_t>(length - 4));
        if (length == 4) continue;   // a size of 0: an empty bitmap
        EXPECT_THROW(Read(bitmap, cut), EInvalidGraphic) << length;
        EXPECT_TRUE(bitmap.Empty()) << length;
    }
}

} // namespace
