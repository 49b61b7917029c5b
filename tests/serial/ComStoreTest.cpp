// Stored port settings (INI file and registry), the port list, and a port read from a stream.
#include "CPort.h"
#include "ChildProcess.h"
#include "ComPortList.h"
#include "Dialogs.h"
#include "Filer.h"
#include "IniFiles.h"
#include "Registry.h"
#include "SimClient.h"
#include "Streams.h"
#include "StringList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Relative to HKEY_CURRENT_USER. The registry round trip and the port list tests share this key
// and delete it, so they must not run at the same time under one user account.
const char* const TestKey = "Software\\Brackenvolt\\SerialTest";

// A port whose every stored setting differs from its default.
void SetEverything(TComPort& port)
{
    // Only the groups in this set are saved and loaded. The set is not part of what is stored, so
    // a reading port has to be given the same one.
    port.SetStoredProps({TStoredProp::spBasic, TStoredProp::spFlowControl, TStoredProp::spBuffer,
                         TStoredProp::spTimeouts, TStoredProp::spParity, TStoredProp::spOthers});
    port.SetPort("COM17");
    port.SetBaudRate(TBaudRate::brCustom);
    // Has an effect only together with brCustom, and its key is needed on loading only for that
    // rate.
    port.SetCustomBaudRate(100);
    port.SetStopBits(TStopBits::sbTwoStopBits);
    port.SetDataBits(TDataBits::dbSeven);
    port.Parity().SetBits(TParityBits::prMark);
    // A space would be hard to keep as a plain INI value, which makes it a good test of the coded
    // form "#32".
    port.SetEventChar(' ');
    port.SetDiscardNull(true);
    port.Parity().SetCheck(true);
    port.Parity().SetReplace(true);
    port.Parity().SetReplaceChar('~');
    port.Buffer().SetOutputSize(512);
    port.Buffer().SetInputSize(2048);
    port.Timeouts().SetReadInterval(7);
    port.Timeouts().SetReadTotalConstant(2000);
    port.Timeouts().SetReadTotalMultiplier(3);
    port.Timeouts().SetWriteTotalConstant(500);
    port.Timeouts().SetWriteTotalMultiplier(4);
    // RTS toggling fits no preset, so the flow control summary becomes fcCustom. That word alone
    // could not restore the fields, which is why the round trip depends on each of them being
    // stored.
    port.FlowControl().SetControlRTS(TRTSFlowControl::rtsToggle);
    port.FlowControl().SetControlDTR(TDTRFlowControl::dtrEnable);
    port.FlowControl().SetDSRSensitivity(true);
    port.FlowControl().SetOutCTSFlow(true);
    port.FlowControl().SetOutDSRFlow(true);
    port.FlowControl().SetTxContinueOnXoff(true);
    port.FlowControl().SetXonXoffIn(true);
    port.FlowControl().SetXoffChar('#');
    // Character 1 is not printable and is therefore stored as a number too.
    port.FlowControl().SetXonChar(1);
}

void ExpectSameSettings(TComPort& a, TComPort& b)
{
    // A new stored setting needs a line here and one in SetEverything; if it kept its default
    // there, a setting that was never saved would still compare equal. Name, events and
    // StoredProps are not compared.
    EXPECT_EQ(a.Port(), b.Port());
    EXPECT_EQ(a.BaudRate(), b.BaudRate());
    EXPECT_EQ(a.CustomBaudRate(), b.CustomBaudRate());
    EXPECT_EQ(a.StopBits(), b.StopBits());
    EXPECT_EQ(a.DataBits(), b.DataBits());
    EXPECT_EQ(a.EventChar(), b.EventChar());
    EXPECT_EQ(a.DiscardNull(), b.DiscardNull());
    EXPECT_EQ(a.Parity().Bits(), b.Parity().Bits());
    EXPECT_EQ(a.Parity().Check(), b.Parity().Check());
    EXPECT_EQ(a.Parity().Replace(), b.Parity().Replace());
    EXPECT_EQ(a.Parity().ReplaceChar(), b.Parity().ReplaceChar());
    EXPECT_EQ(a.Buffer().InputSize(), b.Buffer().InputSize());
    EXPECT_EQ(a.Buffer().OutputSize(), b.Buffer().OutputSize());
    EXPECT_EQ(a.Timeouts().ReadInterval(), b.Timeouts().ReadInterval());
    EXPECT_EQ(a.Timeouts().ReadTotalConstant(), b.Timeouts().ReadTotalConstant());
    EXPECT_EQ(a.Timeouts().ReadTotalMultiplier(), b.Timeouts().ReadTotalMultiplier());
    EXPECT_EQ(a.Timeouts().WriteTotalConstant(), b.Timeouts().WriteTotalConstant());
    EXPECT_EQ(a.Timeouts().WriteTotalMultiplier(), b.Timeouts().WriteTotalMultiplier());
    const TComFlowControl &fa = a.FlowControl(), &fb = b.FlowControl();
    EXPECT_EQ(fa.ControlRTS(), fb.ControlRTS());
    EXPECT_EQ(fa.ControlDTR(), fb.ControlDTR());
    EXPECT_EQ(fa.DSRSensitivity(), fb.DSRSensitivity());
    EXPECT_EQ(fa.OutCTSFlow(), fb.OutCTSFlow());
    EXPECT_EQ(fa.OutDSRFlow(), fb.OutDSRFlow());
    EXPECT_EQ(fa.TxContinueOnXoff(), fb.TxContinueOnXoff());
    EXPECT_EQ(fa.XonXoffIn(), fb.XonXoffIn());
    EXPECT_EQ(fa.XonXoffOut(), fb.XonXoffOut());
    EXPECT_EQ(fa.XoffChar(), fb.XoffChar());
    EXPECT_EQ(fa.XonChar(), fb.XonChar());
}

std::string FreshIni(const std::string& name, const std::string& content = {})
{
    const std::string path = SelfFolder() + name;
    // Truncating removes what an earlier run left behind, and binary mode keeps the line ends as
    // given. The temporary stream is closed at the end of this statement, so the content is on
    // disk before a TIniFile opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

TEST(ComStore, EveryGroupRoundTripsThroughAnIniFile)
{
    TComPort written;
    // The component name selects the INI section, so the reading port below must have the same
    // name.
    written.SetName("Programmer");
    SetEverything(written);
    TIniFile ini(FreshIni("ports.ini"));
    written.SaveToIniFile(ini);
    EXPECT_EQ(ini.ReadString("Programmer", "BaudRate", ""), "Custom");
    // Space and control characters are written as # and their decimal code, while a printable
    // character such as ~ is written as itself.
    EXPECT_EQ(ini.ReadString("Programmer", "EventChar", ""), "#32");
    EXPECT_EQ(ini.ReadString("Programmer", "FlowControl.XonChar", ""), "#1");
    EXPECT_EQ(ini.ReadString("Programmer", "Parity.ReplaceChar", ""), "~");
    EXPECT_EQ(ini.ReadString("Programmer", "FlowControl", ""), "Custom");

    TComPort read;
    read.SetName("Programmer");
    // Without this the new port would load just its default groups and the comparison would fail.
    read.SetStoredProps(written.StoredProps());
    read.LoadFromIniFile(ini);
    ExpectSameSettings(written, read);
}

TEST(ComStore, BasicGroupWritesOnlyItsKeys)
{
    // StoredProps is left alone here, so the test also fixes the default: the basic group and
    // nothing else.
    TComPort port;
    port.SetName("Basic");
    port.SetPort("COM3");
    const std::string path = FreshIni("basic.ini");
    TIniFile ini(path);
    port.SaveToIniFile(ini);
    // The file is read directly while the TIniFile still exists, so saving must already have
    // written it to disk.
    std::ifstream in(path);
    std::vector<std::string> keys;
    // The section header has no equals sign and is skipped. The keys are kept in file order, so
    // the comparison below checks their order as well.
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(keys, (std::vector<std::string>{"Port", "BaudRate", "StopBits", "DataBits", "Parity", "FlowControl"}));
    EXPECT_EQ(ini.ReadString("Basic", "BaudRate", ""), "9600");
    EXPECT_EQ(ini.ReadString("Basic", "Port", ""), "COM3");
}

TEST(ComStore, IniValuesAreReadForgivingly)
{
    // One port is loaded with all the cases in turn, and a key that is missing keeps the value
    // from before. Each row therefore builds on the rows above it, and reordering them changes the
    // expected results.
    TComPort port;
    port.SetName("P");
    port.SetStoredProps({TStoredProp::spBasic, TStoredProp::spOthers});
    port.SetBaudRate(TBaudRate::br115200);
    port.Parity().SetBits(TParityBits::prOdd);
    // For example, the first row names no custom rate and keeps 9600, the second sets 100, and the
    // third has the unknown rate 9601, which falls back to br9600 while 100 stays. Its empty
    // parity gives prNone, which the later rows keep because they have no parity key.
    const struct {
        const char* Ini;
        TBaudRate Rate;
        int32_t Custom;
        TParityBits Parity;
        TFlowControl Flow;
        // "#0" is read as code 0, a lone "#" as that character itself, and of a longer text such
        // as "xyz" the first character counts.
        char EventChar;
    } cases[] = {
        {"[P]\r\nBaudRate=custom\r\n", TBaudRate::brCustom, 9600, TParityBits::prOdd, TFlowControl::fcNone, 0},
        {"[P]\r\nBaudRate=CUSTOM\r\nCustomBaudRate=100\r\n", TBaudRate::brCustom, 100, TParityBits::prOdd,
         TFlowControl::fcNone, 0},
        {"[P]\r\nBaudRate=9601\r\nParity=\r\nFlowControl=sideways\r\nEventChar=#0\r\n", TBaudRate::br9600, 100,
         TParityBits::prNone, TFlowControl::fcNone, 0},
        {"[P]\r\nFlowControl=HARDWARE\r\nEventChar=#\r\n", TBaudRate::br9600, 100, TParityBits::prNone,
         TFlowControl::fcHardware, '#'},
        {"[P]\r\nEventChar=xyz\r\n", TBaudRate::br9600, 100, TParityBits::prNone, TFlowControl::fcHardware, 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ini);
        TIniFile ini(FreshIni("forgiving.ini", c.Ini));
        port.LoadFromIniFile(ini);
        EXPECT_EQ(port.BaudRate(), c.Rate);
        EXPECT_EQ(port.CustomBaudRate(), c.Custom);
        EXPECT_EQ(port.Parity().Bits(), c.Parity);
        // "sideways" gives fcCustom, which changes no flow-control field.
        EXPECT_EQ(port.FlowControl().FlowControl(), c.Flow);
        EXPECT_EQ(port.EventChar(), c.EventChar);
    }
    TIniFile bad(FreshIni("bad.ini", "[P]\r\nEventChar=#x\r\n"));
    // Once something follows the #, it has to be a number; this is the one malformed value here
    // that raises instead of falling back.
    EXPECT_THROW(port.LoadFromIniFile(bad), EConvertError);
}

TEST(ComStore, EveryGroupRoundTripsThroughTheRegistry)
{
    TRegistry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Removes values left by an interrupted run; OpenKey with true then creates the key anew.
    reg.DeleteKey(TestKey);
    ASSERT_TRUE(reg.OpenKey(TestKey, true));
    TComPort written;
    SetEverything(written);
    written.SaveToRegistry(reg);
    // Settings chosen from a list are stored as text and sizes as integers, so the two are read
    // back with different calls.
    EXPECT_EQ(reg.ReadString("StopBits"), "2");
    EXPECT_EQ(reg.ReadInteger("Buffer.InputSize"), 2048);

    TComPort read;
    read.SetStoredProps(written.StoredProps());
    read.LoadFromRegistry(reg);
    ExpectSameSettings(written, read);

    // No defaults here: a missing number raises, a missing text gives the table's fallback.
    TComPort fresh;
    // The key is closed, deleted and created again to get an empty one, since the values saved
    // above would otherwise satisfy the load.
    reg.CloseKey();
    reg.DeleteKey(TestKey);
    ASSERT_TRUE(reg.OpenKey(TestKey, true));
    reg.WriteString("BaudRate", "Custom");
    // The custom rate asks for a number that the key does not have.
    EXPECT_THROW(fresh.LoadFromRegistry(reg), ERegistryException);
    EXPECT_EQ(fresh.Port(), "");
    // Loading is not all or nothing: the values read before the exception, here the port name and
    // the rate, stay in the port.
    EXPECT_EQ(fresh.BaudRate(), TBaudRate::brCustom);
    reg.CloseKey();
    reg.DeleteKey(TestKey);
}

TEST(ComStore, LoadingIntoAnOpenPortAppliesAtOnce)
{
    TSimulatorOptions options;
    options.Echo = true;
    TSimulator sim(options);
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TComPort port;
    port.SetName("Live");
    port.SetPort(sim.PortName());
    // The timeouts group has to be included, or the timeout in the file would be ignored.
    port.SetStoredProps({TStoredProp::spBasic, TStoredProp::spTimeouts});
    port.Open();
    TIniFile ini(FreshIni("live.ini", "[Live]\r\nBaudRate=115200\r\nTimeouts.ReadTotalConstant=1234\r\n"));
    port.LoadFromIniFile(ini);
    EXPECT_TRUE(port.Connected());
    DCB dcb{};
    // GetCommState expects the size of the structure to be filled in by the caller.
    dcb.DCBlength = sizeof dcb;
    // The driver is asked through the port's handle, because the port's properties would show the
    // new values even if they had never reached the device.
    ASSERT_TRUE(GetCommState(port.Handle(), &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(port.Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1234u);
}

// The port list of a key written by the test.
class ComPortListTest : public testing::Test {
protected:
    // Every test starts without the key. The result is ignored because deleting a key that does
    // not exist merely returns an error.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }

    void AddPort(const std::string& name, const std::string& port)
    {
        HKEY key;
        // Creates the key on the first call and opens the existing one later. A failed assertion
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                       static_cast<DWORD>(port.size() + 1));
        RegCloseKey(key);
    }

    std::vector<std::string> List()
    {
        // Works on the fixture's list without clearing it first, so tests can see what the listing
        // does to earlier entries and can set up sorting beforehand.
        ListComPortsFrom(HKEY_CURRENT_USER, TestKey, Ports);
        std::vector<std::string> names;
        for (int32_t i = 0; i < Ports.Count(); ++i) names.push_back(Ports[i]);
        return names;
    }

    TStringList Ports;
};

TEST_F(ComPortListTest, MissingKeyLeavesTheListAndAnEmptyKeyEmptiesIt)
{
    Ports.Add("COM9");
    // The key does not exist yet, and the entry added by hand survives.
    EXPECT_EQ(List(), std::vector<std::string>{"COM9"});
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(List().empty());
}

TEST_F(ComPortListTest, NamesComeSortedAsTextAndWhole)
{
    AddPort("\\Device\\Serial2", "COM10");
    AddPort("\\Device\\Serial0", "COM2");
    AddPort("\\Device\\Serial1", "COM1");
    // With its terminating zero this value takes 256 bytes.
    const std::string longName = "COM" + std::string(252, '7');   // 255 characters
    AddPort("\\Device\\Long", longName);
    // Text order puts COM10 before COM2, because '1' is lower than '2'.
    EXPECT_EQ(List(), (std::vector<std::string>{"COM1", "COM10", "COM2", longName}));
}

TEST_F(ComPortListTest, AValueTooLongForTheBufferEndsTheList)
{
    AddPort("a", "COM1");
    // This name has 303 characters. COM3 is short enough, but it comes later and is not reached.
    AddPort("b", "COM" + std::string(300, '1'));
    AddPort("c", "COM3");
    // Values come in the order they were written; the list stops at the one that does not fit.
    EXPECT_EQ(List(), std::vector<std::string>{"COM1"});
}

// Handles of this process, counted by trying every value up to a bound.
int32_t OpenHandles()
{
    int32_t count = 0;
    // Windows handle values are multiples of 4, so this tries 16383 candidates. A handle at or
    // above the bound is not counted, which does not matter when two counts are compared.
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        // GetHandleInformation succeeds only for a handle that is open.
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

TEST_F(ComPortListTest, AListThatRefusesTheNamesLeavesNoKeyOpen)
{
    AddPort("\\Device\\Serial0", "COM3");
    AddPort("\\Device\\Serial1", "COM3");
    // A string list looks for duplicates only while it is sorted; unsorted, it would accept COM3
    // twice and nothing would be raised.
    Ports.SetSorted(true);
    Ports.SetDuplicates(dupError);
    // The first exception of the process opens handles of its own.
    EXPECT_THROW(List(), EListError);
    const int32_t before = OpenHandles();
    EXPECT_THROW(List(), EListError);
    // A registry key left open by the exception would make this count higher by one.
    EXPECT_EQ(OpenHandles(), before);
}

TEST(ComPortList, SystemListShowsASimulatedBoard)
{
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TStringList ports;
    ListComPorts(ports);
    // The machine may have other ports, so only the presence of the simulated one is checked;
    // IndexOf gives -1 for a missing text.
    EXPECT_GE(ports.IndexOf(sim.PortName()), 0) << ports.Text();
}

TEST(ComPortStream, APortStreamedAsConnectedOpensWhenLoadedOrIsReported)
{
    // The stream holds the class by name, and the reader can create the object only if that class
    // is registered.
    RegisterClass(TComPort::StaticClassInfo());
    TSimulatorOptions options;
    options.Echo = true;
    TSimulator sim(options);
    ASSERT_TRUE(sim.Started()) << sim.StartError();

    TComPort original;
    original.SetName("ProgrammerComPort");
    original.SetPort(sim.PortName());
    original.SetBaudRate(TBaudRate::br115200);
    original.SetSyncMethod(TSyncMethod::smNone);
    original.SetEvents({});
    original.Open();   // streamed as Connected
    TMemoryStream stream;
    stream.WriteComponent(&original);
    // Closing comes after writing, so that the open state is in the stream, and before reading,
    // because a serial port cannot be opened a second time while it is in use.
    original.Close();

    stream.SetPosition(0);
    // No existing component is passed in, so the reader creates one and the caller has to delete
    // it.
    std::unique_ptr<TComponent> read(stream.ReadComponent(nullptr));
    // Merely a view of the object that read owns; it is null if the stream held another class.
    auto* port = dynamic_cast<TComPort*>(read.get());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Name(), "ProgrammerComPort");
    EXPECT_EQ(port->BaudRate(), TBaudRate::br115200);
    EXPECT_EQ(port->SyncMethod(), TSyncMethod::smNone);
    EXPECT_TRUE(port->Events().Empty());
    EXPECT_TRUE(port->Connected());
    const uint8_t byte = 0x5A;
    // Connected alone is only the port's own statement; a byte that is accepted shows that the
    // device is really open.
    EXPECT_EQ(port->Write(&byte, 1), 1);
    port->Close();

    // Without its device the open fails; the application reports it and the reading goes on.
    ASSERT_TRUE(sim.Unplug());
    std::vector<TDialogRequest> shown;
    // Takes the place of the message box, which would wait for a user, and answers as if OK had
    // been pressed.
    SetDialogHook([&shown](const TDialogRequest& request) {
        shown.push_back(request);
        return static_cast<int32_t>(mrOk);
    });
    stream.SetPosition(0);
    // The new port is read first and the old one deleted afterwards, so the pointer from above is
    // invalid until it is assigned again below.
    read.reset(stream.ReadComponent(nullptr));
    // The hook refers to the local vector, so it is removed before any assertion can leave the
    // test.
    SetDialogHook(nullptr);
    port = dynamic_cast<TComPort*>(read.get());
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->Connected());
    // The failed open costs the port only its connection; its settings are still loaded.
    EXPECT_EQ(port->Port(), sim.PortName());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].Message.starts_with("Unable to open com port (Error: ")) << shown[0].Message;
}

TEST(ComPortStream, TheSettingsObjectsTravelWithThePort)
{
    RegisterClass(TComPort::StaticClassInfo());
    TComPort original;
    original.SetName("Port1");
    original.Parity().SetBits(TParityBits::prEven);
    original.Parity().SetCheck(true);
    original.Parity().SetReplaceChar('?');
    original.SetEventChar('\n');
    original.Buffer().SetInputSize(4096);
    original.Buffer().SetOutputSize(2048);
    original.FlowControl().SetFlowControl(TFlowControl::fcHardware);
    // Set after the preset, yet the summary checked below is still fcHardware, because DTR does
    // not count towards it.
    original.FlowControl().SetControlDTR(TDTRFlowControl::dtrEnable);
    original.FlowControl().SetXonChar('a');
    original.Timeouts().SetReadInterval(7);
    original.Timeouts().SetWriteTotalConstant(250);
    TMemoryStream stream;
    stream.WriteComponent(&original);
    stream.SetPosition(0);
    std::unique_ptr<TComponent> read(stream.ReadComponent(nullptr));
    auto* port = dynamic_cast<TComPort*>(read.get());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Parity().Bits(), TParityBits::prEven);
    EXPECT_TRUE(port->Parity().Check());
    EXPECT_EQ(port->Parity().ReplaceChar(), '?');
    EXPECT_EQ(port->EventChar(), '\n');
    EXPECT_EQ(port->Buffer().InputSize(), 4096);
    EXPECT_EQ(port->Buffer().OutputSize(), 2048);
    EXPECT_EQ(port->FlowControl().FlowControl(), TFlowControl::fcHardware);
    EXPECT_EQ(port->FlowControl().ControlDTR(), TDTRFlowControl::dtrEnable);
    EXPECT_EQ(port->FlowControl().XonChar(), 'a');
    EXPECT_EQ(port->Timeouts().ReadInterval(), 7);
    EXPECT_EQ(port->Timeouts().WriteTotalConstant(), 250);
    // This value was never set above, so it is the default of a new port, which reading leaves in
    // place.
    EXPECT_EQ(port->Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port->Parity().ComPort(), port) << "the objects stay the port's own";

    // With every setting at its default only what has no default is written, in the published order.
    TComPort plain;
    TMemoryStream plainStream;
    plainStream.WriteComponent(&plain);
    // The length is passed explicitly because the stream is binary and may contain zero bytes, at
    // which a plain C string would end.
    const std::string bytes(static_cast<const char*>(plainStream.Memory()), static_cast<size_t>(plainStream.Size()));
    size_t last = 0;
    for (const char* name : {"Port", "Parity.Bits", "StopBits", "DataBits", "Events", "FlowControl.OutCTSFlow",
                             "FlowControl.OutDSRFlow", "FlowControl.ControlDTR", "FlowControl.ControlRTS",
                             "FlowControl.XonXoffOut", "FlowControl.XonXoffIn", "StoredProps"}) {
        // Each search starts where the previous name was found, so a name that is present but
        // comes too early fails as well. A missing name does not move the start, and the remaining
        // ones are still checked.
        const size_t at = bytes.find(name, last);
        EXPECT_NE(at, std::string::npos) << name;
        last = at == std::string::npos ? last : at;
    }
    // "Buffer." and "Timeouts." are prefixes and cover all the properties of these two objects.
    for (const char* name : {"Parity.Check", "Parity.ReplaceChar", "EventChar", "Buffer.", "Timeouts.", "XonChar",
                             "FlowControl.FlowControl", "DSRSensitivity"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;
}

} // namespace
