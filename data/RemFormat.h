// The controller table (data/controllers.tsv) and its records in "Microcontroller.rem".
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace rem {

inline constexpr char FileHeader[] = "FileVersion: 1.0";   // 16 characters, no terminator in the file

// The record's properties in stream order; the table has one column of each name.
const std::vector<std::string>& PropertyNames();

struct TTable {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;

    // The value of a named column in a row; throws when the table has no such column.
    const std::string& Field(const std::vector<std::string>& row, const std::string& column) const;
};

// Reads the tab-separated table: one header line, one line per controller. Throws std::runtime_error
// naming the line for a row whose number of fields differs from the header's.
TTable ReadTable(std::istream& in);

// Empty when the row holds a definition the board can program, otherwise why not.
std::string CheckRow(const TTable& table, const std::vector<std::string>& row);

// One definition record: "TPF0", class "TModul", an empty component name, the properties, two end bytes.
std::string EncodeRecord(const TTable& table, const std::vector<std::string>& row);

// The whole file: the header, then one record per row. Throws std::runtime_error naming the
// controller when a row fails CheckRow.
std::string EncodeFile(const TTable& table);

}  // namespace rem
