#include "FocusWatch.h"

namespace {

// One watch at a time: the hooks of the thread reach it through these.
HWND Watched = nullptr;
int InsideKillFocus = 0;

LRESULT CALLBACK BeforeMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && m->hwnd == Watched && m->message == WM_KILLFOCUS) ++InsideKillFocus;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && m->hwnd == Watched && m->message == WM_KILLFOCUS) --InsideKillFocus;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

TKillFocusWatch::TKillFocusWatch(HWND window)
{
    Watched = window;
    InsideKillFocus = 0;
    FBefore = SetWindowsHookExA(WH_CALLWNDPROC, BeforeMessage, nullptr, GetCurrentThreadId());
    FAfter = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
}

TKillFocusWatch::~TKillFocusWatch()
{
    UnhookWindowsHookEx(FAfter);
    UnhookWindowsHookEx(FBefore);
    Watched = nullptr;
}

int TKillFocusWatch::Depth() const { return InsideKillFocus; }
