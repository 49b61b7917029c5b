// The drag image: taking the picture with its alpha channel, blending it over the screen and
// moving it with the mouse, restoring only the strips a small move uncovers.
#include "VTDragImage.h"
#include "VTDragManager.h"
#include "VTPaintHelpers.h"
#include "VTResources.h"
#include "VirtualTrees.h"

#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// {DE5BF786-477A-11D2-839D-00C04FD918D0}
constexpr IID IID_VTDragSourceHelper = {0xde5bf786, 0x477a, 0x11d2, {0x83, 0x9d, 0x00, 0xc0, 0x4f, 0xd9, 0x18, 0xd0}};

// A rectangle of FillDragRectangles (x, y, width, height) copied between two contexts, each at its
// own origin plus the rectangle's offset.
void CopyStrip(HDC target, POINT targetOrigin, HDC source, POINT sourceOrigin, const RECT& strip)
{
    // The strip's right and bottom are used as width and height, as BitBlt wants them, and not as
    // edges.
    BitBlt(target, targetOrigin.x + strip.left, targetOrigin.y + strip.top, strip.right, strip.bottom, source,
           sourceOrigin.x + strip.left, sourceOrigin.y + strip.top, SRCCOPY);
}

} // namespace

TVTDragImage::TVTDragImage(TBaseVirtualTree* owner) : FOwner(owner) {}

TVTDragImage::~TVTDragImage()
{
    EndDrag();
}

bool TVTDragImage::Visible() const
{
    // The sets must be equal, so a hidden image does not count as visible, and neither does one
    // that the shell draws (disSystemSupport). The methods that test this then leave the screen
    // alone.
    return FStates == TVTDragImageStates{disInDrag, disPrepared};
}

bool TVTDragImage::InitializeSystemImage(TBitmap& image, IDataObject* dataObject)
{
    IDragSourceHelper* made = nullptr;
    // A failure here is no error for the drag: PrepareDrag falls back to the tree's own blending.
    if (FAILED(CoCreateInstance(CLSID_VTDragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_VTDragSourceHelper,
                                reinterpret_cast<void**>(&made))))
        return false;
    const TComPtr<IDragSourceHelper> helper(made);
    const int32_t width = image.Width(), height = image.Height();
    SHDRAGIMAGE info{};
    info.sizeDragImage = SIZE{width, height};
    info.ptOffset = POINT{width / 2, height / 2};   // the picture's centre lies under the mouse
    info.hbmpDragImage =
        static_cast<HBITMAP>(CopyImage(image.Handle(), IMAGE_BITMAP, width, height, LR_COPYRETURNORG));
    info.crColorKey = ColorToRGB(FColorKey);
    // The shell owns the copy once it took it.
    const bool taken = SUCCEEDED(helper->InitializeFromBitmap(&info, dataObject));
    if (!taken) DeleteObject(info.hbmpDragImage);
    return taken;
}

void TVTDragImage::PrepareDrag(TBitmap& image, POINT imagePosition, POINT hotSpot, IDataObject* dataObject)
{
    if (dataObject && InitializeSystemImage(image, dataObject))
        FStates.Include(disSystemSupport);
    else
        FStates.Exclude(disSystemSupport);
    // The three bitmaps are made only when this class draws the image itself. ShowDragImage tests
    // FBackImage for that reason.
    if (ProcessorHasMMX && !FStates.Contains(disSystemSupport)) {
        const int32_t width = image.Width(), height = image.Height();
        // DragTo measures the first move from here, so the hot spot must be in screen coordinates
        // like the points passed later.
        FLastPosition = hotSpot;
        FDragImage = std::make_unique<TBitmap>(width, height, pf32bit);
        FAlphaImage = std::make_unique<TBitmap>(width, height, pf32bit);
        FBackImage = std::make_unique<TBitmap>(width, height, pf32bit);
        const HDC source = image.Canvas().Handle(), target = FDragImage->Canvas().Handle();
        // The bias goes into the picture once, here, and not again with every move.
        if (FPreBlendBias == 0)
            BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
        else
            AlphaBlend(source, target, RECT{0, 0, width, height}, POINT{0, 0}, abmConstantAlpha, 255, FPreBlendBias);
        // Must follow the copy above: it sets only the fourth byte of each target pixel, and the
        // copy writes whole pixels.
        MakeAlphaChannel(image, *FDragImage);
    }
    FImagePosition = imagePosition;
    // The image starts hidden, so nothing is drawn before ShowDragImage.
    FStates += TVTDragImageStates{disHidden, disInDrag, disPrepared};
}

void TVTDragImage::MakeAlphaChannel(TBitmap& source, TBitmap& target)
{
    const int32_t width = target.Width(), height = target.Height();
    // Distances are measured against the larger side, so the fade is circular even in an oblong
    // picture. At 200 by 200, the pixel at x = 125, y = 100 has dx = 0.125 and gets 255 * e^-1,
    // about 94; the one at x = 0 in that row gets 5.
    const double size = std::max(width, height);
    const bool keyed = FColorKey != clNone;
    const COLORREF key = keyed ? ColorToRGB(FColorKey) : 0;
    for (int32_t y = 0; y < height; ++y) {
        // Both bitmaps are walked in steps of 4 bytes, so the source has to be 32 bits per pixel
        // and at least as large as the target.
        const auto* from = static_cast<const uint8_t*>(source.ScanLine(y));
        auto* to = static_cast<uint8_t*>(target.ScanLine(y));
        const double dy = (y - height / 2) / size;
        for (int32_t x = 0; x < width; ++x, from += 4, to += 4) {
            const double dx = (x - width / 2) / size;
            // Opaque at the centre, e^-4 of that at half the larger side.
            auto alpha = static_cast<uint8_t>(std::lround(255.0 * std::exp(-8.0 * std::sqrt(dx * dx + dy * dy))));
            // The key is compared with the source, because a pre-blend bias may have changed the
            // same colour in the target. The bytes of a pixel lie in the order blue, green, red.
            if (keyed && from[2] == GetRValue(key) && from[1] == GetGValue(key) && from[0] == GetBValue(key)) alpha = 0;
            to[3] = alpha;
        }
    }
}

void TVTDragImage::ShowDragImage()
{
    // Without the blender nothing was taken, and nothing can show.
    if (FStates != TVTDragImageStates{disHidden, disInDrag, disPrepared} || !FBackImage) return;
    FStates.Exclude(disHidden);
    // Batched drawing has to be finished before the screen is read as background.
    GdiFlush();
    TScreenDC screen;
    // The background is taken while the picture is not on the screen yet. Taken later, it would
    // contain the picture, and hiding would leave it behind.
    BitBlt(FBackImage->Canvas().Handle(), 0, 0, FBackImage->Width(), FBackImage->Height(), screen, FImagePosition.x,
           FImagePosition.y, SRCCOPY);
    InternalShowDragImage(screen);
}

void TVTDragImage::InternalShowDragImage(HDC screenDC)
{
    const int32_t width = FBackImage->Width(), height = FBackImage->Height();
    const HDC alpha = FAlphaImage->Canvas().Handle();
    // Each blend starts from the plain background, otherwise the picture would grow denser with
    // every move. FBackImage itself stays unblended for the next restore.
    BitBlt(alpha, 0, 0, width, height, FBackImage->Canvas().Handle(), 0, 0, SRCCOPY);
    // Fading and the colour key both depend on the alpha bytes that MakeAlphaChannel wrote;
    // without either, one alpha for the whole picture will do.
    const TVTAlphaBlendMode mode = FFade || FColorKey != clNone ? abmMasterAlpha : abmConstantAlpha;
    AlphaBlend(FDragImage->Canvas().Handle(), alpha, RECT{0, 0, width, height}, POINT{0, 0}, mode, FTransparency,
               FPostBlendBias);
    // The finished blend reaches the screen in one copy, so no half-drawn state shows.
    BitBlt(screenDC, FImagePosition.x, FImagePosition.y, width, height, alpha, 0, 0, SRCCOPY);
}

// The deltas are old minus new, against the direction of the move: from (100, 100) to (110, 95)
// they are -10 and 5. A restriction to one axis zeroes the other, so a mouse move along that other
// axis alone counts as none.
void TVTDragImage::MoveDeltas(POINT p, int32_t& deltaX, int32_t& deltaY) const
{
    deltaX = FMoveRestriction == dmrVerticalOnly ? 0 : FLastPosition.x - p.x;
    deltaY = FMoveRestriction == dmrHorizontalOnly ? 0 : FLastPosition.y - p.y;
}

bool TVTDragImage::DragTo(POINT p, bool forceRepaint)
{
    int32_t deltaX = 0, deltaY = 0;
    MoveDeltas(p, deltaX, deltaY);
    if (deltaX == 0 && deltaY == 0 && !forceRepaint) return false;
    if (Visible()) {
        TScreenDC screen;
        const HDC back = FBackImage->Canvas().Handle();
        const int32_t width = FBackImage->Width(), height = FBackImage->Height();
        // After a move by the full width or height the old and new places no longer overlap, so
        // there is nothing to scroll. At width 200 a delta of 199 still goes through MoveStrips,
        // 200 does not.
        if (std::abs(deltaX) >= width || std::abs(deltaY) >= height || forceRepaint) {
            // The old place is restored before the new one is captured, since the two may overlap
            // here when a repaint is forced.
            BitBlt(screen, FImagePosition.x, FImagePosition.y, width, height, back, 0, 0, SRCCOPY);
            // Pending repaints (a new drop mark) reach the screen before the background is taken.
            if (forceRepaint && FOwner && FOwner->HandleAllocated()) UpdateWindow(FOwner->Handle());
            // Subtracting moves the image with the mouse, as the deltas point the other way.
            FImagePosition.x -= deltaX;
            FImagePosition.y -= deltaY;
            BitBlt(back, 0, 0, width, height, screen, FImagePosition.x, FImagePosition.y, SRCCOPY);
        } else {
            MoveStrips(screen, deltaX, deltaY);
        }
        InternalShowDragImage(screen);
    }
    FLastPosition = p;
    return true;
}

// Where the old and new places overlap, the screen shows the blended picture, so its background
// cannot be read from there and is scrolled within FBackImage. For a move of 10 to the right,
// deltaX is -10: the left 10 columns are restored on the screen, the saved background shifts 10 to
// the left, and its right 10 columns are read from the screen.
void TVTDragImage::MoveStrips(HDC screenDC, int32_t deltaX, int32_t deltaY)
{
    RECT r[6]{};
    const int32_t width = FBackImage->Width(), height = FBackImage->Height();
    FillDragRectangles(width, height, deltaX, deltaY, r);
    const HDC back = FBackImage->Canvas().Handle();
    constexpr POINT Origin{0, 0};
    // Uncovered: R5 on a horizontal move, R6 on a vertical one; newly covered: R3 and R4 alike.
    if (deltaX != 0) CopyStrip(screenDC, FImagePosition, back, Origin, r[4]);
    if (deltaY != 0) CopyStrip(screenDC, FImagePosition, back, Origin, r[5]);
    // Must come after the uncovered strips were copied out, because it overwrites them in the
    // saved background.
    ScrollDC(back, deltaX, deltaY, &r[1], &r[0], nullptr, nullptr);
    FImagePosition.x -= deltaX;
    FImagePosition.y -= deltaY;
    // FImagePosition is already the new place here, and these strips lie outside the old one, so
    // the screen shows plain background there.
    if (deltaX != 0) CopyStrip(back, Origin, screenDC, FImagePosition, r[2]);
    if (deltaY != 0) CopyStrip(back, Origin, screenDC, FImagePosition, r[3]);
}

void TVTDragImage::HideDragImage()
{
    if (!Visible()) return;
    // The bitmaps are kept, so ShowDragImage can bring the image back at any time before EndDrag,
    // with a background taken afresh.
    FStates.Include(disHidden);
    TScreenDC screen;
    BitBlt(screen, FImagePosition.x, FImagePosition.y, FBackImage->Width(), FBackImage->Height(),
           FBackImage->Canvas().Handle(), 0, 0, SRCCOPY);
}

void TVTDragImage::EndDrag()
{
    // Must come first: it needs the background bitmap, and once the states below are cleared the
    // image no longer counts as visible and would stay on the screen. A second EndDrag finds
    // nothing to hide and only resets empty pointers.
    HideDragImage();
    FStates -= TVTDragImageStates{disInDrag, disPrepared};
    FBackImage.reset();
    FAlphaImage.reset();
    FDragImage.reset();
}

// Makes the same test as DragTo but changes nothing. A forced repaint is not foreseen here.
bool TVTDragImage::WillMove(POINT p) const
{
    if (!Visible()) return false;
    int32_t deltaX = 0, deltaY = 0;
    MoveDeltas(p, deltaX, deltaY);
    return deltaX != 0 || deltaY != 0;
}

// In screen coordinates, and empty while the image is not visible.
RECT TVTDragImage::GetDragImageRect() const
{
    if (!Visible()) return RECT{};
    return RECT{FImagePosition.x, FImagePosition.y, FImagePosition.x + FBackImage->Width(),
                FImagePosition.y + FBackImage->Height()};
}

// Brings the saved background up to date when the tree changes under the image. The screen shows
// the picture there, so the tree is painted straight into FBackImage instead. The rectangle r
// comes in client coordinates.
void TVTDragImage::RecaptureBackground(TBaseVirtualTree* tree, RECT r, HRGN visibleRegion, bool captureNCArea,
                                       bool reshowDragImage)
{
    if (!Visible()) return;
    const RECT imageRect = GetDragImageRect();
    const HWND window = tree->Handle();
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    IntersectRect(&r, &r, &imageRect);
    // Shifts the region from screen coordinates to those of the saved background. This changes the
    // caller's region itself, so the caller cannot use it as a screen region afterwards.
    if (visibleRegion) OffsetRgn(visibleRegion, -imageRect.left, -imageRect.top);
    // Where r lies in the saved background, and r in tree coordinates.
    const POINT target{r.left - imageRect.left, r.top - imageRect.top};
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    OffsetRect(&r, -tree->OffsetX(), -tree->OffsetY());
    TCanvas& canvas = FBackImage->Canvas();
    const HDC dc = canvas.Handle();
    // Keeps the painting inside the changed part and off places where other windows cover the
    // tree.
    tree->ClipCanvas(canvas, RECT{target.x, target.y, target.x + r.right - r.left, target.y + r.bottom - r.top},
                     visibleRegion);
    tree->PaintTree(canvas, r, target,
                    {tpoBackground, tpoColumnColor, tpoFocusRect, tpoSelection, tpoDropMark, tpoGridLines}, pfDevice);
    if (captureNCArea) {
        // Replaces the narrow clip set for the client part, which would cut off the frame.
        SelectClipRgn(dc, visibleRegion);
        RECT windowRect{};
        GetWindowRect(window, &windowRect);
        // Makes window coordinates land at the right place in the bitmap: with the window's left
        // at 100 and the image's at 150, the origin is 50, so the window's column 50 goes to the
        // bitmap's column 0.
        SetWindowOrgEx(dc, imageRect.left - windowRect.left, imageRect.top - windowRect.top, nullptr);
        SendMessageA(window, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
    }
    // The canvas lives on with the bitmap, so a clip left selected would cut later copies into the
    // background.
    SelectClipRgn(dc, nullptr);
    if (reshowDragImage) {
        GdiFlush();
        TScreenDC screen;
        InternalShowDragImage(screen);
    }
}

// --- The tree's drag image ----------------------------------------------------------------------------------

void TBaseVirtualTree::PrepareDragImage(POINT hotSpot, IDataObject* dataObject)
{
    if (!CanShowDragImage()) return;
    // DragWidth by DragHeight around the hot spot in tree coordinates, without what lies before 0.
    const POINT centre{hotSpot.x + FEffectiveOffsetX, hotSpot.y - FOffsetY};
    // With a centre of (50, 350) and a size of 200 by 350 this gives left -50, right 150, top 175
    // and bottom 525. Only left is then raised to 0, so the picture becomes 150 wide instead of
    // moving to the right.
    RECT treeRect{centre.x - FDragWidth / 2, centre.y - FDragHeight / 2, 0, 0};
    treeRect.right = treeRect.left + FDragWidth;
    treeRect.bottom = treeRect.top + FDragHeight;
    treeRect.left = std::max<LONG>(treeRect.left, 0);
    treeRect.top = std::max<LONG>(treeRect.top, 0);
    TBitmap image(treeRect.right - treeRect.left, treeRect.bottom - treeRect.top, pf32bit);
    image.Canvas().Brush().SetColor(Color());
    // The same colour becomes the key below, so whatever the rows leave unpainted turns
    // transparent.
    image.Canvas().FillRect(RECT{0, 0, image.Width(), image.Height()});
    TVTTreePaintOptions options{tpoSelection, tpoSelectedOnly};
    if (FDragImageKind == diMainColumnOnly) options.Include(tpoMainColumnOnly);
    PaintTree(image.Canvas(), treeRect, POINT{0, 0}, options, pf32bit);
    // Undoes the shift from client to tree coordinates made for the centre, now for the clipped
    // corner.
    OffsetRect(&treeRect, -FEffectiveOffsetX, FOffsetY);
    const POINT imagePosition = ClientToScreen(POINT{treeRect.left, treeRect.top});
    // The tree's own background becomes transparent: only the selected rows show.
    FDragImage->SetColorKey(Color());
    // PrepareDrag reads the colour key, so the key has to be set before this call.
    FDragImage->PrepareDrag(image, imagePosition, ClientToScreen(hotSpot), dataObject);
}

void TBaseVirtualTree::ClipCanvas(TCanvas& canvas, RECT r, HRGN visibleRegion)
{
    const HDC dc = canvas.Handle();
    // Clip regions are in device units, so the rectangle is converted first. A visibleRegion must
    // already be in those units.
    LPtoDP(dc, reinterpret_cast<POINT*>(&r), 2);
    TGdiHandle<HRGN> clip(CreateRectRgnIndirect(&r));
    if (visibleRegion) CombineRgn(clip.get(), clip.get(), visibleRegion, RGN_AND);
    // The device context takes a copy of the region, so the handle may be freed on return.
    SelectClipRgn(dc, clip.get());
}

// Repaints part of this window while the drag image of tree may lie over it; the two trees can
// differ. The saved background is renewed first, then the window is painted around the picture, so
// the picture does not flicker.
void TBaseVirtualTree::UpdateWindowAndDragImage(TBaseVirtualTree* tree, RECT treeRect, bool updateNCArea,
                                                bool reshowDragImage)
{
    RECT client = ClientRect(), r{};
    if (!IntersectRect(&r, &treeRect, &client)) return;
    const HWND window = Handle();
    // What of the window shows on the screen, in screen coordinates.
    TGdiHandle<HRGN> visible(CreateRectRgn(0, 0, 0, 0));
    const HDC dc = GetDCEx(window, nullptr, DCX_WINDOW | DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS);
    GetRandomRgn(dc, visible.get(), SYSRGN);
    ReleaseDC(window, dc);
    tree->FDragImage->RecaptureBackground(this, r, visible.get(), updateNCArea, reshowDragImage);
    // Empty when no image is visible. Nothing is then cut out below, and the whole of r is
    // painted.
    RECT imageRect = tree->FDragImage->GetDragImageRect();
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&imageRect), 2);
    TGdiHandle<HRGN> image(CreateRectRgnIndirect(&imageRect));
    // The picture keeps the background it took: everything around it is painted normally.
    if (reshowDragImage) {
        RECT frame{};
        GetWindowRect(window, &frame);
        // RedrawWindow takes its region in client coordinates, so the frame is converted to match
        // the other regions.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frame), 2);
        TGdiHandle<HRGN> nonClient(CreateRectRgnIndirect(&frame));
        TGdiHandle<HRGN> inner(CreateRectRgnIndirect(&client));
        // Leaves only the frame around the client area, from which the next step cuts the picture.
        CombineRgn(nonClient.get(), nonClient.get(), inner.get(), RGN_DIFF);
        CombineRgn(nonClient.get(), nonClient.get(), image.get(), RGN_DIFF);
        RedrawWindow(window, nullptr, nonClient.get(),
                     RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    }
    TGdiHandle<HRGN> area(CreateRectRgnIndirect(&r));
    CombineRgn(area.get(), area.get(), image.get(), RGN_DIFF);
    RedrawWindow(window, nullptr, area.get(),
                 RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
}
