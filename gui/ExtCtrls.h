// Extra controls: panel, bevel, image and radio group.
#pragma once

#include "Controls.h"
#include "StdCtrls.h"
#include "StringList.h"

#include <cstdint>
#include <string>
#include <vector>

// A panel draws its bevels and border band inside its client area: its own bevel properties stand
// in for the non-client ones of other windowed controls.
class TPanel : public TCustomControl {
    DECLARE_CLASS_INFO()
public:
    explicit TPanel(TComponent* owner = nullptr);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut cut);
    int32_t BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int32_t width);
    // The sides the bevels are drawn on; all four by default.
    TBevelEdges BevelEdges() const { return FBevelEdges; }
    void SetBevelEdges(TBevelEdges edges);
    int32_t BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int32_t width);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);

    void WndProc(TMessage& message) override;

protected:
    void Paint() override;
    void AlignControls(RECT& rect) override;

private:
    int32_t FrameWidth() const;

    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int32_t FBevelWidth = 1;
    TBevelEdges FBevelEdges{beLeft, beTop, beRight, beBottom};
    int32_t FBorderWidth = 0;
    TAlignment FAlignment = taCenter;
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
using enum TBevelShape;
enum class TBevelStyle { bsLowered, bsRaised };
using enum TBevelStyle;

class TBevel : public TGraphicControl {
    DECLARE_CLASS_INFO()
public:
    explicit TBevel(TComponent* owner = nullptr);

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle style);

protected:
    void Paint() override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

class TImage : public TGraphicControl {
    DECLARE_CLASS_INFO()
public:
    explicit TImage(TComponent* owner = nullptr);

    TPicture& Picture() { return FPicture; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    // Keeps the picture's aspect ratio when it is scaled.
    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // Where the picture is drawn within the control.
    RECT DestRect();

protected:
    void Paint() override;

private:
    TPicture FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FProportional = false;
    bool FTransparent = false;
};

// A group box of radio buttons made from Items; ItemIndex is the checked one (-1: none).
class TRadioGroup : public TGroupBox {
    DECLARE_CLASS_INFO()
public:
    explicit TRadioGroup(TComponent* owner = nullptr);

    TStrings& Items() { return FItems; }
    int32_t ItemIndex() const { return FItemIndex; }
    // A change, by code or by the user, fires OnClick.
    void SetItemIndex(int32_t index);
    TRadioButton* Buttons(int32_t index) const { return FButtons.at(static_cast<size_t>(index)); }
    // The items fill the columns one after the other, top to bottom.
    int32_t Columns() const { return FColumns; }
    void SetColumns(int32_t columns);

protected:
    void AlignControls(RECT& rect) override;

private:
    void UpdateButtons();
    void ButtonClicked(TRadioButton* button);

    TStringList FItems;
    std::vector<TRadioButton*> FButtons;
    int32_t FItemIndex = -1;
    int32_t FColumns = 1;
    bool FUpdating = false;
};
