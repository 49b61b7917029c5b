// The frame and look of windowed controls: the three-dimensional look passed from parent to child,
// bevels and the border band in the non-client area, scaling, system colours, the wheel message and
// the standard edit actions.
#include "GuiTestSupport.h"

#include "ActnList.h"
#include "Controls.h"

#include <algorithm>
#include <vector>

namespace {

// Records the library messages it receives; answers the wheel with WheelResult.
class TRecordingControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

    // The message is noted before the inherited handler runs, so messages sent from inside that
    // handler are listed after it. The range is half open: CM_BASE is recorded, CN_BASE is not.
    void WndProc(TMessage& m) override
    {
        if (m.Msg >= CM_BASE && m.Msg < CN_BASE) Received.push_back(m.Msg);
        TCustomControl::WndProc(m);
        // Set after the inherited handler, so the test's answer replaces whatever result that
        // handler left.
        if (m.Msg == CM_MOUSEWHEEL) m.Result = WheelResult;
    }
    // Returning true claims the action, which is what makes Execute succeed in the edit action
    // test.
    bool ExecuteAction(TAction* action) override
    {
        Actions.push_back(action);
        return true;
    }
    int32_t Count(UINT msg) const { return static_cast<int32_t>(std::count(Received.begin(), Received.end(), msg)); }

    // Nothing clears this list, so each Count covers the control's whole life, its setup in
    // NewChild included.
    std::vector<UINT> Received;
    std::vector<TAction*> Actions;
    LRESULT WheelResult = 0;
};

class FrameTest : public FormFixture {
protected:
    // The bounds are edges, not a size: {10, 110, 100, 180} gives a control 90 wide and 70 high.
    // The window is created at once because the tests send messages to it and measure its client
    // area.
    TRecordingControl* NewChild(TWinControl* parent, RECT bounds)
    {
        auto* c = new TRecordingControl(Form);
        c->SetParent(parent);
        c->SetBounds(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
        c->HandleNeeded();
        return c;
    }
};

TEST_F(FrameTest, Ctl3DFollowsTheParentUntilSetOwnValue)
{
    TRecordingControl* outer = NewChild(Form, {0, 0, 200, 200});
    TRecordingControl* inner = NewChild(outer, {10, 10, 100, 100});
    TRecordingControl* own = NewChild(outer, {10, 110, 100, 180});
    // Setting a value cuts the link to the parent. The count of 0 below also covers this call, so
    // no change was reported for it.
    own->SetCtl3D(true);
    EXPECT_FALSE(own->ParentCtl3D());

    Form->SetCtl3D(false);
    EXPECT_FALSE(outer->Ctl3D());
    EXPECT_FALSE(inner->Ctl3D());
    EXPECT_EQ(inner->Count(CM_CTL3DCHANGED), 1);
    EXPECT_TRUE(own->Ctl3D());
    EXPECT_EQ(own->Count(CM_CTL3DCHANGED), 0);

    // Following the parent again takes over its present value, so the look goes from true to false
    // and is reported once.
    own->SetParentCtl3D(true);
    EXPECT_FALSE(own->Ctl3D());
    EXPECT_EQ(own->Count(CM_CTL3DCHANGED), 1);

    // A control put on a parent takes its look without being told of a change.
    auto* late = new TRecordingControl(Form);
    late->SetParent(outer);
    EXPECT_FALSE(late->Ctl3D());
    EXPECT_EQ(late->Count(CM_CTL3DCHANGED), 0);
}

TEST_F(FrameTest, BevelsTakeRoomOnlyWithAKindAndOnTheirEdges)
{
    TRecordingControl* c = NewChild(Form, {0, 0, 200, 100});
    struct Case {
        TBevelKind Kind;
        TBevelCut Inner, Outer;
        int32_t Width, Border;
        TBevelEdges Edges;
        RECT Insets;
    };
    // The border counts on all four sides. With a kind other than bkNone, each listed edge adds
    // the bevel width once for every cut that is not bvNone; bvSpace counts too. The last row
    // gives 1 + 3 = 4 at top and bottom and 1 at the sides.
    const Case cases[] = {
        {bkNone, bvRaised, bvLowered, 2, 0, {beLeft, beTop, beRight, beBottom}, {0, 0, 0, 0}},
        {bkNone, bvRaised, bvLowered, 2, 3, {beLeft, beTop, beRight, beBottom}, {3, 3, 3, 3}},
        {bkTile, bvRaised, bvLowered, 2, 0, {beLeft, beTop, beRight, beBottom}, {4, 4, 4, 4}},
        {bkFlat, bvNone, bvRaised, 1, 2, {beLeft}, {3, 2, 2, 2}},
        {bkSoft, bvSpace, bvNone, 3, 1, {beTop, beBottom}, {1, 4, 1, 4}},
    };
    for (const Case& k : cases) {
        // One control serves all the cases, so every property is set each time and nothing carries
        // over from the row before.
        c->SetBevelKind(k.Kind);
        c->SetBevelInner(k.Inner);
        c->SetBevelOuter(k.Outer);
        c->SetBevelWidth(k.Width);
        c->SetBorderWidth(k.Border);
        c->SetBevelEdges(k.Edges);
        const RECT insets = c->BevelBorderInsets();
        EXPECT_TRUE(EqualRect(&insets, &k.Insets)) << insets.left << ' ' << insets.top << ' ' << insets.right << ' '
                                                   << insets.bottom;
        // The window measures its client area again at once.
        EXPECT_EQ(c->ClientWidth(), 200 - k.Insets.left - k.Insets.right);
        // For the last row this is 100 - 4 - 4 = 92.
        EXPECT_EQ(c->ClientHeight(), 100 - k.Insets.top - k.Insets.bottom);
    }
}

TEST_F(FrameTest, ScalingMovesEdgesAndScalesOwnFonts)
{
    TRecordingControl* outer = NewChild(Form, {0, 0, 200, 100});
    TRecordingControl* inner = NewChild(outer, {10, 10, 110, 30});
    // Setting a height gives the inner control a font of its own; the outer one keeps its
    // parent's.
    inner->Font().SetHeight(-16);
    const int32_t parentFontHeight = outer->Font().Height();
    outer->ScaleBy(120, 96);
    EXPECT_EQ(outer->Width(), 250);
    EXPECT_EQ(outer->Height(), 125);
    // MulDiv rounds to nearest: 10 → 13 and 110 → 138 keep the right edge where it scales to.
    EXPECT_EQ(inner->Left(), 13);
    EXPECT_EQ(inner->Top(), 13);
    EXPECT_EQ(inner->Width(), 125);
    EXPECT_EQ(inner->Height(), 25);
    // 120/96 is 1.25, so -16 becomes -20. The outer font is not its own and must stay as it was.
    EXPECT_EQ(inner->Font().Height(), -20);
    EXPECT_EQ(outer->Font().Height(), parentFontHeight);
}

TEST_F(FrameTest, SystemColourChangesReachEveryControl)
{
    TRecordingControl* outer = NewChild(Form, {0, 0, 200, 100});
    TRecordingControl* inner = NewChild(outer, {10, 10, 100, 50});
    // Only the form gets the message, and SendMessage returns after it is handled, so the counts
    // can be read at once.
    SendMessageA(Form->Handle(), WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(outer->Count(CM_SYSCOLORCHANGE), 1);
    EXPECT_EQ(inner->Count(CM_SYSCOLORCHANGE), 1);
}

TEST_F(FrameTest, TheWheelGoesToTheControlFirstAndOnToTheParentWhenUnhandled)
{
    TRecordingControl* outer = NewChild(Form, {0, 0, 200, 100});
    TRecordingControl* inner = NewChild(outer, {10, 10, 100, 50});
    // The high word holds the signed wheel distance and the low word the keys, here none. The cast
    // keeps the negative value within 16 bits.
    const WPARAM delta = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
    inner->WheelResult = 1;
    EXPECT_EQ(SendMessageA(inner->Handle(), WM_MOUSEWHEEL, delta, 0), 1);
    EXPECT_EQ(inner->Count(CM_MOUSEWHEEL), 1);
    EXPECT_EQ(outer->Count(CM_MOUSEWHEEL), 0);

    // The counts run on from the first message, so the inner control reaches 2 while the outer one
    // sees its first.
    inner->WheelResult = 0;
    SendMessageA(inner->Handle(), WM_MOUSEWHEEL, delta, 0);
    EXPECT_EQ(inner->Count(CM_MOUSEWHEEL), 2);
    EXPECT_EQ(outer->Count(CM_MOUSEWHEEL), 1);
}

TEST_F(FrameTest, EditActionsWithoutHandlerGoToTheFocusedControl)
{
    TRecordingControl* c = NewChild(Form, {0, 0, 200, 100});
    // An action without a handler looks for the focused control, so the focus must be set before
    // Execute.
    c->SetFocus();
    TEditCopy copy;
    EXPECT_TRUE(copy.Execute());
    ASSERT_EQ(c->Actions.size(), 1u);
    EXPECT_EQ(c->Actions[0], &copy);

    bool handled = false;
    TEditDelete del;
    del.OnExecute = [&](TObject*) { handled = true; };
    EXPECT_TRUE(del.Execute());
    EXPECT_TRUE(handled);
    copy.SetEnabled(false);
    EXPECT_FALSE(copy.Execute());
    // Still one entry: the delete action went to its own handler, and the disabled copy action
    // reached nobody.
    EXPECT_EQ(c->Actions.size(), 1u);
}

} // namespace
