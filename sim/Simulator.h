// The simulator process: the pseudo-terminal, the control connections and the clock, in one
// poll loop. Board answers wait in a queue until their time has come.
#pragma once

#include "Board.h"
#include "Console.h"
#include "Fd.h"
#include "Options.h"
#include "Pty.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Simulator {
public:
    Simulator(Options options, ControllerInfo controller);
    ~Simulator();
    // Serves until stopped; returns the process exit code.
    int Run();
    // Tells a starter waiting on 127.0.0.1:port why the simulator does not come up.
    static void ReportStartFailure(int32_t connectPort, const std::string& error);

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        Fd Socket;
        std::string In;
        std::string Out;
        bool Closing = false;
    };
    struct Pending {
        Clock::time_point Due;
        std::vector<uint8_t> Bytes;
        bool Unplug = false;
    };

    bool Start(std::string& error);
    bool OpenListener(std::string& error);
    bool Dial(std::string& error);
    void Accept();
    void AddConnection(Fd socket);
    void ReadConnection(Connection& connection);
    void WriteConnection(Connection& connection);
    void ReadPty();
    void WritePty();
    void ReleaseDue(Clock::time_point now);
    timespec PollTimeout(Clock::time_point now) const;
    // When a partly received frame is dropped: the quiet time after the last byte in or out.
    Clock::time_point FrameDeadline() const;
    void Queue(Emission emission);
    std::string Plug();
    void Unplug();
    // The timed unplug and plug of the control channel.
    void UnplugLater(uint32_t inMs, std::optional<uint32_t> downMs);
    void CancelTimed();
    std::string Timed(Clock::time_point now) const;
    void ReleaseTimed(Clock::time_point now);
    void Shutdown();
    void Log(const std::string& text);

    Options FOptions;
    Board FBoard;
    Console FConsole;
    std::unique_ptr<PortLock> FLock;
    std::unique_ptr<Pty> FPty;
    Fd FListener;
    Fd FSignals;
    std::vector<std::unique_ptr<Connection>> FConnections;
    std::deque<Pending> FQueue;
    std::vector<uint8_t> FToPty;
    Clock::time_point FStart;
    Clock::time_point FLastDue;
    Clock::time_point FLastInput;
    std::optional<Clock::time_point> FUnplugAt;
    std::optional<Clock::duration> FDownFor;
    std::optional<Clock::time_point> FPlugAt;
    bool FEcho = false;
    bool FStopping = false;
};
