// Themed faces kept as pictures: a visual-style drawing costs far more than copying its pixels
// (under Wine about 0.6 ms for one header cell against a few microseconds for the copy), and a
// header draws the same face in the same size many times over. A face is drawn once per part,
// state and size and copied afterwards; only faces that cover every pixel of their rectangle
// are kept, the others are drawn each time over what lies below them.
#pragma once

#include "Graphics.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

class TVTTheme;

class TVTFaceCache {
public:
    // Draws the theme's part in the given state over r, from a kept picture where one is known.
    void Draw(const TVTTheme& theme, HDC dc, int32_t part, int32_t state, const RECT& r);
    // Forgets every face: the theme or the window's visual style changed.
    void Clear() { FFaces.clear(); }

private:
    struct TFace {
        int32_t Part, State, Width, Height;
        std::unique_ptr<TBitmap> Picture;   // none: the face lets its background through
    };
    const TFace& Find(const TVTTheme& theme, int32_t part, int32_t state, int32_t width, int32_t height);

    std::vector<TFace> FFaces;
};
