/*
 * Replaces six system functions with static hooks for as long as one object lives, so that a test
 * can script how waits for serial events end. A test thread queues masks, errors or failures in
 * the object, and the hooks use them up when the port's threads call in. Both sides share that
 * state under one lock, which the hooks release before passing a call that may block on to the
 * system. The thread that asks for events is remembered, and its steps go into a log the test can
 * compare.
 */
#include "DriverStandIn.h"

#include <cstdio>
#include <type_traits>

namespace {

// The hooks have the system's signatures, which leave no room for an object, so they find theirs
// here. It has to be set for as long as a patch stands.
TDriverStandIn* Current = nullptr;

// The system's own functions, while the patches stand.
decltype(&WaitCommEvent) SystemWaitCommEvent;
decltype(&GetOverlappedResult) SystemGetOverlappedResult;
decltype(&CancelIoEx) SystemCancelIoEx;
decltype(&ClearCommError) SystemClearCommError;
decltype(&SetCommMask) SystemSetCommMask;
decltype(&WaitForSingleObject) SystemWaitForSingleObject;

// These go into the Internal field of an OVERLAPPED, where the system keeps the state of a
// request. GetOverlappedResult reads it there and turns the cancelled status into
// ERROR_OPERATION_ABORTED.
constexpr ULONG_PTR StatusSuccess = 0;
constexpr ULONG_PTR StatusPending = 0x103;
constexpr ULONG_PTR StatusCancelled = 0xC0000120;

std::string MaskText(DWORD mask)
{
    // Six characters of "event ", at most eight hex digits and the final zero make 15, which fits.
    char text[16];
    std::snprintf(text, sizeof text, "event %04lX", static_cast<unsigned long>(mask));
    return text;
}

} // namespace

TDriverStandIn::TDriverStandIn(TWaits waits) : FWaits(waits)
{
    Current = this;
    auto patch = [this](const char* name, void* hook, auto& original) {
        FPatches.push_back(std::make_unique<TImportPatch>(name, hook));
        original = FPatches.back()->Original<std::remove_reference_t<decltype(original)>>();
    };
    patch("WaitCommEvent", reinterpret_cast<void*>(&WaitCommEventHook), SystemWaitCommEvent);
    patch("GetOverlappedResult", reinterpret_cast<void*>(&GetOverlappedResultHook), SystemGetOverlappedResult);
    patch("CancelIoEx", reinterpret_cast<void*>(&CancelIoExHook), SystemCancelIoEx);
    patch("ClearCommError", reinterpret_cast<void*>(&ClearCommErrorHook), SystemClearCommError);
    patch("SetCommMask", reinterpret_cast<void*>(&SetCommMaskHook), SystemSetCommMask);
    patch("WaitForSingleObject", reinterpret_cast<void*>(&WaitForSingleObjectHook), SystemWaitForSingleObject);
}

TDriverStandIn::~TDriverStandIn()
{
    // Done by hand because members are destroyed only after this body, when a hook still in place
    // would reach through a null Current.
    FPatches.clear();
    Current = nullptr;
}

void TDriverStandIn::Deliver(const std::vector<DWORD>& masks)
{
    const std::lock_guard lock(FLock);
    FMasks.insert(FMasks.end(), masks.begin(), masks.end());
    // A held wait takes the first mask at once and the rest stay queued: with a wait held,
    // Deliver({4, 0}) ends it with 4 and leaves 0 for the next. A cancelled wait is left alone, as
    // it ends in GetOverlappedResultHook.
    if (FHeld && !FCancelled && !FMasks.empty()) {
        const DWORD mask = FMasks.front();
        FMasks.pop_front();
        Complete(FHeld, FHeldMask, mask);
        FHeld = nullptr;
    }
}

void TDriverStandIn::ReportErrors(DWORD errors)
{
    const std::lock_guard lock(FLock);
    FErrors |= errors;
}

void TDriverStandIn::OverCount(DWORD bytes)
{
    const std::lock_guard lock(FLock);
    FSurplus = bytes;
}

void TDriverStandIn::FailNextWait(DWORD error)
{
    const std::lock_guard lock(FLock);
    FFailingThread = GetCurrentThreadId();
    FWaitError = error;
}

std::vector<std::string> TDriverStandIn::Log() const
{
    const std::lock_guard lock(FLock);
    return FLog;
}

void TDriverStandIn::Note(const std::string& line)
{
    FLog.push_back(line);
}

void TDriverStandIn::Complete(LPOVERLAPPED overlapped, LPDWORD target, DWORD mask)
{
    *target = mask;
    // The mask and the status must be in place before the event is set, since the waiting thread
    // may read them as soon as it wakes.
    overlapped->InternalHigh = 0;
    overlapped->Internal = StatusSuccess;
    Note(MaskText(mask));
    SetEvent(overlapped->hEvent);
}

BOOL WINAPI TDriverStandIn::WaitCommEventHook(HANDLE file, LPDWORD mask, LPOVERLAPPED overlapped)
{
    TDriverStandIn& self = *Current;
    // This way out leaves FThread at 0, which is no thread's id, so the other hooks log no steps
    // of an event thread.
    if (self.FWaits == TWaits::System) return SystemWaitCommEvent(file, mask, overlapped);
    const std::lock_guard lock(self.FLock);
    self.FThread = GetCurrentThreadId();
    self.Note("wait");
    if (self.FWaits == TWaits::Refused) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!self.FMasks.empty()) {
        const DWORD next = self.FMasks.front();
        self.FMasks.pop_front();
        self.Complete(overlapped, mask, next);
        return TRUE;
    }
    overlapped->Internal = StatusPending;
    ResetEvent(overlapped->hEvent);
    // Both pointers lead into the caller's memory and are written to later, so they must stay
    // valid until the wait has ended.
    self.FHeld = overlapped;
    self.FHeldMask = mask;
    self.FCancelled = false;
    self.Note("pending");
    SetEvent(self.FIdle.get());
    // Comes after SetEvent, which could change the last error; the caller tells a pending wait
    // from a failed one by this code.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI TDriverStandIn::GetOverlappedResultHook(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait)
{
    TDriverStandIn& self = *Current;
    {
        const std::lock_guard lock(self.FLock);
        if (overlapped == self.FHeld && self.FCancelled) {
            // A cancelled wait ends once its owner asks for its result; until then the record is ours.
            overlapped->InternalHigh = 0;
            overlapped->Internal = StatusCancelled;
            SetEvent(overlapped->hEvent);
            self.FHeld = nullptr;
            self.Note("collected");
        }
    }
    return SystemGetOverlappedResult(file, overlapped, count, wait);
}

BOOL WINAPI TDriverStandIn::CancelIoExHook(HANDLE file, LPOVERLAPPED overlapped)
{
    TDriverStandIn& self = *Current;
    {
        const std::lock_guard lock(self.FLock);
        // The null check matters: with no wait held FHeld is null too, and a call to cancel
        // everything on the handle would match it.
        if (overlapped && overlapped == self.FHeld) {
            self.FCancelled = true;
            self.Note("cancel");
            return TRUE;
        }
    }
    return SystemCancelIoEx(file, overlapped);
}

BOOL WINAPI TDriverStandIn::ClearCommErrorHook(HANDLE file, LPDWORD errors, LPCOMSTAT status)
{
    TDriverStandIn& self = *Current;
    if (!SystemClearCommError(file, errors, status)) return FALSE;
    const std::lock_guard lock(self.FLock);
    if (errors) *errors |= self.FErrors;
    self.FErrors = 0;
    // The surplus is added on each call until OverCount changes it, whereas the errors are
    // reported once. With 3 bytes in the driver and OverCount(2), the caller sees 5.
    if (status) status->cbInQue += self.FSurplus;
    return TRUE;
}

BOOL WINAPI TDriverStandIn::SetCommMaskHook(HANDLE file, DWORD mask)
{
    TDriverStandIn& self = *Current;
    {
        const std::lock_guard lock(self.FLock);
        if (mask == 0 && self.OnEventThread()) self.Note("left");
    }
    return SystemSetCommMask(file, mask);
}

DWORD WINAPI TDriverStandIn::WaitForSingleObjectHook(HANDLE handle, DWORD milliseconds)
{
    TDriverStandIn& self = *Current;
    {
        const std::lock_guard lock(self.FLock);
        // Works once: setting the thread id back to 0 lets the next wait through. A wait failed
        // here is not logged.
        if (milliseconds == INFINITE && GetCurrentThreadId() == self.FFailingThread) {
            self.FFailingThread = 0;
            SetLastError(self.FWaitError);
            return WAIT_FAILED;
        }
        if (self.OnEventThread()) {
            if (milliseconds == INFINITE) {
                self.Note("stop wait");
                SetEvent(self.FIdle.get());
            } else {
                self.Note("pause " + std::to_string(milliseconds));
            }
        }
    }
    return SystemWaitForSingleObject(handle, milliseconds);
}
