// The accessibility factory: the providers that can make an IAccessible object for a tree, and the
// rule that picks which of them serves a tree's request. The process keeps one factory.
#pragma once

#include "Persistent.h"
#include "VTCom.h"

#include <windows.h>
#include <oleacc.h>

#include <memory>
#include <vector>

class TBaseVirtualTree;

// One owned reference of an accessible object.
using TAccessiblePtr = TComPtr<IAccessible>;

// Makes accessible objects for trees; nullptr when it has nothing for this tree.
class IVTAccessibilityProvider {
public:
    virtual ~IVTAccessibilityProvider() = default;
    virtual TAccessiblePtr CreateIAccessible(TBaseVirtualTree* tree) = 0;
};
using PVTAccessibilityProvider = std::shared_ptr<IVTAccessibilityProvider>;

class TVTAccessibilityFactory : public TObject {
public:
    // The first provider makes a tree's own object; its item object comes from the most recently
    // registered of the others that has one, else from the first provider too.
    TAccessiblePtr CreateIAccessible(TBaseVirtualTree* tree);
    void RegisterAccessibleProvider(PVTAccessibilityProvider provider);
    void UnRegisterAccessibleProvider(const PVTAccessibilityProvider& provider);

private:
    std::vector<PVTAccessibilityProvider> FAccessibleProviders;
};

// The process's factory, made on the first call and freed at program end.
TVTAccessibilityFactory& GetAccessibilityFactory();
