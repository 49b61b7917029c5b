// The header of the tree-grid control: its columns, the column collection that keeps their
// display order and geometry, and the header object with its height rules, options, sizing and
// stream part. Column geometry is in tree coordinates (x from the left edge of the first column);
// the header rectangle is in window coordinates, above the client area.
#pragma once

#include "VTDragImage.h"
#include "VTFaceCache.h"
#include "VTTypes.h"

#include "Classes.h"
#include "Graphics.h"
#include "ImgList.h"
#include "Menus.h"
#include "Persistent.h"
#include "Streams.h"

#include <windows.h>
#include <uxtheme.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVTHeader;
class TVTTheme;
class TVirtualTreeColumns;
class TReader;
class TWriter;

// Display position of a column, 0 = leftmost.
using TColumnPosition = uint32_t;

enum class TVirtualTreeColumnStyle : uint8_t { vsText, vsOwnerDraw };
using enum TVirtualTreeColumnStyle;
enum class TVTHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
using enum TVTHeaderColumnLayout;
enum class TVTHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates, hsXPStyle };
using enum TVTHeaderStyle;

enum class TVTHeaderState {
    hsAutoSizing, hsDragging, hsDragPending, hsLoading, hsColumnWidthTracking, hsColumnWidthTrackPending,
    hsHeightTracking, hsHeightTrackPending, hsResizing, hsScaling, hsNeedScaling
};
using enum TVTHeaderState;
using TVTHeaderStates = TSet<TVTHeaderState>;

enum class TVTHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using enum TVTHeaderHitPosition;
using TVTHeaderHitPositions = TSet<TVTHeaderHitPosition>;

// What a header click hit, for the header click events.
struct TVTHeaderHitInfo {
    int32_t X = 0;
    int32_t Y = 0;
    TMouseButton Button = mbLeft;
    TShiftState Shift;
    TColumnIndex Column = NoColumn;
    TVTHeaderHitPositions HitPosition;
};

class TVirtualTreeColumn;

// One header cell as the header draw events see it; zeroed before each paint.
struct THeaderPaintInfo {
    TCanvas* TargetCanvas = nullptr;
    TVirtualTreeColumn* Column = nullptr;
    RECT PaintRectangle{};
    RECT TextRectangle{};
    bool IsHoverIndex = false;
    bool IsDownIndex = false;
    bool IsEnabled = false;
    bool ShowHeaderGlyph = false;
    bool ShowSortGlyph = false;
    bool ShowRightBorder = false;
    TVTDropMarkMode DropMark = dmmNone;
    POINT GlyphPos{};
    POINT SortGlyphPos{};
};

// --- One column ----------------------------------------------------------------------------------

class TVirtualTreeColumn : public TCollectionItem {
    DECLARE_CLASS_INFO()
public:
    TVirtualTreeColumn();
    ~TVirtualTreeColumn() override;

    TVirtualTreeColumns* Owner() const;

    const std::wstring& Text() const { return FText; }
    void SetText(const std::wstring& value);
    const std::wstring& Hint() const { return FHint; }
    void SetHint(const std::wstring& value) { FHint = value; }
    // The caption as last laid out: wrapped with coWrapCaption, else a copy of Text.
    const std::wstring& CaptionText() const { return FCaptionText; }

    // Left edge as shown: scrolled with the content unless the column is visible and fixed.
    int32_t Left() const;
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value);
    int32_t LastWidth() const { return FLastWidth; }
    int32_t MinWidth() const { return FMinWidth; }
    void SetMinWidth(int32_t value);
    int32_t MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int32_t value);
    TColumnPosition Position() const { return FPosition; }
    void SetPosition(TColumnPosition value);

    TVirtualTreeColumnStyle Style() const { return FStyle; }
    void SetStyle(TVirtualTreeColumnStyle value);
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode value);
    TVTHeaderColumnLayout Layout() const { return FLayout; }
    void SetLayout(TVTHeaderColumnLayout value);
    int32_t Margin() const { return FMargin; }
    void SetMargin(int32_t value);
    int32_t Spacing() const { return FSpacing; }
    void SetSpacing(int32_t value);
    TVTColumnOptions Options() const { return FOptions; }
    void SetOptions(TVTColumnOptions value);
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t value) { FTag = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    // The caption's own alignment with coUseCaptionAlignment, else the cells' alignment.
    TAlignment CaptionAlignment() const;
    void SetCaptionAlignment(TAlignment value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool CheckBox() const { return FCheckBox; }
    void SetCheckBox(bool value);
    TCheckType CheckType() const { return FCheckType; }
    void SetCheckType(TCheckType value);
    TCheckState CheckState() const { return FCheckState; }
    void SetCheckState(TCheckState value);

    bool BonusPixel() const { return FBonusPixel; }
    float SpringRest() const { return FSpringRest; }
    // Where the last header paint put the glyph or check box, and whether it put one.
    RECT ImageRect() const { return FImageRect; }
    bool HasImage() const { return FHasImage; }

    // The cell in window coordinates of the header, not scrolled.
    virtual RECT GetAbsoluteBounds() const;
    // Left edge and left edge + width in tree coordinates, not scrolled.
    void GetHorizontalBounds(int32_t& left, int32_t& right) const;
    bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }
    void RestoreLastWidth();
    std::string GetDisplayName() const override;
    bool Equals(const TPersistent* other) const;
    void Assign(const TPersistent* source) override;
    void ParentBiDiModeChanged();
    void ParentColorChanged();

    // The column record of the header stream.
    void LoadFromStream(TStream& stream, int32_t version);
    void SaveToStream(TStream& stream) const;

    // Places glyph, caption and sort glyph inside one header cell (client: the cell already
    // shrunk by the painter). Out-parameters keep their values when there is nothing to place.
    void LayoutCaption(HDC dc, const RECT& client, bool useHeaderGlyph, bool useSortGlyph, POINT& headerGlyphPos,
                       POINT& sortGlyphPos, RECT& textBounds, UINT drawFormat);

protected:
    void DefineProperties(TFiler* filer) override;

private:
    // The wide caption and hint in a form description; a reader takes an 8-bit string as well.
    void ReadText(TReader* reader);
    void WriteText(TWriter* writer);
    void ReadHint(TReader* reader);
    void WriteHint(TWriter* writer);

    friend class TVirtualTreeColumns;
    friend class TVTHeader;

    TVTHeader* Header() const;
    TBaseVirtualTree* Tree() const;
    bool TreeLoading() const;
    bool VisibleAndFixed() const { return FOptions.Contains(coVisible) && FOptions.Contains(coFixed); }
    // The width the fixed area lets a visible fixed column have.
    int32_t FixedAreaWidth(int32_t value) const;
    void AdoptNeighbourFixedState();
    // Sets the defaults that depend on the collection the column joined.
    void Joined();

    std::wstring FText;
    std::wstring FHint;
    int32_t FLeft = 0;
    int32_t FWidth = 50;
    TColumnPosition FPosition = 0;
    int32_t FMinWidth = 10;
    int32_t FMaxWidth = 10000;
    TVirtualTreeColumnStyle FStyle = vsText;
    int32_t FImageIndex = -1;
    TBiDiMode FBiDiMode = bdLeftToRight;
    TVTHeaderColumnLayout FLayout = blGlyphLeft;
    int32_t FMargin = 4;
    int32_t FSpacing = 4;
    TVTColumnOptions FOptions = DefaultColumnOptions;
    int32_t FTag = 0;
    TAlignment FAlignment = taLeftJustify;
    TAlignment FCaptionAlignment = taLeftJustify;
    int32_t FLastWidth = 50;
    TColor FColor = clWindow;
    bool FBonusPixel = false;
    float FSpringRest = 0.0f;
    std::wstring FCaptionText;
    bool FCheckBox = false;
    TCheckType FCheckType = ctCheckBox;
    TCheckState FCheckState = csUncheckedNormal;
    RECT FImageRect{};
    bool FHasImage = false;
};

using TColumnsArray = std::vector<TVirtualTreeColumn*>;

// --- The column collection ----------------------------------------------------------------------

class TVirtualTreeColumns : public TCollection {
    DECLARE_CLASS_INFO()
public:
    explicit TVirtualTreeColumns(TVTHeader& header);
    ~TVirtualTreeColumns() override;

    TVTHeader& Header() const { return FHeader; }
    TVirtualTreeColumn* Items(TColumnIndex index) const { return static_cast<TVirtualTreeColumn*>(TCollection::Items(index)); }
    TVirtualTreeColumn* operator[](TColumnIndex index) const { return Items(index); }
    virtual TVirtualTreeColumn* Add();
    virtual void Clear();
    void Assign(const TPersistent* source) override;
    bool Equals(const TPersistent* other) const;

    bool IsValidColumn(TColumnIndex column) const { return column > NoColumn && column < Count(); }
    // Queries the tree core makes of a column that may be invalid: defaults for no column.
    TVTColumnOptions ColumnOptions(TColumnIndex column) const;
    TBiDiMode ColumnBiDiMode(TColumnIndex column) const;
    TAlignment ColumnAlignment(TColumnIndex column) const;

    // The column shown at a display position, or NoColumn past the last one.
    virtual TColumnIndex ColumnFromPosition(TColumnPosition positionIndex) const;
    // The column under a header point (y 0 at the header's top), or InvalidColumn.
    virtual TColumnIndex ColumnFromPosition(POINT p, bool relative = true) const;
    TColumnIndex GetColumnAndBounds(POINT p, int32_t& columnLeft, int32_t& columnRight, bool relative = true) const;
    // Scrolled client bounds of a column; the whole client width for no column.
    void GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const;

    TColumnIndex GetFirstVisibleColumn(bool considerAllowFocus = false) const;
    TColumnIndex GetLastVisibleColumn(bool considerAllowFocus = false) const;
    TColumnIndex GetNextColumn(TColumnIndex column) const;
    TColumnIndex GetNextVisibleColumn(TColumnIndex column, bool considerAllowFocus = false) const;
    TColumnIndex GetPreviousColumn(TColumnIndex column) const;
    TColumnIndex GetPreviousVisibleColumn(TColumnIndex column, bool considerAllowFocus = false) const;
    TColumnsArray GetVisibleColumns() const;
    int32_t GetVisibleFixedWidth() const;
    int32_t TotalWidth() const;
    int32_t GetScrollWidth() const;

    void AdjustAutoSize(TColumnIndex currentIndex, bool force = false);
    void AnimatedResize(TColumnIndex column, int32_t newWidth);
    void UpdatePositions(bool force = false);
    TColumnIndex AdjustDownColumn(POINT p);
    bool AdjustHoverColumn(POINT p);
    bool CanSplitterResize(POINT p, TColumnIndex column) const;
    virtual void HandleClick(POINT p, TMouseButton button, bool force, bool dblClick);
    void BuildPositionsFromColumns();
    void ReorderColumns(bool rtl);
    void LoadFromStream(TStream& stream, int32_t version);
    void SaveToStream(TStream& stream) const;

    // Entry p is the index of the column shown at position p.
    const std::vector<TColumnIndex>& PositionToIndex() const { return FPositionToIndex; }
    int32_t DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int32_t value) { FDefaultWidth = value; }
    TColumnIndex HoverIndex() const { return FHoverIndex; }
    void SetHoverIndex(TColumnIndex value) { FHoverIndex = value; }
    TColumnIndex DownIndex() const { return FDownIndex; }
    void SetDownIndex(TColumnIndex value) { FDownIndex = value; }
    TColumnIndex TrackIndex() const { return FTrackIndex; }
    void SetTrackIndex(TColumnIndex value) { FTrackIndex = value; }
    TColumnIndex ClickIndex() const { return FClickIndex; }
    void SetClickIndex(TColumnIndex value) { FClickIndex = value; }
    TColumnIndex DragIndex() const { return FDragIndex; }
    void SetDragIndex(TColumnIndex value) { FDragIndex = value; }
    TColumnIndex DropTarget() const { return FDropTarget; }
    bool DropBefore() const { return FDropBefore; }
    void SetDropTarget(TColumnIndex target, bool before)
    {
        FDropTarget = target;
        FDropBefore = before;
    }
    TBitmap& HeaderBitmap() { return FHeaderBitmap; }
    // The window's visual style changed: the kept column faces are of the old one.
    void ThemeChanged() { FFaces.Clear(); }

    // --- Painting ------------------------------------------------------------------------------------
    // Paints the part r of the header (window coordinates of the header) into dc at the same place;
    // hOffset scrolls the columns that are not fixed.
    virtual void PaintHeader(HDC dc, const RECT& r, int32_t hOffset);
    // The hand-drawn look of hsXPStyle without visual styles.
    void DrawXPButton(HDC dc, const RECT& buttonR, bool drawSplitter, bool isDown, bool isHot);
    // A caption in the header font's colour, shortened unless it is wrapped; embossed when disabled.
    void DrawButtonText(HDC dc, const std::wstring& caption, const RECT& bounds, bool enabled, bool hot,
                        UINT drawFormat, bool wrapCaption);

protected:
    void Update(TCollectionItem* item) override;
    void Added(TCollectionItem* item) override;

private:
    friend class TVirtualTreeColumn;
    friend class TVTHeader;

    TBaseVirtualTree* Tree() const;
    void FixPositionArray();
    void IndexChanged(TColumnIndex oldIndex);
    void MoveColumnPosition(TVirtualTreeColumn& column, TColumnPosition newPosition);
    // The column index walk behind the point queries.
    TColumnIndex WalkToPoint(POINT p, bool relative, int32_t* columnLeft, int32_t* columnRight) const;
    void PaintColumn(THeaderPaintInfo& paintInfo, TVirtualTreeColumn& column, TColumnIndex index, bool showRightBorder,
                     bool ownerDraw, bool advancedOwnerDraw, const TVTTheme& theme);

    TVTHeader& FHeader;
    TBitmap FHeaderBitmap;
    TVTFaceCache FFaces;
    TColumnIndex FHoverIndex = NoColumn;
    TColumnIndex FDownIndex = NoColumn;
    TColumnIndex FTrackIndex = NoColumn;
    TColumnIndex FClickIndex = NoColumn;
    std::vector<TColumnIndex> FPositionToIndex;
    int32_t FDefaultWidth = 50;
    bool FNeedPositionsFix = false;
    bool FClearingColumns = false;
    TColumnIndex FDragIndex = NoColumn;
    TColumnIndex FDropTarget = NoColumn;
    bool FDropBefore = false;
};

// --- Fixed-area constraints --------------------------------------------------------------------------

// Limits of the header height (share of the tree's height) and of the fixed columns' total width
// (share of the client width), 0 .. 100 percent; 0 means no limit.
class TVTFixedAreaConstraints : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TVTFixedAreaConstraints(TVTHeader* header = nullptr) : FHeader(header) {}

    uint8_t MaxHeightPercent() const { return FMaxHeightPercent; }
    void SetMaxHeightPercent(uint8_t value);
    uint8_t MaxWidthPercent() const { return FMaxWidthPercent; }
    void SetMaxWidthPercent(uint8_t value);
    uint8_t MinHeightPercent() const { return FMinHeightPercent; }
    void SetMinHeightPercent(uint8_t value);
    uint8_t MinWidthPercent() const { return FMinWidthPercent; }
    void SetMinWidthPercent(uint8_t value);
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    TNotifyEvent OnChange;

private:
    friend class TVTHeader;
    void Changed();

    TVTHeader* FHeader;
    uint8_t FMaxHeightPercent = 0;
    uint8_t FMaxWidthPercent = 0;
    uint8_t FMinHeightPercent = 0;
    uint8_t FMinWidthPercent = 0;
};

// --- The header -------------------------------------------------------------------------------------

class TVTHeader : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TVTHeader(TBaseVirtualTree* owner);
    ~TVTHeader() override;

    // The class the header makes its column collection of, as the function that makes one. A
    // header class that answers its own makes its collection anew in its constructor.
    using TColumnsClass = std::unique_ptr<TVirtualTreeColumns> (*)(TVTHeader& header);
    virtual TColumnsClass GetColumnsClass();
    template <class T>
    static std::unique_ptr<TVirtualTreeColumns> MakeColumns(TVTHeader& header)
    {
        return std::make_unique<T>(header);
    }

    TBaseVirtualTree* Treeview() const { return FOwner; }
    TPersistent* GetOwner() const override;
    TVirtualTreeColumns& Columns() { return *FColumns; }
    const TVirtualTreeColumns& Columns() const { return *FColumns; }
    void SetColumns(const TVirtualTreeColumns& value) { FColumns->Assign(&value); }

    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    int32_t MinHeight() const { return FMinHeight; }
    void SetMinHeight(int32_t value);
    int32_t MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int32_t value);
    int32_t DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int32_t value);
    TFont& Font() { return FFont; }
    void SetFont(const TFont& value);
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TVTHeaderOptions Options() const { return FOptions; }
    void SetOptions(TVTHeaderOptions value);
    TVTHeaderStates States() const { return FStates; }
    void SetStates(TVTHeaderStates value) { FStates = value; }
    POINT TrackPos() const { return FTrackPos; }
    void SetTrackPos(POINT value) { FTrackPos = value; }
    TVTHeaderStyle Style() const { return FStyle; }
    void SetStyle(TVTHeaderStyle value);
    TColor Background() const { return FBackground; }
    void SetBackground(TColor value);
    TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
    void SetAutoSizeIndex(TColumnIndex value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* value);
    // The column that holds the tree lines, buttons and check boxes; NoColumn without columns.
    TColumnIndex MainColumn() const;
    void SetMainColumn(TColumnIndex value);
    TVTFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }
    void SetFixedAreaConstraints(const TVTFixedAreaConstraints& value) { FFixedAreaConstraints.Assign(&value); }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* value);
    TColumnIndex SortColumn() const { return FSortColumn; }
    void SetSortColumn(TColumnIndex value);
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TSortDirection value);
    POINT DragStart() const { return FDragStart; }
    void SetDragStart(POINT value) { FDragStart = value; }
    int32_t LastWidth() const { return FLastWidth; }

    void Assign(const TPersistent* source) override;
    // Whether the rows are divided into the header's columns.
    bool UseColumns() const { return FColumns->Count() > 0; }
    bool AllowFocus(TColumnIndex column) const;
    bool CanWriteColumns() const { return true; }
    void ChangeScale(int32_t m, int32_t d);
    // Repaints one header cell (nullptr: the whole header) in the tree's non-client area.
    void Invalidate(TVirtualTreeColumn* column, bool expandToBorder = false);
    void RecalculateHeader();
    // P in client coordinates; the header lies above the client area at negative y.
    bool InHeader(POINT p) const;
    bool InHeightSplitterArea(POINT p) const;
    virtual bool DetermineSplitterIndex(POINT p);
    void UpdateMainColumn();
    static TShiftState GetShiftState();

    void AutoFitColumns(bool animated, TSmartAutoFitType smartAutoFitType = smaUseColumnOption,
                        int32_t rangeStartCol = -1, int32_t rangeEndCol = -1);
    int32_t ResizeColumns(int32_t changeBy, TColumnIndex rangeStartCol, TColumnIndex rangeEndCol,
                          TVTColumnOptions options = {coVisible});
    void RescaleHeader();
    void UpdateSpringColumns();
    void RestoreColumns();

    // The header and its columns as a sequence of 32-bit numbers (version 6).
    virtual void ReadFromStream(TStream& stream);
    virtual void WriteToStream(TStream& stream) const;
    // The tree's form property "Columns".
    void ReadColumns(TReader* reader);
    void WriteColumns(TWriter* writer) const;

    // --- Header mouse ---------------------------------------------------------------------------------
    // The tree's messages while the header may want them; true when the header handled the message
    // completely, so that the tree does nothing more with it.
    virtual bool HandleMessage(TMessage& message);
    // WM_MOUSEMOVE while the header holds the mouse: resizing and dragging follow it.
    bool HandleHeaderMouseMove(TMessage& message);
    // The start of a column drag and each move of it, in screen coordinates.
    void PrepareDrag(POINT p, POINT start);
    bool DragTo(POINT p);

    // Event methods: each fires the tree's event with the header as sender.
    virtual void DoAfterAutoFitColumn(TColumnIndex column);
    virtual void DoAfterColumnWidthTracking(TColumnIndex column);
    virtual void DoAfterHeaderHeightTracking();
    virtual void DoAfterGetMaxColumnWidth(TColumnIndex column, int32_t& maxWidth);
    virtual bool DoBeforeAutoFitColumn(TColumnIndex column, TSmartAutoFitType& smartAutoFitType);
    virtual void DoBeforeColumnWidthTracking(TColumnIndex column, TShiftState shift);
    virtual void DoBeforeHeaderHeightTracking(TShiftState shift);
    virtual void DoBeforeGetMaxColumnWidth(TColumnIndex column, bool& useSmartColumnWidth);
    virtual bool DoColumnWidthDblClickResize(TColumnIndex column, POINT p, TShiftState shift);
    virtual bool DoColumnWidthTracking(TColumnIndex column, TShiftState shift, POINT& trackPoint, POINT p);
    virtual TPopupMenu* DoGetHeaderPopupMenu(TColumnIndex column, POINT p);
    virtual bool DoHeaderHeightTracking(POINT& p, TShiftState shift);
    virtual bool DoHeaderHeightDblClickResize(POINT& p, TShiftState shift);
    virtual void DoSetSortColumn(TColumnIndex value);

    // The picture of a dragged column.
    TVTDragImage& DragImage() { return *FDragImage; }

protected:
    // A new column collection of the class GetColumnsClass answers.
    void MakeClassObjects() { FColumns = GetColumnsClass()(*this); }

private:
    friend class TBaseVirtualTree;
    friend class TVirtualTreeColumn;
    friend class TVirtualTreeColumns;

    // --- Header mouse ---------------------------------------------------------------------------------
    // A column edge that may be grabbed at p (client coordinates); sets the track column.
    bool IsColumnSplitterHit(POINT p);
    // The message's point in client coordinates (non-client messages carry screen coordinates).
    POINT MessagePoint(const TMessage& message) const;
    void HeaderSized();
    bool CheckHover(TMessage& message);
    bool CancelMouseAction(TMessage& message);
    bool SetHeaderCursor(TMessage& message);
    void TrackHover(const TMessage& message);
    bool LeftPress(TMessage& message);
    bool LeftRelease(TMessage& message);
    void DropColumn(POINT screenPoint);
    bool DoubleClick(TMessage& message);
    bool RightRelease(TMessage& message);
    void OtherButton(const TMessage& message, TMouseButton button, bool down);

    bool TreeLoading() const;
    void FontChanged();
    void FixedAreaConstraintsChanged();
    void ImageListChange();
    // Reads the header's own numbers after the columns; applies nothing until all are read.
    void ReadOwnPart(TStream& stream, int32_t version, TVTHeaderOptions remembered);

    TBaseVirtualTree* FOwner;
    std::unique_ptr<TVirtualTreeColumns> FColumns;
    int32_t FHeight = 17;
    TFont FFont;
    bool FParentFont = false;
    TVTHeaderOptions FOptions = DefaultHeaderOptions;
    TVTHeaderStates FStates;
    POINT FTrackPos{};
    TVTHeaderStyle FStyle = hsThickButtons;
    TColor FBackground = clBtnFace;
    TColumnIndex FAutoSizeIndex = 0;
    TPopupMenu* FPopupMenu = nullptr;
    TColumnIndex FMainColumn = NoColumn;
    int32_t FMaxHeight = 10000;
    int32_t FMinHeight = 10;
    int32_t FDefaultHeight = 17;
    TVTFixedAreaConstraints FFixedAreaConstraints;
    TCustomImageList* FImages = nullptr;
    TChangeLink FImageChangeLink;
    TColumnIndex FSortColumn = NoColumn;
    TSortDirection FSortDirection = sdAscending;
    POINT FDragStart{};
    int32_t FLastWidth = 0;
    std::unique_ptr<TVTDragImage> FDragImage;
};
