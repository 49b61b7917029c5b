// The editor interface of a cell and the event types of the tree and its header.
#pragma once

#include "VTHeader.h"
#include "VTResources.h"
#include "VTTypes.h"

#include "Classes.h"
#include "Controls.h"
#include "Graphics.h"
#include "ImgList.h"
#include "Menus.h"
#include "Streams.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Fixes the contract between the tree and a cell's editor, and the signatures of the handlers that
// the tree and its header call. Control passes from the tree to an IVTEditLink in the order
// prepare, place, begin, and later end or cancel, with boolean answers that can refuse a step. The
// handlers are std::function values, so an unassigned one tests false and has to be checked before
// the call. They return their answers mainly through non-const reference parameters, which the
// caller fills with defaults first; a handler that leaves them alone accepts those defaults.
struct IVTDragManager;

// The drag states of the class library's own dragging.
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using enum TDragState;

// The editor of a cell, reference counted through shared_ptr.
class IVTEditLink {
public:
    // The last PVTEditLink to go destroys the link, and that need not be the tree's. The tree
    // drops its reference when a start is refused and after a successful end or cancel, while an
    // edit control may still hold its own to finish the message under way. An implementation
    // therefore can't take the tree's release as the moment of its destruction. The virtual
    // destructor makes deletion through this interface run the implementation's own cleanup.
    virtual ~IVTEditLink() = default;
    // Comes last in the start sequence, when PrepareEdit has returned true, SetBounds has been
    // called and tsEditing is already set. False makes StartEditing clear tsEditing and drop its
    // reference, so EditNode reports false as well. Neither CancelEdit nor EndEdit is called on
    // that path and OnEditCancelled doesn't fire, so a link that refuses here has to undo by
    // itself whatever PrepareEdit set up.
    virtual bool BeginEdit() = 0;
    // DoCancelEdit calls this only while tsEditing is set. False is a veto: the state and the link
    // stay, and the edit goes on. After true the tree clears tsEditing and fires OnEditCancelled.
    // Because tsEditing is still set during the call, a focus change or message caused by hiding
    // the control can bring a second request back into the link, so an implementation needs a
    // guard such as TStringEditLink's FStopping.
    virtual bool CancelEdit() = 0;
    // The link has to deliver the edited value itself before it returns true, since DoEndEdit
    // takes only the boolean from it. By the time OnEdited fires, the tree has released the link,
    // and that event carries just the node and the column. False keeps the edit running with the
    // same link, which suits input that can't be accepted yet. As with CancelEdit, tsEditing is
    // still set during the call, so requests may nest.
    virtual bool EndEdit() = 0;
    // This is where the link learns its tree, node and column. The pointers are plain ones and
    // give the link no ownership of the tree or the node. The column may be -1 when no header is
    // shown, as the assertion text in EditNode says, so it must not be used as a column index
    // unchecked. After false the tree neither places the editor nor calls BeginEdit; it clears
    // tsEditing and drops the link without firing OnEditCancelled.
    virtual bool PrepareEdit(TBaseVirtualTree* tree, PVirtualNode node, TColumnIndex column) = 0;
    // The rectangle is returned by value, so a caller holds a snapshot that doesn't follow later
    // moves. It may differ from the one last given to SetBounds, for instance with an editor that
    // changes its size with the typed text. As with other Windows rectangles, the right and bottom
    // edges lie outside: left 10 and right 110 mean a width of 100.
    virtual RECT GetBounds() = 0;
    // The message comes by reference, so whatever the link writes into it, such as a result,
    // reaches the caller. There is no return value to tell whether the link handled it; a link
    // that isn't interested simply leaves the message as it is.
    virtual void ProcessMessage(TMessage& message) = 0;
    // UpdateEditBounds calls this first between PrepareEdit and BeginEdit, so the editor must
    // accept a place before it is shown. It comes again during the edit, for example when
    // DoColumnResize changes a column, so it has to be repeatable. The rectangle is a copy the
    // link may adjust. With toGridExtensions, a left-aligned text starting at 120 in a column from
    // 100 to 200 gives an editor from 120 to 200; with another alignment the left edge becomes
    // 100.
    virtual void SetBounds(RECT r) = 0;
};
using PVTEditLink = std::shared_ptr<IVTEditLink>;

using TVTInitNodeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode parentNode, PVirtualNode node,
                                            TVirtualNodeInitStates& initialStates)>;
using TVTInitChildrenEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, uint32_t& childCount)>;
using TVTFreeNodeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node)>;
using TVTChangeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node)>;
using TVTGetNodeDataSizeEvent = std::function<void(TBaseVirtualTree* sender, int32_t& nodeDataSize)>;
using TVTMeasureItemEvent = std::function<void(TBaseVirtualTree* sender, TCanvas* targetCanvas, PVirtualNode node,
                                               int32_t& nodeHeight)>;
using TVTChangingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, bool& allowed)>;
using TVTNodeMovingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, PVirtualNode target,
                                              bool& allowed)>;
using TVTNodeMovedEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node)>;
using TVTNodeCopyingEvent = TVTNodeMovingEvent;
using TVTNodeCopiedEvent = TVTNodeMovedEvent;
using TVTCompareEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node1, PVirtualNode node2,
                                           TColumnIndex column, int32_t& result)>;
using TVTStructureChangeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TChangeReason reason)>;
using TVTStateChangeEvent = std::function<void(TBaseVirtualTree* sender, TVirtualTreeStates enter, TVirtualTreeStates leave)>;
using TVTUpdatingEvent = std::function<void(TBaseVirtualTree* sender, TVTUpdateState state)>;
using TVTSaveNodeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TStream& stream)>;
using TVTCheckChangingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TCheckState& newState,
                                                 bool& allowed)>;
using TVTFocusChangingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode oldNode, PVirtualNode newNode,
                                                 TColumnIndex oldColumn, TColumnIndex newColumn, bool& allowed)>;
using TVTFocusChangeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column)>;
using TVTHotNodeChangeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode oldNode, PVirtualNode newNode)>;

using TVSTGetTextEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                            TVSTTextType textType, std::wstring& cellText)>;
using TVTPaintText = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                        TColumnIndex column, TVSTTextType textType)>;
using TVTDrawTextEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                            TColumnIndex column, const std::wstring& text, const RECT& cellRect,
                                            bool& defaultDraw)>;
using TVSTShortenStringEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                  TColumnIndex column, const std::wstring& s, int32_t textSpace,
                                                  std::wstring& result, bool& done)>;
using TVTMeasureTextWidthEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                    TColumnIndex column, const std::wstring& text, int32_t& width)>;
using TVSTNewTextEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                            const std::wstring& newText)>;
using TVSTGetHintEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                            TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hintText)>;

using TVTPaintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas)>;
using TVTBackgroundPaintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, const RECT& r,
                                                   bool& handled)>;
using TVTBeforeItemEraseEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                   const RECT& itemRect, TColor& itemColor, TItemEraseAction& eraseAction)>;
using TVTAfterItemEraseEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                  const RECT& itemRect)>;
using TVTBeforeItemPaintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                   const RECT& itemRect, bool& customDraw)>;
using TVTAfterItemPaintEvent = TVTAfterItemEraseEvent;
using TVTBeforeCellPaintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                   TColumnIndex column, TVTCellPaintMode cellPaintMode, RECT cellRect,
                                                   RECT& contentRect)>;
using TVTAfterCellPaintEvent = std::function<void(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                                  TColumnIndex column, const RECT& cellRect)>;
using TVTGetImageEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TVTImageKind kind,
                                            TColumnIndex column, bool& ghosted, int32_t& imageIndex)>;
using TVTGetImageExEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TVTImageKind kind,
                                              TColumnIndex column, bool& ghosted, int32_t& imageIndex,
                                              TCustomImageList*& imageList)>;
using TVTGetImageTextEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TVTImageKind kind,
                                                TColumnIndex column, std::wstring& imageText)>;
using TVTGetLineStyleEvent = std::function<void(TBaseVirtualTree* sender, void*& bits)>;
using TVTGetCellIsEmptyEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                                  bool& isEmpty)>;

using TVTHeaderClickEvent = std::function<void(TVTHeader* sender, const TVTHeaderHitInfo& hitInfo)>;
using TVTHeaderMouseEvent = std::function<void(TVTHeader* sender, TMouseButton button, TShiftState shift, int32_t x,
                                               int32_t y)>;
using TVTHeaderMouseMoveEvent = std::function<void(TVTHeader* sender, TShiftState shift, int32_t x, int32_t y)>;
using TVTHeaderDraggingEvent = std::function<void(TVTHeader* sender, TColumnIndex column, bool& allowed)>;
using TVTHeaderDraggedEvent = std::function<void(TVTHeader* sender, TColumnIndex column, int32_t oldPosition)>;
using TVTHeaderDraggedOutEvent = std::function<void(TVTHeader* sender, TColumnIndex column, POINT dropPosition)>;
using TVTHeaderPaintEvent = std::function<void(TVTHeader* sender, TCanvas& headerCanvas, TVirtualTreeColumn* column,
                                               const RECT& r, bool hover, bool pressed, TVTDropMarkMode dropMark)>;
using TVTHeaderPaintQueryElementsEvent = std::function<void(TVTHeader* sender, THeaderPaintInfo& paintInfo,
                                                            THeaderPaintElements& elements)>;
using TVTAdvancedHeaderPaintEvent = std::function<void(TVTHeader* sender, THeaderPaintInfo& paintInfo,
                                                       const THeaderPaintElements& elements)>;
using TVTGetHeaderCursorEvent = std::function<void(TVTHeader* sender, HICON& cursor)>;
using TVTColumnClickEvent = std::function<void(TBaseVirtualTree* sender, TColumnIndex column, TShiftState shift)>;
using TVTColumnDblClickEvent = TVTColumnClickEvent;
using TVTHeaderNotifyEvent = std::function<void(TVTHeader* sender, TColumnIndex column)>;
using TVTBeforeHeaderHeightTrackingEvent = std::function<void(TVTHeader* sender, TShiftState shift)>;
using TVTAfterHeaderHeightTrackingEvent = std::function<void(TVTHeader* sender)>;
using TVTHeaderHeightTrackingEvent = std::function<void(TVTHeader* sender, POINT& p, TShiftState shift, bool& allowed)>;
using TVTHeaderHeightDblClickResizeEvent = TVTHeaderHeightTrackingEvent;
using TVTBeforeAutoFitColumnsEvent = std::function<void(TVTHeader* sender, TSmartAutoFitType& smartAutoFitType)>;
using TVTBeforeAutoFitColumnEvent = std::function<void(TVTHeader* sender, TColumnIndex column,
                                                       TSmartAutoFitType& smartAutoFitType, bool& allowed)>;
using TVTAfterAutoFitColumnEvent = std::function<void(TVTHeader* sender, TColumnIndex column)>;
using TVTAfterAutoFitColumnsEvent = std::function<void(TVTHeader* sender)>;
using TVTColumnWidthDblClickResizeEvent = std::function<void(TVTHeader* sender, TColumnIndex column, TShiftState shift,
                                                             POINT p, bool& allowed)>;
using TVTBeforeColumnWidthTrackingEvent = std::function<void(TVTHeader* sender, TColumnIndex column, TShiftState shift)>;
using TVTAfterColumnWidthTrackingEvent = std::function<void(TVTHeader* sender, TColumnIndex column)>;
using TVTColumnWidthTrackingEvent = std::function<void(TVTHeader* sender, TColumnIndex column, TShiftState shift,
                                                       POINT& trackPoint, POINT p, bool& allowed)>;
using TVTBeforeGetMaxColumnWidthEvent = std::function<void(TVTHeader* sender, TColumnIndex column,
                                                           bool& useSmartColumnWidth)>;
using TVTAfterGetMaxColumnWidthEvent = std::function<void(TVTHeader* sender, TColumnIndex column, int32_t& maxWidth)>;
using TVTCanSplitterResizeColumnEvent = std::function<void(TVTHeader* sender, POINT p, TColumnIndex column,
                                                           bool& allowed)>;

using TVTKeyActionEvent = std::function<void(TBaseVirtualTree* sender, WORD& charCode, TShiftState& shift,
                                             bool& doDefault)>;
using TVTIncrementalSearchEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node,
                                                     const std::wstring& searchText, int32_t& result)>;
using TVTGetCursorEvent = std::function<void(TBaseVirtualTree* sender, TCursor& cursor)>;
using TVTPopupEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                         const POINT& p, bool& askParent, TPopupMenu*& popupMenu)>;
using TVTHelpContextEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                               int32_t& helpContext)>;
using TVTNodeHeightTrackingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                                      TShiftState shift, POINT& trackPoint, POINT p, bool& allowed)>;
using TVTNodeHeightDblClickResizeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node,
                                                            TColumnIndex column, TShiftState shift, POINT p,
                                                            bool& allowed)>;
using TVTScrollEvent = std::function<void(TBaseVirtualTree* sender, int32_t deltaX, int32_t deltaY)>;
using TVTScrollbarShowEvent = std::function<void(TBaseVirtualTree* sender, int32_t bar, bool show)>;

using TVTDragAllowedEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                               bool& allowed)>;
using TVTDragOverEvent = std::function<void(TBaseVirtualTree* sender, TObject* source, TShiftState shift,
                                            TDragState state, POINT pt, TDropMode mode, int32_t& effect, bool& accept)>;
using TVTDragDropEvent = std::function<void(TBaseVirtualTree* sender, TObject* source, IDataObject* dataObject,
                                            const TFormatArray& formats, TShiftState shift, POINT pt, int32_t& effect,
                                            TDropMode mode)>;
using TVTCreateDragManagerEvent = std::function<void(TBaseVirtualTree* sender, IVTDragManager*& dragManager)>;
using TVTCreateDataObjectEvent = std::function<void(TBaseVirtualTree* sender, IDataObject*& dataObject)>;
using TVTRenderOLEDataEvent = std::function<void(TBaseVirtualTree* sender, const FORMATETC& formatEtcIn,
                                                 STGMEDIUM& medium, bool forClipboard, HRESULT& result)>;
using TVTGetUserClipboardFormatsEvent = std::function<void(TBaseVirtualTree* sender, TFormatEtcArray& formats)>;

using TVTCreateEditorEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                                PVTEditLink& editLink)>;
using TVTEditChangingEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                                bool& allowed)>;
using TVTEditChangeEvent = std::function<void(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column)>;
using TVTEditCancelEvent = std::function<void(TBaseVirtualTree* sender, TColumnIndex column)>;

using TVTTreeExportEvent = std::function<void(TBaseVirtualTree* sender, TVTExportType exportType)>;
using TVTColumnExportEvent = std::function<void(TBaseVirtualTree* sender, TVTExportType exportType,
                                                TVirtualTreeColumn* column)>;
using TVTNodeExportEvent = std::function<bool(TBaseVirtualTree* sender, TVTExportType exportType, PVirtualNode node)>;
