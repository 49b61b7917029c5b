// Many top-level nodes moved at once, timed per node: a cut pasted as the last children of a node
// of the same tree, the same cut pasted into another tree, and a move drag whose drop inserts
// copies of the dragged nodes in their own tree (the drag then deletes the originals). The paste
// into another tree and the drag are also given as ratios to the paste within one tree, measured
// in the same run. Without counts: 1,000, 10,000 and 100,000 nodes.
#include "TreeBench.h"

#include "VirtualTrees.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Nodes carry a number through their chunks, as an application's data would.
class TPasteTree : public TVirtualStringTree {
public:
    TPasteTree(TForm& form, int32_t left) : TVirtualStringTree(&form)
    {
        SetParent(&form);
        SetBounds(left, 0, 200, 400);
        SetNodeDataSize(sizeof(int32_t));
        ClipboardFormats().Add("Virtual Tree Data");
        TreeOptions().SetSelectionOptions(TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
        TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() + TVTAutoOptions{toAutoDeleteMovedNodes});
        OnSaveNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.WriteBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        OnLoadNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.ReadBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        HandleNeeded();
    }
    using TBaseVirtualTree::BeginDrag;

    // count top-level nodes, numbered; the last one is focused (the paste goes there) and the
    // others are selected when count is above one.
    PVirtualNode Fill(uint32_t count)
    {
        SetRootNodeCount(count);
        int32_t number = 0;
        for (PVirtualNode node = GetFirstNode(); node; node = GetNextNode(node)) *GetNodeData<int32_t>(node) = number++;
        PVirtualNode last = Root()->LastChild;
        SetFocusedNode(last);
        if (count > 1) {
            SelectAll(false);
            SetSelected(last, false);
        }
        return last;
    }
};

struct TFigures {
    double Within = 0, Across = 0, Drag = 0;   // ms per node
};

// The fastest of the runs, per node; a run that takes long is not repeated.
double PerNode(uint32_t count, int repeats, const std::function<double()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const double ms = run();
        best = std::min(best, ms);
        Application->ProcessMessages();
        if (ms > 10000) break;
    }
    return best / count;
}

double Timed(const std::function<void()>& work)
{
    const double t0 = BenchMillis();
    work();
    return BenchMillis() - t0;
}

double PasteWithin(TForm& form, uint32_t count)
{
    TPasteTree tree(form, 0);
    PVirtualNode target = tree.Fill(count + 1);
    tree.CutToClipboard();
    const double ms = Timed([&] { tree.PasteFromClipboard(); });
    if (target->ChildCount != count || tree.RootNodeCount() != 1) std::printf("(within: wrong result)\n");
    OleSetClipboard(nullptr);
    return ms;
}

double PasteAcross(TForm& form, uint32_t count)
{
    TPasteTree source(form, 0), tree(form, 210);
    source.Fill(count + 1);
    PVirtualNode target = tree.Fill(1);
    source.CutToClipboard();
    const double ms = Timed([&] { tree.PasteFromClipboard(); });
    if (target->ChildCount != count || source.RootNodeCount() != 1) std::printf("(across: wrong result)\n");
    OleSetClipboard(nullptr);
    return ms;
}

double MoveDrag(TForm& form, uint32_t count)
{
    TPasteTree tree(form, 0);
    PVirtualNode target = tree.Fill(count + 1);
    tree.SetFocusedNode(nullptr);   // a drag takes the focused node along
    tree.OnDragOver = [](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                         bool& accept) { accept = true; };
    tree.OnDragDrop = [&](TBaseVirtualTree* sender, TObject*, IDataObject* data, const TFormatArray&, TShiftState, POINT,
                          int32_t& effect, TDropMode) {
        sender->ProcessOLEData(sender, data, target, amAddChildLast, false);
        effect = DROPEFFECT_MOVE;
    };
    Application->ProcessMessages();
    const POINT over = tree.ClientToScreen(POINT{40, 9});
    SetCursorPos(over.x, over.y);
    const double ms = Timed([&] { tree.BeginDrag(true); });
    if (target->ChildCount != count || tree.RootNodeCount() != 1) std::printf("(drag: wrong result)\n");
    return ms;
}

void RunPaste(const TBenchOptions& options, TForm& form)
{
    const std::vector<uint32_t> counts =
        options.Counts.empty() ? std::vector<uint32_t>{1000, 10000, 100000} : options.Counts;
    const int repeats = std::min(options.Repeats, 3);
    std::printf("Moving top-level nodes at once: microseconds per node, best of %d\n", repeats);
    std::printf("  %10s %14s %14s %14s %14s %14s\n", "nodes", "paste within", "paste across", "move drag",
                "across/within", "drag/within");
    for (uint32_t count : counts) {
        TFigures f;
        f.Within = PerNode(count, repeats, [&] { return PasteWithin(form, count); });
        f.Across = PerNode(count, repeats, [&] { return PasteAcross(form, count); });
        f.Drag = PerNode(count, repeats, [&] { return MoveDrag(form, count); });
        std::printf("  %10u %14.3f %14.3f %14.3f %13.2fx %13.2fx\n", count, 1000 * f.Within, 1000 * f.Across,
                    1000 * f.Drag, f.Across / f.Within, f.Drag / f.Within);
        std::fflush(stdout);
    }
    std::printf("\n(Within: the cut's nodes become the last children of the tree's last node. Across: the same\n"
                " cut goes to the only node of another tree. Drag: the drop copies the dragged\n"
                " nodes under the last node, the drag then deletes them as moved.)\n");
}

} // namespace

TREE_BENCH_SECTION(Paste, RunPaste);
