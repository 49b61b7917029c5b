// The trees of the sequence tests: nodes carry their number in their data (and in their user
// chunks), and the event handlers decide by the rules of the model (TreeModel.h): which nodes are
// initialised with children, disabled or selected, how many children a node gets on demand, which
// moves and copies are refused, where a handler raises and where one deletes a node or frees a
// tree. The handlers' calls are counted in all trees of a sequence together, as the model counts
// them.
#pragma once

#include "TreeModel.h"
#include "TreeTestSupport.h"

#include <functional>
#include <optional>
#include <stdexcept>

// Raised by a handler told to.
struct THandlerError : std::runtime_error {
    explicit THandlerError(TreeModel::THandler handler)
        : std::runtime_error(TreeModel::HandlerName(handler) + std::string(" raised")), Handler(handler) {}
    TreeModel::THandler Handler;
};

// The settings of a step and the calls of its handlers, shared by the trees of a sequence.
struct THandlerCalls {
    TreeModel::TStepHandlers Handlers;
    int CompareRaisesAt = -1;
    // What an act does to the real trees: the sequence knows them.
    std::function<void(const TreeModel::TAct&)> DoAct;

    void Begin(const TreeModel::TStepHandlers& handlers, int compareRaisesAt = -1);
    void Call(TreeModel::THandler handler);
    // Nothing raises and nothing acts any more (trees that are freed fire OnFreeNode).
    void Quiet() { Handlers = {}; CompareRaisesAt = -1; }
    // What the last PasteFromClipboard of a tree answered, however it was called.
    std::optional<bool> PasteAnswer;

private:
    std::array<int, 10> FCalls{};
    int FCompares = 0;
    bool FInAct = false;
};

struct TSeqNodeData {
    int64_t Id;
    int32_t Births;
    int32_t Gen;
};

class TSeqTree : public TTestTree {
public:
    TSeqTree(TComponent* owner, int index, int64_t key, THandlerCalls& calls);
    // The nodes go while this tree is whole, so that their OnFreeNode reaches its handler.
    ~TSeqTree() override;

    int64_t Id(PVirtualNode node) const { return Data(node).Id; }
    TSeqNodeData& Data(PVirtualNode node) const { return *GetNodeData<TSeqNodeData>(node); }
    // The first node of this number in tree order, or nullptr.
    PVirtualNode Find(int64_t id) const;
    // A node the tree made itself gets its number from its parent the first time it is met.
    void Number(PVirtualNode node);

    using TBaseVirtualTree::BeginDrag;
    using TBaseVirtualTree::DropTarget;

    const int Index;      // the tree's slot in the sequence
    const int64_t Key;    // the root's stand-in for a parent number
    int32_t RootBirths = 0;
    int64_t NextCopyId;
    THandlerCalls& Calls;

    // Drag and drop: whether drops are accepted, what the drop handler does, where a drag of
    // this tree drops (the target's header band, where no node is hit) and whether through the
    // system's drag loop; a data object to drag instead of the tree's own.
    bool AcceptDrops = true;
    int Drops = 0;
    std::function<void(TBaseVirtualTree* source, IDataObject* data, int32_t& effect)> Drop;
    TSeqTree* DropOn = nullptr;
    bool SystemLoop = false;
    IDataObject* DragData = nullptr;
    bool PasteFromClipboard() override;
    // The point of the header band, in screen coordinates, where drops land.
    POINT DropPoint();
    // The middle of a column in the header band, in client coordinates.
    POINT HeaderPoint(TColumnIndex column);

protected:
    // Nothing is painted: painting initialises the nodes it shows, which depend on the scroll
    // position, and the structure tests do not follow that.
    void Paint() override {}
    void InitChildren(PVirtualNode node) override;
    void StartOleDragDrop(DWORD allowed, IDataObject* data, DWORD& effect) override;
};
