// The tree's hint window: its size for plain hints and tool tips, its place on the desktop, the
// messages that end it, and the steps of its fade and slide animations.
#include "TreeTestSupport.h"

#include <memory>

namespace {

// Makes GetEffectiveHintAnimation callable from the tests and lets them write FLastHintRect
// directly, so the tool tip test can choose the text rectangle without moving a mouse over a cell.
class THintTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    using TBaseVirtualTree::GetEffectiveHintAnimation;
    void SetLastHintRect(RECT r) { FLastHintRect = r; }
};

// Each test gets a new tree and hint window. The usual course is to fill Data, call Calc for the
// rectangle, move it to a screen position and activate the hint there.
class HintWindowTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new THintTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetRootNodeCount(5);
        Tree->SetAnimationDuration(20);
        Tree->HandleNeeded();
        Window = std::make_unique<TVirtualTreeHintWindow>();
        Data.Tree = Tree;
    }
    void TearDown() override
    {
        // The window goes before the tree, because its hint data may still point to the tree. Left
        // to the unique_ptr alone, it would outlive TearDown and so the tree as well.
        Window.reset();
        delete Tree;
        FormFixture::TearDown();
    }
    // The size a text takes in a font, as DrawTextW measures it.
    SIZE TextSize(TFont& font, const std::wstring& text, UINT format = 0)
    {
        TBitmap bitmap;
        bitmap.SetSize(1, 1);
        bitmap.Canvas().Font().Assign(font);
        bitmap.Canvas().TextExtent(std::string());
        RECT r{0, 0, 1000, 0};
        // DT_CALCRECT draws nothing and stores the needed size in r. As r starts at 0,0, its right
        // and bottom are then the width and height. DT_NOPREFIX measures an ampersand as an
        // ordinary character.
        DrawTextW(bitmap.Canvas().Handle(), text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | format);
        return SIZE{r.right, r.bottom};
    }
    // The text to measure comes from Data, not from the blank string. The call also leaves its
    // results in HintData, which is why several tests can call ActivateHint afterwards without
    // passing any data.
    RECT Calc() { return Window->CalcHintRect(1000, " ", &Data); }
    // Takes client coordinates, so 0,0 is the hint's top left pixel, wherever the window lies on
    // the desktop.
    COLORREF WindowPixel(int32_t x, int32_t y)
    {
        HDC dc = GetDC(Window->Handle());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(Window->Handle(), dc);
        return c;
    }

    THintTree* Tree = nullptr;
    std::unique_ptr<TVirtualTreeHintWindow> Window;
    TVTHintData Data;
};

// --- Size -------------------------------------------------------------------------------------------------

TEST_F(HintWindowTest, PlainHintIsALittleLargerThanItsText)
{
    Data.DefaultHint = L"Erase the chip\nthen write";
    const RECT r = Calc();
    const SIZE text = TextSize(Screen->HintFont(), Data.DefaultHint);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // A text 90 wide with a margin of 4 gives 90 + 8 + 2 = 100. The height grows by a fixed 6
    // instead, so 26 for two lines becomes 32.
    EXPECT_EQ(r.right, text.cx + 2 * Tree->TextMargin() + 2);
    EXPECT_EQ(r.bottom, text.cy + 6) << "both lines";
    EXPECT_EQ(Window->HintData().HintText, Data.DefaultHint);
}

TEST_F(HintWindowTest, WithoutDataOrTextThereIsNoHint)
{
    // The cast binds the returned temporary to a const reference so that its address can be taken.
    // It lives until the end of the full expression, which is long enough for IsRectEmpty.
    EXPECT_TRUE(IsRectEmpty(&static_cast<const RECT&>(Window->CalcHintRect(1000, " ", nullptr))));
    Tree->SetHintMode(hmHint);
    Data.Node = Tree->GetFirstNode();
    RECT r = Calc();
    EXPECT_TRUE(IsRectEmpty(&r)) << "no Hint and no OnGetHint";
}

TEST_F(HintWindowTest, NodeHintComesFromOnGetHintPresetWithTheControlsHint)
{
    Tree->SetHintMode(hmHintAndDefault);
    Tree->SetHint("general");
    std::wstring preset;
    Tree->OnGetHint = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVTTooltipLineBreakStyle&,
                          std::wstring& text) {
        // Keeps what the handler was given before the next statement replaces it, so both the
        // preset and the final text can be checked.
        preset = text;
        text = L"node " + std::to_wstring(node->Index);
    };
    Data.Node = Tree->GetFirstNode()->NextSibling;
    const RECT r = Calc();
    EXPECT_FALSE(IsRectEmpty(&r));
    EXPECT_EQ(preset, L"general");
    EXPECT_EQ(Window->HintData().HintText, L"node 1");
    Tree->OnGetHint = nullptr;
}

TEST_F(HintWindowTest, SingleLineToolTipLiesOverTheRememberedTextRect)
{
    Tree->SetHintMode(hmTooltip);
    Data.Node = Tree->GetFirstNode();
    // The remembered rectangle is 100 by 18. One more pixel on each side makes 102 by 20, starting
    // at -1,-1, and with horizontal grid lines the height drops by one to 19.
    Tree->SetLastHintRect(RECT{10, 20, 110, 38});
    RECT r = Calc();
    EXPECT_EQ(Window->HintData().HintText, L"Node") << "the cell's text";
    EXPECT_EQ(Window->HintData().LineBreakStyle, hlbForceSingleLine);
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.top, -1);
    EXPECT_EQ(r.right - r.left, 102) << "one pixel larger on every side";
    EXPECT_EQ(r.bottom - r.top, 20);

    Tree->TreeOptions().SetPaintOptions(Tree->TreeOptions().PaintOptions() + TVTPaintOptions{toShowHorzGridLines});
    r = Calc();
    EXPECT_EQ(r.bottom - r.top, 19) << "the grid line is not covered";
}

TEST_F(HintWindowTest, MultiLineToolTipThatFitsItsCellIsNotShown)
{
    Tree->SetHintMode(hmTooltip);
    Data.Node = Tree->GetFirstNode();
    // This flag alone turns the forced single line of the previous test into a forced multi-line
    // hint. The outcome then depends on whether the text fits: "A" does, 200 letters W do not.
    Data.Node->States.Include(vsMultiline);
    Data.DefaultHint = L"A";
    RECT r = Calc();
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_EQ(Window->HintData().LineBreakStyle, hlbForceMultiLine);

    Data.DefaultHint = std::wstring(200, L'W');
    r = Calc();
    EXPECT_FALSE(IsRectEmpty(&r)) << "too wide for the cell";
}

// --- Showing ----------------------------------------------------------------------------------------------

TEST_F(HintWindowTest, HintIsKeptOnTheDesktop)
{
    Tree->SetHintAnimation(hatNone);
    Data.DefaultHint = L"hint";
    RECT r = Calc();
    // Read before the rectangle is moved: while it starts at 0,0, right and bottom equal the width
    // and height.
    const int32_t width = r.right, height = r.bottom;
    // The virtual screen spans all monitors and can start at a negative coordinate, so its right
    // edge is origin plus width, for example -1920 + 3840 = 1920.
    const int32_t desktopRight = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int32_t desktopBottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Leaves 10 pixels to the right edge and 5 to the bottom. A larger hint would hang over both,
    // and must be moved back with its size unchanged rather than cut off.
    OffsetRect(&r, desktopRight - 10, desktopBottom - 5);
    Window->ActivateHintData(r, " ", &Data);
    RECT shown{};
    GetWindowRect(Window->Handle(), &shown);
    EXPECT_EQ(shown.right, desktopRight);
    EXPECT_EQ(shown.bottom, desktopBottom);
    EXPECT_EQ(shown.right - shown.left, width);
    EXPECT_EQ(shown.bottom - shown.top, height);
    EXPECT_TRUE(IsWindowVisible(Window->Handle()));
}

TEST_F(HintWindowTest, KeysLeaveTheHintAndClicksEndIt)
{
    Data.DefaultHint = L"hint";
    RECT r = Calc();
    OffsetRect(&r, 200, 200);
    Window->ActivateHint(r, " ");
    auto message = [](UINT m) {
        MSG msg{};
        msg.message = m;
        return msg;
    };
    EXPECT_FALSE(Window->IsHintMsg(message(WM_KEYDOWN)));
    EXPECT_FALSE(Window->IsHintMsg(message(WM_NCMOUSEMOVE)));
    EXPECT_TRUE(Window->IsHintMsg(message(WM_LBUTTONDOWN)));
    // Hiding the window makes the same click message return false, which shows that the answer
    // depends on the window being shown and not on the message alone.
    Window->ReleaseHandle();
    EXPECT_FALSE(Window->IsHintMsg(message(WM_LBUTTONDOWN))) << "a hidden hint ends nothing";
    EXPECT_EQ(Window->HintData().Tree, nullptr) << "hiding forgets the hint";
}

TEST_F(HintWindowTest, SlideRollsTheHintDownFromTheTopEdge)
{
    Tree->SetHintAnimation(hatSlide);
    Data.DefaultHint = L"hint";
    RECT r = Calc();
    OffsetRect(&r, 150, 150);
    Window->ActivateHint(r, " ");
    const int32_t height = r.bottom - r.top;
    Window->InternalPaint(0, 1);
    // In a slide the step is the number of rows shown. At step 5 the hint's last five rows fill
    // rows 0 to 4, which puts the bottom frame line in row 4 and plain background in row 2.
    Window->InternalPaint(5, 1);
    EXPECT_EQ(WindowPixel(2, 4), RGB(0, 0, 0)) << "the hint's bottom frame line in the fifth row";
    EXPECT_EQ(WindowPixel(2, 2), ColorToRGB(clInfoBk));
    Window->InternalPaint(height, 1);
    EXPECT_EQ(WindowPixel(2, 0), RGB(0, 0, 0)) << "whole, its top frame line at the top";
    EXPECT_EQ(WindowPixel(2, height - 1), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(2, height / 2 - 3), ColorToRGB(clInfoBk));
}

TEST_F(HintWindowTest, FadeGoesFromTheBackgroundToTheHint)
{
    // The flag is global, so it is restored at the end for later tests. It must be true here, or
    // hatFade would fall back to sliding. EXPECT goes on after a failure, so the restoring line is
    // still reached.
    const bool mmx = ProcessorHasMMX;
    ProcessorHasMMX = true;
    Tree->SetHintAnimation(hatFade);
    Data.DefaultHint = L"hint";
    RECT r = Calc();
    OffsetRect(&r, 150, 150);
    Application->ProcessMessages();
    HDC screen = GetDC(nullptr);
    // The same point as window pixel 2,3 of a hint placed at 150,150. It has to be read before the
    // hint covers it, and pending messages are handled first so that the desktop has settled.
    const COLORREF under = GetPixel(screen, 150 + 2, 150 + 3);
    ReleaseDC(nullptr, screen);
    Window->ActivateHint(r, " ");
    Window->InternalPaint(0, 1);
    EXPECT_EQ(WindowPixel(2, 3), under) << "transparent at the first step";
    Window->InternalPaint(255, 1);
    EXPECT_EQ(WindowPixel(2, 3), ColorToRGB(clInfoBk)) << "opaque at the last";
    ProcessorHasMMX = mmx;
}

TEST_F(HintWindowTest, AnimatedHintEndsShownWhole)
{
    const bool mmx = ProcessorHasMMX;
    ProcessorHasMMX = true;
    struct Case {
        THintAnimationType animation;
        uint32_t duration;
    };
    for (const Case c : {Case{hatSlide, 20}, Case{hatFade, 0}}) {
        Tree->SetHintAnimation(c.animation);
        Tree->SetAnimationDuration(c.duration);
        std::vector<bool> animating;
        // Records each entry into tsInAnimation: one for the slide lasting 20, none for the fade
        // with duration 0. The handler refers to a vector local to this round and is removed
        // before the round ends.
        Tree->OnStateChange = [&](TBaseVirtualTree*, TVirtualTreeStates enter, TVirtualTreeStates) {
            if (enter.Contains(tsInAnimation)) animating.push_back(true);
        };
        Data.DefaultHint = L"hint";
        RECT r = Calc();
        OffsetRect(&r, 150, 150);
        Window->ActivateHint(r, " ");
        Tree->OnStateChange = nullptr;
        Application->ProcessMessages();
        EXPECT_EQ(animating.size(), c.duration > 0 ? 1u : 0u) << static_cast<int>(c.animation);
        EXPECT_EQ(WindowPixel(2, 0), RGB(0, 0, 0)) << "the frame at the top";
        EXPECT_EQ(WindowPixel(2, 3), ColorToRGB(clInfoBk)) << "a fading hint without a duration shows at once";
        Window->ReleaseHandle();
    }
    ProcessorHasMMX = mmx;
}

TEST_F(HintWindowTest, AnimationStopsWhenCancelledOrHidden)
{
    Data.DefaultHint = L"hint";
    RECT r = Calc();
    OffsetRect(&r, 150, 150);
    Window->ActivateHint(r, " ");
    // True lets the animation go on and false stops it. The cancel state is taken away again
    // before the window is hidden, so that the last false can come only from the hiding.
    EXPECT_TRUE(Window->AnimationCallback(1, 1, nullptr));
    Tree->DoStateChange({tsCancelHintAnimation});
    EXPECT_FALSE(Window->AnimationCallback(2, 1, nullptr));
    Tree->DoStateChange({}, {tsCancelHintAnimation});
    Window->ReleaseHandle();
    EXPECT_FALSE(Window->AnimationCallback(2, 1, nullptr));
}

// --- The tree's side ---------------------------------------------------------------------------------------

TEST_F(HintWindowTest, EffectiveAnimationFallsBackToSlidingWithoutTheBlender)
{
    const bool mmx = ProcessorHasMMX;
    Tree->SetHintAnimation(hatFade);
    ProcessorHasMMX = false;
    EXPECT_EQ(Tree->GetEffectiveHintAnimation(), hatSlide);
    ProcessorHasMMX = true;
    EXPECT_EQ(Tree->GetEffectiveHintAnimation(), hatFade);
    ProcessorHasMMX = mmx;
    Tree->SetHintAnimation(hatNone);
    EXPECT_EQ(Tree->GetEffectiveHintAnimation(), hatNone);
    Tree->SetHintAnimation(hatSystemDefault);
    // The resolved animation depends on the system's settings, so the test asks only that the
    // placeholder value does not come back.
    EXPECT_NE(Tree->GetEffectiveHintAnimation(), hatSystemDefault);
}

TEST_F(HintWindowTest, ToolTipsShowWithoutPause)
{
    int32_t pause = 500;
    // The message passes the address of the pause, and the tree answers by writing through it. In
    // the initial hint mode it leaves 500 alone; for tool tips it writes 0.
    Tree->Perform(CM_HINTSHOWPAUSE, 0, reinterpret_cast<LPARAM>(&pause));
    EXPECT_EQ(pause, 500);
    Tree->SetHintMode(hmTooltip);
    Tree->Perform(CM_HINTSHOWPAUSE, 0, reinterpret_cast<LPARAM>(&pause));
    EXPECT_EQ(pause, 0);
}

} // namespace
