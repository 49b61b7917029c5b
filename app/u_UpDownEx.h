// TUpDownEx: the system's up-down control (a pair of arrow buttons) that steps a value between
// Min and Max and shows it in an associated control as Prefix + number + Suffix, e.g. "50mA".
#pragma once

#include "Controls.h"

#include <cstdint>
#include <functional>
#include <string>

enum class TUDAlignButton { udLeft, udRight };
using enum TUDAlignButton;
enum class TUDOrientation { udHorizontal, udVertical };
using enum TUDOrientation;
enum class TUDBtnType { btNext, btPrev };
using enum TUDBtnType;
enum class TUpDownDirection { updNone, updUp, updDown };
using enum TUpDownDirection;

using TUDClickEvent = std::function<void(TObject* sender, TUDBtnType button)>;
using TUDChangingEvent = std::function<void(TObject* sender, bool& allowChange)>;
using TUDChangingEventEx =
    std::function<void(TObject* sender, bool& allowChange, int16_t newValue, TUpDownDirection direction)>;

class TUpDownEx : public TWinControl {
    DECLARE_CLASS_INFO()
public:
    explicit TUpDownEx(TComponent* owner = nullptr);

    TUDAlignButton AlignButton() const { return FAlignButton; }
    void SetAlignButton(TUDAlignButton value);
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool value);
    // The control that shows the value; not owned. It must share this control's parent.
    TWinControl* Associate() const { return FAssociate; }
    void SetAssociate(TWinControl* value);
    int16_t Min() const { return FMin; }
    void SetMin(int16_t value);
    int16_t Max() const { return FMax; }
    void SetMax(int16_t value);
    int32_t Increment() const { return FIncrement; }
    void SetIncrement(int32_t value);
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation value);
    // Read from the window while it exists.
    int16_t Position() const;
    void SetPosition(int16_t value);
    const std::string& Prefix() const { return FPrefix; }
    void SetPrefix(const std::string& value);
    bool Thousands() const { return FThousands; }
    void SetThousands(bool value);
    const std::string& Suffix() const { return FSuffix; }
    void SetSuffix(const std::string& value);
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value);

    // Hides the control's plain click event: an arrow step reports which arrow.
    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;
    TUDChangingEventEx OnChangingEx;

    void WndProc(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    // Asks the events whether the value may become NewValue (a step of Delta).
    virtual bool CanChange();
    using TControl::Click;
    virtual void Click(TUDBtnType button);

private:
    bool AskCanChange(int16_t newValue, int16_t delta);
    void UpdateText();
    void UndoAutoResizing(TWinControl& associate);
    void Bind(TWinControl& associate);
    void ReleaseBuddy();
    void SetStyleFlag(bool& field, bool value);
    void SendRange();
    void SendIncrement();
    void ScrollNotification(TMessage& message);
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

    bool FArrowKeys = true;
    TWinControl* FAssociate = nullptr;
    int16_t FMin = 0;
    int16_t FMax = 100;
    int32_t FIncrement = 1;
    int16_t FNewValue = 0;
    int16_t FNewDelta = 0;
    mutable int16_t FPosition = 0;
    bool FThousands = true;
    bool FWrap = false;
    TUDAlignButton FAlignButton = udRight;
    TUDOrientation FOrientation = udVertical;
    std::string FPrefix;
    std::string FSuffix;
};
