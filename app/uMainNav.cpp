// The navigation list at the left edge: five rows drawn by the window, each bringing its page to
// the front; the page shown last is remembered.
#include "uMain.h"

#include "Globals.h"

#include <algorithm>
#include <vector>

namespace {

// Image -1 stands for no picture. The array position is the node index, so a row added or moved
// here has to match the tree's nodes and the np constants.
struct TNavRow {
    int32_t Text;
    int32_t Image;
};

// Text and state image of each row, by node index.
constexpr TNavRow NavRows[] = {{204, -1}, {200, 3}, {201, 1}, {202, 0}, {203, 2}};

// DT_VCENTER takes effect only together with DT_SINGLELINE; DT_NOPREFIX keeps an ampersand in a
// translated text from becoming an underline.
constexpr UINT RowTextFlags = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;

// Guards every lookup in NavRows: a null node or an index of 5 or more gets an empty text and no
// image.
bool IsNavRow(PVirtualNode node) { return node && node->Index < std::size(NavRows); }

// A picture of Ressourcen\ beside the executable; empty when it cannot be read.
void LoadRowPicture(TBitmap& bitmap, const std::string& name)
{
    try {
        bitmap.LoadFromFile(Utility->GetExeDir() + "Ressourcen\\" + name);
        bitmap.SetTransparent(true);
    } catch (const std::exception&) {
        // Drops whatever was loaded before the failure, so that the paint handler finds an empty
        // picture and fills the cell plainly.
        bitmap.SetSize(0, 0);
    }
}

} // namespace

void TMainFrm::LoadNavigationPictures()
{
    LoadRowPicture(FSelectedBitmap, "Selected.bmp");
    LoadRowPicture(FHoverBitmap, "Hover.bmp");
}

void TMainFrm::vst_AuswahlGetText(TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType,
                                  std::wstring& cellText)
{
    // The text is fetched anew at each request; nothing is cached here that a change of language
    // would have to refresh.
    cellText = IsNavRow(node) ? AnsiToWide(Utility->GetText(NavRows[node->Index].Text)) : std::wstring();
}

void TMainFrm::vst_AuswahlGetImageIndex(TBaseVirtualTree*, PVirtualNode node, TVTImageKind, TColumnIndex, bool&,
                                        int32_t& imageIndex)
{
    // Row 0 leaves imageIndex as the tree passed it in.
    if (IsNavRow(node) && node->Index > 0) imageIndex = NavRows[node->Index].Image;
}

void TMainFrm::vst_AuswahlGetHint(TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVTTooltipLineBreakStyle&,
                                  std::wstring& hintText)
{
    std::string hint;
    if (node && node->Index == npProgram) {
        // This line excludes the next two, which each need a loaded image. With both images loaded
        // and invalid the hint is texts 39 and 40 on two lines.
        if (!FlashHex.Loaded && !EEpromHex.Loaded) hint += Utility->GetText(38) + "\r\n";
        if (FlashHex.Loaded && FlashHex.Invalid) hint += Utility->GetText(39) + "\r\n";
        if (EEpromHex.Loaded && EEpromHex.Invalid) hint += Utility->GetText(40) + "\r\n";
        // Every text was added with a line break; the last one, two characters, is cut off.
        if (!hint.empty()) hint.resize(hint.size() - 2);
    } else if (node && (node->Index == npFlash || node->Index == npEEprom) && !SelectedModul()) {
        hint = Utility->GetText(68);
    }
    hintText = AnsiToWide(hint);
}

void TMainFrm::vst_AuswahlBeforeCellPaint(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                          TColumnIndex, TVTCellPaintMode, RECT cellRect, RECT&)
{
    TBitmap* picture = nullptr;
    // Selection wins over hovering, and row 0 never gets the hover picture.
    if (sender->Selected(node))
        picture = &FSelectedBitmap;
    else if (node == HotNode && node->Index > 0)
        picture = &FHoverBitmap;
    if (picture && !picture->Empty())
        targetCanvas.StretchDraw(cellRect, *picture);
    else
        targetCanvas.FillRect(cellRect);
}

void TMainFrm::vst_AuswahlPaintText(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node, TColumnIndex,
                                    TVSTTextType)
{
    targetCanvas.Font().SetColor(sender->Selected(node) ? clWhite : clBlack);
}

void TMainFrm::vst_AuswahlDrawText(TBaseVirtualTree*, TCanvas& targetCanvas, PVirtualNode node, TColumnIndex,
                                   const std::wstring& text, const RECT& cellRect, bool& defaultDraw)
{
    TFont& font = targetCanvas.Font();
    // Overrides the colour set in vst_AuswahlPaintText, so a selected row under the mouse is blue,
    // not white.
    if (node == HotNode && node->Index > 0) font.SetColor(clBlue);
    if (node->Index == npTitle) font.SetStyle(font.Style().Include(fsUnderline));
    const HDC dc = targetCanvas.Handle();
    // GDI calls on the raw handle bypass the canvas, so font, colour and background mode are set
    // on it by hand; the old font goes back in afterwards.
    const HGDIOBJ oldFont = SelectObject(dc, font.Handle());
    SetTextColor(dc, ColorToRGB(font.Color()));
    SetBkMode(dc, TRANSPARENT);
    RECT r = cellRect;
    DrawTextW(dc, text.c_str(), -1, &r, RowTextFlags | (node->Index == npTitle ? DT_CENTER : 0));
    SelectObject(dc, oldFont);
    // Without this the tree would draw the text a second time over this one.
    defaultDraw = false;
}

void TMainFrm::vst_AuswahlHotChange(TBaseVirtualTree*, PVirtualNode, PVirtualNode newNode) { HotNode = newNode; }

void TMainFrm::vst_AuswahlMeasureItem(TBaseVirtualTree*, TCanvas*, PVirtualNode node, int32_t& nodeHeight)
{
    if (node->Index == npTitle) nodeHeight = 20;
}

void TMainFrm::vst_AuswahlFocusChanging(TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex,
                                        bool& allowed)
{
    // Pages can be changed even while an operation runs.
    allowed = true;
}

void TMainFrm::vst_AuswahlFocusChanged(TBaseVirtualTree*, PVirtualNode node, TColumnIndex)
{
    if (!node) return;
    const auto page = static_cast<int32_t>(node->Index);
    // RestoreLastPage also calls this handler directly, so showing and storing the page stay
    // together here.
    ShowPage(page);
    Utility->WriteIni("ProgramOptions", "LastShowedPage", page);
}

void TMainFrm::vst_AuswahlExit(TObject*) { Screen->SetCursor(crDefault); }

void TMainFrm::ShowPage(int32_t page)
{
    std::vector<TPanel*> panels;
    switch (page) {
    case npController: panels = {pnl_Controller, pnl_RichEdit}; break;
    case npFlash: panels = {pnl_Flash}; break;
    case npEEprom: panels = {pnl_EEprom}; break;
    case npProgram:
        // Refreshes the buttons for the current controller and images before the page appears.
        UpdateOperationButtons();
        panels = {pnl_StartProgramm, pnl_RichEdit};
        break;
    // An index without a page leaves the visible panels as they are.
    default: return;
    }
    for (TPanel* panel : panels) {
        panel->SetVisible(true);
        panel->BringToFront();
    }
    // The pages behind are hidden, not only covered: Tab must not take the focus to them.
    for (TPanel* panel : {pnl_Start, pnl_Controller, pnl_StartProgramm, pnl_Flash, pnl_EEprom, pnl_RichEdit})
        if (std::find(panels.begin(), panels.end(), panel) == panels.end()) panel->SetVisible(false);
}

void TMainFrm::RestoreLastPage()
{
    const int32_t page = Utility->ReadIniAs<int32_t>("ProgramOptions", "LastShowedPage", 1);
    PVirtualNode found = nullptr;
    for (PVirtualNode node = vst_Auswahl->GetFirstNode(); node && !found; node = vst_Auswahl->GetNextNode(node))
        if (static_cast<int32_t>(node->Index) == page) found = node;
    // A stored index that no row has, such as 9, falls back to the second row, whose index then
    // replaces it in the settings.
    if (!found) found = vst_Auswahl->GetNextNode(vst_Auswahl->GetFirstNode());
    // The page follows a change of the focus; the tree may have focused that row by itself.
    if (vst_Auswahl->FocusedNode() == found)
        vst_AuswahlFocusChanged(vst_Auswahl, found, 0);
    else
        vst_Auswahl->SetFocusedNode(found);
    // Focus and selection are separate in the tree, and the row's picture and white text depend on
    // the selection.
    vst_Auswahl->SetSelected(vst_Auswahl->FocusedNode(), true);
}
