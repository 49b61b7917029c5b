// The program used with the keyboard alone: Tab through each page, the menu by F10 and the arrow
// keys, Enter and Escape in the dialogs.
#include "ProgramFixture.h"

#include <set>

namespace {

std::string Describe(HWND window)
{
    const RECT r = Screen::RectOf(window);
    return Screen::ClassOf(window) + " \"" + Screen::TextOf(window) + "\" at " + std::to_string(r.left) + "," +
        std::to_string(r.top) + (Screen::IsShown(window) ? "" : " (covered)");
}

std::string Describe(const std::vector<HWND>& windows)
{
    std::string text;
    for (HWND w : windows) text += "\n  " + Describe(w);
    return text;
}

// The navigation list: the tree at the window's left edge.
bool IsNavigation(HWND main, HWND window)
{
    return Screen::ClassOf(window) == "TVirtualStringTree" &&
        Screen::RectOf(window).left < Screen::RectOf(main).left + 100;
}

// What a keyboard user can reach on the screen now: the shown, enabled controls that take the
// focus by Tab (not the parts inside a combo box).
std::set<HWND> Reachable(HWND main)
{
    std::set<HWND> reachable;
    for (HWND w : Screen::Controls(main, ""))
        if ((GetWindowLongPtrA(w, GWL_STYLE) & WS_TABSTOP) && Screen::Enabled(w) && Screen::IsShown(w) &&
            Screen::ClassOf(GetParent(w)) != "TComboBox")
            reachable.insert(w);
    return reachable;
}

} // namespace

TEST_F(ProgramTest, TabGoesThroughTheShownControlsOfEachPageAndTheArrowsChangeThePage)
{
    StartProgram();
    // From wherever the focus is at the start, Tab leads to the navigation list.
    for (int32_t i = 0; i < 80 && !IsNavigation(Main, Screen::Focus(Main)); ++i) UserInput::Key(VK_TAB);
    ASSERT_TRUE(IsNavigation(Main, Screen::Focus(Main))) << "Tab never reaches the navigation list";
    UserInput::Key(VK_HOME);
    for (TPage page : {TPage::Controller, TPage::Flash, TPage::Eeprom, TPage::Programming}) {
        SCOPED_TRACE(static_cast<int32_t>(page));
        if (page != TPage::Controller) UserInput::Key(VK_DOWN);
        const HWND list = Screen::Focus(Main);
        ASSERT_TRUE(IsNavigation(Main, list));
        Screen::WaitFor([&] { return page != TPage::Programming || Screen::Shown(Main, "TButton", Text(509)); }, ShowBound);
        Shot("page-" + std::to_string(static_cast<int32_t>(page)));
        // Once round with Tab, back to the list.
        std::vector<HWND> visited;
        for (int32_t i = 0; i < 80; ++i) {
            UserInput::Key(VK_TAB);
            HWND focus = nullptr;
            ASSERT_TRUE(Screen::WaitFor([&] { return (focus = Screen::Focus(Main)) != (visited.empty() ? list : visited.back()); }, ShowBound))
                << "Tab stays on " << Describe(visited.empty() ? list : visited.back());
            if (focus == list) break;
            visited.push_back(focus);
        }
        ASSERT_EQ(Screen::Focus(Main), list) << "Tab does not come round to the list:" << Describe(visited);
        for (HWND w : visited) EXPECT_TRUE(Screen::IsShown(w)) << "the focus went to a hidden control: " << Describe(w);
        std::set<HWND> missed = Reachable(Main);
        missed.erase(list);
        for (HWND w : visited) missed.erase(w);
        EXPECT_TRUE(missed.empty()) << "Tab never reaches:" << Describe(std::vector<HWND>(missed.begin(), missed.end()))
                                    << "\nvisited:" << Describe(visited);
    }
    ExitProgram();
}

TEST_F(ProgramTest, TheMenuAndTheDialogsAnswerTheKeyboard)
{
    StartProgram();
    const auto openByKeys = [&](int32_t rights, int32_t title) {
        WaitForStillScreen();
        UserInput::Key(VK_F10);
        EXPECT_TRUE(Screen::WaitFor([&] { return Screen::InMenu(Main); }, ShowBound)) << "F10 did not open the menu";
        for (int32_t i = 0; i < rights; ++i) UserInput::Key(VK_RIGHT);
        UserInput::Key(VK_RETURN);
        const HWND dialog = WaitForWindow(Text(title));
        EXPECT_TRUE(dialog && Screen::WaitFor([&] { return GetForegroundWindow() == dialog; }, ShowBound))
            << "the menu did not open " << Text(title);
        return dialog;
    };
    const auto tabTo = [&](HWND dialog, HWND control) {
        for (int32_t i = 0; i < 40 && Screen::Focus(dialog) != control; ++i) {
            const HWND from = Screen::Focus(dialog);
            UserInput::Key(VK_TAB);
            Screen::WaitFor([&] { return Screen::Focus(dialog) != from; }, ShowBound);
        }
        return Screen::Focus(dialog) == control;
    };
    struct TStep {
        int32_t Rights;   // Right presses after F10, from the first item
        int32_t Title;
        WORD CloseKey;
    };
    // Enter takes the default button, Escape the cancel button; the about box's only button takes both.
    // In the options, a box ticked before the key is kept by Enter (OK) alone, as the next opening
    // shows; Escape in the board settings (read from the board as they opened) sends it nothing.
    bool spienStored = false;
    for (const TStep& step : {TStep{1, 1000, VK_ESCAPE}, TStep{1, 1000, VK_RETURN}, TStep{2, 6000, VK_ESCAPE},
                              TStep{3, 2001, VK_RETURN}, TStep{3, 2001, VK_ESCAPE}}) {
        SCOPED_TRACE(Text(step.Title) + (step.CloseKey == VK_RETURN ? " Enter" : " Escape"));
        const HWND dialog = openByKeys(step.Rights, step.Title);
        ASSERT_NE(dialog, nullptr);
        if (step.Title == 1000) {
            const HWND spien = ShownControl(dialog, "TCheckBox", Text(1013));
            ASSERT_TRUE(tabTo(dialog, spien));
            ASSERT_EQ(Screen::Checked(spien), spienStored);
            UserInput::Key(VK_SPACE);
            ASSERT_TRUE(Screen::WaitFor([&] { return Screen::Checked(spien) != spienStored; }, ShowBound));
            if (step.CloseKey == VK_RETURN) spienStored = !spienStored;
        }
        if (step.Title == 6000) {
            ASSERT_TRUE(Sim->ClearTrace());
        }
        UserInput::Key(step.CloseKey);
        EXPECT_TRUE(WaitUntilGone(dialog)) << "the key did not close the window";
        ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
        if (step.Title == 6000) {
            EXPECT_EQ(Sim->Trace(), std::vector<std::string>{}) << "Escape reached the board";
        }
        if (step.Title == 1000) {
            const HWND again = openByKeys(step.Rights, step.Title);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(Screen::Checked(ShownControl(again, "TCheckBox", Text(1013))), spienStored)
                << (step.CloseKey == VK_RETURN ? "Enter did not keep the change" : "Escape kept the change");
            ClickButton(again, Text(1003));
            ASSERT_TRUE(WaitUntilGone(again));
            ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
        }
    }
    // Enter presses the button that has the focus: Cancel after a change in the options keeps
    // nothing; Close in the board settings closes them.
    HWND dialog = openByKeys(1, 1000);
    ASSERT_NE(dialog, nullptr);
    HWND askClosing = ShownControl(dialog, "TCheckBox", Text(1005));
    ASSERT_TRUE(tabTo(dialog, askClosing));
    UserInput::Key(VK_SPACE);
    ASSERT_TRUE(Screen::WaitFor([&] { return !Screen::Checked(askClosing); }, ShowBound));
    ASSERT_TRUE(tabTo(dialog, ShownControl(dialog, "TButton", Text(1003))));
    UserInput::Key(VK_RETURN);
    EXPECT_TRUE(WaitUntilGone(dialog));
    dialog = openByKeys(2, 6000);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tabTo(dialog, ShownControl(dialog, "TButton", Text(6009))));
    UserInput::Key(VK_RETURN);
    EXPECT_TRUE(WaitUntilGone(dialog)) << "Enter on Close did not close the board settings";
    dialog = openByKeys(1, 1000);
    ASSERT_NE(dialog, nullptr);
    askClosing = ShownControl(dialog, "TCheckBox", Text(1005));
    EXPECT_TRUE(Screen::Checked(askClosing)) << "Enter on Cancel kept the change";
    UserInput::Key(VK_ESCAPE);
    ASSERT_TRUE(WaitUntilGone(dialog));
    ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));

    // The exit question: Escape and N say No, Enter says Yes.
    for (const WORD answer : {WORD(VK_ESCAPE), WORD('N'), WORD(VK_RETURN)}) {
        WaitForStillScreen();
        UserInput::Key(VK_F10);
        UserInput::Key(VK_RETURN);
        const HWND box = WaitForBox(3);
        ASSERT_NE(box, nullptr) << "no question before closing";
        ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == box; }, ShowBound));
        UserInput::Key(answer);
        EXPECT_TRUE(WaitUntilGone(box));
        if (answer != VK_RETURN) {
            ASSERT_TRUE(Screen::WaitFor([&] { return GetForegroundWindow() == Main; }, ShowBound));
            EXPECT_TRUE(Program->Running());
        }
    }
    EXPECT_EQ(Program->WaitForExit(ShowBound), 0);
}
