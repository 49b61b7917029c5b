// The controller list: the definitions of "Microcontroller.rem" offered sorted by name, and what
// choosing one changes in the window.
#include "uMain.h"

#include "Dialogs.h"
#include "Globals.h"
#include "Format.h"
#include "ModulFile.h"

namespace {

constexpr const char* DefinitionFile = "Microcontroller.rem";

} // namespace

void TMainFrm::LoadMicrocontrollers()
{
    cbb_Modul->Items().Clear();
    const std::string path = Utility->GetExeDir() + DefinitionFile;
    if (!FileExists(path)) return;
    TModulFile file = ReadModulFile(path);
    if (!file.VersionOk && file.Error.empty()) {
        TaskMessageDlg("Fehler!", "Die Datei hat nicht die erforderliche Version!", TMsgDlgType::mtError, mbOK);
        return;
    }
    for (std::unique_ptr<TModul>& modul : file.Moduls) {
        cbb_Modul->Items().AddObject(modul->Name, modul.get());
        FModuls.push_back(std::move(modul));
    }
    // A damaged file keeps the controllers before the damage; it is reported once.
    std::string problems = file.Error;
    for (const std::string& refused : file.Refused) problems += (problems.empty() ? "" : "\r\n") + refused;
    if (!problems.empty())
        TaskMessageDlg(Utility->GetText(17), Format(Utility->GetText(3413), DefinitionFile) + "\r\n" + problems,
                       TMsgDlgType::mtError, mbOK);
}

TModul* TMainFrm::SelectedModul() const
{
    const int32_t index = cbb_Modul->ItemIndex();
    return index < 0 ? nullptr : static_cast<TModul*>(cbb_Modul->Items().Objects(index));
}

void TMainFrm::cbb_ModulChange(TObject*)
{
    const TModul* modul = SelectedModul();
    if (!modul) return;
    edt_FuseBitsLow->SetText(modul->DefaultFuseLow);
    edt_FuseBitsHigh->SetText(modul->DefaultFuseHigh);
    edt_FuseBitsExtendet->SetText(modul->DefaultFuseExt);
    edt_LockBits->SetText(modul->DefaultLock);
    grp_FuseBits->SetEnabled(true);
    // The lock byte is edited with the controller too, not only after a fuse read.
    grp_LockBits->SetEnabled(true);
    const bool low = Utility->HasFuseLow(*modul), high = Utility->HasFuseHigh(*modul);
    const bool ext = Utility->HasFuseExt(*modul), lock = Utility->HasLockBits(*modul);
    edt_FuseBitsLow->SetEnabled(low);
    btn_ChangeLow->SetEnabled(low);
    edt_FuseBitsHigh->SetEnabled(high);
    btn_ChangeHigh->SetEnabled(high);
    edt_FuseBitsExtendet->SetEnabled(ext);
    btn_ChangeExtended->SetEnabled(ext);
    edt_LockBits->SetEnabled(lock);
    btn_ChangeLock->SetEnabled(lock);
    grp_SPI->SetEnabled(true);
    Label_mc_signature->SetCaption("0x" + modul->Signatur);
    Label_MC_FlashMemory->SetCaption(std::to_string(modul->FlashSize) + " Byte");
    Label_MC_EepromMemory->SetCaption(std::to_string(modul->EEPromSize) + " Byte");
    // The images are cut into the pages of the new controller.
    if (FlashHex.Loaded) LoadFlashFile(FlashHex.FileName);
    if (EEpromHex.Loaded) LoadEEpromFile(EEpromHex.FileName);
    std::array<bool, 2> flags{};
    Utility->CheckSpienJtagen(*modul, flags, edt_FuseBitsLow->Text(), edt_FuseBitsHigh->Text(),
                              edt_FuseBitsExtendet->Text());
    UpdateFuseWarnings(flags);
    ShowFusesRead(false);
    UpdateOperationButtons();
}
