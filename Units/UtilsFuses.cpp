// The fuse and lock helpers of TUtility.
#include "Modul.h"
#include "Utils.h"

#include <algorithm>

namespace {

bool HasBits(const TModul::TBitNames& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n != "1"; });
}

// The mask of the bit called Name (exact letter case), 0 when the byte has no such bit.
uint8_t BitMask(const TModul::TBitNames& names, const std::string& name)
{
    for (int bit = 7; bit >= 0; --bit)
        if (names[static_cast<size_t>(bit)] == name)
            return static_cast<uint8_t>(1u << bit);
    return 0;
}

}  // namespace

bool TUtility::HasFuseLow(const TModul& modul) const { return HasBits(modul.FuseLow); }
bool TUtility::HasFuseHigh(const TModul& modul) const { return HasBits(modul.FuseHigh); }
bool TUtility::HasFuseExt(const TModul& modul) const { return HasBits(modul.FuseExt); }
bool TUtility::HasLockBits(const TModul& modul) const { return HasBits(modul.Lock); }

int32_t TUtility::FuseHexToInt(const std::string& text) const { return HexToInt(text); }

bool TUtility::IsFuseBitProgrammed(const TModul& modul, const std::string& name, const std::string& low,
                                   const std::string& high, const std::string& ext, bool& found) const
{
    // Each value is converted before its names are searched: a bad text raises even when the
    // bit belongs to a later byte.
    const std::pair<const TModul::TBitNames*, const std::string*> bytes[] = {
        {&modul.FuseLow, &low}, {&modul.FuseHigh, &high}, {&modul.FuseExt, &ext}};
    found = false;
    for (const auto& [names, value] : bytes) {
        const uint8_t inverse = static_cast<uint8_t>(~HexToInt(*value));
        const uint8_t mask = BitMask(*names, name);
        if (mask != 0) {
            found = true;
            return (inverse & mask) != 0;   // a programmed bit is 0
        }
    }
    return false;
}

bool TUtility::CheckSpienJtagen(const TModul& modul, std::array<bool, 2>& flags, const std::string& low,
                                const std::string& high, const std::string& ext) const
{
    flags = {false, false};
    const char* const names[] = {"SPIEN", "JTAGEN"};
    for (size_t i = 0; i < 2; ++i) {
        bool found = false;
        const bool programmed = IsFuseBitProgrammed(modul, names[i], low, high, ext, found);
        flags[i] = found && !programmed;
    }
    return false;
}
