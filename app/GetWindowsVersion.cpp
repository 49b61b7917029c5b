/*
 * Gathers what the system reports about itself into one record and turns that record into a
 * readable text; apart from this it reads the memory status. The text grows in stages, from a base
 * name chosen by version to edition, service pack and build, and these stages use the record
 * alone, without asking the system again. The WMI caption is fetched on a detached thread that
 * shares a locked state with its owner. A window can therefore show the text without the caption
 * first and build it again when the message arrives.
 */
#include "GetWindowsVersion.h"

#include "Registry.h"
#include "SysUtils.h"

#include <objbase.h>
#include <wbemcli.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TBuildText {
    // The list does not own its numbers: they live only as long as the braced table in the call,
    // so a TBuildText must not be kept beyond it.
    std::initializer_list<uint32_t> Builds;
    const char* Text;
};

// Searches the entries in order, so the first one wins if a build is listed twice. Null means that
// no entry matched, which lets a caller choose another text instead.
const char* FindBuildText(std::initializer_list<TBuildText> table, uint32_t build)
{
    for (const TBuildText& entry : table)
        for (uint32_t b : entry.Builds)
            if (b == build) return entry.Text;
    return nullptr;
}

// For texts that are simply appended: a build that is not listed adds nothing.
std::string BuildText(std::initializer_list<TBuildText> table, uint32_t build)
{
    const char* text = FindBuildText(table, build);
    return text ? text : "";
}

// Raises both sides to capitals, so the case in which the system stores a text does not matter.
bool SameTextAs(const std::string& a, const char* b) { return UpperCase(a) == UpperCase(b); }

// Windows 9x reports its release letter behind a blank, so " A " gives 'A'. A shorter text gives a
// zero character, which matches no letter.
char SecondChar(const std::string& s) { return s.size() > 1 ? s[1] : '\0'; }

bool HasSuite(const TWindowsVersionInfo& v, uint16_t flag) { return (v.SuiteMask & flag) != 0; }

// A product name as the start of the description, followed by one blank like the others.
std::string AsBaseName(const std::string& productName)
{
    const std::string name = Trim(productName);
    // An empty name gets no blank, so it still counts as empty for whoever tests it.
    return name.empty() ? name : name + " ";
}

std::string Windows9xName(const TWindowsVersionInfo& v)
{
    // Windows 9x keeps the version in the upper 16 bits of the build number: 0x040A08AE is version
    // 4.10, build 0x08AE, which is 2222.
    const uint32_t build = v.Build & 0xFFFF;
    std::string name;
    if (v.Major == 4 && v.Minor == 0) {
        name = "Microsoft Windows 95";
        if (build == 950 && SecondChar(v.ServicePack) == 'A') name += " OSR1 ";
        name += BuildText({{{999}, "B Beta (Codename: Nashville) "},
                           {{1111}, "B OSR2 "},
                           {{1212, 1213}, "B OSR2.1 "},
                           {{1214}, "C OSR2.5 "},
                           {{122}, " Beta (Codename: Chicago) "},
                           {{189}, " Beta 2 (Codename: Chicago) Sept. 1994 "},
                           {{347}, " Beta 3 (Codename: Chicago) M\xE4rz 1995 "},
                           {{480}, " Beta 4 (Codename: Chicago) Mai 1995 "}},
                          build);
    } else if (v.Major == 4 && v.Minor == 10) {
        name = "Microsoft Windows 98 ";
        if (SecondChar(v.ServicePack) == 'A' || SecondChar(v.ServicePack) == 'B') name += "SE ";
        name += BuildText({{{1387}, " Developer Release (Codename: Memphis) "},
                           {{1488}, " Beta 1 (Codename: Memphis) "},
                           {{1629}, " Beta 3 (Codename: Memphis) "}},
                          build);
    } else if (v.Major == 4 && v.Minor == 90) {
        name = "Microsoft Windows Millennium Edition";
        name += BuildText({{{2380, 2394}, " Beta 1 (Codename: Georgia) "},
                           {{2419}, " Beta 2 (Codename: Georgia) "},
                           {{2513}, " Beta 3 (Codename: Georgia) "}},
                          build);
    }
    // A version that none of the branches knows leaves the name empty, and the text is then the
    // build alone.
    return name + " (Build: " + IntToStr(build) + " )";
}

// Chooses the name by version, with the special cases of a version before its general answer. Most
// names end in a blank because NtDescription appends the edition and service pack directly.
std::string NtBaseName(const TWindowsVersionInfo& v)
{
    const bool workstation = v.ProductType == VER_NT_WORKSTATION;
    if (v.Major == 6 && v.Minor == 0) {
        if (!workstation) return "Microsoft Windows Server (Longhorn) ";
        std::string name;
        // A build listed here keeps its own name: neither the build limit nor the WMI caption in
        // the other branch is looked at.
        if (const char* preRelease = FindBuildText({{{3683, 3706, 3718}, "Microsoft Windows M3 (Codename: Longhorn) "},
                                                    {{4008, 4011}, "Microsoft Windows M4 (Codename: Longhorn) "},
                                                    {{4015, 4029}, "Microsoft Windows M5 (Codename: Longhorn) "},
                                                    {{4051, 4053}, "Microsoft Windows M6 (Codename: Longhorn) "},
                                                    {{4074}, "Microsoft Windows WinHEC (Codename: Longhorn) "},
                                                    {{5048}, "Microsoft Windows (Codename: Longhorn) "}},
                                                   v.Build)) {
            name = preRelease;
        } else {
            // Only builds missing from the table get here. Build 5112 is above the limit and
            // starts as Vista, build 4093 is below it and starts as Longhorn.
            name = v.Build > 5047 ? "Microsoft Windows Vista " : "Microsoft Windows Longhorn ";
            // The system knows its edition better; without an answer the name above stays.
            if (!Trim(v.WmiCaption).empty()) name = AsBaseName(v.WmiCaption);
        }
        // Appended to whichever name was chosen, the system's own caption included; build 6000
        // adds " RTM ".
        return name + BuildText({{{5112}, " Beta 1 (Codename: Longhorn) "},
                                 {{5384}, " Beta 2 (Codename: Longhorn) "},
                                 {{5600, 5728}, " RC 1 (Codename: Longhorn) "},
                                 {{5744}, " RC 2 (Codename: Longhorn) "},
                                 {{6000}, " RTM "}},
                                v.Build);
    }
    if (v.Major == 5 && v.Minor == 2) {
        // Tested before the workstation cases, so the R2 metric decides whatever the product type
        // and processor are.
        if (v.ServerR2) return "Microsoft Windows Server 2003 R2 ";
        if (workstation && v.Architecture == PROCESSOR_ARCHITECTURE_AMD64)
            return "Microsoft Windows XP Professional x64 Edition ";
        if (workstation && v.Architecture == PROCESSOR_ARCHITECTURE_IA64)
            return "Microsoft Windows XP Professional 64-Bit Edition 2003 for Itanium";
        return "Microsoft Windows Server 2003 ";
    }
    if (v.Major == 5 && v.Minor == 1) return "Microsoft Windows XP ";
    if (v.Major == 5 && v.Minor == 0) return "Microsoft Windows 2000 ";
    if (v.Major < 5) return "Microsoft Windows NT ";
    // Windows 7 and later: the system's product name, from WMI or else from the registry.
    return AsBaseName(Trim(v.WmiCaption).empty() ? v.ProductName : v.WmiCaption);
}

// Expects a server or domain controller, which NtEdition has checked. Datacenter is tested before
// Enterprise throughout, so a suite mask with both bits set is named Datacenter.
std::string ServerEdition(const TWindowsVersionInfo& v)
{
    const bool datacenter = HasSuite(v, VER_SUITE_DATACENTER);
    const bool enterprise = HasSuite(v, VER_SUITE_ENTERPRISE);
    if (v.Major == 5 && v.Minor == 2) {
        if (v.Architecture == PROCESSOR_ARCHITECTURE_IA64) {
            if (datacenter) return "Datacenter Edition for Itanium-based Systems ";
            if (enterprise) return "Enterprise Edition for Itanium-based Systems ";
            return "Standard Edition for Itanium-based Systems ";
        }
        if (v.Architecture == PROCESSOR_ARCHITECTURE_AMD64) {
            if (datacenter) return "Datacenter x64 Edition ";
            if (enterprise) return "Enterprise x64 Edition ";
            return "Standard x64 Edition";
        }
        if (datacenter) return "Datacenter Edition ";
        if (enterprise) return "Enterprise Edition ";
        // Compares the whole mask instead of one bit: a blade flag together with another suite
        // flag falls through to Standard Edition.
        if (v.SuiteMask == VER_SUITE_BLADE) return "Web Edition ";
        return "Standard Edition ";
    }
    if (v.Major == 5 && v.Minor == 0) {
        if (datacenter) return "Datacenter Server ";
        if (enterprise) return "Advanced Server ";
        return "Server ";
    }
    // The version number is part of these texts because the base name for NT is only "Microsoft
    // Windows NT ".
    return enterprise ? "Server 4.0, Enterprise Edition " : "Server 4.0 ";
}

// Edition of an XP workstation; the name may be replaced as a whole.
void XpEdition(const TWindowsVersionInfo& v, std::string& name)
{
    name += BuildText({{{2296}, " Beta 1 (Codename: Whistler) "},
                       {{2462, 2463}, " Beta 2 (Codename: Whistler) "},
                       {{2505}, " RC 1 (Codename: Whistler) "},
                       {{2599}, " RTM Candidate (Codename: Whistler) "}},
                      v.Build);
    // The first mark that applies decides, so the order matters: a system with both the Media
    // Center and the Tablet PC metric is named as Media Center.
    if (v.MediaCenter) {
        name += "Media Center Edition ";
        // Version 2.8 gives 2004 and 3.1 gives 2005. The upper range includes 4 itself; a version
        // outside both ranges, such as the 0 of an unreadable text, adds no year.
        if (v.MediaCenterVersion >= 2 && v.MediaCenterVersion < 3) name += "2004 ";
        if (v.MediaCenterVersion >= 3 && v.MediaCenterVersion <= 4) name += "2005 ";
    } else if (v.TabletPC) {
        name += SameTextAs(v.ServicePack, "Service Pack 2") ? "Tablet PC Edition 2005 " : "Tablet PC Edition ";
    } else if (v.Starter) {
        name += "Starter Edition ";
    } else if (v.FundamentalsInstalled) {
        // Assigned rather than appended, so the XP base name and a beta text added above are both
        // dropped.
        name = "Windows Fundamentals for Legacy PCs ";
    } else {
        name += v.MediaPlayerMissing ? "Professional N " : "Professional ";
    }
}

void Windows2000Edition(const TWindowsVersionInfo& v, std::string& name)
{
    // This build replaces the whole name, so it returns before anything is appended.
    if (v.Build == 5111) {
        name = "Windows Neptune ( Developers Release ) ";
        return;
    }
    // In the text with \xFC the escape ends at the "r" because that is no hex digit. A letter from
    // a to f right behind such an escape would be read as part of it.
    const char* text = FindBuildText({{{1663, 1671}, " Beta 1 (Codename: NT 5.0) "},
                                      {{1877}, " Beta 2 (Codename: NT 5.0) "},
                                      {{2031}, " Beta 3 (Codename: NT 5.0) "},
                                      {{2072}, " Beta f\xFCr DEC-Alpha-Prozessoren (Codename: NT 5.0) "},
                                      {{2128}, " RC 2 (Codename: NT 5.0) "},
                                      {{2183}, " RC 3 (Codename: NT 5.0) "}},
                                     v.Build);
    // A pre-release text stands in place of the edition: build 2183 gets only its RC 3 text, build
    // 2195 gets "Professional ".
    name += text ? text : "Professional ";
}

void NtEdition(const TWindowsVersionInfo& v, std::string& name)
{
    // From Windows Vista on the product name carries the edition.
    if (v.Major >= 6) return;
    const bool workstation = v.ProductType == VER_NT_WORKSTATION;
    // A 64-bit AMD workstation enters this branch and gets nothing added, as NtBaseName has
    // already put "Professional x64 Edition" into its name.
    if (!workstation || v.Architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        if (v.ProductType == VER_NT_SERVER || v.ProductType == VER_NT_DOMAIN_CONTROLLER) name += ServerEdition(v);
    } else if (v.Major == 4) {
        // Has to come before the suite test, so that an NT 4.0 workstation is named without regard
        // to its suite mask.
        name += "4.0 Workstation ";
    } else if (HasSuite(v, VER_SUITE_PERSONAL)) {
        name += v.MediaPlayerMissing ? "Home Edition N " : "Home Edition ";
    } else if (v.Major == 5 && v.Minor == 1) {
        XpEdition(v, name);
    } else if (v.Major == 5 && v.Minor == 0) {
        Windows2000Edition(v, name);
    }
}

// Joins base name, edition, service pack and build. Windows 2000 with build 2195 becomes
// "Microsoft Windows 2000 " plus "Professional " plus "Service Pack 4" plus " (Build 2195)".
std::string NtDescription(const TWindowsVersionInfo& v)
{
    std::string name = NtBaseName(v);
    // Suite mask and product type are filled only with the extended fields. Without them the
    // registry's product type has to tell workstation from server.
    if (v.Extended) {
        NtEdition(v, name);
    } else {
        if (SameTextAs(v.RegistryProductType, "WINNT")) name += "Workstation ";
        else if (SameTextAs(v.RegistryProductType, "LANMANNT")) name += "Server ";
        else if (SameTextAs(v.RegistryProductType, "SERVERNT")) name += "Advanced Server ";
        name = Format("%s%d.%d", name, v.Major, v.Minor);
    }
    // The system reports 6a as plain "Service Pack 6"; only the hotfix key tells them apart, so
    // the text is written out here instead of taken from ServicePack.
    if (v.Major == 4 && SameTextAs(v.ServicePack, "Service Pack 6") && v.HotfixQ246009)
        return Format("%sService Pack 6a (Build %d)", name, v.Build);
    return Format("%s%s (Build %d)", name, v.ServicePack, v.Build);
}

// --- reading the system ----------------------------------------------------------------------

// Releases a COM interface when it goes.
template <class I>
class TComRef {
public:
    TComRef() = default;
    ~TComRef() { if (FPtr) FPtr->Release(); }
    // A copy would release the same interface twice.
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
    I* operator->() const { return FPtr; }
    I* Get() const { return FPtr; }
    // For calls that hand over a reference. Use it only while the pointer is null: a second result
    // would overwrite the first without releasing it.
    I** Out() { return &FPtr; }
    void** OutVoid() { return reinterpret_cast<void**>(&FPtr); }

private:
    I* FPtr = nullptr;
};

// Owns a BSTR for the length of a call. COM expects the length stored in front of the characters,
// which a plain wide literal does not have.
class TBStr {
public:
    explicit TBStr(const wchar_t* text) : FText(SysAllocString(text)) {}
    ~TBStr() { SysFreeString(FText); }
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;
    operator BSTR() const { return FText; }

private:
    BSTR FText;
};

// COM for the calling thread while the query runs: a thread of its own, which pumps no messages.
class TComScope {
public:
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    // Each successful initialization needs its own counterpart, also the one that reports COM as
    // already initialized on this thread; a failed one must have none.
    ~TComScope() { if (SUCCEEDED(FResult)) CoUninitialize(); }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    HRESULT FResult;
};

// A key that does not open and a value that raises ERegistryException both read as empty, so
// callers need no error path.
std::string ReadRegistryString(const std::string& key, const std::string& name)
{
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, false)) return "";
    try {
        return registry.ReadString(name);
    } catch (const ERegistryException&) {
        return "";
    }
}

// A DWORD value; Missing when the key or the value does not exist.
int64_t ReadRegistryDword(const std::string& key, const std::string& name, int64_t missing)
{
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(key, false) || !registry.ValueExists(name)) return missing;
    try {
        // Going through uint32_t keeps a value with the top bit set positive: 0xFFFFFFFF returns
        // 4294967295, not -1. A negative Missing can therefore not be mistaken for a stored value.
        return static_cast<uint32_t>(registry.ReadInteger(name));
    } catch (const ERegistryException&) {
        return missing;
    }
}

bool RegistryKeyExists(const std::string& key)
{
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return registry.OpenKey(key, false);
}

// Windows Vista and later are named by the system itself.
bool TakesWmiCaption(const TWindowsVersionInfo& v) { return v.PlatformId == VER_PLATFORM_WIN32_NT && v.Major >= 6; }

// How long one wait for a row of the query lasts before the query looks whether to stop.
constexpr LONG RowWaitMs = 100;

// The processor architecture of the machine, not of the process: a 32-bit program on 64-bit
// Windows is told of the 64-bit processor. Without an answer it returns 0, which is
// PROCESSOR_ARCHITECTURE_INTEL.
uint16_t NativeArchitecture()
{
    using TGetNativeSystemInfo = void(WINAPI*)(LPSYSTEM_INFO);
    HMODULE kernel = LoadLibraryA("kernel32");
    if (!kernel) return 0;
    uint16_t architecture = 0;
    // Looked up at run time because Windows before XP lacks this function, and a direct import
    // would keep the program from starting there.
    if (auto get = reinterpret_cast<TGetNativeSystemInfo>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")))) {
        SYSTEM_INFO info{};
        get(&info);
        architecture = info.wProcessorArchitecture;
    }
    // Only after the call, since the function's address is valid only while the library is held.
    FreeLibrary(kernel);
    return architecture;
}

} // namespace

std::string DescribeWindowsVersion(const TWindowsVersionInfo& info)
{
    // Comes first because the other fields then hold their defaults, and those would be described
    // as a Windows NT.
    if (!info.VersionRead) return "Fehler bei der Ermittlung der Windows-Version";
    switch (info.PlatformId) {
    case VER_PLATFORM_WIN32s: return "Microsoft Win32s";
    case VER_PLATFORM_WIN32_WINDOWS: return Windows9xName(info);
    case VER_PLATFORM_WIN32_NT: return NtDescription(info);
    default: return "";
    }
}

double ParseMediaCenterVersion(const std::string& text)
{
    // Digits, optionally a point and more digits; anything else is no version.
    const std::string s = Trim(text);
    double value = 0, scale = 1;
    bool digits = false, point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digits = true;
            // Each digit behind the point counts a tenth of the one before. "2.8" gives 2, then
            // scale becomes 0.1 and adds 0.8; "3." gives 3, while "1.2.3" ends at the second point
            // with 0.
            if (point) value += (scale /= 10) * (c - '0');
            else value = value * 10 + (c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return 0;
        }
    }
    // Without this check a lone point would pass as a version; it returns 0 like an empty text.
    return digits ? value : 0;
}

std::string QueryWmiOperatingSystemCaption(HANDLE stop)
{
    // A wait of zero length only looks at the event and returns at once.
    const auto stopped = [stop] { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; };
    // Declared before the interfaces, so it is destroyed after them: they must be released while
    // COM is still initialized.
    TComScope com;
    TComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWbemLocator),
                                locator.OutVoid())) ||
        stopped())
        return "";
    TComRef<IWbemServices> services;
    if (FAILED(locator->ConnectServer(TBStr(L"\\\\.\\root\\CIMV2"), nullptr, nullptr, nullptr,
                                      WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, services.Out())) ||
        stopped())
        return "";
    // Lets the service act as the calling user. Set before ExecQuery because that call goes
    // through this proxy.
    CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    TComRef<IEnumWbemClassObject> rows;
    // With the immediate return the waiting moves from this call into Next, where it is cut into
    // short pieces and the stop event can be looked at between them.
    if (FAILED(services->ExecQuery(TBStr(L"WQL"), TBStr(L"SELECT * FROM Win32_OperatingSystem"),
                                   WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr, rows.Out())))
        return "";
    std::string caption;
    while (!stopped()) {
        // A new reference for each round, so the previous row is released and Out again starts
        // from null.
        TComRef<IWbemClassObject> row;
        ULONG returned = 0;
        const HRESULT result = rows->Next(RowWaitMs, 1, row.Out(), &returned);
        // No row yet is no failure: the loop looks at the event and waits again.
        if (result == WBEM_S_TIMEDOUT) continue;
        // The end of the rows and an error both end here, with the caption read so far, or empty
        // if there was none.
        if (result != WBEM_S_NO_ERROR || returned == 0) return caption;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(row->Get(L"Caption", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
            caption = WideToAnsi(value.bstrVal);
        // Frees the string inside the variant, so it has to follow the conversion.
        VariantClear(&value);
    }
    // Reached only through the stop event; a caption already read is dropped, as nobody waits for
    // it.
    return "";
}

// The state that thread and owner hold together. Whichever lets go last destroys it, so the event
// handle stays open as long as the query may look at it.
struct TWmiCaptionQuery::TShared {
    TShared(HWND window, UINT message) : Window(window), Message(message) {}
    ~TShared() { CloseHandle(Stop); }
    TShared(const TShared&) = delete;
    TShared& operator=(const TShared&) = delete;

    const HWND Window;
    const UINT Message;
    // A manual-reset event: once set it stays set, so every later look by the query sees it. An
    // auto-reset event would be used up by the first look.
    const HANDLE Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::mutex Lock;
    bool Abandoned = false;   // under Lock, as Answer
    std::string Answer;
};

TWmiCaptionQuery::TWmiCaptionQuery(TQuery query, HWND window, UINT message)
    : FShared(std::make_shared<TShared>(window, message))
{
    try {
        // The thread holds its own reference and never touches the TWmiCaptionQuery itself, which
        // may be gone before the query ends.
        std::thread([shared = FShared, query = std::move(query)] {
            std::string answer;
            try {
                // Runs without the lock, so neither Answer nor the destructor has to wait for a
                // slow query. An exception must not leave the thread, as that would end the
                // program.
                answer = query(shared->Stop);
            } catch (const std::exception&) {
                // No caption, as when the service fails.
            }
            const std::lock_guard<std::mutex> guard(shared->Lock);
            if (shared->Abandoned) return;
            // Stored before the message is posted, so the window finds the answer when it handles
            // it. Posting under the lock means the destructor cannot finish between the check of
            // Abandoned and the post.
            shared->Answer = std::move(answer);
            PostMessageA(shared->Window, shared->Message, 0, 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: no caption, as when the service does not answer.
    }
}

TWmiCaptionQuery::~TWmiCaptionQuery()
{
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    // Once this is set under the lock, the thread posts nothing more. A message posted earlier may
    // still be in the window's queue.
    FShared->Abandoned = true;
    SetEvent(FShared->Stop);
}

// Empty until the thread has stored its result, and also when the query failed; the message tells
// the window when to ask.
std::string TWmiCaptionQuery::Answer() const
{
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    return FShared->Answer;
}

TWindowsVersionInfo ReadWindowsVersionInfo()
{
    TWindowsVersionInfo v;
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        // The larger structure was refused, so the call is repeated with the size of the plain
        // one. Extended then keeps the later steps from using the fields that were not filled.
        v.Extended = false;
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
            v.VersionRead = false;
            return v;
        }
    }
    v.PlatformId = version.dwPlatformId;
    v.Major = version.dwMajorVersion;
    v.Minor = version.dwMinorVersion;
    v.Build = version.dwBuildNumber;
    v.ServicePack = version.szCSDVersion;
    if (v.Extended) {
        v.SuiteMask = version.wSuiteMask;
        v.ProductType = version.wProductType;
    }
    v.Architecture = NativeArchitecture();
    v.ServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    v.MediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
    v.TabletPC = GetSystemMetrics(SM_TABLETPC) != 0;
    v.Starter = GetSystemMetrics(SM_STARTER) != 0;
    v.MediaPlayerMissing =
        ReadRegistryDword("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\WindowsFeatures", "Windows Media Player", 0) == 0;
    v.FundamentalsInstalled = ReadRegistryDword("SYSTEM\\WPA\\Fundamentals", "Installed", 0) == 1;
    v.MediaCenterVersion =
        ParseMediaCenterVersion(ReadRegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center", "Ident"));
    if (!v.Extended)
        v.RegistryProductType = ReadRegistryString("SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType");
    v.HotfixQ246009 = RegistryKeyExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009");
    // Read only where the description can fall back on it; for older systems the name stays empty.
    if (TakesWmiCaption(v))
        v.ProductName = ReadRegistryString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
    return v;
}

// Reads the system anew on each call, so it can be called first without and later with the
// caption.
std::string GetWindowsVersionText(const std::string& wmiCaption)
{
    TWindowsVersionInfo info = ReadWindowsVersionInfo();
    info.WmiCaption = wmiCaption;
    return DescribeWindowsVersion(info);
}

bool WindowsVersionTextTakesWmiCaption() { return TakesWmiCaption(ReadWindowsVersionInfo()); }

namespace {

// Without the extended call: the figures of the plain one, without the extended virtual memory.
bool GetPlainMemoryStatus(MEMORYSTATUSEX& status)
{
    // The length up to the last field, which the plain call cannot supply: 56 of the structure's
    // 64 bytes.
    constexpr DWORD plainLength = offsetof(MEMORYSTATUSEX, ullAvailExtendedVirtual);
    // The caller must have set dwLength, as for the extended call. A structure that is too small
    // is refused before anything is written to it.
    if (status.dwLength < plainLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    MEMORYSTATUS plain{};
    plain.dwLength = sizeof(plain);
    GlobalMemoryStatus(&plain);
    if (plain.dwLength != sizeof(plain)) return false;
    status = MEMORYSTATUSEX{};
    // Tells the caller how much of the structure is filled; the extended field stays zero.
    status.dwLength = plainLength;
    status.dwMemoryLoad = plain.dwMemoryLoad;
    status.ullTotalPhys = plain.dwTotalPhys;
    status.ullAvailPhys = plain.dwAvailPhys;
    status.ullTotalPageFile = plain.dwTotalPageFile;
    status.ullAvailPageFile = plain.dwAvailPageFile;
    status.ullTotalVirtual = plain.dwTotalVirtual;
    status.ullAvailVirtual = plain.dwAvailVirtual;
    return true;
}

} // namespace

bool GetMemoryStatus(MEMORYSTATUSEX& status, TGlobalMemoryStatusEx statusEx)
{
    // A null function pointer selects the plain figures. On failure it returns before the limit
    // below is applied.
    if (!(statusEx ? statusEx(&status) != FALSE : GetPlainMemoryStatus(status))) return false;
    // A 32-bit process under Wine on a machine with more than 4 GB gets its total physical memory cut
    // to 32 bits and the available memory whole; no free share may come out above 100 %.
    status.ullAvailPhys = std::min(status.ullAvailPhys, status.ullTotalPhys);
    return true;
}

bool GetMemoryStatus(MEMORYSTATUSEX& status)
{
    // Looked up once, on the first call. Every Windows process has kernel32 loaded, so its handle
    // needs no release, and a system without the function leaves the pointer null.
    static const auto statusEx = reinterpret_cast<TGlobalMemoryStatusEx>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GlobalMemoryStatusEx")));
    return GetMemoryStatus(status, statusEx);
}
