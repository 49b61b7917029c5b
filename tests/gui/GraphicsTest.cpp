/*
 * Checks colours, fonts, canvases, bitmaps, pictures, JPEGs and icons, mostly by drawing into
 * bitmaps in memory and reading the pixels back. PixelOf reads the rows directly and therefore
 * needs a 32-bit bitmap. JPEG data is compressed in memory from known colours, and only the bitmap
 * loading test writes a file. Several tests rely on a new bitmap starting out white.
 */
#include "Graphics.h"
#include "Jpeg.h"
#include "JpegFiles.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Colour of a pixel of a 32-bit bitmap, read from its bits.
TColor PixelOf(TBitmap& b, int x, int y)
{
    // Each pixel takes four bytes in the order blue, green, red and one unused, while RGB wants
    // red first.
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 4 * x;
    return RGB(p[2], p[1], p[0]);
}

TEST(Colors, SystemColorsResolveThroughGetSysColor)
{
    EXPECT_EQ(ColorToRGB(clWindow), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(ColorToRGB(clHighlight), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(ColorToRGB(clGradientActiveCaption), GetSysColor(COLOR_GRADIENTACTIVECAPTION));
    // Plain colours pass through unchanged; red is the lowest byte.
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToRGB(0x7B9241), 0x7B9241u);
}

TEST(Font, SizeAndHeightFollowTheScreenResolution)
{
    TFont font;
    font.SetSize(10);
    // A negative height means the height of the characters without the leading. At 96 pixels per
    // inch, size 10 gives -13, and 13 * 72 / 96 = 9.75 rounds back to 10.
    EXPECT_EQ(font.Height(), -MulDiv(10, TFont::PixelsPerInch(), 72));
    EXPECT_EQ(font.Size(), 10);
    font.SetHeight(-16);
    EXPECT_EQ(font.Size(), MulDiv(16, 72, TFont::PixelsPerInch()));
}

TEST(Font, HandleCarriesTheAttributesAndChangesAreReported)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&] { ++changes; };
    font.SetName("Arial");
    font.SetStyle({fsBold, fsItalic, fsStrikeOut});
    font.SetHeight(-20);
    font.SetHeight(-20);   // no change
    // Name, style and the first height make three reports; setting the same height again makes
    // none.
    EXPECT_EQ(changes, 3);

    LOGFONTA lf{};
    // Reads the attributes back from the GDI font itself, so the check covers what is really
    // selected for drawing and not just the fields of the object.
    ASSERT_TRUE(GetObjectA(font.Handle(), sizeof(lf), &lf));
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfHeight, -20);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_TRUE(lf.lfStrikeOut);
    EXPECT_FALSE(lf.lfUnderline);

    TFont copy;
    copy.Assign(font);
    EXPECT_TRUE(copy.SameAs(font));
    TFont fromHandle;
    fromHandle.SetHandle(font.Handle());
    EXPECT_EQ(fromHandle.Name(), "Arial");
    EXPECT_EQ(fromHandle.Style(), (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
}

TEST(Canvas, FillsOutlinesAndClearStyles)
{
    TBitmap b(20, 20, pf32bit);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clRed);
    // The right and bottom edges are not filled, so a rectangle up to 20 ends at pixel 19.
    c.FillRect(RECT{0, 0, 20, 20});
    EXPECT_EQ(PixelOf(b, 5, 5), clRed);
    EXPECT_EQ(c.Pixel(19, 19), clRed);

    c.Pen().SetColor(clBlue);
    c.Brush().SetStyle(bsClear);
    c.Rectangle(2, 2, 10, 10);
    EXPECT_EQ(PixelOf(b, 2, 2), clBlue);
    // The rectangle stops short of 10, so its right outline lies at x = 9.
    EXPECT_EQ(PixelOf(b, 9, 5), clBlue);
    EXPECT_EQ(PixelOf(b, 5, 5), clRed) << "a clear brush leaves the inside";

    c.Pen().SetStyle(psClear);
    // Setting a colour is enough to make the clear brush fill again; no style is set here.
    c.Brush().SetColor(clLime);
    c.Rectangle(12, 12, 18, 18);
    EXPECT_EQ(PixelOf(b, 12, 12), clLime) << "no outline with a clear pen";

    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(clBlack);
    c.MoveTo(0, 19);
    // The line leaves out its end point, yet the pen position moves there.
    c.LineTo(10, 19);
    EXPECT_EQ(PixelOf(b, 5, 19), clBlack);
    EXPECT_EQ(c.PenPos().x, 10);

    // The slanted side runs where x + (y - 10) = 8. The point (2, 12) gives 4 and so lies inside.
    const POINT triangle[] = {{0, 10}, {8, 10}, {0, 18}};
    c.Brush().SetColor(clYellow);
    c.Polygon(triangle, 3);
    EXPECT_EQ(PixelOf(b, 2, 12), clYellow);
}

TEST(Canvas, TextIsMeasuredAndDrawnInTheFontColour)
{
    TBitmap b(100, 30, pf32bit);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clWhite);
    c.FillRect(RECT{0, 0, 100, 30});
    c.Font().SetColor(clRed);
    c.Font().SetSize(12);
    const SIZE wide = c.TextExtent("WWWW");
    EXPECT_GT(wide.cx, c.TextExtent("W").cx);
    EXPECT_GT(wide.cy, 10);
    // The narrow and wide overloads must measure the same text alike.
    EXPECT_EQ(c.TextExtent(std::wstring(L"WWWW")).cx, wide.cx);
    // With a clear brush the text leaves the white between the letters alone.
    c.Brush().SetStyle(bsClear);
    c.TextOut(2, 2, "WWWW");
    int red = 0;
    // Counts only pure red. Smoothed edges are blends and do not match, which is why the limit
    // below is low.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) red += PixelOf(b, x, y) == clRed;
    EXPECT_GT(red, 20);
    EXPECT_EQ(PixelOf(b, 99, 29), clWhite);
}

TEST(Bitmap, ResizingAndFormatChangesKeepThePixels)
{
    TBitmap b(4, 4, pfDevice);
    b.Canvas().Brush().SetColor(clTeal);
    b.Canvas().FillRect(RECT{0, 0, 4, 4});
    // The pixels are converted, not dropped; PixelOf can read them only from here on.
    b.SetPixelFormat(pf32bit);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(PixelOf(b, 3, 3), clTeal);
    b.SetSize(8, 6);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 6);
    EXPECT_EQ(PixelOf(b, 1, 1), clTeal);
    EXPECT_EQ(PixelOf(b, 7, 5), clWhite) << "new area is white";
    // Six rows are numbered 0 to 5, so 6 is the first one out of range.
    EXPECT_THROW(b.ScanLine(6), EInvalidGraphicOperation);

    TBitmap copy;
    copy.Assign(b);
    copy.Canvas().SetPixel(1, 1, clRed);
    EXPECT_EQ(PixelOf(copy, 1, 1), clRed);
    EXPECT_EQ(PixelOf(b, 1, 1), clTeal) << "a copy owns its pixels";

    // A bitmap without area holds no GDI handle at all.
    b.SetSize(0, 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Handle(), nullptr);
}

TEST(Bitmap, TakeFromMovesThePixelsAndLeavesTheSourceEmpty)
{
    TBitmap source(6, 5, pf32bit);
    source.Canvas().Brush().SetColor(clTeal);
    source.Canvas().FillRect(RECT{0, 0, 6, 5});
    source.Canvas().SetPixel(5, 4, clRed);   // the source's context holds its bitmap now
    source.SetTransparentColor(clRed);
    source.SetTransparent(true);
    // Noted before the move, since the source gives its handle up.
    const HBITMAP pixels = source.Handle();
    // The target starts with another size, format and colour, all of which must give way to those
    // of the source.
    TBitmap target(2, 2, pfDevice);
    target.Canvas().Brush().SetColor(clBlue);
    target.Canvas().FillRect(RECT{0, 0, 2, 2});
    target.TakeFrom(source);
    EXPECT_EQ(target.Handle(), pixels) << "the same pixels, not a copy";
    EXPECT_EQ(target.Width(), 6);
    EXPECT_EQ(target.Height(), 5);
    EXPECT_EQ(target.PixelFormat(), pf32bit);
    EXPECT_EQ(PixelOf(target, 0, 0), clTeal);
    EXPECT_EQ(PixelOf(target, 5, 4), clRed);
    EXPECT_TRUE(target.Transparent());
    EXPECT_EQ(target.TransparentColor(), clRed);
    EXPECT_TRUE(source.Empty());
    EXPECT_EQ(source.Handle(), nullptr);
    // Both go on as bitmaps of their own.
    source.SetSize(3, 3);
    // The emptied source can be sized again, and its new pixels do not touch those now held by the
    // target.
    EXPECT_EQ(PixelOf(source, 1, 1), clWhite);
    EXPECT_EQ(PixelOf(target, 1, 1), clTeal);
}

TEST(Bitmap, TransparentDrawingSkipsTheBackgroundColour)
{
    TBitmap sprite(10, 10, pf32bit);
    sprite.Canvas().Brush().SetColor(clFuchsia);
    sprite.Canvas().FillRect(RECT{0, 0, 10, 10});
    sprite.Canvas().Brush().SetColor(clNavy);
    sprite.Canvas().FillRect(RECT{3, 3, 7, 7});
    sprite.SetTransparent(true);
    // No transparent colour was set, so it is taken from the picture itself.
    EXPECT_EQ(sprite.TransparentColor(), clFuchsia);

    TBitmap target(10, 10, pf32bit);
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(RECT{0, 0, 10, 10});
    target.Canvas().Draw(0, 0, sprite);
    EXPECT_EQ(PixelOf(target, 0, 0), clWhite);
    EXPECT_EQ(PixelOf(target, 5, 5), clNavy);

    // The mask is set where the transparent colour is.
    HBITMAP mask = sprite.MaskHandle();
    ASSERT_NE(mask, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    // White stands for the transparent places and black for the places that are drawn.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    // The mask must leave the context before the context is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
}

TEST(Bitmap, StretchDrawScalesToTheRectangle)
{
    TBitmap small(2, 2, pf32bit);
    small.Canvas().Brush().SetColor(clGreen);
    small.Canvas().FillRect(RECT{0, 0, 2, 2});
    TBitmap big(20, 20, pf32bit);
    // The 2x2 picture fills pixels 0 to 9 each way, so (10, 10) is the first one left white.
    big.Canvas().StretchDraw(RECT{0, 0, 10, 10}, small);
    EXPECT_EQ(PixelOf(big, 9, 9), clGreen);
    EXPECT_EQ(PixelOf(big, 10, 10), clWhite);
}

TEST(Bitmap, LoadFromFileReadsABitmapAndRejectsOthers)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // GetTempPathA ends the path with a backslash, so the name can follow directly.
    const std::string bmp = std::string(dir) + "gfx_test.bmp";
    {   // a 2x2 24-bit file, stored bottom-up: top row red, blue; bottom row white, black
        // A row of two pixels is 6 bytes, padded to a multiple of four: 8. Two rows make the 16
        // given as the image size.
        BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 16, 0, 0, 0, 0};
        const uint8_t pixels[] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
        BITMAPFILEHEADER file{0x4D42, sizeof(BITMAPFILEHEADER) + sizeof(info) + sizeof(pixels), 0, 0,
                              sizeof(BITMAPFILEHEADER) + sizeof(info)};
        FILE* f = fopen(bmp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(&file, sizeof(file), 1, f);
        fwrite(&info, sizeof(info), 1, f);
        fwrite(pixels, sizeof(pixels), 1, f);
        fclose(f);
    }
    TBitmap b;
    b.LoadFromFile(bmp);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(b.Canvas().Pixel(1, 0), clBlue);
    EXPECT_EQ(b.Canvas().Pixel(1, 1), clBlack);
    // Row 0 is the top row, although the file stores the bottom row first.
    const auto* top = static_cast<const uint8_t*>(b.ScanLine(0));
    EXPECT_EQ(top[2], 0xFF);
    EXPECT_EQ(top[3], 0xFF) << "blue of the second pixel";
    const auto* bottom = static_cast<const uint8_t*>(b.ScanLine(1));
    EXPECT_EQ(bottom[0], 0xFF);

    TPicture picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    picture.LoadFromFile(bmp);
    EXPECT_TRUE(picture.HasBitmap());
    EXPECT_EQ(picture.Width(), 2);
    EXPECT_GT(changes, 0);
    DeleteFileA(bmp.c_str());

    // The file has just been deleted, so the same path now fails to open.
    EXPECT_THROW(b.LoadFromFile(bmp), EFOpenError);
    // The test makes no such file, yet the error is about the format: the name is refused before
    // anything is opened.
    EXPECT_THROW(picture.LoadFromFile("x.gif"), EInvalidGraphic);
}

// One plain colour at quality 100 keeps the compression loss within the tolerance of 3 used below.
// This function hides the global EncodeJpeg inside the namespace; the inner call still finds that
// one because its argument type, TJpegShape, is global.
std::vector<uint8_t> EncodeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    return EncodeJpeg(TJpegShape{.Width = w, .Height = h, .Quality = 100},
                      [&](int, int, int c) { return c == 0 ? r : c == 1 ? g : b; });
}

TEST(Jpeg, DecodesThePixelsAndRejectsBrokenFiles)
{
    const auto bytes = EncodeJpeg(24, 16, 200, 40, 10);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(jpeg.Width(), 24);
    EXPECT_EQ(jpeg.Height(), 16);
    const TColor c = PixelOf(jpeg.Bitmap(), 12, 8);
    EXPECT_NEAR(GetRValue(c), 200, 3);
    EXPECT_NEAR(GetGValue(c), 40, 3);
    EXPECT_NEAR(GetBValue(c), 10, 3);

    TBitmap target(30, 20, pf32bit);
    target.Canvas().Draw(0, 0, jpeg);
    EXPECT_NEAR(GetRValue(PixelOf(target, 5, 5)), 200, 3);

    // Begins with the JPEG start marker, so a check of the first two bytes alone would let it
    // through.
    const uint8_t garbage[] = {0xFF, 0xD8, 0x00, 0x11, 0x22, 0x33};
    EXPECT_THROW(jpeg.LoadFromMemory(garbage, sizeof(garbage)), EInvalidGraphic);
    EXPECT_THROW(jpeg.LoadFromMemory(bytes.data(), 0), EInvalidGraphic);
    EXPECT_EQ(jpeg.Width(), 24) << "a failed load keeps the picture";
}

TEST(Jpeg, IsStoredAsTheFileItWasLoadedFrom)
{
    const auto bytes = EncodeJpeg(8, 6, 10, 200, 30);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes.data(), bytes.size());
    TMemoryStream stream;
    jpeg.Clone()->WriteData(stream);
    // Four bytes come before the file. The rest must match byte for byte, which compressing the
    // picture again would not ensure.
    ASSERT_EQ(stream.Size(), static_cast<int64_t>(4 + bytes.size()));
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(stream.Memory()) + 4, bytes.data(), bytes.size()), 0);
    // Writing left the position at the end, so reading needs it moved back.
    stream.SetPosition(0);
    TJPEGImage copy;
    copy.ReadData(stream);
    EXPECT_EQ(copy.Width(), 8);
    EXPECT_NEAR(GetGValue(PixelOf(copy.Bitmap(), 4, 3)), 200, 3);
}

// A progressive file that ends (with its end marker) after its first scan, or before its last,
// is one whose missing coefficients libjpeg would make up: refused, the picture kept.
TEST(Jpeg, AProgressivePictureWithoutItsLastScansIsRefused)
{
    const auto whole = EncodeJpeg(TJpegShape{.Width = 24, .Height = 16, .Progressive = true},
                                  [](int x, int y, int c) { return static_cast<uint8_t>(c == 0 ? x * 10 : c == 1 ? y * 15 : 90); });
    std::vector<size_t> scans;
    // Notes where each scan begins. Inside compressed data an FF byte is followed by 00 or a
    // restart marker, so it cannot pass for a start of scan.
    for (size_t i = 0; i + 1 < whole.size(); ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA) scans.push_back(i);
    // With at least three scans, the two cuts below differ: one keeps only the first scan, the
    // other all but the last.
    ASSERT_GT(scans.size(), 2u);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(whole.data(), whole.size());
    ASSERT_EQ(jpeg.Width(), 24);
    for (const size_t end : {scans[1], scans.back()}) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(end));
        // The end marker makes the cut file look finished, so it must be refused for its missing
        // scans and not for a sudden end.
        cut.insert(cut.end(), {0xFF, 0xD9});
        EXPECT_THROW(jpeg.LoadFromMemory(cut.data(), cut.size()), EInvalidGraphic) << end << " of " << whole.size();
        EXPECT_EQ(jpeg.Width(), 24);
    }
}

TEST(Icon, KeepsACopyOfASharedIconAndDrawsIt)
{
    TIcon icon;
    // A system icon is shared and must not be destroyed by its user.
    icon.SetHandle(LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WARNING)));
    ASSERT_FALSE(icon.Empty());
    EXPECT_EQ(icon.Width(), GetSystemMetrics(SM_CXICON));
    TBitmap target(40, 40, pf32bit);
    target.Canvas().Draw(0, 0, icon);
    int changed = 0;
    // The target was never painted and is white, so any other pixel comes from the icon. The limit
    // of 50 does not depend on the exact look of the icon.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) changed += PixelOf(target, x, y) != clWhite;
    EXPECT_GT(changed, 50);
}

} // namespace
