// Pictures of every dialog in both languages, for a look by eye. Skipped unless DIALOG_SHOTS_DIR
// names a folder; run inside a Wine virtual desktop so that the windows get their title bars:
//   DIALOG_SHOTS_DIR='Z:\tmp\shots' wine64 explorer /desktop=shots,1024x768
//       build/x86_64/testbin/app_tests/app_tests.exe --gtest_filter='DialogScreenshots.*'
// (one command line)
// The pictures are BMP files named after the dialog and the language.
#include "BoardTestSupport.h"
#include "DialogTestSupport.h"
#include "MyMessageDlg.h"
#include "ProgrammerUSBCDC.h"
#include "SimClient.h"
#include "u_DebugLog.h"
#include "u_DeviceSettings.h"
#include "u_AboutBox.h"
#include "u_Options.h"
#include "u_Splash.h"
#include "WindowPicture.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

std::string ShotsDir()
{
    const char* dir = std::getenv("DIALOG_SHOTS_DIR");
    return dir ? dir : "";
}

class DialogScreenshots : public testing::Test {
protected:
    void SetUp() override
    {
        if (ShotsDir().empty()) GTEST_SKIP() << "DIALOG_SHOTS_DIR not set";
        Application->Initialize();
    }
    void TearDown() override { SetModalHook(nullptr); }

    // Runs Show once per language; the modal dialog it opens is pictured, then closed.
    void Picture(const std::string& name, const std::function<void()>& show)
    {
        for (const char* language : {"DE", "EN"}) {
            TLanguageScope scope(language);
            SetModalHook([&](TForm& form) {
                SaveWindowPicture(form.Handle(), ShotsDir() + "\\" + name + "-" + language + ".bmp");
                form.SetModalResult(mrCancel);
            });
            show();
        }
    }
};

TEST_F(DialogScreenshots, WarningDialog)
{
    Picture("warning", [] {
        TMyMessageDlgFrm::MyMessageDlg(Utility->GetText(5002), Utility->GetText(5005),
                                       Utility->GetText(5012) + " " + Utility->GetText(5014), Utility->GetText(5009),
                                       Utility->GetText(5011));
    });
}

TEST_F(DialogScreenshots, AboutBox)
{
    Picture("about", [] { TAboutBox::Execute(); });
}

TEST_F(DialogScreenshots, Options)
{
    Picture("options-general", [] { TOptionsFrm::Execute(); });
    SetModalHook([](TForm& form) {
        auto& options = dynamic_cast<TOptionsFrm&>(form);
        options.ShowPage(1);
        SaveWindowPicture(form.Handle(), ShotsDir() + "\\options-language.bmp");
        form.SetModalResult(mrCancel);
    });
    TOptionsFrm::Execute();
}

TEST_F(DialogScreenshots, DeviceSettings)
{
    if (!Application->MainForm()) {
        TForm* main = nullptr;
        Application->CreateForm(main);
    }
    // The dialog stands centred on the main window.
    Application->MainForm()->SetBounds(100, 60, 800, 600);
    TTestMainView view;
    MainView = &view;
    ShowDebugLog(); // with the serial-number panel
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    ProgrammerPortName = sim.PortName();
    sim.Set("warn", "120");
    sim.Set("osc", "4");
    Picture("devicesettings", [] { TDeviceSettingsForm::Execute(); });
    sim.Unplug();
    Picture("devicesettings-noboard", [] { TDeviceSettingsForm::Execute(); });
    FormDebug->Free();
    MainView = nullptr;
}

TEST_F(DialogScreenshots, Splash)
{
    TSplashDlg::ShowSplash();
    SplashDlg->SetStatus("Status: Loading microcontroller definition ATmega328P");
    SaveWindowPicture(SplashDlg->Handle(), ShotsDir() + "\\splash.bmp");
    TSplashDlg::FreeSplash();
}

} // namespace
