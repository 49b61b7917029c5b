// The main window's start and a 256 KB image loaded and shown in its flash view.
//   Start: from process creation to the main window shown and answering messages, for the
//   installed Brackenvolt.exe (portable mode, its deliberate splash pauses taken off) beside
//   minimal_window.exe, a program that only creates one window; the two in turns, medians.
//   Image: LoadFlashFile and a full repaint of the flash view for a 256 KB controller, beside the
//   bare parse of the same file by the memory image.
// Usage: app_bench <folder of an installed Brackenvolt.exe> [repeats]
#include "BenchClock.h"
#include "BenchDialogs.h"
#include "Globals.h"
#include "HexContainer.h"
#include "PageList.h"
#include "RandomBytes.h"
#include "uMain.h"
#include "u_Splash.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TFind {
    DWORD Pid;
    const char* Title;
    const char* ClassName = nullptr;   // when given, the window's class instead of its title
    HWND Found = nullptr;
};

BOOL CALLBACK FindShown(HWND window, LPARAM param)
{
    auto* find = reinterpret_cast<TFind*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char text[128] = {};
    if (find->ClassName)
        GetClassNameA(window, text, sizeof text);
    else
        GetWindowTextA(window, text, sizeof text);
    if (pid == find->Pid && IsWindowVisible(window) && std::string(text) == (find->ClassName ? find->ClassName : find->Title)) {
        find->Found = window;
        return FALSE;
    }
    return TRUE;
}

// Ends the benchmark when the program shows a dialog: it would wait for an answer nobody gives.
void EndOnDialogOf(const PROCESS_INFORMATION& pi, const char* title)
{
    const std::string text = DialogTextOf(pi.dwProcessId);
    if (text.empty()) return;
    TerminateProcess(pi.hProcess, 1);
    EndOnDialog(std::string(title) + " showed " + text);
}

struct TStart {
    double Idle = -1;    // ms until the window was visible and had answered a message
    double Splash = -1;  // ms until a window of the class SplashClass was first seen, when one was asked for
};

// Starts the program and waits until its window with that title is visible and has answered a
// message, noting when a window of SplashClass first showed; the program is closed afterwards.
// Ends the benchmark when it failed.
TStart StartToIdle(const std::string& commandLine, const char* title, const char* splashClass = nullptr)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    const double t0 = BenchMillis();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "%s could not be started: %s\n", title, commandLine.c_str());
        std::exit(1);
    }
    TFind find{pi.dwProcessId, title};
    TFind splash{pi.dwProcessId, title, splashClass};
    TStart start;
    double& elapsed = start.Idle;
    while (BenchMillis() - t0 < 60000) {
        EndOnDialogOf(pi, title);
        if (splashClass && !splash.Found) {
            EnumWindows(FindShown, reinterpret_cast<LPARAM>(&splash));
            if (splash.Found) start.Splash = BenchMillis() - t0;
        }
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&find));
        if (find.Found) {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(find.Found, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
            elapsed = BenchMillis() - t0;
            break;
        }
        Sleep(1);
    }
    if (find.Found) PostMessageA(find.Found, WM_CLOSE, 0, 0);
    const double closing = BenchMillis();
    while (WaitForSingleObject(pi.hProcess, 50) != WAIT_OBJECT_0) {
        EndOnDialogOf(pi, title);
        if (BenchMillis() - closing > 20000) {
            TerminateProcess(pi.hProcess, 1);
            break;
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (elapsed < 0) {
        std::fprintf(stderr, "%s did not show its window within 60 s: %s\n", title, commandLine.c_str());
        std::exit(1);
    }
    return start;
}

std::string ExeDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path);
    return full.substr(0, full.find_last_of('\\') + 1);
}

void MeasureStart(const std::string& installDir, int repeats)
{
    const std::string app = "\"" + installDir + "\\Brackenvolt.exe\" -USB";
    const std::string minimal = "\"" + ExeDir() + "minimal_window.exe\"";
    std::vector<double> appTimes, splashTimes, minimalTimes;
    for (int i = 0; i < repeats; ++i) {
        minimalTimes.push_back(StartToIdle(minimal, "Minimal window").Idle);
        const TStart start = StartToIdle(app, "Brackenvolt", TSplashDlg::StaticClassInfo().Name.c_str());
        appTimes.push_back(start.Idle - TMainFrm::StartupPausesMs);
        splashTimes.push_back(start.Splash);
    }
    const double a = Median(appTimes), m = Median(minimalTimes), s = Median(splashTimes);
    std::printf("start to idle window     Brackenvolt %8.1f ms (pauses of %d ms taken off)  minimal window %8.1f ms"
                "  ratio %6.2f\n",
                a, TMainFrm::StartupPausesMs, m, a / m);
    // The process with its libraries, the globals and the splash; then the main window.
    std::printf("  start to splash shown       %8.1f ms  %5.2f minimal windows\n", s, s / m);
    std::printf("  splash to main window idle  %8.1f ms  %5.2f minimal windows\n", a - s, (a - s) / m);
}

// Where the time of showing an image goes: its steps one by one, as the load takes them, each
// against the parse.
void PrintImageBreakdown(TMainFrm& form, const std::string& file, int repeats, double parse)
{
    THexContainer hex;
    hex.LoadFromFile(file);
    const int32_t size = form.GetFlashSize();
    const int32_t pageSize = form.SelectedModul()->FlashPageSize;
    std::vector<double> fit, pages, rows, settings, paint, frame, body;
    const HWND view = form.vst_Flash->Handle();
    for (int i = 0; i < repeats; ++i) {
        double t0 = BenchMillis();
        hex.SetSize(size - 1);
        fit.push_back(BenchMillis() - t0);
        t0 = BenchMillis();
        TPageList list;
        list.Init(size / pageSize, pageSize);
        list.LoadFromHex(hex, 0);
        pages.push_back(BenchMillis() - t0);
        form.vst_Flash->SetRootNodeCount(0);
        t0 = BenchMillis();
        form.vst_Flash->SetRootNodeCount(static_cast<uint32_t>(hex.Count()));
        rows.push_back(BenchMillis() - t0);
        t0 = BenchMillis();
        Utility->WriteIni({{"ProgramOptions", "LastFlashDir", ExtractFilePath(file)},
                           {"ProgramOptions", "LastFlashFile", file}});
        settings.push_back(BenchMillis() - t0);
        t0 = BenchMillis();
        form.vst_Flash->Repaint();
        Application->ProcessMessages();
        paint.push_back(BenchMillis() - t0);
        // The two parts of that paint, each alone: the frame with the header and the scroll bar
        // that appeared with the rows, and the rows in the client area.
        t0 = BenchMillis();
        SendMessageA(view, WM_NCPAINT, 1, 0);
        frame.push_back(BenchMillis() - t0);
        t0 = BenchMillis();
        RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        body.push_back(BenchMillis() - t0);
    }
    const std::pair<const char*, std::vector<double>*> steps[] = {
        {"fit to the memory", &fit}, {"page list", &pages}, {"view rows from none", &rows},
        {"remembered in the settings", &settings}, {"view painted", &paint},
        {"  its frame alone", &frame}, {"  its rows alone", &body}};
    for (const auto& [name, times] : steps) {
        const double t = Median(*times);
        std::printf("  %-28s %8.2f ms  %5.2f parses\n", name, t, t / parse);
    }
}

void MeasureImage(int repeats)
{
    // Settings of its own, fresh at every run: a file remembered by an earlier run is gone with
    // that run's temporary folder.
    DeleteFileA((ExeDir() + TUtility::IniFileName).c_str());
    InitializeGlobals();
    PortableMode = true;
    Utility->WriteIni("ProgramOptions", "AskOnShutDown", false);
    Application->Initialize();
    auto* form = new TMainFrm(Application);
    form->DoCreate();
    form->Show();
    Application->ProcessMessages();
    form->cbb_Modul->SetItemIndex(form->cbb_Modul->Items().IndexOf("ATmega2560"));
    form->cbb_ModulChange(form->cbb_Modul);
    form->ShowPage(npFlash);
    const int32_t size = form->GetFlashSize();
    const std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(size), 1);
    const std::string file = Utility->GetTempDir() + "bench256k.hex";
    THexContainer::SaveToIntelHex(bytes, file);

    // The user's case: a file opened into an empty view (the unload is not timed), and a reload.
    std::vector<double> shown, reloaded, parsed;
    for (int i = 0; i < repeats; ++i) {
        double t0 = BenchMillis();
        THexContainer hex;
        hex.LoadFromFile(file);
        parsed.push_back(BenchMillis() - t0);
        form->btn_unloadFlashClick(form);
        Application->ProcessMessages();
        t0 = BenchMillis();
        form->LoadFlashFile(file);
        form->vst_Flash->Repaint();
        Application->ProcessMessages();
        shown.push_back(BenchMillis() - t0);
        t0 = BenchMillis();
        form->LoadFlashFile(file);
        form->vst_Flash->Repaint();
        Application->ProcessMessages();
        reloaded.push_back(BenchMillis() - t0);
    }
    const double s = Median(shown), r = Median(reloaded), p = Median(parsed);
    std::printf("256 KB image (%d bytes)  load and show %8.1f ms  parse alone %8.1f ms  ratio %6.2f"
                "  (reload %.1f ms, ratio %.2f)\n",
                size, s, p, s / p, r, r / p);
    PrintImageBreakdown(*form, file, repeats, p);
    form->Free();
    FinalizeGlobals();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_bench <folder of an installed Brackenvolt.exe> [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    EndOnDialogs();
    MeasureStart(argv[1], repeats);
    MeasureImage(repeats);
    return 0;
}
