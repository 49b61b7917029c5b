/*
 * Wraps a common controls image list that is created late, in Handle, after a pending fill has
 * run. The Add methods go through Handle, so a deferred fill comes before their own image; Count
 * triggers the fill too. The Draw overloads and DrawOverlay end in DrawImage, which draws directly
 * when enabled and blends pixel by pixel when not. Changes to images, size or background colour go
 * out through Change, first to the registered links, then to OnChange. List and links point at
 * each other, and either destructor breaks the tie.
 */
#include "ImgList.h"

#include "Controls.h"

#include <algorithm>

namespace {

// clNone and clDefault are no real colours, so they become the image list's own markers before
// ColorToRGB could take them for RGB values.
COLORREF ImageListColor(TColor color)
{
    if (color == clNone) return CLR_NONE;
    if (color == clDefault) return CLR_DEFAULT;
    return ColorToRGB(color);
}

} // namespace

TChangeLink::~TChangeLink()
{
    if (Sender) Sender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (OnChange) OnChange(Sender);
}

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}

TCustomImageList::~TCustomImageList()
{
    // Links may outlive the list; with Sender null their destructors no longer call into it.
    for (TChangeLink* link : FLinks) link->Sender = nullptr;
}

void TCustomImageList::FillOnFirstUse(std::function<void(TCustomImageList&)> fill) { FFill = std::move(fill); }

void TCustomImageList::FillPending()
{
    if (!FFill) return;
    // Taken first: the fill itself uses the list.
    const auto fill = std::move(FFill);
    // A moved-from std::function has unspecified content, so it is emptied here; otherwise Add
    // calls inside fill could come back through Handle and start it again.
    FFill = nullptr;
    fill(*this);
}

HIMAGELIST TCustomImageList::Handle()
{
    // Runs before the test of FHandle, since a fill that adds images creates the handle in a
    // nested call.
    FillPending();
    if (!FHandle) {
        FHandle.reset(ImageList_Create(FWidth, FHeight, ILC_COLOR32 | ILC_MASK, AllocBy, AllocBy));
        if (!FHandle) throw EOutOfResources("Out of system resources");
        ImageList_SetBkColor(FHandle.get(), ImageListColor(FBkColor));
    }
    return FHandle.get();
}

int32_t TCustomImageList::Count() const
{
    // Filling at the first use is no change its user can see.
    const_cast<TCustomImageList*>(this)->FillPending();
    return FHandle ? ImageList_GetImageCount(FHandle.get()) : 0;
}

void TCustomImageList::SetSize(int32_t width, int32_t height)
{
    if (width == FWidth && height == FHeight) return;
    FWidth = std::max(width, 1);
    FHeight = std::max(height, 1);
    // A new size empties the list, filled or not.
    FFill = nullptr;
    FHandle.reset();
    Change();
}

void TCustomImageList::SetBkColor(TColor color)
{
    FBkColor = color;
    if (FHandle) ImageList_SetBkColor(FHandle.get(), ImageListColor(color));
    Change();
}

int32_t TCustomImageList::Add(TBitmap& image, TBitmap* mask)
{
    // A bitmap wider than the list's width is cut into several images; the index is that of the
    // first.
    const int32_t index = ImageList_Add(Handle(), image.Handle(), mask ? mask->Handle() : nullptr);
    if (index < 0) throw EInvalidOperation("Failed to add image");
    Change();
    return index;
}

int32_t TCustomImageList::AddMasked(TBitmap& image, TColor maskColor)
{
    const COLORREF mask = ColorToRGB(maskColor == clDefault ? image.TransparentColor() : maskColor);
    const int32_t index = ImageList_AddMasked(Handle(), image.Handle(), mask);
    if (index < 0) throw EInvalidOperation("Failed to add image");
    Change();
    return index;
}

int32_t TCustomImageList::AddIcon(TIcon& icon)
{
    const int32_t index = ImageList_ReplaceIcon(Handle(), -1, icon.Handle());
    if (index < 0) throw EInvalidOperation("Failed to add image");
    Change();
    return index;
}

void TCustomImageList::Delete(int32_t index)
{
    if (index < 0 || index >= Count()) throw EInvalidOperation("Image list index out of bounds");
    ImageList_Remove(Handle(), index);
    Change();
}

void TCustomImageList::Clear()
{
    // A fill still waiting would bring images back after the clearing.
    FFill = nullptr;
    if (FHandle) ImageList_RemoveAll(FHandle.get());
    Change();
}

void TCustomImageList::Overlay(int32_t index, int32_t overlay)
{
    if (overlay < 0 || overlay > 14) return;
    // Unset numbers hold -1: marking overlay 2 in an empty table gives -1, -1, index.
    if (static_cast<int32_t>(FOverlays.size()) <= overlay) FOverlays.resize(static_cast<size_t>(overlay) + 1, -1);
    FOverlays[static_cast<size_t>(overlay)] = index;
}

void TCustomImageList::DrawImage(TCanvas& canvas, int32_t x, int32_t y, int32_t index, UINT flags, bool enabled)
{
    // Count comes before the FHandle test because its fill may create the handle.
    if (index < 0 || index >= Count() || !FHandle) return;
    if (enabled) {
        ImageList_DrawEx(FHandle.get(), index, canvas.Handle(), x, y, 0, 0, ImageListColor(FBkColor), ImageListColor(BlendColor), flags);
        return;
    }
    // Disabled: the image's own pixels half blended into the button face.
    TBitmap image(FWidth, FHeight, pf32bit);
    // The background is copied first, so transparent pixels keep it; flags has no effect on this
    // path.
    BitBlt(image.Canvas().Handle(), 0, 0, FWidth, FHeight, canvas.Handle(), x, y, SRCCOPY);
    ImageList_Draw(FHandle.get(), index, image.Canvas().Handle(), 0, 0, ILD_TRANSPARENT);
    TBitmap mask(FWidth, FHeight, pf32bit);
    // The mask is black where the image is opaque, so a zero byte below marks a pixel to fade.
    ImageList_Draw(FHandle.get(), index, mask.Canvas().Handle(), 0, 0, ILD_MASK);
    const COLORREF face = ColorToRGB(clBtnFace);
    const uint8_t faceBgr[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
    // Averages the three colour bytes and skips the fourth: 200 with a face byte of 240 becomes
    // 220.
    for (int32_t row = 0; row < FHeight; ++row) {
        auto* p = static_cast<uint8_t*>(image.ScanLine(row));
        const auto* m = static_cast<const uint8_t*>(mask.ScanLine(row));
        for (int32_t col = 0; col < FWidth; ++col, p += 4, m += 4)
            if (m[0] == 0)
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] + faceBgr[i]) / 2);
    }
    BitBlt(canvas.Handle(), x, y, FWidth, FHeight, image.Canvas().Handle(), 0, 0, SRCCOPY);
}

void TCustomImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled)
{
    Draw(canvas, x, y, index, DrawingStyle, ImageType, enabled);
}

void TCustomImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle style, TImageType type, bool enabled)
{
    // Indexed by TDrawingStyle, so the order must follow the enum: dsTransparent is 3 and picks
    // ILD_TRANSPARENT.
    static const UINT styles[] = {ILD_FOCUS, ILD_SELECTED, ILD_NORMAL, ILD_TRANSPARENT};
    UINT flags = styles[static_cast<int>(style)];
    if (type == itMask) flags |= ILD_MASK;
    DrawImage(canvas, x, y, index, flags, enabled);
}

void TCustomImageList::DrawOverlay(TCanvas& canvas, int32_t x, int32_t y, int32_t index, int32_t overlay, bool enabled)
{
    DrawImage(canvas, x, y, index, ILD_TRANSPARENT, enabled);
    if (overlay >= 0 && overlay < static_cast<int32_t>(FOverlays.size()) && FOverlays[static_cast<size_t>(overlay)] >= 0)
        DrawImage(canvas, x, y, FOverlays[static_cast<size_t>(overlay)], ILD_TRANSPARENT, enabled);
}

void TCustomImageList::RegisterChanges(TChangeLink* link)
{
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) return;
    // A link belongs to one list at a time, as Sender can name only one.
    if (link->Sender && link->Sender != this) link->Sender->UnRegisterChanges(link);
    link->Sender = this;
    FLinks.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link)
{
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
    if (link->Sender == this) link->Sender = nullptr;
}

void TCustomImageList::Change()
{
    // Walks a copy, because a link's OnChange may register or unregister links and so alter FLinks
    // during the loop.
    for (TChangeLink* link : std::vector<TChangeLink*>(FLinks)) link->Change();
    if (OnChange) OnChange(this);
}
