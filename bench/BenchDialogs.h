// Benchmarks never wait on a window: a dialog during a run ends it with the dialog's text and a
// non-zero exit, whether the code measured asks for it (through the dialog hooks), shows a system
// dialog of its own, or a program the benchmark started shows one.
#pragma once

#include "Dialogs.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

constexpr int DialogExitCode = 3;

[[noreturn]] inline void EndOnDialog(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark ended by a dialog: %s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(DialogExitCode);
}

namespace BenchDialogsDetail {

struct TSearch {
    DWORD Pid;
    std::string Text;
};

inline std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline BOOL CALLBACK AddChildText(HWND child, LPARAM param)
{
    const std::string text = WindowText(child);
    if (!text.empty()) *reinterpret_cast<std::string*>(param) += " | " + text;
    return TRUE;
}

inline BOOL CALLBACK FindDialog(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<TSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (pid != search->Pid || !IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
    search->Text = "\"" + WindowText(window) + "\"";
    EnumChildWindows(window, AddChildText, reinterpret_cast<LPARAM>(&search->Text));
    return FALSE;
}

inline DWORD WINAPI WatchOwnProcess(LPVOID)
{
    for (;;) {
        Sleep(250);
        TSearch search{GetCurrentProcessId(), {}};
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (!search.Text.empty()) EndOnDialog(search.Text);
    }
}

} // namespace BenchDialogsDetail

// The title and texts of a system dialog that process Pid shows; empty while it shows none.
inline std::string DialogTextOf(DWORD pid)
{
    BenchDialogsDetail::TSearch search{pid, {}};
    EnumWindows(BenchDialogsDetail::FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.Text;
}

// Ends the benchmark at the first message, open or save dialog of the code it measures.
inline void EndOnDialogs()
{
    SetDialogHook([](const TDialogRequest& request) -> int32_t { EndOnDialog(request.Message); });
    SetFileDialogHook([](TOpenDialog& dialog) -> bool { EndOnDialog("file dialog \"" + dialog.Title + "\""); });
    if (HANDLE watch = CreateThread(nullptr, 0, BenchDialogsDetail::WatchOwnProcess, nullptr, 0, nullptr))
        CloseHandle(watch);
}
