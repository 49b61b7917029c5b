// The header object: height rules, options, fixed-area constraints, rescaling, proportional and
// spring resizing, auto-fitting, invalidation of cells, splitter search, events and stream part.
#include "VirtualTrees.h"

#include "Filer.h"
#include "VTStreamIO.h"

#include <algorithm>
#include <cmath>

namespace {

// A rectangle in window coordinates of a window, in its client coordinates.
RECT WindowToClient(HWND window, RECT r)
{
    RECT bounds;
    GetWindowRect(window, &bounds);
    // GetWindowRect gives screen coordinates, so adding the window's corner turns the rectangle
    // into screen coordinates, which the mapping below takes as its source.
    OffsetRect(&r, bounds.left, bounds.top);
    // Passing two points makes the call treat them as one rectangle, so in a mirrored window left
    // and right are swapped back into order. The header lies outside the client area, so its
    // result has negative y values: a 17 pixel header above the client area becomes -17 to 0.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The first conversion measures, the second fills. The length is passed explicitly, so no
// terminating zero is counted and embedded zeros survive. Empty text returns early because the API
// treats a length of zero as an error.
std::string ToUtf8(const std::wstring& s)
{
    if (s.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), result.data(), length, nullptr, nullptr);
    return result;
}

// Counterpart of ToUtf8, with the same measure-then-fill pair. No strict flag is given, so
// malformed bytes do not make the conversion fail.
std::wstring FromUtf8(const std::string& s)
{
    if (s.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), result.data(), length);
    return result;
}

std::vector<TPropInfo> HeaderProperties()
{
    using H = TVTHeader;
    // The font is stored only while ParentFont is off, since otherwise it comes from the tree. The
    // sixteen option names go with the bits of Options in order, so a new option has to keep names
    // and bits in step. Font and FixedAreaConstraints are edited in place through the objects the
    // header owns, hence the const_cast.
    return {
        Published::Integer<H>("AutoSizeIndex", &H::AutoSizeIndex, &H::SetAutoSizeIndex),
        Published::Integer<H>("Background", &H::Background, &H::SetBackground).WithDefault(clBtnFace),
        Published::Integer<H>("DefaultHeight", &H::DefaultHeight, &H::SetDefaultHeight),
        Published::Object<H>("Font", [](const H& h) -> TPersistent* { return &const_cast<H&>(h).Font(); })
            .StoredWhen([](const TPersistent& h) { return !static_cast<const H&>(h).ParentFont(); }),
        Published::Object<H>("FixedAreaConstraints",
                             [](const H& h) -> TPersistent* { return &const_cast<H&>(h).FixedAreaConstraints(); }),
        Published::Integer<H>("Height", &H::Height, &H::SetHeight).WithDefault(17),
        Published::Component<H, TCustomImageList>("Images", &H::Images, &H::SetImages),
        Published::Integer<H>("MainColumn", &H::MainColumn, &H::SetMainColumn).WithDefault(0),
        Published::Integer<H>("MaxHeight", &H::MaxHeight, &H::SetMaxHeight).WithDefault(10000),
        Published::Integer<H>("MinHeight", &H::MinHeight, &H::SetMinHeight).WithDefault(10),
        Published::Set<H>(
            "Options",
            {"hoAutoResize", "hoColumnResize", "hoDblClickResize", "hoDrag", "hoHotTrack", "hoOwnerDraw", "hoRestrictDrag",
             "hoShowHint", "hoShowImages", "hoShowSortGlyphs", "hoVisible", "hoAutoSpring", "hoFullRepaintOnResize",
             "hoDisableAnimatedResize", "hoHeightResize", "hoHeightDblClickResize"},
            [](const H& h) { return static_cast<int64_t>(h.Options().Bits()); },
            [](H& h, int64_t v) { h.SetOptions(TVTHeaderOptions::FromBits(static_cast<uint64_t>(v))); })
            .WithDefault(static_cast<int64_t>(DefaultHeaderOptions.Bits())),
        Published::Boolean<H>("ParentFont", &H::ParentFont, &H::SetParentFont).WithDefault(0),
        Published::Component<H, TPopupMenu>("PopupMenu", &H::PopupMenu, &H::SetPopupMenu),
        Published::Integer<H>("SortColumn", &H::SortColumn, &H::SetSortColumn).WithDefault(-1),
        Published::Enum<H, TSortDirection>("SortDirection", {"sdAscending", "sdDescending"}, &H::SortDirection,
                                           &H::SetSortDirection)
            .WithDefault(0),
        Published::Enum<H, TVTHeaderStyle>("Style", {"hsThickButtons", "hsFlatButtons", "hsPlates", "hsXPStyle"},
                                           &H::Style, &H::SetStyle)
            .WithDefault(0),
    };
}

// The header's own numbers of a stream, read before anything is applied.
struct THeaderRecord {
    // The initial values stand for numbers an older stream does not carry. ReadOwnPart applies the
    // versioned ones under the same version tests that ReadHeaderRecord uses.
    int32_t AutoSizeIndex = 0;
    TColor Background = clBtnFace;
    int32_t Height = 17;
    TVTHeaderOptions Options;
    TVTHeaderStyle Style = hsThickButtons;
    TColor FontColor = clWindowText;
    int32_t FontHeight = 0;
    std::string FontName;
    TFontPitch FontPitch = fpDefault;
    TFontStyles FontStyle;
    int32_t MainColumn = 0;
    int32_t SortColumn = NoColumn;
    TSortDirection SortDirection = sdAscending;
    bool ParentFont = false;
    int32_t MaxHeight = 10000;
    int32_t MinHeight = 10;
    int32_t DefaultHeight = 17;
    // In stream order: maximum height, maximum width, minimum height, minimum width.
    uint8_t Percents[4] = {};
};

// The range is checked before the value is narrowed to a byte; otherwise 356 would wrap round to a
// plausible 100. A bad value raises instead of being clamped.
uint8_t Percent(TStreamReader& in)
{
    const int32_t value = in.Integer();
    if (value < 0 || value > 100) throw EReadError(SInvalidImage);
    return static_cast<uint8_t>(value);
}

// The order of the reads is the stream format and has to match WriteToStream number for number.
// Nothing of the header is touched here, so an exception on a damaged number leaves the header's
// own fields as they were.
THeaderRecord ReadHeaderRecord(TStream& stream, int32_t version)
{
    TStreamReader in(stream);
    THeaderRecord r;
    r.AutoSizeIndex = in.Integer();
    r.Background = in.Integer();
    r.Height = in.Integer();
    const int32_t options = in.Integer();
    // Any bit above the sixteen options is refused. This catches negative numbers too, as their
    // upper bits are set.
    if (options & ~0xFFFF) throw EReadError(SInvalidImage);
    r.Options = TVTHeaderOptions::FromBits(static_cast<uint32_t>(options));
    r.Style = in.Enumeration<TVTHeaderStyle>(4);
    r.FontColor = in.Integer();
    r.FontHeight = in.Integer();
    // The byte count stands in front of the text, so it has to be read before the bytes. The text
    // is UTF-8 in the stream and ANSI in the record.
    r.FontName = WideToAnsi(FromUtf8(in.Bytes(in.Count(1))));
    r.FontPitch = in.Enumeration<TFontPitch>(3);
    const int32_t fontStyle = in.Integer();
    if (fontStyle & ~0x0F) throw EReadError(SInvalidImage);
    r.FontStyle = TFontStyles::FromBits(static_cast<uint32_t>(fontStyle));
    // Each version test adds numbers at the end: up to version 0 the record stops at the font
    // style, from 1 it has main and sort column, from 5 also the font flag, height limits and
    // percentages.
    if (version > 0) {
        r.MainColumn = in.Integer();
        r.SortColumn = in.Integer();
        r.SortDirection = in.Enumeration<TSortDirection>(2);
    }
    if (version > 4) {
        r.ParentFont = in.Integer() != 0;
        r.MaxHeight = in.Integer();
        r.MinHeight = in.Integer();
        r.DefaultHeight = in.Integer();
        for (uint8_t& percent : r.Percents) percent = Percent(in);
    }
    return r;
}

} // namespace

// --- Fixed-area constraints --------------------------------------------------------------------------

const TClassInfo& TVTFixedAreaConstraints::StaticClassInfo()
{
    using F = TVTFixedAreaConstraints;
    // Built once, on the first call. The default of 0 for each percentage means that no limit
    // applies.
    static const TClassInfo info = MakeClassInfo<F>(
        "TVTFixedAreaConstraints", &TPersistent::StaticClassInfo(),
        {Published::Integer<F>("MaxHeightPercent", &F::MaxHeightPercent, &F::SetMaxHeightPercent).WithDefault(0),
         Published::Integer<F>("MaxWidthPercent", &F::MaxWidthPercent, &F::SetMaxWidthPercent).WithDefault(0),
         Published::Integer<F>("MinHeightPercent", &F::MinHeightPercent, &F::SetMinHeightPercent).WithDefault(0),
         Published::Integer<F>("MinWidthPercent", &F::MinWidthPercent, &F::SetMinWidthPercent).WithDefault(0)});
    return info;
}

TPersistent* TVTFixedAreaConstraints::GetOwner() const
{
    return FHeader;
}

// Zero switches the limit off; other values are capped at 100. Minimum and maximum may not cross,
// so a lower maximum drags the minimum down with it: with a minimum of 40, setting 30 here makes
// both 30. Changed runs once for the pair.
void TVTFixedAreaConstraints::SetMaxHeightPercent(uint8_t value)
{
    value = std::min<uint8_t>(value, 100);
    if (value == FMaxHeightPercent) return;
    FMaxHeightPercent = value;
    if (value > 0 && value < FMinHeightPercent) FMinHeightPercent = value;
    Changed();
}

// Same rule as for the height. The two width percentages are measured against the client width in
// RescaleHeader and concern the fixed columns together, not single ones.
void TVTFixedAreaConstraints::SetMaxWidthPercent(uint8_t value)
{
    value = std::min<uint8_t>(value, 100);
    if (value == FMaxWidthPercent) return;
    FMaxWidthPercent = value;
    if (value > 0 && value < FMinWidthPercent) FMinWidthPercent = value;
    Changed();
}

// Here the minimum is the stronger one: with a maximum of 30, setting 50 raises the maximum to 50.
void TVTFixedAreaConstraints::SetMinHeightPercent(uint8_t value)
{
    value = std::min<uint8_t>(value, 100);
    if (value == FMinHeightPercent) return;
    FMinHeightPercent = value;
    // A maximum of zero means no limit, so it must stay zero and not be raised to the minimum.
    if (FMaxHeightPercent > 0 && value > FMaxHeightPercent) FMaxHeightPercent = value;
    Changed();
}

void TVTFixedAreaConstraints::SetMinWidthPercent(uint8_t value)
{
    value = std::min<uint8_t>(value, 100);
    if (value == FMinWidthPercent) return;
    FMinWidthPercent = value;
    if (FMaxWidthPercent > 0 && value > FMaxWidthPercent) FMaxWidthPercent = value;
    Changed();
}

// The fields are copied directly, so the header is told once and rescales once, with all four
// values in place, instead of after each setter.
void TVTFixedAreaConstraints::Assign(const TPersistent* source)
{
    const auto* s = dynamic_cast<const TVTFixedAreaConstraints*>(source);
    // A null source also ends up here, as the cast yields null for it; the base class decides what
    // happens.
    if (!s) {
        TPersistent::Assign(source);
        return;
    }
    FMaxHeightPercent = s->FMaxHeightPercent;
    FMaxWidthPercent = s->FMaxWidthPercent;
    FMinHeightPercent = s->FMinHeightPercent;
    FMinWidthPercent = s->FMinWidthPercent;
    Changed();
}

// The header listens here and rescales itself. The test matters while its destructor runs, when
// the handler has been taken away.
void TVTFixedAreaConstraints::Changed()
{
    if (OnChange) OnChange(this);
}

// --- Construction ------------------------------------------------------------------------------------

const TClassInfo& TVTHeader::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TVTHeader>("TVTHeader", &TPersistent::StaticClassInfo(), HeaderProperties());
    return info;
}

TVTHeader::TVTHeader(TBaseVirtualTree* owner) : FOwner(owner), FFixedAreaConstraints(this)
{
    // GetColumnsClass returns a function that makes the collection, not the collection itself; the
    // new columns get this header as their owner.
    FColumns = GetColumnsClass()(*this);
    FDragImage = std::make_unique<TVTDragImage>(owner);
    FDragImage->SetTransparency(140);
    FDragImage->SetPreBlendBias(-50);
    // The three handlers capture this header, so they are connected after the columns and the drag
    // image exist.
    FFont.OnChange = [this] { FontChanged(); };
    FFixedAreaConstraints.OnChange = [this](TObject*) { FixedAreaConstraintsChanged(); };
    FImageChangeLink.OnChange = [this](TObject*) { ImageListChange(); };
}

TVTHeader::~TVTHeader()
{
    // The handlers go first, so that nothing in the teardown can call back into a header that is
    // partly gone.
    FFont.OnChange = nullptr;
    FFixedAreaConstraints.OnChange = nullptr;
    // The columns refer to this header, so they are freed while its other members still exist.
    FColumns.reset();
}

// A factory function, so that the kind of column collection is chosen in one place.
TVTHeader::TColumnsClass TVTHeader::GetColumnsClass()
{
    return &MakeColumns<TVirtualTreeColumns>;
}

TPersistent* TVTHeader::GetOwner() const
{
    return FOwner;
}

// Tells about the tree's loading and not about the header's own hsLoading state: during
// ReadFromStream this may well be false.
bool TVTHeader::TreeLoading() const
{
    return FOwner->IsLoading();
}

// A new font causes a repaint but does not change the header's height.
void TVTHeader::FontChanged()
{
    Invalidate(nullptr);
}

void TVTHeader::FixedAreaConstraintsChanged()
{
    // Without a window the percentages have nothing to be measured against. The mark then stays
    // set until RescaleHeader gets through and clears it.
    FStates.Include(hsNeedScaling);
    if (FOwner->HandleAllocated()) RescaleHeader();
}

void TVTHeader::ImageListChange()
{
    if (!FOwner->IsDestroying()) Invalidate(nullptr);
}

// --- Properties --------------------------------------------------------------------------------------

TColumnIndex TVTHeader::MainColumn() const
{
    // The field may hold an index that was loaded before any column existed, so an empty header
    // answers NoColumn whatever the field says.
    return FColumns->Count() > 0 ? FMainColumn : NoColumn;
}

void TVTHeader::SetMainColumn(TColumnIndex value)
{
    // While the tree loads, the columns may not be there yet, and clamping against them would lose
    // the stored index.
    if (TreeLoading()) {
        FMainColumn = value;
        return;
    }
    const int32_t count = FColumns->Count();
    // Out of range values are pulled to the nearest column: with five columns 9 becomes 4 and -1
    // becomes 0.
    value = count == 0 ? NoColumn : std::clamp(value, 0, count - 1);
    if (value == FMainColumn) return;
    FMainColumn = value;
    FOwner->MainColumnChanged();
    // Without toExtendedFocus the focused column follows the main column. The field is written
    // directly because the whole tree is repainted just below.
    if (!FOwner->TreeOptions().SelectionOptions().Contains(toExtendedFocus)) FOwner->FFocusedColumn = value;
    FOwner->Invalidate();
}

// The index is stored without a range check. Widths are adjusted only while hoAutoResize is on;
// otherwise the index waits for that option.
void TVTHeader::SetAutoSizeIndex(TColumnIndex value)
{
    if (value == FAutoSizeIndex) return;
    FAutoSizeIndex = value;
    if (FOptions.Contains(hoAutoResize)) FColumns->AdjustAutoSize(InvalidColumn);
}

void TVTHeader::SetBackground(TColor value)
{
    if (value == FBackground) return;
    FBackground = value;
    Invalidate(nullptr);
}

void TVTHeader::SetDefaultHeight(int32_t value)
{
    // The upper limit is applied last.
    value = std::min(std::max(value, FMinHeight), FMaxHeight);
    // A header that still has its default height follows the new default, so the comparison needs
    // the old value and must come before the assignment. With height and default at 17, setting 24
    // asks for a height of 24; a header dragged to 30 keeps its 30.
    if (FHeight == FDefaultHeight) SetHeight(value);
    FDefaultHeight = value;
}

void TVTHeader::SetFont(const TFont& value)
{
    FFont.Assign(value);
    // A font of its own ends following the tree's font, and from then on the font is stored with
    // the header.
    FParentFont = false;
}

void TVTHeader::SetPopupMenu(TPopupMenu* value)
{
    FPopupMenu = value;
    // Kept when the menu changes: the tree may know the old one in another role.
    if (value) FOwner->FreeNotification(value);
}

void TVTHeader::SetParentFont(bool value)
{
    if (value == FParentFont) return;
    FParentFont = value;
    // Switching on copies the tree's font now. Switching off keeps the current font, which merely
    // becomes the header's own.
    if (value) FFont.Assign(FOwner->Font());
}

void TVTHeader::SetHeight(int32_t value)
{
    if (!FOwner->HandleAllocated()) {
        // Without a window the limits cannot be judged yet; the rescale at window creation does it.
        if (value == FHeight) return;
        // The height is taken unchecked and marked for RescaleHeader, which sends it through this
        // method again once there is a window.
        FHeight = value;
        FStates.Include(hsNeedScaling);
        return;
    }
    // The header lies outside the client area, so its height is added to get the space the
    // percentages refer to: 383 client pixels and a header of 17 give 400, of which 10 percent are
    // 40.
    const int32_t total = FOwner->ClientHeight() + FHeight;
    const int32_t maxPercent = FFixedAreaConstraints.FMaxHeightPercent;
    const int32_t minPercent = FFixedAreaConstraints.FMinHeightPercent;
    const int32_t maxHeight = total * maxPercent / 100, minHeight = total * minPercent / 100;
    // A percentage may override the pixel limits. With 400 pixels and a maximum of 2 percent, 8
    // pixels are allowed although FMinHeight may be 10, so the lower bound has to drop to 8.
    const int32_t lower = maxPercent > 0 ? std::min(maxHeight, FMinHeight) : FMinHeight;
    // Likewise a minimum percentage may ask for more than FMaxHeight, so the upper bound rises to
    // it.
    const int32_t upper = minPercent > 0 ? std::max(minHeight, FMaxHeight) : FMaxHeight;
    value = std::min(std::max(value, lower), upper);
    if (minPercent > 0) value = std::max(value, minHeight);
    // The maximum percentage comes last and so has the final word: a wanted 60 with a maximum of
    // 40 ends at 40.
    if (maxPercent > 0) value = std::min(value, maxHeight);
    if (value == FHeight) return;
    FHeight = value;
    // RescaleHeader recalculates the header itself after calling this method, so doing it here as
    // well would adjust the window frame twice.
    if (!TreeLoading() && !FStates.Contains(hsScaling)) RecalculateHeader();
    FOwner->Invalidate();
    // Paints at once instead of waiting for the message queue.
    UpdateWindow(FOwner->Handle());
}

void TVTHeader::SetMaxHeight(int32_t value)
{
    // The maximum gives way to the minimum here, so the limits do not cross.
    value = std::max(value, FMinHeight);
    if (!IsNTPlatform) value = std::min(value, 10000);
    if (value == FMaxHeight) return;
    FMaxHeight = value;
    // Passing the current height again runs it through the new limits; it changes only if it no
    // longer fits.
    SetHeight(FHeight);
}

void TVTHeader::SetMinHeight(int32_t value)
{
    // Here the minimum gives way to the maximum, the reverse of SetMaxHeight.
    value = std::clamp(value, 0, FMaxHeight);
    if (value == FMinHeight) return;
    FMinHeight = value;
    SetHeight(FHeight);
}

void TVTHeader::SetImages(TCustomImageList* value)
{
    if (value == FImages) return;
    TCustomImageList* old = FImages;
    // A list being freed has already let go of its links.
    if (old && FImageChangeLink.Sender == old) old->UnRegisterChanges(&FImageChangeLink);
    // From here on the header no longer refers to the old list, which has to hold before the tree
    // is asked whether it still uses that one.
    FImages = value;
    // The tree keeps its free notification while it uses the list in another role.
    if (old && !FOwner->UsesImageList(old)) FOwner->RemoveFreeNotification(old);
    if (FImages) {
        FImages->RegisterChanges(&FImageChangeLink);
        FOwner->FreeNotification(FImages);
    }
    // A tree being loaded is not painted for this.
    if (!TreeLoading()) Invalidate(nullptr);
}

void TVTHeader::SetOptions(TVTHeaderOptions value)
{
    if (value == FOptions) return;
    const TVTHeaderOptions added = value - FOptions;
    // Options that were switched on or off: going from {hoDrag, hoVisible} to {hoVisible,
    // hoHotTrack} gives hoHotTrack as added, and hoDrag with hoHotTrack as changed.
    const TVTHeaderOptions changed = added + (FOptions - value);
    // Stored before anything reacts, because the calls below, Invalidate among them, look at the
    // new options.
    FOptions = value;
    if (changed.Contains(hoAutoResize) && FColumns->Count() > 0) {
        // Runs when hoAutoResize goes off as well as on. The width adjustment is made without a
        // window too; the scroll bar needs one.
        FColumns->AdjustAutoSize(InvalidColumn);
        if (FOwner->HandleAllocated()) {
            FOwner->UpdateHorizontalScrollBar(false);
            if (added.Contains(hoAutoResize)) FOwner->Invalidate();
        }
    }
    if (TreeLoading() || !FOwner->HandleAllocated()) return;
    // Showing or hiding the header changes the size of the client area, so the frame has to be
    // worked out anew. For a header just hidden, the Invalidate below does nothing.
    if (changed.Contains(hoVisible)) RecalculateHeader();
    Invalidate(nullptr);
    FOwner->Invalidate();
}

void TVTHeader::SetSortColumn(TColumnIndex value)
{
    // The index is stored unchecked while loading, since the columns may arrive later.
    // DoSetSortColumn would clamp it and could start a sort.
    if (TreeLoading())
        FSortColumn = value;
    else
        DoSetSortColumn(value);
}

void TVTHeader::SetSortDirection(TSortDirection value)
{
    if (value == FSortDirection) return;
    FSortDirection = value;
    Invalidate(nullptr);
    // No sort inside an update block, where the nodes may still be changing.
    if (FOwner->TreeOptions().AutoOptions().Contains(toAutoSort) && FOwner->UpdateCount() == 0)
        FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TVTHeader::SetStyle(TVTHeaderStyle value)
{
    if (value == FStyle) return;
    FStyle = value;
    if (!TreeLoading()) Invalidate(nullptr);
}

void TVTHeader::DoSetSortColumn(TColumnIndex value)
{
    // NoColumn is a valid value and means unsorted. Without columns both bounds meet at NoColumn.
    value = std::clamp(value, NoColumn, FColumns->Count() - 1);
    if (value == FSortColumn) return;
    // Both the column that loses the sort mark and the one that gets it need a repaint. The old
    // index is tested because the column may have been removed meanwhile.
    if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->Items(FSortColumn));
    FSortColumn = value;
    if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->Items(FSortColumn));
    if (FOwner->TreeOptions().AutoOptions().Contains(toAutoSort) && FOwner->UpdateCount() == 0)
        FOwner->SortTree(FSortColumn, FSortDirection, true);
}

// --- Queries and small operations ---------------------------------------------------------------------

bool TVTHeader::AllowFocus(TColumnIndex column) const
{
    // The validity test comes first and guards the access, so NoColumn and stale indexes simply
    // answer false.
    return FColumns->IsValidColumn(column) && FColumns->Items(column)->Options().Contains(coAllowFocus);
}

void TVTHeader::ChangeScale(int32_t m, int32_t d)
{
    // MulDiv multiplies before it divides and rounds the result: size 8 scaled by 120/96 gives 10.
    // Only the font is scaled here, not the height or the columns.
    FFont.SetSize(MulDiv(FFont.Size(), m, d));
}

// Brings the index back inside the columns without the notice, focus change and repaint of
// SetMainColumn, so it can be used while the header is being read.
void TVTHeader::UpdateMainColumn()
{
    const int32_t count = FColumns->Count();
    FMainColumn = count == 0 ? NoColumn : std::clamp(FMainColumn, 0, count - 1);
}

TShiftState TVTHeader::GetShiftState()
{
    TShiftState shift;
    // A negative value means the key is down. The answer belongs to the message being handled, not
    // to the key's state at this instant.
    if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
    return shift;
}

void TVTHeader::Invalidate(TVirtualTreeColumn* column, bool expandToBorder)
{
    // A hidden header has no area to repaint, and without a window there is nothing to invalidate.
    if (!FOptions.Contains(hoVisible) || !FOwner->HandleAllocated()) return;
    const RECT header = FOwner->FHeaderRect;
    RECT r = header;
    if (column) {
        r = column->GetAbsoluteBounds();
        // Bounds are those of the unscrolled header. Fixed columns stay in place; the others are
        // shifted by the scroll offset.
        if (!column->Options().Contains(coFixed)) OffsetRect(&r, -FOwner->FEffectiveOffsetX, 0);
        const bool rightToLeft = FOwner->UseRightToLeftAlignment();
        if (rightToLeft) OffsetRect(&r, FOwner->ComputeRTLOffset(false), 0);
        // A column that changes its width moves all columns behind it, so the area grows to the
        // header's end: the right edge, or the left one when reading from right to left.
        if (expandToBorder) {
            if (FOptions.Contains(hoFullRepaintOnResize)) {
                r.left = header.left;
                r.right = header.right;
            } else if (rightToLeft) {
                r.left = header.left;
            } else {
                r.right = header.right;
            }
        }
    }
    // RedrawWindow expects client coordinates although the header lies outside the client area.
    r = WindowToClient(FOwner->Handle(), r);
    // RDW_FRAME is what makes the header repaint: it sends the non-client paint message for the
    // part of the frame inside the rectangle. Child windows and the background are left alone.
    RedrawWindow(FOwner->Handle(), &r, nullptr,
                 RDW_INVALIDATE | RDW_VALIDATE | RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
}

void TVTHeader::RecalculateHeader()
{
    if (!FOwner->HandleAllocated()) return;
    // The header rectangle must be current before the frame change, which makes Windows ask the
    // tree for its client area again.
    FOwner->UpdateHeaderRect();
    // Nothing is moved, sized or activated; the call serves only to have the frame calculated
    // again.
    SetWindowPos(FOwner->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                     SWP_NOSENDCHANGING);
}

// The point is in client coordinates, so one above the client area has a negative y. The right and
// bottom edges do not belong to the header.
bool TVTHeader::InHeader(POINT p) const
{
    if (!FOwner->HandleAllocated()) return false;
    const RECT r = WindowToClient(FOwner->Handle(), FOwner->FHeaderRect);
    return PtInRect(&r, p) != 0;
}

bool TVTHeader::InHeightSplitterArea(POINT p) const
{
    // The header's lower edge is at client y 0, so most mouse positions are ruled out here without
    // asking for the window's rectangle.
    if (p.y > 2 || p.y < -2 || !FOptions.Contains(hoVisible) || !FOwner->HandleAllocated()) return false;
    RECT r = WindowToClient(FOwner->Handle(), FOwner->FHeaderRect);
    // Lets the grip reach below the header's edge into the client area. As the bottom itself does
    // not count, a header from -17 to 0 is gripped from -2 to 1.
    r.bottom += 2;
    return PtInRect(&r, p) != 0;
}

// Looks for the visible column whose splitter is under the point. The answer is left in
// FTrackIndex and FTrackPos for the tracking that follows; the index is NoColumn when nothing was
// found.
bool TVTHeader::DetermineSplitterIndex(POINT p)
{
    TVirtualTreeColumns& columns = *FColumns;
    columns.FTrackIndex = NoColumn;
    if (columns.Count() == 0) return false;
    const int32_t offset = FOwner->FEffectiveOffsetX;
    const int32_t fixedWidth = columns.GetVisibleFixedWidth();
    const bool rightToLeft = FOwner->UseRightToLeftAlignment();
    const auto& order = columns.FPositionToIndex;
    // One visible column at its edge: true when the point is on its splitter and it may be resized.
    auto tryColumn = [&](TColumnIndex index, int32_t edge, int32_t referenceEdge) {
        const bool fixed = columns[index]->Options().Contains(coFixed);
        // The walks below compute edges as if all columns scrolled. A fixed column does not, so
        // the offset is added back.
        const int32_t at = fixed ? edge + offset : edge;
        // The grip is wider on the side away from the column: an edge at 100 is gripped from 98 to
        // 104, or from 96 to 102 when reading from right to left.
        const bool inArea = rightToLeft ? p.x > at - 5 && p.x < at + 3 : p.x > at - 3 && p.x < at + 5;
        // A scrolled column's edge may lie underneath the fixed columns; it must not be gripped
        // through them.
        if (!inArea || (!fixed && p.x <= fixedWidth) || !columns.CanSplitterResize(p, index)) return false;
        columns.FTrackIndex = index;
        // Keeps the column's opposite edge, the one that stays put, so that a new width can be
        // measured from there.
        FTrackPos = POINT{referenceEdge + (fixed ? offset : 0), p.y};
        return true;
    };
    if (!rightToLeft) {
        // Starts at the right end of all columns and walks back. Where edges coincide the later
        // column is tried first, so a column of width zero can be pulled open again.
        int32_t edge = FOwner->FRangeX - offset;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const TVirtualTreeColumn* column = columns[*it];
            if (!column->Options().Contains(coVisible)) continue;
            if (tryColumn(*it, edge, edge - column->Width())) return true;
            edge -= column->Width();
        }
    } else {
        int32_t edge = -offset;
        const int32_t clientWidth = FOwner->ClientWidth();
        // Columns narrower than the window are aligned to its right: with 500 client pixels and
        // 300 pixels of columns the first edge is at 200.
        if (clientWidth > FOwner->FRangeX) edge += clientWidth - FOwner->FRangeX;
        for (const TColumnIndex index : order) {
            const TVirtualTreeColumn* column = columns[index];
            if (!column->Options().Contains(coVisible)) continue;
            if (tryColumn(index, edge, edge + column->Width())) return true;
            edge += column->Width();
        }
    }
    return false;
}

// --- Sizing --------------------------------------------------------------------------------------------

void TVTHeader::AutoFitColumns(bool animated, TSmartAutoFitType smartAutoFitType, int32_t rangeStartCol,
                               int32_t rangeEndCol)
{
    const int32_t first = std::max(rangeStartCol, 0);
    // The range counts positions, not column indexes; a negative end means up to the last column.
    const int32_t last = rangeEndCol < 0 ? FColumns->Count() - 1 : std::min(rangeEndCol, FColumns->Count() - 1);
    // An empty range leaves before the operation starts, so no event is raised.
    if (first > last) return;
    // Each start needs its EndOperation, also when a handler raises, which is why the catch block
    // repeats it.
    FOwner->StartOperation();
    try {
        if (FOwner->OnBeforeAutoFitColumns) FOwner->OnBeforeAutoFitColumns(this, smartAutoFitType);
        for (int32_t position = first; position <= last; ++position) {
            const TColumnIndex index = FColumns->ColumnFromPosition(static_cast<TColumnPosition>(position));
            TVirtualTreeColumn* column = FColumns->Items(index);
            const TVTColumnOptions options = column->Options();
            if (!options.Contains(coResizable) || !options.Contains(coVisible)) continue;
            // The handler gets the fit type by reference, and a changed type stays in force for
            // the columns after this one. After a cancel the loop runs on: the remaining columns
            // are still offered to the handler but keep their widths.
            if (!DoBeforeAutoFitColumn(index, smartAutoFitType) || FOwner->OperationCanceled()) continue;
            // Smart fitting applies to all columns, to none, or to those with coSmartResize,
            // depending on the type.
            const bool smart = smartAutoFitType == smaAllColumns ||
                               (smartAutoFitType == smaUseColumnOption && options.Contains(coSmartResize));
            const int32_t width = FOwner->GetMaxColumnWidth(index, smart);
            if (animated)
                FColumns->AnimatedResize(index, width);
            else
                column->SetWidth(width);
            DoAfterAutoFitColumn(index);
        }
        if (FOwner->OnAfterAutoFitColumns) FOwner->OnAfterAutoFitColumns(this);
    } catch (...) {
        FOwner->EndOperation();
        throw;
    }
    FOwner->EndOperation();
}

int32_t TVTHeader::ResizeColumns(int32_t changeBy, TColumnIndex rangeStartCol, TColumnIndex rangeEndCol,
                                 TVTColumnOptions options)
{
    // Shares changeBy pixels, positive or negative, among the columns of the range and returns the
    // change achieved, which is smaller when limits stand in the way. Everything is worked out on
    // copies first; the columns get their new widths at the end, one SetWidth each.
    if (changeBy == 0) return 0;
    TVirtualTreeColumns& columns = *FColumns;
    const TColumnIndex first = std::max(rangeStartCol, 0), last = std::min(rangeEndCol, columns.Count() - 1);
    if (first > last) return 0;
    const bool growing = changeBy > 0;
    const int32_t step = growing ? 1 : -1;
    // Copies of the widths and limits of the range; a column outside the options never moves.
    const size_t count = static_cast<size_t>(last - first + 1);
    std::vector<bool> candidate(count);
    std::vector<int32_t> widths(count), limits(count);
    for (size_t i = 0; i < count; ++i) {
        TVirtualTreeColumn* column = columns[first + static_cast<TColumnIndex>(i)];
        // A column takes part only if it has every one of the given options.
        candidate[i] = (column->Options() * options) == options;
        widths[i] = column->Width();
        limits[i] = growing ? column->MaxWidth() : column->MinWidth();
    }
    // Pixels a column can still move in the wanted direction. It can be negative for a column
    // already beyond its limit, so callers test for more than zero.
    auto distance = [&](size_t i) { return candidate[i] ? (limits[i] - widths[i]) * step : 0; };
    int32_t remaining = std::abs(changeBy);
    for (;;) {
        int32_t room = 0, resizable = 0;
        for (size_t i = 0; i < count; ++i)
            if (distance(i) > 0) {
                ++resizable;
                room += distance(i);
            }
        if (std::abs(changeBy) > room && FStates.Contains(hsScaling) && !growing) {
            // While scaling, the widest column gives up a tenth of its minimum width.
            size_t widest = count;
            for (size_t i = 0; i < count; ++i)
                if (candidate[i] && (widest == count || widths[i] > widths[widest])) widest = i;
            // Lowers the copied limit and measures the room again, as often as needed: 50 becomes
            // 45, then 41. A limit of 10 or less is left alone, which ends the repetition.
            if (widest < count && limits[widest] > 10) {
                limits[widest] -= limits[widest] / 10;
                continue;
            }
        }
        if (resizable == 0) break;
        // More than the columns can take is given up here, so the rounds come to an end.
        remaining = std::min(remaining, room);
        // 100 pixels for three columns with room for 10, 200 and 200: the share is 33 with 1 left
        // over. The first takes 10, the others 33 each, and one gets the extra pixel. The
        // remaining 23 go through a second round with two columns, which ends at 10, 45 and 45.
        const int32_t share = remaining / resizable;
        int32_t rest = remaining % resizable;
        if (share > 0)
            for (size_t i = 0; i < count; ++i) {
                // A column near its limit takes less than its share; the difference stays in
                // remaining for the next round.
                const int32_t moved = std::min(share, distance(i));
                if (moved <= 0) continue;
                widths[i] += moved * step;
                remaining -= moved;
            }
        // The pixels left over go one by one to the columns that did not get one last time.
        bool movedInLastWalk = true;
        while (rest > 0) {
            bool moved = false;
            for (size_t n = 0; n < count && rest > 0; ++n) {
                // Extra pixels are handed out from the first column when growing and from the last
                // when shrinking.
                const size_t i = growing ? n : count - 1 - n;
                TVirtualTreeColumn* column = columns[first + static_cast<TColumnIndex>(i)];
                // FBonusPixel equal to the direction means the column has had its extra pixel. The
                // mark stays on the column between calls, so three calls with 1 pixel each widen
                // three different columns in turn.
                if (distance(i) <= 0 || column->FBonusPixel == growing) continue;
                widths[i] += step;
                --rest;
                --remaining;
                column->FBonusPixel = growing;
                moved = true;
            }
            if (rest == 0) break;
            // One walk without a move is normal, as all columns may be marked; the flip below
            // frees them. Two in a row mean that no column can take a pixel.
            if (!moved && !movedInLastWalk) break;
            movedInLastWalk = moved;
            // Starts a new turn: the marked columns become free and the free ones marked.
            for (size_t i = 0; i < count; ++i)
                if (candidate[i]) columns[first + static_cast<TColumnIndex>(i)]->FBonusPixel = !columns[first + static_cast<TColumnIndex>(i)]->FBonusPixel;
        }
        if (remaining < 1) break;
    }
    int32_t result = 0;
    // Marks the width changes below as part of a joint resize. The mark is removed on both ways
    // out.
    FStates.Include(hsResizing);
    try {
        for (size_t i = 0; i < count; ++i) {
            TVirtualTreeColumn* column = columns[first + static_cast<TColumnIndex>(i)];
            if (!candidate[i] || widths[i] == column->Width()) continue;
            const int32_t old = column->Width();
            column->SetWidth(widths[i]);
            // Counts what the column really did, since SetWidth may settle on another width than
            // the one asked for.
            result += column->Width() - old;
        }
    } catch (...) {
        FStates.Exclude(hsResizing);
        throw;
    }
    FStates.Exclude(hsResizing);
    return result;
}

// Brings height and fixed columns back within the percentages after the window or the constraints
// changed. While the tree is loading, being written or destroyed it does nothing and leaves
// hsNeedScaling set for a later call.
void TVTHeader::RescaleHeader()
{
    const TComponentState state = FOwner->ComponentState();
    if (state.Contains(csLoading) || state.Contains(csReading) || state.Contains(csWriting) ||
        state.Contains(csDestroying) || FStates.Contains(hsLoading) || !FOwner->HandleAllocated())
        return;
    // Has two effects: SetHeight leaves the recalculation to this method, and ResizeColumns may go
    // below the minimum widths when there is too little room.
    FStates.Include(hsScaling);
    SetHeight(FHeight);
    // Needed even if the height stayed the same, because SetHeight returns early then.
    RecalculateHeader();
    const int32_t minPercent = FFixedAreaConstraints.FMinWidthPercent;
    const int32_t maxPercent = FFixedAreaConstraints.FMaxWidthPercent;
    if (minPercent > 0 || maxPercent > 0) {
        TVirtualTreeColumns& columns = *FColumns;
        for (const TColumnIndex index : columns.FPositionToIndex) {
            TVirtualTreeColumn* column = columns[index];
            // Done before the fixed width is measured, so the percentages are compared with widths
            // that respect the minimum. The field is written directly; UpdatePositions below puts
            // the column positions right.
            if (column->VisibleAndFixed() && column->FWidth < column->FMinWidth) column->FWidth = column->FMinWidth;
        }
        const int32_t fixedWidth = columns.GetVisibleFixedWidth();
        const int32_t clientWidth = FOwner->ClientWidth();
        // With 600 client pixels and a maximum of 50 percent the fixed columns may take 300; if
        // they take 360, ResizeColumns is asked for -60.
        const int32_t minFixed = clientWidth * minPercent / 100, maxFixed = clientWidth * maxPercent / 100;
        if (maxPercent > 0 && fixedWidth > maxFixed)
            ResizeColumns(maxFixed - fixedWidth, 0, columns.Count() - 1, {coVisible, coFixed});
        else if (minPercent > 0 && fixedWidth < minFixed)
            ResizeColumns(minFixed - fixedWidth, 0, columns.Count() - 1, {coVisible, coFixed});
        columns.UpdatePositions();
    }
    FStates.Exclude(hsScaling);
    FStates.Exclude(hsNeedScaling);
}

// Spreads a change of the header's width evenly over the visible columns with coAutoSpring.
void TVTHeader::UpdateSpringColumns()
{
    const int32_t width = FOwner->FHeaderRect.right - FOwner->FHeaderRect.left;
    const int32_t changeBy = width - FLastWidth;
    // A last width of zero means that no width has been recorded yet; the first call just records
    // one.
    if (FOptions.Contains(hoAutoSpring) && FLastWidth != 0 && changeBy != 0) {
        const TVTColumnOptions springOptions{coVisible, coAutoSpring};
        int32_t springs = 0;
        for (TColumnIndex i = 0; i < FColumns->Count(); ++i)
            if ((FColumns->Items(i)->Options() * springOptions) == springOptions) ++springs;
        if (springs > 0) {
            float left = static_cast<float>(std::abs(changeBy));
            const float share = left / static_cast<float>(springs);
            const int32_t sign = changeBy > 0 ? 1 : -1;
            for (TColumnIndex i = 0; i < FColumns->Count(); ++i) {
                TVirtualTreeColumn* column = FColumns->Items(i);
                if ((column->Options() * springOptions) != springOptions) continue;
                // Widths are whole pixels, so the fraction is kept in FSpringRest for next time.
                // With two springs and 5 more pixels each is due 2.5: it grows by 2 and keeps 0.5,
                // and the next 5 pixels make it grow by 3.
                const float value = column->FSpringRest + share;
                const float whole = std::trunc(value);
                if (value >= 1) column->SetWidth(column->Width() + static_cast<int32_t>(whole) * sign);
                column->FSpringRest = value - whole;
                left -= share;
                if (left < 0) break;
            }
        }
    }
    // Recorded even when nothing was resized, so switching hoAutoSpring on later does not make up
    // for old changes.
    FLastWidth = width;
}

void TVTHeader::RestoreColumns()
{
    // A copy, so the walk does not depend on the column order staying untouched while widths are
    // restored.
    const auto order = FColumns->FPositionToIndex;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TVirtualTreeColumn* column = FColumns->Items(*it);
        if (column->Options().Contains(coResizable) && column->Options().Contains(coVisible)) column->RestoreLastWidth();
    }
}

// --- Copying and streams -------------------------------------------------------------------------------

void TVTHeader::Assign(const TPersistent* source)
{
    const auto* s = dynamic_cast<const TVTHeader*>(source);
    if (!s) {
        TPersistent::Assign(source);
        return;
    }
    SetAutoSizeIndex(s->FAutoSizeIndex);
    SetBackground(s->FBackground);
    // The columns come before the main and sort column, because those setters clamp the index to
    // the columns present.
    SetColumns(*s->FColumns);
    SetFont(s->FFont);
    FFixedAreaConstraints.Assign(&s->FFixedAreaConstraints);
    SetHeight(s->FHeight);
    SetImages(s->FImages);
    SetMainColumn(s->MainColumn());
    SetOptions(s->FOptions);
    // Has to follow SetFont, which clears the flag. If the source follows its tree's font, this
    // header takes the font of its own tree.
    SetParentFont(s->FParentFont);
    FPopupMenu = s->FPopupMenu;
    SetSortColumn(s->FSortColumn);
    SetSortDirection(s->FSortDirection);
    SetStyle(s->FStyle);
    // Height and constraints were set one after the other; this settles them together with the
    // fixed columns.
    RescaleHeader();
}

void TVTHeader::WriteToStream(TStream& stream) const
{
    TStreamWriter out(stream);
    // A negative first number tells ReadFromStream that a version follows. Streams without a
    // version start directly with the columns' data.
    out.Integer(-1);
    out.Integer(6);
    // The columns come first, so that on reading the indexes that refer to them can be checked.
    FColumns->SaveToStream(stream);
    const std::string fontName = ToUtf8(AnsiToWide(FFont.Name()));
    out.Integer(FAutoSizeIndex);
    out.Integer(FBackground);
    out.Integer(FHeight);
    // Just the sixteen bits the reader accepts; it refuses a stream with others.
    out.Integer(static_cast<int32_t>(FOptions.Bits() & 0xFFFF));
    out.Integer(static_cast<int32_t>(FStyle));
    out.Integer(const_cast<TFont&>(FFont).Color());
    out.Integer(FFont.Height());
    // The number of UTF-8 bytes, which may be larger than the number of characters.
    out.Integer(static_cast<int32_t>(fontName.size()));
    out.Bytes(fontName.data(), static_cast<int32_t>(fontName.size()));
    out.Integer(static_cast<int32_t>(FFont.Pitch()));
    out.Integer(static_cast<int32_t>(FFont.Style().Bits() & 0xFF));
    out.Integer(FMainColumn);
    out.Integer(FSortColumn);
    out.Integer(static_cast<int32_t>(FSortDirection));
    out.Integer(FParentFont ? 1 : 0);
    out.Integer(FMaxHeight);
    out.Integer(FMinHeight);
    out.Integer(FDefaultHeight);
    // The reader assigns the percentages by position, so this order must not change.
    for (uint8_t percent : {FFixedAreaConstraints.FMaxHeightPercent, FFixedAreaConstraints.FMaxWidthPercent,
                            FFixedAreaConstraints.FMinHeightPercent, FFixedAreaConstraints.FMinWidthPercent})
        out.Integer(percent);
}

void TVTHeader::ReadFromStream(TStream& stream)
{
    // A stream that fails leaves the header's options and states as they were, and its column
    // indexes inside the columns read so far.
    const TVTHeaderOptions remembered = FOptions;
    // An outer load may have set the state already; it is then left for that one to clear.
    const bool wasLoading = FStates.Contains(hsLoading);
    FStates.Include(hsLoading);
    // Empty options keep the header quiet while columns are read: without hoVisible Invalidate
    // does nothing, and without hoAutoResize SetAutoSizeIndex adjusts no widths.
    FOptions = {};
    try {
        TStreamReader in(stream);
        int32_t version = in.Integer();
        if (version >= 0) {
            // A stream without a version: the number just read already belongs to the columns, so
            // the position goes back by its four bytes.
            stream.SetPosition(stream.Position() - 4);
            version = -1;
        } else {
            version = in.Integer();
        }
        FColumns->LoadFromStream(stream, version);
        ReadOwnPart(stream, version, remembered);
    } catch (...) {
        // The columns may be replaced in part by now, so the indexes are fitted to what is there
        // before the exception passes on.
        UpdateMainColumn();
        FSortColumn = std::clamp(FSortColumn, NoColumn, FColumns->Count() - 1);
        FOptions = remembered;
        if (!wasLoading) FStates.Exclude(hsLoading);
        throw;
    }
    if (!wasLoading) FStates.Exclude(hsLoading);
    FOwner->DoColumnResize(NoColumn);
}

void TVTHeader::ReadOwnPart(TStream& stream, int32_t version, TVTHeaderOptions remembered)
{
    // Reads the whole record first; if that raises, none of the assignments below has happened.
    const THeaderRecord r = ReadHeaderRecord(stream, version);
    // The limits go first, so that a height outside the default limits survives.
    if (version > 4) {
        // Written directly because the setters would check each new limit against the old value of
        // the other, and the constraints would set off a rescale halfway through.
        FMaxHeight = r.MaxHeight;
        FMinHeight = r.MinHeight;
        FDefaultHeight = r.DefaultHeight;
        FFixedAreaConstraints.FMaxHeightPercent = r.Percents[0];
        FFixedAreaConstraints.FMaxWidthPercent = r.Percents[1];
        FFixedAreaConstraints.FMinHeightPercent = r.Percents[2];
        FFixedAreaConstraints.FMinWidthPercent = r.Percents[3];
    }
    SetAutoSizeIndex(r.AutoSizeIndex);
    SetBackground(r.Background);
    SetHeight(r.Height);
    // The real options return first, so that SetOptions compares against them and reacts to what
    // the stream changed, not to the temporary empty set.
    FOptions = remembered;
    SetOptions(r.Options);
    SetStyle(r.Style);
    FFont.SetColor(r.FontColor);
    FFont.SetHeight(r.FontHeight);
    FFont.SetName(r.FontName);
    FFont.SetPitch(r.FontPitch);
    FFont.SetStyle(r.FontStyle);
    // Older streams carry no main or sort column, so the indexes the header already had must be
    // made to fit the new columns.
    UpdateMainColumn();
    FSortColumn = std::clamp(FSortColumn, NoColumn, FColumns->Count() - 1);
    if (version > 0) {
        SetMainColumn(r.MainColumn);
        SetSortColumn(r.SortColumn);
        SetSortDirection(r.SortDirection);
    }
    // Comes after the font, because switching it on replaces the font just read with the tree's.
    if (version > 4) SetParentFont(r.ParentFont);
}

void TVTHeader::ReadColumns(TReader* reader)
{
    FStates.Include(hsLoading);
    try {
        // The columns present are dropped first, so the header ends up with those of the reader
        // alone.
        FColumns->Clear();
        reader->ReadCollection(FColumns.get());
    } catch (...) {
        FStates.Exclude(hsLoading);
        throw;
    }
    FStates.Exclude(hsLoading);
}

void TVTHeader::WriteColumns(TWriter* writer) const
{
    // The path is put back afterwards, so properties written after the columns carry the same path
    // as before.
    const std::string path = writer->PropPath();
    writer->SetPropPath("");
    writer->WriteCollection(FColumns.get());
    writer->SetPropPath(path);
}

// --- Events ---------------------------------------------------------------------------------------------

void TVTHeader::DoAfterAutoFitColumn(TColumnIndex column)
{
    if (FOwner->OnAfterAutoFitColumn) FOwner->OnAfterAutoFitColumn(this, column);
}

// The handler may change the measured width in place; without one it stays as measured.
void TVTHeader::DoAfterGetMaxColumnWidth(TColumnIndex column, int32_t& maxWidth)
{
    if (FOwner->OnAfterGetMaxColumnWidth) FOwner->OnAfterGetMaxColumnWidth(this, column, maxWidth);
}

void TVTHeader::DoBeforeGetMaxColumnWidth(TColumnIndex column, bool& useSmartColumnWidth)
{
    if (FOwner->OnBeforeGetMaxColumnWidth) FOwner->OnBeforeGetMaxColumnWidth(this, column, useSmartColumnWidth);
}

void TVTHeader::DoAfterColumnWidthTracking(TColumnIndex column)
{
    if (FOwner->OnAfterColumnWidthTracking) FOwner->OnAfterColumnWidthTracking(this, column);
}

void TVTHeader::DoAfterHeaderHeightTracking()
{
    if (FOwner->OnAfterHeaderHeightTracking) FOwner->OnAfterHeaderHeightTracking(this);
}

// Without a handler the fit is allowed. The type is passed on by reference, so what a handler puts
// there reaches AutoFitColumns.
bool TVTHeader::DoBeforeAutoFitColumn(TColumnIndex column, TSmartAutoFitType& smartAutoFitType)
{
    bool allowed = true;
    if (FOwner->OnBeforeAutoFitColumn) FOwner->OnBeforeAutoFitColumn(this, column, smartAutoFitType, allowed);
    return allowed;
}

void TVTHeader::DoBeforeColumnWidthTracking(TColumnIndex column, TShiftState shift)
{
    if (FOwner->OnBeforeColumnWidthTracking) FOwner->OnBeforeColumnWidthTracking(this, column, shift);
}

void TVTHeader::DoBeforeHeaderHeightTracking(TShiftState shift)
{
    if (FOwner->OnBeforeHeaderHeightTracking) FOwner->OnBeforeHeaderHeightTracking(this, shift);
}

bool TVTHeader::DoColumnWidthDblClickResize(TColumnIndex column, POINT p, TShiftState shift)
{
    bool allowed = true;
    if (FOwner->OnColumnWidthDblClickResize) FOwner->OnColumnWidthDblClickResize(this, column, shift, p, allowed);
    return allowed;
}

// The handler can veto the step or shift trackPoint, the reference the width is measured from,
// which goes back to the caller.
bool TVTHeader::DoColumnWidthTracking(TColumnIndex column, TShiftState shift, POINT& trackPoint, POINT p)
{
    bool allowed = true;
    if (FOwner->OnColumnWidthTracking) FOwner->OnColumnWidthTracking(this, column, shift, trackPoint, p, allowed);
    return allowed;
}

// The header has no node to offer, so null is passed in its place. The handler's answer about
// asking the parent is not used; without a handler, or if it sets no menu, the result is null.
TPopupMenu* TVTHeader::DoGetHeaderPopupMenu(TColumnIndex column, POINT p)
{
    TPopupMenu* menu = nullptr;
    bool askParent = true;
    if (FOwner->OnGetPopupMenu) FOwner->OnGetPopupMenu(FOwner, nullptr, column, p, askParent, menu);
    return menu;
}

// The point is passed by reference, so a handler can correct the position as well as refuse it.
bool TVTHeader::DoHeaderHeightTracking(POINT& p, TShiftState shift)
{
    bool allowed = true;
    if (FOwner->OnHeaderHeightTracking) FOwner->OnHeaderHeightTracking(this, p, shift, allowed);
    return allowed;
}

// Permission is the default here too, and the handler may change the point for the caller.
bool TVTHeader::DoHeaderHeightDblClickResize(POINT& p, TShiftState shift)
{
    bool allowed = true;
    if (FOwner->OnHeaderHeightDblClickResize) FOwner->OnHeaderHeightDblClickResize(this, p, shift, allowed);
    return allowed;
}
