// The tree's frame: border styles with and without the three-dimensional look, bevels and the
// border band painted in the non-client area, scaling to another resolution, new system colours
// and the standard edit actions.
#include "TreeTestSupport.h"

#include "ActnList.h"
#include "VTResources.h"

namespace {

// Makes members of the base tree reachable for the tests and lets them put the tree into the
// loading state and out of it again.
class TBorderTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::GetBorderDimensions;
    using TBaseVirtualTree::PaintNonClientBorder;

    void SetLoading(bool value) { value ? IncludeState(csLoading) : ExcludeState(csLoading); }
};

// A pixel still in Sentinel was not painted, one in Band belongs to the border band, and any other
// colour inside the frame counts as bevel. Both are pure colours so that they stand apart from the
// greys of a bevel.
constexpr TColor Sentinel = RGB(0, 255, 0);
constexpr TColor Band = RGB(255, 0, 0);

// A tree of 300 by 200 pixels without scroll bars, so that only the frame takes space from the
// client area and every expected position follows from the edge, the bevels and the band.
class BorderTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TBorderTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->ScrollBarOptions().SetScrollBars(ssNone);
        Tree->Colors().SetColor(TVTColors::ciBorderColor, Band);
        Tree->HandleNeeded();
    }

    // The handle is asked for at each call because a change of style can replace the window.
    DWORD Style() { return static_cast<DWORD>(GetWindowLongA(Tree->Handle(), GWL_STYLE)); }
    DWORD ExStyle() { return static_cast<DWORD>(GetWindowLongA(Tree->Handle(), GWL_EXSTYLE)); }

    // The tree's whole window as PaintNonClientBorder leaves it on a bitmap filled with Sentinel.
    void PaintBorder(TBitmap& bitmap)
    {
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(Tree->Width(), Tree->Height());
        bitmap.Canvas().Brush().SetColor(Sentinel);
        bitmap.Canvas().FillRect(RECT{0, 0, Tree->Width(), Tree->Height()});
        // Painting may change the clipping or the origin of the device context; both are put back
        // before the pixels are read.
        const int saved = SaveDC(bitmap.Canvas().Handle());
        Tree->PaintNonClientBorder(bitmap.Canvas().Handle());
        RestoreDC(bitmap.Canvas().Handle(), saved);
    }

    // Each bevel is one pixel wide here, so the inset of a side is the number of its bevels plus
    // the border width.
    void SetBevels(TBevelKind kind, TBevelCut inner, TBevelCut outer, TBevelEdges edges, int32_t borderWidth)
    {
        Tree->SetBevelKind(kind);
        Tree->SetBevelInner(inner);
        Tree->SetBevelOuter(outer);
        Tree->SetBevelEdges(edges);
        Tree->SetBevelWidth(1);
        Tree->SetBorderWidth(borderWidth);
    }

    TBorderTree* Tree = nullptr;
};

TEST_F(BorderTest, TheSingleBorderIsAClientEdgeOrAFlatLineByCtl3D)
{
    // Dimension is the change of size on each side and thus negative or 0. It is added twice to
    // the width of 300: with an edge of 2 pixels the client area is 296 wide.
    struct Case {
        TBorderStyle Border;
        bool Ctl3D;
        bool ClientEdge, FlatBorder;
        int32_t Dimension;
    };
    const int32_t edge = GetSystemMetrics(SM_CXEDGE);
    // One Dimension serves for both directions, which needs edges of equal width and height.
    ASSERT_EQ(edge, GetSystemMetrics(SM_CYEDGE));
    const Case cases[] = {
        {bsSingle, true, true, false, -edge},
        {bsSingle, false, false, true, -1},
        {bsNone, false, false, false, 0},
        {bsNone, true, false, false, 0},
    };
    // All cases run on the same tree, so each sets both properties and depends on nothing the one
    // before left.
    for (const Case& k : cases) {
        Tree->SetBorderStyle(k.Border);
        Tree->SetCtl3D(k.Ctl3D);
        EXPECT_EQ((ExStyle() & WS_EX_CLIENTEDGE) != 0, k.ClientEdge) << k.Ctl3D;
        EXPECT_EQ((Style() & WS_BORDER) != 0, k.FlatBorder) << k.Ctl3D;
        const SIZE border = Tree->GetBorderDimensions();
        EXPECT_EQ(border.cx, k.Dimension);
        EXPECT_EQ(border.cy, k.Dimension);
        EXPECT_EQ(Tree->ClientWidth(), 300 + 2 * k.Dimension);
    }
}

TEST_F(BorderTest, ACtl3DChangeRecreatesTheWindowOnlyForTheSingleBorder)
{
    HWND before = Tree->Handle();
    Form->SetCtl3D(false);   // the tree follows its parent
    EXPECT_FALSE(Tree->Ctl3D());
    EXPECT_NE(Tree->Handle(), before);
    // The old handle is dead, so code that keeps one across such a change must fetch it anew.
    EXPECT_FALSE(IsWindow(before));
    EXPECT_TRUE(Style() & WS_BORDER);

    Tree->SetBorderStyle(bsNone);
    // Taken again because the change of border style may itself have replaced the window. Without
    // a border the look has no effect on the window styles, so the handle then stays.
    before = Tree->Handle();
    Tree->SetCtl3D(true);
    EXPECT_EQ(Tree->Handle(), before);
}

TEST_F(BorderTest, BevelsAndTheBorderBandInsetTheClientAreaAndTheHeader)
{
    const int32_t edge = GetSystemMetrics(SM_CXEDGE);
    SetBevels(bkTile, bvNone, bvRaised, {beLeft}, 2);
    // On the left one pixel of bevel and two of band, on the right the band alone. With an edge of
    // 2 that is 300 - 4 - 3 - 2 = 291, and the height is 200 - 4 - 2 - 2 = 192.
    EXPECT_EQ(Tree->ClientWidth(), 300 - 2 * edge - 3 - 2);
    EXPECT_EQ(Tree->ClientHeight(), 200 - 2 * edge - 2 - 2);

    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
    const RECT header = Tree->HeaderRect();
    // The header lies outside the client area, in coordinates of the whole window. It is inset by
    // 3 at both ends, while its top has only the edge and the band above it.
    EXPECT_EQ(header.left, edge + 3);
    EXPECT_EQ(header.right, 300 - edge - 3);
    EXPECT_EQ(header.top, edge + 2);
    EXPECT_EQ(header.bottom - header.top, Tree->Header().Height());
    // The 4 is the band above and below; the header takes its height from the client area as well.
    EXPECT_EQ(Tree->ClientHeight(), 200 - 2 * edge - 4 - Tree->Header().Height());
}

TEST_F(BorderTest, PaintsBevelsThenTheBandInsideTheWindowBorder)
{
    const int32_t e = GetSystemMetrics(SM_CXEDGE);
    ASSERT_EQ(e, GetSystemMetrics(SM_CYEDGE));
    TBitmap bitmap;
    // Two bevels of one pixel each around a band of three on every side.
    SetBevels(bkTile, bvLowered, bvRaised, {beLeft, beTop, beRight, beBottom}, 3);
    PaintBorder(bitmap);
    // Bevel colours come from the system and are not known here, so the test asks only that the
    // pixel is neither untouched nor band.
    const auto isBevel = [&](int32_t x, int32_t y) {
        const TColor c = PixelAt(bitmap, x, y);
        return c != Sentinel && c != Band;
    };
    // With an edge of 2 the bevels lie at 2 and 3, the band at 4 to 6, and the client area starts
    // at 7. The far sides mirror this from the last pixels, 299 and 199. Rows and columns near the
    // middle keep clear of the corners.
    for (int32_t i : {e, e + 1}) {
        EXPECT_TRUE(isBevel(i, 100)) << i;
        EXPECT_TRUE(isBevel(150, i)) << i;
        EXPECT_TRUE(isBevel(299 - i, 100)) << i;
        EXPECT_TRUE(isBevel(150, 199 - i)) << i;
    }
    // The first and the last pixel of the band are enough to show where it begins and ends.
    for (int32_t i : {e + 2, e + 4}) {
        EXPECT_EQ(PixelAt(bitmap, i, 100), Band) << i;
        EXPECT_EQ(PixelAt(bitmap, 150, i), Band) << i;
        EXPECT_EQ(PixelAt(bitmap, 299 - i, 100), Band) << i;
        EXPECT_EQ(PixelAt(bitmap, 150, 199 - i), Band) << i;
    }
    EXPECT_EQ(PixelAt(bitmap, e - 1, 100), Sentinel);   // the client edge is the system's
    EXPECT_EQ(PixelAt(bitmap, e + 5, 100), Sentinel);   // the client area is not touched
    EXPECT_EQ(PixelAt(bitmap, 150, 100), Sentinel);

    // One bevel on the left only: the band starts right at the window border elsewhere.
    SetBevels(bkTile, bvNone, bvRaised, {beLeft}, 2);
    PaintBorder(bitmap);
    EXPECT_TRUE(isBevel(e, 100));
    // Behind the single bevel the band covers e + 1 and e + 2, so e + 3 is already client area.
    EXPECT_EQ(PixelAt(bitmap, e + 1, 100), Band);
    EXPECT_EQ(PixelAt(bitmap, e + 3, 100), Sentinel);
    EXPECT_EQ(PixelAt(bitmap, 150, e), Band);
    EXPECT_EQ(PixelAt(bitmap, 150, e + 2), Sentinel);
    EXPECT_EQ(PixelAt(bitmap, 299 - e, 100), Band);
}

TEST_F(BorderTest, WithoutCtl3DTheBevelIsMonochromeInsideTheFlatBorder)
{
    Tree->SetCtl3D(false);
    SetBevels(bkFlat, bvNone, bvLowered, {beLeft, beTop, beRight, beBottom}, 1);
    TBitmap bitmap;
    PaintBorder(bitmap);
    const TColor frame = static_cast<TColor>(GetSysColor(COLOR_WINDOWFRAME));
    // The flat border takes pixel 0, the bevel pixel 1 and the band pixel 2, which leaves the
    // client area starting at 3.
    EXPECT_EQ(PixelAt(bitmap, 1, 100), frame);
    EXPECT_EQ(PixelAt(bitmap, 150, 1), frame);
    EXPECT_EQ(PixelAt(bitmap, 2, 100), Band);
    EXPECT_EQ(PixelAt(bitmap, 3, 100), Sentinel);
}

TEST_F(BorderTest, NoBevelAndNoBandPaintsNothing)
{
    // Both cuts are set, but the kind bkNone turns the bevels off, and a width of 0 leaves no
    // band.
    SetBevels(bkNone, bvLowered, bvRaised, {beLeft, beTop, beRight, beBottom}, 0);
    TBitmap bitmap;
    PaintBorder(bitmap);
    EXPECT_EQ(CountPixels(bitmap, RECT{0, 0, 300, 200}, Sentinel), 300 * 200);
}

TEST_F(BorderTest, TheWindowPaintsItsBandWithTheNonClientArea)
{
    const int32_t e = GetSystemMetrics(SM_CXEDGE);
    SetBevels(bkNone, bvNone, bvNone, {}, 4);
    Application->ProcessMessages();
    // RDW_FRAME has the non-client area painted too, and RDW_UPDATENOW has it done before the
    // pixels are read.
    RedrawWindow(Tree->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    // A window's own device context includes the frame, so positions count from the outer corner.
    // The band of 4 covers e to e + 3; the second read takes its last pixel.
    HDC dc = GetWindowDC(Tree->Handle());
    const TColor left = static_cast<TColor>(GetPixel(dc, e + 1, 100));
    const TColor top = static_cast<TColor>(GetPixel(dc, 150, e + 3));
    ReleaseDC(Tree->Handle(), dc);
    EXPECT_EQ(left, Band);
    EXPECT_EQ(top, Band);
}

TEST_F(BorderTest, AnAutoSizedLastColumnLeavesItsRightEdgeToTheBevel)
{
    // Themed headers are drawn by the system's theme; without it the column shows a plain face
    // with edges that can be compared.
    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() - TVTPaintOptions{toThemeAware});
    TVTHeader& header = Tree->Header();
    header.SetStyle(hsFlatButtons);
    header.Columns().Add()->SetWidth(100);
    header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible, hoAutoResize});
    // The column's right edge against its face.
    const auto edgeIsFace = [&] {
        // Paints the header into a bitmap and compares the last pixel of the column with one nine
        // pixels further in. They are equal when no edge is drawn on the right. The header
        // rectangle is read at each call because bevels move it.
        const RECT r = Tree->HeaderRect();
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(r.right, r.bottom);
        header.Columns().PaintHeader(bitmap.Canvas().Handle(), r, 0);
        int32_t left = 0, right = 0;
        header.Columns()[0]->GetHorizontalBounds(left, right);
        const int32_t y = (r.top + r.bottom) / 2;
        return PixelAt(bitmap, r.left + right - 1, y) == PixelAt(bitmap, r.left + right - 10, y);
    };
    EXPECT_FALSE(edgeIsFace());
    SetBevels(bkTile, bvNone, bvRaised, {beLeft, beTop, beRight, beBottom}, 0);
    EXPECT_TRUE(edgeIsFace());
}

TEST_F(BorderTest, ResizingTheWindowReappliesTheFixedAreaConstraints)
{
    TVTHeader& header = Tree->Header();
    TVirtualTreeColumn* fixed = header.Columns().Add();
    fixed->SetWidth(200);
    fixed->SetOptions(fixed->Options() + TVTColumnOptions{coFixed});
    header.Columns().Add()->SetWidth(100);
    header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible});
    header.FixedAreaConstraints().SetMaxWidthPercent(50);
    // With an edge of 2 the client width is 296, which cuts the column from 200 to 148. At a
    // window width of 200 it is 196, and the limit must be worked out again, to 98.
    EXPECT_EQ(fixed->Width(), Tree->ClientWidth() / 2);
    Tree->SetWidth(200);
    EXPECT_EQ(fixed->Width(), Tree->ClientWidth() / 2);
}

TEST_F(BorderTest, AutoChangeScaleScalesTheDefaultRowHeightAndTheHeader)
{
    Tree->SetRootNodeCount(3);
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoChangeScale});
    Tree->Header().Font().SetSize(8);
    // The factor is 1.25: a row height of 18 gives 22.5 and is rounded to 23, a font size of 8
    // gives 10, and a width of 300 gives 375.
    Form->ScaleBy(120, 96);
    EXPECT_EQ(Tree->DefaultNodeHeight(), 23u);
    EXPECT_EQ(Tree->Header().Font().Size(), 10);
    EXPECT_EQ(Tree->Width(), 375);
    // Rows that exist keep their heights.
    EXPECT_EQ(Tree->GetNodeHeight(Tree->GetFirstNode()), 18u);

    // A factor of 1 must leave the height as it is.
    Form->ScaleBy(96, 96);
    EXPECT_EQ(Tree->DefaultNodeHeight(), 23u);
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() - TVTAutoOptions{toAutoChangeScale});
    // With the option off the window still shrinks from 375 back to 300, but the row height is
    // left alone.
    Form->ScaleBy(96, 120);
    EXPECT_EQ(Tree->DefaultNodeHeight(), 23u);
    EXPECT_EQ(Tree->Width(), 300);
}

TEST_F(BorderTest, WhileLoadingOnlyAStoredRowHeightIsScaled)
{
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoChangeScale});
    // Takes tsNeedScale away first, so that the check below shows that setting the row height
    // brings it back.
    Tree->DoStateChange({}, {tsNeedScale});
    Tree->SetLoading(true);
    Form->ScaleBy(120, 96);
    EXPECT_EQ(Tree->DefaultNodeHeight(), 18u);
    Tree->SetDefaultNodeHeight(20);   // as a form description stores it
    EXPECT_TRUE(Tree->States().Contains(tsNeedScale));
    Form->ScaleBy(120, 96);
    // 20 × 1.25 = 25. The scaling before had left the default of 18 alone, as no height had been
    // set by then.
    EXPECT_EQ(Tree->DefaultNodeHeight(), 25u);
    Tree->SetLoading(false);
}

TEST_F(BorderTest, AssignCopiesTheFrame)
{
    // The values differ from one another, so a property copied from the wrong source would show.
    SetBevels(bkSoft, bvRaised, bvLowered, {beTop, beRight}, 5);
    Tree->SetBevelWidth(2);
    Tree->SetCtl3D(false);
    auto* copy = new TBorderTree(Form);
    copy->Assign(Tree);
    EXPECT_EQ(copy->BevelKind(), bkSoft);
    EXPECT_EQ(copy->BevelInner(), bvRaised);
    EXPECT_EQ(copy->BevelOuter(), bvLowered);
    EXPECT_EQ(copy->BevelEdges(), (TBevelEdges{beTop, beRight}));
    EXPECT_EQ(copy->BevelWidth(), 2);
    EXPECT_EQ(copy->BorderWidth(), 5);
    EXPECT_FALSE(copy->Ctl3D());
    // The source had its look set directly, which cuts the tie to its parent. The copy must take
    // that over too, or a parent could change its look.
    EXPECT_FALSE(copy->ParentCtl3D());
}

TEST_F(BorderTest, SystemColoursReloadTheMappedCheckImagesButNotTheXPOnes)
{
    ASSERT_NE(CheckImagesLight, nullptr);
    const int32_t light = CheckImagesLight->Count(), xp = CheckImagesXP->Count();
    // The emptied lists show what the message reloads: a list that stays at 0 was not touched.
    CheckImagesLight->Clear();
    UtilityImageList->Clear();
    CheckImagesXP->Clear();
    SendMessageA(Form->Handle(), WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(CheckImagesLight->Count(), light);
    EXPECT_GT(UtilityImageList->Count(), 0);
    EXPECT_EQ(CheckImagesXP->Count(), 0);
    // The image lists are shared by all trees, so the one that was not reloaded is filled again
    // for the tests that follow.
    LoadImageStrip(*CheckImagesXP, "VT_XP", false);
    EXPECT_EQ(CheckImagesXP->Count(), xp);
}

// Adds four top rows and multiple selection, without which selecting all could not reach a count
// of 4.
class ActionTest : public BorderTest {
protected:
    void SetUp() override
    {
        BorderTest::SetUp();
        Tree->TreeOptions().SetSelectionOptions({toMultiSelect});
        Tree->SetRootNodeCount(4);
    }
};

TEST_F(ActionTest, SelectAllAndDeleteAreHandedToTheFocusedTree)
{
    // The actions name no target, so they reach the tree only as the control with the focus.
    Tree->SetFocus();
    TEditSelectAll selectAll;
    EXPECT_TRUE(selectAll.Execute());
    EXPECT_EQ(Tree->SelectedCount(), 4);
    TEditDelete del;
    EXPECT_TRUE(del.Execute());
    // Deleting acts on the selection, which holds all four rows by then, so none is left.
    EXPECT_EQ(Tree->RootNodeCount(), 0u);
    EXPECT_CONSISTENT(*Tree);
}

// The actions are given to the tree directly, so the focus plays no part. Selecting all changes no
// content and still works; cut, paste and delete are refused, and so is an action of no known
// kind.
TEST_F(ActionTest, AReadOnlyTreeRefusesTheActionsThatChangeIt)
{
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    TEditSelectAll selectAll;
    TEditCut cut;
    TEditPaste paste;
    TEditDelete del;
    TAction other;
    EXPECT_TRUE(Tree->ExecuteAction(&selectAll));
    EXPECT_EQ(Tree->SelectedCount(), 4);
    EXPECT_FALSE(Tree->ExecuteAction(&cut));
    EXPECT_FALSE(Tree->ExecuteAction(&paste));
    EXPECT_FALSE(Tree->ExecuteAction(&del));
    EXPECT_FALSE(Tree->ExecuteAction(&other));
    EXPECT_EQ(Tree->RootNodeCount(), 4u);
}

} // namespace
