/*
 * Keeps a tree of menu items and mirrors it into a native Windows menu. A change to an item climbs
 * through its parents to the root, whose menu then empties its handle and fills it again from the
 * tree. The handle is made on first request, so earlier changes only alter the tree. A chosen
 * command number travels the other way: the tree is searched for it, and the item found runs its
 * handler or its action.
 */
#include "Menus.h"

#include "ActnList.h"
#include "Format.h"
#include "RTLConsts.h"

#include <algorithm>

namespace {

uint16_t NextCommand()
{
    static uint16_t command = 0;
    // Runs from 1 to 32767 and then starts again: 32767 % 0x7FFF is 0, which gives 1. Zero is
    // never handed out, because Popup reads it as nothing chosen.
    command = static_cast<uint16_t>(command % 0x7FFF + 1);
    return command;
}

} // namespace

// --- TMenuItem -----------------------------------------------------------------------------------

const TClassInfo& TMenuItem::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TMenuItem>("TMenuItem", &TComponent::StaticClassInfo(),
        {Published::String<TMenuItem>("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption)});
    return info;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), FCommand(NextCommand()) {}

TMenuItem::~TMenuItem()
{
    SetAction(nullptr);
    for (TMenuItem* child : std::vector<TMenuItem*>(FItems)) {
        // With the link cut, the child's destructor does not call Remove on this half-destroyed
        // item.
        child->FParent = nullptr;
        // Items without an owner belong to their parent item.
        if (!child->Owner()) delete child;
    }
    FItems.clear();
    if (FParent) FParent->Remove(this);
}

std::string TMenuItem::Caption() const { return FAction && FCaption.empty() ? FAction->Caption() : FCaption; }

void TMenuItem::SetCaption(const std::string& caption)
{
    FCaption = caption;
    Changed();
}

bool TMenuItem::Enabled() const { return FAction ? FAction->Enabled() : FEnabled; }

void TMenuItem::SetEnabled(bool value)
{
    // The own flag is kept too, although Enabled reads the action's while one is bound; it counts
    // again once the action is gone.
    FEnabled = value;
    if (FAction) FAction->SetEnabled(value);
    Changed();
}

void TMenuItem::SetVisible(bool value)
{
    FVisible = value;
    Changed();
}

void TMenuItem::SetChecked(bool value)
{
    FChecked = value;
    Changed();
}

void TMenuItem::SetAction(TAction* action)
{
    if (action == FAction) return;
    if (FAction) {
        FAction->RemoveClient(this);
        RemoveFreeNotification(FAction);
    }
    FAction = action;
    if (action) {
        action->AddClient(this, [this] { Changed(); });
        // Lets the action's destruction reach Notification, which drops the pointer before it can
        // dangle.
        FreeNotification(action);
    }
    Changed();
}

void TMenuItem::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FAction) {
        // Cleared directly, since SetAction would call RemoveClient on an action that is going
        // away.
        FAction = nullptr;
        Changed();
    }
}

void TMenuItem::Add(TMenuItem* item)
{
    // An item sits in one list at a time; adding it again to the same parent moves it to the end.
    if (item->FParent) item->FParent->Remove(item);
    item->FParent = this;
    FItems.push_back(item);
    Changed();
}

void TMenuItem::Remove(TMenuItem* item)
{
    FItems.erase(std::remove(FItems.begin(), FItems.end(), item), FItems.end());
    item->FParent = nullptr;
    Changed();
}

TMenuItem* TMenuItem::Items(int32_t index) const
{
    if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
    return FItems[static_cast<size_t>(index)];
}

void TMenuItem::Click()
{
    // A handler replaces the action rather than running before it; with neither, a click does
    // nothing.
    if (OnClick) OnClick(this);
    else if (FAction) FAction->Execute();
}

TMenu* TMenuItem::Menu() const
{
    const TMenuItem* item = this;
    while (item->FParent) item = item->FParent;
    return item->FMenu;
}

void TMenuItem::Changed()
{
    if (TMenu* menu = Menu()) menu->Rebuild();
}

void TMenuItem::AppendTo(HMENU menu)
{
    if (!FVisible) return;
    const std::string caption = Caption();
    if (caption == "-") {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    UINT flags = MF_STRING | (Enabled() ? 0u : MF_GRAYED) | (FChecked ? MF_CHECKED : 0u);
    if (FItems.empty()) {
        AppendMenuA(menu, flags, FCommand, caption.c_str());
        return;
    }
    HMENU sub = CreatePopupMenu();
    for (TMenuItem* child : FItems) child->AppendTo(sub);
    // From here the parent menu owns sub and frees it with itself, so no handle is kept.
    AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), caption.c_str());
}

TMenuItem* TMenuItem::FindCommand(uint16_t command)
{
    // An item with children opens a sub-menu instead of sending a command, so only leaves match.
    if (FCommand == command && FItems.empty()) return this;
    for (TMenuItem* child : FItems)
        if (TMenuItem* found = child->FindCommand(command)) return found;
    return nullptr;
}

// --- TMenu ------------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner) { FItems.FMenu = this; }

TMenu::~TMenu()
{
    // FItems is destroyed after this body, and its destructor reports changes; they must no longer
    // find this menu.
    FItems.FMenu = nullptr;
    if (FHandle) DestroyMenu(FHandle);
}

HMENU TMenu::Handle()
{
    if (!FHandle) {
        FHandle = CreateHandle();
        for (TMenuItem* item : FItems.FItems) item->AppendTo(FHandle);
    }
    return FHandle;
}

void TMenu::Rebuild()
{
    if (!FHandle) return;
    // Removing by position also frees the sub-menus.
    while (GetMenuItemCount(FHandle) > 0) DeleteMenu(FHandle, 0, MF_BYPOSITION);
    for (TMenuItem* item : FItems.FItems) item->AppendTo(FHandle);
}

bool TMenu::DispatchCommand(uint16_t command)
{
    TMenuItem* item = FItems.FindCommand(command);
    // In an empty menu the root is itself a leaf and could match its own number, but it is no
    // entry the user can choose.
    if (!item || item == &FItems) return false;
    item->Click();
    return true;
}

void TMainMenu::SetWindow(HWND window)
{
    FWindow = window;
    if (window) ::SetMenu(window, Handle());
}

void TMainMenu::Rebuild()
{
    TMenu::Rebuild();
    // Windows does not redraw the bar by itself when the menu behind it changes.
    if (FWindow) DrawMenuBar(FWindow);
}

void TPopupMenu::Popup(int32_t x, int32_t y)
{
    if (OnPopup) OnPopup(this);
    HWND owner = GetActiveWindow();
    // TPM_RETURNCMD makes the call return the chosen number, or 0 when the menu is dismissed,
    // instead of sending WM_COMMAND to the owner.
    const auto command = static_cast<uint16_t>(TrackPopupMenu(Handle(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr));
    if (command) DispatchCommand(command);
}
