// The bit editor of the fuse and lock bytes: eight check boxes beside the byte's edit, captioned
// with the controller's bit names; a ticked box is a programmed bit (value 0).
#include "uMain.h"

#include "FuseText.h"
#include "Globals.h"
#include "SysUtils.h"

// Carries a byte from its hex edit into eight check boxes and back. A Change button opens the
// panel here, and the tag left in its hint tells OK which edit gets the result. Abort or leaving
// the panel hides it and the edit keeps its text. The Default buttons bypass the panel and fill
// the edits directly.
void TMainFrm::OpenBitEditor(TButton& button, TGroupBox& group, TEdit& edit, const TModul::TBitNames& names,
                             const std::string& tag, bool spienRule)
{
    pnl_Bits->SetTop(Panel1->Top() + pnl_Controller->Top() + group.Top() + button.Top());
    pnl_Bits->SetLeft(pnl_Controller->Left() + group.Left() + button.Left() + button.Width() + 2);
    const std::string bits = FuseBitText(edit.Text());
    for (int32_t i = 0; i < 8; ++i) {
        TCheckBox& box = *chk_Bit[static_cast<size_t>(i)];
        const std::string& name = names[static_cast<size_t>(i)];
        // A bit named "1" is one the controller lacks. Its box is disabled but still loaded, so OK
        // hands its value back unchanged.
        const bool present = name != "1";
        box.SetCaption(present ? std::to_string(i) + " " + name : std::to_string(i));
        box.SetEnabled(present);
        box.SetChecked(FuseBit(bits, i) == '0');
    }
    // SPIEN shows programmed and locked unless the options allow changing it; then as it is.
    if (spienRule && !Utility->ReadIniAs<bool>("ProgramOptions", "Spien", false))
        for (int32_t i = 0; i < 8; ++i) {
            TCheckBox& box = *chk_Bit[static_cast<size_t>(i)];
            // The caption set above is compared, so bit 5 matches as "5 SPIEN".
            if (UpperCase(box.Caption()) != std::to_string(i) + " SPIEN") continue;
            box.SetEnabled(false);
            box.SetChecked(true);
        }
    pnl_Bits->SetHint(tag);
    // Shown before the focus is chosen, because CanFocus is false on a hidden panel.
    pnl_Bits->Show();
    pnl_Bits->BringToFront();
    // Without bit 0 its box cannot take the focus; OK takes it then.
    TWinControl* first = chk_Bit[0]->CanFocus() ? static_cast<TWinControl*>(chk_Bit[0]) : btn_OK;
    if (first->CanFocus()) first->SetFocus();
}

void TMainFrm::btn_ChangeLowClick(TObject*)
{
    if (const TModul* modul = SelectedModul())
        OpenBitEditor(*btn_ChangeLow, *grp_FuseBits, *edt_FuseBitsLow, modul->FuseLow, "LOW", true);
}

void TMainFrm::btn_ChangeHighClick(TObject*)
{
    if (const TModul* modul = SelectedModul())
        OpenBitEditor(*btn_ChangeHigh, *grp_FuseBits, *edt_FuseBitsHigh, modul->FuseHigh, "HIGH", true);
}

void TMainFrm::btn_ChangeExtendedClick(TObject*)
{
    if (const TModul* modul = SelectedModul())
        OpenBitEditor(*btn_ChangeExtended, *grp_FuseBits, *edt_FuseBitsExtendet, modul->FuseExt, "EXT", true);
}

void TMainFrm::btn_ChangeLockClick(TObject*)
{
    // The SPIEN rule is off, as it concerns fuse bytes only.
    if (const TModul* modul = SelectedModul())
        OpenBitEditor(*btn_ChangeLock, *grp_LockBits, *edt_LockBits, modul->Lock, "LOCK", false);
}

void TMainFrm::btn_OKClick(TObject*)
{
    std::string bits;
    // Bit 7 goes first, so the text reads as a binary number: only bit 5 ticked gives 11011111,
    // hex DF.
    for (int32_t i = 7; i >= 0; --i) bits += chk_Bit[static_cast<size_t>(i)]->Checked() ? '0' : '1';
    const std::string& tag = pnl_Bits->Hint();
    TEdit* edit = tag == "LOW" ? edt_FuseBitsLow
                  : tag == "HIGH" ? edt_FuseBitsHigh
                  : tag == "EXT"  ? edt_FuseBitsExtendet
                  : tag == "LOCK" ? edt_LockBits
                                  : nullptr;
    if (edit) edit->SetText(FuseHexText(bits));
    pnl_Bits->Hide();
    // Needed because the change handlers of the high and extended edits do not refresh the
    // warnings.
    UpdateFuseWarnings(SpienJtagenFlags());
}

void TMainFrm::btn_AbortClick(TObject*) { pnl_Bits->Hide(); }

void TMainFrm::pnl_BitsExit(TObject*) { pnl_Bits->Hide(); }

void TMainFrm::btn_FuseDefaultClick(TObject*)
{
    const TModul* modul = SelectedModul();
    if (!modul) return;
    edt_FuseBitsLow->SetText(modul->DefaultFuseLow);
    edt_FuseBitsHigh->SetText(modul->DefaultFuseHigh);
    edt_FuseBitsExtendet->SetText(modul->DefaultFuseExt);
    UpdateFuseWarnings(SpienJtagenFlags());
}

void TMainFrm::btn_LockDefaultClick(TObject*)
{
    // No warnings to refresh: the flags come from the three fuse edits.
    if (const TModul* modul = SelectedModul()) edt_LockBits->SetText(modul->DefaultLock);
}
