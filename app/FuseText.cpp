/*
 * Converts one byte's text between hex digits and a string of bits, and checks or reads such hex
 * text.
 */
#include "FuseText.h"

#include "Globals.h"
#include "Utils.h"

#include <algorithm>
#include <cctype>

std::string FuseBitText(const std::string& hex)
{
    const std::string bits = ConvertBase(16, 2, hex);
    // Eight or more digits pass unpadded, which keeps the subtraction from wrapping; "101" becomes
    // "00000101".
    return bits.size() >= 8 ? bits : std::string(8 - bits.size(), '0') + bits;
}

std::string FuseHexText(const std::string& bits) { return PadFuseText(ConvertBase(2, 16, bits)); }

std::string PadFuseText(std::string text)
{
    while (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

bool IsFuseEditText(const std::string& text)
{
    const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return text.size() <= 2 && std::all_of(text.begin(), text.end(), hexDigit);
}

bool FuseTextToByte(const std::string& text, uint8_t& value)
{
    // IsFuseEditText accepts an empty edit, which holds no byte, so it is refused here.
    if (text.empty() || !IsFuseEditText(text)) return false;
    value = static_cast<uint8_t>(Utility->HexToInt(text));
    return true;
}
