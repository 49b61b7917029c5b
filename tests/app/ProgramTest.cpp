// The built program as a process: the single-instance rule, portable mode and the fault log.
#include "ChildProcess.h"
#include "DialogTestSupport.h"
#include "IniFiles.h"
#include "ProgramProcess.h"
#include "uMain.h"

#include <commctrl.h>
#include <shlobj.h>

#include <fstream>
#include <map>

namespace {

constexpr uint32_t StartTimeout = 60000;

// Every file under a folder with its size and time of last writing; empty when it does not exist.
using TFolderState = std::map<std::string, std::pair<uint64_t, uint64_t>>;

void CollectFolder(const std::string& folder, TFolderState& state)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            state[path + "\\"] = {0, 0};
            CollectFolder(path, state);
        } else {
            state[path] = {(uint64_t(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
                           (uint64_t(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime};
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

// The user's folders where the program keeps its files outside portable mode.
TFolderState UserFolders()
{
    TFolderState state;
    char appData[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE);
    CollectFolder(std::string(appData) + "\\Korvath", state);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    CollectFolder(IncludeTrailingPathDelimiter(temp) + "Korvath", state);
    return state;
}

BOOL CALLBACK KeepFirstTree(HWND window, LPARAM found)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != "TVirtualStringTree") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// A tree window anywhere inside Window; nullptr when there is none.
HWND FindTree(HWND window)
{
    HWND tree = nullptr;
    EnumChildWindows(window, KeepFirstTree, reinterpret_cast<LPARAM>(&tree));
    return tree;
}

TEST(ProgramTest, ASecondStartBringsTheFirstWindowToTheFrontAndEndsWithoutAWindow)
{
    Application->Initialize();
    const std::string folder = MakeScratchFolder("second");
    InstallProgram(folder);
    // A file of the running instance's temporary folder.
    ForceDirectories(folder + "Temp");
    std::ofstream(folder + "Temp\\in-use.tmp") << "x";
    // The first instance as the second one sees it: the main window with the program's title,
    // behind another window.
    TMainFrm first;
    TForm other;
    first.SetCaption(Utility->GetText(0));
    first.SetBounds(100, 100, 300, 200);
    first.Show();
    other.SetCaption("Another window");
    other.SetBounds(200, 200, 300, 200);
    other.Show();
    Application->ProcessMessages();
    // Other test programs may take the foreground meanwhile; only the second instance activates
    // this window.
    bool firstActivated = false;
    first.OnActivate = [&](TObject*) { firstActivated = true; };

    TProgramProcess second(folder, "-USB");
    ASSERT_TRUE(second.Started());
    size_t windowsSeen = 0;
    while (second.Running()) {
        windowsSeen += second.VisibleWindows().size();
        Sleep(5);
    }
    EXPECT_EQ(second.WaitForExit(StartTimeout), 0);
    EXPECT_EQ(windowsSeen, 0u) << "the second instance showed a window";
    Application->ProcessMessages();
    EXPECT_TRUE(firstActivated) << "the first window came to the front";
    EXPECT_TRUE(FileExists(folder + "Temp\\in-use.tmp")) << "the temporary folder belongs to the running instance";
}

TEST(ProgramTest, AnotherWindowWithTheProgramsTitleDoesNotKeepItFromStarting)
{
    Application->Initialize();
    const std::string folder = MakeScratchFolder("namesake");
    InstallProgram(folder);
    {
        TIniFile ini(folder + "Brackenvolt.ini");
        ini.WriteBool("ProgramOptions", "AskOnShutDown", false);
    }
    // Say a file manager showing a folder of that name.
    TForm namesake;
    namesake.SetCaption(Utility->GetText(0));
    namesake.SetBounds(100, 100, 300, 200);
    namesake.Show();
    Application->ProcessMessages();

    TProgramProcess program(folder, "-USB");
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow(Utility->GetText(0), StartTimeout);
    ASSERT_NE(window, nullptr) << "the program started";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(StartTimeout), 0);
}

TEST(ProgramTest, InPortableModeNothingIsWrittenOutsideTheProgramFolder)
{
    Application->Initialize();
    const std::string folder = MakeScratchFolder("portable");
    InstallProgram(folder);
    // Settings beside the program: a placed window and no question on closing.
    {
        TIniFile ini(folder + "Brackenvolt.ini");
        ini.WriteBool("System", "FirstStart", false);
        ini.WriteInteger("System", "WindowLeft", 40);
        ini.WriteInteger("System", "WindowTop", 30);
        ini.WriteInteger("System", "WindowWidth", 1100);
        ini.WriteInteger("System", "WindowHeight", 760);
        ini.WriteBool("ProgramOptions", "AskOnShutDown", false);
    }
    ForceDirectories(folder + "Temp\\Kept");
    std::ofstream(folder + "Temp\\left-over.tmp") << "x";
    const TFolderState before = UserFolders();

    TProgramProcess program(folder, "-USB");
    ASSERT_TRUE(program.Started());
    HWND window = program.WaitForWindow(Utility->GetText(0), StartTimeout);
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 40) << "the settings beside the program were read";
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 1100);
    EXPECT_EQ(r.bottom - r.top, 760);
    SetWindowPos(window, nullptr, 60, 50, 1050, 740, SWP_NOZORDER);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(StartTimeout), 0);

    EXPECT_EQ(UserFolders(), before);
    const TIniFile ini(folder + "Brackenvolt.ini");
    EXPECT_EQ(ini.ReadInteger("System", "WindowLeft", -1), 60) << "written back beside the program";
    EXPECT_EQ(ini.ReadInteger("System", "WindowWidth", -1), 1050);
    EXPECT_FALSE(FileExists(folder + "Temp\\left-over.tmp")) << "the temporary folder is emptied at the end";
    EXPECT_TRUE(DirectoryExists(folder + "Temp\\Kept"));
}

// A tree-view query carries a pointer into the sender's memory, which the program's tree follows:
// a pointer to nowhere makes it fault inside its window procedure. The system swallows that and
// the program goes on, but the fault log the tests give it gets the line. (The program runs
// untraced, so that this fault raised on purpose stays out of the suite's log.)
TEST(ProgramTest, AFaultInsideTheProgramWritesItsLineToTheFaultLogAndTheProgramGoesOn)
{
    Application->Initialize();
    const std::string folder = MakeScratchFolder("faultlog");
    InstallProgram(folder);
    {
        TIniFile ini(folder + "Brackenvolt.ini");
        ini.WriteBool("System", "FirstStart", false);
        ini.WriteBool("ProgramOptions", "AskOnShutDown", false);
    }
    const TUntracedChildren untraced;
    TProgramProcess program(folder, "-USB");
    ASSERT_TRUE(program.Started());
    const HWND window = program.WaitForWindow(Utility->GetText(0), StartTimeout);
    ASSERT_NE(window, nullptr);
    const HWND tree = FindTree(window);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(program.TakeFaults().empty());

    DWORD_PTR result = 0;
    SendMessageTimeoutA(tree, TVM_GETITEMRECT, 0, 0x10, SMTO_ABORTIFHUNG, StartTimeout, &result);
    const std::vector<std::string> faults = program.TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("access violation (C0000005) reading 0x10 at Brackenvolt.exe+0x", 0), 0u) << faults[0];
    EXPECT_TRUE(program.Running());
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(StartTimeout), 0);
}

} // namespace
