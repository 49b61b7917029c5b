// The texts of the fuse and lock edits: one byte as hexadecimal digits, and its bits.
#pragma once

#include <cstdint>
#include <string>

// Bits 7 to 0 of a hex text as "0" and "1", padded to eight characters: bit i is at index 7 - i.
std::string FuseBitText(const std::string& hex);
inline char FuseBit(const std::string& bits, int32_t bit) { return bits[static_cast<size_t>(7 - bit)]; }
inline void SetFuseBit(std::string& bits, int32_t bit, char value) { bits[static_cast<size_t>(7 - bit)] = value; }
// Base-2 text back to hex, at least two digits.
std::string FuseHexText(const std::string& bits);
// Prefixed with "0" to at least two characters.
std::string PadFuseText(std::string text);
// What a fuse or lock edit may hold: at most two hexadecimal digits.
bool IsFuseEditText(const std::string& text);
// The byte of one or two hexadecimal digits; false for any other text, the empty one included.
bool FuseTextToByte(const std::string& text, uint8_t& value);
