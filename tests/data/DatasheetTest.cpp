// The controller table against the datasheets, entered a second time here by hand: signature,
// flash and EEPROM sizes and page sizes in bytes, the default fuse bytes (FF for a byte the part
// does not have), and the minimum wait delays of serial programming. The file's records are
// checked against the table in RemFormatTest.
#include "RemFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each line holds a name and then the facts in the order of the column list in
// EveryControllerAgreesWithItsDatasheet: signature, flash size and page, EEPROM size and page,
// then the low, high and extended fuse byte. They are compared as text, so a number must be
// spelled as in the table: 08192 or 1e9307 would fail even though the value is right.
const char* const Datasheets = R"(
ATmega8      1E9307   8192  64  512 4 E1 D9 FF
ATmega8A     1E9307   8192  64  512 4 E1 D9 FF
ATmega16     1E9403  16384 128  512 4 E1 99 FF
ATmega16A    1E9403  16384 128  512 4 E1 99 FF
ATmega32     1E9502  32768 128 1024 4 E1 99 FF
ATmega32A    1E9502  32768 128 1024 4 E1 99 FF
ATmega64     1E9602  65536 256 2048 8 E1 99 FD
ATmega64A    1E9602  65536 256 2048 8 E1 99 FD
ATmega128    1E9702 131072 256 4096 8 E1 99 FD
ATmega128A   1E9702 131072 256 4096 8 E1 99 FD
ATmega8515   1E9306   8192  64  512 4 E1 D9 FF
ATmega8535   1E9308   8192  64  512 4 E1 D9 FF
ATmega162    1E9404  16384 128  512 4 62 99 FF
ATmega48     1E9205   4096  64  256 4 62 DF FF
ATmega48A    1E9205   4096  64  256 4 62 DF FF
ATmega48P    1E920A   4096  64  256 4 62 DF FF
ATmega48PA   1E920A   4096  64  256 4 62 DF FF
ATmega48PB   1E9210   4096  64  256 4 62 DF FF
ATmega88     1E930A   8192  64  512 4 62 DF F9
ATmega88A    1E930A   8192  64  512 4 62 DF F9
ATmega88P    1E930F   8192  64  512 4 62 DF F9
ATmega88PA   1E930F   8192  64  512 4 62 DF F9
ATmega88PB   1E9316   8192  64  512 4 62 DF F9
ATmega168    1E9406  16384 128  512 4 62 DF F9
ATmega168A   1E9406  16384 128  512 4 62 DF F9
ATmega168P   1E940B  16384 128  512 4 62 DF F9
ATmega168PA  1E940B  16384 128  512 4 62 DF F9
ATmega168PB  1E9415  16384 128  512 4 62 DF F9
ATmega328    1E9514  32768 128 1024 4 62 D9 FF
ATmega328P   1E950F  32768 128 1024 4 62 D9 FF
ATmega328PB  1E9516  32768 128 1024 4 62 D9 F7
ATmega164A   1E940F  16384 128  512 4 62 99 FF
ATmega164P   1E940A  16384 128  512 4 62 99 FF
ATmega164PA  1E940A  16384 128  512 4 62 99 FF
ATmega324A   1E9515  32768 128 1024 4 62 99 FF
ATmega324P   1E9508  32768 128 1024 4 62 99 FF
ATmega324PA  1E9511  32768 128 1024 4 62 99 FF
ATmega644    1E9609  65536 256 2048 8 62 99 FF
ATmega644A   1E9609  65536 256 2048 8 62 99 FF
ATmega644P   1E960A  65536 256 2048 8 62 99 FF
ATmega644PA  1E960A  65536 256 2048 8 62 99 FF
ATmega1284   1E9706 131072 256 4096 8 62 99 FF
ATmega1284P  1E9705 131072 256 4096 8 62 99 FF
ATmega640    1E9608  65536 256 4096 8 62 99 FF
ATmega1280   1E9703 131072 256 4096 8 62 99 FF
ATmega1281   1E9704 131072 256 4096 8 62 99 FF
ATmega2560   1E9801 262144 256 4096 8 62 99 FF
ATmega2561   1E9802 262144 256 4096 8 62 99 FF
ATmega16U4   1E9488  16384 128  512 4 5E 99 F3
ATmega32U4   1E9587  32768 128 1024 4 5E 99 F3
AT90USB646   1E9682  65536 256 2048 8 5E 99 F3
AT90USB647   1E9682  65536 256 2048 8 5E 99 F3
AT90USB1286  1E9782 131072 256 4096 8 5E 99 F3
AT90USB1287  1E9782 131072 256 4096 8 5E 99 F3
AT90CAN32    1E9581  32768 256 1024 8 62 99 FF
AT90CAN64    1E9681  65536 256 2048 8 62 99 FF
AT90CAN128   1E9781 131072 256 4096 8 62 99 FF
ATtiny13     1E9007   1024  32   64 4 6A FF FF
ATtiny13A    1E9007   1024  32   64 4 6A FF FF
ATtiny24     1E910B   2048  32  128 4 62 DF FF
ATtiny24A    1E910B   2048  32  128 4 62 DF FF
ATtiny44     1E9207   4096  64  256 4 62 DF FF
ATtiny44A    1E9207   4096  64  256 4 62 DF FF
ATtiny84     1E930C   8192  64  512 4 62 DF FF
ATtiny84A    1E930C   8192  64  512 4 62 DF FF
ATtiny25     1E9108   2048  32  128 4 62 DF FF
ATtiny45     1E9206   4096  64  256 4 62 DF FF
ATtiny85     1E930B   8192  64  512 4 62 DF FF
ATtiny261    1E910C   2048  32  128 4 62 DF FF
ATtiny261A   1E910C   2048  32  128 4 62 DF FF
ATtiny461    1E9208   4096  64  256 4 62 DF FF
ATtiny461A   1E9208   4096  64  256 4 62 DF FF
ATtiny861    1E930D   8192  64  512 4 62 DF FF
ATtiny861A   1E930D   8192  64  512 4 62 DF FF
ATtiny2313   1E910A   2048  32  128 4 64 DF FF
ATtiny2313A  1E910A   2048  32  128 4 64 DF FF
ATtiny4313   1E920D   4096  64  256 4 64 DF FF
)";

// The wait after each serial programming write before the next (tWD_FLASH, tWD_EEPROM, tWD_FUSE,
// tWD_ERASE), in milliseconds as the datasheets give them.
const char* const WaitDelays = R"(
ATmega8      4.5 9.0 4.5 9.0
ATmega8A     4.5 9.0 4.5 9.0
ATmega16     4.5 9.0 4.5 9.0
ATmega16A    4.5 9.0 4.5 9.0
ATmega32     4.5 9.0 4.5 9.0
ATmega32A    4.5 9.0 4.5 9.0
ATmega64     4.5 9.0 4.5 9.0
ATmega64A    4.5 9.0 4.5 9.0
ATmega128    4.5 9.0 4.5 9.0
ATmega128A   4.5 9.0 4.5 9.0
ATmega8515   4.5 9.0 4.5 9.0
ATmega8535   4.5 9.0 4.5 9.0
ATmega162    4.5 9.0 4.5 9.0
ATmega48     4.5 3.6 4.5 9.0
ATmega48A    4.5 3.6 4.5 9.0
ATmega48P    4.5 3.6 4.5 9.0
ATmega48PA   4.5 3.6 4.5 9.0
ATmega48PB   4.5 3.6 4.5 9.0
ATmega88     4.5 3.6 4.5 9.0
ATmega88A    4.5 3.6 4.5 9.0
ATmega88P    4.5 3.6 4.5 9.0
ATmega88PA   4.5 3.6 4.5 9.0
ATmega88PB   4.5 3.6 4.5 9.0
ATmega168    4.5 3.6 4.5 9.0
ATmega168A   4.5 3.6 4.5 9.0
ATmega168P   4.5 3.6 4.5 9.0
ATmega168PA  4.5 3.6 4.5 9.0
ATmega168PB  4.5 3.6 4.5 9.0
ATmega328    4.5 3.6 4.5 9.0
ATmega328P   4.5 3.6 4.5 9.0
ATmega328PB  4.5 3.6 4.5 9.0
ATmega164A   4.5 3.6 4.5 9.0
ATmega164P   4.5 3.6 4.5 9.0
ATmega164PA  4.5 3.6 4.5 9.0
ATmega324A   4.5 3.6 4.5 9.0
ATmega324P   4.5 3.6 4.5 9.0
ATmega324PA  4.5 3.6 4.5 9.0
ATmega644    4.5 3.6 4.5 9.0
ATmega644A   4.5 3.6 4.5 9.0
ATmega644P   4.5 3.6 4.5 9.0
ATmega644PA  4.5 3.6 4.5 9.0
ATmega1284   4.5 3.6 4.5 9.0
ATmega1284P  4.5 3.6 4.5 9.0
ATmega640    4.5 3.6 4.5 9.0
ATmega1280   4.5 3.6 4.5 9.0
ATmega1281   4.5 3.6 4.5 9.0
ATmega2560   4.5 3.6 4.5 9.0
ATmega2561   4.5 3.6 4.5 9.0
ATmega16U4   4.5 9.0 4.5 9.0
ATmega32U4   4.5 9.0 4.5 9.0
AT90USB646   4.5 9.0 4.5 9.0
AT90USB647   4.5 9.0 4.5 9.0
AT90USB1286  4.5 9.0 4.5 9.0
AT90USB1287  4.5 9.0 4.5 9.0
AT90CAN32    4.5 9.0 4.5 9.0
AT90CAN64    4.5 9.0 4.5 9.0
AT90CAN128   4.5 9.0 4.5 9.0
ATtiny13     4.5 4.0 4.5 4.0
ATtiny13A    4.5 4.0 4.5 4.0
ATtiny24     4.5 4.0 4.5 4.0
ATtiny24A    4.5 4.0 4.5 4.0
ATtiny44     4.5 4.0 4.5 4.0
ATtiny44A    4.5 4.0 4.5 4.0
ATtiny84     4.5 4.0 4.5 4.0
ATtiny84A    4.5 4.0 4.5 4.0
ATtiny25     4.5 4.0 4.5 4.0
ATtiny45     4.5 4.0 4.5 4.0
ATtiny85     4.5 4.0 4.5 4.0
ATtiny261    4.5 4.0 4.5 4.0
ATtiny261A   4.5 4.0 4.5 4.0
ATtiny461    4.5 4.0 4.5 4.0
ATtiny461A   4.5 4.0 4.5 4.0
ATtiny861    4.5 4.0 4.5 4.0
ATtiny861A   4.5 4.0 4.5 4.0
ATtiny2313   4.5 4.0 4.5 9.0
ATtiny2313A  4.5 4.0 4.5 9.0
ATtiny4313   4.5 4.0 4.5 9.0
)";

// Every controller of the table has a line in Sheets, whose facts after the name go to Columns
// and, passed through Expected, must be the table's fields.
void CheckAgainst(const char* sheets, const std::vector<const char*>& columns,
                  const std::function<std::string(const std::string&)>& expected)
{
    // Binary mode hands ReadTable the bytes as they stand in the file, without line end
    // translation by the runtime.
    std::ifstream in(CONTROLLER_TABLE, std::ios::binary);
    const rem::TTable table = rem::ReadTable(in);
    // The values point into table.Rows, so the table must outlive this map and keep its rows in
    // place; it is const for that whole time.
    std::map<std::string, const std::vector<std::string>*> rows;
    // If two rows share a name, the later one takes the entry. The count at the end then still
    // comes out one short, because table.Rows counts both.
    for (const auto& row : table.Rows) rows[table.Field(row, "Name")] = &row;

    // Extraction splits at any white space, line ends included, so the alignment in the sheets and
    // their leading newline have no effect.
    std::istringstream facts(sheets);
    size_t checked = 0;
    // The loop ends when no further name can be read. A line with a fact too many or too few
    // shifts everything after it: the surplus fact is taken for the next controller's name and is
    // then not found in the table.
    for (std::string name; facts >> name; ++checked) {
        // Puts the controller's name into every failure message raised during this pass.
        SCOPED_TRACE(name);
        const auto found = rows.find(name);
        // This has to stop the function, since the iterator is dereferenced below; the remaining
        // lines of the sheet then go unchecked.
        ASSERT_NE(found, rows.end()) << "missing from the table";
        // The columns must be named in the order of the facts on the line, as nothing in the sheet
        // itself says which fact is which.
        for (const char* column : columns) {
            std::string fact;
            facts >> fact;
            // A mismatch does not end the pass, so one run reports all wrong columns of all
            // controllers.
            EXPECT_EQ(table.Field(*found->second, column), expected(fact)) << column;
        }
    }
    // The loop shows that each sheet line has a row in the table; equal counts add the other
    // direction, that no row lacks a sheet line. This holds as long as no name is repeated within
    // the sheet.
    EXPECT_EQ(checked, table.Rows.size()) << "controllers in the table without a datasheet entry here";
}

// "4.5" ms as the delay byte's whole milliseconds: rounded up, since a shorter wait would let the
// board go on while the chip still writes.
std::string WholeMillisecondsUp(const std::string& ms)
{
    // Without a point this is npos, and substr(0, npos) below then takes the whole text as the
    // integer part.
    const size_t point = ms.find('.');
    // Whole tenths keep floating point rounding out of it: "4.5" gives 4 * 10 + 5 = 45. Only the
    // first digit after the point counts, so "4.51" would also give 45. std::stoi throws if there
    // is no digit before the point or none after it.
    const int tenths = std::stoi(ms.substr(0, point)) * 10 + (point == std::string::npos ? 0 : std::stoi(ms.substr(point + 1, 1)));
    // Adding 9 before the division rounds any started millisecond up: 45 becomes 54 / 10 = 5 and
    // 36 becomes 45 / 10 = 4, while the exact 90 becomes 99 / 10 = 9.
    return std::to_string((tenths + 9) / 10);
}

// The facts need no conversion here, so the mapping passed to CheckAgainst returns them unchanged.
TEST(ControllerTable, EveryControllerAgreesWithItsDatasheet)
{
    // This list is the key to the columns of Datasheets. A fact added to the sheet lines needs its
    // column name at the same place here.
    CheckAgainst(Datasheets,
                 {"Signatur", "FlashSize", "FlashPageSize", "EEPromSize", "EEPromPageSize", "DefaultFuseLow",
                  "DefaultFuseHigh", "DefaultFuseExt"},
                 [](const std::string& fact) { return fact; });
}

TEST(ControllerTable, WriteDelaysAreTheDatasheetsWaitsRoundedUp)
{
    // The rounding is tried first on the waits 4.5, 3.6 and 9.0, because the comparison below
    // takes its expected values from it.
    EXPECT_EQ(WholeMillisecondsUp("4.5"), "5");
    EXPECT_EQ(WholeMillisecondsUp("3.6"), "4");
    EXPECT_EQ(WholeMillisecondsUp("9.0"), "9");
    CheckAgainst(WaitDelays, {"FlashDelay", "EEPromDelay", "FuseDelay", "EraseDelay"}, WholeMillisecondsUp);
}

} // namespace
