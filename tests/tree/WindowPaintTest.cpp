// What the tree window shows on the screen after real messages: scrolled pixels that match a full
// repaint, the print message, and a clicked row painted as selected.
#include "InputTestSupport.h"

#include <cstring>

namespace {

// The client area as it is on the screen now, without asking the window to paint anything.
void CaptureAsShown(TWinControl& control, TBitmap& into)
{
    // Delivers a paint that is already due, so the copy holds finished pixels. Where nothing is
    // invalid, nothing is redrawn and scrolled pixels stay as they were moved.
    UpdateWindow(control.Handle());
    const RECT r = control.ClientRect();
    into.SetPixelFormat(pf32bit);
    into.SetSize(r.right, r.bottom);
    HDC dc = GetDC(control.Handle());
    BitBlt(into.Canvas().Handle(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(control.Handle(), dc);
}

// The first pixel where two pictures of the same size differ, as text; empty when they agree.
std::string FirstDifference(TBitmap& a, TBitmap& b)
{
    // Goes row by row, so the result is the topmost difference, and the leftmost one in that row.
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y))
                return std::to_string(x) + "," + std::to_string(y);
    return {};
}

// Gives cells texts that depend on row and column, so that pixels moved by a wrong distance differ
// from a repaint.
class ScrollPaintTest : public HexGridFixture {
protected:
    void SetUp() override
    {
        HexGridFixture::SetUp();
        Grid->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType,
                             std::wstring& text) {
            wchar_t s[16];
            // Row 3 shows 000030 in column 0 (3 * 16 = 48) and 05 in column 2 (3 + 2).
            swprintf(s, 16, column == 0 ? L"%06X" : L"%02X", column == 0 ? node->Index * 16 : (node->Index + column) & 0xFF);
            text = s;
        };
        // Paints the new texts now, so that the first scroll moves finished pixels.
        Grid->Invalidate();
        UpdateWindow(Grid->Handle());
    }
};

TEST_F(ScrollPaintTest, ScrolledPixelsMatchAFullRepaint)
{
    TBitmap scrolled, repainted;
    // Each request starts from the position the one before it left.
    for (WORD request : {WORD(SB_LINEDOWN), WORD(SB_PAGEDOWN), WORD(SB_LINEUP)}) {
        SendMessageA(Grid->Handle(), WM_VSCROLL, request, 0);
        CaptureAsShown(*Grid, scrolled);
        // Invalidates the whole client area and paints it before returning, so the second picture
        // owes nothing to moved pixels.
        RedrawWindow(Grid->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        CaptureAsShown(*Grid, repainted);
        EXPECT_EQ(FirstDifference(scrolled, repainted), "") << "request " << request;
    }
    SendMessageA(Grid->Handle(), WM_HSCROLL, SB_LINERIGHT, 0);
    CaptureAsShown(*Grid, scrolled);
    RedrawWindow(Grid->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    CaptureAsShown(*Grid, repainted);
    EXPECT_EQ(FirstDifference(scrolled, repainted), "");
}

TEST_F(ScrollPaintTest, ThePrintMessagePaintsWhatTheScreenShows)
{
    // Scrolled first, so that printing must take the scroll offset into account.
    SendMessageA(Grid->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    TBitmap shown, printed;
    CaptureAsShown(*Grid, shown);
    printed.SetPixelFormat(pf32bit);
    printed.SetSize(shown.Width(), shown.Height());
    SendMessageA(Grid->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(printed.Canvas().Handle()), PRF_CLIENT);
    EXPECT_EQ(FirstDifference(shown, printed), "");
}

class SelectionPaintTest : public FormFixture {};

TEST_F(SelectionPaintTest, AClickedRowIsPaintedSelected)
{
    auto* list = new TInputTree(Form);
    list->SetParent(Form);
    list->SetBounds(0, 0, 200, 200);
    // Without themes the selection is filled with the plain highlight colour that is counted
    // below.
    list->TreeOptions().SetPaintOptions(list->TreeOptions().PaintOptions() - TVTPaintOptions{toThemeAware});
    list->TreeOptions().SetSelectionOptions({toFullRowSelect});
    list->SetRootNodeCount(5);
    list->HandleNeeded();
    const TColor highlight = static_cast<TColor>(ColorToRGB(clHighlight));
    // The third row: with rows 18 pixels high it begins at 2 * 18 = 36, and the click at y 40
    // falls into it.
    const RECT row2{0, 36, 150, 54};
    TBitmap before, after;
    CaptureAsShown(*list, before);
    EXPECT_EQ(CountPixels(before, row2, highlight), 0);
    Click(*list, 100, 40);
    CaptureAsShown(*list, after);
    // More than 1500 of the row's 150 * 18 = 2700 pixels, which leaves room for text drawn over
    // the fill.
    EXPECT_GT(CountPixels(after, row2, highlight), (row2.right - row2.left) * 10);
    EXPECT_EQ(CountPixels(after, RECT{0, 0, 150, 36}, highlight), 0);
}

} // namespace
