/*
 * Adds up the time a run may take from its command trace and the faults that fired, then tightens
 * that bound with measured times. RunBound builds the parts from fixed allowances; TwinBound
 * replaces the link time and margin with ones derived from a fault-free run, and ReferenceBound
 * replaces only the link time, from a measured round trip.
 */
#include "RunBound.h"

#include <algorithm>

std::string TRunBound::Describe() const
{
    return std::to_string(Total()) + " ms: " + std::to_string(Commands) + " commands " + std::to_string(LinkMs)
        + ", board's work " + std::to_string(WorkMs) + ", faults " + std::to_string(FaultsMs) + ", pauses "
        + std::to_string(PauseMs) + ", quiet owed " + std::to_string(OwedMs) + ", margin " + std::to_string(MarginMs);
}

uint32_t FaultCost(const TDrawnFault& fault, int32_t spi)
{
    if (fault.Timed()) return 0;
    if (fault.InTime(spi)) return fault.Lateness(spi);
    const uint32_t timeout = fault.Timeout(spi);
    // Late: in time it costs its lateness; past its time-out the line owes quiet for as long
    // again after its last byte.
    if (fault.Kind == "late" || fault.Kind == "lateack") return fault.Lateness(spi) + timeout;
    // An answer that does not come whole: the time-out, then the quiet.
    const bool starves = fault.Kind == "silence" || fault.Kind == "short" || fault.Kind == "noack" || fault.Kind == "reply"
        || (fault.Kind == "refuse" && (fault.Argument == "none" || fault.Word == "3001"));
    // With a time-out of 1000 ms a starved answer costs 2000 ms, while one late by 1300 ms costs
    // 2300 ms above.
    return starves ? 2 * timeout : 0;
}

uint32_t QuietOwed(const std::vector<TDrawnFault>& fired, int32_t spi)
{
    uint32_t owed = 0;
    // The largest single cost counts here, not the sum as in RunBound: costs of 2000 and 300 ms
    // owe 2000.
    for (const TDrawnFault& fault : fired) owed = std::max(owed, FaultCost(fault, spi));
    return owed;
}

TRunBound RunBound(const std::vector<std::string>& trace, const std::vector<TDrawnFault>& fired, int32_t spi,
                   uint32_t workMs, uint32_t owedMs)
{
    TRunBound bound;
    bound.Commands = static_cast<uint32_t>(trace.size());
    bound.LinkMs = bound.Commands * LinkPerCommandMs;
    bound.WorkMs = workMs;
    for (const TDrawnFault& fault : fired) bound.FaultsMs += FaultCost(fault, spi);
    // Only an off entry directly followed by an on entry earns the pause; starting at 1 leaves an
    // empty or one-entry trace without a pair.
    for (size_t i = 1; i < trace.size(); ++i) {
        const TEntry off = ParseEntry(trace[i - 1]), on = ParseEntry(trace[i]);
        if (off.Word == "30B0" && off.Block == "0809" && on.Word == "30B0" && on.Block == "ABCD") bound.PauseMs += PowerCyclePauseMs;
    }
    bound.OwedMs = owedMs;
    return bound;
}

TRunBound TwinBound(const TRunBound& run, const TRunBound& twin, uint32_t twinElapsedMs)
{
    TRunBound bound = run;
    const uint64_t board = static_cast<uint64_t>(twin.WorkMs) + twin.PauseMs;
    // The subtraction is unsigned, so a twin faster than its modelled work must be held at 0 or it
    // would wrap to a huge allowance.
    const uint64_t own = twinElapsedMs > board ? twinElapsedMs - board : 0;
    const uint64_t beyond = run.Commands > twin.Commands ? run.Commands - twin.Commands : 0;
    // With 600 ms of its own for 10 commands, a run of 12 gets 600 + 600 * 2 / 10 = 720 ms, and a
    // margin of 500 + 1200 = 1700 ms.
    bound.LinkMs = static_cast<uint32_t>(own + (twin.Commands ? own * beyond / twin.Commands : 0));
    bound.MarginMs = TwinMarginMs + static_cast<uint32_t>(own * TwinMarginPercent / 100);
    return bound;
}

TRunBound ReferenceBound(const TRunBound& twin, double roundTripMs)
{
    TRunBound bound = twin;
    // A failed measurement (-1) counts as 0 and leaves 8 ms a command; a round trip of 0.5 ms
    // gives 8 * 0.5 + 8 = 12 ms.
    const double perCommand = ReferenceRoundTrips * std::max(roundTripMs, 0.0) + CommandWorkMs;
    bound.LinkMs = static_cast<uint32_t>(twin.Commands * perCommand);
    return bound;
}
