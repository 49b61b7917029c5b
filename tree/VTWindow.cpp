// The tree as a window: its creation parameters, the table of window and control messages it
// handles itself, focus pairing and the tree-view queries of assistive software.
#include "VirtualTrees.h"
#include "VTDragManager.h"
#include "VTTheme.h"

#include "Filer.h"
#include "Forms.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The visual style's edit border over the client edge, which the system's frame painting leaves
// out under a theme; without it the edge keeps whatever the screen showed there before.
void PaintThemedBorder(HWND window, bool enabled)
{
    // Without a client edge there is no room for the border.
    if (!(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) return;
    const TVTTheme theme(window, L"EDIT");
    if (!theme) return;
    RECT r{};
    GetWindowRect(window, &r);
    // A window's device context starts at the window's own corner, so the screen rectangle is
    // moved to 0, 0.
    OffsetRect(&r, -r.left, -r.top);
    HDC dc = GetWindowDC(window);
    if (!dc) return;
    const int32_t cx = GetSystemMetrics(SM_CXEDGE), cy = GetSystemMetrics(SM_CYEDGE);
    // The inside is cut out of the clipping, so that filling the whole rectangle touches just the
    // edge.
    ExcludeClipRect(dc, r.left + cx, r.top + cy, r.right - cx, r.bottom - cy);
    theme.DrawBackground(dc, EP_EDITTEXT, enabled ? ETS_NORMAL : ETS_DISABLED, r);
    ReleaseDC(window, dc);
}

// What a redraw of the whole window with its frame needs, without erasing.
constexpr UINT RedrawAllNoErase = RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME;

// Copies text into a caller's buffer as ANSI, cut to its size, always terminated; a buffer that
// is missing or has no room gets nothing.
void CopyItemText(const std::wstring& text, char* buffer, int32_t size)
{
    if (!buffer || size <= 0) return;
    // Two bytes for each wide character are enough for a double-byte code page.
    std::string ansi(text.size() * 2 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(),
                                      static_cast<int>(ansi.size()), nullptr, nullptr);
    // A failed conversion counts as 0 and leaves an empty string. A buffer of 10 takes at most 9
    // bytes, then the terminator.
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), static_cast<size_t>(size - 1));
    std::memcpy(buffer, ansi.data(), count);
    buffer[count] = '\0';
}

} // namespace

void TBaseVirtualTree::CreateParams(TCreateParams& p)
{
    // The inherited parameters come first, as the code below adds to them and takes styles away.
    TCustomControl::CreateParams(p);
    p.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    const TScrollStyle bars = FScrollBarOptions->ScrollBars();
    if (bars == ssHorizontal || bars == ssBoth) p.Style |= WS_HSCROLL;
    if (bars == ssVertical || bars == ssBoth) p.Style |= WS_VSCROLL;
    if (FOptions->MiscOptions().Contains(toFullRepaintOnResize)) {
        p.WindowClass.style |= CS_HREDRAW | CS_VREDRAW;
    } else {
        p.WindowClass.style &= ~static_cast<UINT>(CS_HREDRAW | CS_VREDRAW);
        // A window class is registered once per name: the other class style needs its own name.
        p.WinClassName += ".Static";
    }
    if (FBorderStyle == bsSingle && Ctl3D()) {
        p.ExStyle |= WS_EX_CLIENTEDGE;
        // The client edge replaces the plain border; with both, the tree would have two frames.
        p.Style &= ~static_cast<DWORD>(WS_BORDER);
    } else if (FBorderStyle == bsSingle) {
        p.Style |= WS_BORDER;
    } else {
        p.Style &= ~static_cast<DWORD>(WS_BORDER);
    }
    // The right-to-left styles came with the inherited parameters, aligned by GetControlsAlignment.
}

// Sets or clears tsUseThemes, which the non-client painting goes by. DoStateChange enters the
// states of its first set and leaves those of its second.
void TBaseVirtualTree::ApplyWindowTheme()
{
    if (!ThemeServices().ThemesEnabled() || !FOptions->PaintOptions().Contains(toThemeAware)) {
        DoStateChange({}, {tsUseThemes});
        return;
    }
    DoStateChange({tsUseThemes});
    if (FOptions->PaintOptions().Contains(toUseExplorerTheme) && IsVistaOrLater)
        SetWindowTheme(Handle(), L"explorer", nullptr);
}

// Returns true for a message dealt with here and false for one the caller must pass on. A handler
// that needs the inherited processing calls Inherited itself, at the point where it fits.
bool TBaseVirtualTree::HandleTreeMessage(TMessage& m)
{
    switch (m.Msg) {
    case WM_CHANGESTATE: ChangeStates(static_cast<uint32_t>(m.WParam), static_cast<uint32_t>(m.LParam)); break;
    case WM_TIMER: WMTimer(m); break;
    case WM_NCDESTROY: WMNCDestroy(m); break;
    // Arrow keys and characters come to the tree instead of moving the focus in a dialog; Tab does
    // so only on request.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FWantTabs ? DLGC_WANTTAB : 0); break;
    case WM_GETOBJECT: WMGetObject(m); break;
    case WM_ERASEBKGND: m.Result = 1; break;   // painting covers the whole client area
    case WM_SIZE: WMSize(m); break;
    case WM_SETFOCUS: WMSetFocus(m); break;
    case WM_KILLFOCUS: WMKillFocus(m); break;
    case WM_CANCELMODE: WMCancelMode(m); break;
    case WM_CONTEXTMENU: WMContextMenu(m); break;
    case WM_ENABLE:
        // The inherited handler runs first, so the redraw already shows the new enabled state.
        Inherited(m);
        RedrawWindow(Handle(), nullptr, nullptr, RedrawAllNoErase);
        break;
    case WM_NCCALCSIZE: WMNCCalcSize(m); break;
    case WM_NCHITTEST: WMNCHitTest(m); break;
    case WM_PAINT: WMPaint(m); break;
    case WM_PRINTCLIENT: WMPrintClient(m); break;
    case WM_PRINT: WMPrint(m); break;
    case WM_NCPAINT: WMNCPaint(m); break;
    case WM_THEMECHANGED: WMThemeChanged(m); break;
    case WM_HSCROLL: WMHScroll(m); break;
    case WM_VSCROLL: WMVScroll(m); break;
    case CM_MOUSEWHEEL: WMMouseWheel(m); break;
    case WM_SETCURSOR: WMSetCursor(m); break;
    case CM_MOUSELEAVE: CMMouseLeave(m); break;
    case WM_LBUTTONDOWN: case WM_MBUTTONDOWN: case WM_RBUTTONDOWN: WMButtonDown(m); break;
    case WM_LBUTTONUP: case WM_MBUTTONUP: case WM_RBUTTONUP: WMButtonUp(m); break;
    case WM_LBUTTONDBLCLK: case WM_MBUTTONDBLCLK: case WM_RBUTTONDBLCLK: WMButtonDblClk(m); break;
    case WM_COPY: CopyToClipboard(); break;
    case WM_CUT: CutToClipboard(); break;
    case WM_PASTE: PasteFromClipboard(); break;
    case WM_KEYDOWN: WMKeyDown(m); break;
    case WM_KEYUP: WMKeyUp(m); break;
    case WM_CHAR: WMChar(m); break;
    case TVM_GETITEMA: TVMGetItem(m); break;
    case TVM_GETITEMRECT: TVMGetItemRect(m); break;
    case TVM_GETNEXTITEM: TVMGetNextItem(m); break;
    case CM_COLORCHANGED: CMColorChanged(m); break;
    case CM_FONTCHANGED: CMFontChanged(m); break;
    case CM_BIDIMODECHANGED: CMBiDiModeChanged(m); break;
    case CM_CTL3DCHANGED: CMCtl3DChanged(m); break;
    case CM_ENABLEDCHANGED: CMEnabledChanged(m); break;
    case CM_SYSCOLORCHANGE: CMSysColorChange(m); break;
    case CM_DRAG: CMDrag(m); break;
    case CM_BASE + 2000: m.Result = 1; break;
    default: return false;
    }
    return true;
}

// --- Size, focus and modes ------------------------------------------------------------------------------

void TBaseVirtualTree::WMSize(TMessage& m)
{
    Inherited(m);
    // Showing or hiding a scroll bar resizes the client area and sends this message again;
    // tsSizing turns the nested one away.
    if (!HandleAllocated() || ContainsAny(States(), {tsSizing, tsWindowCreating}) || ClientHeight() <= 0) return;
    DoStateChange({tsSizing});
    try {
        // The columns are settled before the bars, because their total width is the horizontal
        // range.
        UpdateHeaderRect();
        FHeader->RescaleHeader();
        FHeader->UpdateSpringColumns();
        UpdateScrollBars(true);
        if (States().Contains(tsEditing) && !FHeader->UseColumns()) UpdateEditBounds();
    } catch (...) {
        // The state must go on this way out too, or later size messages would be ignored.
        DoStateChange({}, {tsSizing});
        throw;
    }
    DoStateChange({}, {tsSizing});
}

void TBaseVirtualTree::WMSetFocus(TMessage& m)
{
    Inherited(m);
    // Selected rows may look different with the focus, so they are repainted. The repaint is left
    // out only when nothing is selected and the ghosted option is set.
    if (FSelectionCount > 0 || !FOptions->PaintOptions().Contains(toGhostedIfUnfocused)) Invalidate();
}

// Ends what the user had begun: expanding, editing, scrolling and the search, whose buffer is
// emptied so that the next key starts a new one. ChangeTimer and StructureChangeTimer run on, so
// notifications that wait are still delivered.
void TBaseVirtualTree::StopInteractionTimers()
{
    for (UINT_PTR id : {ExpandTimer, EditTimer, HeaderTimer, ScrollTimer, SearchTimer}) StopTimer(id);
    FSearchBuffer.clear();
    FLastSearchNode = nullptr;
}

void TBaseVirtualTree::WMKillFocus(TMessage& m)
{
    Inherited(m);
    Application->CancelHint();
    StopWheelPanning();
    StopInteractionTimers();
    // The button releases may now go to another window, so nothing that waits for them may stay
    // set.
    DoStateChange({}, {tsEditPending, tsNodeHeightTracking, tsNodeHeightTrackPending, tsIncrementalSearching,
                       tsLeftButtonDown, tsMiddleButtonDown, tsOLEDragPending, tsRightButtonDown, tsScrolling,
                       tsScrollPending, tsVCLDragPending});
    // With no selection and the ghosted option set, the focused row is the one that is repainted;
    // otherwise the whole view is.
    if (FSelectionCount == 0 && FOptions->PaintOptions().Contains(toGhostedIfUnfocused))
        InvalidateNode(FFocusedNode);
    else
        Invalidate();
    // The focus went into an object embedded in place: the form keeps no active control of its own.
    if (TForm* form = GetParentForm(this); form && form->ActiveControl() == this) {
        // The two macros keep the sign of the coordinates, which are negative on a screen left of
        // or above the main one.
        const DWORD pos = GetMessagePos();
        if (dynamic_cast<IOleClientSite*>(FindVCLWindow(POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)})))
            form->SetActiveControl(nullptr);
    }
}

void TBaseVirtualTree::WMCancelMode(TMessage& m)
{
    // The tree's own timers and pending states end before the inherited handler runs. Unlike
    // WMKillFocus this also ends a selection being drawn, and it leaves the button states alone.
    StopInteractionTimers();
    DoStateChange({}, {tsClearPending, tsDrawSelPending, tsDrawSelecting, tsEditPending, tsIncrementalSearching,
                       tsOLEDragPending, tsVCLDragPending});
    Inherited(m);
}

void TBaseVirtualTree::WMContextMenu(TMessage& m)
{
    // The click that asks for the menu must not go on to start an edit or a drag, or clear the
    // selection.
    DoStateChange({}, {tsClearPending, tsEditPending, tsOLEDragPending, tsVCLDragPending});
    if (!States().Contains(tsPopupMenuShown)) Inherited(m);
}

void TBaseVirtualTree::WMTimer(TMessage& m)
{
    switch (m.WParam) {
    case ExpandTimer: DoDragExpand(); break;
    case ScrollTimer:
        // The first tick ends the waiting time: the timer is started again with the scroll
        // interval, and later ticks just scroll. This tick scrolls already.
        if (States().Contains(tsScrollPending)) {
            Application->CancelHint();
            StartTimer(ScrollTimer, FAutoScrollInterval);
            DoStateChange({tsScrolling}, {tsScrollPending});
        }
        DoTimerScroll();
        break;
    case EditTimer: StartEditing(); break;
    // The node and the reason were stored when the notification was put off, so they are passed
    // from the fields.
    case ChangeTimer: DoChange(FLastChangedNode); break;
    case StructureChangeTimer: DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason); break;
    case SearchTimer:
        // No key came in time: the search ends, and the next character starts with an empty
        // buffer.
        DoStateChange({}, {tsIncrementalSearching});
        StopTimer(SearchTimer);
        FSearchBuffer.clear();
        FLastSearchNode = nullptr;
        break;
    default: break;
    }
}

void TBaseVirtualTree::WMNCDestroy(TMessage& m)
{
    // Validation and the delayed notifications are stopped while the window handle still exists.
    InterruptValidation();
    StopTimer(ChangeTimer);
    StopTimer(StructureChangeTimer);
    // Revoking needs the handle, so it comes before the inherited call. The condition leaves out
    // design mode and trees without the drop option.
    if (!ComponentState().Contains(csDesigning) && FOptions->MiscOptions().Contains(toAcceptOLEDrop))
        RevokeDragDrop(Handle());
    FDottedBrush.reset();
    if (States().Contains(tsInAnimation)) HintWindowDestroyed = true;
    FWorkerWindow.store(nullptr);
    FRunningTimers = 0;   // they end with the window
    Inherited(m);
}

void TBaseVirtualTree::WMThemeChanged(TMessage& m)
{
    Inherited(m);
    FHeader->Columns().ThemeChanged();
    // The same two conditions as in ApplyWindowTheme decide, since the theme service may have been
    // switched on or off.
    if (ThemeServices().ThemesEnabled() && FOptions->PaintOptions().Contains(toThemeAware))
        DoStateChange({tsUseThemes});
    else
        DoStateChange({}, {tsUseThemes});
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_VALIDATE | RDW_FRAME);
}

// --- Non-client area and painting ------------------------------------------------------------------------

void TBaseVirtualTree::WMNCCalcSize(TMessage& m)
{
    // The inherited handler takes off the frame first, and the header's height then comes off what
    // is left. The cast holds for both forms of the message: the larger structure begins with the
    // same rectangle.
    Inherited(m);
    // The header lives in the non-client area, above the client area.
    if (FHeader->Options().Contains(hoVisible)) reinterpret_cast<RECT*>(m.LParam)->top += FHeader->Height();
}

void TBaseVirtualTree::WMNCHitTest(TMessage& m)
{
    Inherited(m);
    if (ComponentState().Contains(csDesigning) || !FHeader->Options().Contains(hoVisible)) return;
    // Each half is read as a signed 16-bit number, as screen coordinates can be negative: 0xFFF6
    // is -10, not 65526.
    const POINT p = ScreenToClient(POINT{static_cast<int16_t>(LOWORD(m.LParam)), static_cast<int16_t>(HIWORD(m.LParam))});
    // With this result Windows reports the mouse over the header through non-client messages. In
    // design mode the inherited result stands.
    if (FHeader->InHeader(p)) m.Result = HTBORDER;
}

void TBaseVirtualTree::WMPaint(TMessage& m)
{
    const bool dragging = States().Contains(tsVCLDragging);
    if (dragging) ImageList_DragShowNolock(FALSE);
    // When the drawing goes to a given device context or a paint copy, there is no update region
    // to ask for, so the whole client area counts.
    if (ControlState().Contains(csPaintCopy) || m.WParam)
        FUpdateRect = ClientRect();
    else
        GetUpdateRect(Handle(), &FUpdateRect, TRUE);
    Inherited(m);
    if (dragging) ImageList_DragShowNolock(TRUE);
}

void TBaseVirtualTree::WMPrint(TMessage& m)
{
    // The caller may ask to skip a hidden window; the header then follows the same rule as the
    // rows.
    const bool hidden = (m.LParam & PRF_CHECKVISIBLE) && !IsWindowVisible(Handle());
    // The header is outside the client area, so WMPrintClient does not draw it and it is added
    // here. The negative offset shifts it by as much as the rows are scrolled.
    if (!hidden && FHeader->Options().Contains(hoVisible))
        FHeader->Columns().PaintHeader(reinterpret_cast<HDC>(m.WParam), FHeaderRect, -FEffectiveOffsetX);
    Inherited(m);
}

void TBaseVirtualTree::WMPrintClient(TMessage& m)
{
    if ((m.LParam & PRF_CHECKVISIBLE) && !IsWindowVisible(Handle())) return;
    RECT window = ClientRect();
    // Turns the client rectangle into the part of the content in view: 300 by 200 with an
    // effective offset of 50 and FOffsetY at -120 becomes 50, 120 to 350, 320.
    OffsetRect(&window, FEffectiveOffsetX, -FOffsetY);
    TCanvas canvas;
    // The device context belongs to the sender, so the canvas lets go of it on both ways out.
    canvas.SetHandle(reinterpret_cast<HDC>(m.WParam));
    try {
        PaintTree(canvas, window, POINT{0, 0}, {tpoBackground, tpoFocusRect, tpoSelection, tpoDropMark, tpoGridLines});
    } catch (...) {
        canvas.SetHandle(nullptr);
        throw;
    }
    canvas.SetHandle(nullptr);
}

void TBaseVirtualTree::WMNCPaint(TMessage& m)
{
    // The value 1 stands for the whole frame; any other is a region handle.
    const bool wholeFrame = m.WParam == 1;
    if (States().Contains(tsUseThemes) && (GetWindowLongA(Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) {
        // The themed border is painted over the client edge: the frame is drawn inside it.
        RECT r{};
        // The rectangle stays in screen coordinates, as the region of this message does.
        GetWindowRect(Handle(), &r);
        InflateRect(&r, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        HRGN inner = CreateRectRgnIndirect(&r);
        // Combined with the message's region, so no more than the requested part is drawn.
        if (!wholeFrame) CombineRgn(inner, inner, reinterpret_cast<HRGN>(m.WParam), RGN_AND);
        DefWindowProcA(Handle(), WM_NCPAINT, reinterpret_cast<WPARAM>(inner), 0);
        DeleteObject(inner);
    } else {
        Inherited(m);
    }
    // The header and the tree's own border come after the system's frame, and the themed edge
    // last, so that nothing drawn earlier covers it.
    PaintNonClientParts(m);
    if (States().Contains(tsUseThemes)) PaintThemedBorder(Handle(), Enabled());
}

// Draws the header and the border in a window device context limited to the message's region, or
// over the whole window when the message names none.
void TBaseVirtualTree::PaintNonClientParts(const TMessage& m)
{
    constexpr DWORD flags = DCX_WINDOW | DCX_CACHE | DCX_CLIPSIBLINGS | DCX_VALIDATE;
    HDC dc = nullptr;
    if (m.WParam != 1 && IsNTPlatform) {
        // The context takes over the region it is given: it gets a copy of the message's.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        // The region made above is just a target for the copy; its own empty size does not matter.
        CombineRgn(region, reinterpret_cast<HRGN>(m.WParam), nullptr, RGN_COPY);
        dc = GetDCEx(Handle(), region, flags | DCX_INTERSECTRGN);
    } else {
        dc = GetDCEx(Handle(), nullptr, flags);
    }
    if (!dc) return;
    try {
        if (FHeader->Options().Contains(hoVisible)) FHeader->Columns().PaintHeader(dc, FHeaderRect, -FEffectiveOffsetX);
        PaintNonClientBorder(dc);
    } catch (...) {
        // The context is given back before the exception goes on.
        ReleaseDC(Handle(), dc);
        throw;
    }
    ReleaseDC(Handle(), dc);
}

// --- Control messages ---------------------------------------------------------------------------------------

void TBaseVirtualTree::CMColorChanged(TMessage& m)
{
    Inherited(m);
    // While the tree is loading, neither the bitmaps are rebuilt nor a repaint requested.
    if (!IsLoading()) {
        PrepareBitmaps(true, false);
        if (HandleAllocated()) Invalidate();
    }
    // A header with ParentFont takes the new font.
    TMessage parentFont{CM_PARENTFONTCHANGED, 0, 0, 0};
    FHeader->HandleMessage(parentFont);
}

void TBaseVirtualTree::CMEnabledChanged(TMessage& m)
{
    Inherited(m);
    // At run time the WM_ENABLE case does this redraw; in design mode it is done here.
    if (ComponentState().Contains(csDesigning) && HandleAllocated())
        RedrawWindow(Handle(), nullptr, nullptr, RedrawAllNoErase);
}

void TBaseVirtualTree::CMFontChanged(TMessage& m)
{
    Inherited(m);
    // The bitmaps are prepared before the repaint is requested, so the next painting finds them
    // ready.
    if (!IsLoading()) {
        PrepareBitmaps(true, false);
        if (HandleAllocated()) Invalidate();
    }
    // A header with ParentFont takes the new font.
    TMessage parentFont{CM_PARENTFONTCHANGED, 0, 0, 0};
    FHeader->HandleMessage(parentFont);
}

void TBaseVirtualTree::CMBiDiModeChanged(TMessage& m)
{
    Inherited(m);
    // The same offset counts from the other edge once the direction turns: with range 500, client
    // width 300 and offset 0, the effective offset goes from 0 to 200. Content narrower than the
    // window gives 0.
    FEffectiveOffsetX = std::max(UseRightToLeftAlignment() ? FRangeX - ClientWidth() + FOffsetX : -FOffsetX, 0);
    // Columns are put in order before the header is repainted below.
    if (FOptions->AutoOptions().Contains(toAutoBidiColumnOrdering))
        FHeader->Columns().ReorderColumns(UseRightToLeftAlignment());
    FHeader->Invalidate(nullptr);
}

// --- Focus pairing and single rows ------------------------------------------------------------------------

void TBaseVirtualTree::SetFocusedNodeAndColumn(PVirtualNode node, TColumnIndex column)
{
    // A column that may not take the focus leaves the focused column as it is, while the node can
    // still change.
    const TColumnIndex newColumn = FHeader->AllowFocus(column) ? column : FFocusedColumn;
    // Compared before the fields change, so that setting the same pair again reports nothing.
    const bool changed = node != FFocusedNode || newColumn != FFocusedColumn;
    const TColumnIndex oldColumn = FFocusedColumn;
    // The column is stored before the node moves, so code that runs inside FocusNode already finds
    // the new one.
    FFocusedColumn = newColumn;
    FocusNode(node, true);
    // The focus may have stayed where it was. Then the old column is put back, so that node and
    // column still belong together.
    if (FFocusedNode == node) {
        CancelEditNode();
        if (changed) DoFocusChanged(FFocusedNode, FFocusedColumn);
    } else {
        FFocusedColumn = oldColumn;
    }
}

void TBaseVirtualTree::RepaintNode(PVirtualNode node)
{
    // FUpdateCount is not looked at, so unlike InvalidateNode this also acts inside an update.
    if (!node || node == FRoot || !HandleAllocated()) return;
    const RECT r = GetDisplayRect(node, NoColumn, false);
    RedrawWindow(Handle(), &r, nullptr,
                 RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
}

// --- Tree-view queries ------------------------------------------------------------------------------------

void TBaseVirtualTree::TVMGetItem(TMessage& m)
{
    auto& item = *reinterpret_cast<TVITEMA*>(m.LParam);
    // The item handle that a caller passes is the node's address itself.
    auto* node = reinterpret_cast<PVirtualNode>(item.hItem);
    // Without the handle flag or a node the answer is 0 and the structure stays as it was.
    m.Result = (item.mask & TVIF_HANDLE) && node ? 1 : 0;
    if (!m.Result) return;
    const auto imageOf = [&](TVTImageKind kind) {
        bool ghosted = false;
        // The index starts at -1, which stands for no image if none is supplied.
        int32_t index = -1;
        DoGetImageIndex(node, kind, NoColumn, ghosted, index);
        return index;
    };
    if (item.mask & TVIF_CHILDREN) item.cChildren = static_cast<int>(node->ChildCount);
    if (item.mask & TVIF_IMAGE) item.iImage = imageOf(ikNormal);
    if (item.mask & TVIF_SELECTEDIMAGE) item.iSelectedImage = imageOf(ikSelected);
    if (item.mask & TVIF_STATE) {
        // Names the bits filled below: 0x2F for the five single states, 0x0F00 for the overlay
        // image and 0xF000 for the state image.
        item.stateMask = 0xFF2F;
        UINT state = 0;
        if (node == FFocusedNode) state |= 1;   // TVIS_FOCUSED, which the headers leave out
        if (node->States.Contains(vsSelected)) state |= TVIS_SELECTED;
        if (node->States.Contains(vsCutOrCopy)) state |= TVIS_CUT;
        if (node == FDropTargetNode) state |= TVIS_DROPHILITED;
        if (node->States.Contains(vsExpanded)) state |= TVIS_EXPANDED;
        // The field counts from one, with 0 for no image: index 2 gives 0x3000 and -1 gives 0.
        // Four bits hold indexes 0 to 14, and 15 wraps round to 0.
        state |= (static_cast<UINT>(imageOf(ikState) + 1) & 0xF) << 12;
        // The overlay goes the same way into the next lower four bits: index 0 gives 0x0100.
        state |= (static_cast<UINT>(imageOf(ikOverlay) + 1) & 0xF) << 8;
        item.state = state;
    }
    if (item.mask & TVIF_TEXT) {
        TFont font;
        RECT r{};
        std::wstring text;
        GetTextInfo(node, NoColumn, font, r, text);
        // The caller owns the buffer and states its size; the text is cut to fit.
        CopyItemText(text, item.pszText, item.cchTextMax);
    }
}

void TBaseVirtualTree::TVMGetItemRect(TMessage& m)
{
    auto* r = reinterpret_cast<RECT*>(m.LParam);
    PVirtualNode node = nullptr;
    // The sender puts the item handle into the first bytes of the rectangle that is to receive the
    // answer. It is copied out before the rectangle is overwritten.
    std::memcpy(&node, r, sizeof(node));
    // For the root or a node that is not visible the answer is 0, and the rectangle keeps the
    // handle.
    m.Result = node && node != FRoot && NodeVisible(node) ? 1 : 0;
    // A nonzero WParam asks for the text's rectangle and not the whole row's.
    if (m.Result) *r = GetDisplayRect(node, NoColumn, m.WParam != 0);
}

void TBaseVirtualTree::TVMGetNextItem(TMessage& m)
{
    auto* node = reinterpret_cast<PVirtualNode>(m.LParam);
    PVirtualNode result = nullptr;
    // These five queries are about the tree and not about a node, so they work without one.
    const bool needsNode = m.WParam != TVGN_ROOT && m.WParam != TVGN_FIRSTVISIBLE && m.WParam != TVGN_DROPHILITE &&
                           m.WParam != TVGN_CARET && m.WParam != TVGN_LASTVISIBLE;
    if (!node && needsNode) {
        m.Result = 0;
        return;
    }
    switch (m.WParam) {
    case TVGN_ROOT: result = GetFirstNode(); break;
    case TVGN_NEXT: result = GetNextSiblingNode(node); break;
    case TVGN_PREVIOUS: result = GetPreviousSiblingNode(node); break;
    // The root is internal: a node on the top level reports no parent.
    case TVGN_PARENT: result = node == FRoot || node->Parent == FRoot ? nullptr : node->Parent; break;
    case TVGN_CHILD: result = GetFirstChildNode(node); break;
    case TVGN_FIRSTVISIBLE: result = GetFirstVisibleNode(); break;
    case TVGN_NEXTVISIBLE: result = GetNextVisibleNode(node); break;
    case TVGN_PREVIOUSVISIBLE: result = GetPreviousVisibleNode(node); break;
    case TVGN_DROPHILITE: result = FDropTargetNode; break;
    case TVGN_CARET: result = FFocusedNode; break;
    case TVGN_LASTVISIBLE: result = GetLastVisibleNode(); break;
    default: break;
    }
    // The node's address is the handle, and null tells that there is none, also for an unknown
    // query.
    m.Result = reinterpret_cast<LRESULT>(result);
}

// --- Small protected operations ------------------------------------------------------------------------------

void TBaseVirtualTree::DefineProperties(TFiler* filer)
{
    TCustomControl::DefineProperties(filer);
    // For an inherited form, the columns are written only if they differ from the ancestor's;
    // without an ancestor the header alone decides.
    const auto* ancestor = dynamic_cast<const TBaseVirtualTree*>(filer->Ancestor());
    const bool store = FHeader->CanWriteColumns() &&
                       (!ancestor || !ancestor->FHeader->Columns().Equals(&FHeader->Columns()));
    filer->DefineProperty(
        "Columns", [this](TReader* reader) { FHeader->ReadColumns(reader); },
        [this](TWriter* writer) { FHeader->WriteColumns(writer); }, store);
    // Can be read from a stored form but is never written, as it has no writer and its store flag
    // is false.
    filer->DefineProperty("Options", [this](TReader* reader) { ReadOldOptions(reader); }, nullptr, false);
}

void TBaseVirtualTree::RedirectFontChangeEvent(TCanvas& canvas)
{
    // A second redirection would save the tree's own handler as the previous one, and FontChanged
    // would then call itself without end.
    if (FFontHooked) return;
    TFont& font = canvas.Font();
    FSavedFontChange = font.OnChange;
    // The handler keeps a reference to the canvas's font, so it must be restored while that canvas
    // still lives.
    font.OnChange = [this, &font] { FontChanged(font); };
    FFontHooked = true;
}

void TBaseVirtualTree::RestoreFontChangeEvent(TCanvas& canvas)
{
    // Must follow a redirection of the same canvas: without one the saved handler is empty, and
    // the font would lose its own.
    canvas.Font().OnChange = FSavedFontChange;
    FSavedFontChange = nullptr;
    FFontHooked = false;
}

void TBaseVirtualTree::FontChanged(TFont&)
{
    // The flag records that the font was changed; the font's earlier handler is still called, so
    // its owner notices the change as before.
    FFontChanged = true;
    if (FSavedFontChange) FSavedFontChange();
}

// Calls back step by step and spreads the steps over the duration in milliseconds. A callback that
// returns false ends the loop early. When an animation already runs or the duration is 0, nothing
// is called at all.
void TBaseVirtualTree::Animate(uint32_t steps, uint32_t duration, const TAnimationStepHandler& callback, void* data)
{
    if (States().Contains(tsInAnimation) || duration == 0) return;
    DoStateChange({tsInAnimation});
    try {
        uint32_t remainingTime = duration;
        const double quotient = double(steps) / duration;
        // More steps than milliseconds are taken in larger strides: 300 steps in 100 ms give a
        // stride of 3 and 100 calls. 50 steps in 200 ms keep a stride of 1, with 4 ms for each
        // call.
        auto stepSize = quotient >= 1.0 ? static_cast<uint32_t>(std::nearbyint(quotient)) : 1u;
        uint32_t remainingSteps = steps / stepSize;
        uint32_t currentStep = 0;
        while (remainingSteps > 0 && remainingTime > 0 && !Application->Terminated()) {
            const DWORD start = timeGetTime();
            // The time left is shared out anew on each round, so a slow step shortens those after
            // it.
            const DWORD nextSlot = start + remainingTime / remainingSteps;
            if (!callback(static_cast<int32_t>(currentStep), static_cast<int32_t>(stepSize), data)) break;
            // Waits without giving up the thread. The signed difference stays right when the
            // millisecond counter passes its maximum and starts again at 0.
            while (static_cast<int32_t>(timeGetTime() - nextSlot) < 0) {
            }
            const DWORD elapsed = timeGetTime() - start;
            // A step that used up more than all the time left ends the animation.
            if (elapsed > remainingTime) {
                remainingTime = 0;
                remainingSteps = 0;
            } else {
                remainingTime -= elapsed;
                --remainingSteps;
            }
            // Every step gets at least a millisecond: fewer, larger steps when time runs short.
            while (remainingSteps > 0 && remainingTime / remainingSteps == 0) {
                ++stepSize;
                remainingSteps = remainingTime / stepSize;
            }
            currentStep = steps - remainingSteps;
        }
        // A last call with stride 0 marks the end, also after a callback has stopped the loop, but
        // not when the application is closing.
        if (!Application->Terminated()) callback(0, 0, data);
    } catch (...) {
        // Both states are left on failure too; a tsInAnimation that stayed set would block later
        // animations.
        DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
        throw;
    }
    DoStateChange({}, {tsInAnimation, tsCancelHintAnimation});
}

// Finds the right end of the widest row in view, which is the horizontal range of a tree without
// columns. It depends on the scroll position, as rows outside the window are not measured.
int32_t TBaseVirtualTree::GetMaxRightExtent()
{
    int32_t top = 0;
    // Also sets top to where the first row starts, which may be above the window's edge.
    PVirtualNode run = GetNodeAt(0, 0, true, top);
    if (!run) return FMargin;
    const bool showRoot = FOptions->PaintOptions().Contains(toShowRoot);
    // The left edge of the first row's content: with an indent of 18, level 2 and the root shown
    // it is 18 * 3 = 54. Image widths are the same for the rows measured and are added once.
    int32_t textLeft = static_cast<int32_t>(FIndent * (GetNodeLevel(run) + (showRoot ? 1 : 0)));
    if (FStateImages) textLeft += FStateImages->Width() + 2;
    if (FImages) textLeft += FImages->Width() + 2;
    const bool checks = FOptions->MiscOptions().Contains(toCheckSupport) && FCheckImages;
    const int32_t checkOffset = checks ? FCheckImages->Width() + 2 : 0;
    int32_t result = 0;
    const int32_t height = Height();
    while (run && top <= height) {
        // A row is initialized before it is measured, as its check type and content may be set
        // only then.
        if (!run->States.Contains(vsInitialized)) InitNode(run);
        // The check box counts only for rows that have one, so it is added row by row and not to
        // textLeft.
        const int32_t left = textLeft + (checks && run->CheckType != ctNone ? checkOffset : 0);
        result = std::max(result, left + GetNodeContentWidth(run, NoColumn));
        top += static_cast<int32_t>(GetNodeHeight(run));
        PVirtualNode next = GetNextVisibleNode(run, true);
        // The indent follows the change in level from row to row, which saves counting each row's
        // parents: two levels up with an indent of 18 takes off 36.
        if (next) textLeft += CountLevelDifference(run, next) * static_cast<int32_t>(FIndent);
        run = next;
    }
    return result + FMargin;
}

// --- The class library's drag ----------------------------------------------------------------------------

namespace {

DWORD KeyboardKeyState()
{
    // GetKeyState is negative while the key is down. The result has the form of a mouse message's
    // key flags, which the drag handling takes.
    return (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0);
}

} // namespace

// Turns the class library's drag messages into the calls HandleDragOver and DoDragDrop. A move is
// answered with whether a drop would be accepted, and the target and effect found are kept for the
// drop that may follow.
void TBaseVirtualTree::CMDrag(TMessage& m)
{
    const auto message = static_cast<TDragMessage>(m.WParam);
    const TDragRec& rec = *reinterpret_cast<const TDragRec*>(m.LParam);
    // Docking a control is no drop on the tree and goes to the inherited handler.
    if (dynamic_cast<const TDragDockObject*>(rec.Source)) {
        Inherited(m);
        return;
    }
    // Unless the drag's starter made its own object, the dragged control is the source.
    TObject* source = rec.Source;
    if (const auto* control = dynamic_cast<const TDragControlObject*>(rec.Source);
        control && !States().Contains(tsUserDragObject))
        source = control->Control();
    // Stays empty: a drag inside the application brings no data object and so no formats.
    const TFormatArray formats;
    switch (message) {
    case dmDragEnter: case dmDragLeave: case dmDragMove: {
        if (message == dmDragEnter) DoStateChange({tsVCLDragging});
        if (message == dmDragLeave) DoStateChange({}, {tsVCLDragging});
        if (message == dmDragMove) {
            const POINT p = ScreenToClient(rec.Pos);
            // The tree scrolls before the target is looked up, so the node found is the one now
            // under the mouse.
            DoAutoScroll(p.x, p.y);
        }
        const TDragState state =
            message == dmDragEnter ? dsDragEnter : message == dmDragLeave ? dsDragLeave : dsDragMove;
        // Both effects are offered, and HandleDragOver changes the value to what it accepts.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        const HRESULT result = HandleDragOver(source, KeyboardKeyState(), state, rec.Pos, effect);
        // The library drops only where a drag over a control was accepted.
        m.Result = SUCCEEDED(result) && (effect & ~DROPEFFECT_SCROLL) != DROPEFFECT_NONE;
        // Stored before the leave below clears FDropTargetNode, so a drop that comes after a leave
        // still knows its node.
        FVCLDropTargetNode = FDropTargetNode;
        FVCLDragEffect = effect;
        if (message == dmDragLeave) {
            // The mark is drawn on this row, so its repaint is requested while the node is still
            // known.
            InvalidateNode(FDropTargetNode);
            FDropTargetNode = nullptr;
        }
        break;
    }
    case dmDragDrop: {
        const TShiftState shift = DragShiftState(KeyboardKeyState());
        InvalidateNode(FDropTargetNode);
        // Takes back the target from the last drag message; the row marked until now is repainted
        // first.
        FDropTargetNode = FVCLDropTargetNode;
        // The scroll flag tells of automatic scrolling and is no action for a drop.
        auto effect = static_cast<int32_t>(FVCLDragEffect & ~DROPEFFECT_SCROLL);
        // A drop ends the drag over this tree as a leave would.
        DoStateChange({}, {tsVCLDragging});
        DoDragDrop(source, nullptr, formats, shift, ScreenToClient(rec.Pos), effect, FLastDropMode);
        // The drop may have changed the target, so the row is repainted through the field as it is
        // now.
        InvalidateNode(FDropTargetNode);
        FDropTargetNode = nullptr;
        break;
    }
    case dmFindTarget: {
        // A child control under the mouse takes the drag before the tree does.
        TControl* child = ControlAtPos(ScreenToClient(rec.Pos));
        m.Result = reinterpret_cast<LRESULT>(child ? child : this);
        // The search for a target shows that a drag has really begun, so the pending state becomes
        // a running one, and a waiting edit or clearing of the selection is dropped.
        if (States().Contains(tsVCLDragPending))
            DoStateChange({tsVCLDragging}, {tsClearPending, tsEditPending, tsVCLDragPending});
        break;
    }
    case dmDragCancel: break;
    }
}
