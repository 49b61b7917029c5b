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

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

namespace {

std::string ShotsDir()
{
    const char* dir = std::getenv("DIALOG_SHOTS_DIR");
    return dir ? dir : "";
}

// Writes what the screen shows inside a window's frame as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::string& fileName)
{
    Application->ProcessMessages();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Application->ProcessMessages();
    RECT r;
    GetWindowRect(window, &r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{sizeof(info), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * h);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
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
        options.vst_left->SetFocusedNode(options.vst_left->GetLastNode());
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
