/*
 * Draws and lays out four controls: a bevelled panel, a line or box decoration, a scaled picture
 * and a group of radio buttons. Setters store a value and call Invalidate when only the look
 * changes, or Realign when child controls have to move. The panel and the radio group then place
 * their children in AlignControls, so their constants and Paint must agree on the same frame. The
 * radio group keeps one button per item, and its FUpdating flag separates checks made by code from
 * clicks made by the user.
 */
#include "ExtCtrls.h"

#include <algorithm>

// --- TPanel ----------------------------------------------------------------------------------------

const TClassInfo& TPanel::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TPanel>("TPanel", &TCustomControl::StaticClassInfo(),
        {Published::String<TPanel>("Caption", &TPanel::Caption, &TPanel::SetCaption)});
    return info;
}

TPanel::TPanel(TComponent* owner) : TCustomControl(owner)
{
    // Paint fills the whole client area: no background erase before it.
    SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

// The band on each side that children must keep clear of: the border plus one bevel width for each
// bevel that is not bvNone. bvSpace counts too, as it takes room without drawing. With a border of
// 2, a bevel width of 3 and both bevels on, it is 2 + 3 + 3 = 8.
int32_t TPanel::FrameWidth() const
{
    return FBorderWidth + (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
}

void TPanel::SetBevelOuter(TBevelCut cut)
{
    FBevelOuter = cut;
    Realign();
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut cut)
{
    FBevelInner = cut;
    Realign();
    Invalidate();
}

void TPanel::SetBevelWidth(int32_t width)
{
    FBevelWidth = std::max(width, 1);
    Realign();
    Invalidate();
}

// No Realign here: FrameWidth ignores the edges, so children keep their inset on a side whose
// bevel is not drawn.
void TPanel::SetBevelEdges(TBevelEdges edges)
{
    FBevelEdges = edges;
    Invalidate();
}

void TPanel::SetBorderWidth(int32_t width)
{
    FBorderWidth = std::max(width, 0);
    Realign();
    Invalidate();
}

void TPanel::SetAlignment(TAlignment alignment)
{
    FAlignment = alignment;
    Invalidate();
}

void TPanel::AlignControls(RECT& rect)
{
    // Shrinking the rectangle before the base class lays out the children keeps them off the
    // bevels and border that Paint draws in the same client area.
    InflateRect(&rect, -FrameWidth(), -FrameWidth());
    TCustomControl::AlignControls(rect);
}

void TPanel::Paint()
{
    TCanvas& c = Canvas();
    RECT r = ClientRect();
    c.Brush().SetColor(Color());
    c.FillRect(r);
    // BF_ADJUST makes DrawEdge shrink r by what it drew, so each pass nests inside the one before
    // and r ends as the area left for the border.
    for (int32_t i = 0; i < FBevelWidth && FBevelOuter != bvNone && FBevelOuter != bvSpace; ++i) {
        DrawEdge(c.Handle(), &r, BevelCutEdge(FBevelOuter, true), BevelEdgeSides(FBevelEdges) | BF_ADJUST);
    }
    if (FBevelOuter == bvSpace) InflateRect(&r, -FBevelWidth, -FBevelWidth);
    InflateRect(&r, -FBorderWidth, -FBorderWidth);
    for (int32_t i = 0; i < FBevelWidth && FBevelInner != bvNone && FBevelInner != bvSpace; ++i) {
        DrawEdge(c.Handle(), &r, BevelCutEdge(FBevelInner, false), BevelEdgeSides(FBevelEdges) | BF_ADJUST);
    }
    const std::string text = Text();
    if (text.empty()) return;
    c.Font().Assign(Font());
    if (!Enabled()) c.Font().SetColor(clGrayText);
    c.TextExtent(std::string());   // selects font and colour
    SetBkMode(c.Handle(), TRANSPARENT);
    const UINT align = FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    // DT_VCENTER works only together with DT_SINGLELINE. Without DT_NOPREFIX, an ampersand in the
    // caption underlines the next character instead of showing.
    DrawTextA(c.Handle(), text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | align);
}

void TPanel::WndProc(TMessage& m)
{
    // Paint reads the caption, the font and the enabled state, so a change of any of them needs a
    // repaint; the message still goes on to the base class.
    if (m.Msg == CM_TEXTCHANGED || m.Msg == CM_FONTCHANGED || m.Msg == CM_ENABLEDCHANGED) Invalidate();
    TCustomControl::WndProc(m);
}

// --- TBevel ----------------------------------------------------------------------------------------

const TClassInfo& TBevel::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TBevel>("TBevel", &TGraphicControl::StaticClassInfo());
    return info;
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape shape)
{
    FShape = shape;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle style)
{
    FStyle = style;
    Invalidate();
}

void TBevel::Paint()
{
    if (FShape == bsSpacer) return;
    TCanvas& c = Canvas();
    // The first colour goes to the left and top sides of a box, the second to the right and
    // bottom; swapping them turns sunken into raised.
    const TColor first = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    const int32_t w = Width(), h = Height();
    auto line = [&](TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        c.Pen().SetColor(color);
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    };
    switch (FShape) {
    case bsBox:
        // The four lines run round the box, each starting where the last one ended, because LineTo
        // leaves out its end pixel and the corners would otherwise stay open.
        line(first, 0, h - 1, 0, 0);
        line(first, 0, 0, w - 1, 0);
        line(second, w - 1, 0, w - 1, h - 1);
        line(second, w - 1, h - 1, 0, h - 1);
        break;
    case bsFrame:
        // The brush must be clear: the two rectangles overlap, offset by one pixel, and a filled
        // second one would paint over the right and bottom sides of the first.
        c.Brush().SetStyle(bsClear);
        c.Pen().SetColor(first);
        c.Rectangle(0, 0, w - 1, h - 1);
        c.Pen().SetColor(second);
        c.Rectangle(1, 1, w, h);
        break;
    case bsTopLine: line(first, 0, 0, w, 0); line(second, 0, 1, w, 1); break;
    case bsBottomLine: line(first, 0, h - 2, w, h - 2); line(second, 0, h - 1, w, h - 1); break;
    case bsLeftLine: line(first, 0, 0, 0, h); line(second, 1, 0, 1, h); break;
    case bsRightLine: line(first, w - 2, 0, w - 2, h); line(second, w - 1, 0, w - 1, h); break;
    case bsSpacer: break;
    }
}

// --- TImage ----------------------------------------------------------------------------------------

const TClassInfo& TImage::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TImage>("TImage", &TGraphicControl::StaticClassInfo());
    return info;
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 105, 105);
    // A newly loaded graphic takes on the control's transparency here. One that already agrees is
    // left alone, so a change notice raised by SetTransparent itself would not loop.
    FPicture.OnChange = [this] {
        if (FPicture.Graphic() && FPicture.Graphic()->Transparent() != FTransparent) FPicture.Graphic()->SetTransparent(FTransparent);
        Invalidate();
    };
}

void TImage::SetStretch(bool value)
{
    FStretch = value;
    Invalidate();
}

void TImage::SetCenter(bool value)
{
    FCenter = value;
    Invalidate();
}

void TImage::SetProportional(bool value)
{
    FProportional = value;
    Invalidate();
}

void TImage::SetTransparent(bool value)
{
    FTransparent = value;
    if (FPicture.Graphic()) FPicture.Graphic()->SetTransparent(value);
    Invalidate();
}

// Proportional alone only shrinks a picture that is too large; with Stretch it also enlarges. A
// 200x100 picture in a 105x105 control has 200 * 105 > 100 * 105, so the width decides: h = 100 *
// 105 / 200 = 52, w = 105, and Center moves it down by (105 - 52) / 2 = 26. An unscaled picture
// larger than the control gets a negative offset, which crops both sides alike. The early return
// for an empty picture also prevents a division by zero.
RECT TImage::DestRect()
{
    int32_t w = FPicture.Width(), h = FPicture.Height();
    const int32_t cw = Width(), ch = Height();
    if (w <= 0 || h <= 0) return RECT{0, 0, 0, 0};
    if (FStretch || (FProportional && (w > cw || h > ch))) {
        if (FProportional) {
            // The larger ratio decides, so the whole picture fits.
            if (int64_t(w) * ch > int64_t(h) * cw) {
                h = static_cast<int32_t>(int64_t(h) * cw / w);
                w = cw;
            } else {
                w = static_cast<int32_t>(int64_t(w) * ch / h);
                h = ch;
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    RECT r{0, 0, w, h};
    if (FCenter) OffsetRect(&r, (cw - w) / 2, (ch - h) / 2);
    return r;
}

void TImage::Paint()
{
    if (TGraphic* graphic = FPicture.Graphic(); graphic && !graphic->Empty()) Canvas().StretchDraw(DestRect(), *graphic);
}

// --- TRadioGroup -----------------------------------------------------------------------------------

const TClassInfo& TRadioGroup::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TRadioGroup>("TRadioGroup", &TGroupBox::StaticClassInfo(),
        {Published::String<TRadioGroup>("Caption", &TRadioGroup::Caption, &TRadioGroup::SetCaption)});
    return info;
}

TRadioGroup::TRadioGroup(TComponent* owner) : TGroupBox(owner)
{
    FItems.OnChange = [this](TObject*) { UpdateButtons(); };
}

// Runs on every change of the items and matches buttons to them by position: surplus ones are
// deleted from the end, missing ones added, and the rest reused with new captions. The checked
// position therefore stays, even if another text now stands there.
void TRadioGroup::UpdateButtons()
{
    // While this is set, ButtonClicked ignores the clicks that SetChecked may cause, which would
    // otherwise change FItemIndex midway through the loop.
    FUpdating = true;
    while (static_cast<int32_t>(FButtons.size()) > FItems.Count()) {
        delete FButtons.back();
        FButtons.pop_back();
    }
    while (static_cast<int32_t>(FButtons.size()) < FItems.Count()) {
        auto* button = new TRadioButton(this);
        button->OnClick = [this](TObject* sender) { ButtonClicked(static_cast<TRadioButton*>(sender)); };
        button->SetParent(this);
        FButtons.push_back(button);
    }
    for (int32_t i = 0; i < FItems.Count(); ++i) {
        FButtons[static_cast<size_t>(i)]->SetCaption(FItems.Strings(i));
        FButtons[static_cast<size_t>(i)]->SetChecked(i == FItemIndex);
    }
    // With three items and index 2, removing one leaves no button checked, so the index falls back
    // to -1, without a Click.
    if (FItemIndex >= FItems.Count()) FItemIndex = -1;
    FUpdating = false;
    Realign();
}

void TRadioGroup::AlignControls(RECT& rect)
{
    TGroupBox::AlignControls(rect);
    const RECT content = ContentRect();
    const int32_t count = static_cast<int32_t>(FButtons.size());
    if (count == 0) return;
    // Rounded up, so that a last, shorter column still fits. Five items in two columns give 3
    // rows, and item 4 lands in column 4 / 3 = 1, row 4 % 3 = 1. FColumns is never below 1, and
    // the return above keeps rows from being 0.
    const int32_t rows = (count + FColumns - 1) / FColumns;
    const int32_t rowHeight = std::max<int32_t>((content.bottom - content.top) / rows, 1);
    const int32_t columnWidth = (content.right - content.left) / FColumns;
    for (int32_t i = 0; i < count; ++i)
        FButtons[static_cast<size_t>(i)]->SetBounds(content.left + 6 + i / rows * columnWidth,
                                                    content.top + i % rows * rowHeight, columnWidth - 8, rowHeight);
}

void TRadioGroup::SetColumns(int32_t columns)
{
    columns = std::max(columns, 1);
    if (columns == FColumns) return;
    FColumns = columns;
    Realign();
}

void TRadioGroup::SetItemIndex(int32_t index)
{
    // An index out of range clears the selection rather than failing.
    if (index < -1 || index >= FItems.Count()) index = -1;
    if (index == FItemIndex) return;
    FItemIndex = index;
    // The buttons are checked silently, so that one change gives a single Click, sent below when
    // FItemIndex and the buttons already agree.
    FUpdating = true;
    for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetChecked(static_cast<int32_t>(i) == index);
    FUpdating = false;
    Click();
}

void TRadioGroup::ButtonClicked(TRadioButton* button)
{
    if (FUpdating) return;
    // A button's position in FButtons is its item's index.
    const auto it = std::find(FButtons.begin(), FButtons.end(), button);
    FItemIndex = static_cast<int32_t>(it - FButtons.begin());
    Click();
}
