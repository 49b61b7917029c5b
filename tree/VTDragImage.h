// The semi-transparent picture that follows the mouse while columns or nodes are dragged. It works
// on the screen itself: it keeps the screen area under the picture, blends the picture over it in
// memory and copies the result out, and puts the area back when the picture moves or ends. When
// a data object is given and the shell's drag-image service takes the picture, the shell draws it
// and this class draws nothing.
#pragma once

#include "Graphics.h"
#include "Sets.h"

#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <memory>

class TBaseVirtualTree;

enum class TVTDragMoveRestriction : uint8_t { dmrNone, dmrHorizontalOnly, dmrVerticalOnly };
using enum TVTDragMoveRestriction;

enum class TVTDragImageState : uint8_t { disHidden, disInDrag, disPrepared, disSystemSupport };
using enum TVTDragImageState;
using TVTDragImageStates = TSet<TVTDragImageState>;

class TVTDragImage {
public:
    explicit TVTDragImage(TBaseVirtualTree* owner);
    ~TVTDragImage();
    TVTDragImage(const TVTDragImage&) = delete;
    TVTDragImage& operator=(const TVTDragImage&) = delete;

    // Takes the picture (a pf32bit bitmap the caller keeps) with its top-left corner at
    // imagePosition and the mouse at hotSpot, both on the screen; nothing shows yet.
    void PrepareDrag(TBitmap& image, POINT imagePosition, POINT hotSpot, IDataObject* dataObject);
    void ShowDragImage();
    // Moves the picture with the mouse (screen point); true when it moved or a repaint was forced.
    bool DragTo(POINT p, bool forceRepaint);
    // Takes the picture off the screen; it stays prepared.
    void HideDragImage();
    // Takes the picture off the screen and lets it go.
    void EndDrag();
    // Whether DragTo(p) would move the visible picture.
    bool WillMove(POINT p) const;
    // The picture's screen rectangle while it shows, else empty.
    RECT GetDragImageRect() const;
    // Takes the background anew after tree painted r (client coordinates) of its window under the
    // picture; visibleRegion (screen coordinates) limits what is taken.
    void RecaptureBackground(TBaseVirtualTree* tree, RECT r, HRGN visibleRegion, bool captureNCArea,
                             bool reshowDragImage);
    // On the screen: prepared, in a drag, not hidden and not drawn by the shell.
    bool Visible() const;

    TVTDragImageStates States() const { return FStates; }
    uint8_t Transparency() const { return FTransparency; }
    void SetTransparency(uint8_t value) { FTransparency = value; }
    int8_t PreBlendBias() const { return FPreBlendBias; }
    void SetPreBlendBias(int8_t value) { FPreBlendBias = value; }
    int8_t PostBlendBias() const { return FPostBlendBias; }
    void SetPostBlendBias(int8_t value) { FPostBlendBias = value; }
    bool Fade() const { return FFade; }
    void SetFade(bool value) { FFade = value; }
    TVTDragMoveRestriction MoveRestriction() const { return FMoveRestriction; }
    void SetMoveRestriction(TVTDragMoveRestriction value) { FMoveRestriction = value; }
    TColor ColorKey() const { return FColorKey; }
    void SetColorKey(TColor value) { FColorKey = value; }

protected:
    // The radial alpha channel of target; pixels of source in the colour key become transparent.
    void MakeAlphaChannel(TBitmap& source, TBitmap& target);
    // Blends the picture over the saved background and copies it to screenDC.
    void InternalShowDragImage(HDC screenDC);

    TBaseVirtualTree* FOwner;
    // The screen area under the picture, the blend's work bitmap and the picture with its alpha
    // channel; all three exist only while a drag is prepared.
    std::unique_ptr<TBitmap> FBackImage;
    std::unique_ptr<TBitmap> FAlphaImage;
    std::unique_ptr<TBitmap> FDragImage;
    POINT FImagePosition{};
    POINT FLastPosition{};
    uint8_t FTransparency = 128;
    int8_t FPreBlendBias = 0;
    int8_t FPostBlendBias = 0;
    bool FFade = false;
    TVTDragMoveRestriction FMoveRestriction = dmrNone;
    TColor FColorKey = clNone;
    TVTDragImageStates FStates;

private:
    // Hands the picture to the shell's drag-image service; false when there is none or it refuses.
    bool InitializeSystemImage(TBitmap& image, IDataObject* dataObject);
    // The move's deltas with the restriction applied.
    void MoveDeltas(POINT p, int32_t& deltaX, int32_t& deltaY) const;
    // Restores the strips the picture uncovers, scrolls the saved background and takes the
    // strips it newly covers.
    void MoveStrips(HDC screenDC, int32_t deltaX, int32_t deltaY);
};
