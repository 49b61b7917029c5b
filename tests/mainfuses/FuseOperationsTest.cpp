// Reading and writing the fuse and lock bytes through the main window and the simulator.
#include "FuseWindowFixture.h"

namespace {

using FuseOperations = FuseWindowTest;

// A controller with an extended fuse byte and one without.
const struct {
    // The name is passed to Choose, which sets the simulator and the window alike, so the two
    // cannot disagree about the controller.
    const char* Controller;
    // Decides what the loops expect for the extended byte: its edit, log line, button state and
    // number of commands.
    bool Ext;
} WithAndWithoutExtended[] = {{"ATmega328P", true}, {"ATmega8", false}};

TEST_F(FuseOperations, ReadsEachPresentByteIntoItsEdit)
{
    for (const auto& c : WithAndWithoutExtended) {
        SCOPED_TRACE(c.Controller);
        Choose(c.Controller);
        // A marker that no read delivers. It must still be there when the controller has no
        // extended byte, and must turn into FC when it has one.
        Form->edt_FuseBitsExtendet->SetText("AB");
        // The bytes all differ, so a value landing in the wrong edit would show.
        Sim->WriteByte("fuselow", 0xE2);
        Sim->WriteByte("fusehigh", 0xD1);
        if (c.Ext) Sim->WriteByte("fuseext", 0xFC);
        // Also empties the trace, so the counts below cover this click alone.
        ClearLog();
        Click(Form->btn_ReadFuse);
        EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "E2");
        EXPECT_EQ(Form->edt_FuseBitsHigh->Text(), "D1");
        EXPECT_EQ(Form->edt_FuseBitsExtendet->Text(), c.Ext ? "FC" : "AB") << "an absent byte is left as it was";
        // One 30A8 entry for each byte read: low, high and, where present, extended.
        EXPECT_EQ(CountEntries("30A8:"), c.Ext ? 3u : 2u);
        const auto log = LogLines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), Plain(clBlue, Text(3058)));
        EXPECT_EQ(LinesOfColor(clRed), std::vector<TLogLine>{});
        EXPECT_TRUE(Logged(Plain(clLogTeal, Text(3100) + " Fusebyte Low: 0xE2")));
        EXPECT_TRUE(Logged(Plain(clLogTeal, Text(3100) + " Fusebyte High: 0xD1")));
        EXPECT_EQ(Logged(Plain(clLogTeal, Text(3100) + " Fusebyte Extended: 0xFC")), c.Ext);
        EXPECT_EQ(Form->lbl_FuseNotRead->Caption(), Text(725));
        EXPECT_EQ(Form->lbl_FuseNotRead->Font().Color(), clGreen);
        EXPECT_EQ(CountEntries("30A9"), 1u) << "programming mode left";
        EXPECT_TRUE(Form->btn_ReadFuse->Enabled());
        EXPECT_TRUE(Form->grp_Controller->Enabled());
        EXPECT_EQ(Form->btn_ChangeExtended->Enabled(), c.Ext) << "the bit editor buttons get their state back";
    }

    // The lock byte is read once, with the ATmega8 still chosen from the last round of the loop.
    Sim->WriteByte("lock", 0x3C);
    ClearLog();
    Click(Form->btn_ReadLock);
    EXPECT_EQ(Form->edt_LockBits->Text(), "3C");
    EXPECT_EQ(LogLines().front(), Plain(clBlue, Text(3061)));
    EXPECT_EQ(LinesOfColor(clRed), std::vector<TLogLine>{});
    EXPECT_TRUE(Logged(Plain(clLogTeal, Text(3100) + " Lockbits: 0x3C")));
    EXPECT_TRUE(Form->grp_FuseBits->Enabled());
}

TEST_F(FuseOperations, AFailedReadKeepsTheEditsAndSwitchesTheTargetOff)
{
    SetFuses("62", "D9", "FF");
    // The fault hits the second 30A8 command, the read of the high byte, so the low byte's read
    // has already succeeded when the operation fails.
    Sim->InjectFault(TSimFault::Status, 1, {0x30A8, 2});
    // Another button than the btn_ReadFuse used above; it starts the same series of reads.
    Click(Form->btn_FuseRead);
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");
    EXPECT_EQ(CountEntries("30A8:"), 2u) << "the extended byte is not read after the high one failed";
    EXPECT_TRUE(Logged(Plain(clRed, Text(3077))));
    // The fixture chooses a supply that stays on after a success, so this entry tells a failure.
    EXPECT_EQ(CountEntries("30B0:0809"), 1u);
    EXPECT_EQ(Form->lbl_FuseNotRead->Caption(), Text(724));
}

TEST_F(FuseOperations, WritesEachPresentByteAndReportsTheReadBack)
{
    for (const auto& c : WithAndWithoutExtended) {
        SCOPED_TRACE(c.Controller);
        Choose(c.Controller);
        // D9 has SPIEN programmed, so no warning comes up. The FD is set for both controllers but
        // must reach only the one with an extended byte.
        SetFuses("E2", "D9", "FD");
        Form->edt_LockBits->SetText("FC");
        ClearLog();
        Click(Form->btn_WriteFuse);
        EXPECT_TRUE(Warnings.empty());
        EXPECT_EQ(Sim->ReadByte("fuselow"), 0xE2);
        EXPECT_EQ(Sim->ReadByte("fusehigh"), 0xD9);
        EXPECT_TRUE(Logged(Plain(clGreen, Text(3102) + " (0xE2)")));
        EXPECT_TRUE(Logged(Plain(clGreen, Text(3104) + " (0xD9)")));
        EXPECT_EQ(Logged(Plain(clGreen, Text(3106) + " (0xFD)")), c.Ext);
        // ACA4 begins the instruction that writes the extended byte.
        EXPECT_EQ(CountEntries("30A6:ACA4"), c.Ext ? 1u : 0u);
        // ACA00000 writes the low byte and 50000000 reads it back; then come the value E2 and the
        // delay 05.
        EXPECT_EQ(CountEntries("30A6:ACA0000050000000E205="), 1u) << "value and delay follow the instructions";
        EXPECT_EQ(CountEntries("30B0:0809"), 0u);

        ClearLog();
        Click(Form->btn_WriteLock);
        EXPECT_EQ(Sim->ReadByte("lock"), 0xFC);
        EXPECT_TRUE(Logged(Plain(clGreen, Text(3108) + " (0xFC)")));
        EXPECT_TRUE(Form->btn_WriteLock->Enabled());
    }
}

TEST_F(FuseOperations, AReadBackThatDiffersEndsTheWritesAndSwitchesTheTargetOff)
{
    // SPIEN cannot be unprogrammed over ISP: after the warning the high byte reads back with it.
    Sim->WriteByte("fusehigh", 0xD9);
    SetFuses("E2", "F9", "FD");
    // Needed because the fixture's default answer aborts, and then nothing would be sent.
    AnswerWarning(true);
    Click(Form->btn_WriteFuse);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_TRUE(Logged(Plain(clGreen, Text(3102) + " (0xE2)")));
    // F9 without bit 5 is D9. The low byte's success is already in the log; the mismatch stops the
    // series before the extended byte.
    EXPECT_TRUE(Logged(Plain(clRed, Text(3103) + " (write 0xF9, read 0xD9)")));
    EXPECT_EQ(CountEntries("30A6:ACA4"), 0u) << "the extended byte is not written";
    EXPECT_EQ(CountEntries("30A9"), 1u);
    EXPECT_EQ(CountEntries("30B0:0809"), 1u);
    EXPECT_TRUE(Form->btn_WriteFuse->Enabled());

    // Lock bits can only be programmed further: 0xFF after 0xFC reads back 0xFC.
    ClearLog();
    // Programming can only turn ones into zeros, so the result is 0xFF & 0xFC = 0xFC.
    Sim->WriteByte("lock", 0xFC);
    Form->edt_LockBits->SetText("FF");
    Click(Form->btn_WriteLock);
    EXPECT_TRUE(Logged(Plain(clRed, Text(3107) + " (write 0xFF, read 0xFC)")));
    // The count is one again, not two, because ClearLog emptied the trace before this write.
    EXPECT_EQ(CountEntries("30B0:0809"), 1u);
}

TEST_F(FuseOperations, AWriteTheBoardDoesNotCarryOutNamesItsByte)
{
    // The exchange's own line says only that something failed, after the lines of the bytes
    // written before.
    const struct {
        TButton* TMainFrm::*Button;
        TSimFault Fault;
        // Which 30A6 command the fault strikes. Writing the fuses sends the low byte first and the
        // high one second, so 2 names 0xD9 and 1 names 0x62.
        uint32_t Nth;
        // Without a "read" part, unlike the line for a mismatch, since no value came back to
        // compare.
        std::string Named;
    } cases[] = {
        {&TMainFrm::btn_WriteFuse, TSimFault::Status, 2, Text(3103) + " (write 0xD9)"},
        {&TMainFrm::btn_WriteFuse, TSimFault::Silence, 1, Text(3101) + " (write 0x62)"},
        {&TMainFrm::btn_WriteLock, TSimFault::Short, 1, Text(3107) + " (write 0xFC)"},
    };
    SetFuses("62", "D9", "FF");
    Form->edt_LockBits->SetText("FC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        ClearLog();
        // Only the Status fault takes a value, here 0xFF as the board's answer; the other two get
        // 0.
        ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Fault == TSimFault::Status ? 0xFF : 0, {0x30A6, c.Nth}));
        Click(Form->*c.Button);
        const auto log = LogLines();
        // Finds the exchange's general error line; the line naming the byte has to follow
        // directly.
        const auto failed = std::find(log.begin(), log.end(), Plain(clRed, Text(3077)));
        ASSERT_NE(failed, log.end());
        // Guards the access to failed[1], which would otherwise read past the end of the log.
        ASSERT_NE(failed + 1, log.end());
        EXPECT_EQ(failed[1], Plain(clRed, c.Named));
        EXPECT_EQ(CountEntries("30B0:0809"), 1u);
    }
}

TEST_F(FuseOperations, TheWarningNamesTheInterfacesAndAbortSendsNothing)
{
    // F9 on the ATmega328P lacks SPIEN only; D9 on the ATmega16 lacks JTAGEN only, as bit 6 is set
    // and bit 5 clear; F9 there lacks both. Each case has its own title and subtitle.
    const struct {
        const char* Controller;
        const char* High;
        int32_t Title, Subtitle;
    } cases[] = {
        {"ATmega328P", "F9", 5002, 5005},
        {"ATmega16", "D9", 5001, 5006},
        {"ATmega16", "F9", 5003, 5004},
    };
    AnswerWarning(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Controller) + " " + c.High);
        Choose(c.Controller);
        SetFuses("E1", c.High, "FF");
        // The hook adds to this list at every warning, so it is emptied for each case.
        Warnings.clear();
        ClearLog();
        Click(Form->btn_WriteFuse);
        ASSERT_EQ(Warnings.size(), 1u);
        // The order is the one in which AnswerWarning collects the texts: title, subtitle,
        // message, confirm button, abort button.
        EXPECT_EQ(Warnings[0], (std::vector<std::string>{Text(c.Title), Text(c.Subtitle),
                                                         Text(5012) + "\r\n" + Text(5014), Text(5009), Text(5011)}));
        EXPECT_TRUE(Sim->Trace().empty());
        EXPECT_TRUE(LogLines().empty());
        EXPECT_TRUE(Form->btn_WriteFuse->Enabled());
        EXPECT_TRUE(Form->GroupBox_ProgFuse->Enabled());
    }
}

TEST_F(FuseOperations, TheValuesConfirmedAtTheClickAreTheOnesWritten)
{
    // Whatever the edits hold later (emptied, or another value), manual write and automatic run
    // write the bytes the user confirmed: a high fuse of 0x00 would end serial programming. The
    // confirmation is about JTAGEN, which serial programming can change.
    const struct {
        const char* What;
        TButton* TMainFrm::*Button;
        const char* Later;
    } cases[] = {
        {"manual, emptied", &TMainFrm::btn_WriteFuse, ""},
        {"manual, another value", &TMainFrm::btn_WriteFuse, "00"},
        {"automatic, emptied", &TMainFrm::btn_StartAutoProgram, ""},
        {"automatic, another value", &TMainFrm::btn_StartAutoProgram, "00"},
    };
    // With the other steps switched off, the automatic run has only the fuses to write, so both
    // buttons can share the same checks.
    for (TCheckBox* box : {Form->chk_CheckSignature, Form->chk_EraseChip, Form->chk_ProgramFlash, Form->chk_VerifyFlash,
                           Form->chk_ProgramEEProm, Form->chk_VerifyEEProm, Form->chk_ProgramLockBits})
        box->SetChecked(false);
    Form->chk_ProgramFuseBits->SetChecked(true);
    Choose("ATmega16");
    // Called after the boxes and the controller have changed and before btn_StartAutoProgram is
    // clicked.
    Form->UpdateOperationButtons();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Reset for every case, because the case before left D9 behind and the check would then
        // pass without a write. 99 and D9 differ in bit 6 alone, the JTAGEN bit.
        Sim->WriteByte("fusehigh", 0x99);
        SetFuses("E1", "D9", "FF");
        ClearLog();
        // The SPIEN warning comes at the click; while it is shown the edits change.
        SetModalHook([this, &c](TForm& form) {
            Form->edt_FuseBitsHigh->SetText(c.Later);
            Click(dynamic_cast<TMyMessageDlgFrm&>(form).btn_Yes);
        });
        Click(Form->*c.Button);
        EXPECT_EQ(Sim->ReadByte("fusehigh"), 0xD9);
        EXPECT_TRUE(Logged(Plain(clGreen, Text(3104) + " (0xD9)")));
    }
}

TEST_F(FuseOperations, AControllerWithoutFusesWritesNothingAndSucceeds)
{
    auto modul = LoadModul("ATmega328P");
    modul->Name = "ATmega328P without fuses";
    modul->FuseLow.fill("1");
    // "1" in all eight places leaves a byte without a named bit, so the controller counts as
    // having no such fuse byte.
    modul->FuseHigh.fill("1");
    modul->FuseExt.fill("1");
    // The list gets a bare pointer while modul keeps the ownership, so the entry must not outlive
    // this test.
    Form->cbb_Modul->Items().AddObject(modul->Name, modul.get());
    Form->cbb_Modul->SetItemIndex(Form->cbb_Modul->Items().IndexOf(modul->Name));
    // Called by hand so that the window takes over the controller just selected.
    Form->cbb_ModulChange(Form->cbb_Modul);
    ClearLog();
    Click(Form->btn_WriteFuse);
    // No byte is written, yet 30AA and 30A9 are each sent once: the operation runs its course
    // around an empty list of writes.
    EXPECT_EQ(Count("30A6"), 0u);
    EXPECT_EQ(Count("30AA"), 1u);
    EXPECT_EQ(Count("30A9"), 1u);
    EXPECT_EQ(CountEntries("30B0:0809"), 0u) << "a success keeps the supply as chosen";
    // The selection is dropped and the entry deleted before modul is destroyed at the end of the
    // test.
    Form->cbb_Modul->SetItemIndex(-1);
    Form->cbb_Modul->Items().Delete(Form->cbb_Modul->Items().IndexOf(modul->Name));
}

TEST_F(FuseOperations, AValueThatIsNotAByteNeverReachesTheBoard)
{
    // The edits refuse texts such as G1, but they accept an empty one. Padding to 00 belongs to
    // leaving an edit, so here the operations meet the empty text itself.
    Form->edt_FuseBitsLow->SetText("");
    Form->edt_LockBits->SetText("");
    Click(Form->btn_WriteFuse);
    Click(Form->btn_WriteLock);
    EXPECT_TRUE(Sim->Trace().empty());
    // One line per click: the fuse write names the low byte and stops there. The quoted text shows
    // what was found in the edit.
    EXPECT_EQ(LogLines(), (std::vector<TLogLine>{Plain(clRed, Text(3101) + " (" + Text(3109) + ": \"\")"),
                                           Plain(clRed, Text(3107) + " (" + Text(3109) + ": \"\")")}));
    EXPECT_TRUE(Form->btn_WriteFuse->Enabled());
}

TEST_F(FuseOperations, NoControllerNoTraffic)
{
    Form->cbb_Modul->SetItemIndex(-1);
    // The handlers are called directly, so their own check is tested whatever state the buttons
    // are in.
    for (auto handler : {&TMainFrm::btn_ReadFuseClick, &TMainFrm::btn_ReadLockClick, &TMainFrm::btn_WriteFuseClick,
                         &TMainFrm::btn_WriteLockClick})
        (Form->*handler)(Form);
    EXPECT_TRUE(Sim->Trace().empty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Form->GroupBox_ProgFuse->Enabled());
}

} // namespace

namespace {

TEST_F(FuseOperations, TheBoardVanishingMidwayLeavesAUsableWindow)
{
    const struct {
        TButton* TMainFrm::*Button;
        // The command at which the board disappears: 30A8 for the reads, 30A6 for the writes, so
        // the window is already in the middle of an operation.
        uint16_t Command;
    } cases[] = {
        {&TMainFrm::btn_ReadFuse, 0x30A8},
        {&TMainFrm::btn_WriteFuse, 0x30A6},
        {&TMainFrm::btn_ReadLock, 0x30A8},
        {&TMainFrm::btn_WriteLock, 0x30A6},
    };
    // D9 has SPIEN programmed, so the fuse write reaches the board without a warning in between.
    SetFuses("62", "D9", "FF");
    for (const auto& c : cases) {
        TButton* button = Form->*c.Button;
        SCOPED_TRACE(button->Name());
        ClearLog();
        // Asserted, because without the fault the operation would succeed and the checks below
        // would tell nothing about a lost board.
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Unplug, 0, {c.Command}));
        Click(button);
        EXPECT_TRUE(Logged(Plain(clRed, Text(3004))));
        EXPECT_FALSE(ProgUSB->Connected());
        EXPECT_TRUE(button->Enabled());
        EXPECT_TRUE(Form->GroupBox_ProgFuse->Enabled());
        EXPECT_TRUE(Form->grp_Controller->Enabled());
        EXPECT_TRUE(Form->btn_ChangeLow->Enabled());
        // The next case needs a board again, so the simulator is plugged back in at the end of
        // each round.
        ASSERT_TRUE(Sim->Plug());
    }
    // The interrupted read in the first case must not have cleared or changed the edit.
    EXPECT_EQ(Form->edt_FuseBitsLow->Text(), "62");
}

} // namespace
