// Pictures of windows for a look by eye: what the screen shows inside a window's frame.
#pragma once

#include <windows.h>

#include <string>

// Writes what the screen shows inside a window's frame as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::string& fileName);
// Writes what the screen shows in a rectangle as it is now, without asking anything to repaint.
void SaveScreenPicture(const RECT& rect, const std::string& fileName);
