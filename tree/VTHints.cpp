// The tree's part in the application's hint system: how long to wait, which animation the hint
// window uses, and the hint and tool tip texts of the string tree.
#include "VirtualTrees.h"

void TBaseVirtualTree::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case CM_HINTSHOWPAUSE:
        CMHintShowPause(m);
        return;
    default:
        TCustomControl::Dispatch(m);
    }
}

void TBaseVirtualTree::CMHintShowPause(TMessage& m)
{
    auto* pause = reinterpret_cast<int32_t*>(m.LParam);
    if (!pause) return;
    // A tool tip completes a clipped text at once, and a column hint follows another without a
    // new pause.
    bool now = FHintMode == hmTooltip;
    if (!now && HintWindowDestroyed && FHeader->UseColumns() && FHeader->Options().Contains(hoShowHint) &&
        HandleAllocated())
        now = FHeader->InHeader(ScreenToClient(Mouse->CursorPos()));
    if (now) *pause = 0;
}

THintAnimationType TBaseVirtualTree::GetEffectiveHintAnimation()
{
    THintAnimationType result = FHintAnimation;
    if (result == hatSystemDefault) {
        if (!IsNTPlatform) {
            result = hatSlide;
        } else {
            BOOL animated = FALSE, fade = FALSE;
            SystemParametersInfoA(SPI_GETTOOLTIPANIMATION, 0, &animated, 0);
            SystemParametersInfoA(SPI_GETTOOLTIPFADE, 0, &fade, 0);
            result = !animated ? hatNone : (fade ? hatFade : hatSlide);
        }
    }
    // Fading needs the MMX blender.
    if (result == hatFade && !ProcessorHasMMX) result = hatSlide;
    return result;
}

// --- The string tree's texts ---------------------------------------------------------------------------

void TCustomVirtualStringTree::DoGetNodeHint(PVirtualNode node, TColumnIndex column,
                                             TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hint)
{
    TBaseVirtualTree::DoGetNodeHint(node, column, lineBreakStyle, hint);
    if (OnGetHint) OnGetHint(this, node, column, lineBreakStyle, hint);
}

void TCustomVirtualStringTree::DoGetNodeToolTip(PVirtualNode node, TColumnIndex column,
                                                TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hint)
{
    TBaseVirtualTree::DoGetNodeToolTip(node, column, lineBreakStyle, hint);
    if (OnGetHint)
        OnGetHint(this, node, column, lineBreakStyle, hint);
    else
        hint = GetText(node, column);
}

void TCustomVirtualStringTree::GetTextInfo(PVirtualNode node, TColumnIndex column, TFont& font, RECT& r,
                                           std::wstring& text)
{
    TBaseVirtualTree::GetTextInfo(node, column, font, r, text);
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(Font());
    DoPaintText(node, canvas, column, ttNormal);
    font.Assign(canvas.Font());
    canvas.TextExtent(std::string());   // selects the font
    TEXTMETRICA metrics{};
    GetTextMetricsA(canvas.Handle(), &metrics);
    text = GetText(node, column);
    r = GetDisplayRect(node, column, true, !node->States.Contains(vsMultiline), false);
    if (FOptions->PaintOptions().Contains(toShowHorzGridLines)) --r.bottom;
    // The text's line centred in the row.
    InflateRect(&r, 0, (metrics.tmHeight - (r.bottom - r.top)) / 2);
}
