// The layers of one cell: tree lines, expand buttons, check and node images, selection, hot
// background and focus rectangle, and the rubber band; with the button pictures and the dotted
// brush they are drawn from.
#include "VirtualTrees.h"

#include "VTPaintHelpers.h"

#include <vssym32.h>

#include <algorithm>

namespace {

// Brush and pen of a selection or drop-target rectangle.
void SetSelectionColors(TCanvas& canvas, TColor fill, TColor border)
{
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(fill);
    canvas.Pen().SetColor(border);
}

// XOR focus rectangle in white on black, the context's colours restored afterwards.
void DrawFocusRectangle(HDC dc, const RECT& r)
{
    const COLORREF oldText = SetTextColor(dc, 0xFFFFFF), oldBack = SetBkColor(dc, 0);
    // DrawFocusRect combines with XOR, so a second call with the same rectangle removes the first.
    DrawFocusRect(dc, &r);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}

// The shaded 9 x 9 button is a picture of the program's own.
void DrawShadedButton(TCanvas& canvas, bool plus)
{
    TBitmap picture;
    // A null module name means the executable of the process, so the two pictures have to be among
    // its resources.
    picture.LoadFromResourceName(GetModuleHandleA(nullptr), plus ? "VT_XPBUTTONPLUS" : "VT_XPBUTTONMINUS");
    canvas.Draw(0, 0, picture);
}

// The dotted brush's pattern takes the font's colour for its set pixels and the tree's for the others.
void FillDotted(TCanvas& canvas, TColor background, HBRUSH brush, const RECT& r)
{
    HDC dc = canvas.Handle();
    // GDI paints the 0 bits of a monochrome pattern brush in the text colour and the 1 bits in the
    // background colour. Both colours stay set in the context afterwards.
    SetTextColor(dc, ColorToRGB(canvas.Font().Color()));
    SetBkColor(dc, ColorToRGB(background));
    ::FillRect(dc, &r, brush);
}

} // namespace

bool TBaseVirtualTree::ExplorerThemeActive() const
{
    // The button pictures and the cell backgrounds both go by this test, so they switch between
    // Explorer and classic looks together.
    return IsVistaOrLater && States().Contains(tsUseThemes) && FOptions->PaintOptions().Contains(toUseExplorerTheme);
}

bool TBaseVirtualTree::FocusedOrPopup()
{
    // A tree in popup mode counts as focused, so it keeps the focused selection colours and the
    // focus rectangle without holding the input focus.
    return Focused() || FOptions->PaintOptions().Contains(toPopupMode);
}

TBaseVirtualTree::TSelectionColors TBaseVirtualTree::SelectionColors()
{
    if (FocusedOrPopup()) return {FColors->FocusedSelectionColor(), FColors->FocusedSelectionBorderColor()};
    return {FColors->UnfocusedSelectionColor(), FColors->UnfocusedSelectionBorderColor()};
}

// --- Line images ------------------------------------------------------------------------------------------

int32_t TBaseVirtualTree::DetermineLineImageAndSelectLevel(PVirtualNode node, TLineImage& lineImage)
{
    const TVTPaintOptions options = FOptions->PaintOptions();
    // Hidden siblings are skipped; otherwise a line would lead on to a node that is not shown.
    auto visibleNext = [this](PVirtualNode n) {
        for (PVirtualNode run = n->NextSibling; run; run = run->NextSibling)
            if (IsEffectivelyVisible(run)) return true;
        return false;
    };
    auto visiblePrevious = [this](PVirtualNode n) {
        for (PVirtualNode run = n->PrevSibling; run; run = run->PrevSibling)
            if (IsEffectivelyVisible(run)) return true;
        return false;
    };
    // Counts the selected ancestors up to, but not including, FRoot. The count is returned even
    // when no tree lines are wanted.
    int32_t selectLevel = 0;
    for (PVirtualNode run = node->Parent; run != FRoot; run = run->Parent)
        if (run->States.Contains(vsSelected)) ++selectLevel;
    const bool showRoot = options.Contains(toShowRoot);
    // There is one entry per indentation level, leftmost first: a node for which GetNodeLevel
    // gives 2 has three entries with toShowRoot and two without.
    const auto levels = static_cast<int32_t>(GetNodeLevel(node)) + (showRoot ? 1 : 0);
    // The array gets its size and ltNone before the early return, so its length matches the level
    // even when lines are switched off.
    lineImage.assign(static_cast<size_t>(levels), ltNone);
    if (levels == 0 || !options.Contains(toShowTreeLines) ||
        (options.Contains(toHideTreeLinesIfThemed) && States().Contains(tsUseThemes)))
        return selectLevel;

    const bool topLevel = node->Parent == FRoot;
    if (!options.Contains(toChildrenAbove)) {
        // The entries are filled from the node leftwards. Take C under B under A, where C and A
        // have visible next siblings and B has none: with toShowRoot the result is ltTopDown,
        // ltNone, ltTopDownRight.
        int32_t i = levels - 1;
        PVirtualNode run = node;
        if (!topLevel) {
            lineImage[static_cast<size_t>(i--)] = visibleNext(node) ? ltTopDownRight : ltTopRight;
            for (run = node->Parent; run->Parent != FRoot; run = run->Parent)
                lineImage[static_cast<size_t>(i--)] = visibleNext(run) ? ltTopDown : ltNone;
        }
        if (showRoot) {
            // run is still the node only for a top-level node, which has no parent line to hang
            // from. Its piece therefore depends on both neighbours, and a lone node gets just
            // ltRight.
            if (run == node) {
                const bool first = !visiblePrevious(node), last = !visibleNext(node);
                lineImage[0] = first && last ? ltRight : first ? ltBottomRight : last ? ltTopRight : ltTopDownRight;
            } else {
                lineImage[0] = visibleNext(run) ? ltTopDown : ltNone;
            }
        }
        return selectLevel;
    }
    // With children above their parent the lines lead downwards, so the first visible child starts
    // with ltBottomRight and the last one continues down to its parent. The early return for zero
    // levels keeps this index valid.
    TVTLineType& own = lineImage[static_cast<size_t>(levels - 1)];
    if (!visiblePrevious(node))
        own = !topLevel || visibleNext(node) ? ltBottomRight : ltRight;
    else
        own = topLevel && !visibleNext(node) ? ltTopRight : ltTopDownRight;
    // An ancestor's line passes through when something visible stands before that ancestor.
    // Without toShowRoot the top-level ancestor has no entry, and i >= 0 stops the walk there.
    int32_t i = levels - 2;
    for (PVirtualNode run = node->Parent; run != FRoot && i >= 0; run = run->Parent, --i)
        if (visiblePrevious(run)) lineImage[static_cast<size_t>(i)] = ltTopDown;
    return selectLevel;
}

// --- Lines --------------------------------------------------------------------------------------------------

void TBaseVirtualTree::DrawDottedHorizontalLine(const TVTCellPaintInfo& paintInfo, int32_t left, int32_t right,
                                                int32_t top)
{
    // Both ends belong to the line: 4 to 10 fills seven pixels. The ends may come in either order,
    // which right-to-left painting needs because its stub ends left of the vertical line.
    const RECT r{std::min(left, right), top, std::max(left, right) + 1, top + 1};
    FillDotted(*paintInfo.Canvas, Color(), FDottedBrush.get(), r);
}

void TBaseVirtualTree::DrawDottedVerticalLine(const TVTCellPaintInfo& paintInfo, int32_t top, int32_t bottom,
                                              int32_t left)
{
    // The bottom is included as well, so a line from y to y + height covers height + 1 pixels.
    const RECT r{left, std::min(top, bottom), left + 1, std::max(top, bottom) + 1};
    FillDotted(*paintInfo.Canvas, Color(), FDottedBrush.get(), r);
}

// The band piece of a level: derived from the line image from the last level leftwards, so
// right is the band of the level to the right (ltNone past the last level).
static TVTLineType BandType(TVTLineType line, TVTLineType lineToTheRight, TVTLineType right, bool openChildren)
{
    // A node with open children gets left edges only, on all its levels; the bottom edge comes
    // with the rows below it.
    if (openChildren) return ltLeft;
    switch (line) {
    case ltNone:
    case ltTopDown:
        // A level beside nothing or beside a last child takes over the piece on its right, which
        // carries the closing bottom line leftwards. ltTopDown, ltTopRight becomes ltLeftBottom
        // twice, while ltTopDown, ltTopDownRight becomes ltLeft, ltLeftBottom.
        return lineToTheRight == ltNone || lineToTheRight == ltTopRight ? right : ltLeft;
    case ltBottomRight:
    case ltTopDownRight:
    case ltRight:
    case ltTopRight:
        return ltLeftBottom;
    default:
        return ltNone;
    }
}

void TBaseVirtualTree::PaintTreeLines(const TVTCellPaintInfo& paintInfo, int32_t vAlign, int32_t indentSize,
                                      const TLineImage& lineImage)
{
    const bool leftToRight = paintInfo.BidiMode == bdLeftToRight;
    const auto indent = static_cast<int32_t>(FIndent);
    // stub is the far end of the horizontal piece measured from the level's left edge: the right
    // edge for left-to-right, the left edge itself for right-to-left.
    const int32_t half = indent / 2, stub = leftToRight ? indent : 0;
    const int32_t nodeHeight = paintInfo.Node->NodeHeight;
    // With a fixed indent fewer levels are drawn than the line image holds.
    const auto levels = static_cast<size_t>(std::clamp<int32_t>(indentSize, 0, static_cast<int32_t>(lineImage.size())));
    TCanvas& canvas = *paintInfo.Canvas;
    const bool bands = FLineMode == lmBands;
    if (bands && !paintInfo.PaintOptions.Contains(tpoGridLines)) return;
    // The font colour carries the line colour, because FillDotted reads it from there; it stays
    // set on the canvas.
    canvas.Font().SetColor(bands ? FColors->GridLineColor() : FColors->TreeLineColor());
    canvas.Brush().SetColor(Color());
    // Bands are one pixel shorter so that their bottom line at y + height falls on the node's last
    // pixel row: 17 for a node height of 18.
    const int32_t height = bands ? nodeHeight - 1 : nodeHeight;
    const int32_t y = paintInfo.CellRect.top;
    const int32_t firstX = leftToRight ? paintInfo.CellRect.left : paintInfo.CellRect.right - indent;
    const bool openChildren = paintInfo.Node->States.Contains(vsExpanded) &&
                              !paintInfo.Node->States.Contains(vsAllChildrenHidden);
    TVTLineType band = ltNone;
    // The loop has to run from the last level to the first, since a band piece depends on the
    // piece to its right.
    for (size_t i = lineImage.size(); i-- > 0;) {
        TVTLineType type = lineImage[i];
        if (bands) {
            const TVTLineType toTheRight = i + 1 < lineImage.size() ? lineImage[i + 1] : ltNone;
            type = band = BandType(type, toTheRight, band, openChildren);
        }
        // Levels beyond the indent are skipped only after their band piece is known, because the
        // drawn levels to their left build on it.
        if (i >= levels) continue;
        const auto step = static_cast<int32_t>(i) * indent;
        // With an indent of 18, level 2 lies 36 pixels right of the cell's left edge; right to
        // left it starts at 200 - 18 - 36 = 146 in a cell ending at 200.
        const int32_t x = leftToRight ? firstX + step : firstX - step;
        const int32_t vertical = x + half;
        switch (type) {
        case ltBottomRight:
            DrawDottedVerticalLine(paintInfo, y + vAlign, y + height, vertical);
            DrawDottedHorizontalLine(paintInfo, vertical, x + stub, y + vAlign);
            break;
        case ltTopDown:
            DrawDottedVerticalLine(paintInfo, y, y + height, vertical);
            break;
        case ltTopDownRight:
            DrawDottedVerticalLine(paintInfo, y, y + height, vertical);
            DrawDottedHorizontalLine(paintInfo, vertical, x + stub, y + vAlign);
            break;
        case ltRight:
            DrawDottedHorizontalLine(paintInfo, vertical, x + stub, y + vAlign);
            break;
        case ltTopRight:
            DrawDottedVerticalLine(paintInfo, y, y + vAlign, vertical);
            DrawDottedHorizontalLine(paintInfo, vertical, x + stub, y + vAlign);
            break;
        case ltLeft:
        case ltLeftBottom:
            // The band's edge lies on the outer side of the level, which is the right side in
            // right-to-left trees.
            DrawDottedVerticalLine(paintInfo, y, y + height, leftToRight ? x : x + indent);
            if (type == ltLeftBottom) DrawDottedHorizontalLine(paintInfo, x, x + indent, y + height);
            break;
        case ltNone:
            break;
        }
    }
}

// --- Button pictures and the line pattern ----------------------------------------------------------------------

void TBaseVirtualTree::PrepareBitmaps(bool needButtons, bool needLines)
{
    if (needButtons) PrepareButtonBitmaps();
    if (needLines) PrepareDottedBrush();
}

void TBaseVirtualTree::PrepareDottedBrush()
{
    // CreateBitmap expects each row to fill a 16-bit word, so a pattern of 8 pixels a row still
    // takes one uint16_t per row.
    static const uint16_t dotted[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    // 0 bits are painted in the text colour, so a pattern of zeros draws an unbroken line.
    static const uint16_t solid[8] = {};
    const void* bits = FLineStyle == lsSolid ? solid : dotted;
    if (FLineStyle == lsCustomStyle) {
        // custom starts as the dotted pattern, which therefore applies if DoGetLineStyle leaves
        // the pointer alone. Any replacement must point to eight 16-bit rows.
        void* custom = const_cast<uint16_t*>(dotted);
        DoGetLineStyle(custom);
        bits = custom;
    }
    FDottedBrush.reset();
    // The brush keeps its own copy of the pattern, so the bitmap may be freed at the end of this
    // function.
    TGdiHandle<HBITMAP> pattern(CreateBitmap(8, 8, 1, 1, bits));
    FDottedBrush.reset(CreatePatternBrush(pattern.get()));
}

void TBaseVirtualTree::PrepareButtonBitmaps()
{
    const TVTPaintOptions options = FOptions->PaintOptions();
    const bool themed = States().Contains(tsUseThemes);
    const bool explorer = ExplorerThemeActive();
    HWND window = HandleAllocated() ? Handle() : nullptr;
    TVTTheme theme;
    if (themed) theme.Open(window, L"TREEVIEW");
    // The size changes only with the Explorer theme. The other styles stay at 9 x 9, which the
    // fixed triangle points rely on.
    SIZE size{9, 9};
    if (theme && IsVistaOrLater && options.Contains(toUseExplorerTheme)) {
        const RECT bounds{0, 0, 100, 100};
        TScreenDC dc;
        ThemeServices().GetThemePartSize(theme.Handle(), dc, TVP_GLYPH, GLPS_OPENED, &bounds, TS_TRUE, size);
    }
    // Explorer buttons sit on the main column's colour; without columns on the tree's.
    TColor explorerFill = Color();
    const TColumnIndex main = FHeader->MainColumn();
    if (FHeader->Columns().IsValidColumn(main) && !FHeader->Columns()[main]->Options().Contains(coParentColor))
        explorerFill = FHeader->Columns()[main]->Color();
    // Pixels left in this colour are not painted by the classic buttons; the Explorer pictures are
    // opaque and use the column's fill instead.
    constexpr TColor transparent = 0xFF00FF;

    for (TBitmap* bitmap : {&FMinusBM, &FPlusBM, &FHotMinusBM, &FHotPlusBM}) {
        // Transparency is switched off before the background is filled and, for the classic
        // buttons, switched on again once the key colour is in place.
        bitmap->SetTransparent(false);
        bitmap->SetSize(size.cx, size.cy);
        TCanvas& canvas = bitmap->Canvas();
        const RECT all{0, 0, size.cx, size.cy};
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(explorer ? explorerFill : transparent);
        canvas.FillRect(all);
        if (!explorer) {
            bitmap->SetTransparentMode(tmFixed);
            bitmap->SetTransparentColor(transparent);
            bitmap->SetTransparent(true);
        }
    }
    if (!explorer) {
        for (const bool plus : {false, true}) {
            TCanvas& canvas = (plus ? FPlusBM : FMinusBM).Canvas();
            const int32_t w = size.cx, middle = w / 2;
            if (FButtonStyle == bsTriangle) {
                canvas.Brush().SetColor(clBlack);
                canvas.Pen().SetColor(clBlack);
                const POINT minus[3] = {{0, 2}, {8, 2}, {4, 6}}, plusPoints[3] = {{2, 0}, {6, 4}, {2, 8}};
                canvas.Polygon(plus ? plusPoints : minus, 3);
            } else if (FButtonFillMode == fmShaded) {
                DrawShadedButton(canvas, plus);
            } else {
                // With a clear brush the rectangle leaves the key colour inside its border, so the
                // tree shows through the button.
                if (FButtonFillMode == fmTransparent)
                    canvas.Brush().SetStyle(bsClear);
                else
                    canvas.Brush().SetColor(FButtonFillMode == fmTreeColor ? Color() : clWindow);
                canvas.Pen().SetColor(FColors->TreeLineColor());
                canvas.Rectangle(0, 0, w, w);
                canvas.Pen().SetColor(Font().Color());
                canvas.MoveTo(2, middle);
                // LineTo leaves out its end point, so with w = 9 the stroke covers pixels 2 to 6,
                // evenly around the middle at 4.
                canvas.LineTo(w - 2, middle);
                if (plus) {
                    canvas.MoveTo(middle, 2);
                    canvas.LineTo(middle, w - 2);
                }
                canvas.Brush().SetStyle(bsSolid);
            }
        }
        // Outside the Explorer theme there is no separate hot look, so the hot pictures are copies
        // of the normal ones, taken after the drawing above.
        FHotMinusBM.Assign(FMinusBM);
        FHotPlusBM.Assign(FPlusBM);
    }
    if (!theme) return;
    const RECT all{0, 0, size.cx, size.cy};
    // The theme's glyphs go over whatever was drawn before, so a themed tree shows them instead of
    // the button style.
    theme.DrawBackground(FPlusBM.Canvas().Handle(), TVP_GLYPH, GLPS_CLOSED, all);
    theme.DrawBackground(FMinusBM.Canvas().Handle(), TVP_GLYPH, GLPS_OPENED, all);
    if (explorer) {
        theme.DrawBackground(FHotPlusBM.Canvas().Handle(), TVP_HOTGLYPH, HGLPS_CLOSED, all);
        theme.DrawBackground(FHotMinusBM.Canvas().Handle(), TVP_HOTGLYPH, HGLPS_OPENED, all);
    } else {
        // The earlier copies were made before the theme drew its glyphs, so they have to be
        // renewed here.
        FHotMinusBM.Assign(FMinusBM);
        FHotPlusBM.Assign(FPlusBM);
    }
}

void TBaseVirtualTree::PaintExpandButton(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                         const RECT& cellRect, int32_t buttonX, int32_t buttonY, TBiDiMode bidiMode)
{
    (void)column;
    // The button is hot only while the pointer is on the button itself, not merely on its node.
    const bool hot = FOptions->PaintOptions().Contains(toHotTrack) && node == FCurrentHotNode && FHotNodeButtonHit;
    const bool expanded = node->States.Contains(vsExpanded);
    TBitmap& bitmap = expanded ? (hot ? FHotMinusBM : FMinusBM) : (hot ? FHotPlusBM : FPlusBM);
    // Right to left the offset counts from the right edge to the button's right side: a cell
    // ending at 200, an offset of 5 and a width of 9 give x = 186.
    const int32_t x =
        bidiMode == bdLeftToRight ? cellRect.left + buttonX : cellRect.right - buttonX - bitmap.Width();
    canvas.Draw(x, cellRect.top + buttonY, bitmap);
}

// --- Images -----------------------------------------------------------------------------------------------

void TBaseVirtualTree::QueryImageIndex(TVTCellPaintInfo& paintInfo, TVTImageKind kind, TVTCellImageSlot slot,
                                       TCustomImageList* defaultImages)
{
    TVTCellImageInfo& info = paintInfo.Image(slot);
    // Resetting the slot also clears its position, so XPos and YPos have to be set after this
    // query.
    info = TVTCellImageInfo{};
    TCustomImageList* images = DoGetImageIndex(paintInfo.Node, kind, paintInfo.Column, info.Ghosted, info.Index);
    info.Images = images ? images : defaultImages;
    // Without a list an index means nothing; -1 makes PaintNodeImage skip the slot.
    if (!info.Images) info.Index = -1;
}

void TBaseVirtualTree::PaintCheckImage(const TVTCellPaintInfo& paintInfo)
{
    const TVTCellImageInfo& info = paintInfo.Image(cisCheck);
    HDC dc = paintInfo.Canvas->Handle();
    // The themed path needs no image list, which is why info.Images is tested only after it.
    if (States().Contains(tsUseThemes) && FCheckImageKind == ckSystemDefault) {
        int32_t part = 0, state = 0;
        // The image index runs through the states of three button parts in turn: 0 to 8 are radio
        // states, 9 to 20 check box states 1 to 12, and 21 to 24 push button states 1 to 4. Index
        // 13 thus becomes check box state 5.
        if (info.Index >= 0 && info.Index <= 8) {
            part = BP_RADIOBUTTON;
            state = info.Index;
        } else if (info.Index >= 9 && info.Index <= 20) {
            part = BP_CHECKBOX;
            state = info.Index - 8;
        } else if (info.Index >= 21 && info.Index <= 24) {
            part = BP_PUSHBUTTON;
            state = info.Index - 20;
        }
        TVTTheme theme(HandleAllocated() ? Handle() : nullptr, L"BUTTON");
        theme.DrawBackground(dc, part, state, RECT{info.XPos - 1, info.YPos, info.XPos + 16, info.YPos + 16});
        // The push button part is just an empty face, so its picture from UtilityImageList has to
        // be drawn on top afterwards.
        if (part == BP_PUSHBUTTON && UtilityImageList)
            UtilityImageList->Draw(*paintInfo.Canvas, info.XPos - 1, info.YPos, 4);
        return;
    }
    if (!info.Images) return;
    COLORREF foreground = GetRGBColor(info.Images->BlendColor);
    if (paintInfo.Node->States.Contains(vsSelected) && !info.Ghosted)
        foreground = ColorToRGB(SelectionColors().Fill);
    ImageList_DrawEx(info.Images->Handle(), info.Index, dc, info.XPos, info.YPos, 0, 0,
                     GetRGBColor(info.Images->BkColor()), foreground, ILD_TRANSPARENT);
}

void TBaseVirtualTree::PaintNodeImage(TVTCellPaintInfo& paintInfo, TVTCellImageSlot slot, bool doOverlay)
{
    TVTCellImageInfo& info = paintInfo.Image(slot);
    // Without a node image the overlay is neither queried nor drawn.
    if (info.Index < 0 || !info.Images) return;
    PVirtualNode node = paintInfo.Node;
    const TVTPaintOptions options = FOptions->PaintOptions();
    const TVTSelectionOptions selectionOptions = FOptions->SelectionOptions();
    // The mark on the node counts only while the tree itself has a cut pending.
    const bool cutNode = node->States.Contains(vsCutOrCopy) && States().Contains(tsCutPending);
    const bool paintFocused = Focused() || options.Contains(toGhostedIfUnfocused);
    // This is a reference to the slot, so it sees what QueryImageIndex writes below. Without an
    // overlay its index is set to -1, or a result of an earlier query would be drawn again.
    TVTCellImageInfo& overlay = paintInfo.Image(cisOverlay);
    if (doOverlay)
        QueryImageIndex(paintInfo, ikOverlay, cisOverlay, FImages);
    else
        overlay.Index = -1;
    const bool enabled = !node->States.Contains(vsDisabled) && Enabled();
    const bool selected = node->States.Contains(vsSelected);
    // The colour is stored on the list itself and read back when drawing, so it must be set before
    // draw runs. clDefault becomes CLR_DEFAULT, for which image lists blend with the system
    // highlight colour.
    info.Images->BlendColor = selected && !info.Ghosted ? clDefault : Color();

    auto style = [&](const TVTCellImageInfo& image) {
        UINT flags = ILD_TRANSPARENT;
        // Blending needs the option and a focused tree, or toGhostedIfUnfocused, plus one reason:
        // a ghosted image, a cut node, or a selection that is not already shown across the cell.
        if (options.Contains(toUseBlendedImages) && paintFocused &&
            (image.Ghosted || (selected && !selectionOptions.Contains(toFullRowSelect) &&
                               !FOptions->MiscOptions().Contains(toGridExtensions)) ||
             cutNode))
            flags |= ILD_BLEND50;
        if (image.Images->ImageType == itMask) flags |= ILD_MASK;
        return flags;
    };
    auto draw = [&](const TVTCellImageInfo& image, UINT flags) {
        // The position comes from info for the overlay too, because the query cleared the
        // overlay's own. The disabled path does not use flags.
        if (!enabled) {
            image.Images->Draw(*paintInfo.Canvas, info.XPos, info.YPos, image.Index, dsTransparent,
                               image.Images->ImageType, false);
            return;
        }
        ImageList_DrawEx(image.Images->Handle(), image.Index, paintInfo.Canvas->Handle(), info.XPos, info.YPos, 0, 0,
                         CLR_NONE, GetRGBColor(image.Images->BlendColor), flags);
    };
    // Overlay masks count from 1 to 15 with 0 for none, so overlay index 0 becomes mask 1 and
    // index 14 is the last that fits.
    UINT flags = style(info);
    // Overlays 0 .. 14 go through the list's overlay mask, higher ones are drawn as a second image.
    if (overlay.Index >= 0 && overlay.Index <= 14) flags |= INDEXTOOVERLAYMASK(overlay.Index + 1);
    // The node image goes first so that a separately drawn overlay lies on top of it.
    draw(info, flags);
    if (overlay.Index >= 15 && overlay.Images) draw(overlay, style(overlay));
}

// --- Selection, hot background and focus -----------------------------------------------------------------------

void TBaseVirtualTree::BlendRect(TCanvas& canvas, RECT r, int32_t windowOrgX, int32_t maxWidth)
{
    // AlphaBlend addresses bitmap pixels directly and does not clip, so the rectangle is moved by
    // the window origin and cut to the bitmap's width. 100 to 300 with origin 150 and maxWidth 120
    // becomes 0 to 120; top and bottom must already lie inside.
    OffsetRect(&r, -windowOrgX, 0);
    r.left = std::clamp<int32_t>(r.left, 0, maxWidth);
    r.right = std::clamp<int32_t>(r.right, 0, maxWidth);
    AlphaBlend(nullptr, canvas.Handle(), r, POINT{}, abmConstantAlphaAndColor, FSelectionBlendFactor,
               static_cast<int32_t>(ColorToRGB(canvas.Brush().Color())));
}

void TBaseVirtualTree::PaintSelection(TVTCellPaintInfo& paintInfo, const RECT& innerRect, const RECT& fullRow,
                                      const TVTTheme& theme, int32_t windowOrgX, int32_t maxWidth)
{
    TCanvas& canvas = *paintInfo.Canvas;
    PVirtualNode node = paintInfo.Node;
    const TVTSelectionOptions selectionOptions = FOptions->SelectionOptions();
    const bool wide = FOptions->MiscOptions().Contains(toGridExtensions) || selectionOptions.Contains(toFullRowSelect);
    const RECT r = wide ? paintInfo.CellRect : innerRect;
    const bool blended = ProcessorHasMMX && FOptions->PaintOptions().Contains(toUseBlendedSelection);
    auto fill = [&] {
        // Blending uses just the brush colour; the border from the pen appears only with the
        // rounded rectangle.
        if (blended) {
            BlendRect(canvas, r, windowOrgX, maxWidth);
        } else {
            const auto radius = static_cast<int32_t>(FSelectionCurveRadius);
            canvas.RoundRect(r.left, r.top, r.right, r.bottom, radius, radius);
        }
    };
    const bool selected = node->States.Contains(vsSelected);
    // The drop target is handled first and returns, so its colours replace those of the selection
    // even if the node is selected.
    if (node == FDropTargetNode) {
        if (FLastDropMode == dmOnNode || selected) {
            SetSelectionColors(canvas, FColors->DropTargetColor(), FColors->DropTargetBorderColor());
            if (!IsRectEmpty(&r)) fill();
        } else {
            // Dragged over but not onto: the content draws without a background.
            canvas.Brush().SetStyle(bsClear);
        }
        return;
    }
    if (!selected) return;
    const bool focused = FocusedOrPopup();
    const TSelectionColors colors = SelectionColors();
    // Brush and pen are set before the test for an empty rectangle, so the canvas has the
    // selection colours even when no area is filled.
    SetSelectionColors(canvas, colors.Fill, colors.Border);
    if (IsRectEmpty(&r)) return;
    if (!theme) {
        fill();
        return;
    }
    const bool hot = FOptions->PaintOptions().Contains(toHotTrack) && node == FCurrentHotNode &&
                     (paintInfo.Column == FCurrentHotColumn || selectionOptions.Contains(toFullRowSelect));
    if (hot) return;   // the hot step draws the selected-hot state
    const int32_t state = focused ? TREIS_SELECTED : TREIS_SELECTEDNOTFOCUS;
    // The wide bar is laid out over the full row and clipped to this cell, so its ends are not
    // repeated in every column.
    if (wide)
        theme.DrawBackground(canvas.Handle(), TVP_TREEITEM, state, fullRow, &paintInfo.CellRect);
    else
        theme.DrawBackground(canvas.Handle(), TVP_TREEITEM, state, innerRect);
}

void TBaseVirtualTree::PrepareCell(TVTCellPaintInfo& paintInfo, int32_t windowOrgX, int32_t maxWidth)
{
    TCanvas& canvas = *paintInfo.Canvas;
    PVirtualNode node = paintInfo.Node;
    const TColumnIndex column = paintInfo.Column;
    const TVTPaintOptions options = FOptions->PaintOptions();
    const TVTSelectionOptions selectionOptions = FOptions->SelectionOptions();
    const bool gridExtensions = FOptions->MiscOptions().Contains(toGridExtensions);
    const bool fullRowSelect = selectionOptions.Contains(toFullRowSelect);
    // The theme stays closed outside the Explorer look, and the tests of theme below then choose
    // the classic drawing.
    TVTTheme theme;
    if (ExplorerThemeActive()) theme.Open(HandleAllocated() ? Handle() : nullptr, L"TREEVIEW");
    // The bar spans the whole horizontal range, less one pixel where a vertical grid line is
    // shown.
    RECT fullRow{0, paintInfo.CellRect.top, FRangeX, paintInfo.CellRect.bottom};
    if (options.Contains(toShowVertGridLines)) --fullRow.right;

    if (paintInfo.PaintOptions.Contains(tpoColumnColor) && FHeader->Columns().IsValidColumn(column)) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(FHeader->Columns()[column]->Color());
        canvas.FillRect(paintInfo.CellRect);
    }
    // This runs after the column colour and before the selection, so what it paints covers the
    // first and lies under the second.
    DoBeforeCellPaint(canvas, node, column, cpmPaint, paintInfo.CellRect, paintInfo.ContentRect);

    RECT inner = paintInfo.ContentRect;
    const int32_t width = paintInfo.NodeWidth;
    // The background hugs the node's own width. For content from 20 to 120 and a width of 40 it
    // covers 20 to 60 left-aligned, 80 to 120 right-aligned and 50 to 90 centred; grid extensions
    // keep the full width.
    if (!gridExtensions && width < inner.right - inner.left) {
        switch (paintInfo.Alignment) {
        case taLeftJustify:
            inner.right = inner.left + width;
            break;
        case taRightJustify:
            inner.left = inner.right - width;
            break;
        case taCenter:
            inner.left = (inner.left + inner.right - width) / 2;
            inner.right = inner.left + width;
            break;
        }
    }
    // Themed bars run across the cells of a row: the full row clipped to this cell.
    auto drawThemed = [&](int32_t state) {
        if (gridExtensions || fullRowSelect)
            theme.DrawBackground(canvas.Handle(), TVP_TREEITEM, state, fullRow, &paintInfo.CellRect);
        else
            theme.DrawBackground(canvas.Handle(), TVP_TREEITEM, state, inner);
    };
    // With full row selection each cell of the row takes part, not just the one in the focused
    // column.
    const bool cellInFocus = column == FFocusedColumn || fullRowSelect;
    if (cellInFocus && paintInfo.PaintOptions.Contains(tpoSelection))
        PaintSelection(paintInfo, inner, fullRow, theme, windowOrgX, maxWidth);
    // PaintSelection leaves out the bar of a selected hot node, so this step has to draw it. With
    // toAlwaysHideSelection such a node gets the plain hot state.
    if (theme && options.Contains(toHotTrack) && node == FCurrentHotNode &&
        (column == FCurrentHotColumn || fullRowSelect))
        drawThemed(node->States.Contains(vsSelected) && !options.Contains(toAlwaysHideSelection) ? TREIS_HOTSELECTED
                                                                                                  : TREIS_HOT);
    const bool extendedFocus = selectionOptions.Contains(toExtendedFocus);
    // One rectangle round the whole row needs a theme and full row selection without extended
    // focus; otherwise the focused column's cell alone gets one.
    const bool rowFocus = !extendedFocus && fullRowSelect && theme;
    if (cellInFocus && paintInfo.PaintOptions.Contains(tpoFocusRect) && FocusedOrPopup() && node == FFocusedNode &&
        (column == FFocusedColumn || rowFocus)) {
        RECT r = rowFocus ? fullRow : gridExtensions ? paintInfo.CellRect : inner;
        if (theme) InflateRect(&r, -1, -1);
        DrawFocusRectangle(canvas.Handle(), r);
    }
}

void TBaseVirtualTree::PaintSelectionRectangle(TCanvas& canvas, int32_t windowOrgX, const RECT& selectionRect,
                                               const RECT& targetRect)
{
    // The band can be dragged in any direction, while IntersectRect needs left before right and
    // top before bottom.
    const RECT selection = OrderedRect(selectionRect);
    if ((FDrawSelectionMode == smBlendedRectangle || States().Contains(tsUseThemes)) && ProcessorHasMMX) {
        RECT r = targetRect;
        // The target is moved into the selection's coordinates for the intersection, and the
        // result is moved back to bitmap pixels. Target 0 to 200 with origin 300 becomes 300 to
        // 500; a selection from 450 to 700 leaves 450 to 500, which is blended at 150 to 200.
        OffsetRect(&r, windowOrgX, 0);
        RECT blend;
        // Without an overlap the border is left out too.
        if (!IntersectRect(&blend, &r, &selection)) return;
        OffsetRect(&blend, -windowOrgX, 0);
        AlphaBlend(nullptr, canvas.Handle(), blend, POINT{}, abmConstantAlphaAndColor, FSelectionBlendFactor,
                   static_cast<int32_t>(ColorToRGB(FColors->SelectionRectangleBlendColor())));
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(FColors->SelectionRectangleBorderColor());
        // The frame takes the whole selection in unshifted coordinates, because it is drawn
        // through the canvas and not straight into the pixels.
        canvas.FrameRect(selection);
        return;
    }
    DrawFocusRectangle(canvas.Handle(), selection);
}
