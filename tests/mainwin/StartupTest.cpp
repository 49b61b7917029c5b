#include "MainWindowTestSupport.h"

#include "Jpeg.h"

TEST_F(MainWindowTest, OpensOnTheControllerPageWithTheLogBelow)
{
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Start->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_Controller->Handle(), Form->pnl_Flash->Handle()));
    EXPECT_TRUE(IsAbove(Form->pnl_RichEdit->Handle(), Form->pnl_Controller->Handle()));
    EXPECT_EQ(Form->vst_Auswahl->FocusedNode()->Index, 1u);
}

TEST_F(MainWindowTest, TheStartPictureIsDecodedFromItsJpeg)
{
    auto* jpeg = dynamic_cast<TJPEGImage*>(Form->img_Start->Picture().Graphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Width(), 852);
    EXPECT_EQ(jpeg->Height(), 606);
    // The board's green below its top-left mounting hole.
    const TColor board = jpeg->Bitmap().Canvas().Pixel(140, 200);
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
