/*
 * Exercises component ownership, naming, free notifications and state flags, then collections, and
 * last the lookup of classes and properties by name. Small subclasses make hidden effects visible:
 * they log notifications and updates or count destructions, and the tests compare those records
 * with what was expected. Two of them carry class info built on first use, which the collection
 * needs to create its items and the registry needs to create objects and reach their fields.
 * Several tests clear a record after the setup, so that it holds just the step under test.
 */
#include "Classes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records the notifications it receives.
class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    // Kept in order of arrival; the component pointers may already be dangling when a test
    // compares them, so they must not be dereferenced.
    std::vector<std::pair<TComponent*, TOperation>> Seen;
    void Notification(TComponent* c, TOperation op) override
    {
        // Logged before the base class acts on the notification, so the record does not depend on
        // what the base does with it.
        Seen.emplace_back(c, op);
        TComponent::Notification(c, op);
    }
};

// Counts its own destruction.
class TCounted : public TComponent {
public:
    // The counter stays with the caller and must outlive the component, because the destructor
    // writes through this pointer.
    TCounted(TComponent* owner, int* destroyed) : TComponent(owner), FDestroyed(destroyed) {}
    ~TCounted() override { ++*FDestroyed; }

private:
    int* FDestroyed;
};

// Three components are counted: deleting a gives 1, and deleting the owner frees b, which in turn
// frees the grandchild, giving 3.
TEST(ComponentTest, OwnerFreesOwnedComponentsAndListsThem)
{
    int destroyed = 0;
    auto* owner = new TComponent();
    auto* a = new TCounted(owner, &destroyed);
    auto* b = new TCounted(owner, &destroyed);
    // Owned by b, so the owner's own count below stays at 2.
    new TCounted(b, &destroyed);   // grandchild
    a->SetName("Alpha");
    b->SetName("Beta");
    ASSERT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(owner->Components(1), b);
    EXPECT_EQ(b->ComponentIndex(), 1);
    // The lookup ignores case, and an unknown name gives null instead of an exception.
    EXPECT_EQ(owner->FindComponent("ALPHA"), a);
    EXPECT_EQ(owner->FindComponent("Gamma"), nullptr);
    // Valid indexes run from 0 to the count less one; both neighbours of that range must raise.
    EXPECT_THROW(owner->Components(2), EListError);
    EXPECT_THROW(owner->Components(-1), EListError);

    delete a;   // leaves its owner's list
    EXPECT_EQ(owner->ComponentCount(), 1);
    // Had a stayed in the list, it would be freed a second time here.
    delete owner;
    EXPECT_EQ(destroyed, 3);
}

TEST(ComponentTest, NamesAreIdentifiersUniqueInTheOwner)
{
    TComponent owner;
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("Button_1");
    // Uniqueness ignores case as well, or FindComponent could match two siblings.
    EXPECT_THROW(b->SetName("button_1"), EComponentError);
    // In turn: a leading digit, a space, a hyphen and a byte outside ASCII.
    for (const char* bad : {"1abc", "a b", "a-b", "\xE4"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
    // The empty name is exempt from both rules, so unnamed siblings can share an owner.
    b->SetName("");
    EXPECT_EQ(b->Name(), "");
    // The same name under another owner is fine.
    TComponent other;
    auto* c = new TComponent(&other);
    c->SetName("Button_1");
    // Moving into an owner that has the name already fails and leaves it where it was.
    EXPECT_THROW(owner.InsertComponent(c), EComponentError);
    // The name must be checked before the component leaves its old owner; otherwise a failed move
    // would leave it with no owner to free it.
    EXPECT_EQ(c->Owner(), &other);
}

TEST(ComponentTest, TagHoldsAPointer)
{
    TComponent c;
    int value = 0;
    // The tag is as wide as a pointer, so the address survives the round trip.
    c.SetTag(reinterpret_cast<intptr_t>(&value));
    EXPECT_EQ(reinterpret_cast<int*>(c.Tag()), &value);
    c.SetTag(-1);
    // Reading through the published property must keep the sign too.
    EXPECT_EQ(GetOrdProp(c, "Tag"), -1);
}

TEST(ComponentTest, FreeNotificationReachesBothSidesOnce)
{
    TWatcher watcher;
    auto* target = new TComponent();
    // Neither object owns the other, so this registration is the sole reason the watcher hears of
    // the deletion.
    watcher.FreeNotification(target);
    delete target;
    ASSERT_EQ(watcher.Seen.size(), 1u);
    EXPECT_EQ(watcher.Seen[0].first, target);
    EXPECT_EQ(watcher.Seen[0].second, TOperation::opRemove);

    // The other direction, and nothing after RemoveFreeNotification.
    auto* w2 = new TWatcher();
    auto* t2 = new TComponent();
    // Called on the object to be freed this time: the link works whichever of the two sets it up.
    t2->FreeNotification(w2);
    auto* t3 = new TComponent();
    w2->FreeNotification(t3);
    w2->RemoveFreeNotification(t3);
    // The link to t3 was withdrawn, so this adds nothing and the one entry checked below belongs
    // to t2.
    delete t3;
    delete t2;
    ASSERT_EQ(w2->Seen.size(), 1u);
    EXPECT_EQ(w2->Seen[0].first, t2);
    delete w2;
}

TEST(ComponentTest, WatcherFreedFirstIsNotCalledLater)
{
    auto* watcher = new TWatcher();
    // On the stack, so its destructor runs at the end of the test, after the watcher is gone.
    TComponent target;
    watcher->FreeNotification(&target);
    delete watcher;   // must unlink itself, or target's destructor would call into freed memory
    EXPECT_TRUE(true);
}

TEST(ComponentTest, OwnedComponentsHearOfSiblingsRemoval)
{
    TComponent form;
    auto* watcher = new TWatcher(&form);
    auto* sibling = new TComponent(&form);
    // Drops anything logged while the sibling was being added, leaving the removal alone to be
    // counted.
    watcher->Seen.clear();
    delete sibling;
    ASSERT_EQ(watcher->Seen.size(), 1u);
    EXPECT_EQ(watcher->Seen[0].first, sibling);
    EXPECT_EQ(watcher->Seen[0].second, TOperation::opRemove);
}

// Updating marks the child itself, while the designing and destroying flags are set on the owner
// and must pass down to what it owns.
TEST(ComponentTest, StatesFollowUpdatingAndDestruction)
{
    TComponent owner;
    auto* child = new TComponent(&owner);
    child->Updating();
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateFlag::csUpdating));
    child->Updated();
    EXPECT_TRUE(child->ComponentState().Empty());
    owner.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateFlag::csDesigning));
    // Marks the objects without freeing them, so the child can still be asked for its state.
    owner.Destroying();
    EXPECT_TRUE(child->ComponentState().Contains(TComponentStateFlag::csDestroying));
}

// ---------------------------------------------------------------------------------------------

class TTestItem : public TCollectionItem {
    DECLARE_CLASS_INFO()
public:
    int32_t Value = 0;
    std::string GetDisplayName() const override { return "Item " + std::to_string(Value); }
    void SetValue(int32_t v)
    {
        Value = v;
        // False means that just this item changed, so the collection's Update receives the item
        // and not null. Writing Value directly skips this report.
        Changed(false);
    }

protected:
    void AssignTo(TPersistent* dest) const override
    {
        // A destination of another type is left to the base class.
        if (auto* d = dynamic_cast<TTestItem*>(dest)) d->Value = Value;
        else TCollectionItem::AssignTo(dest);
    }
};

const TClassInfo& TTestItem::StaticClassInfo()
{
    // Built once on the first call; later calls return the same object, so its address can
    // identify the class.
    static const TClassInfo info = MakeClassInfo<TTestItem>("TTestItem", &TCollectionItem::StaticClassInfo(),
                                                            {Published::Integer<TTestItem>("Value", &TTestItem::Value)});
    return info;
}

class TTestCollection : public TCollection {
public:
    // The class info tells Add which type to create, which is what makes the static casts from
    // TCollectionItem valid.
    TTestCollection() : TCollection(TTestItem::StaticClassInfo()) {}
    // A null entry stands for a change to the collection as a whole.
    std::vector<TCollectionItem*> Updates;
    TTestItem* Item(int32_t i) const { return static_cast<TTestItem*>(Items(i)); }

protected:
    void Update(TCollectionItem* item) override { Updates.push_back(item); }
};

// The order goes from a, b, d to d, a, b after SetIndex(0), then d, b once a is deleted, and
// finally b alone.
TEST(CollectionTest, AddIndexDeleteAndIndexErrors)
{
    TTestCollection c;
    auto* a = static_cast<TTestItem*>(c.Add());
    auto* b = static_cast<TTestItem*>(c.Add());
    auto* d = static_cast<TTestItem*>(c.Add());
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(a->Collection(), &c);
    d->SetIndex(0);
    EXPECT_EQ(c.Items(0), d);
    EXPECT_EQ(c.Items(1), a);
    EXPECT_THROW(c.Items(3), EListError);
    EXPECT_THROW(c.Items(-1), EListError);
    delete a;   // the destructor takes it out
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(b->Index(), 1);
    c.Delete(0);
    EXPECT_EQ(c.Items(0), b);
    // The ID still finds the item although its index has moved from 1 to 0.
    EXPECT_EQ(c.FindItemID(b->ID()), b);
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

TEST(CollectionTest, UpdatesWaitForTheOutermostEndUpdate)
{
    TTestCollection c;
    auto* a = static_cast<TTestItem*>(c.Add());
    c.Updates.clear();
    a->SetValue(5);
    ASSERT_EQ(c.Updates.size(), 1u);
    EXPECT_EQ(c.Updates[0], a);

    c.Updates.clear();
    c.BeginUpdate();
    // The calls nest: the first EndUpdate lowers the depth from 2 to 1 and must stay silent, the
    // second reaches 0 and reports both changes in one call.
    c.BeginUpdate();
    a->SetValue(6);
    c.Add();
    c.EndUpdate();
    EXPECT_TRUE(c.Updates.empty());
    c.EndUpdate();
    ASSERT_EQ(c.Updates.size(), 1u);
    EXPECT_EQ(c.Updates[0], nullptr);
}

TEST(CollectionTest, AssignCopiesItemsAndUnknownSourcesRaise)
{
    TTestCollection src, dst;
    for (int32_t v : {3, 1, 4}) static_cast<TTestItem*>(src.Add())->Value = v;
    // An item that was there before must be replaced, so the count ends at 3 and not 4.
    dst.Add();
    dst.Assign(&src);
    ASSERT_EQ(dst.Count(), 3);
    EXPECT_EQ(dst.Item(2)->Value, 4);
    EXPECT_EQ(dst.Item(2)->GetDisplayName(), "Item 4");
    EXPECT_NE(dst.Items(0), src.Items(0));

    TComponent component;
    // A collection and a plain component cannot be copied into one another in either direction,
    // and a null source raises the same error.
    EXPECT_THROW(dst.Assign(&component), EConvertError);
    EXPECT_THROW(component.Assign(&dst), EConvertError);
    EXPECT_THROW(component.Assign(nullptr), EConvertError);
}

// ---------------------------------------------------------------------------------------------

enum class TShape { Round, Square };

class TThing : public TComponent {
    DECLARE_CLASS_INFO()
public:
    using TComponent::TComponent;
    int32_t Size = 0;
    bool Flag = false;
    std::string Text;
    TShape Shape = TShape::Round;
};

const TClassInfo& TThing::StaticClassInfo()
{
    // The enum names stand in the order of the enumerators, so ordinal 1 is shSquare and
    // TShape::Square.
    static const TClassInfo info = MakeClassInfo<TThing>(
        "TThing", &TComponent::StaticClassInfo(),
        {Published::Integer<TThing>("Size", &TThing::Size), Published::Boolean<TThing>("Flag", &TThing::Flag),
         Published::String<TThing>("Text", &TThing::Text),
         Published::Enum<TThing>("Shape", {"shRound", "shSquare"}, &TThing::Shape)});
    return info;
}

TEST(RegistryTest, ClassesAreFoundByNameAndCreated)
{
    RegisterClass(TThing::StaticClassInfo());
    const TClassInfo& info = FindClass("tthing");
    EXPECT_EQ(&info, &TThing::StaticClassInfo());
    EXPECT_TRUE(info.InheritsFrom(TComponent::StaticClassInfo()));
    // The caller owns what Create returns.
    std::unique_ptr<TPersistent> made(info.Create());
    EXPECT_EQ(made->ClassName(), "TThing");
    // Caught by hand because the message is compared too; FAIL is reached if nothing was thrown.
    try {
        FindClass("TNowhere");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Klasse TNowhere nicht gefunden");
    }
    // The registry outlives the test, so the class is taken out again. GetClass then answers null
    // where FindClass would throw.
    UnRegisterClass(info);
    EXPECT_EQ(GetClass("TThing"), nullptr);
}

TEST(RegistryTest, PropertiesByNameIncludingInheritedOnes)
{
    TThing t;
    SetOrdProp(t, "size", 42);
    SetOrdProp(t, "Flag", 1);
    SetStrProp(t, "Text", "abc");
    SetOrdProp(t, "Shape", 1);
    SetOrdProp(t, "Tag", 7);
    EXPECT_EQ(t.Size, 42);
    EXPECT_TRUE(t.Flag);
    EXPECT_EQ(GetStrProp(t, "TEXT"), "abc");
    EXPECT_EQ(t.Shape, TShape::Square);
    EXPECT_EQ(t.Tag(), 7);
    EXPECT_TRUE(IsPublishedProp(t, "Name"));
    EXPECT_FALSE(IsPublishedProp(t, "Caption"));
    // Asking whether a property exists is harmless, but reading one that does not exist raises.
    EXPECT_THROW(GetOrdProp(t, "Caption"), EComponentError);
    std::vector<std::string> names;
    for (const TPropInfo* p : t.ClassInfo().AllProps()) names.push_back(p->Name);
    // Inherited properties come first, then the class's own in the order they were declared.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Size", "Flag", "Text", "Shape"}));
}

} // namespace
