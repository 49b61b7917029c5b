// The tree's answers to the application's hint system: which hint shows where, per hint mode,
// over cells, empty space and the header, and the whole way from a resting mouse to a shown and
// hidden hint window.
#include "TreeTestSupport.h"

#include <windowsx.h>

#include <atomic>
#include <thread>

namespace {

// Gives the tests write access to the rectangle the tree remembers for its last hint, so one test
// can ask about the same cell more than once.
class THintTestTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    // An empty rectangle contains no point, so the next question is decided afresh instead of
    // being answered 1 for a cell that already had its hint.
    void ForgetHint() { FLastHintRect = RECT{}; }
};

class HintTest : public FormFixture {
protected:
    // Builds a visible setting with three rows and no columns. The hint mode stays at its default,
    // so a test that needs another one sets it itself.
    void SetUp() override
    {
        FormFixture::SetUp();
        SetForegroundWindow(Form->Handle());
        Tree = new THintTestTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetRootNodeCount(3);
        Tree->SetShowHint(true);
        // The bar separates the short hint from the long one; GetShortHint in Ask passes on just
        // "whole tree".
        Tree->SetHint("whole tree|longer help");
        // Index counts from zero, so the second row answers "node 1".
        Tree->OnGetHint = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVTTooltipLineBreakStyle&,
                             std::wstring& text) { text = L"node " + std::to_wstring(node->Index); };
        Tree->HandleNeeded();
        Application->ProcessMessages();
    }
    // The pending or shown hint is cancelled while the tree still exists, because it may refer to
    // that control. HintPause belongs to the application and outlives the fixture, so the value
    // shortened by the resting mouse test is put back here.
    void TearDown() override
    {
        Application->CancelHint();
        Application->HintPause = 500;
        delete Tree;
        FormFixture::TearDown();
    }
    // What the tree answers for a mouse resting at a client point.
    LRESULT Ask(POINT client)
    {
        // Starts from a blank record, so a HintData pointer left by an earlier question cannot
        // pass for the answer to this one. The result is 0 when a hint is to show and 1 when not.
        Info = THintInfo{};
        Info.HintControl = Tree;
        Info.CursorPos = client;
        Info.HintPos = Tree->ClientToScreen(client);
        Info.CursorRect = Tree->ClientRect();
        Info.HintStr = GetShortHint(Tree->Hint());
        return Tree->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&Info));
    }
    // Points to something only after an answer that filled HintData, so check the result or the
    // pointer before reading through it.
    const TVTHintData* Data() { return static_cast<const TVTHintData*>(Info.HintData); }

    THintTestTree* Tree = nullptr;
    THintInfo Info;
    // Rows are 18 pixels high here: y 27 is the middle of the second row (18 to 36), and the three
    // rows end at 54, well above y 150.
    static constexpr POINT OverSecondRow{40, 27};
    static constexpr POINT BelowTheRows{40, 150};
};

TEST_F(HintTest, EachModeDecidesOverRowsAndEmptySpace)
{
    struct Case {
        TVTHintMode mode;
        POINT at;
        LRESULT result;
        std::wstring defaultHint;
        bool treeWindow;
    };
    const Case cases[] = {
        {hmHint, OverSecondRow, 0, L"", true},
        {hmHint, BelowTheRows, 1, L"", false},
        {hmHintAndDefault, OverSecondRow, 0, L"", true},
        {hmHintAndDefault, BelowTheRows, 0, L"whole tree", true},
        {hmTooltip, OverSecondRow, 1, L"", false},   // the text fits its cell
        {hmTooltip, BelowTheRows, 1, L"", false},
    };
    for (const Case& c : cases) {
        // Neighbouring cases may ask about the same point; without this the remembered rectangle
        // of one case could decide the next.
        Tree->ForgetHint();
        Tree->SetHintMode(c.mode);
        EXPECT_EQ(Ask(c.at), c.result) << static_cast<int>(c.mode) << " at y " << c.at.y;
        EXPECT_EQ(Info.HintData != nullptr, c.treeWindow);
        EXPECT_EQ(Tree->States().Contains(tsHint), c.result == 0);
        if (c.treeWindow) {
            EXPECT_EQ(Data()->DefaultHint, c.defaultHint);
            EXPECT_EQ(Data()->Node, c.at.y == OverSecondRow.y ? Tree->GetFirstNode()->NextSibling : nullptr);
            // The tree remembers the same rectangle it hands back as CursorRect; a refusal leaves
            // it empty.
            EXPECT_TRUE(EqualRect(&Info.CursorRect, &static_cast<const RECT&>(Tree->LastHintRect())));
        } else {
            EXPECT_TRUE(IsRectEmpty(&static_cast<const RECT&>(Tree->LastHintRect())));
        }
    }
}

TEST_F(HintTest, DefaultModeLeavesTheShortHintToTheLibrary)
{
    // No mode is set. The answer is still 0, but with no hint data of the tree's own, so the text
    // Ask put in HintStr is what shows.
    EXPECT_EQ(Ask(OverSecondRow), 0);
    EXPECT_EQ(Info.HintStr, "whole tree");
    EXPECT_EQ(Info.HintData, nullptr);
}

TEST_F(HintTest, HintStaysDecidedWithinItsCellAndBelowIt)
{
    Tree->SetHintMode(hmHint);
    ASSERT_EQ(Ask(OverSecondRow), 0);
    EXPECT_EQ(Info.CursorRect.top, 18);
    EXPECT_EQ(Info.CursorRect.bottom, 36);
    EXPECT_GE(Info.HintPos.y, Tree->ClientToScreen(POINT{0, 36}).y + 2) << "the hint opens below the row";
    // Without columns a cell takes the whole row, so x 200 is still inside the remembered
    // rectangle, as y 30 lies between 18 and 36.
    EXPECT_EQ(Ask(POINT{200, 30}), 1) << "same cell: nothing new";
    EXPECT_EQ(Ask(POINT{40, 5}), 0) << "another cell asks again";
    EXPECT_EQ(Data()->Node, Tree->GetFirstNode());
}

TEST_F(HintTest, NoHintWhileTheMouseIsCapturedOrSelectingOrTheHeaderIsBusy)
{
    Tree->SetHintMode(hmHint);
    // Each obstacle is set alone and taken away before the next, so every refusal has a single
    // cause.
    SetCapture(Tree->Handle());
    EXPECT_EQ(Ask(OverSecondRow), 1);
    ReleaseCapture();
    Tree->DoStateChange({tsDrawSelecting});
    EXPECT_EQ(Ask(OverSecondRow), 1);
    Tree->DoStateChange({}, {tsDrawSelecting});
    Tree->Header().SetStates(TVTHeaderStates{hsDragging});
    EXPECT_EQ(Ask(OverSecondRow), 1);
    Tree->Header().SetStates({});
    Tree->SetShowHint(false);
    EXPECT_EQ(Ask(OverSecondRow), 1);
}

TEST_F(HintTest, ATreeOnAFormGivesHintsOnlyWhileTheApplicationIsActive)
{
    Tree->SetHintMode(hmHint);
    ASSERT_TRUE(PumpUntil([] { return Application->Active(); }));
    EXPECT_EQ(Ask(OverSecondRow), 0);
    // A window of another thread becomes the active one: to the system, another application.
    std::atomic<bool> done{false};
    // The window needs its own thread with a message loop, and is also destroyed there, since
    // Windows lets only the creating thread destroy a window. The 5 ms wait limit lets the loop
    // notice the flag even when no message arrives.
    std::thread other([&done] {
        HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                      nullptr, nullptr);
        SetForegroundWindow(window);
        while (!done) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        DestroyWindow(window);
    });
    // Checked with EXPECT, not ASSERT: an early return would destroy a thread that is still
    // joinable and end the whole program.
    EXPECT_TRUE(PumpUntil([] { return !Application->Active(); }));
    // Forgetting first means the refusal comes from the inactive application, not from the cell
    // already answered above.
    Tree->ForgetHint();
    EXPECT_EQ(Ask(OverSecondRow), 1);
    done = true;
    other.join();
    SetForegroundWindow(Form->Handle());
    EXPECT_TRUE(PumpUntil([] { return Application->Active(); }));
    Tree->ForgetHint();
    EXPECT_EQ(Ask(OverSecondRow), 0);
}

TEST_F(HintTest, ToolTipCompletesAClippedTextOverIt)
{
    Tree->SetHintMode(hmTooltip);
    Tree->Header().Columns().Add()->SetWidth(40);
    Tree->Header().Columns().Add()->SetWidth(100);
    const RECT text = Tree->GetDisplayRect(Tree->GetFirstNode()->NextSibling, 0, true, true, true);
    ASSERT_GT(text.right, 40);
    // One pixel inside the left edge of the text, in the second row.
    const POINT onText{text.left + 1, 27};
    ASSERT_EQ(Ask(onText), 0) << "\"Node\" does not fit 40 pixels";
    EXPECT_EQ(Info.HintPos.x, Tree->ClientToScreen(POINT{text.left, text.top}).x);
    EXPECT_EQ(Info.HintPos.y, Tree->ClientToScreen(POINT{text.left, text.top}).y);
    EXPECT_TRUE(Data()->DefaultHint.empty());

    Tree->ForgetHint();
    // With spanning on, the text may run on into an empty neighbour: 40 + 100 = 140 pixels instead
    // of 40.
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoSpanColumns});
    Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex column, TVSTTextType, std::wstring& text) {
        if (column == 1) text.clear();
    };
    EXPECT_EQ(Ask(onText), 1) << "the empty neighbour gives the text room";
    Tree->OnGetText = nullptr;
}

TEST_F(HintTest, ColumnHintsShowBelowTheHeader)
{
    TVTHeader& header = Tree->Header();
    header.Columns().Add()->SetWidth(100);
    header.Columns().Add()->SetWidth(100);
    header.Columns()[1]->SetHint(L"second column");
    header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible, hoShowHint});
    // The header lies outside the client area, so the frame has to be recalculated before it takes
    // up room above client y 0.
    SetWindowPos(Tree->Handle(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    Tree->SetHintMode(hmHint);
    // A negative y is above the client area, in the header; x 150 falls in the second column,
    // which covers 100 to 200.
    ASSERT_EQ(Ask(POINT{150, -8}), 0);
    EXPECT_EQ(Data()->DefaultHint, L"second column");
    EXPECT_EQ(Data()->Column, 1);
    EXPECT_GE(Info.HintPos.y, Tree->ClientToScreen(POINT{0, 0}).y);
    EXPECT_EQ(Info.CursorRect.left, 100);
    EXPECT_EQ(Info.CursorRect.right, 200);
    Tree->ForgetHint();
    EXPECT_EQ(Ask(POINT{50, -8}), 1) << "a column without a hint";
}

TEST_F(HintTest, RestingMouseShowsTheNodesHintNearItAndLeavingHidesIt)
{
    Tree->SetHintMode(hmHintAndDefault);
    Application->HintPause = 20;
    const POINT screen = Tree->ClientToScreen(OverSecondRow);
    SetCursorPos(screen.x, screen.y);
    PostMessageA(Tree->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(OverSecondRow.x, OverSecondRow.y));
    // Gives null while there is no hint window or it is of another class, so the wait below can
    // poll it from the start.
    auto window = [] { return dynamic_cast<TVirtualTreeHintWindow*>(Application->HintWindow()); };
    ASSERT_TRUE(PumpUntil([&] {
        Application->ProcessMessages();
        return window() && window()->HandleAllocated() && IsWindowVisible(window()->Handle());
    }, std::chrono::seconds(10)));
    EXPECT_EQ(window()->HintData().HintText, L"node 1");
    RECT shown{};
    GetWindowRect(window()->Handle(), &shown);
    EXPECT_GE(shown.top, Tree->ClientToScreen(POINT{0, 36}).y) << "below the row";
    EXPECT_LT(shown.top, screen.y + 60) << "near the mouse";
    EXPECT_LE(std::abs(shown.left - screen.x), 2);

    Tree->Perform(CM_MOUSELEAVE);
    EXPECT_TRUE(IsRectEmpty(&static_cast<const RECT&>(Tree->LastHintRect())));
    // The tree covers 300 by 200, so this point is on the bare form.
    const POINT outside = Form->ClientToScreen(POINT{350, 250});
    SetCursorPos(outside.x, outside.y);
    PostMessageA(Form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(350, 250));
    Application->ProcessMessages();
    EXPECT_FALSE(IsWindowVisible(window()->Handle()));
}

} // namespace
