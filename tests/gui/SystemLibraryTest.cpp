#include "ChildProcess.h"
#include "SystemLibrary.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>

namespace {

// Run in a fresh copy of this executable (below): what a program of the class library loads at its start.
TEST(SystemLibraryChild, DISABLED_TheDialogsLibraryComesWithTheFirstCall)
{
    // Neither the dialogs' library nor the printing library it brings is loaded by the start.
    EXPECT_EQ(GetModuleHandleA("comdlg32.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("winspool.drv"), nullptr);
    const auto open = SystemFunction<decltype(GetOpenFileNameA)>("comdlg32.dll", "GetOpenFileNameA");
    const HMODULE loaded = GetModuleHandleA("comdlg32.dll");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(open), reinterpret_cast<void*>(GetProcAddress(loaded, "GetOpenFileNameA")));
    // From the system folder.
    char path[MAX_PATH] = {}, system[MAX_PATH] = {};
    GetModuleFileNameA(loaded, path, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(LowerCase(ExtractFileDir(path)), LowerCase(system));
    // Asked again, the same function without another load.
    EXPECT_EQ(SystemFunction<decltype(GetOpenFileNameA)>("comdlg32.dll", "GetOpenFileNameA"), open);
}

TEST(SystemLibrary, LoadsAtTheFirstCallAndRefusesWhatTheSystemDoesNotHave)
{
    EXPECT_EQ(RunCopyOfSelf(MakeScratchFolder("syslib"), {},
                            "--gtest_also_run_disabled_tests --gtest_filter=SystemLibraryChild.*"),
              0);
    EXPECT_THROW(SystemLibraryFunction("comdlg32.dll", "NoSuchFunction"), EOSError);
    EXPECT_THROW(SystemLibraryFunction("no-such-library.dll", "GetOpenFileNameA"), EOSError);
}

} // namespace
