/*
 * Keeps trees of owned components and lists of collection items consistent while objects join,
 * move, change and are freed. An owner deletes what it owns, last first, and an object freed on
 * its own leaves the owner's list from its destructor. Insertions and removals are announced down
 * the component tree through Notification, and components linked by FreeNotification hear of each
 * other's end. Collection changes funnel into Update, which is held back while FUpdateCount is
 * above zero, so BeginUpdate and EndUpdate must be paired.
 */
#include "Classes.h"

#include "Filer.h"
#include "RTLConsts.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsIdent(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

template <class T>
void EraseValue(std::vector<T*>& list, T* value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

[[noreturn]] void ListIndexError(int32_t index) { throw EListError(Format(SListIndexError, index)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TComponent

const TClassInfo& TComponent::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TComponent>(
        "TComponent", &TPersistent::StaticClassInfo(),
        {
            // The name travels in the record header, not as a property.
            Published::String<TComponent>("Name", &TComponent::Name, &TComponent::SetName)
                .StoredWhen([](const TPersistent&) { return false; }),
            Published::Integer<TComponent>("Tag", &TComponent::Tag, &TComponent::SetTag).WithDefault(0),
        });
    return info;
}

TComponent::TComponent(TComponent* owner)
{
    // FName is still empty here, so no name clash can arise. The owner's Notification runs before
    // any derived constructor body, so it must treat the newcomer as a plain TComponent.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    Destroying();
    // The entry is popped and the back link erased before the call, so neither list names the pair
    // when the handler runs. The list is read afresh each round because a handler may shorten it.
    while (!FFreeNotifies.empty()) {
        TComponent* c = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        EraseValue(c->FFreeNotifies, this);
        c->Notification(this, TOperation::opRemove);
    }
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::ValidateName(const std::string& name) const
{
    if (!name.empty() && !IsIdent(name)) throw EComponentError(Format(SInvalidName, name));
    if (!FOwner || name.empty()) return;
    // The lookup ignores case, so renaming edit1 to Edit1 finds this component itself; other !=
    // this lets that pass.
    TComponent* other = FOwner->FindComponent(name);
    if (other && other != this) throw EComponentError(Format(SDuplicateName, name));
}

void TComponent::SetName(const std::string& name)
{
    if (name == FName) return;
    ValidateName(name);
    FName = name;
}

TComponent* TComponent::Components(int32_t index) const
{
    if (index < 0 || index >= ComponentCount()) ListIndexError(index);
    return FComponents[static_cast<size_t>(index)];
}

int32_t TComponent::ComponentIndex() const
{
    if (!FOwner) return -1;
    auto& list = FOwner->FComponents;
    return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    if (name.empty()) return nullptr;
    std::string upper = UpperCase(name);
    for (TComponent* c : FComponents)
        if (UpperCase(c->FName) == upper) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component->FOwner == this) return;
    // The clash check comes before the old owner lets go, so a throw leaves the component where it
    // was.
    if (!component->FName.empty()) {
        TComponent* other = FindComponent(component->FName);
        if (other) throw EComponentError(Format(SDuplicateName, component->FName));
    }
    if (component->FOwner) component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
    // Sent after both links are set, so the newcomer is in the list and hears of its own insertion
    // too.
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    if (!component || component->FOwner != this) return;
    // Sent while the component is still listed, so it and its siblings are told. It is not
    // deleted: whoever removes it has to free it.
    Notification(component, TOperation::opRemove);
    EraseValue(FComponents, component);
    component->FOwner = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        // Detaching first leaves c without an owner, so its destructor does not call back into
        // this list. The loop re-reads the back because deleting c may free others too.
        RemoveComponent(c);
        delete c;
    }
}

void TComponent::Destroying()
{
    if (FComponentState.Contains(TComponentStateFlag::csDestroying)) return;
    FComponentState.Include(TComponentStateFlag::csDestroying);
    for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this) return;
    // The link is kept on both sides, each checked for duplicates, so whichever component dies
    // first can reach the other and clear the entry.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) == component->FFreeNotifies.end())
        component->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component) return;
    EraseValue(FFreeNotifies, component);
    EraseValue(component->FFreeNotifies, this);
}

// Passes the news on to the owned components, and through them down the tree. An override that
// skips this base version cuts its own subtree off and keeps the FFreeNotifies links.
void TComponent::Notification(TComponent* component, TOperation operation)
{
    if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
    // A handler may free components; work on a copy and skip those gone meanwhile.
    std::vector<TComponent*> owned = FComponents;
    for (TComponent* c : owned)
        if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) c->Notification(component, operation);
}

void TComponent::DefineProperties(TFiler* filer)
{
    filer->DefineProperty("Left", [this](TReader* r) { FDesignLeft = r->ReadInteger(); },
                          [this](TWriter* w) { w->WriteInteger(FDesignLeft); }, FDesignLeft != 0);
    filer->DefineProperty("Top", [this](TReader* r) { FDesignTop = r->ReadInteger(); },
                          [this](TWriter* w) { w->WriteInteger(FDesignTop); }, FDesignTop != 0);
}

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateFlag::csLoading); }

void TComponent::Updating() { FComponentState.Include(TComponentStateFlag::csUpdating); }

void TComponent::Updated() { FComponentState.Exclude(TComponentStateFlag::csUpdating); }

void TComponent::SetDesigning(bool value)
{
    if (value) FComponentState.Include(TComponentStateFlag::csDesigning);
    else FComponentState.Exclude(TComponentStateFlag::csDesigning);
    // Reaches only components owned at this moment; InsertComponent does not copy the flag to
    // later ones.
    for (TComponent* c : FComponents) c->SetDesigning(value);
}

// ---------------------------------------------------------------------------------------------
// TCollectionItem

const TClassInfo& TCollectionItem::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCollectionItem>("TCollectionItem", &TPersistent::StaticClassInfo());
    return info;
}

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* collection)
{
    if (collection == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int32_t TCollectionItem::Index() const
{
    if (!FCollection) return -1;
    auto& items = FCollection->FItems;
    return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int32_t index)
{
    int32_t current = Index();
    if (current < 0 || index < 0 || index == current) return;
    auto& items = FCollection->FItems;
    // Clamped to the last slot as counted before the erase, which is the end of the shortened
    // list. With A B C D, moving A to 2 leaves B C D, then B C A D.
    index = std::min(index, static_cast<int32_t>(items.size()) - 1);
    items.erase(items.begin() + current);
    items.insert(items.begin() + index, this);
    Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const
{
    if (!FCollection) return ClassName();
    // With an owner named Bar1, the collection's path is Bar1 and its third item gives Bar1[2].
    return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool allItems)
{
    if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}

// ---------------------------------------------------------------------------------------------
// TCollection

const TClassInfo& TCollection::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCollection>("TCollection", &TPersistent::StaticClassInfo());
    return info;
}

TCollection::TCollection(const TClassInfo& itemClass, TPersistent* owner) : FItemClass(&itemClass), FOwner(owner)
{
    // Add calls Create and casts its result unchecked, so both conditions must hold from the
    // start.
    if (!itemClass.InheritsFrom(TCollectionItem::StaticClassInfo()) || !itemClass.Create)
        throw EComponentError("Ung\xFCltige Elementklasse " + itemClass.Name);
}

TCollection::~TCollection()
{
    FUpdateCount = 1;   // no Update calls into a half-destroyed derived collection
    while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Add()
{
    auto* item = static_cast<TCollectionItem*>(FItemClass->Create());
    InsertItem(item);
    Added(item);
    return item;
}

TCollectionItem* TCollection::Insert(int32_t index)
{
    TCollectionItem* item = Add();
    // Add puts the item last and the base SetIndex moves it; a negative index, or one past the
    // end, leaves it last.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int32_t index) { delete Items(index); }

void TCollection::Clear()
{
    if (FItems.empty()) return;
    // Each delete ends in RemoveItem and so in Changed; the raised count merges these into one
    // Update at EndUpdate.
    BeginUpdate();
    try {
        while (!FItems.empty()) delete FItems.back();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCollectionItem* TCollection::Items(int32_t index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(int32_t id) const
{
    for (TCollectionItem* item : FItems)
        if (item->FID == id) return item;
    return nullptr;
}

void TCollection::Assign(const TPersistent* source)
{
    auto* other = dynamic_cast<const TCollection*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this) return;
    BeginUpdate();
    try {
        // Clear nests its own update pair, so the count goes up and back without reaching 0 and
        // nothing is reported before the EndUpdate below. The copies get fresh IDs, as FNextID is
        // not reset.
        Clear();
        for (TCollectionItem* item : other->FItems) Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::EndUpdate()
{
    if (FUpdateCount > 0) --FUpdateCount;
    Changed();
}

std::string TCollection::GetNamePath() const
{
    return FOwner ? FOwner->GetNamePath() : ClassName();
}

void TCollection::Changed()
{
    if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item)
{
    FItems.push_back(item);
    item->FCollection = this;
    // IDs only count up: after deleting ID 1 of 0, 1, 2 the next item gets 3. An ID is therefore
    // no index.
    item->FID = FNextID++;
    item->Changed(false);
}

void TCollection::RemoveItem(TCollectionItem* item)
{
    // Called while the item is still listed. When the item is being deleted, its derived parts are
    // already gone, so a handler may rely only on the TCollectionItem part.
    Deleting(item);
    EraseValue(FItems, item);
    item->FCollection = nullptr;
    Changed();
}
