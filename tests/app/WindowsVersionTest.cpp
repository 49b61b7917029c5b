/*
 * Checks how a Windows version is turned into a line of text, and how the facts for it and the
 * memory figures are read. The description is a function of a filled-in record, so systems from
 * Win32s to Windows 10 can be tested on one machine by composing records. Small helpers build a
 * base record and alter copies of it, and a table pairs each with its exact text. The remaining
 * tests read the running system, where only relations between values can be checked, or put a
 * substitute function in place of a system call.
 */
#include "GetWindowsVersion.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Sets only what the version call delivers and leaves the other fields at their defaults. Those
// describe a workstation: Nt(5, 0, 2195, "Service Pack 4") alone yields "2000 Professional".
TWindowsVersionInfo Nt(uint32_t major, uint32_t minor, uint32_t build, const std::string& servicePack)
{
    TWindowsVersionInfo v;
    v.PlatformId = VER_PLATFORM_WIN32_NT;
    v.Major = major;
    v.Minor = minor;
    v.Build = build;
    v.ServicePack = servicePack;
    return v;
}

// These systems share major version 4 and differ in the minor one: 0 for 95, 10 for 98, 90 for Me.
TWindowsVersionInfo Win9x(uint32_t minor, uint32_t build, const std::string& servicePack)
{
    TWindowsVersionInfo v = Nt(4, minor, build, servicePack);
    v.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
    return v;
}

// Takes the record by value, so a shared base such as xp is unchanged for the next case.
TWindowsVersionInfo With(TWindowsVersionInfo v, const std::function<void(TWindowsVersionInfo&)>& change)
{
    change(v);
    return v;
}

TEST(WindowsVersionTest, DescriptionFollowsVersionEditionAndProductName)
{
    // Version 5.2 alone does not name the system: as a server it is Server 2003, as a workstation
    // it is XP x64 or XP for Itanium, depending on the architecture.
    const TWindowsVersionInfo server2003 = With(Nt(5, 2, 3790, "Service Pack 2"), [](auto& v) { v.ProductType = VER_NT_SERVER; });
    // Base of the XP editions. Media Center version 3.0 becomes 2005 and 2.8 becomes 2004. A
    // Tablet PC is called 2005 with Service Pack 2, found regardless of upper and lower case,
    // though the text repeats the service pack as it was given.
    const TWindowsVersionInfo xp = Nt(5, 1, 2600, "Service Pack 2");
    // Hotfix Q246009 turns Service Pack 6 into 6a. Without the extended fields the product type
    // from the registry decides, and "lanmannt" means a server.
    const TWindowsVersionInfo nt4 = Nt(4, 0, 1381, "Service Pack 6");
    struct Case {
        const char* Name;
        // From version 6.1 on, the name is the WMI caption if there is one, otherwise the
        // registry's product name. With neither, only the service pack and the build remain.
        TWindowsVersionInfo Info;
        // Compared character by character, blanks included. In the NT cases an empty service pack
        // still leaves its blank, so two stand before "(Build".
        std::string Expected;
    };
    // On 95, 98 and Me only the low word of the build number counts: 0x04000457 has the low word
    // 0x0457, which is 1111. There the service pack field holds a letter that selects the release,
    // so " A " with build 950 means OSR1, and the letter itself is not printed.
    const Case cases[] = {
        {"XP Professional SP3", Nt(5, 1, 2600, "Service Pack 3"), "Microsoft Windows XP Professional Service Pack 3 (Build 2600)"},
        {"XP Home N", With(xp, [](auto& v) { v.SuiteMask = VER_SUITE_PERSONAL; v.MediaPlayerMissing = true; }),
         "Microsoft Windows XP Home Edition N Service Pack 2 (Build 2600)"},
        {"XP Professional N", With(xp, [](auto& v) { v.MediaPlayerMissing = true; }),
         "Microsoft Windows XP Professional N Service Pack 2 (Build 2600)"},
        {"XP Media Center 2005", With(xp, [](auto& v) { v.MediaCenter = true; v.MediaCenterVersion = 3.0; }),
         "Microsoft Windows XP Media Center Edition 2005 Service Pack 2 (Build 2600)"},
        {"XP Media Center 2004", With(xp, [](auto& v) { v.MediaCenter = true; v.MediaCenterVersion = 2.8; }),
         "Microsoft Windows XP Media Center Edition 2004 Service Pack 2 (Build 2600)"},
        {"XP Tablet PC 2005", With(xp, [](auto& v) { v.TabletPC = true; v.ServicePack = "service pack 2"; }),
         "Microsoft Windows XP Tablet PC Edition 2005 service pack 2 (Build 2600)"},
        {"XP Tablet PC", With(xp, [](auto& v) { v.TabletPC = true; v.ServicePack = "Service Pack 1"; }),
         "Microsoft Windows XP Tablet PC Edition Service Pack 1 (Build 2600)"},
        {"XP Starter", With(xp, [](auto& v) { v.Starter = true; }), "Microsoft Windows XP Starter Edition Service Pack 2 (Build 2600)"},
        {"Fundamentals", With(xp, [](auto& v) { v.FundamentalsInstalled = true; }),
         "Windows Fundamentals for Legacy PCs Service Pack 2 (Build 2600)"},
        {"XP beta", Nt(5, 1, 2462, ""), "Microsoft Windows XP  Beta 2 (Codename: Whistler) Professional  (Build 2462)"},
        {"XP x64", With(Nt(5, 2, 3790, "Service Pack 2"), [](auto& v) { v.Architecture = PROCESSOR_ARCHITECTURE_AMD64; }),
         "Microsoft Windows XP Professional x64 Edition Service Pack 2 (Build 3790)"},
        {"XP Itanium", With(Nt(5, 2, 3790, "Service Pack 1"), [](auto& v) { v.Architecture = PROCESSOR_ARCHITECTURE_IA64; }),
         "Microsoft Windows XP Professional 64-Bit Edition 2003 for ItaniumService Pack 1 (Build 3790)"},
        {"Server 2003 R2 Enterprise", With(server2003, [](auto& v) { v.ServerR2 = true; v.SuiteMask = VER_SUITE_ENTERPRISE; }),
         "Microsoft Windows Server 2003 R2 Enterprise Edition Service Pack 2 (Build 3790)"},
        {"Server 2003 Web", With(server2003, [](auto& v) { v.SuiteMask = VER_SUITE_BLADE; }),
         "Microsoft Windows Server 2003 Web Edition Service Pack 2 (Build 3790)"},
        {"Server 2003 Datacenter x64", With(server2003, [](auto& v) { v.SuiteMask = VER_SUITE_DATACENTER; v.Architecture = PROCESSOR_ARCHITECTURE_AMD64; }),
         "Microsoft Windows Server 2003 Datacenter x64 Edition Service Pack 2 (Build 3790)"},
        {"Server 2003 Itanium", With(server2003, [](auto& v) { v.ProductType = VER_NT_DOMAIN_CONTROLLER; v.Architecture = PROCESSOR_ARCHITECTURE_IA64; }),
         "Microsoft Windows Server 2003 Standard Edition for Itanium-based Systems Service Pack 2 (Build 3790)"},
        {"2000 Professional", Nt(5, 0, 2195, "Service Pack 4"), "Microsoft Windows 2000 Professional Service Pack 4 (Build 2195)"},
        {"2000 Advanced Server", With(Nt(5, 0, 2195, "Service Pack 4"), [](auto& v) { v.ProductType = VER_NT_SERVER; v.SuiteMask = VER_SUITE_ENTERPRISE; }),
         "Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)"},
        {"2000 release candidate", Nt(5, 0, 2128, ""), "Microsoft Windows 2000  RC 2 (Codename: NT 5.0)  (Build 2128)"},
        {"Neptune", Nt(5, 0, 5111, ""), "Windows Neptune ( Developers Release )  (Build 5111)"},
        {"NT 4.0 SP6a", With(nt4, [](auto& v) { v.HotfixQ246009 = true; }), "Microsoft Windows NT 4.0 Workstation Service Pack 6a (Build 1381)"},
        {"NT 4.0 Server Enterprise", With(nt4, [](auto& v) { v.ProductType = VER_NT_SERVER; v.SuiteMask = VER_SUITE_ENTERPRISE; }),
         "Microsoft Windows NT Server 4.0, Enterprise Edition Service Pack 6 (Build 1381)"},
        {"NT 4.0 without extended fields", With(nt4, [](auto& v) { v.Extended = false; v.RegistryProductType = "lanmannt"; }),
         "Microsoft Windows NT Server 4.0Service Pack 6 (Build 1381)"},
        {"Vista from WMI", With(Nt(6, 0, 6000, ""), [](auto& v) { v.WmiCaption = "Microsoft\xAE Windows Vista\x99 Business "; }),
         "Microsoft\xAE Windows Vista\x99 Business  RTM  (Build 6000)"},
        {"Vista without WMI", Nt(6, 0, 6002, "Service Pack 2"), "Microsoft Windows Vista Service Pack 2 (Build 6002)"},
        {"Longhorn pre-release", With(Nt(6, 0, 4074, ""), [](auto& v) { v.WmiCaption = "ignored"; }),
         "Microsoft Windows WinHEC (Codename: Longhorn)  (Build 4074)"},
        {"Longhorn beta", Nt(6, 0, 5112, ""), "Microsoft Windows Vista  Beta 1 (Codename: Longhorn)  (Build 5112)"},
        {"Server 2008", With(Nt(6, 0, 6002, "Service Pack 2"), [](auto& v) { v.ProductType = VER_NT_SERVER; v.SuiteMask = VER_SUITE_ENTERPRISE; }),
         "Microsoft Windows Server (Longhorn) Service Pack 2 (Build 6002)"},
        {"Windows 7 from WMI", With(Nt(6, 1, 7601, "Service Pack 1"), [](auto& v) { v.WmiCaption = "Microsoft Windows 7 Professional "; v.ProductName = "Windows 7 Professional"; }),
         "Microsoft Windows 7 Professional Service Pack 1 (Build 7601)"},
        {"Windows 7 from the registry", With(Nt(6, 1, 7601, "Service Pack 1"), [](auto& v) { v.ProductName = "Windows 7 Professional"; }),
         "Windows 7 Professional Service Pack 1 (Build 7601)"},
        {"Windows 7 Home, no edition added", With(Nt(6, 1, 7601, "Service Pack 1"), [](auto& v) { v.SuiteMask = VER_SUITE_PERSONAL; v.WmiCaption = "Microsoft Windows 7 Home Premium"; }),
         "Microsoft Windows 7 Home Premium Service Pack 1 (Build 7601)"},
        {"Windows 10 as reported without manifest", With(Nt(6, 2, 9200, ""), [](auto& v) { v.WmiCaption = "Microsoft Windows 10 Pro"; }),
         "Microsoft Windows 10 Pro  (Build 9200)"},
        {"Windows 7 with no name known", Nt(6, 1, 7601, "Service Pack 1"), "Service Pack 1 (Build 7601)"},
        {"95 OSR2", Win9x(0, 0x04000457, ""), "Microsoft Windows 95B OSR2  (Build: 1111 )"},
        {"95 OSR1", Win9x(0, 950, " A "), "Microsoft Windows 95 OSR1  (Build: 950 )"},
        {"95 beta", Win9x(0, 347, ""), "Microsoft Windows 95 Beta 3 (Codename: Chicago) M\xE4rz 1995  (Build: 347 )"},
        {"98 SE", Win9x(10, 2222, " A "), "Microsoft Windows 98 SE  (Build: 2222 )"},
        {"98 beta", Win9x(10, 1488, ""), "Microsoft Windows 98  Beta 1 (Codename: Memphis)  (Build: 1488 )"},
        {"Me beta", Win9x(90, 2419, ""), "Microsoft Windows Millennium Edition Beta 2 (Codename: Georgia)  (Build: 2419 )"},
        {"Win32s", With(Nt(3, 10, 0, ""), [](auto& v) { v.PlatformId = VER_PLATFORM_WIN32s; }), "Microsoft Win32s"},
        {"no version", With(TWindowsVersionInfo{}, [](auto& v) { v.VersionRead = false; }), "Fehler bei der Ermittlung der Windows-Version"},
    };
    // Every case runs even after a failure, and its name tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(DescribeWindowsVersion(c.Info), c.Expected) << c.Name;
}

TEST(WindowsVersionTest, MediaCenterVersionIgnoresTheNumberFormat)
{
    // The period is the decimal sign whatever the user's settings are, and blanks around the
    // number are ignored.
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion("3.0"), 3.0);
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion(" 2.8 "), 2.8);
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion("5"), 5.0);
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion(""), 0.0);
    // A comma makes the whole text invalid: the result is 0.0 and not the 3 in front of it. Empty
    // and unreadable texts give 0.0 as well.
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion("3,0"), 0.0);
    EXPECT_DOUBLE_EQ(ParseMediaCenterVersion("x"), 0.0);
}

TEST(WindowsVersionTest, ThisSystemIsDescribedByItsProductName)
{
    // Formatting with ffNumber uses the global separators. Comparing the result before and after
    // shows whether reading the version has left them changed.
    const std::string numberBefore = FloatToStrF(1234.5, ffNumber, 11, 1);
    const TWindowsVersionInfo info = ReadWindowsVersionInfo();
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 11, 1), numberBefore) << "the number format stays the user's";
    ASSERT_TRUE(info.VersionRead);
    ASSERT_EQ(info.PlatformId, static_cast<uint32_t>(VER_PLATFORM_WIN32_NT));
    // A manual-reset event, not signalled at first: the first query may run to its end, and once
    // set the event stays set.
    const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string caption = QueryWmiOperatingSystemCaption(stop);
    const std::string text = GetWindowsVersionText(caption);
    // The build number comes from a separate reading, so the text has to agree with the record and
    // not merely with itself.
    EXPECT_NE(text.find("(Build " + std::to_string(info.Build) + ")"), std::string::npos) << text;
    // Version 6.1, Windows 7, is where the text begins to take its name from the service.
    if (info.Major > 6 || (info.Major == 6 && info.Minor >= 1)) {
        EXPECT_TRUE(WindowsVersionTextTakesWmiCaption());
        EXPECT_NE(caption, "") << "the management service names the system";
        // rfind with position 0 looks only at the start, so this asks whether the text begins with
        // the caption. The caption is trimmed because it may end in a blank.
        EXPECT_EQ(text.rfind(Trim(caption), 0), 0u) << "named by the service: " << text;
        EXPECT_NE(GetWindowsVersionText().find("Windows"), std::string::npos)
            << "without the service, the registry's product name: " << GetWindowsVersionText();
    }
    // Told to stop, the query gives up.
    SetEvent(stop);
    // The same query that has just given a name now returns an empty text, so the event must be
    // what ended it.
    EXPECT_EQ(QueryWmiOperatingSystemCaption(stop), "");
    // Closed only after the last query that uses it has returned.
    CloseHandle(stop);
}

// What the extended call gives a 32-bit process under Wine on a machine of 24 GB: the total cut to
// 32 bits, the available memory whole.
BOOL WINAPI CutTotalMemoryStatus(LPMEMORYSTATUSEX status)
{
    // Leaves 3799687168, less than the 17322536960 reported as available below, a pair that cannot
    // be true.
    status->ullTotalPhys = 25274523648ull % (1ull << 32);
    status->ullAvailPhys = 17322536960ull;
    return TRUE;
}

TEST(WindowsVersionTest, MemoryStatusWithAndWithoutTheExtendedCall)
{
    MEMORYSTATUSEX status{};
    // The caller has to state the size of the structure before the call, as for
    // GlobalMemoryStatusEx.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GetMemoryStatus(status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    // Must hold on every machine, because the available figure is limited to the total.
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);

    MEMORYSTATUSEX plain{};
    plain.dwLength = sizeof(plain);
    // A null function stands for a system without the extended call, so the figures have to come
    // from the older one.
    ASSERT_TRUE(GetMemoryStatus(plain, nullptr));
    // The length returned covers two 32-bit and six 64-bit fields: 8 + 48 = 56. The last field,
    // ullAvailExtendedVirtual, is not counted and stays zero.
    EXPECT_EQ(plain.dwLength, 56u);
    EXPECT_GT(plain.ullTotalPhys, 0u);
    EXPECT_EQ(plain.ullAvailExtendedVirtual, 0u);

    MEMORYSTATUSEX tooShort{};
    // Shorter than the 56 bytes that get filled in, so the call has to refuse it.
    tooShort.dwLength = 40;
    EXPECT_FALSE(GetMemoryStatus(tooShort, nullptr));
    // Read directly after the call, before another system call can replace the error code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    MEMORYSTATUSEX cut{};
    cut.dwLength = sizeof(cut);
    // The substitute's available memory exceeds its total, so it is lowered from 17322536960 to
    // 3799687168. The total itself is not corrected.
    ASSERT_TRUE(GetMemoryStatus(cut, CutTotalMemoryStatus));
    EXPECT_EQ(cut.ullAvailPhys, cut.ullTotalPhys) << "no more free than there is";
}

} // namespace
