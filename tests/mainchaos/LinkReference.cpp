/*
 * Opens the named serial port through plain Windows calls, sends a two-byte command twenty times,
 * waits for four bytes back each time and returns the mean time. Opening, setting the time-outs
 * and dropping stale bytes happen in the port object's constructor, before the clock starts, so
 * they don't count in the mean. One failed exchange ends the measurement with -1 instead of a mean
 * over fewer.
 */
#include "LinkReference.h"

#include <windows.h>

#include <chrono>
#include <cstdint>

namespace {

// Enough exchanges that one late wake-up of the test does not stand for the load.
constexpr int Exchanges = 20;
constexpr uint8_t ReadCurrent[2] = {0x30, 0xAF};
constexpr DWORD AnswerBytes = 4;

class TRawPort {
public:
    // Share mode 0 makes the open fail while another handle holds the port.
    explicit TRawPort(const std::string& portName)
        : FHandle(CreateFileA(("\\\\.\\" + portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        if (!Open()) return;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = 1000;
        timeouts.WriteTotalTimeoutConstant = 2000;
        SetCommTimeouts(FHandle, &timeouts);
        PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~TRawPort()
    {
        if (Open()) CloseHandle(FHandle);
    }
    TRawPort(const TRawPort&) = delete;
    TRawPort& operator=(const TRawPort&) = delete;

    bool Open() const { return FHandle != INVALID_HANDLE_VALUE; }

    bool Exchange()
    {
        DWORD written = 0;
        if (!WriteFile(FHandle, ReadCurrent, sizeof ReadCurrent, &written, nullptr) || written != sizeof ReadCurrent) return false;
        uint8_t answer[AnswerBytes];
        // A read that times out may bring part of the answer: after three bytes the next one asks
        // for the last, and only an empty read gives up.
        for (DWORD got = 0; got < AnswerBytes;) {
            DWORD n = 0;
            if (!ReadFile(FHandle, answer + got, AnswerBytes - got, &n, nullptr) || n == 0) return false;
            got += n;
        }
        return true;
    }

private:
    HANDLE FHandle;
};

} // namespace

double ReferenceRoundTripMs(const std::string& portName)
{
    TRawPort port(portName);
    if (!port.Open()) return -1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Exchanges; ++i)
        if (!port.Exchange()) return -1;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / Exchanges;
}
