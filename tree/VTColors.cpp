/*
 * Keeps the tree's extra paint colours in one array indexed by TIndex and offers them as named
 * properties. The table of names feeds ColorProperties, whose accessors go through GetColor and
 * SetColor, so a value set by property name follows the same path as one set in code. SetColor
 * stores the value first and then decides whether the owner tree has to repaint. Assign copies the
 * whole array in one step instead of going colour by colour.
 */
#include "VTColors.h"

#include "VirtualTrees.h"

#include <string>
#include <utility>

namespace {

// Published order; each is stored when it differs from its default.
const std::pair<const char*, TVTColors::TIndex> PublishedColors[] = {
    {"BorderColor", TVTColors::ciBorderColor},
    {"DisabledColor", TVTColors::ciDisabledColor},
    {"DropMarkColor", TVTColors::ciDropMarkColor},
    {"DropTargetColor", TVTColors::ciDropTargetColor},
    {"DropTargetBorderColor", TVTColors::ciDropTargetBorderColor},
    {"FocusedSelectionColor", TVTColors::ciFocusedSelectionColor},
    {"FocusedSelectionBorderColor", TVTColors::ciFocusedSelectionBorderColor},
    {"GridLineColor", TVTColors::ciGridLineColor},
    {"HeaderHotColor", TVTColors::ciHeaderHotColor},
    {"HotColor", TVTColors::ciHotColor},
    {"SelectionRectangleBlendColor", TVTColors::ciSelectionRectangleBlendColor},
    {"SelectionRectangleBorderColor", TVTColors::ciSelectionRectangleBorderColor},
    {"TreeLineColor", TVTColors::ciTreeLineColor},
    {"UnfocusedSelectionColor", TVTColors::ciUnfocusedSelectionColor},
    {"UnfocusedSelectionBorderColor", TVTColors::ciUnfocusedSelectionBorderColor},
};

std::vector<TPropInfo> ColorProperties()
{
    std::vector<TPropInfo> props;
    for (const auto& [name, index] : PublishedColors) {
        // The accessors outlive this loop inside the property list, so they capture their own copy
        // of the index.
        const TVTColors::TIndex i = index;
        props.push_back(Published::Integer<TVTColors>(
                            name, [i](const TVTColors& c) { return c.GetColor(i); },
                            [i](TVTColors& c, int64_t v) { c.SetColor(i, static_cast<TColor>(v)); })
                            .WithDefault(TVTColors::Defaults[i]));
    }
    return props;
}

} // namespace

// Listed in TIndex order, not in the order of the property table: entry 7, clBtnFace, belongs to
// ciBorderColor. A new index needs its value at the same place here.
const std::array<TColor, TVTColors::ciCount> TVTColors::Defaults = {
    clBtnShadow, clHighlight, clHighlight, clHighlight, clBtnFace, clBtnShadow, clBtnFace, clBtnFace,
    clWindowText, clHighlight, clBtnFace, clHighlight, clHighlight, clHighlight, clBtnShadow};

const TClassInfo& TVTColors::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TVTColors>("TVTColors", &TPersistent::StaticClassInfo(), ColorProperties());
    return info;
}

TVTColors::TVTColors(TBaseVirtualTree* owner) : FOwner(owner), FColors(Defaults) {}

TPersistent* TVTColors::GetOwner() const
{
    return FOwner;
}

void TVTColors::SetColor(TIndex index, TColor value)
{
    if (FColors[index] == value) return;
    FColors[index] = value;
    // The colour is already stored here, so a tree that is loading or has no window yet loses
    // nothing.
    if (!FOwner || FOwner->IsLoading() || !FOwner->HandleAllocated()) return;
    if (index == ciTreeLineColor) FOwner->PrepareBitmaps(true, false);
    // The border lies in the window's frame, which a client area invalidation does not reach, so
    // RDW_FRAME asks for it explicitly.
    if (index == ciBorderColor)
        RedrawWindow(FOwner->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
    else
        FOwner->Invalidate();
}

void TVTColors::Assign(const TPersistent* source)
{
    const auto* s = dynamic_cast<const TVTColors*>(source);
    if (!s) {
        TPersistent::Assign(source);
        return;
    }
    FColors = s->FColors;
    if (FOwner && FOwner->UpdateCount() == 0) FOwner->Invalidate();
}
