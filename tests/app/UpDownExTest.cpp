/*
 * Drives a spin control and the text it is associated with through real windows, and compares
 * three views of the same value: the control's properties, the state of the native up-down window,
 * and the text shown beside it. Most tests use a fixture that builds the pair with the range 20 to
 * 800, step 10 and suffix "mA", then press arrows with mouse clicks or call setters. The tests of
 * the defaults and of painting build their own control, because they need one that is untouched or
 * not yet shown. Several setters re-create the window, so a handle must be fetched again after
 * them.
 */
#include "DialogForms.h"
#include "DialogTestSupport.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "u_UpDownEx.h"

#include <commctrl.h>

#include <vector>

namespace {

// A static text and a spin control for it, set up as the board-settings dialog has them.
class UpDownExTest : public DialogFormFixture {
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        // Built before the windows exist, as a dialog is.
        Host = new TPanel(Form);
        // The text ends at 40 + 68 = 108, exactly where the spin control begins; the placement
        // test relies on these numbers.
        Host->SetBounds(0, 0, 300, 200);
        Text = new TStaticText(Form);
        Text->SetName("StaticText_Warn");
        Text->SetParent(Host);
        Text->SetBounds(40, 40, 68, 23);
        Text->SetAlignment(taCenter);
        Text->SetCaption("50mA");
        Spin = new TUpDownEx(Form);
        Spin->SetName("UpDownEx_Warn");
        Spin->SetParent(Host);
        Spin->SetBounds(108, 40, 17, 23);
        Spin->SetMin(20);
        Spin->SetMax(800);
        Spin->SetIncrement(10);
        Spin->SetPosition(50);
        Spin->SetSuffix("mA");
        // Both controls must already sit in Host here, because an associate with a different
        // parent is not accepted.
        Spin->SetAssociate(Text);
        // Records each button in the order of the clicks, so that a test can compare the whole
        // sequence.
        Spin->OnClick = [this](TObject*, TUDBtnType button) { Clicks.push_back(button); };
        // Host joins the form last, so the settings above are made before there is a window and
        // have to be carried over when it is created.
        Host->SetParent(Form);
        Application->ProcessMessages();
    }

    // Arrows one above the other: the upper one steps up.
    void PressArrow(bool up)
    {
        RECT r;
        GetClientRect(Spin->Handle(), &r);
        // A quarter and three quarters of the height hit the middle of each arrow: in a client
        // area 23 high the clicks land at y = 5 and y = 17.
        ClickAt(Spin->Handle(), r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
    }

    // Goes through the window handle and not through Caption, so it shows what has really reached
    // the window.
    std::string Shown() { return WindowText(Text->Handle()); }

    // Form is passed as owner to all three controls, so the fixture holds plain pointers and
    // deletes nothing.
    TPanel* Host = nullptr;
    TStaticText* Text = nullptr;
    TUpDownEx* Spin = nullptr;
    std::vector<TUDBtnType> Clicks;
};

TEST(UpDownExDefaults, ANewControlIsOneArrowWideAndOneAndAHalfHigh)
{
    // Has neither owner nor parent, so the values below come from the constructor alone.
    TUpDownEx spin;
    EXPECT_EQ(spin.Width(), GetSystemMetrics(SM_CXVSCROLL));
    // The half is rounded down before it is added: a metric of 17 gives 17 + 8 = 25.
    EXPECT_EQ(spin.Height(), GetSystemMetrics(SM_CYVSCROLL) + GetSystemMetrics(SM_CYVSCROLL) / 2);
    EXPECT_EQ(spin.Min(), 0);
    EXPECT_EQ(spin.Max(), 100);
    EXPECT_EQ(spin.Position(), 0);
    EXPECT_EQ(spin.Increment(), 1);
    EXPECT_EQ(spin.AlignButton(), udRight);
    EXPECT_EQ(spin.Orientation(), udVertical);
    EXPECT_TRUE(spin.ArrowKeys());
    EXPECT_TRUE(spin.Thousands());
    EXPECT_FALSE(spin.Wrap());
    // With double clicks enabled, the second of two quick presses would arrive as a double click
    // instead of a further step.
    EXPECT_FALSE(spin.ControlStyle().Contains(csDoubleClicks));
}

TEST_F(UpDownExTest, WindowGetsRangePositionIncrementAndStyles)
{
    HWND window = Spin->Handle();
    char className[64];
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "TUpDownEx");
    // UDM_GETRANGE returns the upper end in the low word and the lower end in the high word, hence
    // 800 before 20.
    EXPECT_EQ(SendMessageA(window, UDM_GETRANGE, 0, 0), MAKELONG(800, 20));
    // The position is only the low word; the high word reports whether reading it succeeded.
    EXPECT_EQ(LOWORD(SendMessageA(window, UDM_GETPOS, 0, 0)), 50);
    UDACCEL accel{};
    EXPECT_EQ(SendMessageA(window, UDM_GETACCEL, 1, reinterpret_cast<LPARAM>(&accel)), 1);
    EXPECT_EQ(accel.nInc, 10u);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(window, UDM_GETBUDDY, 0, 0)), Text->Handle());
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & (UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS), UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
    // The thousands separator works the other way round from the property: Thousands() is true
    // while UDS_NOTHOUSANDS is absent.
    EXPECT_FALSE(style & (UDS_ALIGNLEFT | UDS_HORZ | UDS_NOTHOUSANDS | UDS_WRAP));
    EXPECT_EQ(Shown(), "50mA");

    Spin->SetWrap(true);
    Spin->SetThousands(false);
    Spin->SetArrowKeys(false);
    // The handle is asked for again because the setters re-create the window, which leaves the one
    // in "window" stale.
    const LONG changed = GetWindowLongA(Spin->Handle(), GWL_STYLE);
    // The mask holds three styles and the expected value two, which also proves that UDS_ARROWKEYS
    // is gone.
    EXPECT_EQ(changed & (UDS_WRAP | UDS_NOTHOUSANDS | UDS_ARROWKEYS), UDS_WRAP | UDS_NOTHOUSANDS);
    EXPECT_EQ(Spin->Position(), 50) << "a re-created window gets the position again";
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(Spin->Handle(), UDM_GETBUDDY, 0, 0)), Text->Handle());
    EXPECT_EQ(Shown(), "50mA");
}

TEST_F(UpDownExTest, ArrowPressesStepTheValueAndShowItWithTheSuffix)
{
    PressArrow(true);
    EXPECT_EQ(Shown(), "60mA");
    EXPECT_EQ(Spin->Position(), 60);
    PressArrow(true);
    PressArrow(false);
    PressArrow(false);
    EXPECT_EQ(Shown(), "50mA");
    // Four presses make four clicks: 50 goes to 60, 70, 60 and back to 50.
    EXPECT_EQ(Clicks, (std::vector<TUDBtnType>{btNext, btNext, btPrev, btPrev}));

    // A quick second press is a step of its own, not a double click.
    RECT r;
    GetClientRect(Spin->Handle(), &r);
    // The mouse messages carry client coordinates; a quarter of the height is the upper arrow.
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 4);
    PostMessageA(Spin->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(Spin->Handle(), WM_LBUTTONUP, 0, at);
    // Posting the double-click message directly makes the test independent of the system's
    // double-click time. Both presses must count: 50, 60, 70.
    PostMessageA(Spin->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(Spin->Handle(), WM_LBUTTONUP, 0, at);
    Application->ProcessMessages();
    EXPECT_EQ(Spin->Position(), 70);
    EXPECT_EQ(Shown(), "70mA");
}

TEST_F(UpDownExTest, TheRangeEndsStopTheArrows)
{
    // One step below the top: the first press reaches 800, the second would give 810 and must
    // change nothing. The lower end is tried the same way, from 30 to 20 and then towards 10.
    Spin->SetPosition(790);
    PressArrow(true);
    PressArrow(true);
    EXPECT_EQ(Spin->Position(), 800);
    EXPECT_EQ(Shown(), "800mA");
    Spin->SetPosition(30);
    PressArrow(false);
    PressArrow(false);
    EXPECT_EQ(Spin->Position(), 20);
    EXPECT_EQ(Shown(), "20mA");
}

TEST_F(UpDownExTest, ChangingEventsSeeTheNewValueAndTheDirectionAndCanVeto)
{
    struct Case {
        int16_t From, To;
        TUpDownDirection Expected;
    };
    // A target outside 20 to 800 is still reported with its value, but with updNone as direction.
    // Inside the range the direction follows from comparing the new value with the old.
    const Case cases[] = {{800, 810, updNone}, {20, 10, updNone}, {50, 60, updUp}, {50, 40, updDown}};
    for (const Case& c : cases) {
        // The handler of the previous round has to go first: it would be called for the starting
        // position too, and it refers to variables of a round that is over.
        Spin->OnChangingEx = nullptr;
        Spin->SetPosition(c.From);
        int16_t seenValue = 0;
        TUpDownDirection seen = updUp;
        bool seenAllow = false;
        // OnChanging is asked first and refuses. OnChangingEx then receives allow as false and
        // leaves it so, which makes the refusal stand.
        Spin->OnChanging = [](TObject*, bool& allow) { allow = false; };
        Spin->OnChangingEx = [&](TObject*, bool& allow, int16_t value, TUpDownDirection direction) {
            seenAllow = allow;
            seenValue = value;
            seen = direction;
        };
        Spin->SetPosition(c.To);
        EXPECT_EQ(seen, c.Expected) << c.From << " to " << c.To;
        EXPECT_EQ(seenValue, c.To);
        EXPECT_FALSE(seenAllow) << "OnChangingEx sees what OnChanging left";
        EXPECT_EQ(Spin->Position(), c.From) << "vetoed";
        Spin->OnChanging = nullptr;
    }

    int asked = 0;
    // Also replaces the last round's handler, whose captured variables no longer exist. This one
    // leaves allow alone, so later changes go through.
    Spin->OnChangingEx = [&](TObject*, bool&, int16_t, TUpDownDirection) { ++asked; };
    Spin->SetPosition(Spin->Position());
    EXPECT_EQ(asked, 0) << "the same value asks nobody";

    // A vetoed arrow press leaves the window's position and the text alone.
    Spin->SetPosition(100);
    Shown();
    Spin->OnChangingEx = [&](TObject*, bool& allow, int16_t value, TUpDownDirection direction) {
        EXPECT_EQ(value, 110);
        EXPECT_EQ(direction, updUp);
        allow = false;
    };
    PressArrow(true);
    EXPECT_EQ(Spin->Position(), 100);
    // The native window keeps a position of its own, so the refusal has to be checked there as
    // well as in the property.
    EXPECT_EQ(LOWORD(SendMessageA(Spin->Handle(), UDM_GETPOS, 0, 0)), 100);
}

TEST_F(UpDownExTest, PrefixAndSuffixRewriteTheTextAtOnce)
{
    // The text is prefix, number and suffix joined without anything between them: "I=" + "50" +
    // "mA".
    Spin->SetPrefix("I=");
    EXPECT_EQ(Shown(), "I=50mA");
    Spin->SetPrefix("");
    Spin->SetSuffix("");
    EXPECT_EQ(Shown(), "50");
    // The blank belongs to the suffix; the control adds none.
    Spin->SetSuffix(" mA");
    EXPECT_EQ(Shown(), "50 mA");
}

TEST_F(UpDownExTest, AnAssociateBelongsToOneSpinControlOfTheSameParent)
{
    auto* second = new TUpDownEx(Form);
    second->SetName("UpDownEx_Break");
    second->SetParent(Host);
    auto* other = new TStaticText(Form);
    other->SetParent(Host);
    second->SetAssociate(other);
    try {
        // Text already belongs to Spin, so this must throw before second gives up its present
        // associate.
        second->SetAssociate(Text);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The message is built from the Name of both controls. \xFC is a single byte in the
        // Windows-1252 code page, and the escape ends there because p is no hexadecimal digit.
        EXPECT_EQ(e.Message(), "StaticText_Warn ist bereits mit UpDownEx_Warn verkn\xFCpft");
    }
    EXPECT_EQ(second->Associate(), other) << "nothing changed";
    EXPECT_EQ(Spin->Associate(), Text);

    auto* elsewhere = new TStaticText(Form);
    elsewhere->SetParent(Form);
    // A control of another parent raises no exception, but it is not taken and the former
    // associate is dropped too.
    second->SetAssociate(elsewhere);
    EXPECT_EQ(second->Associate(), nullptr) << "another parent";
    second->SetAssociate(Spin);
    EXPECT_EQ(second->Associate(), nullptr) << "another spin control";
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(second->Handle(), UDM_GETBUDDY, 0, 0)), nullptr);

    // An edit as associate shows the bare number.
    auto* edit = new TEdit(Form);
    edit->SetParent(Host);
    // Set while there is no associate; the number has to appear as soon as the edit is attached.
    second->SetPosition(7);
    second->SetAssociate(edit);
    EXPECT_EQ(edit->Text(), "7");

    delete edit;
    EXPECT_EQ(second->Associate(), nullptr) << "a freed associate is forgotten";
}

// A form description names the associate: the published properties in their order, the associate
// a reference to another control.
TEST_F(UpDownExTest, TheAssociateIsPublishedAmongTheProperties)
{
    std::vector<std::string> own;
    for (const TPropInfo& p : TUpDownEx::StaticClassInfo().Props) own.push_back(p.Name);
    // Compares names and order together, so a property added or moved in the class must be changed
    // here too.
    EXPECT_EQ(own, (std::vector<std::string>{"AlignButton", "ArrowKeys", "Associate", "Min", "Max", "Increment",
                                             "Orientation", "Position", "Prefix", "Thousands", "Suffix", "Wrap"}));
    const TPropInfo* associate = GetPropInfo(*Spin, "Associate");
    ASSERT_NE(associate, nullptr);
    EXPECT_EQ(associate->Kind, TPropKind::Component);
    EXPECT_EQ(associate->GetObj(*Spin), Text);
    auto* other = new TStaticText(Host);
    other->SetParent(Host);
    // Setting through the property record acts like SetAssociate: the new control replaces Text.
    EXPECT_TRUE(associate->SetObj(*Spin, other));
    EXPECT_EQ(Spin->Associate(), other);
    // A component that is no control must be refused by the return value, and the present
    // associate has to stay.
    TComponent notAControl;
    EXPECT_FALSE(associate->SetObj(*Spin, &notAControl));
    EXPECT_EQ(Spin->Associate(), other);
}

TEST_F(UpDownExTest, AssociateKeepsItsPlaceBesideTheArrows)
{
    const RECT text = Text->BoundsRect();
    const RECT arrows = Spin->BoundsRect();
    EXPECT_EQ(text.left, 40);
    EXPECT_EQ(text.top, 40);
    EXPECT_EQ(Text->Height(), 23);
    EXPECT_EQ(Spin->Width(), 17) << "the designed width";
    EXPECT_EQ(arrows.top, 40);
    EXPECT_EQ(Spin->Height(), 23);
    // With UDS_ALIGNRIGHT the native control narrows its buddy to make room for itself. The
    // associate must nevertheless keep its 68 pixels.
    EXPECT_EQ(Text->Width(), 68);
    // The text's right edge is 108, so the arrows may start from 106 to 108: an overlap of up to
    // two pixels is allowed, a gap is not.
    EXPECT_GE(arrows.left, text.right - 2) << "arrows at the associate's right side";
    EXPECT_LE(arrows.left, text.right);
}

// A window shown for the first time starts with nothing on it: every pixel must be painted.
TEST(UpDownExPainting, WhatTheArrowsLeaveShowsTheParentsFace)
{
    Application->Initialize();
    TForm form;
    form.SetBounds(100, 100, 300, 200);
    auto* text = NewControl<TStaticText>(&form, &form, "Value", 40, 40, 68, 23);
    auto* spin = NewControl<TUpDownEx>(&form, &form, "Spin", 108, 40, 17, 23);
    spin->SetAssociate(text);
    spin->SetEnabled(false);
    form.Show();
    Application->ProcessMessages();
    HDC dc = GetDC(spin->Handle());
    // Column 0 at half height, outside the arrows.
    const COLORREF gap = GetPixel(dc, 0, spin->Height() / 2);
    // In a height of 23 the middle row is (23 - 1) / 2 = 11, with 11 rows above it and 11 below.
    const COLORREF seam = GetPixel(dc, spin->Width() / 2, (spin->Height() - 1) / 2);
    ReleaseDC(spin->Handle(), dc);
    // The form's colour may be a system colour constant, while GetPixel gives plain RGB, so it is
    // converted before comparing.
    EXPECT_EQ(gap, ColorToRGB(form.Color())) << "the gap to the associate";
    EXPECT_EQ(seam, ColorToRGB(form.Color())) << "the seam between the arrows";
}

TEST_F(UpDownExTest, OrientationSwapsTheSizeAndReadingDirectionMovesTheArrows)
{
    // Without an associate the window keeps the size it is given.
    auto* free = new TUpDownEx(Form);
    free->SetParent(Host);
    free->SetBounds(200, 40, 17, 30);
    // Turning the control exchanges width and height: 17 by 30 becomes 30 by 17.
    free->SetOrientation(udHorizontal);
    EXPECT_EQ(free->Width(), 30);
    EXPECT_EQ(free->Height(), 17);
    EXPECT_TRUE(GetWindowLongA(free->Handle(), GWL_STYLE) & UDS_HORZ);
    Spin->SetOrientation(udHorizontal);
    EXPECT_EQ(Spin->Width(), 23) << "the old height";
    EXPECT_TRUE(GetWindowLongA(Spin->Handle(), GWL_STYLE) & UDS_HORZ);
    Spin->SetOrientation(udVertical);
    EXPECT_FALSE(GetWindowLongA(Spin->Handle(), GWL_STYLE) & UDS_HORZ);

    // A direction of its own detaches the control from its parent's; SetParentBiDiMode(true) below
    // restores the link.
    Spin->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(Spin->AlignButton(), udLeft);
    EXPECT_TRUE(GetWindowLongA(Spin->Handle(), GWL_STYLE) & UDS_ALIGNLEFT);
    Spin->SetParentBiDiMode(true);
    EXPECT_EQ(Spin->AlignButton(), udRight) << "the parent's direction again";
    // The direction reaches Spin by way of Host, which lies between it and the form.
    Form->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(Spin->AlignButton(), udLeft) << "inherited from the parent";
    Form->SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(Spin->AlignButton(), udRight);
    // The text has to come through all these changes of style and direction intact.
    EXPECT_EQ(Shown(), "50mA");
}

} // namespace
