// The pictures of the splash window and the about box, drawn in code: a dark board-coloured
// banner with circuit traces, the programmer's chip and the product name.
#pragma once

#include "Graphics.h"

#include <cstdint>

// Fills a bitmap of the given size with the banner; the lower left part stays calm for the
// white texts that the splash window puts there.
void DrawBanner(TBitmap& bitmap, int32_t width, int32_t height);
