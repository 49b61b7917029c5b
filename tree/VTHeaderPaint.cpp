// Header painting: every cell gets its button face (edges, the hand-drawn XP look or the visual
// style), then glyph or check box, caption, sort glyph and drop mark, all into the collection's
// bitmap, which is copied to the target in one step.
#include "VirtualTrees.h"

#include "VTPaintHelpers.h"

#include <vssym32.h>

#include <algorithm>

namespace {

// DrawEdge edges and flags of a header style: normal, pressed and raised (hot) buttons.
struct THeaderEdges {
    // Each edge and flags pair is passed to DrawEdge as it stands. The raised pair is read for
    // hsPlates alone, so the other styles leave it at zero.
    UINT NormalEdge, NormalFlags, PressedEdge, PressedFlags, RaisedEdge, RaisedFlags;
};

// The normal flags of thick and flat buttons leave out BF_RIGHT, because PaintColumn adds it when
// the column shows its right border. BF_MIDDLE fills the interior, and BF_ADJUST makes DrawEdge
// shrink the rectangle it is given, so callers must pass a copy.
THeaderEdges EdgesOf(TVTHeaderStyle style)
{
    switch (style) {
    case hsThickButtons:
        return {BDR_RAISEDINNER | BDR_RAISEDOUTER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_SOFT | BF_ADJUST,
                BDR_RAISEDINNER | BDR_RAISEDOUTER,
                BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_SOFT | BF_ADJUST | BF_RIGHT | BF_FLAT, 0, 0};
    case hsFlatButtons:
        return {BDR_RAISEDINNER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_ADJUST, BDR_SUNKENOUTER,
                BF_RECT | BF_MIDDLE | BF_ADJUST, 0, 0};
    default:
        return {BDR_RAISEDINNER, BF_RECT | BF_MIDDLE | BF_SOFT | BF_ADJUST, BDR_SUNKENOUTER,
                BF_RECT | BF_MIDDLE | BF_ADJUST, BDR_RAISEDINNER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_ADJUST};
    }
}

void FillColor(HDC dc, const RECT& r, COLORREF color)
{
    TGdiHandle<HBRUSH> brush(CreateSolidBrush(color));
    FillRect(dc, &r, brush.get());
}

// A polyline in one colour through the given points; the last point is not drawn.
void Lines(HDC dc, COLORREF color, std::initializer_list<POINT> points)
{
    TGdiHandle<HPEN> pen(CreatePen(PS_SOLID, 1, color));
    const HGDIOBJ old = SelectObject(dc, pen.get());
    // The list must hold at least one point, since the first is read without a check.
    const POINT* p = points.begin();
    MoveToEx(dc, p->x, p->y, nullptr);
    for (++p; p != points.end(); ++p) LineTo(dc, p->x, p->y);
    // The old pen goes back before the handle leaves scope, since GDI does not delete a pen that
    // is still selected into a device context.
    SelectObject(dc, old);
}

void DrawUtilityImage(HDC dc, int32_t index, int32_t x, int32_t y)
{
    // Without the image list the mark is simply left out.
    if (UtilityImageList)
        ImageList_DrawEx(UtilityImageList->Handle(), index, dc, x, y, 0, 0, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
}

} // namespace

// The bitmap uses the same coordinates as the target, so r addresses both sides of the final copy.
// hOffset is the horizontal scroll offset, which moves the columns that are not fixed.
void TVirtualTreeColumns::PaintHeader(HDC dc, const RECT& r, int32_t hOffset)
{
    TBaseVirtualTree* tree = Tree();
    const RECT headerRect = tree->HeaderRect();
    FHeaderBitmap.SetSize(std::max<int32_t>(r.right - r.left, headerRect.right), headerRect.bottom);
    const bool designing = tree->ComponentState().Contains(csDesigning);
    // Owner drawing is off in the designer. The advanced mode needs both of its events to be
    // assigned, and when it is on it rules out the simple mode, so at most one of the two flags is
    // true.
    const bool ownerOption = FHeader.Options().Contains(hoOwnerDraw) && !designing;
    const bool advancedOwnerDraw = ownerOption && tree->OnHeaderDrawQueryElements && tree->OnAdvancedHeaderDraw;
    const bool ownerDraw = ownerOption && tree->OnHeaderDraw && !advancedOwnerDraw;

    THeaderPaintInfo paintInfo{};
    TCanvas& canvas = FHeaderBitmap.Canvas();
    paintInfo.TargetCanvas = &canvas;
    canvas.Font().Assign(FHeader.Font());
    HDC bitmapDC = canvas.Handle();
    const bool themed = tree->States().Contains(tsUseThemes);
    TVTTheme theme;
    if (themed) theme.Open(tree->HandleAllocated() ? tree->Handle() : nullptr, L"HEADER");

    THeaderPaintElements elements;
    if (advancedOwnerDraw) {
        // This first query concerns the strip behind the columns. Column is not set yet at this
        // point; PaintColumn fills it in before it asks again for each cell.
        paintInfo.PaintRectangle = r;
        tree->DoHeaderDrawQueryElements(paintInfo, elements);
    }
    if (elements.Contains(hpeBackground))
        tree->DoAdvancedHeaderDraw(paintInfo, {hpeBackground});
    else if (themed)
        theme.DrawBackground(bitmapDC, HP_HEADERITEMRIGHT, HIS_NORMAL, r, &r);
    else if (FHeader.Style() != hsXPStyle)
        FillColor(bitmapDC, r, ColorToRGB(FHeader.Background()));
    else
        DrawXPButton(bitmapDC, headerRect, false, false, false);

    // run is the left edge of the next visible column and grows by each column's width as the loop
    // goes on.
    int32_t run = r.left;
    if (tree->UseRightToLeftAlignment()) run += tree->ComputeRTLOffset();
    // The right edge of this rectangle is the left limit of the first column; each pass then takes
    // the previous clip.right as its own left limit.
    RECT clip{headerRect.left, r.top, run, r.bottom};
    // An auto-sized last column ends at the tree's bevel, which stands in for its right edge.
    const bool bevelEndsLast =
        FHeader.Style() != hsThickButtons && FHeader.Options().Contains(hoAutoResize) && tree->BevelKind() != bkNone;
    for (TColumnPosition position = 0; position < FPositionToIndex.size(); ++position) {
        const TColumnIndex index = FPositionToIndex[position];
        TVirtualTreeColumn& column = *Items(index);
        if (!column.Options().Contains(coVisible)) continue;
        // The scroll offset is added once, at the first visible column that is not fixed, then
        // cleared, because the later columns follow from run. Example: after a fixed column of 50
        // pixels an offset of -30 puts an 80 pixel column at 20 to 100, while its clip is 50 to
        // 100. The layout still uses the full button, so the caption slides under the fixed
        // column.
        if (!column.Options().Contains(coFixed)) {
            run += hOffset;
            hOffset = 0;
        }
        // Scrolled columns never paint over the ones left of them.
        clip = RECT{clip.right, r.top, std::max<int32_t>(run + column.Width(), clip.right), r.bottom};
        const RECT button{run, r.top, run + column.Width(), r.bottom};
        run = button.right;
        // A column wholly under its left neighbours or left of r is skipped after run has moved
        // on, so the columns behind it keep their places.
        if (button.right <= r.left || button.right <= clip.left) continue;
        // Positions run from left to right, so once a button starts beyond r no later one can
        // reach into it.
        if (r.right < button.left) break;
        clip.right = std::min(clip.right, r.right);
        clip.left = std::max(clip.left, r.left);
        // SelectClipRgn works with a copy of the region, so the handle may go at the end of the
        // pass.
        TGdiHandle<HRGN> region(CreateRectRgnIndirect(&clip));
        SelectClipRgn(bitmapDC, region.get());
        paintInfo.PaintRectangle = button;
        const bool last = static_cast<size_t>(position) + 1 == FPositionToIndex.size();
        PaintColumn(paintInfo, column, index, !(bevelEndsLast && last), ownerDraw, advancedOwnerDraw, theme);
        SelectClipRgn(bitmapDC, nullptr);
    }
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, bitmapDC, r.left, r.top, SRCCOPY);
}

// Paints one cell in a fixed order: face, layout, default parts, then the parts the advanced
// handler asked for. paintInfo is shared by the whole run of columns, so the state fields are set
// anew here for each one.
void TVirtualTreeColumns::PaintColumn(THeaderPaintInfo& paintInfo, TVirtualTreeColumn& column, TColumnIndex index,
                                      bool showRightBorder, bool ownerDraw, bool advancedOwnerDraw, const TVTTheme& theme)
{
    TBaseVirtualTree* tree = Tree();
    TCanvas& canvas = *paintInfo.TargetCanvas;
    const TVTHeaderOptions options = FHeader.Options();
    const TVTColumnOptions columnOptions = column.Options();
    TCustomImageList* images = FHeader.Images();
    const bool themed = tree->States().Contains(tsUseThemes);
    paintInfo.Column = &column;
    paintInfo.IsHoverIndex = index == FHoverIndex && options.Contains(hoHotTrack) && columnOptions.Contains(coEnabled);
    paintInfo.IsDownIndex = index == FDownIndex;
    paintInfo.DropMark = dmmNone;
    // The dragged column shows no mark on itself, as dropping it there would not move it.
    if (columnOptions.Contains(coShowDropMark) && index == FDropTarget && index != FDragIndex)
        paintInfo.DropMark = FDropBefore ? dmmLeft : dmmRight;
    paintInfo.IsEnabled = columnOptions.Contains(coEnabled) && tree->Enabled();
    paintInfo.ShowHeaderGlyph = options.Contains(hoShowImages) && images && column.ImageIndex() > -1;
    paintInfo.ShowSortGlyph = index == FHeader.SortColumn() && options.Contains(hoShowSortGlyphs);
    paintInfo.ShowRightBorder = showRightBorder;

    const bool ownerDrawn = column.Style() == vsOwnerDraw && ownerDraw;
    THeaderPaintElements elements;
    HDC dc = canvas.Handle();
    if (!ownerDrawn || advancedOwnerDraw) {
        // Without advanced owner drawing the set stays empty, and every part below takes its
        // default path.
        if (advancedOwnerDraw) tree->DoHeaderDrawQueryElements(paintInfo, elements);
        // DrawEdge shrinks this copy through BF_ADJUST; PaintRectangle has to stay whole for the
        // layout that follows.
        RECT face = paintInfo.PaintRectangle;
        if (elements.Contains(hpeBackground)) {
            tree->DoAdvancedHeaderDraw(paintInfo, {hpeBackground});
        } else if (themed) {
            // Pressed wins over hot when both apply.
            const int32_t state = paintInfo.IsDownIndex ? HIS_PRESSED : paintInfo.IsHoverIndex ? HIS_HOT : HIS_NORMAL;
            FFaces.Draw(theme, dc, HP_HEADERITEM, state, face);
        } else if (FHeader.Style() == hsXPStyle) {
            DrawXPButton(dc, face, showRightBorder, paintInfo.IsDownIndex, paintInfo.IsHoverIndex);
        } else {
            const THeaderEdges edges = EdgesOf(FHeader.Style());
            const UINT right = showRightBorder ? BF_RIGHT : 0;
            if (paintInfo.IsDownIndex)
                DrawEdge(dc, &face, edges.PressedEdge, edges.PressedFlags);
            else if (FHeader.Style() == hsPlates && paintInfo.IsHoverIndex && columnOptions.Contains(coAllowClick) &&
                     columnOptions.Contains(coEnabled))
                DrawEdge(dc, &face, edges.RaisedEdge, edges.RaisedFlags | right);
            else
                DrawEdge(dc, &face, edges.NormalEdge, edges.NormalFlags | right);
        }
    }
    // The simple handler receives the full cell and paints all of it, face included, so nothing is
    // drawn before or after it.
    if (ownerDrawn && !advancedOwnerDraw) {
        tree->DoHeaderDraw(canvas, &column, paintInfo.PaintRectangle, paintInfo.IsHoverIndex, paintInfo.IsDownIndex,
                           paintInfo.DropMark);
        return;
    }

    // Contents keep two pixels away from the button's edges. The drop mark and the advanced
    // handler below also work with this smaller rectangle.
    InflateRect(&paintInfo.PaintRectangle, -2, -2);
    // DT_NOPREFIX shows an ampersand in a caption as a character instead of underlining the next
    // one.
    UINT drawFormat = DT_NOPREFIX;
    if (column.CaptionAlignment() == taRightJustify) drawFormat |= DT_RIGHT;
    if (column.CaptionAlignment() == taCenter) drawFormat |= DT_CENTER;
    if (column.UseRightToLeftReading()) drawFormat |= DT_RTLREADING;
    canvas.TextExtent(std::wstring());   // selects the header font for measuring
    column.LayoutCaption(dc, paintInfo.PaintRectangle, paintInfo.ShowHeaderGlyph, paintInfo.ShowSortGlyph,
                         paintInfo.GlyphPos, paintInfo.SortGlyphPos, paintInfo.TextRectangle, drawFormat);
    // Pressed contents move one pixel right and down. This must come after the layout, which sets
    // the positions, and before the drawing, so that FImageRect records the shifted glyph too.
    if (paintInfo.IsDownIndex) {
        OffsetRect(&paintInfo.TextRectangle, 1, 1);
        ++paintInfo.GlyphPos.x, ++paintInfo.GlyphPos.y;
        ++paintInfo.SortGlyphPos.x, ++paintInfo.SortGlyphPos.y;
    }
    // The background is masked out because it has been painted above. Parts left in this set are
    // skipped here and handed to the handler in one call at the end.
    const THeaderPaintElements requested = elements * THeaderPaintElements{hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText};
    column.FHasImage = false;

    // Example for the overlap test: a 16 pixel glyph at x 40 ends at 56, so with the sort glyph at
    // 50 it is dropped, and FHasImage stays false.
    if (!requested.Contains(hpeHeaderGlyph) && paintInfo.ShowHeaderGlyph) {
        // A check box comes from the check images the tree uses, custom ones too, as the layout
        // measured it.
        TCustomImageList* list = column.CheckBox() ? tree->CheckImages() : images;
        // A glyph that would run into the sort glyph is left out.
        const bool overlaps = list && paintInfo.ShowSortGlyph && !column.UseRightToLeftReading() &&
                              paintInfo.GlyphPos.x + list->Width() > paintInfo.SortGlyphPos.x;
        if (list && !overlaps) {
            const int32_t imageIndex =
                column.CheckBox() ? tree->GetCheckImageIndex(nullptr, column.CheckType(), column.CheckState(), paintInfo.IsEnabled)
                                  : column.ImageIndex();
            list->Draw(canvas, paintInfo.GlyphPos.x, paintInfo.GlyphPos.y, imageIndex, paintInfo.IsEnabled);
            column.FHasImage = true;
            column.FImageRect = RECT{paintInfo.GlyphPos.x, paintInfo.GlyphPos.y, paintInfo.GlyphPos.x + list->Width(),
                                     paintInfo.GlyphPos.y + list->Height()};
        }
    }
    if (!requested.Contains(hpeText) && !column.Text().empty()) {
        const bool wrap = columnOptions.Contains(coWrapCaption);
        DrawButtonText(dc, wrap ? column.CaptionText() : column.Text(), paintInfo.TextRectangle, paintInfo.IsEnabled,
                       paintInfo.IsHoverIndex && options.Contains(hoHotTrack) && !themed, drawFormat, wrap);
    }
    if (!requested.Contains(hpeSortGlyph) && paintInfo.ShowSortGlyph) {
        // Themed headers use images 4 and 5, the others 2 and 3; the odd one of each pair stands
        // for ascending.
        const int32_t glyph = FHeader.SortDirection() == sdAscending ? (themed ? 5 : 3) : (themed ? 4 : 2);
        DrawUtilityImage(dc, glyph, paintInfo.SortGlyphPos.x, paintInfo.SortGlyphPos.y);
    }
    if (!requested.Contains(hpeDropMark) && paintInfo.DropMark != dmmNone && UtilityImageList) {
        const RECT& pr = paintInfo.PaintRectangle;
        // Centres the mark vertically: with top 2, bottom 22 and an image 16 high, y is (2 + 22 -
        // 16) / 2 = 4.
        const int32_t y = (pr.top + pr.bottom - UtilityImageList->Height()) / 2;
        if (paintInfo.DropMark == dmmLeft)
            DrawUtilityImage(dc, 0, pr.left, y);
        else
            DrawUtilityImage(dc, 1, pr.right - 16, y);
    }
    if (!requested.Empty()) {
        // The handler may change the font, colours or clipping, and the next columns use the same
        // device context, so its state is restored afterwards.
        const int saved = SaveDC(dc);
        tree->DoAdvancedHeaderDraw(paintInfo, requested);
        RestoreDC(dc, saved);
    }
}

void TVirtualTreeColumns::DrawXPButton(HDC dc, const RECT& buttonR, bool drawSplitter, bool isDown, bool isHot)
{
    const RECT& b = buttonR;
    // The literals are COLORREF values, blue in the high byte: 0xDBEAEB is red EB, green EA, blue
    // DB.
    FillColor(dc, b, isDown ? 0xD8DFDE : isHot ? 0xF3F8FA : 0xDBEAEB);
    if (drawSplitter && !isHot && !isDown) {
        // The groove is a dark line beside a white one. As the end point is not drawn, a button
        // from 0 to 24 gets rows 3 to 18.
        Lines(dc, 0xB2C5C7, {{b.right - 2, b.top + 3}, {b.right - 2, b.bottom - 5}});
        Lines(dc, 0xFFFFFF, {{b.right - 1, b.top + 3}, {b.right - 1, b.bottom - 5}});
    }
    if (isDown) {
        // The outline ends at b.top - 1 so that the pixel at b.top is still drawn.
        Lines(dc, 0x97A5A5, {{b.left, b.top}, {b.left, b.bottom - 1}, {b.right - 1, b.bottom - 1}, {b.right - 1, b.top - 1}});
        Lines(dc, 0xB8C2C1, {{b.left + 1, b.bottom - 2}, {b.left + 1, b.top}, {b.right - 1, b.top}});
        Lines(dc, 0xC9D1D0, {{b.left + 2, b.bottom - 2}, {b.left + 2, b.top + 1}, {b.right - 1, b.top + 1}});
        return;
    }
    if (isHot) {
        // The orange bar along the bottom: two ends and tiles between them.
        const int32_t y = b.bottom - 3, width = b.right - b.left;
        if (!UtilityImageList) return;
        HIMAGELIST list = UtilityImageList->Handle();
        if (width > 32) {
            ImageList_DrawEx(list, 6, dc, b.left, y, 16, 3, CLR_NONE, CLR_NONE, ILD_NORMAL);
            // Tiles may run under the right end, which is drawn last. With a width of 50 from x 0
            // they start at 16 and 32, and the end piece covers 34 to 50.
            for (int32_t x = b.left + 16; x + 16 < b.right; x += 16)
                ImageList_DrawEx(list, 7, dc, x, y, 16, 3, CLR_NONE, CLR_NONE, ILD_NORMAL);
            ImageList_DrawEx(list, 8, dc, b.right - 16, y, 16, 3, CLR_NONE, CLR_NONE, ILD_NORMAL);
        } else {
            // The ends would overlap here, so the right one goes first and the left one is cut to
            // half the width: at 20 pixels they take 4 to 20 and 0 to 10.
            ImageList_DrawEx(list, 8, dc, b.right - 16, y, 16, 3, CLR_NONE, CLR_NONE, ILD_NORMAL);
            ImageList_DrawEx(list, 6, dc, b.left, y, width / 2, 3, CLR_NONE, CLR_NONE, ILD_NORMAL);
        }
        return;
    }
    // Three lines of gradient towards 0xB8C7CB.
    const COLORREF shades[3] = {0xCFDEE0, 0xC3D2D5, 0xB8C7CB};
    for (int32_t i = 0; i < 3; ++i) Lines(dc, shades[i], {{b.left, b.bottom - 3 + i}, {b.right, b.bottom - 3 + i}});
}

void TVirtualTreeColumns::DrawButtonText(HDC dc, const std::wstring& caption, const RECT& bounds, bool enabled,
                                         bool hot, UINT drawFormat, bool wrapCaption)
{
    std::wstring text = caption;
    RECT r = bounds;
    if (!wrapCaption) {
        // The measurement relies on the header font being selected already, which PaintColumn does
        // before the layout. Wrapped captions are not shortened.
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        if (size.cx > r.right - r.left) text = ShortenString(dc, text, r.right - r.left);
    }
    // The face is already painted and has to show through between the letters.
    SetBkMode(dc, TRANSPARENT);
    if (enabled) {
        SetTextColor(dc, ColorToRGB(hot ? Tree()->Colors().HeaderHotColor() : FHeader.Font().Color()));
        DrawTextTree(dc, text, r, drawFormat);
        return;
    }
    // Disabled: embossed, a highlight copy one pixel down and right under the shadow.
    OffsetRect(&r, 1, 1);
    SetTextColor(dc, ColorToRGB(clBtnHighlight));
    DrawTextTree(dc, text, r, drawFormat);
    // The shadow copy returns to the unshifted bounds and goes on top of the highlight.
    r = bounds;
    SetTextColor(dc, ColorToRGB(clBtnShadow));
    DrawTextTree(dc, text, r, drawFormat);
}
