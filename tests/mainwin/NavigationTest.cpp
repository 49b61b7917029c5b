/*
 * Checks the navigation list of the main window in two ways: by calling its event handlers
 * directly with prepared arguments, and by reading the pixels and window order that result on
 * screen. No board is needed. Nodes 1 to 4 stand for the pages, while node 0 is hidden. The
 * derived fixtures change a setting or a picture in PrepareSettings, which runs before the window
 * is created.
 */
#include "MainWindowTestSupport.h"

#include <gmock/gmock.h>

class NavigationTest : public MainWindowTest {
protected:
    std::wstring Hint(uint32_t row)
    {
        // Starts empty, so a handler that sets nothing comes back as an empty hint.
        std::wstring hint;
        TVTTooltipLineBreakStyle style = hlbDefault;
        Form->vst_AuswahlGetHint(Form->vst_Auswahl, Row(*Form->vst_Auswahl, row), 0, style, hint);
        return hint;
    }
};

TEST_F(NavigationTest, RowsShowTheirTextsAndImages)
{
    const int32_t texts[] = {204, 200, 201, 202, 203};
    // The -7 of the hidden node matches the value image starts with below: the handler has to
    // leave it alone there, while the other rows get their index.
    const int32_t images[] = {-7, 3, 1, 0, 2};
    for (uint32_t i = 0; i < 5; ++i) {
        std::wstring text;
        Form->vst_AuswahlGetText(Form->vst_Auswahl, Row(*Form->vst_Auswahl, i), 0, ttNormal, text);
        EXPECT_EQ(text, AnsiToWide(Utility->GetText(texts[i])));
        bool ghosted = false;
        int32_t image = -7;
        Form->vst_AuswahlGetImageIndex(Form->vst_Auswahl, Row(*Form->vst_Auswahl, i), ikState, 0, ghosted, image);
        EXPECT_EQ(image, images[i]) << i;
    }
    EXPECT_FALSE(Form->vst_Auswahl->NodeVisible(Row(*Form->vst_Auswahl, 0)));
    // Starts at the height of the normal rows, so the 20 can only come from the handler.
    int32_t height = 36;
    Form->vst_AuswahlMeasureItem(Form->vst_Auswahl, nullptr, Row(*Form->vst_Auswahl, 0), height);
    EXPECT_EQ(height, 20);
}

TEST_F(NavigationTest, HintsTellWhatKeepsAPageFromWorking)
{
    EXPECT_EQ(Hint(4), AnsiToWide(Utility->GetText(38)));
    EXPECT_EQ(Hint(2), L"");
    SelectController("ATmega328P");
    // One byte behind the end of each memory: address 32768 for the flash and 1024 for the EEPROM.
    // Both files are too large for the chosen controller, and the programming row names both
    // reasons on separate lines.
    Form->LoadFlashFile(HexFile("big.hex", {1}, 32768));
    Form->LoadEEpromFile(HexFile("big.eep", {1}, 1024));
    EXPECT_EQ(Hint(4), AnsiToWide(Utility->GetText(39) + "\r\n" + Utility->GetText(40)));
    // Takes the controller away while both files stay loaded, without calling the change handler.
    // The hints therefore have to look at the selection when they are asked for.
    Form->cbb_Modul->SetItemIndex(-1);
    EXPECT_EQ(Hint(2), AnsiToWide(Utility->GetText(68)));
    EXPECT_EQ(Hint(3), AnsiToWide(Utility->GetText(68)));
    EXPECT_EQ(Hint(1), L"");
}

TEST_F(NavigationTest, ChoosingARowShowsItsPageAndRemembersIt)
{
    // Row 1 comes last because it has the focus when the window opens; choosing it first would
    // change nothing.
    const struct {
        uint32_t Row;
        TPanel* TMainFrm::*Panel;
    } rows[] = {{2, &TMainFrm::pnl_Flash}, {3, &TMainFrm::pnl_EEprom}, {4, &TMainFrm::pnl_StartProgramm},
                {1, &TMainFrm::pnl_Controller}};
    for (const auto& r : rows) {
        Form->vst_Auswahl->SetFocusedNode(Row(*Form->vst_Auswahl, r.Row));
        // GW_CHILD gives the topmost child, so the page in front is found by window order, not by
        // visibility.
        HWND top = GetWindow(Form->Panel1->Handle(), GW_CHILD);
        // Pages 1 and 4 share the panel with the log, which lies on top of them; the page itself
        // is then the next window below.
        if (r.Row == 1 || r.Row == 4) {
            EXPECT_EQ(top, Form->pnl_RichEdit->Handle());
            top = GetWindow(top, GW_HWNDNEXT);
        }
        EXPECT_EQ(top, (Form->*r.Panel)->Handle()) << r.Row;
        EXPECT_EQ(Utility->ReadIniAs<int32_t>("ProgramOptions", "LastShowedPage", 0), static_cast<int32_t>(r.Row));
    }
}

TEST_F(NavigationTest, OnlyTheProgrammingPageUpdatesTheButtons)
{
    // Disabled by hand to leave a mark: page 2 must keep it, and page 4 works out the state anew
    // and enables the button.
    Form->btn_ReadFlash->SetEnabled(false);
    Form->vst_Auswahl->SetFocusedNode(Row(*Form->vst_Auswahl, 2));
    EXPECT_FALSE(Form->btn_ReadFlash->Enabled());
    Form->vst_Auswahl->SetFocusedNode(Row(*Form->vst_Auswahl, 4));
    EXPECT_TRUE(Form->btn_ReadFlash->Enabled());
}

TEST_F(NavigationTest, RowsAreDrawnOnTheirPicturesInTheirColours)
{
    PVirtualNode selected = Form->vst_Auswahl->FocusedNode();
    ASSERT_TRUE(Form->vst_Auswahl->Selected(selected));
    PVirtualNode other = Row(*Form->vst_Auswahl, 3);
    TBitmap bitmap(143, 36, pf32bit);
    const RECT cell{0, 0, 143, 36};
    RECT content = cell;
    // The brush stands for the plain background. A row that is neither selected nor hovered has to
    // be filled with it.
    bitmap.Canvas().Brush().SetColor(clBtnFace);
    Form->vst_AuswahlBeforeCellPaint(Form->vst_Auswahl, bitmap.Canvas(), other, 0, cpmPaint, cell, content);
    // clBtnFace is a system colour constant, so it has to be turned into its real RGB value before
    // it can equal a pixel.
    EXPECT_EQ(bitmap.Canvas().Pixel(70, 18), ColorToRGB(clBtnFace));
    Form->vst_AuswahlBeforeCellPaint(Form->vst_Auswahl, bitmap.Canvas(), selected, 0, cpmPaint, cell, content);
    TBitmap picture;
    picture.LoadFromFile(Utility->GetExeDir() + "Ressourcen\\Selected.bmp");
    // The expected colour comes from the picture file at the same point, so the test does not
    // depend on a particular picture.
    EXPECT_EQ(bitmap.Canvas().Pixel(70, 18), picture.Canvas().Pixel(70, 18));

    Form->vst_AuswahlPaintText(Form->vst_Auswahl, bitmap.Canvas(), selected, 0, ttNormal);
    EXPECT_EQ(bitmap.Canvas().Font().Color(), clWhite);
    Form->vst_AuswahlPaintText(Form->vst_Auswahl, bitmap.Canvas(), other, 0, ttNormal);
    EXPECT_EQ(bitmap.Canvas().Font().Color(), clBlack);
    // Makes the other row the hovered one, with no row hovered before. Its text then turns blue,
    // and defaultDraw is false because the handler has drawn the text itself.
    Form->vst_AuswahlHotChange(Form->vst_Auswahl, nullptr, other);
    bool defaultDraw = true;
    Form->vst_AuswahlDrawText(Form->vst_Auswahl, bitmap.Canvas(), other, 0, L"EEPROM", cell, defaultDraw);
    EXPECT_FALSE(defaultDraw);
    EXPECT_EQ(bitmap.Canvas().Font().Color(), clBlue);
    Form->vst_AuswahlHotChange(Form->vst_Auswahl, other, nullptr);
    EXPECT_EQ(Form->HotNode, nullptr);
}

namespace {

// Pixels of one colour the screen shows in a client rectangle of a window.
int32_t PixelsOf(HWND window, const RECT& r, COLORREF colour)
{
    // The right and bottom edges are not part of the rectangle, as usual for a RECT. The pixels
    // come from the window's device context, so callers repaint first.
    HDC dc = GetDC(window);
    int32_t count = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (GetPixel(dc, x, y) == colour) ++count;
    ReleaseDC(window, dc);
    return count;
}

} // namespace

TEST_F(NavigationTest, TheListShowsItsRowImagesWithoutBorderOrScrollBars)
{
    TVirtualStringTree* list = Form->vst_Auswahl;
    EXPECT_EQ(list->StateImages(), Form->il_VST);
    EXPECT_EQ(list->HintMode(), hmHintAndDefault);
    RECT client;
    GetClientRect(list->Handle(), &client);
    // A border or scroll bar would take its room from the client area, making it smaller than the
    // list.
    EXPECT_EQ(client.right, 146);
    EXPECT_EQ(client.bottom, list->Height());
    list->Repaint();
    Application->ProcessMessages();
    // The body colour of each row's picture, in the image's place at the row's left end.
    const struct {
        uint32_t Row;
        COLORREF Body;
    } rows[] = {{1, RGB(36, 38, 42)}, {2, RGB(10, 28, 56)}, {3, RGB(12, 84, 96)}, {4, RGB(36, 38, 42)}};
    for (const auto& r : rows) {
        const RECT row = list->GetDisplayRect(Row(*list, r.Row), 0, false);
        EXPECT_EQ(row.bottom - row.top, 36);
        // The picture has to lie in the first 40 pixels of the row. More than 50 pixels of its
        // body colour must be found there and none to the right, which would reveal a shifted or
        // repeated picture.
        EXPECT_GT(PixelsOf(list->Handle(), RECT{row.left, row.top, row.left + 40, row.bottom}, r.Body), 50) << r.Row;
        EXPECT_EQ(PixelsOf(list->Handle(), RECT{row.left + 40, row.top, row.right, row.bottom}, r.Body), 0) << r.Row;
    }
}

TEST_F(NavigationTest, TheSelectedAndTheHoveredRowLieOnTheirPictures)
{
    TVirtualStringTree* list = Form->vst_Auswahl;
    // The test relies on row 1 being the selected one, so that rows 2 and 4 are left as plain ones
    // to compare with.
    ASSERT_EQ(list->FocusedNode()->Index, 1u);
    const RECT hovered = list->GetDisplayRect(Row(*list, 3), 0, false);
    // Sent to the list directly, without moving the real mouse pointer. Row 3 spans 72 to 108, so
    // the point lies at y = 90.
    SendMessageA(list->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(70, (hovered.top + hovered.bottom) / 2));
    list->Repaint();
    Application->ProcessMessages();
    ASSERT_EQ(Form->HotNode, Row(*list, 3));
    // A strip at the right end of each row, clear of image and text.
    auto plain = [&](uint32_t index) {
        const RECT r = list->GetDisplayRect(Row(*list, index), 0, false);
        // The strip is 6 pixels wide and 32 high: 8 minus 2 from the right edge, and 36 less 2 at
        // top and bottom. A plain row therefore counts 6 * 32 = 192 pixels, and a row with a
        // picture none.
        return PixelsOf(list->Handle(), RECT{r.right - 8, r.top + 2, r.right - 2, r.bottom - 2}, ColorToRGB(clBtnFace));
    };
    EXPECT_EQ(plain(1), 0);
    EXPECT_EQ(plain(3), 0);
    EXPECT_EQ(plain(2), 6 * 32);
    EXPECT_EQ(plain(4), 6 * 32);
}

// A missing picture of Ressourcen\ gives a plain row instead of an error on every paint.
class MissingPicturesTest : public NavigationTest {
protected:
    // Moves the picture away before the window is created, so the window never finds it.
    void PrepareSettings() override { MoveFileA(Picture().c_str(), (Picture() + ".aside").c_str()); }
    void TearDown() override
    {
        // The window goes first and the picture returns after it, so that the tests that follow
        // find it in its place.
        NavigationTest::TearDown();
        MoveFileA((Picture() + ".aside").c_str(), Picture().c_str());
    }
    static std::string Picture() { return Utility->GetExeDir() + "Ressourcen\\Selected.bmp"; }
};

TEST_F(MissingPicturesTest, TheSelectedRowIsFilledPlainly)
{
    TBitmap bitmap(143, 36, pf32bit);
    RECT cell{0, 0, 143, 36}, content = cell;
    bitmap.Canvas().Brush().SetColor(clBtnFace);
    Form->vst_AuswahlBeforeCellPaint(Form->vst_Auswahl, bitmap.Canvas(), Form->vst_Auswahl->FocusedNode(), 0, cpmPaint,
                                     cell, content);
    // The row is selected, yet shows the brush colour: without its picture it falls back to the
    // plain fill.
    EXPECT_EQ(bitmap.Canvas().Pixel(70, 18), ColorToRGB(clBtnFace));
}

class SavedPageTest : public NavigationTest {
protected:
    // The list has pages 1 to 4, so 7 is a value that matches no row.
    void PrepareSettings() override { Utility->WriteIni("ProgramOptions", "LastShowedPage", 7); }
};

TEST_F(SavedPageTest, AnUnknownPageOpensTheControllerPage)
{
    EXPECT_EQ(Form->vst_Auswahl->FocusedNode()->Index, 1u);
    // The setting is corrected as well, so the unknown page does not come back at the next start.
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("ProgramOptions", "LastShowedPage", 0), 1);
}
