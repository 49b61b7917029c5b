// The definition file "Microcontroller.rem": the 16 characters "FileVersion: 1.0", then one
// TModul record after the other up to the end of the file.
#pragma once

#include "Modul.h"

#include <memory>
#include <string>
#include <vector>

class TStream;

inline constexpr char ModulFileHeader[] = "FileVersion: 1.0";

struct TModulFile {
    bool VersionOk = false;                        // false: the header is not ModulFileHeader
    std::vector<std::unique_ptr<TModul>> Moduls;   // in file order, without the refused ones
    std::vector<std::string> Refused;              // per definition left out: its name and why
    std::string Error;                             // why reading stopped before the end, in the user's language, or empty
};

// Reads the definitions from the stream's position. A definition whose sizes the board cannot
// transfer is left out and the next one read; a damaged record ends the reading, keeping the
// definitions before it. Raises nothing of the stream's.
TModulFile ReadModulFile(TStream& stream);
// The same from a file; a missing or unreadable file gives the Error and no definitions.
TModulFile ReadModulFile(const std::string& fileName);

// Writes the header and one record per definition.
void WriteModulFile(TStream& stream, const std::vector<TModul*>& moduls);
