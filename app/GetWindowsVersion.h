// A readable description of the operating system ("Microsoft Windows XP Professional Service
// Pack 3 (Build 2600)") from the version information, system metrics, registry values and, from
// Windows Vista on, the system's own product name; and the machine's memory status.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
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
// What this system reports; the product names are asked only where the description needs them.
TWindowsVersionInfo ReadWindowsVersionInfo();
// The description of this system.
std::string GetWindowsVersionText();

// The caption of the operating system from Windows Management Instrumentation; empty when the
// query fails.
std::string QueryWmiOperatingSystemCaption();
// How long the about box waits for that caption.
constexpr std::chrono::milliseconds WmiTimeout{5000};
// The answer of Query, run on a thread of its own; empty when it takes longer than Timeout. A
// query still running then ends on its own, unwaited.
std::string AnswerWithin(std::function<std::string()> query, std::chrono::milliseconds timeout);

// A Media Center version text such as "3.0" (0 when it is none), whatever the user's number format.
double ParseMediaCenterVersion(const std::string& text);

// GlobalMemoryStatusEx, or on systems without it the figures of GlobalMemoryStatus; the available
// physical memory is never more than the total.
using TGlobalMemoryStatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
bool GetMemoryStatus(MEMORYSTATUSEX& status);
bool GetMemoryStatus(MEMORYSTATUSEX& status, TGlobalMemoryStatusEx statusEx);
