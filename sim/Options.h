// The command line of avrsim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Options {
    std::string Prefix;            // Wine prefix whose dosdevices gets the link
    int32_t Com = 0;               // link as comN
    std::string Controller = "ATmega328P";
    bool ControllerGiven = false;  // named on the command line: a state file must hold the same
    std::string Table;             // controller table
    int32_t ControlPort = 0;       // port to listen on at 127.0.0.1; 0: any free one
    std::string ControlPortFile;   // where the chosen port is written
    int32_t ConnectPort = 0;       // instead of listening, dial 127.0.0.1:port (the starter listens)
    bool Echo = false;             // raw loopback instead of the board
    bool Timing = false;           // model the board's real delays
    bool Persist = false;          // keep serving when a control connection closes
    std::string StatePath;         // memories kept between runs
    std::string LogPath;           // stdout and stderr go here
    uint32_t FrameTimeoutMs = 300; // a frame quiet this long is dropped
};

// nullopt with `error` set on a bad command line; `error` is "help" when usage was asked for.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);
extern const char* const Usage;
