#include "LibraryExports.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr std::streamoff MaxFileSize = 64 << 20;   // larger files are no language libraries
constexpr uint64_t SectionHeaderSize = 40;
constexpr uint64_t ExportDirectorySize = 40;
// The loader reads a section's data from its place in the file rounded down to this.
constexpr uint32_t SectorSize = 512;

// The file's bytes read as little-endian numbers; nothing outside them.
class TFileBytes {
public:
    explicit TFileBytes(std::string_view bytes) : FBytes(bytes) {}

    uint64_t Size() const { return FBytes.size(); }
    bool Holds(uint64_t at, uint64_t length) const { return at <= FBytes.size() && FBytes.size() - at >= length; }
    std::optional<uint32_t> U16(uint64_t at) const { return Number(at, 2); }
    std::optional<uint32_t> U32(uint64_t at) const { return Number(at, 4); }
    // The text from At up to its zero byte, when that lies within Reach bytes.
    std::optional<std::string_view> Name(uint64_t at, uint64_t reach) const
    {
        if (!Holds(at, reach)) return std::nullopt;
        const std::string_view room = FBytes.substr(static_cast<size_t>(at), static_cast<size_t>(reach));
        const size_t end = room.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        return room.substr(0, end);
    }

private:
    std::optional<uint32_t> Number(uint64_t at, unsigned width) const
    {
        if (!Holds(at, width)) return std::nullopt;
        uint32_t value = 0;
        for (unsigned i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(FBytes[static_cast<size_t>(at + i)]);
        return value;
    }

    std::string_view FBytes;
};

// A section of the image: where it lies when loaded, and how many bytes from where in the file
// the loader puts there.
struct TSection {
    uint64_t Address;
    uint64_t DataSize;
    uint64_t DataOffset;
};

// A place of the file that the loaded image shows, and how many bytes from there on it shows.
struct TPlace {
    uint64_t At;
    uint64_t Reach;
};

// The loaded image's addresses that show bytes of the file: the data of its sections, in
// ascending order of address. A section whose place in the file the loader would round (or that
// has none) shows none here; sections out of order, or whose data the next one covers, make no
// image the reader takes.
class TImageMap {
public:
    static std::optional<TImageMap> Read(const TFileBytes& file, uint64_t table, uint32_t count)
    {
        TImageMap map;
        map.FSections.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = table + uint64_t{i} * SectionHeaderSize;
            const std::optional<uint32_t> virtualSize = file.U32(at + 8), address = file.U32(at + 12),
                                          rawSize = file.U32(at + 16), offset = file.U32(at + 20);
            if (!virtualSize || !address || !rawSize || !offset) return std::nullopt;
            // The file's bytes go as far as the section does, and no further than the file; a
            // section without a place in the file holds zeros.
            uint64_t size = *virtualSize == 0 ? *rawSize : std::min(*virtualSize, *rawSize);
            if (*offset == 0 || *offset % SectorSize != 0) size = 0;
            size = file.Holds(*offset, 0) ? std::min<uint64_t>(size, file.Size() - *offset) : 0;
            if (!map.FSections.empty() && *address < map.FSections.back().Address + map.FSections.back().DataSize)
                return std::nullopt;
            map.FSections.push_back({*address, size, *offset});
        }
        return map;
    }

    std::optional<TPlace> Locate(uint64_t address) const
    {
        const auto after = std::upper_bound(FSections.begin(), FSections.end(), address,
                                            [](uint64_t a, const TSection& s) { return a < s.Address; });
        if (after == FSections.begin()) return std::nullopt;
        const TSection& s = *std::prev(after);
        const uint64_t into = address - s.Address;
        if (into >= s.DataSize) return std::nullopt;
        return TPlace{s.DataOffset + into, s.DataSize - into};
    }
    // Where the Length bytes at Address lie in the file, when they show all of them.
    std::optional<uint64_t> InFile(uint64_t address, uint64_t length) const
    {
        const std::optional<TPlace> place = Locate(address);
        if (!place || place->Reach < length) return std::nullopt;
        return place->At;
    }

private:
    std::vector<TSection> FSections;
};

} // namespace

bool VisitExportNames(std::string_view bytes, const std::function<bool(std::string_view)>& visit)
{
    const TFileBytes file(bytes);
    if (file.U16(0) != 0x5A4D) return false;                       // "MZ"
    const std::optional<uint32_t> pe = file.U32(0x3C);
    if (!pe || file.U32(*pe) != 0x00004550) return false;          // "PE\0\0"
    const uint64_t header = uint64_t{*pe} + 4;
    const uint64_t optional = header + 20;
    const std::optional<uint32_t> sectionCount = file.U16(header + 2), optionalSize = file.U16(header + 16),
                                  magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic) return false;
    // The data directories follow the fixed fields of the optional header, the export table first.
    const uint64_t directories = optional + (*magic == 0x10B ? 96 : *magic == 0x20B ? 112 : 0);
    if (directories == optional) return false;
    const std::optional<uint32_t> directoryCount = file.U32(directories - 4), exportAddress = file.U32(directories);
    if (!directoryCount || *directoryCount < 1 || directories + 8 > optional + *optionalSize ||
        !file.Holds(directories, 8) || !exportAddress || *exportAddress == 0)
        return false;

    const std::optional<TImageMap> image = TImageMap::Read(file, optional + *optionalSize, *sectionCount);
    if (!image) return false;
    const std::optional<uint64_t> table = image->InFile(*exportAddress, ExportDirectorySize);
    if (!table) return false;
    const std::optional<uint32_t> nameCount = file.U32(*table + 24), nameList = file.U32(*table + 32);
    if (!nameCount || !nameList || *nameCount == 0 || *nameCount > MaxExportNames) return false;
    uint64_t nameBytes = 0;
    for (uint32_t i = 0; i < *nameCount; ++i) {
        const std::optional<uint64_t> entry = image->InFile(uint64_t{*nameList} + uint64_t{i} * 4, 4);
        const std::optional<uint32_t> nameAddress = entry ? file.U32(*entry) : std::nullopt;
        const std::optional<TPlace> place = nameAddress ? image->Locate(*nameAddress) : std::nullopt;
        const std::optional<std::string_view> name =
            place ? file.Name(place->At, std::min<uint64_t>(place->Reach, MaxExportNameLength + 1)) : std::nullopt;
        if (!name) return false;
        nameBytes += name->size() + 1;
        if (nameBytes > MaxExportNameBytes) return false;
        if (!visit(*name)) return true;
    }
    return true;
}

bool ExportsNames(std::string_view bytes, std::initializer_list<std::string_view> names)
{
    std::vector<std::string_view> missing(names);
    return VisitExportNames(bytes, [&missing](std::string_view name) {
               missing.erase(std::remove(missing.begin(), missing.end(), name), missing.end());
               return !missing.empty();
           }) &&
           missing.empty();
}

bool FileExportsNames(const std::string& fileName, std::initializer_list<std::string_view> names)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > MaxFileSize) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return false;
    return ExportsNames(bytes, names);
}
