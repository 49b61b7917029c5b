// The event thread of an open port: waits for communication events on the port's handle and
// hands each batch to the port, in the way the port's SyncMethod chooses.
#pragma once

#include "ComTypes.h"
#include "WinHandle.h"

#include <windows.h>

#include <array>

class TCustomComPort;

// Messages from the event thread to the port's window: one event (wParam: its EV_ mask bit), and
// a call to run on the window's thread (lParam: the call).
constexpr UINT CM_COMPORTEVENT = WM_USER + 1;
constexpr UINT CM_COMPORTSYNC = WM_USER + 2;

// The order in which the events of one batch reach the port.
inline constexpr std::array<TComEvent, 10> DispatchOrder = {
    TComEvent::evError, TComEvent::evRxChar, TComEvent::evTxEmpty, TComEvent::evBreak,  TComEvent::evRing,
    TComEvent::evCTS,   TComEvent::evDSR,    TComEvent::evRxFlag,  TComEvent::evRLSD,   TComEvent::evRx80Full};

class TComThread {
public:
    // Sets the port's event mask and starts waiting.
    explicit TComThread(TCustomComPort& port);
    // Stops and waits for the thread, running the calls it hands to this thread meanwhile.
    ~TComThread();
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;

    void Stop();

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    void Execute();
    void WaitForEvents(HANDLE overlappedEvent);
    void DispatchEvents();
    void DoEvents();
    void SendEvents();

    TCustomComPort& FComPort;
    TWinHandle FStopEvent;
    TComEvents FEvents;
    TWinHandle FThread;
};
