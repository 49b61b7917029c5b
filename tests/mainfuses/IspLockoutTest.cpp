// Fuses that end serial programming on the chip: once one is written, every operation of the
// window that needs programming mode fails with a red line and reports no success.
#include "FuseWindowFixture.h"

namespace {

using IspLockout = FuseWindowTest;

TEST_F(IspLockout, AfterAFuseEndsSerialProgrammingEveryOperationFailsInRed)
{
    // High fuse of the ATmega328P: RSTDISBL is bit 7, DWEN bit 6.
    for (const char* high : {"59", "99"}) {
        SCOPED_TRACE(high);
        Sim->WriteByte("fusehigh", 0xD9);
        Form->LoadFlashFile(HexFile("lockout.hex", RandomBytes(256, 3)));
        Form->LoadEEpromFile(HexFile("lockout.eep", RandomBytes(16, 4)));
        Form->chk_ProgramFlash->SetChecked(true);
        Form->UpdateOperationButtons();
        SetFuses("62", high, "FF");
        ClearLog();
        Click(Form->btn_WriteFuse);
        // Within the session the fuse reads back as written: the write itself succeeds.
        EXPECT_TRUE(Logged(Plain(clGreen, Text(3104) + " (0x" + high + ")")));
        EXPECT_EQ(Sim->ReadByte("fusehigh"), std::stoul(high, nullptr, 16));

        for (TButton* button : {Form->btn_ChipErase, Form->btn_ReadFlash, Form->btn_WriteFlash, Form->btn_VerifyFlash,
                                Form->btn_ReadEEprom, Form->btn_WriteEEprom, Form->btn_VerifyEEprom,
                                Form->btn_CheckSignature, Form->btn_ReadFuse, Form->btn_ReadLock, Form->btn_WriteFuse,
                                Form->btn_WriteLock, Form->btn_StartAutoProgram}) {
            SCOPED_TRACE(button->Name());
            ClearLog();
            Dialogs.clear();
            ASSERT_TRUE(button->Enabled());
            Click(button);
            const auto lines = LogLines();
            EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const TLogLine& l) { return l.Color == clRed; }), lines.end())
                << testing::PrintToString(lines);
            EXPECT_EQ(std::find_if(lines.begin(), lines.end(), [](const TLogLine& l) { return l.Color == clGreen; }), lines.end())
                << testing::PrintToString(lines);
            EXPECT_EQ(CountEntries("30AA:00=FF"), 1u) << "programming mode was refused";
            EXPECT_EQ(CountEntries("30A9"), 0u) << "and so never left";
        }
    }
}

} // namespace
