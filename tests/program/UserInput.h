// What a user does with the mouse and the keyboard, sent through the system's input queue
// (SendInput) so that it reaches whichever window the screen shows at that point, or the window
// that has the keyboard focus, exactly as a person's input would.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace UserInput {

// Moves the mouse pointer to a point of the screen.
void MoveTo(POINT point);
// A left click (or a right click) at a point of the screen.
void Click(POINT point, bool right = false);
// Presses a mouse button at From, moves to To and lets go there.
void Drag(POINT from, POINT to);
// Turns the wheel under the pointer: positive away from the user.
void Wheel(POINT point, int32_t notches);

// One key pressed and let go, with modifier keys held meanwhile (VK_CONTROL, VK_SHIFT, VK_MENU).
void Key(WORD key, std::initializer_list<WORD> modifiers = {});
// Types a text character by character.
void Type(const std::string& text);

// The middle of a window on the screen.
POINT CentreOf(HWND window);

} // namespace UserInput
