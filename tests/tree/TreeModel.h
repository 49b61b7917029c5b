// A plain reference model of three trees, for the sequence tests: each tree a tree of numbered
// nodes with the flags, check states, focus and range anchor that operations change, and every
// operation written out step by step as the tree is meant to do it, event handlers included: where
// they are asked, in which order, what they refuse and where they raise. The model knows nothing
// of the trees' links and counters; it is vectors of owned nodes.
//
// Node numbers are carried in the node data. Nodes made by the test get numbers from a counter;
// nodes the tree makes itself (a child count that grows, children asked for on demand) get the
// number that their parent, its count of such births and their place give them; copies are
// numbered anew by the copy handler. So a node that appears twice or goes missing shows.
#pragma once

#include "VTTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TreeModel {

// The deepest nesting a tree stream holds, counted in node chunks.
constexpr int MaxStreamDepth = 512;

// --- What the test's event handlers decide: pure functions of a node's data --------------------------

// Numbers of the nodes a tree makes itself; bit 62 tells them from the counters' numbers.
int64_t BornId(int64_t parentKey, int32_t births, uint32_t index);
// The numbers of a chain hung deeper than a stream holds: OnInitNode gives them nothing.
constexpr int64_t DeepIds = int64_t{1} << 30;
// Copies are numbered from here, a range of its own for each tree made in a test.
int64_t CopyIdBase(int64_t treeKey);

// OnInitNode's answers: which nodes announce children, are disabled or start selected.
bool InitHasChildren(int64_t id, int32_t gen);
bool InitDisabled(int64_t id);
bool InitSelected(int64_t id);
// OnInitChildren's answer for a node at its n-th birth.
uint32_t LazyChildCount(int64_t id, int32_t births);
// The sort key of a node in a column: node numbers modulo 5 (the main column, and none), another
// key in column 1; equal keys show whether the sort is stable.
int32_t SortKey(int64_t id, TColumnIndex column);

// A refusal rule of an event handler: nobody, everybody, or every third node by number.
enum class TRefusal { None, All, EveryThird };
bool Refuses(TRefusal rule, int64_t id);

// The handlers that may raise, one at a time in a step.
enum class THandler { None, NodeMoving, NodeMoved, NodeCopying, NodeCopied, SaveNode, LoadNode, FreeNode, Drop, Compare };
const char* HandlerName(THandler handler);

// What a handler does in the middle of a step besides its own work: delete a node (found by
// number, first in tree order) or free a whole tree.
struct TAct {
    THandler On = THandler::None;
    int At = 0;             // at the handler's call of this number in the step (from 0)
    int Tree = -1;          // the tree it deletes in, or frees
    int64_t Node = 0;       // the node it deletes; 0: it frees the tree
};

// The handlers' settings for one step; the calls are counted in all trees together.
struct TStepHandlers {
    std::array<TRefusal, 3> RefuseMoves{}, RefuseCopies{};
    THandler Raises = THandler::None;
    int RaiseAt = 0;
    TAct Act;
};

// --- Nodes and trees -------------------------------------------------------------------------------------

struct TNode {
    int64_t Id = 0;
    int32_t Births = 0, Gen = 0;
    bool Initialized = false, Expanded = false, Visible = true, Selected = false, Marked = false, HasChildren = false,
         Disabled = false, Filtered = false, FreeCall = false;
    TCheckType CheckType = ctNone;
    TCheckState CheckState = csUncheckedNormal;
    // Only while an operation runs.
    bool Checking = false, Clearing = false, Deleting = false, Dead = false;
    // Linked by a read whose user chunk is not read yet: its number is not known to the tree.
    bool Unread = false;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
};

enum class TPending { None, Copy, Cut };

// Raised in the model where the tree raises: by a handler, or with the tree's own error.
struct TRaised {
    THandler Handler = THandler::None;
    int32_t HelpContext = 0;   // the tree's error (2001 a move below itself, 2009 too deep to write)
    std::string What() const;
};

struct TTreeModel {
    TTreeModel();
    TNode Root;
    bool ReadOnly = false, AutoSort = false, Descending = false;
    TColumnIndex SortColumn = NoColumn;
    TPending Pending = TPending::None;
    TNode* Focused = nullptr;
    TNode* Anchor = nullptr;
    int UpdateCount = 0;
    // Nodes that left the selection inside an update bracket: their entries count until the
    // selection is packed.
    size_t Unpacked = 0;
    int64_t Key = 0;          // the root's stand-in for a parent number
    int64_t NextCopyId = 0;
    bool Dragging = false;
    std::vector<TNode*> Dragged;

    bool IsRoot(const TNode* node) const { return node == &Root; }
    bool Owns(const TNode* node) const;
    // Every node in tree order, parents before their children.
    std::vector<TNode*> Nodes();
    size_t SelectedCount();
    // The selection as the tree counts it: with the entries not packed yet.
    bool AnySelected() { return SelectedCount() + Unpacked > 0; }
    size_t Rows();
    TNode* Find(int64_t id);
};

// Whether a node shows as a row: it and every ancestor visible and not filtered, every ancestor
// expanded.
bool IsRow(const TNode* node);
bool IsAbove(const TNode* ancestor, const TNode* node);
size_t Size(const TNode* node);
int Nesting(const TNode* node);
std::vector<TNode*> Subtree(TNode* top);

// Where a drop's data comes from: a tree's clipboard object, a tree's drag object, or the test's
// own object of another program.
struct TData {
    enum { Clipboard, Drag, Foreign } Kind = Clipboard;
    int Tree = -1;                                 // the tree that renders it
    std::vector<std::unique_ptr<TNode>> Nodes;     // Foreign: what it carries ("Virtual Tree Data")
    bool HasTreeData = true;                       // Foreign: whether it offers that format at all
};

class TModel {
public:
    explicit TModel(std::array<int64_t, 3> keys);

    std::array<TTreeModel, 3> Trees;
    int Owner = -1;                 // the tree whose object is on the clipboard
    TStepHandlers Handlers;
    // The compare handler raises at this compare of the step (from 0); -1 never.
    int CompareRaisesAt = -1;

    // A new step: its handlers, with their calls counted from nothing.
    void BeginStep(const TStepHandlers& handlers, int compareRaisesAt = -1);
    // Whether the act of the step's handlers freed a tree (the test makes a new one in its place).
    std::optional<int> FreedTree;
    // The exceptions that one of the trees' callback boundaries (a drop, a data object's
    // rendering) stopped in this step and recorded as faults.
    std::vector<std::string> Trapped;

    // --- Nodes (life cycle, linking) -------------------------------------------------------------------
    TNode* AddChild(int t, TNode* parent, int64_t id);
    // Grows or shrinks the children; a growth is a birth of the parent (counted before the call).
    void SetChildCount(int t, TNode* node, uint32_t count);
    void SetRootNodeCount(int t, uint32_t count);
    void DeleteNode(int t, TNode* node);
    void DeleteChildren(int t, TNode* node, bool resetHasChildren);
    void DeleteSelectedNodes(int t);
    void Clear(int t);
    // MoveTo: whether the nodes moved.
    bool MoveTo(int s, TNode* source, TNode* target, TVTNodeAttachMode mode, bool childrenOnly);
    void InitNode(int t, TNode* node);
    void InitChildren(int t, TNode* node);
    // A new tree in a slot, as the test makes one after it freed the old.
    void Renew(int t, int64_t key);
    void FreeTree(int t);

    // --- Expansion, visibility, selection, focus, checks ------------------------------------------------
    void ToggleNode(int t, TNode* node);
    void FullExpand(int t, TNode* node);
    void FullCollapse(int t, TNode* node);
    void SetVisible(int t, TNode* node, bool visible);
    void SetFiltered(int t, TNode* node, bool filtered);
    void SetSelected(int t, TNode* node, bool selected);
    void ClearSelection(int t);
    void SetFocusedNode(int t, TNode* node);
    void SetCheckType(int t, TNode* node, TCheckType type);
    void SetCheckState(int t, TNode* node, TCheckState state);

    // --- Sorting ---------------------------------------------------------------------------------------------
    void Sort(int t, TNode* node, TColumnIndex column, bool descending, bool doInit);
    void SortTree(int t, TColumnIndex column, bool descending, bool doInit);
    void HeaderClick(int t, TColumnIndex column);

    // --- Clipboard, drag and drop, streams ------------------------------------------------------------------
    void CopyToClipboard(int t);
    void CutToClipboard(int t);
    void EmptyClipboard();
    bool PasteFromClipboard(int t, TVTNodeAttachMode pasteMode);
    bool ProcessOLEData(int t, int source, const TData& data, TNode* target, TVTNodeAttachMode mode, bool optimized);
    // The start of a drag: the focused node joins the selection, the selection is what is dragged.
    void StartDrag(int s);
    // The end of a drag: a move deletes every dragged node that is left, whatever a handler raises
    // on the way.
    void EndDrag(int s, bool move);
    // SaveToStream of the whole tree: what it would load as, or raises (too deep, OnSaveNode).
    std::vector<std::unique_ptr<TNode>> Save(int t);
    // LoadFromStream of what Save gave.
    void Load(int t, const std::vector<std::unique_ptr<TNode>>& saved);

    // A node as a stream carries it (base record, user chunk): no cut or copy mark, no call owed
    // to OnFreeNode.
    static std::unique_ptr<TNode> Copy(const TNode& node);

    // A handler is called: what it does besides its own work, then whether it raises.
    void Call(THandler handler);

private:
    std::array<int, 10> FCalls{};
    int FCompares = 0;
    bool FInAct = false;
    // The nodes deleted in this step, kept so that lists holding them can tell.
    std::vector<std::unique_ptr<TNode>> FGraveyard;

    void Act();
    void BeginUpdate(int t);
    void EndUpdate(int t);
    TNode* Attach(int t, std::unique_ptr<TNode> node, TNode* target, TVTNodeAttachMode mode);
    std::unique_ptr<TNode> Detach(int t, TNode* node, bool keepFocus);
    void Free(int t, TNode* node);
    void ResetRangeAnchor(int t) { Trees[t].Anchor = Trees[t].Focused; }
    void FocusNode(int t, TNode* node);
    bool InternalAddToSelection(TNode* node);
    void Invalidated(int t, TNode* node);
    void ScrollIntoView(int t, TNode* node);
    void CancelCutOrCopy(int t);
    std::vector<TNode*> Sorted(int t, bool TNode::*flag);
    bool ChangeCheckState(int t, TNode* node, TCheckState value);
    bool PropagateCheckStateUp(int t, TNode* node, TCheckState value);
    void SortChildren(TNode* node, TColumnIndex column, bool descending);
    std::vector<std::unique_ptr<TNode>> Write(int t, const std::vector<TNode*>& nodes);
    void WriteNode(int t, TNode* node);
    TNode* AddFromStream(int t, const TNode& chunk, TNode* target, TVTNodeAttachMode mode);
    void LoadCalls(int t, TNode* node);
    bool MoveNodes(int s, std::vector<TNode*> nodes, int t, TNode* target, TVTNodeAttachMode mode);
    bool InsertCopies(int t, std::vector<std::unique_ptr<TNode>> copies, TNode* target, TVTNodeAttachMode mode);
    int TreeOf(const TNode* node) const;
    // Whether a handler's act freed the tree in this step.
    bool Freed(int t) const { return FreedTree == t; }
};

} // namespace TreeModel
