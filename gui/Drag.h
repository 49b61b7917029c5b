// The window procedure's part in the library's own drag (TControl::BeginDrag).
#pragma once

#include <windows.h>

class TControl;
struct TMessage;

// A message of the window whose control drags: the mouse and Escape drive the drag. True when
// the drag took the message and the control must not see it.
bool DragMessage(HWND window, TMessage& m);
// A control going away leaves the drag: as its target it is forgotten, as its source the drag ends.
void DragControlDestroyed(TControl& control);
