// The export reader against views that owe it nothing: whole libraries of both widths give the
// names that the toolchain's objdump and the system's loader list; libraries damaged at random,
// mostly on the way to their names, give the names the loader finds in them or none; libraries
// made hostile cost the reader bounded work.
#include "Fuzz.h"
#include "Globals.h"
#include "LibraryExports.h"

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

using TNames = std::vector<std::string>;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TNames Lines(const std::string& path)
{
    std::ifstream in(path);
    TNames lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ExportsFolder() { return Utility->GetExeDir() + "exports\\"; }

std::string SystemLibrary(UINT (WINAPI *folderOf)(LPSTR, UINT), const char* name)
{
    char folder[MAX_PATH] = {};
    return folderOf(folder, MAX_PATH) ? std::string(folder) + "\\" + name : std::string();
}

// Every name the reader hands over, or none when it gives up on the way. Each name must be handed
// where it lies in the bytes, not as a copy.
std::optional<TNames> ReadNames(const std::string& bytes)
{
    TNames names;
    bool inPlace = true;
    const bool whole = VisitExportNames(bytes, [&](std::string_view name) {
        inPlace = inPlace && name.data() >= bytes.data() && name.data() + name.size() < bytes.data() + bytes.size() &&
                  name.data()[name.size()] == '\0';
        names.emplace_back(name);
        return true;
    });
    EXPECT_TRUE(inPlace) << "a name was handed over as a copy";
    if (!whole) return std::nullopt;
    return names;
}

WORD OptionalHeaderMagic(const std::string& bytes)
{
    IMAGE_DOS_HEADER dos{};
    WORD magic = 0;
    std::memcpy(&dos, bytes.data(), std::min(bytes.size(), sizeof dos));
    const size_t at = static_cast<size_t>(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER);
    if (at + sizeof magic <= bytes.size()) std::memcpy(&magic, bytes.data() + at, sizeof magic);
    return magic;
}

// What the system's loader sees of a library file: mapped as an image for its resources, which
// runs none of its code, its export directory found by the system's own lookup and its name
// table read from the mapped image.
struct TLoaderView {
    bool Mapped = false;
    std::optional<TNames> Names;   // none: no export directory, or a name outside the image
};

class TLoader {
public:
    TLoader()
    {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        FDirectory = reinterpret_cast<TDirectoryEntry>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlImageDirectoryEntryToData")));
        FNtHeader = reinterpret_cast<TNtHeader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlImageNtHeader")));
    }

    TLoaderView View(const std::string& path) const
    {
        TLoaderView view;
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
        if (!module) return view;
        view.Mapped = true;
        // The handle of a library mapped for its resources is its address with a low bit set.
        auto* base = reinterpret_cast<uint8_t*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
        const IMAGE_NT_HEADERS* nt = FNtHeader(base);
        ULONG size = 0;
        const auto* directory = static_cast<const IMAGE_EXPORT_DIRECTORY*>(
            FDirectory(base, TRUE, IMAGE_DIRECTORY_ENTRY_EXPORT, &size));
        // SizeOfImage lies at the same place in the optional headers of both widths.
        if (nt && directory) view.Names = NamesOf(base, nt->OptionalHeader.SizeOfImage, directory);
        FreeLibrary(module);
        return view;
    }

private:
    using TDirectoryEntry = PVOID(NTAPI*)(PVOID base, BOOLEAN image, USHORT entry, PULONG size);
    using TNtHeader = PIMAGE_NT_HEADERS(NTAPI*)(PVOID base);

    // Reads of the mapped image that fail, rather than fault, outside what the image maps.
    static bool Read(const uint8_t* base, uint64_t imageSize, uint64_t address, void* into, size_t length)
    {
        SIZE_T done = 0;
        return address <= imageSize && imageSize - address >= length &&
               ReadProcessMemory(GetCurrentProcess(), base + address, into, length, &done) && done == length;
    }

    static std::optional<TNames> NamesOf(const uint8_t* base, uint64_t imageSize, const IMAGE_EXPORT_DIRECTORY* at)
    {
        IMAGE_EXPORT_DIRECTORY directory;
        if (!Read(base, imageSize, static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(at) - base), &directory,
                  sizeof directory))
            return std::nullopt;
        TNames names;
        for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
            DWORD address = 0;
            if (!Read(base, imageSize, uint64_t{directory.AddressOfNames} + 4ull * i, &address, sizeof address))
                return std::nullopt;
            std::string name;
            for (char c;; name += c)
                if (!Read(base, imageSize, uint64_t{address} + name.size(), &c, 1)) return std::nullopt;
                else if (c == '\0') break;
            names.push_back(name);
        }
        return names;
    }

    TDirectoryEntry FDirectory = nullptr;
    TNtHeader FNtHeader = nullptr;
};

// The libraries of the corpus: the language libraries of both widths, and the system's own.
struct TLibrary {
    std::string Path;
    std::string ToolchainList;   // the objdump list of its names, or empty for a system library
};

std::vector<TLibrary> Corpus()
{
    std::vector<TLibrary> corpus = {
        {Utility->GetExeDir() + "EN.dll", ExportsFolder() + "EN.dll.txt"},
        {Utility->GetExeDir() + "DE.dll", ExportsFolder() + "DE.dll.txt"},
        {ExportsFolder() + "other\\EN.dll", ExportsFolder() + "other\\EN.dll.txt"},
        {SystemLibrary(GetSystemDirectoryA, "version.dll"), ""},
    };
    // A 64-bit process also has the 32-bit system folder.
    if (const std::string wow64 = SystemLibrary(GetSystemWow64DirectoryA, "version.dll"); !wow64.empty())
        corpus.push_back({wow64, ""});
    return corpus;
}

TEST(LibraryExportsCorpus, WholeLibrariesGiveTheNamesTheToolchainAndTheLoaderList)
{
    const TLoader loader;
    for (const TLibrary& library : Corpus()) {
        SCOPED_TRACE(library.Path);
        const std::string bytes = FileBytes(library.Path);
        ASSERT_FALSE(bytes.empty());
        const TLoaderView view = loader.View(library.Path);
        ASSERT_TRUE(view.Mapped && view.Names && !view.Names->empty());
        if (!library.ToolchainList.empty()) {
            const TNames listed = Lines(library.ToolchainList);
            ASSERT_FALSE(listed.empty()) << library.ToolchainList;
            EXPECT_EQ(*view.Names, listed) << "the loader and objdump disagree";
        }
        EXPECT_EQ(ReadNames(bytes), view.Names);
    }
    // Both widths are read: the tree's own language library and the other width's.
    EXPECT_NE(OptionalHeaderMagic(FileBytes(Utility->GetExeDir() + "EN.dll")),
              OptionalHeaderMagic(FileBytes(ExportsFolder() + "other\\EN.dll")));

    // Asked for two names, a library answers whether it exports both.
    const struct {
        std::string Path;
        std::string_view First, Second;
        bool Exported;
    } asked[] = {
        {Utility->GetExeDir() + "EN.dll", "getLangID", "getLangFull", true},
        {ExportsFolder() + "other\\EN.dll", "getLangFull", "getLangID", true},
        {ExportsFolder() + "other\\EN.dll", "getLangID", "getLangIDs", false},
        {SystemLibrary(GetSystemDirectoryA, "version.dll"), "getLangID", "getLangFull", false},
        {Utility->GetExeDir() + "Microcontroller.rem", "getLangID", "getLangFull", false},   // no library
        {Utility->GetExeDir() + "none.dll", "getLangID", "getLangFull", false},              // no file
    };
    for (const auto& a : asked) {
        SCOPED_TRACE(a.Path + ": " + std::string(a.First) + ", " + std::string(a.Second));
        EXPECT_EQ(ExportsNames(FileBytes(a.Path), {a.First, a.Second}), a.Exported);
        EXPECT_EQ(FileExportsNames(a.Path, {a.First, a.Second}), a.Exported);
    }
}

// Where the parts on the way to the export names lie in an undamaged library, found through the
// mapped image and its section table: the damage is aimed there, the loader judges the result.
std::vector<std::pair<uint64_t, uint64_t>> PartsOnTheWay(const std::string& bytes)
{
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    const uint64_t nt = static_cast<uint32_t>(dos.e_lfanew);
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, bytes.data() + nt + 4, sizeof header);
    const uint64_t optional = nt + 4 + sizeof header;
    const bool wide = OptionalHeaderMagic(bytes) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    const uint64_t directories =
        optional + (wide ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
    const uint64_t sections = optional + header.SizeOfOptionalHeader;
    parts.insert(parts.end(), {{0x3C, 4}, {nt, 4 + sizeof header}, {optional, 2}, {directories - 4, 4 + sizeof(IMAGE_DATA_DIRECTORY)},
                               {sections, uint64_t{header.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER)}});
    std::vector<IMAGE_SECTION_HEADER> table(header.NumberOfSections);
    std::memcpy(table.data(), bytes.data() + sections, table.size() * sizeof(IMAGE_SECTION_HEADER));
    const auto inFile = [&](uint64_t address) {
        for (const IMAGE_SECTION_HEADER& s : table)
            if (address >= s.VirtualAddress && address - s.VirtualAddress < s.SizeOfRawData)
                return uint64_t{s.PointerToRawData} + (address - s.VirtualAddress);
        ADD_FAILURE() << "an address of the undamaged library outside its sections";
        return uint64_t{0};
    };
    IMAGE_DATA_DIRECTORY exports;
    std::memcpy(&exports, bytes.data() + directories, sizeof exports);
    IMAGE_EXPORT_DIRECTORY directory;
    const uint64_t directoryAt = inFile(exports.VirtualAddress);
    std::memcpy(&directory, bytes.data() + directoryAt, sizeof directory);
    parts.emplace_back(directoryAt, sizeof directory);
    const uint64_t namesAt = inFile(directory.AddressOfNames);
    parts.emplace_back(namesAt, 4ull * directory.NumberOfNames);
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        DWORD address;
        std::memcpy(&address, bytes.data() + namesAt + 4ull * i, sizeof address);
        const uint64_t at = inFile(address);
        parts.emplace_back(at, std::strlen(bytes.data() + at) + 1);
    }
    return parts;
}

// A copy written for the loader, removed again.
class TScratchLibrary {
public:
    TScratchLibrary(const std::string& bytes, uint32_t tag)
        : Path(Utility->GetTempDir() + "library-" + std::to_string(tag) + ".dll")
    {
        std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes;
    }
    ~TScratchLibrary() { DeleteFileA(Path.c_str()); }
    TScratchLibrary(const TScratchLibrary&) = delete;
    TScratchLibrary& operator=(const TScratchLibrary&) = delete;

    const std::string Path;
};

// The reader may give up where the loader would still find names (it reads only what sections
// bring from the file, within its limits), and it does not refuse every image the loader refuses;
// but names it gives are the names the loader finds.
TEST(LibraryExportsCorpus, DamagedLibrariesGiveTheNamesTheLoaderFindsOrNone)
{
    const TLoader loader;
    std::vector<std::string> corpus;
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> parts;
    for (const TLibrary& library : Corpus()) {
        corpus.push_back(FileBytes(library.Path));
        parts.push_back(PartsOnTheWay(corpus.back()));
    }
    TFuzzCases(0x5E1F0, 150).Run([&](uint32_t seed) {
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
        const std::optional<TNames> read = ReadNames(bytes);
        if (!read) return;
        const TScratchLibrary copy(bytes, seed);
        const TLoaderView view = loader.View(copy.Path);
        if (!view.Mapped) return;   // an image the loader refuses is never loaded either
        EXPECT_EQ(read, view.Names);
    });
}

// A library made in the test: the system's header declarations filled in, 32-bit, with Sections
// sections of which the last brings the file's data after the headers (from the next sector on,
// RawShift bytes further, or from the file's start, which is no place for data; as far as its
// VirtualSize, when not 0) and the others nothing, and one export name per entry of NameAt (the
// index of a name of Names, placed after NamePadding zero bytes, or OutOfReach).
struct TMadeLibrary {
    uint32_t Sections = 1;
    std::vector<std::string> Names;
    std::vector<uint32_t> NameAt;
    uint32_t NamePadding = 0;
    uint32_t RawShift = 0;
    uint32_t VirtualSize = 0;
    bool FromFileStart = false;
    static constexpr uint32_t OutOfReach = 0x80000000u;

    std::string Bytes() const
    {
        const uint32_t headers = 0x40 + 4 + sizeof(IMAGE_FILE_HEADER) + sizeof(IMAGE_OPTIONAL_HEADER32);
        const uint32_t tableEnd = headers + Sections * sizeof(IMAGE_SECTION_HEADER);
        const uint32_t dataAt = FromFileStart ? 0 : ((tableEnd + 0x1FF) & ~0x1FFu) + RawShift;
        const uint32_t directoryAt = FromFileStart ? tableEnd : dataAt;
        const uint32_t nameTableAt = directoryAt + sizeof(IMAGE_EXPORT_DIRECTORY);
        std::string bytes(nameTableAt + 4 * NameAt.size() + NamePadding, '\0');
        std::vector<uint32_t> nameOffsets;
        for (const std::string& name : Names) {
            nameOffsets.push_back(static_cast<uint32_t>(bytes.size()));
            bytes += name;
            bytes += '\0';
        }
        // The last section lies above the others; the file's data are there from its address on.
        const uint32_t base = 0x1000 * Sections;
        const auto address = [&](uint32_t offset) { return base + offset - dataAt; };
        const auto put = [&bytes](uint32_t at, const auto& value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
        IMAGE_DOS_HEADER dos{};
        dos.e_magic = IMAGE_DOS_SIGNATURE;
        dos.e_lfanew = 0x40;
        put(0, dos);
        put(0x40, DWORD{IMAGE_NT_SIGNATURE});
        IMAGE_FILE_HEADER file{};
        file.Machine = IMAGE_FILE_MACHINE_I386;
        file.NumberOfSections = static_cast<WORD>(Sections);
        file.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL;
        put(0x44, file);
        IMAGE_OPTIONAL_HEADER32 optional{};
        optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        optional.ImageBase = 0x10000000;
        optional.SectionAlignment = 0x1000;
        optional.FileAlignment = 0x200;
        optional.MajorSubsystemVersion = 4;
        optional.SizeOfImage = (address(static_cast<uint32_t>(bytes.size())) + 0xFFF) & ~0xFFFu;
        optional.SizeOfHeaders = (tableEnd + 0x1FF) & ~0x1FFu;
        optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
        optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {address(directoryAt), sizeof(IMAGE_EXPORT_DIRECTORY)};
        put(0x44 + sizeof file, optional);
        for (uint32_t i = 0; i < Sections; ++i) {
            IMAGE_SECTION_HEADER section{};
            std::memcpy(section.Name, ".data", 5);
            section.VirtualAddress = 0x1000 * (i + 1);
            section.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
            if (i + 1 == Sections) {
                section.SizeOfRawData = static_cast<DWORD>(bytes.size()) - dataAt;
                section.Misc.VirtualSize = VirtualSize ? VirtualSize : section.SizeOfRawData;
                section.PointerToRawData = dataAt;
            }
            put(headers + i * sizeof section, section);
        }
        IMAGE_EXPORT_DIRECTORY directory{};
        directory.NumberOfNames = static_cast<DWORD>(NameAt.size());
        directory.AddressOfNames = address(nameTableAt);
        put(directoryAt, directory);
        for (size_t i = 0; i < NameAt.size(); ++i)
            put(nameTableAt + 4 * static_cast<uint32_t>(i),
                NameAt[i] == OutOfReach ? OutOfReach : address(nameOffsets.at(NameAt[i])));
        return bytes;
    }
};

// Libraries laid out as the loader lays them out in its own way: the names the reader gives are
// the names the loader finds, or it gives none; a plain layout gives them all.
TEST(LibraryExportsCorpus, UnusualLayoutsGiveTheNamesTheLoaderFindsOrNone)
{
    const TLoader loader;
    const struct {
        const char* Layout;
        TMadeLibrary Library;
        bool Named;   // the reader must find the names
    } layouts[] = {
        {"plain", {1, {"getLangFull", "getLangID"}, {0, 1}}, true},
        // The section's data in the file begin off a sector: the loader reads them from the sector's start.
        {"data off a sector", {1, {"getLangFull", "getLangID"}, {0, 1}, 0, 0x30}, false},
        // The names lie past the section's size in memory, in what the file holds beyond it.
        {"names past the section", {1, {"getLangFull", "getLangID"}, {0, 1}, 0x3000, 0, 0x1000}, false},
        // The section's data would begin at the file's start: the loader takes it for one of zeros.
        {"data at the file's start", {1, {"getLangFull", "getLangID"}, {0, 1}, 0, 0, 0, true}, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.Layout);
        const std::string bytes = l.Library.Bytes();
        const TScratchLibrary copy(bytes, 0);
        const TLoaderView view = loader.View(copy.Path);
        ASSERT_TRUE(view.Mapped) << "the loader refuses the layout";
        const std::optional<TNames> read = ReadNames(bytes);
        if (l.Named) {
            EXPECT_EQ(read, (TNames{"getLangFull", "getLangID"}));
        }
        if (read) {
            EXPECT_EQ(read, view.Names);
        }
    }
}

// The work of a reading as the names handed over show it.
struct TWork {
    bool Whole = false;
    uint64_t Names = 0;
    uint64_t NameBytes = 0;
};

TWork ReadAll(const std::string& bytes)
{
    TWork work;
    work.Whole = VisitExportNames(bytes, [&work](std::string_view name) {
        ++work.Names;
        work.NameBytes += name.size() + 1;
        return true;
    });
    return work;
}

TEST(LibraryExportsCorpus, AHostileLibraryCostsBoundedWork)
{
    // Every section the format allows and every name a library can have, all pointing at one name
    // as long as a name may be: the reader stops at its limit of name bytes.
    TMadeLibrary longNames{65535, {std::string(MaxExportNameLength, 'A')}, std::vector<uint32_t>(MaxExportNames, 0)};
    const std::string hostile = longNames.Bytes();
    const TWork work = ReadAll(hostile);
    EXPECT_FALSE(work.Whole);
    EXPECT_LE(work.NameBytes, MaxExportNameBytes);
    EXPECT_GT(work.Names, 0u) << "the sections were not read as the image lays them out";
    EXPECT_FALSE(ExportsNames(hostile, {"getLangID", "getLangFull"}));

    // As many short names, which stay within the limits: read whole, each once.
    TMadeLibrary shortNames{65535, {"getValue"}, std::vector<uint32_t>(MaxExportNames, 0)};
    const TWork all = ReadAll(shortNames.Bytes());
    EXPECT_TRUE(all.Whole);
    EXPECT_EQ(all.Names, MaxExportNames);

    // One name more than a library can have, or one longer than a name may be, is no library.
    TMadeLibrary tooMany{1, {"getValue"}, std::vector<uint32_t>(MaxExportNames + 1, 0)};
    EXPECT_EQ(ReadAll(tooMany.Bytes()).Names, 0u);
    TMadeLibrary tooLong{1, {"getLangID", std::string(MaxExportNameLength + 1, 'A')}, {0, 1}};
    EXPECT_EQ(ReadAll(tooLong.Bytes()).Names, 1u);
    EXPECT_FALSE(ReadAll(tooLong.Bytes()).Whole);
}

// The two language functions found, the reading ends: what follows them is not read at all.
TEST(LibraryExportsCorpus, TheReadingEndsOnceTheNamesAskedForAreFound)
{
    TMadeLibrary library{3, {"getLangFull", "getLangID"}, {0, 1}};
    library.NameAt.insert(library.NameAt.end(), 1000, TMadeLibrary::OutOfReach);
    const std::string bytes = library.Bytes();
    EXPECT_TRUE(ExportsNames(bytes, {"getLangID", "getLangFull"}));
    EXPECT_FALSE(ExportsNames(bytes, {"getLangID", "getValue"})) << "a name not among the first two";
    const TWork work = ReadAll(bytes);
    EXPECT_FALSE(work.Whole);
    EXPECT_EQ(work.Names, 2u);
}

} // namespace
