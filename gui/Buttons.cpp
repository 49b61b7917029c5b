/*
 * Paints a button from a glyph and a caption and follows the mouse to choose its look. The
 * handlers only record whether it is pressed, down or under the mouse and then invalidate; Paint
 * works out frame, offset and colours from these flags, so a new state needs both a flag and an
 * Invalidate.
 */
#include "Buttons.h"

const TClassInfo& TSpeedButton::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TSpeedButton>("TSpeedButton", &TGraphicControl::StaticClassInfo(),
        {Published::String<TSpeedButton>("Caption", &TSpeedButton::Caption, &TSpeedButton::SetCaption)});
    return info;
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 23, 22);
    SetParentColor(true);
    FGlyph.OnChange = [this] { Invalidate(); };
}

void TSpeedButton::SetFlat(bool value)
{
    FFlat = value;
    Invalidate();
}

void TSpeedButton::SetDown(bool value)
{
    FDown = value;
    Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button == mbLeft && Enabled()) {
        FPressed = true;
        Invalidate();
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Tests FPressed rather than Enabled, so a button disabled while held down still comes up
    // again.
    if (button == mbLeft && FPressed) {
        FPressed = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER: FMouseInside = true; Invalidate(); break;
    case CM_MOUSELEAVE: FMouseInside = false; Invalidate(); break;
    case CM_TEXTCHANGED: case CM_ENABLEDCHANGED: case CM_FONTCHANGED: Invalidate(); break;
    default: break;
    }
    // Messages handled above go on to the base class as well.
    TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint()
{
    TCanvas& c = Canvas();
    RECT r = ClientRect();
    c.Brush().SetColor(Color());
    c.FillRect(r);
    const bool pushed = FPressed || FDown;
    // A flat button shows its frame only under the mouse or when pushed.
    if (!FFlat || pushed || (FMouseInside && Enabled()))
        DrawEdge(c.Handle(), &r, pushed ? EDGE_SUNKEN : (FFlat ? BDR_RAISEDINNER : EDGE_RAISED), BF_RECT);
    const int32_t shift = pushed ? 1 : 0;
    const std::string text = Text();
    // The font is copied to the canvas, so the grey of a disabled button doesn't alter the
    // control's own font.
    c.Font().Assign(Font());
    if (!Enabled()) c.Font().SetColor(clGrayText);
    const SIZE textSize = text.empty() ? SIZE{0, 0} : c.TextExtent(text);
    const int32_t glyphWidth = FGlyph.Empty() ? 0 : FGlyph.Width();
    const int32_t gap = glyphWidth && textSize.cx ? 4 : 0;
    // Centres glyph, gap and caption as one block. With a width of 75, a glyph of 16, the gap of 4
    // and a text of 31, x is 24 / 2 = 12, or 13 when pushed.
    int32_t x = (Width() - glyphWidth - gap - textSize.cx) / 2 + shift;
    if (glyphWidth) {
        FGlyph.SetTransparent(true);
        c.Draw(x, (Height() - FGlyph.Height()) / 2 + shift, FGlyph);
        x += glyphWidth + gap;
    }
    if (!text.empty()) {
        // A clear brush keeps the text from painting a filled box behind its letters.
        c.Brush().SetStyle(bsClear);
        c.TextOut(x, (Height() - textSize.cy) / 2 + shift, text);
    }
}
