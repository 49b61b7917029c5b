// Intel HEX as the tests read and write it themselves, written from the format's definition and
// not from the program's loader or writer: what a test expects of a HEX file never rests on the
// code it checks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The strict reading of the format: a line ends at CR LF, LF or CR; blanks (spaces, tabs) at its
// end and blank lines do not count; every other line is a record ":" + count, address, type, data
// and checksum as hex pairs, the bytes summing to 0; types 00 to 05 with their lengths; data
// records placed at the base of the last 02 (segment × 16) or 04 (upper 16 bits) record plus their
// address, byte by byte; the file ends with its 01 record, after which nothing is read. An image
// holds addresses below THexContainer::AddressLimit. A UTF-8 byte-order mark may open the file.
struct TStrictImage {
    enum class TRefusal { None, Line, NoEnd, Outside };
    TRefusal Refusal = TRefusal::None;
    int Line = 0;
    std::map<uint32_t, uint8_t> Bytes;
};
TStrictImage StrictDecode(std::string text);

// A file's bytes as a memory of Size bytes holds them: addresses no record gives are erased (0xFF).
// Empty when the file is refused or names an address at or past Size.
std::vector<uint8_t> StrictMemory(const std::string& fileName, size_t size);

// Bytes from address 0 as an Intel HEX text: data records of 16 bytes, an 04 record before each
// 64 KB above the first, CR LF after each record, the 01 record at the end.
std::string StrictHexText(const std::vector<uint8_t>& bytes);
// The same written to a file; false when it could not be written.
bool WriteStrictHexFile(const std::string& fileName, const std::vector<uint8_t>& bytes);
