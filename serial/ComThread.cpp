#include "ComThread.h"

#include "CPort.h"
#include "FaultTrap.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

// Longest pause between waits on a driver that completes them without an event.
constexpr DWORD MaxIdlePause = 100;

} // namespace

TComThread::TComThread(TCustomComPort& port) : FComPort(port), FStopEvent(MakeEvent(false))
{
    SetCommMask(port.FHandle, EventsToInt(port.FEvents));
    FThread.reset(CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
}

TComThread::~TComThread()
{
    Stop();
    HANDLE thread = FThread.get();
    // The thread may be waiting for this one to run its handlers (SendMessage): serve those.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void TComThread::Stop()
{
    SetEvent(FStopEvent.get());
    Sleep(0);
}

DWORD WINAPI TComThread::ThreadProc(LPVOID self)
{
    static_cast<TComThread*>(self)->Execute();
    return 0;
}

void TComThread::Execute()
{
    TWinHandle overlappedEvent = MakeEvent(true);
    bool stopped = true;
    try {
        WaitForEvents(overlappedEvent.get());
    } catch (...) {
        // A failing handler ends event delivery; the port stays open for reads and writes.
        TrapCallbackException("the event thread of " + FComPort.GetNamePath());
        stopped = false;
    }
    SetCommMask(FComPort.FHandle, 0);
    // Only a port on its way to closing drops what its buffers hold. After a failing handler the
    // reads and writes go on, and what comes in now is theirs: the caller may be writing already.
    if (stopped) PurgeComm(FComPort.FHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);
}

void TComThread::WaitForEvents(HANDLE overlappedEvent)
{
    const HANDLE handle = FComPort.FHandle;
    const HANDLE pair[2] = {FStopEvent.get(), overlappedEvent};
    DWORD idlePause = 0;
    for (;;) {
        // Some drivers (pseudo-terminals under Wine) end every wait at once without an event:
        // pause between such waits rather than spin.
        if (idlePause > 0 && WaitForSingleObject(FStopEvent.get(), idlePause) != WAIT_TIMEOUT) return;
        OVERLAPPED overlapped{};
        overlapped.hEvent = overlappedEvent;
        DWORD mask = 0;
        if (!WaitCommEvent(handle, &mask, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            // The driver cannot wait for events at all; only the stop event is left to wait for.
            WaitForSingleObject(FStopEvent.get(), INFINITE);
            return;
        }
        const DWORD result = WaitForMultipleObjects(2, pair, FALSE, INFINITE);
        DWORD count = 0;
        if (result != WAIT_OBJECT_0 + 1) {
            // Stopping: end the pending wait before its record goes away.
            CancelIoEx(handle, &overlapped);
            GetOverlappedResult(handle, &overlapped, &count, TRUE);
            return;
        }
        FEvents = GetOverlappedResult(handle, &overlapped, &count, FALSE) ? IntToEvents(mask) : TComEvents{};
        if (FEvents.Empty()) {
            idlePause = std::clamp<DWORD>(idlePause * 2, 1, MaxIdlePause);
            continue;
        }
        idlePause = 0;
        DispatchEvents();
    }
}

void TComThread::DispatchEvents()
{
    switch (FComPort.FSyncMethod) {
    case TSyncMethod::smThreadSync:
        FComPort.Synchronize([this] { DoEvents(); });
        break;
    case TSyncMethod::smWindowSync:
        SendEvents();
        break;
    case TSyncMethod::smNone:
        DoEvents();
        break;
    }
}

void TComThread::DoEvents() { FComPort.CallEvents(FEvents); }

void TComThread::SendEvents()
{
    for (TComEvent event : DispatchOrder)
        if (FEvents.Contains(event))
            SendMessageA(FComPort.FWindow, CM_COMPORTEVENT, EventsToInt(TComEvents{event}), 0);
}
