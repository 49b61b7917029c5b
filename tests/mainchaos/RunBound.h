// What a run of an operation may take, by the protocol's timing table: the link may wait out a
// time-out only where an answer failed, so a run is bounded by the commands it sent, the board's
// work on them, the time-outs and the quiet owed after the answers that failed or came late, the
// power cycle's pause, and a small margin for the window's own work. The margin is fixed, not taken
// from this machine's speed: a link that waits longer than the table allows, on every command or
// after a time-out, outgrows it.
#pragma once

#include "FaultDraw.h"

#include <cstdint>
#include <string>
#include <vector>

// What the link may spend on one command beside the board's work: its frames through the port,
// its log and progress lines. A command took under 10 ms here (a round trip through the
// pseudo-terminal 0.3 ms), also on a loaded machine.
inline constexpr uint32_t LinkPerCommandMs = 25;
// The window's own work around the commands: the opening and closing lines, connecting and
// closing the port, the file saved after a read; up to 1.9 s of a run of nine commands on a
// machine loaded four times over its cores. A wait for quiet three times too long after a
// time-out outgrows the bound by the twin (TwinBound) instead.
inline constexpr uint32_t RunMarginMs = 2500;
// The pause between switching the supply off and on again.
inline constexpr uint32_t PowerCyclePauseMs = 500;

struct TRunBound {
    uint32_t Commands = 0;
    uint32_t LinkMs = 0;   // the link's own work per command
    uint32_t WorkMs = 0;   // the board's modelled work
    uint32_t FaultsMs = 0; // time-outs, late answers and the quiet owed after them
    uint32_t PauseMs = 0;  // power cycles
    uint32_t OwedMs = 0;   // quiet the link still owed the line from the run before
    uint32_t MarginMs = RunMarginMs;

    uint32_t Total() const { return LinkMs + WorkMs + FaultsMs + PauseMs + OwedMs + MarginMs; }
    std::string Describe() const;
};

// What a fault may cost the host: the time-out of the answer it starves or the lateness of the
// one it delays, and then the quiet the link waits for before its next command.
uint32_t FaultCost(const TDrawnFault& fault, int32_t spi);
// The quiet the link may still owe when a run ends after these faults fired.
uint32_t QuietOwed(const std::vector<TDrawnFault>& fired, int32_t spi);

TRunBound RunBound(const std::vector<std::string>& trace, const std::vector<TDrawnFault>& fired, int32_t spi,
                   uint32_t workMs, uint32_t owedMs);

// The margin of a run against its twin without faults: the load of the machine changes between
// the two runs. On a machine loaded four times over its cores a run took 2.7 times its twin's own
// time for the same commands; the wait for quiet three times too long after a time-out of 1 s
// still outgrows three times.
inline constexpr uint32_t TwinMarginMs = 500, TwinMarginPercent = 200;

// A run of an operation bounded by its twin without faults, measured just before it in the same
// test run, instead of the table's allowance per command: the twin's own time (beside the board's
// work and its pauses), that time per command for each command sent beyond the twin's, and the
// run's own work, pauses, faults and owed quiet as the table has them. A link that is slower
// only with faults or after them outgrows it, however fast the machine.
TRunBound TwinBound(const TRunBound& run, const TRunBound& twin, uint32_t twinElapsedMs);

// The twin itself against the test's own exchange with the board, measured beside it (LinkReference.h):
// a command may take a few of that exchange's round trips (it makes two or three of its own, each
// through the port's overlapped reads and writes) and the window's work on it, its log and progress
// lines, beside the board's work, and the run the window's work around the commands (RunMarginMs).
// Idle, a command of a run of hundreds took 2.2-4.2 ms where the exchange took 0.1-0.4 ms; on a
// machine loaded two to four times over its cores 6-15 ms where it took 0.1-2 ms. The exchange
// mostly waits, the window's work does not: a load that stretches the latter more is left to the
// run's margin. A link that spends 15 ms more on each command outgrows it on the long runs.
inline constexpr uint32_t ReferenceRoundTrips = 8, CommandWorkMs = 8;
TRunBound ReferenceBound(const TRunBound& twin, double roundTripMs);
