/*
 * Pins down the texts that Format and FloatToStrF build, the rounding of Round, and the conversion
 * of packed file times to day numbers. Integer and string cases run through a table, while float
 * cases build their expected text around DecimalSeparator(), so they hold whatever character it
 * returns. Arguments that do not fit their specifier must raise EConvertError.
 */
#include "IniFiles.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct TFormatCase {
    std::string Expected;
    std::string Actual;
};

TEST(FormatTest, IntegersAndTexts)
{
    int32_t minus1 = -1;
    // Precision is a minimum for digits but a limit for texts: %.2x turns 10 into 0A and leaves
    // 1234 whole, while %.2s cuts abc to ab. An index also moves the position for what follows, so
    // the plain %s after %0:s takes argument 1.
    const TFormatCase cases[] = {
        {"42", Format("%d", 42)},
        {"-0042", Format("%.4d", -42)},
        {"   42|", Format("%5d|", 42)},
        {"42   |", Format("%-5d|", 42)},
        {"FF", Format("%x", 255)},
        {"0A", Format("%.2x", 10)},
        {"1234", Format("%.2x", 0x1234)},
        {"00ABCD", Format("%.6X", 0xABCD)},
        {"FFFFFFFF", Format("%x", minus1)},
        {"FFFFFFFFFFFFFFFF", Format("%x", int64_t{-1})},
        {"4294967295", Format("%u", minus1)},
        {"18446744073709551615", Format("%d", UINT64_MAX)},
        {"100%", Format("%d%%", 100)},
        {"a-b", Format("%s-%s", "a", std::string("b"))},
        {"ab", Format("%.2s", "abc")},
        {"  x", Format("%*s", 3, "x")},
        {"b a b", Format("%1:s %0:s %s", "a", "b")},
        {"Seite 3 von 7", Format("Seite %d von %d", {3, 7})},
        {"", Format("")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

TEST(FormatTest, FloatsUseTwoDecimalsByDefault)
{
    const std::string sep(1, DecimalSeparator());
    EXPECT_EQ(Format("%f", 3.14159), "3" + sep + "14");
    EXPECT_EQ(Format("%.3f", 2.0), "2" + sep + "000");
    // Decimal halves round away from zero, as the library's float texts always did.
    EXPECT_EQ(Format("%.0f", 2.5), "3");
    EXPECT_EQ(Format("%.0f", -2.5), "-3");
    // 0.125 is exact in binary, so it is a true half and becomes 0.13.
    EXPECT_EQ(Format("%f", 0.125), "0" + sep + "13");
    EXPECT_EQ(Format("%f", 99.999), "100" + sep + "00");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(Format("%f", -0.001), "0" + sep + "00");
    EXPECT_EQ(Format("%.1f", 0.04), "0" + sep + "0");
    EXPECT_EQ(Format("%.3f", 1234567.0), "1234567" + sep + "000");
    EXPECT_EQ(Format("%f", 1e-300), "0" + sep + "00");
    EXPECT_EQ(Format("%.2f", 1e20), "100000000000000000000" + sep + "00");
    EXPECT_EQ(Format("%e", 1234.5), "1" + sep + "23450000000000E+003");
    EXPECT_EQ(Format("%g", 0.5), "0" + sep + "5");
}

TEST(FormatTest, MismatchedArgumentsRaise)
{
    EXPECT_THROW(Format("%d"), EConvertError);
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 5), EConvertError);
    EXPECT_THROW(Format("%f", 5), EConvertError);
    EXPECT_THROW(Format("%q", 5), EConvertError);
    EXPECT_THROW(Format("abc%", 5), EConvertError);
}

TEST(FormatTest, FloatToStrFNumberGroupsThousands)
{
    const std::string sep(1, DecimalSeparator());
    // Takes the grouping character out of the formatted 1000, where it stands at index 1, so the
    // test follows the setting in force.
    const std::string th = FloatToStrF(1000.0, TFloatFormat::ffNumber, 11, 0).substr(1, 1);
    EXPECT_EQ(FloatToStrF(8388608.0, TFloatFormat::ffNumber, 11, 0), "8" + th + "388" + th + "608");
    EXPECT_EQ(FloatToStrF(999.0, TFloatFormat::ffNumber, 11, 0), "999");
    EXPECT_EQ(FloatToStrF(37.25, TFloatFormat::ffNumber, 11, 1), "37" + sep + "3");
    EXPECT_EQ(FloatToStrF(0.0, TFloatFormat::ffNumber, 11, 0), "0");
    // Seven integer digits do not fit a precision of 4, so fixed format gives the same text as
    // general.
    EXPECT_EQ(FloatToStrF(1234567.0, TFloatFormat::ffFixed, 4, 0), FloatToStrF(1234567.0, TFloatFormat::ffGeneral, 4, 0));
    EXPECT_EQ(FloatToStrF(-1234.5, TFloatFormat::ffFixed, 15, 2), "-1234" + sep + "50");
}

TEST(RoundTest, HalvesGoToTheEvenNeighbour)
{
    // Unlike Format, which turns 2.5 into 3, Round sends exact halves to the even side; 2.6 is no
    // half and goes to the nearest.
    EXPECT_EQ(Round(0.5), 0);
    EXPECT_EQ(Round(1.5), 2);
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(2.6), 3);
}

TEST(FileDateTest, FileAgeConvertsToDateTime)
{
    EXPECT_EQ(FileAge("Z:\\no\\such\\file.hex"), -1);
    // 2024-02-29 13:45:58 packed: date (44 << 9 | 2 << 5 | 29), time (13 << 11 | 45 << 5 | 29).
    int32_t packed = static_cast<int32_t>((((44u << 9) | (2u << 5) | 29u) << 16) | ((13u << 11) | (45u << 5) | 29u));
    // Day 45351 is 2024-02-29 counted from 1899-12-30. Packed seconds are in steps of two, so 29
    // comes back as 58.
    EXPECT_DOUBLE_EQ(FileDateToDateTime(packed), 45351.0 + (13 * 3600 + 45 * 60 + 58) / 86400.0);
    int32_t age = FileAge(ParamStr(0));
    ASSERT_NE(age, -1);
    // The allowance of two seconds matches the step of packed times.
    EXPECT_LE(FileDateToDateTime(age), Now() + 1.0 / 86400 * 2);
}

} // namespace
