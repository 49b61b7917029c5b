// A plain model of what the main window's operations do to the target, by the rules of the
// silicon as the board's programmer reaches it: flash writes only clear bits, EEPROM writes
// replace, the chip erase keeps the EEPROM under EESAVE and releases the lock, lock bits only
// get stricter, SPIEN stays, a write lock ignores writes and a read lock reads 0xFF.
#pragma once

#include "Modul.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The target's memories and its fuse and lock bytes (low, high, extended, lock).
struct TChip {
    std::vector<uint8_t> Flash, Eeprom;
    std::array<uint8_t, 4> Fuses{};

    bool operator==(const TChip&) const = default;
};

enum class TIspByte { Low, High, Ext, Lock };

// The operations of the main window, each a button of its own.
enum class TBoardOperation {
    Auto, Erase, ReadFlash, ReadEeprom, WriteFlash, WriteEeprom, VerifyFlash, VerifyEeprom,
    ReadFuses, WriteFuses, ReadLock, WriteLock, Signature, Reset,
};
const char* OperationName(TBoardOperation operation);

// One run of an operation as the window is set up for it.
struct TRun {
    TBoardOperation Operation = TBoardOperation::Auto;
    // The steps of the automatic sequence.
    bool CheckSignature = true, Erase = true, WriteFlash = true, VerifyFlash = true, WriteEeprom = true,
         VerifyEeprom = true, Fuses = true, Lock = true;
    // The options of the manual writes.
    bool EraseBefore = true, VerifyFlashAfter = true, VerifyEepromAfter = true;
    int32_t Power = 0; // RadioGroup_Power
    int32_t Spi = 0;   // cbb_SPI
    std::vector<uint8_t> FlashImage, EepromImage; // the whole memories, 0xFF where the files hold nothing
    std::array<uint8_t, 4> Values{};               // the fuse and lock edits

    std::string Describe() const;
};

// What a run without faults ends with.
struct TOutcome {
    bool Success = false;
    TChip Chip;
    std::vector<uint8_t> Read;                        // a memory read into its file
    std::vector<std::pair<TIspByte, uint8_t>> Shown; // bytes read into their edits
    // The texts of the red line by which a run that fails names its failing step: a verify that
    // finds the data differ, a fuse or lock byte that reads back otherwise than written.
    std::vector<int32_t> FailTexts;
};

// The delay bytes the board is told to wait after a write, the low bytes of the controller's own.
struct TWriteDelays {
    uint8_t Flash = 0, Eeprom = 0, Fuse = 0, Erase = 0;
};

class TChipModel {
public:
    explicit TChipModel(const TModul& modul);

    // Bytes of a fuse or lock byte that exist; 0 for a fuse byte the controller does not have.
    uint8_t Existing(TIspByte which) const;
    bool Present(TIspByte which) const { return which == TIspByte::Lock || Existing(which) != 0; }
    // The fuse bytes the window reads and writes, in their order.
    std::vector<TIspByte> PresentFuses() const;
    // The bit of that name in the byte, or -1.
    int32_t BitOf(TIspByte which, const std::string& name) const;
    bool Programmed(const TChip& chip, const std::string& name) const;

    TOutcome Predict(const TRun& run, const TChip& before) const;
    TWriteDelays Delays() const;

private:
    bool WriteLocked(const TChip& chip) const;
    bool ReadLocked(const TChip& chip) const;
    void Erase(TChip& chip) const;
    std::vector<uint8_t> ReadMemory(const TChip& chip, bool flash) const;
    // Writes the byte through its write instruction and gives what its read instruction reads back.
    uint8_t WriteIsp(TChip& chip, TIspByte which, uint8_t value) const;
    // Writes the bytes in their order while each reads back as written; names the one that does not.
    bool WriteIspBytes(TChip& chip, const std::vector<TIspByte>& bytes, const TRun& run, TOutcome& out) const;

    const TModul& FModul;
};
