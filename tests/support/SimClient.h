// Starts a fresh board simulator (avrsim, a native Linux program) for one test, linked into
// this Wine prefix as its own COM port, and drives it over its control channel. The destructor
// stops it; the simulator also stops by itself when this process goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A port no simulator of the tests takes (they keep to COM10..COM200, sharing one prefix), so
// a test may name it as a port that does not exist.
inline constexpr const char* AbsentComPort = "COM240";

struct TSimulatorOptions {
    std::string Controller;                  // empty: the simulator's default, ATmega328P
    bool Echo = false;                       // raw loopback: every byte written comes back
    bool Timing = false;                     // model the board's real delays
    std::vector<std::string> ExtraArguments; // passed to avrsim as they are
};

// Faults the simulator can inject; see InjectFault.
enum class TSimFault {
    NoAck,        // no acknowledge byte after the command word
    BadCrc,       // wrong CRC in an answer that carries one
    Status,       // the status byte replaced by Argument (e.g. 2 verify error, 0xFF error)
    StatusMidAnswer, // the same, and the answer's bytes behind a failing status still come, as from a
                     // board that failed in the middle of its answer
    PowerFault,   // switching the supply on answers 3
    Silence,      // no answer at all
    Short,        // the answer's last byte missing
    Late,         // the answer after Argument ms (0: past the longest time-out the host can have)
    LateAck,      // the acknowledge after Argument ms (0: past the host's time-out for it)
    CorruptRead,  // a page read carries a flipped byte (offset Argument) under a correct CRC
    CorruptWrite, // a page write stores a flipped byte (offset Argument) and reports success
    Identifier,   // identification with the identifier given as text
    Revision,     // identification with revision number Argument
    Mode,         // identification with mode Argument (2: bootloader)
    Unplug,       // the port disappears when the command word arrives
    Refuse,       // the command not carried out, answered with status Argument (0: 0xFF); the
                  // identification and the current reading, whose answers hold no status, get none
    RefuseSilently, // the command not carried out and not answered
};

// Where an injected fault fires: it counts only the commands it can apply to (NoAck: commands
// with a parameter block; BadCrc: answers that carry a CRC; Status: answers with a status byte;
// identity faults: identification; AfterPageData: page writes) that match Command, and fires
// once, on the Nth of them.
struct TFaultWhere {
    uint16_t Command = 0; // 0: any command the fault applies to
    uint32_t Nth = 1;     // on the nth such command from now
    bool AfterPageData = false; // page writes: the status that follows the page data (a refused
                                // page is taken and not programmed); page reads (Late only): the
                                // page data that follows the status
    uint32_t At = 0;            // Late only: the answer's bytes before this offset come in time
};

class TSimulator {
public:
    // A COM number derived from the process id, moving on when one is taken.
    explicit TSimulator(const TSimulatorOptions& options = {});
    TSimulator(int32_t comNumber, const TSimulatorOptions& options);
    ~TSimulator();
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    bool Started() const { return FSocket != InvalidSocket; }
    const std::string& StartError() const { return FError; }
    int32_t ComNumber() const { return FCom; }
    std::string PortName() const { return "COM" + std::to_string(FCom); }
    std::string LogPath() const { return FLogPath; } // Linux path of the simulator's log

    // One control line; returns the reply line ("OK ..." or "ERR ..."); "ERR no connection" when not started.
    std::string Command(const std::string& line);
    // True when the reply is "OK"; `data` gets the text after "OK ".
    bool CommandOk(const std::string& line, std::string* data = nullptr);

    bool InjectFault(TSimFault fault, uint32_t argument = 0, const TFaultWhere& where = {});
    bool InjectIdentifierFault(const std::string& identifier, const TFaultWhere& where = {});
    // The answer replaced by these bytes, given as hex.
    bool InjectReply(const std::string& hex, const TFaultWhere& where = {});
    std::string PendingFaults();
    bool SetController(const std::string& name);
    bool Set(const std::string& key, const std::string& value); // identifier, mode, revision, revtext, serial, warn, break, osc, power, current, timing
    std::string Get(const std::string& key);                     // the same keys, and progmode, speed, leds, echo, modelled (µs)
    // Memories: "flash", "eeprom", "signature", "serial", "fuselow", "fusehigh", "fuseext", "lock".
    std::vector<uint8_t> Read(const std::string& memory, uint32_t offset = 0, int32_t length = -1);
    bool Write(const std::string& memory, uint32_t offset, const std::vector<uint8_t>& bytes);
    uint8_t ReadByte(const std::string& memory) { auto b = Read(memory, 0, 1); return b.empty() ? 0 : b[0]; }
    bool WriteByte(const std::string& memory, uint8_t value) { return Write(memory, 0, {value}); }
    // Commands received so far, one entry each: "30AA:02=00" (word, block, first status),
    // "30A2:...=00/00" (page write), "3001=data", "30AC+silence=none", "30A5:...!crc=01",
    // "30B8~timeout:05" (frame dropped after the host went quiet).
    std::vector<std::string> Trace();
    bool ClearTrace();
    bool Reset();   // start-up state: identity, faults, trace, erased target
    bool Unplug();  // the port disappears now
    bool Plug();    // and comes back; a timed unplug still to come is dropped
    // The port disappears in InMs, and comes back DownMs after that (never when negative);
    // PendingFaults lists it until it has happened; ClearFaults and Plug drop it.
    bool UnplugIn(uint32_t inMs, int32_t downMs = -1);
    bool ClearFaults();
    bool Stop();

private:
    using Socket = uintptr_t; // a Winsock SOCKET
    static constexpr Socket InvalidSocket = static_cast<Socket>(~static_cast<Socket>(0));

    bool Start(const TSimulatorOptions& options, std::string& error, bool& portTaken);
    std::string ReadLine(uint32_t timeoutMs);
    void RegisterPort(bool add);
    void Disconnect();

    int32_t FCom = 0;
    Socket FSocket = InvalidSocket;
    std::string FBuffer;
    std::string FError;
    std::string FLogPath;
    bool FRegistered = false;
};
