/*
 * Checks the conversions between serial port settings and the texts that stand for them, in both
 * directions. The first test sends tables of known texts through one round-trip helper. The later
 * ones pin down what such a helper cannot show: the fallback for a text that matches nothing, the
 * spelling of booleans, and the notation for characters that do not print.
 */
#include "ComTexts.h"

#include "SysUtils.h"

#include <gtest/gtest.h>

using namespace CPort;

namespace {

// Every value of an enumeration goes to its text and back, also from upper and lower case.
template <typename E, size_t N>
void ExpectRoundTrip(const char* const (&texts)[N], std::string (*toStr)(E), E (*fromStr)(const std::string&))
{
    // The index serves both as the enumerator's value and as the place of its text, so a table has
    // to follow the enumeration's order from 0 without gaps. In stopBits, i = 1 pairs the
    // enumerator of value 1 with "1.5".
    for (size_t i = 0; i < N; ++i) {
        const auto value = static_cast<E>(i);
        EXPECT_EQ(toStr(value), texts[i]);
        EXPECT_EQ(fromStr(texts[i]), value) << texts[i];
        EXPECT_EQ(fromStr(UpperCase(texts[i])), value) << texts[i];
        EXPECT_EQ(fromStr(LowerCase(texts[i])), value) << texts[i];
    }
}

TEST(ComTexts, EveryEnumeratedSettingGoesBothWays)
{
    const char* const rates[] = {"Custom", "110",   "300",   "600",   "1200",   "2400",   "4800",   "9600",
                                 "14400",  "19200", "38400", "56000", "57600",  "115200", "128000", "256000"};
    ExpectRoundTrip(rates, BaudRateToStr, StrToBaudRate);
    const char* const stopBits[] = {"1", "1.5", "2"};
    ExpectRoundTrip(stopBits, StopBitsToStr, StrToStopBits);
    const char* const dataBits[] = {"5", "6", "7", "8"};
    ExpectRoundTrip(dataBits, DataBitsToStr, StrToDataBits);
    const char* const parity[] = {"None", "Odd", "Even", "Mark", "Space"};
    ExpectRoundTrip(parity, ParityToStr, StrToParity);
    const char* const flow[] = {"Hardware", "Software", "None", "Custom"};
    ExpectRoundTrip(flow, FlowControlToStr, StrToFlowControl);
    const char* const dtr[] = {"Disable", "Enable", "Handshake"};
    ExpectRoundTrip(dtr, DTRToStr, StrToDTR);
    const char* const rts[] = {"Disable", "Enable", "Handshake", "Toggle"};
    ExpectRoundTrip(rts, RTSToStr, StrToRTS);
}

// An unmatched text gives a default instead of an exception. The default differs by setting: flow
// control falls back to fcCustom, not to a value that means none.
TEST(ComTexts, UnknownTextsGiveTheFallbacks)
{
    EXPECT_EQ(StrToBaudRate("9601"), TBaudRate::br9600);
    EXPECT_EQ(StrToBaudRate(""), TBaudRate::br9600);
    EXPECT_EQ(StrToStopBits("3"), TStopBits::sbOneStopBit);
    EXPECT_EQ(StrToDataBits("9"), TDataBits::dbEight);
    EXPECT_EQ(StrToParity(""), TParityBits::prNone);
    EXPECT_EQ(StrToFlowControl("RTS/CTS"), TFlowControl::fcCustom);
    EXPECT_EQ(StrToDTR("On"), TDTRFlowControl::dtrDisable);
    EXPECT_EQ(StrToRTS("On"), TRTSFlowControl::rtsDisable);
}

TEST(ComTexts, BooleansAreYesAndNo)
{
    EXPECT_EQ(BoolToStr(true), "Yes");
    EXPECT_EQ(BoolToStr(false), "No");
    EXPECT_TRUE(StrToBool("yEs"));
    EXPECT_FALSE(StrToBool("No"));
    EXPECT_FALSE(StrToBool("True"));
    EXPECT_FALSE(StrToBool("1"));
    EXPECT_FALSE(StrToBool(""));
}

TEST(ComTexts, CharactersArePrintableOrHashAndCode)
{
    // Codes up to the space are written as # and a number, while 127 still stands for itself.
    // Where char is signed, 200 is held as -56, so the text "#200" needs the unsigned value.
    struct {
        char Value;
        const char* Text;
    } const written[] = {{17, "#17"}, {' ', "#32"}, {'!', "!"}, {'~', "~"}, {127, "\x7F"},
                         {0, "#0"},   {13, "#13"},  {'#', "#"}, {static_cast<char>(200), "#200"}};
    for (const auto& c : written) {
        EXPECT_EQ(CharToStr(c.Value), c.Text) << int(c.Value);
        EXPECT_EQ(StrToChar(c.Text), c.Value) << c.Text;
    }

    // Reading accepts more than writing produces: an empty text is character 0, a lone # is
    // itself, and a longer text without # counts by its first character.
    struct {
        const char* Text;
        char Value;
    } const read[] = {{"#0", 0}, {"", 0}, {"#", '#'}, {"A", 'A'}, {"xyz", 'x'}, {"#65", 'A'}};
    for (const auto& c : read) EXPECT_EQ(StrToChar(c.Text), c.Value) << c.Text;

    EXPECT_THROW(StrToChar("#x"), EConvertError);
}

} // namespace
