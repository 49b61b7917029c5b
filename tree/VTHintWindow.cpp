/*
 * Works out, places and paints the tree's hint window. CalcHintRect copies the tree's TVTHintData
 * into FHintData, finds the text and returns a size. ActivateHint then moves the window, saves the
 * screen beneath it and shows it at once or through the tree's Animate. Painting goes through
 * InternalPaint, which has DrawHint build the picture in FDrawBuffer and copies it to the window.
 * CalcHintRect has to run before ActivateHint, because later steps read FHintData. The global
 * HintWindowDestroyed lets a running animation notice that its window has gone.
 */
#include "VTHintWindow.h"

#include "VTPaintHelpers.h"
#include "VirtualTrees.h"

#include <algorithm>

// One flag shared by the whole program rather than a member, so it can still be read after the
// window it speaks of has been deleted.
bool HintWindowDestroyed = true;

TVirtualTreeHintWindow::TVirtualTreeHintWindow(TComponent* owner) : THintWindow(owner)
{
    // A fade copies FBackgroundBuffer into FTarget and mixes FDrawBuffer over it, so the three
    // bitmaps share one pixel format.
    for (TBitmap* bitmap : {&FBackgroundBuffer, &FDrawBuffer, &FTarget}) bitmap->SetPixelFormat(pf32bit);
    HintWindowDestroyed = false;
}

TVirtualTreeHintWindow::~TVirtualTreeHintWindow()
{
    HintWindowDestroyed = true;
}

void TVirtualTreeHintWindow::CreateParams(TCreateParams& params)
{
    THintWindow::CreateParams(params);
    // Replaces the inherited style. With no system border the client area fills the window, so
    // bitmaps of Width() by Height() cover it; the visible frame comes from the Rectangle call in
    // DrawHint.
    params.Style = WS_POPUP;
    params.ExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
}

void TVirtualTreeHintWindow::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_TEXTCHANGED:
        return;   // a new caption does not resize the window
    case WM_ERASEBKGND:
        // A nonzero result reports the background as erased, which avoids a flash before the
        // finished bitmap is copied.
        m.Result = 1;
        return;
    case WM_NCPAINT:
        m.Result = 0;
        return;
    case WM_SHOWWINDOW:
        if (m.WParam == 0) {
            // WParam 0 means the window is being hidden. Dropping the Tree and Node pointers here
            // makes a later InternalPaint return early and AnimationCallback stop, so neither
            // works with an old node.
            FHintData = TVTHintData{};
            HintWindowDestroyed = false;
        }
        break;
    default:
        break;
    }
    THintWindow::WndProc(m);
}

bool TVirtualTreeHintWindow::IsNodeToolTip() const
{
    return FHintData.Node && FHintData.Tree && FHintData.Tree->HintMode() == hmTooltip;
}

TCustomVirtualDrawTree* TVirtualTreeHintWindow::DrawTreeNodeHint() const
{
    // The cast gives nullptr for a null Tree and for a tree of another kind, so callers need to
    // test just the result. A hint without a node takes the text path even on a draw tree.
    return FHintData.Node ? dynamic_cast<TCustomVirtualDrawTree*>(FHintData.Tree) : nullptr;
}

// --- The rectangle ----------------------------------------------------------------------------------------

RECT TVirtualTreeHintWindow::CalcHintRect(int32_t maxWidth, const std::string& hint, void* data)
{
    (void)hint;
    // An empty rectangle is the sign for "no hint": ActivateHint cancels when it gets one.
    if (!data) return RECT{};
    SetBiDiMode(bdLeftToRight);
    // Works on a copy, so the text, direction and line break style filled in below do not change
    // the tree's own record. Tree and Node are still plain pointers into the tree.
    FHintData = *static_cast<const TVTHintData*>(data);
    // CellHint has already stored the size from DoGetHintSize, so no font or text is needed.
    if (DrawTreeNodeHint()) return FHintData.HintRect;
    TBaseVirtualTree& tree = *FHintData.Tree;
    const TVirtualTreeColumns& columns = tree.Header().Columns();
    if (FHintData.Column > NoColumn) {
        FHintData.BidiMode = columns.ColumnBiDiMode(FHintData.Column);
        FHintData.Alignment = columns.ColumnAlignment(FHintData.Column);
    } else {
        FHintData.BidiMode = tree.BiDiMode();
        FHintData.Alignment = tree.Alignment();
    }
    if (FHintData.BidiMode != bdLeftToRight) ChangeBiDiModeAlignment(FHintData.Alignment);

    HandleNeeded();   // the window's canvas measures
    TCanvas& canvas = Canvas();
    if (!IsNodeToolTip()) {
        canvas.Font().Assign(Screen->HintFont());
    } else {
        canvas.Font().Assign(tree.Font());
        // The cell's own styling, as OnPaintText gives it.
        if (auto* strings = dynamic_cast<TCustomVirtualStringTree*>(&tree))
            strings->DoPaintText(FHintData.Node, canvas, FHintData.Column, ttNormal);
    }
    canvas.TextExtent(std::string());   // selects the font
    TEXTMETRICA metrics{};
    // Reads the font selected in the device context, so it has to follow the TextExtent call;
    // otherwise FTextHeight would describe whatever font was selected earlier.
    GetTextMetricsA(canvas.Handle(), &metrics);
    FTextHeight = metrics.tmHeight;
    // Reset before the tree is asked. If it is still hlbDefault afterwards, NodeToolTipRect
    // chooses by the node's vsMultiline state.
    FHintData.LineBreakStyle = hlbDefault;

    // A text given in advance wins, and the tree is then not asked at all. CellHint clears
    // DefaultHint for this reason.
    if (!FHintData.DefaultHint.empty())
        FHintData.HintText = FHintData.DefaultHint;
    else if (tree.HintMode() == hmTooltip)
        tree.DoGetNodeToolTip(FHintData.Node, FHintData.Column, FHintData.LineBreakStyle, FHintData.HintText);
    else
        tree.DoGetNodeHint(FHintData.Node, FHintData.Column, FHintData.LineBreakStyle, FHintData.HintText);
    if (FHintData.HintText.empty()) return RECT{};

    if (IsNodeToolTip()) return NodeToolTipRect();
    RECT r{0, 0, maxWidth, FTextHeight};
    DrawTextTree(canvas.Handle(), FHintData.HintText, r, DT_CALCRECT | DT_NOPREFIX);
    // Leaves room for what DrawHint adds: text starting at y 2, a frame pixel on both sides and a
    // margin on both sides. With a margin of 4, a text of 100 by 13 gives a window of 110 by 19.
    r.bottom += 6;
    r.right += 2 * tree.TextMargin() + 2;
    return r;
}

RECT TVirtualTreeHintWindow::NodeToolTipRect()
{
    TBaseVirtualTree& tree = *FHintData.Tree;
    PVirtualNode node = FHintData.Node;
    // Decides between two ways of sizing. A single line reuses the cell rectangle that CMHintShow
    // stored in FLastHintRect; a multi-line text is measured again with word wrap and may turn out
    // to need no tip.
    if (FHintData.LineBreakStyle == hlbDefault)
        FHintData.LineBreakStyle = node->States.Contains(vsMultiline) ? hlbForceMultiLine : hlbForceSingleLine;
    RECT r;
    if (FHintData.LineBreakStyle == hlbForceSingleLine) {
        r = tree.FLastHintRect;
        if (tree.TreeOptions().PaintOptions().Contains(toShowHorzGridLines)) --r.bottom;
    } else {
        r = tree.GetDisplayRect(node, FHintData.Column, true, false, false);
        RECT measured = r;
        // Measuring starts from the cell's text rectangle, so the text wraps at the width it has
        // in the cell and the height grows to fit.
        DrawTextTree(Canvas().Handle(), FHintData.HintText, measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (FHintData.BidiMode != bdLeftToRight)
            r.left = measured.left - tree.TextMargin() + 1;
        else
            r.right = measured.right + tree.TextMargin();
        r.bottom = measured.bottom;
        ++r.right;
        // Without columns the cell is as wide as the client area.
        const int32_t cellWidth = tree.Header().Columns().IsValidColumn(FHintData.Column)
                                      ? tree.Header().Columns()[FHintData.Column]->Width()
                                      : tree.ClientWidth();
        // The tip is dropped when the text is already visible in full. Small tolerances apply: a
        // node 36 pixels high accepts a rectangle up to 38 high, and the right and bottom edges
        // may pass the client area by 3.
        const bool fits = static_cast<int32_t>(node->NodeHeight) + 2 >= r.bottom - r.top &&
                          cellWidth + 2 >= r.right - r.left && r.left >= 0 && r.right <= tree.ClientWidth() + 3 &&
                          r.top >= 0 && r.bottom <= tree.ClientHeight() + 3;
        if (fits) return RECT{};
    }
    InflateRect(&r, 1, 1);
    // Puts the corner at -1, -1, so that once HintPos, the text's corner, is added, the frame lies
    // one pixel outside the text. A rectangle of 20, 50, 120, 66 is inflated to 19, 49, 121, 67
    // and ends as -1, -1, 101, 17.
    OffsetRect(&r, -1 - r.left, -1 - r.top);
    return r;
}

// --- Showing ---------------------------------------------------------------------------------------------

void TVirtualTreeHintWindow::ActivateHint(RECT rect, const std::string& hint)
{
    (void)hint;
    if (IsRectEmpty(&rect)) {
        Application->CancelHint();
        return;
    }
    // Kept on the stack because the last line needs the tree after Animate, when members may no
    // longer be readable.
    TBaseVirtualTree* tree = FHintData.Tree;
    // Called from inside another hint's animation: that one is told to stop.
    const bool wasAnimating = tree && tree->States().Contains(tsInAnimation);
    if (wasAnimating) tree->DoStateChange({}, {tsInAnimation});
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Hidden while it moves, so that the screen copy below shows what lies under the hint and not
    // the hint itself.
    SetWindowPos(Handle(), HWND_TOP, rect.left, rect.top, width, height,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    // Brings the control's own bounds in line with the window moved directly; Width() and Height()
    // drive the painting.
    SetBounds(rect.left, rect.top, width, height);
    // Kept on the desktop.
    const int32_t desktopLeft = GetSystemMetrics(SM_XVIRTUALSCREEN), desktopTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int32_t desktopWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int32_t desktopHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The virtual screen may start at a negative coordinate. With a left edge of -1920 and a width
    // of 3840, a hint 100 wide at 1850 would end at 1950, so it moves to 1820.
    if (rect.top - desktopTop + height > desktopHeight) rect.top = desktopHeight - height + desktopTop;
    if (rect.left - desktopLeft + width > desktopWidth) rect.left = desktopWidth - width + desktopLeft;
    // Applied after the right and bottom limits, so a hint larger than the desktop keeps its top
    // left corner visible.
    rect.top = std::max<LONG>(rect.top, desktopTop);
    rect.left = std::max<LONG>(rect.left, desktopLeft);
    // Sized here so that InternalPaint finds matching sizes and leaves the saved background alone.
    for (TBitmap* bitmap : {&FBackgroundBuffer, &FDrawBuffer, &FTarget}) bitmap->SetSize(width, height);
    // The screen under the hint, current, for the animations.
    if (tree) tree->Update();
    HDC screen = GetDC(nullptr);
    // Has to come after the position is final and before the window is shown.
    BitBlt(FBackgroundBuffer.Canvas().Handle(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    SetWindowPos(Handle(), HWND_TOPMOST, rect.left, rect.top, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetBounds(rect.left, rect.top, width, height);
    TControl::SetVisible(true);
    // Without a duration the animation would not run and a fading hint would stay blank.
    FAnimation = tree && tree->AnimationDuration() > 0 ? tree->GetEffectiveHintAnimation() : hatNone;
    const THintAnimationType animation = FAnimation;
    auto step = [this](int32_t s, int32_t size, void* data) { return AnimationCallback(s, size, data); };
    if (animation == hatNone) {
        InvalidateRect(Handle(), nullptr, FALSE);
    } else {
        // Cancels the pending paint, which could otherwise put the whole hint on screen before the
        // first animation step.
        ValidateRect(Handle(), nullptr);
        const bool fade = animation == hatFade;
        // The step count means different things: for a fade it is the opacity up to 255, for a
        // slide the number of visible pixel rows. InternalPaint reads it the same way.
        tree->Animate(fade ? 255 : static_cast<uint32_t>(height),
                      fade ? 2 * tree->AnimationDuration() : tree->AnimationDuration(), step, nullptr);
    }
    // This window may be gone now (a newer hint replaced it while the animation let messages
    // run): only what is on the stack is used from here on.
    if (!HintWindowDestroyed && wasAnimating && tree) tree->DoStateChange({tsCancelHintAnimation});
}

bool TVirtualTreeHintWindow::IsHintMsg(const MSG& msg)
{
    const bool keyboard = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    // HandleAllocated() is tested before Handle(), which would otherwise create a window just to
    // answer the question.
    return THintWindow::IsHintMsg(msg) && HandleAllocated() && IsWindowVisible(Handle()) &&
           msg.message != WM_NCMOUSEMOVE && !keyboard;
}

bool TVirtualTreeHintWindow::AnimationCallback(int32_t step, int32_t stepSize, void* data)
{
    (void)data;
    // The global flag is tested first: the animation may outlive the window, and the remaining
    // tests read its members.
    const bool goOn = !HintWindowDestroyed && HandleAllocated() && IsWindowVisible(Handle()) && FHintData.Tree &&
                      !FHintData.Tree->States().Contains(tsCancelHintAnimation);
    if (!goOn) return false;
    InternalPaint(step, stepSize);
    // Lets input and newer hints through during the animation. This may destroy the window, so no
    // member is touched afterwards.
    Application->ProcessMessages();
    return true;
}

// --- Painting --------------------------------------------------------------------------------------------

void TVirtualTreeHintWindow::Paint()
{
    InternalPaint(0, 0);
}

void TVirtualTreeHintWindow::DrawHint()
{
    TCanvas& canvas = FDrawBuffer.Canvas();
    if (TCustomVirtualDrawTree* drawTree = DrawTreeNodeHint()) {
        drawTree->DoPaintHint(canvas, FHintData.Node, RECT{0, 0, FDrawBuffer.Width(), FDrawBuffer.Height()},
                              FHintData.Column);
        return;
    }
    TBaseVirtualTree& tree = *FHintData.Tree;
    int32_t y = 2;
    if (IsNodeToolTip()) {
        RECT textRect{};
        std::wstring text;
        tree.GetTextInfo(FHintData.Node, FHintData.Column, canvas.Font(), textRect, text);
        // A single line is centred: 14 pixels of text in a window 18 high start at y 2. From
        // GetTextInfo just the height and the font are used; the text drawn is HintText.
        y = FHintData.LineBreakStyle == hlbForceMultiLine ? 1 : (Height() - (textRect.bottom - textRect.top)) / 2;
    } else {
        canvas.Font().Assign(Screen->HintFont());
    }
    RECT r{0, 0, FDrawBuffer.Width(), FDrawBuffer.Height()};
    // Set after the font has been chosen, since Assign copies the colour along with the font.
    canvas.Font().SetColor(clInfoText);
    canvas.Pen().SetColor(clBlack);
    canvas.Brush().SetColor(clInfoBk);
    canvas.Rectangle(r.left, r.top, r.right, r.bottom);
    InflateRect(&r, -1, -1);
    UINT format = DT_NOPREFIX;
    if (FHintData.BidiMode != bdLeftToRight) {
        format |= DT_RIGHT | DT_RTLREADING;
        // With a margin of 4, right-to-left text ends 4 pixels before the right edge, while
        // left-to-right text starts at x 5, frame included.
        r.right -= tree.TextMargin() - 1;
    } else {
        r.left += tree.TextMargin();
    }
    canvas.TextExtent(std::string());   // selects font and colour
    SetBkMode(canvas.Handle(), TRANSPARENT);
    // Set after the rectangle was shrunk, so y counts from the window's top edge and not from
    // inside the frame.
    r.top = y;
    // Must match the wrapping used for measuring in NodeToolTipRect, or the lines would not fit
    // the window.
    if (IsNodeToolTip() && FHintData.LineBreakStyle == hlbForceMultiLine) format |= DT_WORDBREAK;
    DrawTextTree(canvas.Handle(), FHintData.HintText, r, format);
}

void TVirtualTreeHintWindow::InternalPaint(int32_t step, int32_t stepSize)
{
    if (!FHintData.Tree || !HandleAllocated()) return;
    if (FDrawBuffer.Width() != Width() || FDrawBuffer.Height() != Height())
        for (TBitmap* bitmap : {&FBackgroundBuffer, &FDrawBuffer, &FTarget}) bitmap->SetSize(Width(), Height());
    // Later steps reuse this picture, so an animation has to begin with step 0.
    if (step == 0) DrawHint();
    const THintAnimationType animation = FAnimation;
    const int32_t width = Width(), height = Height();
    HDC dc = GetDC(Handle());
    if (stepSize <= 0) {
        // A normal paint of a fading hint copies nothing, so a paint message during the fade
        // cannot flash the finished hint.
        if (animation != hatFade) BitBlt(dc, 0, 0, width, height, FDrawBuffer.Canvas().Handle(), 0, 0, SRCCOPY);
    } else if (animation == hatFade) {
        HDC target = FTarget.Canvas().Handle();
        // The background is copied afresh for each step; blending onto the previous mixture would
        // add up.
        BitBlt(target, 0, 0, width, height, FBackgroundBuffer.Canvas().Handle(), 0, 0, SRCCOPY);
        AlphaBlend(FDrawBuffer.Canvas().Handle(), target, RECT{0, 0, width, height}, POINT{0, 0}, abmConstantAlpha,
                   MulDiv(step, 256, 255), 0);
        BitBlt(dc, 0, 0, width, height, target, 0, 0, SRCCOPY);
    } else {
        // The hint rolls down from the top edge over what lay below it.
        BitBlt(dc, 0, 0, width, step, FDrawBuffer.Canvas().Handle(), 0, height - step, SRCCOPY);
        const int32_t below = std::max(step, 0);
        BitBlt(dc, 0, below, width, height - below, FBackgroundBuffer.Canvas().Handle(), 0, below, SRCCOPY);
    }
    ReleaseDC(Handle(), dc);
}
