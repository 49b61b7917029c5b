/*
 * Copies pixels from the screen through a GDI bitmap into memory and writes them as a BMP file. A
 * window is first made to repaint, then its rectangle takes the same path as any other. As the
 * source is the screen and not the window, whatever covers the window is in the picture too.
 */
#include "WindowPicture.h"

#include "Forms.h"

#include <fstream>
#include <vector>

void SaveWindowPicture(HWND window, const std::string& fileName)
{
    Application->ProcessMessages();
    // Frame and children are repainted before the call returns; messages still waiting before and
    // after it are handled as well, so that the copy shows a finished window.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Application->ProcessMessages();
    RECT r;
    GetWindowRect(window, &r);
    SaveScreenPicture(r, fileName);
}

std::vector<uint32_t> ScreenPixels(const RECT& r)
{
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);
    // The negative height asks for rows from the top down. At 32 bits a pixel the rows need no
    // padding and fit the vector exactly.
    BITMAPINFOHEADER info{sizeof(info), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The top byte of a 32-bit BI_RGB pixel is unused and may hold anything; cleared, the values
    // can be compared with colours.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

void SaveScreenPicture(const RECT& r, const std::string& fileName)
{
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const std::vector<uint32_t> shown = ScreenPixels(r);
    // A 24-bit bitmap keeps its rows from the bottom up, each padded to four bytes.
    BITMAPINFOHEADER info{sizeof(info), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // A width of 5 takes 15 bytes, and (15 + 3) & ~3 makes the row 16.
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h && !shown.empty(); ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = shown[static_cast<size_t>(y * w + x)];
            // Row 0 of the screen goes to the last row stored. Within a pixel the file wants blue,
            // green, red, which is the order from the low byte of the value up.
            char* out = &pixels[static_cast<size_t>((h - 1 - y) * stride + x * 3)];
            out[0] = static_cast<char>(p & 0xFF);
            out[1] = static_cast<char>((p >> 8) & 0xFF);
            out[2] = static_cast<char>((p >> 16) & 0xFF);
        }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}
