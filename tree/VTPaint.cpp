// The paint cycle: every paint request becomes one PaintTree call that draws each row into one
// off-screen bitmap and copies it to the target in one step, then fills the area below the last
// row. The row bitmap is the tree's, kept from one paint to the next: making it and its context
// anew cost a sixth of painting a page of the hex view. The layers of one cell are in
// VTPaintNode.cpp.
#include "VirtualTrees.h"

#include "VTPaintHelpers.h"

#include <algorithm>
#include <cmath>

// What one PaintTree call shares between its rows and cells.
struct TBaseVirtualTree::TPaintCycle {
    TCanvas& TargetCanvas;
    // The part to paint, in tree coordinates: the client rectangle with scrolling taken out. With
    // FOffsetY at -100, a client top of 20 becomes a window top of 120. Target says where its top
    // left corner lands on the target canvas.
    RECT Window;
    POINT Target;
    // The options for the whole cycle. PaintRows narrows this copy once, and every cell then
    // starts from it again.
    TVTTreePaintOptions Options;
    TBitmap& RowBitmap;
    TVTCellPaintInfo PaintInfo;
    // Kept relative to the top of the current row, so it must move up by each row's height as the
    // loop goes down.
    RECT SelectionRect{};
    bool UseSelectionRect = false;
    bool UseBackground = false;
    bool ShowImages = false;
    bool ShowStateImages = false;
    bool ShowCheckImages = false;
    bool UseColumns = false;
    RECT ItemRect{};
    // The current row's place on the target canvas. Its top may lie above Target.y when the window
    // starts in the middle of a row.
    RECT TargetRect{};
    int32_t TargetBottom = 0;
    // The tree y of the current row's top. PaintRows advances it in the middle of a row, so after
    // that it already belongs to the next one.
    int32_t BaseOffset = 0;
    // Set by the first cell of the cycle and then kept. It stays InvalidColumn when no row painted
    // its cells, and PaintEmptyArea then searches for a start itself.
    TColumnIndex FirstColumn = InvalidColumn;
    int32_t BaseButtonX = 0;
    // Per row.
    PVirtualNode Node = nullptr;
    // One entry per indent level. Its size is the row's depth, which places the button, the images
    // and the content.
    TLineImage LineImage;
    int32_t IndentSize = 0;
    int32_t ButtonX = 0;
    // The y of the images' centre line within the row, not of their top edge.
    int32_t VAlign = 0;
    int32_t ButtonY = 0;
    int32_t NodeHeight = 0;
    // One region for clipping every cell, reshaped per cell.
    TGdiHandle<HRGN> ClipRegion{CreateRectRgn(0, 0, 0, 0)};

    TPaintCycle(TCanvas& targetCanvas, const RECT& window, POINT target, TVTTreePaintOptions options,
                TBitmap& rowBitmap)
        : TargetCanvas(targetCanvas), Window(window), Target(target), Options(options), RowBitmap(rowBitmap)
    {
    }
    int32_t WindowWidth() const { return Window.right - Window.left; }
};

namespace {

// Keeps a canvas locked for the length of a scope.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
    ~TCanvasLock() { FCanvas.Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    TCanvas& FCanvas;
};

// Sets style as well as colour, since the brush may have been left in another style. The brush
// keeps both afterwards.
void FillSolid(TCanvas& canvas, const RECT& r, TColor color)
{
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color);
    canvas.FillRect(r);
}

} // namespace

void TBaseVirtualTree::Paint()
{
    static constexpr TVTTreePaintOptions options{tpoBackground, tpoColumnColor, tpoFocusRect,
                                                 tpoSelection,  tpoDropMark,    tpoGridLines};
    // Only a right-to-left tree with columns has this shift. It is subtracted from the window
    // alone, never from the target, so it changes what is shown and not where.
    const int32_t rtlOffset = UseRightToLeftAlignment() && FHeader->UseColumns() ? ComputeRTLOffset(true) : 0;
    if (IsRectEmpty(&FUpdateRect)) return;
    const int32_t fixedWidth = FHeader->Columns().GetVisibleFixedWidth();
    // Without fixed columns only the invalid rectangle is painted. With fixed columns, both calls
    // below cover the full client height instead.
    if (fixedWidth == 0) {
        RECT window = FUpdateRect;
        const POINT target{window.left, window.top};
        OffsetRect(&window, FEffectiveOffsetX - rtlOffset, -FOffsetY);
        PaintTree(Canvas(), window, target, options);
        return;
    }
    // Fixed columns do not scroll horizontally: the fixed part and the rest in two calls.
    RECT window = ClientRect();
    // No FEffectiveOffsetX goes into this window, and that is what keeps the fixed columns in
    // place. The vertical offset still applies, so their rows scroll with the others.
    window.right = fixedWidth;
    POINT target{window.left, window.top};
    OffsetRect(&window, -rtlOffset, -FOffsetY);
    PaintTree(Canvas(), window, target, options);
    window = ClientRect();
    // Fixed columns wider than the client area leave no room for the scrolling part.
    if (fixedWidth > window.right) return;
    // The scrolling part begins right of the fixed one on the screen, but further on in the tree.
    // With a fixed width of 80 and an offset of 50, tree x 130 is drawn at client x 80.
    window.left = fixedWidth;
    target = POINT{window.left, window.top};
    OffsetRect(&window, FEffectiveOffsetX - rtlOffset, -FOffsetY);
    PaintTree(Canvas(), window, target, options);
}

// Paints the given window of the tree to any canvas. tsPainting guards against re-entry: a call
// made from a handler during painting returns without drawing, because both calls would use the
// same row bitmap. An exception clears the state and goes on to the caller, so that later paints
// are not blocked; DoAfterPaint is then not reached.
void TBaseVirtualTree::PaintTree(TCanvas& targetCanvas, const RECT& window, POINT target,
                                 TVTTreePaintOptions paintOptions, TPixelFormat pixelFormat)
{
    if (States().Contains(tsPainting)) return;
    DoStateChange({tsPainting});
    try {
        DoBeforePaint(targetCanvas);
        {
            // The inner scope ends the cycle and unlocks the row canvas before DoAfterPaint runs.
            TPaintCycle cycle(targetCanvas, window, target, paintOptions, FRowBitmap);
            const TVTPaintOptions options = FOptions->PaintOptions();
            // Any one of the three conditions is enough for 32 bits per pixel, whatever format the
            // caller asked for, provided the processor supports the blending.
            const bool blending = ProcessorHasMMX && (FDrawSelectionMode == smBlendedRectangle ||
                                                      States().Contains(tsUseThemes) ||
                                                      options.Contains(toUseBlendedSelection));
            // The format is set before the canvas is fetched and locked, so the rows draw in a
            // bitmap that already has it.
            cycle.RowBitmap.SetPixelFormat(blending ? pf32bit : pixelFormat);
            TCanvas& rowCanvas = cycle.RowBitmap.Canvas();
            TCanvasLock lock(rowCanvas);
            cycle.PaintInfo.Canvas = &rowCanvas;
            PaintRows(cycle);
        }
        DoAfterPaint(targetCanvas);
    } catch (...) {
        DoStateChange({}, {tsPainting});
        throw;
    }
    DoStateChange({}, {tsPainting});
}

void TBaseVirtualTree::PaintRows(TPaintCycle& cycle)
{
    // The button pictures and the dotted brush are made at the first paint that finds them
    // missing. The button's width is needed below for BaseButtonX.
    if (FPlusBM.Empty()) PrepareBitmaps(true, false);
    if (!FDottedBrush) PrepareBitmaps(false, true);
    const TVTPaintOptions options = FOptions->PaintOptions();
    const RECT& window = cycle.Window;

    // A rectangle dragged up or to the left has its corners swapped, and IsRectEmpty would take it
    // for empty. So it is put in order first.
    cycle.SelectionRect = OrderedRect(FNewSelRect);
    cycle.UseSelectionRect =
        ContainsAny(States(), {tsDrawSelPending, tsDrawSelecting}) && !IsRectEmpty(&cycle.SelectionRect);
    // At least as wide as the client area, so that a row narrower than the window still reaches
    // its right edge.
    cycle.ItemRect = RECT{0, 0, static_cast<int32_t>(std::max<int64_t>(static_cast<uint32_t>(FRangeX), ClientWidth())), 0};
    cycle.UseBackground = options.Contains(toShowBackground) && FBackground.HasBitmap() &&
                          cycle.Options.Contains(tpoBackground);
    cycle.ShowImages = FImages != nullptr;
    cycle.ShowStateImages = FStateImages != nullptr;
    cycle.ShowCheckImages = FCheckImages != nullptr && FOptions->MiscOptions().Contains(toCheckSupport);
    cycle.UseColumns = FHeader->UseColumns();
    // A tree without a window counts as unfocused. HandleAllocated is asked first, so that
    // Handle() is not called when there is no window.
    if (options.Contains(toAlwaysHideSelection) ||
        (options.Contains(toHideSelection) && !(HandleAllocated() && GetFocus() == Handle())))
        cycle.Options.Exclude(tpoSelection);
    if (options.Contains(toHideFocusRect)) cycle.Options.Exclude(tpoFocusRect);

    // Also returns the top of the node found, which is often above window.top.
    cycle.Node = GetNodeAt(0, window.top, false, cycle.BaseOffset);
    // With no node there, this makes TargetRect start exactly at Target.y, and the whole window is
    // painted as empty area.
    if (!cycle.Node) cycle.BaseOffset = window.top;
    if (cycle.UseSelectionRect) OffsetRect(&cycle.SelectionRect, 0, -cycle.BaseOffset);
    const int32_t windowWidth = cycle.WindowWidth();
    // Moves the first row up by its hidden part. With window.top 120, a node top of 108 and
    // Target.y 20, the row starts at 8 and its first 12 pixels lie above the target area.
    cycle.TargetRect = RECT{cycle.Target.x, cycle.Target.y - (window.top - cycle.BaseOffset),
                            cycle.Target.x + windowWidth, 0};
    cycle.TargetRect.bottom = cycle.TargetRect.top;
    cycle.TargetBottom = cycle.Target.y + (window.bottom - window.top);
    // Centred in the indent, halves rounded to even.
    cycle.BaseButtonX = static_cast<int32_t>(std::lrint((static_cast<int32_t>(FIndent) - FPlusBM.Width()) / 2.0));

    TCanvas& rowCanvas = *cycle.PaintInfo.Canvas;
    while (cycle.Node) {
        PVirtualNode node = cycle.Node;
        int32_t selectLevel = DetermineLineImageAndSelectLevel(node, cycle.LineImage);
        cycle.IndentSize = static_cast<int32_t>(cycle.LineImage.size());
        cycle.ButtonX = cycle.BaseButtonX;
        // Without a fixed indent the button sits in the deepest level. With an indent of 18 and a
        // button 9 wide, BaseButtonX is 4.5 rounded to 4, and a row of three levels gets 4 + 2 *
        // 18 = 40.
        if (!options.Contains(toFixedIndent))
            cycle.ButtonX = cycle.BaseButtonX + (cycle.IndentSize - 1) * static_cast<int32_t>(FIndent);
        // Must come before the selection state and the height are read below, as initializing a
        // node can set both.
        if (!node->States.Contains(vsInitialized)) InitNode(node);
        if (node->States.Contains(vsSelected) && !options.Contains(toChildrenAbove)) ++selectLevel;
        MeasureItemHeight(&rowCanvas, node);
        cycle.NodeHeight = node->NodeHeight;
        // Holds whether the row's top is odd or even, so that dotted patterns continue across rows
        // of odd height. It has to be taken before BaseOffset moves on: a row at 17 gives 1, the
        // next one at 34 gives 0.
        cycle.PaintInfo.BrushOrigin = POINT{window.left & 1, cycle.BaseOffset & 1};
        cycle.BaseOffset += cycle.NodeHeight;
        cycle.TargetRect.bottom = cycle.TargetRect.top + cycle.NodeHeight;

        // With tpoSelectedOnly a row at select level 0 is not drawn. It still moves TargetRect
        // down below, so the other rows keep their places and the target is untouched in the gap.
        if (selectLevel > 0 || !cycle.Options.Contains(tpoSelectedOnly)) {
            // Rows of equal height share the bitmap without a resize.
            if (cycle.RowBitmap.Height() != cycle.NodeHeight || cycle.RowBitmap.Width() != windowWidth) {
                // Height 0 first, so that the old rows are not copied into the new bitmap.
                cycle.RowBitmap.SetHeight(0);
                cycle.RowBitmap.SetSize(windowWidth, cycle.NodeHeight);
            }
            cycle.ItemRect.bottom = cycle.NodeHeight;
            // The bitmap's context is made anew with every resize: origin and mode each row.
            HDC dc = rowCanvas.Handle();
            // The bitmap takes over the target's mapping mode, so that a logical unit means the
            // same in both contexts.
            SetMapMode(dc, GetMapMode(cycle.TargetCanvas.Handle()));
            // Lets cells draw with their tree x. With window.left at 150, a cell at 200 lands at
            // bitmap x 50.
            SetWindowOrgEx(dc, window.left, 0, nullptr);
            SetBrushOrgEx(dc, cycle.PaintInfo.BrushOrigin.x, cycle.PaintInfo.BrushOrigin.y, nullptr);
            CalculateVerticalAlignments(cycle.ShowImages, cycle.ShowStateImages, node, cycle.VAlign, cycle.ButtonY);
            // A true result means that the handler has painted the row itself: erasing, cells, the
            // after-paint event and the drop mark are skipped. The selection rectangle and the
            // copy to the target still follow.
            if (!DoBeforeItemPaint(rowCanvas, node, cycle.ItemRect)) {
                // EraseRow reads these options before PaintCells sets them per cell, so the row's
                // own must be in place first.
                cycle.PaintInfo.PaintOptions = cycle.Options;
                EraseRow(cycle, RECT{window.left, 0, window.right, cycle.NodeHeight});
                PaintCells(cycle);
                DoAfterItemPaint(rowCanvas, node, cycle.ItemRect);
                if (node == FDropTargetNode && options.Contains(toShowDropmark) &&
                    cycle.PaintInfo.PaintOptions.Contains(tpoDropMark))
                    PaintDropMark(rowCanvas, node, cycle.ItemRect);
            }
            // Drawn after the cells, so that it lies over them.
            if (cycle.UseSelectionRect)
                PaintSelectionRectangle(rowCanvas, window.left, cycle.SelectionRect,
                                        RECT{0, 0, windowWidth, cycle.NodeHeight});
            // The source x is window.left and not 0, because the bitmap's window origin was moved
            // there: it means the bitmap's left edge.
            BitBlt(cycle.TargetCanvas.Handle(), cycle.TargetRect.left, cycle.TargetRect.top, windowWidth,
                   cycle.NodeHeight, rowCanvas.Handle(), window.left, 0, SRCCOPY);
        }
        cycle.TargetRect.top += cycle.NodeHeight;
        // Leaves before the next node is looked up, so that no row below the visible part is
        // initialized or measured.
        if (cycle.TargetRect.top >= cycle.TargetBottom) break;
        // Makes the rectangle relative to the next row's top.
        if (cycle.UseSelectionRect) OffsetRect(&cycle.SelectionRect, 0, -cycle.NodeHeight);
        cycle.Node = GetNextVisibleNode(node, true);
    }
    if (cycle.TargetRect.top < cycle.TargetBottom) PaintEmptyArea(cycle);
}

// Walks the visible columns from the first one up to the right edge of the window, reusing one
// PaintInfo. Whatever a cell changes in it must therefore be set again for the next. A tree
// without columns runs through the loop once, with the whole row as its cell.
void TBaseVirtualTree::PaintCells(TPaintCycle& cycle)
{
    TVTCellPaintInfo& paintInfo = cycle.PaintInfo;
    TVirtualTreeColumns& columns = FHeader->Columns();
    paintInfo.Node = cycle.Node;
    paintInfo.CellRect = cycle.ItemRect;
    paintInfo.Position = 0;
    if (cycle.UseColumns) {
        const TColumnIndex first = columns.GetFirstVisibleColumn();
        if (columns.IsValidColumn(first)) {
            paintInfo.CellRect.right = paintInfo.CellRect.left + columns[first]->Width();
            paintInfo.Position = columns[first]->Position();
        }
    }
    const bool editing = States().Contains(tsEditing) && cycle.Node == FFocusedNode;
    const bool fullRowSelected =
        cycle.Node->States.Contains(vsSelected) && FOptions->SelectionOptions().Contains(toFullRowSelect);
    do {
        TVirtualTreeColumn* column = nullptr;
        if (cycle.UseColumns) {
            paintInfo.Column = columns.ColumnFromPosition(static_cast<TColumnPosition>(paintInfo.Position));
            if (cycle.FirstColumn == InvalidColumn) cycle.FirstColumn = paintInfo.Column;
            column = columns[paintInfo.Column];
            paintInfo.BidiMode = column->BiDiMode();
            paintInfo.Alignment = column->Alignment();
        } else {
            paintInfo.Column = NoColumn;
            paintInfo.BidiMode = BiDiMode();
            paintInfo.Alignment = FAlignment;
        }
        // Starts afresh for every cell; otherwise an option excluded for one column would stay
        // excluded for those after it.
        paintInfo.PaintOptions = cycle.Options;
        // The cell under the editor shows no selection, while the rest of the row may.
        if (editing && (paintInfo.Column == FEditColumn || !cycle.UseColumns)) paintInfo.PaintOptions.Exclude(tpoSelection);
        // The column's colour would cover a selection that spans the whole row. Testing UseColumns
        // first also keeps the null column from being read.
        if (!cycle.UseColumns || (fullRowSelected && paintInfo.PaintOptions.Contains(tpoSelection)) ||
            column->Options().Contains(coParentColor))
            paintInfo.PaintOptions.Exclude(tpoColumnColor);
        const bool isMainColumn = paintInfo.Column == FHeader->MainColumn();
        // In a right-to-left cell, left and right alignment change places before anything is laid
        // out.
        if (paintInfo.BidiMode != bdLeftToRight) ChangeBiDiModeAlignment(paintInfo.Alignment);

        TColumnIndex nextColumn;
        if ((!column || column->Options().Contains(coVisible)) &&
            (!cycle.Options.Contains(tpoMainColumnOnly) || isMainColumn)) {
            // Asked before the cell is painted and given PaintInfo to change, so a different
            // CellRect set there would take effect in PaintCell.
            nextColumn = GetNextPaintColumn(paintInfo);
            // A cell that ends left of the window is passed over, but the walk still needs it to
            // reach the next column.
            if (paintInfo.CellRect.right > cycle.Window.left) PaintCell(cycle, isMainColumn);
        } else {
            nextColumn = columns.GetNextVisibleColumn(paintInfo.Column);
        }
        // Removes the clipping of this cell; it would otherwise cut off the selection rectangle
        // and whatever else is drawn on the row later.
        SelectClipRgn(paintInfo.Canvas->Handle(), nullptr);
        if (!cycle.UseColumns) break;
        if (paintInfo.CellRect.left >= cycle.Window.right || nextColumn == InvalidColumn) break;
        TVirtualTreeColumn* next = columns[nextColumn];
        paintInfo.Position = next->Position();
        if (next->Options().Contains(coVisible)) {
            int32_t left = 0, right = 0;
            next->GetHorizontalBounds(left, right);
            paintInfo.CellRect.left = left;
            paintInfo.CellRect.right = right;
            // PaintGridLines takes a pixel off both bottoms for the line. Without this reset each
            // further cell would be one pixel shorter than the last.
            paintInfo.CellRect.bottom = cycle.NodeHeight;
            paintInfo.ContentRect.bottom = cycle.NodeHeight;
        }
    } while (paintInfo.CellRect.left < cycle.Window.right && paintInfo.Column != InvalidColumn);
}

// Paints one cell from back to front: grid lines, background, tree lines, button, images, then the
// content. The images are placed first, because that also fixes the ContentRect which the later
// steps use.
void TBaseVirtualTree::PaintCell(TPaintCycle& cycle, bool isMainColumn)
{
    TVTCellPaintInfo& paintInfo = cycle.PaintInfo;
    TCanvas& canvas = *paintInfo.Canvas;
    PVirtualNode node = cycle.Node;
    const TVTPaintOptions options = FOptions->PaintOptions();
    paintInfo.NodeWidth = GetNodeContentWidth(node, paintInfo.Column, &canvas);
    PlaceCellImages(cycle, isMainColumn);
    if (cycle.UseColumns) {
        RECT clip = paintInfo.CellRect;
        // A clip region is in device units, while CellRect is in the shifted logical ones. With
        // window.left at 150, a cell from 200 to 300 must clip from 50 to 150.
        LPtoDP(canvas.Handle(), reinterpret_cast<POINT*>(&clip), 2);
        SetRectRgn(cycle.ClipRegion.get(), clip.left, clip.top, clip.right, clip.bottom);
        // SelectClipRgn works with a copy of the region, so the same one can be reshaped for the
        // next cell.
        SelectClipRgn(canvas.Handle(), cycle.ClipRegion.get());
    }
    // Comes before PrepareCell, because it takes the lines' pixels off CellRect: what is prepared
    // afterwards then leaves the lines uncovered.
    PaintGridLines(cycle, isMainColumn);
    PrepareCell(paintInfo, cycle.Window.left, cycle.WindowWidth());
    if (isMainColumn) {
        const int32_t levels = options.Contains(toFixedIndent) ? 1 : cycle.IndentSize;
        if (options.Contains(toShowTreeLines) &&
            !(options.Contains(toHideTreeLinesIfThemed) && States().Contains(tsUseThemes)))
            PaintTreeLines(paintInfo, cycle.VAlign, levels, cycle.LineImage);
        // The button goes with toAutoHideButtons when all children are hidden, since expanding
        // would show nothing.
        if (options.Contains(toShowButtons) && node->States.Contains(vsHasChildren) &&
            !(node->States.Contains(vsAllChildrenHidden) && FOptions->AutoOptions().Contains(toAutoHideButtons)))
            PaintExpandButton(canvas, node, paintInfo.Column, paintInfo.CellRect, cycle.ButtonX, cycle.ButtonY,
                              paintInfo.BidiMode);
        if (paintInfo.Image(cisCheck).Index > -1) PaintCheckImage(paintInfo);
    }
    PaintNodeImage(paintInfo, cisState, false);
    PaintNodeImage(paintInfo, cisNormal, true);
    // Only the content is left out under the editor; the images and the after-paint event stay.
    const bool editing = States().Contains(tsEditing) && node == FFocusedNode &&
                         (paintInfo.Column == FEditColumn || !cycle.UseColumns);
    if (!editing) PaintNodeContent(paintInfo);
    DoAfterCellPaint(canvas, node, paintInfo.Column, paintInfo.CellRect);
}

// Works inwards from the leading edge, each image taking its width plus 2 pixels from ContentRect;
// the main column then shifts everything by its indent. Left to right, with a margin of 4 and a
// check and a normal image each 16 wide, they stand at 4 and 22 and the content starts at 40. Two
// levels of 18 make that 40, 58 and 76.
void TBaseVirtualTree::PlaceCellImages(TPaintCycle& cycle, bool isMainColumn)
{
    TVTCellPaintInfo& paintInfo = cycle.PaintInfo;
    PVirtualNode node = cycle.Node;
    const bool leftToRight = paintInfo.BidiMode == bdLeftToRight;
    paintInfo.ContentRect = paintInfo.CellRect;
    if (leftToRight)
        paintInfo.ContentRect.left += FMargin;
    else
        paintInfo.ContentRect.right -= FMargin;

    // The slots still hold the previous cell's images, which would be drawn again here.
    for (TVTCellImageInfo& info : paintInfo.ImageInfo) info = TVTCellImageInfo{};
    if (cycle.ShowCheckImages && isMainColumn) {
        TVTCellImageInfo& check = paintInfo.Image(cisCheck);
        check.Images = FCheckImages;
        check.Index = GetCheckImageIndex(node, node->CheckType, node->CheckState,
                                         !node->States.Contains(vsDisabled) && Enabled());
    }
    if (cycle.ShowStateImages) QueryImageIndex(paintInfo, ikState, cisState, FStateImages);
    if (cycle.ShowImages)
        QueryImageIndex(paintInfo, node->States.Contains(vsSelected) ? ikSelected : ikNormal, cisNormal, FImages);

    for (TVTCellImageSlot slot : {cisCheck, cisState, cisNormal}) {
        TVTCellImageInfo& info = paintInfo.Image(slot);
        // A slot without an image takes no space, so the next one moves up to the edge.
        if (info.Index < 0 || !info.Images) continue;
        const int32_t width = info.Images->Width();
        if (leftToRight) {
            info.XPos = paintInfo.ContentRect.left;
            paintInfo.ContentRect.left += width + 2;
        } else {
            info.XPos = paintInfo.ContentRect.right - width;
            paintInfo.ContentRect.right -= width + 2;
        }
        // VAlign is the centre: at 9, an image 16 high starts at 1.
        info.YPos = paintInfo.ContentRect.top + cycle.VAlign - info.Images->Height() / 2;
    }
    if (!isMainColumn) return;
    const int32_t levels = FOptions->PaintOptions().Contains(toFixedIndent) ? 1 : cycle.IndentSize;
    // Negative for right to left, where the indent is on the right. It moves the right edge of
    // ContentRect and all images to the left.
    const int32_t shift = (leftToRight ? 1 : -1) * levels * static_cast<int32_t>(FIndent);
    if (leftToRight)
        paintInfo.ContentRect.left += shift;
    else
        paintInfo.ContentRect.right += shift;
    for (TVTCellImageSlot slot : {cisCheck, cisState, cisNormal}) paintInfo.Image(slot).XPos += shift;
}

// Draws the lines on the cell's bottom and right edges and shrinks CellRect and ContentRect by
// them. A cell from 0 to 100 gets its vertical line at 99 and then ends at 99.
void TBaseVirtualTree::PaintGridLines(TPaintCycle& cycle, bool isMainColumn)
{
    TVTCellPaintInfo& paintInfo = cycle.PaintInfo;
    if (!paintInfo.PaintOptions.Contains(tpoGridLines)) return;
    const TVTPaintOptions options = FOptions->PaintOptions();
    TCanvas& canvas = *paintInfo.Canvas;
    RECT& cell = paintInfo.CellRect;
    if (options.Contains(toShowHorzGridLines)) {
        canvas.Font().SetColor(FColors->GridLineColor());
        // In band mode the main column's line leaves out the indent, on whichever side the reading
        // direction puts it.
        if (isMainColumn && FLineMode == lmBands) {
            const int32_t indent =
                (options.Contains(toFixedIndent) ? 1 : cycle.IndentSize) * static_cast<int32_t>(FIndent);
            if (paintInfo.BidiMode == bdLeftToRight)
                DrawDottedHorizontalLine(paintInfo, cell.left + indent, cell.right - 1, cell.bottom - 1);
            else
                DrawDottedHorizontalLine(paintInfo, cell.left, cell.right - indent - 1, cell.bottom - 1);
        } else {
            DrawDottedHorizontalLine(paintInfo, cell.left, cell.right, cell.bottom - 1);
        }
        --cell.bottom;
        --paintInfo.ContentRect.bottom;
    }
    // The last column by position fills up to the window's edge when columns resize themselves, so
    // it needs no closing line.
    const bool lastAutoSized = FHeader->Options().Contains(hoAutoResize) &&
                               paintInfo.Position == static_cast<uint32_t>(FHeader->Columns().Count() - 1);
    if (cycle.UseColumns && options.Contains(toShowVertGridLines) && !lastAutoSized) {
        // An empty right-to-left cell flows into its neighbour: no line between them.
        if (paintInfo.BidiMode == bdLeftToRight || !DoGetCellIsEmpty(cycle.Node, paintInfo.Column)) {
            canvas.Font().SetColor(FColors->GridLineColor());
            DrawDottedVerticalLine(paintInfo, cell.top, cell.bottom, cell.right - 1);
        }
        // Taken off even when the line was left out for an empty right-to-left cell, so cell
        // widths do not depend on the content.
        --cell.right;
        --paintInfo.ContentRect.right;
    }
}

// Here the cell is left as it is and the next visible column follows. InvalidColumn after the last
// one ends the loop in PaintCells.
TColumnIndex TBaseVirtualTree::GetNextPaintColumn(TVTCellPaintInfo& paintInfo)
{
    return FHeader->Columns().GetNextVisibleColumn(paintInfo.Column);
}

// Draws nothing at this level: a cell then shows only its lines, button and images.
void TBaseVirtualTree::PaintNodeContent(TVTCellPaintInfo& paintInfo)
{
    (void)paintInfo;
}

void TBaseVirtualTree::PaintDropMark(TCanvas& canvas, PVirtualNode node, const RECT& r)
{
    (void)node;
    // On the node itself the row's drop target colours show it.
    if (FLastDropMode != dmAbove && FLastDropMode != dmBelow) return;
    const TPenStyle oldPen = canvas.Pen().Style();
    const TColor oldBrush = canvas.Brush().Color();
    // No outline, so that the brush colour alone makes the mark. Pen style and brush colour are
    // put back at the end, since the row canvas is used further.
    canvas.Pen().SetStyle(psClear);
    canvas.Brush().SetColor(FColors->DropMarkColor());
    if (FLastDropMode == dmAbove) {
        // A bar 2 pixels high along the top edge, with a triangular end on each side that reaches
        // 6 pixels down.
        const POINT bar[6] = {{r.left + 2, r.top},      {r.right - 2, r.top},     {r.right - 2, r.top + 6},
                              {r.right - 6, r.top + 2}, {r.left + 6, r.top + 2}, {r.left + 2, r.top + 6}};
        canvas.Polygon(bar, 6);
    } else {
        // The same shape turned over, standing on the row's last pixel line.
        const POINT bar[6] = {{r.left + 2, r.bottom - 1},  {r.right - 2, r.bottom - 1}, {r.right - 2, r.bottom - 8},
                              {r.right - 7, r.bottom - 3}, {r.left + 7, r.bottom - 3},  {r.left + 2, r.bottom - 8}};
        canvas.Polygon(bar, 6);
    }
    canvas.Pen().SetStyle(oldPen);
    canvas.Brush().SetColor(oldBrush);
}

// --- Erasing -------------------------------------------------------------------------------------------

void TBaseVirtualTree::EraseRow(TPaintCycle& cycle, RECT r)
{
    TCanvas& canvas = *cycle.PaintInfo.Canvas;
    PVirtualNode node = cycle.Node;
    TColor backColor = Color();
    TItemEraseAction eraseAction = eaDefault;
    // The handler may change both the colour and the action. The colour counts only with eaColor;
    // the default action uses the tree's own. With any other action nothing is erased here.
    DoBeforeItemErase(canvas, node, r, backColor, eraseAction);
    const TVTPaintOptions options = FOptions->PaintOptions();
    if (eraseAction == eaColor) {
        FillSolid(canvas, r, backColor);
    } else if (eraseAction == eaDefault) {
        if (cycle.UseBackground) {
            // Anchored to the client area: the picture does not scroll with the rows.
            const POINT offset{-FEffectiveOffsetX, cycle.TargetRect.top};
            if (options.Contains(toStaticBackground))
                DrawStaticBackground(FBackground.Bitmap(), canvas, offset, r);
            else
                DrawTiledBackground(FBackground.Bitmap(), canvas, offset, r);
        } else if (cycle.PaintInfo.PaintOptions.Contains(tpoSelection) &&
                   FOptions->SelectionOptions().Contains(toFullRowSelect) && node->States.Contains(vsSelected) &&
                   !options.Contains(toUseBlendedSelection) && !ExplorerThemeActive()) {
            // Leaves the row's last pixel line free for the horizontal grid line.
            if (options.Contains(toShowHorzGridLines)) --r.bottom;
            const TSelectionColors colors = SelectionColors();
            canvas.Brush().SetStyle(bsSolid);
            canvas.Brush().SetColor(colors.Fill);
            canvas.Pen().SetColor(colors.Border);
            const auto radius = static_cast<int32_t>(FSelectionCurveRadius);
            canvas.RoundRect(r.left, r.top, r.right, r.bottom, radius, radius);
        } else {
            FillSolid(canvas, r, Color());
        }
    }
    DoAfterItemErase(canvas, node, r);
}

// Fills what is left below the last row, through the same bitmap resized to the whole area. A
// handler may paint it all; otherwise it gets the background picture, the column colours, or the
// tree's colour. The selection rectangle comes on top in each case, so that it continues below the
// rows.
void TBaseVirtualTree::PaintEmptyArea(TPaintCycle& cycle)
{
    const POINT target{cycle.Target.x, cycle.TargetRect.top};
    const RECT area{0, 0, cycle.WindowWidth(), cycle.TargetBottom - target.y};
    TBitmap& bitmap = cycle.RowBitmap;
    bitmap.SetHeight(0);
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(area.right, area.bottom);
    TCanvas& canvas = bitmap.Canvas();
    HDC dc = canvas.Handle();
    // Client x coordinates draw directly.
    SetWindowOrgEx(dc, target.x, 0, nullptr);
    if (!DoPaintBackground(canvas, area)) {
        const TVTPaintOptions options = FOptions->PaintOptions();
        TVirtualTreeColumns& columns = FHeader->Columns();
        if (cycle.UseBackground) {
            // The picture calls add the target position themselves. With the shifted origin,
            // target.x would count twice.
            SetWindowOrgEx(dc, 0, 0, nullptr);
            if (options.Contains(toStaticBackground))
                DrawStaticBackground(FBackground.Bitmap(), canvas, target, area);
            else
                DrawTiledBackground(FBackground.Bitmap(), canvas, target, area);
        } else if (cycle.UseColumns) {
            auto bounds = [&columns](TColumnIndex column) {
                int32_t left = 0, right = 0;
                columns[column]->GetHorizontalBounds(left, right);
                return RECT{left, 0, right, 0};
            };
            TColumnIndex column = cycle.FirstColumn;
            // Happens when no row has painted its cells, as in an empty tree. Columns that end at
            // or left of the client edge are passed over.
            if (!columns.IsValidColumn(column)) {
                column = columns.GetFirstVisibleColumn();
                while (columns.IsValidColumn(column) && bounds(column).right <= 0)
                    column = columns.GetNextVisibleColumn(column);
            }
            const bool gridLines = cycle.Options.Contains(tpoGridLines) && options.Contains(toFullVertGridLines) &&
                                   options.Contains(toShowVertGridLines);
            const bool autoResize = FHeader->Options().Contains(hoAutoResize);
            TVTCellPaintInfo lineInfo;
            lineInfo.Canvas = &canvas;
            // Bounds are compared in client x: an area 300 wide at target.x 100 takes columns that
            // start before 400.
            while (columns.IsValidColumn(column) && bounds(column).left < area.right + target.x) {
                TVirtualTreeColumn* c = columns[column];
                RECT r = bounds(column);
                r.top = area.top;
                r.bottom = area.bottom;
                if (gridLines && !(autoResize && column == columns.Count() - 1)) {
                    canvas.Font().SetColor(FColors->GridLineColor());
                    DrawDottedVerticalLine(lineInfo, area.top, area.bottom - 1, r.right - 1);
                    // The line is already drawn, so the fill has to stop one pixel short of it.
                    --r.right;
                }
                FillSolid(canvas, r, c->Options().Contains(coParentColor) ? Color() : c->Color());
                column = columns.GetNextVisibleColumn(column);
            }
            // Right of the last column.
            const int32_t lastRight = columns.TotalWidth();
            RECT rest{lastRight, area.top, area.right + target.x, area.bottom};
            if (gridLines && !autoResize) ++rest.right;
            FillSolid(canvas, rest, Color());
        } else {
            RECT r = area;
            // The origin is at target.x, so the area must be moved there to cover the bitmap from
            // its left edge.
            OffsetRect(&r, target.x, 0);
            FillSolid(canvas, r, Color());
        }
    }
    // From here on bitmap coordinates apply, both for the selection rectangle and as the source of
    // the copy.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    if (cycle.UseSelectionRect) {
        RECT selection = OrderedRect(FNewSelRect);
        // From tree to bitmap coordinates. With FOffsetY at -100 and target.y at 220, a selection
        // top of 350 becomes 350 - 100 - 220 = 30.
        OffsetRect(&selection, -cycle.Window.left, FOffsetY - target.y);
        SetBrushOrgEx(dc, 0, target.x & 1, nullptr);
        PaintSelectionRectangle(canvas, 0, selection, area);
    }
    BitBlt(cycle.TargetCanvas.Handle(), target.x, target.y, area.right, area.bottom, dc, 0, 0, SRCCOPY);
    // The row bitmap is kept for the next paint, but not in the size of the whole area.
    bitmap.SetHeight(0);
}

// --- Background ------------------------------------------------------------------------------------------

void TBaseVirtualTree::DrawStaticBackground(TBitmap& source, TCanvas& target, POINT offset, const RECT& r)
{
    // The picture may cover only part of r or miss it altogether, so the colour goes down first.
    FillSolid(target, r, Color());
    const RECT pictureRect{FBackgroundOffsetX, FBackgroundOffsetY, FBackgroundOffsetX + source.Width(),
                           FBackgroundOffsetY + source.Height()};
    RECT areaRect = r;
    OffsetRect(&areaRect, offset.x, offset.y);
    RECT drawRect;
    if (!IntersectRect(&drawRect, &pictureRect, &areaRect)) return;
    const int32_t width = drawRect.right - drawRect.left, height = drawRect.bottom - drawRect.top;
    const int32_t sourceX = drawRect.left - pictureRect.left, sourceY = drawRect.top - pictureRect.top;
    HDC sourceDC = source.Canvas().Handle();
    if (source.Transparent())
        MaskBlt(target.Handle(), drawRect.left - offset.x, drawRect.top - offset.y, width, height, sourceDC, sourceX,
                sourceY, source.MaskHandle(), sourceX, sourceY, 0xCCAA0029);
    else
        BitBlt(target.Handle(), drawRect.left - offset.x, drawRect.top - offset.y, width, height, sourceDC, sourceX,
               sourceY, SRCCOPY);
}

// Fills r with copies of the picture, strip by strip. The start within the tile comes from the
// client position, so that rows drawn one at a time join without a seam.
void TBaseVirtualTree::DrawTiledBackground(TBitmap& source, TCanvas& target, POINT offset, const RECT& r)
{
    const int32_t sw = source.Width(), sh = source.Height();
    // An empty picture has no tile phase: only the colour.
    if (sw <= 0 || sh <= 0) {
        FillSolid(target, r, Color());
        return;
    }
    // The remainder takes the sign of the value in C++, so a negative one is raised by the size:
    // -30 in a tile of 100 gives 70. The 64-bit sums keep large offsets from overflowing.
    auto phase = [](int64_t value, int32_t size) {
        const auto p = static_cast<int32_t>(value % size);
        return p < 0 ? p + size : p;
    };
    HDC sourceDC = source.Canvas().Handle();
    HDC dc = target.Handle();
    int32_t sy = phase(int64_t{r.top} + offset.y + FBackgroundOffsetY, sh);
    for (int32_t y = r.top; y < r.bottom;) {
        // Worked out anew for each strip, because the inner loop leaves it at 0.
        int32_t sx = phase(int64_t{r.left} + offset.x + FBackgroundOffsetX, sw);
        // The first strip may begin inside the tile and the last may be cut off. With a tile 32
        // high, a start at 8 and an area of 50, the strips are 24 and 26 high.
        const int32_t h = std::min<int32_t>(r.bottom - y, sh - sy);
        for (int32_t x = r.left; x < r.right;) {
            const int32_t w = sw - sx;
            BitBlt(dc, x, y, std::min<int32_t>(r.right - x, w), h, sourceDC, sx, sy, SRCCOPY);
            // Advances by the uncut width, which takes x to or past the right edge after the last
            // tile and ends the loop. Later tiles begin at their own left edge.
            x += w;
            sx = 0;
        }
        y += sh - sy;
        sy = 0;
    }
}
