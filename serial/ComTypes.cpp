/*
 * Maps baud rates to bits per second, and event sets to Windows event masks and back. Both
 * directions of the event mapping walk the same table, so a set survives the round trip.
 */
#include "ComTypes.h"

#include <windows.h>

#include <array>

namespace {

// Indexed by the value of TBaudRate, so the order must follow the enumeration.
constexpr std::array<uint32_t, 16> BaudRates = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                                14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Windows mask bit of each event, in the order of TComEvent.
constexpr std::array<uint32_t, 10> EventMasks = {EV_RXCHAR, EV_TXEMPTY, EV_RXFLAG, EV_RING, EV_BREAK,
                                                 EV_CTS,    EV_DSR,     EV_ERR,    EV_RLSD, EV_RX80FULL};

} // namespace

uint32_t BaudRateValue(TBaudRate rate) { return BaudRates[static_cast<size_t>(rate)]; }

uint32_t EventsToInt(TComEvents events)
{
    uint32_t mask = 0;
    for (size_t i = 0; i < EventMasks.size(); ++i)
        if (events.Contains(static_cast<TComEvent>(i))) mask |= EventMasks[i];
    return mask;
}

TComEvents IntToEvents(uint32_t mask)
{
    TComEvents events;
    // Mask bits that no table entry covers are dropped.
    for (size_t i = 0; i < EventMasks.size(); ++i)
        if (mask & EventMasks[i]) events.Include(static_cast<TComEvent>(i));
    return events;
}
