/*
 * Runs the program's message loop, its hints, its cursors and its top-level windows. FormCreated
 * takes the first form as the main one, and Run calls HandleMessage until FTerminated is set.
 * ProcessMessage shows each message it takes to the hint and key checks before dispatching it, so
 * a key used for navigation never reaches a window procedure. ShowModal nests a loop over the same
 * HandleMessage and leaves it once FModalResult is set and the form agrees to close. Hints share
 * one timer, which first measures the pause before showing and then the time until hiding.
 */
#include "Forms.h"

#include "Dialogs.h"
#include "FaultTrap.h"
#include "Threads.h"

#include <commctrl.h>
#include <windowsx.h>
#include <ole2.h>

#include <algorithm>
#include <vector>

namespace {

TApplication TheApplication;
TScreen TheScreen;

TModalHook& ModalHook()
{
    // A local static is built on first use, so a hook may be set even during the static
    // initialisation of another file.
    static TModalHook hook;
    return hook;
}

BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM list)
{
    try {
        // Windows that are already disabled are left out. When modal forms nest, the inner one
        // therefore does not enable again what the outer one has disabled.
        if (IsWindowVisible(window) && IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    } catch (...) {
        TrapCallbackException("the window enumeration of a modal form");
        return FALSE;
    }
}

TForm* FormOfWindow(HWND window)
{
    if (!window) return nullptr;
    // GA_ROOT climbs through parents but not owners, so a control leads to its own form and not to
    // the main form that owns it. The result is null when the root window is not a TForm.
    return dynamic_cast<TForm*>(TWinControl::FindControl(GetAncestor(window, GA_ROOT)));
}

} // namespace

TApplication* const Application = &TheApplication;
TScreen* const Screen = &TheScreen;

void SetModalHook(TModalHook hook) { ModalHook() = std::move(hook); }

// --- TApplication ----------------------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() { delete FHintWindow; }

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    OleInitialize(nullptr);
    // A thread that queues a Synchronize call wakes the message loop.
    const DWORD mainThread = GetCurrentThreadId();
    // The thread id is captured by value because the call runs on the other thread, where asking
    // for the current id would give the wrong one. The empty message ends WaitMessage, and
    // HandleMessage then gets to CheckSynchronize.
    SetWakeMainThread([mainThread] { PostThreadMessageA(mainThread, WM_NULL, 0, 0); });
}

void TApplication::FormCreated(TForm* form)
{
    // Set before DoCreate, so that a window created inside the OnCreate handler is already built
    // with the main form's parent and styles.
    if (!FMainForm) FMainForm = form;
    form->DoCreate();
}

void TApplication::Run()
{
    if (FMainForm) FMainForm->Show();
    while (!FTerminated) HandleMessage();
}

// True means the key is used up: it is then neither translated nor dispatched, so no character
// message follows from it.
bool TApplication::IsKeyMsg(MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    TForm* form = FormOfWindow(msg.hwnd);
    if (!form || !form->HandleAllocated()) return false;
    WORD key = static_cast<WORD>(msg.wParam);
    const TShiftState shift = KeyDataToShiftState(msg.lParam);
    // A key for the form's own window skips the preview, since dispatching takes it to the form
    // anyway.
    if (msg.hwnd != form->Handle() && form->PreviewKeyDown(key, shift)) return true;
    // The preview gets the key by reference and may change it; the changed key is what the rest of
    // this method and the dispatch see.
    msg.wParam = key;
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return false;
    // The focused control gets the key first when it asks for it.
    const LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&msg));
    // Tab belongs to the control only when it asks for tabs; Enter and Escape when it asks for
    // every key (a multi-line text does, and still passes Tab on).
    if (key == VK_TAB) {
        if (code & DLGC_WANTTAB) return false;
        // Shift turns the search backwards. The Tab is used up even when no other control can take
        // the focus.
        HWND next = GetNextDlgTabItem(form->Handle(), msg.hwnd, shift.Contains(ssShift));
        if (next) ::SetFocus(next);
        return true;
    }
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    // When no control answers, the result is false and Enter or Escape is dispatched to the
    // focused window as usual.
    return form->DialogKey(key);
}

bool TApplication::IsHintMsg(const MSG& msg)
{
    // A click or a key ends the hint, and one still waiting for its pause, which would otherwise
    // come after them when they were queued before its timer (a busy program). The hint comes again
    // only once the mouse really moves: the system also reports a resting mouse as moving when
    // windows change under it.
    if (FHintShowing && FHintWindow) {
        if (FHintWindow->IsHintMsg(msg)) {
            CancelHint();
            FHintEndedAtRest = true;
        }
    } else if (THintWindow::EndsHint(msg)) {
        if (FHintTimer) CancelHint();
        FHintEndedAtRest = true;
    }
    if (msg.message == WM_MOUSEMOVE) {
        if (TWinControl* window = TWinControl::FindControl(msg.hwnd)) {
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            TControl* control = window->ControlAtPos(p, true);
            // The position is compared in screen coordinates, because a window that moves under a
            // resting mouse changes the client ones. ControlAtPos needs the client ones, so the
            // conversion comes after it.
            ClientToScreen(msg.hwnd, &p);
            const bool rests = p.x == FMousePos.x && p.y == FMousePos.y;
            FMousePos = p;
            if (!(rests && FHintEndedAtRest)) {
                FHintEndedAtRest = false;
                HintMouseMessage(control ? control : window, p);
            }
        }
    }
    // The hint only watches the messages; none is held back from the key check and the dispatch.
    return false;
}

bool TApplication::ProcessMessage(MSG& msg)
{
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        // The quit message is removed by whichever loop meets it, perhaps one nested in ShowModal.
        // The flag carries the news to the loops outside it.
        FTerminated = true;
        return true;
    }
    if (!IsHintMsg(msg) && !IsKeyMsg(msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void TApplication::HandleMessage()
{
    MSG msg;
    try {
        const bool handled = ProcessMessage(msg);
        const bool synchronized = CheckSynchronize();
        // Sleeps only when this turn found neither a message nor a queued call, as handling one
        // may have brought more work. CheckSynchronize runs on every turn that gets past
        // ProcessMessage, so a steady stream of messages does not hold queued calls up.
        if (!handled && !synchronized && !FTerminated) WaitMessage();
    } catch (...) {
        TrapCallbackException("the message loop");
        HandleException(this);
    }
}

void TApplication::ProcessMessages()
{
    MSG msg;
    // Empties the queue without ever waiting. Unlike HandleMessage it catches nothing, so an
    // exception from a handler goes to the caller.
    while (ProcessMessage(msg) || CheckSynchronize()) {
    }
}

void TApplication::ProcessPaintMessages()
{
    // Bounded: a window that never validates its area would come back for ever.
    MSG msg;
    // Taking paint messages alone lets a busy caller redraw without queued input being dispatched
    // in the middle of its work. The hint and key checks are passed by.
    for (int32_t i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT); ++i) DispatchMessageA(&msg);
}

bool TApplication::HelpContext(int32_t context)
{
    return OnHelp && OnHelp(context);
}

void TApplication::Terminate()
{
    // The posted message wakes a loop that is waiting; the flag keeps a second call from posting
    // another.
    if (!FTerminated) PostQuitMessage(0);
    FTerminated = true;
}

std::string TApplication::ExeName() const { return ParamStr(0); }

void TApplication::HandleException(TObject* sender)
{
    std::string message;
    try {
        // Rethrows the exception being handled to find its type, so this method may be called only
        // from within a catch block.
        throw;
    } catch (const std::exception& e) {
        if (OnException) {
            OnException(sender, e);
            return;
        }
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    // A sentence ends with a full stop.
    if (!message.empty() && message.back() > '.') message += '.';
    MessageDlg(message, TMsgDlgType::mtError, mbOK);
}

// "Open|Opens a file" gives "Open". Without a bar, find returns npos and the whole text is kept.
std::string GetShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

void TApplication::StopHintTimer()
{
    if (FHintTimer) KillTimer(nullptr, FHintTimer);
    FHintTimer = 0;
}

void CALLBACK TApplication::HintTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    TApplication& app = *Application;
    try {
        // System timers repeat, so stopping it first makes it fire once. It must also precede
        // ShowHintNow, which may store a new timer in the same field.
        app.StopHintTimer();
        // One procedure serves both waits: with a hint on screen its time is over, otherwise the
        // pause before it has ended.
        if (app.FHintShowing) app.CancelHint();
        else app.ShowHintNow();
    } catch (...) {
        // No exception may cross the window system's frames.
        TrapCallbackException("the hint timer");
        app.HandleException(&app);
    }
}

void TApplication::CancelHint()
{
    StopHintTimer();
    // The window is only hidden; the object stays until the next hint replaces it or the
    // application ends.
    if (FHintWindow) FHintWindow->ReleaseHandle();
    FHintShowing = false;
    FHintControl = nullptr;
}

// Drops pointers to a control that is going away, so that neither the timer nor the destructor
// uses it afterwards.
void TApplication::ControlDestroyed(TControl* control)
{
    if (control == FHintControl) CancelHint();
    if (control == FHintWindow) {
        FHintWindow = nullptr;
        FHintShowing = false;
    }
}

void TApplication::HintMouseMessage(TControl* control, POINT screenPos)
{
    if (control && control == FHintControl) {
        const POINT p = control->ScreenToClient(screenPos);
        // Within the rectangle the hint was decided for, nothing changes.
        if (PtInRect(&FHintCursorRect, p)) return;
    }
    // Read before CancelHint clears it: when a hint was already showing, the next control's hint
    // comes after 50 ms and not after the full pause.
    const bool wasShowing = FHintShowing;
    CancelHint();
    if (!control || !control->ShowHint()) return;
    FHintControl = control;
    FHintCursorRect = control->ClientRect();
    int32_t pause = wasShowing ? 50 : HintPause;
    // The control may change the pause through the pointer. A result of 0 or less is raised to 1
    // ms below.
    control->Perform(CM_HINTSHOWPAUSE, wasShowing, reinterpret_cast<LPARAM>(&pause));
    FHintTimer = SetTimer(nullptr, 0, static_cast<UINT>(std::max(pause, 1)), HintTimerProc);
}

void TApplication::ShowHintNow()
{
    TControl* control = FHintControl;
    if (!control) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    THintInfo info;
    info.HintControl = control;
    info.HintWindowClass = [] { return new THintWindow(); };
    // Places the hint below the pointer: with a cursor 32 pixels high it starts 20 pixels under
    // the mouse position.
    info.HintPos = POINT{cursor.x, cursor.y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4};
    info.HintMaxWidth = Screen->Width();
    info.CursorRect = control->ClientRect();
    info.CursorPos = control->ScreenToClient(cursor);
    info.HideTimeout = HintHidePause;
    info.HintStr = GetShortHint(control->Hint());
    // The control may change any part of info, including the kind of window, or refuse the hint
    // with a non-zero result. FHintControl stays set after a refusal, so moves within the
    // rectangle do not ask again.
    if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0 || info.HintStr.empty()) {
        FHintCursorRect = info.CursorRect;
        return;
    }
    // A window of another kind replaces the current one.
    THintWindow* window = info.HintWindowClass();
    delete FHintWindow;
    // Assigned only after the delete, because ControlDestroyed clears FHintWindow when it is told
    // of the old window.
    FHintWindow = window;
    FHintWindow->SetColor(info.HintColor);
    RECT r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    OffsetRect(&r, info.HintPos.x, info.HintPos.y);
    FHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
    FHintCursorRect = info.CursorRect;
    FHintShowing = true;
    // The timer field now measures the time until hiding. A timeout of 0 or less leaves the hint
    // up until a message ends it or the mouse leaves its rectangle.
    if (info.HideTimeout > 0) FHintTimer = SetTimer(nullptr, 0, static_cast<UINT>(info.HideTimeout), HintTimerProc);
}

// --- THintWindow -----------------------------------------------------------------------------------

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner)
{
    TWinControl::SetVisible(false);
    SetColor(clInfoBk);
    Font().Assign(Screen->HintFont());
    Font().SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    p.WndParent = nullptr;
    // The system saves what the hint covers, so hiding it spares the windows below a repaint where
    // possible.
    p.WindowClass.style |= CS_SAVEBITS;
}

RECT THintWindow::CalcHintRect(int32_t maxWidth, const std::string& hint, void*)
{
    TScreenDC dc;
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    RECT r{0, 0, maxWidth, 0};
    DrawTextA(dc, hint.c_str(), -1, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    // These margins match Paint: 8 is twice its inset of 3 plus a border pixel on each side, 4 is
    // twice its inset of 1 plus the same border. Changing one without the other makes text wrap or
    // clip differently than measured.
    r.right += 8;
    r.bottom += 4;
    return r;
}

void THintWindow::ActivateHint(RECT rect, const std::string& hint)
{
    SetText(hint);
    // Keep the hint on the screen.
    const RECT area = Screen->WorkAreaRect();
    if (rect.right > area.right) OffsetRect(&rect, area.right - rect.right, 0);
    if (rect.bottom > area.bottom) OffsetRect(&rect, 0, area.bottom - rect.bottom);
    SetBounds(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // The focus must stay where it is while a hint appears, so the window is shown without being
    // activated.
    SetWindowPos(Handle(), HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    TControl::SetVisible(true);
    Invalidate();
}

void THintWindow::ActivateHintData(RECT rect, const std::string& hint, void*) { ActivateHint(rect, hint); }

bool THintWindow::IsHintMsg(const MSG& msg) { return EndsHint(msg); }

// Needs no hint window, so that IsHintMsg can also ask it while a hint is still waiting. Plain
// mouse moves are not counted; HintMouseMessage judges those by control and rectangle. The mouse
// wheel is.
bool THintWindow::EndsHint(const MSG& msg)
{
    const UINT m = msg.message;
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_LBUTTONDOWN && m <= WM_MOUSELAST && m != WM_MOUSEMOVE) ||
           m == WM_NCMOUSEMOVE || m == WM_ACTIVATE || m == WM_ACTIVATEAPP || m == WM_COMMAND ||
           (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK);
}

void THintWindow::ReleaseHandle()
{
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    TControl::SetVisible(false);
}

void THintWindow::Paint()
{
    TCanvas& c = Canvas();
    RECT r = ClientRect();
    c.Brush().SetColor(Color());
    c.FillRect(r);
    c.Font().Assign(Font());
    c.TextExtent(std::string());   // selects font and colour
    SetBkMode(c.Handle(), TRANSPARENT);
    InflateRect(&r, -3, -1);
    const std::string text = Text();
    DrawTextA(c.Handle(), text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

void TApplication::Activated(bool active)
{
    FActive = active;
    const TNotifyEvent& handler = active ? OnActivate : OnDeactivate;
    if (handler) handler(this);
}

// --- TScreen ---------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor cursor)
{
    if (cursor == FCursor) return;
    FCursor = cursor;
    if (cursor != crDefault) {
        ::SetCursor(Cursors(cursor));
    } else {
        // Let the window under the mouse choose its cursor again.
        POINT p;
        // Putting the mouse where it already is makes the system ask the window below for its
        // cursor, without waiting for a real move.
        GetCursorPos(&p);
        SetCursorPos(p.x, p.y);
    }
}

HCURSOR TScreen::Cursors(TCursor index)
{
    // Asked first, so a cursor set by SetCursors replaces the system's one of that index. Unknown
    // indexes get the arrow and are remembered too. Cursors loaded here are shared by the system
    // and need no destroying.
    auto it = FCursors.find(index);
    if (it != FCursors.end()) return it->second;
    LPCSTR id = IDC_ARROW;
    switch (index) {
    case crCross: id = IDC_CROSS; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeNESW: id = IDC_SIZENESW; break;
    case crSizeNS: id = IDC_SIZENS; break;
    case crSizeNWSE: id = IDC_SIZENWSE; break;
    case crSizeWE: id = IDC_SIZEWE; break;
    case crUpArrow: id = IDC_UPARROW; break;
    case crHourGlass: id = IDC_WAIT; break;
    case crNo: id = IDC_NO; break;
    case crAppStart: id = IDC_APPSTARTING; break;
    case crHelp: id = IDC_HELP; break;
    case crHandPoint: id = IDC_HAND; break;
    case crSizeAll: id = IDC_SIZEALL; break;
    case crNone: return nullptr;
    default: break;
    }
    HCURSOR cursor = LoadCursorA(nullptr, id);
    FCursors[index] = cursor;
    return cursor;
}

void TScreen::SetCursors(TCursor index, HCURSOR cursor) { FCursors[index] = cursor; }

RECT TScreen::WorkAreaRect() const
{
    // Filled with the whole screen beforehand, which stands if the system call fails.
    RECT r{0, 0, Width(), Height()};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// --- TForm --------------------------------------------------------------------------------------

const TClassInfo& TForm::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TForm>("TForm", &TWinControl::StaticClassInfo(),
        {Published::String<TForm>("Caption", &TForm::Caption, &TForm::SetCaption)});
    return info;
}

TForm::TForm(TComponent* owner) : TWinControl(owner)
{
    SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
    TWinControl::SetVisible(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
}

void TForm::SetDescriptionName(const std::string& name)
{
    std::string unique = name;
    // If "About" is taken, the form becomes "About_1", then "About_2" and so on. A name the form
    // itself holds counts as free, and without an owner the name is used as given.
    for (int32_t n = 1; Owner() && Owner()->FindComponent(unique) && Owner()->FindComponent(unique) != this; ++n)
        unique = name + "_" + std::to_string(n);
    SetName(unique);
}

TForm::~TForm()
{
    if (Application->FMainForm == this) Application->FMainForm = nullptr;
    // Owned components may refer to the form; they go while it is whole.
    DestroyComponents();
}

void TForm::DoCreate()
{
    if (FCreated) return;
    // Set before the handler runs, since a handler that needs the window handle leads through
    // CreateWnd back to this method.
    FCreated = true;
    if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy()
{
    if (FDestroyed) return;
    FDestroyed = true;
    if (OnDestroy) OnDestroy(this);
}

void TForm::Free()
{
    // OnDestroy runs here, while the object is still whole; the destructor does not call DoDestroy
    // itself.
    DoDestroy();
    delete this;
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle) return;
    FBorderStyle = style;
    RecreateWnd();
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    if (icons == FBorderIcons) return;
    FBorderIcons = icons;
    RecreateWnd();
}

void TForm::SetFormStyle(TFormStyle style)
{
    FFormStyle = style;
    // This style can change on a living window, so no new one is made. Without a window,
    // FrameStyles applies it at creation.
    if (HandleAllocated())
        SetWindowPos(Handle(), style == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Shared by CreateParams and AdjustRect, so that computed client sizes match the frame the window
// really gets.
void TForm::FrameStyles(DWORD& style, DWORD& exStyle) const
{
    style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    exStyle = WS_EX_CONTROLPARENT;
    switch (FBorderStyle) {
    case bsNone: style |= WS_POPUP; break;
    case bsSingle: case bsToolWindow: style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: case bsSizeToolWin: style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog: style |= WS_POPUP | WS_CAPTION; exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE; break;
    }
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) exStyle |= WS_EX_TOOLWINDOW;
    if (FBorderStyle != bsNone) {
        if (FBorderIcons.Contains(biSystemMenu)) style |= WS_SYSMENU;
        // A dialog frame has the system menu only.
        if (FBorderStyle != bsDialog && FBorderIcons.Contains(biMinimize)) style |= WS_MINIMIZEBOX;
        if (FBorderStyle != bsDialog && FBorderIcons.Contains(biMaximize)) style |= WS_MAXIMIZEBOX;
    }
    if (FFormStyle == fsStayOnTop) exStyle |= WS_EX_TOPMOST;
}

void TForm::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    FrameStyles(p.Style, p.ExStyle);
    TForm* mainForm = Application->MainForm();
    if (mainForm == this || !mainForm) {
        p.WndParent = nullptr;
        if (Application->MainFormOnTaskBar) p.ExStyle |= WS_EX_APPWINDOW;
    } else {
        // Other forms stay above the main form and have no task-bar button.
        p.WndParent = mainForm->Handle();
    }
    p.WindowClass.style = CS_DBLCLKS;
    p.WindowClass.hIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
}

void TForm::CreateWnd()
{
    DoCreate();
    TWinControl::CreateWnd();
    // The menu belongs to the window handle, so it has to be attached to each window created, not
    // just when SetMenu is called.
    if (FMenu) FMenu->SetWindow(Handle());
}

void TForm::SetMenu(TMainMenu* menu)
{
    if (menu == FMenu) return;
    if (FMenu) RemoveFreeNotification(FMenu);
    FMenu = menu;
    // Asks for the notice by which Notification clears FMenu if the menu is destroyed before the
    // form.
    if (menu) FreeNotification(menu);
    if (HandleAllocated()) {
        ::SetMenu(Handle(), nullptr);
        if (menu) menu->SetWindow(Handle());
    }
}

void TForm::Notification(TComponent* component, TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FMenu) {
        if (HandleAllocated()) ::SetMenu(Handle(), nullptr);
        FMenu = nullptr;
    }
    if (operation == TOperation::opRemove && component == FActiveControl) FActiveControl = nullptr;
}

void TForm::AdjustRect(RECT& r) const
{
    DWORD style = 0, exStyle = 0;
    FrameStyles(style, exStyle);
    AdjustWindowRectEx(&r, style, FMenu != nullptr, exStyle);
}

RECT TForm::ClientRect()
{
    if (HandleAllocated()) return TWinControl::ClientRect();
    RECT frame{0, 0, 0, 0};
    // Widening an empty rectangle yields the frame alone. If it became {-8, -31, 8, 8}, a form of
    // 320 by 240 would have a client area of 304 by 201.
    AdjustRect(frame);
    return RECT{0, 0, Width() - (frame.right - frame.left), Height() - (frame.bottom - frame.top)};
}

void TForm::SetClientSize(int32_t width, int32_t height)
{
    RECT r{0, 0, width, height};
    AdjustRect(r);
    SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
}

void TForm::ApplyPosition()
{
    if (FPositioned) return;
    // Placement happens at the first showing only, so a form that was moved, hidden and shown
    // again stays where it was.
    FPositioned = true;
    RECT area = Screen->WorkAreaRect();
    TForm* mainForm = Application->MainForm();
    // Without a usable main form, or when this is the main form, centring falls back to the work
    // area. In an area from 0 to 1000, a width of 300 starts at 350.
    if (FPosition == poMainFormCenter && mainForm && mainForm != this && mainForm->HandleAllocated())
        GetWindowRect(mainForm->Handle(), &area);
    else if (FPosition != poScreenCenter && FPosition != poMainFormCenter)
        return;
    SetBounds(area.left + (area.right - area.left - Width()) / 2, area.top + (area.bottom - area.top - Height()) / 2, Width(), Height());
}

void TForm::SetVisible(bool value)
{
    // Nothing to do only if the flag agrees with the request and, where a window exists, so does
    // its real state.
    if (value == Visible() && (!HandleAllocated() || value == (IsWindowVisible(Handle()) != FALSE))) return;
    if (value) {
        HandleNeeded();
        // Comes before OnShow, so a handler that moves the form has the last word.
        ApplyPosition();
        if (OnShow) OnShow(this);
        TControl::SetVisible(true);
        if (!ActivatesOnShow()) {
            ShowWindow(Handle(), SW_SHOWNOACTIVATE);
            return;
        }
        ShowWindow(Handle(), SW_SHOW);
        SetForegroundWindow(Handle());
        // The chosen control gets the focus if it can take it, otherwise the first tab stop of the
        // form.
        if (FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
        else if (HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE)) ::SetFocus(first);
    } else {
        if (OnHide) OnHide(this);
        if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
        TControl::SetVisible(false);
    }
}

void TForm::SetActiveControl(TWinControl* control)
{
    FActiveControl = control;
    if (control) FreeNotification(control);
    // On a form not yet shown the control is merely remembered, and SetVisible focuses it later.
    if (control && HandleAllocated() && IsWindowVisible(Handle()) && control->CanFocus()) control->SetFocus();
}

TModalResult TForm::ShowModal()
{
    if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
    // Taken before the other windows are disabled and this form becomes active, so that activation
    // can go back there at the end.
    HWND previous = GetActiveWindow();
    // Every other window of the thread waits for this one.
    std::vector<HWND> disabled;
    // The form itself is still hidden, so the enumeration leaves it out and it stays enabled.
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow, reinterpret_cast<LPARAM>(&disabled));
    for (HWND w : disabled) EnableWindow(w, FALSE);
    FModal = true;
    FModalResult = 0;
    try {
        Show();
        if (ModalHook()) ModalHook()(*this);
        while (true) {
            // Zero means still running. It is tested before waiting, because the hook may already
            // have closed the form: Close then sets mrCancel and no message is needed.
            if (FModalResult == 0) Application->HandleMessage();
            // The end of the program counts as a cancel, so that nested modal loops return one
            // after the other.
            if (Application->Terminated() && FModalResult == 0) FModalResult = mrCancel;
            if (FModalResult == 0) continue;
            // Close may refuse (OnCloseQuery) or keep the form (caNone).
            bool canClose = CloseQuery();
            TCloseAction action = caHide;
            if (canClose && OnClose) OnClose(this, action);
            // Only caNone keeps the form open. caFree and caMinimize end the loop just like
            // caHide: the form is hidden and not released.
            if (canClose && action != caNone) break;
            FModalResult = 0;
        }
    } catch (...) {
        // A window may have been destroyed while the form was open, hence the test. Without this
        // step an exception would leave the program's other windows dead to input.
        for (HWND w : disabled) if (IsWindow(w)) EnableWindow(w, TRUE);
        FModal = false;
        throw;
    }
    // Must precede hiding the form: if the other windows were still disabled then, the system
    // would activate another program's window.
    for (HWND w : disabled) if (IsWindow(w)) EnableWindow(w, TRUE);
    SetVisible(false);
    FModal = false;
    if (previous && IsWindow(previous)) SetActiveWindow(previous);
    return FModalResult;
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close()
{
    if (FModal) {
        // Only sets the result; ShowModal's loop then asks CloseQuery and OnClose, so they are not
        // asked twice.
        FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    // For the main form any action but caNone ends the program, whatever it says about hiding or
    // freeing.
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    if (action == caHide) Hide();
    else if (action == caMinimize && HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
    else if (action == caFree) Release();
}

// Posted and not done at once, so that event handlers of the form still on the call stack can
// return before it is deleted.
void TForm::Release() { PostMessageA(Handle(), CM_RELEASE, 0, 0); }

bool TForm::DialogKey(WORD key)
{
    // Depth first over the controls: the first that answers takes the key.
    std::function<bool(TWinControl*)> ask = [&](TWinControl* parent) {
        for (int32_t i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            // Skipping a hidden or disabled control skips everything inside it as well.
            if (!c->Visible() || !c->Enabled()) continue;
            if (c->Perform(CM_DIALOGKEY, key)) return true;
            if (auto* w = dynamic_cast<TWinControl*>(c); w && ask(w)) return true;
        }
        return false;
    };
    return ask(this);
}

bool TForm::PreviewKeyDown(WORD& key, TShiftState shift)
{
    if (!KeyPreview) return false;
    return TWinControl::DoKeyDown(key, shift);
}

bool TForm::DoKeyDown(WORD& key, TShiftState shift) { return TWinControl::DoKeyDown(key, shift); }

void TForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_CLOSE:
        Close();
        // The message is not passed on, because the default handling would destroy the window even
        // after a refusal.
        return;
    case WM_COMMAND:
        // A zero LParam and high word mark a menu choice; notifications from controls carry their
        // window handle, and accelerators have 1 in the high word.
        if (m.LParam == 0 && HIWORD(m.WParam) == 0 && FMenu && FMenu->DispatchCommand(LOWORD(m.WParam))) return;
        break;
    case CM_RELEASE:
        Free();
        // The object no longer exists after Free, so nothing of it may be touched, the inherited
        // WndProc included.
        return;
    case WM_ACTIVATE:
        if (LOWORD(m.WParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) FLastFocus = focus;
        } else {
            if (OnActivate) OnActivate(this);
            // The remembered window may have been destroyed or moved to another parent meanwhile.
            // Returning at once after restoring it matters, as the default handling would set the
            // focus to the form itself.
            if (FLastFocus && IsWindow(FLastFocus) && IsChild(Handle(), FLastFocus)) {
                ::SetFocus(FLastFocus);
                return;
            }
        }
        break;
    case WM_ACTIVATEAPP:
        Application->Activated(m.WParam != 0);
        break;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(m.LParam);
        // A limit of 0 means none and leaves the system's value in place.
        if (Constraints.MinWidth) info->ptMinTrackSize.x = Constraints.MinWidth;
        if (Constraints.MinHeight) info->ptMinTrackSize.y = Constraints.MinHeight;
        if (Constraints.MaxWidth) info->ptMaxTrackSize.x = Constraints.MaxWidth;
        if (Constraints.MaxHeight) info->ptMaxTrackSize.y = Constraints.MaxHeight;
        break;
    }
    case WM_NEXTDLGCTL: {
        // A non-zero low word says that WParam is the window to focus; otherwise WParam tells
        // whether to go to the previous tab stop or the next.
        HWND target = LOWORD(m.LParam) ? reinterpret_cast<HWND>(m.WParam) : GetNextDlgTabItem(Handle(), GetFocus(), m.WParam != 0);
        if (target) ::SetFocus(target);
        return;
    }
    case WM_DEVICECHANGE:
        if (OnDeviceChange) OnDeviceChange(m);
        // A handler that sets Result has answered the message, and the inherited handling is left
        // out.
        if (m.Result) return;
        break;
    default: break;
    }
    TWinControl::WndProc(m);
}

// The search starts with the control itself, so a form finds itself. With topForm it goes on to
// the outermost form; without any form the result is null.
TForm* GetParentForm(TControl* control, bool topForm)
{
    TForm* found = nullptr;
    for (TControl* c = control; c; c = c->Parent()) {
        if (auto* form = dynamic_cast<TForm*>(c)) {
            found = form;
            if (!topForm) break;
        }
    }
    return found;
}
