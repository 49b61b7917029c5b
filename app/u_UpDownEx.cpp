/*
 * Wraps the system's up-down window class and keeps a copy of its settings in fields, so they can
 * be set before the window exists and are sent to it again whenever it is recreated. An arrow
 * press first arrives as a notification that the events may refuse, then as a scroll message that
 * raises the click and rewrites the associate's text. The window holds the live position while it
 * exists, and FPosition is the last value seen or set. Changing a style releases the associate and
 * rebuilds the window, and CreateWnd then binds the associate again.
 */
#include "u_UpDownEx.h"

#include "StdCtrls.h"

#include <commctrl.h>

namespace {

// Spin controls stay away from data-aware edits.
bool IsDataAwareEdit(const TClassInfo& info)
{
    // Walks up to the root class so that descendants of the two data-aware edits are caught too.
    // Comparing names avoids needing those classes here.
    for (const TClassInfo* c = &info; c; c = c->Parent)
        if (UpperCase(c->Name) == "TDBEDIT" || UpperCase(c->Name) == "TDBMEMO") return true;
    return false;
}

} // namespace

const TClassInfo& TUpDownEx::StaticClassInfo()
{
    using namespace Published;
    // The defaults repeat the field initialisers in the class, so change both together. Min, Max
    // and Position are narrowed to 16 bits on their way in: 40000 would arrive as -25536.
    static const TClassInfo info = MakeClassInfo<TUpDownEx>(
        "TUpDownEx", &TWinControl::StaticClassInfo(),
        {Enum<TUpDownEx, TUDAlignButton>("AlignButton", {"udLeft", "udRight"}, &TUpDownEx::AlignButton,
                                         &TUpDownEx::SetAlignButton)
             .WithDefault(static_cast<int64_t>(udRight)),
         Boolean<TUpDownEx>("ArrowKeys", &TUpDownEx::ArrowKeys, &TUpDownEx::SetArrowKeys).WithDefault(1),
         Component<TUpDownEx, TWinControl>("Associate", &TUpDownEx::Associate, &TUpDownEx::SetAssociate),
         Integer<TUpDownEx>("Min", &TUpDownEx::Min, [](TUpDownEx& o, int64_t v) { o.SetMin(static_cast<int16_t>(v)); })
             .WithDefault(0),
         Integer<TUpDownEx>("Max", &TUpDownEx::Max, [](TUpDownEx& o, int64_t v) { o.SetMax(static_cast<int16_t>(v)); })
             .WithDefault(100),
         Integer<TUpDownEx>("Increment", &TUpDownEx::Increment,
                            [](TUpDownEx& o, int64_t v) { o.SetIncrement(static_cast<int32_t>(v)); })
             .WithDefault(1),
         Enum<TUpDownEx, TUDOrientation>("Orientation", {"udHorizontal", "udVertical"}, &TUpDownEx::Orientation,
                                         &TUpDownEx::SetOrientation)
             .WithDefault(static_cast<int64_t>(udVertical)),
         Integer<TUpDownEx>("Position", &TUpDownEx::Position,
                            [](TUpDownEx& o, int64_t v) { o.SetPosition(static_cast<int16_t>(v)); })
             .WithDefault(0),
         String<TUpDownEx>("Prefix", &TUpDownEx::Prefix, &TUpDownEx::SetPrefix),
         Boolean<TUpDownEx>("Thousands", &TUpDownEx::Thousands, &TUpDownEx::SetThousands).WithDefault(1),
         String<TUpDownEx>("Suffix", &TUpDownEx::Suffix, &TUpDownEx::SetSuffix),
         Boolean<TUpDownEx>("Wrap", &TUpDownEx::Wrap, &TUpDownEx::SetWrap).WithDefault(0)});
    return info;
}

TUpDownEx::TUpDownEx(TComponent* owner) : TWinControl(owner)
{
    // One and a half scroll bar arrows high: a system height of 17 gives 17 + 8 = 25.
    const int32_t height = GetSystemMetrics(SM_CYVSCROLL);
    SetBounds(0, 0, GetSystemMetrics(SM_CXVSCROLL), height + height / 2);
    // Every press on an arrow is one step, however quickly it follows the last.
    SetControlStyle(ControlStyle() - TControlStyle{csDoubleClicks});
    // What the window class leaves unpainted (the gap to the associate, the seam between the
    // arrows) shows the parent's face.
    SetParentColor(true);
}

// Handle() is not const, hence the cast. Outside window creation, callers test HandleAllocated
// first, so that setting a property does not depend on a window.
LRESULT TUpDownEx::Send(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return SendMessageA(const_cast<TUpDownEx*>(this)->Handle(), msg, wParam, lParam);
}

void TUpDownEx::CreateParams(TCreateParams& p)
{
    // The common controls register the up-down class here; it has to exist before CreateSubClass
    // can build on it.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    TWinControl::CreateParams(p);
    CreateSubClass(p, UPDOWN_CLASSA);
    p.Style |= UDS_SETBUDDYINT;
    p.Style |= FAlignButton == udRight ? UDS_ALIGNRIGHT : UDS_ALIGNLEFT;
    if (FOrientation == udHorizontal) p.Style |= UDS_HORZ;
    if (FArrowKeys) p.Style |= UDS_ARROWKEYS;
    if (!FThousands) p.Style |= UDS_NOTHOUSANDS;
    if (FWrap) p.Style |= UDS_WRAP;
    // CS_DBLCLKS makes Windows send a quick second press as WM_LBUTTONDBLCLK, which WndProc turns
    // back into an ordinary press. Without the redraw flags a resize does not repaint everything,
    // so WndProc invalidates on WM_SIZE.
    p.WindowClass.style = (p.WindowClass.style & ~(CS_HREDRAW | CS_VREDRAW)) | CS_DBLCLKS;
}

void TUpDownEx::CreateWnd()
{
    // The window class sizes itself when it is created; the designed width wins.
    const int32_t width = Width();
    TWinControl::CreateWnd();
    // The range goes before the position, because the window limits a position to its current
    // range. UpdateText comes last: it reads the position back from the window, and doing so
    // earlier would overwrite FPosition with the new window's own value.
    if (FAssociate) Bind(*FAssociate);
    SetWidth(width);
    SendRange();
    Send(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(FPosition), 0));
    SendIncrement();
    UpdateText();
}

void TUpDownEx::SendRange()
{
    // The maximum belongs in the low word and the minimum in the high word. The casts keep the
    // bits of negative limits, so -5 travels as 0xFFFB.
    Send(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(FMax), static_cast<WORD>(FMin)));
}

void TUpDownEx::SendIncrement()
{
    // Reads the first acceleration entry so that its delay survives and only the step changes.
    // Setting a single entry also keeps the step the same however long an arrow is held.
    UDACCEL accel{};
    Send(UDM_GETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    accel.nInc = static_cast<UINT>(FIncrement);
    Send(UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
}

void TUpDownEx::UndoAutoResizing(TWinControl& associate)
{
    // Binding a buddy shrinks it to make room for the arrows; give it back its size and place.
    const int32_t width = associate.Width(), left = associate.Left();
    Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate.Handle()));
    const int32_t newWidth = associate.Width(), newLeft = associate.Left();
    // Overshoots by what the binding took, so that the next binding lands on the designed bounds.
    // With left 10, width 100 and 16 pixel arrows on the right, the binding leaves 84 and this
    // sets 200 - 84 = 116; the second binding brings it to 100. With arrows on the left, left goes
    // 10, 26, then -6, and back to 10.
    associate.SetBounds(left - (newLeft - left), associate.Top(), 2 * width - newWidth, associate.Height());
}

void TUpDownEx::Bind(TWinControl& associate)
{
    // The second binding shrinks the associate back to its designed size and puts the arrows
    // beside it.
    UndoAutoResizing(associate);
    Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate.Handle()));
}

void TUpDownEx::ReleaseBuddy()
{
    if (HandleAllocated()) Send(UDM_SETBUDDY, 0);
}

void TUpDownEx::UpdateText()
{
    if (!FAssociate) return;
    const std::string text = FPrefix + IntToStr(Position()) + FSuffix;
    if (!FAssociate->HandleAllocated()) {
        FAssociate->SetText(text);
        return;
    }
    // Sent straight to the window, so CM_TEXTCHANGED has to tell the control that its text is
    // different.
    FAssociate->Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    FAssociate->Perform(CM_TEXTCHANGED);
}

void TUpDownEx::SetAssociate(TWinControl* value)
{
    // The search for another up-down using the same control comes before any change, so the
    // exception leaves the present association intact.
    TWinControl* parent = Parent();
    if (value && parent) {
        for (int32_t i = 0; i < parent->ControlCount(); ++i) {
            auto* other = dynamic_cast<TUpDownEx*>(parent->Controls(i));
            if (other && other != this && other->Associate() == value)
                throw Exception(Format("%s ist bereits mit %s verkn\xFCpft", value->Name(), other->Name()));
        }
    }
    if (FAssociate) {
        ReleaseBuddy();
        RemoveFreeNotification(FAssociate);
        FAssociate = nullptr;
    }
    // The old associate is already gone at this point, so a refused control leaves none at all.
    if (!value || !parent || value->Parent() != parent || dynamic_cast<TUpDownEx*>(value) ||
        IsDataAwareEdit(value->ClassInfo()))
        return;
    // Bound to an edit, the window would take its position from the edit's text.
    const int16_t position = Position();
    if (HandleAllocated()) Bind(*value);
    FAssociate = value;
    FreeNotification(value);
    // The bare number lets the window read the same position back from the edit.
    if (auto* edit = dynamic_cast<TCustomEdit*>(value)) edit->SetText(IntToStr(position));
}

void TUpDownEx::Notification(TComponent* component, TOperation operation)
{
    TWinControl::Notification(component, operation);
    // The associate is not owned and may be destroyed first; dropping the pointer keeps UpdateText
    // from reaching a dead control.
    if (operation == opRemove && component && component == FAssociate) {
        ReleaseBuddy();
        FAssociate = nullptr;
    }
}

void TUpDownEx::SetMin(int16_t value)
{
    if (value == FMin) return;
    FMin = value;
    if (HandleAllocated()) SendRange();
}

void TUpDownEx::SetMax(int16_t value)
{
    if (value == FMax) return;
    FMax = value;
    if (HandleAllocated()) SendRange();
}

void TUpDownEx::SetIncrement(int32_t value)
{
    if (value == FIncrement) return;
    FIncrement = value;
    if (HandleAllocated()) SendIncrement();
}

int16_t TUpDownEx::Position() const
{
    // Only the low word is the position; the high word reports an error. The field is mutable so
    // that this const getter can refresh it.
    if (HandleAllocated()) FPosition = static_cast<int16_t>(LOWORD(Send(UDM_GETPOS)));
    return FPosition;
}

void TUpDownEx::SetPosition(int16_t value)
{
    const int16_t current = Position();
    if (value == current) return;
    // Changes from code are put to the events just like arrow steps, and a refusal leaves
    // everything as it was. Going from 10 to 7 asks with a new value of 7 and a delta of -3. In
    // the designer no event is asked.
    if (!ComponentState().Contains(csDesigning) &&
        !AskCanChange(value, static_cast<int16_t>(value - current)))
        return;
    FPosition = value;
    if (ComponentState().Contains(csDesigning))
        if (auto* edit = dynamic_cast<TCustomEdit*>(FAssociate)) edit->SetText(IntToStr(value));
    // With UDS_SETBUDDYINT the window writes the bare number into the associate itself.
    if (HandleAllocated()) Send(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(value), 0));
}

void TUpDownEx::SetPrefix(const std::string& value)
{
    FPrefix = value;
    UpdateText();
}

void TUpDownEx::SetSuffix(const std::string& value)
{
    FSuffix = value;
    UpdateText();
}

// Windows gets these styles from CreateParams, so a new value needs a new window. FAssociate is
// kept, which lets CreateWnd bind it again.
void TUpDownEx::SetStyleFlag(bool& field, bool value)
{
    if (value == field) return;
    field = value;
    ReleaseBuddy();
    RecreateWnd();
}

void TUpDownEx::SetArrowKeys(bool value) { SetStyleFlag(FArrowKeys, value); }
void TUpDownEx::SetThousands(bool value) { SetStyleFlag(FThousands, value); }
void TUpDownEx::SetWrap(bool value) { SetStyleFlag(FWrap, value); }

void TUpDownEx::SetAlignButton(TUDAlignButton value)
{
    if (value == FAlignButton) return;
    FAlignButton = value;
    ReleaseBuddy();
    RecreateWnd();
}

void TUpDownEx::SetOrientation(TUDOrientation value)
{
    if (value == FOrientation) return;
    FOrientation = value;
    // Released first: letting go of a buddy may resize the window.
    ReleaseBuddy();
    // Height and width are passed in exchanged places: a 16 by 25 upright control becomes 25 by
    // 16.
    if (!ComponentState().Contains(csLoading) && !ComponentState().Contains(csUpdating))
        SetBounds(Left(), Top(), Height(), Width());
    RecreateWnd();
}

bool TUpDownEx::AskCanChange(int16_t newValue, int16_t delta)
{
    // CanChange takes no parameters, so the step reaches it and its overrides through these two
    // fields.
    FNewValue = newValue;
    FNewDelta = delta;
    return CanChange();
}

bool TUpDownEx::CanChange()
{
    TUpDownDirection direction = updNone;
    // A step outwards past a limit is reported without a direction: with Max 100, going to 101
    // gives updNone. A step back inwards from outside the range keeps its direction.
    if ((FNewValue < FMin && FNewDelta < 0) || (FNewValue > FMax && FNewDelta > 0)) direction = updNone;
    else if (FNewDelta < 0) direction = updDown;
    else if (FNewDelta > 0) direction = updUp;
    bool allowChange = true;
    // Both events share one flag, so the second sees the first one's answer and can reverse it.
    if (OnChanging) OnChanging(this, allowChange);
    if (OnChangingEx) OnChangingEx(this, allowChange, FNewValue, direction);
    return allowChange;
}

void TUpDownEx::Click(TUDBtnType button)
{
    if (OnClick) OnClick(this, button);
}

void TUpDownEx::ScrollNotification(TMessage& m)
{
    TWinControl::WndProc(m);
    // The high word carries the new position while FPosition still holds the old one, and their
    // comparison tells the arrow: 50 to 51 is btNext. Calling Position() before this would refresh
    // the field and lose the click.
    if (LOWORD(m.WParam) == SB_THUMBPOSITION) {
        const auto position = static_cast<int16_t>(HIWORD(m.WParam));
        if (position > FPosition) Click(btNext);
        else if (position < FPosition) Click(btPrev);
        FPosition = position;
    }
    // The window has just written the bare number into the associate; this puts prefix and suffix
    // back.
    UpdateText();
}

void TUpDownEx::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_LBUTTONDBLCLK:
        if (!ControlStyle().Contains(csDoubleClicks)) m.Msg = WM_LBUTTONDOWN;
        break;
    case CN_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(m.LParam);
        if (header->code != static_cast<UINT>(UDN_DELTAPOS)) break;
        const auto* change = reinterpret_cast<const NMUPDOWN*>(m.LParam);
        // Comes before the window changes its value, so the new one is the sum: 50 and a delta of
        // 1 ask for 51. A nonzero result makes the window drop the step.
        const bool allow = AskCanChange(static_cast<int16_t>(change->iPos + change->iDelta), static_cast<int16_t>(change->iDelta));
        m.Result = allow ? 0 : -1;
        return;
    }
    case CN_HSCROLL: case CN_VSCROLL:
        ScrollNotification(m);
        return;
    case CM_BIDIMODECHANGED:
        SetAlignButton(FAlignButton == udRight ? udLeft : udRight);
        return;
    case WM_SIZE:
        TWinControl::WndProc(m);
        InvalidateRect(Handle(), nullptr, FALSE);
        return;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(Handle(), &r);
        FillRect(reinterpret_cast<HDC>(m.WParam), &r, Brush().Handle());
        m.Result = 1;
        return;
    }
    default: break;
    }
    TWinControl::WndProc(m);
}
