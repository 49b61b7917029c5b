/*
 * Checks panels, bevels, images and radio groups placed on the fixture's form. The drawing tests
 * capture the form's client area into a bitmap and compare single pixels, so their coordinates are
 * the control's position on the form plus an offset within it. The image and radio group layouts
 * are checked through the rectangles and positions that the controls report. Each control is
 * created with the form as its owner, and no test deletes one.
 */
#include "ExtCtrls.h"
#include "GuiTestSupport.h"

namespace {

using ExtCtrlsTest = FormFixture;

TEST_F(ExtCtrlsTest, PanelPaintsItsColourAndKeepsChildrenInsideTheBevel)
{
    auto* panel = new TPanel(Form);
    panel->SetBounds(10, 10, 200, 100);
    panel->SetColor(clTeal);
    panel->SetBevelOuter(bvLowered);
    panel->SetBorderWidth(3);
    panel->SetParent(Form);
    auto* inner = new TPanel(Form);
    inner->SetAlign(alClient);
    inner->SetParent(panel);
    // The inset is 1 for the outer bevel plus 3 for the border width, so 4 on each side: the child
    // starts at 4 and is 200 - 2 * 4 = 192 wide.
    EXPECT_EQ(inner->Left(), 4);
    EXPECT_EQ(inner->Width(), 192);

    // While aligned to the client area, the child covers the pixel sampled below. Moved to 150,60
    // in the panel, it lies at 160,70 on the form, and 60,40 shows the panel's own colour.
    inner->SetAlign(alNone);
    inner->SetBounds(150, 60, 10, 10);
    TBitmap shot;
    CaptureClient(*Form, shot);
    EXPECT_EQ(PixelAt(shot, 60, 40), clTeal);
    EXPECT_EQ(PixelAt(shot, 10, 10), ColorToRGB(clBtnShadow)) << "lowered bevel: dark top-left";
}

TEST_F(ExtCtrlsTest, PanelDrawsItsBevelOnlyOnTheChosenEdges)
{
    auto* panel = new TPanel(Form);
    panel->SetBounds(10, 10, 200, 100);
    panel->SetColor(clTeal);
    panel->SetBevelOuter(bvLowered);
    panel->SetBevelEdges({beTop, beBottom});
    panel->SetParent(Form);
    TBitmap shot;
    CaptureClient(*Form, shot);
    EXPECT_EQ(PixelAt(shot, 60, 10), ColorToRGB(clBtnShadow)) << "top edge";
    // The last row of the panel is 10 + 100 - 1 = 109 and its last column 10 + 200 - 1 = 209. A
    // lowered bevel is light on these two sides, so a right edge drawn by mistake would show
    // there.
    EXPECT_EQ(PixelAt(shot, 60, 109), ColorToRGB(clBtnHighlight)) << "bottom edge";
    EXPECT_EQ(PixelAt(shot, 10, 60), clTeal) << "no left edge";
    EXPECT_EQ(PixelAt(shot, 209, 60), clTeal) << "no right edge";
}

TEST_F(ExtCtrlsTest, BevelDrawsItsEdges)
{
    auto* bevel = new TBevel(Form);
    bevel->SetBounds(20, 20, 50, 30);
    bevel->SetParent(Form);
    TBitmap shot;
    CaptureClient(*Form, shot);
    EXPECT_EQ(PixelAt(shot, 20, 25), ColorToRGB(clBtnShadow));
    // The right edge is the last column inside the bounds: 20 + 50 - 1 = 69.
    EXPECT_EQ(PixelAt(shot, 69, 25), ColorToRGB(clBtnHighlight));
}

TEST_F(ExtCtrlsTest, ImagePlacesThePicture)
{
    struct Case {
        bool Stretch, Center, Proportional;
        int32_t PictureWidth, PictureHeight;
        RECT Expected;
    };
    // The image is 100 by 100. Centred, a 20x10 picture gets the margins (100 - 20) / 2 = 40 and
    // (100 - 10) / 2 = 45. Stretched in proportion, the tighter side sets the scale: 20x10 grows
    // five times to 100x50, and 10x20 to 50x100, which centring puts at 25. Proportional without
    // stretch only shrinks: 400x100 becomes 100x25.
    const Case cases[] = {
        {false, false, false, 20, 10, {0, 0, 20, 10}},
        {false, true, false, 20, 10, {40, 45, 60, 55}},
        {true, false, false, 20, 10, {0, 0, 100, 100}},
        {true, false, true, 20, 10, {0, 0, 100, 50}},
        {true, true, true, 10, 20, {25, 0, 75, 100}},
        {false, false, true, 400, 100, {0, 0, 100, 25}},   // too big: scaled down
        {false, false, true, 20, 10, {0, 0, 20, 10}},      // small: kept
    };
    auto* image = new TImage(Form);
    image->SetBounds(0, 0, 100, 100);
    image->SetParent(Form);
    for (const Case& c : cases) {
        // One image serves all cases, so each sets all three flags and nothing carries over from
        // the case before.
        image->SetStretch(c.Stretch);
        image->SetCenter(c.Center);
        image->SetProportional(c.Proportional);
        image->Picture().Bitmap().SetSize(c.PictureWidth, c.PictureHeight);
        const RECT r = image->DestRect();
        EXPECT_TRUE(EqualRect(&r, &c.Expected)) << c.PictureWidth << "x" << c.PictureHeight << " stretch " << c.Stretch
                                                << " center " << c.Center << " proportional " << c.Proportional << ": "
                                                << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(ExtCtrlsTest, TransparentImageShowsTheFormThroughItsBackground)
{
    auto* image = new TImage(Form);
    image->SetBounds(10, 10, 40, 40);
    image->SetParent(Form);
    TBitmap& b = image->Picture().Bitmap();
    b.SetSize(40, 40);
    b.Canvas().Brush().SetColor(clFuchsia);
    b.Canvas().FillRect(RECT{0, 0, 40, 40});
    b.Canvas().Brush().SetColor(clNavy);
    b.Canvas().FillRect(RECT{10, 10, 30, 30});
    image->SetTransparent(true);
    TBitmap shot;
    CaptureClient(*Form, shot);
    // 12,12 on the form is 2,2 in the picture, in its fuchsia margin, and 30,30 is 20,20, inside
    // the navy square.
    EXPECT_EQ(PixelAt(shot, 12, 12), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelAt(shot, 30, 30), clNavy);
}

// Items that do not fit below each other go into further columns, filled top to bottom, and stay
// inside the group.
TEST_F(ExtCtrlsTest, RadioGroupColumnsAreFilledOneAfterTheOther)
{
    auto* group = new TRadioGroup(Form);
    group->SetBounds(10, 10, 300, 94);
    group->SetParent(Form);
    // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
    // and the "a" of "ais" is one.
    for (const char* item : {"DE - Deutsch", "EN - English", "FR - Fran\xE7" "ais", "IT - Italiano", "NL - Nederlands"})
        group->Items().Add(item);
    group->SetColumns(2);
    EXPECT_EQ(group->Columns(), 2);
    // Five items in two columns need three rows, so item 3 is the first of the second column.
    const struct {
        int32_t Item, Column, Row;
    } places[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 0}, {4, 1, 1}};
    // The steps are measured from the buttons themselves: item 3 is one column to the right of
    // item 0 and item 1 one row below it. The test thus depends on no fixed row height.
    const int32_t left = group->Buttons(0)->Left(), top = group->Buttons(0)->Top();
    const int32_t width = group->Buttons(3)->Left() - left, height = group->Buttons(1)->Top() - top;
    EXPECT_GE(width, 140);
    EXPECT_GT(height, 0);
    for (const auto& p : places) {
        TRadioButton& button = *group->Buttons(p.Item);
        EXPECT_EQ(button.Left(), left + p.Column * width) << p.Item;
        EXPECT_EQ(button.Top(), top + p.Row * height) << p.Item;
        EXPECT_LE(button.Left() + button.Width(), group->ClientWidth()) << p.Item;
        EXPECT_LE(button.Top() + button.Height(), group->ClientHeight()) << p.Item;
    }
    group->SetColumns(0);
    EXPECT_EQ(group->Columns(), 1) << "at least one column";
    EXPECT_EQ(group->Buttons(4)->Left(), left);
}

TEST_F(ExtCtrlsTest, RadioGroupItemIndexFollowsCodeAndUser)
{
    auto* group = new TRadioGroup(Form);
    group->SetBounds(10, 10, 150, 100);
    group->SetCaption("Target voltage");
    group->SetParent(Form);
    group->Items().Add("leave on");
    group->Items().Add("switch off");
    group->Items().Add("off and on");
    int clicks = 0;
    group->OnClick = [&](TObject*) { ++clicks; };
    // Setting the index from code raises OnClick just as a user's click does.
    group->SetItemIndex(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(group->Buttons(1)->Checked());
    EXPECT_EQ(group->Buttons(2)->Caption(), "off and on");
    // BM_CLICK takes the path of a user's click on the button. Button 1 loses its check at the
    // same time, yet the group reports one click, not two.
    SendMessageA(group->Buttons(2)->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(group->ItemIndex(), 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(group->Buttons(1)->Checked());
    EXPECT_GT(group->Buttons(1)->Top(), group->Buttons(0)->Top());
    group->Items().Clear();
    EXPECT_EQ(group->ItemIndex(), -1);
}

} // namespace
