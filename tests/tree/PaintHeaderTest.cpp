// The header painted into bitmaps: captions in their cells, shortened captions, the sort glyph,
// disabled captions, captions the application draws itself, scrolled columns under fixed ones,
// the parts and states asked of the visual style, and its faces kept between paints.
#include "PaintTestSupport.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

namespace {

// A TColor holds blue in the high byte and red in the low one, so 0x00FFFF is red plus green.
constexpr TColor Yellow = 0x00FFFF;

class HeaderPaintTest : public PaintFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because Tree is used from the next line on.
        PaintFixture::SetUp();
        TVTHeader& header = Tree->Header();
        // A fixed font in black on yellow lets the tests find captions by looking for black
        // pixels, whatever fonts and colours the system uses.
        header.Font().SetName("Courier New");
        header.Font().SetHeight(-11);
        header.Font().SetColor(clBlack);
        header.SetBackground(Yellow);
        header.SetStyle(hsFlatButtons);
        // The widths put the columns at 0 to 100, 100 to 130 and 130 to 190. The first two
        // captions fit, and the third is too wide for its 60 pixels.
        for (const auto& [caption, width] : {std::pair{L"Address", 100}, std::pair{L"00", 30},
                                             std::pair{L"A caption far too wide", 60}}) {
            TVirtualTreeColumn* column = header.Columns().Add();
            column->SetText(caption);
            column->SetWidth(width);
        }
        header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible});
    }

    void PaintHeader(TBitmap& bitmap, int32_t hOffset = 0)
    {
        const RECT r = Tree->HeaderRect();
        bitmap.SetPixelFormat(pf32bit);
        // Sized to the right and bottom edges, not to width and height, so that header coordinates
        // can be used in the bitmap unchanged.
        bitmap.SetSize(r.right, r.bottom);
        Tree->Header().Columns().PaintHeader(bitmap.Canvas().Handle(), r, hOffset);
    }

    // The inside of a column's button, away from its edges.
    RECT Inside(TColumnIndex column, int32_t hOffset = 0) const
    {
        int32_t left = 0, right = 0;
        Tree->Header().Columns()[column]->GetHorizontalBounds(left, right);
        const RECT header = Tree->HeaderRect();
        // Column 1 at offset 0 gives 103 to 127 in a header that starts at 0. The offset is added
        // whatever the column is, so a fixed column, which does not scroll, must be asked for with
        // offset 0.
        return RECT{header.left + left + hOffset + 3, header.top + 3, header.left + right + hOffset - 3, header.bottom - 3};
    }
};

TEST_F(HeaderPaintTest, CaptionsStandInTheirCellsAndTooWideOnesAreShortened)
{
    TBitmap bitmap;
    PaintHeader(bitmap);
    ASSERT_FALSE(Tree->HeaderRect().bottom == 0);
    for (TColumnIndex column = 0; column < 3; ++column) {
        const RECT inside = Inside(column);
        const RECT ink = InkBounds(bitmap, inside, Rgb(clBlack));
        ASSERT_FALSE(IsRectEmpty(&ink)) << column;
        // Margin 4 inside the 2-pixel frame.
        EXPECT_NEAR(ink.left, inside.left - 1 + 4, 2) << column;
        // Inside ends 3 pixels before the column's edge, so adding 1 allows ink up to the 2-pixel
        // frame. In the same way the left side takes 1 off to reach the frame and adds the margin
        // of 4, which makes 6 for column 0, give or take 2 for the shape of the letter.
        EXPECT_LE(ink.right, inside.right + 1) << column;
    }
    // The wide caption is cut and ends in an ellipsis: its ink stops short of its full width.
    TCanvas& measure = bitmap.Canvas();
    // The full width must be measured in the header's own font, or the comparison with the painted
    // ink would mean nothing.
    measure.Font().Assign(Tree->Header().Font());
    const int32_t full = measure.TextExtent(std::wstring(L"A caption far too wide")).cx;
    const RECT ink = InkBounds(bitmap, Inside(2), Rgb(clBlack));
    EXPECT_LT(ink.right - ink.left, full);
}

TEST_F(HeaderPaintTest, AHeaderWithParentFontPaintsInEachNewFontOfTheTree)
{
    // The tree takes over the header's font before the header starts to follow it, so the small
    // picture is painted in the same font as before and the height is the one thing that changes.
    Tree->Font().Assign(Tree->Header().Font());
    Tree->Header().SetParentFont(true);
    TBitmap small, large;
    PaintHeader(small);
    Tree->Font().SetHeight(-16);
    // A change that comes from the tree must reach the header's font without counting as a font of
    // its own, which is why ParentFont has to be still true afterwards.
    EXPECT_EQ(Tree->Header().Font().Height(), -16);
    EXPECT_TRUE(Tree->Header().ParentFont());
    PaintHeader(large);
    const RECT before = InkBounds(small, Inside(0), Rgb(clBlack));
    const RECT after = InkBounds(large, Inside(0), Rgb(clBlack));
    EXPECT_GT(after.right - after.left, before.right - before.left);
}

// A column's check box is drawn from the check images the tree uses, a custom list too, where
// the caption's layout made room for it and at the list's size, which clicks are checked against.
TEST_F(HeaderPaintTest, AColumnsCheckBoxIsDrawnFromTheCheckImagesInUseWhereTheLayoutMadeRoom)
{
    constexpr TColor Magenta = 0xFF00FF;
    auto* glyphs = new TImageList(Form);
    glyphs->SetSize(16, 16);
    TBitmap glyph(16, 16, pf24bit);
    glyphs->Add(glyph, nullptr);
    auto* checks = new TImageList(Form);
    // The size differs from the 16 by 16 of the header images in both directions, so taking the
    // size from the wrong list would show in the rectangle checks.
    checks->SetSize(20, 12);
    TBitmap box(20, 12, pf24bit);
    box.Canvas().Brush().SetColor(Magenta);
    box.Canvas().FillRect(RECT{0, 0, 20, 12});
    // All 32 pictures are the same magenta box, so the test does not depend on the index chosen
    // for the check state.
    for (int i = 0; i < 32; ++i) checks->Add(box, nullptr);
    Tree->SetCustomCheckImages(checks);
    TVTHeader& header = Tree->Header();
    header.SetImages(glyphs);
    header.SetOptions(header.Options() + TVTHeaderOptions{hoShowImages});
    TVirtualTreeColumn& column = *header.Columns()[0];
    column.SetImageIndex(0);
    column.SetCheckBox(true);

    for (const TCheckImageKind kind : {ckCustom, ckDarkCheck}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Tree->SetCheckImageKind(kind);
        TBitmap bitmap;
        PaintHeader(bitmap);
        ASSERT_TRUE(column.HasImage());
        const RECT r = column.ImageRect();
        // The layout's rectangle is compared with the list now in use, so it must be worked out
        // again after the kind has changed between the two rounds.
        EXPECT_EQ(r.right - r.left, Tree->CheckImages()->Width());
        EXPECT_EQ(r.bottom - r.top, Tree->CheckImages()->Height());
        // The pictures of the other kind are not known to be magenta, so for that one the size is
        // all that is checked.
        if (kind != ckCustom) continue;
        // Magenta in two opposite corners shows that the box fills its rectangle exactly. Right
        // and bottom are exclusive, hence the 1 taken off.
        EXPECT_EQ(PixelAt(bitmap, r.left, r.top), Rgb(Magenta));
        EXPECT_EQ(PixelAt(bitmap, r.right - 1, r.bottom - 1), Rgb(Magenta));
        const RECT ink = InkBounds(bitmap, Inside(0), Rgb(clBlack));
        ASSERT_FALSE(IsRectEmpty(&ink));
        EXPECT_GE(ink.left, r.right) << "the caption right of the box";
    }
}

TEST_F(HeaderPaintTest, SortGlyphShowsRightOfTheCaptionOfTheSortColumn)
{
    TBitmap plain, sorted;
    PaintHeader(plain);
    Tree->Header().SetSortColumn(0);
    PaintHeader(sorted);
    const RECT inside = Inside(0);
    // The caption's extent comes from the unsorted picture, because in the sorted one the glyph's
    // own pixels could count as ink.
    const RECT caption = InkBounds(plain, inside, Rgb(clBlack));
    int32_t changedRight = 0, changedLeft = 0;
    for (int32_t y = inside.top; y < inside.bottom; ++y)
        for (int32_t x = inside.left; x < inside.right; ++x) {
            const bool changed = PixelAt(plain, x, y) != PixelAt(sorted, x, y);
            changedRight += changed && x >= caption.right;
            changedLeft += changed && x < caption.right;
        }
    EXPECT_GT(changedRight, 0);
    // The caption has room beside the glyph, so it must stay where it was, pixel for pixel.
    EXPECT_EQ(changedLeft, 0);
    // Other columns look the same.
    EXPECT_EQ(CountPixels(sorted, Inside(1), Rgb(clBlack)), CountPixels(plain, Inside(1), Rgb(clBlack)));
}

TEST_F(HeaderPaintTest, DisabledCaptionIsEmbossed)
{
    TVirtualTreeColumn* column = Tree->Header().Columns()[1];
    column->SetOptions(column->Options() - TVTColumnOptions{coEnabled});
    TBitmap bitmap;
    PaintHeader(bitmap);
    const RECT inside = Inside(1);
    EXPECT_EQ(CountPixels(bitmap, inside, Rgb(clBlack)), 0);
    const RECT shadow = InkBounds(bitmap, inside, Rgb(clBtnShadow));
    // The light copy of the text is offset from the dark one, so the area searched for it reaches
    // one row further down.
    const RECT highlight = InkBounds(bitmap, RECT{inside.left, inside.top, inside.right, inside.bottom + 1},
                                     Rgb(clBtnHighlight));
    ASSERT_FALSE(IsRectEmpty(&shadow));
    ASSERT_FALSE(IsRectEmpty(&highlight));
    // The emboss effect comes from this shift: the highlight starts one pixel right of the shadow.
    EXPECT_EQ(highlight.left, shadow.left + 1);
}

TEST_F(HeaderPaintTest, QueriedElementsAreLeftToTheApplication)
{
    std::vector<std::pair<THeaderPaintElements, RECT>> advanced;
    Tree->OnHeaderDrawQueryElements = [](TVTHeader*, THeaderPaintInfo& info, THeaderPaintElements& elements) {
        // Calls without a column keep their elements as they came, so nothing of the header's
        // background is claimed and the count of three below is one call for each column.
        if (info.Column) elements = {hpeText};
    };
    Tree->OnAdvancedHeaderDraw = [&](TVTHeader*, THeaderPaintInfo& info, const THeaderPaintElements& elements) {
        advanced.emplace_back(elements, info.TextRectangle);
    };
    // Without hoOwnerDraw the header would not hand its elements to the two handlers.
    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoOwnerDraw});
    TBitmap bitmap;
    PaintHeader(bitmap);
    ASSERT_EQ(advanced.size(), 3u);
    for (TColumnIndex column = 0; column < 3; ++column) {
        EXPECT_EQ(advanced[static_cast<size_t>(column)].first, THeaderPaintElements{hpeText});
        const RECT text = advanced[static_cast<size_t>(column)].second;
        RECT inside = Inside(column);
        InflateRect(&inside, 1, 1);
        RECT common;
        // The text rectangle equals its intersection with the column exactly when it lies wholly
        // inside it. The area was widened by 1 before, which takes it to the 2-pixel frame.
        EXPECT_TRUE(IntersectRect(&common, &text, &inside) && EqualRect(&common, &text)) << column;
        // The handler has claimed the text but draws nothing, so no black may appear. Any would
        // mean that the header drew the caption too.
        EXPECT_EQ(CountPixels(bitmap, Inside(column), Rgb(clBlack)), 0) << column;
    }
}

TEST_F(HeaderPaintTest, ScrolledColumnsStayRightOfTheFixedOnes)
{
    TVirtualTreeColumn* fixed = Tree->Header().Columns()[0];
    fixed->SetOptions(fixed->Options() + TVTColumnOptions{coFixed});
    TBitmap still, scrolled;
    PaintHeader(still);
    // With -40, column 1 moves from 100 to 130 to 60 to 90 and column 2 from 130 to 190 to 90 to
    // 150, while the fixed column keeps 0 to 100. Column 2 is thus cut at 100.
    PaintHeader(scrolled, -40);
    const RECT fixedArea = Inside(0);
    for (int32_t y = fixedArea.top; y < fixedArea.bottom; ++y)
        for (int32_t x = fixedArea.left; x < fixedArea.right; ++x)
            ASSERT_EQ(PixelAt(still, x, y), PixelAt(scrolled, x, y)) << x << "," << y;
    // Column 1 went under the fixed column entirely; column 2 shows from the fixed column's edge on.
    const RECT column2 = InkBounds(scrolled, Inside(2, -40), Rgb(clBlack));
    ASSERT_FALSE(IsRectEmpty(&column2));
    // Adding back the inset of 3 gives the fixed column's true right edge, 100.
    EXPECT_GE(column2.left, Inside(0).right + 3);
}

TEST_F(HeaderPaintTest, TheWindowPaintsItsHeaderAboveTheRows)
{
    // RDW_FRAME is needed to have the non-client area repainted as well, and RDW_UPDATENOW makes
    // the painting happen before the call returns.
    RedrawWindow(Tree->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    Application->ProcessMessages();
    const RECT r = Tree->HeaderRect();
    ASSERT_GT(r.bottom - r.top, 0);
    TBitmap screen(r.right, r.bottom, pf32bit);
    // A window DC starts at the window's corner and covers its non-client area, so the rectangle
    // from HeaderRect can be copied as it is. A client DC would not reach that area.
    HDC dc = GetWindowDC(Tree->Handle());
    BitBlt(screen.Canvas().Handle(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(Tree->Handle(), dc);
    TBitmap painted;
    PaintHeader(painted);
    for (TColumnIndex column = 0; column < 3; ++column) {
        const RECT inside = Inside(column);
        EXPECT_GT(CountPixels(screen, inside, Rgb(clBlack)), 0) << column;
        EXPECT_EQ(CountPixels(screen, inside, Rgb(clBlack)), CountPixels(painted, inside, Rgb(clBlack))) << column;
    }
}

TEST_F(HeaderPaintTest, ThemedHeaderAsksForItemsInTheirStates)
{
    TRecordingTheme theme;
    Tree->DoStateChange({tsUseThemes});
    Tree->Header().Columns().SetDownIndex(1);
    TBitmap bitmap;
    PaintHeader(bitmap);
    std::vector<std::pair<int32_t, int32_t>> calls;
    for (const auto& call : theme.Calls) calls.emplace_back(call.Part, call.State);
    // The first call is the face behind the whole header, then the columns follow from left to
    // right. The order is part of the check, since later faces are drawn over earlier ones.
    const std::vector<std::pair<int32_t, int32_t>> expected{{HP_HEADERITEMRIGHT, HIS_NORMAL},
                                                            {HP_HEADERITEM, HIS_NORMAL},
                                                            {HP_HEADERITEM, HIS_PRESSED},
                                                            {HP_HEADERITEM, HIS_NORMAL}};
    EXPECT_EQ(calls, expected);
    // Captions are drawn over the themed faces; the pressed one one pixel further right and down.
    for (TColumnIndex column = 0; column < 3; ++column)
        EXPECT_GT(CountPixels(bitmap, Inside(column), Rgb(clBlack)), 0) << column;
}

// The system's visual style draws the faces here, no stand-in.
TEST_F(HeaderPaintTest, ThemedFacesLookAsTheVisualStyleDrawsThemPaintAfterPaint)
{
    const HTHEME theme = OpenThemeData(Tree->Handle(), L"HEADER");
    if (!theme) GTEST_SKIP() << "no visual style";
    Tree->DoStateChange({tsUseThemes});
    TVTHeader& header = Tree->Header();
    header.Columns().Add()->SetWidth(30);   // a second face of the pressed column's size, not pressed
    // Without captions the pictures consist of faces alone and can be compared pixel by pixel with
    // what the style draws.
    for (TColumnIndex column = 0; column < header.Columns().Count(); ++column) header.Columns()[column]->SetText(L"");
    // The hover index shows as HIS_HOT in column 2 because hot tracking is on.
    header.SetOptions(header.Options() + TVTHeaderOptions{hoHotTrack});
    header.Columns().SetDownIndex(1);
    header.Columns().SetHoverIndex(2);
    const int32_t states[] = {HIS_NORMAL, HIS_PRESSED, HIS_HOT, HIS_NORMAL};

    const RECT r = Tree->HeaderRect();
    TBitmap expected(r.right, r.bottom, pf32bit);
    HDC dc = expected.Canvas().Handle();
    // The expected picture is built in the order the header uses: the face across the full width
    // first, then each column over it.
    DrawThemeBackground(theme, dc, HP_HEADERITEMRIGHT, HIS_NORMAL, &r, &r);
    for (TColumnIndex column = 0; column < header.Columns().Count(); ++column) {
        int32_t left = 0, right = 0;
        header.Columns()[column]->GetHorizontalBounds(left, right);
        const RECT face{r.left + left, r.top, r.left + right, r.bottom};
        DrawThemeBackground(theme, dc, HP_HEADERITEM, states[column], &face, &face);
    }
    CloseThemeData(theme);
    // GDI may hold drawing calls back in a batch, so they are flushed before the pixels are read.
    GdiFlush();

    // The first paint draws the faces, the next ones copy what it kept; the column sizes change
    // in between, and so do the states.
    for (int32_t paint = 0; paint < 3; ++paint) {
        TBitmap painted;
        PaintHeader(painted);
        int32_t differing = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) differing += PixelAt(painted, x, y) != PixelAt(expected, x, y);
        EXPECT_EQ(differing, 0) << "paint " << paint;
    }
    // The press moves from column 1 to column 3, which is also 30 wide. A kept face looked up by
    // size without its state would show the wrong one here.
    header.Columns().SetDownIndex(3);
    header.Columns().SetHoverIndex(NoColumn);
    TBitmap moved;
    PaintHeader(moved);
    const RECT pressedBefore = Inside(1), pressedNow = Inside(3);
    for (int32_t y = pressedBefore.top; y < pressedBefore.bottom; ++y)
        for (int32_t x = pressedBefore.left; x < pressedBefore.right; ++x) {
            // With column 1 at 100 and column 3 at 190, dx is 90. The two checks below cross over:
            // column 3 must now look as column 1 did when pressed, and column 1 as column 3 did
            // when normal.
            const int32_t dx = pressedNow.left - pressedBefore.left;
            ASSERT_EQ(PixelAt(moved, x + dx, y), PixelAt(expected, x, y)) << x << "," << y;
            ASSERT_EQ(PixelAt(moved, x, y), PixelAt(expected, x + dx, y)) << x << "," << y;
        }
}

// Faces that let their background through are drawn over it each time; opaque ones are copied.
TEST(FaceCacheTest, AFaceLooksAsDrawnDirectlyOverAnyBackground)
{
    struct TCase {
        const wchar_t* ClassName;
        int32_t Part, State, Width, Height;
    };
    // The first two differ in state and width, and the last is an empty face of width 0, which
    // must leave the background as it is.
    const TCase cases[] = {{L"HEADER", HP_HEADERITEM, HIS_NORMAL, 26, 17}, {L"HEADER", HP_HEADERITEM, HIS_HOT, 19, 17},
                           {L"TREEVIEW", TVP_GLYPH, GLPS_CLOSED, 20, 20},    {L"BUTTON", BP_RADIOBUTTON, RBS_CHECKEDNORMAL, 24, 20},
                           {L"HEADER", HP_HEADERITEM, HIS_NORMAL, 0, 17}};
    // One cache serves all the cases and both backgrounds, so a face kept from the first
    // background would bring its stripes along if it were wrongly reused on the second.
    TVTFaceCache cache;
    for (const TCase& c : cases) {
        TVTTheme theme(nullptr, c.ClassName);
        // A class for which the visual style gives no theme is passed over, so the test also runs
        // where styles are off.
        if (!theme) continue;
        // Striped backgrounds that differ between the two pictures, as a real one under a face would.
        for (const COLORREF ground : {0x2040E0u, 0xE0C010u}) {
            // Set in from the corner, and at most 26 by 20 in size, the face leaves a border on
            // all sides of the 40 by 30 bitmap, where drawing outside the rectangle would be
            // noticed.
            const RECT face{5, 3, 5 + c.Width, 3 + c.Height};
            TBitmap direct(40, 30, pf32bit), kept(40, 30, pf32bit);
            for (TBitmap* bitmap : {&direct, &kept})
                for (int32_t y = 0; y < 30; y += 2) {
                    const RECT stripe{0, y, 40, y + 1};
                    // Each stripe has its own colour: row 0 has the ground itself, row 2 the
                    // ground with 0x060A0E flipped in. A background shifted by a few rows would
                    // therefore not match.
                    TGdiHandle<HBRUSH> brush(CreateSolidBrush(ground ^ static_cast<COLORREF>(y * 0x030507)));
                    FillRect(bitmap->Canvas().Handle(), &stripe, brush.get());
                }
            theme.DrawBackground(direct.Canvas().Handle(), c.Part, c.State, face);
            cache.Draw(theme, kept.Canvas().Handle(), c.Part, c.State, face);
            GdiFlush();
            // The whole bitmap is compared, not just the face, so the surroundings must be
            // untouched too.
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    ASSERT_EQ(PixelAt(kept, x, y), PixelAt(direct, x, y)) << c.Part << "/" << c.State << " at " << x << "," << y;
        }
    }
}

} // namespace
