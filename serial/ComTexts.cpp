/*
 * Turns the port settings into texts and back through one table per enumeration, in which a text's
 * index equals the enumerator's value. Writing indexes the table; reading searches it and casts
 * the position found back to the enumeration, or gives the caller's fallback. Booleans and single
 * characters follow rules of their own at the end.
 */
#include "ComTexts.h"

#include "SysUtils.h"

#include <array>
#include <span>

namespace CPort {

namespace {

// The index of a text must equal the value of its TBaudRate enumerator, so a rate added in one
// place has to be added at the same place in the other: "9600" stands at index 7, as br9600 does.
constexpr std::array<const char*, 16> BaudRateTexts = {"Custom", "110",   "300",   "600",   "1200",   "2400",
                                                       "4800",   "9600",  "14400", "19200", "38400",  "56000",
                                                       "57600",  "115200", "128000", "256000"};
constexpr std::array<const char*, 3> StopBitsTexts = {"1", "1.5", "2"};
constexpr std::array<const char*, 4> DataBitsTexts = {"5", "6", "7", "8"};
constexpr std::array<const char*, 5> ParityTexts = {"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 4> FlowControlTexts = {"Hardware", "Software", "None", "Custom"};
constexpr std::array<const char*, 3> DTRTexts = {"Disable", "Enable", "Handshake"};
constexpr std::array<const char*, 4> RTSTexts = {"Disable", "Enable", "Handshake", "Toggle"};

template <typename E>
std::string ToText(std::span<const char* const> texts, E value)
{
    // The index is not checked, so the value must be one of the enumerators that the table covers.
    return texts[static_cast<size_t>(value)];
}

template <typename E>
E FromText(std::span<const char* const> texts, const std::string& text, E fallback)
{
    const std::string upper = UpperCase(text);
    for (size_t i = 0; i < texts.size(); ++i)
        if (UpperCase(texts[i]) == upper) return static_cast<E>(i);
    return fallback;
}

} // namespace

std::string BaudRateToStr(TBaudRate value) { return ToText(BaudRateTexts, value); }
TBaudRate StrToBaudRate(const std::string& text) { return FromText(BaudRateTexts, text, TBaudRate::br9600); }
std::string StopBitsToStr(TStopBits value) { return ToText(StopBitsTexts, value); }
TStopBits StrToStopBits(const std::string& text)
{
    return FromText(StopBitsTexts, text, TStopBits::sbOneStopBit);
}
std::string DataBitsToStr(TDataBits value) { return ToText(DataBitsTexts, value); }
TDataBits StrToDataBits(const std::string& text) { return FromText(DataBitsTexts, text, TDataBits::dbEight); }
std::string ParityToStr(TParityBits value) { return ToText(ParityTexts, value); }
TParityBits StrToParity(const std::string& text) { return FromText(ParityTexts, text, TParityBits::prNone); }
std::string FlowControlToStr(TFlowControl value) { return ToText(FlowControlTexts, value); }
TFlowControl StrToFlowControl(const std::string& text)
{
    return FromText(FlowControlTexts, text, TFlowControl::fcCustom);
}
std::string DTRToStr(TDTRFlowControl value) { return ToText(DTRTexts, value); }
TDTRFlowControl StrToDTR(const std::string& text) { return FromText(DTRTexts, text, TDTRFlowControl::dtrDisable); }
std::string RTSToStr(TRTSFlowControl value) { return ToText(RTSTexts, value); }
TRTSFlowControl StrToRTS(const std::string& text) { return FromText(RTSTexts, text, TRTSFlowControl::rtsDisable); }

std::string BoolToStr(bool value) { return value ? "Yes" : "No"; }
bool StrToBool(const std::string& text) { return UpperCase(text) == "YES"; }

std::string CharToStr(char value)
{
    // Where char is signed, a code above 127 would come out negative; going through unsigned char
    // turns byte 0xE9 into "#233" and not "#-23".
    const auto code = static_cast<unsigned char>(value);
    if (code >= 33 && code <= 127) return std::string(1, value);
    return "#" + std::to_string(code);
}

char StrToChar(const std::string& text)
{
    if (text.empty()) return 0;
    // "#9" gives the tab character. A lone "#" is too short for this branch and falls through to
    // stand for itself.
    if (text.size() >= 2 && text[0] == '#') return static_cast<char>(StrToInt(text.substr(1)));
    return text[0];
}

} // namespace CPort
