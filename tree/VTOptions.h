// The option sets of the tree-grid control: the tree's own sets in one persistent object, and the
// scroll-bar options. A setter acts only on a change and tells the owning tree what it needs.
#pragma once

#include "VTTypes.h"

#include "ComCtrls.h"
#include "Persistent.h"

#include <algorithm>
#include <cstdint>

class TCustomVirtualTreeOptions : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomVirtualTreeOptions(TBaseVirtualTree* owner);

    TBaseVirtualTree* Owner() const { return FOwner; }
    TPersistent* GetOwner() const override;

    TVTPaintOptions PaintOptions() const { return FPaintOptions; }
    void SetPaintOptions(TVTPaintOptions value);
    TVTAnimationOptions AnimationOptions() const { return FAnimationOptions; }
    void SetAnimationOptions(TVTAnimationOptions value) { FAnimationOptions = value; }
    TVTAutoOptions AutoOptions() const { return FAutoOptions; }
    void SetAutoOptions(TVTAutoOptions value);
    TVTSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    void SetSelectionOptions(TVTSelectionOptions value);
    TVTMiscOptions MiscOptions() const { return FMiscOptions; }
    void SetMiscOptions(TVTMiscOptions value);
    TVTExportMode ExportMode() const { return FExportMode; }
    void SetExportMode(TVTExportMode value) { FExportMode = value; }

protected:
    void AssignTo(TPersistent* dest) const override;
    // Whether the owner is neither loading nor without a window, so that a change shows at once.
    bool OwnerIsLive() const;

private:
    friend class TBaseVirtualTree;

    TBaseVirtualTree* FOwner;
    TVTPaintOptions FPaintOptions = DefaultPaintOptions;
    TVTAnimationOptions FAnimationOptions = DefaultAnimationOptions;
    TVTAutoOptions FAutoOptions = DefaultAutoOptions;
    TVTSelectionOptions FSelectionOptions = DefaultSelectionOptions;
    TVTMiscOptions FMiscOptions = DefaultMiscOptions;
    TVTExportMode FExportMode = emAll;
};

class TCustomStringTreeOptions : public TCustomVirtualTreeOptions {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomStringTreeOptions(TBaseVirtualTree* owner) : TCustomVirtualTreeOptions(owner) {}

    TVTStringOptions StringOptions() const { return FStringOptions; }
    void SetStringOptions(TVTStringOptions value);

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    TVTStringOptions FStringOptions = DefaultStringOptions;
};

// The string tree's published options.
class TStringTreeOptions : public TCustomStringTreeOptions {
    DECLARE_CLASS_INFO()
public:
    using TCustomStringTreeOptions::TCustomStringTreeOptions;
};

class TScrollBarOptions : public TPersistent {
    DECLARE_CLASS_INFO()
public:
    explicit TScrollBarOptions(TBaseVirtualTree* owner) : FOwner(owner) {}

    TPersistent* GetOwner() const override;
    void Assign(const TPersistent* source) override;

    bool AlwaysVisible() const { return FAlwaysVisible; }
    void SetAlwaysVisible(bool value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    TScrollBarStyle ScrollBarStyle() const { return FScrollBarStyle; }
    // Only the regular style is supported; another one fails an assertion.
    void SetScrollBarStyle(TScrollBarStyle value);
    // 1 .. 10000 pixels per line step.
    // Pixels per step of the scrolling that a drag over the edge does, 1 to 10000.
    static constexpr int32_t MinScrollIncrement = 1, MaxScrollIncrement = 10000;
    int32_t HorizontalIncrement() const { return FHorizontalIncrement; }
    void SetHorizontalIncrement(int32_t value) { FHorizontalIncrement = ScrollIncrement(value); }
    int32_t VerticalIncrement() const { return FVerticalIncrement; }
    void SetVerticalIncrement(int32_t value) { FVerticalIncrement = ScrollIncrement(value); }

private:
    void RecreateOwnerWindow();

    bool FAlwaysVisible = false;
    TBaseVirtualTree* FOwner;
    TScrollStyle FScrollBars = ssBoth;
    TScrollBarStyle FScrollBarStyle = sbmRegular;
    static uint16_t ScrollIncrement(int32_t value)
    {
        return static_cast<uint16_t>(std::clamp(value, MinScrollIncrement, MaxScrollIncrement));
    }
    uint16_t FHorizontalIncrement = 20;
    uint16_t FVerticalIncrement = 20;
};
