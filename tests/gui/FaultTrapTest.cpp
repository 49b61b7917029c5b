// The fault trap: faults that the system swallows inside a window procedure are recorded with their
// kind and place, C++ exceptions stopped at our boundaries with their type and where they were
// thrown, a damaged heap by the heap check; the log file gets every line as it comes, and a test
// run that faulted ends failed. The tests that raise faults on purpose run in an untraced copy of
// this executable (see TUntracedChildren).
#include "ChildProcess.h"
#include "Dialogs.h"
#include "FaultTrap.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

enum class TFault {
    Read, Write, Execute, Illegal, Privileged, DivideByZero, HeapCorruption, StackBufferOverrun,
    // Undefined behaviour, which the checked build traps (cmake/Common.cmake)
    SignedOverflow, IndexOutOfRange, FloatCastOutOfRange
};

int* volatile BadPointer = reinterpret_cast<int*>(0x30);
int* volatile BadTarget = reinterpret_cast<int*>(0x40);
volatile uintptr_t BadCode = 0x50;
volatile int Zero = 0;
volatile int Sink = 0;
volatile int DepthLimit = 0x7FFFFFFF;
volatile int Largest = 0x7FFFFFFF;
volatile int Index = 4;
volatile double Huge = 1e20;

// A division by zero that divides, where the checked build would trap before it.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void Fault(TFault kind)
{
    switch (kind) {
    case TFault::Read: Sink = *BadPointer; break;
    case TFault::Write: *BadTarget = 1; break;
    case TFault::Execute: reinterpret_cast<void (*)()>(BadCode)(); break;
    case TFault::Illegal: __builtin_trap();
    case TFault::Privileged: __asm__ volatile("hlt"); break;
    case TFault::DivideByZero: Sink = 7 / Zero; break;
    // Raised as the platform's heap and stack checks raise them.
    case TFault::HeapCorruption: RaiseException(0xC0000374, EXCEPTION_NONCONTINUABLE, 0, nullptr); break;
    case TFault::StackBufferOverrun: RaiseException(0xC0000409, EXCEPTION_NONCONTINUABLE, 0, nullptr); break;
    case TFault::SignedOverflow: Sink = Largest + 1; break;
    case TFault::IndexOutOfRange: {
        int four[4] = {1, 2, 3, 4};
        Sink = four[Index];
        break;
    }
    case TFault::FloatCastOutOfRange: Sink = static_cast<int>(Huge); break;
    }
}

// Each frame is larger than a page, as a function's with a big local buffer: the stack probe
// touches the guard page while the stack pointer is still a page above it. (With small frames,
// Wine's seh debug channel uses up what is left, and the thread ends before any handler runs.)
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[8192];
    frame[0] = static_cast<char>(depth);
    return depth < DepthLimit ? Recurse(depth + 1) + frame[0] : 0;
}

// What the window procedure below does when its window is destroyed: a fault, a stack overflow or
// nothing. The system sends WM_DESTROY from its own frames, as it does inside a tree's teardown,
// and those frames swallow what the procedure raises.
enum class TOnDestroy { Nothing, Fault, Overflow };
thread_local TOnDestroy OnDestroy = TOnDestroy::Nothing;
thread_local TFault PendingFault = TFault::Read;

LRESULT CALLBACK FaultingWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY && OnDestroy == TOnDestroy::Fault) Fault(PendingFault);
    if (msg == WM_DESTROY && OnDestroy == TOnDestroy::Overflow) return Recurse(0);
    return DefWindowProcA(window, msg, wParam, lParam);
}

// A plain window of the system whose procedure does what OnDestroy says when it is destroyed.
HWND MakeFaultingWindow()
{
    static const ATOM atom = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = FaultingWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "BrackenvoltFaultingWindow";
        return RegisterClassA(&wc);
    }();
    return CreateWindowA(MAKEINTATOM(atom), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Destroys a fresh window whose procedure then faults; true when the window is gone afterwards.
bool FaultWhileDestroying(TFault kind)
{
    const HWND window = MakeFaultingWindow();
    OnDestroy = TOnDestroy::Fault;
    PendingFault = kind;
    DestroyWindow(window);
    OnDestroy = TOnDestroy::Nothing;
    return window && !IsWindow(window);
}

std::string OwnModuleName() { return ExtractFileName(ParamStr(0)); }

// The offset of "at <module>+0x<offset>" in a record, or -1 when the place is not in that module.
int64_t OffsetAt(const std::string& line, const std::string& marker)
{
    const std::string prefix = marker + OwnModuleName() + "+0x";
    const size_t at = line.find(prefix);
    if (at == std::string::npos) return -1;
    return static_cast<int64_t>(std::stoull(line.substr(at + prefix.size()), nullptr, 16));
}

int64_t OffsetOf(const void* code)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(code) - reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
}

std::string ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct TFaultCase {
    TFault Kind;
    const char* Record;   // how the record begins
    bool AtFault;         // whether the place is the faulting function itself
};

// Run by FaultTrap.FaultsRaisedOnPurposeAreRecordedWithTheirKindAndPlace below, in a copy of this
// executable.
TEST(FaultTrapRaised, DISABLED_FaultsInsideAWindowProcedureAreRecordedWithTheirKindAndPlaceAndTheProgramGoesOn)
{
    const TFaultCase cases[] = {
        {TFault::Read, "access violation (C0000005) reading 0x30 at ", true},
        {TFault::Write, "access violation (C0000005) writing 0x40 at ", true},
        {TFault::Execute, "access violation (C0000005) executing 0x50 at 0x50 ", false},
        {TFault::Illegal, "illegal instruction (C000001D) at ", true},
        {TFault::Privileged, "privileged instruction (C0000096) at ", true},
        {TFault::DivideByZero, "integer divide by zero (C0000094) at ", true},
        {TFault::HeapCorruption, "heap corruption (C0000374) at ", false},
        {TFault::StackBufferOverrun, "stack buffer overrun (C0000409) at ", false},
#if defined(RUNTIME_CHECKS)
        {TFault::SignedOverflow, "illegal instruction (C000001D) at ", true},
        {TFault::IndexOutOfRange, "illegal instruction (C000001D) at ", true},
        {TFault::FloatCastOutOfRange, "illegal instruction (C000001D) at ", true},
#endif
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.Record);
        EXPECT_TRUE(FaultWhileDestroying(c.Kind));
        const std::vector<std::string> faults = TakeFaults();
        ASSERT_EQ(faults.size(), 1u);
        const std::string& line = faults[0];
        EXPECT_EQ(line.rfind(c.Record, 0), 0u) << line;
        EXPECT_NE(line.find(" in thread " + std::to_string(GetCurrentThreadId())), std::string::npos) << line;
        if (c.AtFault) {
            const int64_t offset = OffsetAt(line, " at ");
            EXPECT_GE(offset, OffsetOf(reinterpret_cast<const void*>(&Fault))) << line;
            EXPECT_LT(offset, OffsetOf(reinterpret_cast<const void*>(&Fault)) + 0x300) << line;
        }
#if defined(_WIN64)
        // The unwinder finds the callers: the faulting function's own caller comes first or second.
        EXPECT_NE(line.find("; called from "), std::string::npos) << line;
        EXPECT_NE(line.find(OwnModuleName() + "+0x", line.find("; called from ")), std::string::npos) << line;
#endif
    }
}

DWORD WINAPI OverflowingThread(void*)
{
    const HWND window = MakeFaultingWindow();
    OnDestroy = TOnDestroy::Overflow;
    DestroyWindow(window);
    return 0;
}

TEST(FaultTrapRaised, DISABLED_AStackOverflowInAWindowProcedureIsRecorded)
{
    // On a thread of its own: the system ends the thread whose stack overflowed.
    HANDLE thread = CreateThread(nullptr, 0, OverflowingThread, nullptr, 0, nullptr);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);
    const std::vector<std::string> faults = TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    // In the recursion or in the stack probe it calls, both of this executable.
    EXPECT_EQ(faults[0].rfind("stack overflow (C00000FD) at " + OwnModuleName() + "+0x", 0), 0u) << faults[0];
}

// A form with a button whose click handler throws what the test gives it; the click reaches the
// handler through the form's window procedure.
class FaultTrapFormTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        SetDialogHook([this](const TDialogRequest& r) {
            Shown.push_back(r.Message);
            return mrOk;
        });
        Form = new TForm();
        Form->SetName("FaultingForm");
        Button = new TButton(Form);
        Button->SetParent(Form);
        Form->Show();
    }
    void TearDown() override
    {
        delete Form;
        SetDialogHook(nullptr);
    }

    std::vector<std::string> Shown;
    TForm* Form = nullptr;
    TButton* Button = nullptr;
};

struct TThrowCase {
    std::function<void()> Throw;
    const char* Record;
    const char* Shown;
};

TEST_F(FaultTrapFormTest, AnExceptionStoppedAtTheWindowProcedureIsRecordedWithItsTypeAndThrowerAndStillShown)
{
    const TThrowCase cases[] = {
        {[] { (void)std::vector<int>(2).at(3); }, "C++ exception std::out_of_range \"vector::_M_range_check",
         "vector::_M_range_check"},
        {[] { throw EConvertError("No Hex-Number"); }, "C++ exception EConvertError \"No Hex-Number\"", "No Hex-Number."},
        {[] { throw 42; }, "C++ exception int stopped", "Unknown exception."},
    };
    for (const TThrowCase& c : cases) {
        SCOPED_TRACE(c.Record);
        Shown.clear();
        Button->OnClick = [&c](TObject*) { c.Throw(); };
        SendMessageA(Button->Handle(), BM_CLICK, 0, 0);
        const std::vector<std::string> faults = TakeFaults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].rfind(c.Record, 0), 0u) << faults[0];
        EXPECT_NE(faults[0].find("stopped at the window procedure of FaultingForm in thread "), std::string::npos)
            << faults[0];
        EXPECT_GE(OffsetAt(faults[0], "; thrown at "), 0) << faults[0];
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].rfind(c.Shown, 0), 0u) << Shown[0];
    }
}

TEST(FaultTrap, WhatTheSystemAndOurCodeHandleThemselvesIsNoFault)
{
    OutputDebugStringA("a line for the debugger\n");
    try {
        throw std::runtime_error("caught where it is expected");
    } catch (const std::exception&) {
    }
    const HWND window = MakeFaultingWindow();
    SetWindowTextA(window, "text");
    DestroyWindow(window);
    CheckHeaps();
    EXPECT_TRUE(TakeFaults().empty());
}

TEST(FaultTrapRaised, DISABLED_AHeapWrittenAfterAFreeIsFoundByTheHeapCheck)
{
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_TRUE(heap);
    auto* block = static_cast<volatile uint8_t*>(HeapAlloc(heap, 0, 40));
    HeapFree(heap, 0, const_cast<uint8_t*>(block));
    for (int i = 0; i < 40; ++i) block[i] = 0x42;
    CheckHeaps();
    const std::vector<std::string> faults = TakeFaults();
    HeapDestroy(heap);
    ASSERT_EQ(faults.size(), 1u);
    char address[32];
    std::snprintf(address, sizeof address, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(heap)));
    EXPECT_EQ(faults[0], std::string("heap corruption: the heap at ") + address + " fails its validation");
}

TEST(FaultTrap, RecordsBeyondRoomAreCountedInOneLastLine)
{
    for (int i = 0; i < 70; ++i) {
        try {
            throw std::runtime_error("fault " + std::to_string(i));
        } catch (...) {
            TrapCallbackException("a test's boundary");
        }
    }
    const std::vector<std::string> faults = TakeFaults();
    ASSERT_EQ(faults.size(), 65u);
    EXPECT_EQ(faults[0].rfind("C++ exception std::runtime_error \"fault 0\" stopped at a test's boundary", 0), 0u);
    EXPECT_EQ(faults[63].rfind("C++ exception std::runtime_error \"fault 63\"", 0), 0u);
    EXPECT_EQ(faults[64], "6 further faults came while the records were full");
    EXPECT_TRUE(TakeFaults().empty());
}

TEST(FaultTrapRaised, DISABLED_TheLogFileGetsEveryLineAppendedAsItComes)
{
    const std::string log = MakeScratchFolder("faultlog") + "faults.log";
    std::ofstream(log, std::ios::binary) << "an earlier run\r\n";
    ASSERT_TRUE(SetFaultLog(log));
    FaultWhileDestroying(TFault::Read);
    // Written before anyone takes the records: a process that dies of its fault leaves the line.
    const std::string early = ReadFile(log);
    FaultWhileDestroying(TFault::DivideByZero);
    ASSERT_TRUE(SetFaultLog(""));
    const std::vector<std::string> faults = TakeFaults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(early, "an earlier run\r\n" + faults[0] + "\r\n");
    EXPECT_EQ(ReadFile(log), "an earlier run\r\n" + faults[0] + "\r\n" + faults[1] + "\r\n");
    EXPECT_FALSE(SetFaultLog(MakeScratchFolder("faultlog") + "missing\\faults.log"));
}

// The copy's output, with the trap's lines of these faults, goes to a file that is shown only when
// the copy's tests failed.
TEST(FaultTrap, FaultsRaisedOnPurposeAreRecordedWithTheirKindAndPlace)
{
    const std::string folder = MakeScratchFolder("faultraised");
    const TUntracedChildren untraced;
    EXPECT_EQ(RunCopyOfSelf(folder, {}, "--gtest_also_run_disabled_tests --gtest_filter=FaultTrapRaised.*",
                            folder + "output.txt"),
              0)
        << ReadFile(folder + "output.txt");
}

// Run by the test below in a copy of this executable: each faults and leaves its record.
TEST(FaultTrapFailing, DISABLED_AFaultFailsTheTestItCameIn)
{
    SetFaultLog(SelfFolder() + "faults.log");
    FaultWhileDestroying(TFault::Read);
}

[[noreturn]] __attribute__((noinline)) void ThrowLogicError() { throw std::logic_error("nobody catches this"); }

void ThrowThroughNoexcept() noexcept { ThrowLogicError(); }

TEST(FaultTrapFailing, DISABLED_AnExceptionNothingCatchesIsRecordedBeforeTheEnd)
{
    SetFaultLog(SelfFolder() + "faults.log");
    ThrowThroughNoexcept();
}

#if defined(RUNTIME_CHECKS)
// The checked build's failed checks of the runtime end the process at once, with their record.
TEST(FaultTrapFailing, DISABLED_AnIndexPastTheEndOfAVector)
{
    SetFaultLog(SelfFolder() + "faults.log");
    std::vector<int> three(3);
    Sink = three[static_cast<size_t>(Index)];
}

// Written through a pointer that the compiler cannot follow, so that only the check at the
// function's end sees it.
__attribute__((noinline)) void OverrunLocalBuffer(size_t length)
{
    char buffer[16];
    char* volatile target = buffer;
    for (size_t i = 0; i < length; ++i) target[i] = 'x';
    Sink = buffer[0];
}

TEST(FaultTrapFailing, DISABLED_ALocalBufferWrittenPastItsEnd)
{
    SetFaultLog(SelfFolder() + "faults.log");
    // Past the end as far as the guard above it (beyond a gap that aligns it), not as far as the
    // return address.
    OverrunLocalBuffer(static_cast<size_t>(Index) * 8);
}

TEST(FaultTrapFailing, DISABLED_ACopyLargerThanItsTarget)
{
    SetFaultLog(SelfFolder() + "faults.log");
    char source[64] = {};
    char target[16];
    std::memcpy(target, source, static_cast<size_t>(Index) * 16);
    Sink = target[0];
}
#endif

// Run by the test below in a copy of this executable: the fault that FaultKindVariable names, raised
// outside every window procedure, where nothing handles it.
constexpr const char* FaultKindVariable = "BRACKENVOLT_TEST_FAULT_KIND";

TEST(FaultTrapUnhandled, DISABLED_AFaultThatNothingHandles)
{
    SetFaultLog(SelfFolder() + "faults.log");
    char kind[8] = {};
    ASSERT_GT(GetEnvironmentVariableA(FaultKindVariable, kind, sizeof kind), 0u);
    if (std::atoi(kind) < 0) {
        Sink = Recurse(0);
        return;
    }
    Fault(static_cast<TFault>(std::atoi(kind)));
}

// A fault that nothing handles ends the process at once with the fault's code, after its record:
// the run fails by its status, not only by what the system writes about it.
TEST(FaultTrap, AFaultThatNothingHandlesEndsTheProcessWithItsCode)
{
    struct Case {
        int Kind;   // a TFault, or -1 for a stack overflow
        const char* Record;
        uint32_t Code;
    } const cases[] = {
        {static_cast<int>(TFault::Read), "access violation (C0000005) reading 0x30 at ", 0xC0000005},
        {static_cast<int>(TFault::Write), "access violation (C0000005) writing 0x40 at ", 0xC0000005},
        {static_cast<int>(TFault::Execute), "access violation (C0000005) executing 0x50 at ", 0xC0000005},
        {static_cast<int>(TFault::Illegal), "illegal instruction (C000001D) at ", 0xC000001D},
        {static_cast<int>(TFault::Privileged), "privileged instruction (C0000096) at ", 0xC0000096},
        {static_cast<int>(TFault::DivideByZero), "integer divide by zero (C0000094) at ", 0xC0000094},
        {static_cast<int>(TFault::HeapCorruption), "heap corruption (C0000374) at ", 0xC0000374},
        {static_cast<int>(TFault::StackBufferOverrun), "stack buffer overrun (C0000409) at ", 0xC0000409},
        {-1, "stack overflow (C00000FD) at ", 0xC00000FD},
#if defined(RUNTIME_CHECKS)
        {static_cast<int>(TFault::SignedOverflow), "illegal instruction (C000001D) at ", 0xC000001D},
        {static_cast<int>(TFault::IndexOutOfRange), "illegal instruction (C000001D) at ", 0xC000001D},
        {static_cast<int>(TFault::FloatCastOutOfRange), "illegal instruction (C000001D) at ", 0xC000001D},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Record);
        const std::string folder = MakeScratchFolder("faultunhandled" + std::to_string(&c - cases));
        const TUntracedChildren untraced;
        SetEnvironmentVariableA(FaultKindVariable, std::to_string(c.Kind).c_str());
        const int32_t code = RunCopyOfSelf(
            folder, {}, "--gtest_also_run_disabled_tests --gtest_filter=FaultTrapUnhandled.*", folder + "output.txt");
        SetEnvironmentVariableA(FaultKindVariable, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(code), c.Code) << ReadFile(folder + "output.txt");
        const std::string log = ReadFile(folder + "faults.log");
        EXPECT_EQ(log.rfind(c.Record, 0), 0u) << log;
        EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
    }
}

struct TChildCase {
    const char* Test;
    const char* Record;
    int32_t Code = 0;   // the exit code when it is a given one
};

TEST(FaultTrap, ARunThatFaultedEndsFailedWithTheRecordInItsLog)
{
    const TChildCase cases[] = {
        {"AFaultFailsTheTestItCameIn", "access violation (C0000005) reading 0x30 at "},
        {"AnExceptionNothingCatchesIsRecordedBeforeTheEnd",
         "C++ exception std::logic_error \"nobody catches this\" stopped at the end of the program (terminate: nothing "
         "caught it) in thread "},
#if defined(RUNTIME_CHECKS)
        {"AnIndexPastTheEndOfAVector", "standard library assertion '__n < this->size()' failed (stl_vector.h:",
         static_cast<int32_t>(0xC0000409)},
        {"ALocalBufferWrittenPastItsEnd", "stack buffer overrun found by the stack protector at ",
         static_cast<int32_t>(0xC0000409)},
        {"ACopyLargerThanItsTarget", "buffer overflow found by a checked memory or string function at ",
         static_cast<int32_t>(0xC0000409)},
#endif
    };
    for (const TChildCase& c : cases) {
        SCOPED_TRACE(c.Test);
        const std::string folder = MakeScratchFolder("faultfailing");
        const TUntracedChildren untraced;
        const int32_t code = RunCopyOfSelf(
            folder, {}, std::string("--gtest_also_run_disabled_tests --gtest_filter=FaultTrapFailing.DISABLED_") + c.Test,
            folder + "output.txt");
        EXPECT_NE(code, 0);
        EXPECT_NE(code, -1);
        if (c.Code) {
            EXPECT_EQ(code, c.Code);
        }
        const std::string log = ReadFile(folder + "faults.log");
        EXPECT_EQ(log.rfind(c.Record, 0), 0u) << log << ReadFile(folder + "output.txt");
        EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
        // Placed in this executable, with the callers where the unwinder finds them.
        EXPECT_GE(OffsetAt(log, " at "), 0) << log;
#if defined(_WIN64)
        if (c.Code) {
            EXPECT_NE(log.find("; called from " + OwnModuleName() + "+0x"), std::string::npos) << log;
        }
#endif
    }
}

} // namespace
