// The component model: TComponent (owner and owned components, names, free notification,
// states) and TCollection with its items.
#pragma once

#include "Persistent.h"
#include "Sets.h"
#include "Streams.h"
#include "StringList.h"

#include <cstdint>
#include <string>
#include <vector>

class TReader;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

enum class TComponentStateFlag { csLoading, csReading, csWriting, csDesigning, csDestroying, csUpdating };
using enum TComponentStateFlag;
using TComponentState = TSet<TComponentStateFlag>;

class TComponent : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TComponent(TComponent* owner = nullptr);
    // Notifies the components that asked for it, then frees the owned components (last first)
    // and leaves the owner. A derived class whose owned components refer to it frees them in
    // its own destructor (DestroyComponents).
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    TPersistent* GetOwner() const override { return FOwner; }
    std::string GetNamePath() const override { return FName.empty() ? ClassName() : FName; }

    const std::string& Name() const { return FName; }
    // An identifier, unique among the owner's components (ignoring case); empty is allowed.
    virtual void SetName(const std::string& name);
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t tag) { FTag = tag; }

    TComponentState ComponentState() const { return FComponentState; }

    int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
    TComponent* Components(int32_t index) const;   // EListError outside 0..ComponentCount-1
    int32_t ComponentIndex() const;                // position in the owner's list, -1 without owner
    TComponent* FindComponent(const std::string& name) const;   // ignoring case; nullptr if none

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void DestroyComponents();
    // Marks this component and its owned components as being destroyed.
    void Destroying();

    // Asks for Notification(this, opRemove) on component when this one is freed, and the other
    // way round.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Every component learns of insertions into and removals from its owner's list, and of the
    // end of the components it asked FreeNotification of.
    virtual void Notification(TComponent* component, TOperation operation);
    // Called once reading from a stream has ended.
    virtual void Loaded();
    virtual void Updating();
    virtual void Updated();

    // Children written with this component into a stream, and the parent a read child gets.
    virtual std::vector<TComponent*> GetChildren() const { return {}; }
    virtual void SetParentComponent(TComponent* parent) { (void)parent; }

    void SetDesigning(bool value);

protected:
    // Left and Top of a designer, carried through streams.
    void DefineProperties(TFiler* filer) override;
    void IncludeState(TComponentStateFlag flag) { FComponentState.Include(flag); }
    void ExcludeState(TComponentStateFlag flag) { FComponentState.Exclude(flag); }

private:
    void ValidateName(const std::string& name) const;

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    std::string FName;
    intptr_t FTag = 0;
    TComponentState FComponentState;
    int32_t FDesignLeft = 0;
    int32_t FDesignTop = 0;

    friend class TReader;
    friend class TWriter;
};

class TCollection;

class TCollectionItem : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TCollectionItem(TCollection* collection = nullptr);
    // Leaves the collection.
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    void SetCollection(TCollection* collection);
    int32_t ID() const { return FID; }
    int32_t Index() const;
    virtual void SetIndex(int32_t index);
    virtual std::string GetDisplayName() const { return ClassName(); }
    TPersistent* GetOwner() const override;
    std::string GetNamePath() const override;

protected:
    // Tells the collection that this item (or, with allItems, every item) changed.
    void Changed(bool allItems);

private:
    TCollection* FCollection = nullptr;
    int32_t FID = 0;

    friend class TCollection;
};

class TCollection : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    // itemClass makes the items of Add; it must derive from TCollectionItem.
    explicit TCollection(const TClassInfo& itemClass, TPersistent* owner = nullptr);
    ~TCollection() override;

    const TClassInfo& ItemClass() const { return *FItemClass; }
    TCollectionItem* Add();
    TCollectionItem* Insert(int32_t index);
    void Delete(int32_t index);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TCollectionItem* Items(int32_t index) const;   // EListError outside 0..Count-1
    TCollectionItem* FindItemID(int32_t id) const;

    void Assign(const TPersistent* source) override;
    virtual void BeginUpdate() { ++FUpdateCount; }
    virtual void EndUpdate();
    int32_t UpdateCount() const { return FUpdateCount; }

    TPersistent* GetOwner() const override { return FOwner; }
    std::string GetNamePath() const override;

protected:
    // The item that changed, or nullptr when the whole collection did; runs outside updates.
    virtual void Update(TCollectionItem* item) { (void)item; }
    void Changed();
    // Item joined (after) or is leaving (before) the list.
    virtual void Added(TCollectionItem* item) { (void)item; }
    virtual void Deleting(TCollectionItem* item) { (void)item; }

private:
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    const TClassInfo* FItemClass;
    TPersistent* FOwner;
    std::vector<TCollectionItem*> FItems;
    int32_t FUpdateCount = 0;
    int32_t FNextID = 0;

    friend class TCollectionItem;
};
