/*
 * Builds a menu bar whose drop-down item takes its caption, enabled state and click from an
 * action, then reads the results back through the Win32 menu of the form's window. The action
 * manager registers both the action and the bar, so captions change through either, and clicks are
 * simulated by sending WM_COMMAND with the item's command number.
 */
#include "ActnList.h"
#include "GuiTestSupport.h"
#include "Menus.h"

namespace {

std::string MenuText(HMENU menu, UINT position)
{
    // Holds at most 63 characters and the terminator, so a longer caption would be compared cut
    // short.
    char text[64] = {};
    GetMenuStringA(menu, position, text, sizeof(text), MF_BYPOSITION);
    return text;
}

using MenuTest = FormFixture;

TEST_F(MenuTest, MenuBarItemsRunTheirActions)
{
    auto* manager = new TActionManager(Form);
    auto* program = manager->AddAction(new TAction(Form));
    program->SetCaption("Program");
    int executed = 0;
    program->OnExecute = [&](TObject* sender) { executed += sender == program; };

    auto* bar = new TMainMenu(Form);
    manager->AddActionBar(bar);
    auto* device = new TMenuItem(Form);
    device->SetCaption("Device");
    bar->Items().Add(device);
    auto* item = new TMenuItem(Form);
    item->SetAction(program);
    device->Add(item);
    Form->SetMenu(bar);

    HMENU menu = GetMenu(Form->Handle());
    ASSERT_EQ(menu, bar->Handle());
    EXPECT_EQ(MenuText(menu, 0), "Device");
    EXPECT_EQ(MenuText(GetSubMenu(menu, 0), 0), "Program");

    SendMessageA(Form->Handle(), WM_COMMAND, item->Command(), 0);
    EXPECT_EQ(executed, 1);

    // Translation: the bar's items and the actions take new captions by name.
    SetCaptionOf(*manager->ActionBars(0)->Items().Items(0), "Gerät");
    SetCaptionOf(*program, "Programmieren");
    EXPECT_TRUE(HasCaption(*program));
    // The handle is fetched again, so the checks hold even if new captions rebuilt the menu.
    menu = GetMenu(Form->Handle());
    EXPECT_EQ(MenuText(menu, 0), "Gerät");
    EXPECT_EQ(MenuText(GetSubMenu(menu, 0), 0), "Programmieren");

    program->SetEnabled(false);
    EXPECT_TRUE(GetMenuState(GetSubMenu(GetMenu(Form->Handle()), 0), 0, MF_BYPOSITION) & MF_GRAYED);
    SendMessageA(Form->Handle(), WM_COMMAND, item->Command(), 0);
    EXPECT_EQ(executed, 1) << "a disabled action does not run";

    // The item and the manager outlive the action here, so neither may keep a pointer to it.
    delete program;
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(manager->ActionCount(), 0);
}

} // namespace
