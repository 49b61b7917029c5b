// The accessibility factory and the tree's part in accessibility: answering WM_GETOBJECT and
// announcing its changes to assistive software.
#include "VTAccessibility.h"

#include "SystemLibrary.h"
#include "VirtualTrees.h"

#include <algorithm>

TAccessiblePtr TVTAccessibilityFactory::CreateIAccessible(TBaseVirtualTree* tree)
{
    if (!tree) return nullptr;
    if (!tree->Accessible() && !FAccessibleProviders.empty()) return FAccessibleProviders.front()->CreateIAccessible(tree);
    if (IAccessible* item = tree->AccessibleItem()) {
        item->AddRef();
        return TAccessiblePtr(item);
    }
    // The most recent registration first; the first provider comes last.
    for (auto provider = FAccessibleProviders.rbegin(); provider != FAccessibleProviders.rend(); ++provider)
        if (TAccessiblePtr result = (*provider)->CreateIAccessible(tree)) return result;
    return nullptr;
}

void TVTAccessibilityFactory::RegisterAccessibleProvider(PVTAccessibilityProvider provider)
{
    if (provider && std::find(FAccessibleProviders.begin(), FAccessibleProviders.end(), provider) ==
                        FAccessibleProviders.end())
        FAccessibleProviders.push_back(std::move(provider));
}

void TVTAccessibilityFactory::UnRegisterAccessibleProvider(const PVTAccessibilityProvider& provider)
{
    std::erase(FAccessibleProviders, provider);
}

TVTAccessibilityFactory& GetAccessibilityFactory()
{
    static TVTAccessibilityFactory factory;
    return factory;
}

// --- The tree's side ----------------------------------------------------------------------------------

void TBaseVirtualTree::WMGetObject(TMessage& m)
{
    TVTAccessibilityFactory& factory = GetAccessibilityFactory();
    // The tree's object must be kept before the item object is asked for: the factory's choice
    // depends on it.
    if (!FAccessible) FAccessible = factory.CreateIAccessible(this);
    if (!FAccessibleItem) FAccessibleItem = factory.CreateIAccessible(this);
    m.Result = 0;
    // The object identifier is 32 bits wide; 64-bit callers may pass it zero- or sign-extended.
    // The import library's IID_IAccessible is a code stub, not the identifier; __uuidof is.
    if (static_cast<LONG>(static_cast<DWORD>(m.LParam)) == OBJID_CLIENT && FAccessible) {
        // Loaded when a client first asks: most runs have none, and a start need not load it.
        static const auto lresultFromObject =
            SystemFunction<decltype(LresultFromObject)>("oleacc.dll", "LresultFromObject");
        m.Result = lresultFromObject(__uuidof(IAccessible), m.WParam, FAccessible.get());
    }
}

// Clients in other processes may still hold the objects, and answers never claimed hold them too:
// cutting those references off lets the objects go with the tree, and later calls fail instead of
// reaching a freed tree.
void TBaseVirtualTree::ReleaseAccessibility()
{
    for (TAccessiblePtr* object : {&FAccessibleItem, &FAccessible}) {
        if (*object) CoDisconnectObject(object->get(), 0);
        object->reset();
    }
}

void TBaseVirtualTree::NotifyAccessibility(std::initializer_list<DWORD> events)
{
    if (!FAccessible || !HandleAllocated()) return;
    for (const DWORD event : events) NotifyWinEvent(event, Handle(), OBJID_CLIENT, CHILDID_SELF);
}
