// The speed button: a flat-capable button without a window of its own.
#pragma once

#include "Controls.h"

#include <string>

// Paints through Paint and takes its input as messages and mouse overrides. The pressed and
// pointer-inside flags have no accessors here.
class TSpeedButton : public TGraphicControl {
    DECLARE_CLASS_INFO()
public:
    explicit TSpeedButton(TComponent* owner = nullptr);

    // Hands out the button's own bitmap, not a copy, so callers change it in place.
    TBitmap& Glyph() { return FGlyph; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    bool Down() const { return FDown; }
    void SetDown(bool value);

    void WndProc(TMessage& message) override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

private:
    TBitmap FGlyph;
    bool FFlat = false;
    bool FDown = false;
    bool FPressed = false;
    bool FMouseInside = false;
};
