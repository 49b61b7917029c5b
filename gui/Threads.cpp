/*
 * Runs worker threads and carries calls from them to the main thread. Synchronize puts a record of
 * the call in one shared queue, wakes the main thread and blocks; CheckSynchronize takes the
 * records out in order, runs them and releases their callers. WaitFor on the main thread serves
 * the queue too, since a worker blocked in Synchronize could otherwise never end. The queue's lock
 * guards the list, the wake function and the changes of Pending.
 */
#include "Threads.h"

#include "RTLConsts.h"

#include <deque>
#include <memory>

const uint32_t MainThreadID = GetCurrentThreadId();

namespace {

// Lives on the stack of the thread inside Synchronize; the queue holds only its address, which
// stays valid because that thread waits for Done.
struct TSyncCall {
    const std::function<void()>* Method;
    std::exception_ptr Error;
    HANDLE Done;
};

// Calls queued for the main thread; Pending is signalled while the queue is not empty.
struct TSyncQueue {
    std::mutex Lock;
    std::deque<TSyncCall*> Calls;
    HANDLE Pending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> Wake;
};

TSyncQueue& Queue()
{
    static TSyncQueue queue;
    return queue;
}

// Handles, closed when they go out of scope.
struct THandleGuard {
    HANDLE Handle;
    ~THandleGuard() { if (Handle) CloseHandle(Handle); }
};

// Lets messages that other threads send to this thread's windows through.
void DeliverSentMessages()
{
    // The peek itself dispatches sent messages; posted ones stay queued for the normal message
    // loop.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

} // namespace

TThread::~TThread()
{
    if (!FHandle) return;
    Terminate();
    WaitFor();
    CloseHandle(FHandle);
}

void TThread::Start()
{
    if (FHandle) throw EThread(Format(SThreadCreateError, "Thread l\xE4uft bereits"));
    DWORD id = 0;
    FHandle = CreateThread(nullptr, 0, &TThread::ThreadProc, this, 0, &id);
    if (!FHandle) throw EThread(Format(SThreadCreateError, SysErrorMessage(GetLastError())));
    FThreadID = id;
}

DWORD WINAPI TThread::ThreadProc(void* self)
{
    auto* thread = static_cast<TThread*>(self);
    try {
        thread->Execute();
    } catch (...) {
        thread->FFatalException = std::current_exception();
    }
    // Set after the catch, so whoever sees Finished as true also finds the exception stored.
    thread->FFinished = true;
    return static_cast<DWORD>(thread->FReturnValue);
}

int32_t TThread::WaitFor()
{
    if (!FHandle) return FReturnValue;
    if (GetCurrentThreadId() != MainThreadID) {
        WaitForSingleObject(FHandle, INFINITE);
        return FReturnValue;
    }
    HANDLE handles[2] = {FHandle, Queue().Pending};
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_OBJECT_0 + 1) CheckSynchronize();
        else if (r == WAIT_OBJECT_0 + 2) DeliverSentMessages();
        else RaiseLastOSError();
    }
    return FReturnValue;
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    THandleGuard done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    if (!done.Handle) RaiseLastOSError();
    TSyncCall call{&method, nullptr, done.Handle};
    std::function<void()> wake;
    {
        auto& q = Queue();
        std::lock_guard<std::mutex> guard(q.Lock);
        q.Calls.push_back(&call);
        SetEvent(q.Pending);
        // Copied so that it runs without the lock, which is not recursive: a wake function that
        // called SetWakeMainThread would block on itself.
        wake = q.Wake;
    }
    if (wake) wake();
    WaitForSingleObject(done.Handle, INFINITE);
    if (call.Error) std::rethrow_exception(call.Error);
}

bool CheckSynchronize(uint32_t timeoutMs)
{
    if (GetCurrentThreadId() != MainThreadID) return false;
    auto& q = Queue();
    if (timeoutMs > 0) WaitForSingleObject(q.Pending, timeoutMs);
    bool ran = false;
    for (;;) {
        TSyncCall* call;
        {
            std::lock_guard<std::mutex> guard(q.Lock);
            if (q.Calls.empty()) {
                // Reset under the same lock as the empty check; done later, it could wipe out the
                // signal of a call queued in between, and WaitFor would sleep on.
                ResetEvent(q.Pending);
                return ran;
            }
            call = q.Calls.front();
            q.Calls.pop_front();
        }
        try {
            (*call->Method)();
        } catch (...) {
            call->Error = std::current_exception();
        }
        ran = true;
        // The last use of call: once Done is set, its owner may return and the record is gone.
        SetEvent(call->Done);
    }
}

void SetWakeMainThread(std::function<void()> wake)
{
    auto& q = Queue();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Wake = std::move(wake);
}
