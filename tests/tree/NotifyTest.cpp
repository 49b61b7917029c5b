// Change notification with its delays, the state set, and check states with their propagation.
#include "TreeTestSupport.h"

#include <utility>

namespace {

// Each case reports its reasons inside an open update and expects one event at EndUpdate. Two
// different reasons merge into crAccumulated, while crIgnore gives way to the other reason whether
// it comes first or second.
TEST(NotifyTest, StructureChangesAccumulate)
{
    TTestTree tree;
    std::vector<std::pair<PVirtualNode, TChangeReason>> log;
    tree.OnStructureChange = [&](TBaseVirtualTree*, PVirtualNode node, TChangeReason reason) {
        log.emplace_back(node, reason);
    };
    struct {
        std::vector<TChangeReason> reasons;
        TChangeReason reported;
    } const cases[] = {
        {{crChildAdded, crChildDeleted}, crAccumulated},
        {{crChildAdded, crIgnore}, crChildAdded},
        {{crIgnore, crNodeMoved}, crNodeMoved},
        {{crNodeMoved}, crNodeMoved},
    };
    for (const auto& c : cases) {
        // One tree and one handler serve all the cases, so the log is emptied to make the count of
        // 1 below belong to this case alone.
        log.clear();
        tree.BeginUpdate();
        for (TChangeReason reason : c.reasons) tree.StructureChange(nullptr, reason);
        EXPECT_TRUE(log.empty());
        tree.EndUpdate();
        // This has to be an ASSERT, because log[0] is read next and an empty log would have no
        // such element.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].second, c.reported);
        // The pending flag must go with the report. If it stayed, the next case would start with a
        // change already waiting.
        EXPECT_FALSE(tree.States().Contains(tsStructureChangePending));
    }
}

TEST(NotifyTest, StateChangesReportOnlyRealChanges)
{
    TTestTree tree;
    int reported = 0;
    TVirtualTreeStates seenBefore;
    tree.OnStateChange = [&](TBaseVirtualTree* sender, TVirtualTreeStates, TVirtualTreeStates) {
        ++reported;
        // The set is read from the sender and not from the parameters, which shows that
        // DoStateChange calls the handler before it stores the new set.
        seenBefore = sender->States();
    };
    tree.DoStateChange({tsNeedScale});
    EXPECT_EQ(reported, 1);
    EXPECT_FALSE(seenBefore.Contains(tsNeedScale));   // the handler sees the old set
    tree.DoStateChange({tsNeedScale});                 // already set, nothing to leave
    EXPECT_EQ(reported, 1);
    tree.DoStateChange({}, {tsHint});                  // not set
    EXPECT_EQ(reported, 1);
    // tsHint is clear before and after this call, yet the handler runs and the count goes from 1
    // to 2. A report therefore does not prove that the final set differs from the earlier one.
    tree.DoStateChange({tsHint}, {tsHint});            // in both: ends up cleared
    EXPECT_EQ(reported, 2);
    EXPECT_FALSE(tree.States().Contains(tsHint));
}

class DelayedChangeTest : public FormFixture {};

// One OnChange follows the last change of a burst within the delay, with its node.
TEST_F(DelayedChangeTest, DelayedChangeFiresOnceForABurst)
{
    // Form is passed as the owner and the test does not delete the tree, so the tree is still
    // there when the locals of this body are gone.
    auto* tree = new TTestTree(Form);
    tree->SetParent(Form);
    tree->HandleNeeded();
    tree->TreeOptions().SetSelectionOptions({toMultiSelect});
    tree->SetRootNodeCount(3);
    std::vector<PVirtualNode> changes;
    tree->OnChange = [&](TBaseVirtualTree*, PVirtualNode node) { changes.push_back(node); };
    // Set before the selections, so that they start the delay instead of reporting at once. Until
    // it runs out, the change shows only as tsChangePending.
    tree->SetChangeDelay(50);
    PVirtualNode a = tree->GetFirstNode(), b = a->NextSibling, c = b->NextSibling;
    tree->SetSelected(a, true);
    tree->SetSelected(b, true);
    tree->SetSelected(c, true);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(tree->States().Contains(tsChangePending));
    ASSERT_TRUE(PumpUntil([&] { return !changes.empty(); }));
    // Pumps once more after the first event, so that a surplus OnChange already waiting would land
    // in the vector before it is compared with the single entry c.
    Application->ProcessMessages();
    EXPECT_EQ(changes, (std::vector<PVirtualNode>{c}));
    EXPECT_FALSE(tree->States().Contains(tsChangePending));

    // Synchronous mode ignores the delay.
    tree->DoStateChange({tsSynchMode});
    // No messages are pumped between this call and the check, so the event must come from within
    // SetSelected. The last entry so far is c, which makes a new entry for a distinguishable.
    tree->SetSelected(a, false);
    EXPECT_EQ(changes.back(), a);
    tree->DoStateChange({}, {tsSynchMode});
    // The handler holds a reference to the local vector. It is taken off because the tree outlives
    // this body and a later change would write to a vector that no longer exists.
    tree->OnChange = nullptr;
}

TEST(CheckTest, NextCheckStateOfAClick)
{
    struct {
        TCheckType type;
        TCheckState from, to;
    } const cases[] = {
        {ctCheckBox, csCheckedNormal, csUncheckedNormal},    {ctCheckBox, csUncheckedNormal, csCheckedNormal},
        {ctTriStateCheckBox, csMixedNormal, csCheckedNormal}, {ctCheckBox, csCheckedPressed, csCheckedNormal},
        {ctRadioButton, csCheckedNormal, csCheckedNormal},   {ctRadioButton, csUncheckedNormal, csCheckedNormal},
        {ctButton, csCheckedNormal, csUncheckedNormal},      {ctNone, csUncheckedNormal, csMixedNormal},
    };
    TTestTree tree;
    // A pressed state settles to its own normal state without toggling, so csCheckedPressed gives
    // csCheckedNormal. A mixed tri-state box becomes checked, and a checked radio button stays
    // checked, since a second click does not clear it.
    for (const auto& c : cases) EXPECT_EQ(tree.DetermineNextCheckState(c.type, c.from), c.to);
}

TEST(CheckTest, CheckImageIndexes)
{
    TTestTree tree;
    struct {
        TCheckType type;
        TCheckState state;
        bool enabled;
        int32_t index;
    } const cases[] = {
        {ctCheckBox, csUncheckedNormal, true, 9},      {ctCheckBox, csUncheckedNormal, false, 12},
        {ctTriStateCheckBox, csMixedPressed, true, 19}, {ctCheckBox, csCheckedNormal, false, 16},
        {ctRadioButton, csCheckedNormal, true, 5},     {ctRadioButton, csMixedNormal, true, 17},
        {ctButton, csCheckedPressed, true, 23},        {ctButton, csUncheckedNormal, false, 24},
        {ctNone, csCheckedNormal, true, -1},
    };
    // With a null node the type, state and enabled arguments decide alone. An unchecked box has
    // index 9 when enabled and 12 when disabled, so the disabled picture comes three after the
    // normal one. ctNone gives -1, meaning no picture.
    for (const auto& c : cases)
        EXPECT_EQ(tree.GetCheckImageIndex(nullptr, c.type, c.state, c.enabled), c.index)
            << static_cast<int>(c.type) << "/" << static_cast<int>(c.state);
    tree.SetRootNodeCount(1);
    PVirtualNode node = tree.GetFirstNode();
    tree.SetCheckType(node, ctCheckBox);
    // Given a node, its own type and state win over the arguments: ctNone, checked and disabled
    // are passed, but the result is the 9 of an enabled, unchecked check box.
    EXPECT_EQ(tree.GetCheckImageIndex(node, ctNone, csCheckedNormal, false), 9);
    node->States.Include(vsDisabled);
    // The node's vsDisabled likewise wins over the enabled argument, which is true here, and moves
    // the index from 9 to 12.
    EXPECT_EQ(tree.GetCheckImageIndex(node, ctNone, csCheckedNormal, true), 12);
    // No custom list has been set on this tree, so ckCustom yields null and callers have to expect
    // that.
    EXPECT_EQ(tree.GetCheckImageList(ckCustom), nullptr);
    EXPECT_EQ(tree.GetCheckImageList(ckLightCheck), CheckImagesLight);
}

TEST(CheckTest, TheSystemsBoxesStandInTheirFrameWithTheStripsButtonsAtTheEnd)
{
    TTestTree tree;   // sets up the unit's resources
    // The 3 extra pixels are the empty rim around the box: one column left and two right, two rows
    // above and one below. With a metric of 15 the picture is 18 wide and the box takes columns 1
    // to 15.
    const int32_t width = GetSystemMetrics(SM_CXMENUCHECK) + 3, height = GetSystemMetrics(SM_CYMENUCHECK) + 3;
    // The masked parts of a picture leave this colour standing, so every pixel that is not green
    // counts as ink. Green also has the same value whichever end of the number holds the red.
    constexpr TColor Green = 0x00FF00;
    // A picture drawn with its mask over green at (x, y).
    auto picture = [&](TImageList& list, int32_t index, TBitmap& bitmap, int32_t x = 0, int32_t y = 0) {
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(width, height);
        bitmap.Canvas().Brush().SetColor(Green);
        bitmap.Canvas().FillRect(RECT{0, 0, width, height});
        list.Draw(bitmap.Canvas(), x, y, index, dsTransparent, itImage);
    };
    // Each system list is paired with the strip its last four pictures are taken from.
    for (const auto& [list, strip] : {std::pair{CheckImagesSystem, CheckImagesDark}, std::pair{CheckImagesSystemFlat,
                                                                                               CheckImagesFlat}}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Width(), width);
        EXPECT_EQ(list->Height(), height);
        EXPECT_EQ(list->BkColor(), clWhite);
        // An ASSERT, because the loops below draw every index up to 24.
        ASSERT_EQ(list->Count(), 25);
        for (int32_t index = 0; index <= 20; ++index) {
            TBitmap bitmap;
            picture(*list, index, bitmap);
            int32_t inside = 0, outside = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const bool ink = PixelAt(bitmap, x, y) != Green;
                    // These limits mirror the rim of 3 pixels added to the menu check metrics
                    // above, and both must change together.
                    const bool inFrame = x >= 1 && x < width - 2 && y >= 2 && y < height - 1;
                    (inFrame ? inside : outside) += ink;
                }
            EXPECT_EQ(outside, 0) << index;
            // Picture 0 is blank, so it must have no ink inside the frame, while 1 to 20 must each
            // have some.
            EXPECT_EQ(inside > 0, index > 0) << index;
        }
        // The last four are the strip's, centred.
        for (int32_t index = 21; index <= 24; ++index) {
            TBitmap expected, bitmap;
            // The strip's pictures may differ in size from the list's, so they are drawn at half
            // the difference, rounded by integer division. A strip 16 wide in a list 18 wide would
            // start at x = 1.
            picture(*strip, index, expected, (width - strip->Width()) / 2, (height - strip->Height()) / 2);
            picture(*list, index, bitmap);
            int32_t differing = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) differing += PixelAt(bitmap, x, y) != PixelAt(expected, x, y);
            EXPECT_EQ(differing, 0) << index;
        }
    }
}

// A tri-state parent over check boxes follows its children; a refusal stops only the climb.
TEST(CheckTest, TriStateBoxesFollowTheirChildren)
{
    TTestTree tree;
    tree.SetRootNodeCount(1);
    PVirtualNode parent = tree.GetFirstNode();
    tree.SetChildCount(parent, 4);
    tree.SetCheckType(parent, ctTriStateCheckBox);
    std::vector<PVirtualNode> kids;
    for (PVirtualNode child = parent->FirstChild; child; child = child->NextSibling) kids.push_back(child);
    for (size_t i = 0; i < 3; ++i) tree.SetCheckType(kids[i], ctCheckBox);
    tree.SetCheckType(kids[3], ctRadioButton);   // does not count

    struct {
        std::vector<TCheckState> states;   // of the three boxes, set one after the other
        TCheckState parentState;
    } const cases[] = {
        {{csCheckedNormal, csUncheckedNormal, csUncheckedNormal}, csMixedNormal},
        {{csCheckedNormal, csCheckedNormal, csCheckedNormal}, csCheckedNormal},
        {{csUncheckedNormal, csUncheckedNormal, csMixedNormal}, csMixedNormal},
        {{csUncheckedNormal, csUncheckedNormal, csUncheckedNormal}, csUncheckedNormal},
    };
    // The cases build on each other, since the boxes keep their states from one to the next. The
    // last case leaves everything unchecked, which the steps after the loop start from.
    for (const auto& c : cases) {
        // Each call makes the parent recompute its state, so it passes through intermediate
        // states. Only its state after the third box is compared.
        for (size_t i = 0; i < 3; ++i) tree.SetCheckState(kids[i], c.states[i]);
        EXPECT_EQ(parent->CheckState, c.parentState);
    }

    // Checking the parent checks its boxes; a refused child leaves the parent mixed.
    int checked = 0;
    tree.OnChecked = [&](TBaseVirtualTree*, PVirtualNode) { ++checked; };
    tree.OnChecking = [&](TBaseVirtualTree*, PVirtualNode node, TCheckState&, bool& allowed) { allowed = node != kids[1]; };
    // The check goes down to the boxes first and the parent then takes the state they add up to.
    // With boxes 0 and 2 checked and box 1 refused it ends up mixed, not checked as asked. The
    // radio button is left alone.
    tree.SetCheckState(parent, csCheckedNormal);
    EXPECT_EQ(kids[0]->CheckState, csCheckedNormal);
    EXPECT_EQ(kids[1]->CheckState, csUncheckedNormal);
    EXPECT_EQ(parent->CheckState, csMixedNormal);
    EXPECT_EQ(kids[3]->CheckState, csUncheckedNormal);
    // Boxes 0 and 2 account for two events. The lower bound leaves open how often the parent
    // itself reports.
    EXPECT_GE(checked, 2);

    // The parent refuses: the child changes all the same.
    tree.OnChecking = [&](TBaseVirtualTree*, PVirtualNode node, TCheckState&, bool& allowed) { allowed = node != parent; };
    tree.SetCheckState(kids[2], csUncheckedNormal);
    EXPECT_EQ(kids[2]->CheckState, csUncheckedNormal);
    EXPECT_EQ(parent->CheckState, csMixedNormal);

    // A change of a node in the middle of its own change is refused; so is any under toReadOnly.
    kids[0]->States.Include(vsChecking);
    // vsChecking is set by hand to stand for a change under way. The refusal shows both in the
    // result false and in the unchanged state.
    EXPECT_FALSE(tree.ChangeCheckState(kids[0], csUncheckedNormal));
    EXPECT_EQ(kids[0]->CheckState, csCheckedNormal);
    // The flag has to go before the read-only step, or it would be the cause of the next refusal
    // instead of toReadOnly. The handler is removed for the same reason.
    kids[0]->States.Exclude(vsChecking);
    tree.OnChecking = nullptr;
    tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    tree.SetCheckState(kids[0], csUncheckedNormal);
    EXPECT_EQ(kids[0]->CheckState, csCheckedNormal);
    // The propagation flag must be gone after climbs and descents alike, those with a refusal on
    // the way included.
    EXPECT_FALSE(tree.States().Contains(tsCheckPropagation));
}

TEST(CheckTest, RadioButtonsAreExclusiveWithoutEvents)
{
    TTestTree tree;
    tree.SetRootNodeCount(3);
    std::vector<PVirtualNode> radios;
    for (PVirtualNode node = tree.GetFirstNode(); node; node = tree.GetNextNode(node)) {
        tree.SetCheckType(node, ctRadioButton);
        radios.push_back(node);
    }
    // Checked before the handler is installed, so that this change does not appear in the list of
    // nodes asked.
    tree.SetCheckState(radios[0], csCheckedNormal);
    std::vector<PVirtualNode> asked;
    tree.OnChecking = [&](TBaseVirtualTree*, PVirtualNode node, TCheckState&, bool&) { asked.push_back(node); };
    tree.SetCheckState(radios[2], csCheckedNormal);
    // Checking radios[2] clears radios[0], but OnChecking is asked about radios[2] alone, so an
    // application cannot use it to veto or notice the loss of the old check.
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{radios[2]}));
    EXPECT_EQ(radios[0]->CheckState, csUncheckedNormal);
    EXPECT_EQ(radios[2]->CheckState, csCheckedNormal);
    radios[1]->States.Include(vsDisabled);
    tree.SetCheckState(radios[1], csCheckedNormal);   // disabled: nothing
    EXPECT_EQ(radios[1]->CheckState, csUncheckedNormal);
}

TEST(OptionsTest, DefaultsAsStoredBits)
{
    TTestTree tree;
    const TCustomVirtualTreeOptions& o = tree.TreeOptions();
    // Comparing raw bits fixes which options are on and also where each one sits: 0x0149, for
    // instance, has bits 0, 3, 6 and 8 set. Moving an option to another bit fails here even if the
    // defaults mean the same.
    EXPECT_EQ(o.PaintOptions().Bits(), 0x1B60u);
    EXPECT_EQ(o.AnimationOptions().Bits(), 0u);
    EXPECT_EQ(o.AutoOptions().Bits(), 0x0149u);
    EXPECT_EQ(o.SelectionOptions().Bits(), 0u);
    EXPECT_EQ(o.MiscOptions().Bits(), 0x41A9u);
    EXPECT_EQ(tree.TreeOptions().StringOptions().Bits(), 0x05u);
    EXPECT_EQ(DefaultHeaderOptions.Bits(), 0x020Au);
    EXPECT_EQ(DefaultColumnOptions.Bits(), 0x08FFu);
    EXPECT_EQ(o.ExportMode(), emAll);
    EXPECT_EQ(tree.ScrollBarOptions().ScrollBars(), ssBoth);
    EXPECT_EQ(tree.ScrollBarOptions().VerticalIncrement(), 20);
}

TEST(OptionsTest, AssignCopiesThroughTheSettersButNotTheExportMode)
{
    TTestTree source, target;
    source.TreeOptions().SetMiscOptions(source.TreeOptions().MiscOptions() + TVTMiscOptions{toCheckSupport});
    source.TreeOptions().SetStringOptions({toShowStaticText});
    source.TreeOptions().SetExportMode(emChecked);
    // The target gets a selection that depends on toMultiSelect, so that the copy has a visible
    // side effect to look for.
    target.TreeOptions().SetSelectionOptions({toMultiSelect});
    target.SetRootNodeCount(2);
    target.SetSelected(target.GetFirstNode(), true);
    // The source has no selection options, so the copy takes toMultiSelect away. Writing the
    // fields directly would leave SelectedCount at 1; going through the setter clears the
    // selection.
    target.TreeOptions().Assign(&source.TreeOptions());
    EXPECT_TRUE(target.TreeOptions().MiscOptions().Contains(toCheckSupport));
    EXPECT_EQ(target.TreeOptions().StringOptions(), TVTStringOptions{toShowStaticText});
    // The source holds emChecked, but the target keeps its default, as Assign leaves the export
    // mode out.
    EXPECT_EQ(target.TreeOptions().ExportMode(), emAll);
    EXPECT_EQ(target.SelectedCount(), 0);   // losing toMultiSelect cleared the selection
    // The style is refused by an assertion, and the old value must still be in place afterwards.
    EXPECT_THROW(target.ScrollBarOptions().SetScrollBarStyle(sbmFlat), EAssertionFailed);
    EXPECT_EQ(target.ScrollBarOptions().ScrollBarStyle(), sbmRegular);
}

TEST(OptionsTest, ScrollIncrementsStayWithinOneToTenThousand)
{
    TTestTree tree;
    TScrollBarOptions& options = tree.ScrollBarOptions();
    // Values outside the range go to the nearer end. 70000 does not fit into 16 bits: narrowed
    // before the limit is applied it would turn into 4464 and pass as valid, so the limit has to
    // come first.
    for (const auto& [value, kept] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{1, 1}, std::pair{20, 20},
                                      std::pair{10000, 10000}, std::pair{10001, 10000}, std::pair{70000, 10000}}) {
        options.SetHorizontalIncrement(value);
        options.SetVerticalIncrement(value);
        EXPECT_EQ(options.HorizontalIncrement(), kept) << value;
        EXPECT_EQ(options.VerticalIncrement(), kept) << value;
    }
}

TEST(OptionsTest, ShowingHiddenNodesCountsTheFilteredOnes)
{
    TTestTree tree;
    auto n = BuildShape(tree);
    SetFiltered(tree, n["A0"], true);
    // Rows and height are taken with A0 already filtered, so they are the base for both directions
    // of the switch.
    const uint32_t rows = tree.VisibleCount();
    const uint32_t height = tree.Root()->TotalHeight;
    // Alone, and in one write with a change of the look.
    for (const TVTPaintOptions together : {TVTPaintOptions{}, TVTPaintOptions{toThemeAware},
                                           TVTPaintOptions{toUseExplorerTheme}}) {
        const TVTPaintOptions before = tree.TreeOptions().PaintOptions();
        // Flips the options in together: those that were on go off and the others come on. With an
        // empty set this equals before, so toShowHiddenNodes is then the single change.
        const TVTPaintOptions toggled = (before - together) + (together - before);
        tree.TreeOptions().SetPaintOptions(toggled + TVTPaintOptions{toShowHiddenNodes});
        EXPECT_EQ(tree.VisibleCount(), rows + 2);   // A0 and A2b
        // Two nodes of height 18 come back, which adds 36.
        EXPECT_EQ(tree.Root()->TotalHeight, height + 2 * 18);
        EXPECT_CONSISTENT(tree);
        // Takes back the look and the hidden nodes in one write too, and gives the next round the
        // same start.
        tree.TreeOptions().SetPaintOptions(before);
        EXPECT_EQ(tree.VisibleCount(), rows);
        EXPECT_EQ(tree.Root()->TotalHeight, height);
        EXPECT_CONSISTENT(tree);
    }
}

TEST(ResourcesTest, ClipboardFormatsOfTreeClasses)
{
    TTestTree tree;   // sets up the unit's resources
    TFormatEtcArray formats;
    ClipboardFormatRegistry->ListFormatsForClass(TBaseVirtualTree::StaticClassInfo(), formats);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].cfFormat, CF_VIRTUALTREEDATA);
    // The array is reused and its old content replaced, not extended: the format listed for the
    // base class appears once in the seven below. Their order is compared as well.
    ClipboardFormatRegistry->ListFormatsForClass(TVirtualStringTree::StaticClassInfo(), formats);
    std::vector<uint16_t> numbers;
    for (const FORMATETC& f : formats) numbers.push_back(f.cfFormat);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{CF_VIRTUALTREEDATA, CF_HTMLFORMAT, CF_RICHTEXTNOOBJECTS, CF_RICHTEXT,
                                              CF_CSVTEXT, CF_UNICODETEXT, CF_TEXT}));
    // The third argument narrows the result to the formats this tree allows, and its list is still
    // empty.
    ClipboardFormatRegistry->ListFormatsForClass(TVirtualStringTree::StaticClassInfo(), formats, &tree.ClipboardFormats());
    EXPECT_TRUE(formats.empty());   // nothing allowed yet

    // Names are matched without regard to case, so this spelling and the one added next are the
    // same entry at index 0.
    EXPECT_EQ(tree.ClipboardFormats().Add("html format"), 0);
    EXPECT_EQ(tree.ClipboardFormats().Count(), 1);
    tree.ClipboardFormats().Add("HTML Format");
    EXPECT_EQ(tree.ClipboardFormats().Count(), 1);   // duplicates ignored
    // A name that is not registered is refused with -1 and not stored.
    EXPECT_EQ(tree.ClipboardFormats().Add("No such format"), -1);
    TBaseVirtualTree plain;
    // CSV is registered for the string tree but not for its base class, so a plain tree refuses it
    // although the registry knows the name.
    EXPECT_EQ(plain.ClipboardFormats().Add("CSV"), -1);
    EXPECT_EQ(plain.ClipboardFormats().Add("Virtual Tree Data"), 0);
}

TEST(ResourcesTest, SmallRoutinesAndTheErrorsOfTheControl)
{
    // Each pair of edges is swapped on its own: 10 and 5 become left 5 and right 10, 20 and 2
    // become top 2 and bottom 20.
    const RECT r = OrderedRect(RECT{10, 20, 5, 2});
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 20);
    TTestTree tree;
    tree.SetRootNodeCount(1);
    EXPECT_EQ(OwnerTreeOfNode(tree.GetFirstNode()), &tree);
    EXPECT_THROW(OwnerTreeOfNode(nullptr), EAssertionFailed);
    try {
        RaiseTreeError(SClipboardFailed, 2007);
    } catch (const EVirtualTreeError& e) {
        EXPECT_EQ(e.Message(), "Clipboard operation failed.");
        EXPECT_EQ(e.HelpContext(), 2007);
    }
    EXPECT_TRUE(GlobalsInitialized);
}

TEST(EventsTest, PopupMenuIsAskedUpTheParents)
{
    TTestTree tree;
    tree.SetRootNodeCount(1);
    PVirtualNode top = tree.GetFirstNode();
    tree.SetChildCount(top, 1);
    PVirtualNode child = top->FirstChild;
    TPopupMenu menu;
    std::vector<PVirtualNode> asked;
    bool stop = false;
    tree.OnGetPopupMenu = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, const POINT&, bool& askParent,
                              TPopupMenu*& popup) {
        asked.push_back(node);
        // askParent arrives as true, since the first call climbs from child to top without the
        // handler setting it. Clearing it ends the search at the current node.
        if (stop) askParent = false;
        if (node == top) popup = &menu;
    };
    EXPECT_EQ(tree.DoGetPopupMenu(child, 0, POINT{}), &menu);
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{child, top}));
    asked.clear();
    stop = true;
    // The child offers no menu and stops the climb, so top, which has one, is not asked and the
    // result is null.
    EXPECT_EQ(tree.DoGetPopupMenu(child, 0, POINT{}), nullptr);
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{child}));
    asked.clear();
    // A null node is still asked about, once, as there is no parent to go on to.
    EXPECT_EQ(tree.DoGetPopupMenu(nullptr, 0, POINT{}), nullptr);
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{nullptr}));
}

} // namespace
