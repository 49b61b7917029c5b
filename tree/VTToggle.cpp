// Expanding and collapsing one node with the scrolling that keeps the user's view steady, the
// steps of the toggle animation, and selecting all nodes.
#include "VirtualTrees.h"

#include "Forms.h"

#include <algorithm>
#include <cmath>

// What a toggle learned about the node and the window before it changed the heights.
struct TToggleGeometry {
    int64_t HeightDelta = 0;   // change of the node's total height
    bool ChildrenFit = false;  // the node and its children fit into the client area
    bool Holdable = false;     // the view can stay where it is
    bool FitsAbove = false;    // the children fit above the node (children above their parent)
    bool NodeVisible = false;  // the node's row ends inside the client area
};

void TBaseVirtualTree::ToggleNode(PVirtualNode node)
{
    VT_ASSERT(node, "Node must not be nil.");
    if (node->States.ContainsAny({vsToggling, vsDeleting})) return;
    const bool wasToggling = States().Contains(tsToggling);
    DoStateChange({tsToggling});
    node->States.Include(vsToggling);
    auto finish = [&] {
        node->States.Exclude(vsToggling);
        if (!wasToggling) DoStateChange({}, {tsToggling});
    };
    try {
        TToggleGeometry geometry;
        const bool toggled = node->States.Contains(vsExpanded) ? CollapseForToggle(node, geometry)
                                                               : ExpandForToggle(node, geometry);
        if (toggled) FinishToggle(node, geometry);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TBaseVirtualTree::CollapseForToggle(PVirtualNode node, TToggleGeometry& geometry)
{
    if (!DoCollapsing(node)) return false;
    InterruptValidation();
    // The change is known with or without an animation, so that a collapse with the children
    // above their parent keeps the node in place either way.
    geometry.HeightDelta = int64_t{node->NodeHeight} - node->TotalHeight;
    const uint32_t rows = IsVisibleRow(node) ? CountVisibleChildren(node) : 0;
    AdjustTotalHeight(node, node->NodeHeight, false);
    SetVisibleCount(-int64_t{rows});
    node->States.Exclude(vsExpanded);
    DoCollapsed(node);
    if (FOptions->AutoOptions().Contains(toAutoFreeOnCollapse) && node->ChildCount > 0) {
        DeleteChildren(node, false);
        node->States.Include(vsHasChildren);
    }
    return true;
}

bool TBaseVirtualTree::ExpandForToggle(PVirtualNode node, TToggleGeometry& geometry)
{
    if (!DoExpanding(node)) return false;
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    if (node->States.Contains(vsHasChildren) && node->ChildCount == 0) InitChildren(node);
    InterruptValidation();
    if (node->FirstChild) {
        for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling)
            if (IsEffectivelyVisible(child)) geometry.HeightDelta += child->TotalHeight;
        const bool childrenAbove = FOptions->PaintOptions().Contains(toChildrenAbove);
        if (childrenAbove || FUpdateCount == 0) {
            const RECT r = GetDisplayRect(node, NoColumn, false, false, false);
            const int64_t clientHeight = ClientHeight();
            geometry.ChildrenFit = node->NodeHeight + geometry.HeightDelta <= clientHeight;
            geometry.NodeVisible = clientHeight >= r.bottom;
            if (childrenAbove) {
                geometry.Holdable = geometry.ChildrenFit && FRangeY >= clientHeight;
                geometry.FitsAbove = r.top >= geometry.HeightDelta;
            } else {
                geometry.Holdable = geometry.ChildrenFit;
            }
        }
    }
    node->States.Include(vsExpanded);
    AdjustTotalHeight(node, geometry.HeightDelta, true);
    if (IsVisibleRow(node)) SetVisibleCount(CountVisibleChildren(node));
    DoExpanded(node);
    return true;
}

void TBaseVirtualTree::UpdateToggleRanges()
{
    FRoot->TotalHeight = std::max(FRoot->TotalHeight, FDefaultNodeHeight);
    FRangeY = static_cast<int32_t>(FRoot->TotalHeight - FRoot->NodeHeight + FBottomSpace);
    if (FHeader->UseColumns()) FRangeX = FHeader->Columns().TotalWidth();
}

void TBaseVirtualTree::FinishToggle(PVirtualNode node, const TToggleGeometry& geometry)
{
    InvalidateCache();
    UpdateToggleRanges();
    if (FUpdateCount > 0) return;
    ValidateCache();
    if (node->ChildCount == 0) {
        InvalidateNode(node);
        return;
    }
    const TVTPaintOptions paintOptions = FOptions->PaintOptions();
    const bool childrenAbove = paintOptions.Contains(toChildrenAbove);
    const bool autoScroll = FOptions->AutoOptions().Contains(toAutoScrollOnExpand);
    const auto delta = static_cast<int32_t>(geometry.HeightDelta);
    bool needFullRepaint = false;
    // Without a window there is no view to keep steady: a tree filled before it is shown starts
    // at its top.
    if (HandleAllocated() && !ContainsAny(States(), {tsExpanding, tsPainting})) {
        if (node->States.Contains(vsExpanded) && (autoScroll || childrenAbove)) {
            if (childrenAbove) {
                needFullRepaint = true;
                if ((geometry.Holdable && geometry.FitsAbove && geometry.NodeVisible) || !autoScroll)
                    SetOffsetY(FOffsetY - delta);
                else if (geometry.ChildrenFit && geometry.NodeVisible)
                    SetOffsetY(FOffsetY - GetDisplayRect(GetFirstVisibleNode(node), NoColumn, false).top);
                else
                    SetBottomNode(node);
            } else if (geometry.ChildrenFit) {
                // The whole new subtree comes into view.
                needFullRepaint = ScrollIntoView(GetLastVisibleNode(node), false, false);
            } else {
                SetTopNode(node);
                needFullRepaint = true;
            }
        } else {
            if (childrenAbove) SetOffsetY(FOffsetY - delta);
            needFullRepaint = true;
        }
    }
    UpdateScrollBars(true);
    if (needFullRepaint)
        Invalidate();
    else
        InvalidateToBottom(node);
}

// --- Animation steps -----------------------------------------------------------------------------------

void TBaseVirtualTree::ScrollToggleArea(TToggleAnimationData& data, const RECT& area, TToggleScrollMode mode,
                                        int32_t pixels, bool firstStep)
{
    const bool up = mode == tsmScrollUp;
    ScrollDC(data.DC, 0, up ? -pixels : pixels, &area, &area, nullptr, nullptr);
    // Later steps uncover what the earlier ones already filled.
    if (!firstStep) return;
    RECT strip = up ? RECT{area.left, area.bottom - pixels - 1, area.right, area.bottom}
                    : RECT{area.left, area.top, area.right, area.top + pixels + 1};
    if (!FHeader->UseColumns()) {
        FillRect(data.DC, &strip, data.Brush);
        return;
    }
    const TVirtualTreeColumns& columns = FHeader->Columns();
    const int32_t clientWidth = ClientWidth();
    for (TColumnIndex column = columns.GetFirstVisibleColumn(); column > NoColumn && clientWidth > strip.left;
         column = columns.GetNextVisibleColumn(column)) {
        int32_t left = 0, right = 0;
        columns.GetColumnBounds(column, left, right);
        strip.left = left;
        strip.right = right;
        const TVirtualTreeColumn& item = *columns[column];
        if (item.Options().Contains(coParentColor)) {
            FillRect(data.DC, &strip, data.Brush);
        } else {
            const TGdiHandle<HBRUSH> brush(CreateSolidBrush(ColorToRGB(item.Color())));
            FillRect(data.DC, &strip, brush.get());
        }
    }
}

bool TBaseVirtualTree::ToggleCallback(int32_t step, int32_t stepSize, void* data)
{
    if (stepSize <= 0) return true;
    auto& d = *static_cast<TToggleAnimationData*>(data);
    int32_t steps2 = stepSize;
    if (d.Mode1 != tsmNoScroll) {
        ScrollToggleArea(d, d.R1, d.Mode1, stepSize, step == 0);
        steps2 = 0;
        if (d.Mode2 != tsmNoScroll && d.ScaleFactor > 0) {
            // Rounded half to even; the fraction left over waits for the next step.
            steps2 = static_cast<int32_t>(std::nearbyint((stepSize + d.MissedSteps) * d.ScaleFactor));
            d.MissedSteps = stepSize * d.ScaleFactor + d.MissedSteps - steps2;
        }
    }
    if (d.Mode2 != tsmNoScroll) ScrollToggleArea(d, d.R2, d.Mode2, steps2, step == 0);
    return true;
}

// --- Select all ----------------------------------------------------------------------------------------

void TBaseVirtualTree::SelectAll(bool visibleOnly)
{
    if (FSelectionLocked || !FOptions->SelectionOptions().Contains(toMultiSelect)) return;
    ClearTempNodeCache();
    PVirtualNode run = visibleOnly ? GetFirstVisibleNode(nullptr, true) : GetFirstNode();
    while (run) {
        if (!run->States.Contains(vsSelected)) AppendToTempNodeCache(run);
        run = visibleOnly ? GetNextVisibleNode(run, true) : GetNextNode(run);
    }
    if (FTempNodeCount > 0) AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
    ClearTempNodeCache();
    Invalidate();
}
