/*
 * Tests the reading, checking and encoding of the controller table, once on an invented one-row
 * table and once on the real one. For the invented row the expected bytes are spelled out by hand;
 * the file generated from the real table is read back by Decode, which shares no code with the
 * encoder, so an encoding error cannot cancel itself out. Rows with a single broken rule must be
 * refused by both CheckRow and EncodeFile. The last test leaves the encoding aside and holds the
 * facts of the real table against each other.
 */
#include "RemFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Reads the file anew on each call, so no test sees a table that another has changed.
rem::TTable LoadTable()
{
    std::ifstream in(CONTROLLER_TABLE, std::ios::binary);
    return rem::ReadTable(in);
}

// A one-row table with every column; Overrides replace single fields.
rem::TTable FixtureTable(const std::map<std::string, std::string>& overrides = {})
{
    // The values are chosen to reach different encodings: 1024 and 200 need two bytes, 32 and 64
    // one, CanReset is a Boolean, and the empty Port must be left out of the record.
    std::map<std::string, std::string> v{
        {"Name", "X1"},          {"Controller", "ATtiny"},  {"FlashSize", "1024"},   {"FlashPageSize", "32"},
        {"EEPromSize", "64"},    {"EEPromPageSize", "4"},   {"BufferSize", "200"},   {"CanReset", "True"},
        {"Port", ""},            {"Speed", "300 Bit/s"},    {"Signatur", "1E9007"},  {"DefaultFuseLow", "6A"},
        {"DefaultFuseHigh", "FF"}, {"DefaultFuseExt", "FF"}, {"DefaultLock", "FF"}, {"FlashDelay", "5"},
        {"EEPromDelay", "4"},    {"FuseDelay", "5"},        {"EraseDelay", "4"}};
    // Fills only the properties not named above. "1" is the table's entry for a fuse or lock bit
    // that does not exist.
    for (const auto& name : rem::PropertyNames())
        v.try_emplace(name, "1");
    v["FuseLow7"] = "SPIEN";
    // Applied last, so an override wins over the values above, FuseLow7 included. A key that is
    // not a property name has no effect, since only the names in Columns are copied into the row.
    for (const auto& [k, val] : overrides)
        v[k] = val;
    rem::TTable t;
    t.Columns = rem::PropertyNames();
    std::reverse(t.Columns.begin(), t.Columns.end());   // the generator must not depend on column order
    // The fields must follow the reversed order of Columns. The lookup cannot fail, as each
    // property name was given a value above.
    std::vector<std::string> row;
    for (const auto& c : t.Columns)
        row.push_back(v.at(c));
    t.Rows.push_back(row);
    return t;
}

// A text in the stream is a length byte followed by the characters: Prop("X1") is 02 58 31. The
// length has to fit that one byte, so this serves texts of up to 255 characters.
std::string Prop(const std::string& name) { return std::string(1, static_cast<char>(name.size())) + name; }

// Independent reader of one record: property name -> value as text ("True"/"False" for Booleans).
struct TDecoded {
    std::map<std::string, std::string> Props;
    // Keeps the sequence of the names, which the map loses; a property written twice would also
    // show here as a second entry.
    std::vector<std::string> Order;
};

// Reads the record that starts at pos and leaves pos just behind it, so that records standing back
// to back can be read in a loop. Malformed input ends in a std::runtime_error, which fails the
// test that called it.
TDecoded Decode(const std::string& s, size_t& pos)
{
    // The reads below that go byte by byte pass through here, so a record cut short throws instead
    // of reading past the end. The unsigned type keeps bytes above 7F from turning negative in
    // lengths and shifts.
    auto byte = [&]() -> uint8_t {
        if (pos >= s.size())
            throw std::runtime_error("record truncated");
        return static_cast<uint8_t>(s[pos++]);
    };
    auto shortString = [&] {
        size_t n = byte();
        if (pos + n > s.size())
            throw std::runtime_error("record truncated");
        std::string r = s.substr(pos, n);
        pos += n;
        return r;
    };
    // Puts n bytes together with the lowest first: C8 00 gives 0xC8 + (0x00 << 8) = 200.
    auto le = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    };
    if (s.compare(pos, 4, "TPF0") != 0)
        throw std::runtime_error("no TPF0");
    pos += 4;
    if (shortString() != "TModul")
        throw std::runtime_error("class");
    // The component's own name, which is read only to move past it.
    shortString();
    TDecoded d;
    for (;;) {
        // A name of length zero is the end mark of the property list, not a property.
        std::string name = shortString();
        if (name.empty())
            break;
        std::string value;
        // The byte after the name tells the type of the value. The casts to signed types restore
        // the sign, so a single FF reads as -1. The long text type 0C is not accepted here, so a
        // table text of more than 255 characters would throw.
        switch (byte()) {
            case 0x02: value = std::to_string(static_cast<int8_t>(le(1))); break;
            case 0x03: value = std::to_string(static_cast<int16_t>(le(2))); break;
            case 0x04: value = std::to_string(static_cast<int32_t>(le(4))); break;
            case 0x06: value = shortString(); break;
            case 0x08: value = "False"; break;
            case 0x09: value = "True"; break;
            default: throw std::runtime_error("value type of " + name);
        }
        d.Props[name] = value;
        d.Order.push_back(name);
    }
    // A second zero byte closes the list of child components, which has to be empty.
    if (byte() != 0)
        throw std::runtime_error("children");
    return d;
}

TEST(RemFormat, RecordBytesOfAFixtureRow)
{
    auto t = FixtureTable();
    // The lone zero byte is the empty component name. It is built by count because a "\0" literal
    // would be appended as an empty string.
    std::string expected = "TPF0" + Prop("TModul") + std::string(1, '\0');
    expected += Prop("Name") + "\x06" + Prop("X1");
    // The explicit length is needed because the bytes contain a zero, at which a plain literal
    // would end. 1024 is 0x0400, stored as 00 04.
    expected += Prop("FlashSize") + std::string("\x03\x00\x04", 3);
    expected += Prop("FlashPageSize") + "\x02\x20";
    expected += Prop("EEPromSize") + "\x02\x40";
    expected += Prop("EEPromPageSize") + "\x02\x04";
    expected += Prop("BufferSize") + std::string("\x03\xC8\x00", 3);   // 200 does not fit a signed byte
    expected += Prop("Controller") + "\x06" + Prop("ATtiny");
    // A Boolean consists of its type byte alone; no payload follows.
    expected += Prop("CanReset") + "\x09";
    // Port is empty: not written.
    expected += Prop("Speed") + "\x06" + Prop("300 Bit/s");
    expected += Prop("Signatur") + "\x06" + Prop("1E9007");
    expected += Prop("DefaultFuseLow") + "\x06" + Prop("6A");
    for (const char* f : {"DefaultFuseHigh", "DefaultFuseExt", "DefaultLock"})
        expected += Prop(f) + "\x06" + Prop("FF");
    expected += Prop("FlashDelay") + "\x02\x05" + Prop("EEPromDelay") + "\x02\x04";
    expected += Prop("FuseDelay") + "\x02\x05" + Prop("EraseDelay") + "\x02\x04";
    expected += Prop("FuseLow7") + "\x06" + Prop("SPIEN");
    // Properties 0 to 19 are dealt with above, Port among them although it writes nothing. The
    // rest all hold the filler "1" from FixtureTable.
    for (size_t i = 20; i < rem::PropertyNames().size(); ++i)
        expected += Prop(rem::PropertyNames()[i]) + "\x06" + Prop("1");
    // One zero ends the property list, the other the empty list of children.
    expected += std::string(2, '\0');
    EXPECT_EQ(rem::EncodeRecord(t, t.Rows[0]), expected);
}

TEST(RemFormat, IntegerAndStringEncodingsAtTheirLimits)
{
    // The values lie on both sides of each change of width: 127 is the last to fit one signed byte
    // and 128 takes two, 32767 is the last for two and 32768 takes four. On the negative side -128
    // still fits one byte, while -129 is 0xFF7F and is stored as 7F FF.
    struct Case {
        std::string value;
        std::string bytes;   // type byte and payload
    } cases[] = {
        {"127", std::string("\x02\x7F", 2)},
        {"128", std::string("\x03\x80\x00", 3)},
        {"-128", std::string("\x02\x80", 2)},
        {"-129", std::string("\x03\x7F\xFF", 3)},
        {"32767", std::string("\x03\xFF\x7F", 3)},
        {"32768", std::string("\x04\x00\x80\x00\x00", 5)},
        {"262144", std::string("\x04\x00\x00\x04\x00", 5)},
        {"-1", std::string("\x02\xFF", 2)},
    };
    for (const auto& c : cases) {
        // The record is encoded directly, because EncodeFile refuses rows that CheckRow objects to
        // and negative sizes are wanted here only for their bytes.
        auto t = FixtureTable({{"FlashSize", c.value}});
        std::string rec = rem::EncodeRecord(t, t.Rows[0]);
        // Including the next property name in the search proves that the value ends exactly there,
        // without a stray byte.
        EXPECT_NE(rec.find(Prop("FlashSize") + c.bytes + Prop("FlashPageSize")), std::string::npos) << c.value;
    }
    auto t = FixtureTable({{"Port", std::string(300, 'p')}, {"CanReset", "False"}});
    std::string rec = rem::EncodeRecord(t, t.Rows[0]);
    // A text too long for a length byte gets type 0C and a four-byte length: 2C 01 00 00 is 0x012C
    // = 300.
    EXPECT_NE(rec.find(Prop("Port") + std::string("\x0C\x2C\x01\x00\x00", 5) + std::string(300, 'p')), std::string::npos);
    EXPECT_NE(rec.find(Prop("CanReset") + "\x08"), std::string::npos);
}

TEST(RemFormat, GeneratedFileDecodesToTheTable)
{
    auto table = LoadTable();
    std::string file = rem::EncodeFile(table);
    // Must stop the test on failure, as decoding starts directly behind these 16 characters; no
    // separator follows them.
    ASSERT_EQ(file.substr(0, 16), "FileVersion: 1.0");
    size_t pos = 16;
    for (const auto& row : table.Rows) {
        TDecoded d = Decode(file, pos);
        // Written in stream order; an empty text is the only thing left out.
        std::vector<std::string> expectedOrder;
        for (const auto& name : rem::PropertyNames())
            if (!table.Field(row, name).empty())
                expectedOrder.push_back(name);
        EXPECT_EQ(d.Order, expectedOrder) << table.Field(row, "Name");
        // A property missing from the record yields an empty text from operator[] and so fails the
        // comparison. Decoded integers come back in plain decimal, so the table has to write them
        // without leading zeros.
        for (const auto& name : expectedOrder)
            EXPECT_EQ(d.Props[name], table.Field(row, name)) << table.Field(row, "Name") << " " << name;
    }
    // Nothing may follow the last record.
    EXPECT_EQ(pos, file.size());
}

TEST(RemFormat, RowsTheBoardCannotProgramAreRefused)
{
    // Each entry spoils the valid fixture row in one respect; 1000 bytes of flash, for instance,
    // are no whole number of 32-byte pages. The EEPROM page of 256 comes with a size of 512, still
    // two whole pages, so that the page size itself is what must be refused.
    const std::map<std::string, std::string> faults[] = {
        {{"FlashPageSize", "0"}},     {{"FlashPageSize", "33"}},   {{"FlashPageSize", "520"}},
        {{"EEPromPageSize", "0"}},    {{"EEPromPageSize", "256"}, {"EEPromSize", "512"}},
        {{"EEPromSize", "65536"}},    {{"FlashSize", "1000"}},     {{"Signatur", "1e9007"}},
        {{"Signatur", "1E900"}},      {{"DefaultLock", "F"}},      {{"FlashSize", "4k"}},
        {{"CanReset", "yes"}},        {{"Name", ""}},              {{"EraseDelay", "256"}},
    };
    for (const auto& f : faults) {
        auto t = FixtureTable(f);
        // CheckRow answers with a text that is empty when the row is acceptable.
        EXPECT_FALSE(rem::CheckRow(t, t.Rows[0]).empty()) << f.begin()->first << "=" << f.begin()->second;
        EXPECT_THROW(rem::EncodeFile(t), std::runtime_error);
    }
    // The counterpart to the faults: large but valid sizes must pass, so that the checks cannot
    // become too strict unnoticed.
    auto good = FixtureTable({{"FlashPageSize", "256"}, {"FlashSize", "262144"}, {"EEPromSize", "4096"}, {"EEPromPageSize", "8"}});
    EXPECT_EQ(rem::CheckRow(good, good.Rows[0]), "");
}

TEST(RemFormat, TableLineWithAWrongFieldCountNamesTheLine)
{
    std::istringstream in("Name\tFlashSize\nA\t1\nB\n");
    try {
        rem::ReadTable(in);
        // Reached only if ReadTable accepts the short line.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}

// Takes the row by value, so the erasing leaves the table alone. The table must have a Name
// column: without one, find returns the end and erase would be undefined.
std::vector<std::string> WithoutName(const rem::TTable& table, std::vector<std::string> row)
{
    row.erase(row.begin() + (std::find(table.Columns.begin(), table.Columns.end(), "Name") - table.Columns.begin()));
    return row;
}

// Consistency of the datasheet facts among themselves: catches slips of the pen in the table.
TEST(ControllerTable, FactsAreConsistent)
{
    auto table = LoadTable();
    // Guards the loop below, which would pass without checking anything if the table were empty.
    EXPECT_GE(table.Rows.size(), 60u);
    // A closed list, so that a misspelled bit name fails. A controller with a bit of a new name
    // needs that name added here.
    static const std::set<std::string> bitNames{
        "1", "CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8", "BODEN", "BODLEVEL",
        "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
        "JTAGEN", "OCDEN", "WDTON", "DWEN", "RSTDISBL", "SELFPRGEN", "M103C", "M161C", "S8515C", "S8535C",
        "HWBE", "TA0SEL", "CFD", "LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12"};
    std::set<std::string> names;
    for (const auto& row : table.Rows) {
        const std::string& name = table.Field(row, "Name");
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "duplicate";
        EXPECT_EQ(rem::CheckRow(table, row), "");
        EXPECT_EQ(table.Field(row, "Signatur").substr(0, 2), "1E") << "Atmel's manufacturer code";
        for (const char* size : {"FlashSize", "FlashPageSize", "EEPromSize", "EEPromPageSize"}) {
            int32_t n = std::stoi(table.Field(row, size));
            // n & (n - 1) clears the lowest set bit, which leaves zero only for a power of two:
            // 1024 & 1023 is 0, but 96 & 95 is 64. Zero gets through here as well; a page size of
            // zero is refused by CheckRow above.
            EXPECT_EQ(n & (n - 1), 0) << size << " is not a power of two";
        }
        // Bits that do not exist read as 1; SPIEN is programmed on every part that can be programmed over ISP.
        std::set<std::string> seen;
        bool spien = false;
        // Each pair couples the prefix of eight bit columns with the column of their default byte;
        // prefix and bit number make the column name, as in FuseLow7.
        for (auto [byte, def] : {std::pair{"FuseLow", "DefaultFuseLow"}, {"FuseHigh", "DefaultFuseHigh"},
                                 {"FuseExt", "DefaultFuseExt"}, {"Lock", "DefaultLock"}}) {
            int value = std::stoi(table.Field(row, def), nullptr, 16);
            for (int bit = 0; bit < 8; ++bit) {
                const std::string& bitName = table.Field(row, byte + std::to_string(bit));
                EXPECT_TRUE(bitNames.count(bitName)) << bitName;
                if (bitName == "1") {
                    EXPECT_TRUE(value & (1 << bit)) << def << " bit " << bit;
                    // Missing bits may occur many times, so they must not reach the uniqueness
                    // check below.
                    continue;
                }
                // The set spans all four bytes of the controller, so a name is also caught when it
                // stands once in a fuse byte and again in the lock byte.
                EXPECT_TRUE(seen.insert(bitName).second) << bitName << " twice";
                if (bitName == "SPIEN") {
                    spien = true;
                    // A programmed fuse bit reads as 0. With the low byte 6A, binary 0110 1010, a
                    // SPIEN at bit 7 is programmed.
                    EXPECT_FALSE(value & (1 << bit)) << "SPIEN unprogrammed by default";
                }
            }
        }
        EXPECT_TRUE(spien);
        // Variants that share a signature are the same silicon: all other facts agree.
        for (const auto& other : table.Rows) {
            // Comparing addresses leaves out only the row itself; a second row with identical
            // contents is still compared.
            if (&other != &row && table.Field(other, "Signatur") == table.Field(row, "Signatur")) {
                EXPECT_EQ(WithoutName(table, row), WithoutName(table, other)) << table.Field(other, "Name");
            }
        }
    }
}

}  // namespace
