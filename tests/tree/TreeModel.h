// A plain reference model of the tree's node structure, for the sequence tests: a tree of node
// numbers with the flags that structure operations change, and the structure operations written
// out step by step as the tree is meant to do them. Numbers are unique across the trees of a test,
// so that a node that appears twice or goes missing shows.
#pragma once

#include "VTTypes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TreeModel {

// The deepest nesting a tree stream holds, counted in node chunks.
constexpr int MaxStreamDepth = 512;

struct TNode {
    int32_t Id = 0;
    bool Expanded = false, Hidden = false, Selected = false, Marked = false, HasChildren = false;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
};

enum class TPending { None, Copy, Cut };

// A refusal rule of an event handler: nobody, everybody, or every third node by number.
enum class TRefusal { None, All, EveryThird };
inline bool Refuses(TRefusal rule, int32_t id)
{
    return rule == TRefusal::All || (rule == TRefusal::EveryThird && id % 3 == 0);
}

// Thrown by the model where the tree raises: the move of a node below itself, a subtree too deep
// for a stream.
struct TRaises {
    std::string What;
};

class TTree {
public:
    TTree() { Root.Expanded = true; }

    TNode Root;
    TPending Pending = TPending::None;
    bool ReadOnly = false;   // no structural change at all

    bool IsRoot(const TNode* node) const { return node == &Root; }

    // A node and everything below it in tree order, parents before their children.
    static std::vector<TNode*> Subtree(TNode* top)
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
    // Every node of the tree in tree order.
    std::vector<TNode*> Nodes()
    {
        std::vector<TNode*> nodes = Subtree(&Root);
        nodes.erase(nodes.begin());
        return nodes;
    }
    bool Owns(const TNode* node) const
    {
        while (node && node->Parent) node = node->Parent;
        return node == &Root;
    }

    // A node shows as a row when it and every ancestor are visible and every ancestor is expanded.
    static bool IsRow(const TNode* node)
    {
        if (node->Hidden) return false;
        for (const TNode* run = node->Parent; run && run->Parent; run = run->Parent)
            if (run->Hidden || !run->Expanded) return false;
        return true;
    }
    size_t Rows()
    {
        size_t rows = 0;
        for (TNode* node : Nodes()) rows += IsRow(node);
        return rows;
    }

    // Whether ancestor lies above node.
    static bool IsAbove(const TNode* ancestor, const TNode* node)
    {
        for (const TNode* run = node->Parent; run; run = run->Parent)
            if (run == ancestor) return true;
        return false;
    }
    static size_t Size(const TNode* node)
    {
        size_t size = 1;
        for (const auto& child : node->Children) size += Size(child.get());
        return size;
    }
    // Node chunks nested inside each other when the node is written: 1 for a leaf.
    static int Nesting(const TNode* node)
    {
        int deepest = 0;
        for (const auto& child : node->Children) deepest = std::max(deepest, Nesting(child.get()));
        return deepest + 1;
    }

    // --- Linking, as the tree's connect and disconnect do it ---------------------------------------

    // Takes a node out; a parent left without children is no longer expanded.
    std::unique_ptr<TNode> Detach(TNode* node)
    {
        TNode* parent = node->Parent;
        auto at = std::find_if(parent->Children.begin(), parent->Children.end(),
                               [&](const std::unique_ptr<TNode>& child) { return child.get() == node; });
        std::unique_ptr<TNode> taken = std::move(*at);
        parent->Children.erase(at);
        if (parent->Children.empty()) {
            parent->HasChildren = false;
            if (!IsRoot(parent)) parent->Expanded = false;
        }
        taken->Parent = nullptr;
        return taken;
    }
    // Links a node at a target; it loses its cut or copy mark.
    TNode* Attach(std::unique_ptr<TNode> node, TNode* target, TVTNodeAttachMode mode)
    {
        TNode* parent = mode == amAddChildFirst || mode == amAddChildLast ? target : target->Parent;
        size_t at = 0;
        if (mode == amAddChildLast)
            at = parent->Children.size();
        else if (mode != amAddChildFirst)
            at = IndexOf(target) + (mode == amInsertAfter ? 1 : 0);
        node->Parent = parent;
        node->Marked = false;
        parent->HasChildren = true;
        TNode* result = node.get();
        parent->Children.insert(parent->Children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
        return result;
    }
    static size_t IndexOf(const TNode* node)
    {
        const auto& siblings = node->Parent->Children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == node) return i;
        return siblings.size();
    }
    // A node asked for children that it announced but has none of loses the announcement.
    static void InitChildren(TNode* node)
    {
        if (node->Parent && node->HasChildren && node->Children.empty()) node->HasChildren = false;
    }

    // --- Queries the operations use --------------------------------------------------------------

    // Marked or selected nodes in tree order, without those below a listed one.
    std::vector<TNode*> Resolved(bool TNode::*flag)
    {
        std::vector<TNode*> nodes;
        for (TNode* node : Nodes()) {
            if (!(node->*flag)) continue;
            if (std::none_of(nodes.begin(), nodes.end(), [&](TNode* listed) { return IsAbove(listed, node); }))
                nodes.push_back(node);
        }
        return nodes;
    }
    size_t SelectedCount()
    {
        size_t count = 0;
        for (TNode* node : Nodes()) count += node->Selected;
        return count;
    }
    void ClearMarks()
    {
        for (TNode* node : Nodes()) node->Marked = false;
        Pending = TPending::None;
    }

    // --- Expanding and collapsing ----------------------------------------------------------------

    static void Toggle(TNode* node)
    {
        if (!node->Expanded) InitChildren(node);
        node->Expanded = !node->Expanded;
    }
    void FullExpand(TNode* node)
    {
        if (Root.Children.empty()) return;
        std::vector<TNode*> nodes = node ? Subtree(node) : Nodes();
        for (TNode* run : nodes)
            if (!run->Expanded) Toggle(run);
    }
    // Every node below the node (or of the tree) that is expanded and has children, shown or not,
    // and the node itself.
    void FullCollapse(TNode* node)
    {
        if (Root.Children.empty()) return;
        for (TNode* run : node ? Subtree(node) : Nodes())
            if (run->Expanded && run->HasChildren) run->Expanded = false;
    }

    // --- Sorting ---------------------------------------------------------------------------------

    static void SortChildren(TNode* node, const std::function<int(int32_t, int32_t)>& compare, bool ascending)
    {
        if (!node->HasChildren) return;
        InitChildren(node);
        std::stable_sort(node->Children.begin(), node->Children.end(),
                         [&](const std::unique_ptr<TNode>& a, const std::unique_ptr<TNode>& b) {
                             const int order = compare(a->Id, b->Id);
                             return ascending ? order < 0 : order > 0;
                         });
    }
    void SortAll(const std::function<int(int32_t, int32_t)>& compare, bool ascending)
    {
        SortChildren(&Root, compare, ascending);
        for (TNode* node : Nodes()) SortChildren(node, compare, ascending);
    }

    // What writing a node to a stream does to it and its subtree: nodes that announce children
    // without having any are asked for them.
    static void Written(TNode* node)
    {
        InitChildren(node);
        for (auto& child : node->Children) Written(child.get());
    }

    // A copy of a node with its subtree as a stream carries it: no cut or copy marks.
    static std::unique_ptr<TNode> Copy(const TNode& node)
    {
        auto copy = std::make_unique<TNode>();
        copy->Id = node.Id;
        copy->Expanded = node.Expanded;
        copy->Hidden = node.Hidden;
        copy->Selected = node.Selected;
        copy->HasChildren = node.HasChildren;
        for (const auto& child : node.Children) {
            auto c = Copy(*child);
            c->Parent = copy.get();
            copy->Children.push_back(std::move(c));
        }
        return copy;
    }
};

} // namespace TreeModel
