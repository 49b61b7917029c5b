// Runs a copy of the current test executable in a folder of its own, for tests that need
// an installation with some files missing or a fresh process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh, empty folder under the system's temporary folder.
std::string MakeScratchFolder(const std::string& name);

// Copies this executable and the named files from its folder into `folder`, runs the copy with
// `arguments` and returns its exit code (or -1 when it could not be started). With an output file,
// the copy's standard output and error go to that file instead of this process's.
int32_t RunCopyOfSelf(const std::string& folder, const std::vector<std::string>& files, const std::string& arguments,
                      const std::string& outputFile = "");

// The folder of this executable, with a trailing backslash.
std::string SelfFolder();

// While one lives, the processes this one starts run without Wine's debug channels: the faults
// that tests raise in them on purpose stay out of the suite's log, where every access violation
// that Wine reports is then a real one.
class TUntracedChildren {
public:
    TUntracedChildren();
    ~TUntracedChildren();
    TUntracedChildren(const TUntracedChildren&) = delete;
    TUntracedChildren& operator=(const TUntracedChildren&) = delete;

private:
    std::string FPrevious;
    bool FHadPrevious = false;
};
