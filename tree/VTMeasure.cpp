// Measurements the header and the painting rely on: the header rectangle, the border and the
// right-to-left offset, cell content margins, the long-operation bracket and the widest cell of
// a column.
#include "VirtualTrees.h"

#include <algorithm>

// Gives the class info that TVirtualTreeColumn itself registers, so the result is the same for
// each tree instance.
const TClassInfo& TBaseVirtualTree::GetColumnClass() const
{
    return TVirtualTreeColumn::StaticClassInfo();
}

// The sizes come out negative, ready for UpdateHeaderRect to pass to InflateRect, which then
// shrinks the rectangle. WS_BORDER together with a client edge whose SM_CXEDGE is 2 gives cx = -1
// - 2 = -3. Without a window handle there are no styles to read, and the result is zero.
SIZE TBaseVirtualTree::GetBorderDimensions()
{
    SIZE result{0, 0};
    if (!HandleAllocated()) return result;
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_EXSTYLE));
    if (style & WS_BORDER) {
        result.cx -= 1;
        result.cy -= 1;
    }
    if (style & WS_THICKFRAME) {
        result.cx -= GetSystemMetrics(SM_CXFRAME);
        result.cy -= GetSystemMetrics(SM_CYFRAME);
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        result.cx -= GetSystemMetrics(SM_CXEDGE);
        result.cy -= GetSystemMetrics(SM_CYEDGE);
    }
    return result;
}

// Starts from the whole window, takes off the window border, then the bevels, and cuts what is
// left to the header's height. Call it again when the size, the border or the header height
// changes, because ComputeRTLOffset reads the stored rectangle.
void TBaseVirtualTree::UpdateHeaderRect()
{
    RECT r{0, 0, Width(), Height()};
    const SIZE border = GetBorderDimensions();
    InflateRect(&r, border.cx, border.cy);
    // The bevels and the border band lie between the window border and the header.
    const RECT inset = BevelBorderInsets();
    // InflateRect moves opposite sides by the same amount, so the left inset also comes off the
    // right side and the top inset off the bottom.
    InflateRect(&r, -inset.left, -inset.top);
    // A hidden header keeps its width and loses only its height. A window too narrow for its
    // borders turns left and right around, and that case gives an empty rectangle.
    if (!FHeader->Options().Contains(hoVisible))
        r.bottom = r.top;
    else if (r.left > r.right)
        r = RECT{};
    else
        r.bottom = r.top + FHeader->Height();
    FHeaderRect = r;
}

// Yields the free width beside the columns, but at least the scroll bar's width when they do not
// fit. With a header of 500, a 17 pixel bar and FRangeX 300 the result is 200, or 183 without the
// bar. With FRangeX 490, 500 is less than 507, so it is 17, or 0 without the bar.
int32_t TBaseVirtualTree::ComputeRTLOffset(bool excludeScrollBar)
{
    const TScrollStyle bars = FScrollBarOptions->ScrollBars();
    const bool verticalBar = ClientHeight() < FRangeY && (bars == ssVertical || bars == ssBoth);
    const int32_t barWidth = verticalBar ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    const int32_t headerWidth = FHeaderRect.right - FHeaderRect.left;
    int32_t result = headerWidth < FRangeX + barWidth ? barWidth : headerWidth - FRangeX;
    if (excludeScrollBar && verticalBar) result -= barWidth;
    return result;
}

void TBaseVirtualTree::MainColumnChanged()
{
    DoCancelEdit();
    NotifyAccessibility({EVENT_OBJECT_NAMECHANGE});
}

void TBaseVirtualTree::UpdateColumnCheckState(TVirtualTreeColumn* column)
{
    column->SetCheckState(DetermineNextCheckState(column->CheckType(), column->CheckState()));
}

POINT TBaseVirtualTree::GetCellContentMargin(PVirtualNode node, TColumnIndex column, TVTCellMarginKind kind,
                                             TCanvas* canvas)
{
    if (!OnBeforeCellPaint) return POINT{0, 0};
    const RECT cell = GetDisplayRect(node, column, true, false, false);
    RECT content = cell;
    // The handler runs in measuring mode and shrinks content, which starts equal to cell; the
    // difference is the margin. A cell from 0 to 100 with content from 4 to 94 gives 4 at the
    // left, 6 at the right and 10 in total.
    DoBeforeCellPaint(canvas ? *canvas : Canvas(), node, column, cpmGetContentMargin, cell, content);
    switch (kind) {
    case cmkTopLeft: return POINT{content.left - cell.left, content.top - cell.top};
    case cmkBottomRight: return POINT{cell.right - content.right, cell.bottom - content.bottom};
    case cmkTotal: break;
    }
    return POINT{(cell.right - cell.left) - (content.right - content.left),
                 (cell.bottom - cell.top) - (content.bottom - content.top)};
}

// --- Long operations ----------------------------------------------------------------------------------

void TBaseVirtualTree::StartOperation()
{
    // Only the outermost operation resets the canceled flag, so a nested one cannot wipe out a
    // cancel meant for the operation around it.
    if (++FOperationCount == 1) FOperationCanceled = false;
}

void TBaseVirtualTree::EndOperation()
{
    VT_ASSERT(FOperationCount > 0, "EndOperation must not be called when no operation in progress.");
    --FOperationCount;
}

int32_t TBaseVirtualTree::GetMaxColumnWidth(TColumnIndex column, bool useSmartColumnWidth)
{
    const TVirtualTreeColumns& columns = FHeader->Columns();
    // Once canceled, nothing is measured: the column keeps its present width, and an invalid
    // column gives 0.
    if (OperationCanceled()) return columns.IsValidColumn(column) ? columns[column]->Width() : 0;
    int32_t result = 0;
    StartOperation();
    try {
        FHeader->DoBeforeGetMaxColumnWidth(column, useSmartColumnWidth);
        const TVTPaintOptions paintOptions = FOptions->PaintOptions();
        const int32_t imageOffset = FImages ? FImages->Width() + 2 : 0;
        const int32_t stateOffset = FStateImages ? FStateImages->Width() + 2 : 0;
        const int32_t checkOffset = FCheckImages ? FCheckImages->Width() + 2 : 0;
        PVirtualNode run = useSmartColumnWidth ? GetTopNode() : GetFirstVisibleNode(nullptr, true);
        PVirtualNode bottom = useSmartColumnWidth ? GetBottomNode() : nullptr;
        // The walk ends before this node. It is null when the walk covers all visible nodes or
        // when the bottom node is the last one, and the same comparison in the loop then ends it
        // after the last node.
        PVirtualNode stop = bottom ? GetNextVisibleNode(bottom, true) : nullptr;
        const bool mainColumn = column == FHeader->MainColumn();
        const bool fixedIndent = paintOptions.Contains(toFixedIndent);
        int32_t textStart = 0;
        bool countChecks = false;
        if (mainColumn && run) {
            // With a fixed indent each level starts at one FIndent. Otherwise a node at level 2,
            // with toShowRoot and an FIndent of 18, starts at 18 * 3 = 54.
            const auto levels = GetNodeLevel(run) + (paintOptions.Contains(toShowRoot) ? 1 : 0);
            textStart = static_cast<int32_t>(fixedIndent ? FIndent : FIndent * levels);
            countChecks = FOptions->MiscOptions().Contains(toCheckSupport) && FCheckImages;
        }
        textStart += FMargin;
        while (run && !OperationCanceled()) {
            int32_t width = textStart;
            if (countChecks && run->CheckType != ctNone) width += checkOffset;
            if (FImages && HasImage(run, ikNormal, column)) width += imageOffset;
            if (FStateImages && HasImage(run, ikState, column)) width += stateOffset;
            width += GetNodeContentWidth(run, column) + GetCellContentMargin(run, column, cmkTotal).x;
            result = std::max(result, width);
            PVirtualNode next = GetNextVisibleNode(run, true);
            if (next == stop) break;
            // The indent is carried from row to row by the difference in level, which saves
            // working out the level of each node anew.
            if (mainColumn && !fixedIndent && next)
                textStart += CountLevelDifference(run, next) * static_cast<int32_t>(FIndent);
            run = next;
        }
        if (paintOptions.Contains(toShowVertGridLines)) ++result;
        FHeader->DoAfterGetMaxColumnWidth(column, result);
    } catch (...) {
        // The count must go down on a throw too, or the next StartOperation would not be the
        // outermost and would leave an old cancel in force.
        EndOperation();
        throw;
    }
    EndOperation();
    return result;
}
