// Input as the user makes it: mouse clicks and keys through SendInput, which the window system
// routes to whatever window is under the mouse or has the focus, activating windows on the way.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>

// A left click at a point of the screen.
void ClickAt(POINT screen);
// A left click at a point of a window's client area.
void ClickAt(HWND window, POINT client);
// The keys pressed in order and released in reverse order (a chord such as Alt+Tab).
void PressKeys(std::initializer_list<WORD> keys);
// A turn of the mouse wheel by detents (positive away from the user) where the mouse is.
void TurnWheel(int detents);
// Lets the window system deliver the input: processes messages until Condition holds (true) or
// a while has passed (false).
bool PumpUntil(const std::function<bool()>& condition);
// Processes the messages of a little while, for input that is expected to change nothing.
void PumpAWhile();

// The user answers the system's message box with Enter once it is the active window, for as long
// as this lives (one box); OnShowing runs as the box shows, before the answer.
class TBoxAnsweredWithEnter {
public:
    explicit TBoxAnsweredWithEnter(std::function<void(HWND box)> onShowing = {});
    ~TBoxAnsweredWithEnter();
    TBoxAnsweredWithEnter(const TBoxAnsweredWithEnter&) = delete;
    TBoxAnsweredWithEnter& operator=(const TBoxAnsweredWithEnter&) = delete;

    bool Answered() const { return FAnswered; }

private:
    // A timer procedure of its own: the 32-bit calling convention rules out a lambda.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);

    std::function<void(HWND)> FOnShowing;
    bool FAnswered = false;
    UINT_PTR FTimer = 0;
};
