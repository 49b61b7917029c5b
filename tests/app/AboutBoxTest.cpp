#include "DialogTestSupport.h"
#include "GetWindowsVersion.h"
#include "u_AboutBox.h"

#include <functional>
#include <vector>

namespace {

class AboutBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        TAboutBox::OpenLink = [this](HWND, const std::string& target) { Opened.push_back(target); };
    }
    void TearDown() override
    {
        SetModalHook(nullptr);
        TAboutBox::OpenLink = nullptr;
    }

    // Shows the box and works it with Work; the box is closed by its OK button afterwards.
    void Show(const std::function<void(TAboutBox&)>& work)
    {
        bool shown = false;
        SetModalHook([&](TForm& form) {
            shown = true;
            auto& box = dynamic_cast<TAboutBox&>(form);
            work(box);
            PressButton(box.LMDButton1->Handle());
        });
        TAboutBox::Execute();
        EXPECT_TRUE(shown);
    }

    static LPARAM CentreOf(TControl& c) { return MAKELPARAM(c.Left() + c.Width() / 2, c.Top() + c.Height() / 2); }

    std::vector<std::string> Opened;
};

std::string LocaleSeparator(LCTYPE type)
{
    char buffer[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
    return buffer;
}

TEST(AboutBoxFigures, MemoryRowsInKilobytesAndTheFreeShare)
{
    const std::string thousands = LocaleSeparator(LOCALE_STHOUSAND), decimal = LocaleSeparator(LOCALE_SDECIMAL);
    const uint64_t gigabyte = 1024ull * 1024 * 1024;
    TMemoryFigures f = MemoryFigureTexts(8 * gigabyte, 2 * gigabyte);
    EXPECT_EQ(f.Total, "8" + thousands + "388" + thousands + "608 KB");
    EXPECT_EQ(f.Available, "2" + thousands + "097" + thousands + "152 KB");
    EXPECT_EQ(f.FreeShare, "25" + decimal + "0 %");
    f = MemoryFigureTexts(3 * gigabyte, gigabyte + 1023);
    EXPECT_EQ(f.Available, "1" + thousands + "048" + thousands + "576 KB") << "whole kilobytes";
    EXPECT_EQ(f.FreeShare, "33" + decimal + "3 %");
    EXPECT_EQ(MemoryFigureTexts(0, 0).FreeShare, "0" + decimal + "0 %");
}

TEST_F(AboutBoxTest, ShowsVersionLinksSystemAndMemoryInTheLanguageChosen)
{
    const int32_t before = Application->ComponentCount();
    for (const char* language : {"EN", "DE"}) {
        TLanguageScope scope(language);
        Show([&](TAboutBox& box) {
            EXPECT_EQ(WindowText(box.Handle()), Utility->GetText(2001));
            EXPECT_EQ(box.LMDLabel2->Caption(), "Version:  0.0.0 Build: 0");
            EXPECT_EQ(box.LMDLabel4->Caption(), "Support-Mail: ");
            EXPECT_EQ(box.LMDLabel5->Caption(), "Web-Site:");
            EXPECT_EQ(box.LMDLabel7->Caption(), TAboutBox::SupportMail);
            EXPECT_EQ(box.LMDLabel6->Caption(), TAboutBox::WebSite);
            EXPECT_EQ(box.LMDLabel11->Caption(), GetWindowsVersionText());
            EXPECT_EQ(box.Label4->Caption(), Utility->GetText(2002));
            EXPECT_EQ(box.Label2->Caption(), Utility->GetText(2003));
            EXPECT_EQ(box.Label1->Caption(), Utility->GetText(2004));
            EXPECT_EQ(box.Label3->Caption(), Utility->GetText(2005));
            EXPECT_EQ(WindowText(box.LMDButton1->Handle()), Utility->GetText(2006));
            MEMORYSTATUSEX status{};
            status.dwLength = sizeof(status);
            ASSERT_TRUE(GetMemoryStatus(status));
            EXPECT_EQ(box.Label5->Caption(), MemoryFigureTexts(status.ullTotalPhys, status.ullAvailPhys).Total);
            EXPECT_NE(box.Label6->Caption().find(" KB"), std::string::npos);
            EXPECT_NE(box.Label7->Caption().find(" %"), std::string::npos);
            EXPECT_EQ(GetWindowLongA(box.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, WS_EX_DLGMODALFRAME);
        });
    }
    EXPECT_EQ(Application->ComponentCount(), before) << "the box is freed after showing";
}

TEST_F(AboutBoxTest, LinksLightUpUnderTheMouseAndOpenMailAndWebSite)
{
    Show([&](TAboutBox& box) {
        HWND window = box.Handle();
        EXPECT_EQ(box.LMDLabel7->Cursor(), crHandPoint);
        // Sent, and looked at before the next message: the real mouse is elsewhere, so the
        // system may report the leaving of the window at any time.
        SendMessageA(window, WM_MOUSEMOVE, 0, CentreOf(*box.LMDLabel7));
        EXPECT_EQ(box.LMDLabel7->Font().Color(), clYellow);
        SendMessageA(window, WM_MOUSEMOVE, 0, CentreOf(*box.LMDLabel6));
        EXPECT_EQ(box.LMDLabel7->Font().Color(), clWhite);
        EXPECT_EQ(box.LMDLabel6->Font().Color(), clYellow);
        ClickAt(window, box.LMDLabel7->Left() + 5, box.LMDLabel7->Top() + 5);
        ClickAt(window, box.LMDLabel6->Left() + 5, box.LMDLabel6->Top() + 5);
    });
    EXPECT_EQ(Opened, (std::vector<std::string>{"mailto:support@korvath.example", "www.korvath.example"}));
}

} // namespace
