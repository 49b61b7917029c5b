// The board's replies as the serial link delivers them, made up or garbled at random and sent by
// the simulator in place of its own: the identification reply and the replies to page reads and
// writes. Each is taken exactly as a strict decoder of the board protocol reads it, or refused
// with a red line in the log and nothing of it kept.
#include "BoardFixture.h"
#include "Fuzz.h"

#include <array>

namespace {

// The board protocol's CRC-16, bit by bit: polynomial 0x1021 from 0x1D0F, not reflected.
uint16_t ProtocolCrc(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0x1D0F;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

void PutCrc(std::vector<uint8_t>& bytes, size_t from)
{
    const uint16_t crc = ProtocolCrc(bytes.data() + from, bytes.size() - from);
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc));
}

// The simulator answers with these bytes; with none, it stays silent.
bool InjectReply(TSimulator& sim, const std::vector<uint8_t>& bytes, const TFaultWhere& where)
{
    if (bytes.empty()) return sim.InjectFault(TSimFault::Silence, 0, where);
    std::string hex;
    for (uint8_t b : bytes) hex += IntToHex(b, 2);
    return sim.InjectReply(hex, where);
}

bool CrcHolds(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    return ProtocolCrc(bytes.data() + from, count) == (bytes[from + count] << 8 | bytes[from + count + 1]);
}

// ---- Identification -----------------------------------------------------------------------------

// The identification reply as the board protocol defines it: 256 bytes, the CRC of the first 254
// in the last two, byte 0 the marker 1, byte 1 the mode (1 application, 2 boot loader). Texts
// keep only space, "-", ".", digits and letters: the identifier of bytes 1 to 31, the revision
// text of bytes 35 to 44 up to a NUL, the serial number of bytes 66 to 81 without its spaces.
struct TStrictIdentity {
    enum class TVerdict { NoReply, BadCrc, NoMarker, UnknownMode, Identity } Verdict = TVerdict::NoReply;
    std::string Identifier, RevisionText, Serial;
    uint8_t Mode = 0;
    uint16_t Revision = 0, Warn = 0, Break = 0;
    uint8_t Oscillator = 0;
    bool Accepted = false;   // the expected board, revision 1, its application running
};

std::string Kept(const std::vector<uint8_t>& b, size_t first, size_t last, bool endAtNul, bool spaces)
{
    std::string text;
    for (size_t i = first; i <= last; ++i) {
        const char c = static_cast<char>(b[i]);
        if (c == '\0' && endAtNul) break;
        if ((c == ' ' && spaces) || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z'))
            text += c;
    }
    return text;
}

TStrictIdentity StrictIdentity(const std::vector<uint8_t>& b)
{
    using V = TStrictIdentity::TVerdict;
    TStrictIdentity id;
    if (b.size() < 256) return id;
    id.Verdict = !CrcHolds(b, 0, 254) ? V::BadCrc : b[0] != 1 ? V::NoMarker : b[1] != 1 && b[1] != 2 ? V::UnknownMode : V::Identity;
    if (id.Verdict != V::Identity) return id;
    id.Mode = b[1];
    id.Identifier = Kept(b, 1, 31, false, true);
    id.Revision = static_cast<uint16_t>(b[33] << 8 | b[34]);
    if (id.Mode == 1) {
        id.RevisionText = Kept(b, 35, 44, true, true);
        id.Warn = static_cast<uint16_t>(b[61] << 8 | b[62]);
        id.Break = static_cast<uint16_t>(b[63] << 8 | b[64]);
        id.Oscillator = b[65];
        id.Serial = Kept(b, 66, 81, false, false);
    }
    id.Accepted = id.Identifier.rfind("Quorvelintastrum ZEPH 1", 0) == 0 && id.Revision == 1 && id.Mode == 1;
    return id;
}

// A text of characters the board keeps and others, some of them NUL.
void PutMixedText(std::vector<uint8_t>& b, size_t at, size_t room, TMutator& random)
{
    static const char alphabet[] = " -.09AZaz_/\x01\x7F\xE4";
    for (size_t i = 0; i < room; ++i)
        b[at + i] = random.OneIn(6) ? 0 : random.OneIn(3) ? random.Byte() : static_cast<uint8_t>(alphabet[random.Below(sizeof alphabet - 1)]);
}

std::vector<uint8_t> IdentificationReply(TMutator& random)
{
    std::vector<uint8_t> b(254);
    b[0] = random.OneIn(12) ? random.Byte() : 1;
    b[1] = random.OneIn(5) ? random.Byte() : random.OneIn(4) ? 2 : 1;
    PutMixedText(b, 2, 30, random);
    if (!random.OneIn(4)) {
        const std::string expected = random.OneIn(4) ? "Quorvelintastrum ZEPH 2" : "Quorvelintastrum ZEPH 1";
        std::copy(expected.begin(), expected.end(), b.begin() + 2);
    }
    b[34] = random.OneIn(4) ? random.Byte() : 1;
    b[33] = random.OneIn(8) ? random.Byte() : 0;
    PutMixedText(b, 35, 10, random);
    for (size_t i : {61, 63}) {   // limits, mostly within the board's range
        const uint16_t v = static_cast<uint16_t>(random.OneIn(3) ? random.Below(65536) : random.Below(1000));
        b[i] = static_cast<uint8_t>(v >> 8);
        b[i + 1] = static_cast<uint8_t>(v);
    }
    b[65] = static_cast<uint8_t>(random.OneIn(3) ? random.Byte() : random.Below(12));
    PutMixedText(b, 66, 16, random);
    PutCrc(b, 0);
    if (random.OneIn(4)) b[random.Below(256)] ^= static_cast<uint8_t>(1u << random.Below(8));   // garbled on the way
    if (random.OneIn(40)) b.resize(random.Below(256));                                        // cut short
    return b;
}

// Without the debug-log window: its lines are not what these tests judge, and they cost time.
class BoardReplyCorpus : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (FormDebug) FormDebug->Free();
    }
};

} // namespace

TEST_F(BoardReplyCorpus, IdentificationRepliesAreTakenAsTheProtocolReadsThem)
{
    using V = TStrictIdentity::TVerdict;
    Connect();
    TFuzzCases(777, 80).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::vector<uint8_t> reply = IdentificationReply(random);
        const TStrictIdentity strict = StrictIdentity(reply);
        ClearLogs();
        ASSERT_TRUE(InjectReply(*Sim, reply, {0x3001}));
        const bool read = ReadDeviceInfo(RecordLog);
        const bool identity = strict.Verdict == V::Identity;
        ASSERT_EQ(read, identity);
        ASSERT_EQ(DeviceInfo->Valid, identity);
        const std::vector<TLogLine> refusal = strict.Verdict == V::NoReply     ? std::vector{Plain(clRed, Text(3202)), Plain(clRed, Text(3203))}
                                              : strict.Verdict == V::BadCrc   ? std::vector{Plain(clRed, Text(3201))}
                                              : strict.Verdict == V::NoMarker ? std::vector{Plain(clRed, Text(3200))}
                                              : strict.Verdict == V::UnknownMode ? std::vector{Plain(clRed, Text(3206))}
                                                                               : std::vector<TLogLine>{};
        EXPECT_EQ(UserLog, refusal);
        if (!identity) return;
        EXPECT_EQ(DeviceInfo->Mode, strict.Mode);
        EXPECT_EQ(DeviceInfo->Identifier, strict.Identifier);
        EXPECT_EQ(DeviceInfo->RevisionNumber, strict.Revision);
        EXPECT_EQ(DeviceInfo->RevisionString, strict.RevisionText);
        EXPECT_EQ(DeviceInfo->SerialNumber, strict.Serial);
        EXPECT_EQ(DeviceInfo->CurrentWarn, strict.Warn);
        EXPECT_EQ(DeviceInfo->CurrentBreak, strict.Break);
        EXPECT_EQ(DeviceInfo->OscillatorIndex, strict.Oscillator);
        EXPECT_EQ(CheckDeviceInfo(RecordLog), strict.Accepted);
        if (strict.Accepted) {   // settings the board cannot have are put right
            EXPECT_EQ(DeviceInfo->CurrentWarn, strict.Warn > 800 ? 50 : strict.Warn);
            EXPECT_EQ(DeviceInfo->CurrentBreak, strict.Break > 800 ? 50 : strict.Break);
            EXPECT_EQ(DeviceInfo->OscillatorIndex, strict.Oscillator > 8 ? 0 : strict.Oscillator);
        }
    });
}

namespace {

class BoardPageReplyCorpus : public BoardReplyCorpus {
protected:
    std::string ControllerName() const override { return "ATtiny13"; }   // 16 EEPROM pages of 4 bytes
};

} // namespace

// A page read's reply is the status, then the page and its CRC. A page whose status is 0 and
// whose CRC holds is taken as it came; anything else ends the read with a red line.
TEST_F(BoardPageReplyCorpus, PageReadRepliesAreTakenAsTheProtocolReadsThem)
{
    constexpr int32_t PageSize = 4, Pages = 16;
    ProgrammingSession(*Modul);
    TFuzzCases(9001, 40).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::vector<uint8_t> eeprom = RandomBytes(PageSize * Pages, seed);
        ASSERT_TRUE(Sim->Write("eeprom", 0, eeprom));
        const int32_t page = static_cast<int32_t>(random.Below(Pages));
        std::vector<uint8_t> reply(1 + PageSize, 0);
        std::copy_n(eeprom.begin() + page * PageSize, PageSize, reply.begin() + 1);
        if (random.OneIn(2)) reply[1 + random.Below(PageSize)] = random.Byte();   // other data ...
        PutCrc(reply, 1);
        if (random.OneIn(3)) reply[random.Below(static_cast<uint32_t>(reply.size()))] ^= static_cast<uint8_t>(1u << random.Below(8));   // ... or garbled
        if (reply[0] != 0) reply.resize(1);   // a failing status ends the reply
        if (random.OneIn(30)) reply.resize(random.Below(static_cast<uint32_t>(reply.size())));
        const bool taken = reply.size() == 1 + PageSize + 2 && reply[0] == 0 && CrcHolds(reply, 1, PageSize);

        ClearLogs();
        ASSERT_TRUE(InjectReply(*Sim, reply, {0x30A5, static_cast<uint32_t>(page + 1)}));
        TMemoryStream stream;
        ASSERT_EQ(ReadEeprom(*Modul, stream, Bar, false, RecordLog), taken);
        if (!taken) {
            EXPECT_EQ(UserLog, std::vector{Plain(clRed, Text(3075))});
            ASSERT_TRUE(Sim->Command("clearfaults").rfind("OK", 0) == 0);
            return;
        }
        std::vector<uint8_t> expected = eeprom;
        std::copy(reply.begin() + 1, reply.begin() + 1 + PageSize, expected.begin() + page * PageSize);
        ASSERT_EQ(stream.Size(), PageSize * Pages);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(stream.Memory()),
                                       static_cast<const uint8_t*>(stream.Memory()) + PageSize * Pages),
                  expected);
    });
}

// After a page's data the board answers one status byte: only 0 is success.
TEST_F(BoardPageReplyCorpus, PageWriteStatusRepliesAreTakenAsTheProtocolReadsThem)
{
    constexpr int32_t PageSize = 4, Pages = 16;
    ProgrammingSession(*Modul);
    const std::unique_ptr<THexContainer> image = ImageOf(RandomBytes(PageSize * Pages, 3), PageSize * Pages);
    TFuzzCases(4711, 30).Run([&](uint32_t seed) {
        TMutator random(seed);
        const uint8_t status = random.OneIn(3) ? 0 : random.Byte();
        const uint32_t page = random.Below(Pages);
        ClearLogs();
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, status, {0x30A3, page + 1, true}));
        EXPECT_EQ(WriteEeprom(*Modul, *image, Bar, RecordLog), status == 0);
        if (status != 0) {
            EXPECT_FALSE(UserLog.empty());
        }
    });
}
