// Painting routines of the tree-grid control that belong to no class: text output and measuring,
// shortening with an ellipsis, wrapping of header captions, the geometry of a moving drag image,
// alpha blending of 32-bit bitmap sections and the colours image lists take.
#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <windows.h>

#include <cstdint>
#include <string>

enum class TVTAlphaBlendMode : uint8_t { abmConstantAlpha, abmPerPixelAlpha, abmMasterAlpha, abmConstantAlphaAndColor };
using enum TVTAlphaBlendMode;

// "..." and a line feed, as the control inserts them.
extern const wchar_t* const EllipsisString;
extern const wchar_t* const LineFeed;

// DrawTextW for systems without Unicode text drawing, with the flags DT_SINGLELINE, DT_CALCRECT,
// DT_NOCLIP, DT_RTLREADING, DT_RIGHT, DT_CENTER and DT_VCENTER. With DT_CALCRECT the rectangle's
// bottom follows the lines, and with adjustRight its right edge the widest line.
void DrawTextReplacement(HDC dc, const wchar_t* text, int32_t count, RECT& r, bool adjustRight, UINT format);
// Every text output of the control: DrawTextW, or the replacement where the system lacks it.
void DrawTextTree(HDC dc, const std::wstring& text, RECT& r, UINT format);
// The rectangle a text needs, starting from a 1 x 1 rectangle at the origin.
void GetStringDrawRect(HDC dc, const std::wstring& s, RECT& bounds, UINT drawFormat);
// The longest prefix of s that fits width together with "...", followed by "..."; empty when
// nothing fits. ellipsisWidth 0 measures "..." here.
std::wstring ShortenString(HDC dc, const std::wstring& s, int32_t width, int32_t ellipsisWidth = 0);
// s broken into lines (joined by line feeds) that fit the width of bounds; a word wider than a
// line is split. Right to left, the last words form the first line.
std::wstring WrapString(HDC dc, const std::wstring& s, const RECT& bounds, bool rightToLeft, UINT drawFormat);

// The six rectangles a drag image of width x height needs when it moves by (dx, dy): each holds
// x, y, width and height in left, top, right and bottom. r[0] is the whole image; a rectangle a
// move does not use is left as it was.
void FillDragRectangles(int32_t width, int32_t height, int32_t dx, int32_t dy, RECT (&r)[6]);

// Blends the pixels of r in source into destination at target (mode abmConstantAlphaAndColor
// blends r of destination with the colour in bias). Both contexts must hold a 32-bit DIB
// section and r must lie inside both bitmaps; nothing is clipped here.
void AlphaBlend(HDC source, HDC destination, const RECT& r, POINT target, TVTAlphaBlendMode mode,
                int32_t constantAlpha, int32_t bias);
// One row of pixels (blue, green, red, alpha bytes) blended in place; the arithmetic of AlphaBlend.
void AlphaBlendLine(const uint8_t* source, uint8_t* destination, int32_t count, TVTAlphaBlendMode mode,
                    int32_t constantAlpha, int32_t bias);


// A colour as image lists take it: system colours resolved, clNone and clDefault as CLR_NONE
// and CLR_DEFAULT.
COLORREF GetRGBColor(TColor color);
