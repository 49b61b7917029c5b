// Pictures of windows for a look by eye: what the screen shows inside a window's frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Writes what the screen shows inside a window's frame as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::string& fileName);
// Writes what the screen shows in a rectangle as it is now, without asking anything to repaint.
void SaveScreenPicture(const RECT& rect, const std::string& fileName);
// What the screen shows in a rectangle now, row by row from the top, as 0x00RRGGBB values.
std::vector<uint32_t> ScreenPixels(const RECT& rect);
