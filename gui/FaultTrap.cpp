#include "FaultTrap.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <typeinfo>

namespace {

// The records live in static memory: the exception handler may run on an overflowed stack or
// inside the heap that failed, so it neither allocates nor uses much stack.
constexpr size_t RecordCount = 64;
constexpr size_t LineSize = 768;
constexpr int StackDepth = 8;

struct TRecord {
    std::atomic<uint64_t> Ready{0};   // its sequence number + 1 once the line is complete
    char Line[LineSize + 2];          // room for the line end while it is written out
    wchar_t Module[MAX_PATH];         // room for module names while the line is written
};

TRecord Records[RecordCount];
std::atomic<uint64_t> NextRecord{0};
std::atomic<uint64_t> FirstUntaken{0};
std::atomic<uint64_t> Dropped{0};
std::atomic<bool> Installed{false};
std::atomic<HANDLE> Echo{nullptr};
DWORD InHandlerSlot = TLS_OUT_OF_INDEXES;
std::terminate_handler PreviousTerminate = nullptr;

// The log file, kept open until the statics go, so that a fault in the program's own teardown
// still reaches it.
struct TLogFile {
    std::atomic<HANDLE> Handle{nullptr};
    ~TLogFile()
    {
        if (HANDLE h = Handle.exchange(nullptr)) CloseHandle(h);
    }
} LogFile;

HMODULE ModuleOf(uintptr_t address)
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(address), &module) ? module : nullptr;
}

// A line built in place: text, numbers in hex and decimal, code addresses as module+offset.
class TLine {
public:
    explicit TLine(TRecord& record) : FRecord(record) { FRecord.Line[0] = '\0'; }

    TLine& Text(const char* text)
    {
        while (*text && FLength + 1 < LineSize) FRecord.Line[FLength++] = *text++;
        FRecord.Line[FLength] = '\0';
        return *this;
    }

    TLine& Hex(uint64_t value, int digits = 1)
    {
        char buffer[17];
        int n = 0;
        do {
            buffer[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while ((value || n < digits) && n < 16);
        char text[17];
        for (int i = 0; i < n; ++i) text[i] = buffer[n - 1 - i];
        text[n] = '\0';
        return Text(text);
    }

    TLine& Decimal(uint64_t value)
    {
        char buffer[21];
        int n = 0;
        do {
            buffer[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        char text[21];
        for (int i = 0; i < n; ++i) text[i] = buffer[n - 1 - i];
        text[n] = '\0';
        return Text(text);
    }

    // The module's file name and the offset into it, or the bare address outside every module.
    TLine& Place(uintptr_t address)
    {
        const HMODULE module = ModuleOf(address);
        if (!module || !GetModuleFileNameW(module, FRecord.Module, MAX_PATH)) return Text("0x").Hex(address);
        const wchar_t* name = FRecord.Module;
        for (const wchar_t* p = FRecord.Module; *p; ++p)
            if (*p == L'\\' || *p == L'/') name = p + 1;
        char ascii[2] = {};
        for (; *name; ++name) {
            ascii[0] = *name < 0x80 ? static_cast<char>(*name) : '?';
            Text(ascii);
        }
        return Text("+0x").Hex(address - reinterpret_cast<uintptr_t>(module));
    }

    // The frames up to the first that lies in no module: beyond the system's callback frames the
    // walk reads whatever the stack holds.
    TLine& Stack(const uintptr_t* frames, int count)
    {
        for (int i = 0; i < count && ModuleOf(frames[i]); ++i) Text(i ? " < " : "").Place(frames[i]);
        return *this;
    }

    size_t Length() const { return FLength; }

private:
    TRecord& FRecord;
    size_t FLength = 0;
};

// A free record for the next line, or nullptr when the untaken ones fill them all.
TRecord* Claim(uint64_t& sequence)
{
    sequence = NextRecord.fetch_add(1);
    if (sequence - FirstUntaken.load() >= RecordCount) {
        ++Dropped;
        return nullptr;
    }
    return &Records[sequence % RecordCount];
}

// Writes the line out and hands the record to TakeFaults. One write per line: a file opened for
// appending gets whole lines even from several threads.
void Publish(TRecord& record, uint64_t sequence, const TLine& line)
{
    const size_t length = line.Length();
    record.Line[length] = '\r';
    record.Line[length + 1] = '\n';
    for (HANDLE output : {LogFile.Handle.load(), Echo.load()}) {
        DWORD written = 0;
        if (output) WriteFile(output, record.Line, static_cast<DWORD>(length + 2), &written, nullptr);
    }
    record.Line[length] = '\0';
    record.Ready.store(sequence + 1, std::memory_order_release);
}

const char* FaultName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer divide by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    default: return nullptr;
    }
}

// The thread's own block, through its self pointer (mingw's NtCurrentTeb trips GCC 12's bounds check).
const NT_TIB& ThreadBlock()
{
    NT_TIB* tib = nullptr;
#if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#endif
    return *tib;
}

bool OnStack(uintptr_t address, const NT_TIB& tib, size_t size)
{
    return address >= reinterpret_cast<uintptr_t>(tib.StackLimit) &&
           address + size <= reinterpret_cast<uintptr_t>(tib.StackBase) && address % sizeof(void*) == 0;
}

// The return addresses above the faulting frame, read from a copy of its context.
int WalkStack(const CONTEXT& faulting, uintptr_t* frames)
{
    const NT_TIB& tib = ThreadBlock();
    int count = 0;
#if defined(_WIN64)
    // Static rather than on a stack that may have overflowed; a second thread faulting meanwhile
    // goes without its stack.
    static CONTEXT context;
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    if (busy.test_and_set()) return 0;
    context = faulting;
    while (count < StackDepth) {
        DWORD64 base = 0;
        if (PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &base, nullptr)) {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData, &establisher, nullptr);
        } else {
            // A leaf function, or a jump to nowhere: the return address is on top of the stack.
            if (!OnStack(context.Rsp, tib, 8)) break;
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
        if (!context.Rip || !OnStack(context.Rsp, tib, 0)) break;
        frames[count++] = context.Rip;
    }
    busy.clear();
#else
    // The frame-pointer chain, as far as the frames keep one.
    uintptr_t frame = faulting.Ebp;
    while (count < StackDepth && OnStack(frame, tib, 2 * sizeof(uintptr_t))) {
        const auto* slots = reinterpret_cast<const uintptr_t*>(frame);
        if (!slots[1]) break;
        frames[count++] = slots[1];
        if (slots[0] <= frame) break;
        frame = slots[0];
    }
#endif
    return count;
}

#if defined(_WIN64)
uintptr_t FaultingAddress(const CONTEXT& c) { return c.Rip; }
#else
uintptr_t FaultingAddress(const CONTEXT& c) { return c.Eip; }
#endif

void RecordFault(const EXCEPTION_POINTERS& info, const char* name)
{
    uint64_t sequence = 0;
    TRecord* record = Claim(sequence);
    if (!record) return;
    const EXCEPTION_RECORD& e = *info.ExceptionRecord;
    TLine line(*record);
    line.Text(name).Text(" (").Hex(e.ExceptionCode, 8).Text(")");
    if (e.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && e.NumberParameters >= 2) {
        const ULONG_PTR access = e.ExceptionInformation[0];
        line.Text(access == 0 ? " reading " : access == 8 ? " executing " : " writing ");
        line.Text("0x").Hex(e.ExceptionInformation[1]);
    }
    line.Text(" at ").Place(FaultingAddress(*info.ContextRecord));
    line.Text(" in thread ").Decimal(GetCurrentThreadId());
    uintptr_t frames[StackDepth];
    const int count = WalkStack(*info.ContextRecord, frames);
    if (count > 0 && ModuleOf(frames[0])) line.Text("; called from ").Stack(frames, count);
    Publish(*record, sequence, line);
}

// A fault that no frame handles ends the process at once with the fault's code, so that whoever
// started it sees the failure in its exit status (the system's own end of such a process can
// report success, after it has run a debugger). Anything else goes on to the filter before ours.
LPTOP_LEVEL_EXCEPTION_FILTER PreviousUnhandledFilter = nullptr;

LONG CALLBACK EndUnhandledFault(EXCEPTION_POINTERS* info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (FaultName(code)) TerminateProcess(GetCurrentProcess(), code);
    return PreviousUnhandledFilter ? PreviousUnhandledFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK TrapHandler(EXCEPTION_POINTERS* info)
{
    const char* name = FaultName(info->ExceptionRecord->ExceptionCode);
    // A fault while a fault is being recorded goes to the system as it is.
    if (!name || TlsGetValue(InHandlerSlot)) return EXCEPTION_CONTINUE_SEARCH;
    TlsSetValue(InHandlerSlot, info);
    RecordFault(*info, name);
    TlsSetValue(InHandlerSlot, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

// --- C++ exceptions --------------------------------------------------------------------------------

// Where the last few exceptions of a thread were thrown, kept by the throw itself (see below).
struct TThrowSite {
    void* Object = nullptr;
    uintptr_t Frames[StackDepth] = {};
    int Count = 0;
};
constexpr unsigned ThrowSiteCount = 4;
thread_local TThrowSite ThrowSites[ThrowSiteCount];
thread_local unsigned NextThrowSite = 0;

// The place a call came from and, where the unwinder knows them, its callers.
int CallerAndItsCallers(void* caller, uintptr_t* frames)
{
    frames[0] = reinterpret_cast<uintptr_t>(caller);
    int count = 1;
#if defined(_WIN64)
    // The callers begin at the caller's return address.
    void* stack[StackDepth + 3];
    const int captured = RtlCaptureStackBackTrace(1, StackDepth + 3, stack, nullptr);
    for (int i = 0; i < captured; ++i) {
        if (stack[i] != caller) continue;
        count = 0;
        for (int j = i; j < captured && count < StackDepth; ++j) frames[count++] = reinterpret_cast<uintptr_t>(stack[j]);
        break;
    }
#endif
    return count;
}

void NoteThrow(void* object, void* thrower)
{
    TThrowSite& site = ThrowSites[NextThrowSite++ % ThrowSiteCount];
    site.Object = object;
    site.Count = CallerAndItsCallers(thrower, site.Frames);
}

// The object of the exception being handled: libstdc++'s exception_ptr holds nothing but it.
void* CurrentExceptionObject()
{
    const std::exception_ptr current = std::current_exception();
    static_assert(sizeof current == sizeof(void*));
    void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
    return object;
}

// The latest throw of this object: a freed exception's memory soon carries the next one.
const TThrowSite* ThrowSiteOf(void* object)
{
    if (!object) return nullptr;
    for (unsigned age = 1; age <= ThrowSiteCount; ++age) {
        const TThrowSite& site = ThrowSites[(NextThrowSite - age) % ThrowSiteCount];
        if (site.Object == object) return &site;
    }
    return nullptr;
}

std::string Demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

// The type and message of the exception being handled.
std::string DescribeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return Demangled(typeid(e).name()) + " \"" + e.what() + "\"";
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? Demangled(type->name()) : std::string("of unknown type");
    }
}

void RecordException(const std::string& boundary)
{
    const std::string description = std::current_exception() ? DescribeCurrentException() : "";
    const TThrowSite* site = ThrowSiteOf(CurrentExceptionObject());
    uint64_t sequence = 0;
    TRecord* record = Claim(sequence);
    if (!record) return;
    TLine line(*record);
    if (description.empty()) line.Text("no exception");
    else line.Text("C++ exception ").Text(description.c_str());
    line.Text(" stopped at ").Text(boundary.c_str()).Text(" in thread ").Decimal(GetCurrentThreadId());
    if (site && ModuleOf(site->Frames[0])) line.Text("; thrown at ").Stack(site->Frames, site->Count);
    Publish(*record, sequence, line);
}

[[noreturn]] void TrapTerminate()
{
    RecordException("the end of the program (terminate: nothing caught it)");
    if (PreviousTerminate) PreviousTerminate();
    std::abort();
}

#if defined(RUNTIME_CHECKS)
// A failed check of the runtime, found by the code that called here: recorded with that place,
// then the process ends at once, as the platform's own fast fail ends it, since its state is no
// longer to be trusted (and a window procedure's caller would swallow anything we raise).
[[noreturn]] void FailedCheck(const char* what, void* caller)
{
    // No one may be listening yet: the line goes to the standard error then.
    if (!Echo.load() && !LogFile.Handle.load()) SetFaultEcho(GetStdHandle(STD_ERROR_HANDLE));
    uint64_t sequence = 0;
    if (TRecord* record = Claim(sequence)) {
        TLine line(*record);
        uintptr_t frames[StackDepth];
        const int count = CallerAndItsCallers(caller, frames);
        // The call's own place: the return address of a call that never returns may lie in the
        // code that follows.
        line.Text(what).Text(" at ").Place(frames[0] - 1).Text(" in thread ").Decimal(GetCurrentThreadId());
        if (count > 1) line.Text("; called from ").Stack(frames + 1, count - 1);
        Publish(*record, sequence, line);
    }
    TerminateProcess(GetCurrentProcess(), 0xC0000409);   // the fast fail's code
    __builtin_unreachable();
}
#endif

} // namespace

// The checked build's failed checks pass here instead of the runtime's own ends, which would
// write to a console that is not there and leave only an exit code (the linker redirects them,
// see gui/CMakeLists.txt).
#if defined(RUNTIME_CHECKS)
extern "C" [[noreturn]] void __wrap__ZSt21__glibcxx_assert_failPKciS0_S0_(const char* file, int line,
                                                                          const char* function, const char* condition)
{
    // Short enough to leave room for the place; the function's long name comes last.
    char what[LineSize / 2];
    const char* name = std::strrchr(file, '/');
    std::snprintf(what, sizeof what, "standard library assertion '%s' failed (%s:%d in %s)", condition,
                  name ? name + 1 : file, line, function);
    FailedCheck(what, __builtin_return_address(0));
}

extern "C" [[noreturn]] void __wrap___stack_chk_fail()
{
    FailedCheck("stack buffer overrun found by the stack protector", __builtin_return_address(0));
}

extern "C" [[noreturn]] void __wrap___chk_fail()
{
    FailedCheck("buffer overflow found by a checked memory or string function", __builtin_return_address(0));
}
#endif

// Every throw passes here first (the linker redirects __cxa_throw of every object, the runtime's
// own included), so that an exception stopped at a boundary can tell where it came from.
extern "C" [[noreturn]] void __real___cxa_throw(void* object, void* type, void* destroy);
extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, void* type, void* destroy)
{
    if (Installed.load(std::memory_order_relaxed)) NoteThrow(object, __builtin_return_address(0));
    __real___cxa_throw(object, type, destroy);
}

void InstallFaultTrap()
{
    if (Installed.exchange(true)) return;
    InHandlerSlot = TlsAlloc();
    AddVectoredExceptionHandler(1, TrapHandler);
    PreviousUnhandledFilter = SetUnhandledExceptionFilter(EndUnhandledFault);
    PreviousTerminate = std::set_terminate(TrapTerminate);
}

bool SetFaultLog(const std::string& fileName)
{
    if (fileName.empty()) {
        if (HANDLE previous = LogFile.Handle.exchange(nullptr)) CloseHandle(previous);
        return true;
    }
    HANDLE file = CreateFileA(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (HANDLE previous = LogFile.Handle.exchange(file)) CloseHandle(previous);
    return true;
}

void SetFaultEcho(HANDLE output) { Echo.store(output); }

void TrapCallbackException(const std::string& boundary) noexcept
{
    if (!Installed.load()) return;
    try {
        RecordException(boundary);
    } catch (...) {
        // Out of memory while describing it: the boundary goes on as it would without the trap.
    }
}

void CheckHeaps()
{
    if (!Installed.load()) return;
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (HeapValidate(heaps[i], 0, nullptr)) continue;
        uint64_t sequence = 0;
        TRecord* record = Claim(sequence);
        if (!record) return;
        TLine line(*record);
        line.Text("heap corruption: the heap at 0x").Hex(reinterpret_cast<uintptr_t>(heaps[i])).Text(" fails its validation");
        Publish(*record, sequence, line);
    }
}

std::vector<std::string> TakeFaults()
{
    std::vector<std::string> lines;
    const uint64_t first = FirstUntaken.load();
    const uint64_t end = NextRecord.load();
    for (uint64_t sequence = first; sequence < end && sequence - first < RecordCount; ++sequence) {
        const TRecord& record = Records[sequence % RecordCount];
        // A thread may still be writing its line; it takes microseconds unless that thread died.
        for (int wait = 0; wait < 1000 && record.Ready.load(std::memory_order_acquire) != sequence + 1; ++wait) Sleep(1);
        lines.emplace_back(record.Ready.load(std::memory_order_acquire) == sequence + 1
                               ? record.Line
                               : "(a fault whose record was never finished)");
    }
    FirstUntaken.store(end);
    if (const uint64_t dropped = Dropped.exchange(0))
        lines.push_back(std::to_string(dropped) + " further faults came while the records were full");
    return lines;
}
