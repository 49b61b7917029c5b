// Helpers of the control tests: a shown form to put controls on, and screen captures of windows.
#pragma once

#include "Forms.h"
#include "Menus.h"

#include <gtest/gtest.h>

// A visible form at a fixed place; the controls of a test go on it.
class FormFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        Form = new TForm();
        Form->SetBounds(100, 100, 400, 300);
        Form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override
    {
        delete Form;
        Application->ProcessMessages();
    }

    TForm* Form = nullptr;
};

// A popup menu that closes again as soon as it is tracked; counts its showings.
class TClosingMenu : public TPopupMenu {
public:
    TClosingMenu()
    {
        OnPopup = [this](TObject*) {
            ++Shown;
            SetTimer(nullptr, 0, 10, CloseMenu);
        };
        auto* item = new TMenuItem(this);
        item->SetCaption("Item");
        Items().Add(item);
    }
    int32_t Shown = 0;

private:
    // A timer procedure of its own: the 32-bit calling convention rules out a lambda.
    static void CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        EndMenu();
    }
};

// What a window shows on the screen now, as a 32-bit bitmap of its client area.
inline void CaptureClient(TWinControl& control, TBitmap& into)
{
    Application->ProcessMessages();
    RedrawWindow(control.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const RECT r = control.ClientRect();
    into.SetPixelFormat(pf32bit);
    into.SetSize(r.right, r.bottom);
    HDC dc = GetDC(control.Handle());
    BitBlt(into.Canvas().Handle(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(control.Handle(), dc);
}

inline TColor PixelAt(TBitmap& bitmap, int32_t x, int32_t y)
{
    const auto* p = static_cast<const uint8_t*>(bitmap.ScanLine(y)) + 4 * x;
    return RGB(p[2], p[1], p[0]);
}

inline int32_t CountPixels(TBitmap& bitmap, const RECT& r, TColor color)
{
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) n += PixelAt(bitmap, x, y) == color;
    return n;
}
