/*
 * Installs the built program in a folder, runs it there and observes it from outside through its
 * process handle, windows and fault log. InstallProgram has to come before a TProgramProcess on
 * the same folder, and the folder needs its trailing backslash. The fault log's path reaches the
 * program through an environment variable. Faults that a test has not taken by the time the object
 * is destroyed fail that test.
 */
#include "ProgramProcess.h"

#include "ChildProcess.h"
#include "Startup.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// The program of this build tree, a Linux path seen by Wine on drive Z:.
std::string BuiltProgram()
{
    std::string path = "Z:" BRACKENVOLT_EXE;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void CopyInto(const std::string& from, const std::string& to)
{
    CopyFileA(from.c_str(), to.c_str(), FALSE);
}

// This process's environment with Name set to Value, as CreateProcess takes it.
std::string EnvironmentWith(const std::string& name, const std::string& value)
{
    std::string block;
    const std::string prefix = name + "=";
    LPCH strings = GetEnvironmentStringsA();
    // Entries follow each other, each ended by a null, up to an empty one. An existing entry of
    // that name is dropped whatever its case, as Windows ignores case in these names.
    for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1)
        if (_strnicmp(entry, prefix.c_str(), prefix.size()) != 0) block.append(entry).push_back('\0');
    FreeEnvironmentStringsA(strings);
    block.append(prefix + value).push_back('\0');
    // The second null ends the block: A set to 1 closes it as "A=1", null, null.
    block.push_back('\0');
    return block;
}

} // namespace

void InstallProgram(const std::string& folder)
{
    // The test executable's own folder is an installation without the program.
    const std::string source = SelfFolder();
    CopyInto(BuiltProgram(), folder + "Brackenvolt.exe");
    for (const char* file : {"DE.dll", "EN.dll", "Microcontroller.rem"}) CopyInto(source + file, folder + file);
    ForceDirectories(folder + "Ressourcen");
    TSearchRec rec;
    // Only the files directly in this folder are copied; subfolders are skipped.
    for (int32_t found = FindFirst(source + "Ressourcen\\*.*", faAnyFile, rec); found == 0; found = FindNext(rec))
        if (!(rec.Attr & faDirectory)) CopyInto(source + "Ressourcen\\" + rec.Name, folder + "Ressourcen\\" + rec.Name);
    FindClose(rec);
}

TProgramProcess::TProgramProcess(const std::string& folder, const std::string& arguments)
    : FFaultLog(folder + "faults.log")
{
    const std::string program = folder + "Brackenvolt.exe";
    std::string commandLine = "\"" + program + "\" " + arguments;
    std::string environment = EnvironmentWith(FaultLogVariable, FFaultLog);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // On failure the process handle stays unset, which the other methods check before using it.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, environment.data(),
                        folder.c_str(), &si, &pi))
        return;
    CloseHandle(pi.hThread);
    FProcess = pi.hProcess;
    FId = pi.dwProcessId;
}

TProgramProcess::~TProgramProcess()
{
    if (!FProcess) return;
    if (Running()) {
        TerminateProcess(FProcess, 1);
        // Termination is asynchronous; waiting lets the process end before its log is read below.
        WaitForSingleObject(FProcess, 10000);
    }
    CloseHandle(FProcess);
    for (const std::string& line : TakeFaults()) ADD_FAILURE() << "Brackenvolt.exe trapped a fault: " << line;
}

// Reads the log from the start each time and returns only lines beyond those already taken. If a
// first call finds 2 lines and a later one 3, the later call returns just the third.
std::vector<std::string> TProgramProcess::TakeFaults()
{
    std::vector<std::string> lines;
    std::ifstream log(FFaultLog, std::ios::binary);
    size_t index = 0;
    for (std::string line; std::getline(log, line); ++index) {
        // Binary mode leaves the carriage return of a CRLF line in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (index >= FFaultsTaken) lines.push_back(line);
    }
    FFaultsTaken = index;
    return lines;
}

bool TProgramProcess::Running() const { return FProcess && WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT; }

std::string TProgramProcess::ImagePath() const
{
    char path[MAX_PATH * 4] = {};
    // Holds the buffer's capacity going in and the path's length, without the null, coming out.
    DWORD size = sizeof path;
    return FProcess && QueryFullProcessImageNameA(FProcess, 0, path, &size) ? std::string(path, size) : std::string();
}

int32_t TProgramProcess::WaitForExit(uint32_t ms)
{
    // -1 stands both for a program that never started and for one still running after the wait.
    if (!FProcess || WaitForSingleObject(FProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FProcess, &code);
    return static_cast<int32_t>(code);
}

namespace {

struct TWindowSearch {
    DWORD Id;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<TWindowSearch*>(data);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id == search.Id && IsWindowVisible(window)) search.Found.push_back(window);
    // TRUE keeps the enumeration going, so all matching windows are collected.
    return TRUE;
}

} // namespace

std::vector<HWND> TProgramProcess::VisibleWindows() const
{
    TWindowSearch search{FId, {}};
    EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND TProgramProcess::WaitForWindow(const std::string& title, uint32_t ms) const
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The windows are looked at once even when ms is 0.
    const DWORD start = GetTickCount();
    do {
        for (HWND window : VisibleWindows()) {
            char text[256] = {};
            GetWindowTextA(window, text, sizeof text);
            if (title == text) return window;
        }
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return nullptr;
}
