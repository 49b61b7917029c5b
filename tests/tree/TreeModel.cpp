#include "TreeModel.h"

#include <algorithm>
#include <utility>

namespace TreeModel {

namespace {

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// The chains hung below the stream's depth get no children, states or selection from OnInitNode:
// what they do is fixed by their length.
bool Plain(int64_t id) { return id < DeepIds || id >= 2 * DeepIds; }

bool IsBox(TCheckType type) { return type == ctTriStateCheckBox || type == ctCheckBox; }

} // namespace

int64_t BornId(int64_t parentKey, int32_t births, uint32_t index)
{
    const uint64_t h = Mix(Mix(Mix(static_cast<uint64_t>(parentKey)) ^ static_cast<uint32_t>(births)) ^ index);
    return static_cast<int64_t>((h >> 2) | (uint64_t{1} << 62));
}
int64_t CopyIdBase(int64_t treeKey) { return (int64_t{1} << 40) + treeKey * (int64_t{1} << 24); }

bool InitHasChildren(int64_t id, int32_t gen) { return Plain(id) && gen < 2 && Mix(static_cast<uint64_t>(id) ^ 0x11) % 4 == 0; }
bool InitDisabled(int64_t id) { return Plain(id) && Mix(static_cast<uint64_t>(id) ^ 0x22) % 8 == 1; }
bool InitSelected(int64_t id) { return Plain(id) && !InitDisabled(id) && Mix(static_cast<uint64_t>(id) ^ 0x33) % 10 == 2; }
uint32_t LazyChildCount(int64_t id, int32_t births)
{
    return static_cast<uint32_t>(Mix(static_cast<uint64_t>(id) ^ (static_cast<uint64_t>(births) << 32) ^ 0x44) % 4);
}
int32_t SortKey(int64_t id, TColumnIndex column)
{
    return column == 1 ? static_cast<int32_t>(Mix(static_cast<uint64_t>(id) ^ 0x55) % 4) : static_cast<int32_t>(id % 5);
}
bool Refuses(TRefusal rule, int64_t id) { return rule == TRefusal::All || (rule == TRefusal::EveryThird && id % 3 == 0); }

const char* HandlerName(THandler handler)
{
    static const char* const names[] = {"none",   "OnNodeMoving", "OnNodeMoved", "OnNodeCopying", "OnNodeCopied",
                                        "OnSaveNode", "OnLoadNode", "OnFreeNode", "the drop handler", "OnCompareNodes"};
    return names[static_cast<int>(handler)];
}

std::string TRaised::What() const
{
    if (Handler != THandler::None) return std::string(HandlerName(Handler)) + " raised";
    return "the tree's error " + std::to_string(HelpContext);
}

// --- Queries --------------------------------------------------------------------------------------------

std::vector<TNode*> Subtree(TNode* top)
{
    std::vector<TNode*> nodes;
    std::vector<TNode*> pending{top};
    while (!pending.empty()) {
        TNode* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) pending.push_back(it->get());
    }
    return nodes;
}

bool IsRow(const TNode* node)
{
    for (const TNode* run = node; run->Parent; run = run->Parent) {
        if (!run->Visible || run->Filtered) return false;
        if (run != node && !run->Expanded) return false;
    }
    return true;
}

bool IsAbove(const TNode* ancestor, const TNode* node)
{
    for (const TNode* run = node->Parent; run; run = run->Parent)
        if (run == ancestor) return true;
    return false;
}

size_t Size(const TNode* node)
{
    size_t size = 1;
    for (const auto& child : node->Children) size += Size(child.get());
    return size;
}

int Nesting(const TNode* node)
{
    int deepest = 0;
    for (const auto& child : node->Children) deepest = std::max(deepest, Nesting(child.get()));
    return deepest + 1;
}

TTreeModel::TTreeModel()
{
    Root.Expanded = Root.HasChildren = Root.Initialized = true;
}

bool TTreeModel::Owns(const TNode* node) const
{
    while (node && node->Parent) node = node->Parent;
    return node == &Root;
}

std::vector<TNode*> TTreeModel::Nodes()
{
    std::vector<TNode*> nodes = Subtree(&Root);
    nodes.erase(nodes.begin());
    return nodes;
}

size_t TTreeModel::SelectedCount()
{
    size_t count = 0;
    for (TNode* node : Nodes()) count += node->Selected;
    return count;
}

size_t TTreeModel::Rows()
{
    size_t rows = 0;
    for (TNode* node : Nodes()) rows += IsRow(node);
    return rows;
}

TNode* TTreeModel::Find(int64_t id)
{
    for (TNode* node : Nodes())
        if (node->Id == id && !node->Unread) return node;
    return nullptr;
}

std::unique_ptr<TNode> TModel::Copy(const TNode& node)
{
    auto copy = std::make_unique<TNode>();
    copy->Id = node.Id;
    copy->Births = node.Births;
    copy->Gen = node.Gen;
    copy->Initialized = node.Initialized;
    copy->Expanded = node.Expanded;
    copy->Visible = node.Visible;
    copy->Selected = node.Selected;
    copy->HasChildren = node.HasChildren;
    copy->Disabled = node.Disabled;
    copy->Filtered = node.Filtered;
    copy->CheckType = node.CheckType;
    copy->CheckState = node.CheckState;
    for (const auto& child : node.Children) {
        auto c = Copy(*child);
        c->Parent = copy.get();
        copy->Children.push_back(std::move(c));
    }
    return copy;
}

// --- The world of three trees ----------------------------------------------------------------------

TModel::TModel(std::array<int64_t, 3> keys)
{
    for (int t = 0; t < 3; ++t) Renew(t, keys[t]);
}

void TModel::Renew(int t, int64_t key)
{
    Trees[t] = TTreeModel();
    Trees[t].Key = key;
    Trees[t].NextCopyId = CopyIdBase(key);
}

void TModel::BeginStep(const TStepHandlers& handlers, int compareRaisesAt)
{
    Handlers = handlers;
    CompareRaisesAt = compareRaisesAt;
    FCalls = {};
    FCompares = 0;
    FreedTree.reset();
    FGraveyard.clear();
    Trapped.clear();
}

int TModel::TreeOf(const TNode* node) const
{
    while (node->Parent) node = node->Parent;
    for (int t = 0; t < 3; ++t)
        if (node == &Trees[t].Root) return t;
    return -1;
}

// A handler is called: what it does besides its own work, then whether it raises.
void TModel::Call(THandler handler)
{
    const int n = FCalls[static_cast<size_t>(handler)]++;
    if (!FInAct && Handlers.Act.On == handler && Handlers.Act.At == n) Act();
    if (Handlers.Raises == handler && Handlers.RaiseAt == n) throw TRaised{handler, 0};
}

void TModel::Act()
{
    FInAct = true;
    const TAct& act = Handlers.Act;
    if (act.Node == 0) {
        FreeTree(act.Tree);
        FreedTree = act.Tree;
    } else if (TNode* node = Trees[act.Tree].Find(act.Node)) {
        DeleteNode(act.Tree, node);
    }
    FInAct = false;
}

void TModel::BeginUpdate(int t) { ++Trees[t].UpdateCount; }

// The end of the outermost bracket sorts a tree with toAutoSort by the header's column.
void TModel::EndUpdate(int t)
{
    TTreeModel& tree = Trees[t];
    if (tree.UpdateCount == 0 || --tree.UpdateCount > 0) return;
    tree.Unpacked = 0;
    if (tree.AutoSort) SortTree(t, tree.SortColumn, tree.Descending, true);
}

namespace {
// Closes a bracket however the operation ends; the end of a bracket raises nothing here.
struct TBracket {
    int Tree;
    std::function<void(int)> End;
    ~TBracket() { End(Tree); }
};
} // namespace

// --- Linking and unlinking -------------------------------------------------------------------------

TNode* TModel::Attach(int t, std::unique_ptr<TNode> node, TNode* target, TVTNodeAttachMode mode)
{
    TNode* parent = mode == amAddChildFirst || mode == amAddChildLast ? target : target->Parent;
    size_t at = 0;
    if (mode == amAddChildLast) {
        at = parent->Children.size();
    } else if (mode != amAddChildFirst) {
        while (parent->Children[at].get() != target) ++at;
        if (mode == amInsertAfter) ++at;
    }
    node->Parent = parent;
    node->Marked = node->Checking = node->Deleting = node->Clearing = false;
    parent->HasChildren = true;
    TNode* result = node.get();
    parent->Children.insert(parent->Children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    // A dragged node that a node is linked into while the drag runs is no longer the drag's to
    // delete as moved: it would take that node along.
    std::vector<TNode*>& dragged = Trees[t].Dragged;
    dragged.erase(std::remove_if(dragged.begin(), dragged.end(), [&](TNode* d) { return IsAbove(d, result); }), dragged.end());
    return result;
}

std::unique_ptr<TNode> TModel::Detach(int t, TNode* node, bool keepFocus)
{
    TTreeModel& tree = Trees[t];
    if (!keepFocus && tree.Focused == node) FocusNode(t, nullptr);
    if (tree.Anchor == node) ResetRangeAnchor(t);
    TNode* parent = node->Parent;
    auto at = std::find_if(parent->Children.begin(), parent->Children.end(),
                           [&](const std::unique_ptr<TNode>& child) { return child.get() == node; });
    std::unique_ptr<TNode> taken = std::move(*at);
    parent->Children.erase(at);
    if (!node->Deleting) {
        node->Checking = false;
        if (parent->Children.empty()) {
            parent->HasChildren = false;
            if (!tree.IsRoot(parent)) parent->Expanded = false;
        }
    }
    return taken;
}

// OnFreeNode is owed to initialised nodes and to those made with initial user data.
void TModel::Free(int, TNode* node)
{
    node->Dead = true;
    if (node->Initialized || node->FreeCall) Call(THandler::FreeNode);
}

void TModel::DeleteNode(int t, TNode* node)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly) return;
    std::optional<TRaised> first;
    // A selected node leaves the selection; inside a bracket its entry waits for the packing.
    if (node->Selected) {
        node->Selected = false;
        if (tree.UpdateCount > 0)
            ++tree.Unpacked;
        else if (!tree.AnySelected())
            ResetRangeAnchor(t);
    }
    try {
        DeleteChildren(t, node, false);
    } catch (const TRaised& e) {
        first = e;
    }
    std::unique_ptr<TNode> taken = Detach(t, node, false);
    try {
        Free(t, node);
    } catch (const TRaised& e) {
        if (!first) first = e;
    }
    FGraveyard.push_back(std::move(taken));
    if (first) throw *first;
}

// A handler that raises while nodes are freed does not stop the deletion: the nodes go, and its
// exception passes on afterwards. So it is with every operation that deletes nodes.
void TModel::DeleteChildren(int t, TNode* node, bool resetHasChildren)
{
    TTreeModel& tree = Trees[t];
    if (node->Children.empty() || tree.ReadOnly) return;
    ++tree.UpdateCount;
    node->Clearing = true;
    std::optional<TRaised> first;
    while (!node->Children.empty()) {
        TNode* child = node->Children.back().get();
        child->Deleting = true;
        try {
            DeleteNode(t, child);
        } catch (const TRaised& e) {
            if (!first) first = e;
        }
    }
    node->Clearing = false;
    if (resetHasChildren) node->HasChildren = false;
    if (!tree.IsRoot(node)) node->Expanded = false;
    if (--tree.UpdateCount == 0) tree.Unpacked = 0;
    if (first) throw *first;
}

void TModel::DeleteSelectedNodes(int t)
{
    TTreeModel& tree = Trees[t];
    if (!tree.AnySelected() || tree.ReadOnly) return;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    const std::vector<TNode*> nodes = Sorted(t, &TNode::Selected);
    std::optional<TRaised> first;
    for (size_t i = nodes.size(); i-- > 0;) {
        try {
            DeleteNode(t, nodes[i]);
        } catch (const TRaised& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

void TModel::Clear(int t)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly) return;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    if (tree.Pending != TPending::None) EmptyClipboard();
    tree.Unpacked = 0;
    for (TNode* node : tree.Nodes()) node->Selected = false;
    tree.Focused = tree.Anchor = nullptr;
    DeleteChildren(t, &tree.Root, true);
}

void TModel::FreeTree(int t)
{
    Trees[t].ReadOnly = false;
    Clear(t);
    // A tree that goes takes its object off the clipboard, whether or not a cut or copy is pending.
    if (Owner == t) EmptyClipboard();
}

void TModel::SetChildCount(int t, TNode* node, uint32_t count)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly) return;
    if (count == 0) {
        DeleteChildren(t, node, false);
        return;
    }
    const size_t now = node->Children.size();
    if (count == now) return;
    if (count < now) {
        std::optional<TRaised> first;
        while (node->Children.size() > count) {
            try {
                DeleteNode(t, node->Children.back().get());
            } catch (const TRaised& e) {
                if (!first) first = e;
            }
        }
        if (first) throw *first;
        return;
    }
    if (node->Children.empty()) node->HasChildren = true;
    const bool root = tree.IsRoot(node);
    for (uint32_t i = static_cast<uint32_t>(now); i < count; ++i) {
        auto child = std::make_unique<TNode>();
        child->Id = BornId(root ? -tree.Key : node->Id, node->Births, i);
        child->Gen = root ? 0 : node->Gen + 1;
        child->Parent = node;
        node->Children.push_back(std::move(child));
    }
    if (tree.UpdateCount == 0 && tree.AutoSort) Sort(t, node, tree.SortColumn, tree.Descending, true);
}

void TModel::SetRootNodeCount(int t, uint32_t count)
{
    TTreeModel& tree = Trees[t];
    if (count == tree.Root.Children.size()) return;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    SetChildCount(t, &tree.Root, count);
}

TNode* TModel::AddChild(int t, TNode* parent, int64_t id)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly) return nullptr;
    TNode* p = parent ? parent : &tree.Root;
    if (!tree.IsRoot(p) && !p->Initialized) InitNode(t, p);
    auto node = std::make_unique<TNode>();
    node->Id = id;
    node->FreeCall = true;
    node->Parent = p;
    p->HasChildren = true;
    TNode* added = node.get();
    p->Children.push_back(std::move(node));
    if (tree.UpdateCount == 0 && tree.AutoSort) Sort(t, p, tree.SortColumn, tree.Descending, true);
    return added;
}

// OnInitNode never asks for the node to be expanded; a node that is expanded already and announces
// children is asked for them again.
void TModel::InitNode(int t, TNode* node)
{
    node->Initialized = true;
    if (InitDisabled(node->Id)) node->Disabled = true;
    if (InitHasChildren(node->Id, node->Gen)) node->HasChildren = true;
    if (InitSelected(node->Id)) InternalAddToSelection(node);
    if (node->Expanded && node->HasChildren) InitChildren(t, node);
}

void TModel::InitChildren(int t, TNode* node)
{
    if (Trees[t].IsRoot(node) || !node->HasChildren) return;
    ++node->Births;
    const uint32_t count = LazyChildCount(node->Id, node->Births);
    if (count == 0) {
        DeleteChildren(t, node, false);
        node->HasChildren = false;
    } else {
        SetChildCount(t, node, count);
    }
}

// MoveTo answers whether it moved: a refused move, one the tree ignores and one into a read-only
// tree answer False and change nothing.
bool TModel::MoveTo(int s, TNode* source, TNode* target, TVTNodeAttachMode mode, bool childrenOnly)
{
    TTreeModel& from = Trees[s];
    const bool doMove = target != source || (childrenOnly && (mode == amInsertBefore || mode == amInsertAfter));
    if (!doMove || mode == amNoWhere || from.ReadOnly) return false;
    if (!target) {
        target = &from.Root;
        mode = amAddChildFirst;
    }
    const int u = TreeOf(target);
    TTreeModel& to = Trees[u];
    if (to.ReadOnly) return false;
    if (to.IsRoot(target)) {
        if (mode == amInsertBefore) mode = amAddChildFirst;
        if (mode == amInsertAfter) mode = amAddChildLast;
    } else if (!target->Initialized) {
        InitNode(u, target);
    } else if (target->HasChildren && target->Children.empty()) {
        InitChildren(u, target);
    }
    const bool refused = Refuses(Handlers.RefuseMoves[s], source->Id);
    Call(THandler::NodeMoving);
    // A handler that deleted the source or the target, or freed either tree, leaves nothing to move.
    if (refused || Freed(s) || Freed(u) || source->Dead || target->Dead) return false;
    std::vector<TNode*> items;
    if (!childrenOnly) {
        items.push_back(source);
    } else {
        for (auto& child : source->Children) items.push_back(child.get());
    }
    // Children that become first children one after another are taken from the last.
    if (childrenOnly && mode == amAddChildFirst) std::reverse(items.begin(), items.end());
    if (u == s) {
        if (target != source && IsAbove(source, target)) throw TRaised{THandler::None, 2001};
        // A child that a report deleted or took elsewhere stays out; once the target or the tree
        // is gone, the rest stays where it is.
        for (TNode* item : items) {
            if (Freed(s) || target->Dead) break;
            if (item->Dead || (childrenOnly && item->Parent != source)) continue;
            Attach(s, Detach(s, item, true), target, mode);
            Call(THandler::NodeMoved);
        }
        return true;
    }
    // Into another tree: each node is written to a stream, read there, and the source deleted.
    // Every node is checked against the stream's depth before any is written.
    for (TNode* item : items)
        if (Nesting(item) > MaxStreamDepth) throw TRaised{THandler::None, 2009};
    std::vector<std::unique_ptr<TNode>> written = Write(s, items);
    // The nodes all arrive before the source goes, and are reported once it has gone: a handler
    // that raises while they arrive takes out again what arrived, and the source stays; one that
    // raises later finds the move done. No node is left in both trees.
    // A read handler that frees the target tree ends the move with nothing moved; one that
    // deletes the target takes out what arrived (the rule of deletions: whatever a freed node's
    // handler raises) and moves nothing either.
    std::vector<TNode*> arrived;
    {
        BeginUpdate(u);
        TBracket bracket{u, [this](int v) { EndUpdate(v); }};
        const auto takeOut = [&] {
            for (auto node = arrived.rbegin(); node != arrived.rend(); ++node) {
                if ((*node)->Dead) continue;
                try {
                    DeleteNode(u, *node);
                } catch (const TRaised&) {
                }
            }
        };
        try {
            for (auto& copy : written) {
                if (Freed(u)) return false;
                if (target->Dead) break;
                arrived.push_back(AddFromStream(u, *copy, target, mode));
            }
        } catch (const TRaised&) {
            if (!Freed(u)) takeOut();
            throw;
        }
        if (Freed(u)) return false;
        if (target->Dead) {
            takeOut();
            return false;
        }
    }
    if (!Freed(s) && !source->Dead) {
        BeginUpdate(s);
        TBracket bracket{s, [this](int v) { EndUpdate(v); }};
        if (childrenOnly)
            DeleteChildren(s, source, false);
        else
            DeleteNode(s, source);
    }
    // Reports of nodes that an earlier report freed are skipped; a freed source tree reports none.
    for (TNode* node : arrived) {
        if (Freed(s)) break;
        if (!node->Dead) Call(THandler::NodeMoved);
    }
    return true;
}

// --- Expansion, visibility, selection, focus -------------------------------------------------------

void TModel::ToggleNode(int t, TNode* node)
{
    if (node->Expanded) {
        node->Expanded = false;
        return;
    }
    if (!node->Initialized) InitNode(t, node);
    if (node->HasChildren && node->Children.empty()) InitChildren(t, node);
    node->Expanded = true;
}

namespace {
// The next node in tree order, and the node after a subtree.
TNode* After(TNode* node)
{
    for (TNode* run = node; run->Parent; run = run->Parent) {
        auto& siblings = run->Parent->Children;
        auto at = std::find_if(siblings.begin(), siblings.end(), [&](const std::unique_ptr<TNode>& c) { return c.get() == run; });
        if (at + 1 != siblings.end()) return (at + 1)->get();
    }
    return nullptr;
}
} // namespace

void TModel::FullExpand(int t, TNode* node)
{
    TTreeModel& tree = Trees[t];
    if (tree.Root.Children.empty()) return;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    TNode* stop = node ? After(node) : nullptr;
    TNode* run = node ? node : tree.Root.Children.front().get();
    if (!run->Initialized) InitNode(t, run);
    while (run && run != stop) {
        if (!run->Expanded) ToggleNode(t, run);
        // GetNextNode: the children are made when announced, the next node is initialised.
        if (run->HasChildren && run->Children.empty()) InitChildren(t, run);
        run = run->Children.empty() ? After(run) : run->Children.front().get();
        if (run && !run->Initialized) InitNode(t, run);
    }
}

// Every expanded node below the node (or in the whole tree) is collapsed, the node itself too,
// shown or not; nothing is initialised.
void TModel::FullCollapse(int t, TNode* node)
{
    TTreeModel& tree = Trees[t];
    if (tree.Root.Children.empty()) return;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    for (TNode* run : node && !tree.IsRoot(node) ? Subtree(node) : tree.Nodes())
        if (run->Expanded && run->HasChildren) run->Expanded = false;
}

void TModel::SetVisible(int, TNode* node, bool visible) { node->Visible = visible; }

// The test filters a node by switching toShowHiddenNodes on, setting the flag and switching the
// option off again. Each switch recounts the rows and totals inside an update bracket (the walk of
// every node that the option's description gives counts a filtered node's own row only, and would
// initialise the whole tree); only the end of the bracket can change the structure.
void TModel::SetFiltered(int t, TNode* node, bool filtered)
{
    BeginUpdate(t);
    EndUpdate(t);
    node->Filtered = filtered;
    BeginUpdate(t);
    EndUpdate(t);
}

// A row is repainted: the tree computes its rectangle, which initialises the node; inside an
// update bracket nothing is repainted.
void TModel::Invalidated(int t, TNode* node)
{
    if (Trees[t].UpdateCount == 0 && !node->Initialized) InitNode(t, node);
}

namespace {
bool FullyVisible(const TNode* node)
{
    if (!node->Visible) return false;
    for (const TNode* run = node->Parent; run && run->Parent; run = run->Parent)
        if (!run->Expanded || !run->Visible) return false;
    return true;
}
} // namespace

bool TModel::InternalAddToSelection(TNode* node)
{
    if (node->Selected || node->Disabled) return false;
    node->Selected = true;
    return true;
}

void TModel::SetSelected(int t, TNode* node, bool selected)
{
    TTreeModel& tree = Trees[t];
    if (node->Selected == selected) return;
    if (selected) {
        if (!tree.AnySelected()) tree.Anchor = node;
        if (InternalAddToSelection(node)) Invalidated(t, node);
        if (!tree.Anchor) tree.Anchor = node;
    } else {
        node->Selected = false;
        if (!tree.AnySelected()) ResetRangeAnchor(t);
    }
    if (FullyVisible(node) && !node->Filtered) Invalidated(t, node);
}

void TModel::ClearSelection(int t)
{
    TTreeModel& tree = Trees[t];
    if (!tree.AnySelected()) return;
    // The selected rows in view are repainted from their places, which initialises none.
    for (TNode* node : tree.Nodes()) node->Selected = false;
    ResetRangeAnchor(t);
}

void TModel::ScrollIntoView(int t, TNode* node)
{
    for (TNode* run = node->Parent; run && !Trees[t].IsRoot(run); run = run->Parent)
        if (!run->Expanded) ToggleNode(t, run);
    if (!node->Initialized) InitNode(t, node);
}

void TModel::SetFocusedNode(int t, TNode* node) { FocusNode(t, node); }

// The old focused row and the new one are repainted; a new focus outside a bracket is scrolled into
// view; with no selection the range anchor follows the focus.
void TModel::FocusNode(int t, TNode* node)
{
    TTreeModel& tree = Trees[t];
    TNode* focus = node && !tree.IsRoot(node) ? node : nullptr;
    if (focus != tree.Focused) {
        if (tree.Focused) Invalidated(t, tree.Focused);
        tree.Focused = focus;
    }
    if (tree.Focused) {
        Invalidated(t, tree.Focused);
        if (tree.UpdateCount == 0) ScrollIntoView(t, tree.Focused);
    }
    if (!tree.AnySelected()) ResetRangeAnchor(t);
}

// A new check type shows in the node's row, which is repainted.
void TModel::SetCheckType(int t, TNode* node, TCheckType type)
{
    node->CheckType = type;
    Invalidated(t, node);
}

// Without an OnChecking handler a read-only tree refuses every change.
void TModel::SetCheckState(int t, TNode* node, TCheckState state)
{
    if (node->CheckState != state && !node->Disabled && !Trees[t].ReadOnly) ChangeCheckState(t, node, state);
}

bool TModel::ChangeCheckState(int t, TNode* node, TCheckState value)
{
    if (node->Checking) return false;
    node->Checking = true;
    if (!node->Initialized) InitNode(t, node);
    if (node->CheckType == ctTriStateCheckBox && (value == csCheckedNormal || value == csUncheckedNormal) &&
        !node->Children.empty()) {
        int unchecked = 0, checked = 0, mixed = 0;
        std::vector<TNode*> children;
        for (auto& child : node->Children) children.push_back(child.get());
        for (TNode* child : children) {
            if (!IsBox(child->CheckType)) continue;
            SetCheckState(t, child, value);
            unchecked += child->CheckState == csUncheckedNormal;
            checked += child->CheckState == csCheckedNormal;
            mixed += child->CheckState == csMixedNormal;
        }
        if (mixed > 0)
            value = csMixedNormal;
        else if (checked > 0)
            value = unchecked > 0 ? csMixedNormal : csCheckedNormal;
    } else if (node->CheckType == ctRadioButton && value == csCheckedNormal) {
        for (auto& sibling : node->Parent->Children)
            if (sibling->CheckType == ctRadioButton) sibling->CheckState = csUncheckedNormal;
    }
    node->CheckState = value;
    bool result = true;
    TNode* parent = node->Parent;
    const bool root = Trees[t].IsRoot(parent);
    if (!root && !parent->Initialized) InitNode(t, parent);
    if (!root && !parent->Checking && !parent->Disabled && IsBox(node->CheckType) && parent->CheckType == ctTriStateCheckBox)
        result = PropagateCheckStateUp(t, node, value);
    node->Checking = false;
    return result;
}

bool TModel::PropagateCheckStateUp(int t, TNode* node, TCheckState value)
{
    TNode* parent = node->Parent;
    int boxes = 0, checks = 0;
    bool partial = false;
    for (auto& child : parent->Children) {
        if (!IsBox(child->CheckType)) continue;
        ++boxes;
        const TCheckState state = child.get() == node ? value : child->CheckState;
        checks += state == csCheckedNormal || state == csCheckedPressed;
        partial = partial || state == csMixedNormal;
    }
    const TCheckState parentState = checks == 0 && !partial ? csUncheckedNormal
                                    : boxes > checks       ? csMixedNormal
                                                           : csCheckedNormal;
    ChangeCheckState(t, parent, parentState);
    TNode* grand = parent->Parent;
    if (Trees[t].IsRoot(grand)) return true;
    if (!grand->Initialized) InitNode(t, grand);
    if (grand->CheckType == ctTriStateCheckBox && !grand->Checking && !grand->Disabled)
        return PropagateCheckStateUp(t, parent, parentState);
    return true;
}

// --- Sorting ----------------------------------------------------------------------------------------

void TModel::Sort(int t, TNode* node, TColumnIndex column, bool descending, bool doInit)
{
    TNode* n = node ? node : &Trees[t].Root;
    if (!n->HasChildren) return;
    if (doInit) {
        if (n->Children.empty()) {
            InitChildren(t, n);
        } else {
            std::vector<TNode*> children;
            for (auto& child : n->Children) children.push_back(child.get());
            for (TNode* child : children)
                if (!child->Initialized) InitNode(t, child);
        }
    }
    SortChildren(n, column, descending);
}

// The stable merge sort on the sibling list: the first half and the second half sorted, then
// merged, each comparison passing the earlier node first. A compare that raises leaves the order
// as it was.
void TModel::SortChildren(TNode* node, TColumnIndex column, bool descending)
{
    if (node->Children.size() < 2) return;
    std::vector<TNode*> list;
    for (auto& child : node->Children) list.push_back(child.get());
    auto compare = [&](TNode* a, TNode* b) {
        if (CompareRaisesAt >= 0 && FCompares++ == CompareRaisesAt) throw TRaised{THandler::Compare, 0};
        return SortKey(a->Id, column) - SortKey(b->Id, column);
    };
    std::function<std::vector<TNode*>(size_t, size_t)> sortRun = [&](size_t from, size_t n) -> std::vector<TNode*> {
        if (n < 2) return {list[from]};
        std::vector<TNode*> first = sortRun(from, n / 2), second = sortRun(from + n / 2, (n + 1) / 2), merged;
        size_t i = 0, j = 0;
        while (i < first.size() && j < second.size()) {
            const int32_t order = compare(first[i], second[j]);
            const bool takeSecond = descending ? order < 0 : order > 0;
            merged.push_back(takeSecond ? second[j++] : first[i++]);
        }
        merged.insert(merged.end(), first.begin() + static_cast<std::ptrdiff_t>(i), first.end());
        merged.insert(merged.end(), second.begin() + static_cast<std::ptrdiff_t>(j), second.end());
        return merged;
    };
    const std::vector<TNode*> sorted = sortRun(0, list.size());
    std::vector<std::unique_ptr<TNode>> children;
    for (TNode* child : sorted) {
        auto at = std::find_if(node->Children.begin(), node->Children.end(),
                               [&](const std::unique_ptr<TNode>& c) { return c.get() == child; });
        children.push_back(std::move(*at));
    }
    node->Children = std::move(children);
}

// The whole tree, depth first in tree order; with doInit every node is initialised and asked for
// its children on the way. A compare that raises puts every node back where it was; what was
// initialised on the way stays so.
void TModel::SortTree(int t, TColumnIndex column, bool descending, bool doInit)
{
    TTreeModel& tree = Trees[t];
    ++tree.UpdateCount;
    std::vector<std::pair<TNode*, std::vector<TNode*>>> before;
    std::function<void(TNode*)> walk = [&](TNode* node) {
        // The order to put back is the one the children had before: those made on the way had none.
        std::vector<TNode*> order;
        for (auto& child : node->Children) order.push_back(child.get());
        if (order.size() > 1) before.emplace_back(node, order);
        Sort(t, node, column, descending, doInit);
        std::vector<TNode*> children;
        for (auto& child : node->Children) children.push_back(child.get());
        for (TNode* child : children) {
            if (doInit && !child->Initialized) InitNode(t, child);
            if (child->Initialized) walk(child);
        }
    };
    try {
        if (column >= NoColumn) walk(&tree.Root);
    } catch (const TRaised&) {
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            std::vector<std::unique_ptr<TNode>> children;
            for (TNode* child : it->second) {
                auto at = std::find_if(it->first->Children.begin(), it->first->Children.end(),
                                       [&](const std::unique_ptr<TNode>& c) { return c.get() == child; });
                children.push_back(std::move(*at));
            }
            it->first->Children = std::move(children);
        }
        --tree.UpdateCount;
        throw;
    }
    --tree.UpdateCount;
}

// The test's OnHeaderClick: a click on the sort column turns the direction, on another column
// makes it the sort column; either sorts the tree when it sorts itself.
void TModel::HeaderClick(int t, TColumnIndex column)
{
    TTreeModel& tree = Trees[t];
    if (column == tree.SortColumn)
        tree.Descending = !tree.Descending;
    else
        tree.SortColumn = column;
    if (tree.AutoSort && tree.UpdateCount == 0) SortTree(t, tree.SortColumn, tree.Descending, true);
}

// --- Clipboard ----------------------------------------------------------------------------------------

std::vector<TNode*> TModel::Sorted(int t, bool TNode::*flag)
{
    std::vector<TNode*> nodes;
    for (TNode* node : Trees[t].Nodes()) {
        if (!(node->*flag)) continue;
        if (std::none_of(nodes.begin(), nodes.end(), [&](TNode* listed) { return IsAbove(listed, node); }))
            nodes.push_back(node);
    }
    return nodes;
}

void TModel::CancelCutOrCopy(int t)
{
    TTreeModel& tree = Trees[t];
    if (tree.Pending == TPending::None) return;
    for (TNode* node : tree.Nodes()) node->Marked = false;
    tree.Pending = TPending::None;
}

// The object on the clipboard is released: its tree's marks go.
void TModel::EmptyClipboard()
{
    if (Owner >= 0) CancelCutOrCopy(Owner);
    Owner = -1;
}

void TModel::CopyToClipboard(int t)
{
    TTreeModel& tree = Trees[t];
    if (!tree.AnySelected()) return;
    EmptyClipboard();
    Owner = t;
    for (TNode* node : tree.Nodes())
        if (node->Selected && !node->Disabled) node->Marked = true;
    tree.Pending = TPending::Copy;
}

void TModel::CutToClipboard(int t)
{
    TTreeModel& tree = Trees[t];
    if (!tree.AnySelected() || tree.ReadOnly) return;
    CopyToClipboard(t);
    tree.Pending = TPending::Cut;
}

// A paste answers whether anything arrived. A cut completes only when something moved: then the
// source keeps no marks; a cut that moved nothing stays on the clipboard as it was.
bool TModel::PasteFromClipboard(int t, TVTNodeAttachMode pasteMode)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly || Owner < 0) return false;
    const int s = Owner;
    const bool optimized = Trees[s].Pending == TPending::Cut;
    TData data;
    data.Tree = s;
    const bool result = ProcessOLEData(t, s, data, tree.Focused, pasteMode, optimized);
    // A pasting tree that a handler freed does nothing more.
    if (result && optimized && !Freed(t)) CancelCutOrCopy(s);
    return result;
}

// --- Streams -------------------------------------------------------------------------------------------

// WriteNode with toInitOnSave: the node is initialised and asked for its children first; its
// children are written inside its chunk, then OnSaveNode writes its user chunk.
void TModel::WriteNode(int t, TNode* node)
{
    if (!node->Initialized) InitNode(t, node);
    if (node->HasChildren && node->Children.empty()) InitChildren(t, node);
    if (node->Initialized)
        for (auto& child : node->Children) WriteNode(t, child.get());
    Call(THandler::SaveNode);
}

std::vector<std::unique_ptr<TNode>> TModel::Write(int t, const std::vector<TNode*>& nodes)
{
    std::vector<std::unique_ptr<TNode>> copies;
    for (TNode* node : nodes) {
        WriteNode(t, node);
        copies.push_back(Copy(*node));
    }
    return copies;
}

// OnLoadNode reads a node's user chunk after its children's, once the whole node is linked: a
// handler may delete what it reads, or more, and the reading goes on with those left; a freed tree
// reads no more.
void TModel::LoadCalls(int t, TNode* node)
{
    std::vector<TNode*> order;
    std::function<void(TNode*)> walk = [&](TNode* n) {
        for (auto& child : n->Children) walk(child.get());
        order.push_back(n);
    };
    walk(node);
    for (TNode* n : order) n->Unread = true;
    for (TNode* n : order) {
        if (Freed(t)) return;
        n->Unread = false;
        if (!n->Dead) Call(THandler::LoadNode);
    }
}

// A node chunk read into a new node at the target; a node whose reading raised is taken out
// again, with what was read of it.
TNode* TModel::AddFromStream(int t, const TNode& chunk, TNode* target, TVTNodeAttachMode mode)
{
    TNode* node = Attach(t, Copy(chunk), target, mode);
    try {
        LoadCalls(t, node);
    } catch (const TRaised&) {
        if (!node->Dead) {
            std::unique_ptr<TNode> taken = Detach(t, node, true);
            for (TNode* run : Subtree(node)) run->Dead = true;
            FGraveyard.push_back(std::move(taken));
        }
        throw;
    }
    return node;
}

std::vector<std::unique_ptr<TNode>> TModel::Save(int t)
{
    TTreeModel& tree = Trees[t];
    for (auto& top : tree.Root.Children)
        if (Nesting(top.get()) > MaxStreamDepth) throw TRaised{THandler::None, 2009};
    std::vector<TNode*> tops;
    for (auto& top : tree.Root.Children) tops.push_back(top.get());
    return Write(t, tops);
}

void TModel::Load(int t, const std::vector<std::unique_ptr<TNode>>& saved)
{
    TTreeModel& tree = Trees[t];
    if (tree.ReadOnly) return;
    Clear(t);
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    for (const auto& top : saved) AddFromStream(t, *top, &tree.Root, amAddChildLast);
}

// --- OLE data ------------------------------------------------------------------------------------------

// The optimized paste and drop: the source tree moves its nodes itself, in the order that keeps
// them in order at the target; a node above the target, one too deep to travel to another tree
// and one a handler deleted meanwhile stay out. Once a handler deleted the target, nothing more
// moves. True when any moved.
bool TModel::MoveNodes(int s, std::vector<TNode*> nodes, int t, TNode* target, TVTNodeAttachMode mode)
{
    const bool forward = mode == amInsertBefore || mode == amAddChildLast;
    if (!forward) std::reverse(nodes.begin(), nodes.end());
    bool moved = false;
    for (TNode* node : nodes) {
        if (target->Dead || Freed(s) || Freed(t)) break;
        if (node->Dead || IsAbove(node, target)) continue;
        if (t != s && Nesting(node) > MaxStreamDepth) continue;
        moved = MoveTo(s, node, target, mode, false) || moved;
    }
    return moved;
}

// Copies inserted one after another; each is asked for (OnNodeCopying) once it is read, deleted
// when refused, and reported (OnNodeCopied, which numbers it anew first) when not. Once a handler
// deleted the target, or the copy that was to be the next target, nothing more arrives. True when
// any was reported.
bool TModel::InsertCopies(int t, std::vector<std::unique_ptr<TNode>> copies, TNode* target, TVTNodeAttachMode mode)
{
    bool kept = false;
    for (auto& copy : copies) {
        if (target->Dead || Freed(t)) break;
        TNode* node = AddFromStream(t, *copy, target, mode);
        // A copy that a handler deleted is neither asked for nor reported; a freed tree takes no more.
        if (Freed(t)) break;
        if (node->Dead) continue;
        const bool refused = Refuses(Handlers.RefuseCopies[t], node->Id);
        Call(THandler::NodeCopying);
        if (Freed(t)) break;
        if (refused) {
            if (!node->Dead) DeleteNode(t, node);
            continue;
        }
        if (node->Dead) continue;
        for (TNode* run : Subtree(node)) run->Id = Trees[t].NextCopyId++;
        Call(THandler::NodeCopied);
        kept = true;
        if (Freed(t)) break;
        if (mode == amInsertAfter) target = node;
    }
    return kept;
}

bool TModel::ProcessOLEData(int t, int source, const TData& data, TNode* target, TVTNodeAttachMode mode, bool optimized)
{
    TTreeModel& tree = Trees[t];
    // The optimized drop takes the drag's list before anything else: whatever follows, the drag
    // has nothing left to delete.
    std::vector<TNode*> dragged;
    const bool fromDrag = optimized && Trees[source].Dragging;
    if (fromDrag) dragged = std::exchange(Trees[source].Dragged, {});
    if ((data.Kind == TData::Foreign && !data.HasTreeData) || tree.ReadOnly) return false;
    BeginUpdate(t);
    TBracket bracket{t, [this](int u) { EndUpdate(u); }};
    if (!target) target = &tree.Root;
    if (tree.IsRoot(target)) {
        if (mode == amInsertBefore) mode = amAddChildFirst;
        if (mode == amInsertAfter) mode = amAddChildLast;
    }
    if (optimized) return MoveNodes(source, fromDrag ? dragged : Sorted(source, &TNode::Marked), t, target, mode);
    std::vector<std::unique_ptr<TNode>> copies;
    if (data.Kind == TData::Foreign) {
        for (const auto& node : data.Nodes) copies.push_back(Copy(*node));
    } else {
        // What the data object renders: the marks for the clipboard, the selection for a drag;
        // nothing at all when a node is too deep for a stream.
        const std::vector<TNode*> nodes = Sorted(data.Tree, data.Kind == TData::Clipboard ? &TNode::Marked : &TNode::Selected);
        for (TNode* node : nodes)
            if (Nesting(node) > MaxStreamDepth) return false;
        // A handler that raises while the data object renders: the data object records the
        // exception and answers that it has no data.
        try {
            copies = Write(data.Tree, nodes);
        } catch (const TRaised& e) {
            Trapped.push_back(e.What());
            return false;
        }
    }
    return InsertCopies(t, std::move(copies), target, mode);
}

void TModel::StartDrag(int s)
{
    TTreeModel& tree = Trees[s];
    if (tree.Focused && !tree.Focused->Selected && InternalAddToSelection(tree.Focused)) Invalidated(s, tree.Focused);
    tree.Dragged = Sorted(s, &TNode::Selected);
    tree.Dragging = true;
}

void TModel::EndDrag(int s, bool move)
{
    TTreeModel& tree = Trees[s];
    const std::vector<TNode*> dragged = std::exchange(tree.Dragged, {});
    if (!move) {
        tree.Dragging = false;
        return;
    }
    BeginUpdate(s);
    TBracket bracket{s, [this](int u) {
                         Trees[u].Dragging = false;
                         EndUpdate(u);
                     }};
    std::optional<TRaised> first;
    for (TNode* node : dragged) {
        if (node->Dead) continue;
        try {
            DeleteNode(s, node);
        } catch (const TRaised& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

} // namespace TreeModel
