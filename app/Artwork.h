// The pictures of the splash window, the about box and the main window, drawn in code: a dark board-coloured
// banner with circuit traces, the programmer's chip and the product name.
#pragma once

#include "ExtCtrls.h"
#include "Graphics.h"
#include "ImgList.h"

#include <cstdint>

// Fills a bitmap of the given size with the banner; the lower left part stays calm for the
// white texts that the splash window puts there.
void DrawBanner(TBitmap& bitmap, int32_t width, int32_t height);
// The main window's title strip: the banner's colours and name in one low line.
void DrawTitleStrip(TBitmap& bitmap, int32_t width, int32_t height);
// A warning triangle with an exclamation mark on a transparent (bottom-left pixel) background.
void DrawWarningSign(TBitmap& bitmap, int32_t size);
// The images of the navigation list, in this order: EEPROM, flash, programming, controller.
void DrawNavigationImages(TCustomImageList& images);
// The start page's picture: the JPEG drawn by scripts/make-start-picture, decoded with libjpeg.
void LoadStartPicture(TPicture& picture);

// The start page's image, which gets its picture when first painted: a start that restores another
// page never shows it, and decoding two megabytes of pixels is a noticeable part of a start.
class TStartImage : public TImage {
public:
    using TImage::TImage;

protected:
    void Paint() override;
};
