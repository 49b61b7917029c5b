// Helpers of the tests that drive a tree window with real messages: a hex grid laid out as the
// application's hex views, a one-column list, and mouse and keyboard messages with modifiers.
#pragma once

#include "TreeTestSupport.h"

#include <windowsx.h>

#include <initializer_list>
#include <string>
#include <vector>

// A tree whose cells have a known content width, so that hit tests find labels without painting.
class TInputTree : public TTestTree {
public:
    using TTestTree::TTestTree;

    using TBaseVirtualTree::Animate;
    using TBaseVirtualTree::CanAutoScroll;
    using TBaseVirtualTree::GetMaxRightExtent;
    using TBaseVirtualTree::DetermineScrollDirections;
    using TBaseVirtualTree::GetBorderDimensions;
    using TBaseVirtualTree::GetDragManager;
    using TBaseVirtualTree::SetFocusedNodeAndColumn;
    using TBaseVirtualTree::SetOffsetXY;

    int32_t ContentWidth = 14;
    void SetWantTabs(bool value) { FWantTabs = value; }
    void SetBorderStyle(TBorderStyle value) { FBorderStyle = value; }
    void SetSearchStart(TVTSearchStart value) { FSearchStart = value; }
    void SetAutoScrollDelay(uint32_t value) { FAutoScrollDelay = value; }
    RECT NewSelRect() const { return FNewSelRect; }
    uint32_t SearchTimeout() const { return FSearchTimeout; }
    PVirtualNode NodeAt(uint32_t index)
    {
        PVirtualNode node = GetFirstNode();
        for (uint32_t i = 0; node && i < index; ++i) node = GetNextSiblingNode(node);
        return node;
    }

protected:
    // Below 0: the string tree measures its text.
    int32_t GetNodeContentWidth(PVirtualNode node, TColumnIndex column, TCanvas* canvas) override
    {
        return ContentWidth < 0 ? TTestTree::GetNodeContentWidth(node, column, canvas) : ContentWidth;
    }
};

// Sets or clears the modifier keys as GetKeyState reports them to this thread.
class TKeyboardState {
public:
    explicit TKeyboardState(std::initializer_list<int> keys)
    {
        GetKeyboardState(FSaved);
        BYTE state[256];
        GetKeyboardState(state);
        for (int key : keys) state[key] = 0x80;
        SetKeyboardState(state);
    }
    ~TKeyboardState() { SetKeyboardState(FSaved); }

private:
    BYTE FSaved[256]{};
};

inline LPARAM PointParam(int32_t x, int32_t y)
{
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

inline void PressKey(TWinControl& control, WORD key, std::initializer_list<int> modifiers = {})
{
    TKeyboardState state(modifiers);
    const UINT scan = MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    SendMessageA(control.Handle(), WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    SendMessageA(control.Handle(), WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
}

inline void TypeChar(TWinControl& control, char c)
{
    const SHORT vk = VkKeyScanA(c);
    const auto key = static_cast<WORD>(vk & 0xFF);
    const UINT scan = MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    SendMessageA(control.Handle(), WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    SendMessageA(control.Handle(), WM_CHAR, static_cast<uint8_t>(c), static_cast<LPARAM>(1 | (scan << 16)));
    SendMessageA(control.Handle(), WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
}

inline void Click(TWinControl& control, int32_t x, int32_t y, WPARAM keys = 0)
{
    SendMessageA(control.Handle(), WM_LBUTTONDOWN, MK_LBUTTON | keys, PointParam(x, y));
    SendMessageA(control.Handle(), WM_LBUTTONUP, keys, PointParam(x, y));
}

inline SCROLLINFO ScrollInfo(TWinControl& control, int bar)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(control.Handle(), bar, &info);
    return info;
}

// The application's hex view: 34 columns (address, 16 bytes, spacer, 16 characters), a visible
// header, cells that take the focus, and the address and spacer columns refusing it.
class HexGridFixture : public FormFixture {
protected:
    static constexpr uint32_t Rows = 16384;

    void SetUp() override
    {
        FormFixture::SetUp();
        Form->SetBounds(50, 50, 640, 480);
        Grid = new TInputTree(Form);
        Grid->SetParent(Form);
        Grid->SetBounds(0, 0, 600, 400);
        TVirtualTreeColumns& columns = Grid->Header().Columns();
        const TVTColumnOptions options = DefaultColumnOptions;
        for (int32_t i = 0; i < 34; ++i) {
            TVirtualTreeColumn* column = columns.Add();
            column->SetWidth(i == 0 ? 80 : i <= 16 ? 26 : i == 17 ? 20 : 19);
            column->SetOptions(options);
        }
        Grid->Header().SetOptions(Grid->Header().Options() + TVTHeaderOptions{hoVisible});
        Grid->TreeOptions().SetPaintOptions({toHideFocusRect, toHideSelection, toShowButtons, toShowDropmark,
                                             toThemeAware, toUseBlendedImages});
        Grid->TreeOptions().SetSelectionOptions({toDisableDrawSelection, toExtendedFocus});
        Grid->OnFocusChanging = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex newColumn,
                                   bool& allowed) { allowed = newColumn != 0 && newColumn != 17; };
        Grid->SetRootNodeCount(Rows);
        Grid->HandleNeeded();
        ASSERT_TRUE(PumpUntil([&] { return CacheReady(*Grid); }));
    }

    // The client point inside the label of a cell (or right of it with beyondLabel).
    POINT CellPoint(uint32_t row, TColumnIndex column, bool beyondLabel = false)
    {
        int32_t left = 0, right = 0;
        Grid->Header().Columns().GetColumnBounds(column, left, right);
        const RECT r = Grid->GetDisplayRect(Grid->NodeAt(row), column, false);
        const int32_t x = left + Grid->Margin() + (beyondLabel ? Grid->ContentWidth + 3 : 2);
        return POINT{x, (r.top + r.bottom) / 2};
    }

    uint32_t FocusedRow() const { return Grid->FocusedNode() ? Grid->FocusedNode()->Index : UINT32_MAX; }

    // Whether the focused row lies wholly inside the client area.
    bool FocusedRowInView()
    {
        const RECT r = Grid->GetDisplayRect(Grid->FocusedNode(), NoColumn, false);
        return r.top >= 0 && r.bottom <= Grid->ClientHeight();
    }

    TInputTree* Grid = nullptr;
};
