/*
 * Runs the simulated board in a single-threaded poll loop over signals, the pseudo-terminal, an
 * optional listener and the control connections. Host bytes read by ReadPty go to FBoard, whose
 * answers come back through Queue, wait in FQueue until due, then move to FToPty and out through
 * WritePty. Control lines go from ReadConnection to FConsole, which acts on the port through
 * callbacks set in the constructor. Start must succeed before the loop runs, and Shutdown takes
 * things down in an order that matters.
 */
#include "Simulator.h"

#include "Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace {

// Far above the largest memory dump a line carries.
constexpr size_t MaxControlLine = 64u << 20;

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Wine links its own serial devices as comN; such a port is not ours to take over. A link to
// a pseudo-terminal is left over from a simulator that is gone (its lock is free).
bool HoldsOtherDevice(const std::string& linkPath)
{
    // readlink adds no terminator, and it fails when there is no link, which counts as free.
    // /dev/ttyS0 is another device, /dev/pts/5 is not.
    char target[256] = {};
    const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof target - 1);
    return n > 0 && std::string_view(target, static_cast<size_t>(n)).substr(0, 9) != "/dev/pts/";
}

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// The lambdas capture `this`, so the object must stay at one address. Plugging or unplugging by
// command first cancels a scheduled unplug or replug, which could otherwise undo the command
// later. Bytes sent by the console go through Queue without a delay of their own, and so stay
// behind answers already waiting.
Simulator::Simulator(Options options, ControllerInfo controller)
    : FOptions(std::move(options)),
      FBoard(std::move(controller), [this](Emission e) { Queue(std::move(e)); }, [this](const std::string& t) { Log(t); }),
      FConsole(FBoard, FOptions.Table,
               PortActions{[this] {
                               CancelTimed();
                               return Plug();
                           },
                           [this] {
                               CancelTimed();
                               Unplug();
                           },
                           [this](uint32_t in, std::optional<uint32_t> down) { UnplugLater(in, down); },
                           [this] { return Timed(Clock::now()); }, [this] { CancelTimed(); },
                           [this](std::vector<uint8_t> bytes) { Queue(Emission{0, std::move(bytes), false}); },
                           [this] { FStopping = true; }, [this] { return FEcho; }, [this](bool on) { FEcho = on; }}),
      FStart(Clock::now()), FLastDue(FStart), FLastInput(FStart), FEcho(FOptions.Echo)
{
    FBoard.SetTiming(FOptions.Timing);
}

Simulator::~Simulator() = default;

void Simulator::Log(const std::string& text)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart).count();
    // Written out before each wait (Run): a line per byte block flushed at once cost the answers
    // several system calls each.
    std::printf("%8lld %s\n", static_cast<long long>(ms), text.c_str());
}

int Simulator::Run()
{
    std::string error;
    if (!Start(error)) {
        Log("cannot start: " + error);
        ReportStartFailure(FOptions.ConnectPort, error);
        return 3;
    }
    Log("serving COM" + std::to_string(FOptions.Com) + " on " + FPty->SlaveName() + (FEcho ? " (echo)" : "") + " as "
        + FBoard.Chip().Info().Name);
    while (!FStopping) {
        // Due work comes first, because it can unplug or replug the port and fill or empty FToPty,
        // and the poll set below is built from that state.
        const Clock::time_point now = Clock::now();
        ReleaseTimed(now);
        ReleaseDue(now);
        WritePty();
        std::vector<pollfd> fds;
        fds.push_back({FSignals.Get(), POLLIN, 0});
        // poll skips negative descriptors, so an unplugged port or an absent listener keeps its
        // slot and the indices used below stay fixed. POLLOUT is asked for only while output
        // waits; otherwise an idle, writable descriptor would end each wait at once.
        const bool ptyOpen = FPty && FPty->Open();
        fds.push_back({ptyOpen ? FPty->Master() : -1, static_cast<short>(POLLIN | (FToPty.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({FListener.Get(), POLLIN, 0});
        for (const auto& c : FConnections)
            fds.push_back({c->Socket.Get(), static_cast<short>(POLLIN | (c->Out.empty() ? 0 : POLLOUT)), 0});
        const timespec timeout = PollTimeout(now);
        std::fflush(stdout);
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            FStopping = true;
        if (fds[1].revents & POLLIN)
            ReadPty();
        // Only the connections polled above; one accepted now waits for the next round.
        const size_t count = fds.size() - 3;
        if (fds[2].revents & POLLIN)
            Accept();
        for (size_t i = 0; i < count; ++i) {
            Connection& c = *FConnections[i];
            // Hang-ups and errors go to the reader too, since recv then reports them and Closing
            // gets set.
            if (fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR))
                ReadConnection(c);
            if (fds[3 + i].revents & POLLOUT)
                WriteConnection(c);
        }
        // Removed after the loop above, as erasing inside it would shift FConnections against fds.
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            if ((*it)->Closing) {
                Log("control connection closed");
                it = FConnections.erase(it);
                if (!FOptions.Persist)
                    FStopping = true;
            } else {
                ++it;
            }
        }
        // `now` was taken before the wait, so the clock is read again. Bytes read in this round
        // have already moved the deadline.
        if (FBoard.MidFrame() && Clock::now() >= FrameDeadline())
            FBoard.AbortFrame();
    }
    Shutdown();
    return 0;
}

bool Simulator::Start(std::string& error)
{
    // Blocked signals no longer end the process by their default action; they arrive through
    // FSignals and lead to Shutdown. SIGPIPE is ignored so that writing to a vanished peer returns
    // an error instead.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    FSignals = Fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    // The modelled delays end on time, not up to the system's default slack of 50 µs later.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!FOptions.StatePath.empty()
        && !FConsole.LoadState(FOptions.StatePath, FOptions.ControllerGiven ? FOptions.Controller : std::string(), error))
        return false;
    // Both checks must pass before Plug, which replaces the link of this COM number.
    FLock = std::make_unique<PortLock>(FOptions.Prefix, FOptions.Com);
    if (!FLock->Held() || HoldsOtherDevice(ComLinkPath(FOptions.Prefix, FOptions.Com))) {
        error = "COM" + std::to_string(FOptions.Com) + " is in use";
        return false;
    }
    if (Plug().empty()) {
        error = "cannot open or link the pseudo-terminal";
        return false;
    }
    // The control side comes last, so that a client greeted with READY, or one reading the port
    // file, finds the port already linked.
    return FOptions.ConnectPort ? Dial(error) : OpenListener(error);
}

bool Simulator::OpenListener(std::string& error)
{
    FListener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_in address = Loopback(static_cast<uint16_t>(FOptions.ControlPort));
    socklen_t size = sizeof address;
    sockaddr_in bound{};
    if (!FListener.Valid() || ::bind(FListener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(FListener.Get(), 4) != 0 || ::getsockname(FListener.Get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = std::string("control port: ") + std::strerror(errno);
        return false;
    }
    // With port 0 the kernel picks a free one, so the number is taken from getsockname and not
    // from the options.
    const uint16_t port = ntohs(bound.sin_port);
    Log("control port " + std::to_string(port));
    if (!FOptions.ControlPortFile.empty()) {
        // Written under another name and then renamed, so that the final name does not appear
        // before the number has been written.
        const std::string temporary = FOptions.ControlPortFile + ".tmp";
        FILE* file = std::fopen(temporary.c_str(), "w");
        if (!file) {
            error = "cannot write " + temporary;
            return false;
        }
        std::fprintf(file, "%u\n", static_cast<unsigned>(port));
        std::fclose(file);
        if (std::rename(temporary.c_str(), FOptions.ControlPortFile.c_str()) != 0) {
            error = "cannot write " + FOptions.ControlPortFile;
            return false;
        }
    }
    return true;
}

bool Simulator::Dial(std::string& error)
{
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(static_cast<uint16_t>(FOptions.ConnectPort));
    if (!socket.Valid() || ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("cannot reach the starter: ") + std::strerror(errno);
        return false;
    }
    AddConnection(std::move(socket));
    return true;
}

// Makes a connection of its own, because Start can fail before Dial has opened one. With port 0
// there is no starter to tell. Failing to connect or send is ignored, as the error is already
// logged.
void Simulator::ReportStartFailure(int32_t connectPort, const std::string& error)
{
    if (!connectPort)
        return;
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(static_cast<uint16_t>(connectPort));
    if (socket.Valid() && ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = "ERR " + error + "\n";
        [[maybe_unused]] const auto written = ::send(socket.Get(), line.data(), line.size(), MSG_NOSIGNAL);
    }
}

void Simulator::Accept()
{
    Fd socket(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (socket.Valid())
        AddConnection(std::move(socket));
}

// Serves accepted and dialled sockets alike. The greeting is just placed in Out and leaves once a
// poll finds the socket writable; it carries "-" for the name while the port is unplugged.
void Simulator::AddConnection(Fd socket)
{
    SetNonBlocking(socket.Get());
    const int one = 1;
    ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->Socket = std::move(socket);
    connection->Out = "READY COM" + std::to_string(FOptions.Com) + " " + (FPty ? FPty->SlaveName() : "-") + "\n";
    Log("control connection opened");
    FConnections.push_back(std::move(connection));
}

// Reads one block per call and runs the complete lines in order. If a block ends inside a line,
// that part stays in In until its newline arrives; it is lost if the peer closes first.
void Simulator::ReadConnection(Connection& connection)
{
    char buffer[65536];
    const ssize_t n = ::recv(connection.Socket.Get(), buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        connection.Closing = true;
        return;
    }
    if (n < 0)
        return;
    connection.In.append(buffer, static_cast<size_t>(n));
    // Checked before lines are taken out, so the limit covers the whole buffer and not a single
    // line.
    if (connection.In.size() > MaxControlLine) {
        Log("control line too long; connection dropped");
        connection.Closing = true;
        return;
    }
    size_t end;
    while ((end = connection.In.find('\n')) != std::string::npos) {
        const std::string line = connection.In.substr(0, end);
        connection.In.erase(0, end + 1);
        const std::string reply = FConsole.Run(line);
        Log("control: " + line.substr(0, 80) + " -> " + reply.substr(0, 80));
        connection.Out += reply + "\n";
    }
    WriteConnection(connection);
}

// Sends until Out is empty or the socket takes no more; the rest then waits for POLLOUT. On a
// blocking socket, as in Shutdown, it goes on until all is sent or sending fails.
void Simulator::WriteConnection(Connection& connection)
{
    while (!connection.Out.empty()) {
        const ssize_t n = ::send(connection.Socket.Get(), connection.Out.data(), connection.Out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                connection.Closing = true;
            return;
        }
        connection.Out.erase(0, static_cast<size_t>(n));
    }
}

void Simulator::ReadPty()
{
    uint8_t buffer[4096];
    const ssize_t n = ::read(FPty->Master(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    const std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
    FLastInput = Clock::now();
    Log("rx " + ToHex(bytes));
    if (FEcho)
        Queue(Emission{0, {bytes.begin(), bytes.end()}, false});
    else // byte by byte: what follows an unplugging command word never reaches the board
        for (size_t i = 0; i < bytes.size() && FPty; ++i)
            FBoard.Receive(bytes.subspan(i, 1));
}

void Simulator::WritePty()
{
    if (!FPty || !FPty->Open() || FToPty.empty())
        return;
    // The master is non-blocking: the terminal may take a part or nothing, and what is left stays
    // in FToPty for a later try.
    const ssize_t n = ::write(FPty->Master(), FToPty.data(), FToPty.size());
    if (n > 0)
        FToPty.erase(FToPty.begin(), FToPty.begin() + n);
}

Simulator::Clock::time_point Simulator::FrameDeadline() const
{
    // Quiet on both sides: a host cannot send a page before the status that asks for it is out.
    return std::max(FLastInput, FLastDue) + std::chrono::milliseconds(FOptions.FrameTimeoutMs);
}

// A delay counts from the end of the previous one, not from now: on an idle line at 0, emissions
// of 500 and 200 µs fall due at 500 and 700. Answers thus keep their order, and ReleaseDue needs
// to look just at the front. What is due at once is released before this returns, so FPty may be
// gone afterwards.
void Simulator::Queue(Emission emission)
{
    const Clock::time_point now = Clock::now();
    FLastDue = std::max(FLastDue, now) + std::chrono::microseconds(emission.DelayUs);
    FQueue.push_back(Pending{FLastDue, std::move(emission.Bytes), emission.Unplug});
    ReleaseDue(now);
}

void Simulator::ReleaseDue(Clock::time_point now)
{
    while (!FQueue.empty() && FQueue.front().Due <= now) {
        // Taken out of the queue before use, because Unplug clears FQueue.
        Pending pending = std::move(FQueue.front());
        FQueue.pop_front();
        if (pending.Unplug) {
            Unplug();
            continue;
        }
        if (!FPty) {
            Log("unplugged, dropped " + ToHex(pending.Bytes));
            continue;
        }
        Log("tx " + ToHex(pending.Bytes));
        FToPty.insert(FToPty.end(), pending.Bytes.begin(), pending.Bytes.end());
    }
    WritePty();
}

timespec Simulator::PollTimeout(Clock::time_point now) const
{
    // To the microsecond: the modelled delays are what the board needs, not a tick more.
    using std::chrono::microseconds;
    // Waits a second at the longest, less when something is pending. Rounding up matters: 0.4 µs
    // cut to 0 would make the loop spin until the time came. A time already past gives a negative
    // wait, which is raised to 0 below.
    auto wait = microseconds(1000000);
    if (!FQueue.empty())
        wait = std::min(wait, std::chrono::ceil<microseconds>(FQueue.front().Due - now));
    if (FBoard.MidFrame())
        wait = std::min(wait, std::chrono::ceil<microseconds>(FrameDeadline() - now));
    for (const auto& at : {FUnplugAt, FPlugAt})
        if (at)
            wait = std::min(wait, std::chrono::ceil<microseconds>(*at - now));
    const int64_t us = std::max<int64_t>(wait.count(), 0);
    return timespec{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

// Returns the slave's name, or an empty string on failure. A port that is already open is kept.
// FPty is set only once the link stands; until then a failure closes the new terminal again.
std::string Simulator::Plug()
{
    if (FPty && FPty->Open())
        return FPty->SlaveName();
    std::string error;
    auto pty = std::make_unique<Pty>(error);
    if (!pty->Open() || !pty->Link(ComLinkPath(FOptions.Prefix, FOptions.Com), error)) {
        Log(error);
        return {};
    }
    FPty = std::move(pty);
    Log("plugged in as " + FPty->SlaveName());
    return FPty->SlaveName();
}

// Dropping FPty removes the link and closes both ends of the terminal. Output not yet written is
// discarded and a half-received frame aborted, so that neither reaches into the next plugging.
void Simulator::Unplug()
{
    if (!FPty)
        return;
    Log("unplugged");
    FPty.reset();
    FToPty.clear();
    FQueue.clear();
    // Answers that were still to come are gone, and so is the wait for them.
    FLastDue = Clock::now();
    if (FBoard.MidFrame())
        FBoard.AbortFrame();
}

// Replaces any earlier schedule. The down time is kept in FDownFor and becomes FPlugAt at the
// unplugging; without it the port stays out until it is plugged in by command.
void Simulator::UnplugLater(uint32_t inMs, std::optional<uint32_t> downMs)
{
    CancelTimed();
    FUnplugAt = Clock::now() + std::chrono::milliseconds(inMs);
    if (downMs)
        FDownFor = std::chrono::milliseconds(*downMs);
}

void Simulator::CancelTimed()
{
    FUnplugAt.reset();
    FDownFor.reset();
    FPlugAt.reset();
}

// Reports the next scheduled step in milliseconds, rounded up, so 1.5 ms left reads as 2. The
// result is empty when nothing is scheduled.
std::string Simulator::Timed(Clock::time_point now) const
{
    auto left = [now](Clock::time_point at) {
        return std::to_string(std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(at - now).count(), 0));
    };
    if (FUnplugAt)
        return "unplug in=" + left(*FUnplugAt)
            + (FDownFor ? " for=" + std::to_string(std::chrono::ceil<std::chrono::milliseconds>(*FDownFor).count()) : "");
    if (FPlugAt)
        return "plug in=" + left(*FPlugAt);
    return {};
}

void Simulator::ReleaseTimed(Clock::time_point now)
{
    if (FUnplugAt && now >= *FUnplugAt) {
        FUnplugAt.reset();
        Unplug();
        // The down time runs from the actual unplugging. If it is 0, FPlugAt equals `now` and the
        // check below plugs in again within this call.
        if (FDownFor)
            FPlugAt = now + *FDownFor;
        FDownFor.reset();
    }
    if (FPlugAt && now >= *FPlugAt) {
        FPlugAt.reset();
        Plug();
    }
}

void Simulator::Shutdown()
{
    Log("stopping");
    if (!FOptions.StatePath.empty()) {
        std::string error;
        if (!FConsole.SaveState(FOptions.StatePath, error))
            Log(error);
    }
    // The link has to go while the lock is held. Once FLock is free another simulator may put its
    // own link at this path, and the Pty destructor would remove that one.
    FPty.reset();
    // A run that dialled out has no listener and wrote no port file.
    if (!FOptions.ControlPortFile.empty() && FListener.Valid())
        std::remove(FOptions.ControlPortFile.c_str());
    // Replies still pending (the "OK" to stop) go out before the connections close.
    for (const auto& c : FConnections) {
        ::fcntl(c->Socket.Get(), F_SETFL, ::fcntl(c->Socket.Get(), F_GETFL) & ~O_NONBLOCK);
        WriteConnection(*c);
    }
    FConnections.clear();
    FLock.reset();
}
