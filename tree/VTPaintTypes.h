// What the painting code hands from step to step: the paint options, a cell with its images,
// and the tree-line pieces of a row.
#pragma once

#include "VTTypes.h"

#include "Controls.h"
#include "Graphics.h"
#include "ImgList.h"

#include <array>
#include <cstdint>
#include <vector>

// What one PaintTree call draws.
enum class TVTTreePaintOption : uint8_t {
    tpoBackground, tpoColumnColor, tpoFocusRect, tpoSelection, tpoDropMark, tpoGridLines, tpoMainColumnOnly,
    tpoSelectedOnly
};
using enum TVTTreePaintOption;
using TVTTreePaintOptions = TSet<TVTTreePaintOption>;

enum class TVTCellImageSlot : uint8_t { cisNormal, cisState, cisCheck, cisOverlay };
using enum TVTCellImageSlot;

// One image of a cell; Index -1 is no image. Positions are row-bitmap coordinates.
struct TVTCellImageInfo {
    int32_t Index = -1;
    int32_t XPos = 0;
    int32_t YPos = 0;
    bool Ghosted = false;
    TCustomImageList* Images = nullptr;
};

// What every cell-level paint step receives. CellRect runs in tree x coordinates and from 0 to
// the row height.
struct TVTCellPaintInfo {
    TCanvas* Canvas = nullptr;
    TVTTreePaintOptions PaintOptions;
    PVirtualNode Node = nullptr;
    TColumnIndex Column = NoColumn;
    uint32_t Position = 0;
    RECT CellRect{};
    RECT ContentRect{};
    int32_t NodeWidth = 0;
    TAlignment Alignment = taLeftJustify;
    TBiDiMode BidiMode = bdLeftToRight;
    POINT BrushOrigin{};
    std::array<TVTCellImageInfo, 4> ImageInfo;

    TVTCellImageInfo& Image(TVTCellImageSlot slot) { return ImageInfo[static_cast<size_t>(slot)]; }
    const TVTCellImageInfo& Image(TVTCellImageSlot slot) const { return ImageInfo[static_cast<size_t>(slot)]; }
};

// The tree line piece of one indent level of a row.
enum class TVTLineType : uint8_t {
    ltNone, ltBottomRight, ltTopDown, ltTopDownRight, ltRight, ltTopRight, ltLeft, ltLeftBottom
};
using enum TVTLineType;
using TLineImage = std::vector<TVTLineType>;
