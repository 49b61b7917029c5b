// OLE drag-and-drop: the drag manager that OLE calls, and the tree's handling of a drag over it
// (drop effect, automatic scrolling and expanding, the drop mark) and of the drop.
#include "VTDragManager.h"
#include "VTDataObject.h"
#include "VirtualTrees.h"

#include "FaultTrap.h"
#include "Forms.h"

#include <algorithm>
#include <memory>

namespace {

// A failed OLE call raises the system's message for its code.
void OleCheck(HRESULT result)
{
    // Only failure codes throw; a success code such as S_FALSE passes.
    if (FAILED(result)) throw Exception(SysErrorMessage(static_cast<uint32_t>(result)));
}

} // namespace

// --- TVTDragManager ----------------------------------------------------------------------------------------

TVTDragManager::TVTDragManager(TBaseVirtualTree* owner) : FOwner(owner)
{
    // The helper is optional. When it cannot be created, for instance because COM is not
    // initialised on this thread, FDropTargetHelper stays empty, the calls guarded by HelperShows
    // are skipped, and a source tree in this process shows its own TVTDragImage.
    IDropTargetHelper* helper = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_VTDragDropHelper, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDropTargetHelper),
                                   reinterpret_cast<void**>(&helper))))
        FDropTargetHelper.reset(helper);
}

TVTDragManager::~TVTDragManager() = default;

void TVTDragManager::ReleaseDataObject()
{
    FDataObject.reset();
}

// Ends only the shell's drag image. The tree's drop node, FIsDropTarget and the held data object
// stay as they are until DragLeave or Drop.
void TVTDragManager::ForceDragLeave()
{
    if (HelperShows()) FDropTargetHelper->DragLeave();
}

IDataObject* TVTDragManager::DataObject()
{
    if (FDataObject) {
        // The extra reference is the one the caller must release; the member keeps its own until
        // the drag leaves or drops.
        FDataObject->AddRef();
        return FDataObject.get();
    }
    if (IDataObject* custom = FOwner->DoCreateDataObject()) return custom;
    return new TVTDataObject(FOwner, false);
}

// The tree the drag comes from, while it lives: it can go while its drag is over this tree.
TBaseVirtualTree* TVTDragManager::DragSource() { return VTTreeReferences::Live(FDragSource); }

HRESULT TVTDragManager::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // The drag goes on while exactly one of the two buttons is down. Left alone gives S_OK, left
    // and right together cancel, and neither means the button was let go, which is the drop.
    const bool left = keyState & MK_LBUTTON, right = keyState & MK_RBUTTON;
    if (escapePressed || (left && right)) return DRAGDROP_S_CANCEL;
    return left || right ? S_OK : DRAGDROP_S_DROP;
}

HRESULT TVTDragManager::GiveFeedback(DWORD)
{
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT TVTDragManager::DragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    // The object belongs to the caller, so a reference is taken for FDataObject, which gives it up
    // in ReleaseDataObject. Taking it before reset also keeps the object alive if the member
    // already holds the same one.
    if (dataObject) dataObject->AddRef();
    FDataObject.reset(dataObject);
    FIsDropTarget = true;
    // Read anew at each entry because the user can change the setting between drags. It must come
    // before the first HelperShows call, which depends on it.
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &FFullDragging, 0);
    // A null window lifts a lock on window drawing, so that the tree can paint while only outlines
    // are dragged.
    if (!FFullDragging) LockWindowUpdate(nullptr);
    POINT p{pt.x, pt.y};
    if (HelperShows()) FDropTargetHelper->DragEnter(FOwner->Handle(), dataObject, &p, *effect);
    // Must be set before HandleDragEnter, which asks DragSource() for the tree to name in its
    // events and whose picture to show.
    FDragSource = FOwner->GetTreeFromDataObject(dataObject);
    return FOwner->HandleDragEnter(keyState, p, *effect);
}

HRESULT TVTDragManager::DragOver(DWORD keyState, POINTL pt, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    POINT p{pt.x, pt.y};
    // The helper gets the effect as OLE passed it in; the tree replaces it with its own answer
    // afterwards.
    if (HelperShows()) FDropTargetHelper->DragOver(&p, *effect);
    return FOwner->HandleDragOver(DragSource(), keyState, dsDragMove, p, *effect);
}

HRESULT TVTDragManager::DragLeave()
{
    if (HelperShows()) FDropTargetHelper->DragLeave();
    // Runs before FDragSource is cleared, because the tree still needs the source to hide its
    // picture.
    FOwner->HandleDragLeave();
    FDragSource = nullptr;
    FIsDropTarget = false;
    ReleaseDataObject();
    return S_OK;
}

HRESULT TVTDragManager::Drop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect)
{
    if (!effect) return E_INVALIDARG;
    POINT p{pt.x, pt.y};
    if (HelperShows()) FDropTargetHelper->Drop(dataObject, &p, *effect);
    // The data object is released only after the tree has handled the drop, so DataObject() still
    // returns the dropped object inside the drop handler.
    const HRESULT result = FOwner->HandleDragDrop(dataObject, keyState, p, *effect);
    FIsDropTarget = false;
    ReleaseDataObject();
    return result;
}

// --- The tree's side ---------------------------------------------------------------------------------------

IVTDragManager* TBaseVirtualTree::GetDragManager()
{
    // Created on first use. A manager from DoCreateDragManager takes precedence, and null from it
    // selects the standard one.
    if (!FDragManager) {
        IVTDragManager* manager = DoCreateDragManager();
        FDragManager.reset(manager ? manager : new TVTDragManager(this));
    }
    return FDragManager.get();
}

// Returns a borrowed pointer: the reference QueryInterface adds is given back at once, so the
// caller must not release it. The result is null when the manager offers no IDropTarget.
IDropTarget* TBaseVirtualTree::DropTarget()
{
    IDropTarget* target = nullptr;
    if (SUCCEEDED(GetDragManager()->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target))))
        target->Release();   // the manager lives as long as the tree
    return target;
}

TShiftState TBaseVirtualTree::DragShiftState(DWORD keyState) const
{
    // The tree's own button states are added to OLE's key state. With keyState 0 and
    // tsLeftButtonDown set, the result still contains ssLeft.
    TShiftState shift = KeysToShiftState(keyState);
    const TVirtualTreeStates states = States();
    if (states.Contains(tsLeftButtonDown)) shift.Include(ssLeft);
    if (states.Contains(tsMiddleButtonDown)) shift.Include(ssMiddle);
    if (states.Contains(tsRightButtonDown)) shift.Include(ssRight);
    return shift;
}

void TBaseVirtualTree::StartOleDragDrop(DWORD allowedEffects, IDataObject* dataObject, DWORD& dragEffect)
{
    IDropSource* source = nullptr;
    // Without a drop source no drag starts, and dragEffect keeps the value the caller gave it.
    if (FAILED(GetDragManager()->QueryInterface(IID_IDropSource, reinterpret_cast<void**>(&source)))) return;
    const TComPtr<IDropSource> held(source);
    // This call returns only when the drag has ended; meanwhile OLE calls QueryContinueDrag and
    // GiveFeedback on the manager. An effect counts only after a real drop, so a cancelled drag
    // reports none and the caller does not take it for a move.
    if (::DoDragDrop(dataObject, source, allowedEffects, &dragEffect) != DRAGDROP_S_DROP) dragEffect = DROPEFFECT_NONE;
}

DWORD TBaseVirtualTree::SuggestDropEffect(TObject* source, TShiftState shift, POINT, DWORD allowedEffects)
{
    auto allowed = [&](DWORD effect, DWORD otherwise) { return (allowedEffects & effect) ? effect : otherwise; };
    DWORD result = allowedEffects;
    // The default is a move within the same tree and a copy from elsewhere. If that is not
    // allowed, the whole allowed mask stays as the result.
    result = allowed(source == this ? DROPEFFECT_MOVE : DROPEFFECT_COPY, result);
    const bool ctrl = shift.Contains(ssCtrl), shiftKey = shift.Contains(ssShift), alt = shift.Contains(ssAlt);
    // Each key combination falls back to the default when its effect is not allowed. With copy and
    // move allowed in a drag within this tree, Ctrl gives copy, while Ctrl+Shift asks for link,
    // which is missing, and so gives move.
    if (ctrl && !shiftKey) return allowed(DROPEFFECT_COPY, result);
    if ((ctrl && shiftKey) || (alt && !ctrl && !shiftKey)) return allowed(DROPEFFECT_LINK, result);
    if (shiftKey && !ctrl) return allowed(DROPEFFECT_MOVE, result);
    return result;
}

// Where on a node's row a point lies for a drop: on its label, or above or below its middle.
TDropMode TBaseVirtualTree::DropModeAt(const TVTHitTestResult& hitInfo, POINT clientPoint, bool onContent)
{
    if (!hitInfo.Node) return dmNowhere;
    if (onContent) return dmOnNode;
    const TColumnIndex column = FHeader->UseColumns() ? FHeader->MainColumn() : NoColumn;
    const RECT row = GetDisplayRect(hitInfo.Node, column, false);
    // For a row from 40 to 60 the middle is 50: y = 49 lies above, y = 50 below.
    return clientPoint.y < (row.top + row.bottom) / 2 ? dmAbove : dmBelow;
}

HRESULT TBaseVirtualTree::HandleDragEnter(DWORD keyState, POINT pt, DWORD& effect)
{
    try {
        FScrollStartTime = 0;
        const TShiftState shift = DragShiftState(keyState);
        ::ScreenToClient(Handle(), &pt);
        TBaseVirtualTree* source = GetDragManager()->DragSource();
        auto proposed = static_cast<int32_t>(SuggestDropEffect(source, shift, pt, effect));
        bool accept = false;
        // The handler is asked before the hit test, so it sees the drop mode left from earlier.
        // The node and mode under the mouse are determined only once it accepts.
        DoDragOver(source, shift, dsDragEnter, pt, FLastDropMode, proposed, accept);
        effect = accept ? static_cast<DWORD>(proposed) : DROPEFFECT_NONE;
        if (accept) {
            TVTHitTestResult hitInfo;
            GetHitTestInfoAt(pt.x, pt.y, true, hitInfo);
            if (hitInfo.Node) FDropTargetNode = hitInfo.Node;
            FLastDropMode = DropModeAt(hitInfo, pt, hitInfo.Positions.Contains(hpOnLabel));
        }
        if (source && !GetDragManager()->DropTargetHelperSupported()) source->FDragImage->ShowDragImage();
        return S_OK;
    } catch (...) {
        // Exceptions must not cross the COM call into OLE, so they end here as a failure code.
        TrapCallbackException("the drag entering " + GetNamePath());
        return E_UNEXPECTED;
    }
}

bool TBaseVirtualTree::DragScroll(POINT pt, TVTScrollUpdateFlags updates, int32_t& deltaX, int32_t& deltaY)
{
    deltaX = deltaY = 0;
    FScrollDirections = DetermineScrollDirections(pt.x, pt.y);
    if (FScrollDirections.Empty()) return false;
    const int32_t clientHeight = ClientHeight(), clientWidth = ClientWidth();
    // A step is never taller than the client area, so no rows are skipped: height 15 with
    // increment 20 scrolls by 15.
    const int32_t vertical = std::min(clientHeight, FScrollBarOptions->VerticalIncrement());
    if (FScrollDirections.Contains(scrUp)) {
        if (FOffsetY == 0)
            FScrollDirections.Exclude(scrUp);
        else
            deltaY = vertical;
    }
    if (FScrollDirections.Contains(scrDown)) {
        // FOffsetY runs from 0 down to negative values. With a client height of 200 and a range of
        // 1000 the end is at -800, since 200 + 800 = 1000. At an end the direction is dropped and
        // its delta stays 0.
        if (clientHeight - FOffsetY == FRangeY)
            FScrollDirections.Exclude(scrDown);
        else
            deltaY = -vertical;
    }
    if (FScrollDirections.Contains(scrLeft)) {
        if (FEffectiveOffsetX == 0)
            FScrollDirections.Exclude(scrLeft);
        else
            deltaX = FScrollBarOptions->HorizontalIncrement();
    }
    if (FScrollDirections.Contains(scrRight)) {
        // FEffectiveOffsetX grows to the right, unlike FOffsetY, so it is added here, while the
        // delta that scrolls right is still negative.
        if (clientWidth + FEffectiveOffsetX == FRangeX)
            FScrollDirections.Exclude(scrRight);
        else
            deltaX = -FScrollBarOptions->HorizontalIncrement();
    }
    return SetOffsetXY({FOffsetX + deltaX, FOffsetY + deltaY}, updates);
}

HRESULT TBaseVirtualTree::HandleDragOver(TObject* source, DWORD keyState, TDragState state, POINT pt, DWORD& effect)
{
    try {
        // A tree of this process draws its own drag image when the shell does not; then the image
        // takes its background anew wherever this tree repaints under it.
        TBaseVirtualTree* sourceTree =
            GetDragManager()->DropTargetHelperSupported() ? nullptr : dynamic_cast<TBaseVirtualTree*>(source);
        const TVTScrollUpdateFlags updates =
            sourceTree ? TVTScrollUpdateFlags{sufNonClientUpdate} : DefaultScrollUpdateFlags;
        // The screen point is kept because the drag image works in screen coordinates, while hit
        // tests and events need client ones.
        const POINT screenPoint = pt;
        ::ScreenToClient(Handle(), &pt);
        int32_t deltaX = 0, deltaY = 0;
        const bool scrolled = DragScroll(pt, updates, deltaX, deltaY);
        const TShiftState shift = DragShiftState(keyState);
        TVTHitTestResult hitInfo;
        // The hit test follows the scrolling, so it finds the node now under the mouse.
        GetHitTestInfoAt(pt.x, pt.y, true, hitInfo);
        const TVTHitPositions content{hpOnLabel, hpOnImage, hpOnStateImage};
        // In report mode only the content of the main column is a target; elsewhere the node is
        // dropped and the mode becomes dmNowhere.
        if (FOptions->MiscOptions().Contains(toReportMode) &&
            (!ContainsAny(hitInfo.Positions, content) || hitInfo.Column != FHeader->MainColumn()))
            hitInfo.Node = nullptr;
        // Without drop marks there is nothing to show above or below a row, so any point on a node
        // counts as on it.
        const bool onContent = ContainsAny(hitInfo.Positions, content) ||
                               !FOptions->PaintOptions().Contains(toShowDropmark);
        const TDropMode mode = DropModeAt(hitInfo, pt, onContent);
        // Asked before repainting: when the picture is about to move, the repaint need not show it
        // again, because DragTo does so below.
        const bool imageWillMove = sourceTree && sourceTree->FDragImage->WillMove(screenPoint);
        if (hitInfo.Node != FDropTargetNode || mode != FLastDropMode) {
            FLastDropMode = mode;
            // Collects the old and new target rows, so that one repaint removes the old mark and
            // draws the new one.
            RECT area{};
            if (FDropTargetNode) area = GetDisplayRect(FDropTargetNode, NoColumn, false);
            if (hitInfo.Node != FDropTargetNode) {
                // The delay for automatic expanding starts over with each new node; a mere change
                // of drop mode leaves it running.
                StopTimer(ExpandTimer);
                FDropTargetNode = hitInfo.Node;
                if (FFocusedColumn < 0) FFocusedColumn = FHeader->MainColumn();
                if (FDropTargetNode) {
                    const RECT now = GetDisplayRect(FDropTargetNode, NoColumn, false);
                    if (IsRectEmpty(&area))
                        area = now;
                    else
                        UnionRect(&area, &area, &now);
                    if (FOptions->AutoOptions().Contains(toAutoDropExpand) &&
                        FDropTargetNode->States.Contains(vsHasChildren))
                        StartTimer(ExpandTimer, FAutoExpandDelay);
                }
            }
            if (sourceTree)
                UpdateWindowAndDragImage(sourceTree, scrolled ? ClientRect() : area, scrolled, !imageWillMove);
            else
                InvalidateRect(Handle(), &area, FALSE);
        } else if (sourceTree && (deltaX != 0 || deltaY != 0)) {
            UpdateWindowAndDragImage(sourceTree, ClientRect(), scrolled, !imageWillMove);
        }
        // Pending painting is finished before the picture moves, so that the background it saves
        // is current.
        Update();
        if (imageWillMove) sourceTree->FDragImage->DragTo(screenPoint, false);
        auto proposed = static_cast<int32_t>(SuggestDropEffect(source, shift, pt, effect));
        bool accept = false;
        DoDragOver(source, shift, state, pt, FLastDropMode, proposed, accept);
        effect = accept ? static_cast<DWORD>(proposed) : DROPEFFECT_NONE;
        // Added after the handler's answer, so even a refused drop can carry the scroll flag;
        // HandleDragDrop masks it out for that reason.
        if (scrolled) effect |= DROPEFFECT_SCROLL;
        return S_OK;
    } catch (...) {
        TrapCallbackException("the drag over " + GetNamePath());
        return E_UNEXPECTED;
    }
}

void TBaseVirtualTree::HandleDragLeave()
{
    StopTimer(ExpandTimer);
    IVTDragManager* manager = GetDragManager();
    if (manager->DragSource() && !manager->DropTargetHelperSupported())
        manager->DragSource()->FDragImage->HideDragImage();
    if (FDropTargetNode) {
        // Invalidated before the pointer is cleared, so that the drop mark is repainted away.
        InvalidateNode(FDropTargetNode);
        FDropTargetNode = nullptr;
    }
    UpdateWindow(Handle());
    int32_t effect = DROPEFFECT_NONE;
    bool accept = false;
    // The handler only learns that the drag has left; its effect and acceptance are ignored.
    DoDragOver(nullptr, {}, dsDragLeave, {0, 0}, FLastDropMode, effect, accept);
}

HRESULT TBaseVirtualTree::HandleDragDrop(IDataObject* dataObject, DWORD keyState, POINT pt, DWORD& effect)
{
    StopTimer(ExpandTimer);
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrollPending, tsScrolling});
    TBaseVirtualTree* source = GetDragManager()->DragSource();
    // Repeats the drag-over at the drop point, so that target node, drop mode and effect belong to
    // where the button was released. pt is passed by value and is still a screen point afterwards.
    HRESULT result = HandleDragOver(source, keyState, dsDragMove, pt, effect);
    if (result != S_OK || (effect & ~DROPEFFECT_SCROLL) == DROPEFFECT_NONE) {
        result = E_FAIL;
    } else {
        try {
            const TShiftState shift = DragShiftState(keyState);
            ::ScreenToClient(Handle(), &pt);
            const TFormatArray formats = DataObjectFormats(dataObject);
            auto dropped = static_cast<int32_t>(effect);
            const THeldNodes alive(*this, {});   // the handler may free this tree
            DoDragDrop(source, dataObject, formats, shift, pt, dropped, FLastDropMode);
            effect = static_cast<DWORD>(dropped);
            // Once the tree is gone no member may be touched, so this skips the clean-up below.
            if (alive.TreeGone()) return result;
        } catch (...) {
            TrapCallbackException("the drop on " + GetNamePath());
            Application->HandleException(this);
            result = E_UNEXPECTED;
        }
    }
    if (FDropTargetNode) {
        InvalidateNode(FDropTargetNode);
        FDropTargetNode = nullptr;
    }
    return result;
}

TFormatArray TBaseVirtualTree::DataObjectFormats(IDataObject* dataObject)
{
    // Formats keep the object's order, and one offered in several storage media appears several
    // times. A failing call throws, which HandleDragDrop catches.
    TFormatArray formats;
    IEnumFORMATETC* enumerator = nullptr;
    OleCheck(dataObject->EnumFormatEtc(DATADIR_GET, &enumerator));
    const TComPtr<IEnumFORMATETC> held(enumerator);
    OleCheck(enumerator->Reset());
    FORMATETC format;
    while (enumerator->Next(1, &format, nullptr) == S_OK) formats.push_back(format.cfFormat);
    return formats;
}

// --- The end of a drag ---------------------------------------------------------------------------------

void TBaseVirtualTree::DoStartDrag(TDragObject*& dragObject)
{
    TCustomControl::DoStartDrag(dragObject);
    // Set only when a drag object was supplied; HandleDragFinished clears it, whether the drag
    // ends or is cancelled.
    if (dragObject) DoStateChange({tsUserDragObject});
}

void TBaseVirtualTree::DoEndDrag(TObject* target, int32_t x, int32_t y)
{
    TCustomControl::DoEndDrag(target, x, y);
    HandleDragFinished();
}

void TBaseVirtualTree::DragCanceled()
{
    TCustomControl::DragCanceled();
    HandleDragFinished();
}

void TBaseVirtualTree::HandleDragFinished()
{
    // Cleared before the button message below is sent, so its handler no longer sees a drag
    // pending or running.
    DoStateChange({}, {tsUserDragObject, tsVCLDragging, tsVCLDragPending});
    // Without a window there is nothing to convert the point for or send to.
    if (!HandleAllocated()) return;
    const POINT p = ScreenToClient(Mouse->CursorPos());
    // The drag swallowed the release of the button that started it.
    const TVirtualTreeStates states = States();
    // With no button state set the left button is assumed.
    const UINT message = states.Contains(tsRightButtonDown)    ? WM_RBUTTONUP
                         : states.Contains(tsMiddleButtonDown) ? WM_MBUTTONUP
                                                                : WM_LBUTTONUP;
    // Sent rather than posted, so the button states are handled before this returns. The WORD
    // casts keep negative coordinates in 16 bits: -5 becomes 0xFFFB.
    SendMessageA(Handle(), message, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
