// Identification of the board.
#include "DeviceInterface.h"

#include "DeviceFrame.h"

#include <array>

using namespace DeviceFrame;

namespace {

constexpr int32_t SystemInfoSize = 256;
constexpr const char* ExpectedIdentifier = "Quorvelintastrum ZEPH 1";
constexpr const char* MakerWebSite = "www.korvath.de";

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
        if (c == 0 && endAtNul) break;
        if (IsKept(c) && (keepSpace || c != ' ')) text.push_back(static_cast<char>(c));
    }
    return text;
}

uint16_t Big16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void SystemLine(const std::string& text) { Debug({}, clBlue, text); }

} // namespace

// --- Identification ----------------------------------------------------------------------------

bool StartsWith(const std::string& Prefix, const std::string& S) { return S.compare(0, Prefix.size(), Prefix) == 0; }

bool ReadDeviceInfo(TLogProc Log)
{
    TDeviceInfo& info = *DeviceInfo;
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
    info.Identifier = KeptText(answer.data(), 1, 31, false, true);
    info.RevisionNumber = Big16(&answer[33]);
    info.RevisionString.clear();
    info.SerialNumber.clear();
    if (info.Mode == 1) {
        SystemLine("Application active");
        info.RevisionString = KeptText(answer.data(), 35, 44, true, true);
        info.CurrentWarn = Big16(&answer[61]);
        info.CurrentBreak = Big16(&answer[63]);
        info.OscillatorIndex = answer[65];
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
    }
    return info.Valid;
}

bool CheckDeviceInfo(TLogProc Log)
{
    TDeviceInfo& info = *DeviceInfo;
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
        return false;
    }
    Log({}, clRed, Text(3206));
    return false;
}
