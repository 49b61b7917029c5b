/*
 * Turns one row of a tab-separated table into a ControllerInfo, or supplies a hard-coded
 * ATmega328P when the table cannot be opened or has no row for it. LoadController pairs the header
 * line with the matching line to make a column-to-text map, which FromRow converts through
 * NumberField and Field. A failing step puts its reason in `error`, and nullopt travels up the
 * chain.
 */
#include "Controller.h"

#include "Text.h"

#include <fstream>
#include <map>
#include <vector>

namespace {

// Both arrays follow the order of FuseByte, because one index selects the column, the default and
// the name list.
const char* const ByteColumns[4] = {"FuseLow", "FuseHigh", "FuseExt", "Lock"};
const char* const DefaultColumns[4] = {"DefaultFuseLow", "DefaultFuseHigh", "DefaultFuseExt", "DefaultLock"};

using Row = std::map<std::string, std::string>;

std::optional<std::string> Field(const Row& row, const std::string& column, std::string& error)
{
    const auto it = row.find(column);
    if (it == row.end()) {
        error = "controller table lacks column " + column;
        return std::nullopt;
    }
    return it->second;
}

std::optional<uint32_t> NumberField(const Row& row, const std::string& column, bool hex, std::string& error)
{
    const auto text = Field(row, column, error);
    if (!text)
        return std::nullopt;
    const auto value = hex ? ParseHexNumber(*text) : ParseNumber(*text);
    if (!value)
        error = "bad " + column + " value '" + *text + "'";
    return value;
}

std::optional<ControllerInfo> FromRow(const Row& row, const std::string& name, std::string& error)
{
    ControllerInfo info;
    info.Name = name;
    // The five numbers are read before the check, so when several are bad `error` holds the
    // message of the last one.
    const auto flash = NumberField(row, "FlashSize", false, error);
    const auto flashPage = NumberField(row, "FlashPageSize", false, error);
    const auto eeprom = NumberField(row, "EEPromSize", false, error);
    const auto eepromPage = NumberField(row, "EEPromPageSize", false, error);
    const auto signature = NumberField(row, "Signatur", true, error);
    if (!flash || !flashPage || !eeprom || !eepromPage || !signature)
        return std::nullopt;
    info.FlashSize = *flash;
    info.FlashPageSize = *flashPage;
    info.EepromSize = *eeprom;
    info.EepromPageSize = *eepromPage;
    // Splits the number high byte first: 0x1E950F becomes 1E, 95, 0F.
    info.Signature = {static_cast<uint8_t>(*signature >> 16), static_cast<uint8_t>(*signature >> 8), static_cast<uint8_t>(*signature)};
    for (int b = 0; b < 4; ++b) {
        const auto value = NumberField(row, DefaultColumns[b], true, error);
        if (!value)
            return std::nullopt;
        info.Defaults[b] = static_cast<uint8_t>(*value);
        for (int bit = 0; bit < 8; ++bit) {
            // The column is the byte's name plus the bit number, FuseLow0 to Lock7. A bit the
            // controller lacks still needs its column.
            const auto name = Field(row, ByteColumns[b] + std::to_string(bit), error);
            if (!name)
                return std::nullopt;
            info.BitNames[b][bit] = *name;
        }
    }
    return info;
}

} // namespace

// Starts from an empty mask and adds each position whose name is not "1". The built-in Ext byte
// names its lowest three bits, which gives 0x07.
uint8_t ControllerInfo::ExistingBits(FuseByte which) const
{
    uint8_t mask = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (BitNames[static_cast<int>(which)][bit] != "1")
            mask = static_cast<uint8_t>(mask | (1u << bit));
    return mask;
}

std::optional<uint8_t> ControllerInfo::BitOf(FuseByte which, const std::string& name) const
{
    for (uint8_t bit = 0; bit < 8; ++bit)
        if (BitNames[static_cast<int>(which)][bit] == name)
            return bit;
    return std::nullopt;
}

ControllerInfo BuiltinAtmega328P()
{
    ControllerInfo info;
    info.Name = "ATmega328P";
    info.FlashSize = 32768;
    info.FlashPageSize = 128;
    info.EepromSize = 1024;
    info.EepromPageSize = 4;
    info.Signature = {0x1E, 0x95, 0x0F};
    // Indexed like BitNames: 0xD9 for High has bit 5 clear, which is SPIEN, and an AVR fuse counts
    // as programmed when it reads 0.
    info.Defaults = {0x62, 0xD9, 0xFF, 0xFF};
    info.BitNames[0] = {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8"};
    info.BitNames[1] = {"BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL"};
    info.BitNames[2] = {"BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "1", "1", "1", "1", "1"};
    info.BitNames[3] = {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12", "1", "1"};
    return info;
}

std::optional<ControllerInfo> LoadController(const std::string& tablePath, const std::string& name, std::string& error)
{
    // The ATmega328P is always at hand, so that no table is needed to get going.
    const bool builtin = EqualNoCase(name, "ATmega328P");
    std::ifstream in(tablePath);
    if (!in) {
        if (builtin)
            return BuiltinAtmega328P();
        error = "cannot open controller table " + tablePath;
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // getline removes the line feed but leaves the carriage return of a CRLF file, which would
    // stick to the last column's name.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> header = SplitTabs(line);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.empty() || !EqualNoCase(fields[0], name))
            continue;
        Row row;
        // A row shorter than the header leaves its last columns out of the map, and Field then
        // reports them as lacking. Surplus fields are ignored.
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        // The first match decides. If that row is bad the load fails, even for the ATmega328P; the
        // built-in one stands in just for an absent row or table.
        return FromRow(row, fields[0], error);
    }
    if (builtin)
        return BuiltinAtmega328P();
    error = "controller " + name + " is not in " + tablePath;
    return std::nullopt;
}
