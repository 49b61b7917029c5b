// Stands in for the serial driver where a pseudo-terminal under Wine cannot: it ends the event
// thread's waits with the events a test gives, keeps a wait pending while it has none, reports
// line errors, miscounts received bytes and fails a wait. The port's code runs as it is; only its calls of
// WaitCommEvent, GetOverlappedResult, CancelIoEx, ClearCommError, SetCommMask and
// WaitForSingleObject pass through here. One at a time.
#pragma once

#include "ImportPatch.h"
#include "WinHandle.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The stand-in's lock: the system's slim lock, whose waits never come back through the
// WaitForSingleObject it stands in for (those of std::mutex would, while another thread holds it,
// and recurse until the stack is gone).
class TSlimLock {
public:
    void lock() { AcquireSRWLockExclusive(&FLock); }
    void unlock() { ReleaseSRWLockExclusive(&FLock); }

private:
    SRWLOCK FLock = SRWLOCK_INIT;
};

class TDriverStandIn {
public:
    enum class TWaits {
        System,   // waits for events go to the system's driver
        Scripted, // they end with the masks given to Deliver, in turn, and stay pending without one
        Refused,  // they fail at once, as on a driver that cannot wait for events
    };

    explicit TDriverStandIn(TWaits waits);
    ~TDriverStandIn();
    TDriverStandIn(const TDriverStandIn&) = delete;
    TDriverStandIn& operator=(const TDriverStandIn&) = delete;

    // Event masks (EV_ bits) that end the next waits, one each; 0 ends a wait without an event.
    void Deliver(const std::vector<DWORD>& masks);
    // Line errors (CE_ bits) that the next ClearCommError reports, and thereby clears.
    void ReportErrors(DWORD errors);
    // Received bytes that ClearCommError counts beyond those the driver holds.
    void OverCount(DWORD bytes);
    // The calling thread's next wait without limit (for a transfer to end) fails with Error.
    void FailNextWait(DWORD error);

    // Signalled when the event thread has a wait pending with nothing left to deliver, or waits
    // for its stop without limit.
    HANDLE Idle() const { return FIdle.get(); }
    // What the event thread did, in order: "wait" (it asked for events), "event 0004" (a wait
    // ended with that mask), "pending" (a wait left pending), "pause 8" (it waited that long on
    // its own), "stop wait" (it waits for its stop without limit), "cancel" (it cancelled the
    // pending wait), "collected" (it took the cancelled wait's result), "left" (it cleared the
    // event mask on its way out).
    std::vector<std::string> Log() const;

private:
    static BOOL WINAPI WaitCommEventHook(HANDLE file, LPDWORD mask, LPOVERLAPPED overlapped);
    static BOOL WINAPI GetOverlappedResultHook(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait);
    static BOOL WINAPI CancelIoExHook(HANDLE file, LPOVERLAPPED overlapped);
    static BOOL WINAPI ClearCommErrorHook(HANDLE file, LPDWORD errors, LPCOMSTAT status);
    static BOOL WINAPI SetCommMaskHook(HANDLE file, DWORD mask);
    static DWORD WINAPI WaitForSingleObjectHook(HANDLE handle, DWORD milliseconds);

    bool OnEventThread() const { return GetCurrentThreadId() == FThread; }
    void Note(const std::string& line);
    // Ends a wait with Mask (under the lock).
    void Complete(LPOVERLAPPED overlapped, LPDWORD target, DWORD mask);

    const TWaits FWaits;
    mutable TSlimLock FLock;
    std::deque<DWORD> FMasks;
    DWORD FErrors = 0;
    DWORD FSurplus = 0;
    DWORD FThread = 0;
    DWORD FFailingThread = 0;
    DWORD FWaitError = 0;
    LPOVERLAPPED FHeld = nullptr;  // the pending wait
    LPDWORD FHeldMask = nullptr;
    bool FCancelled = false;
    std::vector<std::string> FLog;
    TWinHandle FIdle = MakeEvent(false);
    std::vector<std::unique_ptr<TImportPatch>> FPatches;
};
