// The tree as a component: write accessors of its published properties, form descriptions (also
// the older single option set), copying another tree's settings, and the components it refers to.
#include "FormDescription.h"
#include "TreeTestSupport.h"

#include <functional>
#include <memory>
#include <utility>

namespace {

// Checks the tree as a component on a form: setters are called and their effect is read back
// through getters, the window's update region and its timers, and whole trees are passed through
// form description streams or Assign. The fixture supplies one tree with a window. Tests of
// repainting empty the update region with Validate, then ask AnythingInvalid whether the next call
// dirtied it. Image lists are created and freed within a test, and the tree must forget them when
// they go.
class TPropertiesTree : public TTestTree {
public:
    using TTestTree::TTestTree;
    // A writable reference, so a test can fill the buffer without typing a matching text.
    std::wstring& SearchBuffer() { return FSearchBuffer; }
};

class PropertiesTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TPropertiesTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->HandleNeeded();
    }
    void TearDown() override
    {
        // Freed before the form that owns it; the destructor takes the tree off the form, which
        // therefore does not free it a second time.
        delete Tree;
        FormFixture::TearDown();
    }
    bool AnythingInvalid() { return GetUpdateRect(Tree->Handle(), nullptr, FALSE) != 0; }
    void Validate()
    {
        // Waiting messages run first because handling them may paint or invalidate again;
        // validating afterwards leaves an empty update region.
        Application->ProcessMessages();
        ValidateRect(Tree->Handle(), nullptr);
    }

    TPropertiesTree* Tree = nullptr;
};

// --- Write accessors --------------------------------------------------------------------------------------

TEST_F(PropertiesTest, AnimationDurationSwitchesTheToggleAnimation)
{
    auto animated = [this] { return Tree->TreeOptions().AnimationOptions().Contains(toAnimatedToggle); };
    ASSERT_FALSE(animated());
    // A duration above zero switches the option on and zero switches it off, so the option follows
    // the value written.
    Tree->SetAnimationDuration(200);
    EXPECT_TRUE(animated()) << "also when the duration did not change";
    Tree->SetAnimationDuration(0);
    EXPECT_FALSE(animated());
    EXPECT_EQ(Tree->AnimationDuration(), 0u);
}

TEST_F(PropertiesTest, EndingIncrementalSearchStopsTheSearchUnderWay)
{
    Tree->SetIncrementalSearch(isAll);
    // A typed key starts the search's timer.
    SendMessageW(Tree->Handle(), WM_KEYDOWN, 'A', 1);
    // No message loop translates the key press here, so the character is sent as well.
    SendMessageW(Tree->Handle(), WM_CHAR, 'a', 1);
    // Ensures that there is something to clear, whatever the typed key itself did to the buffer.
    Tree->SearchBuffer() = L"abc";
    Tree->SetIncrementalSearch(isNone);
    EXPECT_TRUE(Tree->SearchBuffer().empty());
    EXPECT_FALSE(KillTimer(Tree->Handle(), SearchTimer)) << "the search timer was stopped";
}

TEST_F(PropertiesTest, CheckImagesFollowTheKindAndTheCustomList)
{
    Tree->SetCheckImageKind(ckDarkCheck);
    EXPECT_EQ(Tree->CheckImages(), CheckImagesDark);
    // The custom kind shows the tree's own list, so without one there is nothing to draw from.
    Tree->SetCheckImageKind(ckCustom);
    EXPECT_EQ(Tree->CheckImages(), nullptr) << "custom without a list of its own";

    auto* custom = new TImageList(Form);
    Tree->SetCustomCheckImages(custom);
    EXPECT_EQ(Tree->CheckImages(), custom);
    // Freeing the list in use also takes the kind back from ckCustom to ckSystemDefault, so the
    // tree is not left without images.
    delete custom;
    EXPECT_EQ(Tree->CustomCheckImages(), nullptr);
    EXPECT_EQ(Tree->CheckImageKind(), ckSystemDefault);
    EXPECT_EQ(Tree->CheckImages(), CheckImagesSystem) << "the system's boxes are drawn again";
}

TEST_F(PropertiesTest, RepaintingSettersWaitForAChange)
{
    struct Case {
        const char* name;
        std::function<void(TBaseVirtualTree&)> set;
    };
    // A value must differ from what the tree has by default, or the first write would change
    // nothing and fail the check. The cases share one tree, so earlier settings stay in force.
    const Case cases[] = {
        {"Alignment", [](TBaseVirtualTree& t) { t.SetAlignment(taCenter); }},
        {"Margin", [](TBaseVirtualTree& t) { t.SetMargin(7); }},
        {"TextMargin", [](TBaseVirtualTree& t) { t.SetTextMargin(9); }},
        {"NodeAlignment", [](TBaseVirtualTree& t) { t.SetNodeAlignment(naFromTop); }},
        {"LineMode", [](TBaseVirtualTree& t) { t.SetLineMode(lmBands); }},
        {"LineStyle", [](TBaseVirtualTree& t) { t.SetLineStyle(lsSolid); }},
        {"ButtonStyle", [](TBaseVirtualTree& t) { t.SetButtonStyle(bsTriangle); }},
        {"ButtonFillMode", [](TBaseVirtualTree& t) { t.SetButtonFillMode(fmShaded); }},
        {"SelectionCurveRadius", [](TBaseVirtualTree& t) { t.SetSelectionCurveRadius(3); }},
        {"Indent", [](TBaseVirtualTree& t) { t.SetIndent(30); }},
        {"BackgroundOffsetX", [](TBaseVirtualTree& t) { t.SetBackgroundOffset(0, 5); }},
    };
    for (const Case& c : cases) {
        Validate();
        c.set(*Tree);
        EXPECT_TRUE(AnythingInvalid()) << c.name;
        Validate();
        c.set(*Tree);
        EXPECT_FALSE(AnythingInvalid()) << c.name << " written again with the same value";
    }
}

TEST_F(PropertiesTest, ImageListsAreForgottenWhenFreedAndRepaintTheTreeWhenChanged)
{
    auto* images = new TImageList(Form);
    auto* states = new TImageList(Form);
    Tree->SetImages(images);
    Tree->SetStateImages(states);
    Validate();
    images->SetSize(20, 20);
    EXPECT_TRUE(AnythingInvalid()) << "a change of a linked list";
    delete images;
    EXPECT_EQ(Tree->Images(), nullptr);
    // The other role keeps its list: freeing one list clears just the references to that list.
    EXPECT_EQ(Tree->StateImages(), states);
    delete states;
    EXPECT_EQ(Tree->StateImages(), nullptr);
}

TEST_F(PropertiesTest, AListInTwoRolesIsForgottenInEachWhenFreed)
{
    struct Role {
        const char* name;
        std::function<void(TCustomImageList*)> set;
        std::function<TCustomImageList*()> get;
    };
    const Role images{"Images", [&](TCustomImageList* l) { Tree->SetImages(l); }, [&] { return Tree->Images(); }};
    const Role states{"StateImages", [&](TCustomImageList* l) { Tree->SetStateImages(l); },
                      [&] { return Tree->StateImages(); }};
    const Role checks{"CustomCheckImages", [&](TCustomImageList* l) { Tree->SetCustomCheckImages(l); },
                      [&] { return Tree->CustomCheckImages(); }};
    const Role header{"header Images", [&](TCustomImageList* l) { Tree->Header().SetImages(l); },
                      [&] { return Tree->Header().Images(); }};
    const std::pair<const Role*, const Role*> pairs[] = {{&images, &states}, {&states, &images}, {&images, &header},
                                                         {&header, &images}, {&checks, &states}};
    for (const auto& [first, second] : pairs) {
        // When one role lets go of a list that the other still holds, the tree must keep listening
        // for the list's end; otherwise the second role would be left with a dangling pointer. The
        // second pass frees the list while both roles hold it.
        for (const bool clearFirst : {true, false}) {
            auto* list = new TImageList(Form);
            first->set(list);
            second->set(list);
            if (clearFirst) first->set(nullptr);
            delete list;
            EXPECT_EQ(first->get(), nullptr) << first->name << " with " << second->name;
            EXPECT_EQ(second->get(), nullptr) << second->name << " with " << first->name;
        }
    }
}

TEST_F(PropertiesTest, TreeOnAHiddenFormCannotTakeTheFocus)
{
    EXPECT_TRUE(Tree->CanFocus());
    Form->Hide();
    EXPECT_FALSE(Tree->CanFocus());
    // Shown again first, so that the disabled form alone accounts for the next refusal.
    Form->Show();
    Form->SetEnabled(false);
    EXPECT_FALSE(Tree->CanFocus());
    Form->SetEnabled(true);
}

// --- Form descriptions ---------------------------------------------------------------------------------

TEST_F(PropertiesTest, LegacyOptionSetMapsEachOptionToItsNewSet)
{
    TDescription description;
    // The last name is no known option and is skipped without stopping the reading.
    description.Set("Options", {"voMultiSelect", "voShowRoot", "voNoSuchOption"});
    description.End();
    TReader reader(description.stream);
    // The reader fills this existing tree instead of creating one. The empty sets below show that
    // the old property replaces the defaults rather than adding to them.
    TVirtualStringTree tree;
    reader.ReadRootComponent(&tree);
    const TCustomVirtualTreeOptions& options = tree.TreeOptions();
    EXPECT_EQ(options.SelectionOptions(), TVTSelectionOptions{toMultiSelect});
    EXPECT_EQ(options.PaintOptions(), TVTPaintOptions{toShowRoot});
    EXPECT_TRUE(options.AnimationOptions().Empty());
    EXPECT_TRUE(options.AutoOptions().Empty());
    EXPECT_TRUE(options.MiscOptions().Empty());
}

TEST_F(PropertiesTest, TreeIsWrittenAndReadBackAsAFormDescription)
{
    Tree->SetName("Tree");
    Tree->SetDefaultNodeHeight(22);
    Tree->SetHintMode(hmHintAndDefault);
    Tree->SetIndent(12);
    Tree->SetRootNodeCount(5);
    Tree->ScrollBarOptions().SetScrollBars(ssVertical);
    Tree->TreeOptions().SetSelectionOptions(TVTSelectionOptions{toMultiSelect, toFullRowSelect});
    Tree->Header().SetHeight(25);
    TMemoryStream stream;
    {
        // The writer is destroyed at the end of the block, so what it buffers is in the stream
        // before the reading starts.
        TWriter writer(stream);
        writer.WriteRootComponent(Tree);
    }
    stream.SetPosition(0);
    TReader reader(stream);
    // Without a root given, the reader creates the component from the class name in the stream,
    // and the caller owns it.
    std::unique_ptr<TComponent> read(reader.ReadRootComponent(nullptr));
    auto* copy = dynamic_cast<TVirtualStringTree*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->DefaultNodeHeight(), 22u);
    EXPECT_EQ(copy->HintMode(), hmHintAndDefault);
    EXPECT_EQ(copy->Indent(), 12u);
    EXPECT_EQ(copy->RootNodeCount(), 5u);
    EXPECT_EQ(copy->VisibleCount(), 5u) << "the top-level nodes are made once loading ends";
    EXPECT_EQ(copy->ScrollBarOptions().ScrollBars(), ssVertical);
    EXPECT_EQ(copy->TreeOptions().SelectionOptions(), (TVTSelectionOptions{toMultiSelect, toFullRowSelect}));
    EXPECT_EQ(copy->Header().Height(), 25);
    EXPECT_FALSE(copy->ComponentState().Contains(csLoading));
}

// --- Copying --------------------------------------------------------------------------------------------

TEST_F(PropertiesTest, AssignCopiesSettingsAndOnlyTheNumberOfTopLevelNodes)
{
    TTestTree source;
    source.SetDefaultNodeHeight(25);
    source.SetIndent(11);
    source.SetHintMode(hmTooltip);
    source.SetCheckImageKind(ckFlat);
    source.TreeOptions().SetMiscOptions(source.TreeOptions().MiscOptions() + TVTMiscOptions{toCheckSupport});
    source.Header().Columns().Add()->SetWidth(40);
    source.SetRootNodeCount(3);
    // Two children make 5 nodes in the source, which lets the copy show that these are left out.
    source.SetChildCount(source.GetFirstNode(), 2);

    Tree->Assign(&source);
    EXPECT_EQ(Tree->DefaultNodeHeight(), 25u);
    EXPECT_EQ(Tree->Indent(), 11u);
    EXPECT_EQ(Tree->HintMode(), hmTooltip);
    EXPECT_EQ(Tree->CheckImages(), CheckImagesFlat);
    EXPECT_TRUE(Tree->TreeOptions().MiscOptions().Contains(toCheckSupport));
    EXPECT_EQ(Tree->Header().Columns().Count(), 1);
    EXPECT_EQ(Tree->RootNodeCount(), 3u);
    // The count includes the root itself: 1 + 3 top-level nodes = 4. With the two children it
    // would be 6.
    EXPECT_EQ(Tree->Root()->TotalCount, 4u) << "no children copied";
    EXPECT_CONSISTENT(*Tree);

    TTestTree readOnly;
    // Set before Assign, since the option of the receiving tree decides; its height of 18 stays
    // instead of the source's 25.
    readOnly.TreeOptions().SetMiscOptions(readOnly.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    readOnly.Assign(&source);
    EXPECT_EQ(readOnly.DefaultNodeHeight(), 18u) << "a read-only tree takes nothing";
}

} // namespace
