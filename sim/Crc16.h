// CRC-16 of the board protocol: polynomial 0x1021, start 0x1D0F, MSB first, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

uint16_t Crc16(std::span<const uint8_t> data);
