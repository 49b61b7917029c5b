// The application object, the screen, and forms: top-level windows with modal results.
#pragma once

#include "Controls.h"
#include "Menus.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class TForm;
class THintWindow;

// Makes the window a hint is shown in; a control may ask for its own kind.
using THintWindowClass = std::function<THintWindow*()>;

// What CM_HINTSHOW hands to the control under the mouse (LParam); the control may change it.
struct THintInfo {
    TControl* HintControl = nullptr;
    THintWindowClass HintWindowClass;
    POINT HintPos{};          // screen
    int32_t HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    RECT CursorRect{};        // client: the hint goes when the mouse leaves it
    POINT CursorPos{};        // client
    int32_t ReshowTimeout = 0;
    int32_t HideTimeout = 0;
    std::string HintStr;
    void* HintData = nullptr;
};

// CM_HINTSHOW as the control under the mouse reads it: Result 0 shows the hint as HintInfo then
// says, any other value suppresses it.
struct TCMHintShow {
    explicit TCMHintShow(TMessage& m) : HintInfo(*reinterpret_cast<THintInfo*>(m.LParam)), Result(m.Result) {}
    THintInfo& HintInfo;
    LRESULT& Result;
};

// CM_HINTSHOWPAUSE: whether a hint was showing, and the pause before the next one, which the
// control may change.
struct TCMHintShowPause {
    explicit TCMHintShowPause(TMessage& m) : WasActive(m.WParam != 0), Pause(reinterpret_cast<int32_t*>(m.LParam)) {}
    bool WasActive;
    int32_t* Pause;
};

// The part of a hint before "|".
std::string GetShortHint(const std::string& hint);

// A borderless pop-up that shows a hint text.
class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent* owner = nullptr);

    // The window's size for a text (origin 0,0).
    virtual RECT CalcHintRect(int32_t maxWidth, const std::string& hint, void* data);
    // Shows the window at a screen rectangle.
    virtual void ActivateHint(RECT rect, const std::string& hint);
    virtual void ActivateHintData(RECT rect, const std::string& hint, void* data);
    // True when a queued message ends the hint (buttons, keys, activation, commands).
    virtual bool IsHintMsg(const MSG& msg);
    // The messages that end a hint, shown or still waiting for its pause: the user's keys and
    // clicks, a command, an activation.
    static bool EndsHint(const MSG& msg);
    void ReleaseHandle();

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string Title;
    bool MainFormOnTaskBar = false;
    // Delay before a hint shows, and how long it stays (ms).
    int32_t HintPause = 500;
    int32_t HintHidePause = 2500;

    HWND Handle() const { return FHandle; }
    void SetHandle(HWND handle) { FHandle = handle; }

    // Prepares the common controls and OLE.
    void Initialize();
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = new T(this);
        FormCreated(reference);
    }
    TForm* MainForm() const { return FMainForm; }
    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Handles one message, or waits for the next when there is none.
    void HandleMessage();
    // Lets every waiting message run; may be called from inside a handler.
    void ProcessMessages();
    // Lets the windows paint what waits to be painted, and nothing else runs: for long work on
    // this thread, so that its windows stay painted and the system sees it responding.
    void ProcessPaintMessages();

    // Ends the application once control returns to its message loop.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    std::string ExeName() const;

    // Call inside a catch block: OnException, or the message in a box; the application goes on.
    void HandleException(TObject* sender);
    std::function<void(TObject* sender, const std::exception& e)> OnException;

    // Removes a hint that is showing or about to show.
    void CancelHint();
    // Follows the mouse over our controls: waits HintPause, asks the control (CM_HINTSHOWPAUSE,
    // CM_HINTSHOW) and shows the hint for HintHidePause.
    void HintMouseMessage(TControl* control, POINT screenPos);
    THintWindow* HintWindow() const { return FHintWindow; }
    // A control going away takes its pending hint with it.
    void ControlDestroyed(TControl* control);

    // Asks for the help topic of a context; the library has no help viewer, OnHelp shows it.
    // True when it was shown.
    bool HelpContext(int32_t context);
    std::function<bool(int32_t context)> OnHelp;

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // Our top-level windows report WM_ACTIVATEAPP here.
    void Activated(bool active);
    // Whether one of our windows is the active window of the system, as WM_ACTIVATEAPP last said.
    bool Active() const { return FActive; }

private:
    friend class TForm;
    void FormCreated(TForm* form);
    bool ProcessMessage(MSG& msg);
    bool IsKeyMsg(MSG& msg);
    bool IsHintMsg(const MSG& msg);
    static void CALLBACK HintTimerProc(HWND, UINT, UINT_PTR, DWORD);
    void ShowHintNow();
    void StopHintTimer();

    TControl* FHintControl = nullptr;
    THintWindow* FHintWindow = nullptr;
    RECT FHintCursorRect{};
    bool FHintShowing = false;
    UINT_PTR FHintTimer = 0;
    // Where the mouse last moved to, in screen coordinates, and whether a hint was ended there since.
    POINT FMousePos{-1, -1};
    bool FHintEndedAtRest = false;

    HWND FHandle = nullptr;
    bool FActive = false;
    bool FTerminated = false;
    TForm* FMainForm = nullptr;
};

extern TApplication* const Application;

class TScreen {
public:
    // A cursor other than crDefault applies to every window of the application.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);
    HCURSOR Cursors(TCursor index);
    void SetCursors(TCursor index, HCURSOR cursor);

    int32_t Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int32_t Height() const { return GetSystemMetrics(SM_CYSCREEN); }
    RECT WorkAreaRect() const;
    int32_t PixelsPerInch() const { return TFont::PixelsPerInch(); }
    TFont& HintFont() { return FHintFont; }

private:
    TCursor FCursor = crDefault;
    std::map<TCursor, HCURSOR> FCursors;
    TFont FHintFont;
};

extern TScreen* const Screen;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using enum TCloseAction;
enum class TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
using enum TPosition;
enum class TFormStyle { fsNormal, fsStayOnTop };
using enum TFormStyle;
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
using enum TBorderIcon;

struct TSizeConstraints {
    int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;   // 0: no limit
};

using TModalResult = int32_t;

class TForm : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle style);
    bool KeyPreview = false;
    TSizeConstraints Constraints;

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult result) { FModalResult = result; }
    bool Modal() const { return FModal; }

    RECT ClientRect() override;
    void SetClientSize(int32_t width, int32_t height) override;
    void SetVisible(bool value) override;

    // Shows the form and waits until ModalResult is set; the other windows are disabled meanwhile.
    TModalResult ShowModal();
    void Show() { SetVisible(true); }
    // Asks OnCloseQuery, then OnClose decides: hide (default), free, or nothing.
    void Close();
    virtual bool CloseQuery();
    // Frees the form once the messages that are running now have finished.
    void Release();
    // Fires OnDestroy and frees the form.
    void Free();

    // The name the form's description gives it. A second form of the same description gets the
    // name with "_1", "_2", ... appended, the first free one, so that its owner holds each name once.
    void SetDescriptionName(const std::string& name);

    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);

    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* control);
    // Enter, Escape: the default and cancel buttons answer CM_DIALOGKEY.
    bool DialogKey(WORD key);

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate;
    std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;
    std::function<void(TObject* sender, TCloseAction& action)> OnClose;
    // WM_DEVICECHANGE, for forms that watch devices come and go.
    std::function<void(TMessage& message)> OnDeviceChange;

    void WndProc(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;
    // Fires OnCreate once; CreateForm does so right after construction.
    void DoCreate();

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    bool DoKeyDown(WORD& key, TShiftState shift) override;
    // Whether showing the form makes it the active, foreground window with the focus in it.
    virtual bool ActivatesOnShow() const { return true; }

private:
    friend class TApplication;
    void ApplyPosition();
    void DoDestroy();
    // Window styles of the border style, icons and form style.
    void FrameStyles(DWORD& style, DWORD& exStyle) const;
    void AdjustRect(RECT& r) const;
    bool PreviewKeyDown(WORD& key, TShiftState shift);

    TBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
    TPosition FPosition = poDesigned;
    TFormStyle FFormStyle = fsNormal;
    TModalResult FModalResult = 0;
    bool FModal = false;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FPositioned = false;
    TWinControl* FActiveControl = nullptr;
    HWND FLastFocus = nullptr;
    TMainMenu* FMenu = nullptr;
};

// The form that holds a control: the outermost one, or the nearest with topForm false.
TForm* GetParentForm(TControl* control, bool topForm = true);

// While set, ShowModal calls this once the form is showing; it answers by setting ModalResult
// or by working the form's controls. Tests use it instead of a person.
using TModalHook = std::function<void(TForm& form)>;
void SetModalHook(TModalHook hook);
