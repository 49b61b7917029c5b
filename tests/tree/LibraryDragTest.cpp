// A drag of the class library's own kind (DragType dtVCL) from a tree in a real window: the mouse
// held on a row and moved past the threshold drags the tree over another tree or over itself,
// which take it through their drag events, and a release drops it where it was accepted; Escape
// or the source going away ends it without a drop.
#include "TreeTestSupport.h"

#include <map>
#include <vector>

namespace {

// The drop target is read from the tree's own FDropTargetNode, so a test can compare it with the
// row it pointed at and see that it is null again once the drag is over.
struct TDragTestTree : TTestTree {
    using TTestTree::TTestTree;
    PVirtualNode DropTarget() const { return FDropTargetNode; }
};

// A copy of what the drop handler was given, taken during the drop because the tree has forgotten
// its drop target by the time the checks run. Effect starts at -1, which is neither
// DROPEFFECT_COPY nor DROPEFFECT_MOVE.
struct DropSeen {
    TObject* Source = nullptr;
    PVirtualNode Node = nullptr;
    int32_t Effect = -1;
    TDropMode Mode = dmNowhere;
    bool DataObject = false;
};

// Two trees, each 180 wide and 200 high, stand side by side at x = 0 and x = 200, and the form
// stays bare below y = 200. The recording handlers share the fixture's fields, so a test that runs
// several cases has to reset those fields itself.
class LibraryDragTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        SetForegroundWindow(Form->Handle());
        MakeSource();
        Target = MakeTree(200);
        // Messages left over from making and showing the windows are handled here, before a test
        // sends its own input.
        Application->ProcessMessages();
    }
    // Kept apart from SetUp because a test that frees the source calls it again for its next case.
    void MakeSource()
    {
        Source = MakeTree(0);
        Source->SetDragType(dtVCL);
        Source->OnDragAllowed = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) { allowed = true; };
        // Counts the start and leaves the drag object as it came, so the library's default one
        // carries the drag.
        Source->OnStartDrag = [this](TObject*, TDragObject*&) { ++Started; };
        // The target is null when nothing took the drop, so Ended and EndTarget together tell a
        // refused drag from one that never ended.
        Source->OnEndDrag = [this](TObject*, TObject* target, int32_t, int32_t) {
            ++Ended;
            EndTarget = target;
        };
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave the mouse captured, so it is released
        // before the windows go.
        ReleaseCapture();
        FormFixture::TearDown();
    }
    // Both trees get the same handlers, each capturing its own tree as the key into States and
    // Drops. That way a drag of the source over itself is recorded like one over the other tree.
    TDragTestTree* MakeTree(int32_t left)
    {
        auto* tree = new TDragTestTree(Form);
        tree->SetParent(Form);
        tree->SetBounds(left, 0, 180, 200);
        tree->SetRootNodeCount(8);
        tree->HandleNeeded();
        tree->OnDragOver = [this, tree](TBaseVirtualTree*, TObject* source, TShiftState, TDragState state, POINT,
                                        TDropMode, int32_t&, bool& accept) {
            // Recorded before the answer is given, so the events of a refused drag are in the list
            // too.
            States[tree].push_back(state);
            accept = Accept && source == Source;
        };
        tree->OnDragDrop = [this, tree](TBaseVirtualTree*, TObject* source, IDataObject* dataObject,
                                        const TFormatArray&, TShiftState, POINT, int32_t& effect, TDropMode mode) {
            // The drop target is asked for here because it is still set while the drop handler
            // runs.
            Drops[tree] = DropSeen{source, tree->DropTarget(), effect, mode, dataObject != nullptr};
        };
        return tree;
    }
    // A point on the label of a tree's row as the mouse reaches it: on the screen, and in the
    // source's client coordinates, as the source's window gets it while it holds the mouse.
    LPARAM MoveTo(TDragTestTree& tree, int32_t row)
    {
        // With a node height of 18, row 4 gives y = 4 * 18 + 4 = 76, which is 4 pixels below the
        // top of that row.
        const POINT screen = tree.ClientToScreen(POINT{30, row * static_cast<int32_t>(tree.DefaultNodeHeight()) + 4});
        // The real cursor moves as well, so code that asks Windows for its position finds the same
        // point as the message carries.
        SetCursorPos(screen.x, screen.y);
        // Over the other tree this x lies outside the source: 30 in a tree that starts 200 further
        // right is 230, beyond the source's width of 180.
        const POINT client = Source->ScreenToClient(screen);
        return MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    }
    // Sends the press without a release, so the button counts as held until the test ends the
    // drag. SendMessageA returns after the tree has handled it.
    void Press(int32_t row)
    {
        const LPARAM at = MoveTo(*Source, row);
        SendMessageA(Source->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    }

    // Null after a test has freed the source, so such a test checks it before use.
    TDragTestTree* Source = nullptr;
    TDragTestTree* Target = nullptr;
    bool Accept = true;
    int32_t Started = 0, Ended = 0;
    TObject* EndTarget = nullptr;
    // The drag states each tree was told, in the order they came.
    std::map<TDragTestTree*, std::vector<TDragState>> States;
    // A tree without an entry got no drop. Tests ask with count(), since operator[] would insert
    // an entry.
    std::map<TDragTestTree*, DropSeen> Drops;
};

TEST_F(LibraryDragTest, ADragEndsInADropWhereItWasAcceptedAndOtherwiseInNothing)
{
    enum class End { Release, Escape };
    const struct {
        bool self;        // dragged over the source tree itself instead of the other tree
        bool accept;
        End end;
        bool dropped;
    } cases[] = {
        {false, true, End::Release, true},
        {true, true, End::Release, true},
        {false, false, End::Release, false},
        {false, true, End::Escape, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.self << c.accept << static_cast<int>(c.end));
        TDragTestTree& over = c.self ? *Source : *Target;
        Accept = c.accept;
        // The cases share one fixture and one pair of trees, so what the last drag left in the
        // records must go first.
        Started = Ended = 0;
        EndTarget = nullptr;
        States.clear();
        Drops.clear();

        Press(1);
        EXPECT_TRUE(Source->Dragging()) << "pending until the mouse moves";
        EXPECT_EQ(Started, 0);
        // Going from row 1 to row 4 passes the threshold in a single move, so this one message
        // starts the drag.
        SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MoveTo(over, 4));
        EXPECT_EQ(Started, 1);
        SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MoveTo(over, 5));
        // Stops the test here if an event is missing, because the next two lines index the list.
        ASSERT_GE(States[&over].size(), 2u);
        EXPECT_EQ(States[&over][0], dsDragEnter);
        EXPECT_EQ(States[&over][1], dsDragMove);
        EXPECT_TRUE(over.States().Contains(tsVCLDragging));
        // Row 5 is expected, the row of the second move, so the drop target must have followed the
        // mouse from row 4.
        EXPECT_EQ(over.DropTarget(), over.GetNodeAt(30, 5 * static_cast<int32_t>(over.DefaultNodeHeight()) + 4));

        if (c.end == End::Release)
            SendMessageA(Source->Handle(), WM_LBUTTONUP, 0, MoveTo(over, 5));
        else
            SendMessageA(Source->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        Application->ProcessMessages();

        EXPECT_FALSE(Source->Dragging());
        EXPECT_NE(GetCapture(), Source->Handle());
        EXPECT_EQ(Ended, 1);
        EXPECT_EQ(EndTarget, c.dropped ? &over : nullptr);
        EXPECT_EQ(Drops.count(&over), c.dropped ? 1u : 0u);
        if (c.dropped) {
            const DropSeen& drop = Drops[&over];
            EXPECT_EQ(drop.Source, Source) << "the dragged tree, not the library's drag object";
            // Five steps from the first child lead to the node with index 5, the row the mouse was
            // released on.
            EXPECT_EQ(drop.Node, over.Root()->FirstChild->NextSibling->NextSibling->NextSibling->NextSibling->NextSibling);
            // The fixture's drag-over handler leaves the effect alone, so this is the tree's own
            // choice: a move within one tree, a copy between two.
            EXPECT_EQ(drop.Effect, c.self ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
            EXPECT_FALSE(drop.DataObject);
        } else {
            // A refused release and Escape both end with the tree being told that the drag left
            // it.
            EXPECT_EQ(States[&over].back(), dsDragLeave);
        }
        // Both trees are checked, the one the drag never touched included.
        for (TDragTestTree* tree : {Source, Target}) {
            EXPECT_FALSE(ContainsAny(tree->States(), {tsVCLDragging, tsVCLDragPending, tsUserDragObject}));
            EXPECT_EQ(tree->DropTarget(), nullptr);
        }
        EXPECT_TRUE(Source->Selected(Source->Root()->FirstChild->NextSibling)) << "the pressed row";
    }
}

TEST_F(LibraryDragTest, AControlWithoutDragHandlingRefusesTheDrop)
{
    Press(1);
    // Below both trees, over the form itself.
    const POINT screen = Form->ClientToScreen(POINT{150, 250});
    SetCursorPos(screen.x, screen.y);
    const POINT client = Source->ScreenToClient(screen);
    const LPARAM at = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, at);
    // The second move at the same point must not start the drag again: Started is still 1 below.
    SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, at);
    SendMessageA(Source->Handle(), WM_LBUTTONUP, 0, at);
    Application->ProcessMessages();
    EXPECT_EQ(Started, 1);
    // The end is reported for a refused drop too, with a null target.
    EXPECT_EQ(Ended, 1);
    EXPECT_EQ(EndTarget, nullptr);
    EXPECT_TRUE(Drops.empty());
    EXPECT_FALSE(Source->Dragging());
}

TEST_F(LibraryDragTest, AReleaseBeforeTheThresholdIsAnOrdinaryClick)
{
    Press(2);
    // The same point as the press, so the distance is zero and the drag stays pending.
    SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MoveTo(*Source, 2));
    SendMessageA(Source->Handle(), WM_LBUTTONUP, 0, MoveTo(*Source, 2));
    Application->ProcessMessages();
    EXPECT_EQ(Started, 0);
    EXPECT_EQ(Ended, 0);
    EXPECT_FALSE(Source->Dragging());
    EXPECT_FALSE(ContainsAny(Source->States(), {tsVCLDragPending, tsLeftButtonDown}));
    EXPECT_EQ(Source->FocusedNode(), Source->Root()->FirstChild->NextSibling->NextSibling);
    // Neither tree saw a drag-over event, not even an enter.
    EXPECT_TRUE(States.empty());
}

TEST_F(LibraryDragTest, ASourceFreedDuringItsDragEndsItQuietly)
{
    Press(1);
    SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MoveTo(*Target, 4));
    ASSERT_EQ(Started, 1);
    delete Source;
    Source = nullptr;
    Application->ProcessMessages();
    // A source that is being destroyed does not report the end of its drag.
    EXPECT_EQ(Ended, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    // The tree it was over learns that it left.
    ASSERT_FALSE(States[Target].empty());
    EXPECT_EQ(States[Target].back(), dsDragLeave);
    EXPECT_FALSE(Target->States().Contains(tsVCLDragging));
    EXPECT_EQ(Target->DropTarget(), nullptr);
}

// The tree a drag is over may end it from its handlers, by freeing the mouse or the dragged tree:
// the drag ends once, and neither tree keeps a drag state or a drop target.
TEST_F(LibraryDragTest, AHandlerThatFreesTheMouseOrTheDraggedTreeEndsTheDragOnce)
{
    const struct {
        bool onDrop;        // in the drop handler, else in the drag-over handler of a move
        bool freeSource;    // frees the dragged tree, else the mouse
        bool dropped;
        // Zero where the dragged tree is freed, as the handler that counts the end belongs to that
        // tree.
        int32_t ended;
    } cases[] = {
        {false, false, false, 1},
        {false, true, false, 0},
        {true, false, true, 1},
        {true, true, true, 0},
    };
    // The recording handlers are kept and called from the replacements below, so States and Drops
    // go on being filled.
    const auto over = Target->OnDragOver;
    const auto drop = Target->OnDragDrop;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onDrop << c.freeSource);
        // The cases that free the source leave it null, and the next case needs a new one.
        if (!Source) MakeSource();
        Started = Ended = 0;
        EndTarget = nullptr;
        States.clear();
        Drops.clear();
        bool acted = false;
        const auto act = [&] {
            // Ending the drag can bring further events into these same handlers. The flag is set
            // before acting, so a nested call returns at once.
            if (std::exchange(acted, true)) return;
            // Source becomes null before the tree is destroyed, so neither a handler running
            // meanwhile nor the code below uses a dying tree.
            if (c.freeSource)
                delete std::exchange(Source, nullptr);
            else
                ReleaseCapture();
        };
        Target->OnDragOver = [&](TBaseVirtualTree* tree, TObject* source, TShiftState shift, TDragState state, POINT pt,
                                 TDropMode mode, int32_t& effect, bool& accept) {
            // The event is recorded first, while the dragged tree still exists.
            over(tree, source, shift, state, pt, mode, effect, accept);
            if (!c.onDrop && state == dsDragMove) act();
        };
        Target->OnDragDrop = [&](TBaseVirtualTree* tree, TObject* source, IDataObject* data, const TFormatArray& formats,
                                 TShiftState shift, POINT pt, int32_t& effect, TDropMode mode) {
            drop(tree, source, data, formats, shift, pt, effect, mode);
            if (c.onDrop) act();
        };

        Press(1);
        // Row 4 brings the enter and row 5 the move on which the handler acts, after which the
        // source may be gone.
        for (int32_t row : {4, 5})
            if (Source) SendMessageA(Source->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MoveTo(*Target, row));
        // Where the mouse was freed during the move, this release reaches a tree that no longer
        // drags, and no drop may follow.
        if (Source) SendMessageA(Source->Handle(), WM_LBUTTONUP, 0, MoveTo(*Target, 5));
        Application->ProcessMessages();

        EXPECT_TRUE(acted);
        EXPECT_EQ(Drops.count(Target), c.dropped ? 1u : 0u);
        EXPECT_EQ(Ended, c.ended);
        // The target is known only if the drop happened and the source lived to report it.
        EXPECT_EQ(EndTarget, c.dropped && c.ended ? Target : nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
        for (TDragTestTree* tree : {Source, Target}) {
            if (!tree) continue;
            EXPECT_FALSE(tree->Dragging());
            EXPECT_FALSE(ContainsAny(tree->States(), {tsVCLDragging, tsVCLDragPending, tsUserDragObject}));
            EXPECT_EQ(tree->DropTarget(), nullptr);
        }
    }
}

} // namespace
