// A readable description of the operating system ("Microsoft Windows XP Professional Service
// Pack 3 (Build 2600)") from the version information, system metrics, registry values and, from
// Windows Vista on, the system's own product name; and the machine's memory status.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Everything the description is made of, as the system reports it.
struct TWindowsVersionInfo {
    bool VersionRead = true;      // GetVersionEx answered
    bool Extended = true;         // with the fields of OSVERSIONINFOEX
    uint32_t PlatformId = VER_PLATFORM_WIN32_NT;
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;
    std::string ServicePack;      // szCSDVersion
    uint16_t SuiteMask = 0;
    uint8_t ProductType = VER_NT_WORKSTATION;
    uint16_t Architecture = PROCESSOR_ARCHITECTURE_INTEL;
    bool ServerR2 = false;        // system metrics
    bool MediaCenter = false;
    bool TabletPC = false;
    bool Starter = false;
    bool MediaPlayerMissing = false;   // the "N" editions without Windows Media Player
    bool FundamentalsInstalled = false;
    double MediaCenterVersion = 0;
    std::string RegistryProductType;   // WINNT, LANMANNT, SERVERNT (systems without the extended fields)
    bool HotfixQ246009 = false;        // the "Service Pack 6a" hotfix of Windows NT 4.0
    std::string WmiCaption;            // Win32_OperatingSystem.Caption; empty when the query failed
    std::string ProductName;           // the registry's product name
};

// The description of a system.
std::string DescribeWindowsVersion(const TWindowsVersionInfo& info);
// What this system reports at once: everything but WMI's caption, which is asked apart so that a
// slow or stuck management service holds up no window (TWmiCaptionQuery).
TWindowsVersionInfo ReadWindowsVersionInfo();
// The description of this system, with WMI's caption of it when one is given.
std::string GetWindowsVersionText(const std::string& wmiCaption = "");
// Whether the description of this system takes WMI's caption (Windows Vista and later).
bool WindowsVersionTextTakesWmiCaption();

// The caption of the operating system from Windows Management Instrumentation; empty when the
// query fails or once the event Stop is set, which it looks at between its steps. Each step waits
// a bounded time: the connection the service's own limit at most, each row a moment.
std::string QueryWmiOperatingSystemCaption(HANDLE stop);

// That caption asked on a thread of its own: its answer is posted to Window as Message (no
// parameters) and then read with Answer.
class TWmiCaptionQuery {
public:
    using TQuery = std::function<std::string(HANDLE stop)>;
    TWmiCaptionQuery(TQuery query, HWND window, UINT message);
    // Abandons the query: nothing is posted any more and the query is told to stop; its thread,
    // not waited for, ends with the step in hand.
    ~TWmiCaptionQuery();
    TWmiCaptionQuery(const TWmiCaptionQuery&) = delete;
    TWmiCaptionQuery& operator=(const TWmiCaptionQuery&) = delete;

    std::string Answer() const;

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
};

// A Media Center version text such as "3.0" (0 when it is none), whatever the user's number format.
double ParseMediaCenterVersion(const std::string& text);

// GlobalMemoryStatusEx, or on systems without it the figures of GlobalMemoryStatus; the available
// physical memory is never more than the total.
using TGlobalMemoryStatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
bool GetMemoryStatus(MEMORYSTATUSEX& status);
bool GetMemoryStatus(MEMORYSTATUSEX& status, TGlobalMemoryStatusEx statusEx);
