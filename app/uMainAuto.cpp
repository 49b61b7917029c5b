// The automatic programming sequence: the ticked steps over one board connection, in a fixed
// order, ending at the first failure.
#include "uMain.h"

#include "DeviceInterface.h"
#include "Globals.h"

namespace {

// A step runs when its box is ticked and enabled.
bool Chosen(const TCheckBox& box) { return box.Checked() && box.Enabled(); }

} // namespace

void TMainFrm::btn_StartAutoProgramClick(TObject*)
{
    const TModul* modul = SelectedModul();
    if (!modul) return;
    // The steps are chosen at the click, before the busy state disables their boxes. The image
    // steps also look at the images themselves: an unusable image is never written.
    const bool flash = Usable(FlashHex), eeprom = Usable(EEpromHex);
    const bool signature = chk_CheckSignature->Checked(), erase = Chosen(*chk_EraseChip);
    const bool writeFlash = flash && Chosen(*chk_ProgramFlash), verifyFlash = flash && Chosen(*chk_VerifyFlash);
    const bool writeEeprom = eeprom && Chosen(*chk_ProgramEEProm), verifyEeprom = eeprom && Chosen(*chk_VerifyEEProm);
    const bool fuses = Chosen(*chk_ProgramFuseBits), lock = Chosen(*chk_ProgramLockBits);
    RunOperation({btn_StartAutoProgram}, [&] {
        // The fuse and lock values are taken and confirmed now; these are what is written.
        TIspWrite fuseWrite, lockWrite;
        bool valid = !fuses || TakeIspWrite(*modul, true, false, fuseWrite);
        valid = (!lock || TakeIspWrite(*modul, false, true, lockWrite)) && valid;
        if (!valid) return;
        if (fuses && !ConfirmFuseWrite(fuseWrite.SpienJtagen)) return;
        bool ok = OpenSession(nullptr);
        if (ok) ok = FSessionEntered = EnterProgrammingMode(*modul, AddLog);
        if (ok && signature) ok = CheckSignature(*modul, AddLog);
        if (ok && erase) ok = ChipErase(*modul, pb_steps, AddLog);
        if (ok && writeFlash) ok = WriteFlash(*modul, FlashHex, *pb_steps, AddLog);
        if (ok && verifyFlash) ok = VerifyFlash(*modul, FlashHex, *pb_steps, AddLog);
        if (ok && writeEeprom) ok = WriteEeprom(*modul, EEpromHex, *pb_steps, AddLog);
        if (ok && verifyEeprom) ok = VerifyEeprom(*modul, EEpromHex, *pb_steps, AddLog);
        if (ok && fuses) ok = WriteIspBytes(*modul, fuseWrite);
        if (ok && lock) ok = WriteIspBytes(*modul, lockWrite);
        // A run that never entered programming mode switches the supply off here and in CloseSession.
        if (!FSessionEntered) SetTargetPower(false, AddLog);
        CloseSession(ok);
    });
}
