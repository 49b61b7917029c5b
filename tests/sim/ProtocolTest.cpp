// The board protocol through the pseudo-terminal: frames, acknowledges, answers and their CRCs.
#include "Crc16.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Checks the serial protocol byte by byte against a simulated board, after first pinning down the
// CRC that the frames depend on. A command is a two-byte word. If it has a block, the board sends
// one acknowledge byte before the block may follow, and then the answer comes. The tests drain the
// line afterwards to catch surplus bytes, and they use the control channel to confirm that a
// command really changed the board.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The high byte comes first. The caller must make sure that the byte at position at + 1 exists.
uint16_t Big16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

void ExpectCrcOf(const Bytes& answer, size_t from, size_t count)
{
    // The assertion leaves only this helper, so a test that indexes the answer itself needs its
    // own size check.
    ASSERT_GE(answer.size(), from + count + 2);
    const Bytes data(answer.begin() + static_cast<std::ptrdiff_t>(from), answer.begin() + static_cast<std::ptrdiff_t>(from + count));
    EXPECT_EQ(Big16(answer, from + count), HostCrc(data));
}

} // namespace

TEST(Crc, CheckValuesOfTheSimulatorAndOfTheTestClientAgree)
{
    // Each CRC function is held against fixed numbers and not just against the other, so a mistake
    // shared by both would still show. Empty data gives 0x1D0F.
    const struct {
        const char* Text;
        uint16_t Crc;
    } cases[] = {{"", 0x1D0F}, {"123456789", 0xE5CC}, {"abc", 0x8CDA}};
    for (const auto& c : cases) {
        const Bytes data = Text(c.Text);
        EXPECT_EQ(Crc16(data), c.Crc) << c.Text;
        EXPECT_EQ(HostCrc(data), c.Crc) << c.Text;
    }
}

TEST(Protocol, IdentificationAnswerHasTheDocumentedLayout)
{
    SimProcess sim;
    ASSERT_EQ(sim.Greeting().substr(0, 10), "READY COM5");
    const Bytes answer = sim.Command(0x3001, 256);
    ASSERT_EQ(answer.size(), 256u);
    ExpectCrcOf(answer, 0, 254);
    EXPECT_EQ(answer[0], 0x01);
    EXPECT_EQ(answer[1], 0x01); // application
    EXPECT_EQ(std::string(answer.begin() + 2, answer.begin() + 25), "Quorvelintastrum ZEPH 1");
    EXPECT_EQ(Big16(answer, 33), 1);
    EXPECT_TRUE(sim.Drain().empty());
}

TEST(Protocol, BoardSettingsWrittenByTheHostComeBackInTheIdentification)
{
    SimProcess sim;
    Bytes serial = Text("SN-2024.0042");
    // The 12 characters are filled up with zeros to 16 bytes. The identification returns the
    // padding as well, while the control channel gives the text without it.
    serial.resize(16, 0x00);
    EXPECT_EQ(sim.CommandWithBlock(0x30B5, serial, 1), Bytes{0x00});
    // The values are sent high byte first: 0x012C is 300 and 0x0320 is 800.
    EXPECT_EQ(sim.CommandWithBlock(0x30B7, {0x01, 0x2C, 0x03, 0x20}, 1), Bytes{0x00});
    EXPECT_EQ(sim.CommandWithBlock(0x30B8, {0x07}, 1), Bytes{0x00});
    const Bytes answer = sim.Command(0x3001, 256);
    ASSERT_EQ(answer.size(), 256u);
    ExpectCrcOf(answer, 0, 254);
    EXPECT_EQ(Big16(answer, 61), 300);
    EXPECT_EQ(Big16(answer, 63), 800);
    EXPECT_EQ(answer[65], 7);
    EXPECT_EQ(Bytes(answer.begin() + 66, answer.begin() + 82), serial);
    EXPECT_EQ(sim.ControlOk("get serial"), "SN-2024.0042");
}

TEST(Protocol, EveryCommandGetsExactlyItsAcknowledgeAndAnswer)
{
    const struct {
        uint16_t Word;
        Bytes Block; // empty: the command has none and gets no acknowledge
        size_t AnswerSize;
    } cases[] = {
        {0x30A9, {}, 1},
        {0x30AC, {}, 1},
        {0x30AF, {}, 4},
        {0x30A0, {}, 6},
        {0x30AA, {3}, 1},
        {0x30A8, {0x50, 0x00, 0x00, 0x00}, 4},
        {0x30A6, {0xAC, 0xA4, 0x00, 0x00, 0x50, 0x08, 0x00, 0x00, 0xFD, 0x05}, 2},
        {0x30AB, {9}, 1},
        {0x30A4, {0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00}, 1 + 128 + 2},
        {0x30A5, {0x04, 0x00, 0x10, 0x04, 0x00}, 1 + 4 + 2},
        {0x30B0, {0xAB, 0xCD}, 1},
        {0x30B0, {0x08, 0x09}, 1},
        {0x30B7, {0x00, 0x32, 0x00, 0x64}, 1},
        {0x30B8, {0x02}, 1},
    };
    SimProcess sim;
    sim.EnterProgrammingMode();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Word);
        Bytes answer;
        if (c.Block.empty()) {
            answer = sim.Command(c.Word, c.AnswerSize);
        } else {
            Bytes ack;
            answer = sim.CommandWithBlock(c.Word, c.Block, c.AnswerSize, &ack);
            EXPECT_EQ(ack.size(), 1u);
        }
        ASSERT_EQ(answer.size(), c.AnswerSize);
        EXPECT_TRUE(sim.Drain().empty());
        // Only these answers are checked further as a status followed by data with its CRC. For
        // the other commands the size is enough here.
        if (c.Word != 0x30AA && c.Word != 0x30AB && c.Word != 0x30A8 && c.Word != 0x30A4 && c.Word != 0x30A5)
            continue;
        EXPECT_EQ(answer[0], 0x00);
        // Status and CRC take three bytes, so an answer of 131 bytes has 128 of data. The test for
        // a size above 1 keeps the unsigned subtraction from wrapping around for an answer of one
        // byte.
        if (answer.size() > 1)
            ExpectCrcOf(answer, 1, answer.size() - 3);
    }
}

TEST(Protocol, FramesArrivingOneByteAtATimeAreAssembled)
{
    SimProcess sim;
    // A pause of 3 ms after each byte splits even the command word, so the board must not take
    // such a short gap for the end of a frame.
    auto trickle = [&sim](const Bytes& bytes) {
        for (uint8_t b : bytes) {
            sim.Send({b});
            ::usleep(3000);
        }
    };
    trickle({0x30, 0xAA});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    trickle(WithCrc({0x02}));
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    const Bytes data = {0xCA, 0xFE, 0xBA, 0xBE};
    trickle({0x30, 0xA3});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    trickle(WithCrc(Cat(EepromBlock(4, 8, 1024), {4})));
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    trickle(WithCrc(data));
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    trickle({0x30, 0xA9});
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    EXPECT_TRUE(sim.Drain().empty());
    EXPECT_EQ(sim.ControlOk("read eeprom 8 4"), "CAFEBABE");
}

TEST(Protocol, LedMaskTravelsWithoutCrc)
{
    SimProcess sim;
    sim.Send({0x30, 0xB4});
    ASSERT_EQ(sim.Receive(1).size(), 1u);
    // The single byte is the whole block. A board that waited for two CRC bytes would not answer.
    sim.Send({0x20});
    EXPECT_EQ(sim.Receive(1), Bytes{0x00});
    EXPECT_TRUE(sim.Drain().empty());
    EXPECT_EQ(sim.ControlOk("get leds"), "32");
}

TEST(Protocol, UnknownCommandWordIsAnsweredWithError)
{
    SimProcess sim;
    EXPECT_EQ(sim.Command(0x30A1, 1), Bytes{0xFF});
    EXPECT_EQ(sim.Command(0x1234, 1), Bytes{0xFF});
    EXPECT_TRUE(sim.Drain().empty());
    // A normal answer here shows that the unknown words left no bytes behind to upset the next
    // command.
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("trace"), "30A1=FF 1234=FF 30A9=00");
}
