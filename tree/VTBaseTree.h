// The tree without content of its own: nodes, heights, selection and checks, the header, painting
// of everything but the cell content, input, hints, data transfer, streams and editing.
#pragma once

#include "VTAccessibility.h"
#include "VTColors.h"
#include "VTDragImage.h"
#include "VTEventTypes.h"
#include "VTHeader.h"
#include "VTHintWindow.h"
#include "VTOptions.h"
#include "VTPaintTypes.h"
#include "VTResources.h"
#include "VTTheme.h"
#include "VTTypes.h"

#include "Classes.h"
#include "Controls.h"
#include "Graphics.h"
#include "ImgList.h"
#include "Menus.h"
#include "Streams.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TNodeAllocator;
class TVirtualTreeColumn;
struct TVTHeaderHitInfo;
struct THeaderPaintInfo;
struct IVTDragManager;

// Which margins of a cell GetCellContentMargin answers.
enum class TVTCellMarginKind { cmkTotal, cmkTopLeft, cmkBottomRight };
using enum TVTCellMarginKind;

// Every position-cache entry describes one visible row: the node and the top of its row, in pixels
// from the top of the first row.
struct TCacheEntry {
    PVirtualNode Node;
    uint32_t AbsoluteTop;
};
using TCache = std::vector<TCacheEntry>;

// Window timers of the tree, by identifier.
enum TVTTimer : UINT_PTR {
    ExpandTimer = 1, EditTimer = 2, HeaderTimer = 3, ScrollTimer = 4, ChangeTimer = 5, StructureChangeTimer = 6,
    SearchTimer = 7
};

// Within this distance of the wheel-panning anchor (in both directions) the view does not scroll.
constexpr int32_t PanningDeadZone = 8;

// The message by which the cache worker changes a tree's validation states: WParam holds the
// states to enter, LParam those to leave, as the flags below.
constexpr UINT WM_CHANGESTATE = WM_APP + 32;
constexpr uint32_t CacheStopValidation = 1, CacheUseCache = 2, CacheValidating = 4, CacheValidationNeeded = 8;

// One cache entry per this many visible rows; smaller trees keep no cache.
constexpr uint32_t CacheThreshold = 2000;

// --- Toggling ------------------------------------------------------------------------------------------

// How one area of the window moves in a step of the expand and collapse animation.
enum class TToggleScrollMode : uint8_t { tsmScrollUp, tsmScrollDown, tsmNoScroll };
using enum TToggleScrollMode;

// What the toggle animation works on: the window's device context and the two areas it scrolls.
struct TToggleAnimationData {
    HWND Window = nullptr;
    HDC DC = nullptr;
    HBRUSH Brush = nullptr;    // fills the strips a scroll exposes
    RECT R1{};
    RECT R2{};
    TToggleScrollMode Mode1 = tsmNoScroll;
    TToggleScrollMode Mode2 = tsmNoScroll;
    double ScaleFactor = 0.0;  // pixels of R2 per pixel of R1
    double MissedSteps = 0.0;  // fraction of a pixel of R2 carried to the next step
};

struct TToggleGeometry;

// --- Hit testing ---------------------------------------------------------------------------------------

// Where a point lies relative to the rows and the parts of a cell.
enum class TVTHitPosition {
    hpAbove, hpBelow, hpNowhere, hpOnRow, hpOnButtonLevel, hpOnButton, hpOnCheckBox, hpOnIndent, hpOnLabel,
    hpLeftOfLabel, hpRightOfLabel, hpOnImage, hpOnStateImage, hpToLeft, hpToRight, hpUpperEdge, hpLowerEdge
};
using enum TVTHitPosition;
using TVTHitPositions = TSet<TVTHitPosition>;
inline bool ContainsAny(TVTHitPositions positions, TVTHitPositions any) { return !(positions * any).Empty(); }

// The answer of the hit test; Point is kept by callers that remember the point with it.
struct TVTHitTestResult {
    PVirtualNode Node = nullptr;
    TVTHitPositions Positions;
    TColumnIndex Column = NoColumn;
    POINT Point{};
};

class TBaseVirtualTree : public TCustomControl {
    DECLARE_CLASS_INFO()
public:
    explicit TBaseVirtualTree(TComponent* owner = nullptr);
    ~TBaseVirtualTree() override;

    // --- The model -----------------------------------------------------------------------------------
    PVirtualNode Root() const { return FRoot; }
    uint32_t RootNodeCount() const { return FRoot->ChildCount; }
    void SetRootNodeCount(uint32_t value);
    int32_t NodeDataSize() const { return FNodeDataSize; }
    void SetNodeDataSize(int32_t value);
    uint32_t TotalInternalDataSize() const { return FTotalInternalDataSize; }
    // Memory held for the node blocks, used or not; the hidden root and the cache apart.
    size_t NodeMemory() const;
    uint32_t UpdateCount() const { return FUpdateCount; }
    TVirtualTreeStates States() const { return TVirtualTreeStates::FromBits(FStates.load(std::memory_order_acquire)); }
    uint32_t VisibleCount() const { return FVisibleCount; }
    uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
    void SetDefaultNodeHeight(uint32_t value);
    uint32_t Indent() const { return FIndent; }
    int32_t Margin() const { return FMargin; }
    int32_t TextMargin() const { return FTextMargin; }
    uint32_t ChangeDelay() const { return FChangeDelay; }
    void SetChangeDelay(uint32_t value) { FChangeDelay = value; }
    uint32_t BottomSpace() const { return FBottomSpace; }
    TVTNodeAlignment NodeAlignment() const { return FNodeAlignment; }
    TAlignment Alignment() const { return FAlignment; }
    TAlignment GetControlsAlignment() const override { return FAlignment; }
    TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
    TCustomImageList* Images() const { return FImages; }
    TCustomImageList* StateImages() const { return FStateImages; }
    TCustomImageList* CustomCheckImages() const { return FCustomCheckImages; }
    // The images drawn for check boxes.
    TCustomImageList* CheckImages() const { return FCheckImages; }

    TCustomVirtualTreeOptions& TreeOptions() { return *FOptions; }
    const TCustomVirtualTreeOptions& TreeOptions() const { return *FOptions; }
    TScrollBarOptions& ScrollBarOptions() { return *FScrollBarOptions; }
    TVTHeader& Header() { return *FHeader; }
    const TVTHeader& Header() const { return *FHeader; }
    TClipboardFormats& ClipboardFormats() { return *FClipboardFormats; }
    TPicture& Background() { return FBackground; }

    // --- Nodes -----------------------------------------------------------------------------------------
    // The user data area of a node; nullptr for nil and the hidden root.
    void* GetNodeData(PVirtualNode node) const;
    template <class T>
    T* GetNodeData(PVirtualNode node) const { return static_cast<T*>(GetNodeData(node)); }
    uint32_t ChildCount(PVirtualNode node) const { return (node ? node : FRoot)->ChildCount; }
    void SetChildCount(PVirtualNode node, uint32_t newCount);
    virtual PVirtualNode AddChild(PVirtualNode parent, void* userData = nullptr);
    void DeleteNode(PVirtualNode node, bool reindex = true);
    void DeleteChildren(PVirtualNode node, bool resetHasChildren = false);
    virtual void DeleteSelectedNodes();
    virtual void Clear();
    virtual void ReinitNode(PVirtualNode node, bool recursive);
    virtual void ReinitChildren(PVirtualNode node, bool recursive);
    virtual void ResetNode(PVirtualNode node);
    // True when the nodes moved: not when the move was refused, went nowhere, or the tree is read-only.
    bool MoveTo(PVirtualNode source, PVirtualNode target, TVTNodeAttachMode mode, bool childrenOnly);
    virtual void BeginUpdate();
    virtual void EndUpdate();
    void Loaded() override;
    bool CancelEditNode();
    bool EndEditNode();

    // --- Heights, visibility, toggling ---------------------------------------------------------------
    uint32_t GetNodeHeight(PVirtualNode node);
    void SetNodeHeight(PVirtualNode node, uint32_t value);
    void MeasureItemHeight(TCanvas* canvas, PVirtualNode node);
    // vsVisible of a node (nil: the root), initialising it on demand.
    bool NodeVisible(PVirtualNode node);
    void SetNodeVisible(PVirtualNode node, bool value);
    bool GetFullyVisible(PVirtualNode node) const;
    bool GetVisiblePath(PVirtualNode node) const;
    bool IsEffectivelyFiltered(PVirtualNode node) const;
    bool IsEffectivelyVisible(PVirtualNode node) const;
    // Expands a collapsed node or collapses an expanded one, with its events.
    void ToggleNode(PVirtualNode node);
    bool Expanded(PVirtualNode node) const { return node && node->States.Contains(vsExpanded); }
    PVirtualNode TopNode() { return GetTopNode(); }
    void SetTopNode(PVirtualNode node);
    PVirtualNode BottomNode() { return GetBottomNode(); }
    void SetBottomNode(PVirtualNode node);

    // --- The position cache --------------------------------------------------------------------------
    void InvalidateCache();
    virtual void ValidateCache();
    // Stops this tree's cache rebuild and waits until the worker has let go of the tree.
    void InterruptValidation();
    // The rebuild itself; runs on the worker thread.
    virtual bool DoValidateCache();
    const TCache& PositionCache() const { return FPositionCache; }

    // --- Navigation ------------------------------------------------------------------------------------
    PVirtualNode GetFirstNode(bool considerChildrenAbove = false);
    PVirtualNode GetFirstNodeNoInit(bool considerChildrenAbove = false) const;
    PVirtualNode GetFirstInitializedNode(bool considerChildrenAbove = false);
    PVirtualNode GetFirstChildNode(PVirtualNode node);
    PVirtualNode GetFirstSelectedNode(bool considerChildrenAbove = false);
    PVirtualNode GetFirstCutCopyNode(bool considerChildrenAbove = false);
    PVirtualNode GetFirstVisibleNode(PVirtualNode node = nullptr, bool considerChildrenAbove = true,
                                     bool includeFiltered = false);
    PVirtualNode GetFirstVisibleNodeNoInit(PVirtualNode node = nullptr, bool considerChildrenAbove = true,
                                           bool includeFiltered = false) const;
    PVirtualNode GetFirstVisibleChildNode(PVirtualNode node, bool includeFiltered = false);
    PVirtualNode GetLastNode(PVirtualNode node = nullptr, bool considerChildrenAbove = false);
    PVirtualNode GetLastNodeNoInit(PVirtualNode node = nullptr, bool considerChildrenAbove = false) const;
    PVirtualNode GetLastChildNode(PVirtualNode node);
    PVirtualNode GetLastChildNodeNoInit(PVirtualNode node) const;
    PVirtualNode GetLastVisibleNode(PVirtualNode node = nullptr, bool considerChildrenAbove = true,
                                    bool includeFiltered = false);
    PVirtualNode GetLastVisibleNodeNoInit(PVirtualNode node = nullptr, bool considerChildrenAbove = true,
                                          bool includeFiltered = false) const;
    PVirtualNode GetLastVisibleChildNode(PVirtualNode node, bool includeFiltered = false);
    PVirtualNode GetLastVisibleChildNodeNoInit(PVirtualNode node, bool includeFiltered = false) const;
    PVirtualNode GetNextNode(PVirtualNode node, bool considerChildrenAbove = false);
    PVirtualNode GetNextNodeNoInit(PVirtualNode node, bool considerChildrenAbove = false) const;
    PVirtualNode GetNextInitializedNode(PVirtualNode node, bool considerChildrenAbove = false);
    PVirtualNode GetNextSelectedNode(PVirtualNode node, bool considerChildrenAbove = false);
    PVirtualNode GetNextCutCopyNode(PVirtualNode node, bool considerChildrenAbove = false);
    PVirtualNode GetNextSiblingNode(PVirtualNode node);
    PVirtualNode GetNextVisibleNode(PVirtualNode node, bool considerChildrenAbove = true);
    PVirtualNode GetNextVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove = true) const;
    PVirtualNode GetNextVisibleSiblingNode(PVirtualNode node, bool includeFiltered = false);
    PVirtualNode GetPreviousNode(PVirtualNode node, bool considerChildrenAbove = false);
    PVirtualNode GetPreviousNodeNoInit(PVirtualNode node, bool considerChildrenAbove = false) const;
    PVirtualNode GetPreviousSiblingNode(PVirtualNode node);
    PVirtualNode GetPreviousVisibleNode(PVirtualNode node, bool considerChildrenAbove = true);
    PVirtualNode GetPreviousVisibleNodeNoInit(PVirtualNode node, bool considerChildrenAbove = true) const;
    PVirtualNode GetPreviousVisibleSiblingNode(PVirtualNode node, bool includeFiltered = false);
    PVirtualNode GetPreviousVisibleSiblingNodeNoInit(PVirtualNode node, bool includeFiltered = false) const;
    // The node whose row holds the client point (x is not used), or nullptr.
    PVirtualNode GetNodeAt(int32_t x, int32_t y);
    PVirtualNode GetNodeAt(int32_t x, int32_t y, bool relative, int32_t& nodeTop);
    PVirtualNode GetTopNode();
    PVirtualNode GetBottomNode();
    uint32_t GetNodeLevel(PVirtualNode node) const;
    PVirtualNode GetVisibleParent(PVirtualNode node, bool includeFiltered = false) const;
    bool HasAsParent(PVirtualNode node, PVirtualNode potentialParent) const;
    int32_t CompareNodePositions(PVirtualNode node1, PVirtualNode node2, bool considerChildrenAbove = false) const;
    int32_t CountLevelDifference(PVirtualNode node1, PVirtualNode node2) const;
    uint32_t CountVisibleChildren(PVirtualNode node) const;
    // --- Hit testing ------------------------------------------------------------------------------------
    // x, y in client coordinates; relative: they still hold the scroll offsets.
    virtual void GetHitTestInfoAt(int32_t x, int32_t y, bool relative, TVTHitTestResult& hitInfo);
    PVirtualNode HotNode() const { return FCurrentHotNode; }

    // --- Window messages --------------------------------------------------------------------------------
    // Redraws the node's row at once.
    void RepaintNode(PVirtualNode node);

    // --- Mouse and keyboard -----------------------------------------------------------------------------
    // A drag of the class library's kind, or an OLE drag pending or running.
    bool Dragging() const;
    bool IsMouseSelecting() const { return ContainsAny(States(), {tsDrawSelPending, tsDrawSelecting}); }
    bool IsWheelPanning() const { return ContainsAny(States(), {tsWheelPanning, tsWheelScrolling}); }
    bool IsEditing() const { return States().Contains(tsEditing); }
    const std::wstring& SearchBuffer() const { return FSearchBuffer; }

    RECT GetDisplayRect(PVirtualNode node, TColumnIndex column, bool textOnly, bool unclipped = false,
                        bool applyCellContentMargin = false);
    TNodeArray GetSortedSelection(bool trimOverlapped);

    // --- Focus and selection -------------------------------------------------------------------------
    PVirtualNode FocusedNode() const { return FFocusedNode; }
    void SetFocusedNode(PVirtualNode value);
    TColumnIndex FocusedColumn() const { return FFocusedColumn; }
    void SetFocusedColumn(TColumnIndex value);
    bool Selected(PVirtualNode node) const { return node && node->States.Contains(vsSelected); }
    void SetSelected(PVirtualNode node, bool value);
    int32_t SelectedCount() const { return FSelectionCount; }
    bool SelectionLocked() const { return FSelectionLocked; }
    void SetSelectionLocked(bool value) { FSelectionLocked = value; }
    PVirtualNode RangeAnchor() const { return FRangeAnchor; }
    virtual void AddToSelection(PVirtualNode node);
    virtual void AddNodesToSelection(const TNodeArray& nodes, int32_t count, bool forceInsert);
    virtual void RemoveFromSelection(PVirtualNode node);
    void ClearSelection();
    virtual void SelectNodes(PVirtualNode startNode, PVirtualNode endNode, bool addOnly);
    virtual void ToggleSelection(PVirtualNode startNode, PVirtualNode endNode);
    virtual void UnselectNodes(PVirtualNode startNode, PVirtualNode endNode);
    // The selection array, sorted by node address; SelectedCount entries are valid.
    const TNodeArray& Selection() const { return FSelection; }

    // --- Check boxes -----------------------------------------------------------------------------------
    TCheckState CheckState(PVirtualNode node) const { return node->CheckState; }
    void SetCheckState(PVirtualNode node, TCheckState value);
    TCheckType CheckType(PVirtualNode node) const { return node->CheckType; }
    void SetCheckType(PVirtualNode node, TCheckType value);

    // --- View ------------------------------------------------------------------------------------------
    int32_t OffsetX() const { return FOffsetX; }
    int32_t OffsetY() const { return FOffsetY; }
    void SetOffsetX(int32_t value);
    void SetOffsetY(int32_t value);
    int32_t RangeX() const { return FRangeX; }
    int32_t RangeY() const { return FRangeY; }
    // How far the content is scrolled horizontally, as a non-negative distance.
    int32_t EffectiveOffsetX() const { return FEffectiveOffsetX; }
    // The header's rectangle in window coordinates.
    RECT HeaderRect() const { return FHeaderRect; }
    virtual void UpdateScrollBars(bool doRepaint);
    void UpdateHorizontalScrollBar(bool doRepaint);
    void UpdateVerticalScrollBar(bool doRepaint);
    bool ScrollIntoView(PVirtualNode node, bool center, bool horizontally = false);
    bool ScrollIntoView(TColumnIndex column, bool center);

    // --- Toggling ------------------------------------------------------------------------------------
    virtual void SelectAll(bool visibleOnly);
    // Expands or collapses the node and everything below it; nullptr: the whole tree.
    virtual void FullExpand(PVirtualNode node = nullptr);
    virtual void FullCollapse(PVirtualNode node = nullptr);
    void InvalidateColumn(TColumnIndex column);
    // The whole window; an update bracket or a held view redraws it whole when it ends, so until
    // then this adds nothing.
    void Invalidate() override;
    // The marks of a pending cut or copy: removed, or the marked nodes deleted for a cut.
    void CancelCutOrCopy();
    void FinishCutOrCopy();
    // The marked nodes in tree order; with resolve a marked node stands for its subtree.
    TNodeArray GetSortedCutCopySet(bool resolve);
    virtual RECT InvalidateNode(PVirtualNode node);
    void InvalidateToBottom(PVirtualNode node);
    virtual void Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction, bool doInit = true);
    virtual void SortTree(TColumnIndex column, TSortDirection direction, bool doInit = true);
    void ValidateChildren(PVirtualNode node, bool recursive);
    void ValidateNode(PVirtualNode node, bool recursive);

    // --- Published properties ---------------------------------------------------------------------------
    // Setters act on a change only; repaints wait while the tree is loaded or has no window.
    void SetAlignment(TAlignment value);
    uint32_t AnimationDuration() const { return FAnimationDuration; }
    // Also switches the toggle animation: on for a duration, off for 0.
    void SetAnimationDuration(uint32_t value);
    uint32_t AutoExpandDelay() const { return FAutoExpandDelay; }
    void SetAutoExpandDelay(uint32_t value) { FAutoExpandDelay = value; }
    uint32_t AutoScrollDelay() const { return FAutoScrollDelay; }
    void SetAutoScrollDelay(uint32_t value) { FAutoScrollDelay = value; }
    TAutoScrollInterval AutoScrollInterval() const { return FAutoScrollInterval; }
    void SetAutoScrollInterval(TAutoScrollInterval value) { FAutoScrollInterval = value; }
    void SetBackground(const TPicture& value);
    // index 0: X, 1: Y.
    int32_t BackgroundOffset(int32_t index) const { return index == 0 ? FBackgroundOffsetX : FBackgroundOffsetY; }
    void SetBackgroundOffset(int32_t index, int32_t value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    void SetBottomSpace(uint32_t value);
    TVTButtonFillMode ButtonFillMode() const { return FButtonFillMode; }
    void SetButtonFillMode(TVTButtonFillMode value);
    TVTButtonStyle ButtonStyle() const { return FButtonStyle; }
    void SetButtonStyle(TVTButtonStyle value);
    void SetCheckImageKind(TCheckImageKind value);
    void SetClipboardFormats(const TStrings& value);
    void SetCustomCheckImages(TCustomImageList* value);
    TVTNodeAttachMode DefaultPasteMode() const { return FDefaultPasteMode; }
    void SetDefaultPasteMode(TVTNodeAttachMode value) { FDefaultPasteMode = value; }
    int32_t DragHeight() const { return FDragHeight; }
    void SetDragHeight(int32_t value) { FDragHeight = value; }
    int32_t DragWidth() const { return FDragWidth; }
    void SetDragWidth(int32_t value) { FDragWidth = value; }
    TVTDragImageKind DragImageKind() const { return FDragImageKind; }
    void SetDragImageKind(TVTDragImageKind value) { FDragImageKind = value; }
    TDragOperations DragOperations() const { return FDragOperations; }
    void SetDragOperations(TDragOperations value) { FDragOperations = value; }
    TVTDragType DragType() const { return FDragType; }
    void SetDragType(TVTDragType value) { FDragType = value; }
    TVTDrawSelectionMode DrawSelectionMode() const { return FDrawSelectionMode; }
    void SetDrawSelectionMode(TVTDrawSelectionMode value) { FDrawSelectionMode = value; }
    uint32_t EditDelay() const { return FEditDelay; }
    void SetEditDelay(uint32_t value) { FEditDelay = value; }
    void SetHeader(const TVTHeader& value) { FHeader->Assign(&value); }
    THintAnimationType HintAnimation() const { return FHintAnimation; }
    void SetHintAnimation(THintAnimationType value) { FHintAnimation = value; }
    TVTHintMode HintMode() const { return FHintMode; }
    void SetHintMode(TVTHintMode value) { FHintMode = value; }
    TCursor HotCursor() const { return FHotCursor; }
    void SetHotCursor(TCursor value) { FHotCursor = value; }
    void SetImages(TCustomImageList* value);
    TVTIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
    // isNone also ends a search under way.
    void SetIncrementalSearch(TVTIncrementalSearch value);
    TVTSearchDirection IncrementalSearchDirection() const { return FSearchDirection; }
    void SetIncrementalSearchDirection(TVTSearchDirection value) { FSearchDirection = value; }
    TVTSearchStart IncrementalSearchStart() const { return FSearchStart; }
    void SetIncrementalSearchStart(TVTSearchStart value) { FSearchStart = value; }
    uint32_t IncrementalSearchTimeout() const { return FSearchTimeout; }
    void SetIncrementalSearchTimeout(uint32_t value) { FSearchTimeout = value; }
    void SetIndent(uint32_t value);
    TVTLineMode LineMode() const { return FLineMode; }
    void SetLineMode(TVTLineMode value);
    TVTLineStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TVTLineStyle value);
    void SetMargin(int32_t value);
    void SetNodeAlignment(TVTNodeAlignment value);
    void SetScrollBarOptions(const TScrollBarOptions& value) { FScrollBarOptions->Assign(&value); }
    uint8_t SelectionBlendFactor() const { return FSelectionBlendFactor; }
    void SetSelectionBlendFactor(uint8_t value) { FSelectionBlendFactor = value; }
    uint32_t SelectionCurveRadius() const { return FSelectionCurveRadius; }
    void SetSelectionCurveRadius(uint32_t value);
    void SetStateImages(TCustomImageList* value);
    void SetTextMargin(int32_t value);
    void SetTreeOptions(const TCustomVirtualTreeOptions& value) { FOptions->Assign(&value); }
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool value) { FWantTabs = value; }
    const std::string& AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const std::string& value) { FAccessibleName = value; }
    // Copies another tree's settings (not its nodes: only as many empty top-level nodes).
    void Assign(const TPersistent* source) override;
    // Focusable only inside a form that is enabled and shown.
    bool CanFocus() override;
    virtual bool HasPopupMenu(PVirtualNode node, TColumnIndex column, POINT position);
    // The base tree shows no text: an empty text and rectangle in the tree's font.
    virtual void GetTextInfo(PVirtualNode node, TColumnIndex column, TFont& font, RECT& r, std::wstring& text);

    // --- Hints ------------------------------------------------------------------------------------------
    // The client rectangle in which the current hint stays valid; empty without a hint.
    RECT LastHintRect() const { return FLastHintRect; }
    const TVTHintData& HintData() const { return FHintData; }
    // --- Tree streams ------------------------------------------------------------------------------------
    // The whole tree, or node with its subtree; the stream must be seekable.
    void SaveToStream(TStream& stream, PVirtualNode node = nullptr);
    // Replaces the content with the stream's; nothing happens while the tree is read-only.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

    // --- Clipboard and OLE -------------------------------------------------------------------------------
    // The selected nodes go to the clipboard as a data object of this tree; a cut completes when
    // they are pasted.
    virtual void CopyToClipboard();
    virtual void CutToClipboard();
    virtual bool PasteFromClipboard();
    // Inserts the nodes a data object carries at targetNode (nil: the top level); optimized moves
    // the cut nodes of source, a tree of this process, directly. False when no node arrived.
    bool ProcessOLEData(TBaseVirtualTree* source, IDataObject* dataObject, PVirtualNode targetNode,
                        TVTNodeAttachMode mode, bool optimized);

    // --- Long operations and the widest cell -----------------------------------------------------------
    // True while a long operation runs and has been cancelled.
    bool OperationCanceled() const { return FOperationCount > 0 && FOperationCanceled; }
    void CancelOperation() { FOperationCanceled = FOperationCount > 0; }
    // The width of the widest cell of a column over the visible nodes, or with useSmartColumnWidth
    // over the nodes in view.
    int32_t GetMaxColumnWidth(TColumnIndex column, bool useSmartColumnWidth = false);

    // --- Painting --------------------------------------------------------------------------------------
    TVTColors& Colors() { return *FColors; }
    const TVTColors& Colors() const { return *FColors; }
    void SetColors(const TVTColors& value) { FColors->Assign(&value); }
    // Paints the part window of the tree (absolute tree coordinates) onto targetCanvas with
    // window's top-left corner at target, row by row through an off-screen bitmap.
    virtual void PaintTree(TCanvas& targetCanvas, const RECT& window, POINT target, TVTTreePaintOptions paintOptions,
                           TPixelFormat pixelFormat = pfDevice);

    // --- Events ----------------------------------------------------------------------------------------
    TVTAdvancedHeaderPaintEvent OnAdvancedHeaderDraw;
    TVTAfterAutoFitColumnEvent OnAfterAutoFitColumn;
    TVTAfterAutoFitColumnsEvent OnAfterAutoFitColumns;
    TVTAfterCellPaintEvent OnAfterCellPaint;
    TVTColumnExportEvent OnAfterColumnExport;
    TVTAfterColumnWidthTrackingEvent OnAfterColumnWidthTracking;
    TVTAfterGetMaxColumnWidthEvent OnAfterGetMaxColumnWidth;
    TVTTreeExportEvent OnAfterHeaderExport;
    TVTAfterHeaderHeightTrackingEvent OnAfterHeaderHeightTracking;
    TVTAfterItemEraseEvent OnAfterItemErase;
    TVTAfterItemPaintEvent OnAfterItemPaint;
    TVTNodeExportEvent OnAfterNodeExport;
    TVTPaintEvent OnAfterPaint;
    TVTTreeExportEvent OnAfterTreeExport;
    TVTBeforeAutoFitColumnEvent OnBeforeAutoFitColumn;
    TVTBeforeAutoFitColumnsEvent OnBeforeAutoFitColumns;
    TVTBeforeCellPaintEvent OnBeforeCellPaint;
    TVTColumnExportEvent OnBeforeColumnExport;
    TVTBeforeColumnWidthTrackingEvent OnBeforeColumnWidthTracking;
    TVTBeforeGetMaxColumnWidthEvent OnBeforeGetMaxColumnWidth;
    TVTTreeExportEvent OnBeforeHeaderExport;
    TVTBeforeHeaderHeightTrackingEvent OnBeforeHeaderHeightTracking;
    TVTBeforeItemEraseEvent OnBeforeItemErase;
    TVTBeforeItemPaintEvent OnBeforeItemPaint;
    TVTNodeExportEvent OnBeforeNodeExport;
    TVTPaintEvent OnBeforePaint;
    TVTTreeExportEvent OnBeforeTreeExport;
    TVTCanSplitterResizeColumnEvent OnCanSplitterResizeColumn;
    TVTChangeEvent OnChange;
    TVTChangeEvent OnChecked;
    TVTCheckChangingEvent OnChecking;
    TVTChangeEvent OnCollapsed;
    TVTChangingEvent OnCollapsing;
    TVTColumnClickEvent OnColumnClick;
    TVTColumnDblClickEvent OnColumnDblClick;
    TVTColumnExportEvent OnColumnExport;
    TVTHeaderNotifyEvent OnColumnResize;
    TVTColumnWidthDblClickResizeEvent OnColumnWidthDblClickResize;
    TVTColumnWidthTrackingEvent OnColumnWidthTracking;
    TVTCompareEvent OnCompareNodes;
    TVTCreateDataObjectEvent OnCreateDataObject;
    TVTCreateDragManagerEvent OnCreateDragManager;
    TVTCreateEditorEvent OnCreateEditor;
    TVTDragAllowedEvent OnDragAllowed;
    TVTDragOverEvent OnDragOver;
    TVTDragDropEvent OnDragDrop;
    TVTEditCancelEvent OnEditCancelled;
    TVTEditChangingEvent OnEditing;
    TVTEditChangeEvent OnEdited;
    TVTChangeEvent OnExpanded;
    TVTChangingEvent OnExpanding;
    TVTFocusChangeEvent OnFocusChanged;
    TVTFocusChangingEvent OnFocusChanging;
    TVTFreeNodeEvent OnFreeNode;
    TVTGetCellIsEmptyEvent OnGetCellIsEmpty;
    TVTGetCursorEvent OnGetCursor;
    TVTGetHeaderCursorEvent OnGetHeaderCursor;
    TVTHelpContextEvent OnGetHelpContext;
    TVTGetImageEvent OnGetImageIndex;
    TVTGetImageExEvent OnGetImageIndexEx;
    TVTGetImageTextEvent OnGetImageText;
    TVTGetLineStyleEvent OnGetLineStyle;
    TVTGetNodeDataSizeEvent OnGetNodeDataSize;
    TVTPopupEvent OnGetPopupMenu;
    TVTGetUserClipboardFormatsEvent OnGetUserClipboardFormats;
    TVTHeaderClickEvent OnHeaderClick;
    TVTHeaderClickEvent OnHeaderDblClick;
    TVTHeaderDraggedEvent OnHeaderDragged;
    TVTHeaderDraggedOutEvent OnHeaderDraggedOut;
    TVTHeaderDraggingEvent OnHeaderDragging;
    TVTHeaderPaintEvent OnHeaderDraw;
    TVTHeaderPaintQueryElementsEvent OnHeaderDrawQueryElements;
    TVTHeaderHeightDblClickResizeEvent OnHeaderHeightDblClickResize;
    TVTHeaderHeightTrackingEvent OnHeaderHeightTracking;
    TVTHeaderMouseEvent OnHeaderMouseDown;
    TVTHeaderMouseMoveEvent OnHeaderMouseMove;
    TVTHeaderMouseEvent OnHeaderMouseUp;
    TVTHotNodeChangeEvent OnHotChange;
    TVTIncrementalSearchEvent OnIncrementalSearch;
    TVTInitChildrenEvent OnInitChildren;
    TVTInitNodeEvent OnInitNode;
    TVTKeyActionEvent OnKeyAction;
    TVTSaveNodeEvent OnLoadNode;
    TVTMeasureItemEvent OnMeasureItem;
    TVTNodeCopiedEvent OnNodeCopied;
    TVTNodeCopyingEvent OnNodeCopying;
    TVTNodeExportEvent OnNodeExport;
    TVTNodeHeightDblClickResizeEvent OnNodeHeightDblClickResize;
    TVTNodeHeightTrackingEvent OnNodeHeightTracking;
    TVTNodeMovedEvent OnNodeMoved;
    TVTNodeMovingEvent OnNodeMoving;
    TVTBackgroundPaintEvent OnPaintBackground;
    TVTRenderOLEDataEvent OnRenderOLEData;
    TVTChangeEvent OnResetNode;
    TVTSaveNodeEvent OnSaveNode;
    TVTScrollEvent OnScroll;
    TVTScrollbarShowEvent OnShowScrollbar;
    TVTStateChangeEvent OnStateChange;
    TVTStructureChangeEvent OnStructureChange;
    TVTUpdatingEvent OnUpdating;

    // Select all, copy, cut, paste and delete; cut, paste and delete only when not read-only.
    bool ExecuteAction(TAction* action) override;

    // --- Accessibility: the objects the factory made for this tree, kept until it is destroyed;
    // nullptr until assistive software first asked.
    IAccessible* Accessible() const { return FAccessible.get(); }
    IAccessible* AccessibleItem() const { return FAccessibleItem.get(); }

    // --- Drag image --------------------------------------------------------------------------------------
    // Renders the selected rows around hotSpot (client coordinates) into the tree's drag image.
    void PrepareDragImage(POINT hotSpot, IDataObject* dataObject);

    // --- In-place editing ------------------------------------------------------------------------------
    // Focuses the node and opens an editor on the cell at once; true when the editor is open.
    virtual bool EditNode(PVirtualNode node, TColumnIndex column);

protected:
    // --- Dispatchers: each presets its results, calls the handler when one is assigned, and returns
    // what the handler left.
    virtual void DoAdvancedHeaderDraw(THeaderPaintInfo& paintInfo, const THeaderPaintElements& elements);
    virtual void DoAfterCellPaint(TCanvas& canvas, PVirtualNode node, TColumnIndex column, const RECT& cellRect);
    virtual void DoAfterItemErase(TCanvas& canvas, PVirtualNode node, const RECT& itemRect);
    virtual void DoAfterItemPaint(TCanvas& canvas, PVirtualNode node, const RECT& itemRect);
    virtual void DoAfterPaint(TCanvas& canvas);
    virtual bool DoDragAllowed(PVirtualNode node, TColumnIndex column);
    virtual void DoBeforeCellPaint(TCanvas& canvas, PVirtualNode node, TColumnIndex column,
                                   TVTCellPaintMode cellPaintMode, RECT cellRect, RECT& contentRect);
    virtual void DoBeforeItemErase(TCanvas& canvas, PVirtualNode node, const RECT& itemRect, TColor& color,
                                   TItemEraseAction& eraseAction);
    virtual bool DoBeforeItemPaint(TCanvas& canvas, PVirtualNode node, const RECT& itemRect);
    virtual void DoBeforePaint(TCanvas& canvas);
    virtual bool DoCancelEdit();
    virtual bool DoEditing(PVirtualNode node, TColumnIndex column, bool allowed);
    virtual void DoChange(PVirtualNode node);
    virtual void DoCheckClick(PVirtualNode node, TCheckState newCheckState);
    virtual void DoChecked(PVirtualNode node);
    virtual bool DoChecking(PVirtualNode node, TCheckState& newCheckState);
    virtual void DoCollapsed(PVirtualNode node);
    virtual bool DoCollapsing(PVirtualNode node);
    virtual void DoColumnClick(TColumnIndex column, TShiftState shift);
    virtual void DoColumnDblClick(TColumnIndex column, TShiftState shift);
    virtual void DoColumnResize(TColumnIndex column);
    virtual int32_t DoCompareNodes(PVirtualNode node1, PVirtualNode node2, TColumnIndex column);
    virtual IDataObject* DoCreateDataObject();
    virtual IVTDragManager* DoCreateDragManager();
    virtual PVTEditLink DoCreateEditor(PVirtualNode node, TColumnIndex column);
    virtual void DoDragOver(TObject* source, TShiftState shift, TDragState state, POINT pt, TDropMode mode,
                            int32_t& effect, bool& accept);
    virtual void DoDragDrop(TObject* source, IDataObject* dataObject, const TFormatArray& formats, TShiftState shift,
                            POINT pt, int32_t& effect, TDropMode mode);
    virtual bool DoEndEdit();
    virtual void DoExpanded(PVirtualNode node);
    virtual bool DoExpanding(PVirtualNode node);
    virtual void DoFocusChanged(PVirtualNode node, TColumnIndex column);
    virtual bool DoFocusChanging(PVirtualNode oldNode, PVirtualNode newNode, TColumnIndex oldColumn,
                                 TColumnIndex newColumn);
    virtual void FocusNode(PVirtualNode node, bool ask);
    virtual void DoFreeNode(PVirtualNode node);
    virtual void DoGetCursor(TCursor& cursor);
    virtual void DoGetHeaderCursor(HICON& cursor);
    virtual int32_t DoGetHelpContext(PVirtualNode node, TColumnIndex column);
    virtual TCustomImageList* DoGetImageIndex(PVirtualNode node, TVTImageKind kind, TColumnIndex column, bool& ghosted,
                                              int32_t& index);
    virtual void DoGetImageText(PVirtualNode node, TVTImageKind kind, TColumnIndex column, std::wstring& imageText);
    virtual void DoGetLineStyle(void*& bits);
    virtual void DoGetNodeHint(PVirtualNode node, TColumnIndex column, TVTTooltipLineBreakStyle& lineBreakStyle,
                               std::wstring& hint);
    virtual void DoGetNodeToolTip(PVirtualNode node, TColumnIndex column, TVTTooltipLineBreakStyle& lineBreakStyle,
                                  std::wstring& hint);
    virtual TPopupMenu* DoGetPopupMenu(PVirtualNode node, TColumnIndex column, POINT position);
    virtual void DoGetUserClipboardFormats(TFormatEtcArray& formats);
    virtual void DoHeaderClick(const TVTHeaderHitInfo& hitInfo);
    virtual void DoHeaderDblClick(const TVTHeaderHitInfo& hitInfo);
    virtual void DoHeaderDragged(TColumnIndex column, int32_t oldPosition);
    virtual void DoHeaderDraggedOut(TColumnIndex column, POINT dropPosition);
    virtual bool DoHeaderDragging(TColumnIndex column);
    virtual void DoHeaderDraw(TCanvas& canvas, TVirtualTreeColumn* column, const RECT& r, bool hover, bool pressed,
                              TVTDropMarkMode dropMark);
    virtual void DoHeaderDrawQueryElements(THeaderPaintInfo& paintInfo, THeaderPaintElements& elements);
    virtual void DoHeaderMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void DoHeaderMouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void DoHeaderMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void DoHotChange(PVirtualNode oldNode, PVirtualNode newNode);
    virtual int32_t DoIncrementalSearch(PVirtualNode node, const std::wstring& text);
    virtual void DoInitChildren(PVirtualNode node, uint32_t& childCount);
    virtual void DoInitNode(PVirtualNode parent, PVirtualNode node, TVirtualNodeInitStates& initStates);
    virtual bool DoKeyAction(WORD& charCode, TShiftState& shift);
    virtual void DoLoadNode(PVirtualNode node, TStream& stream);
    virtual void DoMeasureItem(TCanvas* canvas, PVirtualNode node, int32_t& nodeHeight);
    virtual void DoNodeCopied(PVirtualNode node);
    virtual bool DoNodeCopying(PVirtualNode node, PVirtualNode newParent);
    virtual bool DoNodeHeightDblClickResize(PVirtualNode node, TColumnIndex column, TShiftState shift, POINT p);
    virtual bool DoNodeHeightTracking(PVirtualNode node, TColumnIndex column, TShiftState shift, POINT& trackPoint,
                                      POINT p);
    virtual void DoNodeMoved(PVirtualNode node);
    virtual bool DoNodeMoving(PVirtualNode node, PVirtualNode newParent);
    virtual bool DoPaintBackground(TCanvas& canvas, const RECT& r);
    virtual void DoPopupMenu(PVirtualNode node, TColumnIndex column, POINT position);
    virtual HRESULT DoRenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard);
    virtual void DoResetNode(PVirtualNode node);
    virtual void DoSaveNode(PVirtualNode node, TStream& stream);
    virtual void DoScroll(int32_t deltaX, int32_t deltaY);
    virtual bool SetOffsetXY(POINT value, TVTScrollUpdateFlags options = DefaultScrollUpdateFlags,
                             const RECT* clipRect = nullptr);
    virtual void DoShowScrollbar(int32_t bar, bool show);
    virtual void DoStateChange(TVirtualTreeStates enter, TVirtualTreeStates leave = {});
    virtual void DoStructureChange(PVirtualNode node, TChangeReason reason);
    virtual void DoUpdating(TVTUpdateState state);
    virtual bool DoGetCellIsEmpty(PVirtualNode node, TColumnIndex column);
    virtual void DoGetNodeDataSize(int32_t& size);

    // --- Node life cycle -----------------------------------------------------------------------------
    PVirtualNode MakeNewNode();
    virtual void InitNode(PVirtualNode node);
    virtual void InitChildren(PVirtualNode node);
    // Reserves bytes in every node; answers their distance from the start of a node.
    virtual uint32_t AllocateInternalDataArea(uint32_t size);
    virtual void StructureChange(PVirtualNode node, TChangeReason reason);
    // The operations that change the structure refuse while the tree is read-only.
    bool ReadOnly() const;

    // --- Linking -------------------------------------------------------------------------------------
    virtual void InternalConnectNode(PVirtualNode node, PVirtualNode destination, TBaseVirtualTree* target,
                                     TVTNodeAttachMode mode);
    virtual void InternalDisconnectNode(PVirtualNode node, bool keepFocus, bool reindex = true);

    // --- Heights and visibility ------------------------------------------------------------------------
    void AdjustTotalCount(PVirtualNode node, int64_t value, bool relative = false);
    void AdjustTotalHeight(PVirtualNode node, int64_t value, bool relative = false);
    void FixupTotalCount(PVirtualNode node);
    void FixupTotalHeight(PVirtualNode node);
    virtual void DetermineHiddenChildrenFlag(PVirtualNode node);
    virtual void DetermineHiddenChildrenFlagAllNodes();
    void CalculateVerticalAlignments(bool showImages, bool showStateImages, PVirtualNode node, int32_t& vAlign,
                                     int32_t& vButtonAlign);
    // Entries of a position cache over the visible rows: one every CacheThreshold rows.
    uint32_t CalculateCacheEntryCount() const;
    PVirtualNode FindInPositionCache(PVirtualNode node, uint32_t& curPos) const;
    PVirtualNode FindInPositionCache(uint32_t position, uint32_t& curPos) const;
    virtual void AppendToTempNodeCache(PVirtualNode node);
    virtual void ClearTempNodeCache();
    // Whether the node is shown as a row: it and every ancestor effectively visible, every ancestor
    // expanded.
    bool IsVisibleRow(PVirtualNode node) const;

    // --- Selection -------------------------------------------------------------------------------------
    bool InternalAddToSelection(PVirtualNode node, bool forceInsert);
    bool InternalAddToSelection(TNodeArray& newItems, int32_t newLength, bool forceInsert);
    virtual void InternalRemoveFromSelection(PVirtualNode node);
    virtual void InternalClearSelection();
    virtual bool FindNodeInSelection(PVirtualNode node, int32_t& index, int32_t lowBound, int32_t highBound) const;
    virtual void ResetRangeAnchor();
    void PackSelection();
    // Moves the unmarked entries of nodes[0..count) together; their number, or -1 for an empty array.
    static int32_t PackArray(TNodeArray& nodes, int32_t count);
    void HandleClickSelection(PVirtualNode lastFocused, PVirtualNode newNode, TShiftState shift, bool dragPending);
    bool HandleDrawSelection(int32_t x, int32_t y);
    // The rows a rubber band newly crosses are collected, those it left are deselected; the node
    // area bounds the main column in tree coordinates. Right-to-left reading mirrors every step.
    bool CollectSelectedNodes(int32_t mainColumn, int32_t nodeLeft, int32_t nodeRight, TAlignment alignment,
                              RECT oldRect, RECT newRect, bool rightToLeft);

    // --- Change notification and check states -------------------------------------------------------
    virtual void NoteChange(bool structure, PVirtualNode node, TChangeReason reason);
    virtual void Change(PVirtualNode node);
    virtual TCheckState DetermineNextCheckState(TCheckType checkType, TCheckState checkState);
    virtual bool PropagateCheckStateUp(PVirtualNode node, TCheckState newCheckState);
    bool ChangeCheckState(PVirtualNode node, TCheckState value);
    virtual int32_t GetCheckImageIndex(PVirtualNode node, TCheckType imgCheckType, TCheckState imgCheckState,
                                       bool imgEnabled);
    virtual TCustomImageList* GetCheckImageList(TCheckImageKind kind);

    // --- Node chunks, used when nodes move to another tree --------------------------------------------
    virtual void WriteNode(TStream& stream, PVirtualNode node);
    virtual void WriteChunks(TStream& stream, PVirtualNode node);
    void FinishChunkHeader(TStream& stream, int64_t startPos, int64_t endPos);
    virtual void ReadNode(TStream& stream, int32_t version, PVirtualNode node);
    virtual bool ReadChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType, int32_t chunkSize);
    virtual void InternalAddFromStream(TStream& stream, int32_t version, PVirtualNode node);
    // A chunk that reaches the application (a node's user chunk, its caption), read once the node
    // chunk it lies in has been linked and counted: its handlers may then delete nodes, or the tree.
    struct TPendingLoad {
        PVirtualNode Node;
        int64_t Start;
        int32_t Version, ChunkType, ChunkSize;
    };
    // True when such a chunk is put off (and stepped over) because a node chunk is being read.
    bool DeferChunk(TStream& stream, int32_t version, PVirtualNode node, int32_t chunkType, int32_t chunkSize);
    // Reads the chunks put off, of nodes still alive; the exception of a handler that raised.
    std::exception_ptr LoadNodes(TStream& stream, const std::vector<TPendingLoad>& loads);
    // --- Tree streams ------------------------------------------------------------------------------------
    // Steps over one node chunk.
    void SkipNode(TStream& stream);
    // Whether the node's subtree, or that of any child of parent, is nested deeper than a tree
    // stream holds.
    bool NestedTooDeep(PVirtualNode node) const;
    bool ChildNestedTooDeep(PVirtualNode parent) const;

    // --- Clipboard and OLE -------------------------------------------------------------------------------
    friend class TVTDataObject;
    // The formats the tree's class renders and its ClipboardFormats allow, as the application
    // leaves them.
    virtual void GetNativeClipboardFormats(TFormatEtcArray& formats);
    virtual HRESULT RenderOLEData(const FORMATETC& formatEtcIn, STGMEDIUM& medium, bool forClipboard);
    virtual void MarkCutCopyNodes();
    // The tree of this process that rendered a data object, or nullptr.
    virtual TBaseVirtualTree* GetTreeFromDataObject(IDataObject* dataObject);

    // --- Drag and drop -----------------------------------------------------------------------------------
    friend class TVTDragManager;
    // The tree's drag manager, made on first use (OnCreateDragManager, else the tree's own).
    IVTDragManager* GetDragManager();
    // Runs the system's drag loop; dragEffect receives the effect the drop reported.
    virtual void StartOleDragDrop(DWORD allowedEffects, IDataObject* dataObject, DWORD& dragEffect);
    virtual HRESULT HandleDragEnter(DWORD keyState, POINT pt, DWORD& effect);
    virtual HRESULT HandleDragOver(TObject* source, DWORD keyState, TDragState state, POINT pt, DWORD& effect);
    virtual void HandleDragLeave();
    virtual HRESULT HandleDragDrop(IDataObject* dataObject, DWORD keyState, POINT pt, DWORD& effect);
    // The effect proposed to OnDragOver for the keys held.
    virtual DWORD SuggestDropEffect(TObject* source, TShiftState shift, POINT pt, DWORD allowedEffects);

    // --- Queries of the painting code ------------------------------------------------------------------
    virtual bool HasImage(PVirtualNode node, TVTImageKind kind, TColumnIndex column);
    // Width of a cell's content; the base tree shows no text. canvas nullptr: the tree's canvas.
    virtual int32_t GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas = nullptr);
    // Rebuilds the expand-button and tree-line images.
    virtual void PrepareBitmaps(bool needButtons, bool needLines);
    // The OLE drop target of the tree's drag manager; none while the tree has no drag manager.
    virtual IDropTarget* DropTarget();

    // --- Header geometry and small measurements ------------------------------------------------------
    virtual const TClassInfo& GetColumnClass() const;
    virtual void UpdateHeaderRect();
    // The window's non-client border as a negative pair, for inflating a rectangle inwards.
    SIZE GetBorderDimensions();
    // The horizontal shift that right-aligns the content in right-to-left layout.
    virtual int32_t ComputeRTLOffset(bool excludeScrollBar = false);
    virtual void MainColumnChanged();
    // A click on a header check box: the column's check state moves on.
    void UpdateColumnCheckState(TVirtualTreeColumn* column);
    // The margins OnBeforeCellPaint declares for a cell's content.
    virtual POINT GetCellContentMargin(PVirtualNode node, TColumnIndex column, TVTCellMarginKind kind = cmkTotal,
                                       TCanvas* canvas = nullptr);
    void StartOperation();
    void EndOperation();

    // --- Hints ------------------------------------------------------------------------------------------
    friend class TVirtualTreeHintWindow;
    // The animation the hint window uses, the system's choice resolved.
    virtual THintAnimationType GetEffectiveHintAnimation();
    // The hint messages of the application's hint system.
    void Dispatch(TMessage& message) override;
    void CMHintShowPause(TCMHintShowPause& message);
    // Decides whether a hint shows, for which cell, where, and over which rectangle it stays valid.
    void CMHintShow(TCMHintShow& message);
    bool HeaderHint(THintInfo& info, TVTHitTestResult& hit);
    bool CellHint(THintInfo& info, const TVTHitTestResult& hit);
    virtual THintWindowClass GetHintWindowClass();
    // The mouse left the control: the tree whose hint is showing forgets the hint's rectangle.
    void ForgetShowingHint();

    // --- Published properties ------------------------------------------------------------------------
    // The single option set of older form descriptions ("Options").
    void ReadOldOptions(TReader* reader);
    // Moves the tree's link from one image list to another; false when nothing changed.
    bool LinkImageList(TCustomImageList*& field, TCustomImageList* value, TChangeLink& link);
    // Whether the list serves the tree or its header in any role.
    bool UsesImageList(const TCustomImageList* list) const;
    // Repaints unless the tree is being loaded.
    void InvalidateUnlessLoading();
    // The header steps that wait until the tree has been read.
    void FinishLoadingHeader();
    // The top-level nodes whose number was read while loading.
    void CreateLoadedRootNodes();

    // --- Toggling ------------------------------------------------------------------------------------
    // One step of the expand and collapse animation; data is a TToggleAnimationData.
    bool ToggleCallback(int32_t step, int32_t stepSize, void* data);
    bool CollapseForToggle(PVirtualNode node, TToggleGeometry& geometry);
    bool ExpandForToggle(PVirtualNode node, TToggleGeometry& geometry);
    // After a toggle: the ranges, and the view kept steady around the node.
    void FinishToggle(PVirtualNode node, const TToggleGeometry& geometry);
    void UpdateToggleRanges();
    // The horizontal range: the columns' width, or without columns the widest row in view.
    void UpdateRangeX();
    // The scrolling animation of a toggle, before the heights change.
    void AnimateCollapse(PVirtualNode node, TToggleGeometry& geometry);
    void AnimateExpand(PVirtualNode node, const TToggleGeometry& geometry, RECT r1);
    void RunToggleAnimation(TToggleAnimationData& data, int32_t distance1, int32_t distance2);
    void ScrollToggleArea(TToggleAnimationData& data, const RECT& area, TToggleScrollMode mode, int32_t pixels,
                          bool firstStep);
    void Notification(TComponent* component, TOperation operation) override;

    // --- Window ----------------------------------------------------------------------------------------
    void WndProc(TMessage& message) override;
    void CreateWnd() override;
    // The tree's timers, known as running from their start to their stop, so that stopping one
    // that does not run costs no call (a structure change stops one for every node it reports).
    void StartTimer(UINT_PTR id, UINT interval);
    void StopTimer(UINT_PTR id);
    bool IsDestroying() const { return ComponentState().Contains(csDestroying); }
    bool IsLoading() const { return ComponentState().Contains(csLoading); }
    void SetUpdateState(bool updating);

    // --- Window messages --------------------------------------------------------------------------------
    void CreateParams(TCreateParams& params) override;
    // Moves the focus to a node and a column together; the column only when it allows focus.
    virtual void SetFocusedNodeAndColumn(PVirtualNode node, TColumnIndex column);
    // The form description holds the columns beyond the published properties.
    void DefineProperties(TFiler* filer) override;
    // Watches whether a handler changes the canvas font: the font's change notification goes
    // through FontChanged until it is restored. Pairs do not nest.
    virtual void RedirectFontChangeEvent(TCanvas& canvas);
    virtual void RestoreFontChangeEvent(TCanvas& canvas);
    virtual void FontChanged(TFont& font);
    bool FontChangedFlag() const { return FFontChanged; }
    void SetFontChangedFlag(bool value) { FFontChanged = value; }
    // The font hook for one scope: redirected on construction, restored however the scope ends.
    class TFontChangeWatch {
    public:
        TFontChangeWatch(TBaseVirtualTree& tree, TCanvas& canvas) : FTree(tree), FCanvas(canvas)
        {
            FTree.RedirectFontChangeEvent(FCanvas);
        }
        ~TFontChangeWatch() { FTree.RestoreFontChangeEvent(FCanvas); }
        TFontChangeWatch(const TFontChangeWatch&) = delete;
        TFontChangeWatch& operator=(const TFontChangeWatch&) = delete;

    private:
        TBaseVirtualTree& FTree;
        TCanvas& FCanvas;
    };
    // Lets callback do steps units of work within duration milliseconds, in time slices.
    using TAnimationStepHandler = std::function<bool(int32_t step, int32_t stepSize, void* data)>;
    virtual void Animate(uint32_t steps, uint32_t duration, const TAnimationStepHandler& callback, void* data);
    virtual bool CanShowDragImage() const { return FDragImageKind != diNoImage; }
    // The widest right end of the rows in the client area, the horizontal range without columns.
    virtual int32_t GetMaxRightExtent();
    // Stops the timers of the interactions (drag expand, edit, header, scroll, search) and forgets
    // the search.
    void StopInteractionTimers();

    // --- Scrolling ---------------------------------------------------------------------------------------
    virtual bool CanAutoScroll();
    virtual TVTScrollDirections DetermineScrollDirections(int32_t x, int32_t y);
    virtual void DoAutoScroll(int32_t x, int32_t y);
    virtual void DoTimerScroll();
    virtual bool UpdateSelectionRect(int32_t x, int32_t y);

    // --- Hit testing ------------------------------------------------------------------------------------
    // x from the cell's left edge, right the cell's width.
    virtual void DetermineHitPositionLTR(TVTHitTestResult& hitInfo, int32_t x, int32_t right, TAlignment alignment);
    virtual void DetermineHitPositionRTL(TVTHitTestResult& hitInfo, int32_t x, int32_t right, TAlignment alignment);
    virtual void HandleHotTrack(int32_t x, int32_t y);

    // --- Mouse and keyboard -----------------------------------------------------------------------------
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    virtual void HandleMouseDown(TMessage& message, TVTHitTestResult& hitInfo);
    virtual void HandleMouseUp(TMessage& message, TVTHitTestResult& hitInfo);
    virtual void HandleMouseDblClick(TMessage& message, TVTHitTestResult& hitInfo);
    // threshold below 0: the system's drag threshold.
    void BeginDrag(bool immediate, int32_t threshold = -1) override;
    virtual void DoDragging(POINT p);
    // Timer 1: the node under a drag expands.
    virtual void DoDragExpand();
    // Runs one search step for a character; 0 only restarts the search time-out.
    virtual void HandleIncrementalSearch(WORD charCode);

    // The classes the tree makes its header and options of, as the functions that make one. C++
    // builds from the base class up: a class that answers its own makes the objects anew in its
    // constructor with MakeClassObjects.
    using THeaderClass = std::unique_ptr<TVTHeader> (*)(TBaseVirtualTree* owner);
    using TOptionsClass = std::unique_ptr<TCustomVirtualTreeOptions> (*)(TBaseVirtualTree* owner);
    virtual THeaderClass GetHeaderClass();
    virtual TOptionsClass GetOptionsClass();
    template <class T>
    static std::unique_ptr<TVTHeader> MakeHeader(TBaseVirtualTree* owner)
    {
        return std::make_unique<T>(owner);
    }
    template <class T>
    static std::unique_ptr<TCustomVirtualTreeOptions> MakeOptions(TBaseVirtualTree* owner)
    {
        return std::make_unique<T>(owner);
    }
    void MakeClassObjects();

    // --- Painting --------------------------------------------------------------------------------------
    // Paints UpdateRect of the window; the header is painted with the non-client area.
    void Paint() override;
    // The column painted after paintInfo.Column, InvalidColumn after the last.
    virtual TColumnIndex GetNextPaintColumn(TVTCellPaintInfo& paintInfo);
    // Column colour, OnBeforeCellPaint, selection, hot background and focus rectangle of a cell.
    virtual void PrepareCell(TVTCellPaintInfo& paintInfo, int32_t windowOrgX, int32_t maxWidth);
    virtual void PaintTreeLines(const TVTCellPaintInfo& paintInfo, int32_t vAlign, int32_t indentSize,
                                const TLineImage& lineImage);
    virtual void PaintExpandButton(TCanvas& canvas, PVirtualNode node, TColumnIndex column, const RECT& cellRect,
                                   int32_t buttonX, int32_t buttonY, TBiDiMode bidiMode);
    virtual void PaintCheckImage(const TVTCellPaintInfo& paintInfo);
    virtual void PaintNodeImage(TVTCellPaintInfo& paintInfo, TVTCellImageSlot slot, bool doOverlay);
    virtual void PaintSelectionRectangle(TCanvas& canvas, int32_t windowOrgX, const RECT& selectionRect,
                                         const RECT& targetRect);
    // The content of a cell; the base tree has none.
    virtual void PaintNodeContent(TVTCellPaintInfo& paintInfo);
    // The bar above or below the drop target's row while something is dragged over its edge.
    virtual void PaintDropMark(TCanvas& canvas, PVirtualNode node, const RECT& r);
    // One-pixel lines with the dotted brush in the canvas font colour; ends inclusive.
    void DrawDottedHorizontalLine(const TVTCellPaintInfo& paintInfo, int32_t left, int32_t right, int32_t top);
    void DrawDottedVerticalLine(const TVTCellPaintInfo& paintInfo, int32_t top, int32_t bottom, int32_t left);
    // The tree line pieces of a node's row; answers how many of its ancestors are selected.
    int32_t DetermineLineImageAndSelectLevel(PVirtualNode node, TLineImage& lineImage);
    void QueryImageIndex(TVTCellPaintInfo& paintInfo, TVTImageKind kind, TVTCellImageSlot slot,
                         TCustomImageList* defaultImages);
    // The background picture drawn into r of target as if target's origin lay at offset.
    void DrawStaticBackground(TBitmap& source, TCanvas& target, POINT offset, const RECT& r);
    void DrawTiledBackground(TBitmap& source, TCanvas& target, POINT offset, const RECT& r);
    // Windows 6.0 or later, visual styles in use and the explorer look asked for.
    bool ExplorerThemeActive() const;
    // Whether selections show in their focused colours.
    bool FocusedOrPopup();
    struct TSelectionColors {
        TColor Fill;
        TColor Border;
    };
    // The selection's colours: the focused ones when FocusedOrPopup.
    TSelectionColors SelectionColors();
    TBitmap& PlusBitmap() { return FPlusBM; }
    TBitmap& MinusBitmap() { return FMinusBM; }

    // --- Wheel panning -----------------------------------------------------------------------------------
    // Position in client coordinates: the anchor, where the panning window is shown.
    virtual void StartWheelPanning(POINT position);
    // Safe at any time: does nothing unless panning runs.
    virtual void StopWheelPanning();
    // The cursor for the direction the view moves with the mouse at (x, y).
    virtual void UpdatePanningCursor(int32_t x, int32_t y);
    // The panning window's window procedure.
    virtual void PaintPanningWindow(TMessage& m);

    // --- In-place editing ------------------------------------------------------------------------------
    // Allowed by the options, then decided by OnEditing.
    virtual bool CanEdit(PVirtualNode node, TColumnIndex column);
    // Opens the editor for the focused node and the edit column.
    virtual void StartEditing();
    // Moves the running editor onto its cell.
    virtual void UpdateEditBounds();

    // --- Frame, scaling and the system's look ----------------------------------------------------------
    // Bevels and the border band inside the window's own frame.
    virtual void PaintNonClientBorder(HDC dc);
    // The header and the border on a window context limited to the region of a WM_NCPAINT.
    void PaintNonClientParts(const TMessage& m);
    // With toAutoChangeScale the default row height and the header follow the scale too.
    void ChangeScale(int32_t m, int32_t d) override;
    void CMCtl3DChanged(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMSysColorChange(TMessage& m);

    // --- Drag image and the end of a drag ----------------------------------------------------------------
    friend class TVTDragImage;
    // Repaints treeRect (client coordinates) of this tree while tree's drag image floats over it.
    virtual void UpdateWindowAndDragImage(TBaseVirtualTree* tree, RECT treeRect, bool updateNCArea,
                                          bool reshowDragImage);
    // Clips canvas to r (logical coordinates), within visibleRegion when one is given.
    void ClipCanvas(TCanvas& canvas, RECT r, HRGN visibleRegion = nullptr);
    // Leaves the drag states and lets the button that started the drag go up.
    virtual void HandleDragFinished();
    void DoStartDrag(TDragObject*& dragObject) override;
    void DoEndDrag(TObject* target, int32_t x, int32_t y) override;
    void DragCanceled() override;

private:
    // --- Drag and drop ---------------------------------------------------------------------------------
    TShiftState DragShiftState(DWORD keyState) const;
    // After a move to another place: the dragged nodes go, except those the drop moved or deleted.
    void DeleteDraggedNodes();
    // A dragged node that is moved or deleted while the drag runs is no longer the drag's to delete.
    void ForgetDraggedNode(PVirtualNode node);
    // Nor is one that a node is linked into while the drag runs (a copy that the drop inserted there,
    // say): deleted as moved, it would take that node along.
    void KeepDraggedNodesHolding(PVirtualNode node);
    // The drag's nodes, leaving it none.
    TNodeArray TakeDragSelection();
    bool IsDragged(PVirtualNode node);
    TDropMode DropModeAt(const TVTHitTestResult& hitInfo, POINT clientPoint, bool onContent);
    // Scrolls towards the edge the point is near; true when the view moved.
    bool DragScroll(POINT pt, TVTScrollUpdateFlags updates, int32_t& deltaX, int32_t& deltaY);
    static TFormatArray DataObjectFormats(IDataObject* dataObject);
    bool PutOnClipboard();
    void ReleaseClipboard();
    // Nodes that a transfer keeps across its event handlers: a node that a handler frees meanwhile
    // (alone or with a node above it) turns nil in the list; when a handler frees the whole tree,
    // every node does and the list tells that its tree is gone.
    class THeldNodes {
    public:
        THeldNodes(TBaseVirtualTree& tree, TNodeArray nodes);
        ~THeldNodes();
        THeldNodes(const THeldNodes&) = delete;
        THeldNodes& operator=(const THeldNodes&) = delete;
        TNodeArray Nodes;
        bool TreeGone() const { return !FTree; }

    private:
        friend class TBaseVirtualTree;
        // Turns the node's entries nil. A list of several is looked up through an index of where
        // each node stands, so that freeing many of its nodes costs linear time; such a list is
        // only appended to, while a list of one may have its entry rewritten (a target that moves on).
        void Forget(PVirtualNode node);
        TBaseVirtualTree* FTree;
        std::unordered_multimap<PVirtualNode, size_t> FIndex;
        size_t FIndexed = 0;   // entries FIndex covers, from the front
    };
    void ForgetHeldNode(PVirtualNode node);
    // The tree goes: the transfers that hold its nodes learn it.
    void ReleaseHeldNodes();
    // Both: true when any node arrived. The target is held: they stop where a handler freed it.
    bool MoveCutNodes(TBaseVirtualTree& source, const TNodeArray& nodes, PVirtualNode& targetNode,
                      TVTNodeAttachMode mode);
    bool InsertFromDataObject(IDataObject* dataObject, TChangeReason reason, PVirtualNode& targetNode,
                              TVTNodeAttachMode mode);
    // The nodes that a move from another tree brings in node chunks, each made and linked at the
    // target, into arrived: all of them, or none when reading one fails or a handler frees the
    // target. False when none arrived.
    bool ReadMovedNodes(TStream& stream, const THeldNodes& target, THeldNodes& arrived, TVTNodeAttachMode mode);
    // The children-only move within this tree.
    void MoveChildren(PVirtualNode source, const THeldNodes& target, TVTNodeAttachMode mode);

    friend class TCustomVirtualTreeOptions;
    friend class TVTColors;
    friend class TWorkerThread;
    friend class TVTHeader;
    friend class TVirtualTreeColumns;
    friend class TVirtualTreeColumn;
    friend TBaseVirtualTree* OwnerTreeOfNode(PVirtualNode node);

    void InitRootNode(uint32_t oldSize = 0);
    void FreeNodeBlock(PVirtualNode node);
    void DeleteChildrenOf(PVirtualNode node, bool resetHasChildren);
    void ChangeStates(uint32_t enter, uint32_t leave);
    void ApplyShowHiddenNodes();
    PVirtualNode MergeSortSiblings(PVirtualNode& head, uint32_t count, TColumnIndex column, TSortDirection direction);
    uint32_t NodeBlockSize() const;
    // The blocks of this tree's nodes; the first use fixes NodeDataSize when it is not known yet.
    TNodeAllocator& NodeAllocator();
    // The walks behind the navigation functions; with init they initialise what they step on.
    void Prepare(PVirtualNode node, bool init);
    void PrepareChildren(PVirtualNode node, bool init);
    bool IsShown(PVirtualNode node, bool includeFiltered) const;
    bool IsOpen(PVirtualNode node, bool includeFiltered) const;
    PVirtualNode OutermostHidden(PVirtualNode node) const;
    // The node that follows the subtree of node in tree order, or nullptr at the end of the tree.
    PVirtualNode NextAfterSubtree(PVirtualNode node) const;
    // The nodes in state in tree order; with trimOverlapped none lies inside another one's subtree.
    TNodeArray SortedNodesIn(TVirtualNodeState state, bool trimOverlapped, size_t expected);
    PVirtualNode VisibleSibling(PVirtualNode node, bool forward, bool includeFiltered, bool init);
    PVirtualNode VisibleChild(PVirtualNode node, bool first, bool includeFiltered, bool init);
    PVirtualNode NextVisible(PVirtualNode node, bool considerChildrenAbove, bool init);
    PVirtualNode PreviousVisible(PVirtualNode node, bool considerChildrenAbove, bool init);
    PVirtualNode FirstVisible(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered, bool init);
    PVirtualNode LastVisible(PVirtualNode node, bool considerChildrenAbove, bool includeFiltered, bool init);
    PVirtualNode NextNode(PVirtualNode node, bool considerChildrenAbove, bool init);
    PVirtualNode PreviousNode(PVirtualNode node, bool considerChildrenAbove, bool init);
    PVirtualNode FirstNode(bool considerChildrenAbove, bool init);
    PVirtualNode LastNode(PVirtualNode node, bool considerChildrenAbove, bool init);
    bool ChildrenAbove(bool considerChildrenAbove) const;
    TBaseVirtualTree* Mutable() const { return const_cast<TBaseVirtualTree*>(this); }
    void SetVisibleCount(int64_t delta) { FVisibleCount = static_cast<uint32_t>(FVisibleCount + delta); }
    TColumnIndex ValidFocusColumn() const;

    // --- Painting --------------------------------------------------------------------------------------
    struct TPaintCycle;
    void PaintRows(TPaintCycle& cycle);
    void PaintCells(TPaintCycle& cycle);
    void PaintCell(TPaintCycle& cycle, bool isMainColumn);
    void PlaceCellImages(TPaintCycle& cycle, bool isMainColumn);
    void PaintGridLines(TPaintCycle& cycle, bool isMainColumn);
    void EraseRow(TPaintCycle& cycle, RECT r);
    void PaintEmptyArea(TPaintCycle& cycle);
    void PaintSelection(TVTCellPaintInfo& paintInfo, const RECT& innerRect, const RECT& fullRow,
                        const TVTTheme& theme, int32_t windowOrgX, int32_t maxWidth);
    void BlendRect(TCanvas& canvas, RECT r, int32_t windowOrgX, int32_t maxWidth);
    void PrepareButtonBitmaps();
    void PrepareDottedBrush();

    // --- Window messages --------------------------------------------------------------------------------
    bool HandleTreeMessage(TMessage& m);
    // Decides the themed look anew, as every window creation does.
    void ApplyWindowTheme();
    void WMSize(TMessage& m);
    void WMSetFocus(TMessage& m);
    void WMKillFocus(TMessage& m);
    void WMCancelMode(TMessage& m);
    void WMTimer(TMessage& m);
    void WMContextMenu(TMessage& m);
    void WMNCCalcSize(TMessage& m);
    void WMNCHitTest(TMessage& m);
    void WMPaint(TMessage& m);
    void WMPrintClient(TMessage& m);
    void WMPrint(TMessage& m);
    // The frame, then the header in the non-client area above the rows.
    void WMNCPaint(TMessage& m);
    void WMNCDestroy(TMessage& m);
    void WMThemeChanged(TMessage& m);
    void TVMGetItem(TMessage& m);
    void TVMGetItemRect(TMessage& m);
    void TVMGetNextItem(TMessage& m);
    void CMColorChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMBiDiModeChanged(TMessage& m);
    // The class library's own drag over the tree: the OLE drop target's work for its messages.
    void CMDrag(TMessage& m);
    void Inherited(TMessage& m) { TCustomControl::WndProc(m); }

    // --- Scrolling ---------------------------------------------------------------------------------------
    void WMHScroll(TMessage& m);
    void WMVScroll(TMessage& m);
    void WMMouseWheel(TMessage& m);
    int32_t ThumbTrackPos(int32_t bar);
    // Moves the pixels on screen by a change of the offsets instead of repainting them.
    void ScrollClientArea(int32_t deltaX, int32_t deltaY, const RECT* clipRect);
    // The header and the scroll bars after the offsets changed.
    void UpdateAfterScroll(int32_t deltaX, int32_t deltaY, TVTScrollUpdateFlags options);

    // --- Hit testing ------------------------------------------------------------------------------------
    void CMMouseLeave(TMessage& m);
    void WMSetCursor(TMessage& m);
    // The row whose height a press at an edge changes, or nullptr.
    PVirtualNode EdgeRow(const TVTHitTestResult& hitInfo);
    int32_t ButtonWidth() const;
    // The indentation of a node's cell in the main column.
    int32_t MainIndentWidth(PVirtualNode node) const;
    bool HasCheckBox(PVirtualNode node) const;

    // --- Mouse and keyboard -----------------------------------------------------------------------------
    void WMButtonDown(TMessage& m);
    void WMButtonUp(TMessage& m);
    void WMButtonDblClk(TMessage& m);
    // Shows a check box pressed until the release completes the click; false when refused.
    bool PressCheckBox(PVirtualNode node, bool byKey);
    static TCheckState PressedCheckState(TCheckState state);
    static TCheckState ReleasedCheckState(TCheckState state);
    void StartDrawSelection(int32_t x, int32_t y);
    void TrackNodeHeight(int32_t y);
    void WMKeyDown(TMessage& m);
    void WMKeyUp(TMessage& m);
    void WMChar(TMessage& m);
    void NavigationKey(WORD key, TShiftState shift);
    void CommandKey(WORD key, TShiftState shift, LPARAM keyData);
    void HomeEndKey(bool last, TShiftState shift);
    void PageWalk(bool down);
    void ColumnPaging(bool right);
    void TabKey(bool backward);
    void LeftRightKey(bool left, TShiftState shift, bool extend, bool& toggleRange);
    void UpDownKey(bool up, bool extend, PVirtualNode oldFocus);
    void AbandonKeyCheck();
    void ShowFocusedPopup();
    // F1: the help of the focused node, its ancestors, the tree or its parents.
    void ShowHelp();
    // The walker of the incremental search's mode; nullptr starts at the first (last) node.
    PVirtualNode SearchWalk(PVirtualNode node, bool forward);
    void SearchStep(wchar_t newChar);

    // --- Accessibility ---------------------------------------------------------------------------------
    void WMGetObject(TMessage& m);
    // Announces the events for the tree's client area, once assistive software holds its object.
    void NotifyAccessibility(std::initializer_list<DWORD> events);
    void ReleaseAccessibility();

    // The panning window's procedure: hands every message to the tree kept with the window.
    static LRESULT CALLBACK PanningWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    // The editor's keys and focus loss end or cancel the edit.
    friend class TVTEdit;
    // The double click's own actions (column, row height, check box, toggle); true when one acted,
    // which leaves no edit to start.
    bool DblClickActs(TMessage& m, TVTHitTestResult& hitInfo);

    // --- Fields ----------------------------------------------------------------------------------------
    // Released after every field below.
    TComPtr<IVTDragManager> FDragManager;

protected:
    // --- Fields ----------------------------------------------------------------------------------------
    TVTHintData FHintData;
    TBorderStyle FBorderStyle = bsSingle;
    std::unique_ptr<TVTHeader> FHeader;
    PVirtualNode FRoot = nullptr;
    uint32_t FDefaultNodeHeight = 18;
    uint32_t FIndent = 18;
    std::unique_ptr<TCustomVirtualTreeOptions> FOptions;
    uint32_t FUpdateCount = 0;
    int32_t FNodeDataSize = -1;
    // The tree's states; the cache worker reads them, only the window thread writes them.
    std::atomic<uint64_t> FStates{0};
    PVirtualNode FFocusedNode = nullptr;
    TColumnIndex FEditColumn = 0;
    TColumnIndex FFocusedColumn = NoColumn;
    TVTScrollDirections FScrollDirections;
    TChangeReason FLastStructureChangeReason = crIgnore;
    PVirtualNode FLastStructureChangeNode = nullptr;
    PVirtualNode FLastChangedNode = nullptr;
    PVirtualNode FCurrentHotNode = nullptr;
    TColumnIndex FCurrentHotColumn = 0;
    bool FHotNodeButtonHit = false;
    RECT FLastSelRect{};
    RECT FNewSelRect{};
    TCursor FHotCursor = crDefault;
    THintAnimationType FHintAnimation = hatSystemDefault;
    TVTHintMode FHintMode = hmDefault;
    uint32_t FChangeDelay = 0;
    uint32_t FRunningTimers = 0;   // a bit per timer identifier
    uint32_t FEditDelay = 1000;
    TCache FPositionCache;
    uint32_t FVisibleCount = 0;
    TNodeArray FSelection;
    int32_t FSelectionCount = 0;
    bool FSelectionLocked = false;
    PVirtualNode FRangeAnchor = nullptr;
    PVirtualNode FCheckNode = nullptr;
    TCheckState FPendingCheckState = csUncheckedNormal;
    uint32_t FCheckPropagationCount = 0;
    int32_t FLastSelectionLevel = -1;
    TShiftState FDrawSelShiftState;
    PVTEditLink FEditLink;
    TNodeArray FTempNodeCache;
    uint32_t FTempNodeCount = 0;
    TPicture FBackground;
    int32_t FMargin = 4;
    int32_t FTextMargin = 4;
    int32_t FBackgroundOffsetX = 0;
    int32_t FBackgroundOffsetY = 0;
    uint32_t FAnimationDuration = 200;
    bool FWantTabs = false;
    TVTNodeAlignment FNodeAlignment = naProportional;
    RECT FHeaderRect{};
    RECT FLastHintRect{};
    RECT FUpdateRect{};
    TBitmap FPlusBM, FHotPlusBM, FMinusBM, FHotMinusBM;
    TBitmap FRowBitmap;   // the paint cycle's, kept between paints (VTPaint.cpp)
    TCustomImageList* FImages = nullptr;
    TCustomImageList* FStateImages = nullptr;
    TCustomImageList* FCustomCheckImages = nullptr;
    TCheckImageKind FCheckImageKind = ckSystemDefault;
    TCustomImageList* FCheckImages = nullptr;
    TChangeLink FImageChangeLink, FStateChangeLink, FCustomCheckChangeLink;
    TVTButtonStyle FButtonStyle = bsRectangle;
    TVTButtonFillMode FButtonFillMode = fmTreeColor;
    TVTLineStyle FLineStyle = lsDotted;
    TVTLineMode FLineMode = lmNormal;
    uint32_t FSelectionCurveRadius = 0;
    uint8_t FSelectionBlendFactor = 128;
    TVTDrawSelectionMode FDrawSelectionMode = smDottedRectangle;
    TAlignment FAlignment = taLeftJustify;
    TVTDragImageKind FDragImageKind = diComplete;
    TDragOperations FDragOperations{doCopy, doMove};
    int32_t FDragThreshold = 0;
    TNodeArray FDragSelection;   // the nodes of the running OLE drag, in tree order
    std::unordered_set<PVirtualNode> FDragIndex;   // its nodes, once looked up; empty with it
    std::vector<THeldNodes*> FHeldNodes;
    int32_t FReadDepth = 0;      // node chunks being read inside each other
    std::vector<TPendingLoad>* FPendingLoads = nullptr;   // user chunks of the node chunk being read
    int32_t FWriteDepth = 0;     // node chunks being written inside each other
    PVirtualNode FDropTargetNode = nullptr;
    TDropMode FLastDropMode = dmNowhere;
    // The drop target and effect of the class library's drag at its last message, for its drop.
    PVirtualNode FVCLDropTargetNode = nullptr;
    DWORD FVCLDragEffect = DROPEFFECT_NONE;
    TVTDragType FDragType = dtOLE;
    int32_t FDragWidth = 200;
    int32_t FDragHeight = 350;
    std::unique_ptr<TClipboardFormats> FClipboardFormats;
    std::unique_ptr<TScrollBarOptions> FScrollBarOptions;
    TAutoScrollInterval FAutoScrollInterval = 1;
    uint32_t FAutoScrollDelay = 1000;
    uint32_t FAutoExpandDelay = 1000;
    int32_t FOffsetX = 0;
    int32_t FOffsetY = 0;
    int32_t FEffectiveOffsetX = 0;
    int32_t FRangeX = 0;
    int32_t FRangeY = 0;
    uint32_t FBottomSpace = 0;
    TVTNodeAttachMode FDefaultPasteMode = amAddChildLast;
    TNodeArray FSingletonNodeArray;
    TVTIncrementalSearch FIncrementalSearch = isNone;
    uint32_t FSearchTimeout = 1000;
    std::wstring FSearchBuffer;
    PVirtualNode FLastSearchNode = nullptr;
    TVTSearchDirection FSearchDirection = sdForward;
    TVTSearchStart FSearchStart = ssFocusedNode;
    uint32_t FTotalInternalDataSize = 0;
    POINT FLastClickPos{};
    std::string FAccessibleName;
    uint32_t FOperationCount = 0;
    bool FOperationCanceled = false;
    // Row-height tracking: the row, its column and the top-left corner of the row when it began.
    PVirtualNode FHeightTrackNode = nullptr;
    TColumnIndex FHeightTrackColumn = NoColumn;
    POINT FHeightTrackPoint{};
    // When the auto-scroll delay began; 0 while it has not.
    DWORD FScrollStartTime = 0;
    // The font hook: the notification the canvas font had before, and whether it fired meanwhile.
    std::function<void()> FSavedFontChange;
    bool FFontHooked = false;
    bool FFontChanged = false;

    // --- Painting --------------------------------------------------------------------------------------
    std::unique_ptr<TVTColors> FColors = std::make_unique<TVTColors>(this);
    TGdiHandle<HBRUSH> FDottedBrush;

    // --- Drag image ------------------------------------------------------------------------------------
    std::unique_ptr<TVTDragImage> FDragImage;

    // --- Wheel panning: the anchor's window and picture and the cursor shown; empty while idle ---------
    HWND FPanningWindow = nullptr;
    std::unique_ptr<TBitmap> FPanningImage;
    HCURSOR FPanningCursor = nullptr;

private:
    // Node blocks of this tree; all nodes share one block size.
    std::unique_ptr<TNodeAllocator> FNodeAllocator;
    // The window the cache worker reports to; nullptr while there is none.
    std::atomic<HWND> FWorkerWindow{nullptr};

    // --- Accessibility ---------------------------------------------------------------------------------
    TAccessiblePtr FAccessible;
    TAccessiblePtr FAccessibleItem;
};

// BeginUpdate for a scope: EndUpdate follows however the scope is left.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TBaseVirtualTree& tree) : FTree(tree) { FTree.BeginUpdate(); }
    ~TUpdateBracket() { FTree.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TBaseVirtualTree& FTree;
};

