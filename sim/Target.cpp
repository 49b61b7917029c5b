/*
 * Keeps the controller's memories, fuses and lock bits and applies the protection rules to two
 * ways in: page transfers by byte address, and four-byte serial instructions decoded by Execute.
 * Both work on the same arrays, and Mode derives the protection from the lock byte at each call,
 * so a lock write or a chip erase counts from the very next access. Refused writes are dropped
 * silently, and refused or out-of-range memory reads give 0xFF, so the caller sees no error. A
 * fuse or lock bit is programmed when it is 0.
 */
#include "Target.h"

#include <algorithm>

namespace {

constexpr uint8_t CalibrationByte = 0x9A;

} // namespace

Target::Target(ControllerInfo info) : FInfo(std::move(info))
{
    PowerOnDefaults();
}

void Target::PowerOnDefaults()
{
    FFlash.assign(FInfo.FlashSize, 0xFF);
    FEeprom.assign(FInfo.EepromSize, 0xFF);
    // Bits the controller lacks are forced to 1, so they read as unprogrammed: a default of 0x62
    // with existing bits 0x7F is stored as 0xE2.
    for (int b = 0; b < 4; ++b)
        FFuses[b] = static_cast<uint8_t>(FInfo.Defaults[b] | ~FInfo.ExistingBits(static_cast<FuseByte>(b)));
    FSignature = FInfo.Signature;
}

bool Target::IsProgrammed(FuseByte which, const char* bitName) const
{
    // A name this byte does not have counts as not programmed, which lets IsProgrammedAnywhere try
    // all three bytes.
    const auto bit = FInfo.BitOf(which, bitName);
    return bit && (FFuses[static_cast<int>(which)] & (1u << *bit)) == 0;
}

bool Target::IsProgrammedAnywhere(const char* bitName) const
{
    return IsProgrammed(FuseByte::Low, bitName) || IsProgrammed(FuseByte::High, bitName)
        || IsProgrammed(FuseByte::Ext, bitName);
}

const char* Target::IspBlockedBy() const
{
    for (const char* fuse : {"RSTDISBL", "DWEN"})
        if (IsProgrammedAnywhere(fuse))
            return fuse;
    return nullptr;
}

void Target::ChipErase()
{
    std::fill(FFlash.begin(), FFlash.end(), 0xFF);
    // A programmed EESAVE fuse carries the EEPROM through the erase; the fuse bytes themselves are
    // never erased.
    if (!IsProgrammedAnywhere("EESAVE"))
        std::fill(FEeprom.begin(), FEeprom.end(), 0xFF);
    FFuses[static_cast<int>(FuseByte::Lock)] = 0xFF;
}

Protection Target::Mode() const
{
    // Lock bits LB1 and LB2; a table without their names gets the usual bits 0 and 1.
    const uint8_t lb1 = FInfo.BitOf(FuseByte::Lock, "LB1").value_or(0);
    const uint8_t lb2 = FInfo.BitOf(FuseByte::Lock, "LB2").value_or(1);
    const uint8_t lock = FFuses[static_cast<int>(FuseByte::Lock)];
    const bool lb1Programmed = (lock & (1u << lb1)) == 0;
    const bool lb2Programmed = (lock & (1u << lb2)) == 0;
    // LB2 alone protects nothing here. With the usual bits, 0xFE gives WriteLocked, 0xFC
    // ReadLocked and 0xFD None.
    if (lb1Programmed && lb2Programmed)
        return Protection::ReadLocked;
    return lb1Programmed ? Protection::WriteLocked : Protection::None;
}

void Target::ProgramFlash(uint32_t address, std::span<const uint8_t> data)
{
    if (Mode() != Protection::None)
        return;
    // Programming without an erase can only turn ones into zeros.
    for (size_t i = 0; i < data.size() && address + i < FFlash.size(); ++i)
        FFlash[address + i] &= data[i];
}

void Target::ProgramEeprom(uint32_t address, std::span<const uint8_t> data)
{
    if (Mode() != Protection::None)
        return;
    // EEPROM bytes are replaced outright, so no erase is needed first; what runs past the end is
    // dropped.
    for (size_t i = 0; i < data.size() && address + i < FEeprom.size(); ++i)
        FEeprom[address + i] = data[i];
}

std::vector<uint8_t> Target::ReadFlash(uint32_t address, uint32_t length) const
{
    // The result has the requested length even when the range runs past the end: four bytes from
    // two before the end give two stored ones and two 0xFF.
    std::vector<uint8_t> data(length, 0xFF);
    if (Mode() == Protection::ReadLocked)
        return data;
    for (uint32_t i = 0; i < length && address + i < FFlash.size(); ++i)
        data[i] = FFlash[address + i];
    return data;
}

std::vector<uint8_t> Target::ReadEeprom(uint32_t address, uint32_t length) const
{
    std::vector<uint8_t> data(length, 0xFF);
    if (Mode() == Protection::ReadLocked)
        return data;
    for (uint32_t i = 0; i < length && address + i < FEeprom.size(); ++i)
        data[i] = FEeprom[address + i];
    return data;
}

std::optional<uint8_t> Target::ReadFuse(FuseByte which) const
{
    if (!HasByte(which))
        return std::nullopt;
    return FFuses[static_cast<int>(which)];
}

void Target::WriteFuse(FuseByte which, uint8_t value)
{
    if (!HasByte(which) || Mode() != Protection::None)
        return;
    uint8_t& fuse = FFuses[static_cast<int>(which)];
    // SPIEN is put back from the old fuse after this step, so it must stay the last change. With
    // SPIEN at bit 5, writing 0xFF over 0xD9 stores 0xDF.
    uint8_t next = static_cast<uint8_t>(value | ~FInfo.ExistingBits(which));
    // SPIEN cannot be changed in serial programming mode.
    if (const auto spien = FInfo.BitOf(which, "SPIEN"))
        next = static_cast<uint8_t>((next & ~(1u << *spien)) | (fuse & (1u << *spien)));
    fuse = next;
}

void Target::WriteLock(uint8_t value)
{
    // Lock bits can only be programmed further; only a chip erase releases them.
    uint8_t& lock = FFuses[static_cast<int>(FuseByte::Lock)];
    // The AND keeps every zero already there: 0xFD written over 0xFE gives 0xFC when both bits
    // exist. Mode is not asked, so a write-locked target can still become read-locked.
    lock = static_cast<uint8_t>(lock & (value | ~FInfo.ExistingBits(FuseByte::Lock)));
}

uint8_t Target::ProgramMemoryByte(uint32_t wordAddress, bool high) const
{
    const uint32_t address = wordAddress * 2 + (high ? 1 : 0);
    if (Mode() == Protection::ReadLocked || address >= FFlash.size())
        return 0xFF;
    return FFlash[address];
}

std::optional<uint8_t> Target::Execute(const std::array<uint8_t, 4>& instruction)
{
    const uint8_t b0 = instruction[0];
    const uint8_t b1 = instruction[1];
    const uint8_t b2 = instruction[2];
    const uint8_t b3 = instruction[3];
    switch (b0) {
    case 0xAC:
        if (b1 == 0x53)
            return 0x00; // programming enable
        if (b1 == 0x80) {
            ChipErase();
            return 0x00;
        }
        if (b1 == 0xA0 || b1 == 0xA8 || b1 == 0xA4) {
            // The answer is 0x00 even when WriteFuse ignores the value, so only reading the fuse
            // back shows the outcome.
            WriteFuse(b1 == 0xA0 ? FuseByte::Low : b1 == 0xA8 ? FuseByte::High : FuseByte::Ext, b3);
            return 0x00;
        }
        // Only the top three bits count, so 0xE0 to 0xFF all write the lock byte.
        if ((b1 & 0xE0) == 0xE0) {
            WriteLock(b3);
            return 0x00;
        }
        return std::nullopt;
    case 0x50:
        if (b1 == 0x00)
            return ReadFuse(FuseByte::Low);
        if (b1 == 0x08)
            return ReadFuse(FuseByte::Ext);
        return std::nullopt;
    case 0x58:
        if (b1 == 0x08)
            return ReadFuse(FuseByte::High);
        if (b1 == 0x00)
            return FFuses[static_cast<int>(FuseByte::Lock)];
        return std::nullopt;
    case 0x30:
        // The two address bits can select index 3, which lies past the three signature bytes.
        return (b2 & 0x03) < 3 ? FSignature[b2 & 0x03] : 0xFF;
    case 0x38:
        return CalibrationByte;
    case 0x20:
    case 0x28:
        // Flash is addressed in words, with the opcode choosing the half: word 0x10 is byte 0x20
        // through 0x20 and byte 0x21 through 0x28.
        return ProgramMemoryByte(static_cast<uint32_t>(b1) << 8 | b2, b0 == 0x28);
    case 0xA0: {
        const uint32_t address = static_cast<uint32_t>(b1) << 8 | b2;
        if (Mode() == Protection::ReadLocked || address >= FEeprom.size())
            return 0xFF;
        return FEeprom[address];
    }
    case 0xF0:
        return 0x00; // never busy: the board waits out every write itself
    default:
        return std::nullopt;
    }
}
