#include "DialogTestSupport.h"
#include "u_Splash.h"

namespace {

class SplashTest : public testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override { TSplashDlg::FreeSplash(); }

    // White text pixels in a strip of the splash's client area, as the screen shows it now
    // (no message is handled first).
    int32_t WhitePixels(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        HDC window = GetDC(SplashDlg->Handle());
        int32_t count = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) count += GetPixel(window, x, y) == RGB(255, 255, 255);
        ReleaseDC(SplashDlg->Handle(), window);
        return count;
    }
};

TEST_F(SplashTest, ShowsTheVersionOfAProgramWithoutVersionInformationAsZeros)
{
    TSplashDlg::ShowSplash();
    ASSERT_NE(SplashDlg, nullptr);
    HWND window = SplashDlg->Handle();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(SplashDlg->lbl_Version->Caption(), "Version 0.0.0 Build: 0");
    EXPECT_EQ(SplashDlg->lbl_Status->Caption(), "Status: Initializing ...");
    EXPECT_EQ(SplashDlg->Label1->Caption(), "");
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION);
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // In front, but neither the application's window nor the active one: under X it is then no
    // window that a window manager must withdraw (Wine waits two seconds for that without one).
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_NE(GetForegroundWindow(), window);
    EXPECT_NE(GetActiveWindow(), window);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 628);
    EXPECT_EQ(client.bottom, 183);
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);

    TSplashDlg::FreeSplash();
    EXPECT_EQ(SplashDlg, nullptr);
    EXPECT_FALSE(IsWindow(window));
    TSplashDlg::FreeSplash();   // nothing left to free
}

TEST_F(SplashTest, TextsAreTahomaWhateverTheSystemFont)
{
    {
        TMessageFontScope systemFont("Courier New");
        TSplashDlg::ShowSplash();
    }
    ASSERT_NE(SplashDlg, nullptr);
    const struct {
        TFont& Font;
        int32_t Height;
    } fonts[] = {{SplashDlg->Font(), -14},
                 {SplashDlg->Label1->Font(), -28},
                 {SplashDlg->lbl_Version->Font(), -17},
                 {SplashDlg->lbl_Status->Font(), -17}};
    for (const auto& f : fonts) {
        EXPECT_EQ(f.Font.Name(), "Tahoma");
        EXPECT_EQ(f.Font.Height(), f.Height);
    }
}

TEST_F(SplashTest, StatusTextsAppearAtOnce)
{
    TSplashDlg::ShowSplash();
    Application->ProcessMessages();
    // Right of the first, short status text the picture is dark.
    EXPECT_EQ(WhitePixels(260, 140, 560, 160), 0);
    SplashDlg->SetStatus("Status: Loading microcontroller definition ATmega328P");
    EXPECT_GT(WhitePixels(260, 140, 560, 160), 20);
    EXPECT_GT(WhitePixels(42, 105, 200, 125), 20) << "the version line";
}

TEST_F(SplashTest, FileVersionOfALanguageLibrary)
{
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    EXPECT_TRUE(GetFileVersion(Utility->GetExeDir() + "DE.dll", major, minor, release, build));
    EXPECT_GT(major + minor + release, 0);
    major = 7;
    EXPECT_FALSE(GetFileVersion(Application->ExeName(), major, minor, release, build));
    EXPECT_EQ(major, 7) << "unchanged without version information";
}

} // namespace
