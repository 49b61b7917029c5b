// Every board command: identification, flash and EEPROM pages, programming mode and control,
// fuse and lock access through serial-programming instructions. Each runs over the global board
// link, reports through the caller's log procedure and returns whether it succeeded; none
// raises. The caller has connected the link.
#pragma once

#include "MainView.h"

#include <cstdint>
#include <string>

// --- Identification --------------------------------------------------------------------------

// Asks the board who it is and fills DeviceInfo; the result is DeviceInfo->Valid.
bool ReadDeviceInfo(TLogProc Log);
// Accepts only the expected board and revision running its application; corrects out-of-range
// settings and shows the identity in the main window.
bool CheckDeviceInfo(TLogProc Log);
// Does S begin with Prefix (byte by byte, letter case counts)?
bool StartsWith(const std::string& Prefix, const std::string& S);
