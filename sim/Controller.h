// What the simulator needs to know about a target controller: memory geometry, signature,
// fuse and lock defaults and which bits exist. Read from the project's controller table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum class FuseByte : uint8_t { Low = 0, High = 1, Ext = 2, Lock = 3 };

struct ControllerInfo {
    std::string Name;
    uint32_t FlashSize = 0;
    uint32_t FlashPageSize = 0;
    uint32_t EepromSize = 0;
    uint32_t EepromPageSize = 0;
    std::array<uint8_t, 3> Signature{};
    std::array<uint8_t, 4> Defaults{}; // indexed by FuseByte
    // Bit names per byte (indexed by FuseByte), bit 0 first; "1" means no such bit.
    std::array<std::array<std::string, 8>, 4> BitNames;

    // Bits that exist in a byte; bits that do not exist always read as 1.
    uint8_t ExistingBits(FuseByte which) const;
    // Position of a named bit, searched in the given byte; nullopt when the controller lacks it.
    std::optional<uint8_t> BitOf(FuseByte which, const std::string& name) const;
};

// The ATmega328P from its datasheet, used when no table is available.
ControllerInfo BuiltinAtmega328P();

// Loads the row whose Name matches (case-insensitive) from a tab-separated controller table;
// the ATmega328P falls back to the built-in one when the table lacks it.
// Sets `error` and returns nullopt otherwise.
std::optional<ControllerInfo> LoadController(const std::string& tablePath, const std::string& name, std::string& error);
