// The position cache and the worker thread that builds it, exercised for real: trees with
// windows, a running message pump, rebuilds stopped half-way and trees destroyed while the
// worker is on them.
#include "TreeTestSupport.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// A tree whose rebuild, once started, holds on until the window thread asks it to stop or the
// test lets it go; so a test can act while the worker is inside the tree.
class THeldTree : public TTestTree {
public:
    using TTestTree::TTestTree;

    bool DoValidateCache() override
    {
        Started.store(true);
        const DWORD end = GetTickCount() + 30000;   // guards against a hang only
        while (!States().Contains(tsStopValidation) && !Released.load() && GetTickCount() < end) Sleep(1);
        if (States().Contains(tsStopValidation)) ++Interrupted;
        const bool result = TTestTree::DoValidateCache();
        if (OnRebuilt) OnRebuilt(this);
        return result;
    }

    std::atomic<bool> Started{false};
    std::atomic<bool> Released{false};
    std::atomic<int> Interrupted{0};
    std::function<void(THeldTree*)> OnRebuilt;
};

uint32_t CacheLength(uint32_t rows) { return (rows + CacheThreshold - 1) / CacheThreshold; }

class WorkerTest : public FormFixture {
protected:
    template <class T = TTestTree>
    T* NewTree(uint32_t rows)
    {
        auto* tree = new T(Form);
        tree->SetParent(Form);
        tree->SetBounds(0, 0, 300, 200);
        tree->HandleNeeded();
        tree->SetRootNodeCount(rows);
        return tree;
    }
};

TEST_F(WorkerTest, SmallTreesKeepNoCache)
{
    TTestTree* tree = NewTree(2000);
    Application->ProcessMessages();
    EXPECT_TRUE(tree->PositionCache().empty());
    EXPECT_FALSE(CacheReady(*tree));
    EXPECT_FALSE(tree->DoValidateCache());
    int32_t top = 0;
    EXPECT_EQ(tree->GetNodeAt(0, 1999 * 18, false, top), tree->Root()->LastChild);
}

TEST_F(WorkerTest, CacheEntriesEvery2000Rows)
{
    TTestTree* tree = NewTree(4500);
    ASSERT_TRUE(PumpUntil([&] { return CacheReady(*tree); }));
    const TCache& cache = tree->PositionCache();
    ASSERT_EQ(cache.size(), 3u);   // rows 0, 2000 and 4000, no closing entry
    EXPECT_EQ(cache[1].Node->Index, 2000u);
    EXPECT_EQ(cache[2].AbsoluteTop, 4000u * 18);
    EXPECT_CONSISTENT(*tree);
    uint32_t top = 1;
    EXPECT_EQ(tree->FindInPositionCache(tree->Root()->LastChild, top), cache[2].Node);
    EXPECT_EQ(top, cache[2].AbsoluteTop);
    EXPECT_EQ(tree->FindInPositionCache(uint32_t{3999 * 18 + 17}, top), cache[1].Node);
    EXPECT_EQ(top, 2000u * 18);
}

// The largest hex view: 262,145 rows. Any row is found from the nearest entry below it: a lookup
// steps over at most one entry's 2000 rows, which the initialisations it causes show.
TEST_F(WorkerTest, FindsAnyOf262145RowsThroughTheCache)
{
    constexpr uint32_t rows = 262145;
    TTestTree* tree = NewTree(rows);
    const DWORD mainThread = GetCurrentThreadId();
    std::atomic<int> inits{0};
    bool offThread = false;
    tree->OnInitNode = [&](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TVirtualNodeInitStates&) {
        ++inits;
        offThread |= GetCurrentThreadId() != mainThread;
    };
    tree->OnStateChange = [&](TBaseVirtualTree*, TVirtualTreeStates, TVirtualTreeStates) {
        offThread |= GetCurrentThreadId() != mainThread;
    };
    tree->OnShowScrollbar = [&](TBaseVirtualTree*, int32_t, bool) { offThread |= GetCurrentThreadId() != mainThread; };
    // Measuring on: every row a lookup passes is initialised and counted.
    tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() + TVTMiscOptions{toVariableNodeHeight});
    tree->InvalidateCache();
    tree->ValidateCache();
    ASSERT_TRUE(PumpUntil([&] { return CacheReady(*tree); }));
    EXPECT_EQ(tree->PositionCache().size(), CacheLength(rows));
    EXPECT_CONSISTENT(*tree);

    const uint32_t positions[] = {0, 17, 18, 1999 * 18, 2000 * 18 - 1, 2000 * 18, 131071 * 18 + 5, 262000 * 18,
                                  262143 * 18 + 17, 262144 * 18, 262144 * 18 + 17};
    for (uint32_t y : positions) {
        inits = 0;
        int32_t nodeTop = -1;
        PVirtualNode node = tree->GetNodeAt(0, static_cast<int32_t>(y), false, nodeTop);
        ASSERT_NE(node, nullptr) << y;
        EXPECT_EQ(node->Index, y / 18) << y;
        EXPECT_EQ(nodeTop, static_cast<int32_t>(y / 18 * 18));
        EXPECT_LE(inits.load(), static_cast<int>(CacheThreshold)) << y;
    }
    int32_t untouched = 7;
    EXPECT_EQ(tree->GetNodeAt(0, rows * 18, false, untouched), nullptr);
    EXPECT_EQ(untouched, 7);

    inits = 0;
    PVirtualNode last = tree->Root()->LastChild;
    const RECT r = tree->GetDisplayRect(last, NoColumn, false);
    EXPECT_EQ(r.top, static_cast<LONG>((rows - 1) * 18));
    EXPECT_LE(inits.load(), static_cast<int>(CacheThreshold));
    // Its teardown fires events too: the tree goes while the handlers' counters still live.
    delete tree;
    EXPECT_FALSE(offThread) << "an event fired on the worker thread";
}

// Every change of structure or heights stops a running rebuild first and waits for the worker
// to let go; the cache built afterwards fits the changed tree.
TEST_F(WorkerTest, ChangesStopARunningRebuild)
{
    auto* tree = NewTree<THeldTree>(6000);
    tree->TreeOptions().SetSelectionOptions({toMultiSelect});
    struct {
        const char* what;
        std::function<void(THeldTree&)> change;
    } const changes[] = {
        {"hide a row", [](THeldTree& t) { t.SetNodeVisible(t.Root()->FirstChild, false); }},
        {"add a child", [](THeldTree& t) { t.AddChild(t.Root()->LastChild); }},
        {"expand", [](THeldTree& t) { t.ToggleNode(t.Root()->LastChild); }},
        {"delete a row", [](THeldTree& t) { t.DeleteNode(t.Root()->FirstChild->NextSibling); }},
        {"change a height", [](THeldTree& t) { t.SetNodeHeight(t.Root()->FirstChild->NextSibling, 40); }},
        {"move a row", [](THeldTree& t) { t.MoveTo(t.Root()->LastChild, nullptr, amAddChildFirst, false); }},
        {"more children", [](THeldTree& t) { t.SetChildCount(t.Root()->FirstChild, 3000); }},
        {"expand those", [](THeldTree& t) { t.ToggleNode(t.Root()->FirstChild); }},
        {"children above", [](THeldTree& t) {
             t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + TVTPaintOptions{toChildrenAbove});
         }},
        {"fewer rows", [](THeldTree& t) { t.SetRootNodeCount(5000); }},
        {"select, then delete in a bracket", [](THeldTree& t) {
             t.SetSelected(t.Root()->LastChild, true);
             t.BeginUpdate();
             t.DeleteNode(t.Root()->LastChild);
             t.EndUpdate();
         }},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(PumpUntil([&] { return tree->Started.load(); })) << c.what;
        tree->Started = false;
        const int before = tree->Interrupted;
        c.change(*tree);
        EXPECT_EQ(tree->Interrupted, before + 1) << c.what;
        EXPECT_FALSE(CacheReady(*tree)) << c.what;
        EXPECT_CONSISTENT(*tree);
    }
    tree->Released = true;
    ASSERT_TRUE(PumpUntil([&] { return CacheReady(*tree); }));
    EXPECT_FALSE(ContainsAny(tree->States(), {tsValidating, tsValidationNeeded, tsStopValidation}));
    EXPECT_CONSISTENT(*tree);
}

// A quit message that arrives while the window thread waits for the worker is kept.
TEST_F(WorkerTest, QuitMessageSurvivesTheWait)
{
    auto* tree = NewTree<THeldTree>(5000);
    ASSERT_TRUE(PumpUntil([&] { return tree->Started.load(); }));
    PostQuitMessage(7);
    tree->SetNodeVisible(tree->Root()->FirstChild, false);
    EXPECT_EQ(tree->Interrupted, 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    tree->Released = true;
}

// While a change waits for the worker to leave the tree it takes only the worker's own messages:
// input posted to the tree meanwhile reaches it after the change, not in the middle of it.
TEST_F(WorkerTest, InputPostedWhileAChangeWaitsForTheWorkerComesAfterTheChange)
{
    auto* tree = NewTree<THeldTree>(5000);
    ASSERT_TRUE(PumpUntil([&] { return tree->Started.load(); }));
    bool changing = false;
    std::vector<bool> keys;   // for each key, whether it came during the change
    tree->OnKeyDown = [&](TObject*, WORD&, TShiftState) { keys.push_back(changing); };
    PostMessageA(tree->Handle(), WM_KEYDOWN, VK_F13, 0);
    changing = true;
    tree->DeleteNode(tree->Root()->LastChild);
    changing = false;
    EXPECT_EQ(tree->Interrupted, 1);
    Application->ProcessMessages();
    EXPECT_EQ(keys, std::vector<bool>{false});
    tree->Released = true;
}

TEST_F(WorkerTest, DestroyingTreesWhileTheWorkerIsOnThem)
{
    // A tree deleted by its owner's code.
    auto* tree = NewTree<THeldTree>(5000);
    ASSERT_TRUE(PumpUntil([&] { return tree->Started.load(); }));
    std::atomic<bool> rebuildEnded{false};
    tree->OnRebuilt = [&](THeldTree*) { rebuildEnded = true; };
    delete tree;   // waits until the worker has let go
    EXPECT_TRUE(rebuildEnded);

    // A tree whose form goes, window first.
    auto* form = new TForm();
    form->Show();
    auto* other = new THeldTree(form);
    other->SetParent(form);
    other->HandleNeeded();
    other->SetRootNodeCount(5000);
    ASSERT_TRUE(PumpUntil([&] { return other->Started.load(); }));
    rebuildEnded = false;
    other->OnRebuilt = [&](THeldTree*) { rebuildEnded = true; };
    delete form;
    EXPECT_TRUE(rebuildEnded);

    // The thread lives as long as trees do, and comes again with the next tree.
    EXPECT_EQ(TreeWorkerThread, nullptr);
    EXPECT_EQ(WorkerEvent, nullptr);
    {
        TTestTree again;
        EXPECT_NE(TreeWorkerThread, nullptr);
        EXPECT_NE(WorkerEvent, nullptr);
    }
    EXPECT_EQ(TreeWorkerThread, nullptr);
}

// Trees queued while the worker is busy are taken one after the other, in queue order, each once.
TEST_F(WorkerTest, QueuedTreesAreValidatedInOrderAndOnce)
{
    std::mutex lock;
    std::vector<TBaseVirtualTree*> order;
    auto record = [&](THeldTree* t) {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(t);
    };
    auto* first = NewTree<THeldTree>(3000);
    first->OnRebuilt = record;
    ASSERT_TRUE(PumpUntil([&] { return first->Started.load(); }));
    std::vector<THeldTree*> queued;
    for (int i = 0; i < 3; ++i) {
        auto* t = new THeldTree(Form);
        t->SetParent(Form);
        t->HandleNeeded();
        t->Released = true;
        t->OnRebuilt = record;
        t->SetRootNodeCount(3000 + static_cast<uint32_t>(i));   // queued behind the busy worker
        queued.push_back(t);
    }
    TreeWorkerThread->AddTree(queued[1]);   // already waiting: stays in its place, once
    first->Released = true;
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return order.size() >= 4 && CacheReady(*queued[2]);
    }));
    Application->ProcessMessages();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(order, (std::vector<TBaseVirtualTree*>{first, queued[0], queued[1], queued[2]}));
    }
    for (THeldTree* t : queued) EXPECT_CONSISTENT(*t);
    // The trees go with the form, after the log they write into.
    first->OnRebuilt = nullptr;
    for (THeldTree* t : queued) t->OnRebuilt = nullptr;
}

// With children above their parent the cache holds the rows in that order, and looking a node
// up in it uses the same order: a parent in the cache comes after its children.
TEST_F(WorkerTest, CacheLookupWithChildrenAbove)
{
    TTestTree* tree = NewTree(0);
    tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() + TVTPaintOptions{toChildrenAbove});
    tree->BeginUpdate();
    tree->SetRootNodeCount(40);
    // 86 children each: every parent closes a block of 87 rows, and parent 22 is row 2000.
    for (PVirtualNode parent = tree->Root()->FirstChild; parent; parent = parent->NextSibling) {
        tree->SetChildCount(parent, 86);
        tree->ToggleNode(parent);
        tree->SetNodeHeight(parent->FirstChild, 30);
    }
    tree->EndUpdate();
    ASSERT_TRUE(PumpUntil([&] { return CacheReady(*tree); }));
    const std::vector<PVirtualNode> rows = VisibleRows(*tree, true);
    ASSERT_EQ(rows.size(), 40u * 87);
    ASSERT_EQ(tree->PositionCache().size(), 2u);
    EXPECT_EQ(tree->PositionCache()[1].Node->Index, 22u);
    EXPECT_EQ(tree->PositionCache()[1].Node->Parent, tree->Root());
    EXPECT_CONSISTENT(*tree);
    int32_t top = 0;
    for (PVirtualNode row : rows) {
        const RECT r = tree->GetDisplayRect(row, NoColumn, false);
        ASSERT_EQ(r.top, top) << "row of node " << row->Index << " at level " << tree->GetNodeLevel(row);
        int32_t nodeTop = -1;
        ASSERT_EQ(tree->GetNodeAt(0, top, false, nodeTop), row);
        top += row->NodeHeight;
    }
}

} // namespace
