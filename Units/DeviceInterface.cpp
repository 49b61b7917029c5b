// Identification, programming mode and control commands, fuse and lock access.
#include "DeviceInterface.h"

#include "DeviceFrame.h"
#include "Format.h"
#include "Modul.h"

#include <windows.h>

#include <array>

using namespace DeviceFrame;

namespace {

// The whole answer, its last two bytes being the CRC over the 254 before them.
constexpr int32_t SystemInfoSize = 256;
// Compared as a prefix, so a board whose identifier carries more text after it is accepted too.
constexpr const char* ExpectedIdentifier = "Quorvelintastrum ZEPH 1";
constexpr const char* MakerWebSite = "www.korvath.de";
constexpr uint32_t EnterTimeout = 1500;
constexpr uint32_t ShortStatusTimeout = 500;
constexpr DWORD PowerCycleDelay = 500;
// Bytes sent for a serial number; the identification answer has the same sixteen, at 66 to 81.
constexpr size_t SerialSize = 16;

// Characters the identification answer's texts are made of.
bool IsKept(uint8_t c)
{
    return c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The kept characters of bytes First to Last; other bytes are skipped, or end the text at a NUL.
std::string KeptText(const uint8_t* answer, int32_t first, int32_t last, bool endAtNul, bool keepSpace)
{
    std::string text;
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t c = answer[i];
        // Asked before the filter, which would otherwise just skip the NUL: the bytes 'A', 0, 'B'
        // give "A" with endAtNul and "AB" without.
        if (c == 0 && endAtNul) break;
        if (IsKept(c) && (keepSpace || c != ' ')) text.push_back(static_cast<char>(c));
    }
    return text;
}

uint16_t Big16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

// Goes to the debug log, not to the caller's Log: identification details appear there, failures in
// the operation's own log.
void SystemLine(const std::string& text) { Debug({}, clBlue, text); }

} // namespace

// --- Identification ----------------------------------------------------------------------------

bool StartsWith(const std::string& Prefix, const std::string& S) { return S.compare(0, Prefix.size(), Prefix) == 0; }

// The answer is accepted in steps, each with its own message: received in full, CRC right, first
// byte 1. Only then are its fields copied to DeviceInfo, so a failed transfer leaves the earlier
// identity in place but marked invalid.
bool ReadDeviceInfo(TLogProc Log)
{
    TDeviceInfo& info = *DeviceInfo;
    // Cleared before the first exchange, so every early return leaves the board unidentified.
    info.Valid = false;
    if (!ProgUSB->SendCmd(CMD_GET_SYSTEM_INFO)) {
        Log({}, clRed, Text(3204));
        return false;
    }
    std::array<uint8_t, SystemInfoSize> answer{};
    if (!ProgUSB->Receive(answer.data(), SystemInfoSize, AnswerTimeout)) {
        Log({}, clRed, Text(3202));
        Log({}, clRed, Text(3203));
        return false;
    }
    if (!TProgUSB::CrcMatches(answer.data(), SystemInfoSize - 2)) {
        Log({}, clRed, Text(3201));
        return false;
    }
    if (answer[0] != 1) {
        Log({}, clRed, Text(3200));
        return false;
    }
    SystemLine("");
    Debug({fsBold}, clBlue, "SYSTEM:");
    info.Mode = answer[1];
    // The range starts at the mode byte, answer[1]. The modes 1 and 2 are no kept characters, so
    // the filter drops it and the text begins with byte 2.
    info.Identifier = KeptText(answer.data(), 1, 31, false, true);
    info.RevisionNumber = Big16(&answer[33]);
    info.RevisionString.clear();
    info.SerialNumber.clear();
    if (info.Mode == 1) {
        SystemLine("Application active");
        // Ten bytes at most, ended by a NUL; spaces inside stay.
        info.RevisionString = KeptText(answer.data(), 35, 44, true, true);
        info.CurrentWarn = Big16(&answer[61]);
        info.CurrentBreak = Big16(&answer[63]);
        info.OscillatorIndex = answer[65];
        // Sixteen bytes read to the end: a NUL or a space among them is skipped rather than ending
        // the text.
        info.SerialNumber = KeptText(answer.data(), 66, 81, false, false);
        SystemLine("Identifier: " + info.Identifier);
        SystemLine("Revision String: " + info.RevisionString);
        SystemLine("Revision Number: " + std::to_string(info.RevisionNumber));
        SystemLine("Serial Number: " + info.SerialNumber);
        SystemLine("Current Warn: " + std::to_string(info.CurrentWarn));
        SystemLine("Current Break: " + std::to_string(info.CurrentBreak));
        SystemLine("Oscillator Index: " + std::to_string(info.OscillatorIndex));
        SystemLine("");
        info.Valid = true;
    } else if (info.Mode == 2) {
        SystemLine("Identifier: " + info.Identifier);
        SystemLine("Bootloader active");
        SystemLine("");
        // A bootloader reports no settings: those of a board seen before are not this one's.
        info.CurrentWarn = 0;
        info.CurrentBreak = 0;
        info.OscillatorIndex = 0;
        info.Valid = true;
    } else {
        // An answer of no known mode identifies no board; without a line an operation that ends
        // here would show no failure at all.
        Log({}, clRed, Text(3206));
    }
    return info.Valid;
}

// Judges what ReadDeviceInfo stored and asks the board nothing, so that call has to come first.
// Identifier and revision are tested before the mode, so a bootloader gets its hint only when it
// reports the expected identity.
bool CheckDeviceInfo(TLogProc Log)
{
    TDeviceInfo& info = *DeviceInfo;
    // No line here: ReadDeviceInfo has logged the reason already.
    if (!info.Valid) return false;
    if (!StartsWith(ExpectedIdentifier, info.Identifier)) {
        Log({}, clRed, Text(3206));
        return false;
    }
    if (info.RevisionNumber != 1) {
        Log({}, clRed, Text(3205));
        return false;
    }
    if (info.Mode == 1) {
        // Corrected in DeviceInfo only, nothing is written to the board: a warn limit of 900
        // becomes 50, while 800 stays.
        if (info.OscillatorIndex > 8) info.OscillatorIndex = 0;
        if (info.CurrentWarn > 800) info.CurrentWarn = 50;
        if (info.CurrentBreak > 800) info.CurrentBreak = 50;
        if (MainView) {
            MainView->SetSystemIdentifier(Trim(info.Identifier));
            MainView->SetSystemSoftwareRevision(Text(6002) + " " + Trim(info.RevisionString));
            MainView->SetSystemSerialNumber(Text(6003) + " " + Trim(info.SerialNumber));
        }
        return true;
    }
    if (info.Mode == 2) {
        Log({fsBold}, clBlue, "Device found:");
        Log({}, clBlue, "Identifier: " + info.Identifier);
        Log({}, clRed, "Bootloader of device ist activated, there is no application installed!");
        Log({}, clRed, std::string("Download latest verison of 'Quorvelintastrum ZEPH Updater' at ") + MakerWebSite
                           + " and update application software.");
        // False although the board was recognised: without its application it counts as not ready
        // for an operation.
        return false;
    }
    Log({}, clRed, Text(3206));
    return false;
}

// --- Programming mode and control ---------------------------------------------------------------

bool EnterProgrammingMode(const TModul&, TLogProc Log)
{
    const int32_t index = SpiItemIndex();
    const int32_t count = SpiItemCount();
    // Without a main window the index is -1, so chosen also guards the MainView access in the line
    // below.
    const bool chosen = index >= 0 && index < count;
    Log({}, clBlack, Text(3010));
    Log({}, clGray, Text(3013) + " " + (chosen ? MainView->SpiItem(index) : std::string()));
    // Starts as a failure, so a step that breaks off below falls through to the shared report at
    // the end.
    uint8_t status = STATUS_VORN_ERROR;
    if (ProgUSB->SendCmd(CMD_ENTER_PROG_MODE)) {
        // The list position itself is the speed code: choice 3 sends 3, no choice sends
        // DefaultSpiIndex, 5.
        const uint8_t speed = chosen ? static_cast<uint8_t>(index) : DefaultSpiIndex;
        if (!ProgUSB->WaitAck(AckTimeout))
            Debug({fsBold}, clRed, "no ack");
        else if (!ProgUSB->SendBlock(&speed, 1))
            Debug({fsBold}, clRed, "send error");
        else
            status = ProgUSB->GetStatus(EnterTimeout);
    }
    if (status == STATUS_VORN_OK) return true;
    // The failure itself in red, as every failure of an operation: a target that no longer
    // answers (reset pin disabled, debugWIRE on) leaves no other line behind; the hints in grey.
    Log({}, clGray, "");
    Log({}, clRed, Text(3020));
    for (int32_t id : {3021, 3022, 3023}) Log({}, clGray, Text(id));
    Log({}, clGray, "");
    return false;
}

bool LeaveProgrammingMode(TLogProc Log)
{
    Log({}, clBlack, Text(3011));
    if (ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE) && ProgUSB->GetStatus(AnswerTimeout) == STATUS_VORN_OK) return true;
    // The board may still hold the target in reset: what was written does not run.
    Log({}, clRed, Text(3014));
    return false;
}

bool ChipErase(const TModul& Modul, TProgressBar*, TLogProc Log)
{
    Log({}, clBlack, Text(3012));
    const uint8_t delay = static_cast<uint8_t>(Modul.EraseDelay & 0xFF);
    if (CommandWithStatus(CMD_CHIP_ERASE, &delay, 1, AnswerTimeout)) return true;
    Log({}, clRed, Text(3078));
    return false;
}

bool ReadSignature(uint32_t& Signature, const TModul&, TLogProc Log)
{
    Signature = 0;
    std::array<uint8_t, 6> answer{};
    // Layout: three signature bytes, two CRC bytes, then the status, which the CRC does not cover.
    // The && order keeps the checks off an answer that did not arrive.
    const bool ok = ProgUSB->SendCmd(CMD_READ_SIGNATURE) && ProgUSB->Receive(answer.data(), 6, AnswerTimeout)
        && TProgUSB::CrcMatches(answer.data(), 3) && answer[5] == STATUS_VORN_OK;
    if (!ok) {
        Log({}, clRed, Text(3044));
        return false;
    }
    Signature = static_cast<uint32_t>(answer[0]) << 16 | static_cast<uint32_t>(answer[1]) << 8 | answer[2];
    return true;
}

bool CheckSignature(const TModul& Modul, TLogProc Log)
{
    uint32_t signature = 0;
    if (!ReadSignature(signature, Modul, Log)) return false;
    // Compared as text, so Modul.Signatur has to hold six upper-case hex digits without a prefix:
    // the bytes 1E, 95, 0F read as "1E950F", and a leading zero is kept.
    const std::string read = Format("%.6X", signature);
    if (read == Modul.Signatur) {
        Log({}, clGreen, Text(3040) + ": " + Modul.Signatur);
        return true;
    }
    Log({}, clRed, Text(3041));
    Log({}, clRed, Text(3042) + ": " + read);
    Log({}, clRed, Text(3043) + ": " + Modul.Signatur);
    return false;
}

bool ResetTarget(TLogProc Log)
{
    Log({}, clBlack, Text(3030));
    if (ProgUSB->SendCmd(CMD_RESET_TARGET) && ProgUSB->GetStatus(AnswerTimeout) == STATUS_VORN_OK) return true;
    Log({}, clRed, Text(3031));
    return false;
}

bool SetTargetPower(bool PowerOn, TLogProc Log)
{
    uint8_t status = STATUS_VORN_ERROR;
    if (SendCommandBlock(CMD_TARGET_POWER, PowerOn ? PowerOnPayload : PowerOffPayload, 2))
        status = ProgUSB->GetStatus(AnswerTimeout);
    if (status == STATUS_VORN_OK) return true;
    // Only a power fault on switching on is explained here; other failures return silently, and
    // SwitchTargetPower adds its line for either kind.
    if (status == STATUS_VORN_POWER_FAULT && PowerOn) {
        Log({}, clGray, "");
        Log({}, clRed, Text(3091));
        Log({}, clGray, "");
    }
    return false;
}

bool SwitchTargetPower(bool PowerOn, TLogProc Log)
{
    if (SetTargetPower(PowerOn, Log)) return true;
    Log({}, clRed, Text(PowerOn ? 3093 : 3092));
    return false;
}

void ApplyPowerSetting(TLogProc Log)
{
    // Without a main window the choice counts as 0, and 0, like each value but 1 and 2, leaves the
    // supply alone.
    switch (MainView ? MainView->PowerItemIndex() : 0) {
    case 1:
        Log({}, clBlack, Text(4002));
        SwitchTargetPower(false, Log);
        break;
    case 2:
        Log({}, clBlack, Text(4003));
        // The switching on follows also a switching off that failed: the supply is to end on.
        SwitchTargetPower(false, Log);
        // Half a second without supply between the two; the calling thread is blocked that long.
        Sleep(PowerCycleDelay);
        SwitchTargetPower(true, Log);
        break;
    default:
        break;
    }
}

bool SetLeds(uint8_t Mask, TLogProc Log)
{
    bool ok = false;
    if (!ProgUSB->SendCmd(CMD_SET_LEDS))
        Log({}, clRed, "Error send command");
    else if (!ProgUSB->WaitAck(AckTimeout))
        Log({}, clRed, "Error wait ack");
    else if (!ProgUSB->Send(&Mask, 1)) // the one byte travels without CRC
        Log({}, clRed, "Error send data");
    else
        ok = ProgUSB->GetStatus(ShortStatusTimeout) == STATUS_VORN_OK;
    if (!ok) Log({}, clRed, "Error Set LEDs");
    return ok;
}

bool ReadCurrent(uint16_t& Raw, TLogProc Log)
{
    Raw = 0;
    // Value high, value low and two CRC bytes, which are not compared.
    std::array<uint8_t, 4> answer{};
    if (!ProgUSB->SendCmd(CMD_READ_CURRENT) || !ProgUSB->Receive(answer.data(), 4, AnswerTimeout)) {
        Log({}, clRed, "Error Read Current");
        return false;
    }
    Raw = Big16(answer.data());
    return true;
}

bool WriteSerialNumber(const std::string& Serial, TLogProc Log)
{
    Log({}, clBlue, "");
    Log({}, clBlue, "Write Serialnumber: <" + Serial + ">");
    // Zeroed first and sent whole: sixteen bytes go out whatever the length of Serial.
    std::array<uint8_t, SerialSize> block{};
    Utility->StrToBytes(Serial, block.data(), 0, SerialSize);
    const bool ok = CommandWithStatus(CMD_WRITE_SERIAL, block.data(), SerialSize, AnswerTimeout);
    if (ok)
        Log({}, clGreen, "successful!");
    else
        Log({fsBold}, clRed, "Error Write Serialnumber");
    Log({}, clBlue, "");
    return ok;
}

bool WriteCurrentLimits(uint16_t Warn, uint16_t Break, TLogProc Log)
{
    Log({}, clRed, Text(3230));
    uint8_t block[4];
    // Warn first, then Break, high bytes first: 300 and 500 travel as 01 2C 01 F4.
    PutBig16(block, Warn);
    PutBig16(block + 2, Break);
    if (CommandWithStatus(CMD_WRITE_CURRENT_LIMITS, block, 4, AnswerTimeout)) return true;
    Log({}, clRed, Text(3077));
    return false;
}

bool WriteOscillator(uint8_t Index, TLogProc Log)
{
    Log({}, clRed, Text(3231));
    if (CommandWithStatus(CMD_WRITE_OSCILLATOR, &Index, 1, AnswerTimeout)) return true;
    Log({}, clRed, Text(3077));
    return false;
}

// --- Fuses and lock bits -----------------------------------------------------------------------

bool IspRead(uint8_t& Value, uint32_t Instruction, TLogProc Log)
{
    Value = 0xFF;
    uint8_t block[4];
    PutBig32(block, Instruction);
    std::array<uint8_t, 3> answer{}; // the byte and its CRC
    // Two answers in a row: the status first, then the byte with its CRC, which is received only
    // when the status was good.
    if (CommandWithStatus(CMD_ISP_READ, block, 4, ShortStatusTimeout)
        && ProgUSB->Receive(answer.data(), 3, AnswerTimeout) && TProgUSB::CrcMatches(answer.data(), 1)) {
        Value = answer[0];
        return true;
    }
    Log({}, clRed, Text(3077));
    return false;
}

// Value is input and output at once: the caller needs its own copy of the written byte for the
// comparison. On failure Value keeps what the caller passed.
bool IspWriteReadBack(uint8_t& Value, uint32_t WriteInstruction, uint32_t ReadInstruction, uint8_t Delay, TLogProc Log)
{
    uint8_t block[10];
    PutBig32(block, WriteInstruction);
    PutBig32(block + 4, ReadInstruction);
    // The byte travels apart, at index 8, after both instructions, rather than merged into the
    // write instruction's low byte.
    block[8] = Value;
    block[9] = Delay;
    std::array<uint8_t, 2> answer{}; // success flag, byte read back
    // Unlike in IspRead, no CRC and no STATUS_VORN_OK is looked for: the first byte says success
    // with 0. That covers only the board's work; a byte that reads back different still returns
    // true.
    if (SendCommandBlock(CMD_ISP_WRITE_READ, block, 10) && ProgUSB->Receive(answer.data(), 2, AnswerTimeout)
        && answer[0] == 0) {
        Value = answer[1];
        return true;
    }
    Log({}, clRed, Text(3077));
    return false;
}
