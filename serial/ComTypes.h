// Value types of the serial-port library: line settings, event and error sets.
#pragma once

#include <cstdint>
#include <initializer_list>

// A set of enumeration values held as bits (bit n stands for the value with ordinal n).
template <typename E, typename TBits>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values)
    {
        for (E v : values) Include(v);
    }
    static constexpr TEnumSet FromBits(TBits bits)
    {
        TEnumSet s;
        s.FBits = bits;
        return s;
    }
    constexpr TBits Bits() const { return FBits; }
    constexpr bool Contains(E v) const { return (FBits & Bit(v)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(E v) { FBits = static_cast<TBits>(FBits | Bit(v)); }
    constexpr void Exclude(E v) { FBits = static_cast<TBits>(FBits & ~Bit(v)); }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr TBits Bit(E v) { return static_cast<TBits>(TBits{1} << static_cast<unsigned>(v)); }
    TBits FBits = 0;
};

enum class TBaudRate : uint8_t {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000,
    br57600, br115200, br128000, br256000
};
enum class TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum class TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum class TDTRFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum class TRTSFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum class TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };

enum class TComError : uint8_t { ceFrame, ceRxParity, ceOverrun, ceBreak, ceIO, ceMode, ceRxOver, ceTxFull };
using TComErrors = TEnumSet<TComError, uint8_t>;

enum class TModemSignal : uint8_t { msCTS, msDSR, msRing, msRLSD };
using TModemSignals = TEnumSet<TModemSignal, uint8_t>;

enum class TComEvent : uint8_t {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full
};
using TComEvents = TEnumSet<TComEvent, uint16_t>;
inline constexpr TComEvents AllComEvents = TComEvents::FromBits(0x03FF);

enum class TSyncMethod : uint8_t { smThreadSync, smWindowSync, smNone };

enum class TStoredProp : uint8_t { spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers };
using TStoredProps = TEnumSet<TStoredProp, uint8_t>;

// Bits per second that a named rate stands for (brCustom gives 0).
uint32_t BaudRateValue(TBaudRate rate);

// The Windows event mask (EV_...) of an event set, and back.
uint32_t EventsToInt(TComEvents events);
TComEvents IntToEvents(uint32_t mask);
