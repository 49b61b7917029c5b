// The tree's part in the application's hint system: how long to wait, which animation the hint
// window uses, and where the string tree puts a cell's text.
#include "VirtualTrees.h"

#include <algorithm>

void TBaseVirtualTree::Dispatch(TMessage& m)
{
    // The two hint messages end here and do not reach TCustomControl::Dispatch, so the tree alone
    // decides on them.
    switch (m.Msg) {
    case CM_HINTSHOWPAUSE: {
        TCMHintShowPause pause(m);
        CMHintShowPause(pause);
        return;
    }
    case CM_HINTSHOW: {
        TCMHintShow hint(m);
        CMHintShow(hint);
        return;
    }
    default:
        TCustomControl::Dispatch(m);
    }
}

void TBaseVirtualTree::CMHintShowPause(TCMHintShowPause& m)
{
    // Points at the waiting time the application is about to use. It is overwritten with 0 or left
    // as it came.
    int32_t* pause = m.Pause;
    if (!pause) return;
    // A tool tip completes a clipped text at once, and a column hint follows another without a
    // new pause.
    bool now = FHintMode == hmTooltip;
    // HandleAllocated() guards the coordinate conversion, which needs a window handle.
    if (!now && HintWindowDestroyed && FHeader->UseColumns() && FHeader->Options().Contains(hoShowHint) &&
        HandleAllocated())
        now = FHeader->InHeader(ScreenToClient(Mouse->CursorPos()));
    if (now) *pause = 0;
}

THintWindowClass TBaseVirtualTree::GetHintWindowClass()
{
    // Hands out a factory, not a window. The window it makes has no owner, so whoever calls it is
    // responsible for freeing it.
    return [] { return new TVirtualTreeHintWindow(); };
}

void TBaseVirtualTree::ForgetShowingHint()
{
    // The hint on screen may belong to another tree, so the rectangle is cleared in the tree named
    // by the window's data. A foreign hint window, or none, fails the cast and nothing happens.
    auto* window = dynamic_cast<TVirtualTreeHintWindow*>(Application->HintWindow());
    if (window && window->HintData().Tree) window->HintData().Tree->FLastHintRect = RECT{};
}

namespace {

// Whether the tree may show a hint of its own now: it, or its form, is where the user works.
bool OwnsHint(TBaseVirtualTree& tree, PVirtualNode hitNode, PVirtualNode focusedNode)
{
    // While editing, this test alone decides and the focus is not looked at.
    if (tree.IsEditing()) return hitNode != focusedNode;   // none over the edited node
    if (TForm* form = GetParentForm(&tree)) return form->Focused() || Application->Active();
    return tree.Focused();
}

} // namespace

void TBaseVirtualTree::CMHintShow(TCMHintShow& m)
{
    THintInfo& info = m.HintInfo;
    const POINT p = info.CursorPos;
    // A nonzero result refuses the hint, so the early returns below refuse it. It becomes 0 once
    // the general conditions hold.
    m.Result = 1;
    // The hint for this rectangle has been decided already.
    if (PtInRect(&FLastHintRect, p)) return;
    TVTHitTestResult hit;
    GetHitTestInfoAt(p.x, p.y, true, hit);
    if (GetCapture() || !ShowHint() || Dragging() || IsMouseSelecting() || States().Contains(tsScrolling) ||
        !FHeader->States().Empty() || !OwnsHint(*this, hit.Node, FFocusedNode))
        return;
    m.Result = 0;
    bool show = false;
    info.HintStr.assign(1, ' ');   // the hint window asks for the text itself
    // The order matters: the header comes first, then the control's plain hint, then the cell
    // under the mouse. The control's hint in hmHintAndDefault mode is left for places without a
    // usable cell.
    if (FHeader->UseColumns() && FHeader->Options().Contains(hoShowHint) && FHeader->InHeader(p)) {
        show = HeaderHint(info, hit);
        if (!show) m.Result = 1;
    } else if (FHintMode == hmDefault) {
        // Here show stays false while the result stays 0, so the hint appears without the tree's
        // own window class and data.
        info.HintStr = GetShortHint(Hint());
    } else if (hit.Node && hit.Column >= NoColumn) {
        show = CellHint(info, hit);
        if (!show) m.Result = 1;
    } else if (FHintMode == hmHintAndDefault) {
        FHintData.DefaultHint = AnsiToWide(GetShortHint(Hint()));
        show = !FHintData.DefaultHint.empty();
        if (!show) m.Result = 1;
    } else {
        m.Result = 1;
    }
    if (show && m.Result == 0) {
        info.HintWindowClass = GetHintWindowClass();
        FHintData.Tree = this;
        FHintData.Node = hit.Node;
        FHintData.Column = hit.Column;
        // Serves twice: as the area within which the question is not asked again, and as the cell
        // rectangle from which NodeToolTipRect sizes a single-line tip.
        FLastHintRect = info.CursorRect;
        // Passes the address of a member, which CalcHintRect copies. It has to stay valid and
        // unchanged until then.
        info.HintData = &FHintData;
    } else {
        FLastHintRect = RECT{};
    }
    if (m.Result == 0)
        DoStateChange({tsHint});
    else
        DoStateChange({}, {tsHint});
}

bool TBaseVirtualTree::HeaderHint(THintInfo& info, TVTHitTestResult& hit)
{
    RECT r = FHeaderRect;
    // In client coordinates the header lies above y 0. A header rectangle from 0 to 20 with height
    // 20 becomes -20 to 0.
    OffsetRect(&r, 0, -FHeader->Height());
    int32_t left = r.left, right = r.right;
    // Replaces the column found by the hit test and narrows the bounds to that column, so moving
    // to the neighbouring column leaves CursorRect and a new hint is asked for.
    hit.Column = FHeader->Columns().GetColumnAndBounds(info.CursorPos, left, right, true);
    r.left = left;
    r.right = right;
    info.CursorRect = r;
    // The hint opens below the header.
    info.HintPos.y = std::max<LONG>(info.HintPos.y, ClientToScreen(POINT{r.left, r.bottom}).y);
    // No hint without a column under the mouse or while the left button is held down.
    if (hit.Column < 0 || ControlState().Contains(csLButtonDown)) return false;
    FHintData.DefaultHint = FHeader->Columns()[hit.Column]->Hint();
    return !FHintData.DefaultHint.empty();
}

bool TBaseVirtualTree::CellHint(THintInfo& info, const TVTHitTestResult& hit)
{
    // A draw tree sizes its node hints itself; without a size there is none.
    if (auto* drawTree = dynamic_cast<TCustomVirtualDrawTree*>(this)) {
        // Cleared first, so a size left from the previous node cannot pass for this one's.
        FHintData.HintRect = RECT{};
        drawTree->DoGetHintSize(hit.Node, hit.Column, FHintData.HintRect);
        if (IsRectEmpty(&FHintData.HintRect)) return false;
    }
    const TVirtualTreeColumns& columns = FHeader->Columns();
    // Without a column the cell spans the client width.
    int32_t left = 0, right = ClientWidth();
    if (hit.Column > NoColumn) {
        columns.GetColumnBounds(hit.Column, left, right);
        // A text may run on into empty cells to the right.
        if (FOptions->AutoOptions().Contains(toAutoSpanColumns))
            for (TColumnIndex next = columns.GetNextVisibleColumn(hit.Column);
                 next > NoColumn && DoGetCellIsEmpty(hit.Node, next); next = columns.GetNextVisibleColumn(next)) {
                // The left bound is thrown away and just the right one moves on. For cells 0-100,
                // 100-150 and 150-200 with the second one empty, a text in the first may reach
                // 150.
                int32_t nextLeft = 0;
                columns.GetColumnBounds(next, nextLeft, right);
            }
    }
    // A column or control hint may have left a text here, and CalcHintRect would prefer it to the
    // node's.
    FHintData.DefaultHint.clear();
    if (FHintMode != hmTooltip) {
        // An ordinary hint covers the whole cell as its area and opens 2 pixels below it, or lower
        // if the proposed position is lower already.
        RECT r = GetDisplayRect(hit.Node, hit.Column, false, false, false);
        r.left = left;
        r.right = right;
        info.CursorRect = r;
        info.HintPos.y = std::max<LONG>(info.HintPos.y, ClientToScreen(POINT{r.left, r.bottom}).y + 2);
        return true;
    }
    const POINT p = info.CursorPos;
    RECT r;
    bool show;
    if (!hit.Node->States.Contains(vsMultiline)) {
        // Only a clipped text gets a tool tip.
        r = GetDisplayRect(hit.Node, hit.Column, true, true, true);
        const POINT margin = GetCellContentMargin(hit.Node, hit.Column, cmkBottomRight);
        // The room ends at the client edge or one pixel before the cell's right bound, whichever
        // comes first. With a bound of 120 that is 119: a text ending at 115 with a margin of 4
        // still fits, one ending at 116 counts as clipped.
        const int32_t width = std::min(ClientWidth(), right - 1);
        const bool clipped = width < r.right + margin.x || std::max(left, 0) > r.left ||
                             ClientHeight() < r.bottom + margin.y || r.top < 0;
        show = PtInRect(&r, p) && p.x >= left && p.x <= right && clipped;
    } else {
        // Clipping is not tested here; NodeToolTipRect later returns an empty rectangle when the
        // wrapped text fits.
        show = hit.Positions.Contains(hpOnLabel);
        r = GetDisplayRect(hit.Node, hit.Column, true, false, false);
    }
    if (!show) return false;
    // The tip opens at the text's own corner so that it covers the cell text.
    info.HintPos = ClientToScreen(POINT{r.left, r.top});
    info.CursorRect = r;
    return true;
}

THintAnimationType TBaseVirtualTree::GetEffectiveHintAnimation()
{
    THintAnimationType result = FHintAnimation;
    if (result == hatSystemDefault) {
        if (!IsNTPlatform) {
            result = hatSlide;
        } else {
            // Both start as FALSE, so a failed query counts as switched off. Without general
            // animation the fade setting has no effect.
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
    // The base class goes first, so the event handler has the last word on the text and line break
    // style.
    TBaseVirtualTree::DoGetNodeHint(node, column, lineBreakStyle, hint);
    if (OnGetHint) OnGetHint(this, node, column, lineBreakStyle, hint);
}

void TCustomVirtualStringTree::DoGetNodeToolTip(PVirtualNode node, TColumnIndex column,
                                                TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hint)
{
    TBaseVirtualTree::DoGetNodeToolTip(node, column, lineBreakStyle, hint);
    // With a handler assigned, the cell's text is not filled in; a tip for the plain text then
    // depends on the handler.
    if (OnGetHint)
        OnGetHint(this, node, column, lineBreakStyle, hint);
    else
        hint = GetText(node, column);
}
