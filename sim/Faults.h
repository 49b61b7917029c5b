// Faults the control channel arms for a coming command; each fires exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class FaultKind : uint8_t {
    NoAck,        // withhold the acknowledge byte
    BadCrc,       // wrong CRC in the answer
    Status,       // a given status byte instead of the real one; a failing one ends the answer, or
                  // with keep=1 the answer's bytes behind it still come, as from a board that failed
                  // in the middle of its answer
    PowerFault,   // switching the supply on fails with status 3
    Silence,      // no answer at all
    Short,        // the answer's last byte is missing
    Late,         // the answer comes after the given delay (default: past the host's longest time-out),
                  // and the board goes on as after a timely one; with at=N only its bytes from N on
    LateAck,      // the acknowledge comes after the given delay (default: past the host's time-out)
    CorruptRead,  // a page read carries a wrong byte under a correct CRC
    CorruptWrite, // a page write stores a wrong byte and reports success
    Identifier,   // identification answer with another identifier
    Revision,     // ... with another revision number
    Mode,         // ... with another mode byte (2: bootloader)
    Unplug,       // close the pseudo-terminal when the command word arrives
    Reply,        // the answer replaced by the given bytes
    Refuse,       // the command not carried out, and answered with the given failing status (default
                  // 0xFF; 0x3001 and 0x30AF, whose answers hold no status, answer nothing) or, with
                  // "none", not answered at all; with phase=2 a page write takes its data and does not
                  // program it
};

struct Fault {
    FaultKind Kind = FaultKind::Silence;
    std::optional<uint16_t> Command; // only this command word counts
    uint32_t Nth = 1;                // fires on the nth counting command from now
    uint8_t Phase = 1;               // 2: the status after a page's data; a page read's data after its status
    uint32_t At = 0;                 // late: the offset in the answer from which on it is late
    bool Keep = false;               // status: the bytes behind a failing status still come
    std::optional<uint32_t> Number;  // status value, delay in ms, byte offset, revision, mode
    std::string Text;                // identifier; the bytes of a reply as hex; "none" for a refusal without answer

    std::string Describe() const;
};

class FaultQueue {
public:
    // Parses "<kind> [cmd=HHHH] [nth=N] [phase=2] [at=N] [keep=1] [argument]"; returns an error text,
    // empty on success.
    std::string Add(const std::vector<std::string>& words);
    void Add(Fault fault) { FPending.push_back(std::move(fault)); }
    // Counts one command for every pending fault that `applies` to it and returns those whose
    // count ran out, removing them.
    std::vector<Fault> Take(uint16_t command, const std::function<bool(const Fault&)>& applies);
    std::string Describe() const;
    void Clear() { FPending.clear(); }

private:
    std::vector<Fault> FPending;
};

const char* FaultName(FaultKind kind);
