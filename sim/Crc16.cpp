/*
 * Computes the CRC a byte at a time from a table built at compile time.
 */
#include "Crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        // For i = 1, seven shifts take 0x0100 to 0x8000; the eighth drops that bit and leaves
        // 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr auto Table = MakeTable();

} // namespace

uint16_t Crc16(std::span<const uint8_t> data)
{
    // Empty data returns this start value.
    uint16_t crc = 0x1D0F;
    for (uint8_t byte : data)
        crc = static_cast<uint16_t>(Table[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
    return crc;
}
