// The colours the tree paints with besides its Color and Font.
#pragma once

#include "Graphics.h"
#include "Persistent.h"

#include <array>
#include <cstdint>

class TBaseVirtualTree;

// A persistent set of colours that belongs to a tree but also works without one, for example as a
// plain copy to assign from.
class TVTColors : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    // The values index both FColors and Defaults, so reordering them means reordering the
    // initialiser of Defaults as well. ciCount must stay last because it gives both arrays their
    // size.
    enum TIndex : uint8_t {
        ciDisabledColor, ciDropMarkColor, ciDropTargetColor, ciFocusedSelectionColor, ciGridLineColor,
        ciTreeLineColor, ciUnfocusedSelectionColor, ciBorderColor, ciHotColor, ciFocusedSelectionBorderColor,
        ciUnfocusedSelectionBorderColor, ciDropTargetBorderColor, ciSelectionRectangleBlendColor,
        ciSelectionRectangleBorderColor, ciHeaderHotColor, ciCount
    };

    // A new object starts with a copy of Defaults. With a null owner, SetColor only stores the
    // value and repaints nothing.
    explicit TVTColors(TBaseVirtualTree* owner = nullptr);

    // The index is not range checked; ciCount itself would read past the end.
    TColor GetColor(TIndex index) const { return FColors[index]; }
    void SetColor(TIndex index, TColor value);
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    TColor DisabledColor() const { return FColors[ciDisabledColor]; }
    TColor DropMarkColor() const { return FColors[ciDropMarkColor]; }
    TColor DropTargetColor() const { return FColors[ciDropTargetColor]; }
    TColor FocusedSelectionColor() const { return FColors[ciFocusedSelectionColor]; }
    TColor GridLineColor() const { return FColors[ciGridLineColor]; }
    TColor TreeLineColor() const { return FColors[ciTreeLineColor]; }
    TColor UnfocusedSelectionColor() const { return FColors[ciUnfocusedSelectionColor]; }
    TColor BorderColor() const { return FColors[ciBorderColor]; }
    TColor HotColor() const { return FColors[ciHotColor]; }
    TColor FocusedSelectionBorderColor() const { return FColors[ciFocusedSelectionBorderColor]; }
    TColor UnfocusedSelectionBorderColor() const { return FColors[ciUnfocusedSelectionBorderColor]; }
    TColor DropTargetBorderColor() const { return FColors[ciDropTargetBorderColor]; }
    TColor SelectionRectangleBlendColor() const { return FColors[ciSelectionRectangleBlendColor]; }
    TColor SelectionRectangleBorderColor() const { return FColors[ciSelectionRectangleBorderColor]; }
    TColor HeaderHotColor() const { return FColors[ciHeaderHotColor]; }

    // Start values of each instance, and also the defaults that the published properties are
    // compared with.
    static const std::array<TColor, ciCount> Defaults;

private:
    // May be null, so it is tested before each use.
    TBaseVirtualTree* FOwner;
    std::array<TColor, ciCount> FColors;
};
