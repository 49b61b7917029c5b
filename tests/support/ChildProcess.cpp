/*
 * Runs copies of the test executable in scratch folders and prepares what they depend on.
 * MakeScratchFolder supplies the folder with its trailing backslash, which RunCopyOfSelf needs
 * because it appends file names directly. The folders are remembered in one static object and
 * removed when the process ends. TUntracedChildren works through this process's environment, which
 * the started copies inherit.
 */
#include "ChildProcess.h"

#include "SysUtils.h"

#include <windows.h>

std::string SelfFolder() { return ExtractFilePath(ParamStr(0)); }

namespace {

// Depth first, because RemoveDirectoryA only removes an empty folder.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            // Following these two entries would recurse into the same folder again or climb out of
            // it.
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// The scratch folders of this process go when it ends: each holds copies of test executables, and
// every test run left some hundred megabytes behind.
class TScratchFolders {
public:
    ~TScratchFolders()
    {
        for (const std::string& folder : FFolders) RemoveTree(folder);
    }
    void Add(const std::string& folder) { FFolders.push_back(folder); }

private:
    std::vector<std::string> FFolders;
};

} // namespace

std::string MakeScratchFolder(const std::string& name)
{
    // Static, so its destructor runs at normal process exit and not at the end of each call.
    static TScratchFolders made;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = IncludeTrailingPathDelimiter(temp) + "bv-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    // The process id keeps parallel runs apart; a second call with the same name in one process
    // empties the folder here.
    RemoveTree(folder);
    ForceDirectories(folder);
    made.Add(folder);
    return folder + "\\";
}

int32_t RunCopyOfSelf(const std::string& folder, const std::vector<std::string>& files, const std::string& arguments,
                      const std::string& outputFile)
{
    const std::string self = ParamStr(0);
    const std::string copy = folder + ExtractFileName(self);
    CopyFileA(self.c_str(), copy.c_str(), FALSE);
    for (const std::string& f : files) CopyFileA((SelfFolder() + f).c_str(), (folder + f).c_str(), FALSE);

    std::string commandLine = "\"" + copy + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // The TRUE makes the file handle inheritable; without it the copy could not write to it.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return -1;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = si.hStdError = output;
    }
    PROCESS_INFORMATION pi{};
    // Handles are inherited only when there is an output file to pass on.
    const BOOL started = CreateProcessA(copy.c_str(), commandLine.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE,
                                        0, nullptr, folder.c_str(), &si, &pi);
    // The copy holds its own inherited handle, so this one can go at once, even if the start
    // failed.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!started) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int32_t>(code);
}

void TouchLater(const std::string& file, int32_t seconds)
{
    HANDLE h = CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    // FILETIME counts steps of 100 ns, so 2 seconds add 20,000,000. Widening before the
    // multiplication keeps large values from overflowing 32 bits.
    t.QuadPart += static_cast<uint64_t>(seconds) * 10000000u;
    const FILETIME later{t.LowPart, t.HighPart};
    // Only the last write time changes; the null pointers leave creation and access times as they
    // are.
    SetFileTime(h, nullptr, nullptr, &later);
    CloseHandle(h);
}

TUntracedChildren::TUntracedChildren()
{
    char previous[1024] = {};
    const DWORD length = GetEnvironmentVariableA("WINEDEBUG", previous, sizeof previous);
    // A length of 0 means unset or empty; one not below the buffer size means the value did not
    // fit.
    FHadPrevious = length > 0 && length < sizeof previous;
    if (FHadPrevious) FPrevious = previous;
    SetEnvironmentVariableA("WINEDEBUG", "-all");
}

TUntracedChildren::~TUntracedChildren()
{
    // A null value removes the variable instead of setting it to an empty text.
    SetEnvironmentVariableA("WINEDEBUG", FHadPrevious ? FPrevious.c_str() : nullptr);
}
