// The faults of one chaos case, drawn from the commands the run sends without them: any kind the
// simulator has, on any command word of the run at any of its occurrences, in either phase of a
// page command, late answers around every time-out (whole or from an offset on), and the board
// unplugged at a random moment.
#pragma once

#include "ChipModel.h"
#include "Fuzz.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the host waits for one command by the protocol's timing table: the acknowledge when the
// command has a parameter block, then its reads, each with its time-out (0: the page wait).
struct TCommandTiming {
    bool Block = false;
    std::vector<uint32_t> Reads;
};
inline constexpr uint32_t AckWait = 500;
// The commands the main window's operations send; nullptr for another word.
const TCommandTiming* TimingOf(const std::string& word);
// The page wait at SPI speed index spi.
uint32_t PageWait(int32_t spi);
// The time-out of a command's read number `read`.
uint32_t ReadTimeout(const std::string& word, size_t read, int32_t spi);

// A trace entry's command word and block ("30B0:ABCD=00" gives 30B0 and ABCD).
struct TEntry {
    std::string Word, Block;
};
TEntry ParseEntry(const std::string& entry);
// The word and block of an entry as "30B0:ABCD".
std::string EntryKey(const std::string& entry);
bool BeginsWith(const std::string& text, const std::string& start);
bool IsPageWrite(const std::string& word);
bool IsPageRead(const std::string& word);

// One fault as drawn, and the simulator's order for it.
struct TDrawnFault {
    std::string Kind;            // the simulator's kind; "unplug-timed" for an unplug at a moment
    std::string Word, Block;     // the occurrence drawn
    size_t Index = 0;            // its entry in the trace of the run without faults
    uint32_t Nth = 1;            // among the commands of its word the kind applies to
    uint32_t Phase = 1;
    uint32_t At = 0;             // a late answer from this offset on
    std::optional<uint32_t> DelayMs; // late, lateack: absent for the simulator's default
    std::string Argument;        // status, bytes, text, "none"
    uint32_t InMs = 0;           // a timed unplug: when, and for how long (absent: for good)
    std::optional<uint32_t> DownMs;
    uint32_t WorkMs = 0;         // the wait the board is told to make before the answer

    std::string Order() const;
    bool Timed() const { return Kind == "unplug-timed"; }
    // The time-out of the read the fault delays or starves.
    uint32_t Timeout(int32_t spi) const;
    // How late its answer comes (late, lateack), the simulator's default included.
    uint32_t Lateness(int32_t spi) const;
    // The host cannot take the command's answer for a success: a failing status, no or a short
    // answer, a bad CRC, a refusal, a lost port, an identity the host refuses, data that a verify
    // sees, an answer well past its time-out.
    bool Spoils(int32_t spi) const;
    // A late answer that comes whole well inside its time-out, the board's wait before it
    // included: the host must take it as if it had come at once.
    bool InTime(int32_t spi) const;
};

class TFaultDraw {
public:
    TFaultDraw(TMutator& random, const TRun& run, const TModul& modul, const std::vector<std::string>& trace, uint32_t elapsedMs);
    std::vector<TDrawnFault> Draw();

private:
    TDrawnFault TimedUnplug();
    TDrawnFault OnCommand();
    std::optional<TDrawnFault> FailingLeaveAfter(const TDrawnFault& late);
    uint32_t WaitBefore(const std::string& word, uint32_t phase) const;
    size_t AnswerSize(const std::string& word) const;
    std::optional<uint32_t> Delay(uint32_t timeout, bool allowDefault);
    bool VerifiesAfterWriting(bool flash) const;

    TMutator& R;
    const TRun& Run;
    const TModul& Modul;
    const std::vector<std::string>& Trace;
    uint32_t Elapsed;
};
