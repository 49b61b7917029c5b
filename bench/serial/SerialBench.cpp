// Exchanges of 1, 16 and 512 bytes with an echoing peer on a COM port opened with the board
// link's settings: through the serial-port library's Write and Read, and through plain Win32
// calls on the same device, in turns in the same run. Prints round trips and bytes per second
// of each and their ratio; then what the open port costs while nothing is sent (its event thread
// waits on a driver that may report no events). Usage: serial_bench <COMn> [exchanges]
#include "BenchClock.h"
#include "CPort.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The library, set up as the board link sets up its port.
void UseBoardSettings(TComPort& port, const std::string& name)
{
    port.SetPort(name);
    port.Timeouts().SetReadInterval(0);
    port.Timeouts().SetReadTotalConstant(2000);
    port.Timeouts().SetReadTotalMultiplier(0);
    port.Timeouts().SetWriteTotalConstant(2000);
    port.Timeouts().SetWriteTotalMultiplier(0);
    port.SetBaudRate(TBaudRate::brCustom);
    port.SetCustomBaudRate(100);
    port.Buffer().SetInputSize(512);
    port.Buffer().SetOutputSize(512);
}

// One request through the bare API on the same open device: overlapped, on one event kept for the run.
DWORD ApiTransfer(HANDLE handle, HANDLE event, bool write, void* data, DWORD count)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const BOOL started = write ? WriteFile(handle, data, count, nullptr, &overlapped)
                               : ReadFile(handle, data, count, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return 0;
    DWORD done = 0;
    if (GetOverlappedResult(handle, &overlapped, &done, TRUE)) return done;
    // Wine ends a request whose time-outs expired with ERROR_TIMEOUT; the count still holds.
    return GetLastError() == ERROR_TIMEOUT ? static_cast<DWORD>(overlapped.InternalHigh) : 0;
}

// Processor time of this process so far, in seconds.
double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Share of one core that the process uses while the open port idles for `seconds`.
double IdleLoad(double seconds)
{
    const double cpu = CpuSeconds(), start = BenchSeconds();
    Sleep(static_cast<DWORD>(seconds * 1000));
    return (CpuSeconds() - cpu) / (BenchSeconds() - start);
}

// Seconds one exchange takes, with its echo checked.
template <typename F>
double Timed(std::vector<uint8_t>& bytes, std::vector<uint8_t>& echo, uint8_t mark, F exchange)
{
    bytes[0] = mark;
    const double start = BenchSeconds();
    exchange();
    const double took = BenchSeconds() - start;
    if (echo != bytes) throw std::runtime_error("echo differs");
    return took;
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: serial_bench <COMn> [exchanges]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    try {
        TComPort port;
        UseBoardSettings(port, argv[1]);
        port.Open();
        const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::printf("%-6s %12s %12s %14s %14s %8s\n", "bytes", "lib trips/s", "api trips/s", "lib bytes/s",
                    "api bytes/s", "lib/api");
        for (size_t size : {1, 16, 512}) {
            std::vector<uint8_t> bytes(size), echo(size);
            for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
            const auto n = static_cast<int32_t>(size);
            auto library = [&] {
                if (port.Write(bytes.data(), n) != n || port.Read(echo.data(), n) != n)
                    throw std::runtime_error("library: short transfer");
            };
            auto api = [&] {
                if (ApiTransfer(port.Handle(), event, true, bytes.data(), static_cast<DWORD>(n)) != size ||
                    ApiTransfer(port.Handle(), event, false, echo.data(), static_cast<DWORD>(n)) != size)
                    throw std::runtime_error("api: short transfer");
            };
            // One exchange each way in turns, so that both meet the same moments of the machine;
            // the median leaves out the exchanges that other work held up.
            std::vector<double> libraryTimes, apiTimes;
            for (int r = 0; r < rounds; ++r) {
                libraryTimes.push_back(Timed(bytes, echo, static_cast<uint8_t>(r), library));
                apiTimes.push_back(Timed(bytes, echo, static_cast<uint8_t>(r + 1), api));
            }
            const double libraryTime = Median(libraryTimes), apiTime = Median(apiTimes);
            std::printf("%-6zu %12.0f %12.0f %14.0f %14.0f %7.3fx\n", size, 1 / libraryTime, 1 / apiTime,
                        static_cast<double>(size) / libraryTime, static_cast<double>(size) / apiTime,
                        libraryTime / apiTime);
        }
        CloseHandle(event);
        std::printf("idle open port: the process uses %.1f%% of one core\n", IdleLoad(2.0) * 100);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "serial_bench: %s\n", ex.what());
        return 1;
    }
    std::printf("(median of %d exchanges each way, taken in turns on one open port;\n"
                " lib/api is the library's time over the bare API's: 1.100x is 10%% more)\n",
                rounds);
    return 0;
}
