// The flash and EEPROM images of the main window (open, load, unload, reload when changed on disk)
// and the two hex views that show them.
#include "uMain.h"

#include "Dialogs.h"
#include "Format.h"
#include "Globals.h"
#include "RTLConsts.h"

namespace {

constexpr TColumnIndex AddressColumn = 0;
constexpr TColumnIndex SpacerColumn = 17;
constexpr TColumnIndex CharOffset = 17;   // character column of a byte = its hex column + 17

const char* DirKey(bool flash) { return flash ? "LastFlashDir" : "LastEEpromDir"; }
const char* FileKey(bool flash) { return flash ? "LastFlashFile" : "LastEEpromFile"; }

// The row a node shows, or nullptr past the image's rows.
const THexLine* RowOf(const THexContainer& hex, PVirtualNode node)
{
    const auto index = static_cast<int32_t>(node->Index);
    return index < hex.Count() ? &hex[index] : nullptr;
}

// The character shown for a byte: printable ones from "!" to "{", a dot for the others.
std::wstring ByteChar(const std::string& byteText)
{
    const int32_t code = Utility->HexToInt(byteText);
    return std::wstring(1, code >= 33 && code <= 123 ? static_cast<wchar_t>(code) : L'.');
}

} // namespace

// --- Sizes ------------------------------------------------------------------------------------------

int32_t TMainFrm::GetFlashSize() const
{
    const TModul* modul = SelectedModul();
    return modul ? modul->FlashSize : 0;
}

int32_t TMainFrm::GetEEpromSize() const
{
    const TModul* modul = SelectedModul();
    return modul ? modul->EEPromSize : 0;
}

// --- Open, load, unload ---------------------------------------------------------------------------------

void TMainFrm::btn_OpenFlashFileClick(TObject*) { OpenImage(true); }

void TMainFrm::btn_OpenEEpromClick(TObject*) { OpenImage(false); }

void TMainFrm::OpenImage(bool flash)
{
    // Without a controller an image has no size (only when the definitions are missing).
    if (!SelectedModul()) {
        MessageDlg(Utility->GetText(68), TMsgDlgType::mtError, mbOK);
        return;
    }
    TOpenDialog* dialog = flash ? dlgOpen_Flash : dlgOpen_EEprom;
    dialog->InitialDir = Utility->ReadIniAs("ProgramOptions", DirKey(flash), "C:\\");
    if (!dialog->Execute()) return;
    (flash ? edt_FlashFile : edt_EEProm)->SetText(dialog->FileName);
    LoadImage(flash, dialog->FileName);
    (flash ? vst_Flash : vst_EEprom)->Invalidate();
}

void TMainFrm::LoadFlashFile(const std::string& fileName) { LoadImage(true, fileName); }

void TMainFrm::LoadEEpromFile(const std::string& fileName) { LoadImage(false, fileName); }

void TMainFrm::LoadImage(bool flash, const std::string& fileName)
{
    const TModul* modul = SelectedModul();
    if (!modul) throw EListError(Format(SListIndexError, -1));
    THexContainer& hex = flash ? FlashHex : EEpromHex;
    TPageList& pages = flash ? FlashPages : EEpromPages;
    TVirtualStringTree* view = flash ? vst_Flash : vst_EEprom;
    const int32_t size = flash ? modul->FlashSize : modul->EEPromSize;
    const int32_t pageSize = flash ? modul->FlashPageSize : modul->EEPromPageSize;
    // Whether the file loads or not, the image, its view and the remembered name are of it.
    auto finish = [&] {
        view->SetRootNodeCount(static_cast<uint32_t>(hex.Count()));
        Utility->WriteIni({{"ProgramOptions", DirKey(flash), ExtractFilePath(fileName)},
                           {"ProgramOptions", FileKey(flash), fileName}});
        Screen->SetCursor(crDefault);
        UpdateOperationButtons();
    };
    Screen->SetCursor(crHourGlass);
    try {
        hex.LoadFromFile(fileName);
        hex.FileName = fileName;
        hex.Invalid = false;
        pages.Init(size / pageSize, pageSize);
        pages.PageSize = pageSize;
        pages.PageCount = size / pageSize;
        hex.SetSize(size - 1);
        view->SetRootNodeCount(static_cast<uint32_t>(hex.Count()));
        try {
            pages.LoadFromHex(hex, 0);
        } catch (const EListError&) {
            TaskMessageDlg(Utility->GetText(17), Utility->GetText(flash ? 19 : 18), TMsgDlgType::mtError, mbOK);
            hex.Invalid = true;
        }
    } catch (const std::exception&) {
        // An unreadable or malformed file: nothing may be programmed from this image; the error
        // is shown once and whoever loaded goes on. No rows of another file are shown under its
        // name, and the image stays loaded, so that a change of the file on disk loads it on a
        // later activation.
        if (fileName != hex.FileName) {
            hex.Clear();
            hex.SetSize(size - 1);
            hex.FileName = fileName;
        }
        hex.Loaded = true;
        hex.Invalid = true;
        finish();
        Application->HandleException(this);
        return;
    }
    finish();
}

void TMainFrm::btn_unloadFlashClick(TObject*) { UnloadImage(true); }

void TMainFrm::btn_unloadEEPromClick(TObject*) { UnloadImage(false); }

void TMainFrm::UnloadImage(bool flash)
{
    THexContainer& hex = flash ? FlashHex : EEpromHex;
    hex.Clear();
    hex.Loaded = false;
    (flash ? edt_FlashFile : edt_EEProm)->SetText("");
    (flash ? vst_Flash : vst_EEprom)->SetRootNodeCount(0);
    Utility->WriteIni("ProgramOptions", FileKey(flash), std::string("nil"));
    UpdateOperationButtons();
}

// --- Remembered files and files changed on disk ---------------------------------------------------

void TMainFrm::LoadLastFiles()
{
    // Without a controller an image has no size: the remembered files wait for the next start.
    if (!SelectedModul()) return;
    bool eepromMissing = false, flashMissing = false;
    auto reload = [this](bool flash, bool& missing) {
        const std::string file = Utility->ReadIniAs("ProgramOptions", FileKey(flash), "nil");
        if (file == "nil") return;
        if (FileExists(file)) {
            (flash ? edt_FlashFile : edt_EEProm)->SetText(file);
            LoadImage(flash, file);
        } else {
            missing = true;
            Utility->WriteIni("ProgramOptions", FileKey(flash), std::string("nil"));
        }
    };
    reload(false, eepromMissing);
    reload(true, flashMissing);
    if (!eepromMissing && !flashMissing) return;
    const int32_t text = eepromMissing && flashMissing ? 7002 : (flashMissing ? 7000 : 7001);
    TaskMessageDlg(Utility->GetText(17), Utility->GetText(text), TMsgDlgType::mtError, mbOK);
}

bool TMainFrm::CheckFlashFileChanged(bool ask) { return CheckFileChanged(true, ask); }

bool TMainFrm::CheckEEpromFileChanged(bool ask) { return CheckFileChanged(false, ask); }

bool TMainFrm::CheckFileChanged(bool flash, bool ask)
{
    THexContainer& hex = flash ? FlashHex : EEpromHex;
    TVirtualStringTree* view = flash ? vst_Flash : vst_EEprom;
    if (!hex.Loaded) return false;
    if (FileExists(hex.FileName)) {
        const int32_t age = FileAge(hex.FileName);
        if (age != -1 && FileDateToDateTime(age) > hex.FileDate) {
            const bool asking = ask && Utility->ReadIniAs("Messages", "ShowReloadMessage", true);
            if (!asking || TaskMessageDlg("", Utility->GetText(flash ? 71 : 72), TMsgDlgType::mtConfirmation,
                                          mbYes | mbNo) == mrYes) {
                LoadImage(flash, hex.FileName);
                view->Invalidate();
            }
        }
        return true;
    }
    // The file is gone: an empty image until it is back (its time stamp is then later than 0);
    // nothing may be programmed from it meanwhile.
    hex.Clear();
    hex.FileDate = 0;
    hex.SetSize((flash ? GetFlashSize() : GetEEpromSize()) - 1);
    hex.Invalid = true;
    view->SetRootNodeCount(static_cast<uint32_t>(hex.Count()));
    view->Invalidate();
    UpdateOperationButtons();
    return false;
}

void TMainFrm::AppActivate(TObject*)
{
    // Not under a running operation: it would change the image it writes, or ask in the middle.
    if (FBusy) {
        FReloadPending = true;
        return;
    }
    CheckFlashFileChanged(true);
    CheckEEpromFileChanged(true);
}

// --- Hex views ----------------------------------------------------------------------------------------

void TMainFrm::vst_EEpromGetText(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column, TVSTTextType,
                                 std::wstring& cellText)
{
    const THexLine* row = RowOf(sender == vst_EEprom ? EEpromHex : FlashHex, node);
    auto byteText = [row](TColumnIndex index) { return row ? row->GetByteText(index) : std::string("FF"); };
    if (column == AddressColumn)
        cellText = AnsiToWide(Format("%.6x", static_cast<int64_t>(node->Index) * 16));
    else if (column >= 1 && column <= 16)
        cellText = AnsiToWide(byteText(column));
    else if (column == SpacerColumn)
        cellText.clear();
    else if (column >= 18 && column <= 33)
        cellText = ByteChar(byteText(column - CharOffset));
}

void TMainFrm::vst_EEpromBeforeCellPaint(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                         TColumnIndex column, TVTCellPaintMode, RECT cellRect, RECT&)
{
    const bool eeprom = sender == vst_EEprom;
    const THexLine* row = RowOf(eeprom ? EEpromHex : FlashHex, node);
    TColor color = clWindow;
    if (!row || !row->HasData)
        color = clSilver;
    else if (static_cast<int64_t>(row->Address()) > (eeprom ? EEpromPaintSize : FlashPaintSize) - 1)
        color = clRed;
    const TFocusPair& pair = eeprom ? EEpromFocus : FlashFocus;
    // Only a selected row can be the first selected one: the walk to it is made for that row alone.
    if (sender->Selected(node) && sender->GetFirstSelectedNode() == node && (column == pair.Hex || column == pair.Char))
        color = clHighlight;
    if (column == AddressColumn || column == SpacerColumn) color = clWindow;
    // The row is erased in the view's colour before its cells: most cells need no fill of their own.
    if (color == sender->Color()) return;
    targetCanvas.Brush().SetColor(color);
    targetCanvas.FillRect(cellRect);
}

void TMainFrm::vst_EEpromBeforePaint(TBaseVirtualTree* sender, TCanvas&)
{
    // Asked once a paint: the controller list answers through its window, which cost more than
    // painting the cell.
    if (sender == vst_EEprom)
        EEpromPaintSize = GetEEpromSize();
    else
        FlashPaintSize = GetFlashSize();
}

void TMainFrm::vst_EEpromFocusChanged(TBaseVirtualTree* sender, PVirtualNode, TColumnIndex column)
{
    TFocusPair& pair = sender == vst_EEprom ? EEpromFocus : FlashFocus;
    if (column >= 1 && column <= 16)
        pair = {column, column + CharOffset};
    else if (column >= 18 && column <= 33)
        pair = {column - CharOffset, column};
    else
        pair = {NoColumn, NoColumn};
    sender->Invalidate();
}

void TMainFrm::vst_EEpromFocusChanging(TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex,
                                       TColumnIndex newColumn, bool& allowed)
{
    allowed = newColumn != AddressColumn && newColumn != SpacerColumn;
}
