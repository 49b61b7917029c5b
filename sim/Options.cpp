/*
 * Parses the command line in one pass: flags, then options that consume the following argument,
 * and at the end a check that the required ones are there. A problem is written to `error`, which
 * ends the loop with nullopt. Options not given keep the defaults of the struct, and a repeated
 * option overwrites the earlier value.
 */
#include "Options.h"

#include "Text.h"

#include <string_view>

// A const at namespace scope is private to its source file unless declared extern first, so the
// declaration in Options.h must be seen before this line.
const char* const Usage =
    "usage: avrsim --prefix <wineprefix> --com <N> [options]\n"
    "  --controller <name>        controller to simulate (default ATmega328P)\n"
    "  --controllers <file.tsv>   controller table\n"
    "  --control-port <port>      listen for control connections on 127.0.0.1:<port> (default: any)\n"
    "  --control-port-file <file> write the control port there once the port is linked\n"
    "  --connect-control <port>   dial 127.0.0.1:<port> as the control connection instead\n"
    "  --echo                     raw loopback: every byte received is sent back\n"
    "  --timing                   model the board's real page, erase and ISP times\n"
    "  --persist                  keep serving when a control connection closes\n"
    "  --state <file>             load the board from the file and save it on exit; with --controller\n"
    "                             the file must hold that controller\n"
    "  --log <file>               append output to the file\n"
    "  --frame-timeout <ms>       drop a partly received frame after this quiet time (default 300)\n";

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error)
{
    Options options;
#ifdef AVRSIM_CONTROLLER_TABLE
    options.Table = AVRSIM_CONTROLLER_TABLE;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            error = "help";
            return std::nullopt;
        }
        // The nested conditional yields the flag member itself, not a copy, so the assignment sets
        // the one that was named.
        if (arg == "--echo" || arg == "--timing" || arg == "--persist") {
            (arg == "--echo" ? options.Echo : arg == "--timing" ? options.Timing : options.Persist) = true;
            continue;
        }
        // What is left takes a value, so a new flag without one has to be handled above this
        // check.
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        const auto number = ParseNumber(value);
        // The value is parsed as a number for text options too, but a failed parse counts only
        // when this is called. It does not stop by itself: it sets `error`, and the check after
        // the chain returns.
        auto needNumber = [&](uint32_t max) {
            if (!number || *number > max)
                error = "bad value for " + std::string(arg) + ": " + value;
            return number.value_or(0);
        };
        if (arg == "--prefix")
            options.Prefix = value;
        else if (arg == "--com")
            options.Com = static_cast<int32_t>(needNumber(255));
        else if (arg == "--controller") {
            options.Controller = value;
            options.ControllerGiven = true;
        }
        else if (arg == "--controllers")
            options.Table = value;
        else if (arg == "--control-port")
            options.ControlPort = static_cast<int32_t>(needNumber(65535));
        else if (arg == "--control-port-file")
            options.ControlPortFile = value;
        else if (arg == "--connect-control")
            options.ConnectPort = static_cast<int32_t>(needNumber(65535));
        else if (arg == "--state")
            options.StatePath = value;
        else if (arg == "--log")
            options.LogPath = value;
        else if (arg == "--frame-timeout")
            options.FrameTimeoutMs = needNumber(60000);
        else
            error = "unknown option " + std::string(arg);
        // `error` must be empty on entry, or the first option with a value would end the parse
        // here.
        if (!error.empty())
            return std::nullopt;
    }
    if (options.Prefix.empty() || options.Com < 1) {
        error = "--prefix and --com are required";
        return std::nullopt;
    }
    return options;
}
