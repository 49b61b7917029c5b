/*
 * Checks how a controller definition answers questions about its fuse and lock bits, its speed
 * text, its memory sizes and its published properties. Two helpers set the scene: Mega328P fills
 * in a real set of bit names, NoBits marks the bits as unnamed. A bit's array index is its number
 * in the byte, and a bit counts as programmed when it is 0, which is the rule behind the
 * hexadecimal tables. Output arguments are preset to wrong values before a call, so a result that
 * was never written is noticed.
 */
#include "Globals.h"
#include "Modul.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ATmega328P's bit names: SPIEN in the high byte, no JTAGEN.
void Mega328P(TModul& m)
{
    // Entry 0 is the lowest bit: CKDIV8 at index 7 belongs to mask 0x80.
    m.FuseLow = {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8"};
    m.FuseHigh = {"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL"};
    // "1" stands for a bit without a name; it is not a value read from a controller.
    m.FuseExt = {"BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "1", "1", "1", "1", "1"};
    m.Lock = {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12", "1", "1"};
}

void NoBits(TModul& m)
{
    // The list holds pointers so that the arrays of the definition itself are filled, not copies
    // of them.
    for (auto* names : {&m.FuseLow, &m.FuseHigh, &m.FuseExt, &m.Lock})
        names->fill("1");
}

}  // namespace

TEST(Modul, WhichBytesAControllerHas)
{
    TModul none;
    NoBits(none);
    EXPECT_FALSE(Utility->HasFuseLow(none) || Utility->HasFuseHigh(none) || Utility->HasFuseExt(none) ||
                 Utility->HasLockBits(none));
    // Bytes are judged separately: one name in the extended byte makes that byte present and
    // leaves the low and high ones absent.
    TModul tiny;   // a single named bit is enough
    NoBits(tiny);
    tiny.FuseExt[0] = "SELFPRGEN";
    tiny.Lock[1] = "LB2";
    EXPECT_FALSE(Utility->HasFuseLow(tiny));
    EXPECT_FALSE(Utility->HasFuseHigh(tiny));
    EXPECT_TRUE(Utility->HasFuseExt(tiny));
    EXPECT_TRUE(Utility->HasLockBits(tiny));
}

TEST(Modul, IsFuseBitProgrammed)
{
    TModul m;
    Mega328P(m);
    // CKDIV8 is bit 7, clear in 7F = 0111 1111 and so programmed, but set in FF. SPIEN is bit 5,
    // clear in D9 = 1101 1001. Names must match in case here, unlike in FindFuseBit.
    struct Case {
        const char* Name;
        const char* Low;
        const char* High;
        bool Found, Programmed;
    } cases[] = {
        {"CKDIV8", "7F", "FF", true, true},   {"CKDIV8", "FF", "00", true, false},
        {"ckdiv8", "7F", "FF", false, false}, {"SPIEN", "62", "D9", true, true},
        {"SPIEN", "62", "ff", true, false},   {"CKSEL0", "62", "D9", true, true},
        {"JTAGEN", "62", "D9", false, false}, {"LB1", "00", "00", false, false},   // lock bits are not fuses
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the call has to set it in both
        // directions.
        bool found = !c.Found;
        EXPECT_EQ(Utility->IsFuseBitProgrammed(m, c.Name, c.Low, c.High, "FF", found), c.Programmed) << c.Name;
        EXPECT_EQ(found, c.Found) << c.Name;
    }
    bool found = false;
    // The low value is converted first, also for a bit of another byte; the high one only when needed.
    EXPECT_THROW(Utility->IsFuseBitProgrammed(m, "SPIEN", "X1", "D9", "FF", found), EConvertError);
    // CKDIV8 lies in the low byte, and 62 = 0110 0010 has bit 7 clear, so the answer is known
    // without converting the high text.
    EXPECT_TRUE(Utility->IsFuseBitProgrammed(m, "CKDIV8", "62", "not hex", "FF", found));
    EXPECT_EQ(Utility->FuseHexToInt("d9"), 0xD9);
}

TEST(Modul, SpienAndJtagenWarnings)
{
    TModul m;
    Mega328P(m);
    m.FuseHigh[6] = "JTAGEN";   // as on the ATmega644
    // A flag is set when the named bit is 1, that is, not programmed. With SPIEN at bit 5 and
    // JTAGEN at bit 6, 99 = 1001 1001 has both clear, D9 sets bit 6, B9 = 1011 1001 sets bit 5,
    // and F9 sets both.
    struct Case {
        const char* High;
        bool Spien, Jtagen;
    } cases[] = {{"99", false, false}, {"D9", false, true}, {"B9", true, false}, {"F9", true, true}};
    for (const auto& c : cases) {
        std::array<bool, 2> flags{true, true};
        EXPECT_FALSE(Utility->CheckSpienJtagen(m, flags, "62", c.High, "FF")) << "the flags carry the answer";
        EXPECT_EQ(flags, (std::array<bool, 2>{c.Spien, c.Jtagen})) << c.High;
    }
    std::array<bool, 2> flags{true, true};
    TModul none;
    NoBits(none);
    Utility->CheckSpienJtagen(none, flags, "FF", "FF", "FF");
    // A controller that lacks the names gets no warning, although FF has the bits set; the flags
    // are cleared rather than left as they came in.
    EXPECT_EQ(flags, (std::array<bool, 2>{false, false}));
    EXPECT_THROW(Utility->CheckSpienJtagen(m, flags, "62", "G9", "FF"), EConvertError);
}

TEST(Modul, FindFuseBitIgnoresCaseAndTheLastMatchWins)
{
    TModul m;
    Mega328P(m);
    uint8_t fuse = 9;
    int32_t bit = 9;
    EXPECT_TRUE(m.FindFuseBit("ckdiv8", fuse, bit));
    // Fuse bytes are numbered 0 for low, 1 for high and 2 for extended.
    EXPECT_EQ(fuse, 0);
    EXPECT_EQ(bit, 7);
    EXPECT_TRUE(m.FindFuseBit("BODLEVEL2", fuse, bit));
    EXPECT_EQ(fuse, 2);
    EXPECT_EQ(bit, 2);
    EXPECT_FALSE(m.FindFuseBit("LB1", fuse, bit));
    // A failed search resets the bit to -1. LB1 does exist, but among the lock names, which are
    // not searched.
    EXPECT_EQ(bit, -1);
    // WDTON now stands at high bit 4 and extended bit 3; the extended byte is the later one and
    // decides.
    m.FuseExt[3] = "WDTON";   // duplicate of high bit 4
    EXPECT_TRUE(m.FindFuseBit("WDTON", fuse, bit));
    EXPECT_EQ(fuse, 2);
    EXPECT_EQ(bit, 3);
}

TEST(Modul, SpeedReadsAsDigits)
{
    TModul m;
    // The decimal sign must be a comma and the case must match. 921,6 is accepted with its star
    // alone. A text that is not recognised gives "0", yet SpeedText still returns it unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"115,2 KBit/s", "115200"}, {"115.2 KBit/s", "0"}, {"300 Bit/s", "300"}, {"921,6 KBit/s*", "921600"},
        {"921,6 KBit/s", "0"},      {"115,2 kbit/s", "0"},  {"", "0"},           {"56 KBit/s", "56000"}};
    for (const auto& [text, digits] : cases) {
        m.SetSpeed(text);
        EXPECT_EQ(m.GetSpeed(), digits) << text;
        EXPECT_EQ(m.SpeedText(), text);
    }
}

TEST(Modul, SizesTheBoardCannotTransferAreFaults)
{
    // The accepted row 518, 255, 65535 lies next to the refused 520, 256 and 65536. An EEPROM size
    // of 0 is allowed, but an EEPROM page size of 0 is not.
    struct Case {
        int32_t FlashPage, EEPage, EESize;
        bool Fault;
    } cases[] = {
        {128, 4, 1024, false}, {519 - 1, 255, 65535, false}, {0, 4, 1024, true},   {127, 4, 1024, true},
        {520, 4, 1024, true},  {-2, 4, 1024, true},          {128, 0, 1024, true}, {128, 256, 1024, true},
        {128, 4, 65536, true}, {128, 4, -1, true},
        {128, 4, 0, false}, // a controller without EEPROM
    };
    for (const auto& c : cases) {
        TModul m;
        // The flash size stays fixed, so a fault can come from nothing but the three varied
        // values.
        m.FlashSize = 32768;
        m.FlashPageSize = c.FlashPage;
        m.EEPromPageSize = c.EEPage;
        m.EEPromSize = c.EESize;
        EXPECT_EQ(!m.SizeFault().empty(), c.Fault) << c.FlashPage << " " << c.EEPage << " " << c.EESize;
    }
}

TEST(Modul, PublishedPropertiesInRecordOrder)
{
    std::vector<std::string> own;
    for (const TPropInfo& p : TModul::StaticClassInfo().Props)
        own.push_back(p.Name);
    // 19 plain properties come first, then 4 bytes of 8 bits: 19 + 32 = 51.
    ASSERT_EQ(own.size(), 51u);
    EXPECT_EQ(std::vector<std::string>(own.begin(), own.begin() + 6),
              (std::vector<std::string>{"Name", "FlashSize", "FlashPageSize", "EEPromSize", "EEPromPageSize", "BufferSize"}));
    // Bits are listed from 7 down to 0, so FuseLow takes places 19 to 26 and Lock0 closes the list
    // at 50.
    EXPECT_EQ(own[19], "FuseLow7");
    EXPECT_EQ(own[26], "FuseLow0");
    EXPECT_EQ(own[50], "Lock0");

    TModul m;
    // The two names are different fields; setting both shows which one the property system
    // reaches.
    m.SetName("Record1");
    m.Name = "ATmega328P";
    m.FuseHigh[5] = "SPIEN";
    EXPECT_EQ(GetStrProp(m, "Name"), "ATmega328P");   // the definition's own Name, not the component's
    EXPECT_EQ(GetStrProp(m, "FuseHigh5"), "SPIEN");
    SetStrProp(m, "Lock1", "LB2");
    EXPECT_EQ(m.Lock[1], "LB2");
    SetOrdProp(m, "CanReset", 1);
    EXPECT_TRUE(m.CanReset);
    // Going through the property must give the same derived digits as calling SetSpeed.
    SetStrProp(m, "Speed", "115,2 KBit/s");
    EXPECT_EQ(m.GetSpeed(), "115200");
    EXPECT_FALSE(GetPropInfo(m, "CanReset")->Default.has_value());   // written also when False
}
