// The program entry: one instance per title, the splash while the main window is being created,
// then the message loop.
#include "Globals.h"
#include "u_DeviceSettings.h"
#include "u_Splash.h"
#include "uMain.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeGlobals();
    // A second start shows the first window instead of its own.
    const std::string title = Utility->GetText(0);
    if (HWND running = FindWindowA(nullptr, title.c_str())) {
        SetForegroundWindow(running);
        FinalizeGlobals();
        return 0;
    }
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    TSplashDlg::ShowSplash();
    Application->CreateForm(MainFrm);
    TDeviceSettingsForm* deviceSettings = nullptr;
    Application->CreateForm(deviceSettings);
    Application->Run();
    // The forms go before the globals they use.
    Application->DestroyComponents();
    FinalizeGlobals();
    return 0;
}
