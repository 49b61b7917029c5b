// Every board command: identification, flash and EEPROM pages, programming mode and control,
// fuse and lock access through serial-programming instructions. Each runs over the global board
// link, reports through the caller's log procedure and returns whether it succeeded; none
// raises. The caller has connected the link.
#pragma once

#include "MainView.h"

#include <cstdint>
#include <string>

class TModul;
class THexContainer;
class TMemoryStream;
class TProgressBar;

// --- Identification --------------------------------------------------------------------------

// Asks the board who it is and fills DeviceInfo; the result is DeviceInfo->Valid.
bool ReadDeviceInfo(TLogProc Log);
// Accepts only the expected board and revision running its application; corrects out-of-range
// settings and shows the identity in the main window.
bool CheckDeviceInfo(TLogProc Log);
// Does S begin with Prefix (byte by byte, letter case counts)?
bool StartsWith(const std::string& Prefix, const std::string& S);

// --- Flash and EEPROM pages -------------------------------------------------------------------

// Time-out of the status that ends the work on one page, from the SPI speed choice.
uint32_t PageWaitTime();

// Reads the whole memory into Stream.
bool ReadFlash(const TModul& Modul, TMemoryStream& Stream, TProgressBar& ProgressBar, bool Verbose, TLogProc Log);
bool ReadEeprom(const TModul& Modul, TMemoryStream& Stream, TProgressBar& ProgressBar, bool Verbose, TLogProc Log);
// Writes the image page by page; flash pages holding only 0xFF are left out (the chip was erased).
bool WriteFlash(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log);
bool WriteEeprom(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log);
// Reads the whole memory and compares it with the image; the first difference is reported.
bool VerifyFlash(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log);
bool VerifyEeprom(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log);

// --- Programming mode and control -------------------------------------------------------------

// Target supply payloads of CMD_TARGET_POWER.
inline constexpr uint8_t PowerOnPayload[2] = {0xAB, 0xCD};
inline constexpr uint8_t PowerOffPayload[2] = {0x08, 0x09};
// The SPI speed index sent when the choice is out of range.
inline constexpr uint8_t DefaultSpiIndex = 5;

bool EnterProgrammingMode(const TModul& Modul, TLogProc Log);
bool LeaveProgrammingMode(TLogProc Log);
bool ChipErase(const TModul& Modul, TProgressBar* ProgressBar, TLogProc Log);
bool ReadSignature(uint32_t& Signature, const TModul& Modul, TLogProc Log);
bool CheckSignature(const TModul& Modul, TLogProc Log);
bool ResetTarget(TLogProc Log);
bool SetTargetPower(bool PowerOn, TLogProc Log);
// SetTargetPower, and when it fails a red line that names the switching.
bool SwitchTargetPower(bool PowerOn, TLogProc Log);
// After a successful operation: the supply as the main window's choice says; a switching that
// fails is named in red.
void ApplyPowerSetting(TLogProc Log);
bool SetLeds(uint8_t Mask, TLogProc Log);
bool ReadCurrent(uint16_t& Raw, TLogProc Log);
bool WriteSerialNumber(const std::string& Serial, TLogProc Log);
bool WriteCurrentLimits(uint16_t Warn, uint16_t Break, TLogProc Log);
bool WriteOscillator(uint8_t Index, TLogProc Log);

// --- Fuses and lock bits -------------------------------------------------------------------

// Serial-programming instructions, most significant byte first on the wire.
inline constexpr uint32_t ISP_READ_FUSE_LOW = 0x50000000;
inline constexpr uint32_t ISP_READ_FUSE_HIGH = 0x58080000;
inline constexpr uint32_t ISP_READ_FUSE_EXT = 0x50080000;
inline constexpr uint32_t ISP_READ_LOCK = 0x58000000;
inline constexpr uint32_t ISP_WRITE_FUSE_LOW = 0xACA00000;
inline constexpr uint32_t ISP_WRITE_FUSE_HIGH = 0xACA80000;
inline constexpr uint32_t ISP_WRITE_FUSE_EXT = 0xACA40000;
inline constexpr uint32_t ISP_WRITE_LOCK = 0xACE00000;

// The byte one read instruction yields; 0xFF and False when the board did not deliver it.
bool IspRead(uint8_t& Value, uint32_t Instruction, TLogProc Log);
// Writes Value, waits Delay and reads back: Value becomes the byte read back. The caller
// compares it with what it wrote.
bool IspWriteReadBack(uint8_t& Value, uint32_t WriteInstruction, uint32_t ReadInstruction, uint8_t Delay, TLogProc Log);
