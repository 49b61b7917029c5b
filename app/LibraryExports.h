// The names a Windows library exports, read from the bytes of its file without loading it, so that
// a library can be recognised before any of its code runs.
#pragma once

#include <string>
#include <vector>

// The export names of a library file (a PE image of 32 or 64 bits), in the order of its name
// table; empty when the bytes are no such file, it exports no names, or its export table does
// not lie whole inside the file.
std::vector<std::string> ExportedNames(const std::string& bytes);

// The same from a file; empty when it cannot be read.
std::vector<std::string> ExportedNamesOfFile(const std::string& fileName);
