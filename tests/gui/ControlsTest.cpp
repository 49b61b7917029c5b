/*
 * Tests how controls paint, nest, align, take focus, receive messages and create their windows.
 * Small control classes paint known colours, log messages or add window styles. The tests then
 * compare captured pixels, logs and the state of the native windows with the controls' own
 * properties. Most controls are owned by the fixture's form, while the parent set separately
 * decides where they appear. Messages are mostly sent directly to a window, so their effects can
 * be checked as soon as the call returns.
 */
#include "GuiTestSupport.h"
#include "ExtCtrls.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <memory>
#include <vector>

namespace {

// A custom control that paints a red square and records the messages it sees.
class TSquare : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Holds the messages from CM_BASE upwards, so ordinary window messages below that value do not
    // clutter the counts.
    std::vector<UINT> Seen;
    int32_t Paints = 0;

    void WndProc(TMessage& m) override
    {
        if (m.Msg >= CM_BASE) Seen.push_back(m.Msg);
        TCustomControl::WndProc(m);
        // Set after the base class has run, so that the base cannot overwrite the answer the tests
        // look for.
        if (m.Msg == CN_NOTIFY) m.Result = 42;
    }

protected:
    void Paint() override
    {
        ++Paints;
        Canvas().Brush().SetColor(clRed);
        // Covers just the corner, so the rest of the control shows whether its background was
        // painted in its own colour.
        Canvas().FillRect(RECT{0, 0, 10, 10});
    }
};

// A graphic control that fills itself in blue.
class TBlueBox : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;

protected:
    void Paint() override
    {
        Canvas().Brush().SetColor(clBlue);
        // The rectangle is in the control's own coordinates, although a graphic control has no
        // window and is drawn on its parent's.
        Canvas().FillRect(ClientRect());
    }
};

// A custom control that fills its client area green, made with the given window styles.
class TFramedBox : public TCustomControl {
public:
    // The styles are stored because CreateParams runs later, when the window is made.
    TFramedBox(TComponent* owner, DWORD style, DWORD exStyle) : TCustomControl(owner), FStyle(style), FExStyle(exStyle) {}

protected:
    void CreateParams(TCreateParams& p) override
    {
        // The base fills in the usual styles first; the extra bits are then added to them, and the
        // other way round they could be overwritten.
        TCustomControl::CreateParams(p);
        p.Style |= FStyle;
        p.ExStyle |= FExStyle;
    }
    void Paint() override
    {
        Canvas().Brush().SetColor(clLime);
        Canvas().FillRect(ClientRect());
    }

private:
    DWORD FStyle, FExStyle;
};

using ControlTest = FormFixture;

TEST_F(ControlTest, CustomAndGraphicControlsPaintWhereTheyAre)
{
    auto* square = new TSquare(Form);
    square->SetBounds(10, 10, 50, 50);
    square->SetParent(Form);
    auto* box = new TBlueBox(Form);
    box->SetBounds(100, 20, 30, 30);
    box->SetParent(Form);

    TBitmap shot;
    // In the square, the form's point 12,12 is 2,2 and falls in the red corner, while 30,30 is
    // 20,20 and lies beyond it. The point 115,35 is the middle of the blue box.
    CaptureClient(*Form, shot);
    EXPECT_GT(square->Paints, 0);
    EXPECT_EQ(PixelAt(shot, 12, 12), clRed);
    EXPECT_EQ(PixelAt(shot, 30, 30), ColorToRGB(clWindow)) << "rest of the square: its colour";
    EXPECT_EQ(PixelAt(shot, 115, 35), clBlue);
    EXPECT_EQ(PixelAt(shot, 200, 200), ColorToRGB(clBtnFace));

    // Hiding a control without a window must make the parent repaint the area it covered.
    box->SetVisible(false);
    CaptureClient(*Form, shot);
    EXPECT_EQ(PixelAt(shot, 115, 35), ColorToRGB(clBtnFace));
}

TEST_F(ControlTest, ParentCanChangeAtRunTimeAndKeepsTheState)
{
    auto* left = new TSquare(Form);
    left->SetBounds(0, 0, 150, 150);
    left->SetParent(Form);
    auto* right = new TSquare(Form);
    right->SetBounds(200, 0, 150, 150);
    right->SetParent(Form);
    auto* edit = new TEdit(Form);
    edit->SetParent(left);
    // Set before the move, so the text has to survive the change of parent.
    edit->SetText("kept");
    ASSERT_EQ(GetParent(edit->Handle()), left->Handle());

    edit->SetParent(right);
    EXPECT_EQ(GetParent(edit->Handle()), right->Handle());
    EXPECT_EQ(edit->Text(), "kept");
    EXPECT_EQ(left->ControlCount(), 0);
    EXPECT_EQ(right->ControlCount(), 1);

    // The edit is owned by the form but is a child of this control, and is freed along with it. It
    // must also leave the form's list of owned components, or the form would free it again. The
    // left square is the one control that remains.
    delete right;   // frees its children
    EXPECT_EQ(Form->ControlCount(), 1);
}

TEST_F(ControlTest, ADisabledContainerBlocksItsChildren)
{
    auto* group = new TGroupBox(Form);
    group->SetParent(Form);
    auto* check = new TCheckBox(group);
    check->SetParent(group);
    EXPECT_TRUE(check->CanFocus());
    // Enabled reports the check box's own flag, while CanFocus also takes the parent into account.
    // SetFocus raises in that state and works again once the group is enabled.
    group->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(group->Handle()));
    EXPECT_FALSE(check->CanFocus());
    EXPECT_TRUE(check->Enabled()) << "the child keeps its own state";
    EXPECT_THROW(check->SetFocus(), EInvalidOperation);
    group->SetEnabled(true);
    check->SetFocus();
    EXPECT_TRUE(check->Focused());
}

// The top strip takes the full width, the left one the height that remains below 30, and the
// client control what is left. With anchors, a panel growing from 200 to 300 moves a
// right-anchored control from 150 to 250, and widens one anchored on both sides from 180 to 280.
TEST_F(ControlTest, AlignAndAnchorsFollowTheParent)
{
    auto* top = new TSquare(Form);
    top->SetHeight(30);
    top->SetAlign(alTop);
    top->SetParent(Form);
    auto* left = new TSquare(Form);
    left->SetWidth(40);
    left->SetAlign(alLeft);
    left->SetParent(Form);
    auto* client = new TSquare(Form);
    client->SetAlign(alClient);
    client->SetParent(Form);

    const RECT r = Form->ClientRect();
    EXPECT_EQ(top->BoundsRect().right, r.right);
    EXPECT_EQ(left->Top(), 30);
    EXPECT_EQ(left->Height(), r.bottom - 30);
    EXPECT_EQ(client->Left(), 40);
    EXPECT_EQ(client->Width(), r.right - 40);

    auto* panel = new TSquare(Form);
    panel->SetBounds(0, 0, 200, 100);
    auto* pinned = new TSquare(Form);
    pinned->SetBounds(150, 10, 40, 20);
    pinned->SetAnchors({akTop, akRight});
    pinned->SetParent(panel);
    auto* stretched = new TSquare(Form);
    stretched->SetBounds(10, 40, 180, 20);
    stretched->SetAnchors({akLeft, akTop, akRight});
    stretched->SetParent(panel);
    panel->SetWidth(300);
    EXPECT_EQ(pinned->Left(), 250);
    EXPECT_EQ(pinned->Width(), 40);
    EXPECT_EQ(stretched->Left(), 10);
    EXPECT_EQ(stretched->Width(), 280);
}

TEST_F(ControlTest, NotificationsAreReflectedToTheChild)
{
    auto* square = new TSquare(Form);
    square->SetParent(Form);
    // The header names the child's window, which is how the form finds the control to pass the
    // message on to.
    NMHDR header{square->Handle(), 1, 0};
    // Sent to the form, yet the result is the child's 42, so the answer must travel back through
    // the form.
    EXPECT_EQ(SendMessageA(Form->Handle(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&header)), 42);
    EXPECT_NE(std::find(square->Seen.begin(), square->Seen.end(), CN_NOTIFY), square->Seen.end());

    auto* button = new TButton(Form);
    button->SetParent(Form);
    int clicks = 0;
    // Adds 1 when the sender is the button itself, so a wrong sender would leave the count at 0.
    button->OnClick = [&](TObject* sender) { clicks += sender == button; };
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
}

// The box has no window, so the mouse messages go to the form, which must work out which control
// is meant and convert the position. A press at 55,57 on a box placed at 50,50 arrives as 5,7.
TEST_F(ControlTest, MouseEnterLeaveAndClicksOfGraphicControls)
{
    auto* box = new TBlueBox(Form);
    box->SetBounds(50, 50, 40, 40);
    box->SetParent(Form);
    std::vector<std::string> events;
    box->OnMouseEnter = [&](TObject*) { events.push_back("enter"); };
    box->OnMouseLeave = [&](TObject*) { events.push_back("leave"); };
    box->OnClick = [&](TObject*) { events.push_back("click"); };
    box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
        events.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    };

    HWND w = Form->Handle();
    SendMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(60, 60));
    // A second move inside the box must not report another enter.
    SendMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(61, 61));
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(55, 57));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(56, 57));
    SendMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(200, 200));
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "down 5,7", "click", "leave"}));

    // Released outside: no click.
    events.clear();
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(55, 57));
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
    // Counts just the clicks, since the enter and leave events of this sequence do not matter
    // here.
    EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 0);
}

TEST_F(ControlTest, FontAndColourComeFromTheParentUntilSetOwn)
{
    auto* square = new TSquare(Form);
    square->SetParent(Form);
    auto* edit = new TEdit(Form);
    edit->SetParent(Form);
    Form->Font().SetName("Arial");
    Form->Font().SetSize(12);
    EXPECT_TRUE(square->ParentFont());
    EXPECT_EQ(square->Font().Name(), "Arial");
    // The native edit must use the very font handle that the control reports, not merely one that
    // looks alike.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit->Handle(), WM_GETFONT, 0, 0)), edit->Font().Handle());
    EXPECT_EQ(edit->Font().Size(), 12);

    // Changing a detail of the font makes it the control's own. It keeps the size 12 it had at
    // that moment and ignores the form's later 14.
    square->Font().SetStyle({fsBold});
    EXPECT_FALSE(square->ParentFont());
    Form->Font().SetSize(14);
    EXPECT_EQ(square->Font().Size(), 12) << "an own font no longer follows";
    EXPECT_EQ(edit->Font().Size(), 14);

    auto* label = new TLabel(Form);
    label->SetParent(Form);
    Form->SetColor(clYellow);
    EXPECT_EQ(label->Color(), clYellow) << "labels take the parent's colour";
    // The edit keeps its window colour although the form turned yellow.
    EXPECT_EQ(edit->Color(), clWindow);
}

TEST_F(ControlTest, ControlMessagesAndRecreatingTheWindow)
{
    auto* square = new TSquare(Form);
    auto* child = new TSquare(Form);
    child->SetParent(square);
    square->SetParent(Form);
    square->SetText("one");
    // Setting the same text again must not announce a change, which is why the count below is 1.
    square->SetText("one");
    // The child receives a message of its own for a change in the parent and takes over the mode.
    square->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(std::count(square->Seen.begin(), square->Seen.end(), CM_TEXTCHANGED), 1);
    EXPECT_EQ(std::count(square->Seen.begin(), square->Seen.end(), CM_BIDIMODECHANGED), 1);
    EXPECT_EQ(std::count(child->Seen.begin(), child->Seen.end(), CM_PARENTBIDIMODECHANGED), 1);
    EXPECT_EQ(child->BiDiMode(), bdRightToLeft);

    HWND before = square->Handle();
    // Makes a new window for the same control, so a handle read earlier becomes invalid. Text,
    // children and the lookup from handle to control must carry over.
    square->RecreateWnd();
    EXPECT_NE(square->Handle(), before);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(square->Text(), "one");
    EXPECT_EQ(GetParent(child->Handle()), square->Handle());
    EXPECT_EQ(TWinControl::FindControl(square->Handle()), square);
    // Perform hands the message to the control itself and returns its result.
    EXPECT_EQ(square->Perform(CN_NOTIFY), 42);
}

TEST_F(ControlTest, TheContextMenuMessageShowsThePopupMenuUnlessOnContextPopupHandlesIt)
{
    auto* control = new TSquare(Form);
    control->SetParent(Form);
    control->SetBounds(10, 10, 80, 60);
    auto* menu = new TClosingMenu();
    control->SetPopupMenu(menu);
    std::vector<POINT> asked;
    bool handle = true;
    control->OnContextPopup = [&](TObject*, POINT p, bool& handled) {
        asked.push_back(p);
        handled = handle;
    };
    // The message carries screen coordinates; the handler must get back the client point 20,30.
    const POINT screen = control->ClientToScreen(POINT{20, 30});
    SendMessageA(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()),
                 MAKELPARAM(screen.x, screen.y));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].x, 20);
    EXPECT_EQ(asked[0].y, 30);
    EXPECT_EQ(menu->Shown, 0) << "the handler took the message";
    handle = false;
    // A position of -1,-1 means the keyboard asked for the menu. It reaches the handler
    // unconverted, and as the handler declines this time, the menu shows.
    SendMessageA(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()), MAKELPARAM(-1, -1));
    EXPECT_EQ(asked.back().x, -1) << "the menu key";
    EXPECT_EQ(menu->Shown, 1);
    EXPECT_EQ(menu->PopupComponent, control);
    // The control must drop its reference when the menu is freed. The message sent afterwards
    // still asks the handler and then finds no menu to show.
    delete menu;
    EXPECT_EQ(control->PopupMenu(), nullptr);
    SendMessageA(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()),
                 MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(asked.size(), 3u);
}

// A declined wheel message returns 0 and a handled one returns 1. The handler is asked both times,
// so both deltas are recorded.
TEST_F(ControlTest, TheWheelGoesToOnMouseWheelFirst)
{
    auto* control = new TSquare(Form);
    control->SetParent(Form);
    std::vector<int32_t> deltas;
    TShiftState shift;
    bool handle = false;
    control->OnMouseWheel = [&](TObject*, TShiftState s, int32_t delta, POINT, bool& handled) {
        deltas.push_back(delta);
        shift = s;
        handled = handle;
    };
    // Wheel messages carry screen coordinates, unlike the other mouse messages.
    const POINT screen = control->ClientToScreen(POINT{5, 5});
    // The delta sits in the high word; casting -120 to WORD keeps its bits, and the control has to
    // read them back as a signed number.
    EXPECT_EQ(SendMessageA(control->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)),
                           MAKELPARAM(screen.x, screen.y)),
              0);
    handle = true;
    EXPECT_EQ(SendMessageA(control->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(screen.x, screen.y)), 1);
    EXPECT_EQ(deltas, (std::vector<int32_t>{-120, 240}));
    // Holds the state from the second call, which was sent without a key.
    EXPECT_TRUE(shift.Empty());
}

TEST_F(ControlTest, CoordinatesAndTabOrder)
{
    auto* square = new TSquare(Form);
    square->SetBounds(20, 30, 50, 50);
    square->SetParent(Form);
    auto* box = new TBlueBox(Form);
    box->SetBounds(5, 6, 10, 10);
    box->SetParent(square);
    POINT origin{0, 0};
    ClientToScreen(square->Handle(), &origin);
    // The box lies at 5,6 in the square, so its point 1,2 is 6,8 from the square's origin.
    const POINT p = box->ClientToScreen(POINT{1, 2});
    EXPECT_EQ(p.x, origin.x + 6);
    EXPECT_EQ(p.y, origin.y + 8);
    EXPECT_EQ(square->ScreenToClient(origin).x, 0);

    auto* a = new TEdit(Form);
    a->SetParent(Form);
    auto* b = new TEdit(Form);
    b->SetParent(Form);
    // The square and the first edit hold places 0 and 1. Moving b to 0 shifts them to 1 and 2. The
    // box takes no place among them, as its parent is the square.
    EXPECT_EQ(b->TabOrder(), 2);
    b->SetTabOrder(0);
    EXPECT_EQ(a->TabOrder(), 2);
    // The system walks the native windows, so their order must have been changed along with the
    // property.
    EXPECT_EQ(GetNextDlgTabItem(Form->Handle(), nullptr, FALSE), b->Handle());
}

TEST_F(ControlTest, AHiddenChildGetsItsWindowWhenShownOrAskedForInItsPlaceInTheTabOrder)
{
    // Made while the form has no window, as a window's pages are: only what shows gets a window.
    auto* form = new TForm();
    // Frees the form, and with it the controls it owns, even if an assertion ends the test early.
    std::unique_ptr<TForm> owner(form);
    form->SetBounds(100, 100, 400, 300);
    auto* first = new TEdit(form);
    first->SetParent(form);
    auto* page = new TPanel(form);
    page->SetParent(form);
    page->SetVisible(false);
    auto* inner = new TEdit(form);
    inner->SetParent(page);
    // There is no window yet, so the control itself keeps the text until one is made.
    inner->SetText("kept");
    auto* hidden = new TPanel(form);
    hidden->SetParent(form);
    hidden->SetVisible(false);
    auto* last = new TEdit(form);
    last->SetParent(form);
    form->Show();
    EXPECT_TRUE(first->HandleAllocated());
    EXPECT_TRUE(last->HandleAllocated());
    EXPECT_FALSE(page->HandleAllocated());
    EXPECT_FALSE(inner->HandleAllocated());
    // Without windows, the hidden page and its edit are passed over.
    EXPECT_EQ(GetNextDlgTabItem(form->Handle(), first->Handle(), FALSE), last->Handle());

    // Showing the page must also create the windows of the children inside it.
    page->SetVisible(true);
    ASSERT_TRUE(inner->HandleAllocated());
    EXPECT_TRUE(IsWindowVisible(inner->Handle()));
    EXPECT_EQ(inner->Text(), "kept");
    char text[16] = {};
    GetWindowTextA(inner->Handle(), text, sizeof text);
    EXPECT_STREQ(text, "kept");
    // The page's window is made after the last edit's, yet it must be inserted at its proper place
    // and not appended, or Tab would reach the inner edit too late.
    EXPECT_EQ(GetNextDlgTabItem(form->Handle(), first->Handle(), FALSE), inner->Handle());
    EXPECT_EQ(GetNextDlgTabItem(form->Handle(), inner->Handle(), FALSE), last->Handle());

    // Asked for while hidden: a hidden window, between its siblings.
    const HWND window = hidden->Handle();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindow(page->Handle(), GW_HWNDNEXT), window);
    EXPECT_EQ(GetWindow(window, GW_HWNDNEXT), last->Handle());
    // A child added to a shown window gets its window at once.
    auto* added = new TEdit(form);
    added->SetParent(form);
    EXPECT_TRUE(added->HandleAllocated());
}

} // namespace

namespace {

// A window class of "the system" that answers a message registered at run time.
const UINT EchoMessage = RegisterWindowMessageA("BrackenvoltTestEcho");
LRESULT CALLBACK EchoProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The number of a registered message is known at run time, so it is compared with a variable
    // and could not be a case label.
    return msg == EchoMessage ? 4711 : DefWindowProcA(window, msg, wParam, lParam);
}

class TEcho : public TWinControl {
public:
    using TWinControl::TWinControl;

protected:
    void CreateParams(TCreateParams& p) override
    {
        TWinControl::CreateParams(p);
        // Builds the control on the named window class, so messages the control does not handle
        // itself can end up in that class's procedure.
        CreateSubClass(p, "BrackenvoltTestEcho");
    }
};

TEST_F(ControlTest, RegisteredMessagesReachTheSystemClass)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = EchoProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BrackenvoltTestEcho";
    // The class must be registered before the control gets its parent, because its window is
    // created from it.
    RegisterClassExA(&wc);
    auto* echo = new TEcho(Form);
    echo->SetParent(Form);
    // The answer 4711 comes from EchoProc alone, which proves that the control passed the unknown
    // message on.
    EXPECT_EQ(SendMessageA(echo->Handle(), EchoMessage, 0, 0), 4711);
}

TEST_F(ControlTest, SiblingsNeverShareAnIdentifierSoOwnerDrawnItemsAreMeasuredByTheirOwnList)
{
    auto* tall = new TComboBox(Form);
    tall->SetStyle(csOwnerDrawVariable);
    tall->SetItemHeight(30);
    tall->SetParent(Form);
    auto* before = new TEdit(Form);
    before->SetParent(Form);
    // The identifiers are handed out in turn; after many windows have come and gone, the one a
    // new control would get may still be held by a long-lived sibling.
    SetWindowLongPtrA(tall->Handle(), GWLP_ID, GetDlgCtrlID(before->Handle()) + 1);
    // Next in turn would be the identifier just given to the tall list, so the new control has to
    // skip it.
    auto* flat = new TComboBox(Form);
    flat->SetStyle(csOwnerDrawFixed);
    flat->SetItemHeight(13);
    flat->SetParent(Form);
    // Makes sure the window, and with it the identifier, exists before the two are compared.
    flat->HandleNeeded();
    EXPECT_NE(GetDlgCtrlID(tall->Handle()), GetDlgCtrlID(flat->Handle()));
    // Adding an item makes the system ask the parent for its height, naming the list by identifier
    // alone. With a shared identifier, the flat list could answer 13 instead of 30.
    tall->Items().Add("item");
    EXPECT_EQ(SendMessageA(tall->Handle(), CB_GETITEMHEIGHT, 0, 0), 30);
}

TEST_F(ControlTest, FramesAndScrollBarsOfOwnWindowsArePaintedAndFramelessOnesPaintToTheirEdge)
{
    // Pairs of style and extended style; the first has neither and serves as the frameless case.
    const std::pair<DWORD, DWORD> styles[] = {{0, 0}, {WS_BORDER, 0}, {0, WS_EX_CLIENTEDGE}, {WS_VSCROLL, 0}, {WS_HSCROLL, 0}};
    for (const auto& [style, exStyle] : styles) {
        auto* box = new TFramedBox(Form, style, exStyle);
        box->SetBounds(10, 10, 60, 60);
        box->SetParent(Form);
        TBitmap shot;
        CaptureClient(*Form, shot);
        RECT client;
        GetClientRect(box->Handle(), &client);
        // Treats the rectangle as two points and moves it into the form's coordinates, which the
        // captured picture uses.
        MapWindowPoints(box->Handle(), Form->Handle(), reinterpret_cast<POINT*>(&client), 2);
        EXPECT_EQ(PixelAt(shot, (client.left + client.right) / 2, (client.top + client.bottom) / 2), clLime);
        // What the window shows outside its client area: its frame or bar, never the form behind.
        int32_t outside = 0, drawn = 0;
        // Visits the 60 by 60 pixels the box occupies and skips its client area, so just the frame
        // or scroll bar is counted.
        for (int32_t y = 10; y < 70; ++y)
            for (int32_t x = 10; x < 70; ++x) {
                if (PtInRect(&client, POINT{x, y})) continue;
                ++outside;
                drawn += PixelAt(shot, x, y) != static_cast<TColor>(ColorToRGB(clBtnFace));
            }
        const bool framed = style != 0 || exStyle != 0;
        // Without a frame, the client area must fill the whole box and leave nothing outside.
        EXPECT_EQ(outside > 0, framed);
        // A tenth is enough, since a bar may itself contain the form's colour. A border one pixel
        // wide leaves 3600 - 3364 = 236 pixels outside, of which more than 23 must differ.
        if (framed)
            EXPECT_GT(drawn, outside / 10) << "style " << std::hex << style << " / " << exStyle;
        else
            EXPECT_EQ(PixelAt(shot, 10, 10), clLime) << "the paint reaches the window's corner";
        // The next box takes the same place, so this one must be gone before the next capture.
        delete box;
    }
}

} // namespace
