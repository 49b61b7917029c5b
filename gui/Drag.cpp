// The library's own drag: a control dragged with the mouse over the controls of this program, each
// told by CM_DRAG messages what the drag does over it.
#include "Drag.h"

#include "Controls.h"
#include <windowsx.h>

#include <cstdlib>
#include <memory>
#include <utility>

// The drag events of the dragged control.
class TLibraryDrag {
public:
    static void Started(TControl& source, TDragObject*& object) { source.DoStartDrag(object); }
    static void Canceled(TControl& source) { source.DragCanceled(); }
    static void Ended(TControl& source, TObject* target, POINT at) { source.DoEndDrag(target, at.x, at.y); }
};

namespace {

// The one drag of the library's kind there can be at a time.
struct TDragRun {
    TControl* Source = nullptr;
    HWND Window = nullptr;           // the source's window, which has the mouse captured
    POINT Start{};                   // where the drag was begun, screen coordinates
    int32_t Threshold = 0;
    bool Started = false;
    std::unique_ptr<TDragObject> Object;
    TControl* Target = nullptr;      // the control under the mouse that takes the drag
    bool Accepted = false;
};
TDragRun* Running = nullptr;

HWND WindowOf(TControl& control)
{
    for (TControl* c = &control; c; c = c->Parent())
        if (auto* windowed = dynamic_cast<TWinControl*>(c); windowed && windowed->HandleAllocated())
            return windowed->Handle();
    return nullptr;
}

LRESULT SendDrag(TControl& target, TDragMessage message, POINT pos)
{
    TDragRec rec{pos, Running->Object.get(), false};
    return target.Perform(CM_DRAG, static_cast<WPARAM>(message), reinterpret_cast<LPARAM>(&rec));
}

// The control that takes the drag at a screen point: the library's control of the window there, or
// of the nearest of its parents that is one, as its CM_DRAG answers.
TControl* FindDragTarget(POINT pos)
{
    for (HWND window = WindowFromPoint(pos); window; window = GetParent(window))
        if (TWinControl* control = TWinControl::FindControl(window))
            return reinterpret_cast<TControl*>(SendDrag(*control, dmFindTarget, pos));
    return nullptr;
}

void Leave(POINT pos)
{
    TControl* target = std::exchange(Running->Target, nullptr);
    Running->Accepted = false;
    if (target) SendDrag(*target, dmDragLeave, pos);
}

void DragTo(POINT pos)
{
    TControl* target = FindDragTarget(pos);
    if (target != Running->Target) {
        Leave(pos);
        Running->Target = target;
        if (target) Running->Accepted = SendDrag(*target, dmDragEnter, pos) != 0;
    } else if (target) {
        Running->Accepted = SendDrag(*target, dmDragMove, pos) != 0;
    }
    SetCursor(LoadCursor(nullptr, Running->Accepted ? IDC_ARROW : IDC_NO));
}

void Start(POINT pos)
{
    Running->Started = true;
    TDragObject* object = nullptr;
    TLibraryDrag::Started(*Running->Source, object);
    Running->Object.reset(object ? object : new TDragControlObject(Running->Source));
    DragTo(pos);
}

// Ends the drag: a drop on a target that accepts, else nothing; OnEndDrag learns where it ended.
void Finish(bool drop, POINT pos)
{
    std::unique_ptr<TDragRun> run(Running);
    TControl* target = nullptr;
    if (run->Started) {
        if (drop && run->Accepted && run->Target) {
            target = run->Target;
            SendDrag(*target, dmDragDrop, pos);
        } else {
            Leave(pos);
        }
    }
    Running = nullptr;
    if (GetCapture() == run->Window) ReleaseCapture();
    if (!run->Started) return;
    TControl& source = *run->Source;
    if (!drop) TLibraryDrag::Canceled(source);
    TLibraryDrag::Ended(source, target, (target ? *target : source).ScreenToClient(pos));
}

} // namespace

void TControl::BeginDrag(bool immediate, int32_t threshold)
{
    if (Running) return;
    HWND window = WindowOf(*this);
    if (!window) return;
    auto run = std::make_unique<TDragRun>();
    run->Source = this;
    run->Window = window;
    run->Start = Mouse->CursorPos();
    run->Threshold = threshold >= 0 ? threshold : Mouse->DragThreshold;
    Running = run.release();
    SetCapture(window);
    if (immediate) Start(Running->Start);
}

bool TControl::Dragging() const { return Running && Running->Source == this; }

bool DragMessage(HWND window, TMessage& m)
{
    if (!Running || window != Running->Window) return false;
    // A source being freed ends its drag without events of its own.
    if (Running->Source->ComponentState().Contains(TComponentStateFlag::csDestroying)) {
        DragControlDestroyed(*Running->Source);
        return false;
    }
    POINT pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    ClientToScreen(window, &pos);
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        if (!Running->Started) {
            // Until the mouse leaves the threshold the press is still an ordinary one.
            if (std::abs(pos.x - Running->Start.x) <= Running->Threshold &&
                std::abs(pos.y - Running->Start.y) <= Running->Threshold)
                return false;
            Start(pos);
        } else {
            DragTo(pos);
        }
        return true;
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
        const bool started = Running->Started;
        Finish(true, pos);
        return started;   // a release before the drag began finishes an ordinary click
    }
    case WM_KEYDOWN:
        if (m.WParam != VK_ESCAPE || !Running->Started) return false;
        Finish(false, Mouse->CursorPos());
        return true;
    case WM_CANCELMODE:
        Finish(false, Mouse->CursorPos());
        return false;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(m.LParam) != window) Finish(false, Mouse->CursorPos());
        return false;
    default: return false;
    }
}

void DragControlDestroyed(TControl& control)
{
    if (!Running) return;
    if (Running->Target == &control) Running->Target = nullptr;
    if (Running->Source != &control) return;
    // A source that goes away ends its drag without events of its own; the control it was over
    // learns that it left.
    if (Running->Started) Leave(Mouse->CursorPos());
    std::unique_ptr<TDragRun> run(std::exchange(Running, nullptr));
    if (GetCapture() == run->Window) ReleaseCapture();
}
