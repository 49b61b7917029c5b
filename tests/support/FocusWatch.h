// Watches one window's loss of the keyboard focus: how deep inside WM_KILLFOCUS of it the thread
// is at the moment (0 when the focus change is over for it).
#pragma once

#include <windows.h>

class TKillFocusWatch {
public:
    explicit TKillFocusWatch(HWND window);
    ~TKillFocusWatch();
    TKillFocusWatch(const TKillFocusWatch&) = delete;
    TKillFocusWatch& operator=(const TKillFocusWatch&) = delete;

    int Depth() const;

private:
    HHOOK FBefore = nullptr;
    HHOOK FAfter = nullptr;
};
