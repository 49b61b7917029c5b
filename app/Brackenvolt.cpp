// The program entry: one instance per main window, the splash while the main window is being created,
// then the message loop.
#include "FaultTrap.h"
#include "Globals.h"
#include "Startup.h"
#include "u_DeviceSettings.h"
#include "u_Splash.h"
#include "uMain.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    TrapFaultsWhenAsked();
    InitializeGlobals();
    // Decided before the first text or setting is read: both come from the program's folder then.
    PortableMode = PortableSwitchGiven();
    // A second start shows the first window instead of its own.
    if (ActivateRunningInstance(TMainFrm::StaticClassInfo().Name, Utility->GetText(0))) {
        // The temporary folder belongs to the instance that runs.
        PortableMode = false;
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
    // With the fault log on, a heap damaged anywhere in the run gets its line before the end.
    CheckHeaps();
    return 0;
}
