// The library's own drag between two plain controls whose handlers do what a handler may do in
// the middle of a drag: release the mouse, free the dragged control or the one it is over, start
// another drag, or raise. Whatever they do, the drag ends once, the mouse is free, no event names
// a freed control, and the next drag works.
#include "GuiTestSupport.h"
#include "FaultTrap.h"
#include "SysUtils.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A control that takes every drag over it and every drop, and hands each drag message but the
// search for a target to OnDrag, which may free the control.
class TDragZone : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    using TControl::BeginDrag;
    using TControl::Dragging;
    std::function<void(TDragZone& zone, TDragMessage message)> OnDrag;

    void WndProc(TMessage& m) override
    {
        if (m.Msg != CM_DRAG || static_cast<TDragMessage>(m.WParam) == dmFindTarget) return TCustomControl::WndProc(m);
        m.Result = 1;
        if (const auto handler = OnDrag) handler(*this, static_cast<TDragMessage>(m.WParam));
    }
};

enum class THandler { Over, Drop, End };
enum class TAction { ReleaseCapture, FreeSource, FreeTarget, NewDrag, Raise };

class DragTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        SetForegroundWindow(Form->Handle());
        Application->OnException = [this](TObject*, const std::exception& e) { Raised.push_back(e.what()); };
    }
    void TearDown() override
    {
        Application->OnException = nullptr;
        ReleaseCapture();
        FormFixture::TearDown();
    }

    TDragZone* MakeZone(int32_t left)
    {
        auto* zone = new TDragZone(Form);
        zone->SetParent(Form);
        zone->SetBounds(left, 0, 150, 100);
        zone->HandleNeeded();
        zone->OnDrag = [this](TDragZone& z, TDragMessage message) {
            Seen.push_back({&z, message});
            if (message == (When == THandler::Over ? dmDragMove : dmDragDrop) && When != THandler::End) Act();
        };
        return zone;
    }
    void Act()
    {
        if (std::exchange(Acted, true)) return;
        switch (What) {
        case TAction::ReleaseCapture: ReleaseCapture(); break;
        case TAction::FreeSource: delete std::exchange(Source, nullptr); break;
        case TAction::FreeTarget: delete std::exchange(Target, nullptr); break;
        case TAction::NewDrag: Source->BeginDrag(false); break;
        case TAction::Raise: throw Exception("raised by a drag handler");
        }
    }
    // The mouse at a point of the target, as the source's window gets it while it holds the mouse.
    void SendToSource(UINT message, POINT onTarget)
    {
        const POINT screen = Form->ClientToScreen(POINT{200 + onTarget.x, onTarget.y});
        SetCursorPos(screen.x, screen.y);
        if (!Source) return;
        const POINT client = Source->ScreenToClient(screen);
        SendMessageA(Source->Handle(), message, message == WM_MOUSEMOVE ? MK_LBUTTON : 0,
                     MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
    }
    // A drag from the source's middle to the target, moved once more over it and released there.
    void Drag()
    {
        const POINT start = Source->ClientToScreen(POINT{75, 50});
        SetCursorPos(start.x, start.y);
        Source->BeginDrag(false);
        SendToSource(WM_MOUSEMOVE, POINT{20, 20});
        SendToSource(WM_MOUSEMOVE, POINT{30, 30});
        SendToSource(WM_LBUTTONUP, POINT{30, 30});
        Application->ProcessMessages();
    }
    bool Saw(TDragZone* zone, TDragMessage message) const
    {
        return std::find(Seen.begin(), Seen.end(), std::pair{zone, message}) != Seen.end();
    }

    TDragZone* Source = nullptr;
    TDragZone* Target = nullptr;
    THandler When = THandler::Over;
    TAction What = TAction::ReleaseCapture;
    bool Acted = false;
    std::vector<std::pair<TDragZone*, TDragMessage>> Seen;
    int32_t Ended = 0;
    TObject* EndTarget = nullptr;
    std::vector<std::string> Raised;   // what reached the application
};

TEST_F(DragTest, WhateverAHandlerDoesTheDragEndsOnceAndTheNextOneWorks)
{
    using enum THandler;
    using enum TAction;
    const struct {
        THandler when;
        TAction what;
        bool dropped;     // the target saw the drop
        bool ended;       // the source's OnEndDrag came
        bool onTarget;    // OnEndDrag named the target
    } cases[] = {
        // Over the target: the drag ends at once without a drop, unless nothing ended it.
        {Over, ReleaseCapture, false, true, false},
        {Over, FreeSource, false, false, false},
        {Over, FreeTarget, false, true, false},
        {Over, NewDrag, true, true, true},   // no second drag while one runs
        {Over, Raise, false, true, false},
        // The drop itself: dropped, and the source learns it unless freed.
        {Drop, ReleaseCapture, true, true, true},
        {Drop, FreeSource, true, false, false},
        {Drop, FreeTarget, true, true, false},
        {Drop, NewDrag, true, true, true},
        {Drop, Raise, true, true, true},
        // The source's end.
        {End, ReleaseCapture, true, true, true},
        {End, FreeSource, true, true, true},
        {End, FreeTarget, true, true, true},
        {End, NewDrag, true, true, true},
        {End, Raise, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.when) << " " << static_cast<int>(c.what));
        When = c.when;
        What = c.what;
        Acted = false;
        Seen.clear();
        Ended = 0;
        EndTarget = nullptr;
        Source = MakeZone(0);
        Target = MakeZone(200);
        TDragZone* const target = Target;
        Source->OnEndDrag = [this](TObject*, TObject* endTarget, int32_t, int32_t) {
            ++Ended;
            EndTarget = endTarget;
            if (When == THandler::End) Act();
        };

        Drag();

        EXPECT_TRUE(Acted);
        EXPECT_EQ(Saw(target, dmDragDrop), c.dropped);
        EXPECT_EQ(Ended, c.ended ? 1 : 0);
        EXPECT_EQ(EndTarget, c.onTarget ? target : nullptr);
        if (!c.dropped && Target) {
            EXPECT_TRUE(Saw(target, dmDragLeave));
        }
        // A handler's exception reaches the application once, as the fault trap sees it.
        const std::vector<std::string> faults = TakeFaults();
        if (c.what == Raise) {
            EXPECT_EQ(Raised, std::vector<std::string>{"raised by a drag handler"});
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find("raised by a drag handler"), std::string::npos) << faults[0];
        } else {
            EXPECT_TRUE(Raised.empty());
            EXPECT_TRUE(faults.empty());
        }
        Raised.clear();
        const bool newDrag = c.what == NewDrag && c.when != Over;
        if (Source) {
            EXPECT_EQ(Source->Dragging(), newDrag);
            EXPECT_EQ(GetCapture() == Source->Handle(), newDrag);
            // The new drag ends as a click does: released before the mouse moved.
            if (newDrag) SendMessageA(Source->Handle(), WM_LBUTTONUP, 0, 0);
            EXPECT_FALSE(Source->Dragging());
        }
        EXPECT_EQ(GetCapture(), nullptr);
        delete Source;
        delete Target;
    }

    // Afterwards a drag between two new controls goes as ever.
    When = End;
    What = ReleaseCapture;
    Acted = false;
    Seen.clear();
    Ended = 0;
    Source = MakeZone(0);
    Target = MakeZone(200);
    Source->OnEndDrag = [this](TObject*, TObject* endTarget, int32_t, int32_t) {
        ++Ended;
        EndTarget = endTarget;
    };
    Drag();
    EXPECT_TRUE(Saw(Target, dmDragEnter));
    EXPECT_TRUE(Saw(Target, dmDragDrop));
    EXPECT_EQ(Ended, 1);
    EXPECT_EQ(EndTarget, Target);
}

} // namespace
