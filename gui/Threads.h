// Threads: TThread with Synchronize onto the main thread, and the locks they share data with.
#pragma once

#include "SysUtils.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

DECLARE_EXCEPTION(EThread, Exception);

// A critical section; Enter/Leave or a std::lock_guard.
class TCriticalSection {
public:
    TCriticalSection() { InitializeCriticalSection(&FSection); }
    ~TCriticalSection() { DeleteCriticalSection(&FSection); }
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&FSection); }
    void Leave() { LeaveCriticalSection(&FSection); }
    bool TryEnter() { return TryEnterCriticalSection(&FSection) != 0; }
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    CRITICAL_SECTION FSection;
};

// A list with its own lock; LockList hands out the list while the lock is held.
template <class T>
class TThreadList {
public:
    class TLocked {
    public:
        explicit TLocked(TThreadList& owner) : FGuard(owner.FLock), FList(owner.FList) {}
        std::vector<T>& operator*() { return FList; }
        std::vector<T>* operator->() { return &FList; }

    private:
        std::lock_guard<TCriticalSection> FGuard;
        std::vector<T>& FList;
    };

    TLocked LockList() { return TLocked(*this); }

private:
    TCriticalSection FLock;
    std::vector<T> FList;
};

// A thread that runs Execute from Start on. A derived class whose Execute uses its own
// members ends the thread in its own destructor (Terminate, then WaitFor): by the time this
// destructor waits, the derived part is gone.
class TThread {
public:
    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Ends a running thread: Terminate, then WaitFor.
    virtual ~TThread();

    // Creates the operating-system thread; EThread when that fails or it runs already.
    void Start();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Started() const { return FHandle != nullptr; }
    bool Finished() const { return FFinished; }
    // Waits until Execute has returned; on the main thread it serves Synchronize calls and
    // messages sent from other threads meanwhile. Returns ReturnValue.
    int32_t WaitFor();

    HANDLE Handle() const { return FHandle; }
    uint32_t ThreadID() const { return FThreadID; }
    int32_t ReturnValue() const { return FReturnValue; }
    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Runs method on the main thread and waits for it; an exception it raises is raised again
    // here. On the main thread the method runs at once.
    static void Synchronize(const std::function<void()>& method);

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int32_t value) { FReturnValue = value; }

private:
    static DWORD WINAPI ThreadProc(void* self);

    HANDLE FHandle = nullptr;
    uint32_t FThreadID = 0;
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FFinished = false;
    int32_t FReturnValue = 0;
    std::exception_ptr FFatalException;
};

// The main thread: the one that initialised the library.
extern const uint32_t MainThreadID;

// Runs the calls that other threads queued with Synchronize; only on the main thread.
// Waits up to timeoutMs for one to arrive. Returns whether any ran.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Called by a thread that has queued a call, so that the main thread's message loop wakes up
// (the application posts itself a message here) and calls CheckSynchronize.
void SetWakeMainThread(std::function<void()> wake);
