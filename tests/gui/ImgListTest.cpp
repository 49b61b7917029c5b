/*
 * Checks that an image list draws masked pictures without their background, reports its changes to
 * registered links, and can put off its filling until it is first used. Square makes the pictures,
 * and the results are drawn on a white bitmap and read back with PixelAt.
 */
#include "GuiTestSupport.h"
#include "ImgList.h"

#include <functional>
#include <memory>

namespace {

// A 16x16 picture: a square of colour on a fuchsia background.
void Square(TBitmap& b, TColor color, RECT r)
{
    // PixelAt and the drawing tests expect four bytes per pixel.
    b.SetPixelFormat(pf32bit);
    b.SetSize(16, 16);
    b.Canvas().Brush().SetColor(clFuchsia);
    b.Canvas().FillRect(RECT{0, 0, 16, 16});
    b.Canvas().Brush().SetColor(color);
    b.Canvas().FillRect(r);
}

TEST(ImageList, MaskedImagesDrawWithoutTheirBackground)
{
    TImageList list;
    TBitmap red;
    Square(red, clRed, RECT{4, 4, 12, 12});
    // With clDefault the list finds the background colour in the picture; the second call names
    // it. Both return the index of the new image.
    EXPECT_EQ(list.AddMasked(red, clDefault), 0);
    TBitmap dot;
    Square(dot, clBlue, RECT{0, 0, 3, 3});
    EXPECT_EQ(list.AddMasked(dot, clFuchsia), 1);
    EXPECT_EQ(list.Count(), 2);

    TBitmap target(16, 16, pf32bit);
    target.Canvas().Brush().SetColor(clWhite);
    target.Canvas().FillRect(RECT{0, 0, 16, 16});
    list.Draw(target.Canvas(), 0, 0, 0);
    EXPECT_EQ(PixelAt(target, 8, 8), clRed);
    EXPECT_EQ(PixelAt(target, 1, 1), clWhite);

    // Image 1 becomes overlay 0. Its blue covers pixels 0 to 2, and the rest is masked, so the red
    // square stays visible.
    list.Overlay(1, 0);
    list.DrawOverlay(target.Canvas(), 0, 0, 0, 0);
    EXPECT_EQ(PixelAt(target, 1, 1), clBlue) << "the overlay lies on top";
    EXPECT_EQ(PixelAt(target, 8, 8), clRed);

    target.Canvas().FillRect(RECT{0, 0, 16, 16});
    list.Draw(target.Canvas(), 0, 0, 0, false);
    const TColor faded = PixelAt(target, 8, 8);
    EXPECT_NE(faded, clRed) << "disabled images are drawn faded";
    // Pure red has no green, so a green part this large shows that a lighter colour was mixed in.
    EXPECT_GT(GetGValue(faded), 0x40);
    EXPECT_EQ(PixelAt(target, 1, 1), clWhite);
}

TEST(ImageList, ChangeLinksHearOfChangesUntilEitherSideGoes)
{
    auto list = std::make_unique<TImageList>();
    list->SetSize(30, 34);
    int heard = 0;
    TChangeLink link;
    // Counts a report only when it names this list as the sender.
    link.OnChange = [&](TObject* sender) { heard += sender == list.get(); };
    list->RegisterChanges(&link);
    EXPECT_EQ(link.Sender, list.get());
    TBitmap b(30, 34, pf32bit);
    list->AddMasked(b, clDefault);
    list->Clear();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(list->Count(), 0);
    {
        // Goes out of scope at the end of the block while still registered, so its destructor must
        // take it off the list.
        TChangeLink shortLived;
        list->RegisterChanges(&shortLived);
    }
    list->Clear();   // the gone link is not called
    // Clearing reports a change even though the list was already empty.
    EXPECT_EQ(heard, 3);
    list.reset();
    // The dying list resets the link, which would otherwise keep a dangling pointer.
    EXPECT_EQ(link.Sender, nullptr);
}

TEST(ImageList, AListFilledAtFirstUseLooksFilledToEveryUseAndOnlyOnce)
{
    int fills = 0;
    auto fill = [&fills](TCustomImageList& list) {
        ++fills;
        TBitmap red;
        Square(red, clRed, RECT{4, 4, 12, 12});
        // Adding is itself a use that starts the filling. The count of 1 below shows that it does
        // not start again from within.
        list.AddMasked(red, clDefault);
    };
    TBitmap target(16, 16, pf32bit);
    // Each first use: counting, drawing, the handle, adding.
    const std::function<void(TImageList&)> uses[] = {
        [](TImageList& l) { EXPECT_EQ(l.Count(), 1); },
        [&](TImageList& l) {
            target.Canvas().Brush().SetColor(clWhite);
            target.Canvas().FillRect(RECT{0, 0, 16, 16});
            l.Draw(target.Canvas(), 0, 0, 0);
            EXPECT_EQ(PixelAt(target, 8, 8), clRed);
        },
        [](TImageList& l) { EXPECT_EQ(ImageList_GetImageCount(l.Handle()), 1); },
        [](TImageList& l) {
            TBitmap b(16, 16, pf32bit);
            EXPECT_EQ(l.AddMasked(b, clDefault), 1) << "added after the pictures of the fill";
        },
    };
    for (const auto& use : uses) {
        fills = 0;
        TImageList list;
        list.FillOnFirstUse(fill);
        // Handing over the function does not run it.
        EXPECT_EQ(fills, 0);
        use(list);
        EXPECT_EQ(fills, 1);
        list.Count();
        EXPECT_EQ(fills, 1);
    }
    // Emptied or resized before its first use, it stays empty.
    for (const auto& empty : {std::function<void(TImageList&)>([](TImageList& l) { l.Clear(); }),
                              std::function<void(TImageList&)>([](TImageList& l) { l.SetSize(20, 20); })}) {
        fills = 0;
        TImageList list;
        list.FillOnFirstUse(fill);
        empty(list);
        EXPECT_EQ(list.Count(), 0);
        // Count would have started a pending fill, so 0 shows that the fill was dropped and not
        // just delayed.
        EXPECT_EQ(fills, 0);
    }
}

} // namespace
