// The control base: TControl (painted by its parent), TWinControl (owns a window), TCustomControl
// (a window painted through a canvas), their message records and the library's own messages.
#pragma once

#include "Classes.h"
#include "Graphics.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A window message as the control's handlers see it; Result is what the window procedure returns.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// The library's own messages between controls.
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
constexpr UINT CM_CTL3DCHANGED = CM_BASE + 16;
constexpr UINT CM_PARENTCTL3DCHANGED = CM_BASE + 17;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_ENTER = CM_BASE + 26;
constexpr UINT CM_EXIT = CM_BASE + 27;
constexpr UINT CM_FOCUSMOVED = CM_BASE + 28;   // to a top-level control: the focus moved inside it
constexpr UINT CM_RELEASE = CM_BASE + 33;
constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 34;
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
constexpr UINT CM_SYSCOLORCHANGE = CM_BASE + 36;
constexpr UINT CM_DRAG = CM_BASE + 47;
constexpr UINT CM_HINTSHOW = CM_BASE + 48;
constexpr UINT CM_RECREATEWND = CM_BASE + 51;
constexpr UINT CM_BIDIMODECHANGED = CM_BASE + 60;
constexpr UINT CM_PARENTBIDIMODECHANGED = CM_BASE + 61;
constexpr UINT CM_HINTSHOWPAUSE = CM_BASE + 65;
constexpr UINT CM_MOUSEWHEEL = CM_BASE + 67;

// Notifications a parent window receives for a child, handed back to the child as CN_*.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;

enum class TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateFlag>;
using enum TShiftStateFlag;
TShiftState KeysToShiftState(WPARAM keys);       // MK_* flags of a mouse message, plus Alt
TShiftState KeyDataToShiftState(LPARAM keyData); // key message: Shift, Ctrl, Alt
TShiftState KeyboardStateToShiftState();

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using enum TMouseButton;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using enum TAlign;
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
using enum TAnchorKind;
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;
// TAlignment's values as form descriptions name them.
const std::vector<std::string>& AlignmentNames();
// Left and right alignment swap places in a right-to-left layout; centred stays centred.
inline void ChangeBiDiModeAlignment(TAlignment& alignment)
{
    if (alignment == taLeftJustify) alignment = taRightJustify;
    else if (alignment == taRightJustify) alignment = taLeftJustify;
}
enum class TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
using enum TBiDiMode;
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using enum TBorderStyle;

// Bevels that frame a windowed control in its non-client area.
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using enum TBevelCut;
enum class TBevelEdge { beLeft, beTop, beRight, beBottom };
using TBevelEdges = TSet<TBevelEdge>;
using enum TBevelEdge;
enum class TBevelKind { bkNone, bkTile, bkSoft, bkFlat };
using enum TBevelKind;
// The DrawEdge edge of a bevel cut as the inner or the outer bevel (0 for none or a space).
UINT BevelCutEdge(TBevelCut cut, bool outer);
// The DrawEdge sides (BF_LEFT...) of a set of bevel edges.
UINT BevelEdgeSides(TBevelEdges edges);

enum class TControlStyleFlag {
    csAcceptsControls, csCaptureMouse, csClickEvents, csFramed, csSetCaption, csOpaque, csDoubleClicks,
    csReplicatable, csDisplayDragImage, csReflector, csParentBackground
};
using TControlStyle = TSet<TControlStyleFlag>;
using enum TControlStyleFlag;
enum class TControlStateFlag {
    csLButtonDown, csClicked, csAlignmentNeeded, csFocusing, csCreating, csPaintCopy, csCustomPaint,
    csDestroyingHandle
};
using TControlState = TSet<TControlStateFlag>;
using enum TControlStateFlag;

// Cursors: negative numbers are the system's, positive ones are added by the application.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22;

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
// mousePos in screen coordinates; handled stops the control's own use of the wheel.
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, int32_t wheelDelta, POINT mousePos, bool& handled)>;
// mousePos in client coordinates, (-1, -1) when the menu key asked; handled shows no PopupMenu.
using TContextPopupEvent = std::function<void(TObject* sender, POINT mousePos, bool& handled)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

// What a drag of the library's own kind carries; a handler of OnStartDrag may make one, and the
// one who started the drag frees it.
class TDragObject : public TObject {};
class TControl;
// The drag of a control itself: what the library drags when OnStartDrag made nothing.
class TDragControlObject : public TDragObject {
public:
    explicit TDragControlObject(TControl* control) : FControl(control) {}
    TControl* Control() const { return FControl; }

private:
    TControl* FControl;
};
// A control dragged to be docked elsewhere.
class TDragDockObject : public TDragControlObject {
public:
    using TDragControlObject::TDragControlObject;
};

// CM_DRAG: WParam one of these, LParam a TDragRec*. dmFindTarget answers the control that takes
// the drag (nullptr: none); dmDragEnter and dmDragMove answer non-zero when the control would
// accept a drop there.
enum class TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
using enum TDragMessage;
struct TDragRec {
    POINT Pos;            // the mouse, in screen coordinates
    TDragObject* Source;
    bool Docking;
};
using TStartDragEvent = std::function<void(TObject* sender, TDragObject*& dragObject)>;
// target: the control the drag ended over, nullptr when it ended nowhere or was cancelled.
using TEndDragEvent = std::function<void(TObject* sender, TObject* target, int32_t x, int32_t y)>;

DECLARE_EXCEPTION(EInvalidOperation, Exception);

class TAction;
class TPopupMenu;

// Whether a press on a control starts a drag of it by itself, and what such a drag does.
enum class TDragMode { dmManual, dmAutomatic };
using enum TDragMode;
enum class TDragKind { dkDrag, dkDock };
using enum TDragKind;

// Whether the system lays out right-to-left scripts (Arabic, Hebrew): the system's answer, unless
// the program lays itself out as for such a system anyway.
bool SysLocaleMiddleEast();
void SetSysLocaleMiddleEast(bool value);

class TWinControl;

class TControl : public TComponent {
    DECLARE_CLASS_INFO()
public:
    explicit TControl(TComponent* owner = nullptr);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);

    // Geometry, relative to the parent's client area (screen for a top-level window).
    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetLeft(int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    RECT BoundsRect() const { return RECT{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
    virtual RECT ClientRect();
    int32_t ClientWidth() { return ClientRect().right; }
    int32_t ClientHeight() { return ClientRect().bottom; }
    virtual void SetClientSize(int32_t width, int32_t height);
    void SetClientWidth(int32_t v) { SetClientSize(v, ClientHeight()); }
    void SetClientHeight(int32_t v) { SetClientSize(ClientWidth(), v); }
    POINT ClientToScreen(POINT p);
    POINT ScreenToClient(POINT p);
    // Where the client area's origin lies in the parent's client area.
    virtual POINT ClientOrigin();

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors) { FAnchors = anchors; }

    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible here and in every parent.
    bool Showing() const;

    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    TFont& Font() { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode mode);
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool value);
    bool UseRightToLeftAlignment() const;
    bool UseRightToLeftReading() const;
    bool UseRightToLeftScrollBar() const;
    // How the control aligns its own content; mirrored on a right-to-left system.
    virtual TAlignment GetControlsAlignment() const { return taLeftJustify; }

    // The control's text: a window's text, a label's caption.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& caption) { SetText(caption); }

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle style) { FControlStyle = style; }
    TControlState ControlState() const { return FControlState; }
    void SetControlState(TControlState state) { FControlState = state; }

    virtual void Invalidate();
    virtual void Update();
    void Repaint();
    virtual void BringToFront();
    void SendToBack();

    // Handles a message directly, as the window procedure would.
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual void WndProc(TMessage& message);
    virtual void Dispatch(TMessage& message) { DefaultHandler(message); }
    virtual void DefaultHandler(TMessage& message);

    virtual void Click();
    // A standard action handed to the control (an edit action, say); true when it was handled.
    virtual bool ExecuteAction(TAction* action);

    // The menu a right click or the menu key on the control shows, unless OnContextPopup handles it.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* value);
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    // The help topic of the control; 0: none.
    int32_t HelpContext() const { return FHelpContext; }
    void SetHelpContext(int32_t value) { FHelpContext = value; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    TMouseWheelEvent OnMouseWheel;
    TContextPopupEvent OnContextPopup;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // The wheel message's parts to OnMouseWheel; true when the handler used the wheel.
    virtual bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, POINT mousePos);
    virtual void DoContextPopup(POINT mousePos, bool& handled);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    virtual void Resize();
    virtual void FontChanged();
    virtual void ColorChanged();
    // Scales position, size and an own font by m/d (a form or parent scaling its children).
    virtual void ChangeScale(int32_t m, int32_t d);

    // A drag of the library's kind: it starts at once or once the mouse has moved farther than
    // threshold pixels (negative: the system's) with a button down, and goes to the controls
    // under the mouse as CM_DRAG messages until a button is released (a drop) or Escape is pressed.
    virtual void BeginDrag(bool immediate, int32_t threshold = -1);
    // True while this control's drag of the library's kind is pending or running.
    bool Dragging() const;
    // The start and end of a drag, firing OnStartDrag and OnEndDrag (x, y in client coordinates),
    // and a drag that was cancelled.
    virtual void DoStartDrag(TDragObject*& dragObject);
    virtual void DoEndDrag(TObject* target, int32_t x, int32_t y);
    virtual void DragCanceled() {}
    // A windowed control's text lives in its window; others keep it here.
    std::string FText;
    bool FIsWindowed = false;

private:
    void MouseButton(TMessage& m, TMouseButton button, bool down);
    void ParentFontChanged();
    void ParentColorChanged();
    void InvalidateArea(const RECT& r);

    TWinControl* FParent = nullptr;
    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;
    TAnchors FAnchors{akLeft, akTop};
    bool FEnabled = true;
    bool FVisible = true;
    std::string FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TCursor FCursor = crDefault;
    TFont FFont;
    bool FParentFont = true;
    bool FFontFromParent = false;
    TColor FColor = clWindow;
    bool FParentColor = false;
    TBiDiMode FBiDiMode = bdLeftToRight;
    bool FParentBiDiMode = true;
    TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    TControlState FControlState;
    TPopupMenu* FPopupMenu = nullptr;
    TDragMode FDragMode = dmManual;
    TDragKind FDragKind = dkDrag;
    int32_t FHelpContext = 0;

    friend class TWinControl;
    friend class TLibraryDrag;   // the library's drag fires the drag events
};

// Everything CreateWindowEx needs; a control adjusts it in CreateParams.
struct TCreateParams {
    std::string Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    WNDCLASSEXA WindowClass{};
    // Our window class's name; registered once per name.
    std::string WinClassName;
    // The system class a control superclasses; empty for the library's own windows.
    std::string SystemClass;
    // The window takes texts and characters as UTF-16 (registered and created with the W functions).
    bool Unicode = false;
};

class TWinControl : public TControl {
    DECLARE_CLASS_INFO()
public:
    explicit TWinControl(TComponent* owner = nullptr);
    // Frees the child controls, then the window.
    ~TWinControl() override;

    HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    void DestroyHandle();
    void RecreateWnd();
    // Our control behind a window handle, or nullptr.
    static TWinControl* FindControl(HWND window);

    int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
    TControl* Controls(int32_t index) const { return FControls.at(static_cast<size_t>(index)); }
    // The visible, enabled child painted by this control at a client point, or nullptr.
    TControl* ControlAtPos(POINT p, bool allowDisabled = false, bool allowWinControls = false);

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    RECT ClientRect() override;
    POINT ClientOrigin() override;
    void SetEnabled(bool value) override;
    void SetVisible(bool value) override;
    std::string Text() const override;
    void SetText(const std::string& text) override;
    // The window's text without a detour through the code page (a Unicode window keeps every character).
    std::wstring WideText() const;
    void SetWideText(const std::wstring& text);

    int32_t TabOrder() const;
    void SetTabOrder(int32_t order);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);
    bool Focused();
    virtual bool CanFocus();
    virtual void SetFocus();

    void Invalidate() override;
    void Update() override;
    void BringToFront() override;
    // Lays out the aligned and anchored children again.
    void Realign();

    void WndProc(TMessage& message) override;
    void DefaultHandler(TMessage& message) override;
    // Paints the graphic children onto a device context of this window.
    void PaintControls(HDC dc);

    // Scales this control and its children by m/d, e.g. 120/96 for a screen of 120 dots per inch;
    // a factor that is not positive is refused rather than collapsing every size.
    void ScaleBy(int32_t m, int32_t d)
    {
        if (m > 0 && d > 0) ChangeScale(m, d);
    }

    // The three-dimensional look; the parent's while ParentCtl3D is set.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool value);
    // Bevels and a border band in the non-client area; bevels take room only with a BevelKind.
    TBevelEdges BevelEdges() const { return FBevelEdges; }
    void SetBevelEdges(TBevelEdges value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelKind BevelKind() const { return FBevelKind; }
    void SetBevelKind(TBevelKind value);
    int32_t BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int32_t value);
    int32_t BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int32_t value);
    // The room bevels and border band take on each side, inside the window's own frame.
    RECT BevelBorderInsets() const;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    virtual void CreateParams(TCreateParams& params);
    // The extended styles of right-to-left reading, scroll bar and alignment.
    void AddBiDiModeExStyle(DWORD& exStyle) const;
    virtual void CreateWnd();
    virtual void DestroyWnd();
    // Lets a control superclass a system window class (BUTTON, EDIT...).
    void CreateSubClass(TCreateParams& params, const char* systemClass);
    // Called once the window exists: send it the state kept while it did not.
    virtual void CreateHandleState();
    virtual void AlignControls(RECT& rect);
    virtual bool DoKeyDown(WORD& key, TShiftState shift);
    virtual bool DoKeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();
    void FontChanged() override;
    void ColorChanged() override;
    // The brush for WM_CTLCOLOR* and the background.
    TBrush& Brush() { return FBrush; }
    // Answers WM_CTLCOLOR* reflected from the parent: our colours.
    virtual LRESULT CtlColor(HDC dc);
    WNDPROC DefWndProc() const { return FDefWndProc; }
    void ChangeScale(int32_t m, int32_t d) override;

private:
    static LRESULT CALLBACK StdWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void CreateChildHandles();
    // Puts a child's window made after its siblings' into their z-order (the tab order).
    void PlaceChildWindow(TWinControl& child);
    bool ReflectNotification(TMessage& m);
    bool ForwardMouseToChild(TMessage& m);
    void TrackMouse(TControl* target);
    void WMPaint(TMessage& m);
    // WM_CONTEXTMENU: OnContextPopup, then the PopupMenu; false leaves the message to the parent.
    bool ContextMenu(const TMessage& m);
    void UpdateBoundsFromWindow();
    // WM_SETFOCUS, and WM_KILLFOCUS towards a window of the same window that is none of ours: the
    // top-level control is told of the move once it has ended (CM_FOCUSMOVED).
    void FocusMoving();
    // Every container the focus leaves on its way to NewFocus inside the same window learns of it.
    void ExitTowards(HWND newFocus);
    // Of a top-level control: the exits of the control entered last, then the enter of the one
    // that has the focus now.
    void FocusMoved();
    void NotifyControls(UINT msg);
    // The non-client area is measured again.
    void FrameChanged();

    HWND FHandle = nullptr;
    WNDPROC FDefWndProc = DefWindowProcA;
    std::vector<TControl*> FControls;   // in z-order, windowed ones in tab order
    bool FTabStop = false;
    int32_t FAlignedWidth = -1, FAlignedHeight = -1;
    int32_t FAlignLevel = 0;
    TBrush FBrush;
    bool FCtl3D = true;
    bool FParentCtl3D = true;
    TBevelEdges FBevelEdges{beLeft, beTop, beRight, beBottom};
    TBevelCut FBevelInner = bvRaised;
    TBevelCut FBevelOuter = bvLowered;
    TBevelKind FBevelKind = bkNone;
    int32_t FBevelWidth = 1;
    int32_t FBorderWidth = 0;
    // Of a window without parent: its control that was entered last (the one the window comes
    // back to).
    HWND FEntered = nullptr;

    friend class TControl;
};

// Our control whose window lies under a screen point (the innermost one of ours), or nullptr.
TWinControl* FindVCLWindow(POINT pos);

// The canvas of a window: a device context fetched on demand (or the one a paint message gives).
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TWinControl& control) : FControl(control) {}
    ~TControlCanvas() override { FreeHandle(); }
    void FreeHandle();

protected:
    void CreateHandle() override;

private:
    TWinControl& FControl;
    HDC FDC = nullptr;
};

// A window of its own class, painted by Paint through Canvas on WM_PAINT.
class TCustomControl : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomControl(TComponent* owner = nullptr);
    ~TCustomControl() override;

    TCanvas& Canvas() { return FCanvas; }
    void WndProc(TMessage& message) override;

protected:
    virtual void Paint() {}
    void DestroyWnd() override;

private:
    TControlCanvas FCanvas;
};

// A control without a window, painted on its parent's canvas.
class TGraphicControl : public TControl {
    DECLARE_CLASS_INFO()
public:
    explicit TGraphicControl(TComponent* owner = nullptr);
    ~TGraphicControl() override;

    TCanvas& Canvas() { return FCanvas; }
    void WndProc(TMessage& message) override;

protected:
    virtual void Paint() {}

private:
    TCanvas FCanvas;
};

// Mouse settings of the system.
class TMouse {
public:
    int32_t DragThreshold = 5;
    POINT CursorPos() const;
};
extern TMouse* const Mouse;

// Published "Caption" (controls, actions): the interface translation sets texts through it.
bool HasCaption(const TPersistent& instance);
void SetCaptionOf(TPersistent& instance, const std::string& caption);
