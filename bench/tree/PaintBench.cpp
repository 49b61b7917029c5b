// Painting the application's hex view: 34 columns (address, sixteen bytes, a spacer, sixteen
// characters) in Courier New 8 over 16,384 rows, an 844 x 588 view painted page by page from the
// first row to the last, beside Windows' list view in report and virtual mode painting the same
// columns and texts. Both paint into a memory bitmap of the view's size: the tree through
// PaintTree, the list view through WM_PRINTCLIENT after scrolling one page.
#include "TreeBench.h"

#include "VirtualTrees.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <memory>

namespace {

// Renders the same computed grid through two controls and prints how long every page takes in
// each. RunPaint calls MeasureTree and then MeasureListView; each builds its control outside the
// timing, hands one full pass over the rows to BestOf, and returns the page count through its
// reference parameter. Both controls get their texts from CellText by callback, the tree through
// OnGetText and the list view through its parent's ListHostProc, so making the text costs both
// sides the same work.
constexpr uint32_t Rows = 16384;
constexpr int32_t ViewWidth = 844, ViewHeight = 588;
constexpr int32_t ColumnCount = 34;

// The widths add up to 80 + 16 * 26 + 20 + 16 * 19 = 820 pixels, so all columns fit in the 844
// pixel view.
int32_t ColumnWidth(int32_t column)
{
    if (column == 0) return 80;
    if (column <= 16) return 26;
    if (column == 17) return 20;
    return 19;
}

std::wstring Caption(int32_t column)
{
    static const wchar_t* const ascii[] = {L"A", L"S", L"C", L"I", L"I"};
    wchar_t text[8] = L"";
    if (column == 0)
        return L"Address";
    // Column 1 is headed 00 and column 16 is headed 0F: the offset of the byte within the row.
    // Column 17 and the columns from 23 on fall through with an empty caption.
    if (column <= 16)
        std::swprintf(text, 8, L"%02X", column - 1);
    else if (column >= 18 && column <= 22)
        return ascii[column - 18];
    return text;
}

// The text of a cell, as the hex view makes it from a memory image: a made-up byte per cell.
void CellText(uint32_t row, int32_t column, wchar_t* text, size_t size)
{
    // Only the low eight bits are kept: row 1, column 2 gives 18 * 37 = 666, which is 0x29A, so
    // the cell shows 9A. Being computed from row and column alone, the text is the same in every
    // run and in both controls.
    const auto byte = static_cast<uint8_t>((row * 16 + static_cast<uint32_t>(column)) * 37u);
    if (column == 0)
        std::swprintf(text, size, L"%06X", row * 16);
    else if (column <= 16)
        std::swprintf(text, size, L"%02X", byte);
    else if (column == 17)
        text[0] = 0;
    else
        std::swprintf(text, size, L"%lc", byte >= 33 && byte <= 123 ? static_cast<wchar_t>(byte) : L'.');
}

void SetHexFont(TFont& font)
{
    font.SetName("Courier New");
    // A negative height asks Windows for the character height without internal leading; 8 points
    // at 96 dots per inch are 8 * 96 / 72 = 10.7, rounded to 11.
    font.SetHeight(-11);
}

double MeasureTree(TForm& form, int repeats, uint32_t& pages)
{
    auto tree = std::make_unique<TVirtualStringTree>(&form);
    tree->SetParent(&form);
    tree->SetBounds(0, 0, ViewWidth, ViewHeight);
    SetHexFont(tree->Font());
    SetHexFont(tree->Header().Font());
    // Without root, lines and buttons the first column paints as a plain cell, as it does in the
    // list view.
    tree->TreeOptions().SetPaintOptions(tree->TreeOptions().PaintOptions() -
                                        TVTPaintOptions{toShowRoot, toShowTreeLines, toShowButtons});
    for (int32_t i = 0; i < ColumnCount; ++i) {
        TVirtualTreeColumn* column = tree->Header().Columns().Add();
        column->SetText(Caption(i));
        column->SetWidth(ColumnWidth(i));
    }
    tree->Header().SetOptions(tree->Header().Options() + TVTHeaderOptions{hoVisible});
    tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::wstring& text) {
        wchar_t buffer[16];
        // All nodes are top-level, so a node's Index is its row number. The longest text is the
        // six-digit address, well within the 16 characters.
        CellText(node->Index, column, buffer, 16);
        text = buffer;
    };
    tree->SetRootNodeCount(Rows);
    // The window is created and its pending messages are handled before the client area is read,
    // because the bitmap size and the page height come from it.
    tree->HandleNeeded();
    Application->ProcessMessages();
    const RECT client = tree->ClientRect();
    const int32_t height = client.bottom;
    TBitmap target(client.right, height, pf32bit);
    // This relies on every node keeping the default height. At 18 pixels the rows would take 16384
    // * 18 = 294912 pixels, which the next line rounds up to 502 pages of 588.
    const auto total = static_cast<int32_t>(Rows * tree->DefaultNodeHeight());
    pages = static_cast<uint32_t>((total + height - 1) / height);
    const double best = BestOf(repeats, [&] {
        // Each step is a full page tall, also the last, which may reach past the final row; the
        // number of steps equals pages. Every page is drawn over the previous one at the bitmap's
        // origin.
        for (int32_t top = 0; top < total; top += height)
            tree->PaintTree(target.Canvas(), RECT{0, top, client.right, top + height}, POINT{0, 0},
                            {tpoBackground, tpoColumnColor, tpoFocusRect, tpoSelection, tpoDropMark, tpoGridLines});
    });
    return best;
}

// The list view's parent answers its text requests.
LRESULT CALLBACK ListHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        // The header is common to all notifications, so the code is tested before the item is
        // touched. A request without LVIF_TEXT has no text buffer to fill.
        if (info->hdr.code == LVN_GETDISPINFOW && (info->item.mask & LVIF_TEXT)) {
            CellText(static_cast<uint32_t>(info->item.iItem), info->item.iSubItem, info->item.pszText,
                     static_cast<size_t>(info->item.cchTextMax));
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

double MeasureListView(int repeats, uint32_t& pages)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = ListHostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrackenvoltPaintBenchHost";
    RegisterClassW(&wc);
    // The host is larger than the view so that the list still fits after it grows by its header's
    // height below.
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, ViewWidth + 40, ViewHeight + 80,
                                nullptr, nullptr, wc.hInstance, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 0, 0,
                                ViewWidth, ViewHeight, host, nullptr, wc.hInstance, nullptr);
    // WM_SETFONT does not hand over ownership of the font, so this object has to outlive the list
    // window; it is destroyed only on return, after DestroyWindow.
    TFont font;
    SetHexFont(font);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), TRUE);
    for (int32_t i = 0; i < ColumnCount; ++i) {
        std::wstring caption = Caption(i);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = ColumnWidth(i);
        column.pszText = caption.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list, LVM_SETITEMCOUNT, Rows, 0);
    // The rows get the same 588 pixels as the tree's: the list view's header lies inside its client area.
    RECT headerRect{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &headerRect);
    const int32_t headerHeight = headerRect.bottom - headerRect.top;
    SetWindowPos(list, nullptr, 0, 0, ViewWidth, ViewHeight + headerHeight, SWP_NOZORDER | SWP_NOMOVE);
    PumpUntil([] { return true; });
    RECT client{};
    GetClientRect(list, &client);
    RECT first{};
    // LVM_GETITEMRECT reads the wanted part of the item from left before it overwrites the
    // rectangle with the result.
    first.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    const int32_t rowHeight = std::max<int32_t>(first.bottom - first.top, 1);
    // Only fully visible rows count. The lower limit of 1 keeps the division below from dividing
    // by zero; with 42 rows a page, 16384 rows make 391 pages.
    const int32_t perPage = std::max<int32_t>(static_cast<int32_t>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)), 1);
    pages = (Rows + static_cast<uint32_t>(perPage) - 1) / static_cast<uint32_t>(perPage);
    TBitmap target(client.right, client.bottom, pf32bit);
    HDC dc = target.Canvas().Handle();
    const double best = BestOf(repeats, [&] {
        // A repeat begins where the previous one ended, at the bottom, so the first row is brought
        // back into view. This jump is part of the measured time.
        SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
        for (uint32_t page = 0; page < pages; ++page) {
            // In report view the distance is in pixels, hence the row height: 42 rows of 14 pixels
            // scroll by 588. The first page is painted where it stands.
            if (page > 0) SendMessageW(list, LVM_SCROLL, 0, perPage * rowHeight);
            SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        }
    });
    // A pass that stopped early would have painted some rows twice and others not at all; the time
    // is still returned, with this line as the warning.
    if (SendMessageW(list, LVM_GETTOPINDEX, 0, 0) + perPage < static_cast<LRESULT>(Rows))
        std::printf("(list view: did not reach the last row)\n");
    // Destroying the host destroys the list with it, and the class can be unregistered only once
    // no window of it is left.
    DestroyWindow(host);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    return best;
}

void RunPaint(const TBenchOptions& options, TForm& form)
{
    form.SetBounds(0, 0, ViewWidth + 40, ViewHeight + 80);
    // At most three passes, even when more repeats are asked for.
    const int repeats = std::min(options.Repeats, 3);
    uint32_t treePages = 0, listPages = 0;
    const double tree = MeasureTree(form, repeats, treePages);
    const double list = MeasureListView(repeats, listPages);
    std::printf("\nHex view painting: %u rows, %d columns, %d x %d view, Courier New 8; ms for every page, best of %d\n",
                Rows, ColumnCount, ViewWidth, ViewHeight, repeats);
    std::printf("  %-24s %12s %12s %10s\n", "", "tree", "list view", "list/tree");
    std::printf("  %-24s %12.1f %12.1f %9.3fx\n", "paint page by page", tree, list, list / tree);
    std::printf("  %-24s %12u %12u\n", "pages", treePages, listPages);
    // Each time is divided by its own page count, since the list view advances by whole rows and
    // the tree by pixels, so the counts can differ.
    std::printf("  %-24s %12.3f %12.3f\n", "ms per page", tree / treePages, list / listPages);
    std::printf("(Above 1 the tree paints faster than the list view. Both draw into a memory bitmap of the view's\n"
                " size; the list view scrolls one page before each picture, the tree paints the page's rows directly.)\n");
}

} // namespace

TREE_BENCH_SECTION(Paint, RunPaint);
