/*
 * Paints the program's pictures on bitmap canvases, and decodes the one picture that is a JPEG
 * compiled into the program. Later shapes cover earlier ones, so the order of calls matters:
 * background, traces, legs, package, then marks and text. The helpers draw on a canvas passed in
 * and leave its pen, brush and font changed, so each step sets the colours it depends on, and text
 * code puts the brush back to solid afterwards. Banner and strip share the gradient, the bolt and
 * the palette below; warning sign and navigation images use fuchsia as the colour that turns
 * transparent.
 */
#include "Artwork.h"

#include "Jpeg.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr TColor Navy = RGB(10, 28, 56);
constexpr TColor Teal = RGB(12, 84, 96);
constexpr TColor Trace = RGB(40, 118, 122);
constexpr TColor Copper = RGB(226, 156, 58);
constexpr TColor ChipBody = RGB(36, 38, 42);
constexpr TColor ChipEdge = RGB(78, 82, 88);
constexpr TColor Pin = RGB(196, 200, 206);

// A TRIVERTEX colour channel has 16 bits with the intensity in the high byte, so 96 becomes 24576
// (0x6000). Without the shift the gradient would come out almost black.
COLOR16 Channel(int32_t value) { return static_cast<COLOR16>(value << 8); }

void VerticalGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom)
{
    std::array<TRIVERTEX, 2> v{{
        {r.left, r.top, Channel(GetRValue(top)), Channel(GetGValue(top)), Channel(GetBValue(top)), 0},
        {r.right, r.bottom, Channel(GetRValue(bottom)), Channel(GetGValue(bottom)), Channel(GetBValue(bottom)), 0},
    }};
    // The two numbers index v: the upper-left and the lower-right corner of the rectangle.
    GRADIENT_RECT rect{0, 1};
    GdiGradientFill(dc, v.data(), 2, &rect, 1, GRADIENT_FILL_RECT_V);
}

// Circuit traces: runs with a bend and a pad at the end, drawn from the chip outwards.
void DrawTraces(TCanvas& c, int32_t chipLeft, int32_t chipTop, int32_t chipRight, int32_t chipBottom, int32_t pins,
                int32_t pitch, int32_t width)
{
    c.Pen().SetColor(Trace);
    c.Pen().SetWidth(2);
    c.Brush().SetColor(Trace);
    const int32_t pad = 3;
    for (int32_t i = 0; i < pins; ++i) {
        // The same formula places the legs in DrawChip; change both together or the traces no
        // longer meet the legs. The 8 is half of the 16 pixels by which the chip is wider than its
        // pins.
        const int32_t x = chipLeft + pitch / 2 + 8 + i * pitch;
        // The bends step by 0, 9 and 18 pixels, so that neighbouring traces do not turn at the
        // same height.
        const int32_t bendUp = chipTop - 18 - (i % 3) * 9;
        const int32_t bendDown = chipBottom + 18 + ((pins - i) % 3) * 9;
        // Spreads the traces around the middle pin: with 6 pins the shifts are -33, -22, -11, 0,
        // 11 and 22. The lower half subtracts the shift and so leans the other way.
        const int32_t shift = (i - pins / 2) * 11;
        // Upwards, then aside towards the top edge.
        c.MoveTo(x, chipTop - 6);
        c.LineTo(x, bendUp);
        c.LineTo(x + shift, bendUp - 14);
        c.LineTo(x + shift, 0);
        // Downwards, then aside towards the bottom edge.
        c.MoveTo(x, chipBottom + 6);
        c.LineTo(x, bendDown);
        c.LineTo(x - shift, bendDown + 14);
        if (i % 2 == 0) {
            c.LineTo(x - shift, bendDown + 22);
            // GDI leaves out the right and bottom edge of a bounding box; the + 1 keeps the pad
            // centred on the end of its trace.
            c.Ellipse(x - shift - pad, bendDown + 22 - pad, x - shift + pad + 1, bendDown + 22 + pad + 1);
        } else {
            c.LineTo(x - shift, 400);
        }
    }
    // A bus running off to the right.
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t y = chipTop + 14 + i * 14;
        c.MoveTo(chipRight + 4, y);
        c.LineTo(width, y);
    }
    // DrawChip sets the pen's colour but not its width, so a width left at 2 would thicken its
    // outlines.
    c.Pen().SetWidth(1);
}

void DrawChip(TCanvas& c, const RECT& body, int32_t pins, int32_t pitch)
{
    // Legs first, the package over them.
    c.Pen().SetColor(Pin);
    c.Brush().SetColor(Pin);
    for (int32_t i = 0; i < pins; ++i) {
        const int32_t x = body.left + pitch / 2 + 8 + i * pitch;
        // Each leg reaches one pixel into the body, so that the package painted over it leaves no
        // gap.
        c.Rectangle(x - 3, body.top - 7, x + 4, body.top + 1);
        c.Rectangle(x - 3, body.bottom - 1, x + 4, body.bottom + 7);
    }
    c.Pen().SetColor(ChipEdge);
    c.Brush().SetColor(ChipBody);
    c.RoundRect(body.left, body.top, body.right, body.bottom, 6, 6);
    // The notch and the dot of pin 1.
    const int32_t midY = (body.top + body.bottom) / 2;
    c.Brush().SetColor(Navy);
    c.Ellipse(body.left - 7, midY - 7, body.left + 7, midY + 7);
    c.Brush().SetColor(ChipEdge);
    c.Ellipse(body.left + 10, body.bottom - 16, body.left + 18, body.bottom - 8);

    // With a solid brush the text would get a filled box behind it.
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Tahoma");
    c.Font().SetStyle({fsBold});
    // A negative height asks for the height of the characters, a positive one for that of the
    // whole cell.
    c.Font().SetHeight(-18);
    c.Font().SetColor(RGB(170, 176, 184));
    const std::string name = "AVR";
    const SIZE size = c.TextExtent(name);
    c.TextOut((body.left + body.right - size.cx) / 2, midY - size.cy / 2 - 2, name);
    c.Brush().SetStyle(bsSolid);
}

// A lightning bolt, the "volt" of the name.
void DrawBolt(TCanvas& c, int32_t x, int32_t y, int32_t h)
{
    // The corners are fractions of the height, multiplied before dividing to keep integer
    // precision. For h = 40 the width is 25, the left tip lies at (0, 22) and the bottom tip at
    // (7, 40), relative to x and y.
    const int32_t w = h * 5 / 8;
    const POINT bolt[] = {{x + w * 6 / 10, y}, {x, y + h * 11 / 20}, {x + w * 9 / 20, y + h * 11 / 20},
                          {x + w * 3 / 10, y + h}, {x + w, y + h * 2 / 5}, {x + w * 11 / 20, y + h * 2 / 5},
                          {x + w * 17 / 20, y}};
    c.Pen().SetColor(Copper);
    c.Brush().SetColor(Copper);
    c.Polygon(bolt, static_cast<int32_t>(std::size(bolt)));
}

} // namespace

void DrawBanner(TBitmap& bitmap, int32_t width, int32_t height)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    TCanvas& c = bitmap.Canvas();
    HDC dc = c.Handle();
    VerticalGradient(dc, RECT{0, 0, width, height}, Navy, Teal);

    // The chip sits in the right part, at a size that follows the banner's height.
    // A narrow banner gets a narrower chip, so that it stays clear of the name.
    const int32_t chipHeight = std::max<int32_t>(height * 2 / 5, 30);
    const int32_t pins = 6;
    // The second limit keeps the whole chip within 9/25 of the width. For a 600 x 300 banner the
    // chip is 120 high; the height would allow a pitch of 51, the width only (216 - 16) / 6 = 33,
    // so the chip becomes 214 wide and spans x = 336 to 550.
    const int32_t pitch = std::min<int32_t>(chipHeight * 3 / 7, (width * 9 / 25 - 16) / pins);
    const int32_t chipWidth = pins * pitch + 16;
    RECT body{width - chipWidth - width / 12, (height - chipHeight) / 2, 0, 0};
    body.right = body.left + chipWidth;
    body.bottom = body.top + chipHeight;
    DrawTraces(c, body.left, body.top, body.right, body.bottom, pins, pitch, width);
    DrawChip(c, body, pins, pitch);

    // The product name with the bolt, and a copper rule below it.
    const int32_t titleHeight = std::max<int32_t>(height / 5, 20);
    const int32_t left = std::max<int32_t>(width / 15, 16);
    const int32_t top = height / 9;
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Tahoma");
    c.Font().SetStyle({fsBold});
    c.Font().SetHeight(-titleHeight);
    c.Font().SetColor(clWhite);
    const std::string name = "Brackenvolt";
    const SIZE title = c.TextExtent(name);
    c.TextOut(left, top, name);
    DrawBolt(c, left + title.cx + titleHeight / 4, top + title.cy / 8, title.cy * 7 / 8);
    c.Brush().SetStyle(bsClear);
    c.Font().SetStyle({});
    c.Font().SetHeight(-std::max<int32_t>(titleHeight * 2 / 5, 11));
    c.Font().SetColor(RGB(150, 214, 220));
    // Placed from the measured title, so the lines below follow whatever height the font really
    // has.
    const int32_t subtitleTop = top + title.cy + 2;
    c.TextOut(left + 2, subtitleTop, "AVR ISP Programmer");
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetColor(Copper);
    c.Brush().SetColor(Copper);
    // Measured while the subtitle's font is still selected, so the rule clears that line by about
    // 6 pixels.
    const int32_t ruleTop = subtitleTop + c.TextExtent("A").cy + 6;
    c.Rectangle(left + 2, ruleTop, left + title.cx, ruleTop + 2);
}

void DrawTitleStrip(TBitmap& bitmap, int32_t width, int32_t height)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    TCanvas& c = bitmap.Canvas();
    VerticalGradient(c.Handle(), RECT{0, 0, width, height}, Navy, Teal);
    // Traces running along the strip behind the name.
    c.Pen().SetColor(Trace);
    for (int32_t i = 0; i < 3; ++i) {
        // Quarter steps of the height: a strip 36 high gets traces at 9, 18 and 27.
        const int32_t y = height / 4 + i * height / 4;
        c.MoveTo(260 + i * 40, y);
        c.LineTo(width, y);
        c.Brush().SetColor(Trace);
        c.Ellipse(256 + i * 40, y - 3, 263 + i * 40, y + 4);
    }
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Tahoma");
    c.Font().SetStyle({fsBold});
    c.Font().SetHeight(-(height * 5 / 9));
    c.Font().SetColor(clWhite);
    const std::string name = "Brackenvolt";
    const SIZE title = c.TextExtent(name);
    const int32_t top = (height - title.cy) / 2;
    c.TextOut(12, top, name);
    DrawBolt(c, 12 + title.cx + 6, top + 2, title.cy - 4);
    c.Brush().SetStyle(bsClear);
    c.Font().SetStyle({});
    c.Font().SetHeight(-11);
    c.Font().SetColor(RGB(150, 214, 220));
    // The bolt is only 5/8 as wide as it is high, so stepping on by the full title height leaves a
    // gap after it. TextExtent already measures in the small font set above.
    c.TextOut(12 + title.cx + 6 + title.cy, (height - c.TextExtent("A").cy) / 2 + 1, "AVR ISP Programmer");
    c.Brush().SetStyle(bsSolid);
}

void DrawWarningSign(TBitmap& bitmap, int32_t size)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(size, size);
    TCanvas& c = bitmap.Canvas();
    c.Brush().SetColor(clFuchsia);
    c.FillRect(RECT{0, 0, size, size});
    // The base stops at size - 3, which leaves the bottom-left pixel in the background colour.
    const POINT triangle[] = {{size / 2, 1}, {size - 1, size - 3}, {0, size - 3}};
    c.Pen().SetColor(RGB(120, 72, 0));
    c.Brush().SetColor(RGB(255, 196, 24));
    c.Polygon(triangle, 3);
    // The mark: a bar and a dot.
    c.Pen().SetColor(clBlack);
    c.Brush().SetColor(clBlack);
    // For size 32 the mark is 3 wide, with the bar from y = 9 to 21 and the dot from 24 to 27.
    const int32_t w = std::max<int32_t>(size / 10, 2);
    c.Rectangle(size / 2 - w / 2, size * 3 / 10, size / 2 - w / 2 + w, size * 2 / 3);
    c.Rectangle(size / 2 - w / 2, size * 3 / 4, size / 2 - w / 2 + w, size * 3 / 4 + w);
    bitmap.SetTransparentColor(clFuchsia);
    bitmap.SetTransparent(true);
}

namespace {

// A memory chip with a label on it (EEPROM, flash).
void DrawMemoryImage(TCanvas& c, const RECT& r, TColor body, const std::string& label)
{
    c.Pen().SetColor(Pin);
    c.Brush().SetColor(Pin);
    // Leg positions are fixed pixels and do not scale with r. The last leg ends at 28 and the
    // package 3 pixels above the bottom, so r must be at least 31 high for the legs to stay beside
    // it.
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t y = r.top + 7 + i * 6;
        c.Rectangle(r.left + 2, y, r.left + 6, y + 3);
        c.Rectangle(r.right - 6, y, r.right - 2, y + 3);
    }
    c.Pen().SetColor(ChipEdge);
    c.Brush().SetColor(body);
    c.RoundRect(r.left + 5, r.top + 3, r.right - 5, r.bottom - 3, 4, 4);
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Tahoma");
    c.Font().SetStyle({fsBold});
    c.Font().SetHeight(-9);
    c.Font().SetColor(clWhite);
    const SIZE size = c.TextExtent(label);
    c.TextOut((r.left + r.right - size.cx) / 2, (r.top + r.bottom - size.cy) / 2, label);
    c.Brush().SetStyle(bsSolid);
}

// The programmer: a chip with the bolt.
void DrawProgramImage(TCanvas& c, const RECT& r)
{
    DrawMemoryImage(c, r, ChipBody, "");
    // Has to follow the package, which would cover it. In an image 32 high the bolt is 18 high and
    // 11 wide.
    DrawBolt(c, r.left + 10, r.top + 7, r.bottom - r.top - 14);
}

// The controller: a square package with legs on all sides.
void DrawControllerImage(TCanvas& c, const RECT& r)
{
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, half = 9;
    c.Pen().SetColor(Pin);
    c.Brush().SetColor(Pin);
    // Each bar runs right through the package position, so one rectangle gives the legs on two
    // opposite sides; the package then hides the middle.
    for (int32_t i = -2; i <= 2; ++i) {
        c.Rectangle(cx + i * 4 - 1, cy - half - 4, cx + i * 4 + 2, cy + half + 4);
        c.Rectangle(cx - half - 4, cy + i * 4 - 1, cx + half + 4, cy + i * 4 + 2);
    }
    c.Pen().SetColor(ChipEdge);
    c.Brush().SetColor(ChipBody);
    c.Rectangle(cx - half, cy - half, cx + half + 1, cy + half + 1);
    c.Brush().SetColor(Copper);
    c.Pen().SetColor(Copper);
    c.Ellipse(cx - half + 3, cy - half + 3, cx - half + 7, cy - half + 7);
}

} // namespace

void DrawNavigationImages(TCustomImageList& images)
{
    const int32_t w = images.Width(), h = images.Height();
    for (int32_t index = 0; index < 4; ++index) {
        // A new bitmap for each image, so no pen, brush or font setting carries over from the one
        // before.
        TBitmap image(w, h, pf32bit);
        TCanvas& c = image.Canvas();
        c.Brush().SetColor(clFuchsia);
        c.FillRect(RECT{0, 0, w, h});
        const RECT r{0, 0, w, h};
        switch (index) {
        case 0: DrawMemoryImage(c, r, Teal, "EE"); break;
        case 1: DrawMemoryImage(c, r, Navy, "FL"); break;
        case 2: DrawProgramImage(c, r); break;
        default: DrawControllerImage(c, r); break;
        }
        // Images are appended, so they get the indexes 0 to 3 only in a list that was empty
        // before. Fuchsia pixels become the mask, so no image may use that colour for its drawing.
        images.AddMasked(image, clFuchsia);
    }
}

void TStartImage::Paint()
{
    // The graphic itself serves as the loaded mark: later paints skip the decoding, and a picture
    // assigned beforehand is kept. Loading comes before the inherited paint so that the first
    // paint already shows it.
    if (!Picture().Graphic()) LoadStartPicture(Picture());
    TImage::Paint();
}

void LoadStartPicture(TPicture& picture)
{
    static constexpr uint8_t data[] = {
#include "StartPicture.inc"
    };
    // The unique_ptr frees the image if decoding raises; after that, ownership moves to the
    // picture.
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromMemory(data, sizeof data);
    // Two megabytes of pixels: kept as decoded, not copied.
    picture.Take(std::move(jpeg));
}
