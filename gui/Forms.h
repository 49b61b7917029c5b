// The application object.
#pragma once

#include <windows.h>

#include <string>

class TApplication {
public:
    std::string Title;

    HWND Handle() const { return FHandle; }
    void SetHandle(HWND handle) { FHandle = handle; }

    // Ends the application once control returns to its message loop.
    void Terminate();
    bool Terminated() const { return FTerminated; }

private:
    HWND FHandle = nullptr;
    bool FTerminated = false;
};

extern TApplication* const Application;
