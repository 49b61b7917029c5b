/*
 * Launches the simulator process and talks to it over a loopback TCP connection that the simulator
 * opens back to this side. Construction listens, starts the process, waits for its READY line and
 * then enters the port in the registry; a port reported in use moves on to the next number when
 * the caller chose none. After that the public calls build one text line, send it through Command
 * and read one reply line, with FBuffer holding bytes received beyond the current line. Stop
 * undoes the registration and the connection.
 */
#include "SimClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>

namespace {

constexpr uint32_t StartTimeoutMs = 15000;
constexpr uint32_t ReplyTimeoutMs = 15000;
constexpr uint32_t StopTimeoutMs = 5000;
constexpr int32_t FirstCom = 10;
constexpr int32_t LastCom = 200; // below AbsentComPort
constexpr int32_t StartAttempts = 12;

const char* const SerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Two pairs share a word: StatusMidAnswer and RefuseSilently are told apart from Status and Refuse
// only by the "keep=1" and "none" that InjectFault adds.
const char* FaultWord(TSimFault fault)
{
    switch (fault) {
    case TSimFault::NoAck: return "noack";
    case TSimFault::BadCrc: return "badcrc";
    case TSimFault::Status:
    case TSimFault::StatusMidAnswer: return "status";
    case TSimFault::PowerFault: return "powerfault";
    case TSimFault::Silence: return "silence";
    case TSimFault::Short: return "short";
    case TSimFault::Late: return "late";
    case TSimFault::LateAck: return "lateack";
    case TSimFault::CorruptRead: return "corruptread";
    case TSimFault::CorruptWrite: return "corruptwrite";
    case TSimFault::Identifier: return "identifier";
    case TSimFault::Revision: return "revision";
    case TSimFault::Mode: return "mode";
    case TSimFault::Unplug: return "unplug";
    case TSimFault::Refuse:
    case TSimFault::RefuseSilently: return "refuse";
    }
    return "";
}

// Each option brings its own leading space, so the result can follow the fault word directly.
// Command 0x30A2 with Nth 2 and AfterPageData gives " nth=2 cmd=30A2 phase=2"; a zero Command or
// At is left out, which means no restriction.
std::string Options(const TFaultWhere& where)
{
    char text[64];
    std::snprintf(text, sizeof text, " nth=%u", static_cast<unsigned>(where.Nth));
    std::string options = text;
    if (where.Command != 0) {
        std::snprintf(text, sizeof text, " cmd=%04X", static_cast<unsigned>(where.Command));
        options += text;
    }
    if (where.AfterPageData)
        options += " phase=2";
    if (where.At != 0)
        options += " at=" + std::to_string(where.At);
    return options;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 15]);
    }
    return text;
}

// Takes two digits per byte, so "0A1F" gives 0x0A, 0x1F; a single digit left at the end is
// ignored. The text must be hex, as std::stoul throws when it finds no digit.
std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Environment(const char* name)
{
    char value[4096];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // On success the count excludes the terminator; for a value that does not fit it is the size
    // needed. A missing, empty or too long variable therefore gives an empty string.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The Linux path of the prefix this process runs in.
std::string WinePrefix()
{
    const std::string prefix = Environment("WINEPREFIX");
    if (!prefix.empty())
        return prefix;
    return Environment("HOME") + "/.wine";
}

// The simulator is a Linux program; Wine starts it from its path on drive Z:.
std::string SimulatorPath()
{
    std::string path = "Z:";
    for (char c : std::string(AVRSIM_HOST_BIN_DIR "/avrsim"))
        path.push_back(c == '/' ? '\\' : c);
    return path;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Spreads test processes that run at once over the range, and successive simulators of one process
// over neighbouring numbers. Process id 1000 gives 7000 % 191 = 124, so COM134 first and COM135
// for the next instance.
int32_t InitialCom()
{
    static int32_t instances = 0;
    const int32_t span = LastCom - FirstCom + 1;
    return FirstCom + static_cast<int32_t>((GetCurrentProcessId() * 7u + static_cast<uint32_t>(instances++)) % span);
}

} // namespace

TSimulator::TSimulator(const TSimulatorOptions& options) : TSimulator(0, options)
{
}

TSimulator::TSimulator(int32_t comNumber, const TSimulatorOptions& options)
{
    // Winsock counts its startups, so each object makes its own and the destructor gives it back,
    // also after a failed start: the constructor reports failure through FError and does not
    // throw.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const bool chosen = comNumber != 0;
    int32_t com = chosen ? comNumber : InitialCom();
    for (int32_t attempt = 0; attempt < (chosen ? 1 : StartAttempts); ++attempt) {
        // Set before Start, which puts the number into the command line and the log's name.
        FCom = com;
        bool portTaken = false;
        FError.clear();
        if (Start(options, FError, portTaken)) {
            RegisterPort(true);
            return;
        }
        // Only a taken port is worth another number; other failures would repeat, so their error
        // is kept and the attempts end.
        if (!portTaken)
            return;
        // Wraps from COM200 to COM10, so the search stays inside the tests' own range.
        com = com >= LastCom ? FirstCom : com + 1;
    }
}

TSimulator::~TSimulator()
{
    // Must come before WSACleanup, since it still uses the socket for the stop command.
    Stop();
    WSACleanup();
}

bool TSimulator::Start(const TSimulatorOptions& options, std::string& error, bool& portTaken)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays zero, so the system picks a free one; getsockname then reads it back for the
    // --connect-control argument.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error = "cannot listen on the loopback";
        if (listener != INVALID_SOCKET)
            closesocket(listener);
        return false;
    }
    const std::string prefix = WinePrefix();
    FLogPath = prefix + "/avrsim-com" + std::to_string(FCom) + ".log";
    std::string commandLine = Quote(SimulatorPath()) + " --prefix " + Quote(prefix) + " --com " + std::to_string(FCom)
        + " --connect-control " + std::to_string(ntohs(address.sin_port)) + " --log " + Quote(FLogPath);
    if (!options.Controller.empty())
        commandLine += " --controller " + Quote(options.Controller);
    if (options.Echo)
        commandLine += " --echo";
    if (options.Timing)
        commandLine += " --timing";
    for (const std::string& argument : options.ExtraArguments)
        commandLine += " " + Quote(argument);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a non-const, zero-terminated command line, hence the copy into a
    // vector.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const std::string application = SimulatorPath();
    if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        error = "cannot start " + application + " (error " + std::to_string(GetLastError()) + ")";
        closesocket(listener);
        return false;
    }
    // Wine cannot wait on a Linux process; the control connection tells when it is ready or gone.
    // For such a process Wine hands back no process handle and a thread handle that is not ours:
    // closing it would close whichever of our handles has that number (the listener, say).
    if (process.hProcess) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval timeout{static_cast<long>(StartTimeoutMs / 1000), 0};
    // The first argument is ignored by Winsock. The listener becomes readable when the simulator
    // connects, so this bounds the wait for a process that has no handle to wait on.
    if (select(0, &readable, nullptr, nullptr, &timeout) != 1) {
        error = "the simulator did not call back; see " + FLogPath;
        closesocket(listener);
        return false;
    }
    FSocket = accept(listener, nullptr, nullptr);
    closesocket(listener);
    // If accept failed, FSocket is InvalidSocket and ReadLine returns at once with an empty
    // string, which ends up as the missing greeting below.
    const std::string greeting = ReadLine(StartTimeoutMs);
    if (greeting.rfind("READY", 0) == 0)
        return true;
    error = greeting.empty() ? "no greeting from the simulator; see " + FLogPath : greeting;
    // The simulator's own error text decides whether the constructor tries another port, so this
    // wording must match what it sends.
    portTaken = greeting.find("in use") != std::string::npos;
    Disconnect();
    return false;
}

// Returns the next line without its newline. Time-out, closed connection and an empty line all
// give an empty string, so callers treat empty as no reply. Bytes after the newline stay in
// FBuffer for the next call.
std::string TSimulator::ReadLine(uint32_t timeoutMs)
{
    const DWORD deadline = GetTickCount() + timeoutMs;
    while (FSocket != InvalidSocket) {
        const size_t end = FBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 1);
            return line;
        }
        const DWORD now = GetTickCount();
        // The signed difference stays right when GetTickCount wraps to zero between the start and
        // the deadline.
        if (static_cast<int32_t>(deadline - now) <= 0)
            break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(static_cast<SOCKET>(FSocket), &readable);
        const DWORD left = deadline - now;
        // Splits the remaining time into seconds and microseconds: 1500 ms becomes 1 and 500000.
        timeval timeout{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &timeout) != 1)
            break;
        char buffer[65536];
        const int n = recv(static_cast<SOCKET>(FSocket), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        FBuffer.append(buffer, static_cast<size_t>(n));
    }
    return {};
}

void TSimulator::Disconnect()
{
    if (FSocket != InvalidSocket)
        closesocket(static_cast<SOCKET>(FSocket));
    FSocket = InvalidSocket;
    FBuffer.clear();
}

void TSimulator::RegisterPort(bool add)
{
    // The port list comes from this key; Wine lists only the ports it found itself.
    const std::string name = "\\Device\\AvrSim" + std::to_string(FCom);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialCommKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    if (add) {
        const std::string port = PortName();
        // The size of a REG_SZ value includes its terminator. FRegistered records whether the
        // value was really written, so Stop removes only an entry this object made.
        FRegistered = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                     static_cast<DWORD>(port.size() + 1))
            == ERROR_SUCCESS;
    } else {
        RegDeleteValueA(key, name.c_str());
        FRegistered = false;
    }
    RegCloseKey(key);
}

// Relies on one reply line for each line sent, as nothing else ties a reply to its command.
// Failures on this side also come back as "ERR ..." text, so CommandOk handles them like a refusal
// by the simulator.
std::string TSimulator::Command(const std::string& line)
{
    if (FSocket == InvalidSocket)
        return "ERR no connection";
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, so the loop continues from what was accepted.
        const int n = send(static_cast<SOCKET>(FSocket), text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0)
            return "ERR connection lost";
        sent += static_cast<size_t>(n);
    }
    const std::string reply = ReadLine(ReplyTimeoutMs);
    return reply.empty() ? "ERR no reply" : reply;
}

bool TSimulator::CommandOk(const std::string& line, std::string* data)
{
    const std::string reply = Command(line);
    if (reply.rfind("OK", 0) != 0)
        return false;
    // Skips "OK" and the space: "OK 01AB" gives "01AB" and a bare "OK" gives an empty string. On
    // failure the caller's string is left untouched.
    if (data)
        *data = reply.size() > 3 ? reply.substr(3) : std::string();
    return true;
}

// The line is the word, the options, then the argument: Status with argument 2 gives "fault status
// nth=1 2", and RefuseSilently gives "fault refuse nth=1 none".
bool TSimulator::InjectFault(TSimFault fault, uint32_t argument, const TFaultWhere& where)
{
    std::string line = std::string("fault ") + FaultWord(fault) + Options(where);
    if (fault == TSimFault::StatusMidAnswer) line += " keep=1";
    // Status, Revision and Mode send their argument even when it is 0, since 0 is a value there.
    // For the delays, the corruptions and Refuse a 0 is left out, so the simulator uses its
    // default. Other faults ignore the argument.
    const bool takesArgument = fault == TSimFault::Status || fault == TSimFault::StatusMidAnswer || fault == TSimFault::Revision
        || fault == TSimFault::Mode
        || ((fault == TSimFault::Late || fault == TSimFault::LateAck || fault == TSimFault::CorruptRead
             || fault == TSimFault::CorruptWrite || fault == TSimFault::Refuse)
            && argument != 0);
    if (takesArgument)
        line += " " + std::to_string(argument);
    if (fault == TSimFault::RefuseSilently)
        line += " none";
    return CommandOk(line);
}

bool TSimulator::InjectIdentifierFault(const std::string& identifier, const TFaultWhere& where)
{
    return CommandOk("fault identifier" + Options(where) + " " + identifier);
}

bool TSimulator::InjectReply(const std::string& hex, const TFaultWhere& where)
{
    return CommandOk("fault reply" + Options(where) + " " + hex);
}

// An empty result means either that no fault is pending or that the command failed.
std::string TSimulator::PendingFaults()
{
    std::string data;
    CommandOk("faults", &data);
    return data;
}

bool TSimulator::SetController(const std::string& name) { return CommandOk("controller " + name); }

bool TSimulator::Set(const std::string& key, const std::string& value) { return CommandOk("set " + key + " " + value); }

std::string TSimulator::Get(const std::string& key)
{
    std::string data;
    CommandOk("get " + key, &data);
    return data;
}

std::vector<uint8_t> TSimulator::Read(const std::string& memory, uint32_t offset, int32_t length)
{
    std::string line = "read " + memory + " " + std::to_string(offset);
    // A negative length is left out of the line, leaving the extent to the simulator; 0 is sent as
    // it is.
    if (length >= 0)
        line += " " + std::to_string(length);
    std::string data;
    if (!CommandOk(line, &data))
        return {};
    return FromHex(data);
}

bool TSimulator::Write(const std::string& memory, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    return CommandOk("write " + memory + " " + std::to_string(offset) + " " + Hex(bytes));
}

// Splits the reply at spaces, so an entry cannot contain one; empty pieces from repeated spaces
// are skipped.
std::vector<std::string> TSimulator::Trace()
{
    std::string data;
    std::vector<std::string> entries;
    if (!CommandOk("trace", &data))
        return entries;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find(' ', start);
        if (end == std::string::npos)
            end = data.size();
        if (end > start)
            entries.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

bool TSimulator::ClearTrace() { return CommandOk("trace clear"); }
bool TSimulator::Reset() { return CommandOk("reset"); }
bool TSimulator::Unplug() { return CommandOk("unplug"); }
bool TSimulator::Plug() { return CommandOk("plug"); }
bool TSimulator::ClearFaults() { return CommandOk("clearfaults"); }

bool TSimulator::UnplugIn(uint32_t inMs, int32_t downMs)
{
    // Only a negative downMs is left out: (500, -1) sends "unplug 500", and (500, 0) sends "unplug
    // 500 0".
    return CommandOk("unplug " + std::to_string(inMs) + (downMs >= 0 ? " " + std::to_string(downMs) : std::string()));
}

// Can be called again, as the destructor does after an explicit Stop: with the socket gone it
// returns false without sending anything.
bool TSimulator::Stop()
{
    if (FRegistered)
        RegisterPort(false);
    if (FSocket == InvalidSocket)
        return false;
    const bool ok = CommandOk("stop");
    // The simulator closes the connection once its port link is gone.
    while (!ReadLine(StopTimeoutMs).empty()) {
    }
    // Comes after the drain, so that the wait for the simulator's end has a socket to read from;
    // it also makes Started false.
    Disconnect();
    return ok;
}
