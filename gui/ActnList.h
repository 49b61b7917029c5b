// Actions: commands with a caption and state shared by the menu items that show them.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMainMenu;

class TAction : public TComponent {
    DECLARE_CLASS_INFO()
public:
    explicit TAction(TComponent* owner = nullptr) : TComponent(owner) {}

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    std::string Hint;
    int32_t ImageIndex = -1;

    // Runs OnExecute; false when the action is disabled or has no handler.
    virtual bool Execute();
    TNotifyEvent OnExecute;

    // Clients (menu items) hear of caption and state changes.
    void AddClient(TComponent* client, std::function<void()> changed);
    void RemoveClient(TComponent* client);

private:
    void Changed();

    std::string FCaption;
    bool FEnabled = true;
    bool FChecked = false;
    std::vector<std::pair<TComponent*, std::function<void()>>> FClients;
};

// The standard edit actions: without an OnExecute handler the focused control is handed them
// (TControl::ExecuteAction) and tells whether it handled them.
class TEditAction : public TAction {
public:
    using TAction::TAction;
    bool Execute() override;
};
class TEditSelectAll : public TEditAction { using TEditAction::TEditAction; };
class TEditCopy : public TEditAction { using TEditAction::TEditAction; };
class TEditCut : public TEditAction { using TEditAction::TEditAction; };
class TEditPaste : public TEditAction { using TEditAction::TEditAction; };
class TEditDelete : public TEditAction { using TEditAction::TEditAction; };

// Holds the actions of a form and the menu bars made of them.
class TActionManager : public TComponent {
public:
    explicit TActionManager(TComponent* owner = nullptr) : TComponent(owner) {}

    TAction* AddAction(TAction* action);
    int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
    TAction* Actions(int32_t index) const;
    void AddActionBar(TMainMenu* bar);
    int32_t ActionBarCount() const { return static_cast<int32_t>(FActionBars.size()); }
    TMainMenu* ActionBars(int32_t index) const;

    void Notification(TComponent* component, TOperation operation) override;

private:
    std::vector<TAction*> FActions;
    std::vector<TMainMenu*> FActionBars;
};
