/*
 * Shows the application's about box for real and checks its texts, memory figures, links and the
 * system caption that arrives late. Show installs a modal hook, which hands the open box to the
 * test's work and then presses OK, so that Execute returns and the test can look at what remains.
 * The fixture replaces the box's static functions for opening links and querying the caption, and
 * a test that wants another answer must set it before calling Show. TSlowService plays a caption
 * query that blocks on its own thread until the test answers or the box tells it to stop. The
 * formatting of the memory figures is tested without a box.
 */
#include "DialogTestSupport.h"
#include "GetWindowsVersion.h"
#include "u_AboutBox.h"
#include "RealInput.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class AboutBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        // Links are recorded in Opened instead of being opened.
        TAboutBox::OpenLink = [this](HWND, const std::string& target) { Opened.push_back(target); };
        // A management service without a caption of the system, unless a test answers otherwise.
        TAboutBox::QuerySystemCaption = [](HANDLE) { return std::string(); };
    }
    // The replaced functions are static and outlive the fixture, and the one for links holds its
    // this pointer. They have to be put back here, or the next box would call into a destroyed
    // object.
    void TearDown() override
    {
        SetModalHook(nullptr);
        TAboutBox::OpenLink = nullptr;
        TAboutBox::QuerySystemCaption = QueryWmiOperatingSystemCaption;
    }

    // Shows the box and works it with Work; the box is closed by its OK button afterwards.
    void Show(const std::function<void(TAboutBox&)>& work)
    {
        // If the hook never ran, none of the checks in work would run either and the test would
        // pass without having tested anything.
        bool shown = false;
        SetModalHook([&](TForm& form) {
            shown = true;
            auto& box = dynamic_cast<TAboutBox&>(form);
            work(box);
            // A failed ASSERT in work returns only from work itself, so OK is still pressed and
            // the modal loop ends.
            PressButton(box.LMDButton1->Handle());
        });
        TAboutBox::Execute();
        EXPECT_TRUE(shown);
    }

    // Packs the point as a mouse message carries it, x in the low word and y in the high word. A
    // label at Left 10 with Width 40 gives x = 30.
    static LPARAM CentreOf(TControl& c) { return MAKELPARAM(c.Left() + c.Width() / 2, c.Top() + c.Height() / 2); }

    std::vector<std::string> Opened;
};

std::string LocaleSeparator(LCTYPE type)
{
    // Zeroed, so that a failed call yields an empty string.
    char buffer[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
    return buffer;
}

TEST(AboutBoxFigures, MemoryRowsInKilobytesAndTheFreeShare)
{
    // The expected texts are built with the user's own separators, so the test does not depend on
    // the machine's regional settings.
    const std::string thousands = LocaleSeparator(LOCALE_STHOUSAND), decimal = LocaleSeparator(LOCALE_SDECIMAL);
    const uint64_t gigabyte = 1024ull * 1024 * 1024;
    // 8 GB are 8 * 1024 * 1024 = 8388608 KB, and 2 of 8 GB free make 25.0 %.
    TMemoryFigures f = MemoryFigureTexts(8 * gigabyte, 2 * gigabyte);
    EXPECT_EQ(f.Total, "8" + thousands + "388" + thousands + "608 KB");
    EXPECT_EQ(f.Available, "2" + thousands + "097" + thousands + "152 KB");
    EXPECT_EQ(f.FreeShare, "25" + decimal + "0 %");
    // The 1023 bytes beyond the gigabyte do not fill another kilobyte and are cut off, not rounded
    // up: 1048576 KB remain.
    f = MemoryFigureTexts(3 * gigabyte, gigabyte + 1023);
    EXPECT_EQ(f.Available, "1" + thousands + "048" + thousands + "576 KB") << "whole kilobytes";
    EXPECT_EQ(f.FreeShare, "33" + decimal + "3 %");
    // A total of zero must give a share of zero instead of a division by it.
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
            // Only the total can be compared exactly. Available memory may change between the
            // box's reading and this one, so the next two rows are checked for their units alone.
            EXPECT_EQ(box.Label5->Caption(), MemoryFigureTexts(status.ullTotalPhys, status.ullAvailPhys).Total);
            EXPECT_NE(box.Label6->Caption().find(" KB"), std::string::npos);
            EXPECT_NE(box.Label7->Caption().find(" %"), std::string::npos);
            EXPECT_EQ(GetWindowLongA(box.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, WS_EX_DLGMODALFRAME);
        });
    }
    EXPECT_EQ(Application->ComponentCount(), before) << "the box is freed after showing";
}

// A management service that answers when the test lets it, or gives up when it is told to stop.
// It notes the thread each query runs on.
class TSlowService {
public:
    // A manual-reset event, not set at first: after Answer it stays set, so later queries return
    // at once as well.
    TSlowService() : FAnswer(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~TSlowService()
    {
        // The service owns the handles that Thread gives out, so callers must not close them or
        // use them after the service is gone.
        for (HANDLE thread : FThreads) CloseHandle(thread);
        CloseHandle(FAnswer);
    }

    std::string Ask(HANDLE stop)
    {
        HANDLE self = nullptr;
        // GetCurrentThread gives only a pseudo-handle that means whichever thread uses it. The
        // duplicate names this thread for the test's thread as well, and SYNCHRONIZE is all that
        // waiting on it needs.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
        {
            // Held only for the push: if it were kept during the wait below, Thread would block on
            // it until the query ended.
            const std::lock_guard<std::mutex> guard(FLock);
            FThreads.push_back(self);
        }
        // Bounded, so that a box that waits for its query shows late rather than never.
        const HANDLE events[] = {FAnswer, stop};
        // Only the answer, the first of the two events, gives the caption. Stop, the time-out of
        // 60 s and a failed wait all give an empty string.
        return WaitForMultipleObjects(2, events, FALSE, 60000) == WAIT_OBJECT_0 ? Caption : std::string();
    }
    void Answer() { SetEvent(FAnswer); }
    // The thread of the Nth query, once it runs.
    HANDLE Thread(size_t n)
    {
        HANDLE thread = nullptr;
        PumpUntil([&] {
            const std::lock_guard<std::mutex> guard(FLock);
            thread = FThreads.size() > n ? FThreads[n] : nullptr;
            return thread != nullptr;
        });
        // Null if the query has not started by the time PumpUntil gives up, so callers check it
        // first.
        return thread;
    }
    // Asks without waiting: a thread's handle becomes signalled when the thread ends.
    static bool Ended(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

    const std::string Caption = "Testing Windows 99";

private:
    const HANDLE FAnswer;
    std::mutex FLock;
    std::vector<HANDLE> FThreads;
};

TEST_F(AboutBoxTest, TheSystemsCaptionComesWhenTheServiceAnswersAndAClosedBoxLeavesNoQueryBehind)
{
    if (!WindowsVersionTextTakesWmiCaption()) GTEST_SKIP() << "a system that is not named by the service";
    auto service = std::make_shared<TSlowService>();
    // The function holds a share of the service, which therefore lives at least until the function
    // is replaced.
    TAboutBox::QuerySystemCaption = [service](HANDLE stop) { return service->Ask(stop); };
    Show([&](TAboutBox& box) {
        const HANDLE query = service->Thread(0);
        ASSERT_NE(query, nullptr);
        EXPECT_FALSE(TSlowService::Ended(query)) << "the box came only after the query";
        // Shown at once with what the system says without the service, and answering the mouse.
        EXPECT_TRUE(IsWindowVisible(box.Handle()));
        EXPECT_EQ(box.LMDLabel11->Caption(), GetWindowsVersionText());
        SendMessageA(box.Handle(), WM_MOUSEMOVE, 0, CentreOf(*box.LMDLabel7));
        EXPECT_EQ(box.LMDLabel7->Font().Color(), clYellow);
        // The service's caption fills in the system's line when it comes.
        service->Answer();
        // The caption is compared after GetWindowsVersionText has worked it in, not as the raw
        // string of the service.
        EXPECT_TRUE(PumpUntil([&] { return box.LMDLabel11->Caption() == GetWindowsVersionText(service->Caption); }))
            << box.LMDLabel11->Caption();
        EXPECT_TRUE(PumpUntil([&] { return TSlowService::Ended(query); }));
    });

    // Closed before the service answers, the box leaves no query waiting for it.
    auto slower = std::make_shared<TSlowService>();
    TAboutBox::QuerySystemCaption = [slower](HANDLE stop) { return slower->Ask(stop); };
    // Kept outside the lambda, because the thread is looked at again after the box has closed. The
    // handle stays valid as long as slower lives.
    HANDLE query = nullptr;
    Show([&](TAboutBox&) {
        query = slower->Thread(0);
        ASSERT_NE(query, nullptr);
        EXPECT_FALSE(TSlowService::Ended(query));
    });
    // Repeated because the ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_NE(query, nullptr);
    // Nobody calls Answer on this service, so short of its 60 s bound the query can end only
    // through the stop event.
    EXPECT_TRUE(PumpUntil([&] { return TSlowService::Ended(query); })) << "the query still waits for the service";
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
        // Moving on to the other label must also put the first one back to white.
        EXPECT_EQ(box.LMDLabel7->Font().Color(), clWhite);
        EXPECT_EQ(box.LMDLabel6->Font().Color(), clYellow);
        ClickAt(window, box.LMDLabel7->Left() + 5, box.LMDLabel7->Top() + 5);
        ClickAt(window, box.LMDLabel6->Left() + 5, box.LMDLabel6->Top() + 5);
    });
    // The order is that of the clicks. The mail address gets its "mailto:" in front, the web site
    // is passed on as it is, and the exact comparison shows that moving the mouse alone opened
    // nothing.
    EXPECT_EQ(Opened, (std::vector<std::string>{"mailto:support@korvath.example", "www.korvath.example"}));
}

} // namespace
