// Small text helpers of the control channel and the state file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string ToHex(std::span<const uint8_t> bytes);
// Accepts upper or lower case, no separators; nullopt on odd length or a bad digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);
// Decimal, or hexadecimal with a "0x" prefix.
std::optional<uint32_t> ParseNumber(std::string_view text);
// Hexadecimal without prefix, as the controller table writes fuse bytes.
std::optional<uint32_t> ParseHexNumber(std::string_view text);
std::vector<std::string> SplitWords(std::string_view line);
std::vector<std::string> SplitTabs(std::string_view line);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string Hex2(uint32_t value);
std::string Hex4(uint32_t value);
