// The fuse and lock edits with their hints and SPIEN/JTAGEN warnings, and the operations that
// read the bytes into them and write them into the controller. The bit editor is in uMainBits.cpp.
#include "uMain.h"

#include "DeviceInterface.h"
#include "Format.h"
#include "FuseText.h"
#include "Globals.h"
#include "MyMessageDlg.h"
#include "ProgrammerUSBCDC.h"
#include "Utils.h"

namespace {

// One fuse or lock byte as the board reaches it and the log reports it.
struct TIspByte {
    uint32_t Read, Write;
    int32_t MatchText, MismatchText;
    const char* ReadFormat;
};

constexpr TIspByte FuseLow{ISP_READ_FUSE_LOW, ISP_WRITE_FUSE_LOW, 3102, 3101, " Fusebyte Low: 0x%.2x"};
constexpr TIspByte FuseHigh{ISP_READ_FUSE_HIGH, ISP_WRITE_FUSE_HIGH, 3104, 3103, " Fusebyte High: 0x%.2x"};
constexpr TIspByte FuseExt{ISP_READ_FUSE_EXT, ISP_WRITE_FUSE_EXT, 3106, 3105, " Fusebyte Extended: 0x%.2x"};
constexpr TIspByte LockByte{ISP_READ_LOCK, ISP_WRITE_LOCK, 3108, 3107, " Lockbits: 0x%.2x"};

struct TFuseSlot {
    const TIspByte& Isp;
    TEdit& Edit;
};

std::string Lang(int32_t id) { return Utility->GetText(id); }

bool SpienAllowed() { return Utility->ReadIniAs<bool>("ProgramOptions", "Spien", false); }

// The fuse bytes the controller has, in the order low, high, extended.
std::vector<TFuseSlot> PresentFuses(TMainFrm& form, const TModul& modul)
{
    std::vector<TFuseSlot> slots;
    if (Utility->HasFuseLow(modul)) slots.push_back({FuseLow, *form.edt_FuseBitsLow});
    if (Utility->HasFuseHigh(modul)) slots.push_back({FuseHigh, *form.edt_FuseBitsHigh});
    if (Utility->HasFuseExt(modul)) slots.push_back({FuseExt, *form.edt_FuseBitsExtendet});
    return slots;
}

// A value that is not a byte is refused before anything reaches the board.
bool ValidValue(const TFuseSlot& slot)
{
    uint8_t value = 0;
    if (FuseTextToByte(slot.Edit.Text(), value)) return true;
    TMainFrm::AddLog({}, clRed, Lang(slot.Isp.MismatchText) + " (" + Lang(3109) + ": \"" + slot.Edit.Text() + "\")");
    return false;
}

// Writes the edit's value and compares the byte read back; a difference is a failure.
bool WriteIspByte(const TFuseSlot& slot, uint8_t delay)
{
    uint8_t value = 0;
    FuseTextToByte(slot.Edit.Text(), value);
    const uint8_t written = value;
    if (!IspWriteReadBack(value, slot.Isp.Write, slot.Isp.Read, delay, TMainFrm::AddLog)) return false;
    if (value == written) {
        TMainFrm::AddLog({}, clGreen, Lang(slot.Isp.MatchText) + Format(" (0x%.2x)", written));
        return true;
    }
    TMainFrm::AddLog({}, clRed, Lang(slot.Isp.MismatchText) + Format(" (write 0x%.2x, read 0x%.2x)", written, value));
    return false;
}

uint8_t FuseDelayOf(const TModul& modul) { return static_cast<uint8_t>(modul.FuseDelay & 0xFF); }

} // namespace

// --- Edits -------------------------------------------------------------------------------------------

bool TMainFrm::AcceptFuseText(TEdit& edit, std::string& accepted, const TModul::TBitNames TModul::*names)
{
    // Text that is not a hex byte (a paste, a bad default) is refused: the edit gets its last
    // text back, which runs this handler again.
    if (!IsFuseEditText(edit.Text())) {
        edit.SetText(accepted);
        return false;
    }
    accepted = edit.Text();
    const TModul* modul = SelectedModul();
    if (!modul) return true;
    const std::string bits = FuseBitText(edit.Text());
    std::string hint;
    for (int32_t i = 0; i < 8; ++i) {
        const std::string& name = ((*modul).*names)[static_cast<size_t>(i)];
        if (name == "1") continue;
        hint += name + ": " + FuseBit(bits, i);
        if (i < 7) hint += "\r\n";
    }
    edit.SetHint(hint);
    return true;
}

void TMainFrm::edt_FuseBitsLowChange(TObject*)
{
    if (AcceptFuseText(*edt_FuseBitsLow, FFuseTexts[0], &TModul::FuseLow) && SelectedModul())
        UpdateFuseWarnings(SpienJtagenFlags());
}

void TMainFrm::edt_FuseBitsHighChange(TObject*) { AcceptFuseText(*edt_FuseBitsHigh, FFuseTexts[1], &TModul::FuseHigh); }

void TMainFrm::edt_FuseBitsExtendetChange(TObject*)
{
    AcceptFuseText(*edt_FuseBitsExtendet, FFuseTexts[2], &TModul::FuseExt);
}

void TMainFrm::edt_LockBitsChange(TObject*) { AcceptFuseText(*edt_LockBits, FFuseTexts[3], &TModul::Lock); }

void TMainFrm::edt_FuseBitsLowKeyPress(TObject* sender, char& key)
{
    if (key == '\r') {
        Perform(WM_NEXTDLGCTL, 0, 0);
        return;
    }
    const bool hexDigit = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
    if (key != '\b' && !hexDigit) {
        key = 0;
        return;
    }
    auto* edit = dynamic_cast<TEdit*>(sender);
    if (hexDigit && edit && edit->Text().size() >= 2 && edit->SelLength() == 0) key = 0;
}

void TMainFrm::edt_FuseBitsLowExit(TObject* sender)
{
    const TModul* modul = SelectedModul();
    const std::array<bool, 2> flags = SpienJtagenFlags();
    uint8_t fuse = 0;
    int32_t bit = 0;
    // SPIEN stays programmed unless the options allow changing it.
    if (modul && !SpienAllowed() && modul->FindFuseBit("SPIEN", fuse, bit)) {
        TEdit& edit = *std::array{edt_FuseBitsLow, edt_FuseBitsHigh, edt_FuseBitsExtendet}[fuse];
        std::string bits = FuseBitText(edit.Text());
        SetFuseBit(bits, bit, '0');
        edit.SetText(FuseHexText(bits));
        if (flags[0] && !SpienWarningShown)
            TaskMessageDlg(Lang(75), Lang(73) + "\r\n" + Lang(74), TMsgDlgType::mtWarning, mbOK);
        SpienWarningShown = true;
    }
    if (auto* edit = dynamic_cast<TEdit*>(sender)) edit->SetText(PadFuseText(edit->Text()));
    if (modul) UpdateFuseWarnings(SpienJtagenFlags());
}

std::array<bool, 2> TMainFrm::SpienJtagenFlags() const
{
    std::array<bool, 2> flags{false, false};
    if (const TModul* modul = SelectedModul())
        Utility->CheckSpienJtagen(*modul, flags, edt_FuseBitsLow->Text(), edt_FuseBitsHigh->Text(),
                                  edt_FuseBitsExtendet->Text());
    return flags;
}

void TMainFrm::UpdateFuseWarnings(const std::array<bool, 2>& flags)
{
    std::string hint;
    if (flags[0]) hint = "No SPIEN Fuse programmed. No further programming via ISP interface possible!";
    if (flags[1]) {
        if (!hint.empty()) hint += "\r\n";
        hint += "No JTAGEN Fuse programmed. No further programming and debugging via JTAG interface possible!";
    }
    for (TImage* image : {img_HighWarning, img_Warnung2}) {
        image->SetHint(hint);
        image->SetShowHint(!hint.empty());
        image->SetVisible(!hint.empty());
    }
}

// --- Read and write ----------------------------------------------------------------------------------

void TMainFrm::btn_ReadFuseClick(TObject*)
{
    const std::array<TButton*, 3> changeButtons{btn_ChangeLow, btn_ChangeHigh, btn_ChangeExtended};
    std::array<bool, 3> wasEnabled{};
    for (size_t i = 0; i < changeButtons.size(); ++i) {
        wasEnabled[i] = changeButtons[i]->Enabled();
        changeButtons[i]->SetEnabled(false);
    }
    RunOperation({btn_FuseRead, btn_FuseDefault, grp_LockBits, grp_Controller}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        AddLog({}, clBlue, Lang(3058));
        const std::vector<TFuseSlot> fuses = PresentFuses(*this, *modul);
        std::vector<uint8_t> values(fuses.size(), 0xFF);
        bool ok = OpenSession(modul);
        for (size_t i = 0; ok && i < fuses.size(); ++i) ok = IspRead(values[i], fuses[i].Isp.Read, AddLog);
        if (ok) {
            for (size_t i = 0; i < fuses.size(); ++i) {
                AddLog({}, clLogTeal, Lang(3100) + Format(fuses[i].Isp.ReadFormat, values[i]));
                fuses[i].Edit.SetText(Format("%.2x", values[i]));
            }
            ShowFusesRead(true);
            UpdateFuseWarnings(SpienJtagenFlags());
        } else {
            AddLog({}, clRed, Lang(3077));
        }
        CloseSession(ok);
    });
    for (size_t i = 0; i < changeButtons.size(); ++i) changeButtons[i]->SetEnabled(wasEnabled[i]);
}

void TMainFrm::btn_ReadLockClick(TObject*)
{
    RunOperation({btn_LockRead, btn_LockDefault, grp_Controller, grp_FuseBits}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        AddLog({}, clBlue, Lang(3061));
        uint8_t value = 0xFF;
        bool ok = OpenSession(modul);
        if (ok) ok = IspRead(value, LockByte.Read, AddLog);
        if (ok) {
            edt_LockBits->SetText(Format("%.2x", value));
            AddLog({}, clLogTeal, Lang(3100) + Format(LockByte.ReadFormat, value));
        } else {
            AddLog({}, clRed, Lang(3077));
        }
        CloseSession(ok);
    });
}

void TMainFrm::btn_WriteFuseClick(TObject*)
{
    RunOperation({btn_WriteFuse}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul || !FuseValuesValid(*modul, true, false) || !ConfirmFuseWrite()) return;
        bool ok = OpenSession(modul);
        if (ok) ok = WriteFuseBytes(*modul);
        CloseSession(ok);
    });
}

void TMainFrm::btn_WriteLockClick(TObject*)
{
    RunOperation({btn_WriteLock}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul || !FuseValuesValid(*modul, false, true)) return;
        bool ok = OpenSession(modul);
        if (ok) ok = WriteLockByte(*modul);
        CloseSession(ok);
    });
}

bool TMainFrm::FuseValuesValid(const TModul& modul, bool fuses, bool lock)
{
    bool valid = true;
    if (fuses)
        for (const TFuseSlot& slot : PresentFuses(*this, modul)) valid = ValidValue(slot) && valid;
    if (lock) valid = ValidValue({LockByte, *edt_LockBits}) && valid;
    return valid;
}

bool TMainFrm::ConfirmFuseWrite()
{
    const std::array<bool, 2> flags = SpienJtagenFlags();
    if (!flags[0] && !flags[1]) return true;
    const int32_t title = flags[0] && flags[1] ? 5003 : flags[0] ? 5002 : 5001;
    const int32_t subtitle = flags[0] && flags[1] ? 5004 : flags[0] ? 5005 : 5006;
    return TMyMessageDlgFrm::MyMessageDlg(Lang(title), Lang(subtitle), Lang(5012) + "\r\n" + Lang(5014), Lang(5009),
                                          Lang(5011)) != mrCancel;
}

bool TMainFrm::WriteFuseBytes(const TModul& modul)
{
    bool ok = true;
    for (const TFuseSlot& slot : PresentFuses(*this, modul))
        if (ok) ok = WriteIspByte(slot, FuseDelayOf(modul));
    return ok;
}

bool TMainFrm::WriteLockByte(const TModul& modul)
{
    return WriteIspByte({LockByte, *edt_LockBits}, FuseDelayOf(modul));
}

void TMainFrm::ShowFusesRead(bool read)
{
    // Its text number is its tag, so that a change of language gives it the new language's text.
    lbl_FuseNotRead->SetTag(read ? 725 : 724);
    lbl_FuseNotRead->SetCaption(Utility->GetText(static_cast<int32_t>(lbl_FuseNotRead->Tag())));
    lbl_FuseNotRead->Font().SetColor(read ? clGreen : clRed);
}
