/*
 * Starts one simulator process per SimProcess object and gives tests both ways into it. The
 * constructor lets the child connect back over a loopback socket, which becomes the line-based
 * control channel; the serial side is a path below the prefix, opened on the first send or
 * receive. Commands go out as a two-byte word, and those with parameters wait for one acknowledge
 * byte before the block and its CRC follow. The page and fuse helpers are built from these steps.
 * Stop ends the child and clears its pid, so the destructor checks just the processes a test left
 * running.
 */
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Works bit by bit, high bit first, with polynomial 0x1021 and start value 0x1D0F, which is also
// the result for empty data. The cast after each shift drops the bit that leaves the 16-bit range.
// For the single byte 0x05 the register begins as 0x180F and ends as 0x9C39.
uint16_t HostCrc(const Bytes& data)
{
    uint16_t crc = 0x1D0F;
    for (uint8_t byte : data) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

Bytes WithCrc(const Bytes& block)
{
    Bytes framed = block;
    const uint16_t crc = HostCrc(block);
    framed.push_back(static_cast<uint8_t>(crc >> 8));
    framed.push_back(static_cast<uint8_t>(crc));
    return framed;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Big32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// Flash is addressed in words, so each byte count is halved: 128, 384 and 32768 bytes become
// 0x0040, 0x000000C0 and 0x00004000, ten bytes in all.
Bytes FlashBlock(uint32_t pageBytes, uint32_t startBytes, uint32_t sizeBytes)
{
    Bytes block = {static_cast<uint8_t>(pageBytes / 2 >> 8), static_cast<uint8_t>(pageBytes / 2)};
    block = Cat(block, Big32(startBytes / 2));
    return Cat(block, Big32(sizeBytes / 2));
}

// Unlike flash, EEPROM quantities stay in bytes: one byte for the page size, two each for start
// and total size.
Bytes EepromBlock(uint32_t pageBytes, uint32_t startBytes, uint32_t sizeBytes)
{
    return {static_cast<uint8_t>(pageBytes), static_cast<uint8_t>(startBytes >> 8), static_cast<uint8_t>(startBytes),
            static_cast<uint8_t>(sizeBytes >> 8), static_cast<uint8_t>(sizeBytes)};
}

Bytes FromHexText(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

SimProcess::SimProcess(const std::vector<std::string>& arguments, int32_t com, std::string prefix) : FCom(com)
{
    if (prefix.empty()) {
        char pattern[] = "/tmp/avrsim-test-XXXXXX";
        prefix = ::mkdtemp(pattern);
        FOwnPrefix = true;
    }
    FPrefix = prefix;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back for the
    // command line. Close-on-exec keeps the listener out of the child.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    std::vector<std::string> args = {AVRSIM_PATH, "--prefix", FPrefix, "--com", std::to_string(com), "--connect-control",
                                     std::to_string(ntohs(address.sin_port)), "--log", FPrefix + "/avrsim.log"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // When execv fails the child must leave through _exit, or it would go on as a second copy of
    // the test program.
    FPid = ::fork();
    if (FPid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Without a connection within ten seconds FControl stays -1: the greeting is then empty and
    // Control answers with an error of its own.
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 10000) == 1)
        FControl = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    FGreeting = ReadLine();
}

SimProcess::~SimProcess()
{
    // A simulator that was not stopped on purpose ends well: a sanitizer's finding fails it.
    if (FPid > 0) {
        const int32_t code = Stop();
        EXPECT_EQ(code, 0) << "the simulator ended with a failure; its log:\n" << Log();
    }
    if (FOwnPrefix)
        std::filesystem::remove_all(FPrefix);
}

std::string SimProcess::LinkPath() const
{
    return FPrefix + "/dosdevices/com" + std::to_string(FCom);
}

std::string SimProcess::Log() const
{
    std::ifstream in(FPrefix + "/avrsim.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns one line without its newline and keeps what follows in FBuffer for the next call. An
// empty result can mean an empty line, ten seconds of silence or a closed connection.
std::string SimProcess::ReadLine()
{
    while (FControl >= 0) {
        const size_t end = FBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 1);
            return line;
        }
        pollfd readable{FControl, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1)
            return {};
        char buffer[65536];
        const ssize_t n = ::recv(FControl, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        FBuffer.append(buffer, static_cast<size_t>(n));
    }
    return {};
}

std::string SimProcess::Control(const std::string& line)
{
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that would
    // end the test program.
    if (FControl < 0 || ::send(FControl, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return "ERR no connection";
    return ReadLine();
}

std::string SimProcess::ControlOk(const std::string& line)
{
    const std::string reply = Control(line);
    EXPECT_EQ(reply.substr(0, 2), "OK") << line << " -> " << reply;
    // "OK 62" gives "62"; a bare "OK" gives an empty text.
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

int32_t SimProcess::Stop()
{
    ClosePort();
    if (FControl >= 0) {
        Control("stop");
        while (!ReadLine().empty()) {
        }
        ::close(FControl);
        FControl = -1;
    }
    int status = 0;
    if (FPid > 0 && ::waitpid(FPid, &status, 0) == FPid) {
        // A second Stop finds no process and returns -1, the same value as for a child ended by a
        // signal.
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
}

void SimProcess::OpenPort()
{
    if (FPort >= 0)
        return;
    FPort = ::open(LinkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(FPort, 0) << "cannot open " << LinkPath() << ": " << std::strerror(errno);
    // Raw mode switches off echo and the translation of bytes such as 0x0D, 0x0A or 0x03, which
    // are plain data in these frames.
    termios settings{};
    ::tcgetattr(FPort, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(FPort, TCSANOW, &settings);
}

void SimProcess::ClosePort()
{
    if (FPort >= 0)
        ::close(FPort);
    FPort = -1;
}

void SimProcess::Send(const Bytes& bytes)
{
    OpenPort();
    ASSERT_EQ(::write(FPort, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The timeout starts anew with each chunk, so the total wait can exceed it. A short result means
// that the line fell silent or closed.
Bytes SimProcess::Receive(size_t count, int32_t timeoutMs)
{
    OpenPort();
    Bytes bytes;
    while (bytes.size() < count) {
        pollfd readable{FPort, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) != 1 || !(readable.revents & POLLIN))
            break;
        uint8_t buffer[4096];
        const ssize_t n = ::read(FPort, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

Bytes SimProcess::Drain(int32_t quietMs)
{
    return Receive(1 << 20, quietMs);
}

Bytes SimProcess::Command(uint16_t word, size_t answerSize)
{
    Send({static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    return Receive(answerSize);
}

Bytes SimProcess::CommandWithBlock(uint16_t word, const Bytes& block, size_t answerSize, Bytes* ack)
{
    Send({static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    const Bytes acknowledge = Receive(1);
    if (ack)
        *ack = acknowledge;
    if (acknowledge.size() != 1)
        return {};
    Send(WithCrc(block));
    return Receive(answerSize);
}

void SimProcess::EnterProgrammingMode(uint8_t speed)
{
    ASSERT_EQ(CommandWithBlock(0x30AA, {speed}, 1), Bytes{0x00});
}

Bytes SimProcess::WritePage(bool flash, uint32_t page, const Bytes& data)
{
    const uint32_t size = flash ? 128 : 4;
    const Bytes block = flash ? Cat(FlashBlock(size, page * size, 32768), {5}) : Cat(EepromBlock(size, page * size, 1024), {4});
    Bytes statuses = CommandWithBlock(flash ? 0x30A2 : 0x30A3, block, 1);
    // A refused block gives one status, and the page data is then held back because the board does
    // not wait for it.
    if (statuses != Bytes{0x00})
        return statuses;
    Send(WithCrc(data));
    return Cat(statuses, Receive(1));
}

Bytes SimProcess::ReadPage(bool flash, uint32_t page)
{
    const uint32_t size = flash ? 128 : 4;
    const Bytes block = flash ? FlashBlock(size, page * size, 32768) : EepromBlock(size, page * size, 1024);
    const Bytes status = CommandWithBlock(flash ? 0x30A4 : 0x30A5, block, 1);
    if (status != Bytes{0x00})
        return status;
    // A full flash answer is 131 bytes: status, 128 data bytes and two CRC bytes.
    return Cat(status, Receive(size + 2));
}

std::optional<uint8_t> SimProcess::IspRead(const Bytes& instruction)
{
    if (CommandWithBlock(0x30A8, instruction, 1) != Bytes{0x00})
        return std::nullopt;
    const Bytes data = Receive(3);
    // The CRC covers the data byte alone, not the status before it.
    if (data.size() != 3 || HostCrc({data[0]}) != (data[1] << 8 | data[2]))
        return std::nullopt;
    return data[0];
}

Bytes SimProcess::IspWrite(const Bytes& writeInstruction, const Bytes& readInstruction, uint8_t value)
{
    // The block is ten bytes: two four-byte instructions, the value and a closing 5. The answer is
    // the status and the byte read back.
    return CommandWithBlock(0x30A6, Cat(Cat(writeInstruction, readInstruction), {value, 5}), 2);
}

int32_t SimProcess::CloseControlAndWait()
{
    if (FControl >= 0)
        ::close(FControl);
    FControl = -1;
    return Stop();
}

int32_t SimProcess::Terminate()
{
    if (FPid > 0)
        ::kill(FPid, SIGTERM);
    return CloseControlAndWait();
}
