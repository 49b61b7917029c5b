// The tree's own hint window: a plain hint in the screen's hint font, or a node tool tip laid
// exactly over a clipped cell text in the tree's font, drawn into an off-screen bitmap and shown at
// once, fading in or sliding down.
#pragma once

#include "VTTypes.h"

#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"

#include <cstdint>
#include <string>

// What one hint is about; the tree fills the first part, the hint window the rest.
class TCustomVirtualDrawTree;

struct TVTHintData {
    TBaseVirtualTree* Tree = nullptr;
    PVirtualNode Node = nullptr;   // nullptr: a hint of the control itself
    TColumnIndex Column = NoColumn;
    RECT HintRect{};
    std::wstring DefaultHint;      // a text given in advance; empty: ask the tree
    std::wstring HintText;
    TBiDiMode BidiMode = bdLeftToRight;
    TAlignment Alignment = taLeftJustify;
    TVTTooltipLineBreakStyle LineBreakStyle = hlbDefault;
};

// True while no tree hint window exists or one is gone; a running hint animation stops then.
extern bool HintWindowDestroyed;

class TVirtualTreeHintWindow : public THintWindow {
public:
    explicit TVirtualTreeHintWindow(TComponent* owner = nullptr);
    ~TVirtualTreeHintWindow() override;

    RECT CalcHintRect(int32_t maxWidth, const std::string& hint, void* data) override;
    void ActivateHint(RECT rect, const std::string& hint) override;
    // Mouse buttons, activation and commands end a tree hint; keys and non-client moves do not.
    bool IsHintMsg(const MSG& msg) override;
    void WndProc(TMessage& message) override;

    const TVTHintData& HintData() const { return FHintData; }
    int32_t TextHeight() const { return FTextHeight; }
    // One step of the fade or slide animation; false stops it.
    bool AnimationCallback(int32_t step, int32_t stepSize, void* data);
    // Step 0 builds the picture; a positive step size shows one animation step, none the whole
    // picture.
    void InternalPaint(int32_t step, int32_t stepSize);

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;

private:
    bool IsNodeToolTip() const;
    // The draw tree of a node hint, which sizes and paints it itself; nullptr otherwise.
    TCustomVirtualDrawTree* DrawTreeNodeHint() const;
    RECT NodeToolTipRect();
    void DrawHint();

    TVTHintData FHintData;
    TBitmap FBackgroundBuffer;   // the screen under the window before it showed
    TBitmap FDrawBuffer;         // the finished hint
    TBitmap FTarget;             // where fading mixes the two
    int32_t FTextHeight = 0;
    THintAnimationType FAnimation = hatNone;   // how the hint being shown appears
};
