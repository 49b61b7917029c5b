// In-place editing driven as a user does it: keys and clicks sent to the tree and to its editor.
#include "InputTestSupport.h"

#include "StdCtrls.h"
#include "VTEditLink.h"

#include <stdexcept>

namespace {

// Gives each test a focused tree with one column and four rows, whose texts live in Texts. Reading
// and storing go through the tree's events, so a test can check both what was reported and what
// the rows now hold.
class EditTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Tree = new TInputTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->ContentWidth = -1;
        Tree->Header().Columns().Add()->SetWidth(260);
        // Adds to the options already set instead of replacing them. The tests below do the same
        // when they switch a single option.
        Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toEditable});
        Tree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType, std::wstring& text) {
            // The node's index is the index into Texts, and at() throws when it is out of range. A
            // test that adds rows has to enlarge Texts first.
            text = Texts.at(node->Index);
        };
        Tree->OnNewText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, const std::wstring& text) {
            NewTexts.push_back(text);
            EXPECT_EQ(column, 0);
            Texts.at(node->Index) = text;
        };
        // Counts cancelled edits, so a test can tell a cancelled edit from one that ended without
        // a change.
        Tree->OnEditCancelled = [this](TBaseVirtualTree*, TColumnIndex) { ++Cancelled; };
        Tree->SetRootNodeCount(static_cast<uint32_t>(Texts.size()));
        Tree->HandleNeeded();
        Tree->SetFocus();
        // Row 1, "Beta", is the one F2 will edit. The tree takes the keyboard focus first, because
        // the editor is later recognised by that focus.
        Tree->SetFocusedNode(Tree->NodeAt(1));
        Application->ProcessMessages();
    }

    // The running editor, found as the focused window.
    TVTEdit* Editor() { return dynamic_cast<TVTEdit*>(TWinControl::FindControl(GetFocus())); }

    // Opens the editor on the focused node. It throws when there is none, because a reference
    // cannot be null and a fatal gtest assertion cannot be used in a function that returns a
    // value. The reference is good only until the edit has ended and messages have been processed.
    TVTEdit& OpenWithF2()
    {
        PressKey(*Tree, VK_F2);
        TVTEdit* edit = Editor();
        EXPECT_TRUE(Tree->IsEditing());
        if (!edit) throw std::runtime_error("no editor");
        return *edit;
    }

    // The editor opens with its text selected, so the first character typed replaces the old text
    // and further calls append to the new one.
    static void Type(TVTEdit& edit, const std::string& text)
    {
        for (char c : text) TypeChar(edit, c);
    }

    std::vector<std::wstring> Texts{L"Alpha", L"Beta", L"Gamma", L"Delta"};
    std::vector<std::wstring> NewTexts;
    int32_t Cancelled = 0;
    TInputTree* Tree = nullptr;
};

TEST_F(EditTest, F2OpensAnEditorOverTheCellWithItsTextAndFont)
{
    // The bold style is set only while the cell's text is painted, so finding it in the editor
    // shows that the editor's font went through this event too.
    Tree->OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, TColumnIndex, TVSTTextType) {
        canvas.Font().SetStyle({fsBold});
    };
    TVTEdit& edit = OpenWithF2();
    EXPECT_EQ(edit.Text(), "Beta");
    EXPECT_TRUE(edit.Font().Style().Contains(fsBold));
    EXPECT_EQ(edit.Parent(), Tree);
    EXPECT_TRUE(IsWindowVisible(edit.Handle()));
    const RECT text = Tree->GetDisplayRect(Tree->NodeAt(1), 0, true, true);
    const RECT bounds = edit.BoundsRect();
    // The right edge is left out, as the editor's width follows rules of its own, tested further
    // down.
    EXPECT_EQ(bounds.left, text.left);
    EXPECT_EQ(bounds.top, text.top);
    EXPECT_EQ(bounds.bottom, text.bottom);
    // The whole text is selected, so typing replaces it.
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_EQ(edit.SelLength(), 4);
}

TEST_F(EditTest, OnTheScreenTheEditorShowsTheTextInWindowTextWhereTheCellIsNoLongerPainted)
{
    constexpr TColor Red = RGB(255, 0, 0), Black = RGB(0, 0, 0);
    Tree->OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, TColumnIndex, TVSTTextType) {
        canvas.Font().SetColor(clRed);
    };
    const RECT cell = Tree->GetDisplayRect(Tree->NodeAt(1), 0, false);
    TBitmap shot;
    CaptureClient(*Tree, shot);
    // Shows that the red text can be found at all; otherwise the count of zero once the editor is
    // open would prove nothing.
    EXPECT_GT(CountPixels(shot, cell, Red), 0);
    TVTEdit& edit = OpenWithF2();
    CaptureClient(*Tree, shot);
    EXPECT_EQ(CountPixels(shot, cell, Red), 0);
    RECT inside = edit.BoundsRect();   // the border apart
    InflateRect(&inside, -3, -3);
    EXPECT_GT(CountPixels(shot, inside, Black), 0);
}

TEST_F(EditTest, TypingThenReturnStoresTheTextAndFreesTheEditor)
{
    int32_t edited = 0;
    Tree->OnEdited = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column) {
        ++edited;
        EXPECT_EQ(node, Tree->NodeAt(1));
        EXPECT_EQ(column, 0);
    };
    TVTEdit& edit = OpenWithF2();
    // The handle is kept because the edit object is gone by the end of the test. IsWindow can
    // still be asked about a handle whose window was destroyed.
    const HWND window = edit.Handle();
    Type(edit, "Bravo");
    PressKey(edit, VK_RETURN);
    EXPECT_EQ(NewTexts, std::vector<std::wstring>{L"Bravo"});
    EXPECT_EQ(edited, 1);
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_EQ(GetFocus(), Tree->Handle());
    // Right after Return the window is merely hidden; it is destroyed when messages are processed.
    EXPECT_FALSE(IsWindowVisible(window));
    // The editor frees itself once the message under way is done.
    Application->ProcessMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Tree->ControlCount(), 0);
}

TEST_F(EditTest, TextsBeyondTheCodePageKeepEveryCharacter)
{
    // Greek, Cyrillic and a character outside the basic plane (a surrogate pair).
    const std::wstring text = L"\u0394\u03AD\u03BB\u03C4\u03B1 \u0416 \U0001F600";
    // Set before the editor opens, since the editor takes its text at that moment.
    Texts.at(1) = text;
    TVTEdit& edit = OpenWithF2();
    // An ANSI window would pass its text through the code page and lose these characters.
    EXPECT_TRUE(IsWindowUnicode(edit.Handle()));
    EXPECT_EQ(edit.WideText(), text);
    // Typed as a keyboard of another script types it.
    PressKey(edit, VK_END);
    // End has dropped the selection, so these characters are appended. Each fits in one UTF-16
    // unit and needs one WM_CHAR; the 1 is the repeat count.
    for (const wchar_t c : std::wstring(L" \u03A9\u043C")) SendMessageW(edit.Handle(), WM_CHAR, c, 1);
    PressKey(edit, VK_RETURN);
    EXPECT_EQ(NewTexts, std::vector<std::wstring>{text + L" \u03A9\u043C"});
    EXPECT_EQ(Texts.at(1), text + L" \u03A9\u043C");
}

TEST_F(EditTest, EscapeCancelsAndReturnWithoutAChangeStoresNothing)
{
    TVTEdit& first = OpenWithF2();
    Type(first, "Zeta");
    PressKey(first, VK_ESCAPE);
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_EQ(Cancelled, 1);
    EXPECT_TRUE(NewTexts.empty());
    EXPECT_EQ(Texts[1], L"Beta");
    // Lets the cancelled editor free itself before the next one opens.
    Application->ProcessMessages();

    // The text is still "Beta" when Return arrives, so the edit ends without OnNewText being
    // called.
    PressKey(OpenWithF2(), VK_RETURN);
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_TRUE(NewTexts.empty());
}

TEST_F(EditTest, FocusLeavingTheEditorAcceptsOrCancelsAsTheOptionsSay)
{
    // The form owns this control, so the test does not delete it. It sits below the tree, which
    // ends at y = 200.
    auto* other = new TEdit(Form);
    other->SetParent(Form);
    other->SetBounds(0, 220, 100, 21);
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // Both records are reset because the two passes share one tree. The stored text is not:
        // the second pass starts from the "Omega" left by the first.
        NewTexts.clear();
        Cancelled = 0;
        TVTStringOptions options = Tree->TreeOptions().StringOptions();
        // The options are a copy, changed here and handed back by the setter below.
        accept ? options.Include(toAutoAcceptEditChange) : options.Exclude(toAutoAcceptEditChange);
        Tree->TreeOptions().SetStringOptions(options);
        Tree->SetFocus();
        Type(OpenWithF2(), "Omega");
        Application->ProcessMessages();   // the editor entered, as it is before the user leaves it
        other->SetFocus();
        Application->ProcessMessages();   // the exit is told once the focus has moved
        EXPECT_FALSE(Tree->IsEditing());
        EXPECT_EQ(NewTexts, accept ? std::vector<std::wstring>{L"Omega"} : std::vector<std::wstring>{});
        EXPECT_EQ(Cancelled, accept ? 0 : 1);
        // Frees the ended editor, so the next pass begins without it.
        Application->ProcessMessages();
    }
}

TEST_F(EditTest, ARefusingOnEditingOrAReadOnlyTreeOpensNoEditor)
{
    std::vector<PVirtualNode> asked;
    Tree->OnEditing = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, bool& allowed) {
        asked.push_back(node);
        allowed = false;
    };
    PressKey(*Tree, VK_F2);
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_FALSE(Tree->EditNode(Tree->NodeAt(2), 0));
    EXPECT_FALSE(Tree->IsEditing());
    // F2 asked for the focused node 1 and EditNode for the node it was given, once each.
    EXPECT_EQ(asked, (std::vector<PVirtualNode>{Tree->NodeAt(1), Tree->NodeAt(2)}));

    // OnEditing may also allow what the options do not.
    Tree->OnEditing = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) { allowed = true; };
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() - TVTMiscOptions{toEditable});
    EXPECT_TRUE(Tree->EditNode(Tree->NodeAt(3), 0));
    // Ends the edit but leaves the focus on node 3, which the last check of this test relies on.
    Tree->CancelEditNode();

    // A read-only tree refuses before it moves the focus.
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toReadOnly});
    // OnEditing still allows everything here, so the refusal comes from toReadOnly alone.
    EXPECT_FALSE(Tree->EditNode(Tree->NodeAt(0), 0));
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(3));
}

TEST_F(EditTest, ARefusedFocusChangeOrADisabledNodeOpensNoEditor)
{
    EXPECT_THROW(Tree->EditNode(nullptr, 0), EAssertionFailed);
    // Column 0 is the only one, so column 1 does not exist. Bad arguments raise an assertion,
    // while an edit that is merely refused returns false.
    EXPECT_THROW(Tree->EditNode(Tree->NodeAt(2), 1), EAssertionFailed);
    EXPECT_THROW(Tree->EditNode(Tree->NodeAt(2), InvalidColumn), EAssertionFailed);
    Tree->OnFocusChanging = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex,
                               bool& allowed) { allowed = false; };
    // Node 2 is not focused, so editing it needs a focus change. When that is refused the edit
    // fails and the focus stays on node 1.
    EXPECT_FALSE(Tree->EditNode(Tree->NodeAt(2), 0));
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(1));
    // Removed so that the disabled state is the only thing left to refuse the next edit.
    Tree->OnFocusChanging = nullptr;
    Tree->NodeAt(2)->States.Include(vsDisabled);
    EXPECT_FALSE(Tree->EditNode(Tree->NodeAt(2), 0));
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(EditTest, ASlowSecondClickOnTheFocusedCellEditsItAfterTheDelay)
{
    Tree->SetEditDelay(20);
    const RECT r = Tree->GetDisplayRect(Tree->NodeAt(2), 0, true);
    const POINT p{r.left + 4, (r.top + r.bottom) / 2};
    // The first click finds node 1 focused and only moves the focus to node 2.
    Click(*Tree, p.x, p.y);
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(2));
    EXPECT_FALSE(Tree->States().Contains(tsEditPending));
    Click(*Tree, p.x, p.y);
    // The second click finds its cell focused already and starts the delay. This is checked before
    // messages are pumped, while the edit is still pending.
    EXPECT_TRUE(Tree->States().Contains(tsEditPending));
    EXPECT_FALSE(Tree->IsEditing());
    // The five seconds are just an upper limit; the wait ends as soon as the editor is open.
    ASSERT_TRUE(PumpUntil([&] { return Tree->IsEditing(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(Tree->States().Contains(tsEditPending));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->Text(), "Gamma");

    // A click elsewhere ends the edit and takes what was typed.
    Type(*Editor(), "Gimel");
    const RECT other = Tree->GetDisplayRect(Tree->NodeAt(0), 0, true);
    Click(*Tree, other.left + 4, (other.top + other.bottom) / 2);
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_EQ(NewTexts, std::vector<std::wstring>{L"Gimel"});
    EXPECT_EQ(Tree->FocusedNode(), Tree->NodeAt(0));
}

TEST_F(EditTest, ADoubleClickEditsOnlyWithItsOption)
{
    Tree->SetEditDelay(20);
    const RECT r = Tree->GetDisplayRect(Tree->NodeAt(1), 0, true);
    const LPARAM at = PointParam(r.left + 4, (r.top + r.bottom) / 2);
    // Node 1 has the focus from SetUp, so the first click of the pair could begin a delayed edit
    // by itself. That is why toEditOnClick is taken out in both passes.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        // A double click that toggles the node starts no edit.
        TVTMiscOptions misc = Tree->TreeOptions().MiscOptions() - TVTMiscOptions{toEditOnClick, toToggleOnDblClick};
        option ? misc.Include(toEditOnDblClick) : misc.Exclude(toEditOnDblClick);
        Tree->TreeOptions().SetMiscOptions(misc);
        // The four messages come in the order Windows sends them for a double click: down, up,
        // double click, up.
        SendMessageA(Tree->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, at);
        SendMessageA(Tree->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        EXPECT_EQ(Tree->States().Contains(tsEditPending), option);
        SendMessageA(Tree->Handle(), WM_LBUTTONUP, 0, at);
        // The result is ignored on purpose. Without the option this waits the full 300 ms, well
        // beyond the delay of 20, to show that no edit begins late.
        PumpUntil([&] { return Tree->IsEditing(); }, std::chrono::milliseconds(300));
        EXPECT_EQ(Tree->IsEditing(), option);
        Tree->CancelEditNode();
    }
}

TEST_F(EditTest, AShortTextGetsThirtyPixelsAndTheEditorGrowsWithTheTextUpToTheClientEdge)
{
    Texts[1] = L"i";
    Tree->InvalidateNode(Tree->NodeAt(1));   // forgets the width of the old text
    TVTEdit& edit = OpenWithF2();
    EXPECT_EQ(edit.Width(), 30);
    const int32_t left = edit.Left();
    // The eight letters replace the selected "i". The editor grows to the right, its left edge
    // staying where it was.
    Type(edit, std::string(8, 'W'));
    const int32_t grown = edit.Width();
    EXPECT_GT(grown, 30);
    EXPECT_EQ(edit.Left(), left);
    Type(edit, std::string(60, 'W'));
    // By now the editor holds 68 letters, more than fit, and its right edge stops at the client
    // area's.
    EXPECT_EQ(edit.BoundsRect().right, Tree->ClientWidth());
    // Tab neither leaves nor goes in; Up and Down move the caret within the line.
    TypeChar(edit, '\t');
    EXPECT_EQ(edit.Text().find('\t'), std::string::npos);
    EXPECT_EQ(GetFocus(), edit.Handle());
    PressKey(edit, VK_HOME);
    PressKey(edit, VK_DOWN);
    // In a single line Down acts as Right does, so the caret goes from 0 to 1, and Up brings it
    // back.
    EXPECT_EQ(edit.SelStart(), 1);
    PressKey(edit, VK_UP);
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_TRUE(Tree->IsEditing());
}

TEST_F(EditTest, InAMultiLineCellReturnBreaksTheLineAndCtrlReturnAccepts)
{
    // Set before the editor opens, because the node's flag decides the window style the editor is
    // created with.
    Tree->NodeAt(1)->States.Include(vsMultiline);
    TVTEdit& edit = OpenWithF2();
    // It scrolls vertically and wraps instead of scrolling sideways.
    const LONG style = GetWindowLongA(edit.Handle(), GWL_STYLE);
    // All three bits are masked but only two expected, so the check also fails if ES_AUTOHSCROLL
    // is set.
    EXPECT_EQ(style & (ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL), ES_MULTILINE | ES_AUTOVSCROLL);
    Type(edit, "One");
    TypeChar(edit, '\r');
    Type(edit, "Two");
    EXPECT_TRUE(Tree->IsEditing());
    // The same key that broke the line now ends the edit, because Control is held.
    PressKey(edit, VK_RETURN, {VK_CONTROL});
    EXPECT_FALSE(Tree->IsEditing());
    // The edit control keeps a line break as a carriage return and a line feed, and the text is
    // stored that way.
    EXPECT_EQ(NewTexts, std::vector<std::wstring>{L"One\r\nTwo"});
}

TEST_F(EditTest, InGridModeTheEditorSpansToTheCellEdgeAndKeepsItsSize)
{
    Tree->TreeOptions().SetMiscOptions(Tree->TreeOptions().MiscOptions() + TVTMiscOptions{toGridExtensions});
    TVTEdit& edit = OpenWithF2();
    int32_t left = 0, right = 0;
    Tree->Header().Columns().GetColumnBounds(0, left, right);
    EXPECT_EQ(edit.BoundsRect().right, right);
    const RECT before = edit.BoundsRect();
    // One letter in place of "Beta" would give a narrower editor if the width followed the text as
    // it does outside grid mode.
    Type(edit, "x");
    EXPECT_EQ(edit.BoundsRect().right, before.right);
    EXPECT_EQ(edit.BoundsRect().left, before.left);
    // A resized column takes the editor with its edge.
    Tree->Header().Columns()[0]->SetWidth(200);
    // The bounds are plain numbers copied out earlier, so they have to be read again after the
    // column has changed.
    Tree->Header().Columns().GetColumnBounds(0, left, right);
    EXPECT_EQ(edit.BoundsRect().right, right);
}

TEST_F(EditTest, ACellOutOfViewIsScrolledInAndTheEditorMovesWithTheRows)
{
    // Enlarged before the node count, since new rows ask OnGetText for their text. The first four
    // entries keep theirs and the other 36 become "Row".
    Texts.resize(40, L"Row");
    Tree->SetRootNodeCount(40);
    PVirtualNode last = Tree->NodeAt(39);
    ASSERT_TRUE(Tree->EditNode(last, 0));
    TVTEdit* edit = Editor();
    ASSERT_NE(edit, nullptr);
    // A negative offset means the rows have been moved up, here to bring row 39 into view.
    EXPECT_LT(Tree->OffsetY(), 0);
    const RECT text = Tree->GetDisplayRect(last, 0, true, true);
    EXPECT_EQ(edit->Top(), text.top);
    EXPECT_LE(edit->BoundsRect().bottom, Tree->ClientHeight());

    RECT before{}, after{};
    GetWindowRect(edit->Handle(), &before);
    // Adding 18 moves the rows down by 18 pixels. Screen coordinates are compared to show that the
    // editor's window really moved along.
    Tree->SetOffsetY(Tree->OffsetY() + 18);
    GetWindowRect(edit->Handle(), &after);
    EXPECT_EQ(after.top - before.top, 18);

    // A new row height moves the editor onto the row's new text line.
    Tree->SetNodeHeight(last, 40);
    EXPECT_EQ(edit->Top(), Tree->GetDisplayRect(last, 0, true, true).top);
}

TEST_F(EditTest, DestroyingTheTreeWhileEditingDropsTheEdit)
{
    TVTEdit& edit = OpenWithF2();
    // Neither the editor nor the tree can be used after the delete below, so the handle is all
    // that is kept for the check.
    const HWND window = edit.Handle();
    Type(edit, "Lost");
    Tree->OnEditCancelled = nullptr;
    delete Tree;
    // TearDown belongs to the base fixture here, and the pointer is cleared so that nothing is
    // left pointing at the deleted tree.
    Tree = nullptr;
    Application->ProcessMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(NewTexts.empty());
}

TEST_F(EditTest, AFailingOnNewTextLeavesTheEditorOpenAndUsable)
{
    bool fail = true;
    // Keeps the fixture's handler, which the replacement calls once it no longer fails.
    auto store = Tree->OnNewText;
    Tree->OnNewText = [&](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column, const std::wstring& text) {
        if (fail) throw std::runtime_error("disk full");
        store(sender, node, column, text);
    };
    Type(OpenWithF2(), "Beth");
    // The exception passes through EndEditNode to its caller, and the edit stays open with the
    // typed text in place.
    EXPECT_THROW(Tree->EndEditNode(), std::runtime_error);
    EXPECT_TRUE(Tree->IsEditing());
    ASSERT_NE(Editor(), nullptr);
    fail = false;
    // Ending again stores "Beth" without any retyping, so the failure cost the user nothing.
    EXPECT_TRUE(Tree->EndEditNode());
    EXPECT_EQ(NewTexts, std::vector<std::wstring>{L"Beth"});
}

TEST_F(EditTest, DeletingANodeWhoseEditorRefusesToEndDropsTheEditAndTheFocus)
{
    // An editor of the application's that never ends, and cancels only when it may.
    class TStubbornLink : public IVTEditLink {
    public:
        explicit TStubbornLink(bool cancels) : FCancels(cancels) {}
        bool BeginEdit() override { return true; }
        // With false here and in EndEdit the link refuses both ways of finishing, and deleting the
        // node must still drop the edit.
        bool CancelEdit() override { return FCancels; }
        bool EndEdit() override { return false; }
        bool PrepareEdit(TBaseVirtualTree*, PVirtualNode, TColumnIndex) override { return true; }
        RECT GetBounds() override { return RECT{}; }
        void ProcessMessage(TMessage&) override {}
        void SetBounds(RECT) override {}

    private:
        bool FCancels;
    };
    for (const bool cancels : {true, false}) {
        Tree->OnCreateEditor = [cancels](TBaseVirtualTree*, PVirtualNode, TColumnIndex, PVTEditLink& link) {
            // The tree takes its editor from this out parameter. The flag is captured by value, so
            // each link gets the setting of its own pass.
            link = std::make_shared<TStubbornLink>(cancels);
        };
        std::vector<PVirtualNode> focusChanges;
        Tree->OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex) { focusChanges.push_back(node); };
        // Looked up anew in each pass, because the first one deletes its node: four rows become
        // three, then two.
        PVirtualNode edited = Tree->NodeAt(1);
        ASSERT_TRUE(Tree->EditNode(edited, 0)) << cancels;
        // Opening the editor may itself move the focus, as in the second pass, which starts with
        // none. Clearing leaves just the change caused by the deletion.
        focusChanges.clear();
        Tree->DeleteNode(edited);
        EXPECT_EQ(Tree->FocusedNode(), nullptr) << cancels;
        EXPECT_FALSE(Tree->IsEditing()) << cancels;
        EXPECT_EQ(focusChanges, std::vector<PVirtualNode>{nullptr}) << cancels;
        EXPECT_CONSISTENT(*Tree);
        // The handler refers to a vector that ends with this pass, so it must not stay on the
        // tree.
        Tree->OnFocusChanged = nullptr;
    }
}

TEST_F(EditTest, TheStringEditorRefusesATreeWithoutText)
{
    TBaseVirtualTree plain;
    plain.SetParent(Form);
    plain.SetRootNodeCount(1);
    const auto link = std::make_shared<TStringEditLink>();
    // The link is called directly, without an edit in the tree, to see its own answer. False means
    // it cannot serve a tree that has no texts.
    EXPECT_FALSE(link->PrepareEdit(&plain, plain.GetFirstNode(), NoColumn));
    // The refusal leaves no edit control behind as a child of the tree.
    EXPECT_EQ(plain.ControlCount(), 0);
}

TEST_F(EditTest, AnEditorLeftNilByOnCreateEditorIsAnError)
{
    Tree->OnCreateEditor = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, PVTEditLink&) {};
    EXPECT_THROW(Tree->EditNode(Tree->NodeAt(1), 0), EVirtualTreeError);
    // The failed start must not leave the tree in its editing state.
    EXPECT_FALSE(Tree->IsEditing());
}

} // namespace
