// Expanding and collapsing one node with the scrolling that keeps the user's view steady, the
// steps of the toggle animation, and selecting all nodes.
#include "VirtualTrees.h"

#include "Forms.h"

#include <algorithm>
#include <cmath>
#include <utility>

// What a toggle learned about the node and the window before it changed the heights.
struct TToggleGeometry {
    // Positive when expanding, negative when collapsing: a 20-pixel row whose subtree totals 100
    // pixels gives 80 on opening and -80 on closing.
    int64_t HeightDelta = 0;   // change of the node's total height
    // This flag and the next four are filled in by ExpandForToggle alone, and only for a node with
    // children; in a collapse they stay false.
    bool ChildrenFit = false;  // the node and its children fit into the client area
    bool Holdable = false;     // the view can stay where it is
    bool FitsAbove = false;    // the children fit above the node (children above their parent)
    bool NodeVisible = false;  // the node's row ends inside the client area
    bool FitsBelow = false;    // the children fit below the node
    bool ScrolledDown = false; // a collapse animation moved the rows above the node down
};

namespace {

RECT Band(const RECT& r, LONG top, LONG bottom)
{
    return RECT{r.left, top, r.right, bottom};
}

} // namespace

// Flips the node between expanded and collapsed. The direction-specific half changes states and
// heights and records the geometry; FinishToggle then scrolls and repaints from that record. It is
// skipped when the half reports false because the change was refused.
void TBaseVirtualTree::ToggleNode(PVirtualNode node)
{
    VT_ASSERT(node, "Node must not be nil.");
    // vsToggling blocks re-entry: a second toggle of the same node, made while the first is still
    // running, returns without effect.
    if (node->States.ContainsAny({vsToggling, vsDeleting})) return;
    // A toggle of another node may run inside this one. Only the outermost call, which found
    // tsToggling unset, clears it again.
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
        // Both marks are removed before the exception travels on; a leftover vsToggling would make
        // every later toggle of this node return at once.
        finish();
        throw;
    }
    finish();
}

// Returns false, with nothing changed, when DoCollapsing refuses. The animation runs before the
// heights change because it needs the old total height and row position.
bool TBaseVirtualTree::CollapseForToggle(PVirtualNode node, TToggleGeometry& geometry)
{
    if (!DoCollapsing(node)) return false;
    InterruptValidation();
    // The change is known with or without an animation, so that a collapse with the children
    // above their parent keeps the node in place either way.
    geometry.HeightDelta = int64_t{node->NodeHeight} - node->TotalHeight;
    if (FUpdateCount == 0 && HandleAllocated() && FOptions->AnimationOptions().Contains(toAnimatedToggle) &&
        !States().Contains(tsCollapsing))
        AnimateCollapse(node, geometry);
    // The rows are counted while the node is still expanded and its children still exist. A node
    // that is not itself a visible row takes nothing off the visible count.
    const uint32_t rows = IsVisibleRow(node) ? CountVisibleChildren(node) : 0;
    AdjustTotalHeight(node, node->NodeHeight, false);
    SetVisibleCount(-int64_t{rows});
    node->States.Exclude(vsExpanded);
    DoCollapsed(node);
    if (FOptions->AutoOptions().Contains(toAutoFreeOnCollapse) && node->ChildCount > 0) {
        // The children are freed, but vsHasChildren is set again so that the next expand finds a
        // zero child count and calls InitChildren to build them anew.
        DeleteChildren(node, false);
        node->States.Include(vsHasChildren);
    }
    return true;
}

// Returns false when DoExpanding refuses. Children are created and measured before vsExpanded is
// set, so the animation can play from the old layout towards the known new height. A node that
// turns out to have no children is still marked expanded, with a height change of 0.
bool TBaseVirtualTree::ExpandForToggle(PVirtualNode node, TToggleGeometry& geometry)
{
    if (!DoExpanding(node)) return false;
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    // Children are created on first expansion: the node promises some but has none yet.
    if (node->States.Contains(vsHasChildren) && node->ChildCount == 0) InitChildren(node);
    InterruptValidation();
    if (node->FirstChild) {
        // Each child brings its whole subtree height, and hidden children add nothing: children of
        // 20, 60 and a hidden 20 make a change of 80.
        for (PVirtualNode child = node->FirstChild; child; child = child->NextSibling)
            if (IsEffectivelyVisible(child)) geometry.HeightDelta += child->TotalHeight;
        const bool childrenAbove = FOptions->PaintOptions().Contains(toChildrenAbove);
        // During an update with children below their parent, the measuring is skipped, since
        // FinishToggle returns before it would read the flags.
        if (childrenAbove || FUpdateCount == 0) {
            const RECT r = GetDisplayRect(node, NoColumn, false, false, false);
            const int64_t clientHeight = ClientHeight();
            geometry.ChildrenFit = node->NodeHeight + geometry.HeightDelta <= clientHeight;
            geometry.NodeVisible = clientHeight >= r.bottom;
            if (childrenAbove) {
                // With children above, keeping the row still means scrolling by the added height,
                // so the content must already be at least as tall as the window.
                geometry.Holdable = geometry.ChildrenFit && FRangeY >= clientHeight;
                geometry.FitsAbove = r.top >= geometry.HeightDelta;
            } else {
                geometry.Holdable = geometry.ChildrenFit;
                geometry.FitsBelow = clientHeight >= r.bottom + geometry.HeightDelta;
            }
            // A node that starts below the client area has nothing on screen to animate. The
            // rectangle handed over runs from the node's top to the client bottom, not just over
            // its row.
            if (FUpdateCount == 0 && HandleAllocated() && ClientHeight() > r.top &&
                !ContainsAny(States(), {tsExpanding, tsPainting}) &&
                FOptions->AnimationOptions().Contains(toAnimatedToggle))
                AnimateExpand(node, geometry, RECT{r.left, r.top, r.right, ClientHeight()});
        }
    }
    node->States.Include(vsExpanded);
    AdjustTotalHeight(node, geometry.HeightDelta, true);
    // Here the count follows the setting of vsExpanded, the mirror image of the collapse, which
    // counts before clearing it.
    if (IsVisibleRow(node)) SetVisibleCount(CountVisibleChildren(node));
    DoExpanded(node);
    return true;
}

void TBaseVirtualTree::UpdateToggleRanges()
{
    // The root's total height is kept at one default row or more before its own row height is
    // taken off. With a total of 320, a root row of 20 and a bottom space of 5, the range is 305.
    FRoot->TotalHeight = std::max(FRoot->TotalHeight, FDefaultNodeHeight);
    FRangeY = static_cast<int32_t>(FRoot->TotalHeight - FRoot->NodeHeight + FBottomSpace);
    UpdateRangeX();
}

// Brings caches, ranges, scroll position and screen in line with the new heights. The ranges come
// before any scrolling, because the new offset has to be judged against the new content height.
void TBaseVirtualTree::FinishToggle(PVirtualNode node, const TToggleGeometry& geometry)
{
    InvalidateCache();
    UpdateToggleRanges();
    // Within an update only the cache is invalidated and the ranges are refreshed; scrolling and
    // repainting are left out.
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
                // Children open above the node, so its row would slide down by delta. Lowering the
                // offset by the same amount holds it still: offset -100 and delta 60 give -160.
                // Otherwise the first child is brought to the top if everything fits, or else the
                // node goes to the bottom with as many children as possible above it.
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
                // The children are taller than the window, so the node goes to the top to show as
                // many of them as possible.
                SetTopNode(node);
                needFullRepaint = true;
            }
        } else {
            // On collapse delta is negative, so this raises the offset: -100 with delta -60
            // becomes -40, making up for the rows that vanished above the node.
            if (childrenAbove) SetOffsetY(FOffsetY - delta);
            needFullRepaint = true;
        }
        // The animation moved rows above the node, which InvalidateToBottom would not cover.
        if (geometry.ScrolledDown) needFullRepaint = true;
    }
    UpdateScrollBars(true);
    if (needFullRepaint)
        Invalidate();
    else
        InvalidateToBottom(node);
}

// --- Animation ------------------------------------------------------------------------------------------

void TBaseVirtualTree::AnimateCollapse(PVirtualNode node, TToggleGeometry& geometry)
{
    Application->CancelHint();
    // Pending painting is carried out first, because the animation moves the pixels that are
    // already on the screen.
    UpdateWindow(Handle());
    const RECT r = GetDisplayRect(node, NoColumn, false, false, false);
    const int32_t clientHeight = ClientHeight();
    const auto children = static_cast<int32_t>(node->TotalHeight - node->NodeHeight);
    const bool advanced = FOptions->AnimationOptions().Contains(toAdvancedAnimatedToggle);
    TToggleAnimationData data;
    int32_t distance = 0;
    if (FOptions->PaintOptions().Contains(toChildrenAbove)) {
        if (clientHeight <= r.top) return;   // the node is out of view
        // The view is scrolled down by at least the children's height, so the node can stay put
        // while the rows above come down. With children of 60 and an offset of -100 the sum is
        // -40.
        if (children + FOffsetY <= 0 || !advanced) {
            data.R1 = Band(r, 0, r.top);
            data.Mode1 = tsmScrollDown;
            distance = std::min<int32_t>(r.top + 1, children);
        } else {
            // The offset cannot make up for all the lost height, so the node itself moves up by
            // the rest: children of 60 and an offset of -20 leave 40 pixels.
            data.R1 = Band(r, std::max<LONG>(r.top - children, 0), clientHeight);
            data.Mode1 = tsmScrollUp;
            distance = FOffsetY + children;
        }
    } else if (advanced && clientHeight < FRangeY && FOffsetY != 0 && clientHeight > FRangeY + FOffsetY - children) {
        // The content would end above the client bottom: the rows above come down instead.
        distance = std::min(clientHeight - FRangeY - FOffsetY + children, -FOffsetY);
        // Example: client height 300, range 500, offset -180 and children of 60 would leave the
        // content ending at 260, so everything down to the node's row drops by 40. The distance
        // never exceeds what is scrolled off at the top.
        data.R1 = Band(r, 0, std::min<LONG>(clientHeight, r.bottom + distance));
        data.Mode1 = tsmScrollDown;
        geometry.ScrolledDown = true;
    } else {
        // The node stays where it is and the rows below close up over the children. The distance
        // is capped just past the area's height, as further steps would show nothing new.
        data.R1 = Band(r, r.top + node->NodeHeight, clientHeight);
        data.Mode1 = tsmScrollUp;
        distance = std::min<int32_t>(children, clientHeight - (r.top + node->NodeHeight) + 1);
    }
    if (clientHeight > r.top) RunToggleAnimation(data, distance, 0);
}

// Chooses one or two screen areas and how far each moves, so that the last picture is close to
// where FinishToggle will scroll. r1 reaches from the node's top to the client bottom.
void TBaseVirtualTree::AnimateExpand(PVirtualNode node, const TToggleGeometry& geometry, RECT r1)
{
    Application->CancelHint();
    UpdateWindow(Handle());
    const int32_t clientHeight = ClientHeight();
    const auto delta = static_cast<int32_t>(geometry.HeightDelta);
    const auto nodeHeight = static_cast<int32_t>(node->NodeHeight);
    const bool advanced = FOptions->AnimationOptions().Contains(toAdvancedAnimatedToggle);
    const bool autoScroll = FOptions->AutoOptions().Contains(toAutoScrollOnExpand);
    const bool holdsInPlace = geometry.Holdable && geometry.NodeVisible && geometry.FitsAbove;
    TToggleAnimationData data;
    int32_t distance1 = 0, distance2 = 0;
    if (FOptions->PaintOptions().Contains(toChildrenAbove)) {
        // The node keeps its place and only the rows above it move up, by no more than the space
        // they occupy.
        if (!advanced || holdsInPlace || (geometry.Holdable && !autoScroll)) {
            data.R1 = Band(r1, 0, r1.top);
            data.Mode1 = tsmScrollUp;
            distance1 = std::min<int32_t>(r1.top, delta);
        } else {
            // The node and the rows below it go down while the rows above go up, and the children
            // appear in the gap between.
            data.R1 = r1;
            data.Mode1 = tsmScrollDown;
            data.R2 = Band(r1, 0, r1.top);
            data.Mode2 = tsmScrollUp;
            if (!autoScroll) {
                // t is the part of the grown content that exceeds the window. With range 400,
                // delta 100, client height 300 and offset -150, t is 200 and the node moves down
                // by 150 - 200 + 100 = 50. If t is not positive, the rows above stay still.
                const int32_t t = FRangeY + delta - clientHeight;
                distance1 = -FOffsetY - std::max(t, 0) + delta;
                if (t <= 0)
                    data.Mode2 = tsmNoScroll;
                else
                    distance2 = std::min<int32_t>(t, data.R2.bottom);
            } else {
                if (geometry.ChildrenFit && geometry.NodeVisible && clientHeight < FRangeY + delta) {
                    // With the node at 40 and delta 100, the node drops by 60 and the rows above
                    // rise by the other 40. If there is already room above, the node drops by the
                    // unused space under the content.
                    distance1 = r1.top <= delta ? delta - r1.top : clientHeight - FRangeY;
                } else if (clientHeight >= FRangeY + delta) {
                    // The grown content still fits the window, so nothing above has to move and
                    // the node goes down by the full height.
                    data.Mode2 = tsmNoScroll;
                    distance1 = delta;
                } else {
                    // The node travels to the bottom edge, where SetBottomNode will put it.
                    distance1 = clientHeight - r1.top - nodeHeight;
                }
                if (data.Mode2 != tsmNoScroll) {
                    if (distance1 > 0) {
                        distance2 = std::min<int32_t>(delta - distance1, r1.top);
                    } else {
                        // The node has no way down, so only the rows above scroll.
                        data.Mode1 = tsmNoScroll;
                        distance2 = std::min<int32_t>(r1.bottom, delta);
                    }
                }
            }
        }
    } else if ((geometry.Holdable && geometry.FitsBelow) || !autoScroll || !advanced || r1.top <= 0) {
        // The node stays and the rows below make room, moving at most the height of their area.
        data.R1 = Band(r1, r1.top + nodeHeight, clientHeight);
        data.Mode1 = tsmScrollDown;
        distance1 = std::min<int32_t>(data.R1.bottom - data.R1.top, delta);
    } else {
        // Rows above the node move up while the children unfold below it.
        data.R1 = Band(r1, 0, r1.top + nodeHeight + 1);
        data.Mode1 = tsmScrollUp;
        data.R2 = Band(r1, data.R1.bottom, clientHeight);
        data.Mode2 = tsmScrollDown;
        // The space below is used up first and the rest is gained by moving the node up. With
        // client height 300, a 20-pixel node at 200 and delta 150, the lower area is 79 tall, so
        // the upper one moves 71 and the lower one 79.
        distance1 = std::min<int32_t>(data.R1.bottom - nodeHeight, delta - (clientHeight - data.R2.top));
        distance2 = clientHeight - data.R2.top;
    }
    if (clientHeight >= r1.top) RunToggleAnimation(data, distance1, distance2);
}

// Fills in the window, device context and brush that the steps draw with, then runs them. The
// context is released on both the normal and the exception path, and the brush lives until the end
// of the call.
void TBaseVirtualTree::RunToggleAnimation(TToggleAnimationData& data, int32_t distance1, int32_t distance2)
{
    data.Window = Handle();
    data.DC = GetDC(data.Window);
    const TGdiHandle<HBRUSH> brush(CreateSolidBrush(ColorToRGB(Color())));
    data.Brush = brush.get();
    try {
        if (data.Mode1 != tsmNoScroll && data.Mode2 != tsmNoScroll) {
            // The larger distance drives the steps; the other area follows by scale.
            if (distance1 < distance2) {
                // Areas, modes and distances are swapped together so that the first always leads.
                // Distances of 40 and 100 become 100 and 40, with a scale of 0.4.
                std::swap(data.R1, data.R2);
                std::swap(data.Mode1, data.Mode2);
                std::swap(distance1, distance2);
            }
            data.ScaleFactor = distance1 > 0 ? static_cast<double>(distance2) / distance1 : 0.0;
            data.MissedSteps = 0;
        }
        // When the first area stands still, the second sets the number of steps itself.
        const int32_t steps = data.Mode1 == tsmNoScroll ? distance2 : distance1;
        if (steps > 0)
            Animate(static_cast<uint32_t>(steps), FAnimationDuration,
                    [this](int32_t step, int32_t stepSize, void* d) { return ToggleCallback(step, stepSize, d); },
                    &data);
    } catch (...) {
        ReleaseDC(data.Window, data.DC);
        throw;
    }
    ReleaseDC(data.Window, data.DC);
}

// --- Animation steps -----------------------------------------------------------------------------------

void TBaseVirtualTree::ScrollToggleArea(TToggleAnimationData& data, const RECT& area, TToggleScrollMode mode,
                                        int32_t pixels, bool firstStep)
{
    const bool up = mode == tsmScrollUp;
    // The area serves as both scroll and clip rectangle, so pixels outside it are not touched.
    ScrollDC(data.DC, 0, up ? -pixels : pixels, &area, &area, nullptr, nullptr);
    // Later steps uncover what the earlier ones already filled.
    if (!firstStep) return;
    // The strip is one pixel taller than the step: scrolling an area from 100 to 300 up by 10
    // fills 289 to 300.
    RECT strip = up ? RECT{area.left, area.bottom - pixels - 1, area.right, area.bottom}
                    : RECT{area.left, area.top, area.right, area.top + pixels + 1};
    if (!FHeader->UseColumns()) {
        FillRect(data.DC, &strip, data.Brush);
        return;
    }
    const TVirtualTreeColumns& columns = FHeader->Columns();
    const int32_t clientWidth = ClientWidth();
    // strip.left still holds the previous column's left edge here, so the walk ends once a column
    // has started at or beyond the right edge of the window.
    for (TColumnIndex column = columns.GetFirstVisibleColumn(); column > NoColumn && clientWidth > strip.left;
         column = columns.GetNextVisibleColumn(column)) {
        int32_t left = 0, right = 0;
        columns.GetColumnBounds(column, left, right);
        strip.left = left;
        strip.right = right;
        const TVirtualTreeColumn& item = *columns[column];
        // Columns that follow the tree's colour share the brush made for the whole animation;
        // others get one of their own for this fill.
        if (item.Options().Contains(coParentColor)) {
            FillRect(data.DC, &strip, data.Brush);
        } else {
            const TGdiHandle<HBRUSH> brush(CreateSolidBrush(ColorToRGB(item.Color())));
            FillRect(data.DC, &strip, brush.get());
        }
    }
}

// Performs one animation step. The first area moves by the full step and the second by its scaled
// share, or by the full step if it moves alone. The result is true in every case, including an
// empty step.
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
    // Without multiple selection, or while the selection is locked, the call changes nothing.
    if (FSelectionLocked || !FOptions->SelectionOptions().Contains(toMultiSelect)) return;
    ClearTempNodeCache();
    PVirtualNode run = visibleOnly ? GetFirstVisibleNode(nullptr, true) : GetFirstNode();
    while (run) {
        // Nodes already selected are left out, so the batch holds only new ones. They are gathered
        // first and added in one call, which keeps the selection unchanged during the walk.
        if (!run->States.Contains(vsSelected)) AppendToTempNodeCache(run);
        run = visibleOnly ? GetNextVisibleNode(run, true) : GetNextNode(run);
    }
    if (FTempNodeCount > 0) AddNodesToSelection(FTempNodeCache, static_cast<int32_t>(FTempNodeCount), false);
    // The cache is shared by the tree, so it is emptied after use as well as before.
    ClearTempNodeCache();
    Invalidate();
}
