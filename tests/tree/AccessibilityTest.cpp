// Accessibility: which provider makes a tree's accessible objects, how the tree answers
// WM_GETOBJECT with them, the events it announces once they exist, and their release.
#include "TreeTestSupport.h"

#include "VTDataObject.h"

#include <oleacc.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A small accessible object over a tree's public face: the tree itself, or its focused item.
class TTreeAccessible final : public TVTInterfacedObject<IAccessible> {
public:
    // Fixed when the object is made; it decides the role, the name, the state and the child count.
    enum class TKind { Tree, Item };
    // The counter belongs to the fixture and is held by reference, so it must outlive the object.
    // It goes up here and down in the destructor, which lets a test see objects left behind.
    TTreeAccessible(TBaseVirtualTree* tree, TKind kind, int& alive) : FTree(tree), FKind(kind), FAlive(alive)
    {
        ++FAlive;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // IAccessible derives from IDispatch, so the same object can answer for both. A null
        // target and every other interface go to the base class.
        if (object && IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return TVTInterfacedObject<IAccessible>::QueryInterface(iid, object);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch**) override { return E_NOTIMPL; }
    // Counts the visible rows of all levels, not just the top ones: three collapsed rows give 3,
    // and expanding one that has two children gives 5. An item reports none.
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        *count = FKind == TKind::Tree ? static_cast<LONG>(FTree->VisibleCount()) : 0;
        return S_OK;
    }
    // Children are counted but not handed out as objects, and a caller gets a null pointer with
    // S_FALSE.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override
    {
        *child = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override
    {
        // The object stands only for itself, so any child identifier but CHILDID_SELF is refused
        // here and in the role and state methods. The string returned below belongs to the caller,
        // who frees it with SysFreeString.
        if (!IsSelf(id)) return E_INVALIDARG;
        *name = SysAllocString(Name().c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override
    {
        if (!IsSelf(id)) return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = FKind == TKind::Tree ? ROLE_SYSTEM_OUTLINE : ROLE_SYSTEM_OUTLINEITEM;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override
    {
        if (!IsSelf(id)) return E_INVALIDARG;
        state->vt = VT_I4;
        state->lVal = State();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR*, VARIANT, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR*) override { return E_NOTIMPL; }
    // The tree's focus is its item object while a node is focused.
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* id) override
    {
        // The item object may not exist yet, so it is tested together with the focused node.
        // Without either, and for an item asked about its own focus, the answer is an empty
        // VARIANT with S_FALSE.
        IAccessible* item = FTree->AccessibleItem();
        if (FKind == TKind::Item || !FTree->FocusedNode() || !item) {
            id->vt = VT_EMPTY;
            return S_FALSE;
        }
        // The VARIANT carries a reference of its own, which the caller gives back with
        // VariantClear.
        item->AddRef();
        id->vt = VT_DISPATCH;
        id->pdispVal = item;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accLocation(LONG*, LONG*, LONG*, LONG*, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Private, so that outside code cannot delete an object that others still hold a reference to.
    ~TTreeAccessible() override { --FAlive; }

    static bool IsSelf(const VARIANT& id) { return id.vt == VT_I4 && id.lVal == CHILDID_SELF; }

    std::wstring Name() const
    {
        // The tree's name is widened byte by byte, which suits ASCII names such as those used
        // here.
        if (FKind == TKind::Tree) {
            const std::string& name = FTree->AccessibleName();
            return std::wstring(name.begin(), name.end());
        }
        // An item is not bound to one node. It reads the focused node at each call, so the same
        // object describes another row once the focus has moved. The name is empty without a
        // focused node or when the tree is not a string tree.
        auto* strings = dynamic_cast<TCustomVirtualStringTree*>(FTree);
        PVirtualNode node = FTree->FocusedNode();
        return strings && node ? strings->GetText(node, FTree->Header().MainColumn()) : std::wstring();
    }

    // The tree reports whether it can have and has the keyboard focus. An item reports on the
    // focused node and is invisible while there is none.
    LONG State() const
    {
        LONG state = STATE_SYSTEM_FOCUSABLE;
        if (FKind == TKind::Tree) return state | (FTree->Focused() ? STATE_SYSTEM_FOCUSED : 0);
        PVirtualNode node = FTree->FocusedNode();
        if (!node) return state | STATE_SYSTEM_INVISIBLE;
        // The item counts as focused because its node is the tree's focused node, whether or not
        // the window has the keyboard focus.
        state |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSED;
        if (FTree->Selected(node)) state |= STATE_SYSTEM_SELECTED;
        // Only a node with children is expanded or collapsed; a leaf reports neither.
        if (node->States.Contains(vsHasChildren))
            state |= FTree->Expanded(node) ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED;
        return state;
    }

    TBaseVirtualTree* FTree;
    TKind FKind;
    int& FAlive;
};

// Makes the tree's object when the tree has none yet, else an item object; or nothing at all.
// Remembers every object it handed out, in order.
class TTestProvider final : public IVTAccessibilityProvider {
public:
    // With answers false the provider declines every request but still counts it.
    explicit TTestProvider(int& alive, bool answers = true) : FAlive(alive), FAnswers(answers) {}

    TAccessiblePtr CreateIAccessible(TBaseVirtualTree* tree) override
    {
        ++Requests;
        if (!FAnswers) return nullptr;
        // Relies on the tree keeping its first object before it asks for the second: the same
        // method is called for both, and only the presence of the first tells them apart.
        const auto kind = tree->Accessible() ? TTreeAccessible::TKind::Item : TTreeAccessible::TKind::Tree;
        auto* object = new TTreeAccessible(tree, kind, FAlive);
        // The list holds plain pointers without a reference. They serve for comparison and may be
        // dangling once the tree is gone.
        Made.push_back(object);
        return TAccessiblePtr(object);
    }

    std::vector<IAccessible*> Made;
    int Requests = 0;

private:
    int& FAlive;
    bool FAnswers;
};

// A tree with three top rows of two children each, and the means to register providers and to ask
// the tree for its object as a client would. Registrations reach beyond one test, so the fixture
// keeps a list of them and takes them back at the end.
class AccessibilityTest : public TreeWindowFixture {
protected:
    void SetUp() override
    {
        TreeWindowFixture::SetUp();
        // Only top-level nodes, which come without a parent, get children, so the tree ends at its
        // second level.
        Tree->OnInitNode = [](TBaseVirtualTree*, PVirtualNode parent, PVirtualNode, TVirtualNodeInitStates& states) {
            if (!parent) states.Include(ivsHasChildren);
        };
        Tree->OnInitChildren = [](TBaseVirtualTree*, PVirtualNode, uint32_t& count) { count = 2; };
        Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
            text = L"Row " + std::to_wstring(node->Index);
        };
        // The rows in view are initialised at once: the horizontal range is their widest text.
        Tree->SetRootNodeCount(3);
    }
    // The tree is deleted here rather than left to the form, so that the count of living objects
    // can be checked afterwards. A test that has deleted the tree itself must set Tree to null,
    // which makes this delete do nothing.
    void TearDown() override
    {
        for (const PVTAccessibilityProvider& provider : Providers)
            GetAccessibilityFactory().UnRegisterAccessibleProvider(provider);
        delete Tree;
        EXPECT_EQ(Alive, 0) << "accessible objects outlived their tree";
        TreeWindowFixture::TearDown();
    }

    // The provider is also put on the list that TearDown works through. The returned pointer lets
    // a test read what the provider was asked for and what it made.
    std::shared_ptr<TTestProvider> Register(bool answers = true)
    {
        auto provider = std::make_shared<TTestProvider>(Alive, answers);
        GetAccessibilityFactory().RegisterAccessibleProvider(provider);
        Providers.push_back(provider);
        return provider;
    }

    // Gives the raw answer. Zero means that no object was offered; a positive one holds a
    // reference until it is claimed.
    LRESULT Answer(LPARAM objectId)
    {
        return SendMessageA(Tree->Handle(), WM_GETOBJECT, 0, objectId);
    }

    // The client object as assistive software obtains it from the window's answer; every answer
    // must be claimed so, or the reference it carries stays behind.
    static TAccessiblePtr Claim(LRESULT answer)
    {
        EXPECT_GT(answer, 0);
        IAccessible* object = nullptr;
        // Only a positive answer stands for an object; zero and error codes, which are negative,
        // must not reach ObjectFromLresult. In those cases the result is a null pointer and the
        // test is already marked failed.
        if (answer > 0) {
            EXPECT_EQ(ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&object)), S_OK);
        }
        return TAccessiblePtr(object);
    }
    // Takes the tree as a parameter because some tests make trees besides the fixture's own.
    static TAccessiblePtr ClientObject(TBaseVirtualTree* tree)
    {
        return Claim(SendMessageA(tree->Handle(), WM_GETOBJECT, 0, OBJID_CLIENT));
    }

    int Alive = 0;
    std::vector<PVTAccessibilityProvider> Providers;
};

// The identifier by which a caller asks an accessible object about itself and not about one of its
// children.
VARIANT Self()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

std::wstring NameOf(IAccessible* object)
{
    BSTR name = nullptr;
    // A failed call gives a text that no test expects as a name, so it cannot pass for an empty
    // name.
    if (object->get_accName(Self(), &name) != S_OK) return L"<failed>";
    std::wstring result(name ? name : L"");
    SysFreeString(name);
    return result;
}

// Role and state are read by methods of the same signature, so the method is passed in. A failed
// call or a value that is not an integer gives -1.
LONG IntegerOf(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*))
{
    VARIANT v;
    VariantInit(&v);
    if ((object->*get)(Self(), &v) != S_OK || v.vt != VT_I4) return -1;
    return v.lVal;
}

// With an empty list the factory returns null for a null tree and for a real one alike, and a
// request from outside leaves the tree without either object.
TEST_F(AccessibilityTest, WithoutAProviderTheTreeAnswersNothing)
{
    EXPECT_EQ(GetAccessibilityFactory().CreateIAccessible(nullptr), nullptr);
    EXPECT_EQ(GetAccessibilityFactory().CreateIAccessible(Tree), nullptr);
    EXPECT_EQ(Answer(OBJID_CLIENT), 0);
    EXPECT_EQ(Tree->Accessible(), nullptr);
    EXPECT_EQ(Tree->AccessibleItem(), nullptr);
}

// Which provider makes the tree's object and which its item object, by the order of the list.
TEST_F(AccessibilityTest, TheFirstProviderMakesTheTreesObjectAndTheLatestAnsweringOneTheItem)
{
    // The two indices name the provider expected to make the tree's object and the one expected to
    // make the item.
    struct Case {
        std::vector<bool> answers;   // per provider in registration order
        size_t treeFrom, itemFrom;
    };
    // The first provider always makes the tree's object. For the item the last one that answers
    // counts: with {true, true, false} the third declines and the second makes it, so itemFrom is
    // 1. With {true, false} the first makes both.
    for (const Case& c : std::vector<Case>{
             {{true}, 0, 0},
             {{true, true}, 0, 1},
             {{true, false}, 0, 0},
             {{true, true, true}, 0, 2},
             {{true, true, false}, 0, 1},
         }) {
        SCOPED_TRACE(testing::Message() << c.answers.size() << " providers, item from " << c.itemFrom);
        std::vector<std::shared_ptr<TTestProvider>> providers;
        for (bool answers : c.answers) providers.push_back(Register(answers));
        // Objects once made stay with their tree, so each case needs a new tree that has none.
        auto* tree = new TTestTree(Form);
        tree->SetParent(Form);
        tree->HandleNeeded();

        TAccessiblePtr client = ClientObject(tree);
        EXPECT_EQ(client.get(), tree->Accessible());
        // The test's own reference must go before the tree is deleted, or the count below would
        // not reach 0.
        client.reset();
        ASSERT_FALSE(providers[c.treeFrom]->Made.empty());
        // A provider that made both objects has the tree's first and the item last in its list, so
        // front and back hold for one provider as for several.
        EXPECT_EQ(tree->Accessible(), providers[c.treeFrom]->Made.front());
        ASSERT_FALSE(providers[c.itemFrom]->Made.empty());
        EXPECT_EQ(tree->AccessibleItem(), providers[c.itemFrom]->Made.back());
        EXPECT_NE(tree->Accessible(), tree->AccessibleItem());

        // Once both exist they are kept: later requests make nothing new, and the factory hands
        // out the item object it already has.
        int requests = 0;
        // The requests are added up before the second round and taken off after it; a difference
        // of 0 shows that no provider was asked again.
        for (const auto& p : providers) requests += p->Requests;
        ClientObject(tree);
        TAccessiblePtr again = GetAccessibilityFactory().CreateIAccessible(tree);
        EXPECT_EQ(again.get(), tree->AccessibleItem());
        again.reset();
        for (const auto& p : providers) requests -= p->Requests;
        EXPECT_EQ(requests, 0);

        delete tree;
        EXPECT_EQ(Alive, 0);
        // The next case must start with an empty list, or a provider of this one would still be
        // first. Clearing Providers keeps TearDown from unregistering them a second time.
        for (const PVTAccessibilityProvider& p : Providers) GetAccessibilityFactory().UnRegisterAccessibleProvider(p);
        Providers.clear();
    }
}

// OBJID_CLIENT is -4. In a 64-bit LPARAM it arrives either sign-extended or, after passing through
// a DWORD, as 0xFFFFFFFC with zeros above. The tree has to know it in both forms.
TEST_F(AccessibilityTest, OnlyTheClientObjectIsAnsweredWhateverWidthItsIdentifierArrivesIn)
{
    Register();
    // A request for another object gets no answer, yet it makes the tree create its own.
    EXPECT_EQ(Answer(OBJID_WINDOW), 0);
    EXPECT_NE(Tree->Accessible(), nullptr);   // asked for all the same
    EXPECT_NE(Claim(Answer(static_cast<LPARAM>(static_cast<DWORD>(OBJID_CLIENT)))), nullptr);
    EXPECT_NE(Claim(Answer(static_cast<LPARAM>(OBJID_CLIENT))), nullptr);
}

TEST_F(AccessibilityTest, TheObjectObtainedFromTheAnswerDescribesTheTree)
{
    Register();
    Tree->SetAccessibleName("Pages");
    // Without the keyboard focus the tree's state would lack the focused flag expected below.
    Tree->SetFocus();
    TAccessiblePtr client = ClientObject(Tree);
    ASSERT_NE(client, nullptr);

    EXPECT_EQ(NameOf(client.get()), L"Pages");
    EXPECT_EQ(IntegerOf(client.get(), &IAccessible::get_accRole), ROLE_SYSTEM_OUTLINE);
    EXPECT_EQ(IntegerOf(client.get(), &IAccessible::get_accState), STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    LONG children = -1;
    EXPECT_EQ(client->get_accChildCount(&children), S_OK);
    // The three top rows; their children are not visible while the rows are collapsed.
    EXPECT_EQ(children, 3);

    VARIANT focus;
    VariantInit(&focus);
    EXPECT_EQ(client->get_accFocus(&focus), S_FALSE);   // no node focused yet

    // The second row has index 1, which is where the expected name Row 1 comes from.
    PVirtualNode second = Tree->GetNextSiblingNode(Tree->GetFirstNode());
    Tree->SetFocusedNode(second);
    Tree->SetSelected(second, true);
    Tree->ToggleNode(second);
    EXPECT_EQ(client->get_accChildCount(&children), S_OK);
    // The expanded row adds its two children to the three top rows.
    EXPECT_EQ(children, 5);
    ASSERT_EQ(client->get_accFocus(&focus), S_OK);
    ASSERT_EQ(focus.vt, VT_DISPATCH);
    IAccessible* item = nullptr;
    // The item gets a reference of its own here, so it stays usable after the VARIANT has released
    // the one it carried.
    ASSERT_EQ(focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&item)), S_OK);
    VariantClear(&focus);
    EXPECT_EQ(NameOf(item), L"Row 1");
    EXPECT_EQ(IntegerOf(item, &IAccessible::get_accRole), ROLE_SYSTEM_OUTLINEITEM);
    EXPECT_EQ(IntegerOf(item, &IAccessible::get_accState),
              STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED |
                  STATE_SYSTEM_EXPANDED);
    // Without this the item would outlive the tree and TearDown would find it still counted.
    item->Release();
}

// Also when an answer was never claimed, as when its client gave up or ended before: the
// references held for other processes are cut off with the tree.
TEST_F(AccessibilityTest, TheObjectsAreReleasedWithTheTree)
{
    Register();
    // Claims an answer and drops it at once, so this one leaves no reference behind; the next
    // answer is left unclaimed on purpose.
    ClientObject(Tree);
    EXPECT_GT(Answer(OBJID_CLIENT), 0);
    // One request is enough for both objects, the tree's and the item's.
    EXPECT_EQ(Alive, 2);
    delete Tree;
    // TearDown deletes Tree again, which is harmless only for a null pointer.
    Tree = nullptr;
    EXPECT_EQ(Alive, 0);
}

// The events announced for the tree's client area while assistive software holds its object.
class AccessibilityEventTest : public AccessibilityTest {
protected:
    void SetUp() override
    {
        AccessibilityTest::SetUp();
        // The hook's callback is static and gets no pointer of its own, so the running test is
        // reached through Current. It is set before the hook can deliver anything.
        Current = this;
        // An out-of-context hook delivers its events through the message loop of the thread that
        // set it. They are not in Seen when the change returns, only after messages have been
        // processed.
        FHook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, &AccessibilityEventTest::Hook, GetCurrentProcessId(),
                                GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
        ASSERT_NE(FHook, nullptr);
    }
    void TearDown() override
    {
        // The hook goes first, so that no event of the tree's destruction reaches a fixture that
        // is being taken down.
        UnhookWinEvent(FHook);
        Current = nullptr;
        AccessibilityTest::TearDown();
    }

    // The events of the tree's client area since the last call.
    std::vector<DWORD> Events()
    {
        Application->ProcessMessages();
        std::vector<DWORD> result;
        // The swap leaves Seen empty, so each call reports only what came after the one before.
        result.swap(Seen);
        return result;
    }

private:
    static void CALLBACK Hook(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
    {
        // Events of other windows, of parts such as scroll bars and of single children are
        // dropped; otherwise the exact lists in the tests would depend on what else happens on the
        // thread.
        if (Current && Current->Tree && window == Current->Tree->Handle() && object == OBJID_CLIENT &&
            child == CHILDID_SELF)
            Current->Seen.push_back(event);
    }

    static inline AccessibilityEventTest* Current = nullptr;
    HWINEVENTHOOK FHook = nullptr;
    std::vector<DWORD> Seen;
};

TEST_F(AccessibilityEventTest, ChangesAreAnnouncedOnlyOnceTheObjectExists)
{
    Register();
    PVirtualNode first = Tree->GetFirstNode();
    Tree->SetFocusedNode(first);
    Tree->ToggleNode(first);
    // Focus and expansion have both changed, but nobody has asked for the object yet.
    EXPECT_THAT(Events(), testing::IsEmpty());

    ClientObject(Tree);
    // Drops whatever the creation of the object announced, so that the lists below hold only the
    // changes made there.
    Events();
    // Collapsing and expanding both change the node's state.
    Tree->ToggleNode(first);
    EXPECT_THAT(Events(), testing::ElementsAre(EVENT_OBJECT_STATECHANGE));
    Tree->ToggleNode(first);
    EXPECT_THAT(Events(), testing::ElementsAre(EVENT_OBJECT_STATECHANGE));

    // The two calls together give a single event, so giving the node a check box is not announced
    // by itself.
    Tree->SetCheckType(first, ctCheckBox);
    Tree->SetCheckState(first, csCheckedNormal);
    EXPECT_THAT(Events(), testing::ElementsAre(EVENT_OBJECT_STATECHANGE));

    // A moved focus changes everything the item object reports, as it now describes another row.
    // The order of the events is checked as well as their number.
    Tree->SetFocusedNode(Tree->GetNextSiblingNode(first));
    EXPECT_THAT(Events(), testing::ElementsAre(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_NAMECHANGE,
                                               EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_STATECHANGE,
                                               EVENT_OBJECT_SELECTION, EVENT_OBJECT_FOCUS));
}

TEST_F(AccessibilityEventTest, AChangedMainColumnAnnouncesANewName)
{
    Register();
    TVirtualTreeColumns& columns = Tree->Header().Columns();
    columns.Add();
    columns.Add();
    // The object must exist before the change, or nothing would be announced.
    ClientObject(Tree);
    Events();
    // An item takes its name from the text in the main column, so another main column means
    // another name.
    Tree->Header().SetMainColumn(1);
    EXPECT_THAT(Events(), testing::ElementsAre(EVENT_OBJECT_NAMECHANGE));
}

} // namespace
