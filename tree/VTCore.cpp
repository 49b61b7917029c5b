// Construction and destruction of the tree, its window and its state set.
#include "VTDragManager.h"
#include "VirtualTrees.h"

#include "VTNodeAllocator.h"
#include "VTViewHold.h"
#include "VTWorker.h"

#include <cstdlib>
#include <cstring>

namespace {

// The first tree sets up what all trees share, before anything of it is built.
TComponent* PrepareTreeGlobals(TComponent* owner)
{
    if (!GlobalsInitialized) InitializeTreeGlobals();
    return owner;
}

TVirtualTreeStates CacheFlagsToStates(uint32_t flags)
{
    TVirtualTreeStates states;
    if (flags & CacheStopValidation) states.Include(tsStopValidation);
    if (flags & CacheUseCache) states.Include(tsUseCache);
    if (flags & CacheValidating) states.Include(tsValidating);
    if (flags & CacheValidationNeeded) states.Include(tsValidationNeeded);
    return states;
}

} // namespace

TBaseVirtualTree::TBaseVirtualTree(TComponent* owner) : TCustomControl(PrepareTreeGlobals(owner))
{
    SetControlStyle(ControlStyle() - TControlStyle{csSetCaption} +
                    TControlStyle{csCaptureMouse, csOpaque, csReplicatable, csDisplayDragImage, csReflector});
    SetBounds(Left(), Top(), 200, 100);
    SetTabStop(true);
    SetParentColor(false);
    FScrollBarOptions = std::make_unique<TScrollBarOptions>(this);
    FHeader = GetHeaderClass()(this);
    FDragImage = std::make_unique<TVTDragImage>(this);
    FDragImage->SetTransparency(200);
    FDragImage->SetFade(true);
    FCheckImages = CheckImagesLight;
    for (TChangeLink* link : {&FImageChangeLink, &FStateChangeLink, &FCustomCheckChangeLink})
        link->OnChange = [this](TObject*) {
            if (!IsDestroying()) Invalidate();
        };
    FSingletonNodeArray.resize(1);
    FClipboardFormats = std::make_unique<TClipboardFormats>(this);
    FOptions = GetOptionsClass()(this);
    AcquireWorkerThread();
    InitRootNode();
}

TBaseVirtualTree::THeaderClass TBaseVirtualTree::GetHeaderClass()
{
    return &MakeHeader<TVTHeader>;
}

TBaseVirtualTree::TOptionsClass TBaseVirtualTree::GetOptionsClass()
{
    return &MakeOptions<TCustomVirtualTreeOptions>;
}

void TBaseVirtualTree::MakeClassObjects()
{
    FHeader = GetHeaderClass()(this);
    FOptions = GetOptionsClass()(this);
}

TBaseVirtualTree::~TBaseVirtualTree()
{
    TComponent::Destroying();
    FOptions->FMiscOptions.Exclude(toReadOnly);
    ReleaseWorkerThread(this);
    ReleaseAccessibility();
    StopWheelPanning();
    CancelEditNode();
    FEditLink.reset();
    ReleaseClipboard();
    FClipboardFormats.reset();
    Clear();
    ReleaseHeldNodes();
    TViewHold::Forget(*this);
    // The window goes while everything its last messages read still exists: losing the focus and
    // WM_NCDESTROY read the options, and the latter revokes the drop target.
    if (HandleAllocated()) DestroyHandle();
    FScrollBarOptions.reset();
    FOptions.reset();
    FHeader.reset();
    std::free(FRoot);
    FRoot = nullptr;
}

void TBaseVirtualTree::InitRootNode(uint32_t oldSize)
{
    const size_t size = sizeof(TVirtualNode) + FTotalInternalDataSize;
    if (FRoot) {
        auto* grown = static_cast<TVirtualNode*>(std::realloc(FRoot, size));
        if (!grown) throw std::bad_alloc();
        FRoot = grown;
        if (size > oldSize) std::memset(reinterpret_cast<std::byte*>(FRoot) + oldSize, 0, size - oldSize);
    } else {
        FRoot = static_cast<TVirtualNode*>(std::calloc(1, size));
        if (!FRoot) throw std::bad_alloc();
    }
    FRoot->PrevSibling = FRoot;
    FRoot->NextSibling = FRoot;
    FRoot->Parent = reinterpret_cast<PVirtualNode>(this);
    FRoot->States.Assign({vsInitialized, vsExpanded, vsHasChildren, vsVisible});
    FRoot->TotalCount = 1;
    FRoot->TotalHeight = FDefaultNodeHeight;
    FRoot->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
    FRoot->Align = 50;
}

bool TBaseVirtualTree::ReadOnly() const
{
    return FOptions->MiscOptions().Contains(toReadOnly);
}

// --- States -------------------------------------------------------------------------------------------

void TBaseVirtualTree::DoStateChange(TVirtualTreeStates enter, TVirtualTreeStates leave)
{
    if (OnStateChange) {
        const TVirtualTreeStates current = States();
        const TVirtualTreeStates actualEnter = enter - current;
        const TVirtualTreeStates actualLeave = current * leave;
        if (!(actualEnter + actualLeave).Empty()) OnStateChange(this, enter, leave);
    }
    FStates.store(((States() + enter) - leave).Bits(), std::memory_order_release);
}

void TBaseVirtualTree::ChangeStates(uint32_t enter, uint32_t leave)
{
    DoStateChange(CacheFlagsToStates(enter), CacheFlagsToStates(leave));
    // A rebuild may have measured rows the scroll range did not know yet; the scroll bars follow
    // here, on the window's thread, never on the worker.
    if ((enter & CacheUseCache) && FOptions->MiscOptions().Contains(toVariableNodeHeight)) UpdateScrollBars(true);
}

// --- Window -------------------------------------------------------------------------------------------

void TBaseVirtualTree::CreateWnd()
{
    DoStateChange({tsWindowCreating});
    try {
        TCustomControl::CreateWnd();
    } catch (...) {
        DoStateChange({}, {tsWindowCreating});
        throw;
    }
    DoStateChange({}, {tsWindowCreating});
    FWorkerWindow.store(Handle());
    ApplyWindowTheme();
    // The header waited for a window to judge its limits and sizes.
    if (FHeader->States().Contains(hsNeedScaling)) FHeader->RescaleHeader();
    if (FHeader->Options().Contains(hoAutoResize)) FHeader->Columns().AdjustAutoSize(InvalidColumn);
    PrepareBitmaps(true, true);
    // The window takes drops while the option asks for them; its destruction gives that up.
    if (!ComponentState().Contains(csDesigning) && FOptions->MiscOptions().Contains(toAcceptOLEDrop))
        if (IDropTarget* target = DropTarget()) RegisterDragDrop(Handle(), target);
    UpdateScrollBars(true);
    UpdateHeaderRect();
    // A cache needed while the tree had no window to report to is built now.
    if (States().Contains(tsValidationNeeded) && FUpdateCount == 0) ValidateCache();
}

void TBaseVirtualTree::WndProc(TMessage& m)
{
    // The header sees every message first: it lives in the non-client area and follows the mouse
    // while it resizes or drags.
    if (FHeader && FHeader->HandleMessage(m)) return;
    // A press on the tree, its header or its border takes the focus first.
    if ((m.Msg == WM_NCLBUTTONDOWN || m.Msg == WM_RBUTTONDOWN || m.Msg == WM_MBUTTONDOWN) && !Focused() && CanFocus())
        SetFocus();
    if (HandleTreeMessage(m)) return;
    TCustomControl::WndProc(m);
}

void TBaseVirtualTree::StartTimer(UINT_PTR id, UINT interval)
{
    if (SetTimer(Handle(), id, interval, nullptr)) FRunningTimers |= 1u << id;
}

void TBaseVirtualTree::StopTimer(UINT_PTR id)
{
    if (!HandleAllocated() || !(FRunningTimers & 1u << id)) return;
    FRunningTimers &= ~(1u << id);
    KillTimer(Handle(), id);
}

void TBaseVirtualTree::SetUpdateState(bool updating)
{
    if (!Visible() || !HandleAllocated() || FUpdateCount != 0 || TViewHold::Holds(*this)) return;
    SendMessageA(Handle(), WM_SETREDRAW, updating ? 0 : 1, 0);
    // The scroll bars and the header may have changed while nothing was drawn; they lie in the
    // frame, which the redraw switch does not repaint by itself.
    if (!updating) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE);
}

// --- Small queries the painting code answers in full ----------------------------------------------------

bool TBaseVirtualTree::HasImage(PVirtualNode node, TVTImageKind kind, TColumnIndex column)
{
    bool ghosted = false;
    int32_t index = -1;
    DoGetImageIndex(node, kind, column, ghosted, index);
    return index > -1;
}

int32_t TBaseVirtualTree::GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas)
{
    (void)node;
    (void)column;
    (void)canvas;
    return 0;
}
