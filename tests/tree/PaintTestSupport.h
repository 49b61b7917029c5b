// Helpers of the painting tests: a tree that opens its painting operations, a fixture that paints
// a part of it into a 32-bit bitmap, and a stand-in for the visual styles that records what the
// painting asks it to draw.
#pragma once

#include "TreeTestSupport.h"

#include "VTTheme.h"

#include <vector>

class TPaintTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::CalculateVerticalAlignments;
    using TBaseVirtualTree::DetermineLineImageAndSelectLevel;
    using TBaseVirtualTree::PlusBitmap;
    using TBaseVirtualTree::PrepareBitmaps;
    using TBaseVirtualTree::ReadNode;
    using TBaseVirtualTree::WriteNode;
    using TCustomVirtualStringTree::DoGetNodeToolTip;
    using TCustomVirtualStringTree::DoIncrementalSearch;
    using TCustomVirtualStringTree::ReadChunk;

    void SetTreeAlignment(TAlignment value) { FAlignment = value; }
    void SetBackgroundOffsetForTest(int32_t x, int32_t y)
    {
        FBackgroundOffsetX = x;
        FBackgroundOffsetY = y;
    }
    void SetDropTarget(PVirtualNode node, TDropMode mode)
    {
        FDropTargetNode = node;
        FLastDropMode = mode;
    }
};

// Records every themed drawing; tree items are filled with Fill so that pixels show them.
class TRecordingTheme : public TVTThemeServices {
public:
    struct TCall {
        int32_t Part;
        int32_t State;
        RECT Rect;
    };
    static constexpr TColor Fill = 0x336699;

    TRecordingTheme() { SetThemeServices(this); }
    ~TRecordingTheme() override { SetThemeServices(nullptr); }

    bool ThemesEnabled() override { return true; }
    HTHEME OpenThemeData(HWND, const wchar_t*) override { return reinterpret_cast<HTHEME>(this); }
    void CloseThemeData(HTHEME) override {}
    void DrawThemeBackground(HTHEME, HDC dc, int32_t part, int32_t state, const RECT& r, const RECT* clip) override;
    bool GetThemePartSize(HTHEME, HDC, int32_t, int32_t, const RECT*, THEMESIZE, SIZE&) override { return false; }

    std::vector<TCall> Calls;
};

class PaintFixture : public FormFixture {
protected:
    void SetUp() override;

    // Paints window (tree coordinates) of the tree with the options of the window's own painting.
    void PaintWindow(TBitmap& bitmap, const RECT& window);
    // A cell of the default row height, in tree coordinates.
    RECT CellRect(TColumnIndex column, int32_t row) const;

    TPaintTree* Tree = nullptr;
};

// The RGB value of a colour as PixelAt reports it.
inline TColor Rgb(TColor color) { return static_cast<TColor>(ColorToRGB(color)); }

// The smallest rectangle holding every pixel of a colour inside r; empty when there is none.
RECT InkBounds(TBitmap& bitmap, const RECT& r, TColor color);
