/*
 * Implements the standard controls: buttons, check and radio boxes, edits, combo boxes and static
 * texts wrap system window classes, while labels and group boxes paint themselves. For the wrapped
 * ones CreateParams chooses the window class and styles, and the fields keep the settings while
 * there is no window; where a control has state to restore, CreateHandleState sends it to the new
 * window. User actions come back as CN_ messages in WndProc, which leads them to the same methods
 * that code calls. Settings that exist only as creation styles rebuild the window through
 * RecreateWnd.
 */
#include "StdCtrls.h"

#include "Forms.h"

#include <algorithm>

namespace {

// Always throws, so the code after a failed range check in the callers never runs with a bad
// index.
void ListIndexError(int32_t index) { throw EListError("List index out of bounds (" + std::to_string(index) + ")"); }

// Draws a text the way labels and group boxes do; returns the rectangle it took.
RECT MeasureText(HDC dc, HFONT font, const std::string& text, UINT flags, int32_t width)
{
    // DT_CALCRECT makes DrawTextA compute the rectangle without painting. The previous font goes
    // back into the context afterwards, so the caller finds it as it was.
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, width, 0};
    // An empty text would measure no height; a space gives it the height of one line.
    const std::string shown = text.empty() ? std::string(" ") : text;
    DrawTextA(dc, shown.c_str(), -1, &r, flags | DT_CALCRECT);
    SelectObject(dc, old);
    return r;
}

} // namespace

// --- TButton -------------------------------------------------------------------------------------

const TClassInfo& TButton::StaticClassInfo()
{
    // The static is built on the first call, which also builds the parent's information first, so
    // the order in which source files are initialised does not matter.
    static const TClassInfo info = MakeClassInfo<TButton>("TButton", &TWinControl::StaticClassInfo(),
        {Published::String<TButton>("Caption", &TButton::Caption, &TButton::SetCaption)});
    return info;
}

TButton::TButton(TComponent* owner) : TWinControl(owner)
{
    // Clicks come from the window (BN_CLICKED), not from the mouse handling.
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
    SetTabStop(true);
    SetBounds(0, 0, 75, 25);
}

void TButton::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    // The inherited parameters come first, so that the button's class and style bits are added to
    // a filled structure.
    CreateSubClass(p, "BUTTON");
    p.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool value)
{
    if (value == FDefault) return;
    FDefault = value;
    // BM_SETSTYLE changes the look of a live window without rebuilding it, and TRUE asks for a
    // redraw. Without a window the field is enough, since CreateParams reads it.
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click()
{
    // The form gets the result before the inherited Click runs, so code run by that click finds it
    // already set. A ModalResult of 0 leaves the form alone.
    if (TForm* form = GetParentForm(this); form && ModalResult != 0) form->SetModalResult(ModalResult);
    TWinControl::Click();
}

bool TButton::TakesEnter()
{
    // Enter presses the button that has the focus, and the default one while no button has it.
    const HWND focus = GetFocus();
    if (HandleAllocated() && focus == Handle()) return true;
    // The cast gives null for a focus on another kind of control or on no control of the library,
    // so Enter in an edit field still presses the default button. With the focus on a different
    // button, that one takes the key instead.
    return FDefault && !dynamic_cast<TButton*>(FindControl(focus));
}

void TButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CN_COMMAND:
        // The high word of WParam holds the notification code; other notifications are dropped
        // here.
        if (HIWORD(m.WParam) == BN_CLICKED) Click();
        return;
    case CM_DIALOGKEY:
        if ((m.WParam == VK_RETURN && TakesEnter()) || (m.WParam == VK_ESCAPE && Cancel)) {
            Click();
            // A result of 1 marks the key as used; for a key this button does not take, the result
            // is left as it came.
            m.Result = 1;
        }
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

// --- TCheckBox, TRadioButton ------------------------------------------------------------------------

const TClassInfo& TCheckBox::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCheckBox>("TCheckBox", &TWinControl::StaticClassInfo(),
        {Published::String<TCheckBox>("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption)});
    return info;
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner)
{
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
    SetTabStop(true);
    SetParentColor(true);
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, "BUTTON");
    // Not an automatic box: the state changes here, so that code and user go the same way.
    p.Style |= BS_CHECKBOX;
    if (FAlignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TCheckBox::CreateHandleState()
{
    TWinControl::CreateHandleState();
    // A new window starts unchecked, so the stored state is sent to it. The number of the enum
    // member goes out as the BST_ value, so the order of TCheckBoxState must match 0 unchecked, 1
    // checked, 2 indeterminate.
    SendMessageA(Handle(), BM_SETCHECK, static_cast<WPARAM>(FState), 0);
}

// The one way to change the state, for code and user alike, so setting it from code also runs
// Click. The field is stored first, so a click handler reads the new state, and one that sets the
// same state again ends at the first test.
void TCheckBox::SetState(TCheckBoxState state)
{
    if (state == FState) return;
    FState = state;
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, static_cast<WPARAM>(state), 0);
    Click();
}

void TCheckBox::SetAlignment(TAlignment alignment)
{
    if (alignment == FAlignment) return;
    FAlignment = alignment;
    // The side of the text is a window style given at creation, so the window is built anew.
    RecreateWnd();
}

void TCheckBox::WndProc(TMessage& m)
{
    if (m.Msg == CN_COMMAND) {
        if (HIWORD(m.WParam) == BN_CLICKED) SetChecked(!Checked());
        return;
    }
    TWinControl::WndProc(m);
}

const TClassInfo& TRadioButton::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TRadioButton>("TRadioButton", &TWinControl::StaticClassInfo(),
        {Published::String<TRadioButton>("Caption", &TRadioButton::Caption, &TRadioButton::SetCaption)});
    return info;
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner)
{
    // Unlike the check box, no tab stop is set here: SetChecked gives it to the button that is
    // checked.
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
    SetParentColor(true);
    SetBounds(0, 0, 113, 17);
}

void TRadioButton::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, "BUTTON");
    p.Style |= BS_RADIOBUTTON;
}

void TRadioButton::CreateHandleState()
{
    TWinControl::CreateHandleState();
    SendMessageA(Handle(), BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Checks this button and unchecks its siblings, the radio buttons with the same parent. If A is
// checked and the user clicks B, B stores true, calls A.SetChecked(false), and then runs its own
// Click. Clicking B again changes nothing and runs no Click.
void TRadioButton::SetChecked(bool value)
{
    if (value == FChecked) return;
    FChecked = value;
    // The tab stop follows the check, so the Tab key reaches a group at its checked button.
    SetTabStop(value);
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    // Unchecking ends here. That keeps the loop below from running again inside each sibling, and
    // an unchecked button runs no Click.
    if (!value) return;
    if (Parent())
        for (int32_t i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this) other->SetChecked(false);
    Click();
}

void TRadioButton::WndProc(TMessage& m)
{
    if (m.Msg == CN_COMMAND) {
        // A click can only check a radio button; it is unchecked by a sibling or by code.
        if (HIWORD(m.WParam) == BN_CLICKED) SetChecked(true);
        return;
    }
    TWinControl::WndProc(m);
}

// --- TCustomEdit ---------------------------------------------------------------------------------

const TClassInfo& TCustomEdit::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCustomEdit>("TCustomEdit", &TWinControl::StaticClassInfo());
    return info;
}

const TClassInfo& TEdit::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TEdit>("TEdit", &TCustomEdit::StaticClassInfo(),
        {Published::String<TEdit>("Text", &TEdit::Text, &TEdit::SetText)});
    return info;
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner)
{
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents, csSetCaption});
    SetTabStop(true);
    SetBounds(0, 0, 121, 21);
}

void TCustomEdit::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, "EDIT");
    p.Style |= ES_AUTOHSCROLL | ES_LEFT;
    if (FCharCase == ecUpperCase) p.Style |= ES_UPPERCASE;
    if (FCharCase == ecLowerCase) p.Style |= ES_LOWERCASE;
    if (FReadOnly) p.Style |= ES_READONLY;
    if (FBorderStyle == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateHandleState()
{
    TWinControl::CreateHandleState();
    // The limit belongs to the window and must be sent to each new one; 0 stands for the system's
    // own maximum.
    SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
    // Takes the text the window starts with as the known one, so that creating a window does not
    // count as a change later.
    FLastText = Text();
}

std::string TCustomEdit::Cased(const std::string& text) const
{
    if (FCharCase == ecUpperCase) return UpperCase(text);
    if (FCharCase == ecLowerCase) return LowerCase(text);
    return text;
}

void TCustomEdit::SetText(const std::string& text)
{
    const std::string cased = Cased(text);
    // The comparison uses the converted text: with ecUpperCase, setting "abc" over "ABC" does
    // nothing and runs no Change.
    if (cased == Text()) return;
    TWinControl::SetText(cased);
    TextMayHaveChanged();
}

// Turns possible changes into real ones. The setters call it directly and EN_CHANGE leads here
// too, so one edit may arrive twice; comparing with FLastText lets only the first through to
// Change.
void TCustomEdit::TextMayHaveChanged()
{
    std::string text = Text();
    if (text == FLastText) return;
    // Stored before Change, so that a handler which sets the text again is compared with the
    // current text, not the old one.
    FLastText = std::move(text);
    Change();
}

void TCustomEdit::Change()
{
    if (OnChange) OnChange(this);
}

void TCustomEdit::SetCharCase(TEditCharCase value)
{
    if (value == FCharCase) return;
    FCharCase = value;
    RecreateWnd();
    // Converts the text already there, which needs the new FCharCase stored above. If that alters
    // it, Change runs; for a mode without conversion the text is equal and SetText returns at
    // once.
    SetText(Text());
}

void TCustomEdit::SetMaxLength(int32_t value)
{
    // Negative values count as 0, no limit of its own. The limit holds for what the user enters;
    // EM_LIMITTEXT does not shorten text already present.
    FMaxLength = std::max(value, 0);
    if (HandleAllocated()) SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
}

void TCustomEdit::SetReadOnly(bool value)
{
    FReadOnly = value;
    // The window can switch this while it lives, so no rebuild is needed, unlike the border, which
    // is a creation style.
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle) return;
    FBorderStyle = style;
    RecreateWnd();
}

bool TCustomEdit::Modified() { return HandleAllocated() && SendMessageA(Handle(), EM_GETMODIFY, 0, 0) != 0; }

void TCustomEdit::SetModified(bool value)
{
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, value, 0);
}

int32_t TCustomEdit::SelStart()
{
    DWORD start = 0;
    if (HandleAllocated()) SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return static_cast<int32_t>(start);
}

void TCustomEdit::SetSelStart(int32_t value)
{
    // Start and end are the same, so this moves the caret and drops any selection. To select a
    // range, call SetSelStart first and SetSelLength second.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(value), value);
}

int32_t TCustomEdit::SelLength()
{
    DWORD start = 0, end = 0;
    if (HandleAllocated()) SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int32_t>(end - start);
}

void TCustomEdit::SetSelLength(int32_t value)
{
    const int32_t start = SelStart();
    // The end is exclusive: with start 3 and length 4 the window selects characters 3 to 6 and is
    // given 7 as the end.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(start), start + value);
}

std::string TCustomEdit::SelText()
{
    const std::string text = Text();
    // substr throws if the start lies beyond the end of the text, hence the limit; a length that
    // is too long it cuts by itself.
    const auto start = static_cast<size_t>(std::min<int32_t>(SelStart(), static_cast<int32_t>(text.size())));
    return text.substr(start, static_cast<size_t>(SelLength()));
}

void TCustomEdit::SetSelText(const std::string& text)
{
    // Without a selection the text is inserted at the caret. TRUE lets the user undo the
    // replacement.
    SendMessageA(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    TextMayHaveChanged();
}

// The pair 0 and -1 is the edit control's way to ask for the whole text.
void TCustomEdit::SelectAll() { SendMessageA(Handle(), EM_SETSEL, 0, -1); }

void TCustomEdit::WndProc(TMessage& m)
{
    if (m.Msg == CN_COMMAND) {
        if (HIWORD(m.WParam) == EN_CHANGE) TextMayHaveChanged();
        return;
    }
    TWinControl::WndProc(m);
}

// --- TComboBox ------------------------------------------------------------------------------------

HWND TComboBoxStrings::Window() const { return FCombo.HandleAllocated() ? FCombo.Handle() : nullptr; }

void TComboBoxStrings::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
}

// The lines live in one of two places: in the window while it exists, otherwise in FPending. The
// methods of this class ask Window() first and must treat both places alike, so that callers see
// no difference.
int32_t TComboBoxStrings::Count() const
{
    if (HWND w = Window()) return static_cast<int32_t>(SendMessageA(w, CB_GETCOUNT, 0, 0));
    return static_cast<int32_t>(FPending.size());
}

std::string TComboBoxStrings::Strings(int32_t index) const
{
    // -1 gives an empty text instead of an error, so the ItemIndex of a box without a selection
    // can be passed in directly.
    if (index == -1) return {};
    CheckIndex(index);
    HWND w = Window();
    if (!w) return FPending[static_cast<size_t>(index)].first;
    const auto length = SendMessageA(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An error comes back as -1 and is treated as length 0. The extra character is room for the
    // terminator that CB_GETLBTEXT writes; the resize below cuts it off again.
    std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    SendMessageA(w, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

TObject* TComboBoxStrings::Objects(int32_t index) const
{
    CheckIndex(index);
    // The window keeps the object as the item's data, a bare pointer; nothing in this class
    // deletes it.
    if (HWND w = Window()) return reinterpret_cast<TObject*>(SendMessageA(w, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    return FPending[static_cast<size_t>(index)].second;
}

void TComboBoxStrings::SetObjects(int32_t index, TObject* object)
{
    CheckIndex(index);
    if (HWND w = Window()) SendMessageA(w, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(object));
    else FPending[static_cast<size_t>(index)].second = object;
}

int32_t TComboBoxStrings::Add(const std::string& s) { return AddObject(s, nullptr); }

int32_t TComboBoxStrings::AddObject(const std::string& s, TObject* object)
{
    if (HWND w = Window()) {
        const auto index = static_cast<int32_t>(SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())));
        // CB_ERR and CB_ERRSPACE are both negative, so a line that was not stored never gets its
        // data set.
        if (index < 0) throw EOutOfResources("Out of system resources");
        SendMessageA(w, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(object));
        return index;
    }
    auto at = FPending.end();
    // A sorted list places the line as the window will.
    if (FCombo.Sorted())
        at = std::find_if(FPending.begin(), FPending.end(), [&](const auto& item) { return lstrcmpiA(s.c_str(), item.first.c_str()) < 0; });
    return static_cast<int32_t>(FPending.insert(at, {s, object}) - FPending.begin());
}

void TComboBoxStrings::Insert(int32_t index, const std::string& s)
{
    // An index equal to Count is allowed here, unlike in CheckIndex, and appends the line. Neither
    // branch sorts: the line goes where the caller says, even in a sorted box.
    if (index < 0 || index > Count()) ListIndexError(index);
    if (HWND w = Window()) SendMessageA(w, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.c_str()));
    else FPending.insert(FPending.begin() + index, {s, nullptr});
}

void TComboBoxStrings::Delete(int32_t index)
{
    CheckIndex(index);
    if (HWND w = Window()) SendMessageA(w, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    else FPending.erase(FPending.begin() + index);
}

void TComboBoxStrings::Clear()
{
    if (HWND w = Window()) SendMessageA(w, CB_RESETCONTENT, 0, 0);
    FPending.clear();
    // With no lines left, a remembered selection would point to nothing when the next window is
    // made.
    FCombo.FItemIndex = -1;
}

// Runs once the window exists, so AddObject sends each line there instead of back into FPending.
// Adding them anew also lets a window with CBS_SORT put them in order.
void TComboBoxStrings::MoveToWindow()
{
    auto pending = std::move(FPending);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    FPending.clear();
    for (const auto& [text, object] : pending) AddObject(text, object);
}

// Must run while the window still exists, since Count, Strings and Objects read from it. The lines
// gather in a local list and replace FPending only when all are read.
void TComboBoxStrings::MoveFromWindow()
{
    std::vector<std::pair<std::string, TObject*>> items;
    for (int32_t i = 0; i < Count(); ++i) items.emplace_back(Strings(i), Objects(i));
    FPending = std::move(items);
}

const TClassInfo& TComboBox::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TComboBox>("TComboBox", &TWinControl::StaticClassInfo());
    return info;
}

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), FItems(*this)
{
    SetControlStyle(ControlStyle() - TControlStyle{csClickEvents, csSetCaption});
    SetTabStop(true);
    SetBounds(0, 0, 145, 21);
}

// The window has to go while this is still a TComboBox: in the base destructor FItems would be
// gone, and a virtual call would no longer reach the DestroyWnd of this class.
TComboBox::~TComboBox() { DestroyHandle(); }

// Height of the closed box, at least 21, plus the visible lines and 2 pixels. A box of 21 with 8
// lines of 16 gives 21 + 128 + 2 = 151.
int32_t TComboBox::DroppedHeight() const { return std::max(Height(), 21) + FItemHeight * FDropDownCount + 2; }

void TComboBox::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, "COMBOBOX");
    p.Style |= WS_VSCROLL | CBS_AUTOHSCROLL;
    switch (FStyle) {
    case csDropDown: p.Style |= CBS_DROPDOWN; break;
    case csSimple: p.Style |= CBS_SIMPLE; break;
    case csDropDownList: p.Style |= CBS_DROPDOWNLIST; break;
    // CBS_HASSTRINGS makes an owner-drawn box keep the texts. Without it the window holds only the
    // item data, and Strings could not read the lines back.
    case csOwnerDrawFixed: p.Style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS; break;
    case csOwnerDrawVariable: p.Style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS; break;
    }
    if (FSorted) p.Style |= CBS_SORT;
    p.ExStyle |= WS_EX_CLIENTEDGE;
    p.Height = DroppedHeight();
}

void TComboBox::CreateHandleState()
{
    TWinControl::CreateHandleState();
    FItems.MoveToWindow();
    // The selection comes after the lines, because an index can only be selected once its line
    // exists; -1 selects none.
    SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(FItemIndex), 0);
}

void TComboBox::DestroyWnd()
{
    // Selection and lines are saved before the inherited call destroys the window that holds them;
    // CreateHandleState puts them into the next one.
    FItemIndex = ItemIndex();
    FItems.MoveFromWindow();
    TWinControl::DestroyWnd();
}

void TComboBox::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    TWinControl::SetBounds(left, top, width, height);
    // The window's height includes the list that drops down.
    if (HandleAllocated()) SetWindowPos(Handle(), nullptr, 0, 0, Width(), DroppedHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TComboBox::SetStyle(TComboBoxStyle style)
{
    if (style == FStyle) return;
    FStyle = style;
    RecreateWnd();
}

void TComboBox::SetSorted(bool value)
{
    if (value == FSorted) return;
    FSorted = value;
    RecreateWnd();
}

void TComboBox::SetDropDownCount(int32_t count)
{
    FDropDownCount = std::max(count, 1);
    // The bounds stay as they are; the call serves to send the new dropped height to the window.
    SetBounds(Left(), Top(), Width(), Height());
}

void TComboBox::SetItemHeight(int32_t height)
{
    FItemHeight = std::max(height, 1);
    // Index 0 sets the height of the list's lines, where -1 would mean the closed field. A window
    // made later asks for the height through CN_MEASUREITEM.
    if (HandleAllocated()) SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, FItemHeight);
}

int32_t TComboBox::ItemIndex() const
{
    if (!HandleAllocated()) return FItemIndex;
    // The user's choice is known only to the window, so FItemIndex counts only while there is
    // none. CB_GETCURSEL gives -1 for no selection, the same value the field uses.
    return static_cast<int32_t>(SendMessageA(const_cast<TComboBox*>(this)->Handle(), CB_GETCURSEL, 0, 0));
}

void TComboBox::SetItemIndex(int32_t index)
{
    FItemIndex = index;
    // CB_SETCURSEL sends no CBN_SELCHANGE, so a selection set by code does not run OnChange.
    if (HandleAllocated()) SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool TComboBox::DroppedDown() { return HandleAllocated() && SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0; }

void TComboBox::SetDroppedDown(bool value) { SendMessageA(Handle(), CB_SHOWDROPDOWN, value, 0); }

// Default look of a line, for a box without OnDrawItem. It relies on DrawItemMessage having set
// the canvas, its font and its colours; a negative index gets the background alone.
void TComboBox::DrawItem(int32_t index, const RECT& rect, TOwnerDrawState)
{
    FCanvas.FillRect(rect);
    if (index >= 0) FCanvas.TextOut(rect.left + 2, rect.top, FItems.Strings(index));
}

void TComboBox::DrawItemMessage(const DRAWITEMSTRUCT& item)
{
    TOwnerDrawState state;
    if (item.itemState & ODS_SELECTED) state.Include(odSelected);
    if (item.itemState & ODS_GRAYED) state.Include(odGrayed);
    if (item.itemState & ODS_DISABLED) state.Include(odDisabled);
    if (item.itemState & ODS_CHECKED) state.Include(odChecked);
    if (item.itemState & ODS_FOCUS) state.Include(odFocused);
    if (item.itemState & ODS_DEFAULT) state.Include(odDefault);
    if (item.itemState & ODS_COMBOBOXEDIT) state.Include(odComboBoxEdit);
    // The context is lent for this one message. The canvas takes it only until the drawing ends
    // and must let go of it on both ways out, hence the catch block that resets it and throws on.
    FCanvas.SetHandle(item.hDC);
    FCanvas.Font().Assign(Font());
    FCanvas.Brush().SetColor(Color());
    // Comes after the control's own colours, which it replaces for the selected line.
    if (state.Contains(odSelected)) {
        FCanvas.Brush().SetColor(clHighlight);
        FCanvas.Font().SetColor(clHighlightText);
    }
    // An empty box sends an item number with all bits set, which becomes -1 here and reaches the
    // handler as such.
    const auto index = static_cast<int32_t>(item.itemID);
    try {
        if (OnDrawItem) OnDrawItem(this, index, item.rcItem, state);
        else DrawItem(index, item.rcItem, state);
    } catch (...) {
        FCanvas.SetHandle(nullptr);
        throw;
    }
    // Drawn last, because the focus frame inverts the pixels beneath it; the item painted
    // afterwards would cover it.
    if (state.Contains(odFocused)) DrawFocusRect(item.hDC, &item.rcItem);
    FCanvas.SetHandle(nullptr);
}

void TComboBox::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CN_COMMAND:
        switch (HIWORD(m.WParam)) {
        case CBN_SELCHANGE: if (OnChange) OnChange(this); break;
        case CBN_DROPDOWN: if (OnDropDown) OnDropDown(this); break;
        case CBN_CLOSEUP: if (OnCloseUp) OnCloseUp(this); break;
        default: break;
        }
        return;
    case CN_DRAWITEM:
        DrawItemMessage(*reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam));
        m.Result = 1;
        return;
    case CN_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->itemHeight = static_cast<UINT>(FItemHeight);
        m.Result = 1;
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

void TComboBox::DefaultHandler(TMessage& m)
{
    // The system's combo box keeps every system key to itself but the Alt+arrows that drop its
    // list: F10 and Alt would never reach the window's menu. They go on as from any other control.
    const bool systemKey = m.Msg == WM_SYSKEYDOWN || m.Msg == WM_SYSKEYUP || m.Msg == WM_SYSCHAR;
    if (systemKey && m.WParam != VK_UP && m.WParam != VK_DOWN && HandleAllocated()) {
        // Calling DefWindowProcA directly passes by the combo box's own window procedure, which
        // would swallow the key.
        m.Result = DefWindowProcA(Handle(), m.Msg, m.WParam, m.LParam);
        return;
    }
    TWinControl::DefaultHandler(m);
}

// --- TStaticText ----------------------------------------------------------------------------------

const TClassInfo& TStaticText::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TStaticText>("TStaticText", &TWinControl::StaticClassInfo(),
        {Published::String<TStaticText>("Caption", &TStaticText::Caption, &TStaticText::SetCaption)});
    return info;
}

TStaticText::TStaticText(TComponent* owner) : TWinControl(owner)
{
    SetParentColor(true);
    SetBounds(0, 0, 65, 17);
}

void TStaticText::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    CreateSubClass(p, "STATIC");
    // Without SS_NOTIFY a static window lets mouse messages fall through to its parent, so the
    // control would get no clicks.
    p.Style |= SS_NOTIFY | (FAlignment == taCenter ? SS_CENTER : FAlignment == taRightJustify ? SS_RIGHT : SS_LEFT);
    if (FBorderStyle == sbsSingle) p.Style |= WS_BORDER;
    if (FBorderStyle == sbsSunken) p.Style |= SS_SUNKEN;
}

void TStaticText::SetAlignment(TAlignment alignment)
{
    if (alignment == FAlignment) return;
    FAlignment = alignment;
    RecreateWnd();
}

void TStaticText::SetBorderStyle(TStaticBorderStyle style)
{
    if (style == FBorderStyle) return;
    FBorderStyle = style;
    RecreateWnd();
}

// --- TLabel ---------------------------------------------------------------------------------------

const TClassInfo& TLabel::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TLabel>("TLabel", &TGraphicControl::StaticClassInfo(),
        {Published::String<TLabel>("Caption", &TLabel::Caption, &TLabel::SetCaption)});
    return info;
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner)
{
    SetParentColor(true);
    SetBounds(0, 0, 65, 17);
    AdjustSize();
}

// Measuring and painting both take their flags from here, so that line breaks and tabs fall in the
// same places.
UINT TLabel::TextFlags() const
{
    UINT flags = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0);
    if (FAlignment == taCenter) flags |= DT_CENTER;
    else if (FAlignment == taRightJustify) flags |= DT_RIGHT;
    if (UseRightToLeftReading()) flags |= DT_RTLREADING;
    return flags;
}

void TLabel::AdjustSize()
{
    if (!FAutoSize) return;
    TScreenDC dc;
    // The alignment flags are taken out so that the rectangle starts at 0 and r.right is the
    // text's width. With word wrap the present width is kept as the limit and only the height
    // follows the text; otherwise the width starts from 0 and grows to fit the longest line.
    const RECT r = MeasureText(dc, Font().Handle(), Text(), TextFlags() & ~(DT_CENTER | DT_RIGHT), FWordWrap ? Width() : 0);
    SetBounds(Left(), Top(), FWordWrap ? Width() : r.right, r.bottom);
}

void TLabel::SetTransparent(bool value)
{
    FTransparent = value;
    Invalidate();
}

void TLabel::SetWordWrap(bool value)
{
    FWordWrap = value;
    AdjustSize();
    Invalidate();
}

void TLabel::SetAutoSize(bool value)
{
    FAutoSize = value;
    AdjustSize();
}

void TLabel::SetAlignment(TAlignment alignment)
{
    FAlignment = alignment;
    Invalidate();
}

void TLabel::SetLayout(TTextLayout layout)
{
    FLayout = layout;
    Invalidate();
}

void TLabel::Paint()
{
    TCanvas& c = Canvas();
    RECT r = ClientRect();
    if (!FTransparent) {
        c.Brush().SetColor(Color());
        c.FillRect(r);
    }
    c.Font().Assign(Font());
    if (!Enabled()) c.Font().SetColor(clGrayText);
    const std::string text = Text();
    HDC dc = c.Handle();
    c.TextExtent(std::string());   // selects the font and colour into the context
    // The background is filled above or meant to show through, so the text must not paint its own.
    SetBkMode(dc, TRANSPARENT);
    if (FLayout != tlTop) {
        const RECT size = MeasureText(dc, c.Font().Handle(), text, TextFlags(), r.right);
        // Space left below the text: 40 pixels of height and 16 of text leave 24, so the centred
        // layout starts at 12 and the bottom one at 24. For text taller than the label the value
        // is negative and the start moves above the top edge.
        const int32_t free = r.bottom - size.bottom;
        r.top += FLayout == tlCenter ? free / 2 : free;
    }
    DrawTextA(dc, text.c_str(), -1, &r, TextFlags());
}

void TLabel::WndProc(TMessage& m)
{
    // The size depends on the text and the font, so it is fitted before the inherited handling;
    // AdjustSize does nothing when automatic sizing is off.
    if (m.Msg == CM_TEXTCHANGED || m.Msg == CM_FONTCHANGED) AdjustSize();
    TGraphicControl::WndProc(m);
}

// --- TGroupBox ------------------------------------------------------------------------------------

const TClassInfo& TGroupBox::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TGroupBox>("TGroupBox", &TCustomControl::StaticClassInfo(),
        {Published::String<TGroupBox>("Caption", &TGroupBox::Caption, &TGroupBox::SetCaption)});
    return info;
}

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner)
{
    // Paint fills the whole client area: no background erase before it.
    SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
    SetParentColor(true);
    SetBounds(0, 0, 185, 105);
}

RECT TGroupBox::ContentRect()
{
    TScreenDC dc;
    // One line of the current font is the room the caption needs, whatever the caption says, even
    // if it is empty.
    const int32_t h = MeasureText(dc, Font().Handle(), "0", DT_SINGLELINE, 0).bottom;
    RECT r = ClientRect();
    // With a client area of 185 by 105 and a line height of 13 this gives left 2, top 13, right
    // 183 and bottom 103.
    return RECT{r.left + 2, r.top + h, r.right - 2, r.bottom - 2};
}

void TGroupBox::AlignControls(RECT& rect)
{
    // The rectangle passed in is replaced, so the inherited code aligns child controls inside the
    // frame and below the caption.
    rect = ContentRect();
    TCustomControl::AlignControls(rect);
}

void TGroupBox::Paint()
{
    TCanvas& c = Canvas();
    RECT r = ClientRect();
    c.Brush().SetColor(Color());
    c.FillRect(r);
    c.Font().Assign(Font());
    if (!Enabled()) c.Font().SetColor(clGrayText);
    const std::string text = Text();
    // An empty caption is measured as "0", so the frame stays at the same height when the caption
    // is cleared.
    const SIZE size = c.TextExtent(text.empty() ? std::string("0") : text);
    // The upper edge runs through the middle of the caption: a text height of 13 puts it 6 pixels
    // down. The caption is drawn after the frame so that it lies on top of that edge.
    RECT frame{r.left, r.top + size.cy / 2, r.right, r.bottom};
    DrawEdge(c.Handle(), &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) c.TextOut(8, 0, text);
}

void TGroupBox::WndProc(TMessage& m)
{
    // Paint reads the text, the font and the enabled state, so a change of one of them needs a
    // repaint.
    if (m.Msg == CM_TEXTCHANGED || m.Msg == CM_FONTCHANGED || m.Msg == CM_ENABLEDCHANGED) Invalidate();
    TCustomControl::WndProc(m);
}
