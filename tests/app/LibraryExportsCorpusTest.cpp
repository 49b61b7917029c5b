// Libraries damaged at random, mostly in the parts that lead to their export names: the names
// read from the bytes are exactly those a strict decoder of the image format finds, and none when
// it finds the way to them broken; whole libraries give their names.
#include "Fuzz.h"
#include "Globals.h"
#include "LibraryExports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::IsSupersetOf;

// The image format read through the system's own structure declarations: the file header, the
// optional header of either width with its data directories, the section table, the export
// directory and its list of name addresses, each taken whole from the bytes or not at all. An
// image address counts when the data of the first section that spans it in the file hold it.
class TStrictImage {
public:
    explicit TStrictImage(const std::string& bytes) : FBytes(bytes) {}

    std::optional<std::vector<std::string>> Names()
    {
        IMAGE_DOS_HEADER dos;
        if (!Take(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
        const uint64_t ntAt = static_cast<uint32_t>(dos.e_lfanew);
        DWORD signature;
        IMAGE_FILE_HEADER header;
        if (!Take(ntAt, signature) || signature != IMAGE_NT_SIGNATURE || !Take(ntAt + 4, header)) return std::nullopt;
        const uint64_t optionalAt = ntAt + 4 + sizeof(IMAGE_FILE_HEADER);
        WORD magic;
        if (!Take(optionalAt, magic)) return std::nullopt;
        IMAGE_DATA_DIRECTORY exports;
        if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            if (!Directory<IMAGE_OPTIONAL_HEADER32>(optionalAt, header, exports)) return std::nullopt;
        } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            if (!Directory<IMAGE_OPTIONAL_HEADER64>(optionalAt, header, exports)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        for (WORD i = 0; i < header.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            if (!Take(optionalAt + header.SizeOfOptionalHeader + uint64_t{i} * sizeof(section), section)) return std::nullopt;
            FSections.push_back(section);
        }
        if (exports.VirtualAddress == 0) return std::nullopt;
        IMAGE_EXPORT_DIRECTORY directory;
        if (!TakeAt(exports.VirtualAddress, directory) || directory.NumberOfNames > 65536) return std::nullopt;
        std::vector<std::string> names;
        for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
            DWORD nameAddress;
            if (!TakeAt(uint64_t{directory.AddressOfNames} + 4ull * i, nameAddress)) return std::nullopt;
            const std::optional<uint64_t> at = FileOffset(nameAddress);
            if (!at) return std::nullopt;
            std::string name;
            for (uint64_t p = *at;; ++p) {
                if (p >= FBytes.size() || name.size() > 4096) return std::nullopt;
                if (FBytes[p] == '\0') break;
                name += FBytes[p];
            }
            names.push_back(name);
        }
        return names;
    }

    // Where the parts on the way to the names lie in the file, for damage that matters.
    std::vector<std::pair<uint64_t, uint64_t>> Parts() const { return FParts; }

private:
    template <class T>
    bool Take(uint64_t at, T& value)
    {
        if (at > FBytes.size() || FBytes.size() - at < sizeof(T)) return false;
        std::memcpy(&value, FBytes.data() + at, sizeof(T));
        FParts.emplace_back(at, sizeof(T));
        return true;
    }
    template <class T>
    bool TakeAt(uint64_t address, T& value)
    {
        const std::optional<uint64_t> at = FileOffset(address);
        return at && Take(*at, value);
    }
    template <class Optional>
    bool Directory(uint64_t optionalAt, const IMAGE_FILE_HEADER& header, IMAGE_DATA_DIRECTORY& exports)
    {
        Optional optional;
        constexpr uint64_t firstDirectory = offsetof(Optional, DataDirectory);
        // Only as much of the header as the file header gives it, with at least the export directory.
        if (header.SizeOfOptionalHeader < firstDirectory + sizeof(IMAGE_DATA_DIRECTORY)) return false;
        if (!Take(optionalAt, *reinterpret_cast<char(*)[firstDirectory]>(&optional))) return false;
        if (optional.NumberOfRvaAndSizes < 1) return false;
        return Take(optionalAt + firstDirectory, exports);
    }
    std::optional<uint64_t> FileOffset(uint64_t address) const
    {
        for (const IMAGE_SECTION_HEADER& s : FSections)
            if (address >= s.VirtualAddress && address - s.VirtualAddress < s.SizeOfRawData)
                return uint64_t{s.PointerToRawData} + (address - s.VirtualAddress);
        return std::nullopt;
    }

    const std::string& FBytes;
    std::vector<IMAGE_SECTION_HEADER> FSections;
    std::vector<std::pair<uint64_t, uint64_t>> FParts;
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SystemLibrary(const char* name)
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

TEST(LibraryExportsCorpus, WholeLibrariesGiveTheirNames)
{
    for (const char* language : {"EN.dll", "DE.dll"})
        EXPECT_THAT(ExportedNamesOfFile(Utility->GetExeDir() + language),
                    IsSupersetOf({"getValue", "getLangID", "getLangFull"})) << language;
    EXPECT_THAT(ExportedNamesOfFile(SystemLibrary("version.dll")), IsSupersetOf({"GetFileVersionInfoA", "VerQueryValueA"}));
    EXPECT_THAT(ExportedNamesOfFile(Utility->GetExeDir() + "Microcontroller.rem"), testing::IsEmpty()) << "no library";
    EXPECT_THAT(ExportedNamesOfFile(Utility->GetExeDir() + "none.dll"), testing::IsEmpty()) << "no file";
}

TEST(LibraryExportsCorpus, DamagedLibrariesGiveWhatTheStrictDecoderFinds)
{
    const std::vector<std::string> corpus = {FileBytes(Utility->GetExeDir() + "EN.dll"), FileBytes(SystemLibrary("version.dll"))};
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> parts;
    for (const std::string& bytes : corpus) {
        TStrictImage image(bytes);
        const auto names = image.Names();
        ASSERT_TRUE(names && !names->empty());
        ASSERT_EQ(ExportedNames(bytes), *names);
        parts.push_back(image.Parts());
    }
    TFuzzCases(0x5E1F0, 600).Run([&](uint32_t seed) {
        TMutator mutator(seed);
        const size_t which = mutator.Below(static_cast<uint32_t>(corpus.size()));
        std::string bytes = corpus[which];
        if (mutator.OneIn(4)) {
            bytes = mutator.Mutated(bytes);
        } else {
            // Bytes of the parts that lead to the names overwritten or flipped.
            for (uint32_t n = 1 + mutator.Below(3); n > 0; --n) {
                const auto& [at, length] = parts[which][mutator.Below(static_cast<uint32_t>(parts[which].size()))];
                char& b = bytes[static_cast<size_t>(at + mutator.Below(static_cast<uint32_t>(length)))];
                b = mutator.OneIn(2) ? static_cast<char>(mutator.Byte()) : static_cast<char>(b ^ (1 << mutator.Below(8)));
            }
        }
        const std::optional<std::vector<std::string>> strict = TStrictImage(bytes).Names();
        EXPECT_EQ(ExportedNames(bytes), strict.value_or(std::vector<std::string>{}));
    });
}

} // namespace
