#include "SystemLibrary.h"

#include "SysUtils.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// The libraries loaded so far, each once; freed when the process ends.
class TSystemLibraries {
public:
    TSystemLibraries() = default;
    TSystemLibraries(const TSystemLibraries&) = delete;
    TSystemLibraries& operator=(const TSystemLibraries&) = delete;
    ~TSystemLibraries()
    {
        for (const auto& [name, module] : FModules) FreeLibrary(module);
    }

    HMODULE Get(const std::string& name)
    {
        const std::lock_guard<std::mutex> lock(FLock);
        if (auto it = FModules.find(name); it != FModules.end()) return it->second;
        // By its full path in the system folder: a library of that name beside the program or in
        // the current folder is never taken instead.
        char folder[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) RaiseLastOSError();
        HMODULE module = LoadLibraryA((std::string(folder) + "\\" + name).c_str());
        if (!module) RaiseLastOSError();
        FModules.emplace(name, module);
        return module;
    }

private:
    std::mutex FLock;
    std::map<std::string, HMODULE> FModules;
};

TSystemLibraries& Libraries()
{
    static TSystemLibraries libraries;
    return libraries;
}

} // namespace

FARPROC SystemLibraryFunction(const char* library, const char* name)
{
    FARPROC function = GetProcAddress(Libraries().Get(library), name);
    if (!function) RaiseLastOSError();
    return function;
}
