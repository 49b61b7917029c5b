// The program used with the keyboard alone: Tab through each page, the menu by F10 and the arrow
// keys, Enter and Escape in the dialogs.
#include "ProgramFixture.h"

namespace {

std::string Describe(HWND window)
{
    const RECT r = Screen::RectOf(window);
    return Screen::ClassOf(window) + " \"" + Screen::TextOf(window) + "\" at " + std::to_string(r.left) + "," +
        std::to_string(r.top) + (Screen::IsShown(window) ? "" : " (covered)");
}

} // namespace

TEST_F(ProgramTest, KeyboardOnlyExplore)
{
    StartProgram();
    for (int page = 0; page < 4; ++page) {
        std::vector<HWND> seen;
        for (int i = 0; i < 60; ++i) {
            const HWND focus = Screen::Focus(Main);
            if (!seen.empty() && focus == seen.front()) break;
            seen.push_back(focus);
            UserInput::Key(VK_TAB);
            Sleep(50);
        }
        std::string all;
        for (HWND w : seen) all += "  " + Describe(w) + "\n";
        ADD_FAILURE() << "page " << page << ":\n" << all;
        // Back to the list and on to the next page.
        for (int guard = 0; guard < 80 && (Screen::ClassOf(Screen::Focus(Main)) != "TVirtualStringTree" ||
               Screen::RectOf(Screen::Focus(Main)).left > Screen::RectOf(Main).left + 100); ++guard) {
            UserInput::Key(VK_TAB);
            Sleep(50);
        }
        UserInput::Key(VK_DOWN);
        Sleep(300);
    }
    ExitProgram();
}
