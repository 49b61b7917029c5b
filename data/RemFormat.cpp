/*
 * Turns tab-separated controller text into a stream of binary property records. ReadTable splits
 * the lines and makes sure that every needed column is there; EncodeFile then passes each row
 * through CheckRow and, if no fault comes back, through EncodeRecord. PropertyNames ties these
 * steps together, as it gives both the required columns and the order in which values are written.
 * The table's own column order is free, because Field looks values up by name.
 */
#include "RemFormat.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace rem {
namespace {

// Value-type bytes of the component stream.
enum : uint8_t { vaInt8 = 0x02, vaInt16 = 0x03, vaInt32 = 0x04, vaString = 0x06, vaFalse = 0x08, vaTrue = 0x09, vaLString = 0x0C };

// The board's page buffer holds 521 bytes: a page and its CRC.
constexpr int32_t MaxPageSize = 519;

bool IsIntegerProperty(const std::string& name)
{
    static const std::vector<std::string> names{"FlashSize", "FlashPageSize", "EEPromSize", "EEPromPageSize",
                                                "BufferSize", "FlashDelay", "EEPromDelay", "FuseDelay", "EraseDelay"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The whole text has to be a number that fits 32 bits: an empty text, "+5", " 5" and "12a" all
// fail. Don't use value after a failure, since "12a" has already stored 12 in it.
bool ParseInt(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && p == end;
}

bool IsUpperHex(const std::string& text, size_t digits)
{
    return text.size() == digits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The length goes out as a single byte, so s may hold at most 255 bytes; PutString sends longer
// texts down its other branch.
void PutShortString(std::string& out, const std::string& s)
{
    out += static_cast<char>(static_cast<uint8_t>(s.size()));
    out += s;
}

// Writes the low byte first: 0x0102 in two bytes becomes 02 01.
void PutLE(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Picks the smallest signed size that holds the value, led by its type byte. 127 becomes 02 7F,
// but 128 no longer fits a signed byte and becomes 03 80 00; 32768 needs the four-byte form, 04 00
// 80 00 00.
void PutInteger(std::string& out, int32_t v)
{
    if (v >= -128 && v <= 127) {
        out += static_cast<char>(vaInt8);
        PutLE(out, static_cast<uint32_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
        out += static_cast<char>(vaInt16);
        PutLE(out, static_cast<uint32_t>(v), 2);
    } else {
        out += static_cast<char>(vaInt32);
        PutLE(out, static_cast<uint32_t>(v), 4);
    }
}

// Up to 255 bytes the length takes one byte; from 256 on the other type byte announces a four-byte
// length.
void PutString(std::string& out, const std::string& s)
{
    if (s.size() <= 255) {
        out += static_cast<char>(vaString);
        PutShortString(out, s);
    } else {
        out += static_cast<char>(vaLString);
        PutLE(out, static_cast<uint32_t>(s.size()), 4);
        out += s;
    }
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // For the last field tab is npos, and the huge count that results makes substr take the
        // rest of the line. Empty fields are kept: "a", two tabs and "b" give three fields, and a
        // tab at the end adds an empty one.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

const std::vector<std::string>& PropertyNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"Name", "FlashSize", "FlashPageSize", "EEPromSize", "EEPromPageSize", "BufferSize",
                                   "Controller", "CanReset", "Port", "Speed", "Signatur", "DefaultFuseLow",
                                   "DefaultFuseHigh", "DefaultFuseExt", "DefaultLock", "FlashDelay", "EEPromDelay",
                                   "FuseDelay", "EraseDelay"};
        // Adds 32 names behind the 19 above, the high bit first: FuseLow7 down to FuseLow0, then
        // the same for the other three.
        for (const char* byte : {"FuseLow", "FuseHigh", "FuseExt", "Lock"})
            for (int bit = 7; bit >= 0; --bit)
                n.push_back(byte + std::to_string(bit));
        return n;
    }();
    return names;
}

const std::string& TTable::Field(const std::vector<std::string>& row, const std::string& column) const
{
    auto it = std::find(Columns.begin(), Columns.end(), column);
    if (it == Columns.end())
        throw std::runtime_error("the table has no column " + column);
    // If the header repeats a name, its first column counts. The bounds check of at() throws for a
    // row shorter than the header.
    return row.at(static_cast<size_t>(it - Columns.begin()));
}

TTable ReadTable(std::istream& in)
{
    TTable table;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF line in place, and it would become part of
        // the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines are skipped but still counted, so the number in an error message is the
        // line's place in the input.
        if (line.empty())
            continue;
        auto fields = SplitTabs(line);
        if (table.Columns.empty()) {
            table.Columns = std::move(fields);
            continue;
        }
        if (fields.size() != table.Columns.size())
            throw std::runtime_error("line " + std::to_string(number) + ": " + std::to_string(fields.size()) +
                                     " fields, the header has " + std::to_string(table.Columns.size()));
        table.Rows.push_back(std::move(fields));
    }
    // Input without a header line fails here as well, with "Name" as the first missing column.
    // Further columns are accepted and have no effect on the records.
    for (const auto& name : PropertyNames())
        if (std::find(table.Columns.begin(), table.Columns.end(), name) == table.Columns.end())
            throw std::runtime_error("the table has no column " + name);
    return table;
}

std::string CheckRow(const TTable& table, const std::vector<std::string>& row)
{
    // All integer columns are checked before anything else, which is why the number helper below
    // can ignore ParseInt's result.
    for (const auto& name : PropertyNames()) {
        const std::string& v = table.Field(row, name);
        int32_t n = 0;
        if (IsIntegerProperty(name) && !ParseInt(v, n))
            return name + " is not a number: \"" + v + "\"";
        if (IsIntegerProperty(name) && n < 0)
            return name + " is negative";
    }
    auto number = [&](const char* name) {
        int32_t n = 0;
        ParseInt(table.Field(row, name), n);
        return n;
    };
    if (table.Field(row, "Name").empty())
        return "the name is empty";
    const std::string& canReset = table.Field(row, "CanReset");
    if (canReset != "True" && canReset != "False")
        return "CanReset is neither True nor False";
    if (!IsUpperHex(table.Field(row, "Signatur"), 6))
        return "the signature is not six upper-case hex digits";
    for (const char* name : {"DefaultFuseLow", "DefaultFuseHigh", "DefaultFuseExt", "DefaultLock"})
        if (!IsUpperHex(table.Field(row, name), 2))
            return std::string(name) + " is not two upper-case hex digits";
    const int32_t flashPage = number("FlashPageSize"), eePage = number("EEPromPageSize");
    // Zero has to be refused before the next check, which divides by the page size. With pages of
    // 128, a flash size of 32768 passes as 256 pages, while 32700 is refused.
    if (flashPage == 0 || flashPage % 2 != 0 || flashPage > MaxPageSize)
        return "the flash page size must be even, not 0 and at most " + std::to_string(MaxPageSize);
    if (number("FlashSize") == 0 || number("FlashSize") % flashPage != 0)
        return "the flash size is not a whole number of pages";
    if (eePage == 0 || eePage > 255)
        return "the EEPROM page size must be 1 to 255";
    // An EEPROM size of 0 passes, since 0 is a multiple of any page size; eePage itself is known
    // not to be 0 by now.
    if (number("EEPromSize") > 65535 || number("EEPromSize") % eePage != 0)
        return "the EEPROM size is above 65535 or not a whole number of pages";
    for (const char* name : {"FlashDelay", "EEPromDelay", "FuseDelay", "EraseDelay"})
        if (number(name) > 255)
            return std::string(name) + " does not fit the byte the board receives";
    return {};
}

std::string EncodeRecord(const TTable& table, const std::vector<std::string>& row)
{
    std::string out = "TPF0";
    PutShortString(out, "TModul");
    PutShortString(out, "");
    for (const auto& name : PropertyNames()) {
        const std::string& v = table.Field(row, name);
        // Integers are written even when they are 0; only empty strings are left out of a record.
        if (IsIntegerProperty(name)) {
            int32_t n = 0;
            if (!ParseInt(v, n))
                throw std::runtime_error(name + " is not a number: \"" + v + "\"");
            PutShortString(out, name);
            PutInteger(out, n);
        } else if (name == "CanReset") {
            PutShortString(out, name);
            // The type byte is itself the value, so no data follows it. Anything but "True" is
            // written as false, and CheckRow has to refuse other spellings beforehand.
            out += static_cast<char>(v == "True" ? vaTrue : vaFalse);
        } else if (!v.empty()) {   // empty strings are the default and are not written
            PutShortString(out, name);
            PutString(out, v);
        }
    }
    out += '\0';   // end of the property list
    out += '\0';   // end of the (empty) list of children
    return out;
}

std::string EncodeFile(const TTable& table)
{
    // Building the string from the array stops at its terminator, so the first record follows the
    // 16 characters directly.
    std::string out = FileHeader;
    for (const auto& row : table.Rows) {
        // The first faulty row ends the work with an exception, so a caller gets either the
        // complete file or nothing.
        std::string fault = CheckRow(table, row);
        if (!fault.empty())
            throw std::runtime_error(table.Field(row, "Name") + ": " + fault);
        out += EncodeRecord(table, row);
    }
    return out;
}

}  // namespace rem
