// The names a Windows library exports, read from the bytes of its file without loading it, so that
// a library can be recognised before any of its code runs. Whatever the bytes hold, the reading is
// bounded: at most MaxExportNames names of at most MaxExportNameLength characters, and at most
// MaxExportNameBytes characters of names in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr uint32_t MaxExportNames = 65536;            // a library's ordinals
inline constexpr size_t MaxExportNameLength = 4096;
inline constexpr size_t MaxExportNameBytes = size_t{1} << 20;

// Hands Visit the export names of a library file (a PE image of 32 or 64 bits), in the order of
// its name table, each where it lies in Bytes, until Visit answers false. The image is read as the
// loader lays it out: a name counts only where a section brings it from the file. Answers false
// when the bytes are no such library, it exports no names, or a name lies out of reach (outside
// the data the sections bring from the file, or past the limits above); the names handed before
// then were the library's.
bool VisitExportNames(std::string_view bytes, const std::function<bool(std::string_view)>& visit);

// Whether the library exports every one of Names; the reading ends once all are found.
bool ExportsNames(std::string_view bytes, std::initializer_list<std::string_view> names);
// The same from a file; false when it cannot be read.
bool FileExportsNames(const std::string& fileName, std::initializer_list<std::string_view> names);
