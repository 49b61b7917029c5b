// Helpers of the tree tests: a tree that opens its protected operations, the invariant checker
// every structural test ends with, and a pump for the cache worker's messages.
#pragma once

#include "../gui/GuiTestSupport.h"

#include "VirtualTrees.h"
#include "VTWorker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TTestTree : public TVirtualStringTree {
public:
    using TVirtualStringTree::TVirtualStringTree;

    using TBaseVirtualTree::AdjustTotalHeight;
    using TBaseVirtualTree::AllocateInternalDataArea;
    using TBaseVirtualTree::Change;
    using TBaseVirtualTree::ChangeCheckState;
    using TBaseVirtualTree::DetermineNextCheckState;
    using TBaseVirtualTree::DoStateChange;
    using TBaseVirtualTree::FindInPositionCache;
    using TBaseVirtualTree::FindNodeInSelection;
    using TBaseVirtualTree::GetCheckImageIndex;
    using TBaseVirtualTree::GetCheckImageList;
    using TBaseVirtualTree::HandleClickSelection;
    using TBaseVirtualTree::InitNode;
    using TBaseVirtualTree::InternalAddToSelection;
    using TBaseVirtualTree::InternalClearSelection;
    using TBaseVirtualTree::InternalRemoveFromSelection;
    using TBaseVirtualTree::IsVisibleRow;
    using TBaseVirtualTree::StructureChange;
    using TBaseVirtualTree::DoFocusChanging;
    using TBaseVirtualTree::DoGetPopupMenu;
    using TBaseVirtualTree::DoValidateCache;
    using TBaseVirtualTree::InterruptValidation;
    using TBaseVirtualTree::InternalConnectNode;
    using TBaseVirtualTree::InternalDisconnectNode;
    using TBaseVirtualTree::NoteChange;
    using TBaseVirtualTree::PropagateCheckStateUp;
    using TBaseVirtualTree::ValidateCache;
    using TBaseVirtualTree::HandleDrawSelection;
    using TBaseVirtualTree::FixupTotalCount;
    using TBaseVirtualTree::FixupTotalHeight;

    // The rubber band as the mouse code leaves it: the rectangle before and after the last move.
    void SetSelectionRects(RECT last, RECT now, TShiftState shift = {})
    {
        FLastSelRect = last;
        FNewSelRect = now;
        FDrawSelShiftState = shift;
    }
};

// Every invariant of the node model, checked from scratch: sibling links and indexes, totals,
// hidden-children flags, the visible count, the selection array and, while it is in use, the
// position cache.
testing::AssertionResult TreeIsConsistent(TBaseVirtualTree& tree);
#define EXPECT_CONSISTENT(tree) EXPECT_TRUE(TreeIsConsistent(tree))
#define ASSERT_CONSISTENT(tree) ASSERT_TRUE(TreeIsConsistent(tree))

// The nodes of a tree in depth-first order, children below their parent.
std::vector<PVirtualNode> AllNodes(TBaseVirtualTree& tree);
// The shown rows in order, as the cache and the visible walks see them.
std::vector<PVirtualNode> VisibleRows(TBaseVirtualTree& tree, bool childrenAbove = false);

// The nodes of a tree in the order of the walks that put children above their parent.
std::vector<PVirtualNode> AllNodesChildrenFirst(TBaseVirtualTree& tree);

// Each node's number (an int32_t in its data) in tree order, its children in brackets: "0 1(10) 2".
std::string NumberRows(TBaseVirtualTree& tree, PVirtualNode parent = nullptr);

// Marks a node as filtered out, keeping the counts and totals right (the control has no setter
// of its own for it).
void SetFiltered(TBaseVirtualTree& tree, PVirtualNode node, bool filtered);

// A small tree of every kind of row, its nodes by name:
//   A (expanded): A0, A1 (hidden, expanded): A1a, A2 (expanded): A2a, A2b (filtered)
//   B (collapsed): B0, B1
//   C (hidden)
//   D (expanded): D0
// Its rows are A A0 A2 A2a B D D0; with children above A0 A2a A2 A B D0 D.
std::map<std::string, PVirtualNode> BuildShape(TBaseVirtualTree& tree);
// A node's name in such a map: "nil" for none, "?" for a node not in it.
std::string ShapeName(const std::map<std::string, PVirtualNode>& n, PVirtualNode node);

// Lets window messages run until the condition holds; false when it did not within the limit,
// which only guards against a hang.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether the tree's position cache is built and may be used.
inline bool CacheReady(TBaseVirtualTree& tree) { return tree.States().Contains(tsUseCache); }

// A form with a tree of the given size on it, so that the tree has a window.
class TreeWindowFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TTestTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
    }

    TTestTree* Tree = nullptr;
};
