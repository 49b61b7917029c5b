// The shaded expand buttons come from the program's own 9 x 9 pictures, painted pixel for pixel.
#include "PaintTestSupport.h"

namespace {

constexpr TColor White = 0xFFFFFF, Green = 0x00FF00;
constexpr TColor Frame = 0xB59878, Corner = 0xD3C2B0, Bottom = 0xA7B8C1;   // RGB (120, 152, 181), (176, 194, 211), (193, 184, 167)

class ShadedButtonTest : public PaintFixture {
protected:
    // The button's picture at its place in a painted row.
    struct TButton {
        TBitmap& Bitmap;
        POINT Origin;
        TColor At(int32_t x, int32_t y) const { return PixelAt(Bitmap, Origin.x + x, Origin.y + y); }
    };
};

TEST_F(ShadedButtonTest, PlusAndMinusArePaintedFromTheShadedPictures)
{
    Tree->SetColor(Green);
    Tree->SetButtonFillMode(fmShaded);
    Tree->SetRootNodeCount(2);
    PVirtualNode first = Tree->GetFirstNode();
    Tree->SetChildCount(first, 1);
    Tree->SetChildCount(first->NextSibling, 1);
    Tree->ToggleNode(first);
    TBitmap bitmap;
    PaintWindow(bitmap, RECT{0, 0, 100, 80});

    int32_t vAlign = 0, buttonY = 0;
    Tree->CalculateVerticalAlignments(false, false, first, vAlign, buttonY);
    const auto rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());
    // The first node is expanded (minus), its child takes row 1, the second node (plus) row 2.
    const TButton minus{bitmap, POINT{4, buttonY}}, plus{bitmap, POINT{4, 2 * rowHeight + buttonY}};
    for (const TButton& button : {minus, plus}) {
        EXPECT_EQ(button.At(0, 0), Corner);
        EXPECT_EQ(button.At(8, 8), Corner);
        EXPECT_EQ(button.At(4, 0), Frame);
        EXPECT_EQ(button.At(0, 4), Frame);
        EXPECT_EQ(button.At(8, 5), Frame);
        EXPECT_EQ(button.At(1, 1), White) << "the interior's top row";
        EXPECT_EQ(button.At(7, 7), Bottom) << "the interior's bottom row";
        EXPECT_EQ(button.At(2, 4), 0);
        EXPECT_EQ(button.At(6, 4), 0);
        EXPECT_EQ(button.At(-1, 4), Green) << "nothing drawn beside the picture";
        EXPECT_EQ(button.At(9, 0), Green) << "the tree line leaves the middle row only";
    }
    // Half way from white to the bottom colour, in steps of sixths.
    EXPECT_EQ(minus.At(1, 4), static_cast<TColor>(RGB(224, 220, 211)));
    for (int32_t i = 2; i <= 6; ++i) {
        EXPECT_EQ(plus.At(4, i), 0) << i;
        if (i != 4) {
            EXPECT_NE(minus.At(4, i), 0) << i;
        }
    }
    EXPECT_EQ(minus.At(4, 1), White) << "no bar beyond its five pixels";
    EXPECT_EQ(plus.At(4, 1), White);
}

} // namespace
