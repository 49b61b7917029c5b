#include "Screen.h"

#include "WindowPicture.h"

#include <algorithm>
#include <map>

namespace Screen {

namespace {

constexpr UINT ReplyTimeout = 10000;

BOOL CALLBACK CollectChild(HWND window, LPARAM data)
{
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

} // namespace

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
        if (IsWindowVisible(window) && (windowClass.empty() || ClassOf(window) == windowClass)
            && (text.empty() || TextOf(window) == text))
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
    if (hit == control || IsChild(control, hit)) return true;
    // The system names no disabled window at a point, nor a group box, yet the eye sees them:
    // from the window it names, the topmost child there, down to the control.
    for (HWND w = hit; w != control;) {
        if (!w || !IsChild(w, control)) return false;
        POINT client = point;
        ScreenToClient(w, &client);
        const HWND next = ChildWindowFromPointEx(w, client, CWP_SKIPINVISIBLE);
        if (next == w) return false;
        w = next;
    }
    return true;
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

bool InMenu(HWND top)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) && (info.flags & GUI_INMENUMODE);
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
    std::vector<COLORREF> pixels;
    // The screen gives red in the third byte; a COLORREF holds it in the lowest.
    for (uint32_t p : ScreenPixels(rect)) pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return pixels;
}

namespace {

// A text as the system draws it: which pixels of its box are ink. The box is cut to the ink, or
// runs on the font's whole line height from the text's start to its ink's end, so that texts
// drawn apart line up where they begin.
enum class TCut { Ink, Line };

struct TTemplate {
    int32_t Width = 0, Height = 0;
    std::vector<bool> Ink;
};

TTemplate DrawnText(const std::string& text, const TTextLook& look, TCut cut = TCut::Ink)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(look.Points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    lf.lfWeight = look.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = look.Underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynA(lf.lfFaceName, look.Face.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int32_t w = size.cx + 4, h = size.cy + 4;
    BITMAPINFOHEADER info{sizeof(info), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // Any background but the text's colour: what is not ink differs from it.
    const COLORREF background = look.Color ^ 0xFFFFFF;
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.Color);
    TextOutA(dc, 2, 2, text.c_str(), static_cast<int>(text.size()));
    GdiFlush();
    std::vector<bool> ink;
    for (int32_t i = 0; i < w * h; ++i) {
        const uint32_t p = static_cast<const uint32_t*>(bits)[i];
        ink.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) != background);
    }
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(bitmap);
    DeleteObject(font);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    int32_t left = w, right = -1, top = h, bottom = -1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (ink[static_cast<size_t>(y * w + x)]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (cut == TCut::Line) left = 2, top = 2, bottom = h - 3;
    TTemplate t;
    if (right < 0) return t;
    t.Width = right - left + 1;
    t.Height = bottom - top + 1;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) t.Ink.push_back(ink[static_cast<size_t>(y * w + x)]);
    return t;
}

// A picture of a screen rectangle to look for texts in.
struct TPicture {
    int32_t Width = 0, Height = 0;
    std::vector<COLORREF> Pixels;

    explicit TPicture(const RECT& area)
        : Width(area.right - area.left), Height(area.bottom - area.top), Pixels(Screen::Pixels(area)) {}
    COLORREF At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }

    // Does the text's ink lie at X, Y in the colour, and nothing of that colour between?
    bool Shows(const TTemplate& t, int32_t x, int32_t y, COLORREF color) const
    {
        if (t.Width == 0 || x + t.Width > Width || y + t.Height > Height) return false;
        for (int32_t ty = 0; ty < t.Height; ++ty)
            for (int32_t tx = 0; tx < t.Width; ++tx)
                if ((At(x + tx, y + ty) == color) != t.Ink[static_cast<size_t>(ty * t.Width + tx)]) return false;
        return true;
    }
};

} // namespace

COLORREF Background(const std::vector<COLORREF>& pixels)
{
    std::map<COLORREF, int32_t> counts;
    for (COLORREF p : pixels) ++counts[p];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

std::vector<RECT> FindText(const RECT& area, const std::string& text, const TTextLook& look)
{
    const TPicture picture(area);
    const TTemplate t = DrawnText(text, look);
    std::vector<RECT> found;
    for (int32_t y = 0; y + t.Height <= picture.Height; ++y)
        for (int32_t x = 0; x + t.Width <= picture.Width; ++x)
            if (picture.Shows(t, x, y, look.Color)) {
                found.push_back({area.left + x, area.top + y, area.left + x + t.Width, area.top + y + t.Height});
                x += t.Width - 1;
            }
    return found;
}

int32_t CountText(const RECT& area, const std::string& text, const TTextLook& look)
{
    return static_cast<int32_t>(FindText(area, text, look).size());
}

std::string ReadText(const RECT& area, const std::string& alphabet, const TTextLook& look)
{
    const TPicture picture(area);
    // The text is drawn as a whole and compared with the screen from where it begins, one more
    // character at a time: the one that shows there and reaches furthest.
    const auto longest = [&](const std::string& start, int32_t x, int32_t y) {
        std::string best;
        int32_t reach = 0;
        for (char c : alphabet) {
            const TTemplate t = DrawnText(start + c, look, TCut::Line);
            if (c != ' ' && t.Width > reach && picture.Shows(t, x, y, look.Color)) best = start + c, reach = t.Width;
        }
        return best;
    };
    std::vector<TTemplate> firsts;
    for (char c : alphabet)
        if (c != ' ') firsts.push_back(DrawnText(std::string(1, c), look, TCut::Line));
    for (int32_t x = 0; x < picture.Width; ++x)
        for (int32_t y = 0; y < picture.Height; ++y) {
            if (std::none_of(firsts.begin(), firsts.end(), [&](const TTemplate& t) { return picture.Shows(t, x, y, look.Color); }))
                continue;
            std::string text = longest("", x, y);
            const bool blanks = alphabet.find(' ') != std::string::npos;
            for (std::string next; !(next = longest(text, x, y)).empty() || (blanks && !(next = longest(text + ' ', x, y)).empty());)
                text = next;
            return text;
        }
    return {};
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
