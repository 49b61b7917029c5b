// The tree as a window: creation styles, the messages it answers itself, the worker's state
// message, timers, focus loss, the end of the window, the tree-view queries, and scrolling by bars
// and wheel.
#include "InputTestSupport.h"
#include "VTDragManager.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Gives each test a tree whose window already exists, so that messages can be sent to it at once.
class WindowTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TInputTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
    }

    // Asked from Windows on each call through the current handle, because some settings change the
    // styles in place and others make a new window.
    DWORD Style() { return static_cast<DWORD>(GetWindowLongA(Tree->Handle(), GWL_STYLE)); }
    DWORD ExStyle() { return static_cast<DWORD>(GetWindowLongA(Tree->Handle(), GWL_EXSTYLE)); }

    TInputTree* Tree = nullptr;
};

TEST_F(WindowTest, CreatesItsWindowWithScrollBarsAndSunkenEdge)
{
    EXPECT_TRUE(Style() & WS_CLIPCHILDREN);
    EXPECT_TRUE(Style() & WS_CLIPSIBLINGS);
    // The sunken edge is an extended style; the plain WS_BORDER must stay off, or the window would
    // have two frames.
    EXPECT_TRUE(ExStyle() & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(Style() & WS_BORDER);
    const SIZE border = Tree->GetBorderDimensions();
    // The dimensions are negative, as an amount taken away from the window: an edge 2 pixels wide
    // gives -2.
    EXPECT_EQ(border.cx, -GetSystemMetrics(SM_CXEDGE));
    EXPECT_EQ(border.cy, -GetSystemMetrics(SM_CYEDGE));

    // The option decides which bars may appear. 100 rows do not fit into 200 pixels, so the
    // vertical bar comes once it is allowed, while the horizontal one stays away.
    Tree->ScrollBarOptions().SetScrollBars(ssNone);
    EXPECT_FALSE(Style() & (WS_HSCROLL | WS_VSCROLL));
    Tree->ScrollBarOptions().SetScrollBars(ssVertical);
    Tree->SetRootNodeCount(100);
    EXPECT_TRUE(Style() & WS_VSCROLL);
    EXPECT_FALSE(Style() & WS_HSCROLL);
}

TEST_F(WindowTest, OnARightToLeftSystemBiDiModeAndAlignmentDecideTheMirroredStyles)
{
    // Restores the system setting when the test ends, however it ends, so that later tests do not
    // run as on a right-to-left system.
    struct MirroredLayout {
        MirroredLayout() { SetSysLocaleMiddleEast(true); }
        ~MirroredLayout() { SetSysLocaleMiddleEast(System); }
        // Initialised before the constructor's body runs, although it is declared below it, so it
        // holds the setting from before the change.
        const bool System = SysLocaleMiddleEast();
    } const layout;
    Tree->SetRootNodeCount(100);
    // Where the vertical bar is: the client area starts past it when it is on the left.
    auto barOnTheLeft = [this] {
        RECT window;
        GetWindowRect(Tree->Handle(), &window);
        POINT origin{0, 0};
        ClientToScreen(Tree->Handle(), &origin);
        // With the bar on the left the distance is the edge plus the bar, more than the bar alone;
        // with the bar on the right it is just the edge.
        return origin.x - window.left > GetSystemMetrics(SM_CXVSCROLL);
    };
    // WS_EX_RIGHT is expected in one case, bdRightToLeft with left alignment, which that mode
    // turns round. The reading-only mode leaves the bar on the right.
    struct Case {
        TBiDiMode mode;
        TAlignment alignment;
        DWORD styles;
    } const cases[] = {
        {bdLeftToRight, taLeftJustify, 0},
        {bdRightToLeft, taLeftJustify, WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR | WS_EX_RIGHT},
        {bdRightToLeft, taRightJustify, WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR},
        {bdRightToLeft, taCenter, WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR},
        {bdRightToLeftNoAlign, taLeftJustify, WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR},
        {bdRightToLeftReadingOnly, taLeftJustify, WS_EX_RTLREADING},
    };
    for (const Case& c : cases) {
        // Set before the mode, so that the window made for the new mode already sees this
        // alignment.
        Tree->SetAlignment(c.alignment);
        // A new mode makes the window anew.
        Tree->SetBiDiMode(c.mode);
        // Masks out the other extended styles, such as the sunken edge, which do not depend on the
        // mode.
        const DWORD mirrored = WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR | WS_EX_RIGHT;
        EXPECT_EQ(ExStyle() & mirrored, c.styles) << static_cast<int>(c.mode) << " " << static_cast<int>(c.alignment);
        EXPECT_EQ(barOnTheLeft(), (c.styles & WS_EX_LEFTSCROLLBAR) != 0) << static_cast<int>(c.mode);
        // Three cases in a row use bdRightToLeft. Going back in between makes each of them a real
        // change of mode.
        Tree->SetBiDiMode(bdLeftToRight);
    }
}

TEST_F(WindowTest, AFocusedTreeThatTakesDropsLosesItsWindowCleanlyAndGivesUpTheDropTarget)
{
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toAcceptOLEDrop});
    Tree->SetFocus();
    ASSERT_EQ(GetFocus(), Tree->Handle());
    IDropTarget* target = nullptr;
    // The query adds a reference, which keeps the target alive after the tree is deleted, so that
    // its count can be read then.
    ASSERT_EQ(Tree->GetDragManager()->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
    // Kept apart, because the tree can no longer be asked for its handle once it is deleted.
    const HWND window = Tree->Handle();
    // Losing the focus and WM_NCDESTROY come while the tree is being destroyed: what they read
    // must still be there (the fault trap fails the test otherwise).
    delete Tree;
    // Nothing may reach the deleted tree through the fixture.
    Tree = nullptr;
    EXPECT_FALSE(IsWindow(window));
    // Only this test's reference is left: the system's registration went with the window.
    EXPECT_EQ(target->Release(), 0u);
}

// Taking drops follows its option at once, and a window made again keeps taking them.
TEST_F(WindowTest, TheDropTargetFollowsItsOptionAndOutlivesANewWindow)
{
    TCustomVirtualTreeOptions& options = Tree->TreeOptions();
    options.SetMiscOptions(options.MiscOptions() + TVTMiscOptions{toAcceptOLEDrop});
    IDropTarget* target = nullptr;
    ASSERT_EQ(Tree->GetDragManager()->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
    // Probes by trying to register the target. It reads the handle at each call, so it also works
    // for the window made later.
    const auto registered = [&] {
        // Registering again is refused exactly while a target is registered.
        const HRESULT result = RegisterDragDrop(Tree->Handle(), target);
        // A probe that succeeds has itself registered the target, so it takes that back; otherwise
        // the next probe would report its leftover.
        if (result == S_OK) RevokeDragDrop(Tree->Handle());
        return result == DRAGDROP_E_ALREADYREGISTERED;
    };
    EXPECT_TRUE(registered());
    options.SetMiscOptions(options.MiscOptions() - TVTMiscOptions{toAcceptOLEDrop});
    EXPECT_FALSE(registered());
    options.SetMiscOptions(options.MiscOptions() + TVTMiscOptions{toAcceptOLEDrop});
    EXPECT_TRUE(registered());

    // A class style belongs to the window class, so this option needs a new window. Drop
    // registration is tied to a window handle and has to be made again for the new one.
    options.SetMiscOptions(options.MiscOptions() + TVTMiscOptions{toFullRepaintOnResize});
    EXPECT_TRUE(GetClassLongA(Tree->Handle(), GCL_STYLE) & CS_VREDRAW) << "a new window for the new class style";
    EXPECT_TRUE(registered());
    // Gives back the reference taken by QueryInterface.
    target->Release();
}

// Writing the top or bottom node opens its ancestors and scrolls it to that edge, as far as the
// rows reach.
TEST_F(WindowTest, TheTopAndBottomNodeAreScrolledToTheirEdge)
{
    Tree->SetRootNodeCount(40);
    // The third top-level node. It stays collapsed here, so that writing its child as top node has
    // to open it.
    PVirtualNode parent = Tree->GetFirstNode()->NextSibling->NextSibling;
    Tree->SetChildCount(parent, 5);
    PVirtualNode child = parent->FirstChild->NextSibling;
    const int32_t height = Tree->ClientHeight();

    Tree->SetTopNode(child);
    EXPECT_TRUE(parent->States.Contains(vsExpanded));
    EXPECT_EQ(Tree->GetDisplayRect(child, NoColumn, false).top, 0);
    EXPECT_EQ(Tree->TopNode(), child);

    PVirtualNode twenty = Tree->GetFirstNode();
    // Steps over siblings, so the five children opened above are not counted: this is the
    // top-level node with index 20.
    for (int i = 0; i < 20; ++i) twenty = twenty->NextSibling;
    Tree->SetBottomNode(twenty);
    // The row's lower edge meets the client height exactly, so the row is shown whole.
    EXPECT_EQ(Tree->GetDisplayRect(twenty, NoColumn, false).bottom, height);
    EXPECT_EQ(Tree->BottomNode(), twenty);

    // The last row cannot come to the top: the view stops where the rows end.
    Tree->SetTopNode(Tree->GetLastNode());
    EXPECT_EQ(Tree->GetDisplayRect(Tree->GetLastNode(), NoColumn, false).bottom, height);
}

// A control that hosts an OLE object in place.
class TOleSite : public TWinControl, public IOleClientSite {
public:
    using TWinControl::TWinControl;
    // Hands out no interface and clears the result, as COM asks of a refused query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // No counting: the form owns the control and ends its life, so a Release must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
};

TEST_F(WindowTest, FocusLostToAnObjectEmbeddedInPlaceLeavesTheFormWithoutActiveControl)
{
    auto* site = new TOleSite(Form);
    auto* plain = new TWinControl(Form);
    // Both stand to the right of the tree, which is 300 wide, so that a point over one of them is
    // not over the tree.
    for (auto [control, left] : {std::pair<TWinControl*, int32_t>{site, 310}, {plain, 350}}) {
        control->SetParent(Form);
        control->SetBounds(left, 0, 30, 30);
        control->SetTabStop(true);
        control->HandleNeeded();
    }
    // The plain control comes first as the counter-example: the same steps must leave the active
    // control alone when the control is no OLE site.
    for (TWinControl* control : {static_cast<TWinControl*>(plain), static_cast<TWinControl*>(site)}) {
        Tree->SetFocus();
        Form->SetActiveControl(Tree);
        Application->ProcessMessages();   // the move to the tree told: the next message is the one below
        // The focus moves on while the last message came with the mouse over the control.
        const POINT over = control->ClientToScreen(POINT{15, 15});
        SetCursorPos(over.x, over.y);
        // Posted after the cursor has moved, because a message carries the cursor position from
        // the time it was posted.
        PostMessageA(Form->Handle(), WM_NULL, 0, 0);
        MSG msg;
        // Taking the message from the queue makes its position the one that GetMessagePos reports
        // during the focus change below.
        ASSERT_TRUE(PeekMessageA(&msg, Form->Handle(), WM_NULL, WM_NULL, PM_REMOVE));
        ::SetFocus(control->Handle());
        ASSERT_EQ(GetFocus(), control->Handle());
        // For the site the form gives up its active control; for the plain control it keeps the
        // tree, although the Windows focus has left it.
        EXPECT_EQ(Form->ActiveControl(), control == site ? nullptr : Tree);
    }
}

TEST_F(WindowTest, AnswersDialogCodesAndNeverErasesItsBackground)
{
    EXPECT_EQ(SendMessageA(Tree->Handle(), WM_GETDLGCODE, 0, 0), 0x81);
    Tree->SetWantTabs(true);
    // Wanting tabs adds the bit 0x02 to the answer: 0x81 becomes 0x83.
    EXPECT_EQ(SendMessageA(Tree->Handle(), WM_GETDLGCODE, 0, 0), 0x83);
    HDC dc = GetDC(Tree->Handle());
    // A nonzero answer tells Windows that the background is dealt with, so it is not erased before
    // painting, which would flicker.
    EXPECT_EQ(SendMessageA(Tree->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(Tree->Handle(), dc);
    EXPECT_EQ(SendMessageA(Tree->Handle(), CM_BASE + 2000, 0, 0), 1);
}

TEST_F(WindowTest, TheHeaderLivesAboveTheClientArea)
{
    const int32_t before = Tree->ClientHeight();
    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
    // The header is cut out of the client area: the rows lose exactly its height, and client
    // coordinates start below it.
    EXPECT_EQ(Tree->ClientHeight(), before - Tree->Header().Height());
    const RECT header = Tree->HeaderRect();
    EXPECT_EQ(header.bottom - header.top, Tree->Header().Height());

    // A negative client y lies above the client area, here in the middle of the header.
    // WM_NCHITTEST expects screen coordinates, hence the conversion.
    const POINT inHeader = Tree->ClientToScreen(POINT{20, -Tree->Header().Height() / 2});
    // The header answers as part of the frame, so mouse input over it arrives as non-client
    // messages.
    EXPECT_EQ(SendMessageA(Tree->Handle(), WM_NCHITTEST, 0, PointParam(inHeader.x, inHeader.y)), HTBORDER);
    const POINT inClient = Tree->ClientToScreen(POINT{20, 20});
    EXPECT_EQ(SendMessageA(Tree->Handle(), WM_NCHITTEST, 0, PointParam(inClient.x, inClient.y)), HTCLIENT);

    Tree->Header().SetOptions(Tree->Header().Options() - TVTHeaderOptions{hoVisible});
    EXPECT_EQ(Tree->ClientHeight(), before);
    // A hidden header has an empty rectangle, not the one it had while shown.
    EXPECT_EQ(Tree->HeaderRect().bottom, Tree->HeaderRect().top);
}

TEST_F(WindowTest, TheStateMessageEntersAndLeavesOnlyTheCacheStates)
{
    // wParam carries the states to enter and lParam those to leave. The extra bit 0x100 belongs to
    // neither cache state and must not disturb them.
    SendMessageA(Tree->Handle(), WM_CHANGESTATE, CacheValidationNeeded | CacheStopValidation | 0x100, 0);
    EXPECT_TRUE(Tree->States().Contains(tsValidationNeeded));
    EXPECT_TRUE(Tree->States().Contains(tsStopValidation));
    SendMessageA(Tree->Handle(), WM_CHANGESTATE, 0, CacheValidationNeeded | CacheStopValidation);
    EXPECT_FALSE(Tree->States().Contains(tsValidationNeeded));
    EXPECT_FALSE(Tree->States().Contains(tsStopValidation));
}

TEST_F(WindowTest, TheWorkerChangesScrollStateOnlyThroughTheWindowThread)
{
    const DWORD windowThread = GetCurrentThreadId();
    // Collects the thread of each callback. The checks come afterwards, when the cache is ready.
    std::vector<DWORD> threads;
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toVariableNodeHeight});
    Tree->OnShowScrollbar = [&](TBaseVirtualTree*, int32_t, bool) { threads.push_back(GetCurrentThreadId()); };
    Tree->OnScroll = [&](TBaseVirtualTree*, int32_t, int32_t) { threads.push_back(GetCurrentThreadId()); };
    Tree->SetRootNodeCount(5000);
    // Runs this thread's messages while the worker builds the cache, so that changes the worker
    // passes on to the window can arrive.
    ASSERT_TRUE(PumpUntil([&] { return CacheReady(*Tree); }));
    // Without any callback the loop below would pass without having checked anything.
    ASSERT_FALSE(threads.empty());
    for (DWORD thread : threads) EXPECT_EQ(thread, windowThread);
    // The tree outlives this list, and its teardown scrolls.
    Tree->OnShowScrollbar = nullptr;
    Tree->OnScroll = nullptr;
}

TEST_F(WindowTest, TimersEndTheSearchAndFocusLossEndsEveryInteraction)
{
    Tree->SetIncrementalSearch(isAll);
    Tree->SetRootNodeCount(3);
    // The string tree compares case-sensitively with its texts, "Node".
    TypeChar(*Tree, 'N');
    EXPECT_TRUE(Tree->States().Contains(tsIncrementalSearching));
    EXPECT_EQ(Tree->SearchBuffer(), L"N");
    // Sends the timer's message directly, so the test does not have to wait for the search
    // timeout.
    SendMessageA(Tree->Handle(), WM_TIMER, SearchTimer, 0);
    EXPECT_FALSE(Tree->States().Contains(tsIncrementalSearching));
    EXPECT_TRUE(Tree->SearchBuffer().empty());

    TypeChar(*Tree, 'N');
    // Sets the states by hand instead of playing each interaction, then checks that the one
    // message clears them together with the search.
    Tree->DoStateChange({tsLeftButtonDown, tsScrollPending, tsEditPending});
    SendMessageA(Tree->Handle(), WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(Tree->SearchBuffer().empty());
    for (TVirtualTreeState state : {tsIncrementalSearching, tsLeftButtonDown, tsScrollPending, tsEditPending})
        EXPECT_FALSE(Tree->States().Contains(state));
}

TEST_F(WindowTest, CancelModeDropsPendingWork)
{
    // Four kinds of pending work are set at once, without the mouse input that normally leads to
    // them.
    Tree->DoStateChange({tsClearPending, tsDrawSelPending, tsOLEDragPending, tsEditPending});
    SendMessageA(Tree->Handle(), WM_CANCELMODE, 0, 0);
    for (TVirtualTreeState state : {tsClearPending, tsDrawSelPending, tsOLEDragPending, tsEditPending})
        EXPECT_FALSE(Tree->States().Contains(state));
}

// --- Tree-view queries ---------------------------------------------------------------------------------

class TreeViewQueryTest : public WindowTest {
protected:
    // Leaves four rows: First, its two children and the second top-level node. First is expanded
    // here, which the state and visibility queries rely on.
    void SetUp() override
    {
        WindowTest::SetUp();
        Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = L"Hello";
        };
        Tree->SetRootNodeCount(2);
        First = Tree->GetFirstNode();
        Tree->SetChildCount(First, 2);
        Tree->ToggleNode(First);
    }

    // The structure goes both ways: the mask says what is asked, and the answers are written into
    // the same item.
    LRESULT GetItem(TVITEMA& item) { return SendMessageA(Tree->Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)); }
    PVirtualNode Next(WPARAM relation, PVirtualNode node)
    {
        // An item handle is the node's address itself, so it can be cast back without a lookup.
        return reinterpret_cast<PVirtualNode>(
            SendMessageA(Tree->Handle(), TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(node)));
    }

    PVirtualNode First = nullptr;
};

TEST_F(TreeViewQueryTest, AnItemWithoutHandleIsNotAnswered)
{
    TVITEMA item{};
    // TVIF_HANDLE is missing, so hItem does not count although it is filled in.
    item.mask = TVIF_CHILDREN;
    item.hItem = reinterpret_cast<HTREEITEM>(First);
    // A marker value: finding it unchanged shows that the item was not written to.
    item.cChildren = 77;
    EXPECT_EQ(GetItem(item), 0);
    EXPECT_EQ(item.cChildren, 77);
}

TEST_F(TreeViewQueryTest, AnItemTellsChildrenStateAndText)
{
    Tree->SetFocusedNode(First);
    Tree->SetSelected(First, true);
    char buffer[16];
    // Filled with other characters, so that a missing terminator would show in the string
    // comparison.
    std::memset(buffer, 'x', sizeof(buffer));
    TVITEMA item{};
    item.mask = TVIF_HANDLE | TVIF_CHILDREN | TVIF_STATE | TVIF_TEXT | TVIF_IMAGE;
    item.hItem = reinterpret_cast<HTREEITEM>(First);
    item.pszText = buffer;
    item.cchTextMax = sizeof(buffer);
    EXPECT_EQ(GetItem(item), 1);
    EXPECT_EQ(item.cChildren, 2);
    EXPECT_EQ(item.stateMask, 0xFF2Fu);
    // TVIS_EXPANDED comes from the toggle in SetUp, the selection from the call above.
    EXPECT_EQ(item.state, 1u | TVIS_SELECTED | TVIS_EXPANDED);
    // No image is -1, since 0 would name the first image of a list.
    EXPECT_EQ(item.iImage, -1);
    EXPECT_STREQ(buffer, "Hello");
}

TEST_F(TreeViewQueryTest, TheTextOfANewNodeIsAskedOnlyOnceTheNodeIsInitialised)
{
    // The nodes from SetUp have no room for a number, so they go before the data size changes.
    // First points to a deleted node from here on.
    Tree->Clear();
    Tree->SetNodeDataSize(sizeof(int32_t));
    // Writes the number that the text handler reads, so the right text can only come after this
    // handler has run for the node.
    Tree->OnInitNode = [](TBaseVirtualTree* sender, PVirtualNode, PVirtualNode node, TVirtualNodeInitStates&) {
        *sender->GetNodeData<int32_t>(node) = 42 + static_cast<int32_t>(node->Index);
    };
    Tree->OnGetText = [](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
        text = std::to_wstring(*sender->GetNodeData<int32_t>(node));
    };
    // The last node lies far below the rows in view, which the tree measures.
    Tree->SetRootNodeCount(200);
    PVirtualNode last = Tree->Root()->LastChild;
    // The premise of the test: were the node already initialised, the query would prove nothing
    // about the order.
    ASSERT_FALSE(last->States.Contains(vsInitialized));
    char buffer[16] = {};
    TVITEMA item{};
    item.mask = TVIF_HANDLE | TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(last);
    item.pszText = buffer;
    item.cchTextMax = sizeof(buffer);
    EXPECT_EQ(GetItem(item), 1);
    // The last of 200 nodes has index 199, so its number is 42 + 199 = 241.
    EXPECT_STREQ(buffer, "241");
}

TEST_F(TreeViewQueryTest, TextGoesOnlyIntoABufferWithRoom)
{
    struct Case {
        bool nullBuffer;
        int size;
        const char* expected;
    };
    // The size includes the terminator: 4 leaves room for "Hel", 1 for an empty string. With 0 or
    // -5 the buffer must stay as it was.
    for (const Case& c : {Case{true, 16, nullptr}, Case{false, 0, "xxxx"}, Case{false, -5, "xxxx"},
                          Case{false, 1, ""}, Case{false, 4, "Hel"}}) {
        char buffer[5] = "xxxx";
        TVITEMA item{};
        item.mask = TVIF_HANDLE | TVIF_TEXT;
        item.hItem = reinterpret_cast<HTREEITEM>(First);
        item.pszText = c.nullBuffer ? nullptr : buffer;
        item.cchTextMax = c.size;
        // The query succeeds in each case, even with a null buffer; only the text is left out.
        EXPECT_EQ(GetItem(item), 1);
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        }
    }
}

TEST_F(TreeViewQueryTest, RelationsFollowTheTree)
{
    PVirtualNode child = First->FirstChild;
    PVirtualNode second = First->NextSibling;
    // TVGN_ROOT means the first top-level node, not the tree's internal root node.
    EXPECT_EQ(Next(TVGN_ROOT, nullptr), First);
    EXPECT_EQ(Next(TVGN_NEXT, First), second);
    EXPECT_EQ(Next(TVGN_PREVIOUS, second), First);
    // A top-level node's Parent link leads to the internal root, which must not be handed out, so
    // the answer is null.
    EXPECT_EQ(Next(TVGN_PARENT, First), nullptr);
    EXPECT_EQ(Next(TVGN_PARENT, child), First);
    EXPECT_EQ(Next(TVGN_CHILD, First), child);
    // The first child is the next row because First is expanded; going back from that child leads
    // to its parent.
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, First), child);
    EXPECT_EQ(Next(TVGN_PREVIOUSVISIBLE, child), First);
    EXPECT_EQ(Next(TVGN_LASTVISIBLE, nullptr), second);
    EXPECT_EQ(Next(TVGN_CHILD, nullptr), nullptr);
    // Nothing has been focused yet, so there is no caret item.
    EXPECT_EQ(Next(TVGN_CARET, nullptr), nullptr);
    Tree->SetFocusedNode(second);
    EXPECT_EQ(Next(TVGN_CARET, nullptr), second);

    RECT r{};
    // This message takes the item handle in the first bytes of the rectangle and overwrites them
    // with its answer, so the pointer is copied in beforehand.
    std::memcpy(&r, &child, sizeof(child));
    EXPECT_EQ(SendMessageA(Tree->Handle(), TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r)), 1);
    // The child is the second row, so its top is one default row height down.
    EXPECT_EQ(r.top, static_cast<LONG>(Tree->DefaultNodeHeight()));
}

// --- Scrolling -------------------------------------------------------------------------------------------

class ScrollTest : public HexGridFixture {
protected:
    // The request fills the low word and leaves the high word, the thumb position, at 0.
    void VScroll(WORD request) { SendMessageA(Grid->Handle(), WM_VSCROLL, request, 0); }
    void HScroll(WORD request) { SendMessageA(Grid->Handle(), WM_HSCROLL, request, 0); }
    void Wheel(int16_t delta, WORD keys = 0)
    {
        const POINT p = Grid->ClientToScreen(POINT{50, 50});
        // The signed delta travels as 16 bits in the high word: -120 becomes 0xFF88. Wheel
        // messages carry screen coordinates.
        SendMessageA(Grid->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)), PointParam(p.x, p.y));
    }
    // Offsets are zero or negative. With a client height of 200 and a range of 2000, the end of
    // the content is at 200 - 2000 = -1800.
    int32_t LastOffsetY() { return Grid->ClientHeight() - Grid->RangeY(); }
};

TEST_F(ScrollTest, TheVerticalBarReflectsTheRange)
{
    EXPECT_EQ(Grid->RangeY(), static_cast<int32_t>(Rows * Grid->DefaultNodeHeight()));
    const SCROLLINFO v = ScrollInfo(*Grid, SB_VERT);
    EXPECT_EQ(v.nMin, 0);
    EXPECT_EQ(v.nMax, Grid->RangeY());
    // A bar's last position is nMax - nPage + 1. With a range of 1000 and a client height of 200
    // the page is 201, so the thumb stops at 800, exactly where the content ends.
    EXPECT_EQ(v.nPage, static_cast<UINT>(Grid->ClientHeight() + 1));
    EXPECT_EQ(v.nPos, 0);
    const SCROLLINFO h = ScrollInfo(*Grid, SB_HORZ);
    EXPECT_EQ(h.nMax, Grid->Header().Columns().TotalWidth());
}

TEST_F(ScrollTest, BarRequestsMoveTheOffsetsWithinTheContent)
{
    struct Step {
        WORD request;
        int32_t expected;   // INT32_MIN: the last position
    };
    const int32_t page = Grid->ClientHeight();
    // The steps build on each other: after a line and a page down, a line up leaves one page,
    // which the page up takes back to 0. The repeated page up and the line down at the bottom must
    // change nothing.
    for (const Step& s : {Step{SB_LINEDOWN, -20}, Step{SB_PAGEDOWN, -20 - page}, Step{SB_LINEUP, -page},
                          Step{SB_PAGEUP, 0}, Step{SB_PAGEUP, 0}, Step{SB_BOTTOM, INT32_MIN},
                          Step{SB_LINEDOWN, INT32_MIN}, Step{SB_TOP, 0}}) {
        VScroll(s.request);
        EXPECT_EQ(Grid->OffsetY(), s.expected == INT32_MIN ? LastOffsetY() : s.expected) << "request " << s.request;
        // The bar counts upwards from 0 while the offset goes down from 0, so one is the negative
        // of the other.
        EXPECT_EQ(ScrollInfo(*Grid, SB_VERT).nPos, -Grid->OffsetY());
    }
    HScroll(SB_LINERIGHT);
    EXPECT_EQ(Grid->OffsetX(), -20);
    HScroll(SB_RIGHT);
    EXPECT_EQ(Grid->OffsetX(), Grid->ClientWidth() - Grid->RangeX());
    HScroll(SB_LEFT);
    EXPECT_EQ(Grid->OffsetX(), 0);
}

TEST_F(ScrollTest, RequestsAtTheEndCostNothing)
{
    int32_t scrolls = 0;
    Grid->OnScroll = [&](TBaseVirtualTree*, int32_t, int32_t) { ++scrolls; };
    VScroll(SB_BOTTOM);
    VScroll(SB_BOTTOM);
    VScroll(SB_LINEDOWN);
    // The first request moves the view; the other two find it at the end already and must not
    // raise the event.
    EXPECT_EQ(scrolls, 1);
}

TEST_F(ScrollTest, TheThumbScrollsLiveAndTheBarsFollowAtTheEnd)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    // More than the 16 bits of a scroll message can hold, and VScroll sends 0 there, so the offset
    // expected below can only have been read from the bar.
    info.nPos = 100000;
    SetScrollInfo(Grid->Handle(), SB_VERT, &info, FALSE);
    VScroll(SB_THUMBTRACK);
    EXPECT_TRUE(Grid->States().Contains(tsThumbTracking));
    EXPECT_EQ(Grid->OffsetY(), -100000);
    // Sent when the thumb is released; it ends the tracking state, and the bar must then agree
    // with the offset.
    VScroll(SB_ENDSCROLL);
    EXPECT_FALSE(Grid->States().Contains(tsThumbTracking));
    EXPECT_EQ(ScrollInfo(*Grid, SB_VERT).nPos, 100000);
}

TEST_F(ScrollTest, TheWheelScrollsLinesPagesOrSideways)
{
    // The number of lines is a user setting, so the expected values are computed from it; 3 stands
    // in if it cannot be read.
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    Wheel(-120);
    EXPECT_EQ(Grid->OffsetY(), -static_cast<int32_t>(lines * Grid->DefaultNodeHeight()));
    Wheel(120);
    EXPECT_EQ(Grid->OffsetY(), 0);
    Wheel(-120, MK_CONTROL);
    EXPECT_EQ(Grid->OffsetY(), -Grid->ClientHeight());
    // Half a notch, so half the distance: with 3 lines and a scroll width of 20 that is 20 * 3 / 2
    // = 30. Multiplying before dividing keeps the odd line's half.
    Wheel(-60, MK_SHIFT);
    EXPECT_EQ(Grid->OffsetX(), -(Grid->Header().Columns().GetScrollWidth() * static_cast<int32_t>(lines) / 2));
}

TEST_F(ScrollTest, ScrollingMovesThePixelsOnScreen)
{
    // Clears all painting that is still due, so that the update region read below comes from the
    // scroll alone.
    Application->ProcessMessages();
    ValidateRect(Grid->Handle(), nullptr);
    VScroll(SB_LINEDOWN);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(Grid->Handle(), &update, FALSE));
    // Only the strip that came into view needs painting.
    EXPECT_EQ(update.top, Grid->ClientHeight() - 20);
    EXPECT_EQ(update.bottom, Grid->ClientHeight());
}

} // namespace

namespace {

// --- Small protected operations -----------------------------------------------------------------------------

TEST_F(WindowTest, AnimationsRunTheirStepsAndEndWithAClosingCall)
{
    struct Case {
        uint32_t steps, duration;
        int32_t firstStepSize;
    };
    // 100 steps fit into 200 ms one by one; 400 steps have to go two at a time, 400 / 200.
    for (const Case& c : {Case{100, 200, 1}, Case{400, 200, 2}}) {
        std::vector<std::pair<int32_t, int32_t>> calls;
        Tree->Animate(c.steps, c.duration, [&](int32_t step, int32_t size, void*) {
            // Recorded before the nested call is tried, so each outer call is on the list in
            // order.
            calls.emplace_back(step, size);
            // A second animation while one runs does nothing.
            Tree->Animate(10, 10, [&](int32_t, int32_t, void*) {
                ADD_FAILURE() << "nested animation";
                return false;
            }, nullptr);
            return true;
        }, nullptr);
        // One step and the closing call at the least. How many steps come between depends on the
        // machine's speed, so the exact count is not checked.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front(), std::make_pair(0, c.firstStepSize));
        // Step and size both 0 mark the closing call, in which a callback can clean up.
        EXPECT_EQ(calls.back(), std::make_pair(0, 0));
        EXPECT_FALSE(Tree->States().Contains(tsInAnimation));
    }
    int32_t count = 0;
    Tree->Animate(50, 100, [&](int32_t, int32_t, void*) { return ++count < 3; }, nullptr);
    EXPECT_EQ(count, 4);   // three steps, the third refusing, then the closing call
    // A duration of 0 runs nothing, not even the closing call, so the count stays at 4.
    Tree->Animate(50, 0, [&](int32_t, int32_t, void*) { return ++count, true; }, nullptr);
    EXPECT_EQ(count, 4);
}

TEST_F(WindowTest, TheRightExtentCoversTheWidestRowInView)
{
    Tree->SetRootNodeCount(3);
    const auto indent = static_cast<int32_t>(Tree->Indent());
    // A top-level row is indented once, and its content and the margin follow.
    EXPECT_EQ(Tree->GetMaxRightExtent(), indent + Tree->ContentWidth + Tree->Margin());
    PVirtualNode first = Tree->GetFirstNode();
    Tree->SetChildCount(first, 1);
    Tree->ToggleNode(first);
    // The child is one level deeper and now the widest row, so it adds a second indent.
    EXPECT_EQ(Tree->GetMaxRightExtent(), 2 * indent + Tree->ContentWidth + Tree->Margin());
    Tree->Clear();
    // Without rows only the margin is left.
    EXPECT_EQ(Tree->GetMaxRightExtent(), Tree->Margin());
}

// --- Automatic scrolling -----------------------------------------------------------------------------------------

class AutoScrollTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Multi-selection is what allows a rubber band to be drawn at all.
        Tree->TreeOptions().SetSelectionOptions({toMultiSelect});
        Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() + TVTAutoOptions{toAutoScroll});
        // No waiting time, so the first timer message may already scroll.
        Tree->SetAutoScrollDelay(0);
        Tree->SetRootNodeCount(200);
    }

    // A rubber band from beside the first row's text down to below the client area.
    void DragBandBelowTheBottom(int32_t below)
    {
        SendMessageA(Tree->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(150, 5));
        const POINT p{150, Tree->ClientHeight() + below};
        const POINT screen = Tree->ClientToScreen(p);
        // The real cursor is moved too, since a timer message carries no mouse position and the
        // scroll distance follows the cursor.
        SetCursorPos(screen.x, screen.y);
        // The first move starts the band, the next one near the edge arms the scrolling.
        SendMessageA(Tree->Handle(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(p.x, Tree->ClientHeight() - 4));
        SendMessageA(Tree->Handle(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(p.x, Tree->ClientHeight() - 3));
    }
    // Stands for one run of the scroll timer, sent directly so that the number of scroll steps is
    // under the test's control.
    void Tick() { SendMessageA(Tree->Handle(), WM_TIMER, ScrollTimer, 0); }
};

TEST_F(AutoScrollTest, ABandBelowTheBottomScrollsFasterTheFurtherTheMouseIs)
{
    DragBandBelowTheBottom(1);
    ASSERT_TRUE(Tree->States().Contains(tsDrawSelecting));
    ASSERT_TRUE(Tree->States().Contains(tsScrollPending));
    Tick();
    EXPECT_TRUE(Tree->States().Contains(tsScrolling));
    // The offset was 0 before, so its negative is the distance of the first step.
    const int32_t firstStep = -Tree->OffsetY();
    EXPECT_GT(firstStep, 0);
    const POINT further = Tree->ClientToScreen(POINT{150, Tree->ClientHeight() + 5});
    // Moves the cursor without a mouse message: the next tick must notice the new distance by
    // itself.
    SetCursorPos(further.x, further.y);
    Tick();
    // Subtracting the first step leaves the second one alone, which must be the longer of the two.
    EXPECT_GT(-Tree->OffsetY() - firstStep, firstStep);
    // The band grows with the scrolling but must not reach past the content.
    EXPECT_LE(Tree->NewSelRect().bottom, Tree->RangeY());
    // Releasing the button ends the band and with it the scrolling.
    SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, PointParam(150, Tree->ClientHeight() + 5));
    EXPECT_FALSE(Tree->States().Contains(tsScrolling));
}

TEST_F(AutoScrollTest, WithoutTheOptionTheBandDoesNotScroll)
{
    Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() - TVTAutoOptions{toAutoScroll});
    // The mouse goes far below the edge, so that a missing scroll is due to the option and not to
    // the position.
    DragBandBelowTheBottom(20);
    EXPECT_TRUE(Tree->States().Contains(tsDrawSelecting));
    EXPECT_FALSE(Tree->CanAutoScroll());
    EXPECT_FALSE(Tree->States().Contains(tsScrollPending));
    SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, PointParam(150, 20));
}

TEST_F(AutoScrollTest, ScrollingStopsAtTheEndOfTheContent)
{
    SendMessageA(Tree->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    // One line back from the end leaves a short way to scroll, so the end comes within a few
    // ticks.
    SendMessageA(Tree->Handle(), WM_VSCROLL, SB_LINEUP, 0);
    DragBandBelowTheBottom(30);
    // Stops as soon as no scrolling is pending or running. The limit of five makes endless
    // scrolling fail the check below instead of hanging the test.
    for (int32_t i = 0; i < 5 && ContainsAny(Tree->States(), {tsScrollPending, tsScrolling}); ++i)
        Tick();
    // Exactly at the end: the last row touches the lower edge with no empty space below it.
    EXPECT_EQ(Tree->OffsetY(), Tree->ClientHeight() - Tree->RangeY());
    EXPECT_FALSE(Tree->States().Contains(tsScrolling));
    SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, PointParam(150, 20));
}

} // namespace
