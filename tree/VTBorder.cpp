// The tree's frame and its reactions to the look of the system: bevels and the border band in the
// non-client area, the three-dimensional look, new system colours, scaling to another screen
// resolution, and the standard edit actions.
#include "VirtualTrees.h"

#include "ActnList.h"

#include <algorithm>

namespace {

// Where the check-box pictures follow the system colours, and the resource each comes from.
struct TSystemColoredImages {
    TImageList** List;
    const char* Resource;
};

} // namespace

void TBaseVirtualTree::PaintNonClientBorder(HDC dc)
{
    if (BevelKind() == bkNone && BorderWidth() <= 0) return;
    RECT r{0, 0, Width(), Height()};
    const SIZE border = GetBorderDimensions();
    InflateRect(&r, border.cx, border.cy);
    if (BevelKind() != bkNone) {
        UINT flags = BevelEdgeSides(BevelEdges());
        if (BevelKind() == bkSoft) flags |= BF_SOFT;
        if (BevelKind() == bkFlat) flags |= BF_FLAT;
        if (!Ctl3D()) flags |= BF_MONO;
        DrawEdge(dc, &r, BevelCutEdge(BevelInner(), false) | BevelCutEdge(BevelOuter(), true), flags);
    }
    // Only the band between the bevels and the scroll bars or the client area is filled.
    const RECT inset = BevelBorderInsets();
    const int32_t width = BorderWidth();
    IntersectClipRect(dc, r.left + inset.left - width, r.top + inset.top - width, r.right - inset.right + width,
                      r.bottom - inset.bottom + width);
    ExcludeClipRect(dc, r.left + inset.left, r.top + inset.top, r.right - inset.right, r.bottom - inset.bottom);
    const TGdiHandle<HBRUSH> brush(CreateSolidBrush(ColorToRGB(FColors->BorderColor())));
    FillRect(dc, &r, brush.get());
}

void TBaseVirtualTree::ChangeScale(int32_t m, int32_t d)
{
    TCustomControl::ChangeScale(m, d);
    if (m == d || !FOptions->AutoOptions().Contains(toAutoChangeScale)) return;
    if (IsLoading() && !States().Contains(tsNeedScale)) return;
    // Stored directly: the rows that exist keep their heights. A row is never scaled away to
    // nothing nor beyond the 16 bits it holds its height in.
    FDefaultNodeHeight =
        static_cast<uint32_t>(std::clamp(MulDiv(static_cast<int32_t>(FDefaultNodeHeight), m, d), 1, 0xFFFF));
    FHeader->ChangeScale(m, d);
}

bool TBaseVirtualTree::ExecuteAction(TAction* action)
{
    if (TCustomControl::ExecuteAction(action)) return true;
    if (dynamic_cast<TEditSelectAll*>(action)) {
        SelectAll(false);
    } else if (dynamic_cast<TEditCopy*>(action)) {
        CopyToClipboard();
    } else if (ReadOnly()) {
        return false;
    } else if (dynamic_cast<TEditCut*>(action)) {
        CutToClipboard();
    } else if (dynamic_cast<TEditPaste*>(action)) {
        PasteFromClipboard();
    } else if (dynamic_cast<TEditDelete*>(action)) {
        DeleteSelectedNodes();
    } else {
        return false;
    }
    return true;
}

void TBaseVirtualTree::CMCtl3DChanged(TMessage& m)
{
    Inherited(m);
    // The single border is a client edge or a flat line, chosen when the window is created.
    if (FBorderStyle == bsSingle) RecreateWnd();
}

void TBaseVirtualTree::CMSysColorChange(TMessage& m)
{
    Inherited(m);
    // The XP pictures keep their own colours.
    const TSystemColoredImages lists[] = {{&CheckImagesLight, "VT_CHECK_LIGHT"}, {&CheckImagesDark, "VT_CHECK_DARK"},
                                          {&TickImagesLight, "VT_TICK_LIGHT"},   {&TickImagesDark, "VT_TICK_DARK"},
                                          {&CheckImagesFlat, "VT_FLAT"},         {&UtilityImageList, "VT_UTILITIES"}};
    for (const TSystemColoredImages& images : lists)
        if (*images.List) LoadImageStripOnFirstUse(**images.List, images.Resource, true);
    m.Msg = WM_SYSCOLORCHANGE;
    DefaultHandler(m);
}
