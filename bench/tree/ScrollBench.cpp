// Scrolling a hex grid of 262,145 rows and 34 columns (as the application's hex views show an
// image) from top to bottom, by pages and by thumb drags, painting every step: the tree beside
// Windows' list view in virtual mode doing the same with the same texts.
#include "TreeBench.h"

#include "VirtualTrees.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Drives a visible window through two timed passes, page-downs to the end and then evenly spaced
// thumb positions, and forces a paint after every step. Scroll holds the sequence for both
// controls; MeasureTree and MeasureListView build a control and pass in how to recognise the end
// and how to move the thumb. Texts come from CellText in both cases. RunScroll measures the tree
// first and then the list view, once each, and prints the totals from their TScrollFigures.
constexpr uint32_t Rows = 262145;
constexpr int32_t Columns = 34;
// Each drag moves about 262145 / 2000 = 131 rows, more than the view holds unless rows are 7
// pixels or less, so a drag normally replaces the whole picture.
constexpr int32_t ThumbDrags = 2000;
// Wide enough for every column, as tall as the screen allows: fewer, fuller pages.
constexpr int32_t ViewWidth = 840, ViewHeight = 960;

// The sum is 80 + 16 * 26 + 20 + 16 * 19 = 820 pixels, within the view's 840.
int32_t ColumnWidth(int32_t column)
{
    return column == 0 ? 80 : column <= 16 ? 26 : column == 17 ? 20 : 19;
}

// The text of a cell, as the hex views show it.
std::string CellText(uint32_t row, int32_t column)
{
    char text[16] = "";
    // The byte is the low part of address plus column: in row 2, column 3 gives 32 + 3 = 35, shown
    // as 23, and column 18 gives 50, shown as the character 2. Column 17 matches no branch and
    // stays empty.
    const uint32_t byte = (row * 16 + static_cast<uint32_t>(column)) & 0xFF;
    if (column == 0)
        std::snprintf(text, sizeof(text), "%06X", row * 16);
    else if (column <= 16)
        std::snprintf(text, sizeof(text), "%02X", byte);
    else if (column >= 18)
        std::snprintf(text, sizeof(text), "%c", byte >= 33 && byte <= 123 ? static_cast<char>(byte) : '.');
    return text;
}

// Pages and Thumb are total milliseconds of a pass; PageSteps counts the page-downs, by which
// RunScroll divides.
struct TScrollFigures {
    double Pages = 0;
    uint32_t PageSteps = 0;
    double Thumb = 0;
};

// Scrolls a window by pages to the end and then drags the thumb over the whole range, painting
// after every step; done says when the last position is reached.
TScrollFigures Scroll(HWND window, const std::function<bool()>& atEnd, const std::function<void(double)>& thumbTo)
{
    TScrollFigures f;
    // Going to the top and painting there happens before the clock starts, here and again before
    // the thumb pass.
    SendMessageA(window, WM_VSCROLL, SB_TOP, 0);
    UpdateWindow(window);
    double t0 = BenchMillis();
    // There is no limit on the steps, so atEnd must turn true at a position that page-downs really
    // reach.
    while (!atEnd()) {
        SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, 0);
        // UpdateWindow paints at once if anything is invalid; without it several scroll steps
        // could merge into one later paint and the pass would measure less work.
        UpdateWindow(window);
        ++f.PageSteps;
    }
    f.Pages = BenchMillis() - t0;
    SendMessageA(window, WM_VSCROLL, SB_TOP, 0);
    UpdateWindow(window);
    t0 = BenchMillis();
    for (int32_t i = 1; i <= ThumbDrags; ++i) {
        // The share runs from 0.0005 to exactly 1, so the last drag asks for the very end.
        thumbTo(double(i) / ThumbDrags);
        UpdateWindow(window);
    }
    SendMessageA(window, WM_VSCROLL, SB_ENDSCROLL, 0);
    f.Thumb = BenchMillis() - t0;
    return f;
}

void ThumbTrack(HWND window, int32_t position)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = position;
    // The message below has only 16 bits for the position: 70000 would arrive as 4464. The full
    // value is therefore stored in the scroll bar first, where a handler can read it.
    SetScrollInfo(window, SB_VERT, &info, FALSE);
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(position)), 0);
}

SCROLLINFO VerticalBar(HWND window)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(window, SB_VERT, &info);
    return info;
}

TScrollFigures MeasureTree(TForm& form)
{
    auto* tree = new TVirtualStringTree(&form);
    tree->SetParent(&form);
    tree->SetBounds(0, 0, ViewWidth, ViewHeight);
    for (int32_t i = 0; i < Columns; ++i) tree->Header().Columns().Add()->SetWidth(ColumnWidth(i));
    tree->Header().SetOptions(tree->Header().Options() + TVTHeaderOptions{hoVisible});
    tree->TreeOptions().SetSelectionOptions({toDisableDrawSelection, toExtendedFocus});
    tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::wstring& text) {
        const std::string s = CellText(node->Index, column);
        text.assign(s.begin(), s.end());
    };
    tree->SetRootNodeCount(Rows);
    tree->HandleNeeded();
    // The wait keeps the timing from starting before the tree uses its cache. After a timeout the
    // measurement goes ahead anyway, with the printed line as a hint.
    if (!PumpUntil([&] { return tree->States().Contains(tsUseCache); })) std::printf("(no cache)\n");
    const HWND window = tree->Handle();
    // OffsetY is zero at the top and negative further down, while thumb positions are positive.
    // With a range of 4718610 and a client height of 940, the end is at offset -4717670 and thumb
    // position 4717670.
    const TScrollFigures f = Scroll(
        window, [&] { return tree->OffsetY() == tree->ClientHeight() - tree->RangeY(); },
        [&](double share) { ThumbTrack(window, static_cast<int32_t>(share * (tree->RangeY() - tree->ClientHeight()))); });
    if (tree->OffsetY() != tree->ClientHeight() - tree->RangeY()) std::printf("(tree: thumb short of the end)\n");
    // The tree goes before the list view is created, so the two never share the form.
    delete tree;
    return f;
}

// The list view's parent answers its requests for texts.
LRESULT CALLBACK ListHostProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The host is an ANSI window, so the list view sends it the ANSI form of the request, the only
    // one answered here.
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFOA) {
        LVITEMA& item = reinterpret_cast<NMLVDISPINFOA*>(lParam)->item;
        if (item.mask & LVIF_TEXT) {
            const std::string text = CellText(static_cast<uint32_t>(item.iItem), item.iSubItem);
            // The text is copied because the string ends with this block; the copy is cut to the
            // list view's buffer, terminator included.
            lstrcpynA(item.pszText, text.c_str(), item.cchTextMax);
        }
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

TScrollFigures MeasureListView(TForm& form)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = ListHostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ScrollBenchHost";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "ScrollBenchHost", "", WS_CHILD | WS_VISIBLE, 0, 0, ViewWidth, ViewHeight, form.Handle(),
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, ViewWidth,
                                ViewHeight,
                                host, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    for (int32_t i = 0; i < Columns; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        column.cx = ColumnWidth(i);
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    SendMessageA(list, LVM_SETITEMCOUNT, Rows, LVSICF_NOINVALIDATEALL);
    RECT first{};
    first.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    const int32_t rowHeight = std::max<int32_t>(first.bottom - first.top, 1);
    const TScrollFigures f = Scroll(
        list,
        [&] {
            const SCROLLINFO info = VerticalBar(list);
            // nMax is the last position itself, not a count. With nMax 262144 and a page of 50,
            // position 262095 is the first for which the sum, 262145, exceeds it.
            return info.nPos + static_cast<int32_t>(info.nPage) > info.nMax;
        },
        [&](double share) {
            // The list view's own thumb handling scrolls by whole items: the same, asked directly.
            const int32_t perPage = static_cast<int32_t>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
            // This is the row to have on top; at share 1 and 50 rows a page it is 262095, which
            // puts the last row at the bottom.
            const auto target = static_cast<int32_t>(share * (static_cast<int32_t>(Rows) - perPage));
            const auto top = static_cast<int32_t>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
            // LVM_SCROLL takes a distance in pixels, so the current top row is read anew each time
            // and rounding does not add up. From row 0 to row 131 at 14 pixels it is 1834.
            SendMessageA(list, LVM_SCROLL, 0, static_cast<LPARAM>((target - top) * rowHeight));
        });
    const auto top = static_cast<uint32_t>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
    if (top + static_cast<uint32_t>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0)) < Rows)
        std::printf("(list view: thumb short of the end)\n");
    // The list is a child of the host and is destroyed with it.
    DestroyWindow(host);
    return f;
}

// The options are ignored: row count and drags are fixed, and each pass runs once.
void RunScroll(const TBenchOptions&, TForm& form)
{
    form.SetBounds(0, 0, ViewWidth + 20, ViewHeight + 40);
    Application->ProcessMessages();
    const TScrollFigures tree = MeasureTree(form);
    const TScrollFigures list = MeasureListView(form);
    std::printf("\nScrolling a hex grid of %u rows and %d columns, %d x %d pixels, painting every step (ms)\n",
                Rows, Columns, ViewWidth, ViewHeight);
    std::printf("  %-34s %12s %12s %10s\n", "", "tree", "list view", "list/tree");
    std::printf("  %-34s %12.1f %12.1f %9.3fx   (%u and %u pages)\n", "top to bottom by pages", tree.Pages,
                list.Pages, list.Pages / tree.Pages, tree.PageSteps, list.PageSteps);
    std::printf("  %-34s %12.1f %12.1f %9.3fx\n", "2000 thumb drags over the range", tree.Thumb, list.Thumb,
                list.Thumb / tree.Thumb);
    // The controls may need different numbers of page-downs, so each total is divided by its own.
    std::printf("  per page: tree %.3f ms, list view %.3f ms\n", tree.Pages / tree.PageSteps,
                list.Pages / list.PageSteps);
}

} // namespace

TREE_BENCH_SECTION(Scroll, RunScroll);
