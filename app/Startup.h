// What the program entry and the main window's start-up decide from the command line, the
// environment, the windows already present and the screen: portable mode, the fault log, the
// single-instance rule and the main window's rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when a command-line parameter is exactly "-USB" (letter case counts).
bool PortableSwitchGiven();
// The same of given parameters (the program's name first).
bool PortableSwitchIn(const std::vector<std::string>& parameters);

// The environment variable that names the fault log.
constexpr char FaultLogVariable[] = "BRACKENVOLT_FAULT_LOG";
// When the variable names a file, faults that the system would swallow and carry on from are
// trapped and each appends a line to that file (tests set it and fail on any line).
void TrapFaultsWhenAsked();

// Brings a top-level window of the class WindowClass titled exactly Title to the front; false when
// there is none.
bool ActivateRunningInstance(const std::string& windowClass, const std::string& title);

struct TWindowBounds {
    int32_t Left = -1;
    int32_t Top = -1;
    int32_t Width = -1;
    int32_t Height = -1;

    bool operator==(const TWindowBounds&) const = default;
};

// The main window's smallest size.
constexpr int32_t MainMinWidth = 1014;
constexpr int32_t MainMinHeight = 720;

// The main window's rectangle: centred at its smallest size on a first start, else the saved one
// kept on the screen and not below the smallest size.
TWindowBounds MainWindowBounds(bool firstStart, TWindowBounds saved, int32_t screenWidth, int32_t screenHeight);
