// The control channel's language: one line in, one line out ("OK[ data]" or "ERR text").
// The same lines make up the state file, so loading a state is running its lines.
//
//   ping | stop | reset (start-up state, controller kept) | erase (chip erase)
//   controller [<name>]                 select from the table, or ask which one
//   set <key> <value> / get <key>       identifier revtext serial mode revision warn break osc
//                                       current power timing; get also: progmode speed leds echo
//                                       modelled (µs of modelled work kept back so far)
//   fault <kind> [cmd=HHHH] [nth=N] [phase=2] [at=N] [value]
//        phase=2: page writes: the status after the page data; page reads (late only): the page
//        data after a status in time
//        at=N (late only): the answer's bytes before offset N come in time, the rest late
//        kinds: noack badcrc status powerfault silence short late lateack corruptread corruptwrite
//               identifier revision mode unplug reply | faults (pending, timed unplugs too)
//               | clearfaults (timed unplugs too)
//        reply <hex>: the answer replaced by these bytes
//   read <memory> [offset [length]]     hex; memories: flash eeprom signature serial
//   write <memory> <offset> <hex>                  fuselow fusehigh fuseext lock
//   trace [clear]                       commands received, one entry each, no spaces inside:
//                                       WORD[:block][!crc][+fault]=first[/second], WORD~timeout:hex
//                                       first: status byte, "data" or "none"; second: after page data
//   unplug [<in ms> [<for ms>]]         now, or at a moment to come (and plugged in again after
//                                       the second time); unplug or plug now drops a timed one
//   plug | send <hex> | echo on|off | save <file>
#pragma once

#include "Board.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PortActions {
    std::function<std::string()> Plug;   // new pseudo-terminal; returns its name or "" on failure
    std::function<void()> Unplug;
    // Unplugs in `in` ms, and plugs in again `down` ms after that when given.
    std::function<void(uint32_t in, std::optional<uint32_t> down)> UnplugLater;
    std::function<std::string()> Timed; // what of that is still to come, as a fault list describes it
    std::function<void()> CancelTimed;
    std::function<void(std::vector<uint8_t>)> Send;
    std::function<void()> Stop;
    std::function<bool()> Echo;
    std::function<void(bool)> SetEcho;
};

class Console {
public:
    Console(Board& board, std::string tablePath, PortActions port);

    std::string Run(const std::string& line);
    // The board and target as control lines, for the state file.
    std::string State() const;
    bool SaveState(const std::string& path, std::string& error) const;
    // Runs the file's lines; a file that holds another controller than `controller` (when not
    // empty) is refused before anything changes.
    bool LoadState(const std::string& path, const std::string& controller, std::string& error);

private:
    std::string Controller(const std::vector<std::string>& words);
    std::string Set(const std::string& key, const std::string& value);
    std::string Get(const std::string& key) const;
    std::string Read(const std::vector<std::string>& words);
    std::string Write(const std::vector<std::string>& words);
    std::string Trace(const std::vector<std::string>& words);
    std::span<uint8_t> Memory(const std::string& name);

    Board& FBoard;
    std::string FTablePath;
    PortActions FPort;
};
