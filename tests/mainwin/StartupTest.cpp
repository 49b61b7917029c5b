/*
 * Checks the main window as it stands after opening: the page in front, its pictures, and its
 * captions against the language texts. The tests read the form's components directly and mostly
 * leave them as they are. The start picture's test brings another page forward to have it painted,
 * and the last test destroys the form to see what goes with it.
 */
#include "MainWindowTestSupport.h"

#include "Jpeg.h"

TEST_F(MainWindowTest, OpensOnTheControllerPageWithTheLogBelow)
{
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Start->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Flash->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_RichEdit->Handle(), Form->pnl_Controller->Handle()));
    EXPECT_EQ(Form->vst_Auswahl->FocusedNode()->Index, 1u);
}

TEST_F(MainWindowTest, TheStartPictureIsDecodedFromItsJpegWhenItsPageIsFirstPainted)
{
    // Without this check a picture decoded during the start would pass the rest of the test too.
    EXPECT_EQ(Form->img_Start->Picture().Graphic(), nullptr) << "the start restored another page";
    Form->pnl_Start->SetVisible(true);
    Form->pnl_Start->BringToFront();
    // UpdateWindow has a pending paint carried out at once, so the picture can be examined without
    // running a message loop.
    UpdateWindow(Form->pnl_Start->Handle());
    auto* jpeg = dynamic_cast<TJPEGImage*>(Form->img_Start->Picture().Graphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Width(), 852);
    EXPECT_EQ(jpeg->Height(), 606);
    // The board's green below its top-left mounting hole.
    const TColor board = jpeg->Bitmap().Canvas().Pixel(140, 200);
    // Margins are used because JPEG does not keep exact colours: a green of 120 passes with red
    // below 80 and blue below 100.
    EXPECT_GT(GetGValue(board), GetRValue(board) + 40);
    EXPECT_GT(GetGValue(board), GetBValue(board) + 20);
}

TEST_F(MainWindowTest, NavigationPicturesAndTheWarningSignAreDrawn)
{
    EXPECT_EQ(Form->il_VST->Count(), 4);
    EXPECT_EQ(Form->il_VST->Width(), 30);
    EXPECT_EQ(Form->il_VST->Height(), 34);
    TBitmap& sign = Form->img_HighWarning->Picture().Bitmap();
    const TColor middle = sign.Canvas().Pixel(16, 24);
    EXPECT_EQ(middle, clBlack);
    const TColor face = sign.Canvas().Pixel(10, 24);
    EXPECT_GT(GetRValue(face), 200);
}

TEST_F(MainWindowTest, EveryCaptionIsTheLanguageTextOfItsTag)
{
    int32_t captioned = 0;
    for (int32_t i = 0; i < Form->ComponentCount(); ++i) {
        TComponent* c = Form->Components(i);
        // A positive tag is the number of the caption's text. RadioGroup_Power is left out here
        // and compared with text 4000 below.
        if (c->Tag() <= 0 || !HasCaption(*c) || c == Form->RadioGroup_Power) continue;
        EXPECT_EQ(GetStrProp(*c, "Caption"), Utility->GetText(static_cast<int32_t>(c->Tag()))) << c->Name();
        ++captioned;
    }
    // Guards against a loop that skipped nearly everything and so compared nothing.
    EXPECT_GT(captioned, 40);
    EXPECT_EQ(Form->Caption(), Utility->GetText(0));
    TMenuItem& bar = Form->MainMnu->Items();
    ASSERT_EQ(bar.Count(), 4);
    // The numbers are listed singly because they are not consecutive: 6502 is not among them.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(bar.Items(i)->Caption(), Utility->GetText(std::array{6500, 6501, 6503, 6504}[i]));
    EXPECT_EQ(Form->RadioGroup_Power->Caption(), Utility->GetText(4000));
    EXPECT_EQ(Form->RadioGroup_Power->Items().Strings(2), Utility->GetText(4003));
    EXPECT_EQ(Form->dlgOpen_Flash->Filter, Utility->GetText(14));
    EXPECT_EQ(Form->dlgOpen_EEprom->Title, Utility->GetText(13));
}

TEST_F(MainWindowTest, TheFuseCaptionsAreTheWindowsLabelsAndTheActivationHandlerGoesWithIt)
{
    const std::pair<TLabel*, const char*> captions[] = {{Form->lbl_FuseLow, "lbl_FuseBitsLow"},
                                                        {Form->lbl_FuseHigh, "lbl_FuseBitsHigh"},
                                                        {Form->lbl_FuseExt, "lbl_FuseBitsExtendet"},
                                                        {Form->lbl_Lock, "lbl_LockBits"}};
    for (const auto& [label, name] : captions) EXPECT_EQ(label, Form->FindComponent(name)) << name;
    // The handler must be set beforehand, or finding it empty after the form is gone would prove
    // nothing.
    ASSERT_TRUE(static_cast<bool>(Application->OnActivate));
    Form->Free();
    // Free has destroyed the object, so the pointer is cleared rather than left dangling.
    Form = nullptr;
    EXPECT_FALSE(static_cast<bool>(Application->OnActivate));
}
