// The bit editor: the controller's bit names, ticked for programmed bits, written back by OK.
#include "FuseWindowFixture.h"

namespace {

// The tests drive the real window: set an edit's text, press a change button, inspect chk_Bit and
// the panel, then close the editor. The index into chk_Bit is the bit number, and both readers
// below depend on that.
class BitEditor : public FuseWindowTest {
protected:
    // Collected in index order, so the first expected caption belongs to bit 0, the reverse of the
    // order in Bits().
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (TCheckBox* box : Form->chk_Bit) captions.push_back(box->Caption());
        return captions;
    }
    // Ticked boxes as "0"/"1" characters from bit 7 to bit 0, as the byte's bits read.
    std::string Bits() const
    {
        std::string bits;
        // The counter is signed so that it can drop below zero and end the loop; an unsigned one
        // would wrap round and index past the boxes.
        for (int32_t i = 7; i >= 0; --i) bits += Form->chk_Bit[static_cast<size_t>(i)]->Checked() ? '0' : '1';
        return bits;
    }
    void Ok() { Click(Form->btn_OK); }
};

// The fixture's PrepareSettings writes this answer to the "Spien" setting.
class BitEditorSpienAllowed : public BitEditor {
protected:
    bool SpienOption() const override { return true; }
};

TEST_F(BitEditor, ShowsTheNamedBitsTickedWhenProgrammed)
{
    Form->edt_FuseBitsLow->SetText("62");
    Click(Form->btn_ChangeLow);
    EXPECT_TRUE(Form->pnl_Bits->Visible());
    EXPECT_EQ(Form->pnl_Bits->Hint(), "LOW");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"0 CKSEL0", "1 CKSEL1", "2 CKSEL2", "3 CKSEL3", "4 SUT0", "5 SUT1",
                                                    "6 CKOUT", "7 CKDIV8"}));
    EXPECT_EQ(Bits(), "01100010") << "bits 7, 4, 3, 2 and 0 ticked";
    EXPECT_TRUE(Form->chk_Bit[0]->Focused());
    // A control's Left counts from its parent, so the offsets of panel, group and button are added
    // up to place the editor two pixels right of the button.
    EXPECT_EQ(Form->pnl_Bits->Left(), Form->pnl_Controller->Left() + Form->grp_FuseBits->Left() +
                                          Form->btn_ChangeLow->Left() + Form->btn_ChangeLow->Width() + 2);

    // OK without a change must give the same byte back, which shows that reading the bits and
    // writing them are inverse.
    Ok();
    EXPECT_FALSE(Form->pnl_Bits->Visible());
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");

    // The internal oscillator undivided: CKDIV8 unprogrammed.
    Click(Form->btn_ChangeLow);
    // Clearing the tick sets the bit to 1: 0x62 + 0x80 = 0xE2.
    Form->chk_Bit[7]->SetChecked(false);
    Ok();
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "E2");
    // "CKDIV8: 1" has nine characters and bit 7 comes last in the hint. A hint shorter than that
    // would make substr throw.
    EXPECT_EQ(Form->edt_FuseBitsLow->Hint().substr(Form->edt_FuseBitsLow->Hint().size() - 9), "CKDIV8: 1");
}

TEST_F(BitEditor, OkWritesTheTickedBitsOfTheByteItWasOpenedFor)
{
    const struct {
        // Pointers to members let a row name its button and edit before they are looked up in the
        // window of the running test.
        TButton* TMainFrm::*Button;
        TEdit* TMainFrm::*Edit;
        bool Tick;
        const char* Before;
        const char* After;
    } cases[] = {
        {&TMainFrm::btn_ChangeLow, &TMainFrm::edt_FuseBitsLow, true, "FF", "00"},
        {&TMainFrm::btn_ChangeExtended, &TMainFrm::edt_FuseBitsExtendet, false, "FD", "FF"},
        {&TMainFrm::btn_ChangeLock, &TMainFrm::edt_LockBits, true, "FF", "C0"},
        {&TMainFrm::btn_ChangeLock, &TMainFrm::edt_LockBits, false, "C0", "FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before);
        (Form->*c.Edit)->SetText(c.Before);
        Click(Form->*c.Button);
        // Disabled boxes are left alone, as the user would have to. The lock byte has names for
        // bits 0 to 5 only, so ticking all enabled boxes turns FF into C0: bits 6 and 7 stay 1.
        for (TCheckBox* box : Form->chk_Bit)
            if (box->Enabled()) box->SetChecked(c.Tick);
        Ok();
        EXPECT_EQ((Form->*c.Edit)->Text(), c.After);
    }
}

TEST_F(BitEditor, AByteWithoutNamedBitsShowsDisabledBoxesAndKeepsItsValue)
{
    Choose("ATmega8");
    Form->edt_FuseBitsExtendet->SetText("FF");
    Form->btn_ChangeExtendedClick(Form->btn_ChangeExtended);   // its button is disabled
    EXPECT_EQ(Captions(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    for (TCheckBox* box : Form->chk_Bit) EXPECT_FALSE(box->Enabled());
    EXPECT_TRUE(Form->btn_OK->Focused()) << "no box can take the focus";
    Ok();
    EXPECT_EQ(Form->edt_FuseBitsExtendet->Text(), "FF");
}

TEST_F(BitEditor, SpienStaysProgrammedAndLocked)
{
    // FF has bit 5 set, so SPIEN is unprogrammed in the text, yet the editor opens with the box
    // ticked. OK then writes 0xFF - 0x20 = 0xDF although no box was touched.
    Form->edt_FuseBitsHigh->SetText("FF");
    Click(Form->btn_ChangeHigh);
    EXPECT_EQ(Form->chk_Bit[5]->Caption(), "5 SPIEN");
    EXPECT_TRUE(Form->chk_Bit[5]->Checked());
    EXPECT_FALSE(Form->chk_Bit[5]->Enabled());
    Ok();
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "DF");
    EXPECT_FALSE(Form->img_HighWarning->Visible());
}

// With the option on, the same FF is shown unticked and comes back unchanged, so the warning image
// must appear.
TEST_F(BitEditorSpienAllowed, SpienShowsAsItIsAndCanBeChanged)
{
    Form->edt_FuseBitsHigh->SetText("FF");
    Click(Form->btn_ChangeHigh);
    EXPECT_TRUE(Form->chk_Bit[5]->Enabled());
    EXPECT_FALSE(Form->chk_Bit[5]->Checked());
    Ok();
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "FF");
    EXPECT_TRUE(Form->img_HighWarning->Visible()) << "OK re-evaluates the warnings";
    EXPECT_EQ(Form->img_HighWarning->Hint(),
              "No SPIEN Fuse programmed. No further programming via ISP interface possible!");
}

TEST_F(BitEditor, AbortOrTheFocusLeavingHidesItWithoutWriting)
{
    Form->edt_FuseBitsLow->SetText("62");
    Click(Form->btn_ChangeLow);
    // A change is pending in both halves of the test; had either way of closing written it, the
    // edit would read E2.
    Form->chk_Bit[7]->SetChecked(false);
    Click(Form->btn_Abort);
    EXPECT_FALSE(Form->pnl_Bits->Visible());
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");

    Click(Form->btn_ChangeLow);
    Form->chk_Bit[7]->SetChecked(false);
    Form->edt_LockBits->SetFocus();
    // Handles the messages the focus change has left in the queue before the panel is checked.
    Application->ProcessMessages();
    EXPECT_FALSE(Form->pnl_Bits->Visible());
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");
}

TEST_F(BitEditor, TheDefaultButtonsPutTheControllersValuesBack)
{
    // Each value differs from its default. F9 is D9 with bit 5 set, so the warning image has to be
    // gone once D9 is back. The lock byte must stay 00 until its own button is pressed.
    SetFuses("00", "F9", "00");
    Form->edt_LockBits->SetText("00");
    Click(Form->btn_FuseDefault);
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");
    EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D9");
    EXPECT_EQ(Form->edt_FuseBitsExtendet->Text(), "FF");
    EXPECT_EQ(Form->edt_LockBits->Text(), "00");
    EXPECT_FALSE(Form->img_Warnung2->Visible());
    Click(Form->btn_LockDefault);
    EXPECT_EQ(Form->edt_LockBits->Text(), "FF");
}

} // namespace
