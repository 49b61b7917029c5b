// Runs avrsim as a child process on a throw-away prefix and talks to it the way the host
// does: command frames through the linked pseudo-terminal, orders through the control channel.
// The frame code here is written independently of the simulator's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

uint16_t HostCrc(const Bytes& data);
// The block followed by its CRC, high byte first.
Bytes WithCrc(const Bytes& block);
Bytes Cat(Bytes a, const Bytes& b);
// Parameter blocks of the page commands, as the host builds them.
Bytes FlashBlock(uint32_t pageBytes, uint32_t startBytes, uint32_t sizeBytes);
Bytes EepromBlock(uint32_t pageBytes, uint32_t startBytes, uint32_t sizeBytes);
Bytes Big32(uint32_t value);
Bytes FromHexText(const std::string& text);

class SimProcess {
public:
    // Starts avrsim on comN of a fresh temporary prefix with the given extra arguments.
    explicit SimProcess(const std::vector<std::string>& arguments = {}, int32_t com = 5, std::string prefix = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Greeting() const { return FGreeting; }
    const std::string& Prefix() const { return FPrefix; }
    std::string LinkPath() const;
    std::string Log() const;

    // Control channel: the reply line.
    std::string Control(const std::string& line);
    // The reply's text after "OK "; fails the test when the reply is not OK.
    std::string ControlOk(const std::string& line);
    // Stops the simulator and waits for it; returns its exit code.
    int32_t Stop();

    // Serial side; opens the linked port on first use.
    void Send(const Bytes& bytes);
    // Up to `count` bytes, waiting at most `timeoutMs` for each.
    Bytes Receive(size_t count, int32_t timeoutMs = 1000);
    // Whatever arrives within a short quiet time; empty when the board stays silent.
    Bytes Drain(int32_t quietMs = 100);
    void ClosePort();

    // Frames as the host sends them.
    Bytes Command(uint16_t word, size_t answerSize);
    // Word, acknowledge (returned in `ack`), block with CRC, then the answer.
    Bytes CommandWithBlock(uint16_t word, const Bytes& block, size_t answerSize, Bytes* ack = nullptr);
    void EnterProgrammingMode(uint8_t speed = 2);
    // Page transfers of the default ATmega328P (128-byte flash pages, 4-byte EEPROM pages):
    // the statuses of a write (one or two bytes), the whole answer of a read.
    Bytes WritePage(bool flash, uint32_t page, const Bytes& data);
    Bytes ReadPage(bool flash, uint32_t page);
    // Fuse and lock access through the ISP commands; nullopt when the board refused.
    std::optional<uint8_t> IspRead(const Bytes& instruction);
    Bytes IspWrite(const Bytes& writeInstruction, const Bytes& readInstruction, uint8_t value);

    // Closes the control connection without a stop order and waits for the process.
    int32_t CloseControlAndWait();
    // Stops the process with SIGTERM, as the run command does, and waits for it.
    int32_t Terminate();

private:
    void OpenPort();
    std::string ReadLine();

    std::string FPrefix;
    bool FOwnPrefix = false;
    int32_t FCom;
    pid_t FPid = -1;
    int FControl = -1;
    int FPort = -1;
    std::string FBuffer;
    std::string FGreeting;
};
