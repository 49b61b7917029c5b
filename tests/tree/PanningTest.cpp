// Wheel panning on a real tree window: the middle button pins the anchor window, ticks of the
// scroll timer move the view towards the mouse, the cursor shows the directions, and every way
// out takes the window, the capture and the timer away.
#include "InputTestSupport.h"

#include "Forms.h"

#include <functional>

namespace {

// Drives wheel panning by sending mouse, key and timer messages straight to a real tree window and
// reading back states, window, capture, cursor and scroll offsets. A middle press sets both
// tsWheelPanning and tsWheelScrolling while it is open how the gesture goes on. A release without
// movement leaves tsWheelScrolling, the click mode that lasts until something ends it; a drag past
// the threshold leaves tsWheelPanning, which ends with the release. Sent messages are handled at
// once, so a test decides when a tick happens.
class TPanningTree : public TInputTree {
public:
    using TInputTree::TInputTree;
    HWND PanningWindow() const { return FPanningWindow; }
    HCURSOR PanningCursor() const { return FPanningCursor; }
};

// LoadCursorA gives the same shared handle whenever the same resource is asked for, so cursors can
// be compared by handle and need not be destroyed.
HCURSOR ResourceCursor(const char* name) { return LoadCursorA(GetModuleHandleA(nullptr), name); }

bool Panning(const TBaseVirtualTree& tree) { return ContainsAny(tree.States(), {tsWheelPanning, tsWheelScrolling}); }

// Which of the two panning states are set.
TVirtualTreeStates PanningStates(const TBaseVirtualTree& tree)
{
    // Intersecting drops unrelated states such as tsMiddleButtonDown, so a test can compare with
    // the exact set it expects.
    return tree.States() * TVirtualTreeStates{tsWheelPanning, tsWheelScrolling};
}

class PanningTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TPanningTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 200, 200);
        // 600 pixels of column and 100 rows exceed the 200 pixel window both ways. The assertions
        // below confirm it, as the tests count on movement in both directions.
        Tree->Header().Columns().Add()->SetWidth(600);
        Tree->SetRootNodeCount(100);
        Tree->HandleNeeded();
        Application->ProcessMessages();
        ASSERT_LT(Tree->ClientWidth(), Tree->RangeX());
        ASSERT_LT(Tree->ClientHeight(), Tree->RangeY());
    }

    void TearDown() override
    {
        // A test that failed while panning may still hold the capture. It is given back before the
        // form goes, which owns the tree and frees it.
        ReleaseCapture();
        FormFixture::TearDown();
    }

    // Puts the display's mouse where the message says it is: the timer reads the real position.
    void Move(int32_t x, int32_t y)
    {
        const POINT p = Tree->ClientToScreen(POINT{x, y});
        SetCursorPos(p.x, p.y);
        SendMessageA(Tree->Handle(), WM_MOUSEMOVE, 0, PointParam(x, y));
    }
    void MiddleDown(int32_t x, int32_t y)
    {
        Move(x, y);
        SendMessageA(Tree->Handle(), WM_MBUTTONDOWN, MK_MBUTTON, PointParam(x, y));
    }
    void MiddleUp(int32_t x, int32_t y) { SendMessageA(Tree->Handle(), WM_MBUTTONUP, 0, PointParam(x, y)); }
    // Runs the tree's timer handling directly instead of waiting for the running timer, whose
    // messages would need a message loop.
    void Tick() { SendMessageA(Tree->Handle(), WM_TIMER, ScrollTimer, 0); }
    POINT Offset() const { return POINT{Tree->OffsetX(), Tree->OffsetY()}; }

    // A middle click without moving: panning goes on until something ends it.
    void StartClickMode()
    {
        MiddleDown(Anchor.x, Anchor.y);
        MiddleUp(Anchor.x, Anchor.y);
        // The release took tsWheelPanning away. A failure here leaves this helper but not the
        // calling test, which goes on.
        ASSERT_EQ(PanningStates(*Tree), TVirtualTreeStates{tsWheelScrolling});
    }

    // Nothing of panning is left: states, window, capture, timer and cursor.
    void ExpectStopped(HWND window)
    {
        // Callers save the window before they stop panning, since PanningWindow() is null by now.
        EXPECT_FALSE(Panning(*Tree));
        EXPECT_EQ(Tree->PanningWindow(), nullptr);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(Tree->PanningCursor(), nullptr);
        EXPECT_NE(GetCapture(), Tree->Handle());
        // KillTimer fails for a timer that does not exist, so failure proves that it was stopped
        // already.
        EXPECT_FALSE(KillTimer(Tree->Handle(), ScrollTimer));
        EXPECT_EQ(GetCursor(), Screen->Cursors(Tree->Cursor()));
    }

    // Whether the panning window shows the named picture wherever it is not transparent.
    bool ShowsPicture(const char* name)
    {
        TBitmap picture;
        picture.LoadFromResourceName(GetModuleHandleA(nullptr), name);
        HWND window = Tree->PanningWindow();
        // Paints at once; GetPixel would otherwise read whatever the window held before.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(window, region);
        HDC dc = GetDC(window);
        bool same = true;
        // Points outside the region are not part of the window and show what lies behind it, so
        // they are left out of the comparison.
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
                if (PtInRegion(region, x, y) && GetPixel(dc, x, y) != static_cast<COLORREF>(picture.Canvas().Pixel(x, y))) same = false;
        ReleaseDC(window, dc);
        DeleteObject(region);
        return same;
    }

    TPanningTree* Tree = nullptr;
    const POINT Anchor{100, 100};
};

TEST_F(PanningTest, AMiddlePressShowsTheShapedWindowAtTheAnchorAndTakesMouseAndFocus)
{
    MiddleDown(Anchor.x, Anchor.y);
    EXPECT_TRUE(Tree->States().Contains(tsWheelPanning));
    EXPECT_TRUE(Tree->States().Contains(tsWheelScrolling));
    HWND window = Tree->PanningWindow();
    ASSERT_TRUE(IsWindowVisible(window));
    RECT r{};
    GetWindowRect(window, &r);
    const POINT screen = Tree->ClientToScreen(Anchor);
    // The 32 pixel window is centred on the anchor, hence half its size to the left and above.
    EXPECT_EQ(r.left, screen.x - 16);
    EXPECT_EQ(r.top, screen.y - 16);
    EXPECT_EQ(r.right - r.left, 32);
    EXPECT_EQ(r.bottom - r.top, 32);
    EXPECT_EQ(GetCapture(), Tree->Handle());
    EXPECT_TRUE(Tree->Focused());
    EXPECT_TRUE(KillTimer(Tree->Handle(), ScrollTimer));   // running; it is started again below
    SetTimer(Tree->Handle(), ScrollTimer, 20, nullptr);

    // The fuchsia corners are cut away, the symbol's middle is kept.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(window, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 31, 31));
    EXPECT_TRUE(PtInRegion(region, 16, 16));
    DeleteObject(region);

    WNDCLASSA windowClass{};
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "VTPanningWindow", &windowClass));
    EXPECT_EQ(windowClass.lpfnWndProc, DefWindowProcA);
    char className[32]{};
    GetClassNameA(window, className, sizeof(className));
    EXPECT_STREQ(className, "VTPanningWindow");
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

TEST_F(PanningTest, ThePictureShowsTheDirectionsTheViewCanMove)
{
    struct Case {
        int32_t width;
        uint32_t rows;
        const char* picture;
    };
    // A column of 150 fits the 200 pixel window, so there is no horizontal movement; 3 rows take
    // 54 pixels, so there is no vertical one.
    for (const Case& c : {Case{600, 100, "VT_MOVEALL"}, Case{150, 100, "VT_MOVENS"}, Case{600, 3, "VT_MOVEEW"}}) {
        Tree->Header().Columns()[0]->SetWidth(c.width);
        Tree->SetRootNodeCount(c.rows);
        MiddleDown(Anchor.x, Anchor.y);
        ASSERT_TRUE(Panning(*Tree)) << c.picture;
        EXPECT_TRUE(ShowsPicture(c.picture)) << c.picture;
        // The comparison must fail for the other two pictures, or it could not tell them apart.
        for (const char* other : {"VT_MOVEALL", "VT_MOVENS", "VT_MOVEEW"}) {
            if (std::string(other) == c.picture) continue;
            EXPECT_FALSE(ShowsPicture(other)) << c.picture << " " << other;
        }
        // The release leaves click mode and the left press ends it. The next case changes width
        // and rows and needs a tree at rest for its own press.
        MiddleUp(Anchor.x, Anchor.y);
        SendMessageA(Tree->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(Anchor.x, Anchor.y));
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, PointParam(Anchor.x, Anchor.y));
        ASSERT_FALSE(Panning(*Tree));
    }
}

// The distance from the anchor counts per axis, less 8 pixels, and offsets fall as the view moves
// down or right. 40 down gives 32 per tick, so two ticks reach -64; 60 to the right gives -52.
// Going back, 20 left takes 12 off 52 and leaves -40, and 30 up takes 22 off 64 and leaves -42.
TEST_F(PanningTest, EachTickScrollsByTheDistanceFromTheAnchorLessTheDeadZone)
{
    MiddleDown(Anchor.x, Anchor.y);
    Tick();
    EXPECT_EQ(Offset().y, 0);
    Move(Anchor.x, Anchor.y + 40);
    Tick();
    EXPECT_EQ(Offset().y, -32);
    Tick();
    EXPECT_EQ(Offset().y, -64);
    Move(Anchor.x + 60, Anchor.y);
    Tick();
    EXPECT_EQ(Offset().x, -52);
    EXPECT_EQ(Offset().y, -64);
    Move(Anchor.x - 7, Anchor.y + 7);   // inside the dead zone
    Tick();
    EXPECT_EQ(Offset().x, -52);
    EXPECT_EQ(Offset().y, -64);
    Move(Anchor.x - 20, Anchor.y - 30);
    Tick();
    EXPECT_EQ(Offset().x, -40);
    EXPECT_EQ(Offset().y, -42);
    // The drag took the press out of click mode: the release ends panning.
    MiddleUp(Anchor.x - 20, Anchor.y - 30);
    EXPECT_FALSE(Panning(*Tree));
}

TEST_F(PanningTest, TheCursorPointsWhereTheViewMoves)
{
    struct Case {
        int32_t width;
        uint32_t rows;
        int32_t dx, dy;
        const char* cursor;
    };
    // A distance of 8 still counts as no direction and 9 as one. With a 150 pixel column the tree
    // moves vertically alone: there 40 to the right with dy 0 gives VT_MOVES, and with 3 rows dx 0
    // and 40 down gives VT_MOVEE, as zero counts as the positive direction.
    const Case cases[] = {
        {600, 100, 0, 0, "VT_MOVEALL"},   {600, 100, 7, -7, "VT_MOVEALL"}, {600, 100, -20, -20, "VT_MOVENW"},
        {600, 100, 3, -20, "VT_MOVEN"},   {600, 100, 20, -20, "VT_MOVENE"}, {600, 100, 20, 8, "VT_MOVEE"},
        {600, 100, 20, 20, "VT_MOVESE"},  {600, 100, -8, 20, "VT_MOVES"},   {600, 100, -20, 20, "VT_MOVESW"},
        {600, 100, -20, -8, "VT_MOVEW"},  {150, 100, 0, 0, "VT_MOVENS"},    {150, 100, 40, 0, "VT_MOVES"},
        {150, 100, -40, -9, "VT_MOVEN"},  {600, 3, 5, 5, "VT_MOVEEW"},      {600, 3, 0, 40, "VT_MOVEE"},
        {600, 3, -9, -40, "VT_MOVEW"},
    };
    for (const Case& c : cases) {
        Tree->Header().Columns()[0]->SetWidth(c.width);
        Tree->SetRootNodeCount(c.rows);
        MiddleDown(Anchor.x, Anchor.y);
        MiddleUp(Anchor.x, Anchor.y);
        Move(Anchor.x + c.dx, Anchor.y + c.dy);
        EXPECT_EQ(Tree->PanningCursor(), ResourceCursor(c.cursor)) << c.cursor << " " << c.dx << "," << c.dy;
        EXPECT_EQ(GetCursor(), ResourceCursor(c.cursor)) << c.cursor << " " << c.dx << "," << c.dy;
        PressKey(*Tree, VK_ESCAPE);
        ASSERT_FALSE(Panning(*Tree));
    }
}

TEST_F(PanningTest, AClickWithoutMovingKeepsPanningUntilTheNextLeftPressWhichDoesNothingElse)
{
    Tree->SetFocusedNode(Tree->NodeAt(0));
    const int32_t selected = Tree->SelectedCount();
    StartClickMode();
    HWND window = Tree->PanningWindow();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetCapture(), Tree->Handle());
    Move(Anchor.x, Anchor.y + 30);
    Tick();
    EXPECT_EQ(Offset().y, -22);
    Move(Anchor.x, Anchor.y + 30);
    EXPECT_TRUE(Panning(*Tree));   // far from the anchor, but the button is up: still click mode

    // The tick moved the view by 30 - 8 = 22, so y = 50 is content position 72, in row 4. Had the
    // press been passed on, the focus would have left row 0.
    Click(*Tree, 50, 50);
    ExpectStopped(window);
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(0));
    EXPECT_EQ(Tree->SelectedCount(), selected);
    EXPECT_EQ(Offset().y, -22);
}

TEST_F(PanningTest, EveryWayOutEndsPanningCleanly)
{
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"left press", [&] { SendMessageA(Tree->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(20, 20)); }},
        {"right press", [&] { SendMessageA(Tree->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(20, 20)); }},
        {"middle press", [&] { SendMessageA(Tree->Handle(), WM_MBUTTONDOWN, MK_MBUTTON, PointParam(20, 20)); }},
        {"key", [&] { PressKey(*Tree, VK_DOWN); }},
        {"focus loss", [&] { SendMessageA(Tree->Handle(), WM_KILLFOCUS, 0, 0); }},
        {"wheel", [&] { SendMessageA(Tree->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartClickMode();
        HWND window = Tree->PanningWindow();
        c.stop();
        ExpectStopped(window);
        // Releases that follow find nothing to end.
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, PointParam(20, 20));
        SendMessageA(Tree->Handle(), WM_RBUTTONUP, 0, PointParam(20, 20));
        MiddleUp(20, 20);
        EXPECT_FALSE(Panning(*Tree));
    }
    EXPECT_EQ(Tree->FocusedNode(), nullptr);   // neither the key nor a press acted on the rows
}

TEST_F(PanningTest, AReleaseAfterADragBeyondTheThresholdEndsPanning)
{
    MiddleDown(Anchor.x, Anchor.y);
    HWND window = Tree->PanningWindow();
    // One pixel short of the threshold still counts as a click. The next move reaches it upwards
    // and settles on dragging, so tsWheelScrolling goes.
    Move(Anchor.x + Mouse->DragThreshold - 1, Anchor.y);
    EXPECT_TRUE(Tree->States().Contains(tsWheelScrolling));
    Move(Anchor.x, Anchor.y - Mouse->DragThreshold);
    EXPECT_EQ(PanningStates(*Tree), TVirtualTreeStates{tsWheelPanning});
    MiddleUp(Anchor.x, Anchor.y - Mouse->DragThreshold);
    ExpectStopped(window);
    EXPECT_FALSE(Tree->States().Contains(tsMiddleButtonDown));
}

TEST_F(PanningTest, TheWheelEndsPanningAndThenScrollsAsUsual)
{
    // Learns what one wheel notch scrolls, so the test depends on no fixed step.
    SendMessageA(Tree->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    const int32_t step = Offset().y;
    ASSERT_LT(step, 0);
    StartClickMode();
    SendMessageA(Tree->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_FALSE(Panning(*Tree));
    // The second notch both ended panning and scrolled. No tick was sent, so nothing but the two
    // notches moved the view.
    EXPECT_EQ(Offset().y, 2 * step);
}

TEST_F(PanningTest, WithMiddleClickSelectTheNextMiddlePressEndsPanningAndSelects)
{
    Tree->TreeOptions().SetSelectionOptions({toFullRowSelect, toMiddleClickSelect});
    StartClickMode();
    HWND window = Tree->PanningWindow();
    // y = 2 * 18 + 5 = 41 lies in row 2 of the unscrolled tree. This same press ends the panning
    // and selects, while without toMiddleClickSelect a middle press merely ends it.
    SendMessageA(Tree->Handle(), WM_MBUTTONDOWN, MK_MBUTTON, PointParam(20, 2 * 18 + 5));
    ExpectStopped(window);
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(2));
    EXPECT_TRUE(Tree->Selected(Tree->NodeAt(2)));
    MiddleUp(20, 2 * 18 + 5);
    EXPECT_FALSE(Panning(*Tree));
}

TEST_F(PanningTest, NothingPansWhenTheContentFitsOrTheOptionIsOff)
{
    Tree->TreeOptions().SetSelectionOptions({toFullRowSelect, toMiddleClickSelect});
    // 150 pixels of column and 5 rows of 18, 90 pixels, fit the window, so no direction is left to
    // pan.
    Tree->Header().Columns()[0]->SetWidth(150);
    Tree->SetRootNodeCount(5);
    MiddleDown(20, 3 * 18 + 5);
    EXPECT_FALSE(Panning(*Tree));
    EXPECT_EQ(Tree->PanningWindow(), nullptr);
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(3));   // selects as a left click does
    EXPECT_TRUE(Tree->Selected(Tree->NodeAt(3)));
    MiddleUp(20, 3 * 18 + 5);

    // With 100 rows the tree could pan again, so now the missing option alone prevents it.
    Tree->SetRootNodeCount(100);
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() - TVTMiscOptions{toWheelPanning});
    MiddleDown(20, 18 + 5);
    EXPECT_FALSE(Panning(*Tree));
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(1));
    MiddleUp(20, 18 + 5);
}

TEST_F(PanningTest, NodeHeightTrackingAndDestructionEndPanning)
{
    // A left press on a row's edge was pending when the middle button came.
    Tree->OnNodeHeightTracking = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TShiftState, POINT&, POINT,
                                    bool& allowed) { allowed = false; };
    StartClickMode();
    HWND window = Tree->PanningWindow();
    // Sets the state that a left press on a row's edge would leave; the mouse move that follows
    // turns it into height tracking, which ends panning.
    Tree->DoStateChange({tsNodeHeightTrackPending});
    SendMessageA(Tree->Handle(), WM_MOUSEMOVE, 0, PointParam(20, 20));
    ExpectStopped(window);
    // No button release comes to end the tracking, so its state is removed by hand before panning
    // starts again.
    Tree->DoStateChange({}, {tsNodeHeightTracking});

    StartClickMode();
    window = Tree->PanningWindow();
    delete Tree;
    Tree = nullptr;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetCapture(), nullptr);
}

// Behaves like DefWindowProcA but has another address, and the address is what tells the two
// classes apart.
LRESULT CALLBACK OtherWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, msg, wParam, lParam);
}

TEST_F(PanningTest, AClassLeftWithAnotherProcedureIsRegisteredAnew)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    // A class name can be registered once per module, so a class left by an earlier test must go
    // first. Unregistering works when no window of the class exists any more.
    if (GetClassInfoA(instance, "VTPanningWindow", &existing)) UnregisterClassA("VTPanningWindow", instance);
    WNDCLASSA other{};
    other.lpfnWndProc = OtherWindowProc;
    other.hInstance = instance;
    other.lpszClassName = "VTPanningWindow";
    ASSERT_TRUE(RegisterClassA(&other));
    MiddleDown(Anchor.x, Anchor.y);
    ASSERT_TRUE(IsWindow(Tree->PanningWindow()));
    WNDCLASSA now{};
    ASSERT_TRUE(GetClassInfoA(instance, "VTPanningWindow", &now));
    EXPECT_EQ(now.lpfnWndProc, DefWindowProcA);
}

} // namespace
