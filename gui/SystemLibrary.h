// System libraries that only some commands need (the file dialogs, accessibility, the shell),
// loaded from the system folder at the first call of one of their functions and kept until the
// process ends: a start does not pay for loading them, or for the libraries they bring along.
#pragma once

#include <windows.h>

// The address of a function of a system library; EOSError when either cannot be found.
FARPROC SystemLibraryFunction(const char* library, const char* name);

// The same as a pointer of the function's own type, e.g. SystemFunction<decltype(GetOpenFileNameA)>.
template <class F>
F* SystemFunction(const char* library, const char* name)
{
    return reinterpret_cast<F*>(reinterpret_cast<void*>(SystemLibraryFunction(library, name)));
}
