// One column of the header: its properties with their setters, its stream record and the layout
// of its caption inside a header cell.
#include "VirtualTrees.h"

#include "Filer.h"
#include "Format.h"
#include "VTPaintHelpers.h"
#include "VTStreamIO.h"

#include <algorithm>

namespace {

// The cast is unchecked, so these helpers may only be given columns.
const TVirtualTreeColumn& Col(const TPersistent& o) { return static_cast<const TVirtualTreeColumn&>(o); }

std::vector<TPropInfo> ColumnProperties()
{
    using C = TVirtualTreeColumn;
    // Builds a storage condition that holds while the option's presence equals wanted. BiDiMode
    // passes coParentBidiMode with false: it is stored only while the column does not follow the
    // tree, since ParentBiDiModeChanged fetches a followed value again.
    auto optionsStored = [](TVTColumnOption option, bool wanted) {
        return [option, wanted](const TPersistent& o) { return Col(o).Options().Contains(option) == wanted; };
    };
    return {
        Published::Enum<C, TAlignment>("Alignment", AlignmentNames(), &C::Alignment, &C::SetAlignment).WithDefault(0),
        Published::Enum<C, TBiDiMode>("BiDiMode",
                                      {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"},
                                      &C::BiDiMode, &C::SetBiDiMode)
            .StoredWhen(optionsStored(coParentBidiMode, false)),
        Published::Enum<C, TAlignment>("CaptionAlignment", AlignmentNames(), &C::CaptionAlignment, &C::SetCaptionAlignment)
            .StoredWhen(optionsStored(coUseCaptionAlignment, true)),
        Published::Enum<C, TCheckType>("CheckType", {"ctNone", "ctTriStateCheckBox", "ctCheckBox", "ctRadioButton", "ctButton"},
                                       &C::CheckType, &C::SetCheckType)
            .WithDefault(static_cast<int64_t>(ctCheckBox)),
        Published::Enum<C, TCheckState>("CheckState",
                                        {"csUncheckedNormal", "csUncheckedPressed", "csCheckedNormal", "csCheckedPressed",
                                         "csMixedNormal", "csMixedPressed"},
                                        &C::CheckState, &C::SetCheckState)
            .WithDefault(0),
        Published::Boolean<C>("CheckBox", &C::CheckBox, &C::SetCheckBox).WithDefault(0),
        Published::Integer<C>("Color", &C::Color, &C::SetColor)
            .WithDefault(clWindow)
            .StoredWhen(optionsStored(coParentColor, false)),
        Published::Integer<C>("ImageIndex", &C::ImageIndex, &C::SetImageIndex).WithDefault(-1),
        Published::Enum<C, TVTHeaderColumnLayout>("Layout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"},
                                                  &C::Layout, &C::SetLayout)
            .WithDefault(0),
        Published::Integer<C>("Margin", &C::Margin, &C::SetMargin).WithDefault(4),
        Published::Integer<C>("MaxWidth", &C::MaxWidth, &C::SetMaxWidth).WithDefault(10000),
        Published::Integer<C>("MinWidth", &C::MinWidth, &C::SetMinWidth).WithDefault(10),
        Published::Set<C>(
            "Options",
            {"coAllowClick", "coDraggable", "coEnabled", "coParentBidiMode", "coParentColor", "coResizable", "coShowDropMark",
             "coVisible", "coAutoSpring", "coFixed", "coSmartResize", "coAllowFocus", "coDisableAnimatedResize",
             "coWrapCaption", "coUseCaptionAlignment"},
            [](const C& o) { return static_cast<int64_t>(o.Options().Bits()); },
            [](C& o, int64_t v) { o.SetOptions(TVTColumnOptions::FromBits(static_cast<uint64_t>(v))); })
            .WithDefault(static_cast<int64_t>(DefaultColumnOptions.Bits())),
        Published::Integer<C>("Position", &C::Position, &C::SetPosition),
        Published::Integer<C>("Spacing", &C::Spacing, &C::SetSpacing).WithDefault(4),
        Published::Enum<C, TVirtualTreeColumnStyle>("Style", {"vsText", "vsOwnerDraw"}, &C::Style, &C::SetStyle).WithDefault(0),
        Published::Integer<C>("Tag", &C::Tag, &C::SetTag).WithDefault(0),
        Published::Integer<C>("Width", &C::Width, &C::SetWidth).WithDefault(50),
    };
}

// Old streams: version 2 knew 8 options; before it coParentColor (bit 4) did not exist.
TVTColumnOptions ConvertedOptions(uint32_t bits, int32_t version)
{
    if (version == 2) bits &= 0xFF;
    // The three bits above the low four move up by one to leave bit 4 clear. For example 0x17
    // keeps 0x07, turns 0x10 into 0x20 and becomes 0x27.
    if (version < 2) bits = (bits & 0x0F) | ((bits & 0x70) << 1);
    return TVTColumnOptions::FromBits(bits & 0xFFFF);
}

// Reads an 8-bit or wide string value of a form stream.
std::wstring ReadEitherString(TReader* reader)
{
    const TValueType type = reader->NextValue();
    if (type == vaString || type == vaLString) return AnsiToWide(reader->ReadString());
    return reader->ReadWideString();
}

} // namespace

const TClassInfo& TVirtualTreeColumn::StaticClassInfo()
{
    static const TClassInfo info =
        MakeClassInfo<TVirtualTreeColumn>("TVirtualTreeColumn", &TCollectionItem::StaticClassInfo(), ColumnProperties());
    return info;
}

TVirtualTreeColumn::TVirtualTreeColumn() = default;

TVirtualTreeColumn::~TVirtualTreeColumn()
{
    // Corrects the column indexes kept by the columns and the header as if this column were
    // already gone. This runs before the base class destructor, while Collection() and Index() can
    // still be asked. When the whole collection is being cleared, the work is skipped.
    TVirtualTreeColumns* columns = Owner();
    if (!columns || columns->FClearingColumns) return;
    const TColumnIndex index = Index();
    columns->IndexChanged(index);
    // With column 2 going away, a stored 2 becomes NoColumn, a stored 5 becomes 4 and a stored 1
    // stays.
    auto follow = [index](TColumnIndex& value) {
        if (value == index)
            value = NoColumn;
        else if (value > index)
            --value;
    };
    for (TColumnIndex* value : {&columns->FHoverIndex, &columns->FDownIndex, &columns->FTrackIndex, &columns->FClickIndex})
        follow(*value);
    TVTHeader& header = columns->Header();
    follow(header.FAutoSizeIndex);
    follow(header.FSortColumn);
    // The main column stays on the same column; when it goes, the first remaining one takes over.
    if (header.FMainColumn == index)
        header.FMainColumn = columns->Count() > 1 ? 0 : NoColumn;
    else if (header.FMainColumn > index)
        --header.FMainColumn;
}

TVirtualTreeColumns* TVirtualTreeColumn::Owner() const
{
    // The cast relies on columns living only in a TVirtualTreeColumns. Without a collection the
    // result is null, and Header() and Tree() pass that null on, so callers test the pointer.
    return static_cast<TVirtualTreeColumns*>(Collection());
}

TVTHeader* TVirtualTreeColumn::Header() const
{
    TVirtualTreeColumns* columns = Owner();
    return columns ? &columns->Header() : nullptr;
}

TBaseVirtualTree* TVirtualTreeColumn::Tree() const
{
    TVTHeader* header = Header();
    return header ? header->Treeview() : nullptr;
}

bool TVirtualTreeColumn::TreeLoading() const
{
    TBaseVirtualTree* tree = Tree();
    return tree && tree->IsLoading();
}

void TVirtualTreeColumn::Joined()
{
    // Needs the collection to be set and to count this column already: the third column gets
    // position 2. The fields are written directly, which avoids the clamping and moving done by
    // SetWidth and SetPosition.
    FWidth = FLastWidth = Owner()->FDefaultWidth;
    FPosition = static_cast<TColumnPosition>(Owner()->Count() - 1);
    ParentBiDiModeChanged();
    ParentColorChanged();
}

// --- Properties --------------------------------------------------------------------------------------

int32_t TVirtualTreeColumn::Left() const
{
    TBaseVirtualTree* tree = Tree();
    // Fixed columns do not scroll, so their stored position is also the shown one. Others are
    // shifted: FLeft 300 with an offset of 120 gives 180.
    if (VisibleAndFixed() || !tree) return FLeft;
    return FLeft - tree->FEffectiveOffsetX;
}

TAlignment TVirtualTreeColumn::CaptionAlignment() const
{
    // Without its own caption alignment the header text follows the alignment of the column.
    return FOptions.Contains(coUseCaptionAlignment) ? FCaptionAlignment : FAlignment;
}

void TVirtualTreeColumn::SetText(const std::wstring& value)
{
    if (value == FText) return;
    FText = value;
    // LayoutCaption reuses a non-empty FCaptionText when it measures wrapped captions, so the old
    // wrapping has to go with the old text.
    FCaptionText.clear();
    Changed(false);
}

void TVirtualTreeColumn::SetAlignment(TAlignment value)
{
    if (value == FAlignment) return;
    FAlignment = value;
    Changed(false);
    if (TBaseVirtualTree* tree = Tree()) tree->Invalidate();
}

void TVirtualTreeColumn::SetBiDiMode(TBiDiMode value)
{
    if (value == FBiDiMode) return;
    FBiDiMode = value;
    // An explicit value ends the link to the tree; otherwise the next ParentBiDiModeChanged would
    // overwrite it. Setting the value the column already has returns earlier and keeps the link.
    FOptions.Exclude(coParentBidiMode);
    Changed(false);
    if (TBaseVirtualTree* tree = Tree()) tree->Invalidate();
}

void TVirtualTreeColumn::SetCaptionAlignment(TAlignment value)
{
    // An equal value is ignored only if the option is already on. Otherwise the call must still
    // switch the option on, because that is what makes the value count.
    if (FOptions.Contains(coUseCaptionAlignment) && value == FCaptionAlignment) return;
    FCaptionAlignment = value;
    FOptions.Include(coUseCaptionAlignment);
    if (TVTHeader* header = Header()) header->Invalidate(this);
}

void TVirtualTreeColumn::SetColor(TColor value)
{
    if (value == FColor) return;
    FColor = value;
    // As with the direction, a colour of its own detaches the column from the tree's colour.
    FOptions.Exclude(coParentColor);
    Changed(false);
    if (TBaseVirtualTree* tree = Tree()) tree->Invalidate();
}

void TVirtualTreeColumn::SetCheckBox(bool value)
{
    if (value == FCheckBox) return;
    FCheckBox = value;
    Changed(false);
}

void TVirtualTreeColumn::SetCheckState(TCheckState value)
{
    if (value == FCheckState) return;
    FCheckState = value;
    Changed(false);
}

void TVirtualTreeColumn::SetCheckType(TCheckType value)
{
    if (value == FCheckType) return;
    FCheckType = value;
    Changed(false);
}

void TVirtualTreeColumn::SetImageIndex(int32_t value)
{
    if (value == FImageIndex) return;
    FImageIndex = value;
    Changed(false);
}

void TVirtualTreeColumn::SetLayout(TVTHeaderColumnLayout value)
{
    if (value == FLayout) return;
    FLayout = value;
    Changed(false);
}

void TVirtualTreeColumn::SetSpacing(int32_t value)
{
    if (value == FSpacing) return;
    FSpacing = value;
    Changed(false);
}

void TVirtualTreeColumn::SetStyle(TVirtualTreeColumnStyle value)
{
    if (value == FStyle) return;
    FStyle = value;
    Changed(false);
}

void TVirtualTreeColumn::SetMargin(int32_t value)
{
    // A negative margin selects the default of 4.
    if (value < 0) value = 4;
    if (value == FMargin) return;
    FMargin = value;
    Changed(false);
}

void TVirtualTreeColumn::SetMaxWidth(int32_t value)
{
    // The maximum never drops below the current minimum. Someone who changes both must therefore
    // choose the order with care, as LoadFromStream does.
    value = std::max(value, FMinWidth);
    if (!IsNTPlatform) value = std::min(value, 10000);
    if (value == FMaxWidth) return;
    FMaxWidth = value;
    // Passing the current width through SetWidth again brings it inside the new limits.
    SetWidth(FWidth);
}

void TVirtualTreeColumn::SetMinWidth(int32_t value)
{
    // Together with the lower bound in SetMaxWidth this keeps 0 <= FMinWidth <= FMaxWidth.
    value = std::clamp(value, 0, FMaxWidth);
    if (value == FMinWidth) return;
    FMinWidth = value;
    SetWidth(FWidth);
}

int32_t TVirtualTreeColumn::FixedAreaWidth(int32_t value) const
{
    // Limits the width of a visible fixed column so that the whole fixed area respects its
    // percentages of the client width. Example: client width 1000, at most 50 percent, visible
    // fixed width 350 of which this column has 200. The others take 150, so a request for 600 ends
    // as 500 - 150 = 350. Owner() and Tree() are used without a test, which is why SetWidth calls
    // this only when there is a header.
    TVirtualTreeColumns& columns = *Owner();
    const TVTFixedAreaConstraints& constraints = columns.Header().FFixedAreaConstraints;
    const int32_t clientWidth = Tree()->ClientWidth();
    const int32_t minPercent = constraints.MinWidthPercent(), maxPercent = constraints.MaxWidthPercent();
    int32_t sumMax = 0, sumMin = 0;
    for (TColumnIndex i = 0; i < columns.Count(); ++i)
        if (columns[i]->VisibleAndFixed()) {
            sumMax += columns[i]->FMaxWidth;
            sumMin += columns[i]->FMinWidth;
        }
    // The percentages widen the range given by the columns' own limits. With maxima adding up to
    // 300 and a minimum area of 40 percent of 1000, the upper total becomes 400, so that the
    // required area can be reached.
    const int32_t upperTotal = minPercent > 0 ? std::max(sumMax, clientWidth * minPercent / 100) : sumMax;
    const int32_t lowerTotal = maxPercent > 0 ? std::min(sumMin, clientWidth * maxPercent / 100) : sumMin;
    const int32_t others = columns.GetVisibleFixedWidth() - FWidth;
    const int32_t effectiveMax = std::min(upperTotal - others, FMaxWidth);
    const int32_t effectiveMin = std::max(lowerTotal - others, FMinWidth);
    // The maximum is applied last and wins if the two limits cross.
    value = std::min(std::max(value, effectiveMin), effectiveMax);
    // The area percentages come after the column's own limits and can override them. If both
    // percentages apply and conflict, the maximum area wins because it is applied last.
    if (minPercent > 0) value = std::max(value, clientWidth * minPercent / 100 - others);
    if (maxPercent > 0) value = std::min(value, clientWidth * maxPercent / 100 - others);
    return value;
}

void TVirtualTreeColumn::SetWidth(int32_t value)
{
    TVTHeader* header = Header();
    // While the header is scaling, the value is taken as it is. Otherwise a visible fixed column
    // obeys the limits of the fixed area, and any other column only its own minimum and maximum.
    if (!header || !header->FStates.Contains(hsScaling))
        value = header && VisibleAndFixed() ? FixedAreaWidth(value) : std::min(std::max(value, FMinWidth), FMaxWidth);
    if (value == FWidth) return;
    // Kept for RestoreLastWidth. It is set only when the width really differs, so repeating the
    // same value does not lose the previous width.
    FLastWidth = FWidth;
    if (!header) {
        FWidth = value;
        return;
    }
    if (!header->FStates.Contains(hsResizing)) FBonusPixel = false;
    TVirtualTreeColumns& columns = *Owner();
    const TColumnIndex index = Index();
    // The auto-size column's width belongs to the auto-size adjustment alone.
    if (!(header->FOptions.Contains(hoAutoResize) && index == header->FAutoSizeIndex)) {
        FWidth = value;
        columns.UpdatePositions();
    }
    // While loading or inside an update block, neither the adjustment nor the notification runs.
    // Otherwise AdjustAutoSize comes first, so that DoColumnResize is called after the auto-size
    // column has been dealt with.
    if (!TreeLoading() && columns.UpdateCount() == 0) {
        if (header->FOptions.Contains(hoAutoResize)) columns.AdjustAutoSize(index);
        Tree()->DoColumnResize(index);
    }
}

void TVirtualTreeColumn::SetPosition(TColumnPosition value)
{
    TVirtualTreeColumns* columns = Owner();
    // During loading the position is stored unchecked, because columns further on in the stream do
    // not exist yet. Clamping would turn position 4 of the first of five columns into 0.
    if (!columns || TreeLoading()) {
        FPosition = value;
        return;
    }
    value = std::min(value, static_cast<TColumnPosition>(columns->Count() - 1));
    if (value != FPosition) {
        // The position array is put in order before MoveColumnPosition works on it, and a running
        // edit is cancelled before the columns shift.
        columns->FixPositionArray();
        Tree()->CancelEditNode();
        columns->MoveColumnPosition(*this, value);
        Changed(false);
        if (columns->UpdateCount() == 0 && Tree()->HandleAllocated()) {
            Header()->Invalidate(this);
            Tree()->Invalidate();
        }
    }
    // Runs even when the position did not change, because the neighbour's state may differ all the
    // same.
    AdoptNeighbourFixedState();
}

void TVirtualTreeColumn::AdoptNeighbourFixedState()
{
    // Gives the column the coFixed state of a neighbour. A fixed column beyond position 0 looks to
    // its left, any other to its right. So a free column moved in front of a fixed one becomes
    // fixed, and a fixed column moved behind a free one becomes free.
    TVirtualTreeColumns& columns = *Owner();
    const auto& order = columns.FPositionToIndex;
    const auto at = std::find(order.begin(), order.end(), Index());
    // A column that is not in the position array has no neighbour to follow.
    if (at == order.end()) return;
    const auto position = static_cast<TColumnPosition>(at - order.begin());
    const bool fixed = FOptions.Contains(coFixed);
    const TColumnIndex neighbour =
        fixed && position > 0 ? columns.ColumnFromPosition(position - 1) : columns.ColumnFromPosition(position + 1);
    if (!columns.IsValidColumn(neighbour)) return;
    const bool neighbourFixed = columns[neighbour]->FOptions.Contains(coFixed);
    // Going through SetOptions, instead of changing FOptions directly, also rescales the header
    // when a visible column changes its fixed state.
    if (neighbourFixed != fixed) SetOptions(neighbourFixed ? FOptions + TVTColumnOptions{coFixed} : FOptions - TVTColumnOptions{coFixed});
}

void TVirtualTreeColumn::SetOptions(TVTColumnOptions value)
{
    if (value == FOptions) return;
    // Set differences: going from {coVisible, coFixed} to {coVisible, coParentColor} adds
    // coParentColor and removes coFixed. The steps below react only to these, not to options that
    // stay.
    const TVTColumnOptions added = value - FOptions, removed = FOptions - value;
    const TVTColumnOptions changed = added + removed;
    // Must be stored before the parent calls, because ParentBiDiModeChanged and ParentColorChanged
    // do nothing unless their option is already in FOptions.
    FOptions = value;
    if (added.Contains(coParentBidiMode)) ParentBiDiModeChanged();
    if (added.Contains(coParentColor)) ParentColorChanged();
    if (added.Contains(coAutoSpring)) FSpringRest = 0;
    TVTHeader* header = Header();
    if (header && changed.Contains(coFixed) && value.Contains(coVisible)) header->RescaleHeader();
    Changed(false);
    TBaseVirtualTree* tree = Tree();
    if (!tree || TreeLoading()) return;
    // Showing or hiding a column changes the total width, so the scroll bar is updated too. A
    // newly followed parent colour needs only the repaint.
    if ((changed.Contains(coVisible) || added.Contains(coParentColor)) && tree->UpdateCount() == 0 &&
        tree->HandleAllocated()) {
        tree->Invalidate();
        if (changed.Contains(coVisible)) tree->UpdateHorizontalScrollBar(false);
    }
}

void TVirtualTreeColumn::ParentBiDiModeChanged()
{
    TBaseVirtualTree* tree = Tree();
    if (!tree || !FOptions.Contains(coParentBidiMode) || tree->BiDiMode() == FBiDiMode) return;
    // Written directly because SetBiDiMode would remove coParentBidiMode and so end the link being
    // served here.
    FBiDiMode = tree->BiDiMode();
    Changed(false);
}

void TVirtualTreeColumn::ParentColorChanged()
{
    TBaseVirtualTree* tree = Tree();
    if (!tree || !FOptions.Contains(coParentColor) || tree->Color() == FColor) return;
    // Bypasses SetColor for the same reason: the setter would exclude coParentColor.
    FColor = tree->Color();
    Changed(false);
}

// --- Queries and operations --------------------------------------------------------------------------------

RECT TVirtualTreeColumn::GetAbsoluteBounds() const
{
    TBaseVirtualTree* tree = Tree();
    RECT r = tree ? tree->FHeaderRect : RECT{};
    // Uses the stored FLeft, so unlike Left() the result ignores the horizontal scroll offset.
    // Without a tree the bounds start from an empty rectangle.
    r.left += FLeft;
    r.right = r.left + FWidth;
    return r;
}

void TVirtualTreeColumn::GetHorizontalBounds(int32_t& left, int32_t& right) const
{
    left = FLeft;
    right = FLeft + FWidth;
}

void TVirtualTreeColumn::RestoreLastWidth()
{
    if (TVirtualTreeColumns* columns = Owner()) columns->AnimatedResize(Index(), FLastWidth);
}

std::string TVirtualTreeColumn::GetDisplayName() const
{
    // The name is built from single bytes, so a caption with a character of 256 or above cannot be
    // shown and is replaced by the column's index. Characters below 256 are copied by their code.
    if (std::any_of(FText.begin(), FText.end(), [](wchar_t c) { return c >= 256; })) return Format("Column %d", Index());
    std::string name;
    for (wchar_t c : FText) name += static_cast<char>(c);
    return name;
}

bool TVirtualTreeColumn::Equals(const TPersistent* other) const
{
    // A null pointer or an object of another type fails the cast and compares as unequal. Caption
    // alignments are compared by their effective value, so the unused field of a column without
    // its own caption alignment does not matter.
    const auto* o = dynamic_cast<const TVirtualTreeColumn*>(other);
    return o && o->FBiDiMode == FBiDiMode && o->FImageIndex == FImageIndex && o->FLayout == FLayout &&
           o->FMargin == FMargin && o->FMaxWidth == FMaxWidth && o->FMinWidth == FMinWidth &&
           o->FPosition == FPosition && o->FSpacing == FSpacing && o->FStyle == FStyle && o->FText == FText &&
           o->FHint == FHint && o->FWidth == FWidth && o->FAlignment == FAlignment &&
           o->CaptionAlignment() == CaptionAlignment() && o->FColor == FColor && o->FTag == FTag &&
           o->FOptions == FOptions;
}

void TVirtualTreeColumn::Assign(const TPersistent* source)
{
    const auto* s = dynamic_cast<const TVirtualTreeColumn*>(source);
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    // The options go last, so that the setters before them meet no fixed-area or parent rules.
    const TVTColumnOptions remembered = FOptions;
    // With no options set, SetCaptionAlignment below also cannot take its early return.
    FOptions = {};
    SetBiDiMode(s->FBiDiMode);
    SetImageIndex(s->FImageIndex);
    SetLayout(s->FLayout);
    SetMargin(s->FMargin);
    SetMaxWidth(s->FMaxWidth);
    SetMinWidth(s->FMinWidth);
    SetPosition(s->FPosition);
    SetSpacing(s->FSpacing);
    SetStyle(s->FStyle);
    SetText(s->FText);
    FHint = s->FHint;
    SetWidth(s->FWidth);
    SetAlignment(s->FAlignment);
    SetCaptionAlignment(s->CaptionAlignment());
    SetColor(s->FColor);
    FTag = s->FTag;
    // SetCaptionAlignment has switched on an option in the temporary set. Putting the remembered
    // options back discards that and lets SetOptions compare the real old set with the new one, so
    // its follow-up work runs only for true changes.
    FOptions = remembered;
    SetOptions(s->FOptions);
    Changed(false);
}

void TVirtualTreeColumn::DefineProperties(TFiler* filer)
{
    TCollectionItem::DefineProperties(filer);
    // Caption and hint are not in the published list; they are streamed here, and only when not
    // empty. The callbacks are bound to this object, so it must outlive their use.
    filer->DefineProperty("WideText", std::bind_front(&TVirtualTreeColumn::ReadText, this),
                          std::bind_front(&TVirtualTreeColumn::WriteText, this), !FText.empty());
    filer->DefineProperty("WideHint", std::bind_front(&TVirtualTreeColumn::ReadHint, this),
                          std::bind_front(&TVirtualTreeColumn::WriteHint, this), !FHint.empty());
}

// Passing the text through SetText also drops the cached caption.
void TVirtualTreeColumn::ReadText(TReader* reader) { SetText(ReadEitherString(reader)); }

void TVirtualTreeColumn::WriteText(TWriter* writer) { writer->WriteWideString(FText); }

void TVirtualTreeColumn::ReadHint(TReader* reader) { FHint = ReadEitherString(reader); }

void TVirtualTreeColumn::WriteHint(TWriter* writer) { writer->WriteWideString(FHint); }

// --- Stream record ---------------------------------------------------------------------------------------

void TVirtualTreeColumn::SaveToStream(TStream& stream) const
{
    TStreamWriter out(stream);
    // The order of the fields is the format and must match LoadFromStream. The record holds no
    // version number; the loader is told it by its caller.
    out.WideString(FText);
    out.WideString(FHint);
    for (int32_t value : {FWidth, FMinWidth, FMaxWidth, static_cast<int32_t>(FStyle), FImageIndex,
                          static_cast<int32_t>(FLayout), FMargin, FSpacing, static_cast<int32_t>(FBiDiMode),
                          static_cast<int32_t>(FOptions.Bits() & 0xFFFF), FTag, static_cast<int32_t>(FAlignment),
                          static_cast<int32_t>(FColor)})
        out.Integer(value);
    // Written only with its option set. The loader finds out from the option bits read earlier
    // whether this last value is present.
    if (FOptions.Contains(coUseCaptionAlignment)) out.Integer(static_cast<int32_t>(FCaptionAlignment));
}

void TVirtualTreeColumn::LoadFromStream(TStream& stream, int32_t version)
{
    // Everything is read and checked before anything is applied.
    TStreamReader in(stream);
    const std::wstring text = in.WideString();
    const std::wstring hint = in.WideString();
    const int32_t width = in.Integer(), minWidth = in.Integer(), maxWidth = in.Integer();
    const auto style = in.Enumeration<TVirtualTreeColumnStyle>(2);
    const int32_t imageIndex = in.Integer();
    const auto layout = in.Enumeration<TVTHeaderColumnLayout>(4);
    const int32_t margin = in.Integer(), spacing = in.Integer();
    const auto biDiMode = in.Enumeration<TBiDiMode>(4);
    // The options are converted right away because the decision about the trailing caption
    // alignment depends on them.
    const TVTColumnOptions options = ConvertedOptions(static_cast<uint32_t>(in.Integer()), version);
    // Values that an older record lacks start from the current ones. Tag and alignment come with
    // version 1, the colour with version 2 and the caption alignment with version 6.
    int32_t tag = FTag;
    TAlignment alignment = FAlignment, captionAlignment = FCaptionAlignment;
    TColor color = FColor;
    if (version > 0) {
        tag = in.Integer();
        alignment = in.Enumeration<TAlignment>(3);
    }
    if (version > 1) color = in.Integer();
    const bool withCaptionAlignment = version > 5 && options.Contains(coUseCaptionAlignment);
    if (withCaptionAlignment) captionAlignment = in.Enumeration<TAlignment>(3);

    SetText(text);
    FHint = hint;
    // The limits go first, so that a width outside the default limits survives.
    if (maxWidth >= FMinWidth) {
        // Raising the maximum first makes room for the minimum. From limits 10 to 50, a record
        // with 100 to 200 would otherwise have its minimum cut to 50.
        SetMaxWidth(maxWidth);
        SetMinWidth(minWidth);
    } else {
        // Here the new maximum lies below the current minimum. From limits 500 to 1000, a record
        // with 100 to 300 must lower the minimum first, or SetMaxWidth would raise 300 to 500.
        SetMinWidth(minWidth);
        SetMaxWidth(maxWidth);
    }
    SetWidth(width);
    SetStyle(style);
    SetImageIndex(imageIndex);
    SetLayout(layout);
    SetMargin(margin);
    SetSpacing(spacing);
    SetBiDiMode(biDiMode);
    // Comes after SetBiDiMode, which may have removed coParentBidiMode; the recorded options then
    // decide whether the column follows the tree.
    SetOptions(options);
    if (version > 0) {
        FTag = tag;
        SetAlignment(alignment);
    }
    if (version > 1) SetColor(color);
    if (withCaptionAlignment) SetCaptionAlignment(captionAlignment);
}

// --- Caption layout ------------------------------------------------------------------------------------

void TVirtualTreeColumn::LayoutCaption(HDC dc, const RECT& client, bool useHeaderGlyph, bool useSortGlyph,
                                       POINT& headerGlyphPos, POINT& sortGlyphPos, RECT& textBounds, UINT drawFormat)
{
    // Places caption, header glyph and sort glyph in one cell. Sizes are measured first, then
    // positions are worked out relative to the cell's corner, then fitted between the margins and
    // finally moved by the origin of client. With nothing to show, the output parameters stay
    // untouched.
    const bool hasText = !FText.empty();
    if (!hasText && !useHeaderGlyph && !useSortGlyph) return;
    const bool leftToRight = FBiDiMode == bdLeftToRight;
    TAlignment alignment = CaptionAlignment();
    // Works on a local copy, so the column's own alignment setting does not change.
    if (!leftToRight) ChangeBiDiModeAlignment(alignment);
    const int32_t w = client.right - client.left, h = client.bottom - client.top;

    SIZE glyph{0, 0};
    if (useHeaderGlyph) {
        // A column with a check box takes its glyph size from the tree's check images instead of
        // the header's images. Without a list the glyph counts as 0 by 0.
        TCustomImageList* list = FCheckBox ? Tree()->FCheckImages : Header()->FImages;
        if (list) glyph = SIZE{list->Width(), list->Height()};
    }
    SIZE sort{0, 0};
    if (useSortGlyph) {
        sort = SIZE{UtilityImageList->Width(), UtilityImageList->Height()};
        sortGlyphPos.y = (h - sort.cy) / 2;
    }
    SIZE text{0, 0};
    if (hasText) {
        if (!FOptions.Contains(coWrapCaption)) {
            FCaptionText = FText;
            GetTextExtentPoint32W(dc, FText.c_str(), static_cast<int>(FText.size()), &text);
            text.cx += 2;
        } else {
            // The height is measured on the caption as it was last wrapped, or on the plain text
            // the first time. The start rectangle is only a seed; DT_CALCRECT makes the call
            // measure without drawing.
            if (FCaptionText.empty()) FCaptionText = FText;
            RECT r{client.left, client.top, client.left + 1, client.top + 1};
            DrawTextTree(dc, FCaptionText, r, drawFormat | DT_CALCRECT);
            // A wrapped caption claims the full cell width for now; the limits at the end cut it
            // back to the space really free.
            text = SIZE{w, r.bottom - r.top};
        }
    }
    textBounds = RECT{0, 0, text.cx, text.cy};
    // Without text there is no gap to keep next to it.
    const int32_t sp = hasText ? FSpacing : 0;
    const bool stacked = FLayout == blGlyphTop || FLayout == blGlyphBottom;
    const bool glyphLeft = useHeaderGlyph && FLayout == blGlyphLeft;
    const bool glyphRight = useHeaderGlyph && FLayout == blGlyphRight;
    int32_t textX = 0, textY = 0;

    if (useSortGlyph && !hasText && !useHeaderGlyph) {
        sortGlyphPos = POINT{(w - sort.cx) / 2, (h - sort.cy) / 2};
    } else {
        if (!stacked || !useHeaderGlyph) {
            headerGlyphPos.y = (h - glyph.cy) / 2;
            // Text taller than the cell starts at the top edge, so its beginning stays visible.
            textY = h > text.cy ? (h - text.cy) / 2 : 0;
        } else if (FLayout == blGlyphTop) {
            // Glyph, gap and text are centred as one block. With height 60, glyph 16, text 14 and
            // spacing 4, the glyph starts at 13 and the text at 33.
            headerGlyphPos.y = (h - glyph.cy - text.cy - sp) / 2;
            textY = headerGlyphPos.y + glyph.cy + sp;
        } else {
            textY = (h - glyph.cy - text.cy - sp) / 2;
            headerGlyphPos.y = textY + text.cy + sp;
        }
        int32_t x = 0;
        switch (alignment) {
        case taLeftJustify:
            // Here x moves from left to right past each placed part. With margin 4, glyph 16,
            // spacing 4 and text 50 in blGlyphLeft, the glyph sits at 4, the text at 24 and a sort
            // glyph at 78.
            x = FMargin;
            if (useSortGlyph && !leftToRight) {
                sortGlyphPos.x = x;
                x += sort.cx + FSpacing;
            }
            if (stacked) {
                textX = x;
                if (useHeaderGlyph) {
                    headerGlyphPos.x = std::max<int32_t>((w - glyph.cx) / 2, x);
                    // The sort glyph has to clear whichever reaches further right, the glyph or
                    // the text above or below it.
                    x = std::max<int32_t>(headerGlyphPos.x + glyph.cx + FSpacing, textX + text.cx + sp);
                } else {
                    x = textX + text.cx + sp;
                }
            } else {
                if (glyphLeft) {
                    headerGlyphPos.x = x;
                    x += glyph.cx + FSpacing;
                }
                textX = x;
                x += text.cx + sp;
                if (glyphRight) {
                    headerGlyphPos.x = x;
                    x += glyph.cx + FSpacing;
                }
            }
            if (useSortGlyph && leftToRight) sortGlyphPos.x = x;
            break;
        case taCenter: {
            if (stacked) {
                headerGlyphPos.x = (w - glyph.cx) / 2;
                textX = (w - text.cx) / 2;
                if (useSortGlyph) textX -= sort.cx / 2;
            } else {
                // Glyph and text are centred together, without counting the sort glyph. With width
                // 200, glyph 16, spacing 4 and text 60, they start at 60 and 80. The text ends at
                // 140, so a sort glyph on the right goes to 144.
                x = (w - glyph.cx - sp - text.cx) / 2;
                if (glyphLeft) {
                    headerGlyphPos.x = x;
                    x += glyph.cx + sp;
                }
                textX = x;
                x += text.cx + sp;
                if (glyphRight) headerGlyphPos.x = x;
            }
            const int32_t minX = useHeaderGlyph ? std::min<int32_t>(headerGlyphPos.x, textX) : textX;
            const int32_t maxX = useHeaderGlyph ? std::max<int32_t>(headerGlyphPos.x + glyph.cx, textX + text.cx)
                                                : textX + text.cx;
            if (useSortGlyph) sortGlyphPos.x = leftToRight ? maxX + FSpacing : minX - FSpacing - sort.cx;
            break;
        }
        case taRightJustify:
            // Mirrors the left case: x moves from right to left, so each part's width is
            // subtracted before its position is taken. With width 200, margin 4 and a sort glyph
            // of 16, the sort glyph sits at 180 and the rest must end by 176.
            x = w - FMargin;
            if (useSortGlyph && leftToRight) {
                x -= sort.cx;
                sortGlyphPos.x = x;
                x -= FSpacing;
            }
            if (stacked) {
                textX = x - text.cx;
                if (useHeaderGlyph) {
                    headerGlyphPos.x = (w - glyph.cx) / 2;
                    // A centred glyph that would run into the space on the right is moved left to
                    // end one spacing before x.
                    if (x < headerGlyphPos.x + glyph.cx + FSpacing) headerGlyphPos.x = x - glyph.cx - FSpacing;
                    x = std::min<int32_t>(headerGlyphPos.x - FSpacing, textX - sp);
                } else {
                    x = textX - sp;
                }
            } else {
                if (glyphRight) {
                    x -= glyph.cx;
                    headerGlyphPos.x = x;
                    x -= FSpacing;
                }
                x -= text.cx;
                textX = x;
                x -= sp;
                if (glyphLeft) {
                    x -= glyph.cx;
                    headerGlyphPos.x = x;
                    x -= FSpacing;
                }
            }
            if (useSortGlyph && !leftToRight) {
                x -= sort.cx;
                sortGlyphPos.x = x;
            }
            break;
        }
    }

    // Everything stays inside the cell's margins; the sort glyph wins over the text.
    int32_t minX = FMargin, maxX = w - FMargin;
    if (useSortGlyph) {
        if (leftToRight) {
            // Width 100, margin 4 and a sort glyph of 16 wanted at 110: it is pulled back to 80,
            // and the text must now end at 76.
            if (maxX < sortGlyphPos.x + sort.cx) {
                sortGlyphPos.x = maxX - sort.cx;
                maxX = sortGlyphPos.x - FSpacing;
            }
            // In a cell too narrow for both margins, the left margin wins.
            if (minX > sortGlyphPos.x) sortGlyphPos.x = minX;
        } else {
            // When reading right to left the sort glyph is on the left, so it raises the left
            // limit for the rest.
            minX = sortGlyphPos.x + sort.cx + FSpacing;
        }
        sortGlyphPos.x += client.left;
        sortGlyphPos.y += client.top;
    }
    if (useHeaderGlyph) {
        if (maxX < headerGlyphPos.x + glyph.cx) headerGlyphPos.x = maxX - glyph.cx;
        // A glyph beside the text narrows the text's range on its side, here and two lines below.
        // A glyph above or below the text leaves the range alone.
        if (FLayout == blGlyphRight) maxX = headerGlyphPos.x - FSpacing;
        if (minX > headerGlyphPos.x) headerGlyphPos.x = minX;
        if (FLayout == blGlyphLeft) minX = headerGlyphPos.x + glyph.cx + FSpacing;
        headerGlyphPos.x += client.left;
        headerGlyphPos.y += client.top;
    }
    // Moving the start right comes before cutting the right edge, because the offset shifts both
    // edges of the text rectangle.
    textX = std::max(textX, minX);
    OffsetRect(&textBounds, textX, textY);
    textBounds.right = std::min<LONG>(textBounds.right, maxX);
    OffsetRect(&textBounds, client.left, client.top);
    // Wrapping comes last since it needs the final text width. The result stays in FCaptionText,
    // where the next layout measures it again.
    if (FOptions.Contains(coWrapCaption))
        FCaptionText = WrapString(dc, FText, textBounds, (drawFormat & DT_RTLREADING) != 0, drawFormat);
}
