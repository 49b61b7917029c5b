/*
 * Measures, draws, shortens and wraps text through GDI, lays out the rectangles for a moved drag
 * image and blends 32-bit pixels in place. WrapString measures through GetStringDrawRect, which
 * runs DrawTextTree with DT_CALCRECT, so wrapped lines are measured by the routine that draws
 * them; ShortenString measures with GetTextExtentPoint32W instead. AlphaBlend flushes GDI, finds
 * the pixels of the bitmaps selected into its contexts and hands row after row to AlphaBlendLine,
 * which does the arithmetic. No state is kept between calls: results depend on the font and bitmap
 * selected into the device context passed in.
 */
#include "VTPaintHelpers.h"

#include "VTResources.h"

#include <algorithm>
#include <vector>

const wchar_t* const EllipsisString = L"...";
const wchar_t* const LineFeed = L"\n";

namespace {

SIZE Extent(HDC dc, const wchar_t* text, int32_t count)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, text, count, &size);
    return size;
}

bool EndsLine(wchar_t c)
{
    return c == L'\r' || c == L'\n' || c == 0x2028;
}

// The rows of the 32-bit DIB section selected into a device context.
struct TPixelRows {
    uint8_t* Bits = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = false;

    uint8_t* Pixel(int32_t x, int32_t row) const
    {
        // Row 0 is the top of the picture for callers; a bottom-up bitmap stores it last, so with
        // Height 10 row 0 is stored row 9.
        const int32_t stored = BottomUp ? Height - row - 1 : row;
        // At 4 bytes a pixel a row is already DWORD-aligned, so the stride is Width * 4 without
        // padding.
        return Bits + (static_cast<size_t>(stored) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 4;
    }
};

TPixelRows BitmapRows(HDC dc)
{
    DIBSECTION section{};
    HGDIOBJ bitmap = dc ? GetCurrentObject(dc, OBJ_BITMAP) : nullptr;
    // GetObject fills a whole DIBSECTION for a DIB section only; for a device-dependent bitmap it
    // returns the smaller BITMAP size, and there would be no bits to address.
    const bool isSection =
        bitmap && GetObjectA(bitmap, sizeof(section), &section) == static_cast<int>(sizeof(section)) && section.dsBm.bmBits;
    VT_ASSERT(isSection, "Alpha blending DC error: no bitmap available.");
    VT_ASSERT(section.dsBm.bmBitsPixel * section.dsBm.bmPlanes == 32, "Alpha blending error: bitmap must use 32 bpp.");
    return TPixelRows{static_cast<uint8_t*>(section.dsBm.bmBits), section.dsBm.bmWidth, section.dsBm.bmHeight,
                      section.dsBmih.biHeight > 0};
}

} // namespace

// --- Text -------------------------------------------------------------------------------------------

void DrawTextReplacement(HDC dc, const wchar_t* text, int32_t count, RECT& r, bool adjustRight, UINT format)
{
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const int32_t lineHeight = metrics.tmHeight;
    const bool singleLine = (format & DT_SINGLELINE) != 0, calcRect = (format & DT_CALCRECT) != 0;
    // With several lines this rectangle covers one line of text and moves down line by line; a
    // single line clips against all of r.
    RECT line = singleLine ? r : RECT{r.left, r.top, r.right, r.top + lineHeight};
    UINT options = 0;
    if (!(format & DT_NOCLIP)) options |= ETO_CLIPPED;
    if (format & DT_RTLREADING) options |= ETO_RTLREADING;
    UINT align = TA_LEFT;
    int32_t x = r.left;
    if (format & DT_RIGHT) {
        align = TA_RIGHT;
        x = r.right;
    } else if (format & DT_CENTER) {
        align = TA_CENTER;
        x = (r.left + r.right) / 2;
    }
    int32_t y = r.top;
    // For top 0, bottom 20 and a line height of 16 the text starts at y = 2.
    if (singleLine && (format & DT_VCENTER)) y = (r.top + r.bottom - lineHeight) / 2;
    const UINT oldAlign = SetTextAlign(dc, align);
    int32_t widest = 0;
    if (singleLine) {
        if (calcRect)
            widest = Extent(dc, text, count).cx;
        else
            ExtTextOutW(dc, x, y, options, &line, text, static_cast<UINT>(count), nullptr);
        // Afterwards line.top is the lower edge of the text in both branches, which DT_CALCRECT
        // reports as the new bottom.
        OffsetRect(&line, 0, lineHeight);
    } else {
        int32_t pos = 0;
        // A null character ends the text before count does. An empty line still takes a full line
        // height, while a break at the very end adds no further line.
        while (pos < count && text[pos] != 0) {
            const int32_t start = pos;
            while (pos < count && text[pos] != 0 && !EndsLine(text[pos])) ++pos;
            if (calcRect)
                widest = std::max<int32_t>(widest, Extent(dc, text + start, pos - start).cx);
            else
                ExtTextOutW(dc, x, line.top, options, &line, text + start, static_cast<UINT>(pos - start), nullptr);
            OffsetRect(&line, 0, lineHeight);
            // Drawing stops at the first line that would start at or below the bottom; measuring
            // has to go on to the last line.
            if (!calcRect && line.top >= r.bottom) break;
            if (pos < count && EndsLine(text[pos])) {
                const bool lineFeed = text[pos] == L'\n';
                ++pos;
                // "\r\n" counts as one break, whereas "\n\r" counts as two and leaves an empty
                // line between.
                if (!lineFeed && pos < count && text[pos] == L'\n') ++pos;
            }
        }
    }
    if (calcRect) {
        r.bottom = line.top;
        if (adjustRight) r.right = r.left + widest;
    }
    SetTextAlign(dc, oldAlign);
}

void DrawTextTree(HDC dc, const std::wstring& text, RECT& r, UINT format)
{
    if (IsNTPlatform)
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    else
        DrawTextReplacement(dc, text.c_str(), static_cast<int32_t>(text.size()), r, (format & DT_CALCRECT) != 0, format);
}

void GetStringDrawRect(HDC dc, const std::wstring& s, RECT& bounds, UINT drawFormat)
{
    bounds = RECT{0, 0, 1, 1};
    DrawTextTree(dc, s, bounds, drawFormat | DT_CALCRECT);
}

std::wstring ShortenString(HDC dc, const std::wstring& s, int32_t width, int32_t ellipsisWidth)
{
    if (s.empty() || width <= 0) return {};
    // A caller shortening many strings with one font can pass the width of "..." and save this
    // measurement.
    if (ellipsisWidth == 0) ellipsisWidth = Extent(dc, EllipsisString, 3).cx;
    if (width <= ellipsisWidth) return {};
    // The search starts one character short of s, so at least one character is dropped even if s
    // would have fitted; callers should test that first.
    int32_t low = 0, high = static_cast<int32_t>(s.size()) - 1;
    while (high > low) {
        // Rounding up keeps the search moving: with low 3 and high 4 it tries 4, whereas rounding
        // down would try 3 and set low to 3 for ever.
        const int32_t n = (low + high + 1) / 2;
        if (Extent(dc, s.c_str(), n).cx + ellipsisWidth > width)
            high = n - 1;
        else
            low = n;
    }
    // low can still be 0 here, for a one-character s or a first character that is too wide; the
    // result is then "..." alone.
    return s.substr(0, static_cast<size_t>(low)) + EllipsisString;
}

std::wstring WrapString(HDC dc, const std::wstring& s, const RECT& bounds, bool rightToLeft, UINT drawFormat)
{
    const int32_t maxWidth = bounds.right - bounds.left;
    size_t first = 0, last = s.size();
    while (first < last && s[first] < 33) ++first;
    while (last > first && s[last - 1] < 33) --last;
    const std::wstring text = s.substr(first, last - first);
    if (text.empty()) return {};

    std::vector<std::wstring> words;
    // Two spaces in a row give an empty word between them, so joining the words again restores
    // both spaces.
    for (size_t start = 0;;) {
        const size_t space = text.find(L' ', start);
        words.push_back(text.substr(start, space == std::wstring::npos ? std::wstring::npos : space - start));
        if (space == std::wstring::npos) break;
        start = space + 1;
    }
    auto width = [&](const std::wstring& candidate) {
        RECT r;
        GetStringDrawRect(dc, candidate, r, drawFormat);
        return r.right - r.left;
    };
    // Right to left the words are taken from the end and put in front of the line.
    auto joined = [&](const std::wstring& line, bool hasWord, const std::wstring& word) {
        if (!hasWord) return word;
        return rightToLeft ? word + L" " + line : line + L" " + word;
    };
    const bool singleCharacter = text.size() == 1;
    bool lastSplitSingle = false;
    std::wstring result;
    while (!words.empty()) {
        std::wstring line;
        bool hasWord = false;
        while (!words.empty()) {
            std::wstring& word = rightToLeft ? words.back() : words.front();
            const std::wstring candidate = joined(line, hasWord, word);
            // A first word that is too wide is still taken whole if the text is one character, or
            // once a split has come down to a single character.
            if (width(candidate) <= maxWidth || (!hasWord && (singleCharacter || lastSplitSingle))) {
                line = candidate;
                hasWord = true;
                rightToLeft ? words.pop_back() : static_cast<void>(words.erase(words.begin()));
                continue;
            }
            if (hasWord) break;
            // Not even the first word fits: the longest part that does goes onto the line.
            size_t take = std::min<size_t>(1, word.size());
            // Tries the longest part first: a word of 5 characters is tested at 4, 3 and 2, and 1
            // is taken untested. The test n < word.size() ends the loop for an empty word, where
            // size() - 1 wraps around.
            for (size_t n = word.size() - 1; n >= 2 && n < word.size(); --n) {
                const std::wstring part = rightToLeft ? word.substr(word.size() - n) : word.substr(0, n);
                if (width(part) <= maxWidth) {
                    take = n;
                    break;
                }
            }
            line = rightToLeft ? word.substr(word.size() - take) : word.substr(0, take);
            // The rest stays in the list as the next word to place. At least one character leaves
            // a non-empty word and an empty one is removed, so the outer loop ends.
            word = rightToLeft ? word.substr(0, word.size() - take) : word.substr(take);
            if (word.empty()) rightToLeft ? words.pop_back() : static_cast<void>(words.erase(words.begin()));
            lastSplitSingle = take == 1;
            break;
        }
        result += line + LineFeed;
    }
    // The trimmed text has at least one word, so there is a last line feed to remove.
    result.pop_back();
    return result;
}

// --- Drag image geometry ---------------------------------------------------------------------------------

void FillDragRectangles(int32_t width, int32_t height, int32_t dx, int32_t dy, RECT (&r)[6])
{
    const int32_t w = width, h = height;
    r[0] = RECT{0, 0, w, h};
    // The calls below count from 1, so set(2, ...) writes r[1]. For a 100 x 50 image moved by (10,
    // 5), r[2] is the 10 x 50 strip left behind on the left and r[5] the strip at x = 90 on the
    // side moved towards.
    auto set = [&r](int i, int32_t x, int32_t y, int32_t cx, int32_t cy) { r[i - 1] = RECT{x, y, cx, cy}; };
    if (dx > 0) {
        set(3, 0, 0, dx, h);
        if (dy > 0) {
            set(2, 0, 0, w - dx, h - dy);
            set(4, dx, 0, w - dx, dy);
            set(5, 0, h - dy, w - dx, dy);
            set(6, w - dx, 0, dx, h);
        } else if (dy == 0) {
            set(2, 0, 0, w - dx, h);
            set(5, w - dx, 0, dx, h);
        } else {
            set(2, 0, -dy, w - dx, h);
            set(4, dx, dy + h, w - dx, -dy);
            set(5, 0, 0, w - dx, -dy);
            set(6, w - dx, 0, dx, h);
        }
    } else if (dx == 0) {
        if (dy >= 0) {
            set(2, 0, 0, w, h - dy);
            set(4, 0, 0, w, dy);
            set(6, 0, h - dy, w, dy);
        } else {
            set(2, 0, -dy, w, h);
            set(4, 0, dy + h, w, -dy);
            set(6, 0, 0, w, -dy);
        }
    } else {
        // dx is negative from here on, so -dx is a strip's width and dx + w what remains: with w
        // 100 and dx -10 the right strip starts at 90 and is 10 wide.
        if (dy > 0) {
            set(2, -dx, 0, w, h);
            set(3, 0, 0, dx + w, dy);
            set(4, dx + w, 0, -dx, h);
            set(5, 0, 0, -dx, h);
            set(6, -dx, h - dy, dx + w, dy);
        } else if (dy == 0) {
            set(2, -dx, 0, w, h);
            set(3, dx + w, 0, -dx, h);
            set(5, 0, 0, -dx, h);
        } else {
            set(2, -dx, -dy, w, h);
            set(3, 0, dy + h, dx + w, -dy);
            set(4, dx + w, 0, -dx, h);
            set(5, 0, 0, -dx, h);
            set(6, -dx, 0, dx + w, -dy);
        }
    }
}

// --- Blending ------------------------------------------------------------------------------------------

void AlphaBlendLine(const uint8_t* source, uint8_t* destination, int32_t count, TVTAlphaBlendMode mode,
                    int32_t constantAlpha, int32_t bias)
{
    const auto constant = static_cast<uint32_t>(constantAlpha);
    if (mode == abmConstantAlphaAndColor) {
        // The colour 0x00BBGGRR as the channels blue, green, red and alpha 0.
        const uint32_t colour[4] = {(static_cast<uint32_t>(bias) >> 16) & 0xFF, (static_cast<uint32_t>(bias) >> 8) & 0xFF,
                                    static_cast<uint32_t>(bias) & 0xFF, 0};
        // Weights are parts of 256: a channel of 200 blended with 100 at constant 64 gives (200 *
        // 192 + 100 * 64) / 256 = 175. source is not read in this mode and may be null.
        for (int32_t i = 0; i < count; ++i, destination += 4)
            for (int c = 0; c < 4; ++c)
                destination[c] = static_cast<uint8_t>((destination[c] * (256 - constant) + colour[c] * constant) / 256);
        return;
    }
    // In the other modes the low 16 bits of bias are a signed amount added to the four channels,
    // not a colour.
    const int32_t signedBias = static_cast<int16_t>(bias);
    for (int32_t i = 0; i < count; ++i, source += 4, destination += 4) {
        uint32_t alpha = constant;
        if (mode == abmPerPixelAlpha) alpha = source[3];
        // Both factors count: a pixel alpha of 128 with a constant of 128 gives 64.
        if (mode == abmMasterAlpha) alpha = source[3] * constant / 256;
        for (int c = 0; c < 4; ++c) {
            const uint32_t v = (source[c] * alpha + destination[c] * (256 - alpha)) / 256;
            // The sum is taken as signed before clamping, so a negative bias stops at 0 instead of
            // wrapping; 250 with a bias of 10 gives 255.
            destination[c] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v) + signedBias, 0, 255));
        }
    }
}

void AlphaBlend(HDC source, HDC destination, const RECT& r, POINT target, TVTAlphaBlendMode mode,
                int32_t constantAlpha, int32_t bias)
{
    if (IsRectEmpty(&r)) return;
    GdiFlush();   // pending drawing must reach the pixels first
    const TPixelRows to = BitmapRows(destination);
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // This branch returns before the source context is looked at, which lets callers pass a null
    // source.
    if (mode == abmConstantAlphaAndColor) {
        for (int32_t y = 0; y < height; ++y)
            AlphaBlendLine(nullptr, to.Pixel(r.left, r.top + y), width, mode, constantAlpha, bias);
        return;
    }
    const TPixelRows from = BitmapRows(source);
    for (int32_t y = 0; y < height; ++y)
        AlphaBlendLine(from.Pixel(r.left, r.top + y), to.Pixel(target.x, target.y + y), width, mode, constantAlpha,
                       bias);
}

COLORREF GetRGBColor(TColor color)
{
    if (color == clNone) return CLR_NONE;
    if (color == clDefault) return CLR_DEFAULT;
    return ColorToRGB(color);
}
