// The port end to end: a simulator in raw loopback mode on a pseudo-terminal plays the far end.
#include "CPort.h"
#include "Dialogs.h"
#include "DriverStandIn.h"
#include "FaultTrap.h"
#include "RandomBytes.h"
#include "SimClient.h"
#include "WinHandle.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The settings the board link uses.
void UseBoardSettings(TComPort& port, const std::string& name)
{
    port.SetPort(name);
    // With the interval and the multiplier at 0, only the constant bounds a read: it waits at most
    // 2000 ms in total, however many bytes it asks for.
    port.Timeouts().SetReadInterval(0);
    port.Timeouts().SetReadTotalConstant(2000);
    port.Timeouts().SetReadTotalMultiplier(0);
    port.Timeouts().SetWriteTotalConstant(2000);
    port.Timeouts().SetWriteTotalMultiplier(0);
    port.SetBaudRate(TBaudRate::brCustom);
    // SettingsReachTheDeviceAtOpenInOrderAndAtOnceWhileOpen sets 100 a second time and expects
    // nothing to be applied, so the two values must stay equal.
    port.SetCustomBaudRate(100);
    port.Buffer().SetInputSize(512);
    port.Buffer().SetOutputSize(512);
    port.SetDataBits(TDataBits::dbEight);
    port.Parity().SetBits(TParityBits::prNone);
    port.SetStopBits(TStopBits::sbOneStopBit);
}

// The time-out of the next reads, the way the board link sets it on an open port.
void SetReadTimeout(TComPort& port, int32_t ms)
{
    // Each setter applies the time-outs by itself on an open port, so one call of this function
    // updates the device twice. The total time starts with the read and the interval only with a
    // received byte, so with equal values a read never lasts longer than about ms.
    port.Timeouts().SetReadTotalConstant(ms);
    port.Timeouts().SetReadInterval(ms);
}

// Gives each test its own echoing simulator and a port that is set up but still closed, so that a
// test can place its handlers and change settings before it opens the port.
class ComPortLink : public testing::Test {
protected:
    void SetUp() override
    {
        TSimulatorOptions options;
        options.Echo = true;
        Sim = std::make_unique<TSimulator>(options);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // simulator that did not start.
        ASSERT_TRUE(Sim->Started()) << Sim->StartError();
        UseBoardSettings(Port, Sim->PortName());
    }

    // Writes `bytes` and reads their echo back.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& bytes)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(Port.Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
        std::vector<uint8_t> echo(bytes.size());
        // A read that times out returns fewer bytes than asked for. The vector shrinks to that
        // count, so a short echo shows up as a difference in the caller's comparison instead of
        // being padded with zeros.
        echo.resize(static_cast<size_t>(Port.Read(echo.data(), static_cast<int32_t>(echo.size()))));
        return echo;
    }

    // Declared before Port and so destroyed after it: the far end still exists while the port's
    // destructor runs.
    std::unique_ptr<TSimulator> Sim;
    TComPort Port;
};

// Asks the driver through the port's own handle, so the values checked are those that the device
// holds and not those that the port object remembers.
TEST_F(ComPortLink, BoardSettingsReachTheDevice)
{
    Port.Open();
    ASSERT_TRUE(Port.Connected());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(Port.Handle(), &dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    // The link carries arbitrary bytes. With software flow control on, data bytes equal to the XON
    // or XOFF character would be taken as control, and with CTS flow control a far end without
    // modem lines could hold up the writes.
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(Port.Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 2000u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 2000u);

    // On an open port a new time-out reaches the device at once.
    SetReadTimeout(Port, 300);
    ASSERT_TRUE(GetCommTimeouts(Port.Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 300u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 300u);

    Port.Close();
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Port.Handle(), INVALID_HANDLE_VALUE);
}

// 2048 blocks of 512 bytes make 1,048,576 bytes each way. Each block is read back before the next
// is written, so no more than 512 bytes are under way at a time, which is the buffer size the port
// asks for.
TEST_F(ComPortLink, OneMegabyteGoesBothWaysUnchanged)
{
    Port.Open();
    for (uint32_t block = 0; block < 2048; ++block) {
        const auto bytes = RandomBytes(512, block);
        ASSERT_EQ(Exchange(bytes), bytes) << "block " << block;
    }
    Port.Close();
}

TEST_F(ComPortLink, ReadsThatTimeOutReturnWhatArrived)
{
    Port.Open();
    SetReadTimeout(Port, 200);
    const uint8_t two[2] = {0x55, 0xAA};
    ASSERT_EQ(Port.Write(two, 2), 2);
    uint8_t buffer[4] = {};
    // Four bytes are asked for and two come: the time-out ends the read with a count of 2 and no
    // exception. The next read finds nothing and returns 0, which is no error either.
    EXPECT_EQ(Port.Read(buffer, 4), 2);
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(buffer[1], 0xAA);
    EXPECT_EQ(Port.Read(buffer, 4), 0);
    EXPECT_TRUE(Port.Connected());
}

TEST_F(ComPortLink, ClearBufferDiscardsReceivedBytesNotYetRead)
{
    Port.Open();
    const auto stale = RandomBytes(40, 6);
    ASSERT_EQ(Port.Write(stale.data(), 40), 40);
    // The echo needs time to come back, so the count is polled for up to 200 x 10 ms = 2 seconds.
    // Clearing sooner would miss the bytes still on their way, and they would turn up in the
    // exchange below.
    for (int i = 0; i < 200 && Port.InputCount() < 40; ++i) Sleep(10);
    ASSERT_EQ(Port.InputCount(), 40);
    Port.ClearBuffer(true, false);
    EXPECT_EQ(Port.InputCount(), 0);
    EXPECT_EQ(Exchange(RandomBytes(8, 7)), RandomBytes(8, 7)) << "what comes afterwards is read as it is";
    // On an open port, a call that names neither direction must pass without an exception; on a
    // closed port clearing throws.
    Port.ClearBuffer(false, false);
    Port.Close();
    EXPECT_THROW(Port.ClearBuffer(true, true), EComPort);
}

TEST_F(ComPortLink, PeerVanishingMidTransferFailsTheTransferAndThePortReopens)
{
    Port.Open();
    ASSERT_EQ(Exchange(RandomBytes(100, 1)), RandomBytes(100, 1));

    // The read is pending when the far end goes away.
    SetReadTimeout(Port, 5000);
    // The read below blocks this thread, so another one pulls the plug. The 200 ms let the read
    // start first, and its time-out of 5000 ms lies far enough behind that a plain time-out is not
    // taken for the failure.
    std::thread unplug([this] {
        Sleep(200);
        Sim->Unplug();
    });
    uint8_t buffer[512];
    try {
        const int32_t received = Port.Read(buffer, 512);
        // ADD_FAILURE goes on where FAIL would return: leaving the function before the join would
        // destroy a joinable std::thread, which ends the whole process.
        ADD_FAILURE() << "read returned " << received;
    } catch (const EComPort& e) {
        // Code 3 is the failed read and code 2 further down the failed write. Of the Windows error
        // only the sign is checked, not which error the driver gives.
        EXPECT_EQ(e.Code, 3);
        EXPECT_GT(e.WinCode, 0);
    }
    unplug.join();
    try {
        Port.Write(buffer, 16);
        ADD_FAILURE() << "write to a vanished peer succeeded";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Code, 2);
    }

    // Closing must work although the device has gone. While it stays away, Open throws and has to
    // leave the port closed, so that the same object can open again after Plug with the settings
    // from SetUp.
    Port.Close();
    EXPECT_FALSE(Port.Connected());
    EXPECT_THROW(Port.Open(), EComPort);
    EXPECT_FALSE(Port.Connected());

    ASSERT_TRUE(Sim->Plug());
    Port.Open();
    EXPECT_EQ(Exchange(RandomBytes(512, 2)), RandomBytes(512, 2));
}

// A port that notes which settings groups reach an open device.
class TRecordingPort : public TComPort {
public:
    std::vector<std::string> Applied;

protected:
    // Each override goes on to the base routine after its note, so the device really gets the
    // settings and can be asked for them later.
    void ApplyBufferSizes() override { Note("buffers"); TComPort::ApplyBufferSizes(); }
    void ApplyLineSettings() override { Note("line"); TComPort::ApplyLineSettings(); }
    void ApplyTimeouts() override { Note("timeouts"); TComPort::ApplyTimeouts(); }

private:
    void Note(const char* group)
    {
        // Calls on a closed port are left out, so UseBoardSettings adds nothing to the list and
        // its first entries come from Open.
        if (Connected()) Applied.push_back(group);
    }
};

TEST_F(ComPortLink, SettingsReachTheDeviceAtOpenInOrderAndAtOnceWhileOpen)
{
    TRecordingPort port;
    UseBoardSettings(port, Sim->PortName());
    port.Open();
    // Each group is applied once. Note records only on a connected port, so Connected() must
    // already be true while Open is still applying settings.
    EXPECT_EQ(port.Applied, (std::vector<std::string>{"buffers", "line", "timeouts"}));

    port.Applied.clear();
    SetReadTimeout(port, 700);
    port.SetCustomBaudRate(100);   // unchanged: nothing to apply
    port.Buffer().SetInputSize(1024);
    // SetReadTimeout makes two setter calls and so two "timeouts" entries, the unchanged baud rate
    // adds none, and the new input size adds "buffers" alone without touching the other groups.
    EXPECT_EQ(port.Applied, (std::vector<std::string>{"timeouts", "timeouts", "buffers"}));
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(port.Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 700u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 700u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 2000u);
}

// A port whose time-outs the driver refuses.
class TRefusingPort : public TComPort {
protected:
    void ApplyTimeouts() override
    {
        // Refuses only once the device is open, so UseBoardSettings can run on the closed port and
        // the failure falls inside Open. ERROR_INVALID_PARAMETER is 87, the number in the message
        // expected below.
        if (Connected()) RaiseComError(CError_TimeoutsFailed, ERROR_INVALID_PARAMETER);
    }
};

TEST_F(ComPortLink, FailureInsideOpenLeavesTheDeviceClosed)
{
    TRefusingPort refusing;
    UseBoardSettings(refusing, Sim->PortName());
    try {
        refusing.Open();
        FAIL() << "no exception";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Message(), "SetCommTimeouts failed (Error: 87)");
    }
    // A failed Open has to give its handle back. Serial ports are opened exclusively, so a handle
    // left open here would keep the fixture's Port from opening the same device in the loop below.
    EXPECT_FALSE(refusing.Connected());
    EXPECT_EQ(refusing.Handle(), INVALID_HANDLE_VALUE);

    // A handler failing in the open report counts as a failed open too; a port that was reported
    // open is reported closed again.
    std::vector<std::string> calls;
    // Builds a handler that records its name with the port's state at that moment and throws when
    // it is the failing one. The returned lambda copies name and failing because it outlives this
    // call, while calls is shared by reference.
    auto note = [&calls](const char* name, const char* failing) {
        return [&calls, name, failing](TCustomComPort* sender) {
            calls.push_back(std::string(name) + (sender->Connected() ? " open" : " closed"));
            if (std::string(name) == failing) throw Exception("refused");
        };
    };
    for (const char* failing : {"AfterOpen", "CTS"}) {
        SCOPED_TRACE(failing);
        calls.clear();
        Port.OnAfterOpen = note("AfterOpen", failing);
        Port.OnAfterClose = note("AfterClose", failing);
        Port.OnCTSChange = [note, failing](TCustomComPort* sender, bool) { note("CTS", failing)(sender); };
        EXPECT_THROW(Port.Open(), Exception);
        EXPECT_FALSE(Port.Connected());
        EXPECT_EQ(Port.Handle(), INVALID_HANDLE_VALUE);
        // When AfterOpen fails, the list is "AfterOpen open", "AfterClose closed". When CTS fails,
        // the open report has already passed and "CTS open" stands between the two. In both cases
        // the device is closed before OnAfterClose runs.
        std::vector<std::string> expected{"AfterOpen open"};
        if (std::string(failing) == "CTS") expected.push_back("CTS open");
        expected.push_back("AfterClose closed");
        EXPECT_EQ(calls, expected);
    }
    // This port fails at its time-outs, before its opening is reported, so a close report would
    // have no open report to match.
    refusing.OnAfterClose = note("AfterClose", "");
    calls.clear();
    EXPECT_THROW(refusing.Open(), EComPort);
    EXPECT_TRUE(calls.empty()) << "a port never reported open is not reported closed";

    // Port belongs to the fixture and outlives the local calls vector: a handler left in place
    // could write to a destroyed vector when the port closes at the end. Without the failing
    // handler the next Open can succeed, which shows that the failed ones left the device free.
    Port.OnAfterOpen = nullptr;
    Port.OnAfterClose = nullptr;
    Port.OnCTSChange = nullptr;
    Port.Open();
    EXPECT_EQ(Exchange(RandomBytes(16, 3)), RandomBytes(16, 3));
}

TEST_F(ComPortLink, PortWithoutModemLinesReportsThemOff)
{
    std::vector<std::string> calls;
    auto note = [&calls](const char* name) { return [&calls, name](TCustomComPort*) { calls.push_back(name); }; };
    auto noteSignal = [&calls](const char* name) {
        return [&calls, name](TCustomComPort*, bool on) { calls.push_back(std::string(name) + (on ? "+" : "-")); };
    };
    Port.OnBeforeOpen = note("BeforeOpen");
    Port.OnAfterOpen = note("AfterOpen");
    Port.OnBeforeClose = note("BeforeClose");
    Port.OnAfterClose = note("AfterClose");
    Port.OnCTSChange = noteSignal("CTS");
    Port.OnDSRChange = noteSignal("DSR");
    Port.OnRLSDChange = noteSignal("RLSD");

    Port.Open();
    EXPECT_TRUE(Port.ModemSignals().Empty());
    Port.Close();
    // Each signal is reported off twice: after OnAfterOpen as the state at the start, and again on
    // closing, before OnBeforeClose.
    const std::vector<std::string> expected = {"BeforeOpen", "AfterOpen", "CTS-",        "DSR-",      "RLSD-",
                                               "CTS-",       "DSR-",      "RLSD-",       "BeforeClose", "AfterClose"};
    EXPECT_EQ(calls, expected);
}

TEST_F(ComPortLink, PortNameChangeReopensOnlyOnADifferentName)
{
    int32_t opens = 0;
    Port.OnAfterOpen = [&opens](TCustomComPort*) { ++opens; };
    Port.Open();
    // The name is the one already set, so the open port is left alone and the count stays at 1.
    Port.SetPort(Sim->PortName());
    EXPECT_EQ(opens, 1);
    std::string lower = Sim->PortName();
    for (auto& c : lower) c = static_cast<char>(tolower(c));
    // Names are compared with their case: the lower-case spelling counts as a different name
    // although Windows finds the same device, so the port closes and opens again and the count
    // goes to 2. This needs a capital letter in the simulator's port name.
    Port.SetPort(lower);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(Port.Connected());
    EXPECT_EQ(Exchange(RandomBytes(8, 4)), RandomBytes(8, 4));
}

TEST_F(ComPortLink, SyncMethodCannotChangeWhileOpen)
{
    Port.Open();
    // Must not throw on the open port: it names the method that the port still reports after the
    // refused change below, so nothing changes.
    Port.SetSyncMethod(TSyncMethod::smThreadSync);
    try {
        Port.SetSyncMethod(TSyncMethod::smNone);
        FAIL() << "no exception";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Message(), "Cannot set property while connected");
    }
    EXPECT_EQ(Port.SyncMethod(), TSyncMethod::smThreadSync);
    Port.Close();
    Port.SetSyncMethod(TSyncMethod::smNone);
    EXPECT_EQ(Port.SyncMethod(), TSyncMethod::smNone);
}

// Waits for `done`, letting the calls that the event thread sends to this thread run.
bool WaitServingEvents(HANDLE done)
{
    for (;;) {
        // QS_ALLINPUT also wakes this thread for messages sent from another thread, which
        // PeekMessage delivers by itself; DispatchMessage handles the posted ones. A plain wait
        // for the event would leave the event thread stuck in its call to this thread, and neither
        // would go on.
        const DWORD result = MsgWaitForMultipleObjects(1, &done, FALSE, 20000, QS_ALLINPUT);
        // The first result is the event and the next one means that messages are waiting. Anything
        // else, a time-out or a failed wait, gives false. The 20 seconds start anew after each
        // batch of messages, so they bound the quiet time and not the whole wait.
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
}

TEST_F(ComPortLink, ReceivedBytesReachTheHandlersInEachSyncMethod)
{
    const auto bytes = RandomBytes(5, 5);
    for (TSyncMethod sync : {TSyncMethod::smThreadSync, TSyncMethod::smWindowSync, TSyncMethod::smNone}) {
        // Both handlers are set in each round, and this flag decides which one runs. With true,
        // OnRxChar gets the count and the bytes stay queued for Read; with false, the port reads
        // them itself for OnRxBuf, and charCount must keep its -1.
        for (bool triggers : {true, false}) {
            SCOPED_TRACE(testing::Message() << "sync " << int(sync) << " triggers " << triggers);
            TComPort port;
            UseBoardSettings(port, Sim->PortName());
            port.SetEvents({TComEvent::evRxChar});
            port.SetSyncMethod(sync);
            port.SetTriggersOnRxChar(triggers);
            TWinHandle done = MakeEvent(false);
            int32_t charCount = -1;
            std::vector<uint8_t> received;
            port.OnRxChar = [&](TCustomComPort*, int32_t count) {
                // The bytes may arrive in parts. Nothing reads them meanwhile, so the count grows:
                // a first call with 2 is only noted, and a later one with 5 sets the event.
                charCount = count;
                if (count >= 5) SetEvent(done.get());
            };
            port.OnRxBuf = [&](TCustomComPort*, const void* buffer, int32_t count) {
                const auto* p = static_cast<const uint8_t*>(buffer);
                // Here the port has already taken the bytes from the queue, so each part is
                // appended: parts of 2 and 3 bytes make up the 5 that set the event.
                received.insert(received.end(), p, p + count);
                if (received.size() >= bytes.size()) SetEvent(done.get());
            };
            port.Open();
            ASSERT_EQ(port.Write(bytes.data(), 5), 5);
            ASSERT_TRUE(WaitServingEvents(done.get()));
            if (triggers) {
                EXPECT_EQ(charCount, 5);
                EXPECT_TRUE(received.empty());
                std::vector<uint8_t> queued(5);
                EXPECT_EQ(port.Read(queued.data(), 5), 5);
                EXPECT_EQ(queued, bytes);
            } else {
                EXPECT_EQ(charCount, -1);
                EXPECT_EQ(received, bytes);
            }
            port.Close();
        }
    }
}

// A port that notes which handler routine runs, in order.
class TNotingPort : public TComPort {
public:
    using TCustomComPort::CallEvents;
    std::vector<std::string> Calls;

protected:
    // None of these overrides calls its base routine, so no handler runs and nothing takes the
    // received bytes: the test still finds all 3 queued at its end.
    void DoRxChar(int32_t count) override { Calls.push_back("RxChar " + std::to_string(count)); }
    void DoTxEmpty() override { Calls.push_back("TxEmpty"); }
    void DoBreak() override { Calls.push_back("Break"); }
    void DoRing() override { Calls.push_back("Ring"); }
    void DoRxFlag() override { Calls.push_back("RxFlag"); }
    void DoCTSChange(bool) override { Calls.push_back("CTS"); }
    void DoDSRChange(bool) override { Calls.push_back("DSR"); }
    void DoError(TComErrors) override { Calls.push_back("Error"); }
    void DoRLSDChange(bool) override { Calls.push_back("RLSD"); }
    void DoRx80Full() override { Calls.push_back("Rx80Full"); }
};

TEST_F(ComPortLink, OneBatchOfEventsIsHandedOverInItsFixedOrder)
{
    TDriverStandIn driver(TDriverStandIn::TWaits::System);
    TNotingPort port;
    UseBoardSettings(port, Sim->PortName());
    // Without events the port starts no event thread, so the calls noted after the opening come
    // only from the test's own use of CallEvents.
    port.SetEvents({});
    port.Open();
    // Opening reports the modem signals through the same routines, and those entries would stand
    // before the batch.
    port.Calls.clear();
    ASSERT_EQ(port.Write("abc", 3), 3);
    for (int i = 0; i < 200 && port.InputCount() < 3; ++i) Sleep(10);
    // Errors come first: the driver's error report goes with the first ClearCommError, also the
    // one that counts the received bytes. These stay queued for Read.
    driver.ReportErrors(CE_FRAME);
    port.CallEvents(AllComEvents);
    EXPECT_EQ(port.Calls, (std::vector<std::string>{"Error", "RxChar 3", "TxEmpty", "Break", "Ring", "CTS", "DSR",
                                                     "RxFlag", "RLSD", "Rx80Full"}));
    port.Calls.clear();
    // The set names RLSD first, yet Break comes out first: the order belongs to CallEvents and not
    // to the caller.
    port.CallEvents({TComEvent::evRLSD, TComEvent::evBreak});
    EXPECT_EQ(port.Calls, (std::vector<std::string>{"Break", "RLSD"}));
    EXPECT_EQ(port.InputCount(), 3);
}

// Threads of this process.
size_t ThreadCount()
{
    // A thread snapshot covers the whole system whatever process id is given, so the loop has to
    // pick out this process's threads by their owner.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in, and the count would then be 0.
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

TEST_F(ComPortLink, WithoutEventsThereIsNoEventThreadAndNoEventMask)
{
    for (const bool withEvents : {false, true}) {
        SCOPED_TRACE(withEvents ? "one event" : "no events");
        TComPort port;
        UseBoardSettings(port, Sim->PortName());
        port.SetEvents(withEvents ? TComEvents{TComEvent::evRxChar} : TComEvents{});
        int32_t fired = 0;
        port.OnRxChar = [&fired](TCustomComPort*, int32_t) { ++fired; };
        // Taken after the port object is made and just before it opens, so that a difference can
        // only come from opening and using it.
        const size_t before = ThreadCount();
        port.Open();
        // (With events the system may add threads of its own for the waits: only their absence counts.)
        if (!withEvents) {
            EXPECT_EQ(ThreadCount(), before);
        }
        // A start value that is neither of the two expected masks, so a mask that was not filled
        // in is noticed.
        DWORD mask = 0xDEAD;
        ASSERT_TRUE(GetCommMask(port.Handle(), &mask));
        EXPECT_EQ(mask, withEvents ? static_cast<DWORD>(EV_RXCHAR) : 0u);
        ASSERT_EQ(port.Write("xy", 2), 2);
        // Up to 50 x 10 ms. Messages are dispatched on the way so that a handler call sent to this
        // thread can run. Without events the whole half second passes, which gives an unwanted
        // call time to show.
        for (int i = 0; i < 50 && fired == 0; ++i) {
            Sleep(10);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        }
        EXPECT_EQ(fired > 0, withEvents);
        if (!withEvents) {
            EXPECT_EQ(ThreadCount(), before);
        }
        port.Close();
    }
}

TEST_F(ComPortLink, AHandlerExceptionEndsEventDeliveryWhileTheLineGoesOn)
{
    std::vector<TDialogRequest> reported;
    // Takes the place of the message box for a failed handler: the request is noted and answered
    // with OK, so the test does not stop to wait for a user.
    SetDialogHook([&reported](const TDialogRequest& request) {
        reported.push_back(request);
        return static_cast<int32_t>(mrOk);
    });
    for (TSyncMethod sync : {TSyncMethod::smThreadSync, TSyncMethod::smNone, TSyncMethod::smWindowSync}) {
        SCOPED_TRACE(static_cast<int>(sync));
        reported.clear();
        TComPort port;
        UseBoardSettings(port, Sim->PortName());
        port.SetEvents({TComEvent::evRxChar});
        port.SetSyncMethod(sync);
        TWinHandle called = MakeEvent(false);
        int32_t calls = 0;
        port.OnRxChar = [&](TCustomComPort* sender, int32_t count) {
            ++calls;
            std::vector<uint8_t> bytes(static_cast<size_t>(count));
            sender->Read(bytes.data(), count);
            // Bytes still waiting when the handler fails are the reader's, also after the
            // thread that failed has gone.
            if (calls == 1) {
                sender->Write("23", 2);
                for (int i = 0; i < 200 && sender->InputCount() < 2; ++i) Sleep(10);
            }
            // Set before the throw, as nothing after it runs. The test thread may therefore go on
            // before the exception has been dealt with, which is why the event mask is polled
            // below instead of being read once.
            SetEvent(called.get());
            throw Exception("handler failed");
        };
        port.Open();
        ASSERT_EQ(port.Write("1", 1), 1);
        ASSERT_TRUE(WaitServingEvents(called.get()));
        // The first call has set the event; without the reset, the later wait would succeed
        // without another call of the handler.
        ResetEvent(called.get());
        // With smWindowSync the exception stops in the port's window and is reported by a dialog,
        // and the event thread goes on. With the other two methods it gets as far as the event
        // thread and ends it.
        const bool goesOn = sync == TSyncMethod::smWindowSync;
        if (!goesOn) {
            // The thread ends and clears the event mask on its way out.
            DWORD mask = EV_RXCHAR;
            // Polls for up to 2 seconds. The mask starts as EV_RXCHAR, so a GetCommMask that fails
            // at once ends the loop with a value other than 0, and the check below reports it.
            for (int i = 0; i < 200 && GetCommMask(port.Handle(), &mask) && mask != 0; ++i) Sleep(10);
            EXPECT_EQ(mask, 0u);
        }
        // Reads and writes go on either way.
        SetReadTimeout(port, 1000);
        ASSERT_EQ(port.Write("4", 1), 1);
        if (goesOn) {
            ASSERT_TRUE(WaitServingEvents(called.get())) << "events keep coming";
            EXPECT_GE(calls, 2);
            ASSERT_EQ(reported.size(), static_cast<size_t>(calls)) << "each failure reported";
            EXPECT_NE(reported[0].Message.find("handler failed"), std::string::npos);
        } else {
            char echo[3] = {};
            // The handler took "1" and left the echo of its own "23" in the queue; the "4" written
            // afterwards joins them. Three bytes in this order show that nothing was lost or
            // discarded when the thread ended.
            EXPECT_EQ(port.Read(echo, 3), 3);
            EXPECT_EQ(std::string(echo, 3), "234");
            EXPECT_EQ(calls, 1) << "no event after the failed one";
            EXPECT_TRUE(reported.empty());
        }
        EXPECT_TRUE(port.Connected());
        port.Close();
        // Each exception was stopped at the port's boundary, on the event thread or in its window.
        const std::vector<std::string> faults = TakeFaults();
        // One fault for each call that threw: exactly 1 where the thread ended, at least 2 where
        // events went on.
        EXPECT_EQ(faults.size(), static_cast<size_t>(calls));
        for (const std::string& fault : faults)
            EXPECT_NE(fault.find("\"handler failed\" stopped at the " + std::string(goesOn ? "events" : "event thread")),
                      std::string::npos)
                << fault;
    }
    // The hook refers to the local list of requests, so it has to go before that list does.
    SetDialogHook(nullptr);
}

// A byte that arrives with a line error: the driver ends the wait with both events, and its error
// report goes with the first ClearCommError, also the one that counts the received bytes.
TEST_F(ComPortLink, ALineErrorReachesOnErrorBeforeTheBytesThatCameWithIt)
{
    // Only frame and break are expected, although the driver also reports a parity error below:
    // the board settings use no parity, so that one is filtered out.
    const std::string errors = "Error " + std::to_string(TComErrors{TComError::ceFrame, TComError::ceBreak}.Bits());
    for (TSyncMethod sync : {TSyncMethod::smThreadSync, TSyncMethod::smWindowSync, TSyncMethod::smNone}) {
        for (bool triggers : {true, false}) {
            SCOPED_TRACE(testing::Message() << "sync " << int(sync) << " triggers " << triggers);
            TDriverStandIn driver(TDriverStandIn::TWaits::Scripted);
            TComPort port;
            UseBoardSettings(port, Sim->PortName());
            port.SetSyncMethod(sync);
            port.SetTriggersOnRxChar(triggers);
            std::vector<std::string> calls;
            TWinHandle done = MakeEvent(false);
            port.OnError = [&](TCustomComPort*, TComErrors errors) { calls.push_back("Error " + std::to_string(errors.Bits())); };
            port.OnRxChar = [&](TCustomComPort*, int32_t count) {
                calls.push_back("RxChar " + std::to_string(count));
                SetEvent(done.get());
            };
            port.OnRxBuf = [&](TCustomComPort*, const void* buffer, int32_t count) {
                calls.push_back("RxBuf " + std::string(static_cast<const char*>(buffer), static_cast<size_t>(count)));
                SetEvent(done.get());
            };
            port.Open();
            ASSERT_EQ(port.Write("abc", 3), 3);
            // All three bytes must be queued before the event is delivered. Otherwise the handler
            // could be called with 1 or 2 of them, and the lists compared below would differ from
            // run to run.
            for (int i = 0; i < 200 && port.InputCount() < 3; ++i) Sleep(10);
            // Parity errors count only on a port that checks parity.
            driver.ReportErrors(CE_FRAME | CE_BREAK | CE_RXPARITY);
            driver.Deliver({EV_RXCHAR | EV_ERR});
            ASSERT_TRUE(WaitServingEvents(done.get()));
            EXPECT_EQ(calls, (std::vector<std::string>{errors, triggers ? "RxChar 3" : "RxBuf abc"}));
            port.Close();
        }
    }
}

// A driver may count more received bytes than a read then returns: OnRxBuf gets those the read
// returned, not the count asked for.
TEST_F(ComPortLink, OnRxBufGetsOnlyTheBytesTheReadReturned)
{
    TDriverStandIn driver(TDriverStandIn::TWaits::Scripted);
    Port.SetSyncMethod(TSyncMethod::smNone);
    Port.SetTriggersOnRxChar(false);
    std::vector<uint8_t> received;
    TWinHandle done = MakeEvent(false);
    Port.OnRxBuf = [&](TCustomComPort*, const void* buffer, int32_t count) {
        const auto* p = static_cast<const uint8_t*>(buffer);
        received.assign(p, p + count);
        SetEvent(done.get());
    };
    Port.Open();
    // The read that feeds OnRxBuf asks for more bytes than there are, so only its time-out ends
    // it; 200 ms keeps that shorter than the 2000 ms of the board settings.
    SetReadTimeout(Port, 200);
    const auto bytes = RandomBytes(5, 8);
    ASSERT_EQ(Port.Write(bytes.data(), 5), 5);
    for (int i = 0; i < 200 && Port.InputCount() < 5; ++i) Sleep(10);
    driver.OverCount(3);
    driver.Deliver({EV_RXCHAR});
    ASSERT_TRUE(WaitServingEvents(done.get()));
    // Back to the true count before InputCount is checked, as the extra bytes would otherwise show
    // up as still waiting.
    driver.OverCount(0);
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(Port.InputCount(), 0);
    Port.Close();
    Port.OnRxBuf = nullptr;
}

// Some drivers (pseudo-terminals under Wine) end every wait for events at once without one: the
// thread pauses between such waits, longer each time up to a bound, and not after an event.
// Stopped while a wait is pending, it cancels the wait and takes its result before it goes.
TEST_F(ComPortLink, TheEventThreadPausesBetweenEmptyWaitsAndCancelsThePendingOneWhenStopped)
{
    TDriverStandIn driver(TDriverStandIn::TWaits::Scripted);
    // The script for the waits: ten that end without an event, one with EV_TXEMPTY and two more
    // without, 13 results in all. The 14th wait finds the script used up and stays pending until
    // Close.
    std::vector<DWORD> masks(10, 0);
    masks.push_back(EV_TXEMPTY);
    masks.insert(masks.end(), 2, 0);
    driver.Deliver(masks);
    Port.SetSyncMethod(TSyncMethod::smNone);
    int32_t txEmpty = 0;
    Port.OnTxEmpty = [&txEmpty](TCustomComPort*) { ++txEmpty; };
    Port.Open();
    // Closing sooner could stop the thread in the middle of the script, and the number of waits in
    // the log would vary.
    ASSERT_TRUE(WaitServingEvents(driver.Idle()));
    Port.Close();
    Port.OnTxEmpty = nullptr;
    // With smNone the handler runs on the event thread. Close has ended that thread, so the
    // counter can be read here without a lock.
    EXPECT_EQ(txEmpty, 1);

    // Per wait: the pause before it (0: none) and how it ended.
    std::vector<DWORD> pauses;
    std::vector<std::string> ends;
    DWORD pause = 0;
    const std::vector<std::string> log = driver.Log();
    size_t line = 0;
    // Reads the log up to the cancelling. A pause is kept until the next "wait" and then set back
    // to 0, so pauses[i] and ends[i] describe the same wait: "wait", "event 0000", "pause 1",
    // "wait" gives the pauses 0 and 1.
    for (; line < log.size() && log[line] != "cancel"; ++line) {
        if (log[line].rfind("pause ", 0) == 0) pause = static_cast<DWORD>(std::stoul(log[line].substr(6)));
        if (log[line] == "wait") {
            pauses.push_back(pause);
            pause = 0;
        }
        if (log[line].rfind("event ", 0) == 0 || log[line] == "pending") ends.push_back(log[line]);
    }
    std::vector<std::string> expectedEnds(10, "event 0000");
    expectedEnds.insert(expectedEnds.end(), {"event 0004", "event 0000", "event 0000", "pending"});
    // Fatal when it differs, because the checks below index the pauses up to 13 and need all 14
    // waits.
    ASSERT_EQ(ends, expectedEnds);
    // The order matters: until the cancelled wait's result has been collected, the system may
    // still write to the memory that the wait was given, so the thread must not leave before that.
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(line), log.end()),
              (std::vector<std::string>{"cancel", "collected", "left"}));
    EXPECT_EQ(pauses[0], 0u) << "the first wait at once";
    EXPECT_EQ(pauses[11], 0u) << "the wait after an event at once";
    // Waits 1 to 10 each follow one that ended without an event. Their pauses lie between 1 and
    // 100 ms and may stay equal but not shrink; the tenth must have reached the bound.
    for (size_t i = 1; i <= 10; ++i) {
        EXPECT_GE(pauses[i], 1u) << i;
        EXPECT_LE(pauses[i], 100u) << i;
        if (i > 1) {
            EXPECT_GE(pauses[i], pauses[i - 1]) << i;
        }
    }
    EXPECT_EQ(pauses[10], 100u) << "longer each time up to the bound";
    EXPECT_GE(pauses[12], 1u);
    // Wait 10 brought the event, wait 11 came at once and ended empty, so wait 12 is the first to
    // pause again and must start below the bound.
    EXPECT_LT(pauses[12], pauses[10]) << "after an event the pauses start short again";
    EXPECT_GE(pauses[13], pauses[12]);
}

// A driver that cannot wait for events at all: the thread asks once, then waits for its stop;
// reads and writes go on.
TEST_F(ComPortLink, ADriverThatCannotWaitForEventsLeavesTheThreadWaitingOnlyForItsStop)
{
    TDriverStandIn driver(TDriverStandIn::TWaits::Refused);
    // The events are left as the port has them by default, so an event thread starts and meets the
    // refusal.
    Port.Open();
    ASSERT_TRUE(WaitServingEvents(driver.Idle()));
    EXPECT_EQ(Exchange(RandomBytes(16, 9)), RandomBytes(16, 9));
    Port.Close();
    // A single "wait" shows that the thread does not ask again after the refusal, which would keep
    // it spinning. It then waits for its stop and leaves when Close gives it.
    EXPECT_EQ(driver.Log(), (std::vector<std::string>{"wait", "stop wait", "left"}));
}

// With an OnException handler a failed wait for a read is reported and the read returns nothing;
// the request was ended first, so it takes none of the bytes that come afterwards.
TEST_F(ComPortLink, AFailedWaitForAReadIsReportedAndTheReadTakesNothingLater)
{
    TDriverStandIn driver(TDriverStandIn::TWaits::System);
    std::vector<std::string> reported;
    Port.OnException = [&reported](TCustomComPort*, TComExceptions, const std::string& message, int64_t winError,
                                   const std::string&) { reported.push_back(message + " " + std::to_string(winError)); };
    // Only the next wait is made to fail. An event thread would have waits of its own and could
    // take the failure meant for the read.
    Port.SetEvents({});
    Port.Open();
    SetReadTimeout(Port, 3000);
    // Nothing has been sent, so the read is still pending when its wait fails.
    // ERROR_INVALID_HANDLE is 6, the number at the end of the reported text.
    driver.FailNextWait(ERROR_INVALID_HANDLE);
    uint8_t buffer[4] = {};
    EXPECT_EQ(Port.Read(buffer, 4), 0);
    EXPECT_EQ(reported, std::vector<std::string>{"ReadFile function failed 6"});
    // A first request still pending would take some of these four bytes into buffer, and the echo
    // would come back short.
    EXPECT_EQ(Exchange(RandomBytes(4, 10)), RandomBytes(4, 10));
    Port.Close();
    Port.OnException = nullptr;
}

} // namespace
