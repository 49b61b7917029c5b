// The library's own drag: a control dragged with the mouse over the controls of this program, each
// told by CM_DRAG messages what the drag does over it.
#include "Drag.h"

#include "Controls.h"
#include "FaultTrap.h"
#include <windowsx.h>

#include <cstdlib>
#include <exception>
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

struct TDragRun;
TDragRun* Runs = nullptr;   // every drag record there is, running or being finished

// One drag of the library's kind. Its handlers may end it, free the controls it names or start
// another drag: every step that calls one holds the record and looks again afterwards.
struct TDragRun {
    TControl* Source = nullptr;      // nullptr once freed
    HWND Window = nullptr;           // the source's window, which has the mouse captured
    POINT Start{};                   // where the drag was begun, screen coordinates
    int32_t Threshold = 0;
    bool Started = false;
    std::unique_ptr<TDragObject> Object;
    TControl* Target = nullptr;      // the control under the mouse that takes the drag
    TControl* Found = nullptr;       // the control under the mouse while the target changes
    bool Accepted = false;
    TDragRun* Next = nullptr;

    TDragRun() : Next(Runs) { Runs = this; }
    ~TDragRun()
    {
        TDragRun** link = &Runs;
        while (*link != this) link = &(*link)->Next;
        *link = Next;
    }
    TDragRun(const TDragRun&) = delete;
    TDragRun& operator=(const TDragRun&) = delete;

    void Forget(const TControl& control)
    {
        for (TControl** c : {&Source, &Target, &Found})
            if (*c == &control) *c = nullptr;
    }
};

// The drag that takes the mouse. Only taking it out of here ends a drag, so that is done once.
std::shared_ptr<TDragRun> Running;

bool StillRunning(const TDragRun& run) { return Running.get() == &run; }

HWND WindowOf(TControl& control)
{
    for (TControl* c = &control; c; c = c->Parent())
        if (auto* windowed = dynamic_cast<TWinControl*>(c); windowed && windowed->HandleAllocated())
            return windowed->Handle();
    return nullptr;
}

LRESULT SendDrag(TDragRun& run, TControl& target, TDragMessage message, POINT pos)
{
    TDragRec rec{pos, run.Object.get(), false};
    return target.Perform(CM_DRAG, static_cast<WPARAM>(message), reinterpret_cast<LPARAM>(&rec));
}

// The control that takes the drag at a screen point: the library's control of the window there, or
// of the nearest of its parents that is one, as its CM_DRAG answers.
TControl* FindDragTarget(TDragRun& run, POINT pos)
{
    for (HWND window = WindowFromPoint(pos); window; window = GetParent(window))
        if (TWinControl* control = TWinControl::FindControl(window))
            return reinterpret_cast<TControl*>(SendDrag(run, *control, dmFindTarget, pos));
    return nullptr;
}

void Leave(TDragRun& run, POINT pos)
{
    TControl* target = std::exchange(run.Target, nullptr);
    run.Accepted = false;
    if (target) SendDrag(run, *target, dmDragLeave, pos);
}

void DragTo(TDragRun& run, POINT pos)
{
    run.Found = FindDragTarget(run, pos);
    if (!StillRunning(run)) return;
    if (run.Found != run.Target) {
        Leave(run, pos);
        if (!StillRunning(run)) return;
        run.Target = std::exchange(run.Found, nullptr);
        if (run.Target) run.Accepted = SendDrag(run, *run.Target, dmDragEnter, pos) != 0;
    } else if (run.Target) {
        run.Found = nullptr;
        run.Accepted = SendDrag(run, *run.Target, dmDragMove, pos) != 0;
    }
    if (StillRunning(run)) SetCursor(LoadCursor(nullptr, run.Accepted && run.Target ? IDC_ARROW : IDC_NO));
}

void Start(TDragRun& run, POINT pos)
{
    run.Started = true;
    TDragObject* object = nullptr;
    TLibraryDrag::Started(*run.Source, object);
    run.Object.reset(object ? object : new TDragControlObject(run.Source));
    if (StillRunning(run)) DragTo(run, pos);
}

// Ends the running drag: a drop on a target that accepts, else nothing; OnEndDrag learns where it
// ended. The mouse is free before any handler runs, and a control a handler freed is left out.
void Finish(bool drop, POINT pos)
{
    const std::shared_ptr<TDragRun> run = std::exchange(Running, nullptr);
    if (GetCapture() == run->Window) ReleaseCapture();
    if (!run->Started) return;
    // A drop or leave handler that raises keeps neither the source from its end nor its exception.
    std::exception_ptr raised;
    try {
        if (drop && run->Accepted && run->Target)
            SendDrag(*run, *run->Target, dmDragDrop, pos);
        else
            Leave(*run, pos);
    } catch (...) {
        raised = std::current_exception();
    }
    if (run->Source && !drop) TLibraryDrag::Canceled(*run->Source);
    if (TControl* source = run->Source) {
        TControl* target = drop ? run->Target : nullptr;
        TLibraryDrag::Ended(*source, target, (target ? *target : *source).ScreenToClient(pos));
    }
    if (raised) std::rethrow_exception(raised);
}

// Runs a step of the running drag; a handler that raises ends the drag as cancelled.
template <class Step>
void Guarded(const std::shared_ptr<TDragRun>& run, Step step)
{
    try {
        step();
    } catch (...) {
        if (StillRunning(*run)) Finish(false, Mouse->CursorPos());
        throw;
    }
}

} // namespace

void TControl::BeginDrag(bool immediate, int32_t threshold)
{
    if (Running) return;
    HWND window = WindowOf(*this);
    if (!window) return;
    const auto run = std::make_shared<TDragRun>();
    run->Source = this;
    run->Window = window;
    run->Start = Mouse->CursorPos();
    run->Threshold = threshold >= 0 ? threshold : Mouse->DragThreshold;
    Running = run;
    SetCapture(window);
    if (immediate && StillRunning(*run)) Guarded(run, [&] { Start(*run, run->Start); });
}

bool TControl::Dragging() const { return Running && Running->Source == this; }

bool DragMessage(HWND window, TMessage& m)
{
    const std::shared_ptr<TDragRun> run = Running;
    if (!run || window != run->Window) return false;
    // A source being freed ends its drag without events of its own.
    if (run->Source->ComponentState().Contains(TComponentStateFlag::csDestroying)) {
        DragControlDestroyed(*run->Source);
        return false;
    }
    POINT pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    ClientToScreen(window, &pos);
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        if (!run->Started) {
            // Until the mouse leaves the threshold the press is still an ordinary one.
            if (std::abs(pos.x - run->Start.x) <= run->Threshold && std::abs(pos.y - run->Start.y) <= run->Threshold)
                return false;
            Guarded(run, [&] { Start(*run, pos); });
        } else {
            Guarded(run, [&] { DragTo(*run, pos); });
        }
        return true;
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
        Finish(true, pos);
        return run->Started;   // a release before the drag began finishes an ordinary click
    case WM_KEYDOWN:
        if (m.WParam != VK_ESCAPE || !run->Started) return false;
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
    const std::shared_ptr<TDragRun> run = Running;
    const bool source = run && run->Source == &control;
    for (TDragRun* r = Runs; r; r = r->Next) r->Forget(control);
    if (!source) return;
    // A source that goes away ends its drag without events of its own; the control it was over
    // learns that it left.
    Running = nullptr;
    if (GetCapture() == run->Window) ReleaseCapture();
    if (!run->Started) return;
    try {
        Leave(*run, Mouse->CursorPos());
    } catch (...) {
        // A destructor can pass no exception on.
        TrapCallbackException("the end of a drag whose control was freed");
    }
}
