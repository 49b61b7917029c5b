// The tree as a component: its published properties and their write accessors, the legacy option
// set of older form descriptions, loading, copying another tree's settings, and the image lists and
// other components it refers to.
#include "VirtualTrees.h"

#include "Filer.h"
#include "Forms.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

using C = TBaseVirtualTree;

// A published enumeration read and written through the tree's accessors.
template <class E>
TPropInfo EnumProp(std::string name, std::vector<std::string> names, E (C::*get)() const, void (C::*set)(E),
                   E defaultValue)
{
    // The default travels as the enumerator's number, and the names carry no numbers of their own.
    // Each list in TreeProperties must therefore follow the declared order of its enumeration,
    // without gaps. One E serves getter, setter and default, so a mismatched pair of accessors
    // does not compile.
    return Published::Enum<C, E>(std::move(name), std::move(names), get, set)
        .WithDefault(static_cast<int64_t>(defaultValue));
}

// Getter and setter types are deduced separately, so a pair may differ in its integer type, such
// as a signed getter beside a setter that takes uint32_t.
template <class T, class S>
TPropInfo IntegerProp(std::string name, T (C::*get)() const, void (C::*set)(S), int64_t defaultValue)
{
    // A setter with an unsigned parameter converts what it is handed. Only NodeDataSize has a
    // negative default here, -1.
    return Published::Integer<C>(std::move(name), get, set).WithDefault(defaultValue);
}

// Builds the property table once for StaticClassInfo. Scalar properties go through the write
// accessors below, so a value set by name has the same side effects as one set in code, including
// their tests for loading.
std::vector<TPropInfo> TreeProperties()
{
    // Sub-objects such as Colors, Header or TreeOptions have a getter but no setter: they are
    // changed in place and never replaced. Their getters cast const away because the table's
    // getter receives a const tree yet must return a TPersistent that can be written to.
    // DragOperations travels as a bit mask in which the first name is bit 0, so its default of
    // doCopy and doMove is 1 + 2 = 3.
    return {
        Published::String<C>("AccessibleName", &C::AccessibleName, &C::SetAccessibleName),
        EnumProp("Alignment", AlignmentNames(), &C::Alignment, &C::SetAlignment, taLeftJustify),
        IntegerProp("AnimationDuration", &C::AnimationDuration, &C::SetAnimationDuration, 200),
        IntegerProp("AutoExpandDelay", &C::AutoExpandDelay, &C::SetAutoExpandDelay, 1000),
        IntegerProp("AutoScrollDelay", &C::AutoScrollDelay, &C::SetAutoScrollDelay, 1000),
        IntegerProp("AutoScrollInterval", &C::AutoScrollInterval, &C::SetAutoScrollInterval, 1),
        Published::Object<C>("Background", [](const C& t) -> TPersistent* { return &const_cast<C&>(t).Background(); }),
        Published::Integer<C>(
            "BackgroundOffsetX", [](const C& t) { return t.BackgroundOffset(0); },
            [](C& t, int64_t v) { t.SetBackgroundOffset(0, static_cast<int32_t>(v)); })
            .WithDefault(0),
        Published::Integer<C>(
            "BackgroundOffsetY", [](const C& t) { return t.BackgroundOffset(1); },
            [](C& t, int64_t v) { t.SetBackgroundOffset(1, static_cast<int32_t>(v)); })
            .WithDefault(0),
        EnumProp("BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                 &C::BorderStyle, &C::SetBorderStyle, bsSingle),
        IntegerProp("BottomSpace", &C::BottomSpace, &C::SetBottomSpace, 0),
        EnumProp("ButtonFillMode", {"fmTreeColor", "fmWindowColor", "fmShaded", "fmTransparent"}, &C::ButtonFillMode,
                 &C::SetButtonFillMode, fmTreeColor),
        EnumProp("ButtonStyle", {"bsRectangle", "bsTriangle"}, &C::ButtonStyle, &C::SetButtonStyle, bsRectangle),
        IntegerProp("ChangeDelay", &C::ChangeDelay, &C::SetChangeDelay, 0),
        EnumProp("CheckImageKind",
                 {"ckLightCheck", "ckDarkCheck", "ckLightTick", "ckDarkTick", "ckFlat", "ckXP", "ckCustom",
                  "ckSystemFlat", "ckSystemDefault"},
                 &C::CheckImageKind, &C::SetCheckImageKind, ckSystemDefault),
        Published::Object<C>("ClipboardFormats",
                             [](const C& t) -> TPersistent* { return &const_cast<C&>(t).ClipboardFormats(); }),
        Published::Object<C>("Colors", [](const C& t) -> TPersistent* { return &const_cast<C&>(t).Colors(); }),
        Published::Component<C, TCustomImageList>("CustomCheckImages", &C::CustomCheckImages, &C::SetCustomCheckImages),
        IntegerProp("DefaultNodeHeight", &C::DefaultNodeHeight, &C::SetDefaultNodeHeight, 18),
        EnumProp("DefaultPasteMode",
                 {"amNoWhere", "amInsertBefore", "amInsertAfter", "amAddChildFirst", "amAddChildLast"},
                 &C::DefaultPasteMode, &C::SetDefaultPasteMode, amAddChildLast),
        IntegerProp("DragHeight", &C::DragHeight, &C::SetDragHeight, 350),
        EnumProp("DragImageKind", {"diComplete", "diMainColumnOnly", "diNoImage"}, &C::DragImageKind,
                 &C::SetDragImageKind, diComplete),
        Published::Set<C>(
            "DragOperations", {"doCopy", "doMove", "doLink"},
            [](const C& t) { return static_cast<int64_t>(t.DragOperations().Bits()); },
            [](C& t, int64_t v) { t.SetDragOperations(TDragOperations::FromBits(static_cast<uint64_t>(v))); })
            .WithDefault(static_cast<int64_t>(TDragOperations{doCopy, doMove}.Bits())),
        EnumProp("DragType", {"dtOLE", "dtVCL"}, &C::DragType, &C::SetDragType, dtOLE),
        IntegerProp("DragWidth", &C::DragWidth, &C::SetDragWidth, 200),
        EnumProp("DrawSelectionMode", {"smDottedRectangle", "smBlendedRectangle"}, &C::DrawSelectionMode,
                 &C::SetDrawSelectionMode, smDottedRectangle),
        IntegerProp("EditDelay", &C::EditDelay, &C::SetEditDelay, 1000),
        Published::Object<C>("Header", [](const C& t) -> TPersistent* { return &const_cast<C&>(t).Header(); }),
        EnumProp("HintAnimation", {"hatNone", "hatFade", "hatSlide", "hatSystemDefault"}, &C::HintAnimation,
                 &C::SetHintAnimation, hatSystemDefault),
        EnumProp("HintMode", {"hmDefault", "hmHint", "hmHintAndDefault", "hmTooltip"}, &C::HintMode, &C::SetHintMode,
                 hmDefault),
        IntegerProp("HotCursor", &C::HotCursor, &C::SetHotCursor, crDefault),
        Published::Component<C, TCustomImageList>("Images", &C::Images, &C::SetImages),
        EnumProp("IncrementalSearch", {"isAll", "isNone", "isInitializedOnly", "isVisibleOnly"},
                 &C::IncrementalSearch, &C::SetIncrementalSearch, isNone),
        EnumProp("IncrementalSearchDirection", {"sdForward", "sdBackward"}, &C::IncrementalSearchDirection,
                 &C::SetIncrementalSearchDirection, sdForward),
        EnumProp("IncrementalSearchStart", {"ssAlwaysStartOver", "ssLastHit", "ssFocusedNode"},
                 &C::IncrementalSearchStart, &C::SetIncrementalSearchStart, ssFocusedNode),
        IntegerProp("IncrementalSearchTimeout", &C::IncrementalSearchTimeout, &C::SetIncrementalSearchTimeout, 1000),
        IntegerProp("Indent", &C::Indent, &C::SetIndent, 18),
        EnumProp("LineMode", {"lmNormal", "lmBands"}, &C::LineMode, &C::SetLineMode, lmNormal),
        EnumProp("LineStyle", {"lsCustomStyle", "lsDotted", "lsSolid"}, &C::LineStyle, &C::SetLineStyle, lsDotted),
        IntegerProp("Margin", &C::Margin, &C::SetMargin, 4),
        EnumProp("NodeAlignment", {"naFromBottom", "naFromTop", "naProportional"}, &C::NodeAlignment,
                 &C::SetNodeAlignment, naProportional),
        IntegerProp("NodeDataSize", &C::NodeDataSize, &C::SetNodeDataSize, -1),
        IntegerProp("RootNodeCount", &C::RootNodeCount, &C::SetRootNodeCount, 0),
        Published::Object<C>("ScrollBarOptions",
                             [](const C& t) -> TPersistent* { return &const_cast<C&>(t).ScrollBarOptions(); }),
        IntegerProp("SelectionBlendFactor", &C::SelectionBlendFactor, &C::SetSelectionBlendFactor, 128),
        IntegerProp("SelectionCurveRadius", &C::SelectionCurveRadius, &C::SetSelectionCurveRadius, 0),
        Published::Component<C, TCustomImageList>("StateImages", &C::StateImages, &C::SetStateImages),
        IntegerProp("TextMargin", &C::TextMargin, &C::SetTextMargin, 4),
        Published::Object<C>("TreeOptions",
                             [](const C& t) -> TPersistent* { return &const_cast<C&>(t).TreeOptions(); }),
        Published::Boolean<C>("WantTabs", &C::WantTabs, &C::SetWantTabs).WithDefault(0),
    };
}

// Where each option of the older single set belongs now, in the order of TOldVTOption.
enum class TOldOptionSet { Animation, Auto, Misc, Paint, Selection };

// One row of the translation table: an old name, the option set that holds it now and its place in
// that set.
struct TOldOption {
    // A view of a string literal, so it stays valid for the whole run and nothing has to free it.
    std::string_view Name;
    TOldOptionSet Set;
    // The enumerator's number within its own option enumeration. The five enumerations are
    // different types, so the number means something only together with Set.
    int32_t Member;
};

// Drops the enumerator's type to let all rows share one struct. The compiler therefore can't tell
// whether set and member belong together: a paint option filed under Misc would compile and switch
// on whichever misc option has the same number.
template <class E>
constexpr TOldOption Old(std::string_view name, TOldOptionSet set, E member)
{
    return {name, set, static_cast<int32_t>(member)};
}

using enum TOldOptionSet;
// A row's index is the value of its TOldVTOption: FindOldOption turns an index into the enumerator
// and AddOldOption turns it back. "voAutoSort", for example, is row 5. A new option needs its row
// at the matching place, not just at the end.
constexpr std::array OldOptions{
    Old("voAcceptOLEDrop", Misc, toAcceptOLEDrop),
    Old("voAnimatedToggle", Animation, toAnimatedToggle),
    Old("voAutoDropExpand", Auto, toAutoDropExpand),
    Old("voAutoExpand", Auto, toAutoExpand),
    Old("voAutoScroll", Auto, toAutoScroll),
    Old("voAutoSort", Auto, toAutoSort),
    Old("voAutoSpanColumns", Auto, toAutoSpanColumns),
    Old("voAutoTristateTracking", Auto, toAutoTristateTracking),
    Old("voCheckSupport", Misc, toCheckSupport),
    Old("voDisableDrawSelection", Selection, toDisableDrawSelection),
    Old("voEditable", Misc, toEditable),
    Old("voExtendedFocus", Selection, toExtendedFocus),
    Old("voFullRowSelect", Selection, toFullRowSelect),
    Old("voGridExtensions", Misc, toGridExtensions),
    Old("voHideFocusRect", Paint, toHideFocusRect),
    Old("voHideSelection", Paint, toHideSelection),
    Old("voHotTrack", Paint, toHotTrack),
    Old("voInitOnSave", Misc, toInitOnSave),
    Old("voLevelSelectConstraint", Selection, toLevelSelectConstraint),
    Old("voMiddleClickSelect", Selection, toMiddleClickSelect),
    Old("voMultiSelect", Selection, toMultiSelect),
    Old("voRightClickSelect", Selection, toRightClickSelect),
    Old("voPopupMode", Paint, toPopupMode),
    Old("voShowBackground", Paint, toShowBackground),
    Old("voShowButtons", Paint, toShowButtons),
    Old("voShowDropmark", Paint, toShowDropmark),
    Old("voShowHorzGridLines", Paint, toShowHorzGridLines),
    Old("voShowRoot", Paint, toShowRoot),
    Old("voShowTreeLines", Paint, toShowTreeLines),
    Old("voShowVertGridLines", Paint, toShowVertGridLines),
    Old("voSiblingSelectConstraint", Selection, toSiblingSelectConstraint),
    Old("voToggleOnDblClick", Misc, toToggleOnDblClick),
};

// Catches a missing or surplus row, as the last index 31 plus 1 must equal the 32 rows. It does
// not notice two swapped rows, and it relies on voToggleOnDblClick staying the last enumerator.
static_assert(OldOptions.size() == static_cast<size_t>(TOldVTOption::voToggleOnDblClick) + 1);

// A plain linear search with an exact, case-sensitive comparison. The table is short and is
// searched only while old form descriptions load.
std::optional<TOldVTOption> FindOldOption(std::string_view name)
{
    for (size_t i = 0; i < OldOptions.size(); ++i)
        if (OldOptions[i].Name == name) return static_cast<TOldVTOption>(i);
    // An unknown name is not an error: ReadOldOptions skips it and goes on with the next one.
    return std::nullopt;
}

// Returns the set with one more member. The argument is a copy, so the caller has to write the
// result back; adding a member that is already there changes nothing.
template <class S>
S With(S set, int32_t member)
{
    // Member 3 becomes the mask 8. The 1 must be 64 bits wide, since shifting a plain int would
    // overflow for members from 31 upwards; member itself must stay below 64.
    return set + S::FromBits(uint64_t{1} << member);
}

// Switches one old option on in whichever set holds it today. It only adds, so the caller has to
// clear the sets first if options missing from the old list are to end up off.
void AddOldOption(TCustomVirtualTreeOptions& options, TOldVTOption option)
{
    const TOldOption& old = OldOptions[static_cast<size_t>(option)];
    // Each branch reads the current set, adds the bit and writes the whole set through its setter,
    // which lets the options object react as it does to any other change.
    switch (old.Set) {
    case Animation: options.SetAnimationOptions(With(options.AnimationOptions(), old.Member)); break;
    case Auto: options.SetAutoOptions(With(options.AutoOptions(), old.Member)); break;
    case Misc: options.SetMiscOptions(With(options.MiscOptions(), old.Member)); break;
    case Paint: options.SetPaintOptions(With(options.PaintOptions(), old.Member)); break;
    case Selection: options.SetSelectionOptions(With(options.SelectionOptions(), old.Member)); break;
    }
}

} // namespace

// The description is built on the first call and kept for the rest of the run, so the returned
// reference stays valid. Initialisation of a local static is thread-safe, and asking for the
// parent's description inside it makes sure that one exists first.
const TClassInfo& TBaseVirtualTree::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TBaseVirtualTree>("TBaseVirtualTree", &TCustomControl::StaticClassInfo(), TreeProperties());
    return info;
}

// --- Loading ------------------------------------------------------------------------------------------

void TBaseVirtualTree::ReadOldOptions(TReader* reader)
{
    // A value of another kind must still be consumed, or the reader would take its bytes for the
    // next property.
    if (reader->NextValue() != vaSet) {
        reader->SkipValue();
        return;
    }
    TCustomVirtualTreeOptions& options = *FOptions;
    // The old set lists only what was switched on, so an option it does not name has to be off.
    // Without clearing the sets first, today's defaults would survive beside the loaded options.
    options.SetAnimationOptions({});
    options.SetAutoOptions({});
    options.SetMiscOptions({});
    options.SetPaintOptions({});
    options.SetSelectionOptions({});
    // Reading the names consumes the whole set, even when some of them are unknown and dropped.
    for (const std::string& name : reader->ReadSetNames())
        if (const std::optional<TOldVTOption> option = FindOldOption(name)) AddOldOption(options, *option);
}

// Brings the header into a consistent state once its columns have been read. The steps build on
// each other: main column, positions, reading order, header measures, and automatic sizing last.
void TBaseVirtualTree::FinishLoadingHeader()
{
    // Holds back updates while the columns are in flux. Each way out of this method has to call
    // Updated exactly once, or the update count would stay raised.
    Updating();
    try {
        TVirtualTreeColumns& columns = FHeader->Columns();
        FHeader->UpdateMainColumn();
        columns.BuildPositionsFromColumns();
        // Reordering works on the positions just built, so it can't move above that call.
        if (FOptions->AutoOptions().Contains(toAutoBidiColumnOrdering)) columns.ReorderColumns(UseRightToLeftAlignment());
        FHeader->RecalculateHeader();
        // InvalidColumn stands for no particular column: no single column's resize is behind this
        // adjustment.
        if (FHeader->Options().Contains(hoAutoResize)) columns.AdjustAutoSize(InvalidColumn, true);
    } catch (...) {
        // Balances Updating before the exception travels on to the caller.
        Updated();
        throw;
    }
    Updated();
}

// --- Write accessors ----------------------------------------------------------------------------------

void TBaseVirtualTree::InvalidateUnlessLoading()
{
    // The common repaint of setters that change only the look. While loading, more properties are
    // still to come, and without a window there is nothing to repaint.
    if (!IsLoading() && !IsDestroying() && HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::SetAlignment(TAlignment value)
{
    if (value == FAlignment) return;
    FAlignment = value;
    InvalidateUnlessLoading();
}

// The duration also governs the toggle animation: 0 switches toAnimatedToggle off and any other
// value, such as 200, switches it on. There is no early return for an equal value, so writing the
// same duration again still sets the bit, even if the options were changed in between.
void TBaseVirtualTree::SetAnimationDuration(uint32_t value)
{
    FAnimationDuration = value;
    // The bit itself: the option set's accessor would react to a change of its own.
    if (value == 0)
        FOptions->FAnimationOptions.Exclude(toAnimatedToggle);
    else
        FOptions->FAnimationOptions.Include(toAnimatedToggle);
}

// The picture is assigned into the tree's own object, so the one that Background() hands out stays
// the same.
void TBaseVirtualTree::SetBackground(const TPicture& value)
{
    FBackground.Assign(value);
    Invalidate();
}

// Serves both published offsets: index 0 is the horizontal one, any other index the vertical one.
void TBaseVirtualTree::SetBackgroundOffset(int32_t index, int32_t value)
{
    int32_t& offset = index == 0 ? FBackgroundOffsetX : FBackgroundOffsetY;
    if (value == offset) return;
    offset = value;
    Invalidate();
}

void TBaseVirtualTree::SetBorderStyle(TBorderStyle value)
{
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    // The new border takes effect through a new window. Without a handle, storing the value is
    // enough.
    if (HandleAllocated()) RecreateWnd();
}

void TBaseVirtualTree::SetBottomSpace(uint32_t value)
{
    if (value == FBottomSpace) return;
    FBottomSpace = value;
    // The space lies below the nodes, so only the vertical bar has to be worked out again.
    UpdateVerticalScrollBar(true);
}

void TBaseVirtualTree::SetButtonFillMode(TVTButtonFillMode value)
{
    if (value == FButtonFillMode) return;
    FButtonFillMode = value;
    // While loading, only the value is kept and no bitmaps are prepared for a look that may still
    // change.
    if (IsLoading()) return;
    // The first flag asks for the button bitmaps, the second for the line pattern; SetLineStyle
    // passes them the other way round. Bitmaps are prepared before the repaint that draws them.
    PrepareBitmaps(true, false);
    if (HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::SetButtonStyle(TVTButtonStyle value)
{
    if (value == FButtonStyle) return;
    FButtonStyle = value;
    if (IsLoading()) return;
    PrepareBitmaps(true, false);
    if (HandleAllocated()) Invalidate();
}

// Keeps the kind and the list actually drawn in step. If GetCheckImageList has no list for the
// kind, the custom list takes its place, and FCheckImages is null when that is unset too.
void TBaseVirtualTree::SetCheckImageKind(TCheckImageKind value)
{
    if (value == FCheckImageKind) return;
    FCheckImageKind = value;
    TCustomImageList* images = GetCheckImageList(value);
    FCheckImages = images ? images : FCustomCheckImages;
    // Invalidates without erasing the background, and not at all while an update is in progress.
    if (HandleAllocated() && FUpdateCount == 0 && !IsLoading()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TBaseVirtualTree::SetClipboardFormats(const TStrings& value)
{
    FClipboardFormats->Clear();
    for (int32_t i = 0; i < value.Count(); ++i) FClipboardFormats->Add(value.Strings(i));
}

// Tells whether a list still serves the tree in some role, its header included. The null test
// matters because an unset role would otherwise match a null list.
bool TBaseVirtualTree::UsesImageList(const TCustomImageList* list) const
{
    return list && (list == FImages || list == FStateImages || list == FCustomCheckImages ||
                    (FHeader && list == FHeader->Images()));
}

// Exchanges the list of one role and returns whether anything changed, so that callers repaint
// only then. Each role has its own change link, which lets one list serve several roles. The tree
// only refers to the lists and never frees them here.
bool TBaseVirtualTree::LinkImageList(TCustomImageList*& field, TCustomImageList* value, TChangeLink& link)
{
    if (value == field) return false;
    TCustomImageList* old = field;
    // A list being freed has already let go of its links.
    if (old && link.Sender == old) old->UnRegisterChanges(&link);
    // The field must change before UsesImageList is asked, or this role would still count as a
    // user. With one list as both Images and StateImages, clearing Images keeps the notification
    // because StateImages still matches; clearing StateImages next removes it.
    field = value;
    // The free notification stays while the list serves the tree in another role.
    if (old && !UsesImageList(old)) old->RemoveFreeNotification(this);
    // The change link reports edits to the list, while the free notification leads to
    // Notification, which clears the pointer before it can dangle.
    if (field) {
        field->RegisterChanges(&link);
        field->FreeNotification(this);
    }
    return true;
}

void TBaseVirtualTree::SetCustomCheckImages(TCustomImageList* value)
{
    // Remembered now because LinkImageList overwrites the field.
    TCustomImageList* old = FCustomCheckImages;
    if (!LinkImageList(FCustomCheckImages, value, FCustomCheckChangeLink)) return;
    // FCheckImages is a second pointer to the same list and would outlive it if the list is being
    // freed. Only the kind ckCustom takes up the new list in the next line.
    if (old && FCheckImages == old) FCheckImages = nullptr;
    if (FCheckImageKind == ckCustom) FCheckImages = value;
    InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetImages(TCustomImageList* value)
{
    if (LinkImageList(FImages, value, FImageChangeLink)) InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetStateImages(TCustomImageList* value)
{
    if (LinkImageList(FStateImages, value, FStateChangeLink)) InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetIncrementalSearch(TVTIncrementalSearch value)
{
    if (value == FIncrementalSearch) return;
    FIncrementalSearch = value;
    // Other modes leave a running search alone. Switching off ends it: the timer stops, and
    // neither typed text nor the last hit carries over to a later search.
    if (value != isNone) return;
    StopTimer(SearchTimer);
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
}

void TBaseVirtualTree::SetIndent(uint32_t value)
{
    if (value == FIndent) return;
    FIndent = value;
    // A new indent moves the content sideways, so the scroll bars are worked out before the
    // repaint. During loading, updates or without a window only the value is stored.
    if (IsLoading() || FUpdateCount > 0 || !HandleAllocated()) return;
    UpdateScrollBars(true);
    Invalidate();
}

void TBaseVirtualTree::SetLineMode(TVTLineMode value)
{
    if (value == FLineMode) return;
    FLineMode = value;
    InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetLineStyle(TVTLineStyle value)
{
    if (value == FLineStyle) return;
    FLineStyle = value;
    if (IsLoading()) return;
    // Only the line pattern depends on the style, so the button bitmaps are left as they are.
    PrepareBitmaps(false, true);
    if (HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::SetMargin(int32_t value)
{
    if (value == FMargin) return;
    FMargin = value;
    InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetNodeAlignment(TVTNodeAlignment value)
{
    if (value == FNodeAlignment) return;
    FNodeAlignment = value;
    InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetSelectionCurveRadius(uint32_t value)
{
    if (value == FSelectionCurveRadius) return;
    FSelectionCurveRadius = value;
    InvalidateUnlessLoading();
}

void TBaseVirtualTree::SetTextMargin(int32_t value)
{
    if (value == FTextMargin) return;
    FTextMargin = value;
    InvalidateUnlessLoading();
}

// --- Component duties ---------------------------------------------------------------------------------

void TBaseVirtualTree::Assign(const TPersistent* source)
{
    // Any other kind of source, null included, goes to the inherited method.
    const auto* s = dynamic_cast<const TBaseVirtualTree*>(source);
    if (!s) {
        TCustomControl::Assign(source);
        return;
    }
    // A read-only tree ignores the whole assignment and raises no error.
    if (ReadOnly()) return;
    // Used only to reach members that need a non-const tree; the source itself is not written to.
    auto& other = const_cast<TBaseVirtualTree&>(*s);
    SetAlign(s->Align());
    SetAnchors(s->Anchors());
    SetAutoScrollDelay(s->FAutoScrollDelay);
    SetAutoScrollInterval(s->FAutoScrollInterval);
    SetBackground(other.FBackground);
    SetBevelEdges(s->BevelEdges());
    SetBevelInner(s->BevelInner());
    SetBevelKind(s->BevelKind());
    SetBevelOuter(s->BevelOuter());
    SetBevelWidth(s->BevelWidth());
    SetBiDiMode(s->BiDiMode());
    SetBorderStyle(s->FBorderStyle);
    SetBorderWidth(s->BorderWidth());
    SetChangeDelay(s->FChangeDelay);
    SetCheckImageKind(s->FCheckImageKind);
    SetColor(s->Color());
    SetColors(s->Colors());
    SetCtl3D(s->Ctl3D());
    SetDefaultNodeHeight(s->FDefaultNodeHeight);
    SetDefaultPasteMode(s->FDefaultPasteMode);
    SetDragImageKind(s->FDragImageKind);
    SetDragKind(s->DragKind());
    SetDragMode(s->DragMode());
    SetEnabled(s->Enabled());
    Font().Assign(other.Font());
    SetHeader(*s->FHeader);
    SetHintAnimation(s->FHintAnimation);
    SetHintMode(s->FHintMode);
    SetHotCursor(s->FHotCursor);
    // Both trees then refer to the same image list; LinkImageList registers this tree with it
    // separately.
    SetImages(s->FImages);
    SetIndent(s->FIndent);
    SetMargin(s->FMargin);
    SetNodeAlignment(s->FNodeAlignment);
    SetNodeDataSize(s->FNodeDataSize);
    SetTreeOptions(*s->FOptions);
    // The parent flags follow the reading order, colour, 3D look and font set above, so they end
    // as in the source whatever those setters did to them.
    SetParentBiDiMode(s->ParentBiDiMode());
    SetParentColor(s->ParentColor());
    SetParentCtl3D(s->ParentCtl3D());
    SetParentFont(s->ParentFont());
    SetParentShowHint(s->ParentShowHint());
    SetPopupMenu(s->PopupMenu());
    SetParentShowHint(s->ParentShowHint());
    // Takes over only the number of top-level nodes, not the nodes or their data. It comes after
    // the node data size and the tree options, so those already hold when the count changes.
    SetRootNodeCount(s->RootNodeCount());
    SetScrollBarOptions(*s->FScrollBarOptions);
    SetShowHint(s->ShowHint());
    SetStateImages(s->FStateImages);
    SetTabOrder(s->TabOrder());
    SetTabStop(s->TabStop());
    SetVisible(s->Visible());
    SetSelectionCurveRadius(s->FSelectionCurveRadius);
    SetSelectionBlendFactor(s->FSelectionBlendFactor);
}

void TBaseVirtualTree::Notification(TComponent* component, TOperation operation)
{
    // One list may serve in several roles; each of them lets go of it.
    if (operation == opRemove && component != this) {
        // Going through the setters unhooks the change link and repaints as well. When a list
        // serves several roles, the free notification goes with the last of them.
        if (component == FImages) SetImages(nullptr);
        if (component == FStateImages) SetStateImages(nullptr);
        if (component == FCustomCheckImages) {
            SetCustomCheckImages(nullptr);
            // The kind goes back to the system's boxes, and so do the images drawn: a tree left
            // without check images would never get them back from the same kind.
            FCheckImageKind = ckSystemDefault;
            FCheckImages = GetCheckImageList(ckSystemDefault);
        }
        if (FHeader && component == FHeader->FImages) FHeader->SetImages(nullptr);
        // The menu needs no more than its pointer cleared.
        if (FHeader && component == FHeader->FPopupMenu) FHeader->FPopupMenu = nullptr;
    }
    // The inherited method hears of every notification, including those handled above.
    TCustomControl::Notification(component, operation);
}

bool TBaseVirtualTree::CanFocus()
{
    if (!TCustomControl::CanFocus()) return false;
    // In the designer the state of the form does not matter.
    if (ComponentState().Contains(csDesigning)) return true;
    TForm* form = GetParentForm(this, true);
    // A tree without a parent form passes; otherwise the form has to be both enabled and visible.
    return !form || (form->Enabled() && form->Visible());
}

bool TBaseVirtualTree::HasPopupMenu(PVirtualNode node, TColumnIndex column, POINT position)
{
    // The tree's own menu decides first. DoGetPopupMenu is asked only when there is none, so it is
    // not called for each query.
    return PopupMenu() || DoGetPopupMenu(node, column, position) != nullptr;
}

// The answer of a tree that knows no text: an empty rectangle, an empty string and the tree's
// font. All three outputs are overwritten, so nothing from an earlier call remains in the caller's
// variables.
void TBaseVirtualTree::GetTextInfo(PVirtualNode node, TColumnIndex column, TFont& font, RECT& r, std::wstring& text)
{
    (void)node;
    (void)column;
    r = RECT{};
    text.clear();
    font.Assign(Font());
}
