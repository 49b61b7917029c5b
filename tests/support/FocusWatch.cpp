/*
 * Counts how deep a thread is inside a chosen message of a window. One hook adds 1 before the
 * window procedure runs, the other takes 1 away after it returns, and both serve every watch in
 * the list. The first watch installs them for its own thread and the last removes them.
 */
#include "FocusWatch.h"

#include <algorithm>
#include <vector>

namespace {

// The watches of the thread, and the two hooks they share while there are any.
std::vector<TFocusWatch*> Watches;
HHOOK Before = nullptr;
HHOOK After = nullptr;

} // namespace

TFocusWatch::TFocusWatch(HWND window, UINT message) : FWindow(window), FMessage(message)
{
    if (Watches.empty()) {
        Before = SetWindowsHookExA(WH_CALLWNDPROC, BeforeMessage, nullptr, GetCurrentThreadId());
        After = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
    }
    Watches.push_back(this);
}

TFocusWatch::~TFocusWatch()
{
    Watches.erase(std::find(Watches.begin(), Watches.end(), this));
    if (!Watches.empty()) return;
    UnhookWindowsHookEx(After);
    UnhookWindowsHookEx(Before);
}

// A message sent again from within its own handling gives depth 2. Create a watch before its
// message starts, or it may see the -1 without the +1.
void TFocusWatch::Count(HWND window, UINT message, int step)
{
    for (TFocusWatch* watch : Watches)
        if (window == watch->FWindow && message == watch->FMessage) watch->FInside += step;
}

LRESULT CALLBACK TFocusWatch::BeforeMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION) Count(m->hwnd, m->message, 1);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK TFocusWatch::AfterMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION) Count(m->hwnd, m->message, -1);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
