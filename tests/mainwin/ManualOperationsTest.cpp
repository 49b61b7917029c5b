/*
 * Clicks the main window's manual buttons against the simulated board and compares what follows in
 * three places: the simulator's memories, its command trace and the coloured log. A test loads its
 * files and injects its faults before the click, because the click runs the operation to its end
 * before the checks read anything. The trace shows the order of a session: 3001 first, then the
 * work, then the closing words 30A9 and 30B0. What happens in the middle of an operation is tested
 * from timer callbacks, which run while the busy window handles messages.
 */
#include "ClosingFaults.h"
#include "MainWindowTestSupport.h"
#include "u_DebugLog.h"

#include "BoardTestSupport.h"
#include "DeviceInterface.h"
#include "ProgrammerUSBCDC.h"
#include "RealInput.h"

#include <gmock/gmock.h>

#include <utility>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace {

std::vector<uint8_t> FileBytes(const std::string& file, int32_t count)
{
    // Reads the file back through the same container class the program uses, then cuts or extends
    // it to count bytes. The size is passed as the highest index, so 32768 bytes go in as 32767.
    THexContainer hex;
    hex.LoadFromFile(file);
    hex.SetSize(count - 1);
    return ImageBytes(hex, count);
}

std::vector<std::string> Without(std::vector<std::string> words, const std::string& word)
{
    // The list was taken by value, so the caller's trace stays as it was. Whole entries are
    // compared, so the word has to be given with its data, as in "3001=data".
    std::erase(words, word);
    return words;
}

} // namespace

TEST_F(MainBoardTest, WritingTheFlashErasesWritesVerifiesAndClosesTheLink)
{
    // RandomBytes gives the same bytes for the same arguments, so a failure can be repeated.
    const std::vector<uint8_t> firmware = RandomBytes(1000, 7);
    Form->LoadFlashFile(HexFile("firmware.hex", firmware));
    Click(Form->btn_WriteFlash);

    EXPECT_EQ(Sim->Read("flash", 0, 1000), firmware);
    const std::vector<std::string> words = Words();
    // Has to stop the test, not just report: the iterators below reach four entries from the front
    // and two from the back, and six entries keep these two parts from overlapping.
    ASSERT_GE(words.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 4), ElementsAre("3001", "30AA", "30A0", "30AB"));
    EXPECT_THAT(std::vector<std::string>(words.end() - 2, words.end()), ElementsAre("30A9", "30B0"));
    // The page writes and the verify are only looked for, not counted, as their number depends on
    // the size of the image.
    EXPECT_THAT(words, Contains("30A2"));
    EXPECT_THAT(words, Contains("30A4"));
    EXPECT_TRUE(Logged(Utility->GetText(3076), clGreen));
    EXPECT_TRUE(Logged(Utility->GetText(3072), clGreen));
    EXPECT_TRUE(GroupsEnabled());
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
    EXPECT_FALSE(ProgUSB->Connected());
}

TEST_F(MainBoardTest, TheManualCheckBoxesLeaveOutEraseAndVerify)
{
    // With the erase box cleared, 30AB must be missing from the trace; with the verify boxes
    // cleared, 30A4 for the flash and 30A5 for the EEPROM. The trace is not cleared between the
    // two clicks, so the checks cover both writes. The EEPROM content at the end shows that the
    // write itself still took place.
    Form->chk_EraseDeviceBefor->SetChecked(false);
    Form->chk_ManualVerifyFlash->SetChecked(false);
    Form->chk_ManualVerifyEeprom->SetChecked(false);
    Form->LoadFlashFile(HexFile("f.hex", {1, 2, 3}));
    Form->LoadEEpromFile(HexFile("e.eep", {4, 5, 6}));
    Click(Form->btn_WriteFlash);
    Click(Form->btn_WriteEEprom);
    EXPECT_THAT(Words(), Not(Contains("30AB")));
    EXPECT_THAT(Words(), Not(Contains("30A4")));
    EXPECT_THAT(Words(), Not(Contains("30A5")));
    EXPECT_EQ(Sim->Read("eeprom", 0, 3), (std::vector<uint8_t>{4, 5, 6}));
}

TEST_F(MainBoardTest, VerifyingFindsADifferenceAndSwitchesTheSupplyOff)
{
    for (bool flash : {true, false}) {
        SCOPED_TRACE(flash ? "flash" : "EEPROM");
        // Board and file differ in the third byte alone, 3 against 4, so a verify that stopped
        // short of the end of the data would miss it.
        Sim->Write(flash ? "flash" : "eeprom", 0, {1, 2, 3});
        flash ? Form->LoadFlashFile(HexFile("v.hex", {1, 2, 4})) : Form->LoadEEpromFile(HexFile("v.eep", {1, 2, 4}));
        // Log and trace start empty in both rounds. Otherwise the red line of the flash round
        // would also satisfy the EEPROM round.
        Form->btn_ClearLogClick(nullptr);
        Sim->ClearTrace();
        Click(flash ? Form->btn_VerifyFlash : Form->btn_VerifyEEprom);
        EXPECT_TRUE(Logged(Utility->GetText(3073), clRed));
        EXPECT_EQ(Sim->Trace().back(), "30B0:0809=00");
        // A verify must not write: 30A2 is the flash write's word and 30A3 the EEPROM's.
        EXPECT_THAT(Words(), Not(Contains(flash ? "30A2" : "30A3")));
    }
}

TEST_F(MainBoardTest, ReadMemoriesAreSavedAsIntelHex)
{
    // Size is the whole memory of the ATmega328P, 32768 bytes of flash or 1024 of EEPROM, and
    // Title the number of the save dialog's text. The button is a pointer to a member because the
    // table does not depend on a particular form.
    struct Case {
        bool Flash;
        TButton* TMainFrm::*Button;
        int32_t Size;
        int32_t Title;
    };
    for (const Case& c : {Case{true, &TMainFrm::btn_ReadFlash, 32768, 32}, Case{false, &TMainFrm::btn_ReadEEprom, 1024, 33}}) {
        SCOPED_TRACE(c.Flash ? "flash" : "EEPROM");
        const std::vector<uint8_t> content = RandomBytes(static_cast<size_t>(c.Size), 3);
        Sim->Write(c.Flash ? "flash" : "eeprom", 0, content);
        const std::string file = Utility->GetTempDir() + (c.Flash ? "read.hex" : "read.eep");
        // A file left by an earlier run would bring up the question whether to replace it, and its
        // old content could hide a read that saved nothing.
        DeleteFileA(file.c_str());
        FileDialogs.clear();
        ChosenFiles = {file};
        Click(Form->*c.Button);
        EXPECT_THAT(FileDialogs, ElementsAre(Utility->GetText(c.Title)));
        EXPECT_EQ(Form->dlgSave->DefaultExt, c.Flash ? "hex" : "eep");
        EXPECT_EQ(FileBytes(file, c.Size), content);
        EXPECT_TRUE(GroupsEnabled());
    }
}

TEST_F(MainBoardTest, AnExistingFileIsReplacedOnlyAfterYes)
{
    const std::string file = HexFile("existing.hex", {0xAA});
    ChosenFiles = {file};
    Answers = {mrNo};
    // The read itself succeeds and the file dialog returns the existing file; the answer No then
    // has to keep the 0xAA in it. The question names the file without its folder.
    Click(Form->btn_ReadEEprom);
    EXPECT_THAT(DialogMessages(), ElementsAre(ExtractFileName(file) + Utility->GetText(78)));
    EXPECT_EQ(FileBytes(file, 1), std::vector<uint8_t>{0xAA});
}

TEST_F(MainBoardTest, AFailedReadIsReportedAndOffersNoSaving)
{
    // The board stops answering during the page reads, so there is no complete image. One message
    // appears and the save dialog must not open, or the user could store a partial read.
    Sim->InjectFault(TSimFault::Silence, 0, {CMD_READ_FLASH_PAGE, 2});
    Click(Form->btn_ReadFlash);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(34)));
    EXPECT_THAT(FileDialogs, IsEmpty());
    EXPECT_TRUE(GroupsEnabled());
}

TEST_F(MainBoardTest, WithoutAControllerNoButtonReachesTheBoard)
{
    Form->LoadFlashFile(HexFile("f.hex", {1}));
    Form->LoadEEpromFile(HexFile("e.eep", {1}));
    Form->cbb_Modul->SetItemIndex(-1);
    // The handlers are called directly, so each must check the selection itself and cannot rely on
    // its button being disabled. An empty trace means that not even the 3001 of a new session was
    // sent.
    for (void (TMainFrm::*handler)(TObject*) :
         {&TMainFrm::btn_ReadFlashClick, &TMainFrm::btn_ReadEEpromClick, &TMainFrm::btn_WriteFlashClick,
          &TMainFrm::btn_WriteEEpromClick, &TMainFrm::btn_VerifyFlashClick, &TMainFrm::btn_VerifyEEpromClick,
          &TMainFrm::btn_CheckSignatureClick, &TMainFrm::btn_ChipEraseClick})
        (Form->*handler)(nullptr);
    EXPECT_THAT(Sim->Trace(), IsEmpty());
    EXPECT_TRUE(GroupsEnabled());
}

TEST_F(MainBoardTest, AnImageThatDoesNotFitIsNeverProgrammed)
{
    // HexFile fills the addresses below the given one with 0xFF, so this image has 32769 bytes,
    // one more than the flash holds.
    Form->LoadFlashFile(HexFile("big.hex", {1}, 32768));
    // Without this the empty trace could come from some other refusal and would prove nothing
    // about the size.
    ASSERT_TRUE(Form->FlashHex.Invalid);
    Form->btn_WriteFlashClick(nullptr);
    Form->btn_VerifyFlashClick(nullptr);
    EXPECT_THAT(Sim->Trace(), IsEmpty());
}

TEST_F(MainBoardTest, EraseChecksTheSignatureFirstAndEmptiesTheFlash)
{
    Sim->Write("flash", 0, {1, 2, 3});
    Click(Form->btn_ChipErase);
    EXPECT_EQ(Sim->Read("flash", 0, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    // The full list is compared, so the signature word 30A0 has to come before the erase 30AB, and
    // no page write or verify may slip in between erase and closing.
    EXPECT_THAT(Words(), ElementsAre("3001", "30AA", "30A0", "30AB", "30A9", "30B0"));
}

TEST_F(MainBoardTest, TheSignatureCheckSwitchesTheSupplyOnFirst)
{
    Click(Form->btn_CheckSignature);
    // Unlike the erase, this operation sends 30B0 twice: once before 30AA to switch the supply on,
    // and once at the end to switch it off.
    EXPECT_THAT(Words(), ElementsAre("3001", "30B0", "30AA", "30A0", "30A9", "30B0"));
    EXPECT_EQ(Sim->Trace()[1], "30B0:ABCD=00");
}

TEST_F(MainBoardTest, ASignatureCheckWhoseSupplyDoesNotComeOnSaysSoAndSwitchesItOff)
{
    // Whether the board switched the supply on or not when its answer failed, it is off after.
    const struct {
        // Red holds the complete red lines in their order. A power fault gives its own line, 3091,
        // ahead of the general 3093; a bad status and a missing answer give 3093 alone.
        TSimFault Fault;
        uint32_t Argument;
        std::vector<std::string> Red;
    } cases[] = {
        {TSimFault::Status, 0xFF, {Utility->GetText(3093)}},
        {TSimFault::Silence, 0, {Utility->GetText(3093)}},
        {TSimFault::PowerFault, 0, {Utility->GetText(3091), Utility->GetText(3093)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Red.front());
        Form->btn_ClearLogClick(nullptr);
        Sim->ClearTrace();
        // Each round starts with the supply off, so the state checked at the end does not come
        // from the round before.
        ASSERT_TRUE(Sim->Set("power", "off"));
        ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Argument, {CMD_TARGET_POWER}));
        Click(Form->btn_CheckSignature);
        std::vector<std::string> red;
        for (const TShownLine& line : Log())
            if (line.Color == clRed) red.push_back(line.Text);
        EXPECT_EQ(red, c.Red);
        EXPECT_EQ(Sim->Trace().back(), "30B0:0809=00");
        EXPECT_EQ(Sim->Get("power"), "off");
        // Without a supply, programming mode must not be entered at all.
        EXPECT_THAT(Words(), Not(Contains("30AA")));
    }
}

TEST_F(MainBoardTest, AClosingStepThatFailsEndsTheOperationInRed)
{
    // The operations take turns: each closing step meets each of them once.
    const std::vector<uint8_t> eeprom = RandomBytes(40, 5);
    Form->LoadEEpromFile(HexFile("closing.eep", eeprom));
    // The verify has to be on, since the green lines expected of the EEPROM write include its
    // result, text 3072.
    Form->chk_ManualVerifyEeprom->SetChecked(true);
    const std::string signature = Utility->GetText(3040) + ": " + Form->SelectedModul()->Signatur;
    // The signature check sends a supply command at its start, so a fault meant for the closing
    // one has to let that first command pass. The count is 0 for the others, whose only supply
    // command is the closing one.
    const struct {
        TButton* Button;
        uint32_t EarlierSupplyCommands;
        std::vector<std::string> Greens;
    } operations[] = {
        {Form->btn_WriteEEprom, 0, {signature, Utility->GetText(3070), Utility->GetText(3072)}},
        {Form->btn_CheckSignature, 1, {signature}},
        {Form->btn_ChipErase, 0, {signature}},
    };
    size_t turn = 0;
    for (const TClosingFault& c : ClosingFaults()) {
        // The remainder walks through the table: turns 0, 1 and 2 take write, signature check and
        // erase, and turn 3 starts again with the write.
        const auto& operation = operations[turn++ % std::size(operations)];
        SCOPED_TRACE(c.Name + ", " + operation.Button->Name());
        Form->btn_ClearLogClick(nullptr);
        Form->RadioGroup_Power->SetItemIndex(c.Power);
        Sim->ClearTrace();
        ASSERT_TRUE(c.Inject(*Sim, c.Word == CMD_TARGET_POWER ? operation.EarlierSupplyCommands : 0));
        Click(operation.Button);
        ExpectClosingFailure(Log(), operation.Greens, c, Sim->Trace());
        EXPECT_EQ(Sim->PendingFaults(), "");
        EXPECT_TRUE(GroupsEnabled());
    }
}

TEST_F(MainBoardTest, ResetNeverEntersProgrammingModeNorTouchesTheSupply)
{
    Click(Form->btn_ResetTarget);
    // Neither 30AA nor 30B0 appears, so a running target keeps its supply and is only reset.
    EXPECT_THAT(Words(), ElementsAre("3001", "30AC"));
}

TEST_F(MainBoardTest, AFailedModeEntryLeavesNothingToLeaveAndSwitchesOff)
{
    Sim->InjectFault(TSimFault::Status, 0xFF, {CMD_ENTER_PROG_MODE});
    Form->LoadFlashFile(HexFile("f.hex", {1}));
    Click(Form->btn_WriteFlash);
    // No 30A9 follows, because the mode was never entered. The closing 30B0 is still sent.
    EXPECT_THAT(Words(), ElementsAre("3001", "30AA", "30B0"));
    EXPECT_EQ(Sim->Trace().back(), "30B0:0809=00");
}

TEST_F(MainBoardTest, AFailedEraseBeforeWritingStopsTheWrite)
{
    Sim->InjectFault(TSimFault::Status, 0xFF, {CMD_CHIP_ERASE});
    Form->LoadFlashFile(HexFile("f.hex", {1}));
    Click(Form->btn_WriteFlash);
    // The mode was entered here, so it is left with 30A9 although the erase failed. The missing
    // 30A2 shows that nothing was written to a flash in unknown state.
    EXPECT_THAT(Words(), ElementsAre("3001", "30AA", "30A0", "30AB", "30A9", "30B0"));
    EXPECT_EQ(Sim->Trace().back(), "30B0:0809=00");
}

TEST_F(MainBoardTest, UnpluggingDuringAWriteLeavesAUsableWindowAndARedLine)
{
    Form->LoadFlashFile(HexFile("f.hex", RandomBytes(4096, 9)));
    // The image is large enough for several page writes, so the board disappears in the middle of
    // the operation and not at its start.
    Sim->InjectFault(TSimFault::Unplug, 0, {CMD_WRITE_FLASH_PAGE, 5});
    Click(Form->btn_WriteFlash);
    EXPECT_TRUE(Logged(Utility->GetText(3004), clRed));
    // From here on everything that was disabled for the operation has to be usable again, even
    // though the closing commands can no longer reach the board.
    EXPECT_TRUE(GroupsEnabled());
    EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
    EXPECT_TRUE(Form->ac_Close->Enabled());
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_FALSE(Form->Busy());
}

TEST_F(MainBoardTest, AnErrorInsideAnOperationIsLoggedAndTheWindowStaysUsable)
{
    // Takes the place of the fixture's hook, so the exception starts inside the running read, at
    // the moment the file name is asked for. TearDown removes the hook again.
    SetFileDialogHook([](TOpenDialog&) -> bool { throw EFCreateError("Datei x.eep kann nicht erstellt werden."); });
    // The debug log has to be open before the click, since the test looks there for the text of
    // the exception. The user's log gets text 3077 instead.
    ShowDebugLog();
    Click(Form->btn_ReadEEprom);
    EXPECT_THAT(Log(), Contains(TShownLine{Utility->GetText(3077), clRed})) << "in the user's language only";
    EXPECT_NE(FormDebug->RichEdit1->Lines().Text().find("Datei x.eep kann nicht erstellt werden."), std::string::npos)
        << "what failed, for the debug log";
    FormDebug->Free();
    EXPECT_TRUE(GroupsEnabled());
    EXPECT_TRUE(Form->btn_ReadEEprom->Enabled());
    EXPECT_FALSE(ProgUSB->Connected());
}

namespace {

// What a timer saw of the window while an operation ran.
bool SawBusy = false, SawCloseEnabled = true, SawSettingsEnabled = true, SawCloseAllowed = false;
// Runs on timer ticks and gathers what it sees. The two enabled flags start true and turn false
// once a tick finds the action disabled, so without a busy tick the test fails. SawCloseAllowed
// works the other way: a single tick that permits closing is enough to fail.
void CALLBACK LookAtWindow(HWND, UINT, UINT_PTR, DWORD)
{
    // Ticks before and after the operation do not count; there closing is allowed and would spoil
    // the result.
    if (!MainFrm->Busy()) return;
    SawBusy = true;
    SawCloseEnabled = SawCloseEnabled && MainFrm->ac_Close->Enabled();
    SawSettingsEnabled = SawSettingsEnabled && MainFrm->Action_BoardSettings->Enabled();
    bool canClose = true;
    MainFrm->FormCloseQuery(MainFrm, canClose);
    SawCloseAllowed = SawCloseAllowed || canClose;
}

} // namespace

TEST_F(MainBoardTest, WhileAnOperationRunsTheWindowCannotBeClosed)
{
    Form->LoadFlashFile(HexFile("f.hex", RandomBytes(8192, 2)));
    // The timer belongs to no window, so its callback runs when the operation handles messages.
    // The image of 8192 bytes gives it time to do so.
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, LookAtWindow);
    Click(Form->btn_WriteFlash);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(SawBusy);
    EXPECT_FALSE(SawCloseEnabled);
    EXPECT_FALSE(SawSettingsEnabled);
    // The close box asks the window too: it stays.
    EXPECT_FALSE(SawCloseAllowed);
    EXPECT_TRUE(Form->ac_Close->Enabled());
}

TEST_F(MainBoardTest, TheHiddenButtonsRunTheLedPatternsAndReadTheCurrent)
{
    // Six clicks move a single bit from 01 to 20, and the seventh starts again at 01. The 3001
    // entries of the sessions are taken out before the comparison.
    for (int32_t i = 0; i < 7; ++i) Form->Button1Click(nullptr);
    EXPECT_EQ(Without(Sim->Trace(), "3001=data"),
              (std::vector<std::string>{"30B4:01=00", "30B4:02=00", "30B4:04=00", "30B4:08=00", "30B4:10=00",
                                        "30B4:20=00", "30B4:01=00"}));
    Sim->Set("current", "3090");
    Form->btn_ClearLogClick(nullptr);
    Form->Button2Click(nullptr);
    // The raw value appears in decimal and in hex: 3090 is 12 * 256 + 18, so 0x0C12.
    EXPECT_THAT(Log(), Contains(TShownLine{"Current: 5.12A    3090 (0x0C12)", clBlack}));
}

namespace {

// The navigation row of a page and a control on it, as the user clicks them.
struct TMidwayClick {
    // Control is a plain function pointer, which the lambdas below can fill because they capture
    // nothing. It finds the control in the form of the running test.
    const char* What;
    TNavPage Page;
    TWinControl* (*Control)(TMainFrm&);
};

// The entries differ in what a click that got through would leave behind, such as an open list, a
// visible bits panel, an unloaded file or a file dialog. The test checks for these after the
// write, so a new entry needs a check of its own.
const TMidwayClick MidwayClicks[] = {
    {"read fuses", npController, [](TMainFrm& f) -> TWinControl* { return f.btn_FuseRead; }},
    {"read lock", npController, [](TMainFrm& f) -> TWinControl* { return f.btn_LockRead; }},
    {"controller list", npController, [](TMainFrm& f) -> TWinControl* { return f.cbb_Modul; }},
    {"bit editor", npController, [](TMainFrm& f) -> TWinControl* { return f.btn_ChangeHigh; }},
    {"unload flash", npFlash, [](TMainFrm& f) -> TWinControl* { return f.btn_unloadFlash; }},
    {"open EEPROM", npEEprom, [](TMainFrm& f) -> TWinControl* { return f.btn_OpenEEprom; }},
};

// The page panel a control lies on: its ancestor among the pages.
HWND PageOf(TMainFrm& form, TWinControl& control)
{
    // Climbs until the parent is Panel1, so the result is a direct child of Panel1 and can be
    // compared with what ChildWindowFromPointEx returns.
    TWinControl* c = &control;
    while (c->Parent() && c->Parent() != form.Panel1) c = c->Parent();
    return c->Handle();
}

// The point is in the control's own client coordinates; a control of 75 by 25 gives 37, 12.
POINT CentreOf(TWinControl& control) { return POINT{control.Width() / 2, control.Height() / 2}; }

} // namespace

TEST_F(MainBoardTest, NothingStartsWhileAnOperationRunsAndWhatCannotBeUsedLooksDisabled)
{
    // A full flash keeps the write running long enough for the user to change the page and click.
    const std::vector<uint8_t> firmware = RandomBytes(32 * 1024, 11);
    Form->LoadFlashFile(HexFile("full.hex", firmware));
    const int32_t controller = Form->cbb_Modul->ItemIndex();
    for (const TMidwayClick& midway : MidwayClicks) {
        SCOPED_TRACE(midway.What);
        TWinControl& control = *midway.Control(*Form);
        Sim->ClearTrace();
        Form->btn_ClearLogClick(nullptr);
        bool navigated = false, enabledWhenClicked = true;
        {
            // The user goes to the page, sees the control and clicks it.
            TWhileBusy user([&] {
                if (!navigated) {
                    // Rows are 36 pixels high and the first node is hidden, so page 1 is at the
                    // top. A page value of 2 gives y = 36 + 18 = 54, the middle of the second
                    // visible row.
                    ClickAt(Form->vst_Auswahl->Handle(), POINT{70, (midway.Page - 1) * 36 + 18});
                    navigated = true;
                    // Ends this tick, so that the window can bring the page forward before a later
                    // tick looks for the control.
                    return false;
                }
                POINT p = CentreOf(control);
                MapWindowPoints(control.Handle(), Form->Panel1->Handle(), &p, 1);
                // The pages overlap in Panel1. Until the control's page is the topmost visible
                // child at that point, the user could not see the control, so the step waits for
                // the next tick.
                if (ChildWindowFromPointEx(Form->Panel1->Handle(), p, CWP_SKIPINVISIBLE) != PageOf(*Form, control))
                    return false;
                // Asks about the control's own state: a disabled parent would stop the click too,
                // but the control would still look usable.
                enabledWhenClicked = IsWindowEnabled(control.Handle()) != FALSE;
                ClickAt(control.Handle(), CentreOf(control));
                return true;
            });
            Click(Form->btn_WriteFlash);
            // Handles messages still waiting, so that a late effect of the click shows before the
            // checks.
            PumpAWhile();
        }
        // Finished is static and can still be read after the helper is gone; its constructor
        // resets it for each round.
        ASSERT_TRUE(TWhileBusy::Finished()) << "the write ended before the user got there";
        EXPECT_FALSE(enabledWhenClicked);
        EXPECT_TRUE(IsWindowEnabled(control.Handle())) << "usable again after the operation";
        EXPECT_EQ(Sim->Read("flash", 0, 32 * 1024), firmware);
        const std::vector<std::string> words = Words();
        EXPECT_EQ(std::count(words.begin(), words.end(), "3001"), 1) << "one session only";
        EXPECT_THAT(Log(), Not(Contains(TShownLine{Utility->GetText(3058), clBlue})));
        EXPECT_THAT(Log(), Not(Contains(TShownLine{Utility->GetText(3061), clBlue})));
        EXPECT_TRUE(FileDialogs.empty());
        EXPECT_TRUE(Form->FlashHex.Loaded);
        EXPECT_EQ(Form->cbb_Modul->ItemIndex(), controller);
        EXPECT_FALSE(Form->cbb_Modul->DroppedDown());
        EXPECT_FALSE(Form->pnl_Bits->Visible());
        EXPECT_TRUE(Form->btn_WriteFlash->Enabled());
        EXPECT_TRUE(GroupsEnabled());
    }
}

TEST_F(MainBoardTest, TheHiddenButtonsStartNothingWhileAnOperationRuns)
{
    Form->LoadFlashFile(HexFile("f.hex", RandomBytes(8192, 2)));
    {
        // Calls the handlers directly in one tick, so they have to refuse by themselves while the
        // window is busy. Returning true keeps later ticks from repeating the calls.
        TWhileBusy midway([this] {
            Form->Button1Click(Form->Button1);
            Form->Button2Click(Form->Button2);
            return true;
        });
        Click(Form->btn_WriteFlash);
    }
    ASSERT_TRUE(TWhileBusy::Finished());
    const std::vector<std::string> words = Words();
    EXPECT_THAT(words, Not(Contains("30B4")));
    EXPECT_EQ(std::count(words.begin(), words.end(), "3001"), 1);
    EXPECT_TRUE(Logged(Utility->GetText(3072), clGreen));
}

TEST_F(MainBoardTest, AFileChangedDuringAnOperationIsAskedForAfterIt)
{
    const std::vector<uint8_t> first = RandomBytes(16 * 1024, 5);
    const std::string file = HexFile("rebuilt.hex", first);
    Form->LoadFlashFile(file);
    bool askedWhileBusy = false;
    // Replaces the fixture's hook to note whether the window was busy when the question came. It
    // still records the request, since DialogMessages reads that list, and answers Yes so that the
    // file is reloaded.
    SetDialogHook([this, &askedWhileBusy](const TDialogRequest& request) {
        askedWhileBusy = askedWhileBusy || Form->Busy();
        Dialogs.push_back(request);
        return static_cast<int32_t>(mrYes);
    });
    {
        // A new build of the firmware lands while the old one is written, and the user comes
        // back to the program.
        TWhileBusy midway([&] {
            HexFile("rebuilt.hex", RandomBytes(16 * 1024, 6));
            // Both versions are saved within a short time, so the stamp is moved 10 seconds ahead
            // to make the change plain.
            TouchLater(file, 10);
            // Windows sends this message when a program comes to the front. SendMessage returns
            // after the window has handled it, so the change is noticed while the write is still
            // running.
            SendMessageA(Form->Handle(), WM_ACTIVATEAPP, TRUE, 0);
            return true;
        });
        Click(Form->btn_WriteFlash);
    }
    ASSERT_TRUE(TWhileBusy::Finished());
    EXPECT_FALSE(askedWhileBusy);
    EXPECT_THAT(DialogMessages(), ElementsAre(Utility->GetText(71)));
    // The write and its verify have to work on the old image to the end. A reload in between would
    // mix two builds on the board or make the verify fail.
    EXPECT_EQ(Sim->Read("flash", 0, 16 * 1024), first);
    EXPECT_TRUE(Logged(Utility->GetText(3072), clGreen)) << "the verify compared what was written";
    EXPECT_EQ(ImageBytes(Form->FlashHex, 16 * 1024), RandomBytes(16 * 1024, 6)) << "reloaded after the write";
}
