// What the screen shows of another process: its top-level windows and their titles, the controls
// on top at a point, their texts and states, scroll bars, the keyboard focus, and pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Screen {

std::string TextOf(HWND window);
std::string ClassOf(HWND window);
RECT RectOf(HWND window);

// The visible controls inside Top of a window class (our controls carry their class's name, such
// as "TButton"; any class when empty) whose text is Text (any text when empty), in the order the
// system keeps them.
std::vector<HWND> Controls(HWND top, const std::string& windowClass, const std::string& text = "");
// The one of them that the screen shows at its middle (not covered by another); nullptr when none.
HWND Shown(HWND top, const std::string& windowClass, const std::string& text = "");
// Does the screen show this control at the given point (screen coordinates) or its middle?
bool ShowsAt(HWND control, POINT point);
bool IsShown(HWND control);

// The control that has the keyboard focus in the thread of this window, and the active window.
HWND Focus(HWND top);
HWND ActiveWindow(HWND top);
// True while the thread of this top-level window has a menu open (its bar or a drop-down).
bool InMenu(HWND top);

bool Checked(HWND checkBox);
bool Enabled(HWND control);
// Is a vertical scroll bar shown on the window?
bool VerticalScrollBar(HWND window);

COLORREF Pixel(POINT point);
// The pixels of a screen rectangle, row by row.
std::vector<COLORREF> Pixels(const RECT& rect);

// The most frequent colour of a picture: the background things are drawn on.
COLORREF Background(const std::vector<COLORREF>& pixels);

// How a text is drawn: the face, the size in points, bold, underlined, the colour.
struct TTextLook {
    std::string Face = "Tahoma";
    int32_t Points = 8;
    bool Bold = false;
    bool Underline = false;
    COLORREF Color = RGB(0, 0, 0);
};
// Where the screen shows the text, drawn as the look says, inside a rectangle (screen
// coordinates): the rectangles of its ink, from the top left. The text's pixels must have its
// colour and the pixels between them must not, whatever the background is, plain or shaded.
std::vector<RECT> FindText(const RECT& area, const std::string& text, const TTextLook& look = {});
// How often the screen shows the text so.
int32_t CountText(const RECT& area, const std::string& text, const TTextLook& look = {});
// The one line of text that the screen shows inside a rectangle, made of the alphabet's
// characters (a blank only between others), read from the leftmost character on as the system
// draws it; empty when none shows.
std::string ReadText(const RECT& area, const std::string& alphabet, const TTextLook& look = {});

// Waits until the condition holds, looking every few milliseconds, at most Ms; true when it held.
bool WaitFor(const std::function<bool()>& condition, uint32_t ms);

} // namespace Screen
