/*
 * Applies the option sets and scroll bar settings of a tree and publishes them as named properties
 * with defaults. A typical setter returns on an equal value, works out what was added and removed,
 * stores the new set and only then acts on the owning tree, which reads the stored value back.
 * Effects that need a window are mostly held back while the tree is loading or has no window.
 * Copying runs through the setters where a change has such effects, so the receiving tree reacts
 * as it would to single writes.
 */
#include "VTOptions.h"

#include "VirtualTrees.h"
#include "VTTheme.h"

#include <uxtheme.h>

namespace {

// Nothing but its position ties a name to its bit, so the order has to follow the enumeration, and
// a new option needs its name at the same place.
std::vector<std::string> PaintOptionNames()
{
    return {"toHideFocusRect", "toHideSelection", "toHotTrack", "toPopupMode", "toShowBackground", "toShowButtons",
            "toShowDropmark", "toShowHorzGridLines", "toShowRoot", "toShowTreeLines", "toShowVertGridLines",
            "toThemeAware", "toUseBlendedImages", "toGhostedIfUnfocused", "toFullVertGridLines",
            "toAlwaysHideSelection", "toUseBlendedSelection", "toStaticBackground", "toChildrenAbove",
            "toFixedIndent", "toUseExplorerTheme", "toHideTreeLinesIfThemed", "toShowHiddenNodes"};
}

// A published option set of C, read and written through its accessors.
template <class C, class S, class G, class T>
TPropInfo OptionSet(std::string name, std::vector<std::string> names, S (G::*get)() const, void (T::*set)(S),
                    S defaults)
{
    // A pointer to an inherited member has the type of the base class, so getter and setter come
    // with class types of their own, G and T, next to C. The set travels as a plain bit mask, and
    // the default is given in the same form.
    return Published::Set<C>(
               std::move(name), std::move(names), [get](const C& o) { return static_cast<int64_t>((o.*get)().Bits()); },
               [set](C& o, int64_t v) { (o.*set)(S::FromBits(static_cast<uint64_t>(v))); })
        .WithDefault(static_cast<int64_t>(defaults.Bits()));
}

} // namespace

// --- The tree's options ------------------------------------------------------------------------------

const TClassInfo& TCustomVirtualTreeOptions::StaticClassInfo()
{
    // Built on the first call, which first fetches the info of the base class, so the order in
    // which the program sets up its statics does not matter.
    static const TClassInfo info =
        MakeClassInfo<TCustomVirtualTreeOptions>("TCustomVirtualTreeOptions", &TPersistent::StaticClassInfo());
    return info;
}

TCustomVirtualTreeOptions::TCustomVirtualTreeOptions(TBaseVirtualTree* owner) : FOwner(owner) {}

TPersistent* TCustomVirtualTreeOptions::GetOwner() const
{
    return FOwner;
}

// Tells whether a change should reach the screen now. While properties are still being read, or
// before there is a window, a setter that asks here just stores its value.
bool TCustomVirtualTreeOptions::OwnerIsLive() const
{
    return !FOwner->IsLoading() && FOwner->HandleAllocated();
}

void TCustomVirtualTreeOptions::SetPaintOptions(TVTPaintOptions value)
{
    if (value == FPaintOptions) return;
    // Going from options a and b to b and c, added holds c and changed holds a and c.
    const TVTPaintOptions added = value - FPaintOptions;
    const TVTPaintOptions changed = added + (FPaintOptions - value);
    // The order and the visibility of rows are what the cache worker reads: it lets go first.
    const bool rowsChange = changed.Contains(toChildrenAbove) || changed.Contains(toShowHiddenNodes);
    if (rowsChange) FOwner->InterruptValidation();
    FPaintOptions = value;
    const bool lookChanges = changed.Contains(toThemeAware) || changed.Contains(toUseExplorerTheme);
    if (lookChanges) {
        if (OwnerIsLive()) {
            // Switching the option on has an effect only if themes are enabled in the system;
            // switching it off always drops the state. If only toUseExplorerTheme changed,
            // tsUseThemes stays as it is.
            if (added.Contains(toThemeAware) && ThemeServices().ThemesEnabled())
                FOwner->DoStateChange({tsUseThemes});
            else if (changed.Contains(toThemeAware) && !added.Contains(toThemeAware))
                FOwner->DoStateChange({}, {tsUseThemes});
            // Asked after the lines above, so it sees the theme state that results from this very
            // write.
            if (FOwner->States().Contains(tsUseThemes) && value.Contains(toUseExplorerTheme) && IsVistaOrLater)
                SetWindowTheme(FOwner->Handle(), L"explorer", nullptr);
            FOwner->PrepareBitmaps(true, false);
            RedrawWindow(FOwner->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_VALIDATE | RDW_FRAME);
        }
    }
    // The counts and totals follow the new meaning of filtered nodes, with or without a window,
    // also when the look changed in the same write.
    if (changed.Contains(toShowHiddenNodes))
        FOwner->ApplyShowHiddenNodes();
    else if (!lookChanges && OwnerIsLive())
        FOwner->Invalidate();
    // The cache is rebuilt only now, with the new options and the new counts in place. Within a
    // bracket EndUpdate does the rebuilding.
    if (rowsChange) {
        FOwner->InvalidateCache();
        if (FOwner->UpdateCount() == 0) FOwner->ValidateCache();
    }
}

void TCustomVirtualTreeOptions::SetAutoOptions(TVTAutoOptions value)
{
    if (value == FAutoOptions) return;
    const TVTAutoOptions changed = (value - FAutoOptions) + (FAutoOptions - value);
    FAutoOptions = value;
    // Of these options only column spanning needs a repaint when it is switched; for the others
    // storing the set is enough here.
    if (changed.Contains(toAutoSpanColumns) && OwnerIsLive()) FOwner->Invalidate();
}

void TCustomVirtualTreeOptions::SetSelectionOptions(TVTSelectionOptions value)
{
    if (value == FSelectionOptions) return;
    const TVTSelectionOptions added = value - FSelectionOptions;
    const TVTSelectionOptions removed = FSelectionOptions - value;
    FSelectionOptions = value;
    // A selection made under the old rules may break the new ones, so it is dropped. Taking a
    // constraint away keeps it, since what met the stricter rule meets the looser one too.
    // Multi-selection clears it in both directions.
    if (added.Contains(toMultiSelect) || removed.Contains(toMultiSelect) || added.Contains(toLevelSelectConstraint) ||
        added.Contains(toSiblingSelectConstraint))
        FOwner->ClearSelection();
    // Only the repaint depends on this condition. The focused column itself is also set by the
    // last line of the method, with or without a window.
    if (removed.Contains(toExtendedFocus) && FOwner->FocusedColumn() > 0 && FOwner->HandleAllocated()) {
        FOwner->FFocusedColumn = FOwner->Header().MainColumn();
        FOwner->Invalidate();
    }
    // Without extended focus the main column is the only one that may have the focus; each write
    // that changes the set restores this rule.
    if (!value.Contains(toExtendedFocus)) FOwner->FFocusedColumn = FOwner->Header().MainColumn();
}

void TCustomVirtualTreeOptions::SetMiscOptions(TVTMiscOptions value)
{
    if (value == FMiscOptions) return;
    const TVTMiscOptions added = value - FMiscOptions;
    const TVTMiscOptions removed = FMiscOptions - value;
    const TVTMiscOptions changed = added + removed;
    FMiscOptions = value;
    const bool live = OwnerIsLive();
    if (changed.Contains(toCheckSupport) && live) FOwner->Invalidate();
    // What follows changes a real window, so in the designer and without a live window the options
    // are only stored.
    if (FOwner->ComponentState().Contains(csDesigning) || !live) return;
    if (changed.Contains(toFullRepaintOnResize)) FOwner->RecreateWnd();
    if (added.Contains(toAcceptOLEDrop)) {
        // The registration belongs to one window handle, so it comes after a possible RecreateWnd.
        // Without a target object nothing is registered.
        if (IDropTarget* target = FOwner->DropTarget()) RegisterDragDrop(FOwner->Handle(), target);
    }
    if (removed.Contains(toAcceptOLEDrop)) RevokeDragDrop(FOwner->Handle());
}

// Copies through the setters, so the receiving tree repaints, drops its selection or recounts its
// rows as needed. An object of another kind goes to the base class, which reports the failed
// assignment.
void TCustomVirtualTreeOptions::AssignTo(TPersistent* dest) const
{
    auto* options = dynamic_cast<TCustomVirtualTreeOptions*>(dest);
    if (!options) {
        TPersistent::AssignTo(dest);
        return;
    }
    options->SetPaintOptions(FPaintOptions);
    options->SetAnimationOptions(FAnimationOptions);
    options->SetAutoOptions(FAutoOptions);
    options->SetSelectionOptions(FSelectionOptions);
    options->SetMiscOptions(FMiscOptions);
}

// --- The string tree's options ------------------------------------------------------------------------

const TClassInfo& TCustomStringTreeOptions::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCustomStringTreeOptions>(
        "TCustomStringTreeOptions", &TCustomVirtualTreeOptions::StaticClassInfo());
    return info;
}

void TCustomStringTreeOptions::SetStringOptions(TVTStringOptions value)
{
    if (value == FStringOptions) return;
    const TVTStringOptions changed = (value - FStringOptions) + (FStringOptions - value);
    FStringOptions = value;
    // Showing static text is the one string option here that alters what is already drawn.
    if (changed.Contains(toShowStaticText) && OwnerIsLive()) Owner()->Invalidate();
}

void TCustomStringTreeOptions::AssignTo(TPersistent* dest) const
{
    // A target that is no string tree options object skips this part but still gets the common
    // options from the base class.
    if (auto* options = dynamic_cast<TCustomStringTreeOptions*>(dest)) options->SetStringOptions(FStringOptions);
    TCustomVirtualTreeOptions::AssignTo(dest);
}

const TClassInfo& TStringTreeOptions::StaticClassInfo()
{
    using C = TStringTreeOptions;
    // The order of names within each list is the order of the bits, as in PaintOptionNames. A
    // default named here has to match the value a new object starts with; for ExportMode the 0
    // stands for emAll, the first name.
    static const TClassInfo info = MakeClassInfo<C>(
        "TStringTreeOptions", &TCustomStringTreeOptions::StaticClassInfo(),
        {OptionSet<C>("AnimationOptions", {"toAnimatedToggle", "toAdvancedAnimatedToggle"}, &C::AnimationOptions,
                      &C::SetAnimationOptions, DefaultAnimationOptions),
         OptionSet<C>("AutoOptions",
                      {"toAutoDropExpand", "toAutoExpand", "toAutoScroll", "toAutoScrollOnExpand", "toAutoSort",
                       "toAutoSpanColumns", "toAutoTristateTracking", "toAutoHideButtons", "toAutoDeleteMovedNodes",
                       "toDisableAutoscrollOnFocus", "toAutoChangeScale", "toAutoFreeOnCollapse",
                       "toDisableAutoscrollOnEdit", "toAutoBidiColumnOrdering"},
                      &C::AutoOptions, &C::SetAutoOptions, DefaultAutoOptions),
         Published::Enum<C, TVTExportMode>("ExportMode", {"emAll", "emChecked", "emUnchecked"}, &C::ExportMode,
                                           &C::SetExportMode)
             .WithDefault(0),
         OptionSet<C>("MiscOptions",
                      {"toAcceptOLEDrop", "toCheckSupport", "toEditable", "toFullRepaintOnResize", "toGridExtensions",
                       "toInitOnSave", "toReportMode", "toToggleOnDblClick", "toWheelPanning", "toReadOnly",
                       "toVariableNodeHeight", "toFullRowDrag", "toNodeHeightResize", "toNodeHeightDblClickResize",
                       "toEditOnClick", "toEditOnDblClick"},
                      &C::MiscOptions, &C::SetMiscOptions, DefaultMiscOptions),
         OptionSet<C>("PaintOptions", PaintOptionNames(), &C::PaintOptions, &C::SetPaintOptions, DefaultPaintOptions),
         OptionSet<C>("SelectionOptions",
                      {"toDisableDrawSelection", "toExtendedFocus", "toFullRowSelect", "toLevelSelectConstraint",
                       "toMiddleClickSelect", "toMultiSelect", "toRightClickSelect", "toSiblingSelectConstraint",
                       "toCenterScrollIntoView", "toSimpleDrawSelection"},
                      &C::SelectionOptions, &C::SetSelectionOptions, DefaultSelectionOptions),
         OptionSet<C>("StringOptions", {"toSaveCaptions", "toShowStaticText", "toAutoAcceptEditChange"},
                      &C::StringOptions, &C::SetStringOptions, DefaultStringOptions)});
    return info;
}

// --- Scroll bars ---------------------------------------------------------------------------------------

const TClassInfo& TScrollBarOptions::StaticClassInfo()
{
    using C = TScrollBarOptions;
    // The defaults describe starting values and do not set them, so a change to one has to be made
    // in both places: 20 for the increments, both scroll bars on, the regular style.
    static const TClassInfo info = MakeClassInfo<C>(
        "TScrollBarOptions", &TPersistent::StaticClassInfo(),
        {Published::Boolean<C>("AlwaysVisible", &C::AlwaysVisible, &C::SetAlwaysVisible).WithDefault(0),
         Published::Integer<C>("HorizontalIncrement", &C::HorizontalIncrement, &C::SetHorizontalIncrement).WithDefault(20),
         Published::Enum<C, TScrollStyle>("ScrollBars", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"},
                                          &C::ScrollBars, &C::SetScrollBars)
             .WithDefault(static_cast<int64_t>(ssBoth)),
         Published::Enum<C, TScrollBarStyle>("ScrollBarStyle", {"sbmRegular", "sbmFlat", "sbm3D"}, &C::ScrollBarStyle,
                                             &C::SetScrollBarStyle)
             .WithDefault(0),
         Published::Integer<C>("VerticalIncrement", &C::VerticalIncrement, &C::SetVerticalIncrement).WithDefault(20)});
    return info;
}

TPersistent* TScrollBarOptions::GetOwner() const
{
    return FOwner;
}

// Takes the values from the source, where the tree options push theirs to the target. The
// increments do not affect the window and are copied directly. The others use the setters, so a
// difference in both AlwaysVisible and ScrollBars makes the window anew twice.
void TScrollBarOptions::Assign(const TPersistent* source)
{
    const auto* options = dynamic_cast<const TScrollBarOptions*>(source);
    if (!options) {
        TPersistent::Assign(source);
        return;
    }
    SetAlwaysVisible(options->FAlwaysVisible);
    FHorizontalIncrement = options->FHorizontalIncrement;
    SetScrollBars(options->FScrollBars);
    SetScrollBarStyle(options->FScrollBarStyle);
    FVerticalIncrement = options->FVerticalIncrement;
}

// Used for settings that take effect by making the window anew. While loading or without a window
// there is nothing to remake, and the value is just kept.
void TScrollBarOptions::RecreateOwnerWindow()
{
    if (!FOwner->ComponentState().Contains(csLoading) && FOwner->HandleAllocated()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetAlwaysVisible(bool value)
{
    // The early return matters here: without it, writing the same value again would destroy and
    // rebuild the window.
    if (value == FAlwaysVisible) return;
    FAlwaysVisible = value;
    RecreateOwnerWindow();
}

void TScrollBarOptions::SetScrollBars(TScrollStyle value)
{
    if (value == FScrollBars) return;
    // Stored before the window is recreated, so that the new window is made with the new value.
    FScrollBars = value;
    RecreateOwnerWindow();
}

void TScrollBarOptions::SetScrollBarStyle(TScrollBarStyle value)
{
    VT_ASSERT(value == sbmRegular,
              "Flat scrollbars styles are disabled. Enable UseFlatScrollbars in VTConfig forflat scrollbar support.");
    FScrollBarStyle = value;
}
