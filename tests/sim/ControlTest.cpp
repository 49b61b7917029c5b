// The control channel and the process around the board: start-up, ports, controllers, state.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string TempDir()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters. The caller removes the directory.
    char pattern[] = "/tmp/avrsim-ctl-XXXXXX";
    return ::mkdtemp(pattern);
}

// A table in the project's format with one made-up controller.
std::string WriteTable(const std::string& dir)
{
    // The header and the row are matched by position, so a column added to one needs its
    // counterpart at the same place in the other.
    std::string header = "Name\tController\tFlashSize\tFlashPageSize\tEEPromSize\tEEPromPageSize\tBufferSize\tCanReset\tPort\tSpeed\t"
                         "Signatur\tDefaultFuseLow\tDefaultFuseHigh\tDefaultFuseExt\tDefaultLock\tFlashDelay\tEEPromDelay\tFuseDelay\tEraseDelay";
    std::string row = "TestTiny\tATtiny\t2048\t32\t128\t4\t32\tTrue\tUSB\t115,2 KBit/s\t1E9108\t64\tDF\tFF\tFF\t5\t4\t5\t9";
    const char* groups[] = {"FuseLow", "FuseHigh", "FuseExt", "Lock"};
    const char* names[4][8] = {{"CKDIV8", "CKOUT", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0"},
                               {"RSTDISBL", "DWEN", "SPIEN", "WDTON", "EESAVE", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0"},
                               {"1", "1", "1", "1", "1", "1", "1", "SELFPRGEN"},
                               {"1", "1", "1", "1", "1", "1", "LB2", "LB1"}};
    for (int g = 0; g < 4; ++g)
        for (int bit = 7; bit >= 0; --bit) {
            // Columns run from bit 7 down to bit 0 and the names are listed in that order, hence 7
            // - bit: FuseLow5 takes names[0][2], "SUT1".
            header += std::string("\t") + groups[g] + std::to_string(bit);
            row += std::string("\t") + names[g][7 - bit];
        }
    const std::string path = dir + "/controllers.tsv";
    // The stream is a temporary, closed at the end of this statement, so the table is complete on
    // disk before a simulator opens it.
    std::ofstream(path) << header << "\n" << row << "\n";
    return path;
}

} // namespace

TEST(Control, ControllerComesFromTheTableGivenOnTheCommandLine)
{
    const std::string dir = TempDir();
    const std::string table = WriteTable(dir);
    // The name is given in lower case on purpose: the lookup ignores case, and the control channel
    // reports the table's spelling.
    SimProcess sim({"--controllers", table, "--controller", "testtiny"});
    ASSERT_EQ(sim.Greeting().substr(0, 5), "READY");
    EXPECT_EQ(sim.ControlOk("controller"), "TestTiny");
    sim.EnterProgrammingMode();
    // Three signature bytes, their two-byte check sum and a closing status make the six bytes
    // asked for.
    EXPECT_EQ(sim.Command(0x30A0, 6), Cat(WithCrc({0x1E, 0x91, 0x08}), {0x00}));
    EXPECT_EQ(sim.IspRead({0x58, 0x08, 0, 0}), 0xDF);
    EXPECT_EQ(sim.IspRead({0x50, 0x08, 0, 0}), 0xFF);
    // 32-byte pages of a 2 KB flash; the ATmega328P geometry is refused now.
    EXPECT_EQ(sim.CommandWithBlock(0x30A4, FlashBlock(32, 2016, 2048), 35).size(), 35u);
    EXPECT_EQ(sim.ReadPage(true, 0), Bytes{0xFF});
    // The control channel writes memory as hex, two digits a byte, so 2048 bytes give 4096
    // characters.
    EXPECT_EQ(sim.ControlOk("read flash").size(), 4096u);
    EXPECT_EQ(sim.Control("controller NoSuchChip").substr(0, 3), "ERR");
    EXPECT_EQ(sim.ControlOk("controller ATmega328P"), "ATmega328P"); // not in this table: the built-in one
    std::filesystem::remove_all(dir);
}

TEST(Control, ProjectTableProvidesTheRealControllers)
{
    // The path is fixed when the tests are built, and the table may be absent, in which case there
    // is nothing to compare with.
    if (!std::filesystem::exists(AVRSIM_SOURCE_TABLE))
        GTEST_SKIP() << "no controller table yet";
    SimProcess sim({"--controller", "ATmega8"});
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.Command(0x30A0, 6), Cat(WithCrc({0x1E, 0x93, 0x07}), {0x00}));
    EXPECT_EQ(sim.IspRead({0x50, 0x00, 0, 0}), 0xE1);
}

TEST(Control, UnknownControllerStopsTheStart)
{
    SimProcess sim({"--controllers", "/nonexistent/table.tsv", "--controller", "ATmega8"});
    // A failed start puts its reason where READY would stand. The exit code tells the causes
    // apart: 2 here for the table, 3 in the tests below for a port in use or a state file of
    // another controller.
    EXPECT_EQ(sim.Greeting(), "ERR cannot open controller table /nonexistent/table.tsv");
    EXPECT_EQ(sim.Stop(), 2);
}

TEST(Control, SecondSimulatorOnTheSamePortIsTurnedAway)
{
    SimProcess first;
    // Both processes get the same prefix, so they compete for the same com5 link.
    SimProcess second({}, 5, first.Prefix());
    EXPECT_EQ(second.Greeting(), "ERR COM5 is in use");
    EXPECT_EQ(second.Stop(), 3);
    // The refused start must leave the running simulator's link and line working.
    EXPECT_EQ(first.Command(0x30A9, 1), Bytes{0x00});
}

TEST(Control, PortThatWineLinkedToADeviceIsNotTakenOver)
{
    const std::string dir = TempDir();
    std::filesystem::create_directories(dir + "/dosdevices");
    // The link itself decides, whatever it leads to: one to a serial device belongs to the user
    // and is kept, while one to a pseudo-terminal that no longer exists is replaced further down.
    std::filesystem::create_symlink("/dev/ttyS4", dir + "/dosdevices/com5");
    {
        SimProcess sim({}, 5, dir);
        EXPECT_EQ(sim.Greeting(), "ERR COM5 is in use");
        EXPECT_EQ(sim.Stop(), 3);
    }
    // Reads the link without following it, so the check holds on a machine that has no such
    // device.
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/dosdevices/com5"), "/dev/ttyS4");
    std::filesystem::remove(dir + "/dosdevices/com5");
    std::filesystem::create_symlink("/dev/pts/999", dir + "/dosdevices/com5"); // left over
    {
        SimProcess sim({}, 5, dir);
        EXPECT_EQ(sim.Greeting().substr(0, 10), "READY COM5");
    }
    std::filesystem::remove_all(dir);
}

TEST(Control, ClosingTheControlConnectionStopsTheSimulatorAndRemovesTheLink)
{
    SimProcess sim;
    ASSERT_EQ(::access(sim.LinkPath().c_str(), F_OK), 0);
    EXPECT_EQ(sim.CloseControlAndWait(), 0);
    EXPECT_EQ(::access(sim.LinkPath().c_str(), F_OK), -1);
}

TEST(Control, StateFileKeepsTheBoardBetweenRuns)
{
    const std::string dir = TempDir();
    const std::string state = dir + "/board.state";
    {
        // The inner block ends the first process before the second one opens the same file; what
        // the second reads can then only have come from the file.
        SimProcess sim({"--state", state});
        sim.EnterProgrammingMode();
        ASSERT_EQ(sim.WritePage(false, 5, {0xDE, 0xAD, 0xBE, 0xEF}), (Bytes{0x00, 0x00}));
        // Writes the low fuse and reads it back with the 0x50 command, so the answer carries the
        // new value after the status.
        ASSERT_EQ(sim.IspWrite({0xAC, 0xA0, 0, 0}, {0x50, 0, 0, 0}, 0xE2), (Bytes{0x00, 0xE2}));
        sim.ControlOk("set serial KEEP-ME");
    }
    SimProcess sim({"--state", state});
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.ReadPage(false, 5), Cat({0x00}, WithCrc({0xDE, 0xAD, 0xBE, 0xEF})));
    EXPECT_EQ(sim.IspRead({0x50, 0, 0, 0}), 0xE2);
    EXPECT_EQ(sim.ControlOk("get serial"), "KEEP-ME");
    std::filesystem::remove_all(dir);
}

TEST(Control, StateFileOfAnotherControllerIsRefusedWhenACommandLineNamesOne)
{
    const std::string dir = TempDir();
    const std::string state = dir + "/board.state";
    {
        SimProcess sim({"--state", state, "--controller", "ATmega8"});
        sim.ControlOk("write eeprom 0 C0FFEE");
    }
    {
        SimProcess sim({"--state", state, "--controller", "ATmega328P"});
        // Taking the file anyway would put the contents of one chip into another of different
        // size, so the start ends with an error. The loop below finds C0FFEE still there, so the
        // refusal left the file's contents alone.
        EXPECT_EQ(sim.Greeting(), "ERR " + state + " holds the ATmega8, not the ATmega328P asked for");
        EXPECT_EQ(sim.Stop(), 3);
    }
    // Named alike, or not named at all: the board of the file.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--state", state, "--controller", "atmega8"}, std::vector<std::string>{"--state", state}}) {
        SimProcess sim(arguments);
        EXPECT_EQ(sim.ControlOk("controller"), "ATmega8");
        EXPECT_EQ(sim.ControlOk("read eeprom 0 3"), "C0FFEE");
    }
    std::filesystem::remove_all(dir);
}

TEST(Control, TerminationSavesTheStateAndRemovesTheLink)
{
    const std::string dir = TempDir();
    const std::string state = dir + "/board.state";
    SimProcess sim({"--state", state});
    // The EEPROM has 1024 bytes. A read without a count runs to the end, so from 1020 it gives
    // these two bytes and two erased ones, CAFEFFFF.
    sim.ControlOk("write eeprom 1020 CAFE");
    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(::access(sim.LinkPath().c_str(), F_OK), -1);
    SimProcess again({"--state", state});
    EXPECT_EQ(again.ControlOk("read eeprom 1020"), "CAFEFFFF");
    std::filesystem::remove_all(dir);
}

TEST(Control, MemoriesAndSettingsAreReachableDirectly)
{
    SimProcess sim;
    EXPECT_EQ(sim.ControlOk("read signature"), "1E950F");
    sim.ControlOk("write signature 0 1E9514");
    sim.ControlOk("write lock 0 FC");
    // Two bytes at 32766 fill the flash exactly to its end at 32768, the highest place where they
    // fit.
    sim.ControlOk("write flash 32766 1234");
    EXPECT_EQ(sim.ControlOk("read flash 32764"), "FFFF1234");
    // The addresses sit just past the limits: a start beyond the end, a length one byte too long,
    // and two bytes written at the last address. "123" fails because its digits do not make whole
    // bytes.
    for (const char* bad : {"read flash 32769", "read flash 0 32769", "write flash 32767 1234", "write eeprom 0 123",
                            "read nothing", "set mode many", "get nothing", "frobnicate"})
        EXPECT_EQ(sim.Control(bad).substr(0, 3), "ERR") << bad;
    sim.ControlOk("set identifier Other Board");
    sim.ControlOk("set revision 3");
    sim.ControlOk("set revtext 9.99");
    const Bytes answer = sim.Command(0x3001, 256);
    ASSERT_EQ(answer.size(), 256u);
    // The length is given because the text has to include the zero after its 11 letters; a plain
    // literal would end before it and the comparison would fail.
    EXPECT_EQ(std::string(answer.begin() + 2, answer.begin() + 14), std::string("Other Board\0", 12));
    EXPECT_EQ(answer[34], 3);
    EXPECT_EQ(std::string(answer.begin() + 35, answer.begin() + 39), "9.99");
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.Command(0x30A0, 6), Cat(WithCrc({0x1E, 0x95, 0x14}), {0x00}));
    EXPECT_EQ(sim.ReadPage(true, 0), Cat({0x00}, WithCrc(Bytes(128, 0xFF)))); // mode 3 hides the flash

    sim.ControlOk("fault status 2");
    // Reset has to undo more than the chip's contents: the pending fault, the trace, the identity
    // set above, the lock bits and the programming mode go back to their starting values.
    sim.ControlOk("reset");
    EXPECT_EQ(sim.ControlOk("faults"), "");
    EXPECT_EQ(sim.ControlOk("trace"), "");
    EXPECT_EQ(sim.ControlOk("get identifier"), "Quorvelintastrum ZEPH 1");
    EXPECT_EQ(sim.ControlOk("read lock"), "FF");
    EXPECT_EQ(sim.ControlOk("get progmode"), "off");
}

TEST(Control, EchoModeLoopsBytesBackAndSendPushesBytes)
{
    SimProcess sim({"--echo"});
    // Sends each of the 256 byte values once, because a terminal line left in text mode would
    // alter or swallow some of them, such as line ends and control characters.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    sim.Send(all);
    EXPECT_EQ(sim.Receive(256), all);
    sim.ControlOk("echo off");
    sim.Send({0x30, 0x01});
    // An echo would bring back just the two bytes sent; 256 bytes show that the board answers
    // again.
    EXPECT_EQ(sim.Receive(256).size(), 256u); // the board again
    sim.ControlOk("send 0A0D00FF");
    EXPECT_EQ(sim.Receive(4), (Bytes{0x0A, 0x0D, 0x00, 0xFF}));
}

TEST(Control, UnplugAndPlugOrders)
{
    SimProcess sim;
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    sim.ControlOk("unplug");
    EXPECT_TRUE(sim.Receive(1, 500).empty()); // the line hung up
    EXPECT_EQ(::access(sim.LinkPath().c_str(), F_OK), -1);
    // The open port still refers to the line that hung up. It has to be closed so that the next
    // command opens the new one behind the link.
    sim.ClosePort();
    sim.ControlOk("plug");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
}

TEST(Control, UnplugAtAMomentToComeAndPlugInAgain)
{
    SimProcess sim;
    auto linked = [&] { return ::access(sim.LinkPath().c_str(), F_OK) == 0; };
    // Waits up to two seconds for the link to come or go.
    auto becomes = [&](bool present) {
        // Looks up to 200 times at intervals of 10 ms and stops early on success. The final
        // comparison decides, so a change during the last sleep still counts.
        for (int i = 0; i < 200 && linked() != present; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return linked() == present;
    };
    sim.ControlOk("unplug 300 400");
    // The text goes on with the time remaining, which differs from run to run, so only its start
    // is compared.
    EXPECT_EQ(sim.ControlOk("faults").substr(0, 10), "unplug in=");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    ASSERT_TRUE(becomes(false));
    EXPECT_TRUE(sim.Receive(1, 100).empty());
    EXPECT_EQ(sim.ControlOk("faults").substr(0, 8), "plug in=");
    sim.ClosePort();
    ASSERT_TRUE(becomes(true));
    EXPECT_EQ(sim.ControlOk("faults"), "");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});

    // Unplugged for good when no time to plug in again is given.
    sim.ControlOk("unplug 0");
    ASSERT_TRUE(becomes(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(linked());
    sim.ClosePort();
    sim.ControlOk("plug");

    // An order to plug or unplug now, or to clear the faults, drops a timed unplug not yet come.
    for (const char* order : {"plug", "clearfaults", "unplug"}) {
        SCOPED_TRACE(order);
        sim.ControlOk("unplug 200 100");
        sim.ControlOk(order);
        EXPECT_EQ(sim.ControlOk("faults"), "");
        // The plain unplug has really taken the board out, so it must be plugged in again before
        // the checks after the loop's pause.
        if (std::string(order) == "unplug") {
            sim.ClosePort();
            sim.ControlOk("plug");
        }
        // Longer than the 200 ms and 100 ms of the dropped order together, so both of its moments
        // have passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_TRUE(linked());
        EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    }
    for (const char* order : {"unplug x", "unplug 1 2 3", "unplug 5 y"})
        EXPECT_EQ(sim.Control(order).substr(0, 3), "ERR") << order;
}

TEST(Control, PartFrameIsDroppedAfterTheHostFellSilent)
{
    SimProcess sim({"--frame-timeout", "100"});
    sim.Send({0x30, 0xB8});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    // Begins a frame and leaves it unfinished. The pause of 400 ms exceeds the time-out of 100 ms;
    // without the drop, this byte would be read together with the next command and shift it by
    // one.
    sim.Send({0x05});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("trace"), "30B8~timeout:05 30A9=00");
}

TEST(Control, TimingModelStillAnswersEveryCommandAndCountsItsDelays)
{
    SimProcess sim({"--timing"});
    EXPECT_EQ(sim.ControlOk("get timing"), "on");
    const auto start = std::chrono::steady_clock::now();
    sim.EnterProgrammingMode(0);
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    EXPECT_EQ(sim.WritePage(true, 0, Bytes(128, 0x5A)), (Bytes{0x00, 0x00}));
    EXPECT_EQ(sim.ReadPage(true, 0), Cat({0x00}, WithCrc(Bytes(128, 0x5A))));
    EXPECT_EQ(sim.IspWrite({0xAC, 0xA0, 0, 0}, {0x50, 0, 0, 0}, 0xE2), (Bytes{0x00, 0xE2}));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // At 4 MHz: programming enable 25 ms, erase 9 ms, page write 5 ms + 512 ISP bytes (1024 us),
    // page read 1024 us, fuse write 5 ms + 8 ISP bytes (16 us); nothing is rounded to milliseconds.
    const uint64_t modelled = 25000 + 9000 + 6024 + 1024 + 5016;
    EXPECT_EQ(sim.ControlOk("get modelled"), std::to_string(modelled));
    // Every answer waited for its modelled time.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(), static_cast<int64_t>(modelled));
}

TEST(Control, WithoutTheTimingModelNothingIsKeptBack)
{
    SimProcess sim;
    sim.EnterProgrammingMode(0);
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get modelled"), "0");
    // Switched on in mid-session, the model counts from here: the total is the 9 ms of the one
    // erase that follows, without the earlier commands.
    sim.ControlOk("set timing on");
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get modelled"), "9000");
}

namespace {

int ConnectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Connects through the loopback address, so the simulator must run on this machine. The caller
    // owns the returned socket, and -1 means that no connection was made.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Sends one order and reads the lines up to its reply (the greeting comes first on a new connection).
std::string Order(int socket, const std::string& order)
{
    const std::string line = order + "\n";
    if (::send(socket, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
        return {};
    std::string text;
    char c = 0;
    // Reads single bytes so that nothing after the reply's line end is taken from the socket. A
    // line starting with READY is thrown away and reading goes on. If the connection closes first,
    // the result is whatever had arrived, possibly nothing.
    while (::recv(socket, &c, 1, 0) == 1) {
        if (c != '\n')
            text.push_back(c);
        else if (text.rfind("READY", 0) == 0)
            text.clear();
        else
            return text;
    }
    return text;
}

} // namespace

TEST(Control, ListeningModeServesSeveralConnectionsAndWritesItsPortToAFile)
{
    const std::string dir = TempDir();
    const std::string portFile = dir + "/port";
    const pid_t pid = ::fork();
    // The child becomes the simulator. If exec fails, _exit ends it at once, without running the
    // test program's own exit steps a second time; 127 then shows up as its status.
    if (pid == 0) {
        ::execl(AVRSIM_PATH, AVRSIM_PATH, "--prefix", dir.c_str(), "--com", "9", "--control-port-file", portFile.c_str(),
                "--persist", "--log", (dir + "/log").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The port number is known only to the simulator, so its file serves as the sign that it is
    // ready; the wait lasts at most about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stays 0, or becomes 0, when the file cannot be read as a number, and the assertion then
    // stops the test.
    int port = 0;
    std::ifstream(portFile) >> port;
    ASSERT_GT(port, 0);
    EXPECT_EQ(::access((dir + "/dosdevices/com9").c_str(), F_OK), 0);
    const int first = ConnectTo(port);
    EXPECT_EQ(Order(first, "ping"), "OK");
    const int second = ConnectTo(port);
    EXPECT_EQ(Order(second, "set osc 3"), "OK");
    ::close(first);
    // The value was set before the first connection closed and is still there after it, so the end
    // of one client neither stops the simulator nor disturbs another.
    EXPECT_EQ(Order(second, "get osc"), "OK 3");
    EXPECT_EQ(Order(second, "stop"), "OK");
    int status = -1;
    // Waits for the process to end before looking for the link and the port file, which it removes
    // on its way out.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    ::close(second);
    EXPECT_FALSE(std::filesystem::exists(dir + "/dosdevices/com9"));
    EXPECT_FALSE(std::filesystem::exists(portFile));
    std::filesystem::remove_all(dir);
}
