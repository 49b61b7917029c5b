// The target model behind the protocol: memories, signature, fuses and lock bits behave like
// the silicon, and the board refuses what a real one could not carry out.
#include "SimHarness.h"

#include <gtest/gtest.h>

namespace {

// Four-byte serial programming instructions of the AVR; the read ones return the fuse or lock byte
// in the fourth position. The write ones keep that position at 0x00, since IspWrite passes the
// value separately. In fuse and lock bytes a 0 bit means programmed.
const Bytes ReadLow = {0x50, 0x00, 0x00, 0x00};
const Bytes ReadHigh = {0x58, 0x08, 0x00, 0x00};
const Bytes ReadExt = {0x50, 0x08, 0x00, 0x00};
const Bytes ReadLock = {0x58, 0x00, 0x00, 0x00};
const Bytes WriteLow = {0xAC, 0xA0, 0x00, 0x00};
const Bytes WriteHigh = {0xAC, 0xA8, 0x00, 0x00};
const Bytes WriteExt = {0xAC, 0xA4, 0x00, 0x00};
const Bytes WriteLock = {0xAC, 0xE0, 0x00, 0x00};

// Steps by 7, which is odd, so no value repeats within 256 bytes and a shifted or swapped byte
// shows up. Seed 0x10 gives 0x10, 0x17, 0x1E and so on.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Cuts off the status in front and the two CRC bytes behind. An answer of three bytes or fewer,
// such as a lone refusal status, gives no data.
Bytes PageData(const Bytes& answer)
{
    return answer.size() > 3 ? Bytes(answer.begin() + 1, answer.end() - 2) : Bytes{};
}

void ExpectPageAnswer(const Bytes& answer, const Bytes& data)
{
    ASSERT_EQ(answer.size(), data.size() + 3);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(PageData(answer), data);
    EXPECT_EQ(answer[answer.size() - 2] << 8 | answer.back(), HostCrc(data));
}

} // namespace

TEST(Target, ProgrammingSessionWritesAndReadsBackFlashAndEeprom)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    // Here the status comes last, after three signature bytes and their CRC, while page answers
    // begin with it.
    const Bytes signature = sim.Command(0x30A0, 6);
    EXPECT_EQ(signature, Cat(WithCrc({0x1E, 0x95, 0x0F}), {0x00}));
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});

    const Bytes flash = Pattern(128, 0x10);
    EXPECT_EQ(sim.WritePage(true, 3, flash), (Bytes{0x00, 0x00}));
    ExpectPageAnswer(sim.ReadPage(true, 3), flash);
    ExpectPageAnswer(sim.ReadPage(true, 2), Bytes(128, 0xFF));
    // Page 3 starts at 3 * 128 = 384. The control channel gives a second view of the memory that
    // does not depend on the serial page read.
    EXPECT_EQ(FromHexText(sim.ControlOk("read flash 384 128")), flash);

    const Bytes eeprom = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(sim.WritePage(false, 2, eeprom), (Bytes{0x00, 0x00}));
    ExpectPageAnswer(sim.ReadPage(false, 2), eeprom);
    // EEPROM page 2 starts at byte 8, so a read from 6 sees two erased bytes and then the first
    // two written.
    EXPECT_EQ(sim.ControlOk("read eeprom 6 4"), "FFFF0102");
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_TRUE(sim.Drain().empty());
}

TEST(Target, FlashWithoutEraseOnlyClearsBitsWhileEepromBytesAreReplaced)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.WritePage(true, 0, Bytes(128, 0xF0)), (Bytes{0x00, 0x00}));
    EXPECT_EQ(sim.WritePage(true, 0, Bytes(128, 0x3C)), (Bytes{0x00, 0x00}));
    // 0xF0 AND 0x3C leaves 0x30: the second write could not set bits 2 and 3 again.
    ExpectPageAnswer(sim.ReadPage(true, 0), Bytes(128, 0x30));
    EXPECT_EQ(sim.WritePage(false, 0, {0xF0, 0x00, 0x12, 0x34}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(sim.WritePage(false, 0, {0x0F, 0xFF, 0x12, 0x34}), (Bytes{0x00, 0x00}));
    // Byte 1 goes from 0x00 back to 0xFF with no erase between, which flash could not do.
    ExpectPageAnswer(sim.ReadPage(false, 0), {0x0F, 0xFF, 0x12, 0x34});
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    ExpectPageAnswer(sim.ReadPage(true, 0), Bytes(128, 0xFF));
    ExpectPageAnswer(sim.ReadPage(false, 0), Bytes(4, 0xFF));
}

TEST(Target, PageBlocksThatDoNotFitTheTargetAreRefused)
{
    // Each block breaks one rule. A fitting flash block has page 0x0040 and size 0x4000 in words,
    // with a start that is a multiple of 0x40 below 0x4000; a fitting EEPROM block has 4 and 1024
    // in bytes. Start 0x21 fails the first condition, start 0x4000 the second.
    const struct {
        const char* What;
        uint16_t Word;
        Bytes Block;
    } cases[] = {
        {"flash page size in bytes instead of words", 0x30A4, {0x00, 0x80, 0, 0, 0, 0, 0x00, 0x00, 0x40, 0x00}},
        {"flash size in bytes instead of words", 0x30A4, {0x00, 0x40, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x00}},
        {"flash start inside a page", 0x30A4, Cat({0x00, 0x40}, Cat(Big32(0x21), Big32(0x4000)))},
        {"flash start past the end", 0x30A4, Cat({0x00, 0x40}, Cat(Big32(0x4000), Big32(0x4000)))},
        {"flash write with a wrong page size", 0x30A2, Cat(FlashBlock(64, 0, 32768), {5})},
        {"eeprom page size", 0x30A5, EepromBlock(8, 0, 1024)},
        {"eeprom size", 0x30A5, EepromBlock(4, 0, 512)},
        {"eeprom start past the end", 0x30A3, Cat(EepromBlock(4, 1024, 1024), {4})},
        {"eeprom start inside a page", 0x30A3, Cat(EepromBlock(4, 2, 1024), {4})},
    };
    SimProcess sim;
    sim.EnterProgrammingMode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(sim.CommandWithBlock(c.Word, c.Block, 1), Bytes{0xFF});
        EXPECT_TRUE(sim.Drain().empty()); // and no page data is awaited
        // The board still takes a command after the refusal, and the new entry puts the next case
        // into programming mode.
        EXPECT_EQ(sim.Command(0x30AC, 1), Bytes{0x00});
        sim.EnterProgrammingMode();
    }
    EXPECT_EQ(sim.ControlOk("read eeprom 0 8"), "FFFFFFFFFFFFFFFF");
}

TEST(Target, TargetCommandsOutsideProgrammingModeFail)
{
    SimProcess sim;
    // Even a failed signature read has its full length and a valid CRC; the last byte tells of the
    // failure.
    EXPECT_EQ(sim.Command(0x30A0, 6), Cat(WithCrc({0xFF, 0xFF, 0xFF}), {0xFF}));
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0xFF});
    EXPECT_EQ(sim.ReadPage(true, 0), Bytes{0xFF});
    EXPECT_EQ(sim.WritePage(false, 0, {1, 2, 3, 4}), Bytes{0xFF});
    EXPECT_EQ(sim.CommandWithBlock(0x30A8, ReadLow, 1), Bytes{0xFF});
    // A fuse write answers two bytes even when it fails, with 0x00 in place of the value read
    // back.
    EXPECT_EQ(sim.IspWrite(WriteLow, ReadLow, 0xE2), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(sim.CommandWithBlock(0x30AA, {11}, 1), Bytes{0xFF}); // no such speed
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
    EXPECT_EQ(sim.ReadPage(true, 0), Bytes{0xFF});
    EXPECT_TRUE(sim.Drain().empty());
    // The control channel reads the fuse without programming mode; the 0xE2 of the refused write
    // did not arrive.
    EXPECT_EQ(sim.ControlOk("read fuselow"), "62");
}

TEST(Target, BlocksWithAWrongCrcGetTheCrcStatusAndChangeNothing)
{
    // Status 0x01 stands for a CRC error, apart from 0xFF for a refusal. In this table the fuse
    // write alone adds a second byte.
    const struct {
        uint16_t Word;
        Bytes Block;
        Bytes Answer;
    } cases[] = {
        {0x30AA, {2}, {0x01}},
        {0x30AB, {9}, {0x01}},
        {0x30A2, Cat(FlashBlock(128, 0, 32768), {5}), {0x01}},
        {0x30A3, Cat(EepromBlock(4, 0, 1024), {4}), {0x01}},
        {0x30A4, FlashBlock(128, 0, 32768), {0x01}},
        {0x30A5, EepromBlock(4, 0, 1024), {0x01}},
        {0x30A6, Cat(Cat(WriteLow, ReadLow), {0xE2, 5}), {0x01, 0x00}},
        {0x30A8, ReadLow, {0x01}},
        {0x30B0, {0x08, 0x09}, {0x01}},
        {0x30B5, Bytes(16, 'X'), {0x01}},
        {0x30B7, {0x03, 0x84, 0x03, 0x84}, {0x01}},
        {0x30B8, {9}, {0x01}},
    };
    SimProcess sim;
    sim.EnterProgrammingMode();
    // Gives the chip erase command something to destroy: had it run, these bytes would read
    // FFFFFFFF.
    sim.ControlOk("write eeprom 0 11223344");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Word);
        // Sent step by step because CommandWithBlock appends a correct CRC.
        sim.Send({static_cast<uint8_t>(c.Word >> 8), static_cast<uint8_t>(c.Word)});
        ASSERT_EQ(sim.Receive(1).size(), 1u);
        Bytes framed = WithCrc(c.Block);
        // Flips one bit of the low CRC byte and leaves the block intact, so nothing but the CRC
        // check can reject it.
        framed.back() ^= 0x40;
        sim.Send(framed);
        EXPECT_EQ(sim.Receive(c.Answer.size()), c.Answer);
        EXPECT_TRUE(sim.Drain().empty());
    }
    EXPECT_EQ(sim.ControlOk("read eeprom 0 4"), "11223344");
    // This and the power reading would be E2 and off if the fuse write or the supply command had
    // been carried out.
    EXPECT_EQ(sim.ControlOk("read fuselow"), "62");
    EXPECT_EQ(sim.ControlOk("get power"), "on");
    EXPECT_EQ(sim.ControlOk("get osc"), "0");
    EXPECT_EQ(sim.ControlOk("get warn"), "300");
}

TEST(Target, PageDataWithAWrongCrcIsNotWritten)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    ASSERT_EQ(sim.CommandWithBlock(0x30A2, Cat(FlashBlock(128, 256, 32768), {5}), 1), Bytes{0x00});
    Bytes framed = WithCrc(Bytes(128, 0x00));
    // Changed after the CRC was computed over zeros. The zeros matter too: had the page been
    // written, it could not read 0xFF below.
    framed[5] = 0x01;
    sim.Send(framed);
    EXPECT_EQ(sim.Receive(1), Bytes{0x01});
    EXPECT_TRUE(sim.Drain().empty());
    ExpectPageAnswer(sim.ReadPage(true, 2), Bytes(128, 0xFF));
}

TEST(Target, FusesFollowTheSiliconRules)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.IspRead(ReadLow), 0x62);
    // 0xD9 has bit 5 at 0. The later write of 0xF8 asks for a 1 there, and the target keeps the 0:
    // 1111 1000 becomes 1101 1000, which is 0xD8.
    EXPECT_EQ(sim.IspRead(ReadHigh), 0xD9);
    EXPECT_EQ(sim.IspRead(ReadExt), 0xFF);
    EXPECT_EQ(sim.IspRead(ReadLock), 0xFF);
    // A clock-source change takes effect.
    EXPECT_EQ(sim.IspWrite(WriteLow, ReadLow, 0xE2), (Bytes{0x00, 0xE2}));
    // SPIEN (high fuse bit 5) stays programmed; the other high bits change.
    EXPECT_EQ(sim.IspWrite(WriteHigh, ReadHigh, 0xF8), (Bytes{0x00, 0xD8}));
    // Extended bits 7..3 do not exist on this part and read as ones.
    EXPECT_EQ(sim.IspWrite(WriteExt, ReadExt, 0x05), (Bytes{0x00, 0xFD}));
    // Read back through another instruction than the one written: what the target holds.
    EXPECT_EQ(sim.IspWrite(WriteLow, ReadHigh, 0x42), (Bytes{0x00, 0xD8}));
    // The written 0x42 did reach the low fuse, although the answer showed the high one.
    EXPECT_EQ(sim.ControlOk("read fuselow"), "42");
    // The instruction's don't-care bytes are ignored; an unknown instruction is refused.
    EXPECT_EQ(sim.IspRead({0x58, 0x00, 0x5A, 0xA5}), 0xFF);
    EXPECT_EQ(sim.IspRead({0x30, 0x00, 0x01, 0x00}), 0x95);
    EXPECT_EQ(sim.CommandWithBlock(0x30A8, {0x12, 0x34, 0x56, 0x78}, 1), Bytes{0xFF});
    EXPECT_EQ(sim.IspWrite({0x12, 0x34, 0x56, 0x00}, ReadLow, 0x00), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(sim.ControlOk("read fuselow"), "42");
}

TEST(Target, JtagenTakesEffectWhileSpienStaysProgrammed)
{
    SimProcess sim({"--controller", "ATmega32"});
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.IspRead(ReadHigh), 0x99); // OCDEN off, JTAGEN and SPIEN programmed
    // JTAGEN (bit 6) released; the SPIEN bit (5) of the value is ignored.
    EXPECT_EQ(sim.IspWrite(WriteHigh, ReadHigh, 0xF9), (Bytes{0x00, 0xD9}));
    // Bits 6 and 4 go from 1 to 0 (0xD9 to 0x89), so JTAGEN can be programmed again just as it was
    // released.
    EXPECT_EQ(sim.IspWrite(WriteHigh, ReadHigh, 0x89), (Bytes{0x00, 0x89}));
    EXPECT_EQ(sim.ControlOk("read fusehigh"), "89");
    // This part has no extended fuse byte: the target does not answer for it.
    EXPECT_EQ(sim.CommandWithBlock(0x30A8, ReadExt, 1), Bytes{0xFF});
}

TEST(Target, FusesThatEndSerialProgrammingBlockTheNextEntry)
{
    // Each value is the default with one bit cleared, and its place depends on the part: DWEN is
    // bit 6 on the ATtiny85 (0xDF to 0x9F) but bit 3 on the ATtiny13 (0xFF to 0xF7).
    const struct {
        const char* Controller;
        const char* Fuse; // the bit programmed (0) in the written value
        Bytes Write, Read;
        uint8_t Value;
        const char* Memory;
        const char* Default;
    } cases[] = {
        {"ATmega328P", "RSTDISBL", WriteHigh, ReadHigh, 0x59, "fusehigh", "D9"},
        {"ATmega328P", "DWEN", WriteHigh, ReadHigh, 0x99, "fusehigh", "D9"},
        {"ATmega8", "RSTDISBL", WriteHigh, ReadHigh, 0x59, "fusehigh", "D9"},
        {"ATtiny85", "DWEN", WriteHigh, ReadHigh, 0x9F, "fusehigh", "DF"},
        {"ATtiny13", "RSTDISBL", WriteHigh, ReadHigh, 0xFE, "fusehigh", "FF"},
        {"ATtiny13", "DWEN", WriteHigh, ReadHigh, 0xF7, "fusehigh", "FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Controller) + " " + c.Fuse);
        SimProcess sim({"--controller", c.Controller});
        sim.EnterProgrammingMode();
        // Within the session the target still answers: the write reads back as written.
        EXPECT_EQ(sim.IspWrite(c.Write, c.Read, c.Value), (Bytes{0x00, c.Value}));
        // From here the fuse counts: the next entry fails although the session before it worked.
        EXPECT_EQ(sim.Command(0x30A9, 1), Bytes{0x00});
        EXPECT_EQ(sim.CommandWithBlock(0x30AA, {2}, 1), Bytes{0xFF});
        EXPECT_EQ(sim.ControlOk("get progmode"), "off");
        EXPECT_EQ(sim.Command(0x30A0, 6), Cat(WithCrc({0xFF, 0xFF, 0xFF}), {0xFF}));
        EXPECT_EQ(sim.CommandWithBlock(0x30A8, c.Read, 1), Bytes{0xFF});
        // Only a programmer that does not need the reset pin (high-voltage) brings it back.
        sim.ControlOk(std::string("write ") + c.Memory + " 0 " + c.Default);
        sim.EnterProgrammingMode();
        EXPECT_EQ(sim.ControlOk("get progmode"), "on");
    }
}

TEST(Target, LockBitsOnlyTightenUntilChipErase)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    const Bytes flash = Pattern(128, 0x21);
    ASSERT_EQ(sim.WritePage(true, 1, flash), (Bytes{0x00, 0x00}));
    ASSERT_EQ(sim.WritePage(false, 1, {9, 8, 7, 6}), (Bytes{0x00, 0x00}));

    // Mode 2 (LB1): writes to flash, EEPROM and fuses have no effect; reads still work.
    EXPECT_EQ(sim.IspWrite(WriteLock, ReadLock, 0xFE), (Bytes{0x00, 0xFE}));
    // Writing ones does not loosen the lock: bit 0 stays 0.
    EXPECT_EQ(sim.IspWrite(WriteLock, ReadLock, 0xFF), (Bytes{0x00, 0xFE}));
    // Locked writes still report success, so the read-back below is what shows that nothing
    // changed.
    EXPECT_EQ(sim.WritePage(true, 1, Bytes(128, 0x00)), (Bytes{0x00, 0x00}));
    EXPECT_EQ(sim.WritePage(false, 1, {0, 0, 0, 0}), (Bytes{0x00, 0x00}));
    // The same holds for fuses: status 0x00, but the byte read back is the old 0x62, not 0xE2.
    EXPECT_EQ(sim.IspWrite(WriteLow, ReadLow, 0xE2), (Bytes{0x00, 0x62}));
    ExpectPageAnswer(sim.ReadPage(true, 1), flash);
    ExpectPageAnswer(sim.ReadPage(false, 1), {9, 8, 7, 6});

    // Mode 3 (LB1 and LB2): reads give 0xFF as well.
    EXPECT_EQ(sim.IspWrite(WriteLock, ReadLock, 0xFC), (Bytes{0x00, 0xFC}));
    // Status and CRC are those of a good read; the CRC is taken over the 0xFF bytes.
    ExpectPageAnswer(sim.ReadPage(true, 1), Bytes(128, 0xFF));
    ExpectPageAnswer(sim.ReadPage(false, 1), Bytes(4, 0xFF));
    // The control channel reads past the lock and shows that the flash content is still there.
    EXPECT_EQ(FromHexText(sim.ControlOk("read flash 128 128")), flash);

    // Chip erase releases the lock and erases both memories.
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    EXPECT_EQ(sim.IspRead(ReadLock), 0xFF);
    ExpectPageAnswer(sim.ReadPage(true, 1), Bytes(128, 0xFF));
    ExpectPageAnswer(sim.ReadPage(false, 1), Bytes(4, 0xFF));
}

TEST(Target, ChipEraseKeepsEepromWhenEesaveIsProgrammed)
{
    SimProcess sim;
    sim.EnterProgrammingMode();
    ASSERT_EQ(sim.WritePage(false, 0, {1, 2, 3, 4}), (Bytes{0x00, 0x00}));
    ASSERT_EQ(sim.WritePage(true, 0, Bytes(128, 0x00)), (Bytes{0x00, 0x00}));
    // 0xD9 with bit 3 cleared is 0xD1; it counts for the erase in the same session, without a new
    // entry.
    EXPECT_EQ(sim.IspWrite(WriteHigh, ReadHigh, 0xD1), (Bytes{0x00, 0xD1})); // EESAVE is bit 3
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0x00});
    ExpectPageAnswer(sim.ReadPage(false, 0), {1, 2, 3, 4});
    ExpectPageAnswer(sim.ReadPage(true, 0), Bytes(128, 0xFF));
}

TEST(Target, SupplyCommandsSwitchTheTargetAndTheCurrentReading)
{
    SimProcess sim;
    sim.ControlOk("set current 300");
    // 300 is 0x012C. The reading comes as two bytes and their CRC, with no status, and needs no
    // programming mode.
    EXPECT_EQ(sim.Command(0x30AF, 4), WithCrc({0x01, 0x2C}));
    EXPECT_EQ(sim.CommandWithBlock(0x30B0, {0x08, 0x09}, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get power"), "off");
    EXPECT_EQ(sim.Command(0x30AF, 4), WithCrc({0x00, 0x00}));
    EXPECT_EQ(sim.CommandWithBlock(0x30B0, {0xAB, 0xCD}, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get power"), "on");
    // 0x0809 switches off and 0xABCD on; 0xABCE, a near miss, is refused.
    EXPECT_EQ(sim.CommandWithBlock(0x30B0, {0xAB, 0xCE}, 1), Bytes{0xFF});
}

TEST(Target, ProgrammingRunsTheTargetOnTheBoardsSupply)
{
    SimProcess sim;
    // Switching the supply off ends programming mode, by command or when it fails otherwise.
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.CommandWithBlock(0x30B0, {0x08, 0x09}, 1), Bytes{0x00});
    EXPECT_EQ(sim.ControlOk("get progmode"), "off");
    EXPECT_EQ(sim.ReadPage(false, 0), Bytes{0xFF});
    EXPECT_EQ(sim.CommandWithBlock(0x30A8, ReadLow, 1), Bytes{0xFF});
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.ControlOk("get power"), "on");
    sim.ControlOk("set power off");
    EXPECT_EQ(sim.ControlOk("get progmode"), "off");
    EXPECT_EQ(sim.WritePage(false, 0, {1, 2, 3, 4}), Bytes{0xFF});
    EXPECT_EQ(sim.IspWrite(WriteLow, ReadLow, 0xE2), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(sim.CommandWithBlock(0x30AB, {9}, 1), Bytes{0xFF});
    // Entering programming mode switches it on again.
    sim.EnterProgrammingMode();
    EXPECT_EQ(sim.ControlOk("get power"), "on");
    // The fuse write refused while the supply was off left no trace: the low fuse is still 0x62,
    // not 0xE2.
    EXPECT_EQ(sim.IspRead(ReadLow), 0x62);
}
