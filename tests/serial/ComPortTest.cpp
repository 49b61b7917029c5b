/*
 * Exercises a serial port object through failure and closing: use while closed, opening a port
 * that does not exist, and closing after the device has gone. Without an OnException handler an
 * error comes out as an EComPort exception; with one it goes to the handler and the call returns.
 * CollectReports installs such a handler and gathers its reports in a vector. The last test needs
 * a running simulator and swaps the open port's handle to make the purge in Close fail.
 */
#include "CPort.h"
#include "SimClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What reached an OnException handler.
struct TReport {
    TComExceptions Kind;
    std::string ComportMessage;
    // A report without a Windows error carries 0 here, while the exception for the same error has
    // a WinCode of -1.
    int64_t WinError;
    std::string WinMessage;
};

// The handler keeps a reference to the vector, so the vector must still exist whenever the port
// reports something.
void CollectReports(TComPort& port, std::vector<TReport>& reports)
{
    port.OnException = [&reports](TCustomComPort*, TComExceptions kind, const std::string& message,
                                  int64_t winError, const std::string& winMessage) {
        reports.push_back({kind, message, winError, winMessage});
    };
}

TEST(ComPortClosed, ReadAndWriteRaisePortNotOpen)
{
    TComPort port;
    char buffer[4] = {};
    for (bool isWrite : {false, true}) {
        try {
            if (isWrite) port.Write(buffer, 4);
            else port.Read(buffer, 4);
            // FAIL returns from the test, so the write pass runs only if the read pass raised.
            FAIL() << "no exception";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.Message(), "Port Not Open");
            EXPECT_EQ(e.Code, 24);
            EXPECT_EQ(e.WinCode, -1);
        }
    }
}

TEST(ComPortClosed, OpenOfAMissingPortRaisesAndStaysClosed)
{
    TComPort port;
    port.SetPort(AbsentComPort);
    for (bool throughProperty : {false, true}) {
        try {
            if (throughProperty) port.SetConnected(true);
            else port.Open();
            FAIL() << "no exception";
        } catch (const EComPort& e) {
            // The exception text has the Windows error appended; a handler gets the bare text and
            // the number separately.
            EXPECT_EQ(e.Message(), "Unable to open com port (Error: 2)");
            EXPECT_EQ(e.Code, 1);
            EXPECT_EQ(e.WinCode, 2);
        }
        EXPECT_FALSE(port.Connected());
    }
}

TEST(ComPortClosed, CloseAndDisconnectDoNothing)
{
    TComPort port;
    port.Close();
    port.SetConnected(false);
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortHandler, FailedOpenGoesToTheHandlerAndLeavesThePortClosed)
{
    TComPort port;
    std::vector<TReport> reports;
    CollectReports(port, reports);
    port.SetPort(AbsentComPort);
    port.Open();

    EXPECT_FALSE(port.Connected());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Kind, TComExceptions::CE_OpenFailed);
    EXPECT_EQ(reports[0].ComportMessage, "Unable to open com port");
    EXPECT_EQ(reports[0].WinError, 2);
    EXPECT_NE(reports[0].WinMessage.find("Code: 2."), std::string::npos) << reports[0].WinMessage;

    char buffer[4] = {};
    // With a handler installed the failed read returns 0 bytes instead of raising, and adds a
    // second report.
    EXPECT_EQ(port.Read(buffer, 4), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].Kind, TComExceptions::CEPortNotOpen);
    EXPECT_EQ(reports[1].ComportMessage, "Port Not Open");
    EXPECT_EQ(reports[1].WinError, 0);
    EXPECT_EQ(reports[1].WinMessage, "");
}

// A port whose device stops being a serial device while open: its handle is swapped for one of
// the null device, on which a serial driver's functions fail.
class TLosingPort : public TComPort {
public:
    void LoseDevice()
    {
        // The real handle is closed before it is overwritten; otherwise it would leak and keep the
        // simulated port occupied, and the reopening at the end of the test would fail.
        CloseHandle(FHandle);
        FHandle = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
};

TEST(ComPortClose, TheDeviceIsReleasedAlsoWhenThePurgeFails)
{
    TSimulatorOptions options;
    options.Echo = true;
    TSimulator sim(options);
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    for (const TComEvents events : {TComEvents{}, AllComEvents}) {
        SCOPED_TRACE(events.Empty() ? "no events" : "all events");
        TLosingPort port;
        port.SetPort(sim.PortName());
        port.SetEvents(events);
        bool closed = false;
        port.OnAfterClose = [&closed](TCustomComPort*) { closed = true; };
        port.Open();
        ASSERT_TRUE(port.Connected());
        port.LoseDevice();
        // Close resets the port's handle, so its value is kept here for the check that it was
        // really closed.
        const HANDLE device = port.Handle();
        try {
            port.Close();
            // Unlike FAIL this does not return, so the state after Close is still checked.
            ADD_FAILURE() << "the purge did not fail";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.Code, CError_PurgeFailed);
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(port.Handle(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(closed);
        DWORD flags = 0;
        EXPECT_FALSE(GetHandleInformation(device, &flags)) << "the device's handle is closed";
        // The port opens again on its device.
        port.Open();
        EXPECT_EQ(port.Write("x", 1), 1);
        port.Close();
    }
}

} // namespace
