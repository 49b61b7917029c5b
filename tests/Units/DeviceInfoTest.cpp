// Identification of the board against the simulator.
#include "BoardFixture.h"

#include <array>
#include <functional>

using namespace std::string_literals;

namespace {

using Identification = BoardTest;

// The name an accepted board reports, 23 characters long. TAnswer puts it into its answers, and
// the tests look for it once ReadDeviceInfo has parsed an answer into DeviceInfo and
// CheckDeviceInfo has judged that and filled the labels in View. The two calls belong in this
// order: reading tells whether the answer is usable, checking whether the board is the right one.
const char* const Expected = "Quorvelintastrum ZEPH 1";

// An identification answer laid out byte by byte, with its CRC.
struct TAnswer {
    // Zero filled, so a text shorter than its field is followed by NULs.
    std::array<uint8_t, 256> Bytes{};

    // The defaults make an answer that ReadDeviceInfo accepts, so a test changes only the bytes it
    // is about. The identifier starts at byte 2, the revision text at byte 35 and the serial
    // number at byte 66.
    TAnswer()
    {
        // The marker: with 2 in this place the answer is refused, as the wrong marker case shows.
        Bytes[0] = 1;
        Bytes[1] = 1;
        Put(2, Expected);
        Bytes[34] = 1;
        Put(35, "2.00");
        Put(66, "SN42");
    }
    // Writes the characters without a terminator and keeps what lies behind them, so a shorter
    // text leaves the tail of the old one. The caller keeps the text below byte 254, where Hex
    // stores the CRC. Returning the answer itself lets calls be chained.
    TAnswer& Put(size_t at, const std::string& text)
    {
        std::copy(text.begin(), text.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    // Seals the answer and gives it as the 512 hex digits for InjectReply. It comes after the last
    // Put, because a later change would no longer match the CRC.
    std::string Hex()
    {
        // The CRC covers bytes 0 to 253 and is stored high byte first: 0x12AB becomes 12 in byte
        // 254 and AB in byte 255.
        const uint16_t crc = Utility->CRC16(Bytes.data(), 254);
        Bytes[254] = static_cast<uint8_t>(crc >> 8);
        Bytes[255] = static_cast<uint8_t>(crc);
        static const char Digits[] = "0123456789ABCDEF";
        std::string text;
        for (uint8_t b : Bytes) text += {Digits[b >> 4], Digits[b & 15]};
        return text;
    }
};

// Builds the debug lines expected after an identification: an empty line and a bold heading, then
// the given lines. With an empty list the two heading lines remain, which is what an unknown mode
// leaves.
std::vector<TLogLine> System(std::initializer_list<std::string> lines)
{
    std::vector<TLogLine> result{Plain(clBlue, ""), Bold(clBlue, "SYSTEM:")};
    for (const std::string& line : lines) result.push_back(Plain(clBlue, line));
    return result;
}

TEST_F(Identification, AcceptedBoardFillsTheIdentityAndTheLabels)
{
    Connect();
    ASSERT_TRUE(ReadDeviceInfo(RecordLog));
    ASSERT_TRUE(CheckDeviceInfo(RecordLog));
    EXPECT_TRUE(UserLog.empty());
    EXPECT_TRUE(DeviceInfo->Valid);
    EXPECT_EQ(DeviceInfo->Identifier, Expected);
    EXPECT_EQ(DeviceInfo->Mode, 1);
    EXPECT_EQ(DeviceInfo->RevisionNumber, 1);
    EXPECT_EQ(DeviceInfo->RevisionString, "1.07");
    EXPECT_EQ(DeviceInfo->SerialNumber, "SIM00001");
    EXPECT_EQ(DeviceInfo->CurrentWarn, 300);
    EXPECT_EQ(DeviceInfo->CurrentBreak, 500);
    EXPECT_EQ(DeviceInfo->OscillatorIndex, 0);
    EXPECT_EQ(View.Identifier, Expected);
    EXPECT_EQ(View.SoftwareRevision, Text(6002) + " 1.07");
    EXPECT_EQ(View.SerialNumber, Text(6003) + " SIM00001");
    EXPECT_EQ(DebugLines(), System({"Application active", "Identifier: Quorvelintastrum ZEPH 1", "Revision String: 1.07",
                                    "Revision Number: 1", "Serial Number: SIM00001", "Current Warn: 300",
                                    "Current Break: 500", "Oscillator Index: 0", ""}));
    // One command for both calls: CheckDeviceInfo works on the stored DeviceInfo and asks the
    // board nothing.
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"3001=data"});
}

// Each fault makes ReadDeviceInfo fail. CheckDeviceInfo must then refuse too without adding a
// message, since the user log is compared after both calls.
TEST_F(Identification, AnswersThatCannotBeUsed)
{
    const struct {
        const char* Name;
        std::function<void(TSimulator&)> Arrange;
        std::vector<TLogLine> Lines;
    } cases[] = {
        {"no reply", [](TSimulator& s) { s.InjectFault(TSimFault::Silence); }, {Plain(clRed, Text(3202)), Plain(clRed, Text(3203))}},
        {"short reply", [](TSimulator& s) { s.InjectFault(TSimFault::Short); }, {Plain(clRed, Text(3202)), Plain(clRed, Text(3203))}},
        {"bad CRC", [](TSimulator& s) { s.InjectFault(TSimFault::BadCrc); }, {Plain(clRed, Text(3201))}},
        {"wrong marker",
         [](TSimulator& s) {
             TAnswer answer;
             answer.Bytes[0] = 2;
             s.InjectReply(answer.Hex());
         },
         {Plain(clRed, Text(3200))}},
        // Last: its answer comes after the next connect.
        {"late reply", [](TSimulator& s) { s.InjectFault(TSimFault::Late); }, {Plain(clRed, Text(3202)), Plain(clRed, Text(3203))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Connect();
        // Set beforehand, so that the false expected below can come only from the failed read and
        // not from a value that was never true.
        DeviceInfo->Valid = true;
        c.Arrange(*Sim);
        EXPECT_FALSE(ReadDeviceInfo(RecordLog));
        EXPECT_FALSE(DeviceInfo->Valid);
        EXPECT_FALSE(CheckDeviceInfo(RecordLog));
        EXPECT_EQ(UserLog, c.Lines);
        const auto debug = DebugLines();
        // The cases with two user lines are exactly those where the answer stays out, is cut short
        // or comes late. The line count therefore stands for the time-out; a new case with two
        // lines and another cause would need its own flag.
        const bool timedOut = c.Lines.size() == 2;
        EXPECT_EQ(debug, timedOut ? std::vector<TLogLine>{Bold(clRed, "Receive Timeout")} : std::vector<TLogLine>{});
        ProgUSB->Disconnect();
    }
    ClearLogs();
    // The last round of the loop has disconnected, so this read finds no open port and reports
    // that with a message of its own.
    EXPECT_FALSE(ReadDeviceInfo(RecordLog)) << "port closed";
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3204))});
}

// All these answers are well formed, so reading succeeds and DeviceInfo stays valid even for a
// refused board; the decision is made by CheckDeviceInfo alone. The name is compared by its
// beginning and by case: a suffix such as Pro passes, lower case does not. Where name and revision
// are both wrong, only the name is reported.
TEST_F(Identification, OnlyTheExpectedBoardAndRevisionPass)
{
    const struct {
        const char* Name;
        std::function<void(TSimulator&)> Arrange;
        bool Accepted;
        std::vector<TLogLine> Lines;
    } cases[] = {
        {"other model", [](TSimulator& s) { s.InjectIdentifierFault("Quorvelintastrum ZEPH 2"); }, false, {Plain(clRed, Text(3206))}},
        {"lower case", [](TSimulator& s) { s.InjectIdentifierFault("quorvelintastrum zeph 1"); }, false, {Plain(clRed, Text(3206))}},
        {"longer name", [](TSimulator& s) { s.InjectIdentifierFault("Quorvelintastrum ZEPH 1 Pro"); }, true, {}},
        {"revision 2", [](TSimulator& s) { s.InjectFault(TSimFault::Revision, 2); }, false, {Plain(clRed, Text(3205))}},
        {"revision 0", [](TSimulator& s) { s.InjectFault(TSimFault::Revision, 0); }, false, {Plain(clRed, Text(3205))}},
        {"other model and revision", [](TSimulator& s) {
             s.InjectIdentifierFault("Other");
             s.InjectFault(TSimFault::Revision, 2);
         }, false, {Plain(clRed, Text(3206))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Connect();
        // A mark in the label shows whether the check wrote to it: a refused board must leave it
        // as it was.
        View.Identifier = "earlier";
        c.Arrange(*Sim);
        EXPECT_TRUE(ReadDeviceInfo(RecordLog));
        EXPECT_EQ(CheckDeviceInfo(RecordLog), c.Accepted);
        EXPECT_TRUE(DeviceInfo->Valid);
        EXPECT_EQ(UserLog, c.Lines);
        EXPECT_EQ(View.Identifier, c.Accepted ? DeviceInfo->Identifier : "earlier");
        ProgUSB->Disconnect();
    }
}

TEST_F(Identification, BootloaderIsFoundButRefused)
{
    Connect();
    ASSERT_TRUE(ReadDeviceInfo(RecordLog));
    ASSERT_TRUE(CheckDeviceInfo(RecordLog));
    // Kept from the accepted read, to show at the end that the refused bootloader did not touch
    // the label.
    const std::string revision = View.SoftwareRevision;
    ClearLogs();

    // The mode changes on the open connection after a full identification, so DeviceInfo still
    // holds the values of the application. A field that the bootloader read did not reset would
    // show up below.
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Mode, 2));
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
    EXPECT_TRUE(DeviceInfo->Valid);
    EXPECT_EQ(DeviceInfo->Mode, 2);
    EXPECT_EQ(DeviceInfo->Identifier, Expected);
    EXPECT_EQ(DeviceInfo->RevisionString, "");
    EXPECT_EQ(DeviceInfo->SerialNumber, "");
    // Nothing of the board seen before passes for this one's settings.
    EXPECT_EQ(DeviceInfo->CurrentWarn, 0);
    EXPECT_EQ(DeviceInfo->CurrentBreak, 0);
    EXPECT_EQ(DeviceInfo->OscillatorIndex, 0);
    EXPECT_EQ(DebugLines(), System({"Identifier: Quorvelintastrum ZEPH 1", "Bootloader active", ""}));

    EXPECT_FALSE(CheckDeviceInfo(RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{
                           Bold(clBlue, "Device found:"), Plain(clBlue, "Identifier: Quorvelintastrum ZEPH 1"),
                           Plain(clRed, "Bootloader of device ist activated, there is no application installed!"),
                           Plain(clRed, "Download latest verison of 'Quorvelintastrum ZEPH Updater' at www.korvath.de and "
                                        "update application software.")}));
    EXPECT_EQ(View.SoftwareRevision, revision) << "the labels keep the last accepted board";
}

// Modes 1 and 2 are the known ones. 0 and 3 lie directly beside them and 255 is the largest value
// of a byte. The two calls together give a single user line.
TEST_F(Identification, UnknownModeIsNoIdentity)
{
    // Said in red: otherwise an operation that ends here would show no failure at all.
    for (uint32_t mode : {0u, 3u, 255u}) {
        SCOPED_TRACE(mode);
        Connect();
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Mode, mode));
        EXPECT_FALSE(ReadDeviceInfo(RecordLog));
        EXPECT_FALSE(DeviceInfo->Valid);
        EXPECT_FALSE(CheckDeviceInfo(RecordLog));
        EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3206))});
        EXPECT_EQ(DebugLines(), System({}));
        ProgUSB->Disconnect();
    }
}

// ReadDeviceInfo stores the settings as they come, and CheckDeviceInfo replaces those out of
// range. The second case holds the highest accepted values, 800 for the currents and 8 for the
// oscillator. In the first case 801 and 9 are one too high, so the currents fall back to 50 and
// the index to 0.
TEST_F(Identification, SettingsOutOfRangeAreCorrected)
{
    const struct {
        const char *Warn, *Break, *Osc;
        uint16_t WarnAfter, BreakAfter;
        uint8_t OscAfter;
    } cases[] = {{"900", "801", "9", 50, 50, 0}, {"800", "800", "8", 800, 800, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Warn);
        Sim->Set("warn", c.Warn);
        Sim->Set("break", c.Break);
        Sim->Set("osc", c.Osc);
        Connect();
        ASSERT_TRUE(ReadDeviceInfo(RecordLog));
        EXPECT_EQ(DeviceInfo->CurrentWarn, std::stoi(c.Warn)) << "read as the board has it";
        ASSERT_TRUE(CheckDeviceInfo(RecordLog));
        EXPECT_EQ(DeviceInfo->CurrentWarn, c.WarnAfter);
        EXPECT_EQ(DeviceInfo->CurrentBreak, c.BreakAfter);
        EXPECT_EQ(DeviceInfo->OscillatorIndex, c.OscAfter);
        ProgUSB->Disconnect();
    }
}

// The three texts follow different rules. The identifier takes bytes 2 to 31 and skips NULs, so
// ABCD at bytes 28 to 31 is joined to the name and the E at byte 32 is left out. The revision
// takes at most ten characters from byte 35 and ends at a NUL. The serial number takes bytes 66 to
// 81, skipping NULs and spaces, so Z at 81 counts and Q at 82 does not.
TEST_F(Identification, TextsKeepOnlyTheirCharacters)
{
    const struct {
        const char* Name;
        // Texts with a NUL inside need the s suffix, or the string would end there. An octal
        // escape takes at most three digits, so the 4 after \000 is a character of its own.
        std::function<void(TAnswer&)> Change;
        std::string Identifier, Revision, Serial;
    } cases[] = {
        {"plain", [](TAnswer&) {}, Expected, "2.00", "SN42"},
        {"underscore and slash", [](TAnswer& a) { a.Put(2, "Quorvelintastrum_ZEPH/1 x"); }, "QuorvelintastrumZEPH1 x", "2.00", "SN42"},
        {"identifier up to byte 31",
         [](TAnswer& a) { a.Put(2, "Quorvelintastrum ZEPH 1").Put(28, "ABCD").Put(32, "E"); }, "Quorvelintastrum ZEPH 1ABCD", "2.00", "SN42"},
        {"ten revision characters", [](TAnswer& a) { a.Put(35, "1234567890X"); }, Expected, "1234567890", "SN42"},
        {"revision ends at NUL", [](TAnswer& a) { a.Put(35, "1.2\0004.5"s); }, Expected, "1.2", "SN42"},
        {"revision skips others", [](TAnswer& a) { a.Put(35, "1_2\x01"); }, Expected, "12", "SN42"},
        {"serial without spaces", [](TAnswer& a) { a.Put(66, "SN 4 2"); }, Expected, "2.00", "SN42"},
        {"serial has no terminator", [](TAnswer& a) { a.Put(66, "SN\0\0004"s).Put(81, "Z").Put(82, "Q"); }, Expected, "2.00", "SN4Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Connect();
        // A new answer for each case, so no change carries over to the next one.
        TAnswer answer;
        c.Change(answer);
        Sim->InjectReply(answer.Hex());
        ASSERT_TRUE(ReadDeviceInfo(RecordLog));
        EXPECT_EQ(DeviceInfo->Identifier, c.Identifier);
        EXPECT_EQ(DeviceInfo->RevisionString, c.Revision);
        EXPECT_EQ(DeviceInfo->SerialNumber, c.Serial);
        EXPECT_EQ(DeviceInfo->RevisionNumber, 1);
        ProgUSB->Disconnect();
    }
}

// The first argument is the prefix and the second the text. An empty prefix fits any text, and a
// prefix longer than the text never fits.
TEST(StartsWith, ComparesBytesFromTheStart)
{
    EXPECT_TRUE(StartsWith("", ""));
    EXPECT_TRUE(StartsWith("", "abc"));
    EXPECT_TRUE(StartsWith("ab", "abc"));
    EXPECT_TRUE(StartsWith("abc", "abc"));
    EXPECT_FALSE(StartsWith("abcd", "abc"));
    EXPECT_FALSE(StartsWith("Ab", "abc"));
    EXPECT_FALSE(StartsWith("bc", "abc"));
}

} // namespace
