// Long-lived objects and flags of the programming core.
#pragma once

#include "Utils.h"

#include <cstdint>
#include <string>

// Identity of the board from its identification answer.
class TDeviceInfo {
public:
    bool Valid = false;
    std::string Identifier;
    uint8_t Mode = 0;              // 1 application running, 2 bootloader running
    uint16_t RevisionNumber = 0;
    std::string RevisionString;
    std::string SerialNumber;
    uint16_t CurrentWarn = 0;      // mA
    uint16_t CurrentBreak = 0;     // mA
    uint8_t OscillatorIndex = 0;

    // Forgets the identity; the limits, the oscillator and the serial number stay.
    void Clear();
};

class TDeviceStatus {
public:
    uint8_t Status1 = 0;
    uint8_t Status2 = 0;
    uint8_t Status3 = 0;
    uint16_t Value = 0;
    uint8_t Flags = 0;

    void Clear();
};

extern TUtility* Utility;
extern TDeviceInfo* DeviceInfo;
extern TDeviceStatus* DeviceStatus;
extern std::string ProgrammerPortName;
extern std::string UartPortName;
extern bool PortableMode;
extern bool LanguageDllMissing;

// Creates the globals at program start, the board link last; frees them at the end, the board
// link first, and in portable mode empties the temporary folder beside the executable.
void InitializeGlobals();
void FinalizeGlobals();

// Deletes every plain file of the temporary folder; what cannot be deleted stays.
void DeleteTempFiles();
