// The operation frame of the main window, the rule that enables the operation buttons, and the
// manual operations of the programming page.
#include "uMain.h"

#include "DeviceInterface.h"
#include "Dialogs.h"
#include "Format.h"
#include "Globals.h"
#include "Modul.h"
#include "ProgrammerUSBCDC.h"
#include "Streams.h"
#include "u_DebugLog.h"

#include <utility>
#include <vector>

namespace {

// The next pattern of the hidden LED button: 1, 2, 4 ... 32, then 1 again.
uint8_t LedMask = 1;

// Disables controls and gives each its earlier state back when it goes.
class TDisabledControls {
public:
    TDisabledControls() = default;
    TDisabledControls(const TDisabledControls&) = delete;
    TDisabledControls& operator=(const TDisabledControls&) = delete;
    ~TDisabledControls()
    {
        // Backwards, so that a control given twice gets the state it had before the first time.
        for (auto saved = FSaved.rbegin(); saved != FSaved.rend(); ++saved) saved->first->SetEnabled(saved->second);
    }
    void Add(TControl* control)
    {
        FSaved.emplace_back(control, control->Enabled());
        control->SetEnabled(false);
    }
    // The container and the controls in it that the user works with, so that they look disabled.
    void AddWithContents(TWinControl* container)
    {
        Add(container);
        for (int32_t i = 0; i < container->ControlCount(); ++i)
            if (auto* control = dynamic_cast<TWinControl*>(container->Controls(i))) {
                if (control->TabStop()) Add(control);
                AddWithContents(control);
            }
    }

private:
    std::vector<std::pair<TControl*, bool>> FSaved;
};

// Runs a closing step of an operation that went wrong; its own failure changes nothing more.
void TryStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception&) {
        // The step has done what it could.
    }
}

} // namespace

// --- Busy state and frame ----------------------------------------------------------------------------

std::array<TGroupBox*, 6> TMainFrm::OperationGroups() const
{
    return {GroupBox_Auto, GroupBox_ProgFlash, GroupBox_ProgEeprom, GroupBox_ProgFuse, GroupBox_ProgLock,
            GroupBox_ProgCommon};
}

void TMainFrm::DisableOperationGroups()
{
    for (TGroupBox* group : OperationGroups()) group->SetEnabled(false);
}

void TMainFrm::EnableOperationGroups()
{
    for (TGroupBox* group : OperationGroups()) group->SetEnabled(true);
}

void TMainFrm::RunOperation(std::initializer_list<TControl*> controls, const std::function<void()>& body)
{
    if (FBusy) return;
    {
        TDisabledControls disabled;
        for (TGroupBox* group : OperationGroups()) disabled.AddWithContents(group);
        for (TControl* control : controls) disabled.Add(control);
        // The controller, its fuse and lock bytes, the SPI speed and the images are what the
        // operation works on; the navigation, the log, the menus and the port stay usable.
        for (TWinControl* area : {static_cast<TWinControl*>(grp_Controller), static_cast<TWinControl*>(grp_FuseBits),
                                  static_cast<TWinControl*>(grp_LockBits), static_cast<TWinControl*>(grp_SPI),
                                  static_cast<TWinControl*>(pnl_Bits)})
            disabled.AddWithContents(area);
        for (TControl* button : {btn_OpenFlashFile, btn_unloadFlash, btn_OpenEEprom, btn_unloadEEProm})
            disabled.Add(button);
        // Closing the window or the board-settings dialog would use the board link under the operation.
        ac_Close->SetEnabled(false);
        Action_BoardSettings->SetEnabled(false);
        RunAlone(body);
        ac_Close->SetEnabled(true);
        Action_BoardSettings->SetEnabled(true);
    }
    UpdateOperationButtons();
    // What was changed on disk meanwhile is looked at now, with its question.
    if (std::exchange(FReloadPending, false)) AppActivate(this);
}

void TMainFrm::RunAlone(const std::function<void()>& body)
{
    if (FBusy) return;
    FBusy = true;
    RunGuarded(body);
    FBusy = false;
}

void TMainFrm::RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        // The error's own text is in the class library's language, not the user's: the log says
        // that the operation failed, the debug log what failed.
        AddLog({}, clRed, Utility->GetText(3077));
        TFormDebug::AddDebugLog({}, clRed, e.what());
        if (FSessionEntered) TryStep([] { LeaveProgrammingMode(AddLog); });
        TryStep([] { SetTargetPower(false, AddLog); });
        TryStep([] { ProgUSB->Disconnect(); });
        FSessionEntered = false;
    }
}

bool TMainFrm::OpenSession(const TModul* modul)
{
    FSessionEntered = false;
    bool ok = ProgUSB->Connect();
    if (ok) ok = ReadDeviceInfo(AddLog);
    if (ok) ok = CheckDeviceInfo(AddLog);
    if (!modul) return ok;
    if (ok) ok = FSessionEntered = EnterProgrammingMode(*modul, AddLog);
    if (ok) ok = CheckSignature(*modul, AddLog);
    return ok;
}

void TMainFrm::CloseSession(bool ok, bool switchOffOnFailure)
{
    // A target the board may still hold in reset does not run what was written: the operation
    // has failed, and the supply goes off as after any failure.
    if (FSessionEntered && !LeaveProgrammingMode(AddLog)) ok = false;
    FSessionEntered = false;
    if (ok)
        ApplyPowerSetting(AddLog);
    else if (switchOffOnFailure)
        SetTargetPower(false, AddLog);
    ProgUSB->Disconnect();
}

// --- Enabling rule -----------------------------------------------------------------------------------

void TMainFrm::UpdateOperationButtons()
{
    // During an operation the buttons are disabled; its end runs the rule.
    if (FBusy) return;
    const bool sel = SelectedModul() != nullptr;
    const bool fl = sel && Usable(FlashHex);
    const bool ee = sel && Usable(EEpromHex);
    for (TControl* control : {static_cast<TControl*>(btn_WriteFlash), static_cast<TControl*>(btn_VerifyFlash),
                              static_cast<TControl*>(chk_ProgramFlash), static_cast<TControl*>(chk_VerifyFlash)})
        control->SetEnabled(fl);
    for (TControl* control : {static_cast<TControl*>(btn_WriteEEprom), static_cast<TControl*>(btn_VerifyEEprom),
                              static_cast<TControl*>(chk_ProgramEEProm), static_cast<TControl*>(chk_VerifyEEProm)})
        control->SetEnabled(ee);
    for (TControl* control :
         {static_cast<TControl*>(btn_ReadFlash), static_cast<TControl*>(btn_ReadEEprom),
          static_cast<TControl*>(btn_WriteFuse), static_cast<TControl*>(btn_ReadFuse),
          static_cast<TControl*>(btn_WriteLock), static_cast<TControl*>(btn_ReadLock),
          static_cast<TControl*>(btn_ChipErase), static_cast<TControl*>(btn_CheckSignature),
          static_cast<TControl*>(chk_CheckSignature), static_cast<TControl*>(chk_ProgramFuseBits),
          static_cast<TControl*>(chk_ProgramLockBits), static_cast<TControl*>(chk_EraseChip)})
        control->SetEnabled(sel);
    bool anyStep = false;
    for (TCheckBox* box : {chk_CheckSignature, chk_EraseChip, chk_ProgramFlash, chk_VerifyFlash, chk_ProgramEEProm,
                           chk_VerifyEEProm, chk_ProgramFuseBits, chk_ProgramLockBits})
        anyStep = anyStep || (box->Checked() && box->Enabled());
    btn_StartAutoProgram->SetEnabled(anyStep);
}

void TMainFrm::chk_CheckSignatureClick(TObject*) { UpdateOperationButtons(); }

// --- Manual operations ---------------------------------------------------------------------------------

void TMainFrm::RunSession(TButton* button, const THexContainer* image, const std::function<bool(const TModul&)>& steps)
{
    RunOperation({button}, [this, image, &steps] {
        const TModul* modul = SelectedModul();
        if (!modul || (image && !Usable(*image))) return;
        bool ok = OpenSession(modul);
        if (ok) ok = steps(*modul);
        CloseSession(ok);
    });
}

void TMainFrm::btn_ChipEraseClick(TObject*)
{
    RunSession(btn_ChipErase, nullptr, [this](const TModul& modul) { return ChipErase(modul, pb_steps, AddLog); });
}

void TMainFrm::btn_ReadFlashClick(TObject*) { ReadMemory(true, btn_ReadFlash); }

void TMainFrm::btn_ReadEEpromClick(TObject*) { ReadMemory(false, btn_ReadEEprom); }

void TMainFrm::ReadMemory(bool flash, TButton* button)
{
    RunOperation({button}, [this, flash] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        TMemoryStream stream;
        bool ok = OpenSession(modul);
        if (ok)
            ok = flash ? ReadFlash(*modul, stream, *pb_steps, true, AddLog)
                       : ReadEeprom(*modul, stream, *pb_steps, true, AddLog);
        CloseSession(ok);
        if (!ok) {
            MessageDlg(Utility->GetText(flash ? 34 : 35), TMsgDlgType::mtError, mbOK);
            return;
        }
        SaveReadMemory(flash, stream);
    });
}

void TMainFrm::SaveReadMemory(bool flash, TMemoryStream& stream)
{
    dlgSave->Title = Utility->GetText(flash ? 32 : 33);
    dlgSave->DefaultExt = flash ? "hex" : "eep";
    dlgSave->Filter = Utility->GetText(flash ? 14 : 15);
    dlgSave->InitialDir = Utility->ReadIniAs("ProgramOptions", flash ? "LastFlashDir" : "LastEEpromDir", "C:\\");
    if (!dlgSave->Execute()) return;
    const std::string fileName = dlgSave->FileName;
    if (FileExists(fileName) &&
        MessageDlg(ExtractFileName(fileName) + Utility->GetText(78), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return;
    if (!THexContainer::SaveToIntelHex(stream, fileName))
        MessageDlg(Utility->GetText(36), TMsgDlgType::mtError, mbOK);
}

void TMainFrm::btn_WriteFlashClick(TObject*)
{
    RunSession(btn_WriteFlash, &FlashHex, [this](const TModul& modul) {
        bool ok = !chk_EraseDeviceBefor->Checked() || ChipErase(modul, pb_steps, AddLog);
        ok = ok && WriteFlash(modul, FlashHex, *pb_steps, AddLog);
        return ok && (!chk_ManualVerifyFlash->Checked() || VerifyFlash(modul, FlashHex, *pb_steps, AddLog));
    });
}

void TMainFrm::btn_WriteEEpromClick(TObject*)
{
    RunSession(btn_WriteEEprom, &EEpromHex, [this](const TModul& modul) {
        const bool ok = WriteEeprom(modul, EEpromHex, *pb_steps, AddLog);
        return ok && (!chk_ManualVerifyEeprom->Checked() || VerifyEeprom(modul, EEpromHex, *pb_steps, AddLog));
    });
}

void TMainFrm::btn_VerifyFlashClick(TObject*)
{
    RunSession(btn_VerifyFlash, &FlashHex,
               [this](const TModul& modul) { return VerifyFlash(modul, FlashHex, *pb_steps, AddLog); });
}

void TMainFrm::btn_VerifyEEpromClick(TObject*)
{
    RunSession(btn_VerifyEEprom, &EEpromHex,
               [this](const TModul& modul) { return VerifyEeprom(modul, EEpromHex, *pb_steps, AddLog); });
}

void TMainFrm::btn_CheckSignatureClick(TObject*)
{
    RunOperation({btn_CheckSignature}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        bool ok = OpenSession(nullptr);
        // The signature is read from a target that runs on the board's supply. A switching on
        // that was asked for is undone after a failure also when its answer went wrong: the
        // board may have carried it out all the same.
        const bool powered = ok;
        if (ok) ok = SwitchTargetPower(true, AddLog);
        if (ok) ok = FSessionEntered = EnterProgrammingMode(*modul, AddLog);
        if (ok) ok = CheckSignature(*modul, AddLog);
        CloseSession(ok, powered);
    });
}

void TMainFrm::btn_ResetTargetClick(TObject*)
{
    RunOperation({btn_ResetTarget}, [this] {
        if (OpenSession(nullptr)) ResetTarget(AddLog);
        ProgUSB->Disconnect();
    });
}

// The hidden test buttons disable nothing: they only talk to the board itself.
void TMainFrm::Button1Click(TObject*)
{
    RunAlone([this] {
        if (OpenSession(nullptr)) {
            SetLeds(LedMask, AddLog);
            LedMask = static_cast<uint8_t>(LedMask << 1);
            if (LedMask >= 64) LedMask = 1;
        }
        ProgUSB->Disconnect();
    });
}

void TMainFrm::Button2Click(TObject*)
{
    RunAlone([this] {
        uint16_t raw = 0;
        if (OpenSession(nullptr) && ReadCurrent(raw, AddLog))
            AddLog({}, clBlack, Format("Current: %fA    %d (0x%.4x)", raw * 5.12 / 3090, raw, raw));
        ProgUSB->Disconnect();
    });
}
