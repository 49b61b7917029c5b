#include "PaintTestSupport.h"

#include <vssym32.h>

void TRecordingTheme::DrawThemeBackground(HTHEME, HDC dc, int32_t part, int32_t state, const RECT& r, const RECT* clip)
{
    Calls.push_back(TCall{part, state, r});
    // Other parts are logged but leave no pixels.
    if (part != TVP_TREEITEM && part != HP_HEADERITEM) return;
    RECT fill = r;
    if (clip) IntersectRect(&fill, &r, clip);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(Fill));
    FillRect(dc, &fill, brush);
    DeleteObject(brush);
}

void PaintFixture::SetUp()
{
    FormFixture::SetUp();
    Tree = new TPaintTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
    Tree->HandleNeeded();
    // The window took the system's visual styles; these tests draw without them unless they ask.
    Tree->DoStateChange({}, {tsUseThemes});
    Tree->PrepareBitmaps(true, false);
}

void PaintFixture::PaintWindow(TBitmap& bitmap, const RECT& window)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(window.right - window.left, window.bottom - window.top);
    Tree->PaintTree(bitmap.Canvas(), window, POINT{0, 0},
                    {tpoBackground, tpoColumnColor, tpoFocusRect, tpoSelection, tpoDropMark, tpoGridLines});
}

RECT PaintFixture::CellRect(TColumnIndex column, int32_t row) const
{
    int32_t left = 0, right = 0;
    Tree->Header().Columns()[column]->GetHorizontalBounds(left, right);
    const auto height = static_cast<int32_t>(Tree->DefaultNodeHeight());
    // Assumes every row above has the default height; at height 18, row 2 spans 36 to 54.
    return RECT{left, row * height, right, (row + 1) * height};
}

RECT InkBounds(TBitmap& bitmap, const RECT& r, TColor color)
{
    // Starts inside out, so the first matching pixel sets all four edges.
    RECT ink{r.right, r.bottom, r.left, r.top};
    for (int32_t y = r.top; y < std::min<int32_t>(r.bottom, bitmap.Height()); ++y)
        for (int32_t x = r.left; x < std::min<int32_t>(r.right, bitmap.Width()); ++x)
            if (PixelAt(bitmap, x, y) == color) {
                ink.left = std::min<int32_t>(ink.left, x);
                ink.top = std::min<int32_t>(ink.top, y);
                // Right and bottom are exclusive: a lone pixel at x 12 gives 12 to 13.
                ink.right = std::max<int32_t>(ink.right, x + 1);
                ink.bottom = std::max<int32_t>(ink.bottom, y + 1);
            }
    // Still inverted means no pixel matched.
    if (ink.left >= ink.right) return RECT{};
    return ink;
}
