// Programming-mode and control commands against the simulator.
#include "BoardFixture.h"

#include <windows.h>

#include <functional>

namespace {

using Control = ControllerTest;

// An index from 0 to 10 travels as one byte, so 10 is sent as 0A. The indexes just outside that
// range, -1 and 11, fall back to 05, and the log line then ends after the space because there is
// no item text to name.
TEST_F(Control, EnterProgrammingModeSendsTheChosenSpeed)
{
    const struct {
        int32_t Index;
        std::string Block, Item;
    } cases[] = {{0, "00", "4 MHz (250ns)"}, {3, "03", "500  kHz (2\xB5s)"}, {10, "0A", "1  kHz (1ms)"}, {-1, "05", ""}, {11, "05", ""}};
    Connect();
    // Programming mode is not left between the cases, so this also shows that entering it again
    // with another speed succeeds and takes effect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        ClearLogs();
        Sim->ClearTrace();
        View.SpiIndex = c.Index;
        EXPECT_TRUE(EnterProgrammingMode(*Modul, RecordLog));
        EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3010)), Plain(clGray, Text(3013) + " " + c.Item)}));
        EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30AA:" + c.Block + "=00"});
        // The trace shows the byte in hex but the simulator reports the speed in decimal, so block
        // "0A" is converted to "10" before comparing.
        EXPECT_EQ(Sim->Get("speed"), std::to_string(std::stoi(c.Block, nullptr, 16)));
        EXPECT_TRUE(DebugLines().empty());
    }
    EXPECT_EQ(Sim->Get("progmode"), "on");
    ClearLogs();
    EXPECT_TRUE(LeaveProgrammingMode(RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clBlack, Text(3011))});
    EXPECT_EQ(Sim->Get("progmode"), "off");
}

// The user gets the same advice whatever went wrong; only the debug log tells the causes apart. A
// missing acknowledgement and a missing status both begin with a receive timeout, and the second
// line names the stage that failed.
TEST_F(Control, FailedProgrammingModeEntryExplainsWhatToCheck)
{
    const struct {
        TSimFault Fault;
        std::vector<TLogLine> Debug;
    } cases[] = {
        {TSimFault::NoAck, {Bold(clRed, "Receive Timeout"), Bold(clRed, "no ack")}},
        {TSimFault::Status, {Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}},
        {TSimFault::Silence, {Bold(clRed, "Receive Timeout"), Bold(clRed, "Status: unbekannt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Fault));
        Connect();
        // The value 0xFF matters to the Status case, where it is the answer sent. Naming the
        // command keeps the fault from being used up by another one.
        Sim->InjectFault(c.Fault, 0xFF, {CMD_ENTER_PROG_MODE});
        EXPECT_FALSE(EnterProgrammingMode(*Modul, RecordLog));
        EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3010)), Plain(clGray, Text(3013) + " 4 MHz (250ns)"),
                                                  Plain(clGray, ""), Plain(clRed, Text(3020)), Plain(clGray, Text(3021)),
                                                  Plain(clGray, Text(3022)), Plain(clGray, Text(3023)), Plain(clGray, "")}));
        EXPECT_EQ(DebugLines(), c.Debug);
        ProgUSB->Disconnect();
    }
}

// Both memories are filled beforehand, as an already blank chip would read 0xFF even if nothing
// had been erased.
TEST_F(Control, ChipEraseSendsTheEraseDelayAndErases)
{
    Sim->Write("flash", 0, RandomBytes(256, 1));
    Sim->Write("eeprom", 0, {0x12, 0x34});
    ProgrammingSession(*Modul);
    // The command has one byte for the delay, so of 0x10A only the low byte 0A is sent, as the
    // trace below shows.
    Modul->EraseDelay = 0x10A;
    EXPECT_TRUE(ChipErase(*Modul, nullptr, RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clBlack, Text(3012))});
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30AB:0A=00"});
    EXPECT_EQ(Sim->Read("flash", 0, 256), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(Sim->Read("eeprom", 0, 2), std::vector<uint8_t>(2, 0xFF));

    ClearLogs();
    LeaveProgrammingMode(RecordLog);
    // Leaving programming mode logs a line of its own, which must not count among those of the
    // refused erase.
    ClearLogs();
    EXPECT_FALSE(ChipErase(*Modul, nullptr, RecordLog)) << "outside programming mode the board refuses";
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3012)), Plain(clRed, Text(3078))}));
}

TEST_F(Control, SignatureIsComparedWithTheDefinition)
{
    ProgrammingSession(*Modul);
    uint32_t signature = 0;
    EXPECT_TRUE(ReadSignature(signature, *Modul, RecordLog));
    // The first byte read is the highest: 1E, 95, 0F become 0x1E950F.
    EXPECT_EQ(signature, 0x1E950Fu);
    EXPECT_TRUE(CheckSignature(*Modul, RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clGreen, Text(3040) + ": 1E950F")});
    // Two commands, because CheckSignature reads the signature from the board itself and does not
    // reuse the value ReadSignature returned.
    EXPECT_EQ(Sim->Trace(), (std::vector<std::string>{"30A0=00", "30A0=00"}));

    // The comparison is made on text and respects case: the board's bytes become six upper-case
    // hex digits with leading zeros kept, so 00 05 0F reads "00050F", and a definition of "1e950f"
    // does not match. When the reading itself fails, no signatures are listed, just the one line
    // for the failed read.
    const struct {
        const char* Name;
        std::function<void(TSimulator&, TModul&)> Arrange;
        std::vector<TLogLine> Lines;
    } cases[] = {
        {"lower-case definition", [](TSimulator&, TModul& m) { m.Signatur = "1e950f"; },
         {Plain(clRed, Text(3041)), Plain(clRed, Text(3042) + ": 1E950F"), Plain(clRed, Text(3043) + ": 1e950f")}},
        {"other controller", [](TSimulator& s, TModul&) { s.Write("signature", 0, {0x1E, 0x98, 0x01}); },
         {Plain(clRed, Text(3041)), Plain(clRed, Text(3042) + ": 1E9801"), Plain(clRed, Text(3043) + ": 1E950F")}},
        {"leading zeros", [](TSimulator& s, TModul&) { s.Write("signature", 0, {0x00, 0x05, 0x0F}); },
         {Plain(clRed, Text(3041)), Plain(clRed, Text(3042) + ": 00050F"), Plain(clRed, Text(3043) + ": 1E950F")}},
        {"status 1", [](TSimulator& s, TModul&) { s.InjectFault(TSimFault::Status, 1); }, {Plain(clRed, Text(3044))}},
        {"bad CRC", [](TSimulator& s, TModul&) { s.InjectFault(TSimFault::BadCrc); }, {Plain(clRed, Text(3044))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A case may change the definition or the simulated chip, so both are put back to the
        // matching ATmega328P before the next one is arranged.
        auto modul = LoadModul("ATmega328P");
        Sim->Write("signature", 0, {0x1E, 0x95, 0x0F});
        c.Arrange(*Sim, *modul);
        ClearLogs();
        EXPECT_FALSE(CheckSignature(*modul, RecordLog));
        EXPECT_EQ(UserLog, c.Lines);
    }
}

// The line announcing the reset is written before the command is sent, so it stays in the log when
// the board refuses and the error follows it.
TEST_F(Control, ResetTarget)
{
    Connect();
    EXPECT_TRUE(ResetTarget(RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clBlack, Text(3030))});
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30AC=00"});
    ClearLogs();
    Sim->InjectFault(TSimFault::Status, 0xFF);
    EXPECT_FALSE(ResetTarget(RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3030)), Plain(clRed, Text(3031))}));
}

TEST_F(Control, TargetSupplyAndTheChoiceAfterAnOperation)
{
    Connect();
    EXPECT_TRUE(SetTargetPower(false, RecordLog));
    EXPECT_EQ(Sim->Get("power"), "off");
    EXPECT_TRUE(SetTargetPower(true, RecordLog));
    EXPECT_EQ(Sim->Get("power"), "on");
    // The supply command carries a two-byte code: 0809 switches off, ABCD switches on. Success
    // writes nothing to the user's log.
    EXPECT_EQ(Sim->Trace(), (std::vector<std::string>{"30B0:0809=00", "30B0:ABCD=00"}));
    EXPECT_TRUE(UserLog.empty());

    Sim->InjectFault(TSimFault::PowerFault);
    EXPECT_FALSE(SetTargetPower(true, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clGray, ""), Plain(clRed, Text(3091)), Plain(clGray, "")}));
    ClearLogs();
    // Status 3 is the supply fault given as a plain answer. Switching off still returns false for
    // it, but leaves the log empty.
    Sim->InjectFault(TSimFault::Status, 3);
    EXPECT_FALSE(SetTargetPower(false, RecordLog)) << "a supply fault is news only when switching on";
    EXPECT_TRUE(UserLog.empty());

    // Choice 0 leaves the supply alone, 1 switches it off, and 2 switches it off and then on. A
    // value outside the list, here 7, acts like 0: no line and no command.
    const struct {
        int32_t Choice;
        std::vector<TLogLine> Lines;
        std::vector<std::string> Trace;
    } choices[] = {
        {0, {}, {}},
        {1, {Plain(clBlack, Text(4002))}, {"30B0:0809=00"}},
        {2, {Plain(clBlack, Text(4003))}, {"30B0:0809=00", "30B0:ABCD=00"}},
        {7, {}, {}},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.Choice);
        ClearLogs();
        Sim->ClearTrace();
        View.PowerIndex = c.Choice;
        ApplyPowerSetting(RecordLog);
        EXPECT_EQ(UserLog, c.Lines);
        EXPECT_EQ(Sim->Trace(), c.Trace);
    }
}

TEST_F(Control, ASwitchingOfTheChoiceThatFailsIsNamed)
{
    // The lines of each half of the choice failing; the window's tests run every fault on each.
    // After a switching off that failed, the switching on is still sent: the supply is to end as
    // chosen.
    const TLogLine offFailed = Plain(clRed, Text(3092)), onFailed = Plain(clRed, Text(3093));
    // A failure adds its line after the one announcing the choice, and the line tells which half
    // failed. An overload while switching on gives both the supply warning with its blank lines
    // and the line for the failed half.
    const struct {
        const char* Name;
        int32_t Choice;
        uint32_t Nth; // the failing one of the choice's supply commands
        TSimFault Fault;
        const char* Reply; // instead of the fault: this answer, as hex
        std::vector<TLogLine> Lines;
    } cases[] = {
        {"off refused", 1, 1, TSimFault::Status, "", {Plain(clBlack, Text(4002)), offFailed}},
        {"cycle, off garbled", 2, 1, TSimFault::Status, "1F9447", {Plain(clBlack, Text(4003)), offFailed}},
        {"cycle, on refused", 2, 2, TSimFault::Status, "", {Plain(clBlack, Text(4003)), onFailed}},
        // Counted among the switchings on only.
        {"cycle, on overloaded", 2, 1, TSimFault::PowerFault, "",
         {Plain(clBlack, Text(4003)), Plain(clGray, ""), Plain(clRed, Text(3091)), Plain(clGray, ""), onFailed}},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLogs();
        Sim->ClearTrace();
        View.PowerIndex = c.Choice;
        const TFaultWhere where{CMD_TARGET_POWER, c.Nth};
        // A non-empty Reply replaces the board's answer with those bytes; otherwise the fault is
        // injected, with 0xFF as the answer for the Status cases.
        ASSERT_TRUE(*c.Reply ? Sim->InjectReply(c.Reply, where) : Sim->InjectFault(c.Fault, 0xFF, where));
        ApplyPowerSetting(RecordLog);
        EXPECT_EQ(UserLog, c.Lines);
        // The choice number happens to equal the number of supply commands: one for off, two for
        // off and on. For choice 2 the count therefore proves that a failed first half did not
        // stop the second.
        EXPECT_EQ(TraceOf(CMD_TARGET_POWER).size(), static_cast<size_t>(c.Choice));
        // Shows that the fault was really used. One aimed at a command that never came would stay
        // pending and strike in the next case.
        EXPECT_EQ(Sim->PendingFaults(), "");
    }
}

// The three failures stop at different stages: no acknowledgement, a bad status, and a command
// that cannot be sent at all. The first and last add a line naming the stage before the general
// error; a bad status gives the general error alone.
TEST_F(Control, LedsTravelWithoutCrc)
{
    Connect();
    EXPECT_TRUE(SetLeds(0x05, RecordLog));
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30B4:05=00"});
    EXPECT_EQ(Sim->Get("leds"), "5");
    EXPECT_TRUE(UserLog.empty());

    Sim->InjectFault(TSimFault::NoAck);
    EXPECT_FALSE(SetLeds(0x02, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, "Error wait ack"), Plain(clRed, "Error Set LEDs")}));
    ClearLogs();
    Sim->InjectFault(TSimFault::Status, 0xFF);
    EXPECT_FALSE(SetLeds(0x02, RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, "Error Set LEDs")});
    ClearLogs();
    ProgUSB->Disconnect();
    // Discards whatever disconnecting may have logged, so that the lines compared come from
    // SetLeds.
    UserLog.clear();
    EXPECT_FALSE(SetLeds(0x02, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, "Error send command"), Plain(clRed, "Error Set LEDs")}));
}

TEST_F(Control, CurrentReading)
{
    Sim->Set("current", "300");
    Connect();
    uint16_t raw = 0;
    EXPECT_TRUE(ReadCurrent(raw, RecordLog));
    EXPECT_EQ(raw, 300);
    Sim->InjectFault(TSimFault::BadCrc);
    // Set back to 0 so that the second 300 has to come from the new reading and not from the
    // first.
    raw = 0;
    EXPECT_TRUE(ReadCurrent(raw, RecordLog)) << "the CRC of the reading is not compared";
    EXPECT_EQ(raw, 300);
    EXPECT_EQ(Sim->Trace(), (std::vector<std::string>{"30AF=data", "30AF+badcrc=data"}));
    EXPECT_TRUE(UserLog.empty());
}

// The block is always 16 bytes. A longer text is cut, so of the 20 letters those up to P are sent;
// a shorter one is filled with zero bytes: "SN-07" gives 5 bytes or 10 hex digits, and 22 zeros
// make up the 32. The log names the serial number as it was passed in, uncut.
TEST_F(Control, SerialNumberIsWrittenAsSixteenBytes)
{
    const struct {
        std::string Serial, Block, Stored;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "4142434445464748494A4B4C4D4E4F50", "ABCDEFGHIJKLMNOP"},
        {"SN-07", "534E2D3037" + std::string(22, '0'), "SN-07"},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        ClearLogs();
        Sim->ClearTrace();
        EXPECT_TRUE(WriteSerialNumber(c.Serial, RecordLog));
        EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlue, ""), Plain(clBlue, "Write Serialnumber: <" + c.Serial + ">"),
                                                  Plain(clGreen, "successful!"), Plain(clBlue, "")}));
        EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30B5:" + c.Block + "=00"});
        EXPECT_EQ(Sim->Get("serial"), c.Stored);
    }
    // The board reports it in its identification.
    ASSERT_TRUE(ReadDeviceInfo(RecordLog));
    // This is the serial number of the last case above, so the order of the cases matters here.
    EXPECT_EQ(DeviceInfo->SerialNumber, "SN-07");

    ClearLogs();
    Sim->InjectFault(TSimFault::Status, 0xFF);
    EXPECT_FALSE(WriteSerialNumber("X", RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlue, ""), Plain(clBlue, "Write Serialnumber: <X>"),
                                              Bold(clRed, "Error Write Serialnumber"), Plain(clBlue, "")}));
}

// Each limit travels as two bytes, high byte first, warning before break: 300 is 012C and 750 is
// 02EE. The oscillator index takes one byte. Both writes are then confirmed through the
// identification reply, which reports the stored values.
TEST_F(Control, CurrentLimitsAndOscillatorAreKeptByTheBoard)
{
    Connect();
    EXPECT_TRUE(WriteCurrentLimits(300, 750, RecordLog));
    EXPECT_TRUE(WriteOscillator(3, RecordLog));
    // These two lines announce the writes and appear on success too, in spite of their red; a
    // failure is recognised by Text(3077) following them.
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3230)), Plain(clRed, Text(3231))}));
    EXPECT_EQ(Sim->Trace(), (std::vector<std::string>{"30B7:012C02EE=00", "30B8:03=00"}));
    ASSERT_TRUE(ReadDeviceInfo(RecordLog));
    EXPECT_EQ(DeviceInfo->CurrentWarn, 300);
    EXPECT_EQ(DeviceInfo->CurrentBreak, 750);
    EXPECT_EQ(DeviceInfo->OscillatorIndex, 3);

    ClearLogs();
    // Both faults are set up in advance, each tied to its own command, so the first write cannot
    // use up the one meant for the second.
    Sim->InjectFault(TSimFault::Status, 1, {CMD_WRITE_CURRENT_LIMITS});
    Sim->InjectFault(TSimFault::Status, 1, {CMD_WRITE_OSCILLATOR});
    EXPECT_FALSE(WriteCurrentLimits(1, 2, RecordLog));
    EXPECT_FALSE(WriteOscillator(4, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3230)), Plain(clRed, Text(3077)), Plain(clRed, Text(3231)),
                                              Plain(clRed, Text(3077))}));
}

} // namespace
