// Basic types of the tree-grid control: the node record and its states, the tree's state set, the
// option enumerations and the small enumerations that operations and events share.
#pragma once

#include "Controls.h"
#include "Sets.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Defines the vocabulary the tree works with: the node record, the states of a node and of the
// tree, and the option sets with their defaults. Nodes form a hierarchy by plain pointers, with
// running totals kept in each record beside the links, so code that changes a link has to keep
// counts, indexes and heights in step. A node's states sit in one atomic word that the window
// thread writes and the cache worker may read. Options and tree states are scoped enumerations
// collected in sets, and their names are also brought into the enclosing scope, so no two
// enumerations here may share an enumerator name.
class TBaseVirtualTree;

// Index of a column in the column collection; the display order is kept apart.
using TColumnIndex = int32_t;
// Milliseconds between two steps of automatic scrolling.
using TAutoScrollInterval = uint32_t;
// Both special values are negative, so they cannot collide with an index counted from zero. They
// are also different from each other: code that tests for only one of them lets the other through
// as if it were a column.
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

// --- Nodes -----------------------------------------------------------------------------------------

enum class TVirtualNodeState : uint8_t {
    // The position of a name is its bit number in the node's state word, and these sixteen names
    // fill all 16 bits. A seventeenth would get the mask 1 << 16, which the cast to 16 bits turns
    // into 0, so it could be neither set nor found.
    vsInitialized, vsChecking, vsCutOrCopy, vsDisabled, vsDeleting, vsExpanded, vsHasChildren, vsVisible,
    vsSelected, vsOnFreeNodeCallRequired, vsAllChildrenHidden, vsClearing, vsMultiline, vsHeightMeasured,
    vsToggling, vsFiltered
};
using enum TVirtualNodeState;
using TVirtualNodeStateSet = TSet<TVirtualNodeState>;

// The 16-bit state word of a node. The cache worker reads it while the window thread changes
// other bits of it (selection, initialisation), so every access is atomic. Only the window thread
// writes, so a write is a plain load and store, never a locked instruction.
class TVirtualNodeStates {
public:
    // Relaxed order makes the read whole but orders nothing else. A worker that sees a bit set
    // cannot conclude that other fields of the node, written before that bit, are visible to it as
    // well.
    uint16_t Bits() const { return FBits.load(std::memory_order_relaxed); }
    // Returns a snapshot. To judge several states together, take one snapshot and test that:
    // separate Contains calls each load the word again and can fall on both sides of a write.
    TVirtualNodeStateSet Get() const { return TVirtualNodeStateSet::FromBits(Bits()); }
    bool Contains(TVirtualNodeState s) const { return (Bits() & Mask(s)) != 0; }
    // True when at least one of the states is set, not only when all are. An empty set gives
    // false.
    bool ContainsAny(TVirtualNodeStateSet s) const { return (Bits() & s.Bits()) != 0; }

    // The load and the store are two steps. A second writing thread could store between them and
    // have its change overwritten, which is why writes belong to the window thread alone.
    void Include(TVirtualNodeState s) { Store(Bits() | Mask(s)); }
    // Clears one bit and keeps the rest: with vsInitialized, vsExpanded and vsVisible set the word
    // is 0x00A1, and excluding vsExpanded (0x0020) leaves 0x0081.
    void Exclude(TVirtualNodeState s) { Store(Bits() & ~Mask(s)); }
    // The whole group goes in with one store, so a reader on another thread sees either none of
    // this change or all of it. Including the states one by one would expose the steps between.
    void Include(TVirtualNodeStateSet s) { Store(Bits() | s.Bits()); }
    void Exclude(TVirtualNodeStateSet s) { Store(Bits() & ~s.Bits()); }
    // Replaces the entire word. A state that is missing from the set is cleared, vsInitialized and
    // vsSelected included, so use Include or Exclude to change only some of them.
    void Assign(TVirtualNodeStateSet s) { Store(s.Bits()); }
    void SetTo(TVirtualNodeState s, bool on) { on ? Include(s) : Exclude(s); }

private:
    // Bit n stands for the enumerator with ordinal n, the layout that the set's own bits must
    // share for the set overloads above to work: vsSelected has ordinal 8 and gives 0x0100.
    static constexpr uint16_t Mask(TVirtualNodeState s) { return static_cast<uint16_t>(1u << static_cast<unsigned>(s)); }
    // The parameter is wider than the word because the complements and set bits passed in can be
    // wider; the cast keeps the low 16 bits, where all node states lie.
    void Store(uint64_t bits) { FBits.store(static_cast<uint16_t>(bits), std::memory_order_relaxed); }

    // In a node this starts as zero because the record's memory is zero-filled, which reads as the
    // empty set.
    std::atomic<uint16_t> FBits;
};
// The word must take exactly the two bytes after NodeHeight. A larger or more strictly aligned
// atomic would move every later field of the record.
static_assert(sizeof(TVirtualNodeStates) == 2 && alignof(TVirtualNodeStates) == 2);
// Rules out an atomic that falls back on a lock, which could make the window thread and the cache
// worker wait for each other on a state test.
static_assert(std::atomic<uint16_t>::is_always_lock_free);

enum class TCheckState : uint8_t {
    // Each pressed state directly follows its normal one, so normal states are even and pressed
    // ones odd: csMixedNormal is 4 and csMixedPressed 5. A zero-filled node starts as
    // csUncheckedNormal.
    csUncheckedNormal, csUncheckedPressed, csCheckedNormal, csCheckedPressed, csMixedNormal, csMixedPressed
};
using enum TCheckState;
// Zero is ctNone, so a new zero-filled node has no check type until one is assigned. The one-byte
// base type matters here and in TCheckState, because each fills a single byte of the node record.
enum class TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton, ctButton };
using enum TCheckType;

// One node. Its heap block holds the record, then the tree's internal data area, then the user
// data area. The record is allocated zero-filled and never constructed or copied as an object.
struct TVirtualNode {
    uint32_t Index;              // position among the siblings
    // Has to agree with the sibling chain. SaveToStream writes the root's value as the count and
    // then walks the chain, so a difference would produce a stream whose count does not match its
    // nodes.
    uint32_t ChildCount;         // children linked below
    uint16_t NodeHeight;         // height of the node's own row
    TVirtualNodeStates States;
    uint8_t Align;               // vertical place of lines, button and images in the row
    TCheckState CheckState;
    TCheckType CheckType;
    // Fills the fourth byte after Align, CheckState and CheckType, so that TotalCount begins at
    // offset 16 without hidden padding.
    uint8_t Dummy;
    // A leaf has 1. A node whose two children have totals of 1 and 3 has 1 + 1 + 3 = 5. Linking or
    // unlinking a subtree therefore changes the total of every ancestor, not just the parent.
    uint32_t TotalCount;         // nodes in the subtree, this one included
    // With rows of 18, an expanded node with two visible leaves has 18 + 18 + 18 = 54, and the
    // same node collapsed has 18. Expanding, hiding or resizing a node can thus change the value
    // in its ancestors.
    uint32_t TotalHeight;        // own row, plus the visible children's totals when expanded
    // A walk upwards must stop at the hidden root, by asking IsRootNode. One step further would
    // treat the tree object as a node record.
    TVirtualNode* Parent;        // for the hidden root: the tree object
    TVirtualNode* PrevSibling;
    // Null at the last sibling, which ends loops such as the one in SaveToStream. The hidden root
    // points to itself instead, so a sibling walk started there would never end.
    TVirtualNode* NextSibling;
    TVirtualNode* FirstChild;
    TVirtualNode* LastChild;
};
using PVirtualNode = TVirtualNode*;
using TNodeArray = std::vector<PVirtualNode>;

// Only the hidden root is its own sibling; a node in any tree can be asked.
inline bool IsRootNode(PVirtualNode node) { return node->NextSibling == node; }

// Six 4-byte units come before Parent, 24 bytes, and then five pointers: 24 + 5 * 4 = 44.
static_assert(sizeof(void*) != 4 || sizeof(TVirtualNode) == 44, "the node record takes 44 bytes in the 32-bit build");
// The same 24 bytes and five wider pointers: 24 + 5 * 8 = 64.
static_assert(sizeof(void*) != 8 || sizeof(TVirtualNode) == 64, "the node record takes 64 bytes in the 64-bit build");
// The data areas follow the record directly in its block. A size that is a multiple of the pointer
// alignment lets the first of them begin at an address fit for pointers, with no gap to add.
static_assert(offsetof(TVirtualNode, Parent) == 24 && sizeof(TVirtualNode) % alignof(void*) == 0);

// These ordinals do not match those of TVirtualNodeState, so translate by name and never by cast:
// ivsSelected is 4, which as a node state would be vsDeleting.
enum class TVirtualNodeInitState { ivsDisabled, ivsExpanded, ivsHasChildren, ivsMultiline, ivsSelected };
using enum TVirtualNodeInitState;
using TVirtualNodeInitStates = TSet<TVirtualNodeInitState>;

// Where a node goes relative to a target node.
enum class TVTNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
using enum TVTNodeAttachMode;

// --- The tree's states -----------------------------------------------------------------------------

enum class TVirtualTreeState : uint8_t {
    // There are 55 states, more than 32 bits can hold. A mask built by hand needs a 64-bit one to
    // shift: tsUpdating, for example, has ordinal 44.
    tsCancelHintAnimation, tsChangePending, tsCheckPropagation, tsCollapsing, tsToggleFocusedSelection,
    tsClearPending, tsClipboardFlushing, tsCopyPending, tsCutPending, tsDrawSelPending, tsDrawSelecting,
    tsEditing, tsEditPending, tsExpanding, tsNodeHeightTracking, tsNodeHeightTrackPending, tsHint,
    tsInAnimation, tsIncrementalSearching, tsIncrementalSearchPending, tsIterating, tsKeyCheckPending,
    tsLeftButtonDown, tsLeftDblClick, tsMouseCheckPending, tsMiddleButtonDown, tsMiddleDblClick, tsNeedScale,
    tsNeedRootCountUpdate, tsOLEDragging, tsOLEDragPending, tsPainting, tsRightButtonDown, tsRightDblClick,
    tsPopupMenuShown, tsScrolling, tsScrollPending, tsSizing, tsStopValidation, tsStructureChangePending,
    tsSynchMode, tsThumbTracking, tsToggling, tsUpdateHiddenChildrenNeeded, tsUpdating, tsUseCache,
    tsUserDragObject, tsUseThemes, tsValidating, tsValidationNeeded, tsVCLDragging, tsVCLDragPending,
    tsWheelPanning, tsWheelScrolling, tsWindowCreating
};
using enum TVirtualTreeState;
using TVirtualTreeStates = TSet<TVirtualTreeState>;
// The product of two sets is their intersection, so one common state is enough. If either set is
// empty the result is false.
inline bool ContainsAny(TVirtualTreeStates states, TVirtualTreeStates any) { return !(states * any).Empty(); }

// --- Option sets -----------------------------------------------------------------------------------

enum class TVTPaintOption {
    toHideFocusRect, toHideSelection, toHotTrack, toPopupMode, toShowBackground, toShowButtons, toShowDropmark,
    toShowHorzGridLines, toShowRoot, toShowTreeLines, toShowVertGridLines, toThemeAware, toUseBlendedImages,
    toGhostedIfUnfocused, toFullVertGridLines, toAlwaysHideSelection, toUseBlendedSelection, toStaticBackground,
    toChildrenAbove, toFixedIndent, toUseExplorerTheme, toHideTreeLinesIfThemed, toShowHiddenNodes
};
using enum TVTPaintOption;
using TVTPaintOptions = TSet<TVTPaintOption>;

enum class TVTAnimationOption { toAnimatedToggle, toAdvancedAnimatedToggle };
using enum TVTAnimationOption;
using TVTAnimationOptions = TSet<TVTAnimationOption>;

enum class TVTAutoOption {
    toAutoDropExpand, toAutoExpand, toAutoScroll, toAutoScrollOnExpand, toAutoSort, toAutoSpanColumns,
    toAutoTristateTracking, toAutoHideButtons, toAutoDeleteMovedNodes, toDisableAutoscrollOnFocus,
    toAutoChangeScale, toAutoFreeOnCollapse, toDisableAutoscrollOnEdit, toAutoBidiColumnOrdering
};
using enum TVTAutoOption;
using TVTAutoOptions = TSet<TVTAutoOption>;

enum class TVTSelectionOption {
    toDisableDrawSelection, toExtendedFocus, toFullRowSelect, toLevelSelectConstraint, toMiddleClickSelect,
    toMultiSelect, toRightClickSelect, toSiblingSelectConstraint, toCenterScrollIntoView, toSimpleDrawSelection
};
using enum TVTSelectionOption;
using TVTSelectionOptions = TSet<TVTSelectionOption>;

// With toReadOnly set, LoadFromStream returns before it reads a byte: the tree and the stream
// position stay as they were, and the caller gets no error.
enum class TVTMiscOption {
    toAcceptOLEDrop, toCheckSupport, toEditable, toFullRepaintOnResize, toGridExtensions, toInitOnSave,
    toReportMode, toToggleOnDblClick, toWheelPanning, toReadOnly, toVariableNodeHeight, toFullRowDrag,
    toNodeHeightResize, toNodeHeightDblClickResize, toEditOnClick, toEditOnDblClick
};
using enum TVTMiscOption;
using TVTMiscOptions = TSet<TVTMiscOption>;

enum class TVTStringOption { toSaveCaptions, toShowStaticText, toAutoAcceptEditChange };
using enum TVTStringOption;
using TVTStringOptions = TSet<TVTStringOption>;

enum class TVTHeaderOption {
    hoAutoResize, hoColumnResize, hoDblClickResize, hoDrag, hoHotTrack, hoOwnerDraw, hoRestrictDrag, hoShowHint,
    hoShowImages, hoShowSortGlyphs, hoVisible, hoAutoSpring, hoFullRepaintOnResize, hoDisableAnimatedResize,
    hoHeightResize, hoHeightDblClickResize
};
using enum TVTHeaderOption;
using TVTHeaderOptions = TSet<TVTHeaderOption>;

enum class TVTColumnOption {
    coAllowClick, coDraggable, coEnabled, coParentBidiMode, coParentColor, coResizable, coShowDropMark, coVisible,
    coAutoSpring, coFixed, coSmartResize, coAllowFocus, coDisableAnimatedResize, coWrapCaption, coUseCaptionAlignment
};
using enum TVTColumnOption;
using TVTColumnOptions = TSet<TVTColumnOption>;

// The defaults the constructors establish; a form description stores a set only where it differs.
inline constexpr TVTPaintOptions DefaultPaintOptions{toShowButtons, toShowDropmark, toShowRoot, toShowTreeLines,
                                                     toThemeAware, toUseBlendedImages};
// Since a form description leaves out a set that equals its default, changing a default here also
// changes the forms already stored without that set.
inline constexpr TVTAnimationOptions DefaultAnimationOptions{};
inline constexpr TVTAutoOptions DefaultAutoOptions{toAutoDropExpand, toAutoScrollOnExpand, toAutoTristateTracking,
                                                   toAutoDeleteMovedNodes};
inline constexpr TVTSelectionOptions DefaultSelectionOptions{};
// Neither toReadOnly nor toEditable is included, so a tree with the default options accepts
// LoadFromStream.
inline constexpr TVTMiscOptions DefaultMiscOptions{toAcceptOLEDrop, toFullRepaintOnResize, toInitOnSave,
                                                   toToggleOnDblClick, toWheelPanning, toEditOnClick};
inline constexpr TVTStringOptions DefaultStringOptions{toSaveCaptions, toAutoAcceptEditChange};
// hoVisible is not among the header defaults, whereas the column defaults below do include
// coVisible.
inline constexpr TVTHeaderOptions DefaultHeaderOptions{hoColumnResize, hoDrag, hoShowSortGlyphs};
inline constexpr TVTColumnOptions DefaultColumnOptions{coAllowClick, coDraggable, coEnabled, coParentBidiMode,
                                                       coParentColor, coResizable, coShowDropMark, coVisible,
                                                       coAllowFocus};

// The single option set of older form descriptions, read and never written: each option is now
// the one of the same name with "to" for "vo", in one of the five sets above.
enum class TOldVTOption {
    // The ordinals differ from those of the new sets, so bits cannot be copied across:
    // voAnimatedToggle is 1 here, while toAnimatedToggle is 0 in the animation options. The string
    // options have no counterpart in this list.
    voAcceptOLEDrop, voAnimatedToggle, voAutoDropExpand, voAutoExpand, voAutoScroll, voAutoSort, voAutoSpanColumns,
    voAutoTristateTracking, voCheckSupport, voDisableDrawSelection, voEditable, voExtendedFocus, voFullRowSelect,
    voGridExtensions, voHideFocusRect, voHideSelection, voHotTrack, voInitOnSave, voLevelSelectConstraint,
    voMiddleClickSelect, voMultiSelect, voRightClickSelect, voPopupMode, voShowBackground, voShowButtons,
    voShowDropmark, voShowHorzGridLines, voShowRoot, voShowTreeLines, voShowVertGridLines,
    voSiblingSelectConstraint, voToggleOnDblClick
};

enum class TVTExportMode : uint8_t { emAll, emChecked, emUnchecked };
using enum TVTExportMode;
enum class TVTHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
using enum TVTHintMode;
enum class THintAnimationType : uint8_t { hatNone, hatFade, hatSlide, hatSystemDefault };
using enum THintAnimationType;
enum class TScrollBarStyle : uint8_t { sbmRegular, sbmFlat, sbm3D };
using enum TScrollBarStyle;

// --- Settings of the tree --------------------------------------------------------------------------

enum class TCheckImageKind : uint8_t {
    ckLightCheck, ckDarkCheck, ckLightTick, ckDarkTick, ckFlat, ckXP, ckCustom, ckSystemFlat, ckSystemDefault
};
using enum TCheckImageKind;
enum class TVTButtonStyle : uint8_t { bsRectangle, bsTriangle };
using enum TVTButtonStyle;
enum class TVTButtonFillMode : uint8_t { fmTreeColor, fmWindowColor, fmShaded, fmTransparent };
using enum TVTButtonFillMode;
enum class TVTLineStyle : uint8_t { lsCustomStyle, lsDotted, lsSolid };
using enum TVTLineStyle;
enum class TVTLineMode : uint8_t { lmNormal, lmBands };
using enum TVTLineMode;
enum class TVTNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
using enum TVTNodeAlignment;
enum class TVTDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
using enum TVTDrawSelectionMode;
enum class TVTDragImageKind : uint8_t { diComplete, diMainColumnOnly, diNoImage };
using enum TVTDragImageKind;
// As a set, with bit n for ordinal n, these give 1, 2 and 4, the same values as the OLE drop
// effects for copy, move and link. A single enumerator cast to a number does not: doCopy is 0.
enum class TDragOperation { doCopy, doMove, doLink };
using enum TDragOperation;
using TDragOperations = TSet<TDragOperation>;
enum class TVTDragType : uint8_t { dtOLE, dtVCL };
using enum TVTDragType;
// The zero value is isAll, not isNone, so a zero-filled setting of this type means searching all
// nodes rather than no search.
enum class TVTIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
using enum TVTIncrementalSearch;
enum class TVTSearchDirection : uint8_t { sdForward, sdBackward };
using enum TVTSearchDirection;
enum class TVTSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
using enum TVTSearchStart;
// Shares the sd prefix with TVTSearchDirection. Both sets of names are visible unqualified, so an
// addition to either must differ from the names in the other.
enum class TSortDirection : uint8_t { sdAscending, sdDescending };
using enum TSortDirection;
// Collected in a set so that two directions can hold at once, such as scrLeft with scrUp for a
// diagonal move.
enum class TVTScrollDirection { scrLeft, scrUp, scrRight, scrDown };
using enum TVTScrollDirection;
using TVTScrollDirections = TSet<TVTScrollDirection>;
enum class TVTScrollUpdateFlag { sufHeaderRepaint, sufBarRepaint, sufClientMove, sufNonClientUpdate };
using enum TVTScrollUpdateFlag;
using TVTScrollUpdateFlags = TSet<TVTScrollUpdateFlag>;
// Holds all four flags. A flag added to the enumeration has to be added here too, or callers that
// rely on the default will not pass it.
inline constexpr TVTScrollUpdateFlags DefaultScrollUpdateFlags{sufHeaderRepaint, sufBarRepaint, sufClientMove,
                                                               sufNonClientUpdate};

// --- Shared by events --------------------------------------------------------------------------------

enum class TChangeReason : uint8_t {
    crIgnore, crAccumulated, crChildAdded, crChildDeleted, crNodeAdded, crNodeCopied, crNodeMoved
};
using enum TChangeReason;
enum class TVTUpdateState { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };
using enum TVTUpdateState;
enum class TVTCellPaintMode { cpmPaint, cpmGetContentMargin };
using enum TVTCellPaintMode;
enum class TVSTTextType { ttNormal, ttStatic };
using enum TVSTTextType;
enum class TVTImageKind { ikNormal, ikSelected, ikState, ikOverlay };
using enum TVTImageKind;
enum class TItemEraseAction { eaColor, eaDefault, eaNone };
using enum TItemEraseAction;
enum class TVTDropMarkMode { dmmNone, dmmLeft, dmmRight };
using enum TVTDropMarkMode;
// Zero is dmNowhere, so a zero-initialised drop mode names no target.
enum class TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
using enum TDropMode;
enum class TVTTooltipLineBreakStyle { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
using enum TVTTooltipLineBreakStyle;
enum class TSmartAutoFitType { smaAllColumns, smaNoColumn, smaUseColumnOption };
using enum TSmartAutoFitType;
enum class TVTExportType { etRTF, etHTML, etText, etExcel, etWord, etCustom };
using enum TVTExportType;
enum class THeaderPaintElement { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText };
using enum THeaderPaintElement;
using THeaderPaintElements = TSet<THeaderPaintElement>;

// Clipboard formats: numbers, and full descriptions.
using TFormatArray = std::vector<uint16_t>;
using TFormatEtcArray = std::vector<FORMATETC>;
