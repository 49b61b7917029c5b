/*
 * Keeps a list of the current holds, by which Holds tells whether a tree's view must wait. A hold
 * enters the list when made and leaves it in Release, which hands back the tree only if no other
 * hold remains on it. Release finds the tree by its number, because the stored pointer may be
 * stale.
 */
#include "VTViewHold.h"

#include "VTDataObject.h"

#include <algorithm>
#include <vector>

namespace {

// The holds that hold a tree; only the window thread reaches them.
std::vector<TViewHold*>& Holds()
{
    static std::vector<TViewHold*> holds;
    return holds;
}

} // namespace

TViewHold::TViewHold(TBaseVirtualTree& tree) : FTree(&tree), FNumber(VTTreeReferences::NumberOf(tree))
{
    ::Holds().push_back(this);
}

TViewHold::~TViewHold()
{
    Release();
}

TBaseVirtualTree* TViewHold::Release()
{
    auto& holds = ::Holds();
    const auto entry = std::find(holds.begin(), holds.end(), this);
    // A second call, such as the destructor's after an explicit Release, ends here.
    if (entry == holds.end()) return nullptr;
    holds.erase(entry);
    if (!FTree) return nullptr;
    FTree = nullptr;
    TBaseVirtualTree* tree = VTTreeReferences::Find(FNumber);
    return tree && !Holds(*tree) ? tree : nullptr;
}

bool TViewHold::Holds(const TBaseVirtualTree& tree)
{
    const auto& holds = ::Holds();
    return std::any_of(holds.begin(), holds.end(), [&](const TViewHold* hold) { return hold->FTree == &tree; });
}

void TViewHold::Forget(const TBaseVirtualTree& tree)
{
    for (TViewHold* hold : ::Holds())
        if (hold->FTree == &tree) hold->FTree = nullptr;
}
