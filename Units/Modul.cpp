/*
 * Describes a target controller to the property system and answers questions about its stored
 * values. The class info is a table of named getters and setters, through which a record's fields
 * reach the members. The other methods only read those members: one turns the stored speed text
 * into digits, one checks the sizes against the transfer limits, one searches the fuse bit names.
 * They keep no results, so a changed field counts at the next call.
 */
#include "Modul.h"

#include "Format.h"
#include "Globals.h"
#include "SysUtils.h"

#include <utility>

const TClassInfo& TModul::StaticClassInfo()
{
    // Built once, on the first call; later calls return the same object, so references to it stay
    // valid.
    static const TClassInfo info = [] {
        using namespace Published;
        // The quoted names are the field names of a record, so renaming one breaks the match with
        // stored records. Speed goes through SpeedText and SetSpeed, not GetSpeed, so the listed
        // text is kept and not its digits.
        std::vector<TPropInfo> props{
            String<TModul>("Name", &TModul::Name),
            Integer<TModul>("FlashSize", &TModul::FlashSize),
            Integer<TModul>("FlashPageSize", &TModul::FlashPageSize),
            Integer<TModul>("EEPromSize", &TModul::EEPromSize),
            Integer<TModul>("EEPromPageSize", &TModul::EEPromPageSize),
            Integer<TModul>("BufferSize", &TModul::BufferSize),
            String<TModul>("Controller", &TModul::Controller),
            Boolean<TModul>("CanReset", &TModul::CanReset),
            String<TModul>("Port", &TModul::Port),
            String<TModul>("Speed", &TModul::SpeedText, &TModul::SetSpeed),
            String<TModul>("Signatur", &TModul::Signatur),
            String<TModul>("DefaultFuseLow", &TModul::DefaultFuseLow),
            String<TModul>("DefaultFuseHigh", &TModul::DefaultFuseHigh),
            String<TModul>("DefaultFuseExt", &TModul::DefaultFuseExt),
            String<TModul>("DefaultLock", &TModul::DefaultLock),
            Integer<TModul>("FlashDelay", &TModul::FlashDelay),
            Integer<TModul>("EEPromDelay", &TModul::EEPromDelay),
            Integer<TModul>("FuseDelay", &TModul::FuseDelay),
            Integer<TModul>("EraseDelay", &TModul::EraseDelay),
        };
        const std::pair<const char*, TBitNames TModul::*> bytes[] = {
            {"FuseLow", &TModul::FuseLow}, {"FuseHigh", &TModul::FuseHigh},
            {"FuseExt", &TModul::FuseExt}, {"Lock", &TModul::Lock}};
        // Adds 32 properties, from FuseLow7 down to Lock0. The test runs before the decrement, so
        // the body sees 7 to 0 and the unsigned counter ends the loop correctly. The lambdas
        // capture by value because they outlive the loop.
        for (const auto& [prefix, names] : bytes)
            for (size_t bit = 8; bit-- > 0;)
                props.push_back(String<TModul>(
                    prefix + std::to_string(bit), [names, bit](const TModul& m) { return (m.*names)[bit]; },
                    [names, bit](TModul& m, const std::string& v) { (m.*names)[bit] = v; }));
        return MakeClassInfo<TModul>("TModul", &TComponent::StaticClassInfo(), std::move(props));
    }();
    return info;
}

std::string TModul::GetSpeed() const
{
    static const std::pair<const char*, const char*> speeds[] = {
        {"300 Bit/s", "300"},        {"600 Bit/s", "600"},         {"1200 Bit/s", "1200"},
        {"1800 Bit/s", "1800"},      {"2400 Bit/s", "2400"},       {"4000 Bit/s", "4000"},
        {"4800 Bit/s", "4800"},      {"7200 Bit/s", "7200"},       {"9600 Bit/s", "9600"},
        {"14,4 KBit/s", "14400"},    {"16 KBit/s", "16000"},       {"19,2 KBit/s", "19200"},
        {"28,8 KBit/s", "28800"},    {"38,4 KBit/s", "38400"},     {"51,2 KBit/s", "51200"},
        {"56 KBit/s", "56000"},      {"57,6 KBit/s", "57600"},     {"64 KBit/s", "64000"},
        {"76,8 KBit/s", "76800"},    {"115,2 KBit/s", "115200"},   {"128 KBit/s", "128000"},
        {"153,6 KBit/s", "153600"},  {"230,4 KBit/s", "230400"},   {"250 KBit/s", "250000"},
        {"256 KBit/s", "256000"},    {"460,8 KBit/s", "460800"},   {"500 KBit/s", "500000"},
        {"576 KBit/s", "576000"},    {"921,6 KBit/s*", "921600"},
    };
    // The match is exact, including the decimal comma and the asterisk of the last entry: "14,4
    // KBit/s" gives "14400", "14.4 KBit/s" gives "0".
    for (const auto& [text, digits] : speeds)
        if (FSpeed == text)
            return digits;
    return "0";
}

std::string TModul::SizeFault() const
{
    // Flash pages travel as words through a page buffer of 521 bytes (page and CRC); EEPROM
    // pages and sizes in one and two bytes.
    constexpr int32_t MaxFlashPage = 519;
    // 521 less two CRC bytes leaves 519; as odd sizes are refused, 518 is the largest page that
    // passes. The first fault found is the one reported.
    if (FlashPageSize <= 0 || FlashPageSize % 2 != 0 || FlashPageSize > MaxFlashPage)
        return Format(Utility->GetText(3400), FlashPageSize);
    if (EEPromPageSize <= 0 || EEPromPageSize > 255)
        return Format(Utility->GetText(3401), EEPromPageSize);
    if (FlashSize < 0 || EEPromSize < 0 || EEPromSize > 65535)
        return Utility->GetText(3402);
    return {};
}

bool TModul::FindFuseBit(const std::string& name, uint8_t& fuse, int32_t& bit) const
{
    const std::string wanted = UpperCase(name);
    const TBitNames* bytes[] = {&FuseLow, &FuseHigh, &FuseExt};
    bit = -1;
    // No early exit after a match: this is what lets the last one win. Without a match, fuse keeps
    // the caller's value and bit stays -1.
    for (uint8_t f = 0; f < 3; ++f)
        for (int32_t i = 0; i < 8; ++i)
            if (UpperCase((*bytes[f])[static_cast<size_t>(i)]) == wanted) {
                fuse = f;
                bit = i;
            }
    return bit > -1;
}
