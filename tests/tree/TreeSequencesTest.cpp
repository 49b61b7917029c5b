// Random sequences of structure operations on two trees, each step checked against a plain model
// of the node structure (TreeModel.h): adding, deleting, moving within a tree and between trees,
// copy, cut and paste through the clipboard, OLE drags within a tree and between trees, sorting,
// expanding and collapsing, saving and loading, with event handlers that refuse moves and copies,
// reject drops and raise while comparing. After every step each tree holds exactly the model's
// nodes, links, counts, flags and rows; an operation that answers success did what the model does
// and one that fails changed nothing. A failing case names its seed and the shortest sequence
// found that still fails.
#include "Fuzz.h"
#include "Shrink.h"
#include "TreeModel.h"
#include "TreeTestSupport.h"

#include "FaultTrap.h"

#include <array>
#include <optional>
#include <sstream>

namespace {

namespace M = TreeModel;

// Raised by a compare handler told to.
struct TCompareRaised {};

// A tree whose nodes carry their number in their user data and in their user chunks, whose event
// handlers refuse and raise as the step in progress says, and whose drags can go through the
// system's drag loop or straight to the target tree's drop target.
class TSeqTree : public TTestTree {
public:
    explicit TSeqTree(TComponent* owner = nullptr) : TTestTree(owner)
    {
        SetNodeDataSize(sizeof(int32_t));
        ClipboardFormats().Add("Virtual Tree Data");
        TreeOptions().SetSelectionOptions(TreeOptions().SelectionOptions() + TVTSelectionOptions{toMultiSelect});
        // Expanding a node does not scroll: where it would depends on the window's size, and
        // scrolling a node into view expands its ancestors.
        TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() - TVTAutoOptions{toAutoScrollOnExpand});
        OnSaveNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.WriteBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        OnLoadNode = [this](TBaseVirtualTree*, PVirtualNode node, TStream& stream) {
            stream.ReadBuffer(GetNodeData<int32_t>(node), sizeof(int32_t));
        };
        OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = std::to_wstring(Id(node));
        };
        OnNodeMoving = [this](TBaseVirtualTree*, PVirtualNode node, PVirtualNode, bool& allowed) {
            allowed = !M::Refuses(RefuseMoves, Id(node));
        };
        OnNodeCopying = [this](TBaseVirtualTree*, PVirtualNode node, PVirtualNode, bool& allowed) {
            allowed = !M::Refuses(RefuseCopies, Id(node));
        };
        // A copy is a new node: its subtree gets new numbers, in tree order.
        OnNodeCopied = [this](TBaseVirtualTree*, PVirtualNode node) {
            if (!node) return;
            PVirtualNode run = node;
            for (uint32_t i = 0; i < node->TotalCount; ++i, run = GetNextNodeNoInit(run)) *GetNodeData<int32_t>(run) = CopyIds++;
        };
        OnCompareNodes = [this](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int32_t& result) {
            if (CompareRaisesAt >= 0 && Compares++ >= CompareRaisesAt) throw TCompareRaised{};
            result = Key(Id(a)) - Key(Id(b));
        };
        OnDragOver = [this](TBaseVirtualTree*, TObject*, TShiftState, TDragState, POINT, TDropMode, int32_t&,
                            bool& accept) { accept = AcceptDrops; };
        OnDragDrop = [this](TBaseVirtualTree*, TObject* source, IDataObject* data, const TFormatArray&, TShiftState,
                            POINT, int32_t& effect, TDropMode) {
            ++Drops;
            if (Drop) Drop(dynamic_cast<TBaseVirtualTree*>(source), data, effect);
        };
    }

    // Sorting compares node numbers modulo 5, so that equal keys show whether the sort is stable.
    static int32_t Key(int32_t id) { return id % 5; }
    int32_t Id(PVirtualNode node) const { return *GetNodeData<int32_t>(node); }
    PVirtualNode Find(int32_t id)
    {
        for (PVirtualNode node = GetFirstNodeNoInit(); node; node = GetNextNodeNoInit(node))
            if (Id(node) == id) return node;
        return nullptr;
    }

    using TBaseVirtualTree::BeginDrag;

    M::TRefusal RefuseMoves = M::TRefusal::None, RefuseCopies = M::TRefusal::None;
    int32_t CompareRaisesAt = -1, Compares = 0;
    bool AcceptDrops = true;
    int32_t Drops = 0;
    std::function<void(TBaseVirtualTree* source, IDataObject* data, int32_t& effect)> Drop;
    // The tree a drag of this tree drops on, and whether it goes through the system's drag loop.
    TSeqTree* DropOn = nullptr;
    bool SystemLoop = false;
    // Copies are numbered from here, by the tree and by the model each on its own; the trees' ranges
    // are apart, since nodes move between them with their numbers.
    int32_t CopyIds = 0;

protected:
    void StartOleDragDrop(DWORD allowed, IDataObject* data, DWORD& effect) override
    {
        if (SystemLoop || !DropOn) {
            TTestTree::StartOleDragDrop(allowed, data, effect);
            return;
        }
        // What the system's loop does when the button goes up over the middle of the target.
        IDropTarget* target = DropOn->DropTarget();
        const POINT middle = DropOn->ClientToScreen(POINT{DropOn->ClientWidth() / 2, DropOn->ClientHeight() / 2});
        const POINTL at{middle.x, middle.y};
        DWORD offered = allowed;
        effect = DROPEFFECT_NONE;
        if (target->DragEnter(data, MK_LBUTTON, at, &offered) != S_OK || offered == DROPEFFECT_NONE) {
            target->DragLeave();
            return;
        }
        offered = allowed;
        if (target->DragOver(MK_LBUTTON, at, &offered) != S_OK || offered == DROPEFFECT_NONE) {
            target->DragLeave();
            return;
        }
        offered = allowed;
        if (target->Drop(data, 0, at, &offered) == S_OK) effect = offered;
    }
};

// One step: what it does, and the random numbers that pick its nodes, modes and handlers in
// whatever state the steps before it leave.
enum class TKind {
    Add, Grow, Delete, DeleteChildren, DeleteSelected, Move, Select, ClearSelection, Toggle, FullExpand,
    FullCollapse, Visibility, Sort, SortTree, Copy, Cut, Paste, Drag, SaveLoad, ClearClipboard, ReadOnly, Deep
};
struct TStep {
    TKind Kind;
    std::array<uint32_t, 6> R;
};

const char* const ModeNames[] = {"nowhere", "before", "after", "as first child of", "as last child of"};
const char* const RefusalNames[] = {"", " (the source refuses every move)", " (the source refuses every third move)"};
const char* const CopyRefusalNames[] = {"", " (the target refuses every copy)", " (the target refuses every third copy)"};

// A sequence run on two trees, from the start state its seed gives.
class TSequence {
public:
    // The trees are reused from one sequence to the next (making tree windows is slow): each
    // sequence starts them empty, with nothing on the clipboard.
    TSequence(std::array<TSeqTree*, 2> trees, uint32_t seed) : FReal(trees)
    {
        OleSetClipboard(nullptr);
        for (int t = 0; t < 2; ++t) {
            SetReadOnly(t, false);
            FReal[t]->Clear();
            FReal[t]->CopyIds = FModelCopyIds[t] = (t + 1) * 1000000;
        }
        std::mt19937 random(seed);
        for (int t = 0; t < 2; ++t) {
            const int count = 4 + static_cast<int>(random() % 10);
            for (int i = 0; i < count; ++i) {
                const std::vector<M::TNode*> nodes = FModel[t].Nodes();
                const uint32_t r = random();
                Add(t, r % 4 == 0 || nodes.empty() ? nullptr : nodes[r % nodes.size()]);
            }
            for (M::TNode* node : FModel[t].Nodes()) {
                const uint32_t r = random();
                if (r % 2 && !node->Children.empty()) {
                    FReal[t]->ToggleNode(Real(t, node));
                    M::TTree::Toggle(node);
                }
                if (r % 5 == 0) {
                    FReal[t]->SetSelected(Real(t, node), true);
                    node->Selected = true;
                }
            }
        }
    }
    ~TSequence() { OleSetClipboard(nullptr); }

    // "" when every step did what the model did, else where and how the trees differ from it.
    std::string Run(const std::vector<TStep>& steps, std::vector<std::string>* described = nullptr)
    {
        std::string failure = Check();
        if (!failure.empty()) return "in the start state: " + failure;
        for (size_t i = 0; i < steps.size(); ++i) {
            FAnswer.clear();
            std::string description;
            try {
                description = Apply(steps[i]);
            } catch (const TCompareRaised&) {
                description = FDescription;
                failure = "a compare handler's exception came out where the model expects none";
            } catch (const Exception& e) {
                description = FDescription;
                failure = "raised \"" + e.Message() + "\"";
            } catch (const std::exception& e) {
                description = FDescription;
                failure = std::string("raised ") + e.what();
            }
            if (described) described->push_back(description);
            if (failure.empty()) failure = FAnswer;
            for (const std::string& fault : TakeFaults()) failure += (failure.empty() ? "" : "; ") + fault;
            if (failure.empty()) failure = Check();
            if (!failure.empty()) return "step " + std::to_string(i + 1) + " (" + description + "): " + failure;
        }
        return "";
    }

private:
    static constexpr const char* Names[2] = {"A", "B"};

    // --- Picking ----------------------------------------------------------------------------------

    M::TNode* Pick(int t, uint32_t r, bool orNone = false)
    {
        const std::vector<M::TNode*> nodes = FModel[t].Nodes();
        const size_t choices = nodes.size() + (orNone ? 1 : 0);
        if (choices == 0) return nullptr;
        const size_t at = r % choices;
        return at < nodes.size() ? nodes[at] : nullptr;
    }
    PVirtualNode Real(int t, M::TNode* node)
    {
        if (!node) return nullptr;
        if (FModel[t].IsRoot(node)) return FReal[t]->Root();
        return FReal[t]->Find(node->Id);
    }
    std::string Name(int t, const M::TNode* node) const
    {
        return std::string(Names[t]) + ":" + (!node || FModel[t].IsRoot(node) ? "root" : std::to_string(node->Id));
    }
    static TVTNodeAttachMode Mode(uint32_t r) { return static_cast<TVTNodeAttachMode>(1 + r % 4); }
    static M::TRefusal Refusal(uint32_t r)
    {
        return r % 4 == 0 ? M::TRefusal::All : r % 4 == 1 ? M::TRefusal::EveryThird : M::TRefusal::None;
    }
    // The tree owning a node of the model.
    int TreeOf(const M::TNode* node) { return FModel[0].Owns(node) ? 0 : 1; }

    void Expect(bool answer, bool expected, const std::string& what)
    {
        if (answer != expected && FAnswer.empty())
            FAnswer = what + " answered " + (answer ? "True" : "False") + ", the model says " + (expected ? "True" : "False");
    }

    // --- Model operations --------------------------------------------------------------------------

    int32_t NewId() { return FNextId++; }

    // A new node; none in a read-only tree.
    M::TNode* Add(int t, M::TNode* parent)
    {
        PVirtualNode node = FReal[t]->AddChild(Real(t, parent));
        if (!node || FModel[t].ReadOnly) {
            if (node || !FModel[t].ReadOnly) Expect(node != nullptr, !FModel[t].ReadOnly, "AddChild");
            return nullptr;
        }
        const int32_t id = NewId();
        *FReal[t]->GetNodeData<int32_t>(node) = id;
        auto added = std::make_unique<M::TNode>();
        added->Id = id;
        return FModel[t].Attach(std::move(added), parent ? parent : &FModel[t].Root, amAddChildLast);
    }

    void RemoveChildren(int t, M::TNode* node)
    {
        if (node->Children.empty()) return;
        node->Children.clear();
        if (!FModel[t].IsRoot(node)) node->Expanded = false;
    }

    // A move as the source tree's MoveTo does it; true when the nodes moved. Throws M::TRaises
    // where the tree raises, before anything changed.
    bool MoveTo(int s, M::TNode* source, M::TNode* target, TVTNodeAttachMode mode, bool childrenOnly)
    {
        if (target == source && !(childrenOnly && (mode == amInsertBefore || mode == amInsertAfter))) return false;
        if (FModel[s].ReadOnly) return false;
        if (!target) {
            target = &FModel[s].Root;
            mode = amAddChildFirst;
        }
        const int u = TreeOf(target);
        if (FModel[u].ReadOnly) return false;
        if (FModel[u].IsRoot(target)) {
            if (mode == amInsertBefore) mode = amAddChildFirst;
            if (mode == amInsertAfter) mode = amAddChildLast;
        } else {
            M::TTree::InitChildren(target);
        }
        if (M::Refuses(FReal[s]->RefuseMoves, source->Id)) return false;
        std::vector<M::TNode*> items;
        if (!childrenOnly)
            items.push_back(source);
        else
            for (auto& child : source->Children) items.push_back(child.get());
        if (childrenOnly && mode == amAddChildFirst) std::reverse(items.begin(), items.end());
        if (u == s) {
            if (target != source && M::TTree::IsAbove(source, target)) throw M::TRaises{"a move below itself"};
            for (M::TNode* item : items) FModel[s].Attach(FModel[s].Detach(item), target, mode);
            return true;
        }
        // Into another tree: written to a stream first, then read there, then deleted here.
        std::vector<std::unique_ptr<M::TNode>> copies;
        for (M::TNode* item : items) {
            if (M::TTree::Nesting(item) > M::MaxStreamDepth) throw M::TRaises{"a subtree too deep for a stream"};
            M::TTree::Written(item);
            copies.push_back(M::TTree::Copy(*item));
        }
        for (auto& copy : copies) FModel[u].Attach(std::move(copy), target, mode);
        if (childrenOnly)
            RemoveChildren(s, source);
        else
            FModel[s].Detach(source);
        return true;
    }

    // The optimized paste and drop: the source tree moves its nodes itself; true when any moved.
    bool MoveNodes(int s, const std::vector<M::TNode*>& nodes, M::TNode* target, TVTNodeAttachMode mode)
    {
        const bool forward = mode == amInsertBefore || mode == amAddChildLast;
        bool moved = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            M::TNode* node = nodes[forward ? i : nodes.size() - 1 - i];
            // A node above the target, and one too deep to travel to another tree, stay.
            if (M::TTree::IsAbove(node, target) || (TreeOf(target) != s && M::TTree::Nesting(node) > M::MaxStreamDepth))
                continue;
            moved = MoveTo(s, node, target, mode, false) || moved;
        }
        return moved;
    }

    // Nodes rendered as "Virtual Tree Data" and inserted from it: copies with new numbers; true
    // when any arrived. Nothing is rendered when a node is too deep for a stream.
    // Each copy's parent goes into parents, when given, refused copies' too.
    bool InsertCopies(const std::vector<M::TNode*>& nodes, int t, M::TNode* target, TVTNodeAttachMode mode,
                      std::vector<M::TNode*>* parents = nullptr)
    {
        for (M::TNode* node : nodes)
            if (M::TTree::Nesting(node) > M::MaxStreamDepth) return false;
        std::vector<std::unique_ptr<M::TNode>> copies;
        for (M::TNode* node : nodes) {
            M::TTree::Written(node);
            copies.push_back(M::TTree::Copy(*node));
        }
        bool inserted = false;
        for (auto& copy : copies) {
            M::TNode* arrived = FModel[t].Attach(std::move(copy), target, mode);
            if (parents) parents->push_back(arrived->Parent);
            if (M::Refuses(FReal[t]->RefuseCopies, arrived->Id)) {
                FModel[t].Detach(arrived);
                continue;
            }
            for (M::TNode* node : M::TTree::Subtree(arrived)) node->Id = FModelCopyIds[t]++;
            inserted = true;
            if (mode == amInsertAfter) target = arrived;
        }
        return inserted;
    }

    // Where a paste or drop goes: nil is the root, where before and after mean first and last.
    M::TNode* Target(int t, M::TNode* node, TVTNodeAttachMode& mode)
    {
        if (node) return node;
        if (mode == amInsertBefore) mode = amAddChildFirst;
        if (mode == amInsertAfter) mode = amAddChildLast;
        return &FModel[t].Root;
    }

    void SetReadOnly(int t, bool on)
    {
        TCustomVirtualTreeOptions& options = FReal[t]->TreeOptions();
        options.SetMiscOptions(on ? options.MiscOptions() + TVTMiscOptions{toReadOnly}
                                  : options.MiscOptions() - TVTMiscOptions{toReadOnly});
        FModel[t].ReadOnly = on;
    }

    // Focusing a node scrolls it into view: its collapsed ancestors expand.
    void Focus(int t, M::TNode* node)
    {
        FReal[t]->SetFocusedNode(Real(t, node));
        for (M::TNode* run = node ? node->Parent : nullptr; run && !FModel[t].IsRoot(run); run = run->Parent)
            if (!run->Expanded) M::TTree::Toggle(run);
    }

    void PutOnClipboard(int t, bool cut)
    {
        if (FModel[t].SelectedCount() == 0 || (cut && FModel[t].ReadOnly)) return;
        if (FOwner >= 0 && FModel[FOwner].Pending != M::TPending::None) FModel[FOwner].ClearMarks();
        FOwner = t;
        for (M::TNode* node : FModel[t].Nodes())
            if (node->Selected) node->Marked = true;
        FModel[t].Pending = cut ? M::TPending::Cut : M::TPending::Copy;
    }

    bool Paste(int t, M::TNode* focus, TVTNodeAttachMode mode)
    {
        if (FOwner < 0 || FModel[t].ReadOnly) return false;
        const int s = FOwner;
        const bool cut = FModel[s].Pending == M::TPending::Cut;
        M::TNode* target = Target(t, focus, mode);
        const std::vector<M::TNode*> nodes = FModel[s].Resolved(&M::TNode::Marked);
        const bool result = cut ? MoveNodes(s, nodes, target, mode)
                                : !nodes.empty() && InsertCopies(nodes, t, target, mode);
        if (result && cut) FModel[s].ClearMarks();
        return result;
    }

    // --- Steps --------------------------------------------------------------------------------------

    std::string Apply(const TStep& step)
    {
        const auto& r = step.R;
        const int t = static_cast<int>(r[0] % 2), other = 1 - t;
        TSeqTree& tree = *FReal[t];
        M::TTree& model = FModel[t];
        FDescription.clear();
        auto say = [&](const std::string& text) {
            FDescription = text;
            return text;
        };
        switch (step.Kind) {
        case TKind::Add: {
            M::TNode* parent = Pick(t, r[1], true);
            say("add a node to " + Name(t, parent));
            M::TNode* added = Add(t, parent);
            return FDescription + ": " + Name(t, added);
        }
        case TKind::Grow: {
            M::TNode* node = Pick(t, r[1], true);
            if (!node) node = &model.Root;
            const uint32_t now = static_cast<uint32_t>(node->Children.size());
            const uint32_t count = r[2] % 2 ? now + 1 + r[3] % 3 : now - std::min(now, 1 + r[3] % 3);
            say("set the child count of " + Name(t, node) + " to " + std::to_string(count));
            tree.SetChildCount(Real(t, node), count);
            if (model.ReadOnly) return FDescription;
            if (count == 0) {
                RemoveChildren(t, node);
            } else if (count < now) {
                while (node->Children.size() > count) model.Detach(node->Children.back().get());
            } else {
                // The new children come with zeroed data: they get their numbers here.
                for (PVirtualNode child = Real(t, node)->FirstChild; child; child = child->NextSibling) {
                    if (tree.Id(child) != 0) continue;
                    auto added = std::make_unique<M::TNode>();
                    added->Id = *tree.GetNodeData<int32_t>(child) = NewId();
                    model.Attach(std::move(added), node, amAddChildLast);
                }
            }
            return FDescription;
        }
        case TKind::Delete: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return "nothing to delete in " + std::string(Names[t]);
            say("delete " + Name(t, node));
            tree.DeleteNode(Real(t, node));
            if (!model.ReadOnly) model.Detach(node);
            return FDescription;
        }
        case TKind::DeleteChildren: {
            M::TNode* node = Pick(t, r[1], true);
            if (!node) node = &model.Root;
            say("delete the children of " + Name(t, node));
            tree.DeleteChildren(Real(t, node));
            if (!model.ReadOnly) RemoveChildren(t, node);
            return FDescription;
        }
        case TKind::DeleteSelected:
            say("delete the selected nodes of " + std::string(Names[t]));
            tree.DeleteSelectedNodes();
            if (!model.ReadOnly)
                for (M::TNode* node : model.Resolved(&M::TNode::Selected)) model.Detach(node);
            return FDescription;
        case TKind::Move: {
            M::TNode* source = Pick(t, r[1]);
            if (!source) return "nothing to move in " + std::string(Names[t]);
            const int u = r[2] % 3 == 0 ? other : t;
            M::TNode* target = Pick(u, r[3], true);
            const TVTNodeAttachMode mode = Mode(r[4]);
            const bool childrenOnly = r[5] % 6 == 0;
            tree.RefuseMoves = Refusal(r[5] >> 3);
            say("move " + std::string(childrenOnly ? "the children of " : "") + Name(t, source) + " " + ModeNames[static_cast<int>(mode)] +
                " " + Name(u, target) + RefusalNames[static_cast<int>(tree.RefuseMoves)]);
            // Nil means this tree's root; another tree's root is named.
            PVirtualNode realTarget = target ? Real(u, target) : u == t ? nullptr : FReal[u]->Root();
            M::TNode* modelTarget = target ? target : u == t ? nullptr : &FModel[u].Root;
            std::optional<std::string> raised;
            bool answer = false;
            try {
                answer = tree.MoveTo(Real(t, source), realTarget, mode, childrenOnly);
            } catch (const EVirtualTreeError& e) {
                raised = e.Message();
            }
            std::optional<std::string> expected;
            bool moved = false;
            try {
                moved = MoveTo(t, source, modelTarget, mode, childrenOnly);
            } catch (const M::TRaises& e) {
                expected = e.What;
            }
            if (raised.has_value() != expected.has_value())
                FAnswer = raised ? "raised \"" + *raised + "\" where the model moves" : "moved where the model raises (" + *expected + ")";
            else if (!raised)
                Expect(answer, moved, "the move");
            tree.RefuseMoves = M::TRefusal::None;
            return FDescription;
        }
        case TKind::Select: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return "nothing to select in " + std::string(Names[t]);
            say(std::string(node->Selected ? "unselect " : "select ") + Name(t, node));
            tree.SetSelected(Real(t, node), !node->Selected);
            node->Selected = !node->Selected;
            return FDescription;
        }
        case TKind::ClearSelection:
            say("clear the selection of " + std::string(Names[t]));
            tree.ClearSelection();
            for (M::TNode* node : model.Nodes()) node->Selected = false;
            return FDescription;
        case TKind::Toggle: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return "nothing to toggle in " + std::string(Names[t]);
            say("toggle " + Name(t, node));
            tree.ToggleNode(Real(t, node));
            M::TTree::Toggle(node);
            return FDescription;
        }
        case TKind::FullExpand:
        case TKind::FullCollapse: {
            M::TNode* node = Pick(t, r[1], true);
            const bool expand = step.Kind == TKind::FullExpand;
            say(std::string(expand ? "fully expand " : "fully collapse ") + Name(t, node));
            if (expand) {
                tree.FullExpand(Real(t, node));
                model.FullExpand(node);
            } else {
                tree.FullCollapse(Real(t, node));
                model.FullCollapse(node);
            }
            return FDescription;
        }
        case TKind::Visibility: {
            M::TNode* node = Pick(t, r[1]);
            if (!node) return "nothing to hide in " + std::string(Names[t]);
            say(std::string(node->Hidden ? "show " : "hide ") + Name(t, node));
            tree.SetNodeVisible(Real(t, node), node->Hidden);
            node->Hidden = !node->Hidden;
            return FDescription;
        }
        case TKind::Sort:
        case TKind::SortTree: {
            const bool whole = step.Kind == TKind::SortTree;
            M::TNode* node = whole ? nullptr : Pick(t, r[1], true);
            const bool ascending = r[2] % 2;
            // A whole-tree sort that raises leaves the nodes it asked for children without them;
            // which ones depends on where it raised, so it raises only where none would be asked.
            bool asking = false;
            for (M::TNode* run : model.Nodes()) asking = asking || (run->HasChildren && run->Children.empty());
            tree.CompareRaisesAt = r[3] % 3 == 0 && !(whole && asking) ? static_cast<int32_t>(r[4] % 6) : -1;
            tree.Compares = 0;
            say(std::string(whole ? "sort the whole tree " + std::string(Names[t]) : "sort the children of " + Name(t, node)) +
                (ascending ? " up" : " down") +
                (tree.CompareRaisesAt >= 0 ? " (the compare handler raises at its compare " + std::to_string(tree.CompareRaisesAt + 1) + ")" : ""));
            bool raised = false;
            try {
                if (whole)
                    tree.SortTree(NoColumn, ascending ? sdAscending : sdDescending);
                else
                    tree.Sort(Real(t, node), NoColumn, ascending ? sdAscending : sdDescending);
            } catch (const TCompareRaised&) {
                raised = true;
            }
            tree.CompareRaisesAt = -1;
            // Raised: nothing changed; else sorted.
            if (!raised) {
                auto compare = [](int32_t a, int32_t b) { return TSeqTree::Key(a) - TSeqTree::Key(b); };
                if (whole)
                    model.SortAll(compare, ascending);
                else
                    M::TTree::SortChildren(node ? node : &model.Root, compare, ascending);
            }
            return FDescription + (raised ? ": raised" : "");
        }
        case TKind::Copy:
        case TKind::Cut: {
            const bool cut = step.Kind == TKind::Cut;
            const bool message = r[1] % 3 == 0;
            say(std::string(cut ? "cut" : "copy") + " the selection of " + Names[t] + (message ? " by message" : ""));
            if (message)
                SendMessageA(tree.Handle(), cut ? WM_CUT : WM_COPY, 0, 0);
            else if (cut)
                tree.CutToClipboard();
            else
                tree.CopyToClipboard();
            PutOnClipboard(t, cut);
            return FDescription;
        }
        case TKind::Paste: {
            M::TNode* focus = Pick(t, r[1], true);
            const TVTNodeAttachMode mode = Mode(r[2]);
            const bool message = r[3] % 4 == 0;
            tree.RefuseCopies = Refusal(r[4]);
            if (FOwner >= 0) FReal[FOwner]->RefuseMoves = Refusal(r[5]);
            say("paste into " + Name(t, focus) + " " + ModeNames[static_cast<int>(mode)] + (message ? " by message" : "") +
                CopyRefusalNames[static_cast<int>(tree.RefuseCopies)] +
                (FOwner >= 0 && FModel[FOwner].Pending == M::TPending::Cut ? RefusalNames[static_cast<int>(FReal[FOwner]->RefuseMoves)] : ""));
            tree.SetDefaultPasteMode(mode);
            Focus(t, focus);
            bool answer = false;
            if (message)
                SendMessageA(tree.Handle(), WM_PASTE, 0, 0);
            else
                answer = tree.PasteFromClipboard();
            const bool expected = Paste(t, focus, mode);
            if (!message) Expect(answer, expected, "the paste");
            tree.RefuseCopies = M::TRefusal::None;
            for (TSeqTree* each : FReal) each->RefuseMoves = M::TRefusal::None;
            return FDescription;
        }
        case TKind::Drag:
            return Drag(step);
        case TKind::SaveLoad:
            return SaveLoad(t, r[1] % 2 == 0);
        case TKind::ClearClipboard:
            say("empty the clipboard");
            OleSetClipboard(nullptr);
            if (FOwner >= 0 && FModel[FOwner].Pending != M::TPending::None) FModel[FOwner].ClearMarks();
            FOwner = -1;
            return FDescription;
        case TKind::ReadOnly:
            say(std::string(model.ReadOnly ? "let " : "make ") + Names[t] + (model.ReadOnly ? " change again" : " read-only"));
            SetReadOnly(t, !model.ReadOnly);
            return FDescription;
        case TKind::Deep: {
            M::TNode* node = Pick(t, r[1], true);
            const int levels = M::MaxStreamDepth - 8 + static_cast<int>(r[2] % 16);
            say("hang a chain of " + std::to_string(levels) + " nodes below " + Name(t, node));
            for (int i = 0; i < levels && (node || i == 0); ++i) node = Add(t, node);
            return FDescription;
        }
        }
        return "";
    }

    std::string Drag(const TStep& step)
    {
        const auto& r = step.R;
        const int s = static_cast<int>(r[0] % 2), t = r[1] % 3 == 0 ? s : 1 - s;
        TSeqTree& source = *FReal[s];
        TSeqTree& target = *FReal[t];
        M::TNode* focus = Pick(s, r[2], true);
        const bool accept = r[3] % 5 != 0;
        enum { Optimized, Copied, CopiedAndMoved } const kind = static_cast<decltype(Optimized)>(r[3] / 5 % 3);
        M::TNode* dropTarget = Pick(t, r[4], true);
        const TVTNodeAttachMode mode = Mode(r[4] >> 8);
        source.SystemLoop = r[5] % 4 == 0;
        source.RefuseMoves = Refusal(r[5] >> 2);
        target.RefuseCopies = Refusal(r[5] >> 4);
        static const char* const kinds[] = {"moving them itself", "copying the data", "copying the data as a move"};
        FDescription = "drag the selection of " + std::string(Names[s]) + " with the focus on " + Name(s, focus) +
                       " onto " + Names[t] + (source.SystemLoop ? " through the system" : "") +
                       (accept ? std::string(", dropped ") + ModeNames[static_cast<int>(mode)] + " " + Name(t, dropTarget) + ", " + kinds[kind] +
                                     RefusalNames[static_cast<int>(source.RefuseMoves)] + CopyRefusalNames[static_cast<int>(target.RefuseCopies)]
                               : ", the drop is rejected");
        Focus(s, focus);
        source.DropOn = &target;
        target.AcceptDrops = accept;
        target.Drops = 0;
        std::optional<bool> answer;
        PVirtualNode realTarget = Real(t, dropTarget);
        target.Drop = [&](TBaseVirtualTree* from, IDataObject* data, int32_t& effect) {
            try {
                answer = target.ProcessOLEData(from, data, realTarget, mode, kind == Optimized);
            } catch (const Exception& e) {
                FAnswer = "the drop raised \"" + e.Message() + "\"";
            }
            effect = kind == Copied ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        };
        if (source.SystemLoop) {
            const POINT middle = target.ClientToScreen(POINT{target.ClientWidth() / 2, target.ClientHeight() / 2});
            SetCursorPos(middle.x, middle.y);
        }
        source.BeginDrag(true);
        target.Drop = nullptr;
        source.DropOn = nullptr;
        source.SystemLoop = false;
        target.AcceptDrops = true;

        // The model: the focused node joins the selection and the selection is dragged.
        if (focus) focus->Selected = true;
        const std::vector<M::TNode*> dragged = FModel[s].Resolved(&M::TNode::Selected);
        bool expected = false;
        if (accept) {
            TVTNodeAttachMode at = mode;
            M::TNode* to = Target(t, dropTarget, at);
            std::vector<M::TNode*> copyParents;
            // A read-only target takes nothing; a read-only source moves and deletes nothing.
            if (FModel[t].ReadOnly)
                expected = false;
            else if (kind == Optimized)
                expected = MoveNodes(s, dragged, to, at);
            else
                expected = InsertCopies(dragged, t, to, at, &copyParents);
            // A dragged node that a copy was linked into is not deleted as moved: it would take
            // the copy along.
            auto holdsACopy = [&](M::TNode* node) {
                for (M::TNode* parent : copyParents)
                    for (M::TNode* run = parent; run; run = run->Parent)
                        if (run == node) return true;
                return false;
            };
            if (kind == CopiedAndMoved && !FModel[s].ReadOnly)
                for (M::TNode* node : dragged)
                    if (!holdsACopy(node)) FModel[s].Detach(node);
        }
        source.RefuseMoves = M::TRefusal::None;
        target.RefuseCopies = M::TRefusal::None;
        if (FAnswer.empty() && target.Drops != (accept ? 1 : 0))
            FAnswer = "the target saw " + std::to_string(target.Drops) + " drops";
        if (answer) Expect(*answer, expected, "the drop's ProcessOLEData");
        return FDescription;
    }

    std::string SaveLoad(int t, bool back)
    {
        FDescription = "save " + std::string(Names[t]) + (back ? " and load it back into itself" : " and load it into a new tree");
        TMemoryStream stream;
        bool refused = false;
        try {
            FReal[t]->SaveToStream(stream);
        } catch (const EVirtualTreeError&) {
            refused = true;
        }
        bool tooDeep = false;
        for (auto& top : FModel[t].Root.Children) {
            if (M::TTree::Nesting(top.get()) > M::MaxStreamDepth) {
                tooDeep = true;
                break;
            }
            M::TTree::Written(top.get());
        }
        if (refused != tooDeep) {
            FAnswer = refused ? "the save was refused" : "a tree too deep for a stream was saved";
            return FDescription;
        }
        if (refused) return FDescription + ": refused";
        TSeqTree loaded;
        stream.SetPosition(0);
        try {
            loaded.LoadFromStream(stream);
        } catch (const Exception& e) {
            FAnswer = "what was saved does not load: \"" + e.Message() + "\"";
            return FDescription;
        }
        M::TTree copy;
        for (auto& top : FModel[t].Root.Children) copy.Attach(M::TTree::Copy(*top), &copy.Root, amAddChildLast);
        const std::string difference = Compare(loaded, copy);
        if (!difference.empty()) {
            FAnswer = "the loaded tree differs: " + difference;
            return FDescription;
        }
        if (back) {
            stream.SetPosition(0);
            FReal[t]->LoadFromStream(stream);
            if (!FModel[t].ReadOnly) FModel[t].ClearMarks();
        }
        return FDescription;
    }

    // --- Checks ------------------------------------------------------------------------------------

    std::string Check()
    {
        for (int t = 0; t < 2; ++t) {
            const std::string difference = Compare(*FReal[t], FModel[t]);
            if (!difference.empty()) return std::string(Names[t]) + ": " + difference;
            const bool cut = FReal[t]->States().Contains(tsCutPending), copy = FReal[t]->States().Contains(tsCopyPending);
            if (cut != (FModel[t].Pending == M::TPending::Cut) || copy != (FModel[t].Pending == M::TPending::Copy))
                return std::string(Names[t]) + ": the pending cut or copy differs";
        }
        return "";
    }

    // How the tree differs from the model: nodes, links, counts, flags, rows and the tree's own
    // invariants.
    static std::string Compare(TSeqTree& tree, M::TTree& model)
    {
        const testing::AssertionResult consistent = TreeIsConsistent(tree);
        if (!consistent) return consistent.message();
        std::vector<std::pair<PVirtualNode, M::TNode*>> pending{{tree.Root(), &model.Root}};
        while (!pending.empty()) {
            auto [node, expected] = pending.back();
            pending.pop_back();
            const bool root = node == tree.Root();
            const std::string name = root ? "the root" : "node " + std::to_string(expected->Id);
            if (!root) {
                if (tree.Id(node) != expected->Id)
                    return "node " + std::to_string(tree.Id(node)) + " where the model has " + std::to_string(expected->Id);
                const TVirtualNodeStateSet s = node->States.Get();
                const struct {
                    bool real, model;
                    const char* flag;
                } flags[] = {{s.Contains(vsExpanded), expected->Expanded, "expanded"},
                             {!s.Contains(vsVisible), expected->Hidden, "hidden"},
                             {s.Contains(vsSelected), expected->Selected, "selected"},
                             {s.Contains(vsCutOrCopy), expected->Marked, "marked for cut or copy"},
                             {s.Contains(vsHasChildren), expected->HasChildren, "has children"}};
                for (const auto& f : flags)
                    if (f.real != f.model)
                        return name + (f.real ? " is " : " is not ") + f.flag + " (states " + IntToHex(s.Bits(), 4) + ")";
            }
            if (node->ChildCount != expected->Children.size() || node->TotalCount != M::TTree::Size(expected))
                return name + " counts " + std::to_string(node->ChildCount) + " children and " +
                       std::to_string(node->TotalCount) + " in all; the model " + std::to_string(expected->Children.size()) +
                       " and " + std::to_string(M::TTree::Size(expected));
            // The chain both ways, with parents and indexes.
            PVirtualNode child = node->FirstChild;
            PVirtualNode previous = nullptr;
            for (size_t i = 0; i < expected->Children.size(); ++i) {
                if (!child) return name + " ends its children after " + std::to_string(i);
                if (child->Parent != node || child->PrevSibling != previous || child->Index != i)
                    return name + ": links of child " + std::to_string(i);
                pending.emplace_back(child, expected->Children[i].get());
                previous = child;
                child = child->NextSibling;
            }
            if (child || node->LastChild != previous) return name + " has more children than the model or a wrong last child";
        }
        if (tree.VisibleCount() != model.Rows())
            return "shows " + std::to_string(tree.VisibleCount()) + " rows, the model " + std::to_string(model.Rows());
        if (static_cast<size_t>(tree.SelectedCount()) != model.SelectedCount()) return "selected count";
        return "";
    }

    std::array<TSeqTree*, 2> FReal{};
    std::array<M::TTree, 2> FModel;
    int FOwner = -1;   // the tree whose object is on the clipboard
    int32_t FNextId = 1;
    std::array<int32_t, 2> FModelCopyIds{};
    std::string FAnswer, FDescription;
};

// The steps of one sequence; chains deeper than a stream holds come in some sequences only.
std::vector<TStep> Steps(uint32_t seed, size_t count)
{
    std::mt19937 random(seed ^ 0x5EC0E5u);
    struct {
        TKind kind;
        uint32_t weight;
    } const table[] = {
        {TKind::Add, 10},         {TKind::Grow, 3},       {TKind::Delete, 5},       {TKind::DeleteChildren, 2},
        {TKind::DeleteSelected, 1}, {TKind::Move, 14},    {TKind::Select, 10},      {TKind::ClearSelection, 1},
        {TKind::Toggle, 6},       {TKind::FullExpand, 2}, {TKind::FullCollapse, 2}, {TKind::Visibility, 3},
        {TKind::Sort, 3},         {TKind::SortTree, 2},   {TKind::Copy, 4},         {TKind::Cut, 5},
        {TKind::Paste, 10},       {TKind::Drag, 8},       {TKind::SaveLoad, 3},     {TKind::ClearClipboard, 1},
        {TKind::ReadOnly, 2},
    };
    uint32_t total = 0;
    for (const auto& entry : table) total += entry.weight;
    std::vector<TStep> steps;
    const bool deep = seed % 6 == 0;
    for (size_t i = 0; i < count; ++i) {
        TStep step{TKind::Add, {}};
        for (uint32_t& r : step.R) r = random();
        if (deep && i == count / 4) {
            step.Kind = TKind::Deep;
        } else {
            uint32_t pick = random() % total;
            for (const auto& entry : table) {
                if (pick < entry.weight) {
                    step.Kind = entry.kind;
                    break;
                }
                pick -= entry.weight;
            }
        }
        steps.push_back(step);
    }
    return steps;
}

class TreeSequences : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // Small windows and drag images without scroll bars: painting is what the steps cost under
        // Wine, and a shown scroll bar is painted again with every change of the structure.
        Form->SetBounds(0, 0, 300, 120);
        for (int t = 0; t < 2; ++t) {
            Trees[t] = new TSeqTree(Form);
            Trees[t]->SetParent(Form);
            Trees[t]->SetBounds(t * 140, 0, 120, 60);
            Trees[t]->ScrollBarOptions().SetScrollBars(ssNone);
            Trees[t]->SetDragWidth(60);
            Trees[t]->SetDragHeight(30);
        }
    }
    std::array<TSeqTree*, 2> Trees{};
};

TEST_F(TreeSequences, EveryStepLeavesTheTreesAsThePlainModelHasThem)
{
    TFuzzCases(0x7EE5EED, 24).Run([&](uint32_t seed) {
        const std::vector<TStep> steps = Steps(seed, 50);
        std::string failure = TSequence(Trees, seed).Run(steps);
        if (failure.empty()) return;
        // The shortest sequence that still fails, replayed from the same start.
        const std::vector<TStep> shortest =
            ShrinkSequence(steps, [&](const std::vector<TStep>& candidate) { return !TSequence(Trees, seed).Run(candidate).empty(); });
        std::vector<std::string> described;
        const std::string again = TSequence(Trees, seed).Run(shortest, &described);
        std::ostringstream report;
        report << "seed " << seed << ": " << (again.empty() ? failure + " (the shortest sequence did not fail again)" : again)
               << "\nshortest failing sequence (" << shortest.size() << " of " << steps.size() << " steps):";
        for (size_t i = 0; i < described.size(); ++i) report << "\n  " << i + 1 << ". " << described[i];
        ADD_FAILURE() << report.str();
    });
}

} // namespace
