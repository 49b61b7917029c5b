/*
 * Checks which programming controls of the main form are enabled as a controller is chosen and
 * flash or EEPROM images are loaded. The first test sets up these inputs case by case and calls
 * UpdateOperationButtons itself. The second works with check boxes alone and expects the start
 * button to follow each tick without such a call.
 */
#include "MainWindowTestSupport.h"

TEST_F(MainWindowTest, OperationButtonsFollowTheControllerAndTheImages)
{
    struct Case {
        bool Controller, Flash, Eeprom;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
                          Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.Controller << c.Flash << c.Eeprom);
        SelectController("ATmega328P");
        // The form lives through all rounds, so both images are dropped first: the flash image of
        // {true, true, false} would otherwise still enable btn_WriteFlash in {true, false, true}.
        Form->btn_unloadFlashClick(nullptr);
        Form->btn_unloadEEPromClick(nullptr);
        if (c.Flash) Form->LoadFlashFile(HexFile("b.hex", {1}));
        if (c.Eeprom) Form->LoadEEpromFile(HexFile("b.eep", {1}));
        // Index -1 leaves the combo box without a selection, undoing the SelectController at the
        // top of the round.
        if (!c.Controller) Form->cbb_Modul->SetItemIndex(-1);
        Form->UpdateOperationButtons();
        EXPECT_EQ(Form->btn_WriteFlash->Enabled(), c.Flash);
        EXPECT_EQ(Form->chk_VerifyFlash->Enabled(), c.Flash);
        EXPECT_EQ(Form->btn_VerifyEEprom->Enabled(), c.Eeprom);
        EXPECT_EQ(Form->chk_ProgramEEProm->Enabled(), c.Eeprom);
        for (TControl* control : {static_cast<TControl*>(Form->btn_ReadFlash), static_cast<TControl*>(Form->btn_ChipErase),
                                  static_cast<TControl*>(Form->chk_EraseChip), static_cast<TControl*>(Form->btn_WriteLock)})
            EXPECT_EQ(control->Enabled(), c.Controller) << control->Name();
        EXPECT_TRUE(Form->btn_ResetTarget->Enabled());
        // Signature and erase are ticked by default: the start button follows the controller.
        EXPECT_EQ(Form->btn_StartAutoProgram->Enabled(), c.Controller);
    }
}

TEST_F(MainWindowTest, TheStartButtonNeedsATickedAndEnabledStep)
{
    SelectController("ATmega328P");
    for (TCheckBox* box : {Form->chk_CheckSignature, Form->chk_EraseChip, Form->chk_ProgramFlash, Form->chk_VerifyFlash,
                           Form->chk_ProgramEEProm, Form->chk_VerifyEEProm, Form->chk_ProgramFuseBits,
                           Form->chk_ProgramLockBits})
        box->SetChecked(false);
    EXPECT_FALSE(Form->btn_StartAutoProgram->Enabled());
    // Ticked but disabled (no flash image) does not count.
    Form->chk_ProgramFlash->SetChecked(true);
    EXPECT_FALSE(Form->btn_StartAutoProgram->Enabled());
    // Lock bits need no image, so with a controller chosen this tick alone is enough.
    Form->chk_ProgramLockBits->SetChecked(true);
    EXPECT_TRUE(Form->btn_StartAutoProgram->Enabled());
}
