// Value types of the serial-port library: line settings, event and error sets.
#pragma once

#include "Sets.h"

#include <cstdint>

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
using TComErrors = TSet<TComError>;

enum class TModemSignal : uint8_t { msCTS, msDSR, msRing, msRLSD };
using TModemSignals = TSet<TModemSignal>;

enum class TComEvent : uint8_t {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full
};
using TComEvents = TSet<TComEvent>;
inline constexpr TComEvents AllComEvents = TComEvents::FromBits(0x03FF);

enum class TSyncMethod : uint8_t { smThreadSync, smWindowSync, smNone };

enum class TStoredProp : uint8_t { spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers };
using TStoredProps = TSet<TStoredProp>;

// Bits per second that a named rate stands for (brCustom gives 0).
uint32_t BaudRateValue(TBaudRate rate);

// The Windows event mask (EV_...) of an event set, and back.
uint32_t EventsToInt(TComEvents events);
TComEvents IntToEvents(uint32_t mask);
