#include "Artwork.h"

#include <algorithm>
#include <array>

namespace {

constexpr TColor Navy = RGB(10, 28, 56);
constexpr TColor Teal = RGB(12, 84, 96);
constexpr TColor Trace = RGB(40, 118, 122);
constexpr TColor Copper = RGB(226, 156, 58);
constexpr TColor ChipBody = RGB(36, 38, 42);
constexpr TColor ChipEdge = RGB(78, 82, 88);
constexpr TColor Pin = RGB(196, 200, 206);

COLOR16 Channel(int32_t value) { return static_cast<COLOR16>(value << 8); }

void VerticalGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom)
{
    std::array<TRIVERTEX, 2> v{{
        {r.left, r.top, Channel(GetRValue(top)), Channel(GetGValue(top)), Channel(GetBValue(top)), 0},
        {r.right, r.bottom, Channel(GetRValue(bottom)), Channel(GetGValue(bottom)), Channel(GetBValue(bottom)), 0},
    }};
    GRADIENT_RECT rect{0, 1};
    GradientFill(dc, v.data(), 2, &rect, 1, GRADIENT_FILL_RECT_V);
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
        const int32_t x = chipLeft + pitch / 2 + 8 + i * pitch;
        const int32_t bendUp = chipTop - 18 - (i % 3) * 9;
        const int32_t bendDown = chipBottom + 18 + ((pins - i) % 3) * 9;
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
    c.Pen().SetWidth(1);
}

void DrawChip(TCanvas& c, const RECT& body, int32_t pins, int32_t pitch)
{
    // Legs first, the package over them.
    c.Pen().SetColor(Pin);
    c.Brush().SetColor(Pin);
    for (int32_t i = 0; i < pins; ++i) {
        const int32_t x = body.left + pitch / 2 + 8 + i * pitch;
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

    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Tahoma");
    c.Font().SetStyle({fsBold});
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
    const int32_t subtitleTop = top + title.cy + 2;
    c.TextOut(left + 2, subtitleTop, "AVR ISP Programmer");
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetColor(Copper);
    c.Brush().SetColor(Copper);
    const int32_t ruleTop = subtitleTop + c.TextExtent("A").cy + 6;
    c.Rectangle(left + 2, ruleTop, left + title.cx, ruleTop + 2);
}
