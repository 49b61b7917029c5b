// The fault trap: faults that the system would swallow inside a callback and carry on from (an
// access violation or a stack overflow in a window procedure, a damaged heap, a C++ exception that
// one of our callback boundaries had to stop) are recorded as one line each, so that whoever runs
// the code can fail on them. Nothing is recorded before InstallFaultTrap.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Adds the vectored exception handler, the filter that ends the process with the code of a fault
// that nothing handles, and the terminate handler; later calls change nothing.
void InstallFaultTrap();

// Every fault recorded from now on is appended to this file as one line, as it happens, so that
// it is there even when the process dies of it. False when the file cannot be opened; an empty
// name ends the log.
bool SetFaultLog(const std::string& fileName);
// Every fault line is written to this handle as well (not owned; nullptr stops it).
void SetFaultEcho(HANDLE output);

// Call inside a catch block at a callback boundary (a window procedure, a timer, an OLE or thread
// callback): records the exception being handled, with the place it was thrown from.
void TrapCallbackException(const std::string& boundary) noexcept;

// Validates every heap of the process; a damaged one is recorded as heap corruption.
void CheckHeaps();

// The lines recorded since the last call, oldest first; taking them clears them.
std::vector<std::string> TakeFaults();
