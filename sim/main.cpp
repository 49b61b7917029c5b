// avrsim: the board's programmer firmware on a pseudo-terminal, for tests and the run command.
#include "Controller.h"
#include "Options.h"
#include "Simulator.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A simulator started from a Windows process keeps that process's output pipes, which would
// hold up whoever waits for them to close; its own log takes their place.
bool RedirectOutput(const std::string& path)
{
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0)
        return false;
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close(log);
    ::close(null);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options) {
        if (error != "help")
            std::fprintf(stderr, "avrsim: %s\n", error.c_str());
        std::fputs(Usage, error == "help" ? stdout : stderr);
        return error == "help" ? 0 : 2;
    }
    if (!options->LogPath.empty() && !RedirectOutput(options->LogPath)) {
        std::fprintf(stderr, "avrsim: cannot open log %s\n", options->LogPath.c_str());
        return 2;
    }
    auto controller = LoadController(options->Table, options->Controller, error);
    if (!controller) {
        std::fprintf(stderr, "avrsim: %s\n", error.c_str());
        Simulator::ReportStartFailure(options->ConnectPort, error);
        return 2;
    }
    Simulator simulator(*options, std::move(*controller));
    return simulator.Run();
}
