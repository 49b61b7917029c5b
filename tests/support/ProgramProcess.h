// The built program run as the user runs it: installed into a folder of its own (the program, the
// language libraries, the definition file and the resources) and started there as a process, with
// its fault log in that folder: a fault the program trapped fails the test that started it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Copies the program and its installation files into Folder (with a trailing backslash).
void InstallProgram(const std::string& folder);

class TProgramProcess {
public:
    // Starts the installed program of Folder with the given command-line arguments.
    TProgramProcess(const std::string& folder, const std::string& arguments);
    // Ends the process when it still runs; each line of the fault log not taken fails the test.
    ~TProgramProcess();
    TProgramProcess(const TProgramProcess&) = delete;
    TProgramProcess& operator=(const TProgramProcess&) = delete;

    bool Started() const { return FProcess != nullptr; }
    DWORD Id() const { return FId; }
    bool Running() const;
    // The file the process runs, as the system names it.
    std::string ImagePath() const;
    // The exit code once the process ended within Ms, else -1.
    int32_t WaitForExit(uint32_t ms);
    // The process's visible top-level windows now.
    std::vector<HWND> VisibleWindows() const;
    // Its visible top-level window with exactly this title, waiting up to Ms; nullptr when none came.
    HWND WaitForWindow(const std::string& title, uint32_t ms) const;
    // The lines of the fault log written since the last call; taking them settles them.
    std::vector<std::string> TakeFaults();

private:
    HANDLE FProcess = nullptr;
    DWORD FId = 0;
    std::string FFaultLog;
    size_t FFaultsTaken = 0;
};
