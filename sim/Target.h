// The target controller as a programmer sees it: flash, EEPROM, signature, fuses and lock bits,
// with the rules of the silicon (flash writes only clear bits, lock bits only get stricter,
// SPIEN is out of reach of serial programming, chip erase releases the lock).
#pragma once

#include "Controller.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class Protection : uint8_t {
    None,         // mode 1
    WriteLocked,  // mode 2: LB1 programmed, further flash, EEPROM and fuse writes are ignored
    ReadLocked,   // mode 3: LB1 and LB2 programmed, and reads of flash and EEPROM give 0xFF
};

class Target {
public:
    explicit Target(ControllerInfo info);

    const ControllerInfo& Info() const { return FInfo; }
    // Erased memories and the datasheet's fuse and lock defaults.
    void PowerOnDefaults();
    void ChipErase();
    Protection Mode() const;
    // The programmed fuse that keeps the target out of serial programming, or nullptr: RSTDISBL
    // makes the reset pin an I/O pin, DWEN hands it to debugWIRE. Fuses are latched when
    // programming mode is entered, so a change shows at the next entry.
    const char* IspBlockedBy() const;

    // Page transfers through the programming interface; addresses in bytes.
    void ProgramFlash(uint32_t address, std::span<const uint8_t> data);
    void ProgramEeprom(uint32_t address, std::span<const uint8_t> data);
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> ReadEeprom(uint32_t address, uint32_t length) const;

    // One serial programming instruction; yields what the target shifts out during its
    // fourth byte, or nullopt for an instruction the target does not know.
    std::optional<uint8_t> Execute(const std::array<uint8_t, 4>& instruction);

    // Direct access for the control channel, past every silicon rule.
    std::vector<uint8_t>& Flash() { return FFlash; }
    std::vector<uint8_t>& Eeprom() { return FEeprom; }
    uint8_t& Fuse(FuseByte which) { return FFuses[static_cast<int>(which)]; }
    std::array<uint8_t, 3>& Signature() { return FSignature; }

private:
    bool HasByte(FuseByte which) const { return FInfo.ExistingBits(which) != 0; }
    bool IsProgrammed(FuseByte which, const char* bitName) const;
    // In whichever fuse byte the controller has the bit.
    bool IsProgrammedAnywhere(const char* bitName) const;
    std::optional<uint8_t> ReadFuse(FuseByte which) const;
    void WriteFuse(FuseByte which, uint8_t value);
    void WriteLock(uint8_t value);
    uint8_t ProgramMemoryByte(uint32_t wordAddress, bool high) const;

    ControllerInfo FInfo;
    std::vector<uint8_t> FFlash;
    std::vector<uint8_t> FEeprom;
    std::array<uint8_t, 4> FFuses{};
    std::array<uint8_t, 3> FSignature{};
};
