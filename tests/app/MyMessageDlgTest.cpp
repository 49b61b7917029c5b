/*
 * Drives a modal warning dialog from inside its own modal loop and checks its texts, answers,
 * fonts and lifetime. Each test goes through Ask, which installs a modal hook and then makes the
 * blocking MyMessageDlg call. The hook copies the visible texts into the fixture and runs the
 * test's lambda, which has to press a button or post a close so that the call can return. Checks
 * on the live form therefore belong in the lambda, while the copied texts can be compared
 * afterwards.
 */
#include "DialogTestSupport.h"
#include "MyMessageDlg.h"

#include <functional>

namespace {

class MyMessageDlgTest : public testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    // The hook that Ask installs refers to this fixture and to Ask's own parameters, so it must
    // not stay in place once the test is over.
    void TearDown() override { SetModalHook(nullptr); }

    // Shows the dialog and answers it with Answer once it is on the screen.
    int32_t Ask(std::function<void(TMyMessageDlgFrm&)> answer, const std::string& yes = "Write",
                const std::string& abort = "Abort")
    {
        SetModalHook([&](TForm& form) {
            // A cast to a reference throws std::bad_cast if some other form comes up, where a
            // pointer cast would yield null.
            auto& dialog = dynamic_cast<TMyMessageDlgFrm&>(form);
            Shown = &dialog;
            // Copied before the answer runs, because the form is freed by the time MyMessageDlg
            // returns.
            Caption = WindowText(dialog.Handle());
            YesCaption = WindowText(dialog.btn_Yes->Handle());
            AbortCaption = WindowText(dialog.btn_Abort->Handle());
            Title = dialog.Label1->Caption();
            Subtitle = dialog.Label3->Caption();
            Message = dialog.Label2->Caption();
            IconShown = dialog.img_1->Picture().Graphic() && !dialog.img_1->Picture().Graphic()->Empty();
            answer(dialog);
        });
        return TMyMessageDlgFrm::MyMessageDlg("SPIEN fuse not programmed!", "No further programming via ISP.",
                                              "The fuse values as set switch off a programming interface.", yes, abort);
    }

    TMyMessageDlgFrm* Shown = nullptr;
    std::string Caption, YesCaption, AbortCaption, Title, Subtitle, Message;
    bool IconShown = false;
};

TEST_F(MyMessageDlgTest, ShowsTheCallersTextsWithTheWarningIcon)
{
    TLanguageScope language("EN");
    EXPECT_EQ(Ask([](TMyMessageDlgFrm& d) { PressButton(d.btn_Yes->Handle()); }), mrYes);
    EXPECT_EQ(Caption, "Warning");
    EXPECT_EQ(YesCaption, "Write");
    EXPECT_EQ(AbortCaption, "Abort");
    EXPECT_EQ(Title, "SPIEN fuse not programmed!");
    EXPECT_EQ(Subtitle, "No further programming via ISP.");
    EXPECT_EQ(Message, "The fuse values as set switch off a programming interface.");
    EXPECT_TRUE(IconShown);

    // The English scope is still alive here; at the end of the test the two are destroyed in
    // reverse order, the German one first.
    TLanguageScope german("DE");
    // The empty strings have to be passed explicitly, since leaving them out would make Ask supply
    // "Write" and "Abort".
    Ask([](TMyMessageDlgFrm& d) { PressButton(d.btn_Yes->Handle()); }, "", "");
    EXPECT_EQ(Caption, "Warnung");
    EXPECT_EQ(YesCaption, "") << "the caller's empty caption wins over the default";
    EXPECT_EQ(AbortCaption, "");
}

TEST_F(MyMessageDlgTest, AbortAndTheCloseBoxRefuseAndEnterOrEscapeDoNothing)
{
    EXPECT_EQ(Ask([](TMyMessageDlgFrm& d) { PressButton(d.btn_Abort->Handle()); }), mrCancel);
    EXPECT_EQ(Ask([](TMyMessageDlgFrm& d) { PostMessageA(d.Handle(), WM_CLOSE, 0, 0); }), mrCancel);
    const int32_t result = Ask([](TMyMessageDlgFrm& d) {
        for (WORD key : {VK_RETURN, VK_ESCAPE}) {
            PostMessageA(d.btn_Yes->Handle(), WM_KEYDOWN, key, 1);
            // For a key release Windows sets bits 30 and 31 beside the repeat count of 1, hence
            // the different last argument.
            PostMessageA(d.btn_Yes->Handle(), WM_KEYUP, key, 0xC0000001);
        }
        // Posted messages wait in the queue until they are pumped; without this call the next
        // check would run before either key had been handled.
        Application->ProcessMessages();
        EXPECT_TRUE(IsWindowVisible(d.Handle())) << "no default or cancel button";
        PressButton(d.btn_Abort->Handle());
    });
    EXPECT_EQ(result, mrCancel);
}

TEST_F(MyMessageDlgTest, TextsAreTahomaWhateverTheSystemFont)
{
    // A system font other than Tahoma is needed here, or a form that merely took over the system
    // font could pass.
    TMessageFontScope systemFont("Courier New");
    Ask([](TMyMessageDlgFrm& dialog) {
        const struct {
            // Refers to the live font of the form, so the table may be read only until the dialog
            // ends.
            TFont& Font;
            int32_t Size;
        } fonts[] = {{dialog.Font(), 8},
                     {dialog.Label1->Font(), 10},
                     {dialog.Label2->Font(), 8},
                     {dialog.Label3->Font(), 8},
                     {dialog.btn_Yes->Font(), 8}};
        for (const auto& f : fonts) {
            EXPECT_EQ(f.Font.Name(), "Tahoma");
            EXPECT_EQ(f.Font.Size(), f.Size);
        }
        PressButton(dialog.btn_Abort->Handle());
    });
}

TEST_F(MyMessageDlgTest, TheFormIsFreedAfterShowing)
{
    const int32_t before = Application->ComponentCount();
    HWND window = nullptr;
    Ask([&](TMyMessageDlgFrm& d) {
        window = d.Handle();
        EXPECT_EQ(Application->ComponentCount(), before + 1) << "owned by the application";
        PressButton(d.btn_Yes->Handle());
    });
    // Only the handle's value is used here; the form behind it no longer exists, so its members
    // must not be touched.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Application->ComponentCount(), before);
}

} // namespace
