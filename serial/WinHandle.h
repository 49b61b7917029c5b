// Ownership of a Windows kernel handle.
#pragma once

#include <windows.h>

#include <memory>

struct THandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle) CloseHandle(handle);
    }
};
using TWinHandle = std::unique_ptr<void, THandleCloser>;

// A manual-reset, unnamed event.
inline TWinHandle MakeEvent(bool signalled) { return TWinHandle(CreateEventA(nullptr, TRUE, signalled, nullptr)); }
