// The drag image on the real screen: the picture blended over what it covers, moves that put back
// exactly what they uncover, the image of a tree's selection, and the end of a tree's drag with
// the class library's events and the button-up it owes.
#include "TreeTestSupport.h"

#include "VTPaintHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Opens the picture's bitmaps to the pixel checks.
class TTestDragImage : public TVTDragImage {
public:
    using TVTDragImage::TVTDragImage;
    TBitmap* Picture() const { return FDragImage.get(); }
};

// A rectangle's edges, comparable and printable.
std::array<LONG, 4> Edges(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Points at the four bytes of one pixel, in the order blue, green, red, alpha. The step of 4 holds
// only for a pf32bit bitmap, and x and y are not checked, so callers stay inside the bitmap's
// size.
uint8_t* Pixel(TBitmap& bitmap, int32_t x, int32_t y)
{
    return static_cast<uint8_t*>(bitmap.ScanLine(y)) + 4 * x;
}

// What the screen shows in r, as a 32-bit bitmap.
void CaptureScreen(const RECT& r, TBitmap& into)
{
    into.SetPixelFormat(pf32bit);
    into.SetSize(r.right - r.left, r.bottom - r.top);
    TScreenDC screen;
    BitBlt(into.Canvas().Handle(), 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
}

// A picture of one colour.
void Fill(TBitmap& bitmap, int32_t width, int32_t height, COLORREF colour)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    bitmap.Canvas().Brush().SetColor(static_cast<TColor>(colour));
    bitmap.Canvas().FillRect(RECT{0, 0, width, height});
}

// One blue, green or red channel after the final blend.
uint8_t Blend(uint8_t picture, uint8_t background, uint32_t alpha, int32_t bias = 0)
{
    // alpha counts in 256ths. The sum is unsigned and divided first; the bias joins after the
    // cast, so it can take the value below zero for the clamp to catch. Picture 200 over 255 with
    // alpha 255 and bias -50 gives 51255 / 256 = 200, then 150; picture 10 gives 2805 / 256 = 10,
    // then -40, clamped to 0.
    const auto v = static_cast<int32_t>((picture * alpha + background * (256 - alpha)) / 256) + bias;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A form whose client area the tests paint with a pattern straight on the screen; nothing
// repaints it while no messages are dispatched.
class DragImageTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Origin = Form->ClientToScreen(POINT{0, 0});
        Area = RECT{Origin.x, Origin.y, Origin.x + 300, Origin.y + 200};
    }
    void PaintPattern()
    {
        // Cells of 4 by 4 pixels whose neighbours differ: one cell to the right adds 28 to red and
        // 4 to blue, one cell down adds 20 to green and 4 to blue, each modulo 256. Background put
        // back out of place therefore shows along the cell edges.
        TScreenDC screen;
        for (int32_t y = 0; y < 200; y += 4)
            for (int32_t x = 0; x < 300; x += 4) {
                TGdiHandle<HBRUSH> brush(CreateSolidBrush(RGB(x * 7 % 256, y * 5 % 256, (x + y) % 256)));
                const RECT cell{Area.left + x, Area.top + y, Area.left + x + 4, Area.top + y + 4};
                FillRect(screen, &cell, brush.get());
            }
        // The reference is read back from the screen, not computed, so a colour the display rounds
        // is rounded the same way here and in later captures.
        CaptureScreen(Area, Reference);
    }
    POINT At(int32_t x, int32_t y) const { return POINT{Origin.x + x, Origin.y + y}; }
    // Every pixel of the area: the reference blended with colour inside the image, the reference
    // itself elsewhere.
    void ExpectScreen(const RECT& image, COLORREF colour, uint32_t alpha, const std::string& step)
    {
        TBitmap now;
        CaptureScreen(Area, now);
        const uint8_t picture[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
        // Counts channels, not pixels, and is checked once after the loops, so a bad step gives
        // one failure with its name instead of up to 180000.
        int32_t wrong = 0;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                const uint8_t* shown = Pixel(now, x, y);
                const uint8_t* under = Pixel(Reference, x, y);
                // PtInRect leaves out the right and bottom edges and finds nothing in an empty
                // rectangle. Passing RECT{} thus demands the bare reference everywhere, and the
                // colour and alpha passed with it have no effect.
                const bool inside = PtInRect(&image, At(x, y));
                for (int c = 0; c < 3; ++c)
                    if (shown[c] != (inside ? Blend(picture[c], under[c], alpha) : under[c])) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << step;
    }

    // Drag images belong to trees; the first tree sets up what they share (the blender).
    TTestTree Owner;
    POINT Origin{};
    RECT Area{};
    TBitmap Reference;
};

TEST_F(DragImageTest, PictureIsBlendedOverTheScreenAsItsSettingsSay)
{
    constexpr COLORREF Colour = RGB(200, 40, 10), Key = RGB(1, 2, 3);
    TBitmap image;
    Fill(image, 40, 20, Colour);
    // A single pixel in the key colour, 10 pixels right of the middle. Without a colour key it is
    // blended with its own colour as the source; with the key it must stay clear.
    SetPixel(image.Canvas().Handle(), 30, 10, Key);
    struct Case {
        uint8_t transparency;
        bool fade;
        TColor colorKey;
        int8_t preBias, postBias;
    };
    const Case cases[] = {
        {140, false, clNone, 0, 0},    // constant alpha
        {140, false, clNone, -50, 0},  // darkened when taken
        {200, true, clNone, 0, 0},     // radial alpha scaled by the transparency
        {255, false, static_cast<TColor>(Key), 0, 20},   // keyed: master alpha, brightened at the end
    };
    // Painted once for all cases: each one ends by checking that the pattern is back, so the next
    // starts from the same background.
    PaintPattern();
    const POINT topLeft = At(100, 60);
    for (const Case& c : cases) {
        TTestDragImage dragImage(&Owner);
        dragImage.SetTransparency(c.transparency);
        dragImage.SetFade(c.fade);
        dragImage.SetColorKey(c.colorKey);
        dragImage.SetPreBlendBias(c.preBias);
        dragImage.SetPostBlendBias(c.postBias);
        dragImage.PrepareDrag(image, topLeft, At(120, 70), nullptr);
        EXPECT_FALSE(dragImage.Visible());
        dragImage.ShowDragImage();
        ASSERT_TRUE(dragImage.Visible());
        TBitmap& picture = *dragImage.Picture();
        // Opaque in the middle, e^-4 of that at half the larger side.
        EXPECT_EQ(Pixel(picture, 20, 10)[3], 255);
        // The alpha falls by e^-4 over 20 pixels, half of the larger side 40, so 255 * e^-4 = 4.67
        // is rounded to 5 at the left edge. At x = 30, halfway out, 255 * e^-2 = 34.51 is rounded
        // to 35, unless the key clears the pixel to 0.
        EXPECT_EQ(Pixel(picture, 0, 10)[3], 5);
        EXPECT_EQ(Pixel(picture, 30, 10)[3], c.colorKey == clNone ? 35 : 0);
        TBitmap shown;
        CaptureScreen(RECT{topLeft.x, topLeft.y, topLeft.x + 40, topLeft.y + 20}, shown);
        const bool master = c.fade || c.colorKey != clNone;
        for (const POINT p : {POINT{20, 10}, POINT{5, 3}, POINT{30, 10}, POINT{39, 19}}) {
            const uint8_t* source = Pixel(image, p.x, p.y);
            const uint8_t* under = Pixel(Reference, 100 + p.x, 60 + p.y);
            // With fade or a colour key the picture's own alpha is scaled by the transparency: 255
            // * 200 / 256 gives 199 in the middle of the faded case. The keyed pixel has 0, so
            // there the background shows, with only the final bias of 20 added.
            const uint32_t alpha = master ? Pixel(picture, p.x, p.y)[3] * c.transparency / 256u : c.transparency;
            for (int ch = 0; ch < 3; ++ch) {
                // Darkened over a new bitmap, which is white.
                const uint8_t taken = c.preBias == 0 ? source[ch] : Blend(source[ch], 255, 255, c.preBias);
                EXPECT_EQ(Pixel(shown, p.x, p.y)[ch], Blend(taken, under[ch], alpha, c.postBias))
                    << "transparency " << int(c.transparency) << " at " << p.x << "," << p.y << " channel " << ch
                    << " under " << int(under[ch]) << " taken " << int(taken) << " alpha " << alpha;
            }
        }
        dragImage.EndDrag();
        EXPECT_TRUE(dragImage.Picture() == nullptr);
        ExpectScreen(RECT{}, Colour, 0, "after the end");
    }
}

TEST_F(DragImageTest, MovesPutBackWhatTheyUncoverAndTakeWhatTheyCover)
{
    constexpr COLORREF Colour = RGB(20, 220, 120);
    TBitmap image;
    Fill(image, 40, 30, Colour);
    PaintPattern();
    TVTDragImage dragImage(&Owner);
    dragImage.SetTransparency(100);
    POINT mouse = At(100, 100);
    // The mouse holds the picture at its middle, 20 right and 15 down. The moves below keep all of
    // it inside the 300 by 200 area, where ExpectScreen looks: its right edge gets to 178 and its
    // bottom to 159.
    dragImage.PrepareDrag(image, At(80, 85), mouse, nullptr);
    dragImage.ShowDragImage();
    ExpectScreen(dragImage.GetDragImageRect(), Colour, 100, "shown");
    // Every direction by a little, then by more than the picture's size, then a forced repaint.
    const struct {
        int32_t dx, dy;
        bool force;
    } moves[] = {{5, 0, false},  {0, 4, false},  {-7, 0, false}, {0, -3, false}, {6, 5, false},
                 {-4, 6, false}, {3, -8, false}, {-5, -5, false}, {60, 0, false}, {-10, 45, false},
                 {0, 0, true}};
    // Each move starts where the last one ended, and the whole area is compared every time, so
    // pixels left behind by an earlier move are counted too.
    for (const auto& m : moves) {
        mouse = POINT{mouse.x + m.dx, mouse.y + m.dy};
        const RECT before = dragImage.GetDragImageRect();
        EXPECT_TRUE(dragImage.DragTo(mouse, m.force));
        RECT expected = before;
        OffsetRect(&expected, m.dx, m.dy);
        EXPECT_EQ(Edges(dragImage.GetDragImageRect()), Edges(expected));
        ExpectScreen(dragImage.GetDragImageRect(), Colour, 100,
                     "after a move by " + std::to_string(m.dx) + "," + std::to_string(m.dy));
    }
    EXPECT_FALSE(dragImage.DragTo(mouse, false)) << "no move";
    dragImage.HideDragImage();
    ExpectScreen(RECT{}, Colour, 0, "hidden");
    EXPECT_TRUE(dragImage.DragTo(POINT{mouse.x + 9, mouse.y}, false)) << "a hidden image keeps the position";
    dragImage.ShowDragImage();
    RECT r = dragImage.GetDragImageRect();
    // The moves add up to 48, so the picture shows at 128 within the form. The 9 pixels of the
    // move made while hidden are missing from that sum, although DragTo answered true for it.
    EXPECT_EQ(r.left, At(80, 85).x + 5 - 7 + 6 - 4 + 3 - 5 + 60 - 10) << "the hidden move did not shift the picture";
    dragImage.EndDrag();
    ExpectScreen(RECT{}, Colour, 0, "ended");
}

TEST_F(DragImageTest, RestrictedMovesStatesAndAMissingBlender)
{
    TBitmap image;
    Fill(image, 20, 20, RGB(0, 0, 255));
    TVTDragImage dragImage(&Owner);
    dragImage.EndDrag();
    EXPECT_TRUE(dragImage.States().Empty()) << "ending an image never prepared";

    dragImage.SetMoveRestriction(dmrHorizontalOnly);
    dragImage.PrepareDrag(image, At(50, 50), At(60, 60), nullptr);
    EXPECT_EQ(dragImage.States(), (TVTDragImageStates{disHidden, disInDrag, disPrepared}));
    EXPECT_FALSE(dragImage.WillMove(At(80, 60))) << "not on the screen yet";
    dragImage.ShowDragImage();
    EXPECT_FALSE(dragImage.WillMove(At(60, 90)));
    EXPECT_FALSE(dragImage.DragTo(At(60, 90), false));
    // WillMove asks and DragTo acts, and both must agree. The mouse goes 10 right and 30 down from
    // the start, but only the 10 counts: the left edge goes from 50 to 60 and the top stays at 50.
    EXPECT_TRUE(dragImage.WillMove(At(70, 90)));
    EXPECT_TRUE(dragImage.DragTo(At(70, 90), false));
    const RECT moved = dragImage.GetDragImageRect();
    EXPECT_EQ(moved.left, At(60, 50).x);
    EXPECT_EQ(moved.top, At(60, 50).y) << "only horizontal moves";
    dragImage.EndDrag();
    EXPECT_EQ(Edges(dragImage.GetDragImageRect()), Edges(RECT{}));

    // Without the blender nothing is taken and nothing can show.
    const bool mmx = ProcessorHasMMX;
    // A global flag, saved above and put back on the last line because later tests blend too. The
    // checks in between are EXPECT, not ASSERT, which would leave the test before the flag is
    // restored.
    ProcessorHasMMX = false;
    dragImage.PrepareDrag(image, At(50, 50), At(60, 60), nullptr);
    dragImage.ShowDragImage();
    EXPECT_FALSE(dragImage.Visible());
    EXPECT_TRUE(dragImage.DragTo(At(90, 60), true));
    dragImage.EndDrag();
    ProcessorHasMMX = mmx;
}

// --- The tree's drag image and the end of its drags ----------------------------------------------------

class TDragImageTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::DoStateChange;
    using TBaseVirtualTree::DragCanceled;
    using TBaseVirtualTree::UpdateWindowAndDragImage;
    using TBaseVirtualTree::BeginDrag;
    TVTDragImage& Image() { return *FDragImage; }
    // The system's drag loop is left out: what the drag looks like inside it is kept.
    void StartOleDragDrop(DWORD, IDataObject*, DWORD&) override
    {
        // BeginDrag clears these states before it returns, so the test can see them only through
        // copies taken here. Returning at once lets BeginDrag go on as after a finished system
        // loop.
        StatesInLoop = States();
        ImageStatesInLoop = FDragImage->States();
    }
    TVirtualTreeStates StatesInLoop;
    TVTDragImageStates ImageStatesInLoop;
    std::vector<std::pair<UINT, LPARAM>> ButtonUps;

protected:
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_LBUTTONUP || m.Msg == WM_MBUTTONUP || m.Msg == WM_RBUTTONUP)
            ButtonUps.push_back({m.Msg, m.LParam});
        TTestTree::WndProc(m);
    }
};

class TreeDragImageTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TDragImageTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
        Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = L"A node with some text";
        };
        Tree->SetRootNodeCount(8);
        Application->ProcessMessages();
    }
    // What the screen shows of the tree's client area now, without repainting it.
    void CaptureTreeScreen(TBitmap& into)
    {
        const POINT corner = Tree->ClientToScreen(POINT{0, 0});
        const RECT client = Tree->ClientRect();
        CaptureScreen(RECT{corner.x, corner.y, corner.x + client.right, corner.y + client.bottom}, into);
    }
    static bool SamePixel(TBitmap& a, TBitmap& b, int32_t x, int32_t y)
    {
        return std::equal(Pixel(a, x, y), Pixel(a, x, y) + 3, Pixel(b, x, y));
    }
    TDragImageTree* Tree = nullptr;
};

TEST_F(TreeDragImageTest, SelectedRowsShowAndTheRestOfTheTreeStaysClear)
{
    PVirtualNode second = Tree->Root()->FirstChild->NextSibling;
    Tree->SetSelected(second, true);
    TBitmap before;
    CaptureClient(*Tree, before);
    EXPECT_EQ(Tree->Image().Transparency(), 200);
    EXPECT_TRUE(Tree->Image().Fade());
    const POINT hotSpot{50, 27};
    Tree->PrepareDragImage(hotSpot, nullptr);
    Tree->Image().ShowDragImage();
    ASSERT_TRUE(Tree->Image().Visible());
    // DragWidth by DragHeight around the hot spot, cut at the tree's top-left corner.
    const RECT image = Tree->Image().GetDragImageRect();
    const POINT corner = Tree->ClientToScreen(POINT{0, 0});
    // The image reaches half of DragWidth and DragHeight to each side. From the hot spot at 50,27
    // that is 50 - 100 = -50 and 27 - 175 = -148, both cut to 0, and 50 + 100 = 150 and 27 + 175 =
    // 202, which is left uncut although the tree is only 200 high.
    EXPECT_EQ(Edges(image), Edges(RECT{corner.x, corner.y, corner.x + 150, corner.y + 27 + 175}));
    EXPECT_EQ(Tree->Image().ColorKey(), Tree->Color());
    // Three rows down the picture of the selected row lies over rows that look different.
    const int32_t rowHeight = static_cast<int32_t>(Tree->DefaultNodeHeight());
    Tree->Image().DragTo(Tree->ClientToScreen(POINT{hotSpot.x, hotSpot.y + 3 * rowHeight}), false);
    TBitmap shown;
    CaptureTreeScreen(shown);
    int32_t changed = 0, clear = 0;
    for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x) {
            const bool same = SamePixel(shown, before, x, y);
            // The selected row is the second, index 1, and has been dragged down by three rows, so
            // it lies at index 4. Only the left 150 pixels are under the picture.
            const bool selectedRow = y >= 4 * rowHeight && y < 5 * rowHeight && x < 150;
            if (selectedRow && !same) ++changed;
            if (!selectedRow && !same) ++clear;
        }
    EXPECT_GT(changed, 20) << "the selected row shows over the tree";
    EXPECT_EQ(clear, 0) << "the tree's own colour is transparent";
    Tree->Image().EndDrag();
}

TEST_F(TreeDragImageTest, ARepaintUnderThePictureBecomesItsBackground)
{
    Tree->SetSelected(Tree->Root()->FirstChild, true);
    Tree->PrepareDragImage(POINT{60, 10}, nullptr);
    Tree->Image().ShowDragImage();
    ASSERT_TRUE(Tree->Image().Visible());
    // The selection moves under the picture; the tree repaints around it and into its background.
    Tree->ClearSelection();
    Tree->SetSelected(Tree->Root()->LastChild, true);
    // Drops the paint requests from the selection change, so that the update below is the work of
    // UpdateWindowAndDragImage and not of an ordinary paint message.
    ValidateRect(Tree->Handle(), nullptr);
    Tree->UpdateWindowAndDragImage(Tree, Tree->ClientRect(), false, true);
    EXPECT_TRUE(Tree->Image().Visible());
    // EndDrag puts the kept background on the screen. Had that still been the tree with its first
    // row selected, the old selection would come back here and differ from the tree as captured
    // below.
    Tree->Image().EndDrag();
    TBitmap shown, repainted;
    CaptureTreeScreen(shown);
    CaptureClient(*Tree, repainted);
    int32_t wrong = 0;
    for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x)
            if (!SamePixel(shown, repainted, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "what the picture put back is the tree as it is now";
}

TEST_F(TreeDragImageTest, AnOLEDragFiresTheStartAndEndEventsAndEndsItsImage)
{
    Tree->SetFocusedNode(Tree->Root()->FirstChild);
    std::vector<std::string> events;
    Tree->OnStartDrag = [&](TObject*, TDragObject*& dragObject) {
        events.push_back("start");
        dragObject = new TDragObject;
    };
    // Outside the tree, so an end event that never came cannot pass for the expected 70,33.
    POINT endPoint{-1, -1};
    Tree->OnEndDrag = [&](TObject*, TObject* target, int32_t x, int32_t y) {
        events.push_back(target ? "end on a target" : "end");
        endPoint = POINT{x, y};
    };
    const POINT cursor = Tree->ClientToScreen(POINT{70, 33});
    SetCursorPos(cursor.x, cursor.y);
    Tree->BeginDrag(true);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(Tree->StatesInLoop.Contains(tsUserDragObject)) << "the handler made a drag object";
    EXPECT_TRUE(Tree->ImageStatesInLoop.Contains(disPrepared));
    EXPECT_EQ(endPoint.x, 70);
    EXPECT_EQ(endPoint.y, 33);
    EXPECT_FALSE(Tree->States().Contains(tsUserDragObject));
    EXPECT_FALSE(Tree->Image().States().Contains(disInDrag));
    ASSERT_EQ(Tree->ButtonUps.size(), 1u);
    EXPECT_EQ(Tree->ButtonUps[0].first, static_cast<UINT>(WM_LBUTTONUP));
}

TEST_F(TreeDragImageTest, AFinishedDragReleasesTheButtonThatStartedIt)
{
    const POINT cursor = Tree->ClientToScreen(POINT{40, 25});
    SetCursorPos(cursor.x, cursor.y);
    // The first case holds two buttons to show which wins: right goes before left. With no button
    // state at all the left one is released.
    const struct {
        TVirtualTreeStates down;
        UINT expected;
    } cases[] = {
        {{tsRightButtonDown, tsLeftButtonDown}, WM_RBUTTONUP},
        {{tsMiddleButtonDown}, WM_MBUTTONUP},
        {{}, WM_LBUTTONUP},
    };
    for (const auto& c : cases) {
        Tree->ButtonUps.clear();
        // The drag is put together by hand from the button and three drag states. DragCanceled
        // must leave none of the three.
        Tree->DoStateChange(c.down + TVirtualTreeStates{tsVCLDragging, tsVCLDragPending, tsUserDragObject});
        Tree->DragCanceled();
        EXPECT_TRUE((Tree->States() * TVirtualTreeStates{tsVCLDragging, tsVCLDragPending, tsUserDragObject}).Empty());
        ASSERT_FALSE(Tree->ButtonUps.empty());
        EXPECT_EQ(Tree->ButtonUps[0].first, c.expected);
        // The position is that of the cursor in the tree's client area, x in the low word and y in
        // the high one: 25 * 65536 + 40 = 1638440.
        EXPECT_EQ(Tree->ButtonUps[0].second, MAKELPARAM(40, 25));
        // The second argument takes states away. A button left from one case could decide the
        // message of the next: after the middle button the last case expects none down.
        Tree->DoStateChange({}, TVirtualTreeStates{tsRightButtonDown, tsLeftButtonDown, tsMiddleButtonDown});
    }
}

} // namespace
