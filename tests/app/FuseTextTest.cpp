// The texts of the fuse and lock edits.
#include "FuseText.h"

#include <gtest/gtest.h>

namespace {

TEST(FuseText, BitsOfAHexTextAndBack)
{
    // Back differs from Hex where the text is not in full form: "5" comes back as "05", "ff" as
    // "FF" and an empty text as "00".
    const struct {
        const char* Hex;
        const char* Bits;
        const char* Back;
    } cases[] = {
        {"62", "01100010", "62"}, {"5", "00000101", "05"}, {"", "00000000", "00"},
        {"ff", "11111111", "FF"}, {"DF", "11011111", "DF"}, {"0", "00000000", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex);
        EXPECT_EQ(FuseBitText(c.Hex), c.Bits);
        EXPECT_EQ(FuseHexText(c.Bits), c.Back);
    }
    // D9 is 11011001. Bit 0 is the last character and bit 5 the third; setting bit 5 adds 20 hex,
    // which gives F9.
    std::string bits = FuseBitText("D9");
    EXPECT_EQ(FuseBit(bits, 0), '1');
    EXPECT_EQ(FuseBit(bits, 5), '0');
    SetFuseBit(bits, 5, '1');
    EXPECT_EQ(FuseHexText(bits), "F9");
}

TEST(FuseText, OnlyOneOrTwoHexDigitsAreAByte)
{
    const struct {
        const char* Text;
        // An empty text may stand in the edit while the user types, but it is not yet a byte.
        bool EditText, Byte;
        uint8_t Value;
    } cases[] = {
        {"", true, false, 0},     {"A", true, true, 0x0A},   {"e2", true, true, 0xE2}, {"FF", true, true, 0xFF},
        {"1FF", false, false, 0}, {"0x", false, false, 0},   {"G1", false, false, 0},  {" 1", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsFuseEditText(c.Text), c.EditText);
        uint8_t value = 0;
        EXPECT_EQ(FuseTextToByte(c.Text, value), c.Byte);
        // The value is compared only after a successful conversion.
        if (c.Byte) {
            EXPECT_EQ(value, c.Value);
        }
    }
}

} // namespace
