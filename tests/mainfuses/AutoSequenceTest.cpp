// The automatic programming sequence through the main window and the simulator.
#include "ClosingFaults.h"
#include "FuseWindowFixture.h"

namespace {

// Starts each test with both images loaded, every step ticked and the controller's default fuses
// in the edits, so a test states only what it changes. The steps to run are chosen through the
// check boxes, and the result is read from the simulator's trace and memories and from the
// window's log.
class AutoSequence : public FuseWindowTest {
protected:
    void SetUp() override
    {
        // Must come first: the lines below use the form and its selected controller.
        FuseWindowTest::SetUp();
        const TModul& modul = *Form->SelectedModul();
        EepromBytes = RandomBytes(static_cast<size_t>(modul.EEPromSize), 7);
        Form->LoadFlashFile(FlashFile());
        Form->LoadEEpromFile(HexFile("auto.eep", EepromBytes));
        // Refreshes the boxes after both images are loaded, since whether a step's box is enabled
        // depends on its image.
        Form->UpdateOperationButtons();
        ASSERT_TRUE(Dialogs.empty()) << Dialogs[0].Message;
        TickAll(true);
        SetFuses(modul.DefaultFuseLow, modul.DefaultFuseHigh, modul.DefaultFuseExt);
        Form->edt_LockBits->SetText("FF");
        // Last, so that nothing logged while loading counts in a test.
        ClearLog();
    }

    // A real firmware: the Arduino bootloader of the ATmega328P.
    virtual std::string FlashFile() { return FirmwareFile("atmega/ATmegaBOOT_168_atmega328.hex"); }

    void TickAll(bool ticked)
    {
        for (TCheckBox* box : Boxes()) box->SetChecked(ticked);
    }
    std::vector<TCheckBox*> Boxes() const
    {
        return {Form->chk_CheckSignature, Form->chk_EraseChip,    Form->chk_ProgramFlash,
                Form->chk_VerifyFlash,    Form->chk_ProgramEEProm, Form->chk_VerifyEEProm,
                Form->chk_ProgramFuseBits, Form->chk_ProgramLockBits};
    }
    void Run() { Click(Form->btn_StartAutoProgram); }

    // One connection, one identification, one entry into programming mode and one leave.
    void ExpectOneSession()
    {
        // The counts are for a single run, so the loops below call ClearLog before each one. They
        // hold for a failed run too, as long as programming mode was entered.
        EXPECT_EQ(Count("3001"), 1u);
        EXPECT_EQ(Count("30AA"), 1u);
        EXPECT_EQ(Count("30A9"), 1u);
        EXPECT_FALSE(ProgUSB->Connected());
        EXPECT_TRUE(Form->btn_StartAutoProgram->Enabled());
        EXPECT_TRUE(Form->GroupBox_Auto->Enabled());
    }

    // Kept from SetUp so that a test can compare the simulator's EEPROM with what was loaded.
    std::vector<uint8_t> EepromBytes;
};

// A small controller keeps the many runs short.
class AutoSequenceSmall : public AutoSequence {
protected:
    std::string ControllerName() const override { return "ATtiny13"; }
    // SetUp calls this through the virtual function, so the smaller image is in place before the
    // test body starts.
    std::string FlashFile() override { return HexFile("auto.hex", RandomBytes(1024, 3)); }
};

TEST_F(AutoSequence, ProgramsFlashEepromFusesAndLockBitsFromRealFiles)
{
    SetFuses("FF", "DE", "FD");
    Form->edt_LockBits->SetText("FC");
    Run();
    EXPECT_TRUE(Warnings.empty());
    ExpectOneSession();
    EXPECT_EQ(Sim->Read("flash"), ImageBytes(Form->FlashHex, Form->SelectedModul()->FlashSize));
    EXPECT_EQ(Sim->Read("eeprom"), EepromBytes);
    EXPECT_EQ(Sim->ReadByte("fuselow"), 0xFF);
    EXPECT_EQ(Sim->ReadByte("fusehigh"), 0xDE);
    EXPECT_EQ(Sim->ReadByte("fuseext"), 0xFD);
    EXPECT_EQ(Sim->ReadByte("lock"), 0xFC);
    EXPECT_EQ(CountEntries("30B0:0809"), 0u);
    EXPECT_TRUE(Logged(Plain(clGreen, Text(3108) + " (0xFC)")));

    // The steps in their fixed order.
    const std::vector<std::string> words = Words();
    // A word that was never sent gets the index words.size(). The order check alone would accept
    // that at the end of the list, but together with the last index being below the size it proves
    // that all nine were sent.
    std::vector<size_t> firsts;
    for (const char* word : {"30AA", "30A0", "30AB", "30A2", "30A4", "30A3", "30A5", "30A6", "30A9"})
        firsts.push_back(static_cast<size_t>(std::find(words.begin(), words.end(), word) - words.begin()));
    EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
    EXPECT_LT(firsts.back(), words.size());
}

TEST_F(AutoSequenceSmall, AFailureStopsTheLaterStepsAndRunsTheClosingSteps)
{
    // The steps in order with the command word each one sends; the fuse and lock steps share one.
    const struct {
        const char* Step;
        TSimFault Fault;
        // The command word to hit and, where given, which occurrence of it: {0x30A6, 2} spoils the
        // second 30A6, the high fuse, after the low one went through.
        TFaultWhere Where;
        std::vector<const char*> Absent;   // words of the later steps
        // The number of 30A6 commands expected, the failing one included; it tells the fuse steps
        // from the lock step, which the word alone can't.
        size_t IspWrites;
    } cases[] = {
        {"signature", TSimFault::Status, {0x30A0}, {"30AB", "30A2", "30A4", "30A3", "30A5", "30A6"}, 0},
        {"erase", TSimFault::Status, {0x30AB}, {"30A2", "30A4", "30A3", "30A5", "30A6"}, 0},
        {"flash write", TSimFault::Status, {0x30A2}, {"30A4", "30A3", "30A5", "30A6"}, 0},
        {"flash verify", TSimFault::CorruptRead, {0x30A4, 1}, {"30A3", "30A5", "30A6"}, 0},
        {"EEPROM write", TSimFault::Status, {0x30A3}, {"30A5", "30A6"}, 0},
        {"EEPROM verify", TSimFault::CorruptRead, {0x30A5, 1}, {"30A6"}, 0},
        {"high fuse", TSimFault::Status, {0x30A6, 2}, {}, 2},
        {"lock", TSimFault::Status, {0x30A6, 3}, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        ClearLog();
        // Only the status faults carry a value, 0xFF; the corrupted reads pass 0.
        ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Fault == TSimFault::Status ? 0xFF : 0, c.Where));
        Run();
        for (const char* word : c.Absent) EXPECT_EQ(Count(word), 0u) << word;
        EXPECT_EQ(Count("30A6"), c.IspWrites);
        ExpectOneSession();
        // A failure switches the supply off once, where the successful run above leaves it alone.
        EXPECT_EQ(CountEntries("30B0:0809"), 1u) << "the supply switched off";
        EXPECT_EQ(CountEntries("30B0:ABCD"), 0u);
        // Nothing left pending shows that the fault really fired.
        EXPECT_EQ(Sim->PendingFaults(), "");
    }
}

TEST_F(AutoSequenceSmall, AClosingStepThatFailsEndsTheRunInRed)
{
    TickAll(false);
    // Three steps are enough here, because the faults strike after them, and they match the three
    // green texts expected below.
    for (TCheckBox* box : {Form->chk_CheckSignature, Form->chk_ProgramFlash, Form->chk_VerifyFlash}) box->SetChecked(true);
    Form->UpdateOperationButtons();
    const std::vector<std::string> greens{Text(3040) + ": " + Form->SelectedModul()->Signatur, Text(3076), Text(3072)};
    for (const TClosingFault& c : ClosingFaults()) {
        SCOPED_TRACE(c.Name);
        ClearLog();
        Form->RadioGroup_Power->SetItemIndex(c.Power);
        ASSERT_TRUE(c.Inject(*Sim, 0));
        Run();
        ExpectClosingFailure(Log(), greens, c, Sim->Trace());
        ExpectOneSession();
        EXPECT_EQ(Sim->PendingFaults(), "");
    }
}

TEST_F(AutoSequence, WithoutARunnableStepItStillOpensAndClosesTheSession)
{
    TickAll(false);
    EXPECT_FALSE(Form->btn_StartAutoProgram->Enabled());
    // The handler is called directly because the button is disabled and this run is meant to start
    // all the same.
    Form->btn_StartAutoProgramClick(Form->btn_StartAutoProgram);
    EXPECT_EQ(Words(), (std::vector<std::string>{"3001", "30AA", "30A9"}));
    EXPECT_FALSE(ProgUSB->Connected());
}

TEST_F(AutoSequenceSmall, StepsWhoseBoxOrImageIsNotUsableAreSkipped)
{
    // A ticked but disabled box: the flash image does not fit.
    Form->FlashHex.Invalid = true;
    // Carries the invalid image over to the boxes: they become disabled but keep their ticks.
    Form->UpdateOperationButtons();
    EXPECT_FALSE(Form->chk_ProgramFlash->Enabled());
    // The signature box needs only its tick.
    Form->chk_CheckSignature->SetEnabled(false);
    Run();
    EXPECT_EQ(Count("30A0"), 1u);
    EXPECT_EQ(Count("30A2"), 0u);
    EXPECT_EQ(Count("30A4"), 0u);
    EXPECT_GT(Count("30A3"), 0u) << "the run goes on";
    EXPECT_EQ(Count("30A6"), 3u) << "low and high fuse, lock bits";

    // An image that became unusable after its boxes were enabled is not written either.
    Form->FlashHex.Invalid = false;
    Form->UpdateOperationButtons();
    // Set without another UpdateOperationButtons, so the box stays enabled and only the run's own
    // look at the image can skip the step.
    Form->FlashHex.Invalid = true;
    ASSERT_TRUE(Form->chk_ProgramFlash->Enabled());
    ClearLog();
    Run();
    EXPECT_EQ(Count("30A2"), 0u);
    EXPECT_EQ(Count("30A4"), 0u);
    EXPECT_GT(Count("30A3"), 0u);
}

TEST_F(AutoSequence, AFailureBeforeProgrammingModeSwitchesTheSupplyOffTwice)
{
    Sim->InjectIdentifierFault("Someone else's board");
    Run();
    EXPECT_EQ(Count("30AA"), 0u);
    EXPECT_EQ(Count("30A9"), 0u);
    // Once for the entry that did not succeed and once more as the end of any failure; no leave is
    // sent, as programming mode was never entered.
    EXPECT_EQ(CountEntries("30B0:0809"), 2u);
    EXPECT_FALSE(ProgUSB->Connected());
}

TEST_F(AutoSequence, TheSpienWarningGuardsTheFuseStepOnly)
{
    // 0xD9 and 0xF9 differ only in bit 5, SPIEN in this controller's high fuse. Fuses read 0 when
    // programmed, so writing 0xF9 asks to turn serial programming off.
    Sim->WriteByte("fusehigh", 0xD9);
    Form->edt_FuseBitsHigh->SetText("F9");
    AnswerWarning(false);
    Run();
    EXPECT_EQ(Warnings.size(), 1u);
    EXPECT_TRUE(Sim->Trace().empty()) << "Abort sends nothing";
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Form->btn_StartAutoProgram->Enabled());

    // No ClearLog is needed in between, since the aborted run sent and logged nothing; Warnings
    // keeps counting across the runs.
    AnswerWarning(true);
    Run();
    EXPECT_EQ(Warnings.size(), 2u);
    EXPECT_GT(Count("30A2"), 0u) << "the whole sequence runs";
    EXPECT_TRUE(Logged(Plain(clRed, Text(3103) + " (write 0xF9, read 0xD9)")));
    EXPECT_EQ(Count("30A6"), 2u) << "neither the extended fuse nor the lock bits after the difference";
    EXPECT_EQ(CountEntries("30B0:0809"), 1u);

    TickAll(false);
    // The high fuse edit still holds 0xF9, so the warning would come up again if the lock step
    // alone had it examined.
    Form->chk_ProgramLockBits->SetChecked(true);
    ClearLog();
    Run();
    EXPECT_EQ(Warnings.size(), 2u) << "not examined without the fuse step";
    EXPECT_EQ(Count("30A6"), 1u) << "the lock byte";
}

TEST_F(AutoSequence, AValueThatIsNotAByteStopsTheRunBeforeTheBoard)
{
    Form->edt_LockBits->SetText("");
    Run();
    EXPECT_TRUE(Sim->Trace().empty());
    // The whole log is compared: one red line that quotes the empty text, with no line from any
    // step.
    EXPECT_EQ(LogLines(), std::vector<TLogLine>{Plain(clRed, Text(3107) + " (" + Text(3109) + ": \"\")")});
    EXPECT_TRUE(Form->btn_StartAutoProgram->Enabled());

    TickAll(false);
    Form->chk_ProgramFuseBits->SetChecked(true);
    ClearLog();
    Run();
    // The lock edit is still empty here; the three writes are the low, high and extended fuses.
    EXPECT_EQ(Count("30A6"), 3u) << "the lock edit does not matter without the lock step";
}

TEST_F(AutoSequence, NoControllerDoesNothingAtAll)
{
    Form->cbb_Modul->SetItemIndex(-1);
    // Called directly, so the handler itself has to cope with no controller being selected,
    // whatever state the button is in.
    Form->btn_StartAutoProgramClick(Form->btn_StartAutoProgram);
    EXPECT_TRUE(Sim->Trace().empty());
    EXPECT_TRUE(LogLines().empty());
}

} // namespace
