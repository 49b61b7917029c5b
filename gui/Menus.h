// Menus: items in a tree, the form's menu bar and pop-up menus.
#pragma once

#include "Classes.h"
#include "Controls.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TAction;
class TMenu;

class TMenuItem : public TComponent {
    DECLARE_CLASS_INFO()
public:
    explicit TMenuItem(TComponent* owner = nullptr);
    ~TMenuItem() override;

    // An item bound to an action shows the action's caption and state and executes it.
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Enabled() const;
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    TAction* Action() const { return FAction; }
    void SetAction(TAction* action);

    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TMenuItem* Items(int32_t index) const;
    TMenuItem* Parent() const { return FParent; }
    uint16_t Command() const { return FCommand; }

    virtual void Click();
    TNotifyEvent OnClick;

    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TMenu;
    void Changed();
    TMenu* Menu() const;
    void AppendTo(HMENU menu);
    TMenuItem* FindCommand(uint16_t command);

    std::string FCaption;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    TAction* FAction = nullptr;
    TMenuItem* FParent = nullptr;
    TMenu* FMenu = nullptr;
    std::vector<TMenuItem*> FItems;
    uint16_t FCommand;
};

// A menu made from its item tree; rebuilt whenever an item changes.
class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner = nullptr);
    ~TMenu() override;

    TMenuItem& Items() { return FItems; }
    HMENU Handle();
    // Runs the item of a WM_COMMAND from a menu; false when none has that command.
    bool DispatchCommand(uint16_t command);

protected:
    virtual HMENU CreateHandle() = 0;
    virtual void Rebuild();
    HMENU FHandle = nullptr;

private:
    friend class TMenuItem;
    TMenuItem FItems;
};

class TMainMenu : public TMenu {
public:
    using TMenu::TMenu;
    // The form that shows this menu as its menu bar.
    void SetWindow(HWND window);

protected:
    HMENU CreateHandle() override { return CreateMenu(); }
    void Rebuild() override;

private:
    HWND FWindow = nullptr;
};

class TPopupMenu : public TMenu {
public:
    using TMenu::TMenu;
    // Shows the menu at a screen point and runs the item chosen.
    void Popup(int32_t x, int32_t y);
    TComponent* PopupComponent = nullptr;
    TNotifyEvent OnPopup;

protected:
    HMENU CreateHandle() override { return CreatePopupMenu(); }
};
