#include "VTViewHold.h"

#include "VTDataObject.h"

#include <algorithm>
#include <vector>

namespace {

// The trees held, once per hold; only the window thread reaches them.
std::vector<const TBaseVirtualTree*>& HeldTrees()
{
    static std::vector<const TBaseVirtualTree*> trees;
    return trees;
}

} // namespace

TViewHold::TViewHold(TBaseVirtualTree& tree) : FTree(&tree), FNumber(VTTreeReferences::NumberOf(tree))
{
    HeldTrees().push_back(&tree);
}

TViewHold::~TViewHold()
{
    Release();
}

TBaseVirtualTree* TViewHold::Release()
{
    if (!FTree) return nullptr;
    auto& trees = HeldTrees();
    trees.erase(std::find(trees.begin(), trees.end(), FTree));
    FTree = nullptr;
    TBaseVirtualTree* tree = VTTreeReferences::Find(FNumber);
    return tree && !Holds(*tree) ? tree : nullptr;
}

bool TViewHold::Holds(const TBaseVirtualTree& tree)
{
    const auto& trees = HeldTrees();
    return !trees.empty() && std::find(trees.begin(), trees.end(), &tree) != trees.end();
}
