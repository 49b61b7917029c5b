#include "Screen.h"

#include <algorithm>

namespace Screen {

namespace {

constexpr UINT ReplyTimeout = 10000;

struct TSearch {
    DWORD ProcessId;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<TSearch*>(data);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id == search.ProcessId && IsWindowVisible(window)) search.Found.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data)
{
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

} // namespace

std::vector<HWND> TopWindows(DWORD processId)
{
    TSearch search{processId, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND TopWindow(DWORD processId, const std::string& title)
{
    for (HWND window : TopWindows(processId))
        if (TextOf(window) == title) return window;
    return nullptr;
}

std::string TextOf(HWND window)
{
    // The window belongs to another process: its text is asked for, with a bound on the wait.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, ReplyTimeout, &length)) return {};
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             ReplyTimeout, &copied))
        return {};
    text.resize(copied);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

RECT RectOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::vector<HWND> Controls(HWND top, const std::string& windowClass, const std::string& text)
{
    std::vector<HWND> all, found;
    EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&all));
    for (HWND window : all)
        if (IsWindowVisible(window) && ClassOf(window) == windowClass && (text.empty() || TextOf(window) == text))
            found.push_back(window);
    return found;
}

HWND Shown(HWND top, const std::string& windowClass, const std::string& text)
{
    for (HWND window : Controls(top, windowClass, text))
        if (IsShown(window)) return window;
    return nullptr;
}

bool ShowsAt(HWND control, POINT point)
{
    const HWND hit = WindowFromPoint(point);
    return hit == control || IsChild(control, hit);
}

bool IsShown(HWND control)
{
    const RECT r = RectOf(control);
    return IsWindowVisible(control) && ShowsAt(control, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

HWND Focus(HWND top)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndFocus : nullptr;
}

HWND ActiveWindow(HWND top)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndActive : nullptr;
}

bool Checked(HWND checkBox)
{
    DWORD_PTR state = 0;
    SendMessageTimeoutA(checkBox, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, ReplyTimeout, &state);
    return state == BST_CHECKED;
}

bool Enabled(HWND control) { return IsWindowEnabled(control); }

namespace {

// The square of a vertical scroll bar's upper arrow button, right of the client area's top.
RECT UpArrowSquare(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL),
            client.top + GetSystemMetrics(SM_CYVSCROLL)};
}

// What the system draws for the upper arrow of a scroll bar that can scroll, seen on the screen
// in a window of this process.
const std::vector<COLORREF>& UpArrowPicture()
{
    static const std::vector<COLORREF> picture = [] {
        HWND probe = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VSCROLL, 0, 0, 80,
                                     160, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 10, 0, 0};
        SetScrollInfo(probe, SB_VERT, &info, FALSE);
        ShowWindow(probe, SW_SHOWNOACTIVATE);
        RedrawWindow(probe, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ERASE);
        std::vector<COLORREF> pixels;
        WaitFor([&] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            pixels = Pixels(UpArrowSquare(probe));
            return std::count(pixels.begin(), pixels.end(), pixels.front()) < static_cast<ptrdiff_t>(pixels.size());
        }, 10000);
        DestroyWindow(probe);
        return pixels;
    }();
    return picture;
}

} // namespace

bool VerticalScrollBar(HWND window)
{
    // The style says a bar belongs there; the screen must show it, not the rows under it.
    return (GetWindowLongPtrA(window, GWL_STYLE) & WS_VSCROLL) && Pixels(UpArrowSquare(window)) == UpArrowPicture();
}

COLORREF Pixel(POINT point)
{
    const std::vector<COLORREF> one = Pixels({point.x, point.y, point.x + 1, point.y + 1});
    return one.empty() ? CLR_INVALID : one[0];
}

std::vector<COLORREF> Pixels(const RECT& rect)
{
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{sizeof(info), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), raw.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::vector<COLORREF> pixels;
    pixels.reserve(raw.size());
    // The bitmap holds blue in the lowest byte; a COLORREF holds red there.
    for (uint32_t p : raw) pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return pixels;
}

bool WaitFor(const std::function<bool()>& condition, uint32_t ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= ms) return false;
        Sleep(25);
    }
}

} // namespace Screen
