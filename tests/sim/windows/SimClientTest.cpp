// The simulator helper of the Windows tests, through the real serial path: Wine opens the
// linked pseudo-terminal as a COM port.
#include "SimClient.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// A port opened the way the board link opens it: 100 baud, 8N1, no flow control.
class TestPort {
public:
    explicit TestPort(const std::string& name)
    {
        FHandle = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE)
            return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(FHandle, &dcb);
        dcb.BaudRate = 100;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        // With software flow control on, the usual XON and XOFF bytes 0x11 and 0x13 would be taken
        // as signals instead of data.
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
        SetCommState(FHandle, &dcb);
        COMMTIMEOUTS timeouts{};
        // No per-byte multiplier is set, so a read of any length ends after about a second at the
        // latest, with what has arrived by then.
        timeouts.ReadIntervalTimeout = 1000;
        timeouts.ReadTotalTimeoutConstant = 1000;
        timeouts.WriteTotalTimeoutConstant = 2000;
        SetCommTimeouts(FHandle, &timeouts);
    }
    ~TestPort()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Write(const std::vector<uint8_t>& bytes)
    {
        DWORD written = 0;
        return WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    }
    // Shrinks the buffer to the bytes that came: a timeout shows as a short or empty result, not
    // as an error.
    std::vector<uint8_t> Read(size_t count)
    {
        std::vector<uint8_t> bytes(count);
        DWORD got = 0;
        ReadFile(FHandle, bytes.data(), static_cast<DWORD>(count), &got, nullptr);
        bytes.resize(got);
        return bytes;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// In this registry key the value data holds the port name, while the value name is the device, so
// the data is compared. A missing key counts as not listed.
bool PortListed(const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    char valueName[256];
    char data[256];
    for (DWORD i = 0;; ++i) {
        // Both sizes are inputs and outputs: a successful call overwrites them with the lengths
        // found, so they must be set again every round.
        DWORD nameSize = sizeof valueName;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
            break;
        found = found || (type == REG_SZ && name == data);
    }
    RegCloseKey(key);
    return found;
}

bool PortOpens(const std::string& name)
{
    // The temporary closes its handle before the caller goes on, so the port is free again for the
    // next open.
    return TestPort(name).IsOpen();
}

} // namespace

TEST(SimClient, BoardAnswersIdentificationThroughTheComPort)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    EXPECT_TRUE(PortListed(sim.PortName()));
    TestPort port(sim.PortName());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(port.Write({0x30, 0x01}));
    const std::vector<uint8_t> reply = port.Read(256);
    ASSERT_EQ(reply.size(), 256u);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(std::string(reply.begin() + 2, reply.begin() + 25), "Quorvelintastrum ZEPH 1");
    EXPECT_EQ(sim.Trace(), std::vector<std::string>{"3001=data"});
}

TEST(SimClient, InjectedFaultAndMemoriesReachTheBoard)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    ASSERT_TRUE(sim.InjectFault(TSimFault::Status, 2, {0x30AA, 1, false}));
    ASSERT_TRUE(sim.Write("eeprom", 8, {0x12, 0x34}));
    // Reads one byte on either side of the two written at 8 and 9; the neighbours must stay
    // erased.
    EXPECT_EQ(sim.Read("eeprom", 7, 4), (std::vector<uint8_t>{0xFF, 0x12, 0x34, 0xFF}));
    EXPECT_EQ(sim.ReadByte("fusehigh"), 0xD9);
    TestPort port(sim.PortName());
    ASSERT_TRUE(port.Write({0x30, 0xAA}));
    EXPECT_EQ(port.Read(1).size(), 1u); // acknowledge
    // 0x9C39 is the correct CRC of 0x05, so the 0x02 that follows comes from the injected status;
    // a CRC error would be 0x01.
    ASSERT_TRUE(port.Write({0x05, 0x9C, 0x39}));
    EXPECT_EQ(port.Read(1), std::vector<uint8_t>{0x02});
    EXPECT_EQ(sim.PendingFaults(), "");
}

TEST(SimClient, ARefusalLeavesTheBoardAsItWas)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TestPort port(sim.PortName());
    ASSERT_TRUE(port.Write({0x30, 0xAA}));
    EXPECT_EQ(port.Read(1).size(), 1u);
    ASSERT_TRUE(port.Write({0x05, 0x9C, 0x39}));
    ASSERT_EQ(port.Read(1), std::vector<uint8_t>{0x00});
    // Injected after entry, so programming mode is on and the refused exit has something to leave
    // unchanged.
    ASSERT_TRUE(sim.InjectFault(TSimFault::Refuse, 0, {0x30A9}));
    ASSERT_TRUE(sim.InjectFault(TSimFault::RefuseSilently, 0, {0x30B0}));
    EXPECT_EQ(sim.PendingFaults(), "refuse cmd=30A9 nth=1; refuse cmd=30B0 nth=1 none");
    ASSERT_TRUE(port.Write({0x30, 0xA9}));
    EXPECT_EQ(port.Read(1), std::vector<uint8_t>{0xFF});
    ASSERT_TRUE(port.Write({0x30, 0xB0}));
    EXPECT_EQ(port.Read(1).size(), 1u);
    ASSERT_TRUE(port.Write({0x08, 0x09, 0x9C, 0x40}));
    // A silent refusal still acknowledges the word; then nothing follows the block, although its
    // CRC 0x9C40 is correct.
    EXPECT_TRUE(port.Read(1).empty());
    EXPECT_EQ(sim.Get("progmode"), "on");
    EXPECT_EQ(sim.Get("power"), "on");
    // Each entry gives the word, the block after a colon, the fault after a plus and the outcome
    // after the equals sign.
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{"30AA:05=00", "30A9+refuse=FF", "30B0:0809+refuse=none"}));
}

TEST(SimClient, FaultsReachTheBoardWithTheirOptions)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    ASSERT_TRUE(sim.InjectFault(TSimFault::Late, 600, {0x3001, 2, false, 100}));
    ASSERT_TRUE(sim.InjectFault(TSimFault::LateAck, 0, {0x30AA}));
    ASSERT_TRUE(sim.InjectFault(TSimFault::StatusMidAnswer, 0xFF, {0x30A5}));
    // A minute is far longer than the test should take, so the unplug is still waiting when the
    // list is read and cleared.
    ASSERT_TRUE(sim.UnplugIn(60000, 250));
    // The list is compared up to " in=", and the rest is searched just for the duration of 250.
    const std::string pending = sim.PendingFaults();
    EXPECT_EQ(pending.substr(0, pending.find(" in=")),
              "late cmd=3001 nth=2 at=100 600; lateack cmd=30AA nth=1; status cmd=30A5 nth=1 keep=1 255; unplug");
    EXPECT_NE(pending.find(" for=250"), std::string::npos) << pending;
    ASSERT_TRUE(sim.ClearFaults());
    EXPECT_EQ(sim.PendingFaults(), "");
    EXPECT_TRUE(PortOpens(sim.PortName()));
}

TEST(SimClient, EchoModeSendsEveryByteBack)
{
    TSimulatorOptions options;
    options.Echo = true;
    TSimulator sim(options);
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TestPort port(sim.PortName());
    // These include zero and the line-end bytes, which a terminal outside raw mode could change.
    ASSERT_TRUE(port.Write({0x00, 0x55, 0xFF, 0x0D, 0x0A}));
    EXPECT_EQ(port.Read(5), (std::vector<uint8_t>{0x00, 0x55, 0xFF, 0x0D, 0x0A}));
}

TEST(SimClient, StopRemovesThePortAndItsListing)
{
    // Kept outside the block, since the simulator is gone when the name is checked.
    std::string name;
    {
        TSimulator sim;
        ASSERT_TRUE(sim.Started()) << sim.StartError();
        name = sim.PortName();
        ASSERT_TRUE(PortOpens(name));
    }
    EXPECT_FALSE(PortListed(name));
    EXPECT_FALSE(PortOpens(name));
}

TEST(SimClient, UnplugMakesThePortDisappearUntilPlugged)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    ASSERT_TRUE(sim.Unplug());
    EXPECT_FALSE(PortOpens(sim.PortName()));
    ASSERT_TRUE(sim.Plug());
    EXPECT_TRUE(PortOpens(sim.PortName()));
}
