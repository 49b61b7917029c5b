// Watches one window's focus messages: how deep inside the given message (WM_KILLFOCUS or
// WM_SETFOCUS) of that window the thread is at the moment (0 when the focus change is over for it).
// Several watches may run at once.
#pragma once

#include <windows.h>

class TFocusWatch {
public:
    TFocusWatch(HWND window, UINT message);
    ~TFocusWatch();
    TFocusWatch(const TFocusWatch&) = delete;
    TFocusWatch& operator=(const TFocusWatch&) = delete;

    int Depth() const { return FInside; }

private:
    static LRESULT CALLBACK BeforeMessage(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam);
    static void Count(HWND window, UINT message, int step);

    HWND FWindow;
    UINT FMessage;
    int FInside = 0;
};
