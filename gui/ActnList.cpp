/*
 * Keeps a command's caption and state in one place and calls its clients back when one of them
 * really changes. An edit action without a handler of its own is passed to the control that has
 * the focus. The manager holds plain pointers to actions and menu bars, and its Notification drops
 * them when such a component is removed.
 */
#include "ActnList.h"

#include "Controls.h"
#include "Format.h"
#include "Menus.h"
#include "RTLConsts.h"

#include <algorithm>

const TClassInfo& TAction::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TAction>("TAction", &TComponent::StaticClassInfo(),
        {Published::String<TAction>("Caption", &TAction::Caption, &TAction::SetCaption)});
    return info;
}

void TAction::SetCaption(const std::string& caption)
{
    if (caption == FCaption) return;
    FCaption = caption;
    Changed();
}

void TAction::SetEnabled(bool value)
{
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TAction::SetChecked(bool value)
{
    if (value == FChecked) return;
    FChecked = value;
    Changed();
}

bool TAction::Execute()
{
    if (!FEnabled || !OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TEditAction::Execute()
{
    // The focus route below doesn't pass through TAction::Execute, so the enabled state has to be
    // tested here too.
    if (!Enabled()) return false;
    if (OnExecute) return TAction::Execute();
    TWinControl* target = TWinControl::FindControl(GetFocus());
    return target && target->ExecuteAction(this);
}

void TAction::AddClient(TComponent* client, std::function<void()> changed)
{
    // Removing first keeps one callback per client: adding a client again replaces its callback.
    RemoveClient(client);
    FClients.emplace_back(client, std::move(changed));
}

void TAction::RemoveClient(TComponent* client)
{
    FClients.erase(std::remove_if(FClients.begin(), FClients.end(), [&](const auto& c) { return c.first == client; }), FClients.end());
}

void TAction::Changed()
{
    // The loop runs over a copy, so a callback may add or remove clients without invalidating the
    // iteration.
    for (const auto& client : std::vector(FClients)) client.second();
}

TAction* TActionManager::AddAction(TAction* action)
{
    FActions.push_back(action);
    // Asks for word of the action's removal, upon which Notification erases the pointer.
    FreeNotification(action);
    return action;
}

TAction* TActionManager::Actions(int32_t index) const
{
    if (index < 0 || index >= ActionCount()) throw EListError(Format(SListIndexError, index));
    return FActions[static_cast<size_t>(index)];
}

void TActionManager::AddActionBar(TMainMenu* bar)
{
    FActionBars.push_back(bar);
    FreeNotification(bar);
}

TMainMenu* TActionManager::ActionBars(int32_t index) const
{
    if (index < 0 || index >= ActionBarCount()) throw EListError(Format(SListIndexError, index));
    return FActionBars[static_cast<size_t>(index)];
}

void TActionManager::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    // Elements are matched by address, and an action that was added twice loses both entries.
    FActions.erase(std::remove(FActions.begin(), FActions.end(), component), FActions.end());
    FActionBars.erase(std::remove(FActionBars.begin(), FActionBars.end(), component), FActionBars.end());
}
