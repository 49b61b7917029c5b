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
    // Instruction codes, handed to IspRead and IspWriteReadBack.
    uint32_t Read, Write;
    // Text numbers for the green line of a verified byte and the red line of a failed or refused
    // one.
    int32_t MatchText, MismatchText;
    // Appended to text 3100 in the log; it takes the byte as its single argument.
    const char* ReadFormat;
};

// By TIspByteKind.
constexpr std::array<TIspByte, 4> IspBytes{{
    {ISP_READ_FUSE_LOW, ISP_WRITE_FUSE_LOW, 3102, 3101, " Fusebyte Low: 0x%.2x"},
    {ISP_READ_FUSE_HIGH, ISP_WRITE_FUSE_HIGH, 3104, 3103, " Fusebyte High: 0x%.2x"},
    {ISP_READ_FUSE_EXT, ISP_WRITE_FUSE_EXT, 3106, 3105, " Fusebyte Extended: 0x%.2x"},
    {ISP_READ_LOCK, ISP_WRITE_LOCK, 3108, 3107, " Lockbits: 0x%.2x"},
}};

// The kind's value is the index, without a range check, so the table and the enum must keep the
// same order.
const TIspByte& IspOf(TIspByteKind kind) { return IspBytes[static_cast<size_t>(kind)]; }

// The same order as the table: low, high, extended, lock. A new kind needs an entry in both.
TEdit& EditOf(TMainFrm& form, TIspByteKind kind)
{
    return *std::array{form.edt_FuseBitsLow, form.edt_FuseBitsHigh, form.edt_FuseBitsExtendet,
                       form.edt_LockBits}[static_cast<size_t>(kind)];
}

std::string Lang(int32_t id) { return Utility->GetText(id); }

// Without an entry in the settings SPIEN may not be changed.
bool SpienAllowed() { return Utility->ReadIniAs<bool>("ProgramOptions", "Spien", false); }

// The fuse bytes the controller has, in the order low, high, extended.
std::vector<TIspByteKind> PresentFuses(const TModul& modul)
{
    std::vector<TIspByteKind> kinds;
    if (Utility->HasFuseLow(modul)) kinds.push_back(TIspByteKind::FuseLow);
    if (Utility->HasFuseHigh(modul)) kinds.push_back(TIspByteKind::FuseHigh);
    if (Utility->HasFuseExt(modul)) kinds.push_back(TIspByteKind::FuseExt);
    return kinds;
}

// Writes one value and compares the byte read back; a difference is a failure.
bool WriteIspByte(const TIspByte& isp, uint8_t written, uint8_t delay)
{
    // Goes in as the byte to write and holds the byte read back afterwards, so the original stays
    // in "written" for the comparison.
    uint8_t value = written;
    if (!IspWriteReadBack(value, isp.Write, isp.Read, delay, TMainFrm::AddLog)) {
        // The exchange's own line says only that something failed; this one says which byte.
        TMainFrm::AddLog({}, clRed, Lang(isp.MismatchText) + Format(" (write 0x%.2x)", written));
        return false;
    }
    // A completed exchange is not yet a success: writing 0x62 and reading 0xE2 ends in the red
    // line below, which names both values.
    if (value == written) {
        TMainFrm::AddLog({}, clGreen, Lang(isp.MatchText) + Format(" (0x%.2x)", written));
        return true;
    }
    TMainFrm::AddLog({}, clRed, Lang(isp.MismatchText) + Format(" (write 0x%.2x, read 0x%.2x)", written, value));
    return false;
}

// Only the low eight bits of the delay are passed on; 260 would become 4.
uint8_t FuseDelayOf(const TModul& modul) { return static_cast<uint8_t>(modul.FuseDelay & 0xFF); }

} // namespace

// --- Edits -------------------------------------------------------------------------------------------

bool TMainFrm::AcceptFuseText(TEdit& edit, std::string& accepted, const TModul::TBitNames TModul::*names)
{
    // Text that is not a hex byte (a paste, a bad default) is refused: the edit gets its last
    // text back, which runs this handler again.
    if (!IsFuseEditText(edit.Text())) {
        edit.SetText(accepted);
        // The nested run has already renewed the hint for the restored text, so this one only
        // reports the refusal.
        return false;
    }
    // Kept even without a controller, so that a later refused text falls back to this one.
    accepted = edit.Text();
    const TModul* modul = SelectedModul();
    if (!modul) return true;
    const std::string bits = FuseBitText(edit.Text());
    std::string hint;
    for (int32_t i = 0; i < 8; ++i) {
        const std::string& name = ((*modul).*names)[static_cast<size_t>(i)];
        if (name == "1") continue;
        // The raw bit value is shown, so "SPIEN: 0" means programmed.
        hint += name + ": " + FuseBit(bits, i);
        if (i < 7) hint += "\r\n";
    }
    edit.SetHint(hint);
    return true;
}

void TMainFrm::edt_FuseBitsLowChange(TObject*)
{
    // AcceptFuseText also returns true without a controller; the second test then leaves the
    // warnings as they are.
    if (AcceptFuseText(*edt_FuseBitsLow, FFuseTexts[0], &TModul::FuseLow) && SelectedModul())
        UpdateFuseWarnings(SpienJtagenFlags());
}

// Only the text and the hint are handled here. The warnings follow when the exit handler, the bit
// editor, the defaults or a read refresh them.
void TMainFrm::edt_FuseBitsHighChange(TObject*) { AcceptFuseText(*edt_FuseBitsHigh, FFuseTexts[1], &TModul::FuseHigh); }

void TMainFrm::edt_FuseBitsExtendetChange(TObject*)
{
    AcceptFuseText(*edt_FuseBitsExtendet, FFuseTexts[2], &TModul::FuseExt);
}

void TMainFrm::edt_LockBitsChange(TObject*) { AcceptFuseText(*edt_LockBits, FFuseTexts[3], &TModul::Lock); }

void TMainFrm::edt_FuseBitsLowKeyPress(TObject* sender, char& key)
{
    if (key == '\r') {
        // Enter moves the focus to the next control, as Tab does.
        Perform(WM_NEXTDLGCTL, 0, 0);
        return;
    }
    const bool hexDigit = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
    if (key != '\b' && !hexDigit) {
        // A zero key drops the character; backspace and hex digits get through.
        key = 0;
        return;
    }
    auto* edit = dynamic_cast<TEdit*>(sender);
    // A third digit is dropped unless it replaces a selection: "D9" takes no "5", but with the "9"
    // selected it becomes "D5".
    if (hexDigit && edit && edit->Text().size() >= 2 && edit->SelLength() == 0) key = 0;
}

void TMainFrm::edt_FuseBitsLowExit(TObject* sender)
{
    const TModul* modul = SelectedModul();
    // Taken before SPIEN is put back below, so the flags describe the text as the user left it.
    const std::array<bool, 2> flags = SpienJtagenFlags();
    uint8_t fuse = 0;
    int32_t bit = 0;
    // SPIEN stays programmed unless the options allow changing it.
    if (modul && !SpienAllowed() && modul->FindFuseBit("SPIEN", fuse, bit)) {
        // FindFuseBit gives the byte as an index: 0 low, 1 high, 2 extended. It need not be the
        // edit being left.
        TEdit& edit = *std::array{edt_FuseBitsLow, edt_FuseBitsHigh, edt_FuseBitsExtendet}[fuse];
        std::string bits = FuseBitText(edit.Text());
        // A programmed bit is 0: with SPIEN at bit 5, FF becomes DF.
        SetFuseBit(bits, bit, '0');
        edit.SetText(FuseHexText(bits));
        if (flags[0] && !SpienWarningShown)
            TaskMessageDlg(Lang(75), Lang(73) + "\r\n" + Lang(74), TMsgDlgType::mtWarning, mbOK);
        SpienWarningShown = true;
    }
    // The text is read again here, because the edit being left may be the one just corrected.
    if (auto* edit = dynamic_cast<TEdit*>(sender)) edit->SetText(PadFuseText(edit->Text()));
    // The flags are computed anew; those from the start could still report the SPIEN bit that was
    // put back.
    if (modul) UpdateFuseWarnings(SpienJtagenFlags());
}

// Element 0 is set when SPIEN is not programmed, element 1 when JTAGEN is not. They are judged
// from the edits' texts, not from the controller's contents, and without a controller both stay
// false.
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
    // Both images carry the same hint and disappear together when there is nothing to warn of.
    for (TImage* image : {img_HighWarning, img_Warnung2}) {
        image->SetHint(hint);
        image->SetShowHint(!hint.empty());
        image->SetVisible(!hint.empty());
    }
}

// --- Read and write ----------------------------------------------------------------------------------

void TMainFrm::btn_ReadFuseClick(TObject*)
{
    // The controller page's groups, the bit-editor buttons among them, are disabled with every
    // operation and get their states back after it.
    RunOperation({btn_FuseRead, btn_FuseDefault, grp_LockBits, grp_Controller}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        AddLog({}, clBlue, Lang(3058));
        const std::vector<TIspByteKind> fuses = PresentFuses(*modul);
        // One value per present fuse, at the same index as its kind.
        std::vector<uint8_t> values(fuses.size(), 0xFF);
        bool ok = OpenSession(modul);
        // The first failed read ends the loop.
        for (size_t i = 0; ok && i < fuses.size(); ++i) ok = IspRead(values[i], IspOf(fuses[i]).Read, AddLog);
        if (ok) {
            // The edits are filled only after every byte was read, so a failed read leaves them
            // all as they were instead of mixing old and new values.
            for (size_t i = 0; i < fuses.size(); ++i) {
                AddLog({}, clLogTeal, Lang(3100) + Format(IspOf(fuses[i]).ReadFormat, values[i]));
                EditOf(*this, fuses[i]).SetText(Format("%.2x", values[i]));
            }
            ShowFusesRead(true);
            // Setting the high or extended edit does not refresh the warnings, so it is done once
            // all the texts are in.
            UpdateFuseWarnings(SpienJtagenFlags());
        } else {
            AddLog({}, clRed, Lang(3077));
        }
        // Called on failure too, even when the session did not open, with the outcome passed on.
        CloseSession(ok);
    });
}

void TMainFrm::btn_ReadLockClick(TObject*)
{
    RunOperation({btn_LockRead, btn_LockDefault, grp_Controller, grp_FuseBits}, [this] {
        const TModul* modul = SelectedModul();
        if (!modul) return;
        AddLog({}, clBlue, Lang(3061));
        uint8_t value = 0xFF;
        bool ok = OpenSession(modul);
        if (ok) ok = IspRead(value, IspOf(TIspByteKind::Lock).Read, AddLog);
        if (ok) {
            // The lock byte has no part in the SPIEN and JTAGEN flags, so no warnings are
            // refreshed.
            edt_LockBits->SetText(Format("%.2x", value));
            AddLog({}, clLogTeal, Lang(3100) + Format(IspOf(TIspByteKind::Lock).ReadFormat, value));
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
        TIspWrite write;
        // The order matters: the values are taken first, then the user is asked about exactly
        // these values, and only then is the session opened. A refused value or a cancel leaves
        // the board untouched.
        if (!modul || !TakeIspWrite(*modul, true, false, write) || !ConfirmFuseWrite(write.SpienJtagen)) return;
        bool ok = OpenSession(modul);
        if (ok) ok = WriteIspBytes(*modul, write);
        CloseSession(ok);
    });
}

void TMainFrm::btn_WriteLockClick(TObject*)
{
    RunOperation({btn_WriteLock}, [this] {
        const TModul* modul = SelectedModul();
        TIspWrite write;
        // Nothing to confirm here: the flags are taken only along with fuse bytes.
        if (!modul || !TakeIspWrite(*modul, false, true, write)) return;
        bool ok = OpenSession(modul);
        if (ok) ok = WriteIspBytes(*modul, write);
        CloseSession(ok);
    });
}

bool TMainFrm::TakeIspWrite(const TModul& modul, bool fuses, bool lock, TIspWrite& write)
{
    // Fuse bytes come first and the lock byte last, which is also the order in which WriteIspBytes
    // writes them.
    std::vector<TIspByteKind> kinds = fuses ? PresentFuses(modul) : std::vector<TIspByteKind>{};
    if (lock) kinds.push_back(TIspByteKind::Lock);
    bool valid = true;
    for (TIspByteKind kind : kinds) {
        const std::string text = EditOf(*this, kind).Text();
        uint8_t value = 0;
        if (FuseTextToByte(text, value)) {
            // Valid bytes are added even when another one is refused, so the caller must not use
            // the list after a false result.
            write.Bytes.emplace_back(kind, value);
            continue;
        }
        // A value that is not a byte is refused before anything reaches the board.
        AddLog({}, clRed, Lang(IspOf(kind).MismatchText) + " (" + Lang(3109) + ": \"" + text + "\")");
        // The loop goes on, so that each refused byte gets its own line in the log.
        valid = false;
    }
    // Taken together with the bytes, so the later question concerns the values that will be
    // written.
    if (fuses) write.SpienJtagen = SpienJtagenFlags();
    return valid;
}

bool TMainFrm::ConfirmFuseWrite(const std::array<bool, 2>& spienJtagen)
{
    const auto [spien, jtagen] = spienJtagen;
    if (!spien && !jtagen) return true;
    // SPIEN alone gives title 5002 and subtitle 5005, JTAGEN alone 5001 and 5006, both together
    // 5003 and 5004.
    const int32_t title = spien && jtagen ? 5003 : spien ? 5002 : 5001;
    const int32_t subtitle = spien && jtagen ? 5004 : spien ? 5005 : 5006;
    // Any answer other than cancel counts as consent.
    return TMyMessageDlgFrm::MyMessageDlg(Lang(title), Lang(subtitle), Lang(5012) + "\r\n" + Lang(5014), Lang(5009),
                                          Lang(5011)) != mrCancel;
}

bool TMainFrm::WriteIspBytes(const TModul& modul, const TIspWrite& write)
{
    bool ok = true;
    // After the first failure the remaining bytes are skipped, while those already written stay
    // written. An empty list counts as success.
    for (const auto& [kind, value] : write.Bytes)
        if (ok) ok = WriteIspByte(IspOf(kind), value, FuseDelayOf(modul));
    return ok;
}

void TMainFrm::ShowFusesRead(bool read)
{
    // Its text number is its tag, so that a change of language gives it the new language's text.
    lbl_FuseNotRead->SetTag(read ? 725 : 724);
    // The caption is fetched through the tag just set, so the two cannot differ: 725 in green
    // after a read, 724 in red otherwise.
    lbl_FuseNotRead->SetCaption(Utility->GetText(static_cast<int32_t>(lbl_FuseNotRead->Tag())));
    lbl_FuseNotRead->Font().SetColor(read ? clGreen : clRed);
}
