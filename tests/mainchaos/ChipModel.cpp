/*
 * Works out, without any device, what a run leaves in a chip's memories and what it reports.
 * Predict copies the given chip into the outcome and applies the run's steps to that copy, so each
 * step sees what the earlier ones left, the lock bits above all. The bit names in TModul decide
 * which fuse bits exist and where the named ones sit. Throughout, a bit at 0 counts as programmed.
 */
#include "ChipModel.h"

#include <algorithm>

namespace {

const TModul::TBitNames& NamesOf(const TModul& modul, TIspByte which)
{
    switch (which) {
    case TIspByte::Low: return modul.FuseLow;
    case TIspByte::High: return modul.FuseHigh;
    case TIspByte::Ext: return modul.FuseExt;
    case TIspByte::Lock: break;
    }
    return modul.Lock;
}

size_t Index(TIspByte which) { return static_cast<size_t>(which); }

} // namespace

// The operation's enum value indexes the table, so its entries must stay in the order of
// TBoardOperation.
const char* OperationName(TBoardOperation operation)
{
    static const char* const Names[] = {"automatic sequence", "erase", "read flash", "read EEPROM", "write flash",
                                        "write EEPROM", "verify flash", "verify EEPROM", "read fuses", "write fuses",
                                        "read lock", "write lock", "check signature", "reset target"};
    return Names[static_cast<size_t>(operation)];
}

std::string TRun::Describe() const
{
    std::string text = OperationName(Operation);
    if (Operation == TBoardOperation::Auto) {
        const std::pair<bool, const char*> steps[] = {{CheckSignature, "signature"}, {Erase, "erase"},
                                                      {WriteFlash, "flash"},         {VerifyFlash, "verify flash"},
                                                      {WriteEeprom, "EEPROM"},       {VerifyEeprom, "verify EEPROM"},
                                                      {Fuses, "fuses"},              {Lock, "lock"}};
        for (const auto& [on, name] : steps)
            if (on) text += std::string(", ") + name;
    }
    if (Operation == TBoardOperation::WriteFlash) text += EraseBefore ? ", erase" : ", no erase";
    if (Operation == TBoardOperation::WriteFlash) text += VerifyFlashAfter ? ", verify" : ", no verify";
    if (Operation == TBoardOperation::WriteEeprom) text += VerifyEepromAfter ? ", verify" : ", no verify";
    text += "; power choice " + std::to_string(Power) + ", SPI " + std::to_string(Spi);
    char values[32];
    // The longest text is 25 characters and its terminator, which fits the 32 bytes; a longer
    // format needs a larger buffer.
    std::snprintf(values, sizeof values, "; values %02X %02X %02X lock %02X", Values[0], Values[1], Values[2], Values[3]);
    return text + values;
}

// Only a reference is kept, so the TModul must outlive the model.
TChipModel::TChipModel(const TModul& modul) : FModul(modul) {}

// A bit named "1" counts as missing. If only bits 0 and 1 have other names, the mask is 0x03; if
// all eight are "1" it is 0, which Present takes for an absent fuse byte.
uint8_t TChipModel::Existing(TIspByte which) const
{
    uint8_t mask = 0;
    const TModul::TBitNames& names = NamesOf(FModul, which);
    for (size_t bit = 0; bit < 8; ++bit)
        if (names[bit] != "1") mask = static_cast<uint8_t>(mask | 1u << bit);
    return mask;
}

std::vector<TIspByte> TChipModel::PresentFuses() const
{
    std::vector<TIspByte> bytes;
    for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext})
        if (Present(which)) bytes.push_back(which);
    return bytes;
}

int32_t TChipModel::BitOf(TIspByte which, const std::string& name) const
{
    const TModul::TBitNames& names = NamesOf(FModul, which);
    for (size_t bit = 0; bit < 8; ++bit)
        if (names[bit] == name) return static_cast<int32_t>(bit);
    return -1;
}

// A name found in no fuse byte gives false, so a controller without EESAVE loses its EEPROM in
// Erase.
bool TChipModel::Programmed(const TChip& chip, const std::string& name) const
{
    for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext}) {
        const int32_t bit = BitOf(which, name);
        if (bit >= 0 && (chip.Fuses[Index(which)] >> bit & 1) == 0) return true;
    }
    return false;
}

// Without a bit named LB1, bit 0 stands in for it: a lock byte of 0xFE is write locked, 0xFF is
// not.
bool TChipModel::WriteLocked(const TChip& chip) const
{
    const int32_t lb1 = BitOf(TIspByte::Lock, "LB1");
    return (chip.Fuses[Index(TIspByte::Lock)] >> (lb1 < 0 ? 0 : lb1) & 1) == 0;
}

// Both bits must be 0, with bit 1 standing in for a missing LB2. So 0xFC blocks reading, while
// 0xFD, with LB2 alone programmed, does not.
bool TChipModel::ReadLocked(const TChip& chip) const
{
    const int32_t lb2 = BitOf(TIspByte::Lock, "LB2");
    return WriteLocked(chip) && (chip.Fuses[Index(TIspByte::Lock)] >> (lb2 < 0 ? 1 : lb2) & 1) == 0;
}

void TChipModel::Erase(TChip& chip) const
{
    std::fill(chip.Flash.begin(), chip.Flash.end(), 0xFF);
    if (!Programmed(chip, "EESAVE")) std::fill(chip.Eeprom.begin(), chip.Eeprom.end(), 0xFF);
    // Later steps of the same run can write again, since WriteLocked looks at this byte.
    chip.Fuses[Index(TIspByte::Lock)] = 0xFF;
}

std::vector<uint8_t> TChipModel::ReadMemory(const TChip& chip, bool flash) const
{
    const std::vector<uint8_t>& memory = flash ? chip.Flash : chip.Eeprom;
    return ReadLocked(chip) ? std::vector<uint8_t>(memory.size(), 0xFF) : memory;
}

// Returns the byte as stored afterwards, which may differ from value; WriteIspBytes relies on that
// to detect a failed write.
uint8_t TChipModel::WriteIsp(TChip& chip, TIspByte which, uint8_t value) const
{
    uint8_t& stored = chip.Fuses[Index(which)];
    const uint8_t unused = static_cast<uint8_t>(~Existing(which));
    if (which == TIspByte::Lock) {
        // The AND can only clear bits: 0xFC stays 0xFC when 0xFF is written. Missing bits keep
        // their stored state.
        stored = static_cast<uint8_t>(stored & (value | unused));
    } else if (!WriteLocked(chip)) {
        // Missing bits become 1, so a value with a 0 in one of them reads back different.
        uint8_t next = static_cast<uint8_t>(value | unused);
        // With SPIEN at bit 5, stored 0xD9 and value 0xFF, all bits existing, the result is 0xDF.
        if (const int32_t spien = BitOf(which, "SPIEN"); spien >= 0)
            next = static_cast<uint8_t>((next & ~(1u << spien)) | (stored & (1u << spien)));
        stored = next;
    }
    return stored;
}

bool TChipModel::WriteIspBytes(TChip& chip, const std::vector<TIspByte>& bytes, const TRun& run, TOutcome& out) const
{
    // The mismatch texts of the low, high and extended fuse byte and of the lock byte.
    const int32_t mismatch[] = {3101, 3103, 3105, 3107};
    // Stops at the first mismatch; bytes already written stay changed in the chip.
    for (TIspByte which : bytes)
        if (WriteIsp(chip, which, run.Values[Index(which)]) != run.Values[Index(which)]) {
            out.FailTexts = {mismatch[Index(which)]};
            return false;
        }
    return true;
}

TWriteDelays TChipModel::Delays() const
{
    // Keeps the value modulo 256: a delay of 300 becomes 44.
    auto low = [](int32_t delay) { return static_cast<uint8_t>(delay & 0xFF); };
    return {low(FModul.FlashDelay), low(FModul.EEPromDelay), low(FModul.FuseDelay), low(FModul.EraseDelay)};
}

TOutcome TChipModel::Predict(const TRun& run, const TChip& before) const
{
    TOutcome out;
    // A reference into the outcome, so every step below edits the chip that is returned.
    TChip& chip = out.Chip = before;
    auto writeFlash = [&] {
        // A locked write is dropped without failing the run; only a later verify can notice it.
        if (WriteLocked(chip)) return;
        // Flash at 0xF0 written with 0x0F ends at 0x00, hence the erase beforehand. FlashImage
        // must be at least as long as the flash.
        for (size_t i = 0; i < chip.Flash.size(); ++i) chip.Flash[i] &= run.FlashImage[i];
    };
    auto writeEeprom = [&] {
        if (!WriteLocked(chip)) chip.Eeprom = run.EepromImage;
    };
    auto verify = [&](bool flash) {
        // Vector equality compares sizes too, so the image must cover the whole memory. A
        // read-locked chip passes only against an image of all 0xFF.
        if (ReadMemory(chip, flash) == (flash ? run.FlashImage : run.EepromImage)) return true;
        out.FailTexts = {3073};
        return false;
    };
    bool ok = true;
    switch (run.Operation) {
    // The lock byte comes last because, once LB1 is programmed, flash, EEPROM and fuse writes are
    // ignored. After a failed verify or fuse write, the remaining steps are skipped.
    case TBoardOperation::Auto:
        if (run.Erase) Erase(chip);
        if (run.WriteFlash) writeFlash();
        if (run.VerifyFlash) ok = verify(true);
        if (ok && run.WriteEeprom) writeEeprom();
        if (ok && run.VerifyEeprom) ok = verify(false);
        if (ok && run.Fuses) ok = WriteIspBytes(chip, PresentFuses(), run, out);
        if (ok && run.Lock) ok = WriteIspBytes(chip, {TIspByte::Lock}, run, out);
        break;
    case TBoardOperation::Erase:
        Erase(chip);
        break;
    case TBoardOperation::ReadFlash:
    case TBoardOperation::ReadEeprom:
        out.Read = ReadMemory(chip, run.Operation == TBoardOperation::ReadFlash);
        break;
    case TBoardOperation::WriteFlash:
        if (run.EraseBefore) Erase(chip);
        writeFlash();
        // With the verify switched off, the run succeeds even if the lock dropped the write.
        ok = !run.VerifyFlashAfter || verify(true);
        break;
    case TBoardOperation::WriteEeprom:
        writeEeprom();
        ok = !run.VerifyEepromAfter || verify(false);
        break;
    case TBoardOperation::VerifyFlash:
    case TBoardOperation::VerifyEeprom:
        ok = verify(run.Operation == TBoardOperation::VerifyFlash);
        break;
    case TBoardOperation::ReadFuses:
        for (TIspByte which : PresentFuses()) out.Shown.emplace_back(which, chip.Fuses[Index(which)]);
        break;
    case TBoardOperation::ReadLock:
        out.Shown.emplace_back(TIspByte::Lock, chip.Fuses[Index(TIspByte::Lock)]);
        break;
    case TBoardOperation::WriteFuses:
        ok = WriteIspBytes(chip, PresentFuses(), run, out);
        break;
    case TBoardOperation::WriteLock:
        ok = WriteIspBytes(chip, {TIspByte::Lock}, run, out);
        break;
    // Neither changes the chip, and both succeed.
    case TBoardOperation::Signature:
    case TBoardOperation::Reset:
        break;
    }
    out.Success = ok;
    return out;
}
