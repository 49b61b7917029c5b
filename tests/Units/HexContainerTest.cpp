#include "BoardTestSupport.h"
#include "Forms.h"
#include "Globals.h"
#include "HexContainer.h"
#include "LanguageScope.h"
#include "Streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

std::string TempFile(const std::string& name) { return Utility->GetTempDir() + name; }

std::string WriteFile(const std::string& name, const std::string& text)
{
    const std::string path = TempFile(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the file a fixed, distinct time stamp.
void StampFile(const std::string& path, uint16_t year)
{
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SYSTEMTIME when{};
    when.wYear = year;
    when.wMonth = 2;
    when.wDay = 3;
    FILETIME stamp{};
    SystemTimeToFileTime(&when, &stamp);
    SetFileTime(file, nullptr, nullptr, &stamp);
    CloseHandle(file);
}

TDateTime FileTimeOf(const std::string& path) { return FileDateToDateTime(FileAge(path)); }

// The names in a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

THexContainer Loaded(const std::string& text)
{
    THexContainer hex;
    hex.LoadFromFile(WriteFile("load.hex", text));
    return hex;
}

std::vector<uint8_t> Bytes(const THexContainer& hex, int32_t address, int32_t count)
{
    std::vector<uint8_t> b(static_cast<size_t>(count));
    hex.GetBytes(b.data(), address, count);
    return b;
}

// 0x00, 0x07, 0x0E, ... as objcopy got them in the samples below.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

const char* const Good = ":020000021000EC\r\n:0400100001020304E2\r\n:00000001FF\r\n";

// The small file system that the test run mounts (tests/support/small-disk), as a folder of
// drive Z:; empty, with the reason in Why, when there is none.
std::string SmallDisk(std::string& why)
{
    const char* path = std::getenv("BRACKENVOLT_SMALL_DISK");
    if (!path || !*path) {
        why = "the test run mounts none (the tests run without ctest)";
        return "";
    }
    std::string folder = "Z:" + std::string(path) + "\\";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (FileExists(folder + "not-mounted.txt")) {
        why = "it could not be mounted: " + ReadFile(folder + "not-mounted.txt");
        return "";
    }
    if (!DirectoryExists(folder)) {
        why = folder + " is missing";
        return "";
    }
    return folder;
}

}  // namespace

TEST(HexContainer, PlacesRecordsByAddressAndExtendedAddresses)
{
    auto hex = Loaded(":0400100001020304E2\n:00000001FF\n");
    ASSERT_EQ(hex.Count(), 2);
    EXPECT_TRUE(hex.Loaded);
    EXPECT_EQ(Bytes(hex, 0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Bytes(hex, 16, 6), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF}));
    EXPECT_EQ(hex[1].CountText(), "4");
    EXPECT_EQ(hex[1].AddressText(), "10");
    for (const char* ext : {":020000021000EC", ":020000040001F9"}) {
        auto distant = Loaded(std::string(ext) + "\n:0400100001020304E2\n:00000001FF\n");
        ASSERT_EQ(distant.Count(), 0x1002) << ext;
        EXPECT_EQ(distant[0x1001].AddressText(), "10010");
        EXPECT_EQ(Bytes(distant, 0x10010, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << ext;
        uint8_t b[16];
        EXPECT_FALSE(distant.GetBytes(b, 0x10, 16));   // untouched row: erased memory
    }
}

// Records of any length and alignment, crossing rows, out of order and overlapping.
TEST(HexContainer, EveryByteLandsAtItsOwnAddress)
{
    std::string text;
    const auto data = Pattern(40);
    text += ":10FFE500030A11181F262D343B424950575E656C94\n";   // objcopy, 40 bytes at 0xFFE5
    text += ":0BFFF500737A81888F969DA4ABB2B98F\n";
    text += ":020000021000EC\n";
    text += ":0D000000C0C7CED5DCE3EAF1F8FF060D1411\n";
    text += ":040000030000FFE515\n";                          // start address: no data
    text += ":020000020000FC\n";
    text += ":20000800000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FE8\n";
    text += ":02000000AABB99\n";                               // lower address after a higher one
    text += ":01000900EE08\n";   // overwrites one byte of the long record
    text += ":00000001FF\n";
    auto hex = Loaded(text);
    EXPECT_EQ(Bytes(hex, 0xFFE5, 40), data);
    EXPECT_EQ(Bytes(hex, 0xFFE0, 5), std::vector<uint8_t>(5, 0xFF));
    std::vector<uint8_t> expected{0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xEE};
    for (uint8_t i = 2; i < 32; ++i)
        expected.push_back(i);
    expected.push_back(0xFF);
    EXPECT_EQ(Bytes(hex, 0, 41), expected);
    EXPECT_EQ(hex[2].CountText(), "8");   // the long record ends 8 bytes into its third row
    EXPECT_EQ(hex[1].CountText(), "10");
    EXPECT_EQ(hex.Count(), 0x1000D / 16 + 1);
}

TEST(HexContainer, MalformedFilesAreRefusedAndTheEarlierImageStays)
{
    struct Case {
        const char* Text;
        const char* Message;   // part of the error's message
    } cases[] = {
        {":0400100001020G04E2\n", "No Hex-Number (line 1)"},
        {":0400100001020304E2\n:0400100001020304E3\n", "Checksum error (line 2)"},
        {":04001000010203E2\n", "shorter than its byte count (line 1)"},
        {":0400100001020304\n", "shorter than its byte count (line 1)"},
        {":0400100001020304E2FF\n", "longer than its byte count (line 1)"},
        {":G400100001020304E2\n", "No Hex-Number (line 1)"},
        {":04 0100001020304E2\n", "No Hex-Number (line 1)"},
        {":0\n", "shorter than its byte count (line 1)"},
        {":\n", "shorter than its byte count (line 1)"},
        {":0100000210ED\n", "two data bytes (line 1)"},
        {":0400100001020304E2\r\n\r\n:0400200001020304zz\r\n", "No Hex-Number (line 3)"},
    };
    const TLanguageScope english("EN");
    for (const auto& c : cases) {
        auto hex = Loaded(Good);
        const auto before = Bytes(hex, 0, hex.Count() * 16);
        const std::string bad = WriteFile("bad.hex", c.Text);
        StampFile(bad, 2001);
        try {
            hex.LoadFromFile(bad);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << c.Text << " gave " << e.Message();
        }
        EXPECT_TRUE(hex.Loaded);
        // The file's time is taken all the same, so that a file that fails is reported once per change.
        EXPECT_EQ(hex.FileDate, FileTimeOf(bad));
        EXPECT_EQ(Bytes(hex, 0, hex.Count() * 16), before) << c.Text;
    }
}

TEST(HexContainer, LoadErrorsSpeakTheChosenLanguage)
{
    const struct {
        const char* Language;
        const char* Text;
        std::string Message;
    } cases[] = {
        {"DE", "\n:0400100001020304E3\n", "Pr\xFC" "fsummenfehler (Zeile 2)"},
        {"DE", "; comment\n", "Die Zeile ist kein Intel-HEX-Datensatz: Sie beginnt nicht mit \":\". (Zeile 1)"},
        {"DE", ":0400100001020304E2\n", "Kein Dateiende-Datensatz (Zeile 2)"},
        {"DE", ":04001000010203E2\n", "Datensatz k\xFCrzer als seine Byteanzahl (Zeile 1)"},
        {"DE", ":0400100001020G04E2\n", "No Hex-Number (Zeile 1)"},
        {"EN", ":0400100001020304E2FF\n", "Record longer than its byte count (line 1)"},
        {"EN", ":0100000210ED\n", "Address record without two data bytes (line 1)"},
    };
    for (const auto& c : cases) {
        const TLanguageScope language(c.Language);
        try {
            Loaded(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Text;
        }
    }
    const TLanguageScope german("DE");
    try {
        THexContainer hex;
        hex.LoadFromFile(TempFile("missing.hex"));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Die Datei \"" + TempFile("missing.hex") + "\" kann nicht gelesen werden");
    }
}

TEST(HexContainer, AddressesOutsideTheImageAreRefused)
{
    const std::string outside = Utility->GetText(16);
    const char* const cases[] = {
        ":020000040040BA\n:01001000FFF0\n",          // 0x400010, the first address past the image
        ":020000040040BA\n:02000F00FFFFF1\n",        // 0x40000F..0x400010: the last byte is outside
        ":02000004FFFFFC\n:01FFFF00FF02\n",          // 0xFFFFFFFF: no wrap to a low address
    };
    for (const char* text : cases) {
        auto hex = Loaded(Good);
        try {
            hex.LoadFromFile(WriteFile("distant.hex", text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), outside) << text;
        }
        EXPECT_EQ(hex.Count(), 0x1002);
    }
    THexContainer hex = Loaded(":02000002FFFFFE\n:01FFFF0042BF\n:00000001FF\n");   // segment FFFF reaches 0x10FFEF
    EXPECT_EQ(Bytes(hex, 0x10FFEF, 1), std::vector<uint8_t>{0x42});
    hex = Loaded(Good);
    EXPECT_THROW(hex.FindLine("10020"), EListError);
    EXPECT_THROW(hex.FindLine("FFFFFFFF"), EListError);   // not row 0 through a negative number
    EXPECT_THROW(hex.FindLine("100000010"), EListError);  // not row 1 through a wrap
    EXPECT_EQ(&hex.FindLine("000000000010"), &hex[1]);
    EXPECT_THROW(hex.FindLine("1G"), EConvertError);
    EXPECT_EQ(&hex.FindLine("1001F"), &hex[0x1001]);
    uint8_t b[2];
    EXPECT_THROW(hex.GetBytes(b, 0x1001F, 2), EListError);
    EXPECT_THROW(hex.GetBytes(b, -1, 2), EListError);
}

TEST(HexContainer, ImageAtTheTopOfTheAddressRange)
{
    std::vector<uint8_t> data(THexContainer::AddressLimit, 0xFF);
    for (uint32_t a = THexContainer::AddressLimit - 40; a < THexContainer::AddressLimit; ++a)
        data[a] = static_cast<uint8_t>(a);
    const std::string path = TempFile("top.hex");
    ASSERT_TRUE(THexContainer::SaveToIntelHex(data, path));
    THexContainer hex;
    hex.LoadFromFile(path);
    ASSERT_EQ(hex.Count(), static_cast<int32_t>(THexContainer::AddressLimit / 16));
    EXPECT_EQ(hex[hex.Count() - 1].AddressText(), "400000");
    EXPECT_EQ(Bytes(hex, 0, static_cast<int32_t>(data.size())), data);
    EXPECT_EQ(hex.NextLine(&hex[hex.Count() - 1]), nullptr);
    EXPECT_EQ(hex.NextLine(&hex[5]), &hex[6]);
}

// Line ends of any system, a byte-order mark and trailing blanks are taken; any other line that
// is not blank is refused naming its line, as are record types and lengths Intel HEX does not
// have. (A skipped line would drop its record without a word, often the reset vector.)
TEST(HexContainer, OnlyRecordsAndBlankLinesAreTaken)
{
    const std::string record = ":0400100001020304E2", end = ":00000001FF";
    for (const std::string& text : {
             record + "\r\n" + end + "\r\n", record + "\n" + end + "\n", record + "\r" + end + "\r",
             record + "\n\r\n\r" + end, "\xEF\xBB\xBF" + record + "\r\n" + end + "\r\n",
             record + " \t \r\n   \r\n" + end + "  ", record + "\n" + end + "\r\nwhatever follows the end\r\n",
             ":0400000300007E007B\n:04000005000000CD2A\n" + record + "\n" + end}) {
        const auto hex = Loaded(text);
        ASSERT_EQ(hex.Count(), 2) << text;
        EXPECT_EQ(Bytes(hex, 16, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << text;
    }
    const struct {
        std::string Text;
        int32_t Message;
        int Line;
    } refused[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF" + record + "\n" + end, 3450, 1},   // a second mark is text
        {"; comment\n" + record + "\n" + end, 3450, 1},
        {record + "\n " + record + "\n" + end, 3450, 2},                 // indented
        {record + "\n0400100001020304E2\n" + end, 3450, 2},               // its colon lost
        {record + "\r\n\x1A" + end + "\r\n", 3450, 2},
        {":0400100601020304DC\n" + end, 3451, 1},
        {":01000001FFFF\n", 3452, 1},
        {":020000030000FB\n" + end, 3452, 1},
        {":020000050000F9\n" + end, 3452, 1},
    };
    for (const auto& c : refused) {
        auto hex = Loaded(Good);
        try {
            hex.LoadFromFile(WriteFile("refused.hex", c.Text));
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), Utility->GetText(c.Message) + " (line " + std::to_string(c.Line) + ")") << c.Text;
        }
        EXPECT_EQ(hex.Count(), 0x1002) << c.Text;
    }
}

// A file longer than what a load reads at a time: wherever the pieces cut it (in a record, between
// CR and LF, in trailing blanks), it loads as its whole text parses, and a fault far into it is
// reported at its own line.
TEST(HexContainer, LongFilesLoadAsTheirWholeTextParses)
{
    const std::vector<uint8_t> data = Pattern(0x10000);
    const std::string saved = THexContainer::IntelHexText(data.data(), data.size());
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\n \t\r\n"};
    std::string body;
    int lines = 1;   // the blank line that shifts the text
    size_t k = 0;
    for (size_t pos = 0; saved.compare(pos, 11, ":00000001FF") != 0; pos = saved.find("\r\n", pos) + 2, ++k) {
        std::string record = saved.substr(pos, saved.find("\r\n", pos) - pos);
        if (k % 5 == 0)
            std::transform(record.begin(), record.end(), record.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        body += record + ends[k % 4];
        lines += k % 4 == 3 ? 2 : 1;
    }
    const TLanguageScope english("EN");
    for (size_t pad = 0; pad < 46; ++pad) {
        const std::string text = std::string(pad, ' ') + "\n" + body + ":00000001FF\r\n";
        const auto hex = Loaded(text);
        const auto rows = THexContainer::ParseIntelHex(text);
        ASSERT_EQ(hex.Count(), static_cast<int32_t>(rows.size())) << pad;
        for (size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(hex[static_cast<int32_t>(r)].DataText(), rows[r].DataText()) << pad << " row " << r;
        EXPECT_EQ(hex[4].DataText(), "c3cad1d8dfe6edf4fb020910171e252c");   // the file's letter case kept
        EXPECT_EQ(Bytes(hex, 0, 0x10000), data) << pad;

        const std::string bad = std::string(pad, ' ') + "\n" + body + ":0400100001020304E3\r\n:00000001FF\r\n";
        THexContainer refused;
        try {
            refused.LoadFromFile(WriteFile("long.hex", bad));
            ADD_FAILURE() << "accepted with the bad checksum, pad " << pad;
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find("Checksum error (line " + std::to_string(lines + 1) + ")"), std::string::npos)
                << pad << ": " << e.Message();
        }
    }
}

// A file cut short anywhere, also between two records, is refused: only the whole file loads.
TEST(HexContainer, TruncatedFilesAreRefused)
{
    const std::string text = ":020000040001F9\r\n:10FFE500030A11181F262D343B424950575E656C94\r\n:0BFFF500737A81888F969DA4ABB2B98F\r\n:00000001FF\r\n";
    const size_t whole = text.size() - 2;   // up to the end record's line break
    for (size_t n = 0; n <= text.size(); ++n) {
        auto hex = Loaded(Good);
        const auto before = Bytes(hex, 0, hex.Count() * 16);
        try {
            hex.LoadFromFile(WriteFile("cut.hex", text.substr(0, n)));
            EXPECT_GE(n, whole) << "accepted a file cut after " << n << " characters";
            EXPECT_EQ(Bytes(hex, 0x1FFE5, 27), Pattern(27));
        } catch (const EConvertError& e) {
            EXPECT_LT(n, whole) << e.Message();
            EXPECT_EQ(Bytes(hex, 0, hex.Count() * 16), before) << n;
        }
    }
    EXPECT_THROW(Loaded("; no records at all\r\n"), EConvertError);
    try {
        Loaded(":0400100001020304E2\r\n\r\n");
        ADD_FAILURE() << "accepted a file without its end record";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "No end-of-file record (line 3)");
    }
}

// Every character of a valid file changed: a changed digit never loads (the record checksum
// tells), and nothing else crashes. (The parser alone: that a refused file leaves the image
// untouched is shown above.)
TEST(HexContainer, CorruptedFilesAreRefusedCleanly)
{
    const std::string text = ":020000021000EC\r\n:10FFE500030A11181F262D343B424950575E656C94\r\n:0BFFF500737A81888F969DA4ABB2B98F\r\n:00000001FF\r\n";
    for (size_t i = 0; i < text.size(); ++i)
        for (const char c : {'0', '9', 'F', 'G', ':', ' ', '\n', '\0'}) {
            if (text[i] == c)
                continue;
            std::string bad = text;
            bad[i] = c;
            const bool digitChanged = std::isxdigit(static_cast<unsigned char>(text[i])) && std::isxdigit(static_cast<unsigned char>(c));
            try {
                THexContainer::ParseIntelHex(bad);
                EXPECT_FALSE(digitChanged) << "character " << i << " as " << c;
            } catch (const EConvertError&) {
            } catch (const EListError&) {
            }
        }
}

// The hourglass of a load goes again when it ends, also when it fails.
TEST(HexContainer, LoadLeavesTheCursorAsItWas)
{
    THexContainer hex;
    hex.LoadFromFile(WriteFile("good.hex", Good));
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_THROW(hex.LoadFromFile(WriteFile("bad.hex", ":0400100001020304E3\n")), EConvertError);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_THROW(hex.LoadFromFile(TempFile("missing.hex")), EFOpenError);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

// Every row of the address range, each at its own address with nothing placed in it.
TEST(HexContainer, InitLinesAppendsTheEmptyRowsOfTheWholeRange)
{
    THexContainer hex;
    hex.InitLines();
    ASSERT_EQ(hex.Count(), 262145);
    for (const int32_t row : {0, 1, 0xA0, 0x10000, 262144}) {
        EXPECT_EQ(hex[row].AddressText(), IntToHex(static_cast<uint32_t>(row) * 16, 0)) << row;
        EXPECT_EQ(hex[row].CountText(), "0");
        EXPECT_EQ(hex[row].DataText(), "");
        EXPECT_FALSE(hex[row].HasData);
    }
    EXPECT_EQ(hex[262144].AddressText(), "400000");
    EXPECT_EQ(&hex.FindLine("40000F"), &hex[262144]);
    EXPECT_THROW(hex.FindLine("400010"), EListError);
    std::vector<uint8_t> last(16);
    EXPECT_FALSE(hex.GetBytes(last.data(), 0x400000, 16));
    EXPECT_EQ(last, std::vector<uint8_t>(16, 0xFF));
}

TEST(HexContainer, SavesEveryByte)
{
    const auto data = Pattern(20);
    const std::string path = TempFile("save.hex");
    ASSERT_TRUE(THexContainer::SaveToIntelHex(data, path));
    EXPECT_EQ(ReadFile(path), ":020000020000FC\r\n"
                              ":10000000030A11181F262D343B424950575E656C78\r\n"
                              ":04001000737A8188F6\r\n"
                              ":00000001FF\r\n");
    ASSERT_TRUE(THexContainer::SaveToIntelHex(std::vector<uint8_t>{}, path));
    EXPECT_EQ(ReadFile(path), ":020000020000FC\r\n:00000001FF\r\n");
    EXPECT_FALSE(THexContainer::SaveToIntelHex(data, TempFile("no such folder\\x.hex")));
    // Memory read from the board arrives as a stream, read from its start.
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    ASSERT_TRUE(THexContainer::SaveToIntelHex(stream, path));
    EXPECT_EQ(Loaded(ReadFile(path)).Count(), 2);
    EXPECT_EQ(Bytes(Loaded(ReadFile(path)), 0, 20), data);
}

// A save that cannot be finished leaves the file it was to replace as it was, and no stray file
// beside it.
TEST(HexContainer, AFailedSaveLeavesTheEarlierFileAsItWas)
{
    // A write that fails after the file was opened: the disk runs full half-way.
    std::string why;
    const std::string disk = SmallDisk(why);
    if (!disk.empty()) {
        const std::string full = disk + "kept.hex";
        ASSERT_TRUE(THexContainer::SaveToIntelHex(Pattern(64), full));
        const std::string before = ReadFile(full);
        EXPECT_FALSE(THexContainer::SaveToIntelHex(Pattern(0x10000), full)) << "more than the disk holds";
        EXPECT_TRUE(ReadFile(full) == before) << "the earlier file was changed";
        EXPECT_EQ(FolderEntries(disk), std::vector<std::string>{"kept.hex"}) << "nothing left beside it";
        ASSERT_TRUE(THexContainer::SaveToIntelHex(Pattern(4096), full)) << "its space is free again";
        EXPECT_EQ(Bytes(Loaded(ReadFile(full)), 0, 4096), Pattern(4096));
        DeleteFileA(full.c_str());
    }
    const std::string folder = TempFile("saving\\");
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& name : FolderEntries(folder)) // left by an earlier run
        DeleteFileA((folder + name).c_str());
    const std::string target = folder + "kept.hex";
    ASSERT_TRUE(THexContainer::SaveToIntelHex(Pattern(64), target));
    const std::string earlier = ReadFile(target);
    // A read-only target, and a folder in the target's place, stay as they are.
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(THexContainer::SaveToIntelHex(Pattern(4096), target));
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile(target), earlier);
    const std::string folderTarget = folder + "folder.hex";
    CreateDirectoryA(folderTarget.c_str(), nullptr);
    EXPECT_FALSE(THexContainer::SaveToIntelHex(Pattern(16), folderTarget));
    EXPECT_TRUE(DirectoryExists(folderTarget));
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"folder.hex", "kept.hex"})) << "nothing left beside them";
    RemoveDirectoryA(folderTarget.c_str());
    // Once nothing is in the way the save goes through.
    ASSERT_TRUE(THexContainer::SaveToIntelHex(Pattern(4096), target));
    EXPECT_EQ(Bytes(Loaded(ReadFile(target)), 0, 4096), Pattern(4096));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"kept.hex"});
    DeleteFileA(target.c_str());
    RemoveDirectoryA(folder.c_str());
    if (disk.empty()) GTEST_SKIP() << "the case of a full disk did not run: " << why;
}

TEST(HexContainer, SegmentAndLinearRecordsOnLargeImages)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> l;
        for (size_t p = 0, e; p < text.size(); p = e + 2)
            l.push_back(text.substr(p, (e = text.find("\r\n", p)) - p));
        return l;
    };
    auto exact = lines(THexContainer::IntelHexText(Pattern(0x10000).data(), 0x10000));
    ASSERT_EQ(exact.size(), 4096u + 2);
    EXPECT_EQ(exact[4096], ":10FFF000939AA1A8AFB6BDC4CBD2D9E0E7EEF5FC89");
    EXPECT_EQ(exact.back(), ":00000001FF");
    auto more = lines(THexContainer::IntelHexText(Pattern(0x10010).data(), 0x10010));
    ASSERT_EQ(more.size(), 4096u + 4);
    EXPECT_EQ(more[4097], ":020000021000EC");
    EXPECT_EQ(more[4098].substr(0, 9), ":10000000");
    // Beyond 1 MiB a segment no longer reaches: linear records, the segment reset to 0 first.
    auto big = lines(THexContainer::IntelHexText(Pattern(0x100010).data(), 0x100010));
    EXPECT_NE(std::find(big.begin(), big.end(), ":02000002F0000C"), big.end());
    EXPECT_EQ(big[big.size() - 4], ":020000020000FC");
    EXPECT_EQ(big[big.size() - 3], ":020000040010EA");
}

TEST(HexContainer, RoundTripsKeepEveryByte)
{
    std::mt19937 random(7);
    for (size_t size : {size_t{1}, size_t{15}, size_t{17}, size_t{0x8000}, size_t{0x40001}, size_t{0x100010}}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data)
            b = static_cast<uint8_t>(random());
        const std::string path = TempFile("round.hex");
        ASSERT_TRUE(THexContainer::SaveToIntelHex(data, path));
        THexContainer hex;
        hex.LoadFromFile(path);
        ASSERT_EQ(hex.Count(), static_cast<int32_t>((size + 15) / 16)) << size;
        EXPECT_EQ(Bytes(hex, 0, static_cast<int32_t>(size)), data) << size;
        EXPECT_GT(hex.FileDate, 40000.0);   // a date after 2009
    }
    // A file of another tool (objcopy, linear records beyond 1 MiB) loads to its bytes.
    auto hex = Loaded(":020000040010EA\n:08FFF800030A11181F262D3425\n:020000040011E9\n"
                      ":100000003B424950575E656C737A81888F969DA4F8\n:10001000ABB2B9C0C7CED5DCE3EAF1F8FF060D14E8\n"
                      ":040000050010FFF8F0\n:00000001FF\n");
    EXPECT_EQ(Bytes(hex, 0x10FFF8, 40), Pattern(40));
    // srec_cat: 32-byte records; a linear address runs on past 64 KiB within one record.
    hex = Loaded(":020000040001F9\n:20FFF000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DC01\n"
                 ":020000040002F8\n:08001000E3EAF1F8FF060D140C\n:00000001FF\n");
    EXPECT_EQ(Bytes(hex, 0x1FFF0, 40), Pattern(40));
    EXPECT_EQ(hex.Count(), 0x2002);
}

// Boot loaders of Debian's Arduino package (avr-gcc and objcopy, segment records above 64 KiB):
// each lands at its boot section and saves back to the same bytes.
TEST(HexContainer, RealFirmwareFilesLoadAndSaveBack)
{
    const struct {
        const char* File;
        int32_t Boot;
        std::vector<uint8_t> First;
    } files[] = {
        {"optiboot/optiboot_atmega328.hex", 0x7E00, {0x11, 0x24, 0x84, 0xB7}},
        {"atmega8/ATmegaBOOT.hex", 0x1C00, {0x12, 0xC0, 0x2C, 0xC0}},
        {"atmega/ATmegaBOOT_168_atmega1280.hex", 0x1F000, {0x0C, 0x94, 0x72, 0xF8}},
        {"stk500v2/stk500boot_v2_mega2560.hex", 0x3E000, {0x0D, 0x94, 0x89, 0xF1}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.File);
        THexContainer hex;
        hex.LoadFromFile(FirmwareFile(f.File));
        EXPECT_EQ(Bytes(hex, f.Boot - 16, 16), std::vector<uint8_t>(16, 0xFF)) << "nothing below the boot section";
        EXPECT_EQ(Bytes(hex, f.Boot, 4), f.First);
        const auto bytes = Bytes(hex, 0, hex.Count() * 16);
        const std::string path = TempFile("firmware.hex");
        ASSERT_TRUE(THexContainer::SaveToIntelHex(bytes, path));
        EXPECT_EQ(Bytes(Loaded(ReadFile(path)), 0, hex.Count() * 16), bytes);
    }
}

TEST(HexContainer, SetSizeGrowsAndCutsOnlyEmptyRows)
{
    THexContainer hex;
    hex.SetSize(1023);
    ASSERT_EQ(hex.Count(), 64);
    EXPECT_EQ(hex[63].AddressText(), "3F0");
    uint8_t b[16];
    EXPECT_FALSE(hex.GetBytes(b, 1008, 16));
    hex.SetSize(31);
    EXPECT_EQ(hex.Count(), 2);
    hex.SetSize(-1);
    EXPECT_EQ(hex.Count(), 0);
    hex = Loaded(Good);
    hex.SetSize(15);
    EXPECT_EQ(hex.Count(), 0x1002);   // loaded rows stay
}

TEST(HexContainer, LineTextsAndChecksum)
{
    const uint8_t seg[2] = {0x10, 0x00};
    EXPECT_EQ(HexRecordChecksum(2, 0, 2, seg), 0xEC);
    const uint8_t none[1] = {0};
    EXPECT_EQ(HexRecordChecksum(0, 0, 1, none), 0xFF);
    auto hex = Loaded(":03000100abCdEF95\n:00000001FF\n");
    EXPECT_EQ(hex[0].DataText(), "FFabCdEF");   // the file's letters kept, the gap filled
    EXPECT_EQ(hex[0].GetByteText(2), "ab");
    EXPECT_EQ(hex[0].GetByteText(5), "FF");
    EXPECT_EQ(hex[0].GetByteText(0), "FF");
    uint8_t b[4];
    EXPECT_TRUE(hex.GetBytes(b, 0, 4));
    EXPECT_EQ(b[1], 0xAB);
    EXPECT_EQ(b[3], 0xEF);
    EXPECT_THROW(hex.LoadFromFile(TempFile("missing.hex")), EFOpenError);
    EXPECT_EQ(hex[0].DataText(), "FFabCdEF");
}
