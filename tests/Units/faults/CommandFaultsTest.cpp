// Every fault the simulator can inject, at every step of every short command: each ends the
// command with failure and its own lines. Most cases wait out a time-out of the protocol, so
// these tables have an executable of their own that runs beside the others.
#include "BoardFixture.h"

#include <algorithm>
#include <functional>

namespace {

using CommandFaults = ControllerTest;

// One command of the board as the fault table runs it.
struct TCommandCase {
    const char* Name;
    uint16_t Word;
    bool Block;          // has a parameter block, so an acknowledge
    bool Status;         // its answer carries a status byte
    bool Crc;            // the host compares the answer's CRC
    bool LongAnswer;     // more than one byte
    bool ProgrammingMode;
    std::function<bool()> Run;
    std::vector<TLogLine> FailureTail; // the last lines of the user's log after a failure
};

std::vector<TCommandCase> Commands(TModul& modul)
{
    const std::vector<TLogLine> entryFailed{Plain(clGray, ""), Plain(clRed, Text(3020)), Plain(clGray, Text(3021)),
                                            Plain(clGray, Text(3022)), Plain(clGray, Text(3023)), Plain(clGray, "")};
    return {
        {"enter", CMD_ENTER_PROG_MODE, true, true, false, false, false, [&] { return EnterProgrammingMode(modul, RecordLog); }, entryFailed},
        {"leave", CMD_LEAVE_PROG_MODE, false, true, false, false, true, [] { return LeaveProgrammingMode(RecordLog); },
         {Plain(clBlack, Text(3011)), Plain(clRed, Text(3014))}},
        {"erase", CMD_CHIP_ERASE, true, true, false, false, true, [&] { return ChipErase(modul, nullptr, RecordLog); }, {Plain(clRed, Text(3078))}},
        {"signature", CMD_READ_SIGNATURE, false, true, true, true, true, [&] { return CheckSignature(modul, RecordLog); }, {Plain(clRed, Text(3044))}},
        {"reset", CMD_RESET_TARGET, false, true, false, false, false, [] { return ResetTarget(RecordLog); }, {Plain(clRed, Text(3031))}},
        {"power", CMD_TARGET_POWER, true, true, false, false, false, [] { return SetTargetPower(true, RecordLog); }, {}},
        {"leds", CMD_SET_LEDS, true, true, false, false, false, [] { return SetLeds(1, RecordLog); }, {Plain(clRed, "Error Set LEDs")}},
        {"current", CMD_READ_CURRENT, false, false, false, true, false, [] { uint16_t raw; return ReadCurrent(raw, RecordLog); },
         {Plain(clRed, "Error Read Current")}},
        {"serial", CMD_WRITE_SERIAL, true, true, false, false, false, [] { return WriteSerialNumber("SN", RecordLog); },
         {Bold(clRed, "Error Write Serialnumber"), Plain(clBlue, "")}},
        {"limits", CMD_WRITE_CURRENT_LIMITS, true, true, false, false, false, [] { return WriteCurrentLimits(100, 200, RecordLog); },
         {Plain(clRed, Text(3077))}},
        {"oscillator", CMD_WRITE_OSCILLATOR, true, true, false, false, false, [] { return WriteOscillator(1, RecordLog); },
         {Plain(clRed, Text(3077))}},
        {"fuse read", CMD_ISP_READ, true, true, true, true, true, [] { uint8_t v; return IspRead(v, ISP_READ_FUSE_LOW, RecordLog); },
         {Plain(clRed, Text(3077))}},
        {"fuse write", CMD_ISP_WRITE_READ, true, true, false, true, true,
         [] { uint8_t v = 0x62; return IspWriteReadBack(v, ISP_WRITE_FUSE_LOW, ISP_READ_FUSE_LOW, 5, RecordLog); },
         {Plain(clRed, Text(3077))}},
    };
}

bool EndsWith(const std::vector<TLogLine>& log, const std::vector<TLogLine>& tail)
{
    return log.size() >= tail.size() && std::equal(tail.begin(), tail.end(), log.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST_F(CommandFaults, EveryFaultAtEveryStepFailsTheCommand)
{
    for (const TCommandCase& command : Commands(*Modul)) {
        std::vector<std::pair<const char*, TSimFault>> faults{{"silence", TSimFault::Silence}, {"late", TSimFault::Late},
                                                              {"unplug", TSimFault::Unplug}};
        if (command.Block) faults.push_back({"no ack", TSimFault::NoAck});
        if (command.Status) faults.push_back({"status", TSimFault::Status});
        if (command.Crc) faults.push_back({"bad CRC", TSimFault::BadCrc});
        if (command.LongAnswer) faults.push_back({"short", TSimFault::Short});
        for (const auto& [faultName, fault] : faults) {
            SCOPED_TRACE(std::string(command.Name) + ", " + faultName);
            if (command.ProgrammingMode)
                ProgrammingSession(*Modul);
            else
                Connect();
            ASSERT_TRUE(Sim->InjectFault(fault, fault == TSimFault::Status ? 0xFF : 0, {command.Word}));
            EXPECT_FALSE(command.Run());
            if (fault == TSimFault::Unplug) {
                EXPECT_FALSE(ProgUSB->Connected());
                const auto lost = std::find(UserLog.begin(), UserLog.end(), Plain(clRed, Text(3004)));
                ASSERT_NE(lost, UserLog.end());
                UserLog.erase(lost);
            }
            EXPECT_TRUE(EndsWith(UserLog, command.FailureTail)) << testing::PrintToString(UserLog);
            EXPECT_EQ(Sim->PendingFaults(), "") << "the fault was not used";
            ProgUSB->Disconnect();
            // A fresh line for the next case: late answers and a vanished port go.
            FreshBoardAndLink();
        }
    }
}

} // namespace
