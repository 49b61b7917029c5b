// The node model at a million nodes and more: setting the count, finding the node at a vertical
// position (through the position cache, built by the worker thread), walking every row, and the
// memory per node. Beside it, in the same run, Windows' list view in virtual mode (item count,
// item at a position, stepping through the items) and a plain std::vector as the floor.
#include "TreeBench.h"

#include "VirtualTrees.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Lookups per timed call: by position alone, and by scrolling there (which repaints and moves
// the scroll bar, so it costs far more).
constexpr int Lookups = 200;
constexpr int Scrolls = 10;
// No time is negative, so -1 can mark a figure that was not measured; the table prints "-" for it.
constexpr double None = -1;

// Times in ms, each for a single scroll, lookup, walk or setting of the count. The tree, the list
// view and the vector all fill Set and Walk; a position figure that one of them cannot give stays
// None.
struct TFigures {
    double Set = 0, ScrollMiddle = None, ScrollLast = None, Middle = None, Last = None, Walk = 0;
};

struct TTreeFigures : TFigures {
    double Cache = 0, InitWalk = 0, BytesPerNode = 0, CacheBytesPerNode = 0;
    uint32_t NodeBytes = 0;
};

// The node at a position as the view finds it: scrolled there, then the row at the top.
TTreeFigures MeasureTree(TForm& form, uint32_t count, int repeats)
{
    TTreeFigures f;
    auto tree = std::make_unique<TVirtualStringTree>(&form);
    tree->SetParent(&form);
    tree->SetBounds(0, 0, 400, 400);
    // The window is created here so that its creation does not count towards the first timed
    // setting of the count.
    tree->HandleNeeded();
    const uint32_t height = tree->DefaultNodeHeight();
    f.NodeBytes = static_cast<uint32_t>(sizeof(TVirtualNode)) + tree->TotalInternalDataSize();
    f.Set = 1e300;
    // At most three passes. Set keeps the fastest one, while BytesPerNode and Cache are
    // overwritten and hold the last. Clear stays outside the timing, so each pass fills an empty
    // tree.
    for (int i = 0; i < std::min(repeats, 3); ++i) {
        tree->Clear();
        const double t0 = BenchMillis();
        tree->SetRootNodeCount(count);
        f.Set = std::min(f.Set, BenchMillis() - t0);
        f.BytesPerNode = static_cast<double>(tree->NodeMemory()) / count;
        const double c0 = BenchMillis();
        // The lookups below are meant to go through the cache, so they wait until the tree reports
        // it in use. If the wait fails, the run goes on and Cache holds the time spent waiting.
        if (!PumpUntil([&] { return tree->States().Contains(tsUseCache); })) std::printf("(no cache)\n");
        f.Cache = BenchMillis() - c0;
    }
    // A negative data size counts as 0; converted to unsigned it would become a huge number.
    f.NodeBytes += static_cast<uint32_t>(std::max(tree->NodeDataSize(), 0));
    f.CacheBytesPerNode = static_cast<double>(tree->PositionCache().size() * sizeof(TCacheEntry)) / count;

    auto scrolledTo = [&](uint32_t index) {
        return BestOf(repeats, [&] {
                   for (int i = 0; i < Scrolls; ++i) {
                       // Back to the top first, or every pass after the first would set an offset
                       // the tree already has. The time per scroll therefore includes this move
                       // too.
                       tree->SetOffsetY(0);
                       tree->SetOffsetY(-static_cast<int32_t>(index * height));
                       if (tree->GetTopNode()->Index != index) std::printf("(tree: wrong node)\n");
                   }
               }) / Scrolls;
    };
    f.ScrollMiddle = scrolledTo(count / 2);
    // With rows of 18 pixels, 400 / 18 gives 22, so a million nodes give index 999977. From there
    // 23 rows (414 pixels) still fill the view; one row further only 396 pixels would be left.
    f.ScrollLast = scrolledTo(count - 1 - 400 / height);   // the last position the view scrolls to
    auto lookUp = [&](uint32_t index) {
        return BestOf(repeats, [&] {
                   int32_t top = 0;
                   for (int i = 0; i < Lookups; ++i)
                       if (tree->GetNodeAt(0, static_cast<int32_t>(index * height), false, top)->Index != index)
                           std::printf("(tree: wrong node)\n");
               }) / Lookups;
    };
    f.Middle = lookUp(count / 2);
    // The very last node can be asked for here, because a lookup by position alone is not bound by
    // how far the view scrolls.
    f.Last = lookUp(count - 1);
    // This walk leaves the nodes uninitialised, so it has to come before the initialising walk
    // below, which is timed only once because a repeat would find the work done.
    f.Walk = BestOf(repeats, [&] {
        uint32_t rows = 0;
        for (PVirtualNode n = tree->GetFirstVisibleNodeNoInit(); n; n = tree->GetNextVisibleNodeNoInit(n)) ++rows;
        if (rows != count) std::printf("(tree: %u rows)\n", rows);
    });
    // The application's own walk, which initialises every node on the way (once).
    const double w0 = BenchMillis();
    uint32_t nodes = 0;
    for (PVirtualNode n = tree->GetFirstNode(); n; n = tree->GetNextNode(n)) ++nodes;
    f.InitWalk = BenchMillis() - w0;
    tree->Clear();
    return f;
}

TFigures MeasureListView(TForm& form, uint32_t count, int repeats)
{
    TFigures f;
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0, 400, 400,
                                form.Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
    // A report view lays its items out in columns; this one is wide enough for the hit test at x =
    // 5 to land on an item.
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    f.Set = BestOf(repeats, [&] {
        // Set to 0 first so that each repeat starts from an empty list; both messages are in the
        // time.
        SendMessageA(list, LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL);
        SendMessageA(list, LVM_SETITEMCOUNT, count, LVSICF_NOINVALIDATEALL);
    });
    RECT first{};
    // The message reads from left which part of the item to measure. The rectangle also gives the
    // top of the first row, below the column header, which the hit test uses.
    first.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    // At least 1, since the height is a divisor further down.
    const int32_t height = std::max<int32_t>(first.bottom - first.top, 1);
    auto scrolledTo = [&](uint32_t index) {
        return BestOf(repeats, [&] {
                   for (int i = 0; i < Scrolls; ++i) {
                       // LVM_SCROLL moves relative to the current position, so each pass has to
                       // start from the first item.
                       SendMessageA(list, LVM_ENSUREVISIBLE, 0, FALSE);
                       SendMessageA(list, LVM_SCROLL, 0, static_cast<LPARAM>(int64_t{index} * height));
                       LVHITTESTINFO hit{};
                       hit.pt = POINT{5, first.top + 1};
                       if (SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) != static_cast<LRESULT>(index))
                           std::printf("(list view: wrong item)\n");
                   }
               }) / Scrolls;
    };
    f.ScrollMiddle = scrolledTo(count / 2);
    // This comes to count - 400 / height: with 20-pixel rows and a million items, 999980. The
    // column header takes part of the 400 pixels, so fewer rows fit below it.
    f.ScrollLast = scrolledTo(count - 1 - static_cast<uint32_t>(400 / height) + 1);
    f.Walk = BestOf(repeats, [&] {
        uint32_t items = 0;
        // Starting at -1 includes the first item, and the same value coming back ends the walk.
        for (LRESULT i = -1; (i = SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_ALL)) != -1;) ++items;
        if (items != count) std::printf("(list view: %u items)\n", items);
    });
    DestroyWindow(list);
    return f;
}

// The floor: rows of the node record's size in one vector, and a binary search over their tops.
TFigures MeasureVector(uint32_t count, int repeats)
{
    struct TRow {
        uint32_t Height;
        // Pads the row to the size of a tree node, so that the walk strides over as much memory
        // per row.
        uint8_t Rest[sizeof(TVirtualNode) - sizeof(uint32_t)];
    };
    TFigures f;
    std::vector<TRow> rows;
    f.Set = BestOf(std::min(repeats, 3), [&] {
        // Swapping with an empty vector releases the storage; clear() would keep it and the next
        // resize would not allocate.
        std::vector<TRow>().swap(rows);
        // The height of 18 must match the factor in the search below.
        rows.resize(count, TRow{18, {}});
    });
    std::vector<uint32_t> tops(count);
    for (uint32_t i = 1; i < count; ++i) tops[i] = tops[i - 1] + rows[i - 1].Height;
    auto find = [&](uint32_t index) {
        return BestOf(repeats, [&] {
                   for (int i = 0; i < Lookups; ++i) {
                       // The first top beyond the position, less one, is the row that holds it:
                       // for index 2 the position is 36, the search stops at 54 (row 3) and steps
                       // back to row 2. Since tops[0] is 0, there is always a row to step back to.
                       const auto it = std::upper_bound(tops.begin(), tops.end(), index * 18u) - 1;
                       if (static_cast<uint32_t>(it - tops.begin()) != index) std::printf("(vector: wrong row)\n");
                   }
               }) / Lookups;
    };
    f.Middle = find(count / 2);
    f.Last = find(count - 1);
    // The volatile write keeps the compiler from dropping the summing loop.
    volatile uint64_t sink = 0;
    f.Walk = BestOf(repeats, [&] {
        uint64_t sum = 0;
        for (const TRow& row : rows) sum += row.Height;
        sink = sum;
    });
    return f;
}

void RunModel(const TBenchOptions& options, TForm& form)
{
    std::printf("Tree model: %d-bit build, node record %u bytes; times in ms, best of %d (lookups per call)\n",
                static_cast<int>(sizeof(void*) * 8), static_cast<unsigned>(sizeof(TVirtualNode)), options.Repeats);
    const std::vector<uint32_t> counts =
        options.Counts.empty() ? std::vector<uint32_t>{1000000, 10000000} : options.Counts;
    // Each measurement frees its rows before it returns, so the three never hold their memory at
    // the same time.
    for (uint32_t count : counts) {
        const TTreeFigures tree = MeasureTree(form, count, options.Repeats);
        const TFigures list = MeasureListView(form, count, options.Repeats);
        const TFigures floor = MeasureVector(count, options.Repeats);
        std::printf("\n%u root nodes\n", count);
        std::printf("  %-32s %12s %12s %12s %10s %10s\n", "", "tree", "list view", "vector", "list/tree", "vect/tree");
        auto cell = [](double v) { v < 0 ? std::printf(" %12s", "-") : std::printf(" %12.5f", v); };
        // Only the peer may be None; the tree has to supply a figure for every row. A peer at 3 ms
        // against 1.5 ms for the tree prints 2.000x.
        auto ratio = [](double peer, double ours) {
            peer < 0 ? std::printf(" %10s", "-") : std::printf(" %9.3fx", peer / ours);
        };
        auto row = [&](const char* what, double ours, double peer, double floorValue) {
            std::printf("  %-32s", what);
            cell(ours);
            cell(peer);
            cell(floorValue);
            ratio(peer, ours);
            ratio(floorValue, ours);
            std::printf("\n");
        };
        row("set the count", tree.Set, list.Set, floor.Set);
        row("scroll to the middle, node there", tree.ScrollMiddle, list.ScrollMiddle, None);
        row("scroll to the end, node there", tree.ScrollLast, list.ScrollLast, None);
        row("node at the middle position", tree.Middle, None, floor.Middle);
        row("node at the last position", tree.Last, None, floor.Last);
        row("walk every row", tree.Walk, list.Walk, floor.Walk);
        std::printf("  %-32s %12.1f   (by the worker thread, in the background)\n", "tree: cache built", tree.Cache);
        std::printf("  %-32s %12.1f   (the application's walk, initialising each node once)\n",
                    "tree: GetFirst/NextNode", tree.InitWalk);
        // The first figure comes from the memory the tree reports, the one in brackets from the
        // sizes of its parts, so what the blocks add shows as the difference.
        std::printf("  memory: %.2f bytes per node in node blocks (record and data areas: %u), %.3f in the cache\n",
                    tree.BytesPerNode, tree.NodeBytes, tree.CacheBytesPerNode);
    }
    std::printf("\n(Ratios are the peer's time over the tree's: above 1 means the tree is faster. Scrolling: the\n"
                " view is moved there and asked for its top row (the list view cannot look up a row it does not\n"
                " show). Position alone: the tree through its cache, the vector by a binary search over row tops\n"
                " computed beforehand. The list view in virtual mode keeps no memory per item.)\n");
}

} // namespace

TREE_BENCH_SECTION(Model, RunModel);
