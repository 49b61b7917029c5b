// The column collection: display order apart from creation order, left edges, hit tests, walks
// over the visible columns, the auto-size column, animated resizing, header clicks and the
// collection's part of the header stream.
#include "VirtualTrees.h"

#include "VTStreamIO.h"

#include <algorithm>
#include <numeric>

namespace {

// The smallest column record of a stream version, plus its entry in the position array.
int32_t MinimalColumnBytes(int32_t version)
{
    // Version 0 comes to 52 bytes, version 1 to 60 and later versions to 64, the last 4 being the
    // column's entry in the position array. LoadFromStream passes this to the count check, so a
    // new field in the column record has to be reflected here.
    int32_t bytes = 2 * 4 + 10 * 4;
    if (version > 0) bytes += 2 * 4;
    if (version > 1) bytes += 4;
    return bytes + 4;
}

// Takes its argument by value because it sorts. {2,0,1} sorts to 0,1,2 and passes, while {0,0,2}
// fails at position 1; a slot still holding NoColumn fails too.
bool IsPermutation(std::vector<TColumnIndex> order)
{
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != static_cast<TColumnIndex>(i)) return false;
    return true;
}

} // namespace

const TClassInfo& TVirtualTreeColumns::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TVirtualTreeColumns>("TVirtualTreeColumns", &TCollection::StaticClassInfo());
    return info;
}

TVirtualTreeColumns::TVirtualTreeColumns(TVTHeader& header)
    : TCollection(header.Treeview() ? header.Treeview()->GetColumnClass() : TVirtualTreeColumn::StaticClassInfo(), &header),
      FHeader(header)
{
    FHeaderBitmap.SetPixelFormat(pf32bit);
}

TVirtualTreeColumns::~TVirtualTreeColumns()
{
    // The header and the tree are going away: the dying columns neither keep books nor repaint.
    FClearingColumns = true;
    // Not paired with an EndUpdate, because the object does not outlive this block.
    BeginUpdate();
    // The base Clear is called rather than this class's own, which would write to the header's
    // column indexes and reset FClearingColumns.
    TCollection::Clear();
}

TBaseVirtualTree* TVirtualTreeColumns::Tree() const
{
    return FHeader.Treeview();
}

TVirtualTreeColumn* TVirtualTreeColumns::Add()
{
    return static_cast<TVirtualTreeColumn*>(TCollection::Add());
}

// The cast relies on the item class chosen in the constructor being TVirtualTreeColumn or derived
// from it.
void TVirtualTreeColumns::Added(TCollectionItem* item)
{
    static_cast<TVirtualTreeColumn*>(item)->Joined();
}

void TVirtualTreeColumns::Clear()
{
    FClearingColumns = true;
    FHoverIndex = FDownIndex = FTrackIndex = FClickIndex = NoColumn;
    // During a load the header keeps these three indexes; otherwise they would point at columns
    // that are about to go.
    if (!FHeader.FStates.Contains(hsLoading)) FHeader.FAutoSizeIndex = FHeader.FMainColumn = FHeader.FSortColumn = NoColumn;
    try {
        TCollection::Clear();
    } catch (...) {
        // The flag must drop on failure as well, or later removals would be treated as part of a
        // clear.
        FClearingColumns = false;
        throw;
    }
    FClearingColumns = false;
}

// The base class copies the columns but knows nothing of display order, so the order is taken over
// afterwards. FNeedPositionsFix is lowered first because UpdatePositions does nothing while it is
// set, and the update is forced so that it also works inside an open BeginUpdate.
void TVirtualTreeColumns::Assign(const TPersistent* source)
{
    TCollection::Assign(source);
    if (const auto* other = dynamic_cast<const TVirtualTreeColumns*>(source); other && other != this) {
        FPositionToIndex = other->FPositionToIndex;
        FNeedPositionsFix = false;
        UpdatePositions(true);
    }
}

bool TVirtualTreeColumns::Equals(const TPersistent* other) const
{
    const auto* o = dynamic_cast<const TVirtualTreeColumns*>(other);
    // Two collections with equal columns in a different display order are not equal. Matching
    // counts also make the index loop below valid for both sides.
    if (!o || o->Count() != Count() || o->FPositionToIndex != FPositionToIndex) return false;
    for (TColumnIndex i = 0; i < Count(); ++i)
        if (!Items(i)->Equals(o->Items(i))) return false;
    return true;
}

// A null item means that the collection as a whole changed. The position array is brought to the
// current count before anything walks it, and left edges are settled before auto-sizing and
// repainting use them.
void TVirtualTreeColumns::Update(TCollectionItem* item)
{
    FixPositionArray();
    TBaseVirtualTree* tree = Tree();
    const bool loading = tree->IsLoading();
    // While the tree loads, the flag blocks UpdatePositions, which would otherwise overwrite the
    // FPosition values that BuildPositionsFromColumns still has to read.
    if (loading)
        FNeedPositionsFix = true;
    else
        UpdatePositions();
    if (Count() > 0 && FHeader.FMainColumn < 0) FHeader.FMainColumn = 0;
    if (loading || FHeader.FStates.Contains(hsLoading)) return;
    if (FHeader.FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn);
    if (item) {
        FHeader.Invalidate(static_cast<TVirtualTreeColumn*>(item));
    } else if (tree->HandleAllocated()) {
        tree->UpdateHorizontalScrollBar(false);
        FHeader.Invalidate(nullptr);
        tree->Invalidate();
    }
}

// --- Queries of the core with defaults for no column ----------------------------------------------

TVTColumnOptions TVirtualTreeColumns::ColumnOptions(TColumnIndex column) const
{
    return IsValidColumn(column) ? Items(column)->Options() : TVTColumnOptions{};
}

TBiDiMode TVirtualTreeColumns::ColumnBiDiMode(TColumnIndex column) const
{
    return IsValidColumn(column) ? Items(column)->BiDiMode() : bdLeftToRight;
}

TAlignment TVirtualTreeColumns::ColumnAlignment(TColumnIndex column) const
{
    return IsValidColumn(column) ? Items(column)->Alignment() : taLeftJustify;
}

// --- Position array ----------------------------------------------------------------------------------

void TVirtualTreeColumns::FixPositionArray()
{
    const auto count = static_cast<size_t>(Count());
    const size_t old = FPositionToIndex.size();
    // Length is the sole test here; the entries of an array of matching length are left as they
    // are.
    if (old == count) return;
    FPositionToIndex.resize(count);
    if (count < old) {
        const auto limit = static_cast<TColumnIndex>(count);
        bool again = true;
        while (again) {
            again = false;
            for (TColumnIndex& entry : FPositionToIndex)
                if (entry >= limit) {
                    --entry;
                    again = again || entry >= limit;
                }
        }
    } else {
        // New columns appear last, in creation order: growing from 2 to 4 appends the indexes 2
        // and 3.
        for (size_t p = old; p < count; ++p) FPositionToIndex[p] = static_cast<TColumnIndex>(p);
    }
}

// Takes the column with oldIndex out of the display order and closes the gap in the numbering.
// Removing index 0 from {2,0,1,3} leaves {2,1,3}, which becomes {1,0,2}, so the relative order of
// the remaining columns survives.
void TVirtualTreeColumns::IndexChanged(TColumnIndex oldIndex)
{
    const auto at = std::find(FPositionToIndex.begin(), FPositionToIndex.end(), oldIndex);
    if (at != FPositionToIndex.end()) FPositionToIndex.erase(at);
    for (TColumnIndex& entry : FPositionToIndex)
        if (entry > oldIndex) --entry;
}

// Shifts the entries between the old and the new position by one and puts the column into the
// freed slot. With {0,1,2,3}, moving column 1 to position 3 gives {0,2,3,1}. FPosition and FLeft
// of the columns stay stale until UpdatePositions runs.
void TVirtualTreeColumns::MoveColumnPosition(TVirtualTreeColumn& column, TColumnPosition newPosition)
{
    const TColumnIndex index = column.Index();
    const auto at = std::find(FPositionToIndex.begin(), FPositionToIndex.end(), index);
    const auto oldPosition = static_cast<TColumnPosition>(at - FPositionToIndex.begin());
    // An unknown column or a position past the end leaves the order untouched.
    if (at == FPositionToIndex.end() || newPosition >= FPositionToIndex.size()) return;
    // At most one of these two loops runs, depending on the direction of the move.
    for (TColumnPosition p = oldPosition; p < newPosition; ++p) FPositionToIndex[p] = FPositionToIndex[p + 1];
    for (TColumnPosition p = oldPosition; p > newPosition; --p) FPositionToIndex[p] = FPositionToIndex[p - 1];
    FPositionToIndex[newPosition] = index;
}

// Derives FPosition and FLeft of the columns from the position array. Force overrides an open
// BeginUpdate but not FNeedPositionsFix, so callers that have just settled the order clear that
// flag first.
void TVirtualTreeColumns::UpdatePositions(bool force)
{
    if (FNeedPositionsFix || (!force && UpdateCount() > 0)) return;
    int32_t runningPos = 0;
    for (size_t p = 0; p < FPositionToIndex.size(); ++p) {
        TVirtualTreeColumn* column = Items(FPositionToIndex[p]);
        column->FPosition = static_cast<TColumnPosition>(p);
        column->FLeft = runningPos;
        // A hidden column gets a left edge but takes no room: widths 100, 50 (hidden) and 80 give
        // the left edges 0, 100 and 100.
        if (column->FOptions.Contains(coVisible)) runningPos += column->FWidth;
    }
}

void TVirtualTreeColumns::BuildPositionsFromColumns()
{
    // Positions read from a form description count only when they are a permutation.
    std::vector<TColumnIndex> order(static_cast<size_t>(Count()), NoColumn);
    for (TColumnIndex i = 0; i < Count(); ++i) {
        const TColumnPosition position = Items(i)->FPosition;
        // Positions out of range are skipped, and of two equal ones the later column wins. Either
        // way a slot stays NoColumn: positions 1, 0, 0 give {2,0,NoColumn}, so creation order is
        // used instead.
        if (position < order.size()) order[position] = i;
    }
    if (!IsPermutation(order)) std::iota(order.begin(), order.end(), 0);
    FPositionToIndex = order;
    // Must come before the update, which returns at once while the flag is set.
    FNeedPositionsFix = false;
    UpdatePositions(true);
}

// Drops the present arrangement for creation order, or its reverse: three columns become {2,1,0}
// with rtl.
void TVirtualTreeColumns::ReorderColumns(bool rtl)
{
    const auto count = static_cast<TColumnIndex>(Count());
    FPositionToIndex.resize(static_cast<size_t>(count));
    for (TColumnIndex p = 0; p < count; ++p) FPositionToIndex[static_cast<size_t>(p)] = rtl ? count - p - 1 : p;
    UpdatePositions(true);
}

// --- Hit tests and walks ------------------------------------------------------------------------------

TColumnIndex TVirtualTreeColumns::ColumnFromPosition(TColumnPosition positionIndex) const
{
    // A position out of range yields NoColumn, whereas the overload for points answers
    // InvalidColumn for a miss.
    return positionIndex < FPositionToIndex.size() ? FPositionToIndex[positionIndex] : NoColumn;
}

// Adds up the visible widths in display order until the sum passes p.x, so a right edge belongs to
// the next column. With widths 100 and 100, no fixed columns and a scroll offset of 50, x = 60
// finds the second column with bounds 50 and 150. On a miss the two outputs are not written.
TColumnIndex TVirtualTreeColumns::WalkToPoint(POINT p, bool relative, int32_t* columnLeft, int32_t* columnRight) const
{
    TBaseVirtualTree* tree = Tree();
    int32_t sum = 0;
    // Fixed columns do not scroll, so the offset applies only to points beyond them.
    if (relative && p.x > GetVisibleFixedWidth()) sum = -tree->FEffectiveOffsetX;
    if (tree->UseRightToLeftAlignment()) sum += tree->ComputeRTLOffset(true);
    for (const TColumnIndex index : FPositionToIndex) {
        const TVirtualTreeColumn* column = Items(index);
        if (!column->FOptions.Contains(coVisible)) continue;
        const int32_t left = sum;
        sum += column->FWidth;
        if (p.x < sum) {
            if (columnLeft) *columnLeft = left;
            if (columnRight) *columnRight = sum;
            return index;
        }
    }
    return InvalidColumn;
}

TColumnIndex TVirtualTreeColumns::ColumnFromPosition(POINT p, bool relative) const
{
    if (p.x < 0 || p.y < 0 || p.y > Tree()->Height()) return InvalidColumn;
    return WalkToPoint(p, relative, nullptr, nullptr);
}

// Unlike ColumnFromPosition this makes no range check: a point left of the columns yields the
// first visible one. The bounds are meaningful only when the result is not InvalidColumn.
TColumnIndex TVirtualTreeColumns::GetColumnAndBounds(POINT p, int32_t& columnLeft, int32_t& columnRight,
                                                     bool relative) const
{
    return WalkToPoint(p, relative, &columnLeft, &columnRight);
}

void TVirtualTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const
{
    TBaseVirtualTree* tree = Tree();
    // Without a column the bounds are the whole client width. A larger index is not checked and
    // must be valid.
    if (column <= NoColumn) {
        left = 0;
        right = tree->ClientWidth();
        return;
    }
    left = Items(column)->Left();
    right = left + Items(column)->FWidth;
    if (tree->UseRightToLeftAlignment()) {
        const int32_t offset = tree->ComputeRTLOffset(true);
        left += offset;
        right += offset;
    }
}

TColumnIndex TVirtualTreeColumns::GetFirstVisibleColumn(bool considerAllowFocus) const
{
    for (const TColumnIndex index : FPositionToIndex) {
        const TVTColumnOptions options = Items(index)->FOptions;
        if (options.Contains(coVisible) && (!considerAllowFocus || options.Contains(coAllowFocus))) return index;
    }
    return InvalidColumn;
}

TColumnIndex TVirtualTreeColumns::GetLastVisibleColumn(bool considerAllowFocus) const
{
    for (auto it = FPositionToIndex.rbegin(); it != FPositionToIndex.rend(); ++it) {
        const TVTColumnOptions options = Items(*it)->FOptions;
        if (options.Contains(coVisible) && (!considerAllowFocus || options.Contains(coAllowFocus))) return *it;
    }
    return InvalidColumn;
}

// The neighbour in display order, whether visible or not. It starts from the column's FPosition,
// so UpdatePositions must have run since the last change of order.
TColumnIndex TVirtualTreeColumns::GetNextColumn(TColumnIndex column) const
{
    if (column < 0 || !IsValidColumn(column)) return InvalidColumn;
    const TColumnPosition position = Items(column)->FPosition + 1;
    return position < FPositionToIndex.size() ? FPositionToIndex[position] : InvalidColumn;
}

// The starting column itself is not tested, and it may be hidden. With considerAllowFocus, columns
// lacking coAllowFocus are passed over as well.
TColumnIndex TVirtualTreeColumns::GetNextVisibleColumn(TColumnIndex column, bool considerAllowFocus) const
{
    for (TColumnIndex run = GetNextColumn(column); run != InvalidColumn; run = GetNextColumn(run)) {
        const TVTColumnOptions options = Items(run)->FOptions;
        if (options.Contains(coVisible) && (!considerAllowFocus || options.Contains(coAllowFocus))) return run;
    }
    return InvalidColumn;
}

TColumnIndex TVirtualTreeColumns::GetPreviousColumn(TColumnIndex column) const
{
    if (column < 0 || !IsValidColumn(column)) return InvalidColumn;
    const TColumnPosition position = Items(column)->FPosition;
    // The first position has no predecessor, and the upper test keeps a stale position from
    // reading past the array.
    return position > 0 && position <= FPositionToIndex.size() ? FPositionToIndex[position - 1] : InvalidColumn;
}

TColumnIndex TVirtualTreeColumns::GetPreviousVisibleColumn(TColumnIndex column, bool considerAllowFocus) const
{
    for (TColumnIndex run = GetPreviousColumn(column); run != InvalidColumn; run = GetPreviousColumn(run)) {
        const TVTColumnOptions options = Items(run)->FOptions;
        if (options.Contains(coVisible) && (!considerAllowFocus || options.Contains(coAllowFocus))) return run;
    }
    return InvalidColumn;
}

// The result is in display order and points at the collection's own columns, so it must not be
// used after one of them is removed.
TColumnsArray TVirtualTreeColumns::GetVisibleColumns() const
{
    TColumnsArray result;
    for (const TColumnIndex index : FPositionToIndex)
        if (Items(index)->FOptions.Contains(coVisible)) result.push_back(Items(index));
    return result;
}

int32_t TVirtualTreeColumns::GetVisibleFixedWidth() const
{
    int32_t width = 0;
    for (TColumnIndex i = 0; i < Count(); ++i)
        if (Items(i)->VisibleAndFixed()) width += Items(i)->FWidth;
    return width;
}

// The right edge of the last visible column in display order is the sum of the visible widths,
// since hidden ones add nothing to FLeft. This needs left edges that are up to date.
int32_t TVirtualTreeColumns::TotalWidth() const
{
    for (auto it = FPositionToIndex.rbegin(); it != FPositionToIndex.rend(); ++it) {
        const TVirtualTreeColumn* column = Items(*it);
        if (column->FOptions.Contains(coVisible)) return column->FLeft + column->FWidth;
    }
    return 0;
}

int32_t TVirtualTreeColumns::GetScrollWidth() const
{
    int32_t sum = 0, count = 0;
    for (TColumnIndex i = 0; i < Count(); ++i) {
        const TVTColumnOptions options = Items(i)->FOptions;
        if (options.Contains(coVisible) && !options.Contains(coFixed)) {
            sum += Items(i)->FWidth;
            ++count;
        }
    }
    // Also keeps the division below from dividing by zero.
    if (count == 0) return static_cast<int32_t>(Tree()->Indent());
    // The average, rounded to the nearest integer with ties to the even one.
    const int32_t quotient = sum / count, twiceRest = 2 * (sum % count);
    // Widths 50 and 75 average 62.5 and give 62; 51 and 76 average 63.5 and give 64.
    if (twiceRest > count || (twiceRest == count && (quotient & 1))) return quotient + 1;
    return quotient;
}

// --- Sizing ----------------------------------------------------------------------------------------

// The auto-size column takes what is free whichever column changed, so that one is not asked.
void TVirtualTreeColumns::AdjustAutoSize(TColumnIndex, bool force)
{
    if (Count() == 0) return;
    TBaseVirtualTree* tree = Tree();
    // The fallback is the column created last, which need not be the one displayed last.
    const TColumnIndex autoIndex = IsValidColumn(FHeader.FAutoSizeIndex) ? FHeader.FAutoSizeIndex : Count() - 1;
    int32_t free = tree->HandleAllocated() ? tree->ClientWidth() : tree->Width();
    for (TColumnIndex i = 0; i < Count(); ++i)
        if (i != autoIndex && Items(i)->FOptions.Contains(coVisible)) free -= Items(i)->FWidth;
    TVirtualTreeColumn* column = Items(autoIndex);
    // With a client width of 500 and other columns of 150 and 200, 150 is free; a maximum of 120
    // cuts that to 120. When the others overfill the window, free turns negative and the minimum
    // applies, since it is taken last.
    const int32_t newWidth = std::max(std::min(free, column->FMaxWidth), column->FMinWidth);
    // Force makes the resize notification go out even if the width stays the same.
    if (!force && newWidth == column->FWidth) return;
    column->FWidth = newWidth;
    UpdatePositions();
    tree->DoColumnResize(autoIndex);
}

// Moves the pixels right of the column in 32 steps before the width really changes. The animation
// is pure drawing; SetWidth at the end does the resizing, with or without it.
void TVirtualTreeColumns::AnimatedResize(TColumnIndex column, int32_t newWidth)
{
    if (!IsValidColumn(column)) return;
    TVirtualTreeColumn* target = Items(column);
    // Limited up front so that the animation ends near the width that is finally set.
    newWidth = std::max(std::min(newWidth, target->FMaxWidth), target->FMinWidth);
    if (newWidth == target->FWidth) return;
    TBaseVirtualTree* tree = Tree();
    if (!FHeader.FOptions.Contains(hoDisableAnimatedResize) && !target->FOptions.Contains(coDisableAnimatedResize) &&
        tree->HandleAllocated()) {
        // A window DC is needed because the header lies in the non-client area, which a client DC
        // does not reach.
        HDC dc = GetWindowDC(tree->Handle());
        // Integer division: growing by 100 gives steps of 3, so the animation covers 96 pixels and
        // the final SetWidth makes up the rest. A change below 32 gives a step of 0.
        const int32_t step = (newWidth - target->FWidth) / 32;
        const RECT header = tree->FHeaderRect;
        const int32_t edge = header.left + target->FLeft + target->FWidth;
        const int32_t right = header.left + tree->ClientWidth();
        RECT headerStrip{edge, header.top, right, header.bottom};
        RECT bodyStrip{edge, header.bottom, right, header.bottom + tree->ClientHeight()};
        // When shrinking, the strips start one step further left, because ScrollDC clips to the
        // same rectangle and the pixels need room to move into.
        if (step < 0) {
            headerStrip.left += step;
            bodyStrip.left += step;
        } else if (step > 0) {
            // One fill is enough when growing: the background band at the strip's left edge is
            // copied along with each scroll and lies at the edge again in the next round.
            const RECT uncovered{bodyStrip.left, bodyStrip.top, bodyStrip.left + step, bodyStrip.bottom};
            TGdiHandle<HBRUSH> brush(CreateSolidBrush(ColorToRGB(tree->Color())));
            FillRect(dc, &uncovered, brush.get());
        }
        for (int i = 0; i < 32; ++i) {
            ScrollDC(dc, step, 0, &headerStrip, &headerStrip, nullptr, nullptr);
            headerStrip.left += step;
            ScrollDC(dc, step, 0, &bodyStrip, &bodyStrip, nullptr, nullptr);
            bodyStrip.left += step;
            Sleep(1);
        }
        ReleaseDC(tree->Handle(), dc);
    }
    target->SetWidth(newWidth);
}

// --- Mouse -----------------------------------------------------------------------------------------

TColumnIndex TVirtualTreeColumns::AdjustDownColumn(POINT p)
{
    // ColumnFromPosition rejects negative y, so the point is shifted into header coordinates: with
    // a height of 20, y = -5 becomes 15.
    p.y += FHeader.FHeight;
    const TColumnIndex column = ColumnFromPosition(p);
    // The pressed column changes only for one that is enabled and clickable, yet the column under
    // the point is returned in either case.
    if (IsValidColumn(column) && column != FDownIndex && Items(column)->FOptions.Contains(coAllowClick) &&
        Items(column)->FOptions.Contains(coEnabled)) {
        if (IsValidColumn(FDownIndex)) FHeader.Invalidate(Items(FDownIndex));
        FDownIndex = column;
        FHeader.Invalidate(Items(column));
    }
    return column;
}

// Returns whether the hovered column changed. Both the old and the new one are invalidated, and
// either may be no real column, as when the pointer leaves the header.
bool TVirtualTreeColumns::AdjustHoverColumn(POINT p)
{
    p.y += FHeader.FHeight;
    const TColumnIndex column = ColumnFromPosition(p);
    if (column == FHoverIndex) return false;
    if (IsValidColumn(FHoverIndex)) FHeader.Invalidate(Items(FHoverIndex));
    FHoverIndex = column;
    if (IsValidColumn(column)) FHeader.Invalidate(Items(column));
    return true;
}

bool TVirtualTreeColumns::CanSplitterResize(POINT p, TColumnIndex column) const
{
    bool allowed = IsValidColumn(column) && Items(column)->FOptions.Contains(coResizable) &&
                   Items(column)->FOptions.Contains(coVisible);
    TBaseVirtualTree* tree = Tree();
    // The handler is asked last and also for columns that are invalid or not resizable, so it can
    // overrule the default in both directions.
    if (tree->OnCanSplitterResizeColumn) tree->OnCanSplitterResizeColumn(&FHeader, p, column, allowed);
    return allowed;
}

void TVirtualTreeColumns::HandleClick(POINT p, TMouseButton button, bool force, bool dblClick)
{
    TBaseVirtualTree* tree = Tree();
    TVTHeaderHitInfo info;
    info.X = p.x;
    info.Y = p.y + FHeader.FHeight;
    info.Button = button;
    info.Shift = TVTHeader::GetShiftState();
    if (dblClick) info.Shift.Include(ssDouble);
    const TColumnIndex column = ColumnFromPosition(POINT{info.X, info.Y});
    // Without force, a click counts only on the column recorded as pressed, so pressing one column
    // and releasing over another ends in the branch for no column.
    if (IsValidColumn(column) && Items(column)->FOptions.Contains(coAllowClick) && (column == FDownIndex || force)) {
        FClickIndex = column;
        info.Column = column;
        info.HitPosition = {hhiOnColumn};
        TVirtualTreeColumn* clicked = Items(column);
        // The glyph was placed on the header bitmap, which lies at the header's window position.
        const RECT header = tree->HeaderRect();
        const POINT onBitmap{p.x + header.left, info.Y + header.top};
        if (clicked->FHasImage && PtInRect(&clicked->FImageRect, onBitmap)) {
            info.HitPosition.Include(hhiOnIcon);
            if (clicked->FCheckBox) {
                // The check state is updated before the click event goes out, and hhiOnIcon stays
                // set beside hhiOnCheckbox.
                tree->UpdateColumnCheckState(clicked);
                info.HitPosition.Include(hhiOnCheckbox);
            }
        }
    } else {
        FClickIndex = NoColumn;
        info.Column = NoColumn;
        info.HitPosition = {hhiNoWhere};
    }
    if (dblClick)
        tree->DoHeaderDblClick(info);
    else
        tree->DoHeaderClick(info);
    // The index is checked again because an event handler may have removed columns.
    if (!info.HitPosition.Contains(hhiNoWhere) && IsValidColumn(info.Column)) FHeader.Invalidate(Items(info.Column));
}

// --- Stream part ----------------------------------------------------------------------------------------

void TVirtualTreeColumns::SaveToStream(TStream& stream) const
{
    TStreamWriter out(stream);
    out.Integer(Count());
    if (Count() > 0) {
        for (TColumnIndex i = 0; i < Count(); ++i) Items(i)->SaveToStream(stream);
        // The reader expects exactly one entry per column, so the array must be in step with
        // Count().
        out.Bytes(FPositionToIndex.data(), static_cast<int32_t>(FPositionToIndex.size() * sizeof(TColumnIndex)));
    }
    out.Integer(FDefaultWidth);
}

void TVirtualTreeColumns::LoadFromStream(TStream& stream, int32_t version)
{
    Clear();
    TStreamReader in(stream);
    const int32_t count = in.Count(MinimalColumnBytes(version));
    if (count > 0) {
        // With updates held back, the columns can be added and filled before the display order is
        // known; hence the forced UpdatePositions below.
        BeginUpdate();
        try {
            for (int32_t i = 0; i < count; ++i) Add()->LoadFromStream(stream, version);
            std::vector<TColumnIndex> order(static_cast<size_t>(count));
            stream.ReadBuffer(order.data(), static_cast<int32_t>(order.size() * sizeof(TColumnIndex)));
            // Tested before it is stored, because the walks use these entries directly as column
            // indexes.
            if (!IsPermutation(order)) throw EReadError(SInvalidImage);
            FPositionToIndex = order;
            UpdatePositions(true);
        } catch (...) {
            // Balances BeginUpdate on failure too; otherwise unforced calls of UpdatePositions
            // would keep returning early.
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    // Older streams do not carry this value, so the current default width is kept.
    if (version > 4) FDefaultWidth = in.Integer();
}
