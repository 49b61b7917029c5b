#include "LibraryExports.h"

#include <cstdint>
#include <fstream>
#include <optional>

namespace {

constexpr uint32_t MaxNames = 65536;            // names of one library at most: its ordinals
constexpr size_t MaxNameLength = 4096;
constexpr std::streamoff MaxFileSize = 64 << 20; // larger files are no language libraries
constexpr uint64_t SectionHeaderSize = 40;
constexpr uint64_t ExportDirectorySize = 40;

// The file's bytes read as little-endian numbers; nothing outside them.
class TFileBytes {
public:
    explicit TFileBytes(const std::string& bytes) : FBytes(bytes) {}

    bool Holds(uint64_t at, uint64_t length) const { return at <= FBytes.size() && FBytes.size() - at >= length; }
    std::optional<uint32_t> U16(uint64_t at) const { return Number(at, 2); }
    std::optional<uint32_t> U32(uint64_t at) const { return Number(at, 4); }
    // A name ended by a zero byte inside the file.
    std::optional<std::string> Name(uint64_t at) const
    {
        if (at >= FBytes.size()) return std::nullopt;
        const size_t end = FBytes.find('\0', static_cast<size_t>(at));
        if (end == std::string::npos || end - at > MaxNameLength) return std::nullopt;
        return FBytes.substr(static_cast<size_t>(at), static_cast<size_t>(end - at));
    }

private:
    std::optional<uint32_t> Number(uint64_t at, unsigned width) const
    {
        if (!Holds(at, width)) return std::nullopt;
        uint32_t value = 0;
        for (unsigned i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(FBytes[static_cast<size_t>(at + i)]);
        return value;
    }

    const std::string& FBytes;
};

// A section of the image: where it lies when loaded and where its data lie in the file.
struct TSection {
    uint32_t Address;
    uint32_t DataSize;
    uint32_t DataOffset;
};

} // namespace

std::vector<std::string> ExportedNames(const std::string& bytes)
{
    const TFileBytes file(bytes);
    if (file.U16(0) != 0x5A4D) return {};                       // "MZ"
    const std::optional<uint32_t> pe = file.U32(0x3C);
    if (!pe || file.U32(*pe) != 0x00004550) return {};          // "PE\0\0"
    const uint64_t header = uint64_t{*pe} + 4;
    const uint64_t optional = header + 20;
    const std::optional<uint32_t> sectionCount = file.U16(header + 2), optionalSize = file.U16(header + 16),
                                  magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic) return {};
    // The data directories follow the fixed fields of the optional header, the export table first.
    const uint64_t directories = optional + (*magic == 0x10B ? 96 : *magic == 0x20B ? 112 : 0);
    if (directories == optional) return {};
    const std::optional<uint32_t> directoryCount = file.U32(directories - 4), exportAddress = file.U32(directories);
    if (!directoryCount || *directoryCount < 1 || directories + 8 > optional + *optionalSize ||
        !file.Holds(directories, 8) || !exportAddress || *exportAddress == 0)
        return {};

    std::vector<TSection> sections;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint64_t at = optional + *optionalSize + uint64_t{i} * SectionHeaderSize;
        if (!file.Holds(at, SectionHeaderSize)) return {};
        const std::optional<uint32_t> address = file.U32(at + 12), size = file.U32(at + 16), offset = file.U32(at + 20);
        if (!address || !size || !offset) return {};
        sections.push_back({*address, *size, *offset});
    }
    // An address of the loaded image as a place in the file: in the data of the first section
    // that holds it.
    const auto inFile = [&](uint64_t address) -> std::optional<uint64_t> {
        for (const TSection& s : sections)
            if (address >= s.Address && address - s.Address < s.DataSize) return uint64_t{s.DataOffset} + (address - s.Address);
        return std::nullopt;
    };

    const std::optional<uint64_t> table = inFile(*exportAddress);
    if (!table || !file.Holds(*table, ExportDirectorySize)) return {};
    const std::optional<uint32_t> nameCount = file.U32(*table + 24), nameList = file.U32(*table + 32);
    if (!nameCount || !nameList || *nameCount > MaxNames) return {};
    std::vector<std::string> names;
    for (uint32_t i = 0; i < *nameCount; ++i) {
        const std::optional<uint64_t> entry = inFile(uint64_t{*nameList} + uint64_t{i} * 4);
        const std::optional<uint32_t> nameAddress = entry ? file.U32(*entry) : std::nullopt;
        const std::optional<uint64_t> nameAt = nameAddress ? inFile(*nameAddress) : std::nullopt;
        const std::optional<std::string> name = nameAt ? file.Name(*nameAt) : std::nullopt;
        if (!name) return {};
        names.push_back(*name);
    }
    return names;
}

std::vector<std::string> ExportedNamesOfFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > MaxFileSize) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return {};
    return ExportedNames(bytes);
}
