/*
 * Small start-up decisions, kept apart from the windows they serve: the system is asked in one
 * place, and PortableSwitchIn and MainWindowBounds work on nothing but their arguments.
 */
#include "Startup.h"

#include "FaultTrap.h"
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>

bool PortableSwitchGiven()
{
    std::vector<std::string> parameters;
    for (int32_t i = 0; i <= ParamCount(); ++i) parameters.push_back(ParamStr(i));
    return PortableSwitchIn(parameters);
}

bool PortableSwitchIn(const std::vector<std::string>& parameters)
{
    return std::find(parameters.begin(), parameters.end(), "-USB") != parameters.end();
}

void TrapFaultsWhenAsked()
{
    char fileName[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(FaultLogVariable, fileName, MAX_PATH);
    // Zero means the variable is unset or empty. For a value that does not fit, the call returns
    // the size it needs and the buffer holds no usable name.
    if (length == 0 || length >= MAX_PATH) return;
    InstallFaultTrap();
    SetFaultLog(fileName);
}

bool ActivateRunningInstance(const std::string& windowClass, const std::string& title)
{
    // The title alone would also find, say, a file manager showing a folder of that name.
    HWND window = FindWindowA(windowClass.c_str(), title.c_str());
    if (!window) return false;
    SetForegroundWindow(window);
    return true;
}

TWindowBounds MainWindowBounds(bool firstStart, TWindowBounds saved, int32_t screenWidth, int32_t screenHeight)
{
    if (firstStart)
        return {(screenWidth - MainMinWidth) / 2, (screenHeight - MainMinHeight) / 2, MainMinWidth, MainMinHeight};
    TWindowBounds b = saved;
    if (b.Left < 0) b.Left = 0;
    if (b.Top < 0) b.Top = 0;
    if (b.Width < MainMinWidth) b.Width = MainMinWidth;
    if (b.Height < MainMinHeight) b.Height = MainMinHeight;
    // Runs after the minimum sizes are applied. On a screen 1920 wide, Left 1200 with Width 1300
    // reaches 2500, so the window becomes 1014 wide at Left 906.
    if (b.Left + b.Width > screenWidth) {
        b.Width = MainMinWidth;
        b.Left = screenWidth - MainMinWidth;
    }
    if (b.Top + b.Height > screenHeight) {
        b.Height = MainMinHeight;
        b.Top = screenHeight - MainMinHeight;
    }
    return b;
}
