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
    RunOperation({btn_StartAutoProgram}, [this, modul] {
        // The image steps also look at the images themselves: an unusable image is never written.
        const bool flash = Usable(FlashHex), eeprom = Usable(EEpromHex);
        const bool fuses = Chosen(*chk_ProgramFuseBits), lock = Chosen(*chk_ProgramLockBits);
        if (!FuseValuesValid(*modul, fuses, lock)) return;
        if (fuses && !ConfirmFuseWrite()) return;
        bool ok = OpenSession(nullptr);
        if (ok) ok = FSessionEntered = EnterProgrammingMode(*modul, AddLog);
        if (ok && chk_CheckSignature->Checked()) ok = CheckSignature(*modul, AddLog);
        if (ok && Chosen(*chk_EraseChip)) ok = ChipErase(*modul, pb_steps, AddLog);
        if (ok && flash && Chosen(*chk_ProgramFlash)) ok = WriteFlash(*modul, FlashHex, *pb_steps, AddLog);
        if (ok && flash && Chosen(*chk_VerifyFlash)) ok = VerifyFlash(*modul, FlashHex, *pb_steps, AddLog);
        if (ok && eeprom && Chosen(*chk_ProgramEEProm)) ok = WriteEeprom(*modul, EEpromHex, *pb_steps, AddLog);
        if (ok && eeprom && Chosen(*chk_VerifyEEProm)) ok = VerifyEeprom(*modul, EEpromHex, *pb_steps, AddLog);
        if (ok && fuses) ok = WriteFuseBytes(*modul);
        if (ok && lock) ok = WriteLockByte(*modul);
        // A run that never entered programming mode switches the supply off here and in CloseSession.
        if (!FSessionEntered) SetTargetPower(false, AddLog);
        CloseSession(ok);
    });
}
