// Image lists over the common controls' image list, with change links for their users.
#pragma once

#include "Classes.h"
#include "Graphics.h"

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCustomImageList;

// Tells a user of an image list (a tree, a button) that the images changed.
class TChangeLink {
public:
    TChangeLink() = default;
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;
    // Leaves the list it is registered with.
    ~TChangeLink();

    TCustomImageList* Sender = nullptr;
    TNotifyEvent OnChange;
    void Change();
};

enum class TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
using enum TDrawingStyle;
enum class TImageType { itImage, itMask };
using enum TImageType;

struct TImageListDeleter {
    void operator()(HIMAGELIST h) const { if (h) ImageList_Destroy(h); }
};

class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* owner = nullptr);
    ~TCustomImageList() override;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // A new size empties the list.
    void SetSize(int32_t width, int32_t height);
    void SetWidth(int32_t width) { SetSize(width, FHeight); }
    void SetHeight(int32_t height) { SetSize(FWidth, height); }
    int32_t AllocBy = 4;
    int32_t Count() const;
    HIMAGELIST Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }

    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor color);
    TColor BlendColor = clNone;
    TDrawingStyle DrawingStyle = dsNormal;
    TImageType ImageType = itImage;

    // Index of the new image; the mask may be null.
    int32_t Add(TBitmap& image, TBitmap* mask);
    // Pixels of maskColor become transparent (clDefault: the image's bottom-left pixel).
    int32_t AddMasked(TBitmap& image, TColor maskColor);
    int32_t AddIcon(TIcon& icon);
    void Delete(int32_t index);
    void Clear();
    // Marks image index as overlay number overlay (0..14) for DrawOverlay.
    void Overlay(int32_t index, int32_t overlay);

    // Draws with DrawingStyle and ImageType; a disabled image is drawn faded.
    void Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);
    void Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle style, TImageType type, bool enabled = true);
    void DrawOverlay(TCanvas& canvas, int32_t x, int32_t y, int32_t index, int32_t overlay, bool enabled = true);

    // The pictures are put in by fill when the list is first used rather than now, so that a
    // list nobody draws costs nothing; to its users the list is as if filled at once.
    void FillOnFirstUse(std::function<void(TCustomImageList&)> fill);

    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);
    TNotifyEvent OnChange;

protected:
    virtual void Change();

private:
    void DrawImage(TCanvas& canvas, int32_t x, int32_t y, int32_t index, UINT flags, bool enabled);
    void FillPending();

    int32_t FWidth = 16, FHeight = 16;
    TColor FBkColor = clNone;
    std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, TImageListDeleter> FHandle;
    std::vector<TChangeLink*> FLinks;
    std::vector<int32_t> FOverlays;   // image index of each overlay number
    std::function<void(TCustomImageList&)> FFill;
};

class TImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;
};
