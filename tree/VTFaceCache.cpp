#include "VTFaceCache.h"

#include "VTTheme.h"

#include <cstring>

namespace {

// Enough for every state of the columns of a few widths; a user who drags a column's width
// through many sizes starts over now and then.
constexpr size_t MaxFaces = 48;

// The face drawn alone over a plain background colour.
std::unique_ptr<TBitmap> FaceOver(const TVTTheme& theme, int32_t part, int32_t state, int32_t width, int32_t height,
                                  COLORREF background)
{
    auto picture = std::make_unique<TBitmap>(width, height, pf32bit);
    HDC dc = picture->Canvas().Handle();
    const RECT r{0, 0, width, height};
    TGdiHandle<HBRUSH> brush(CreateSolidBrush(background));
    FillRect(dc, &r, brush.get());
    theme.DrawBackground(dc, part, state, r);
    GdiFlush();
    return picture;
}

bool SamePixels(TBitmap& a, TBitmap& b)
{
    const auto rowBytes = static_cast<size_t>(a.Width()) * 4;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0) return false;
    return true;
}

} // namespace

void TVTFaceCache::Draw(const TVTTheme& theme, HDC dc, int32_t part, int32_t state, const RECT& r)
{
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // A stand-in for the visual styles sees every drawing it is asked for.
    if (width <= 0 || height <= 0 || !SystemThemeServicesInUse()) {
        theme.DrawBackground(dc, part, state, r);
        return;
    }
    const TFace& face = Find(theme, part, state, width, height);
    if (!face.Picture) {
        theme.DrawBackground(dc, part, state, r);
        return;
    }
    BitBlt(dc, r.left, r.top, width, height, face.Picture->Canvas().Handle(), 0, 0, SRCCOPY);
}

const TVTFaceCache::TFace& TVTFaceCache::Find(const TVTTheme& theme, int32_t part, int32_t state, int32_t width,
                                              int32_t height)
{
    for (const TFace& face : FFaces)
        if (face.Part == part && face.State == state && face.Width == width && face.Height == height) return face;
    if (FFaces.size() >= MaxFaces) FFaces.clear();
    // Over black and over white: where the two differ, the face is not opaque.
    std::unique_ptr<TBitmap> overBlack = FaceOver(theme, part, state, width, height, 0x000000);
    std::unique_ptr<TBitmap> overWhite = FaceOver(theme, part, state, width, height, 0xFFFFFF);
    if (!SamePixels(*overBlack, *overWhite)) overBlack.reset();
    FFaces.push_back(TFace{part, state, width, height, std::move(overBlack)});
    return FFaces.back();
}
