/*
 * Gives visual controls their common behaviour: TControl draws on its parent's window, while
 * TWinControl has a window of its own, made when Handle() is first asked for. StdWndProc binds a
 * window to its control at the first message and passes messages to the virtual WndProc, and what
 * nobody consumes ends in DefaultHandler. A parent's FControls list sets painting, hit testing,
 * tab order and alignment, and changes of font, colour and the like travel down it as CM_
 * messages. Without a window the state lives in fields; once there is one, text and bounds are
 * read back from it. File-level pointers track the control under the mouse and the one holding it.
 */
#include "Controls.h"

#include "Drag.h"
#include "FaultTrap.h"
#include "Forms.h"
#include "Menus.h"
#include "SysUtils.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <set>

namespace {

// The window being created: its first messages arrive before CreateWindowEx returns.
thread_local TWinControl* CreationControl = nullptr;
// The control under the mouse (for enter/leave) and the graphic control holding the mouse.
TControl* MouseControl = nullptr;
TControl* CaptureControl = nullptr;

// The window property under which StdWndProc stores the control's address and FindControl looks it
// up again.
const char* const ControlProp = "Brackenvolt.Control";

// The range ends at the middle button's double click, so the wheel message, whose number is
// higher, is outside it.
bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK; }

POINT PointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

// Coordinates are cut to 16 bits and PointOf extends their sign again, so negative ones survive:
// -5 becomes 0xFFFB and is read back as -5. A captured control needs this when the mouse is above
// or left of it.
LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// Widens byte by byte without a code page, which is right for ASCII only. It is used for class
// names; captions go through AnsiToWide.
std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void RegisterWindowClass(TCreateParams& p)
{
    // Remembers the names already registered, so that later windows of a class skip the call. The
    // parameters of the first window of a class therefore hold for all that follow.
    static std::set<std::string> registered;
    if (registered.count(p.WinClassName)) return;
    WNDCLASSEXA wc = p.WindowClass;
    wc.cbSize = sizeof(wc);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = p.WinClassName.c_str();
    wc.lpszMenuName = nullptr;
    // No class brush: WndProc fills the background itself on WM_ERASEBKGND with the control's own
    // colour.
    wc.hbrBackground = nullptr;
    bool done = false;
    if (p.Unicode) {
        const std::wstring name = Widened(p.WinClassName);
        WNDCLASSEXW wide{};
        std::memcpy(&wide, &wc, sizeof(wide));   // the same layout but for the two names
        wide.lpszClassName = name.c_str();
        wide.lpszMenuName = nullptr;
        done = RegisterClassExW(&wide) != 0;
    } else {
        done = RegisterClassExA(&wc) != 0;
    }
    // A class that already exists counts as registered; any other failure raises the system's
    // error.
    if (!done && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
    registered.insert(p.WinClassName);
}

// The window procedure of a system class for the text form the window uses.
WNDPROC SystemClassProc(const std::string& systemClass, bool unicode)
{
    // A system class has separate procedures for ANSI and Unicode windows. CreateSubClass looks up
    // the ANSI one, and CreateWnd replaces it with this one for a Unicode window.
    if (unicode) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        if (!GetClassInfoExW(nullptr, Widened(systemClass).c_str(), &wc)) RaiseLastOSError();
        return wc.lpfnWndProc;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExA(nullptr, systemClass.c_str(), &wc)) RaiseLastOSError();
    return wc.lpfnWndProc;
}

// Stores a new value; false when it is the old one.
template <class T>
bool Change(T& field, T value)
{
    if (field == value) return false;
    field = value;
    return true;
}

// The next identifier in turn that no child of Parent holds: reflected messages such as
// WM_MEASUREITEM find their control by it.
int32_t NextControlId(HWND parent)
{
    static int32_t id = 0;
    for (int32_t tries = 0; tries < 30000; ++tries) {
        // The counter is shared by all parents and runs round: the first call tries 101, and after
        // 30099 comes 100 again. GetDlgItem gives null for an identifier no child holds, which
        // ends the search.
        id = (id + 1) % 30000;
        if (!GetDlgItem(parent, 100 + id)) break;
    }
    return 100 + id;   // clear of IDOK, IDCANCEL and the other dialog identifiers
}

// Messages registered at run time (RegisterWindowMessage) lie above the class library's own.
constexpr UINT FirstRegisteredMessage = 0xC000;

} // namespace

TShiftState KeysToShiftState(WPARAM keys)
{
    TShiftState s;
    if (keys & MK_SHIFT) s.Include(ssShift);
    if (keys & MK_CONTROL) s.Include(ssCtrl);
    if (keys & MK_LBUTTON) s.Include(ssLeft);
    if (keys & MK_RBUTTON) s.Include(ssRight);
    if (keys & MK_MBUTTON) s.Include(ssMiddle);
    // The MK_ flags of a mouse message have no bit for Alt, so the key itself is asked.
    if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
    return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData)
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
    // Bit 29 of a key message's lParam is set while Alt is down, so Alt comes from the message,
    // and Shift and Ctrl from the key state.
    if (keyData & 0x20000000) s.Include(ssAlt);
    return s;
}

TShiftState KeyboardStateToShiftState()
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
    if (GetKeyState(VK_LBUTTON) < 0) s.Include(ssLeft);
    if (GetKeyState(VK_RBUTTON) < 0) s.Include(ssRight);
    if (GetKeyState(VK_MBUTTON) < 0) s.Include(ssMiddle);
    return s;
}

namespace {
// Empty until first asked for or set. A value set by SetSysLocaleMiddleEast replaces the system's
// answer, and the system is then not asked.
std::optional<bool> MiddleEastLayout;
}

const std::vector<std::string>& AlignmentNames()
{
    static const std::vector<std::string> names{"taLeftJustify", "taRightJustify", "taCenter"};
    return names;
}

bool SysLocaleMiddleEast()
{
    if (!MiddleEastLayout) MiddleEastLayout = GetSystemMetrics(SM_MIDEASTENABLED) != 0;
    return *MiddleEastLayout;
}

void SetSysLocaleMiddleEast(bool value) { MiddleEastLayout = value; }

// The outer and the inner line of a bevel have flags of their own, so the caller asks once for
// each and combines them. A cut that is neither lowered nor raised gives 0, no line.
UINT BevelCutEdge(TBevelCut cut, bool outer)
{
    switch (cut) {
    case bvLowered: return outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER;
    case bvRaised: return outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER;
    default: return 0;
    }
}

UINT BevelEdgeSides(TBevelEdges edges)
{
    return (edges.Contains(beLeft) ? BF_LEFT : 0) | (edges.Contains(beTop) ? BF_TOP : 0) |
           (edges.Contains(beRight) ? BF_RIGHT : 0) | (edges.Contains(beBottom) ? BF_BOTTOM : 0);
}

namespace {
TMouse TheMouse;
}
TMouse* const Mouse = &TheMouse;

POINT TMouse::CursorPos() const
{
    POINT p{};
    GetCursorPos(&p);
    return p;
}

// Asks the published properties, not the type, so it works for anything that publishes a Caption,
// a control or not.
bool HasCaption(const TPersistent& instance) { return IsPublishedProp(instance, "Caption"); }

void SetCaptionOf(TPersistent& instance, const std::string& caption) { SetStrProp(instance, "Caption", caption); }

// --- TControl ----------------------------------------------------------------------------------

const TClassInfo& TControl::StaticClassInfo()
{
    // A local static is built at the first call, so the parent class's info exists before this one
    // refers to it, whatever the order in which the source files are initialised.
    static const TClassInfo info =
        MakeClassInfo<TControl>("TControl", &TComponent::StaticClassInfo(),
                                {Published::Component<TControl, TPopupMenu>("PopupMenu", &TControl::PopupMenu,
                                                                            &TControl::SetPopupMenu)});
    return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    FFont.OnChange = [this] {
        // A font changed by hand cuts the link to the parent's font. FFontFromParent marks changes
        // that ParentFontChanged makes itself, which must leave the link alone.
        if (!FFontFromParent) FParentFont = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    Application->ControlDestroyed(this);
    DragControlDestroyed(*this);
    // The file-level pointers are cleared first, so no later mouse message is sent to a destroyed
    // control.
    if (MouseControl == this) MouseControl = nullptr;
    if (CaptureControl == this) CaptureControl = nullptr;
    FFont.OnChange = nullptr;
    // For a windowed control the parent is already null here, as ~TWinControl has left it. This
    // call serves the controls without a window.
    if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent) return;
    if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
    // Leaves the old parent before joining the new one, so a control is never in two lists. A null
    // parent only removes it.
    if (FParent) FParent->RemoveControl(this);
    if (parent) parent->InsertControl(this);
}

void TControl::InvalidateArea(const RECT& r)
{
    // A control without a window is drawn on its parent's, so the rectangle is in the parent's
    // client coordinates. With no parent window there is nothing to redraw.
    if (FParent && FParent->HandleAllocated()) InvalidateRect(FParent->FHandle, &r, TRUE);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    const bool resized = width != FWidth || height != FHeight;
    // The old place is marked before the fields change and the new one after, so the parent
    // repaints both what is uncovered and what is covered.
    if (FVisible) InvalidateArea(BoundsRect());
    FLeft = left;
    FTop = top;
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    if (FVisible) InvalidateArea(BoundsRect());
    if (resized) Resize();
    // An aligned control takes part in its siblings' layout, so its change moves them too. When
    // the parent itself is placing its children, FAlignLevel stops this call.
    if (FParent && FAlign != alNone) FParent->Realign();
}

RECT TControl::ClientRect() { return RECT{0, 0, FWidth, FHeight}; }

void TControl::SetClientSize(int32_t width, int32_t height)
{
    const RECT r = ClientRect();
    // Adds the difference between the wanted and the present client size to the outer size. A
    // control 200 wide with a client width of 192 that is asked for 300 becomes 308.
    SetBounds(FLeft, FTop, FWidth + width - r.right, FHeight + height - r.bottom);
}

POINT TControl::ClientOrigin()
{
    // The recursion adds up positions until it reaches a parent with a window, which asks the
    // system. Without a parent the own position counts as the screen position.
    if (!FParent) return POINT{FLeft, FTop};
    POINT p = FParent->ClientOrigin();
    return POINT{p.x + FLeft, p.y + FTop};
}

POINT TControl::ClientToScreen(POINT p)
{
    const POINT o = ClientOrigin();
    return POINT{p.x + o.x, p.y + o.y};
}

POINT TControl::ScreenToClient(POINT p)
{
    const POINT o = ClientOrigin();
    return POINT{p.x - o.x, p.y - o.y};
}

void TControl::SetAlign(TAlign align)
{
    if (align == FAlign) return;
    FAlign = align;
    if (FParent) FParent->Realign();
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled) return;
    FEnabled = value;
    Perform(CM_ENABLEDCHANGED);
    Invalidate();
}

void TControl::SetVisible(bool value)
{
    if (value == FVisible) return;
    FVisible = value;
    // Calls InvalidateArea directly: Invalidate does nothing for a hidden control, yet the place
    // of one just hidden must be repainted.
    InvalidateArea(BoundsRect());
    Perform(CM_VISIBLECHANGED, value);
    if (FParent && FAlign != alNone) FParent->Realign();
}

// True only when the control and its whole chain of parents are visible. The flag alone says
// nothing about a hidden parent.
bool TControl::Showing() const { return FVisible && (!FParent || FParent->Showing()); }

void TControl::SetShowHint(bool value)
{
    // The link to the parent is cut before the comparison, so setting the value it already has
    // still makes it the control's own. SetColor and SetBiDiMode work the same way.
    FParentShowHint = false;
    if (value == FShowHint) return;
    FShowHint = value;
    Perform(CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool value)
{
    FParentShowHint = value;
    if (value && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetCursor(TCursor cursor)
{
    if (cursor == FCursor) return;
    FCursor = cursor;
    Perform(CM_CURSORCHANGED);
}

void TControl::SetParentFont(bool value)
{
    FParentFont = value;
    if (value) ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!FParentFont || !FParent) return;
    // Raised around the copy so that the font's OnChange does not take the parent's font for one
    // set by hand and clear FParentFont.
    FFontFromParent = true;
    FFont.Assign(FParent->Font());
    FFontFromParent = false;
}

void TControl::SetColor(TColor color)
{
    FParentColor = false;
    if (color == FColor) return;
    FColor = color;
    ColorChanged();
}

void TControl::SetParentColor(bool value)
{
    FParentColor = value;
    if (value) ParentColorChanged();
}

void TControl::ParentColorChanged()
{
    // Besides a control with its own colour, one that already has the parent's stops here, which
    // saves the repaint and the message to its children.
    if (!FParentColor || !FParent || FParent->Color() == FColor) return;
    FColor = FParent->Color();
    ColorChanged();
}

void TControl::FontChanged()
{
    Perform(CM_FONTCHANGED);
    Invalidate();
}

void TControl::ColorChanged()
{
    Perform(CM_COLORCHANGED);
    Invalidate();
}

void TControl::SetBiDiMode(TBiDiMode mode)
{
    FParentBiDiMode = false;
    if (mode == FBiDiMode) return;
    FBiDiMode = mode;
    Perform(CM_BIDIMODECHANGED);
}

void TControl::SetParentBiDiMode(bool value)
{
    FParentBiDiMode = value;
    if (value && FParent && FParent->BiDiMode() != FBiDiMode) {
        FBiDiMode = FParent->BiDiMode();
        Perform(CM_BIDIMODECHANGED);
    }
}

// The three tests differ by mode: alignment turns only for bdRightToLeft, the scroll bar also for
// bdRightToLeftNoAlign, and reading for every mode but bdLeftToRight. None applies unless
// SysLocaleMiddleEast is true.
bool TControl::UseRightToLeftAlignment() const { return SysLocaleMiddleEast() && FBiDiMode == bdRightToLeft; }

bool TControl::UseRightToLeftReading() const { return SysLocaleMiddleEast() && FBiDiMode != bdLeftToRight; }

bool TControl::UseRightToLeftScrollBar() const
{
    return SysLocaleMiddleEast() && (FBiDiMode == bdRightToLeft || FBiDiMode == bdRightToLeftNoAlign);
}

std::string TControl::Text() const { return FText; }

void TControl::SetText(const std::string& text)
{
    if (text == Text()) return;
    FText = text;
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

void TControl::Invalidate()
{
    if (FVisible) InvalidateArea(BoundsRect());
}

void TControl::Update()
{
    if (FParent) FParent->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::BringToFront()
{
    if (!FParent) return;
    auto& list = FParent->FControls;
    list.erase(std::find(list.begin(), list.end(), this));
    // Controls without a window are painted in list order and hit-tested from the end, so the last
    // one lies on top. Windowed controls override this, as their order runs the other way.
    list.push_back(this);
    Invalidate();
}

void TControl::SendToBack()
{
    if (!FParent) return;
    auto& list = FParent->FControls;
    list.erase(std::find(list.begin(), list.end(), this));
    list.insert(list.begin(), this);
    if (FIsWindowed) {
        auto* self = static_cast<TWinControl*>(this);
        if (self->HandleAllocated()) SetWindowPos(self->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    Invalidate();
}

// Calls WndProc directly, without the message queue, so it also works for a control that has no
// window. The handler has finished when it returns.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

// A case that breaks goes on to Dispatch after its own handling, while one that returns has
// consumed the message. A double click counts as another press, and MouseButton tells the two
// apart by the message.
void TControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: MouseButton(m, mbLeft, true); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: MouseButton(m, mbRight, true); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: MouseButton(m, mbMiddle, true); break;
    case WM_LBUTTONUP: MouseButton(m, mbLeft, false); break;
    case WM_RBUTTONUP: MouseButton(m, mbRight, false); break;
    case WM_MBUTTONUP: MouseButton(m, mbMiddle, false); break;
    case WM_MOUSEMOVE: MouseMove(KeysToShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)); break;
    case CM_MOUSEENTER: DoMouseEnter(); break;
    case CM_MOUSELEAVE: DoMouseLeave(); break;
    case CM_PARENTFONTCHANGED: ParentFontChanged(); break;
    case CM_PARENTCOLORCHANGED: ParentColorChanged(); break;
    case CM_PARENTSHOWHINTCHANGED: if (FParentShowHint && FParent) FShowHint = FParent->ShowHint(); break;
    case CM_PARENTBIDIMODECHANGED: if (FParentBiDiMode) SetParentBiDiMode(true); break;
    case CM_DRAG:
        // Without a handler of its own a control takes a drag over it, and refuses its drop.
        m.Result = static_cast<TDragMessage>(m.WParam) == dmFindTarget ? reinterpret_cast<LRESULT>(this) : 0;
        return;
    case CM_MOUSEWHEEL:
        // A wheel turn nobody handled leaves the result to Dispatch. TWinControl passes the
        // original wheel message on unless the result is nonzero.
        if (DoMouseWheel(KeysToShiftState(GET_KEYSTATE_WPARAM(m.WParam)), GET_WHEEL_DELTA_WPARAM(m.WParam),
                         PointOf(m.LParam))) {
            m.Result = 1;
            return;
        }
        break;
    default: break;
    }
    Dispatch(m);
}

void TControl::MouseButton(TMessage& m, TMouseButton button, bool down)
{
    const POINT p = PointOf(m.LParam);
    TShiftState shift = KeysToShiftState(m.WParam);
    const bool dbl = m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK;
    if (dbl) shift.Include(ssDouble);
    if (down) {
        if (button == mbLeft) {
            FControlState.Include(csLButtonDown);
            // Marks a press that may become a click. A release without this mark, say after a
            // press elsewhere, gives no Click.
            if (FControlStyle.Contains(csClickEvents)) FControlState.Include(csClicked);
            if (dbl && OnDblClick) OnDblClick(this);
        }
        MouseDown(button, shift, p.x, p.y);
        return;
    }
    if (button == mbLeft) {
        // The mark is read and both flags are cleared before Click runs, so a handler that opens a
        // window or sends messages finds the button no longer pressed.
        const bool clicked = FControlState.Contains(csClicked);
        FControlState.Exclude(csLButtonDown);
        FControlState.Exclude(csClicked);
        const RECT r = ClientRect();
        // Only a release inside the control clicks: with a width of 75, x = 80 does not, nor does
        // x = 75, as the right edge is outside. Click comes before OnMouseUp. A double click gives
        // Click, OnDblClick and Click again, since its second press sets the mark too.
        if (clicked && PtInRect(&r, p)) Click();
    }
    MouseUp(button, shift, p.x, p.y);
}

void TControl::DefaultHandler(TMessage& m) { m.Result = 0; }

void TControl::SetPopupMenu(TPopupMenu* value)
{
    FPopupMenu = value;
    // Kept when the menu changes: the control may know the old one in another role.
    if (value) value->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation)
{
    // Drops the pointer when the menu is freed. SetPopupMenu asked for this notice, and without it
    // the next context menu would use a dead object.
    if (operation == TOperation::opRemove && component && component == FPopupMenu) FPopupMenu = nullptr;
    TComponent::Notification(component, operation);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t wheelDelta, POINT mousePos)
{
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::DoContextPopup(POINT mousePos, bool& handled)
{
    if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

bool TControl::ExecuteAction(TAction*) { return false; }

void TControl::ChangeScale(int32_t m, int32_t d)
{
    // Edges are scaled, not sizes, so that neighbours stay flush; a top-level window keeps its place.
    const int32_t left = FParent ? MulDiv(FLeft, m, d) : FLeft;
    const int32_t top = FParent ? MulDiv(FTop, m, d) : FTop;
    // Example for 3/2: a control from 5 to 10 gets edges 8 and 15, so its width is 7, and a
    // neighbour starting at 10 moves to 15 and still touches it. Scaling the width 5 alone would
    // give 8 and an overlap.
    const int32_t width = MulDiv(FLeft + FWidth, m, d) - MulDiv(FLeft, m, d);
    const int32_t height = MulDiv(FTop + FHeight, m, d) - MulDiv(FTop, m, d);
    SetBounds(left, top, width, height);
    // An inherited font is not scaled here: it comes from the parent, which would otherwise have
    // it scaled twice.
    if (!FParentFont) FFont.SetHeight(MulDiv(FFont.Height(), m, d));
}

void TControl::DoStartDrag(TDragObject*& dragObject)
{
    if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TControl::DoEndDrag(TObject* target, int32_t x, int32_t y)
{
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::DoMouseEnter()
{
    if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::DoMouseLeave()
{
    if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Resize()
{
    if (OnResize) OnResize(this);
}

// --- TWinControl -------------------------------------------------------------------------------

const TClassInfo& TWinControl::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TWinControl>("TWinControl", &TControl::StaticClassInfo());
    return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner)
{
    // The flag tells TControl code and the parent's loops that a cast to TWinControl is valid.
    FIsWindowed = true;
    FBrush.SetColor(Color());
}

TWinControl::~TWinControl()
{
    DragControlDestroyed(*this);
    // Children go first, while this window and its list still exist.
    while (!FControls.empty()) delete FControls.back();
    // Leaves the parent while this object is still a TWinControl: RemoveControl casts it and
    // destroys its window. The call after this one does so for a control without a parent.
    SetParent(nullptr);
    DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND window)
{
    // A window without the property, such as one of another library, gives null, so callers must
    // expect that.
    return window ? static_cast<TWinControl*>(GetPropA(window, ControlProp)) : nullptr;
}

TWinControl* FindVCLWindow(POINT pos)
{
    // Climbs from the window under the point, because it may be an inner one of a system control,
    // like the edit field of a combo box, that has no control of its own.
    for (HWND window = WindowFromPoint(pos); window; window = GetParent(window))
        if (TWinControl* control = TWinControl::FindControl(window)) return control;
    return nullptr;
}

HWND TWinControl::Handle()
{
    if (!FHandle) {
        // Making the parent's window also makes those of its visible children, perhaps this one,
        // so FHandle is tested again before CreateWnd. Without that test a second window would be
        // made.
        if (Parent()) Parent()->HandleNeeded();
        if (!FHandle) {
            CreateWnd();
            // A hidden child's window is made only when asked for, after its siblings'.
            if (Parent()) Parent()->PlaceChildWindow(*this);
        }
    }
    return FHandle;
}

void TWinControl::CreateParams(TCreateParams& p)
{
    // Reads the field, not Text(): no window exists yet, and DestroyWnd saved the last window's
    // text in this field.
    p.Caption = FText;
    p.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (FTabStop) p.Style |= WS_TABSTOP;
    if (Visible()) p.Style |= WS_VISIBLE;
    if (!Enabled()) p.Style |= WS_DISABLED;
    if (ControlStyle().Contains(csAcceptsControls)) {
        p.Style |= WS_CLIPCHILDREN;
        p.ExStyle |= WS_EX_CONTROLPARENT;
    }
    AddBiDiModeExStyle(p.ExStyle);
    p.X = Left();
    p.Y = Top();
    p.Width = Width();
    p.Height = Height();
    // Asking for the parent's handle makes its window if needed. An override that wants no parent
    // window must clear both this and WS_CHILD.
    p.WndParent = Parent() ? Parent()->Handle() : nullptr;
    p.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    p.WindowClass.lpfnWndProc = StdWndProc;
    p.WindowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    p.WinClassName = ClassName();
    // The default for windows of our own. CreateSubClass replaces it, and WndProc later compares
    // it with DefWindowProc to tell our own classes from system ones.
    FDefWndProc = DefWindowProcA;
}

void TWinControl::AddBiDiModeExStyle(DWORD& exStyle) const
{
    if (UseRightToLeftReading()) exStyle |= WS_EX_RTLREADING;
    if (UseRightToLeftScrollBar()) exStyle |= WS_EX_LEFTSCROLLBAR;
    // Content aligned to the left of a left-to-right layout sits at the right of a mirrored one.
    if (UseRightToLeftAlignment()) {
        if (GetControlsAlignment() == taLeftJustify) exStyle |= WS_EX_RIGHT;
        else if (GetControlsAlignment() == taRightJustify) exStyle &= ~static_cast<DWORD>(WS_EX_RIGHT);
    }
}

// Builds a class of our own on a system class: messages reach StdWndProc first and the system's
// procedure through DefaultHandler. Call it after TWinControl::CreateParams, which would overwrite
// the style, cursor and procedure set here.
void TWinControl::CreateSubClass(TCreateParams& p, const char* systemClass)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExA(nullptr, systemClass, &wc)) RaiseLastOSError();
    FDefWndProc = wc.lpfnWndProc;
    p.SystemClass = systemClass;
    p.WindowClass.style = wc.style & ~CS_GLOBALCLASS;
    p.WindowClass.cbClsExtra = wc.cbClsExtra;
    // The system's procedure keeps its data in these extra bytes, so the new class must reserve as
    // many.
    p.WindowClass.cbWndExtra = wc.cbWndExtra;
    p.WindowClass.hCursor = wc.hCursor;
    p.WindowClass.lpfnWndProc = StdWndProc;
}

void TWinControl::CreateWnd()
{
    TCreateParams p;
    CreateParams(p);
    // A class name is either an ANSI or a Unicode class: a Unicode window has a class of its own.
    if (p.Unicode) p.WinClassName += ".W";
    // Stops before anything is registered or created: the system would refuse a child window
    // without a parent with a less helpful error.
    if (!p.WndParent && (p.Style & WS_CHILD)) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
    RegisterWindowClass(p);
    FControlState.Include(csCreating);
    // StdWndProc takes the control from here at the window's first message and sets FHandle, so
    // handlers that run during creation can already use the handle.
    CreationControl = this;
    // For a child window this parameter is its identifier, but for a top-level window it is a menu
    // handle, so that one gets 0.
    const auto id = reinterpret_cast<HMENU>(static_cast<intptr_t>((p.Style & WS_CHILD) ? NextControlId(p.WndParent) : 0));
    HWND window = nullptr;
    if (p.Unicode) {
        // Must be settled before the window is created, as its first messages already reach
        // DefaultHandler.
        FDefWndProc = p.SystemClass.empty() ? DefWindowProcW : SystemClassProc(p.SystemClass, true);
        window = CreateWindowExW(p.ExStyle, Widened(p.WinClassName).c_str(), AnsiToWide(p.Caption).c_str(), p.Style,
                                 p.X, p.Y, p.Width, p.Height, p.WndParent, id, GetModuleHandleA(nullptr), nullptr);
    } else {
        window = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                                 p.Height, p.WndParent, id, GetModuleHandleA(nullptr), nullptr);
    }
    // StdWndProc clears this when it binds the window. If creation failed before any message came,
    // it is still set and would bind the next window to the wrong control.
    CreationControl = nullptr;
    FControlState.Exclude(csCreating);
    if (!window) RaiseLastOSError();
    CreateHandleState();
}

void TWinControl::CreateHandleState()
{
    SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), 0);
    // The system may have given other bounds than those asked for, so they are read back before
    // the children are made and aligned inside them.
    UpdateBoundsFromWindow();
    CreateChildHandles();
    Realign();
}

void TWinControl::CreateChildHandles()
{
    // The first window goes to the top and each following one right behind it, so the z-order
    // repeats the list. Existing windows are only reordered, which lets InsertControl and
    // SetTabOrder call this at any time.
    HWND previous = HWND_TOP;
    for (TControl* c : FControls) {
        if (!c->FIsWindowed) continue;
        auto* w = static_cast<TWinControl*>(c);
        // A hidden child gets its window when it is first shown or asked for: a page nobody
        // opens costs no windows.
        if (!w->FHandle) {
            if (!w->Visible()) continue;
            w->CreateWnd();
        }
        // Tab order follows the z-order of the windows.
        SetWindowPos(w->FHandle, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = w->FHandle;
    }
}

void TWinControl::PlaceChildWindow(TWinControl& child)
{
    // Below the windowed siblings before it in the list, as if made with them.
    HWND previous = HWND_TOP;
    // Takes the last sibling before the child that has a window. If there is none, the child goes
    // to the top.
    for (TControl* c : FControls) {
        if (c == &child) break;
        if (c->FIsWindowed && static_cast<TWinControl*>(c)->FHandle) previous = static_cast<TWinControl*>(c)->FHandle;
    }
    SetWindowPos(child.FHandle, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::DestroyWnd()
{
    // Must run while the window still exists: Text() reads it there, and the field carries the
    // text over to the next window. Overrides release what they hold and then call this.
    FText = Text();
}

void TWinControl::DestroyHandle()
{
    if (!FHandle) return;
    // Tells RemoveControl that this window is going down, so it does not destroy a child's window
    // a second time.
    FControlState.Include(csDestroyingHandle);
    // DestroyWindow would take the children's windows along, but without their DestroyWnd, and
    // their texts would be lost.
    for (TControl* c : FControls)
        if (c->FIsWindowed) static_cast<TWinControl*>(c)->DestroyHandle();
    DestroyWnd();
    DestroyWindow(FHandle);
    FHandle = nullptr;
    FControlState.Exclude(csDestroyingHandle);
}

void TWinControl::RecreateWnd()
{
    if (!FHandle) return;
    // Asked before the window goes, since the focus is lost with it. Children's windows come back
    // through CreateHandleState, in which CreateChildHandles makes the visible ones.
    const bool focused = Focused();
    DestroyHandle();
    HandleNeeded();
    if (focused) ::SetFocus(FHandle);
}

void TWinControl::InsertControl(TControl* control)
{
    // A negative width means no layout has been measured yet. The client size at the first child
    // becomes the base from which Realign reckons how far anchored controls move.
    if (FAlignedWidth < 0) {
        const RECT r = ClientRect();
        FAlignedWidth = r.right;
        FAlignedHeight = r.bottom;
    }
    FControls.push_back(control);
    control->FParent = this;
    control->ParentFontChanged();
    control->ParentColorChanged();
    // Inherited values are taken over at once, for controls that still follow their parent. Those
    // with their own value keep it.
    if (control->FParentShowHint) control->FShowHint = ShowHint();
    if (control->FParentBiDiMode) control->FBiDiMode = BiDiMode();
    if (control->FIsWindowed) {
        auto* w = static_cast<TWinControl*>(control);
        if (w->FParentCtl3D) w->FCtl3D = FCtl3D;
    }
    // Comes after the control is in the list, as its place there decides its place in the z-order.
    if (control->FIsWindowed && FHandle) CreateChildHandles();
    if (control->FAlign != alNone) Realign();
    control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control)
{
    // Needs FParent, so it comes before the link is cut; afterwards the control could no longer
    // reach the window it was drawn on.
    control->Invalidate();
    if (MouseControl == control) MouseControl = nullptr;
    FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
    // Cleared before the window is destroyed, so messages sent during that no longer find the old
    // parent.
    control->FParent = nullptr;
    if (control->FIsWindowed) {
        auto* w = static_cast<TWinControl*>(control);
        // A child window cannot live without its parent window.
        if (!(FControlState.Contains(csDestroyingHandle))) w->DestroyHandle();
    }
    if (control->FAlign != alNone) Realign();
}

TControl* TWinControl::ControlAtPos(POINT p, bool allowDisabled, bool allowWinControls)
{
    // Walks from the end because the last in the list is painted on top. The point is in this
    // control's client coordinates, and a control passed over lets the ones below it be found.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (!c->Visible() || (!c->Enabled() && !allowDisabled) || (c->FIsWindowed && !allowWinControls)) continue;
        const RECT r = c->BoundsRect();
        if (PtInRect(&r, p)) return c;
    }
    return nullptr;
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    if (left == Left() && top == Top() && width == Width() && height == Height()) return;
    const bool resized = width != Width() || height != Height();
    FLeft = left;
    FTop = top;
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    // The fields are set first because SetWindowPos sends WM_WINDOWPOSCHANGED before it returns.
    // That handler then finds the size unchanged and does not call Resize as well, unless the
    // system chose another size.
    if (FHandle) SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (resized) {
        Realign();
        Resize();
    }
    if (Parent() && Align() != alNone) Parent()->Realign();
}

void TWinControl::UpdateBoundsFromWindow()
{
    RECT r{};
    GetWindowRect(FHandle, &r);
    HWND parent = GetParent(FHandle);
    // A child's position is relative to its parent's client area, so the two corners are converted
    // from screen coordinates. The style is tested because GetParent also gives the owner of a
    // top-level window.
    if (parent && (GetWindowLongA(FHandle, GWL_STYLE) & WS_CHILD)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    FLeft = r.left;
    FTop = r.top;
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
}

RECT TWinControl::ClientRect()
{
    // Without a window the frame's width is unknown, so the whole size counts as the client area.
    RECT r{0, 0, Width(), Height()};
    if (FHandle) GetClientRect(FHandle, &r);
    return r;
}

POINT TWinControl::ClientOrigin()
{
    if (!FHandle) return TControl::ClientOrigin();
    POINT p{0, 0};
    ::ClientToScreen(FHandle, &p);
    return p;
}

void TWinControl::SetEnabled(bool value)
{
    if (value == Enabled()) return;
    // A disabled window blocks the input of all its children.
    if (FHandle) EnableWindow(FHandle, value);
    TControl::SetEnabled(value);
}

void TWinControl::SetVisible(bool value)
{
    if (value == Visible()) return;
    if (FHandle) ShowWindow(FHandle, value ? SW_SHOWNA : SW_HIDE);
    TControl::SetVisible(value);
    // Shown in a parent that has its window: now it needs its own.
    if (value && !FHandle && Parent() && Parent()->HandleAllocated()) HandleNeeded();
}

std::string TWinControl::Text() const
{
    if (!FHandle) return FText;
    // One more for the terminating zero, and then cut to what was really copied: "abc" takes a
    // buffer of 4 and ends with length 3. The announced length may also be larger than the text.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(FHandle)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(FHandle, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring TWinControl::WideText() const
{
    if (!FHandle) return AnsiToWide(FText);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(FHandle)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(FHandle, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TWinControl::SetWideText(const std::wstring& text)
{
    if (text == WideText()) return;
    // The wide text goes to the window unconverted. Only without a window must it pass through the
    // code page to fit FText.
    if (FHandle) SetWindowTextW(FHandle, text.c_str());
    else FText = WideToAnsi(text);
    Perform(CM_TEXTCHANGED);
}

void TWinControl::SetText(const std::string& text)
{
    if (text == Text()) return;
    // While a window exists it holds the text and FText is left behind; DestroyWnd brings the
    // field up to date.
    if (FHandle) SetWindowTextA(FHandle, text.c_str());
    else FText = text;
    Perform(CM_TEXTCHANGED);
}

int32_t TWinControl::TabOrder() const
{
    // Counts the windowed controls before this one in the parent's list; those without a window
    // take no number. No parent gives -1.
    if (!Parent()) return -1;
    int32_t order = 0;
    for (TControl* c : Parent()->FControls) {
        if (c == this) return order;
        if (c->FIsWindowed) ++order;
    }
    return -1;
}

void TWinControl::SetTabOrder(int32_t order)
{
    if (!Parent()) return;
    auto& list = Parent()->FControls;
    list.erase(std::find(list.begin(), list.end(), this));
    auto it = list.begin();
    // Example: the list is A, g, B, C with g having no window, and C moves to 1. After A one
    // windowed control is seen, g is skipped, and the result is A, g, C, B. An order beyond the
    // end puts it last.
    for (int32_t seen = 0; it != list.end() && seen < order; ++it)
        if ((*it)->FIsWindowed) ++seen;
    // Keep graphic controls in place: insert before the next windowed control.
    while (it != list.end() && !(*it)->FIsWindowed) ++it;
    list.insert(it, this);
    if (Parent()->FHandle) Parent()->CreateChildHandles();
}

void TWinControl::SetTabStop(bool value)
{
    if (value == FTabStop) return;
    FTabStop = value;
    if (FHandle) {
        LONG style = GetWindowLongA(FHandle, GWL_STYLE);
        // Changed on the living window: this style can be set at any time, so there is no need to
        // recreate it.
        SetWindowLongA(FHandle, GWL_STYLE, value ? style | WS_TABSTOP : style & ~WS_TABSTOP);
    }
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

bool TWinControl::CanFocus()
{
    // One hidden or disabled ancestor is enough to refuse the focus.
    for (TWinControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::SetFocus()
{
    // Checked before Handle() is called, so a refused request makes no window.
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ::SetFocus(Handle());
}

void TWinControl::Invalidate()
{
    // An opaque control paints its whole area itself, and erasing first would only make it
    // flicker.
    if (FHandle) InvalidateRect(FHandle, nullptr, !ControlStyle().Contains(csOpaque));
}

void TWinControl::Update()
{
    if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::BringToFront()
{
    // Windows are made topmost first in list order (the tab order): the front is the list's start,
    // also for a window that does not exist yet.
    if (Parent()) {
        auto& list = Parent()->FControls;
        list.erase(std::find(list.begin(), list.end(), this));
        list.insert(list.begin(), this);
        Invalidate();
    }
    if (FHandle) SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::Realign()
{
    // Children moved below call their parent's Realign from SetBounds. The counter ends those
    // calls at once, where they would otherwise recurse.
    if (FAlignLevel) return;
    ++FAlignLevel;
    RECT r = ClientRect();
    if (FAlignedWidth >= 0) {
        const int32_t dx = r.right - FAlignedWidth, dy = r.bottom - FAlignedHeight;
        if (dx || dy) {
            for (TControl* c : FControls) {
                if (c->Align() != alNone) continue;
                const TAnchors a = c->Anchors();
                int32_t left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
                // An edge anchored on both sides stretches, one anchored only on the far side
                // moves. When the client width goes from 200 to 250, dx is 50: with left and right
                // a width of 100 becomes 150, with right alone left grows by 50, and with left
                // alone nothing changes.
                if (a.Contains(akRight)) (a.Contains(akLeft) ? width : left) += dx;
                if (a.Contains(akBottom)) (a.Contains(akTop) ? height : top) += dy;
                c->SetBounds(left, top, width, height);
            }
        }
    }
    // Stored even when nothing moved, so the next call measures from this size and not from an
    // older one.
    FAlignedWidth = r.right;
    FAlignedHeight = r.bottom;
    AlignControls(r);
    --FAlignLevel;
}

void TWinControl::AlignControls(RECT& r)
{
    // The order settles who gets the corners: top and bottom take the full width, left and right
    // the height between them, and the client controls what is left.
    static const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign kind : order) {
        for (TControl* c : FControls) {
            if (c->Align() != kind || !c->Visible()) continue;
            switch (kind) {
            // The control's height is read again after SetBounds, so one that chose another height
            // leaves no gap. With a client area of 300 by 200, a top control 30 high and a left
            // one 80 wide leave 220 by 170 at (80, 30).
            case alTop: c->SetBounds(r.left, r.top, r.right - r.left, c->Height()); r.top += c->Height(); break;
            case alBottom: r.bottom -= c->Height(); c->SetBounds(r.left, r.bottom, r.right - r.left, c->Height()); break;
            case alLeft: c->SetBounds(r.left, r.top, c->Width(), r.bottom - r.top); r.left += c->Width(); break;
            case alRight: r.right -= c->Width(); c->SetBounds(r.right, r.top, c->Width(), r.bottom - r.top); break;
            // Does not shrink the rectangle, so several client controls get the same area and lie
            // over each other.
            default: c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); break;
            }
        }
    }
}

void TWinControl::FontChanged()
{
    // The window gets the font before CM_FONTCHANGED is sent, so a handler that measures text
    // there finds the new one. Children follow last.
    if (FHandle) SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
    TControl::FontChanged();
    NotifyControls(CM_PARENTFONTCHANGED);
}

void TWinControl::ColorChanged()
{
    // The brush must have the new colour before the repaint is asked for: WM_ERASEBKGND and
    // CtlColor both paint with it.
    FBrush.SetColor(Color());
    TControl::ColorChanged();
    NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::ChangeScale(int32_t m, int32_t d)
{
    // Goes through a copy, as a change of bounds or font runs handlers that may alter the list.
    // The children come first, then this control.
    for (TControl* c : std::vector<TControl*>(FControls)) c->ChangeScale(m, d);
    TControl::ChangeScale(m, d);
}

void TWinControl::NotifyControls(UINT msg)
{
    // A child that follows its parent changes and tells its own children in turn; one with its own
    // value stops the chain there.
    for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(msg);
}

void TWinControl::SetCtl3D(bool value)
{
    FParentCtl3D = false;
    if (value == FCtl3D) return;
    FCtl3D = value;
    Perform(CM_CTL3DCHANGED);
}

void TWinControl::SetParentCtl3D(bool value)
{
    FParentCtl3D = value;
    if (value && Parent() && Parent()->Ctl3D() != FCtl3D) {
        FCtl3D = Parent()->Ctl3D();
        Perform(CM_CTL3DCHANGED);
    }
}

void TWinControl::FrameChanged()
{
    // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again, whose handler takes the new
    // insets. The other flags make it ignore the zeros.
    if (FHandle)
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetBevelEdges(TBevelEdges value)
{
    if (Change(FBevelEdges, value)) FrameChanged();
}

void TWinControl::SetBevelInner(TBevelCut value)
{
    if (Change(FBevelInner, value)) FrameChanged();
}

void TWinControl::SetBevelOuter(TBevelCut value)
{
    if (Change(FBevelOuter, value)) FrameChanged();
}

void TWinControl::SetBevelKind(TBevelKind value)
{
    if (Change(FBevelKind, value)) FrameChanged();
}

void TWinControl::SetBevelWidth(int32_t value)
{
    // Limited before the comparison, so setting 0 when the width is already 1 changes nothing and
    // costs no new frame.
    if (Change(FBevelWidth, std::max(value, 1))) FrameChanged();
}

void TWinControl::SetBorderWidth(int32_t value)
{
    if (Change(FBorderWidth, std::max(value, 0))) FrameChanged();
}

RECT TWinControl::BevelBorderInsets() const
{
    int32_t bevel = 0;
    // Each cut that is present adds the bevel's width. With width 2, both cuts, a border of 3 and
    // only the left edge chosen, the left inset is 3 + 4 = 7 and the others are 3.
    if (FBevelKind != bkNone) bevel = (FBevelInner != bvNone ? FBevelWidth : 0) + (FBevelOuter != bvNone ? FBevelWidth : 0);
    const auto side = [&](TBevelEdge edge) { return FBorderWidth + (FBevelEdges.Contains(edge) ? bevel : 0); };
    return RECT{side(beLeft), side(beTop), side(beRight), side(beBottom)};
}

LRESULT TWinControl::CtlColor(HDC dc)
{
    SetTextColor(dc, ColorToRGB(Font().Color()));
    SetBkColor(dc, ColorToRGB(Color()));
    // The brush stays the property of this control; the system only borrows it to fill the
    // background.
    return reinterpret_cast<LRESULT>(FBrush.Handle());
}

bool TWinControl::DoKeyDown(WORD& key, TShiftState shift)
{
    if (OnKeyDown) OnKeyDown(this, key, shift);
    // A handler swallows a key by setting it to 0, and WndProc then does not pass the message on.
    // DoKeyPress follows the same rule.
    return key == 0;
}

bool TWinControl::DoKeyPress(char& key)
{
    if (OnKeyPress) OnKeyPress(this, key);
    return key == 0;
}

void TWinControl::DoEnter()
{
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit) OnExit(this);
}

namespace {

TWinControl* TopOf(TWinControl* control)
{
    while (control->Parent()) control = control->Parent();
    return control;
}

// A null window belongs to no window, so losing the focus to another program gives false.
bool InOneWindow(HWND a, HWND b) { return a && b && GetAncestor(a, GA_ROOT) == GetAncestor(b, GA_ROOT); }

} // namespace

void TWinControl::FocusMoving()
{
    // The exits and the enter are told once the system's change of the focus has ended, with the
    // message posted here: a handler that opens a window (the SPIEN warning) then finds a settled
    // window, and a button that took the focus with a click has its press and capture. Every move
    // posts one; those that find the move told already do nothing.
    if (const HWND top = TopOf(this)->FHandle) PostMessageA(top, CM_FOCUSMOVED, 0, 0);
}

void TWinControl::ExitTowards(HWND newFocus)
{
    // Up to the top-level window, which the focus never leaves this way. The chain is taken first:
    // an exit handler may free a control of it.
    std::vector<HWND> left;
    for (TWinControl* c = this; c && c->Parent(); c = c->Parent()) {
        // Stops at the first container that also holds the new focus, since that one is not left.
        // From a field on one panel to a field on another within the same form, the field and its
        // panel exit, but nothing above them.
        if (c->FHandle && (c->FHandle == newFocus || IsChild(c->FHandle, newFocus))) break;
        left.push_back(c->FHandle);
    }
    for (HWND window : left)
        if (TWinControl* c = FindControl(window)) c->Perform(CM_EXIT);
}

void TWinControl::FocusMoved()
{
    const HWND focus = GetFocus();
    // The focus went to another window (the program deactivated, a dialog, another program): no
    // exit yet; the control entered last stays the one the window comes back to.
    if (!InOneWindow(focus, FHandle)) return;
    // Back where the focus left the window: nothing was left, nothing is entered.
    if (focus == FEntered) return;
    // FEntered is emptied before the exits run, so a value found in it afterwards was set by a
    // nested message loop. A control now belonging to another top-level window is not told.
    if (TWinControl* left = FindControl(std::exchange(FEntered, nullptr)); left && TopOf(left) == this) {
        left->ExitTowards(focus);
        // An exit handler may have moved the focus on (that move is told next) or freed the
        // control it went to, or this window with it (whose focus is then gone too: nothing of it
        // is touched); a loop of its own may have told the move already.
        if (GetFocus() != focus || FEntered) return;
    }
    FEntered = focus;
    // Looked up now: what the exits freed is not entered.
    if (TWinControl* entered = FindControl(focus)) entered->DoEnter();
}

// The system sends these messages to the parent, but the child knows what to do with them. It gets
// them with CN_BASE added, so they cannot be mistaken for messages of its own children.
bool TWinControl::ReflectNotification(TMessage& m)
{
    HWND child = nullptr;
    switch (m.Msg) {
    case WM_COMMAND: case WM_HSCROLL: case WM_VSCROLL:
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORSTATIC:
        // Null when the message comes from a menu or from the window's own scroll bars; no control
        // is found then and this window handles it.
        child = reinterpret_cast<HWND>(m.LParam);
        break;
    case WM_NOTIFY: child = reinterpret_cast<NMHDR*>(m.LParam)->hwndFrom; break;
    case WM_DRAWITEM: child = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)->hwndItem; break;
    // This message carries only an identifier, which is why NextControlId keeps them unique within
    // a parent.
    case WM_MEASUREITEM: child = GetDlgItem(FHandle, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->CtlID)); break;
    default: return false;
    }
    TWinControl* control = FindControl(child);
    if (!control || control == this) return false;
    m.Result = control->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return true;
}

bool TWinControl::ForwardMouseToChild(TMessage& m)
{
    if (!IsMouseMessage(m.Msg) || m.Msg == WM_MOUSEWHEEL) return false;
    POINT p = PointOf(m.LParam);
    // A control holding the mouse gets the messages wherever the mouse is, otherwise the one under
    // it does. The system serves controls with their own window directly.
    TControl* target = CaptureControl && CaptureControl->Parent() == this ? CaptureControl : ControlAtPos(p);
    // Told even when no child is hit, so a move from a child onto the bare window gives the child
    // its leave.
    if (m.Msg == WM_MOUSEMOVE) TrackMouse(target ? target : this);
    if (!target) return false;
    const UINT msg = m.Msg;
    // The child expects coordinates from its own corner: a mouse at (50, 40) over a child at (30,
    // 30) arrives as (20, 10).
    m.Result = target->Perform(msg, m.WParam, PointParam(POINT{p.x - target->Left(), p.y - target->Top()}));
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
        if (target->ControlStyle().Contains(csCaptureMouse)) {
            CaptureControl = target;
            // The child has no window to capture with, so the parent's captures and CaptureControl
            // tells for whom. The release outside the child then still reaches it.
            SetCapture(FHandle);
        }
    } else if ((msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP) && CaptureControl == target) {
        CaptureControl = nullptr;
        ReleaseCapture();
    }
    return true;
}

void TWinControl::TrackMouse(TControl* target)
{
    if (target == MouseControl) return;
    TControl* old = MouseControl;
    // Set before the handlers run, so a mouse message arriving during them does not report the
    // same change again. The old control hears first.
    MouseControl = target;
    if (old) old->Perform(CM_MOUSELEAVE);
    target->Perform(CM_MOUSEENTER);
    // The system sends WM_MOUSELEAVE once per request, so the request is repeated when the control
    // under the mouse changes.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, FHandle, 0};
    TrackMouseEvent(&track);
}

void TWinControl::PaintControls(HDC dc)
{
    for (TControl* c : FControls) {
        if (c->FIsWindowed || !c->Visible()) continue;
        // Saved and restored per control, so the shifted origin, the clipping and anything the
        // control selects do not reach the next one.
        const int saved = SaveDC(dc);
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        // Moves the origin to the control's corner, so it paints from (0, 0) wherever it lies.
        // Adding to the existing origin keeps a shift made by the caller.
        SetViewportOrgEx(dc, origin.x + c->Left(), origin.y + c->Top(), nullptr);
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc));
        RestoreDC(dc, saved);
    }
}

void TWinControl::WMPaint(TMessage& m)
{
    const bool hasGraphicChildren = std::any_of(FControls.begin(), FControls.end(), [](TControl* c) { return !c->FIsWindowed; });
    if (!hasGraphicChildren) {
        DefaultHandler(m);
        return;
    }
    // The caller supplied the device context, so it also begins and ends the painting; here it is
    // only drawn on.
    if (m.WParam) {
        DefaultHandler(m);
        PaintControls(reinterpret_cast<HDC>(m.WParam));
        return;
    }
    PAINTSTRUCT ps;
    // Painting begins here and not in the default handler, which would end it and leave no area to
    // paint the children in. The handler gets the context in wParam, and the children are drawn
    // over its result.
    HDC dc = BeginPaint(FHandle, &ps);
    m.WParam = reinterpret_cast<WPARAM>(dc);
    DefaultHandler(m);
    PaintControls(dc);
    EndPaint(FHandle, &ps);
}

void TWinControl::WndProc(TMessage& m)
{
    // Notifications for a child and mouse messages over a child without a window are settled
    // first, so the cases below concern this window itself.
    if (ReflectNotification(m)) return;
    if (FHandle && ForwardMouseToChild(m)) return;
    switch (m.Msg) {
    case WM_PAINT: case WM_PRINTCLIENT:
        WMPaint(m);
        return;
    case WM_NCPAINT:
        // A child window of our own without frame or scroll bars has nothing outside its client
        // area; the system's painting of that nothing costs a device context for each one shown.
        if (FDefWndProc == DefWindowProcA || FDefWndProc == DefWindowProcW) {
            const auto style = static_cast<DWORD>(GetWindowLongPtrA(FHandle, GWL_STYLE));
            const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(FHandle, GWL_EXSTYLE));
            if ((style & WS_CHILD) && !(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL)) &&
                !(exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME))) {
                m.Result = 0;
                return;
            }
        }
        break;
    case WM_ERASEBKGND:
        // Windows built on a system class erase themselves. The others are filled here, except
        // opaque ones, and the result 1 tells the system that nothing is left to erase.
        if (FDefWndProc != DefWindowProcA && FDefWndProc != DefWindowProcW) break;
        if (!ControlStyle().Contains(csOpaque)) {
            RECT r;
            GetClientRect(FHandle, &r);
            ::FillRect(reinterpret_cast<HDC>(m.WParam), &r, FBrush.Handle());
        }
        m.Result = 1;
        return;
    case WM_MOUSELEAVE:
        // The mouse may already have entered another window whose move message came first.
        // MouseControl then belongs to that one and must not be cleared.
        if (MouseControl && (MouseControl == this || MouseControl->Parent() == this)) {
            TControl* old = MouseControl;
            MouseControl = nullptr;
            old->Perform(CM_MOUSELEAVE);
        }
        break;
    case WM_SETCURSOR:
        // Only for the client area of this very window: frames keep the system's cursors, and a
        // child's window answers for itself.
        if (LOWORD(m.LParam) == HTCLIENT && reinterpret_cast<HWND>(m.WParam) == FHandle) {
            TCursor cursor = Screen->Cursor();
            // The screen's cursor goes before that of the child under the mouse, even a disabled
            // one, or of this window. If all leave it at crDefault, the class's cursor is used.
            if (cursor == crDefault) {
                const POINT p = ScreenToClient(Mouse->CursorPos());
                TControl* under = ControlAtPos(p, true);
                cursor = under ? under->Cursor() : Cursor();
            }
            if (cursor != crDefault) {
                ::SetCursor(Screen->Cursors(cursor));
                m.Result = 1;
                return;
            }
        }
        break;
    case WM_KEYDOWN: case WM_SYSKEYDOWN: {
        WORD key = static_cast<WORD>(m.WParam);
        const bool handled = DoKeyDown(key, KeyDataToShiftState(m.LParam));
        // A control that handles keys after OnKeyDown learns from the message what is left of it.
        m.WParam = key;
        if (handled) return;
        break;
    }
    case WM_CHAR: {
        // OnKeyPress sees a character of a Unicode window in the code page; one it leaves as it
        // was keeps its UTF-16 value.
        const bool wide = FHandle && IsWindowUnicode(FHandle) && m.WParam > 0x7F;
        const std::string ansi = wide ? WideToAnsi(std::wstring(1, static_cast<wchar_t>(m.WParam))) : std::string();
        // A character the code page lacks is offered as '?', not as 0, because 0 would count as
        // handled and the character would be lost.
        const char given = !wide ? static_cast<char>(m.WParam) : ansi.empty() || ansi[0] == 0 ? '?' : ansi[0];
        char key = given;
        if (DoKeyPress(key)) return;
        if (!wide)
            m.WParam = static_cast<uint8_t>(key);
        else if (key != given)
            m.WParam = AnsiToWide(std::string(1, key))[0];
        break;
    }
    case WM_CONTEXTMENU:
        // Stops here when handled; the default handling would offer the menu to the parent as
        // well.
        if (ContextMenu(m)) return;
        break;
    case WM_SETFOCUS: FocusMoving(); break;
    case WM_KILLFOCUS: {
        // A window of ours posts when it takes the focus; another one does not.
        const HWND to = reinterpret_cast<HWND>(m.WParam);
        if (InOneWindow(to, FHandle) && !FindControl(to)) FocusMoving();
        break;
    }
    case CM_EXIT: DoExit(); return;
    case CM_FOCUSMOVED: FocusMoved(); return;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<WINDOWPOS*>(m.LParam);
        // Taken before the fields are refreshed, to tell a change made by the user or the system
        // from one SetBounds has already reported.
        const int32_t oldW = Width(), oldH = Height();
        if (!(pos->flags & SWP_NOMOVE) || !(pos->flags & SWP_NOSIZE)) UpdateBoundsFromWindow();
        TControl::WndProc(m);
        if (Width() != oldW || Height() != oldH) {
            Realign();
            Resize();
        }
        return;
    }
    case CM_BIDIMODECHANGED:
        // The window's right-to-left styles are fixed when it is made.
        if (SysLocaleMiddleEast()) RecreateWnd();
        NotifyControls(CM_PARENTBIDIMODECHANGED);
        break;
    case CM_SHOWHINTCHANGED: NotifyControls(CM_PARENTSHOWHINTCHANGED); break;
    case CM_CTL3DCHANGED: NotifyControls(CM_PARENTCTL3DCHANGED); break;
    case CM_PARENTCTL3DCHANGED: if (FParentCtl3D) SetParentCtl3D(true); break;
    // Only top-level windows hear of new system colours: every control learns of them from its parent.
    case WM_SYSCOLORCHANGE: m.Result = Perform(CM_SYSCOLORCHANGE, m.WParam, m.LParam); return;
    case CM_SYSCOLORCHANGE: NotifyControls(CM_SYSCOLORCHANGE); break;
    // The control under the wheel handles it first; unhandled, the window system passes it on.
    case WM_MOUSEWHEEL:
        m.Result = Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
        if (m.Result) return;
        break;
    case WM_NCCALCSIZE: {
        // The system takes off its own frame first, and the bevel and border are then cut from
        // what remains.
        DefaultHandler(m);
        const RECT inset = BevelBorderInsets();
        // The parameter points to a rectangle or to a structure that begins with one, so this
        // reads the right one in both cases.
        RECT& r = *reinterpret_cast<RECT*>(m.LParam);
        // The limits keep the sides from crossing in a small window: from 0 to 10 with insets of
        // 8, left becomes 8 and right 8, an empty area and not a negative one.
        r.left = std::min(r.left + inset.left, r.right);
        r.top = std::min(r.top + inset.top, r.bottom);
        r.right = std::max(r.right - inset.right, r.left);
        r.bottom = std::max(r.bottom - inset.bottom, r.top);
        return;
    }
    case CN_CTLCOLOREDIT: case CN_CTLCOLORLISTBOX: case CN_CTLCOLORBTN: case CN_CTLCOLORSTATIC:
        m.Result = CtlColor(reinterpret_cast<HDC>(m.WParam));
        return;
    default: break;
    }
    TControl::WndProc(m);
}

bool TWinControl::ContextMenu(const TMessage& m)
{
    const POINT screen = PointOf(m.LParam);
    // The keyboard gives (-1, -1) as the position. The handler sees it unchanged, and the menu
    // then opens at the corner of the client area.
    const bool byKey = screen.x == -1 && screen.y == -1;
    bool handled = false;
    DoContextPopup(byKey ? screen : ScreenToClient(screen), handled);
    if (handled) return true;
    if (!PopupMenu()) return false;
    const POINT at = byKey ? ClientToScreen(POINT{0, 0}) : screen;
    // Set before the menu opens, so its handlers can tell which control it was opened for.
    PopupMenu()->PopupComponent = this;
    PopupMenu()->Popup(at.x, at.y);
    return true;
}

void TWinControl::DefaultHandler(TMessage& m)
{
    // The library's own messages end here with 0, as do messages to a control without a window.
    // Registered ones lie higher and go on to the system's procedure.
    if (!FHandle || (m.Msg >= CM_BASE && m.Msg < FirstRegisteredMessage)) {
        m.Result = 0;
        return;
    }
    // The procedure was fetched for the window's text form and must be called in the same one, or
    // text in the messages would be misread.
    m.Result = IsWindowUnicode(FHandle) ? CallWindowProcW(FDefWndProc, FHandle, m.Msg, m.WParam, m.LParam)
                                        : CallWindowProcA(FDefWndProc, FHandle, m.Msg, m.WParam, m.LParam);
}

LRESULT CALLBACK TWinControl::StdWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null until the first message has bound the window to its control; from then on this pointer
    // finds the control without any search.
    auto* control = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!control) {
        control = CreationControl;
        if (!control) return DefWindowProcA(window, msg, wParam, lParam);
        // Cleared at once, so a window that a handler creates in the meantime is not bound to this
        // control.
        CreationControl = nullptr;
        control->FHandle = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        SetPropA(window, ControlProp, control);
    }
    TMessage m{msg, wParam, lParam, 0};
    try {
        // A drag under way sees the message first, and one it takes does not reach the control.
        if (!DragMessage(window, m)) control->WndProc(m);
    } catch (...) {
        // No exception may cross the window system's frames.
        TrapCallbackException("the window procedure of " + control->GetNamePath());
        Application->HandleException(control);
    }
    // The last message a window gets. The links are taken off so that nothing finds the control
    // through a window that is gone.
    if (msg == WM_NCDESTROY) {
        RemovePropA(window, ControlProp);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // Cleared only if the handle is still this window's, so a control that has a new one keeps
        // it.
        if (control->FHandle == window) control->FHandle = nullptr;
    }
    return m.Result;
}

// --- TControlCanvas, TCustomControl, TGraphicControl ------------------------------------------------

void TControlCanvas::CreateHandle()
{
    // Without a window there is no device context to get, and asking for the handle here would
    // create the window just for drawing.
    if (!FControl.HandleAllocated()) return;
    FDC = GetDC(FControl.Handle());
    SetHandle(FDC);
}

void TControlCanvas::FreeHandle()
{
    // FDC is set only for a context got by CreateHandle. One lent through SetHandle during
    // painting leaves it null and is not released here.
    if (!FDC) return;
    SetHandle(nullptr);
    ReleaseDC(FControl.HandleAllocated() ? FControl.Handle() : nullptr, FDC);
    FDC = nullptr;
}

const TClassInfo& TCustomControl::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCustomControl>("TCustomControl", &TWinControl::StaticClassInfo());
    return info;
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), FCanvas(*this) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::DestroyWnd()
{
    // The context belongs to the window and must be given back while that still exists, so before
    // the rest of the teardown.
    FCanvas.FreeHandle();
    TWinControl::DestroyWnd();
}

void TCustomControl::WndProc(TMessage& m)
{
    if (m.Msg != WM_PAINT && m.Msg != WM_PRINTCLIENT) {
        TWinControl::WndProc(m);
        return;
    }
    FCanvas.Lock();
    // Gives back a context of the canvas's own first, as the one for painting, limited to the
    // invalid area, takes its place.
    FCanvas.FreeHandle();
    PAINTSTRUCT ps{};
    HDC dc = m.WParam ? reinterpret_cast<HDC>(m.WParam) : BeginPaint(Handle(), &ps);
    FCanvas.SetHandle(dc);
    try {
        Paint();
        // The canvas lets go before the children paint, since they use canvases of their own on
        // the same context.
        FCanvas.SetHandle(nullptr);
        PaintControls(dc);
    } catch (...) {
        FCanvas.SetHandle(nullptr);
        // BeginPaint must be matched by EndPaint even when Paint throws, but only if this method
        // began the painting. StdWndProc catches the exception further out.
        if (!m.WParam) EndPaint(Handle(), &ps);
        FCanvas.Unlock();
        throw;
    }
    if (!m.WParam) EndPaint(Handle(), &ps);
    FCanvas.Unlock();
}

const TClassInfo& TGraphicControl::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TGraphicControl>("TGraphicControl", &TControl::StaticClassInfo());
    return info;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WndProc(TMessage& m)
{
    // Reached from the parent's PaintControls, which passes its context with origin and clipping
    // already set. There is no window here, so there is no BeginPaint either.
    if (m.Msg == WM_PAINT && m.WParam) {
        FCanvas.SetHandle(reinterpret_cast<HDC>(m.WParam));
        try {
            Paint();
        } catch (...) {
            // The context is the parent's and ends with its painting, so the canvas must not keep
            // it, whether Paint succeeds or throws.
            FCanvas.SetHandle(nullptr);
            throw;
        }
        FCanvas.SetHandle(nullptr);
        return;
    }
    TControl::WndProc(m);
}
