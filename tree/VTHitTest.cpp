// What lies under a point: the hit test, hot tracking of the node under the mouse, and the mouse
// cursor over the rows.
#include "VirtualTrees.h"

#include "Forms.h"

#include <algorithm>

void TBaseVirtualTree::GetHitTestInfoAt(int32_t x, int32_t y, bool relative, TVTHitTestResult& hitInfo)
{
    // The results are reset first, so every early return leaves a defined answer. The method goes
    // from coarse to fine: outside the tree, then node, column and row edge, and last the part of
    // the cell, which the LTR or RTL helper finds.
    hitInfo.Node = nullptr;
    hitInfo.Positions = {};
    hitInfo.Column = NoColumn;
    const auto width = static_cast<uint32_t>(std::max(ClientWidth(), FRangeX));
    const auto height = static_cast<uint32_t>(std::max(ClientHeight(), FRangeY));
    // Tested before scrolling is added in. A point may be outside in both directions and then gets
    // two positions, such as hpToLeft with hpAbove.
    if (x < 0)
        hitInfo.Positions.Include(hpToLeft);
    else if (static_cast<uint32_t>(x) > width)
        hitInfo.Positions.Include(hpToRight);
    if (y < 0)
        hitInfo.Positions.Include(hpAbove);
    else if (static_cast<uint32_t>(y) > height)
        hitInfo.Positions.Include(hpBelow);
    TVirtualTreeColumns& columns = FHeader->Columns();
    if (relative) {
        // Fixed columns do not scroll.
        if (x > columns.GetVisibleFixedWidth()) x += FEffectiveOffsetX;
        // Turns a window position into one within the whole tree. With FOffsetY at -100, y 20
        // becomes 120.
        y -= FOffsetY;
    }
    // A point outside returns with no node and with NoColumn.
    if (!hitInfo.Positions.Empty()) return;

    int32_t nodeTop = 0;
    hitInfo.Node = GetNodeAt(x, y, false, nodeTop);
    if (!hitInfo.Node) {
        hitInfo.Positions.Include(hpNowhere);
        return;
    }
    // The steps below read vsHasChildren, the check type and the cell's content, which are not
    // settled until the node is initialized.
    if (!hitInfo.Node->States.Contains(vsInitialized)) InitNode(hitInfo.Node);

    int32_t right = std::max(ClientWidth(), FRangeX);
    if (FHeader->UseColumns()) {
        int32_t left = 0;
        TColumnIndex column = columns.GetColumnAndBounds(POINT{x, y}, left, right, false);
        if (FOptions->AutoOptions().Contains(toAutoSpanColumns)) {
            const TColumnIndex found = column;
            // An empty cell belongs to the text that runs into it from the left. With widths 100,
            // 50 and 50 and an empty second column, a point at x 120 is credited to the first
            // column and left drops from 100 to 0.
            while (column > NoColumn && DoGetCellIsEmpty(hitInfo.Node, column)) {
                const TColumnIndex previous = columns.GetPreviousVisibleColumn(column);
                // At the first visible column the search ends there, even if that cell is empty
                // too.
                if (previous == InvalidColumn) break;
                column = previous;
                left -= columns[previous]->Width();
            }
            // Starts at the column first found, because right still holds that column's edge. In
            // the example it grows from 150 to 200 if the third cell is empty as well.
            for (TColumnIndex next = columns.GetNextVisibleColumn(found);
                 next > NoColumn && DoGetCellIsEmpty(hitInfo.Node, next); next = columns.GetNextVisibleColumn(next))
                right += columns[next]->Width();
        }
        hitInfo.Column = column;
        // From here on x and right count from the cell's left edge, as the two helpers expect.
        x -= left;
        right -= left;
    }
    // Callers get hpNowhere although Node stays set, so a node alone does not prove that a cell
    // was hit.
    if (hitInfo.Column == InvalidColumn) {
        hitInfo.Positions.Include(hpNowhere);
        return;
    }
    hitInfo.Positions = {hpOnRow};
    if (FOptions->MiscOptions().Contains(toNodeHeightResize)) {
        const RECT r = GetDisplayRect(hitInfo.Node, hitInfo.Column, false);
        // GetDisplayRect works in window coordinates, so the scroll offset is taken out to compare
        // with y. For a row from 40 to 60, y up to 41 is the upper edge and y from 57 on the lower
        // one.
        if (y <= r.top - FOffsetY + 1)
            hitInfo.Positions.Include(hpUpperEdge);
        else if (y >= r.bottom - FOffsetY - 3)
            hitInfo.Positions.Include(hpLowerEdge);
    }
    const bool hasColumn = hitInfo.Column > NoColumn;
    const TBiDiMode bidi = hasColumn ? columns[hitInfo.Column]->BiDiMode() : BiDiMode();
    const TAlignment alignment = hasColumn ? columns[hitInfo.Column]->Alignment() : FAlignment;
    if (bidi == bdLeftToRight)
        DetermineHitPositionLTR(hitInfo, x, right, alignment);
    else
        DetermineHitPositionRTL(hitInfo, x, right, alignment);
}

int32_t TBaseVirtualTree::ButtonWidth() const
{
    return FPlusBM.Width();
}

void TBaseVirtualTree::DetermineHitPositionLTR(TVTHitTestResult& hitInfo, int32_t x, int32_t right,
                                               TAlignment alignment)
{
    PVirtualNode node = hitInfo.Node;
    const bool isMain = hitInfo.Column == FHeader->MainColumn();
    // Walks the cell from left to right, with pos as the end of the part just tested: indentation,
    // margin and check box, state image, normal image, then the label. Columns other than the main
    // one have no indentation.
    const int32_t indentWidth = isMain ? MainIndentWidth(node) : 0;
    const int32_t indent = static_cast<int32_t>(FIndent);
    if (x < indentWidth) {
        if (FOptions->PaintOptions().Contains(toShowButtons) && node->States.Contains(vsHasChildren)) {
            // The button area is part of the button level, so both may be set. With an indentation
            // of 36, a step of 18 and a button 9 wide, x from 18 on is the level and x from 27 on
            // also the button.
            if (x >= indentWidth - indent) hitInfo.Positions.Include(hpOnButtonLevel);
            if (x >= indentWidth - ButtonWidth()) hitInfo.Positions.Include(hpOnButton);
        }
        return;
    }
    // In report mode the other columns report the row alone.
    if (!isMain && FOptions->MiscOptions().Contains(toReportMode)) return;
    int32_t pos = indentWidth + FMargin;
    if (isMain && HasCheckBox(node)) pos += FCheckImages->Width() + 2;
    if (isMain && x < pos) {
        hitInfo.Positions = {hpOnRow};
        if (node->CheckType != ctNone) hitInfo.Positions.Include(hpOnCheckBox);
        return;
    }
    // An image counts just when this node has one in this column; otherwise pos stays and the next
    // part moves up.
    if (FStateImages && HasImage(node, ikState, hitInfo.Column)) {
        pos += FStateImages->Width() + 2;
        if (x < pos) {
            hitInfo.Positions.Include(hpOnStateImage);
            return;
        }
    }
    if (FImages && HasImage(node, ikNormal, hitInfo.Column)) {
        pos += FImages->Width() + 2;
        if (x < pos) {
            hitInfo.Positions.Include(hpOnImage);
            return;
        }
    }
    const int32_t w = GetNodeContentWidth(node, hitInfo.Column);
    // When the content is wider than the space left, alignment no longer matters and the whole
    // rest is label: with right 100 and pos 30, a width of 80 does not fit into 70.
    if (right - pos < w) {
        hitInfo.Positions.Include(hpOnLabel);
        return;
    }
    switch (alignment) {
    case taRightJustify: hitInfo.Positions.Include(x < right - w ? hpLeftOfLabel : hpOnLabel); break;
    case taCenter: {
        // With pos 20, right 120 and a width of 40, the label covers x 50 to 89.
        const int32_t start = (pos + right - w) / 2;
        hitInfo.Positions.Include(x < start ? hpLeftOfLabel : x < start + w ? hpOnLabel : hpRightOfLabel);
        break;
    }
    case taLeftJustify: hitInfo.Positions.Include(x < pos + w ? hpOnLabel : hpRightOfLabel); break;
    }
}

void TBaseVirtualTree::DetermineHitPositionRTL(TVTHitTestResult& hitInfo, int32_t x, int32_t right,
                                               TAlignment alignment)
{
    PVirtualNode node = hitInfo.Node;
    const bool isMain = hitInfo.Column == FHeader->MainColumn();
    // The mirror image of the left-to-right walk: the indentation sits at the right end and pos
    // moves leftwards, so the comparisons are reversed.
    const int32_t limit = right - (isMain ? MainIndentWidth(node) : 0);
    if (x >= limit) {
        if (FOptions->PaintOptions().Contains(toShowButtons) && node->States.Contains(vsHasChildren)) {
            // With right 200 and an indentation of 36 the limit is 164. A step of 18 and a button
            // 9 wide make x up to 182 the level and x up to 173 also the button.
            if (x <= limit + static_cast<int32_t>(FIndent)) hitInfo.Positions.Include(hpOnButtonLevel);
            if (x <= limit + ButtonWidth()) hitInfo.Positions.Include(hpOnButton);
        }
        return;
    }
    if (!isMain && FOptions->MiscOptions().Contains(toReportMode)) return;
    int32_t pos = limit - FMargin;
    if (isMain && HasCheckBox(node)) pos -= FCheckImages->Width() + 2;
    if (isMain && x > pos) {
        hitInfo.Positions = {hpOnRow};
        if (node->CheckType != ctNone) hitInfo.Positions.Include(hpOnCheckBox);
        return;
    }
    if (FStateImages && HasImage(node, ikState, hitInfo.Column)) {
        pos -= FStateImages->Width() + 2;
        if (x > pos) {
            hitInfo.Positions.Include(hpOnStateImage);
            return;
        }
    }
    if (FImages && HasImage(node, ikNormal, hitInfo.Column)) {
        pos -= FImages->Width() + 2;
        if (x > pos) {
            hitInfo.Positions.Include(hpOnImage);
            return;
        }
    }
    const int32_t w = GetNodeContentWidth(node, hitInfo.Column);
    // The room for the label runs from 0 to pos, so pos itself is the width available.
    if (pos < w) {
        hitInfo.Positions.Include(hpOnLabel);
        return;
    }
    // Swaps left and right, so the cases below mean the side on screen. The parameter is a copy;
    // the column keeps its setting.
    ChangeBiDiModeAlignment(alignment);
    switch (alignment) {
    case taRightJustify: hitInfo.Positions.Include(x < pos - w ? hpLeftOfLabel : hpOnLabel); break;
    case taCenter: {
        // With pos 100 and a width of 40, the label starts at x 30.
        const int32_t start = (pos - w) / 2;
        hitInfo.Positions.Include(x < start ? hpLeftOfLabel : x < start + w ? hpOnLabel : hpRightOfLabel);
        break;
    }
    case taLeftJustify: hitInfo.Positions.Include(x > w ? hpRightOfLabel : hpOnLabel); break;
    }
}

int32_t TBaseVirtualTree::MainIndentWidth(PVirtualNode node) const
{
    const TVTPaintOptions paint = FOptions->PaintOptions();
    if (paint.Contains(toFixedIndent)) return static_cast<int32_t>(FIndent);
    // With FIndent 18, a node at level 2 is indented by 54 pixels when toShowRoot is set and by 36
    // when not. Fixed indentation skips this and uses one step whatever the level.
    const uint32_t levels = GetNodeLevel(node) + (paint.Contains(toShowRoot) ? 1 : 0);
    return static_cast<int32_t>(FIndent * levels);
}

bool TBaseVirtualTree::HasCheckBox(PVirtualNode node) const
{
    // The test for FCheckImages also protects the hit test helpers, which read its width as soon
    // as this returns true.
    return FOptions->MiscOptions().Contains(toCheckSupport) && FCheckImages && node->CheckType != ctNone;
}

// --- Hot tracking --------------------------------------------------------------------------------------------

void TBaseVirtualTree::HandleHotTrack(int32_t x, int32_t y)
{
    TVTHitTestResult hitInfo;
    GetHitTestInfoAt(x, y, true, hitInfo);
    TVTHitPositions mask{hpOnCheckBox, hpOnLabel};
    if (IsVistaOrLater && States().Contains(tsUseThemes) && FOptions->PaintOptions().Contains(toUseExplorerTheme))
        mask.Include(hpOnButton);
    // Without full row selection a node is hot just over its label, its check box or, in the
    // Explorer theme, its button; elsewhere on the row it counts as no node.
    if ((hitInfo.Positions * mask).Empty() && !FOptions->SelectionOptions().Contains(toFullRowSelect))
        hitInfo.Node = nullptr;
    const bool doInvalidate =
        FOptions->PaintOptions().Contains(toHotTrack) || FOptions->MiscOptions().Contains(toCheckSupport);
    if (hitInfo.Node != FCurrentHotNode || hitInfo.Column != FCurrentHotColumn) {
        // Called while the fields still name the old node, which also has to be repainted before
        // it is replaced.
        DoHotChange(FCurrentHotNode, hitInfo.Node);
        if (FCurrentHotNode && doInvalidate) InvalidateNode(FCurrentHotNode);
        FCurrentHotNode = hitInfo.Node;
        FCurrentHotColumn = hitInfo.Column;
    }
    const bool buttonHot = hitInfo.Positions.Contains(hpOnButton) && FOptions->PaintOptions().Contains(toHotTrack);
    if (!FCurrentHotNode) {
        FHotNodeButtonHit = false;
        return;
    }
    // With hot tracking or check support on, the node is repainted on each call, even when nothing
    // has changed; otherwise a change of the button state is needed.
    if (doInvalidate || buttonHot != FHotNodeButtonHit) {
        FHotNodeButtonHit = buttonHot;
        InvalidateNode(FCurrentHotNode);
    }
}

void TBaseVirtualTree::CMMouseLeave(TMessage& m)
{
    // Lets the hint appear again when the mouse comes back to the same cell.
    ForgetShowingHint();
    TVirtualTreeStates leave{tsHint};
    // Wheel panning goes on outside the window, so its timer and scroll states are left alone.
    if (!IsWheelPanning()) {
        StopTimer(ScrollTimer);
        leave += TVirtualTreeStates{tsScrolling, tsScrollPending};
    }
    DoStateChange({}, leave);
    if (FCurrentHotNode) {
        // The node is announced and repainted first and forgotten last, since both calls still
        // need it.
        DoHotChange(FCurrentHotNode, nullptr);
        if (FOptions->PaintOptions().Contains(toHotTrack) || FOptions->MiscOptions().Contains(toCheckSupport))
            InvalidateNode(FCurrentHotNode);
        FCurrentHotNode = nullptr;
    }
    FHeader->Columns().SetHoverIndex(NoColumn);
    FHeader->Columns().SetDownIndex(NoColumn);
    Inherited(m);
}

// --- The mouse cursor ------------------------------------------------------------------------------------------

PVirtualNode TBaseVirtualTree::EdgeRow(const TVTHitTestResult& hitInfo)
{
    const TVirtualTreeColumns& columns = FHeader->Columns();
    // Rows can be resized just from a fixed column, and a hit without a column never qualifies.
    if (!hitInfo.Positions.Contains(hpOnRow) || hitInfo.Column < 0 ||
        !columns.ColumnOptions(hitInfo.Column).Contains(coFixed))
        return nullptr;
    PVirtualNode row = nullptr;
    // The line between two rows belongs to the row above, so the upper edge names the previous
    // visible row and the lower edge the row itself. Above the first row there is nothing to
    // resize, hence the test for FRoot.
    if (hitInfo.Positions.Contains(hpUpperEdge))
        row = GetPreviousVisibleNode(hitInfo.Node, true);
    else if (hitInfo.Positions.Contains(hpLowerEdge))
        row = hitInfo.Node;
    return row == FRoot ? nullptr : row;
}

void TBaseVirtualTree::WMSetCursor(TMessage& m)
{
    // Leaves the cursor to the inherited handling for child windows, at design time, during wheel
    // panning and while a cursor is set for the whole screen.
    if (reinterpret_cast<HWND>(m.WParam) != Handle() || ComponentState().Contains(csDesigning) || IsWheelPanning() ||
        Screen->Cursor() != crDefault) {
        Inherited(m);
        return;
    }
    TCursor cursor = crDefault;
    if (FOptions->MiscOptions().Contains(toNodeHeightResize)) {
        const POINT p = ScreenToClient(Mouse->CursorPos());
        TVTHitTestResult hitInfo;
        GetHitTestInfoAt(p.x, p.y, true, hitInfo);
        if (EdgeRow(hitInfo)) cursor = crTreeVertSplit;
    }
    // The resize cursor has priority. Otherwise the hot cursor applies when hot tracking is on, a
    // node is hot and FHotCursor differs from the default; failing that, the control's own cursor
    // is used.
    if (cursor == crDefault)
        cursor = FOptions->PaintOptions().Contains(toHotTrack) && FCurrentHotNode && FHotCursor != crDefault
                     ? FHotCursor
                     : Cursor();
    DoGetCursor(cursor);
    ::SetCursor(Screen->Cursors(cursor));
    // Reports the message as handled, so the cursor just set is not replaced by default
    // processing.
    m.Result = 1;
}
