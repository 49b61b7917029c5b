// Intel HEX files as they arrive damaged: the boot loaders of Debian's Arduino package and EEPROM
// images, changed at random (line ends, byte-order mark, trailing blanks, flipped, inserted and
// deleted bytes, cut off). Each must load to exactly what a strict decoder of the format makes of
// it, or be refused naming the line, the image loaded before it kept.
#include "BoardTestSupport.h"
#include "Fuzz.h"
#include "Globals.h"
#include "HexContainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace {

// The strict reading of the format, written from its definition and not from the loader: a line
// ends at CR LF, LF or CR; blanks (spaces, tabs) at its end and blank lines do not count; every
// other line is a record ":" + count, address, type, data and checksum as hex pairs, the bytes
// summing to 0; types 00 to 05 with their lengths; data records placed at the base of the last
// 02 (segment × 16) or 04 (upper 16 bits) record plus their address, byte by byte; the file ends
// with its 01 record, after which nothing is read. An image holds addresses below
// THexContainer::AddressLimit. A UTF-8 byte-order mark may open the file.
struct TStrictImage {
    enum class TRefusal { None, Line, NoEnd, Outside };
    TRefusal Refusal = TRefusal::None;
    int Line = 0;
    std::map<uint32_t, uint8_t> Bytes;
};

std::optional<std::vector<uint8_t>> HexPairs(const std::string& digits)
{
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (char c : {digits[i], digits[i + 1]}) {
            const char* const table = "0123456789abcdef";
            const char lower = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            const char* at = lower ? std::strchr(table, lower) : nullptr;
            if (!at) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(at - table);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

TStrictImage StrictDecode(std::string text)
{
    TStrictImage image;
    using R = TStrictImage::TRefusal;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += text[i];
        }
    }
    if (!current.empty()) lines.push_back(current);
    uint64_t upper = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        line.erase(line.find_last_not_of(" \t") + 1);
        if (line.empty()) continue;
        auto refuse = [&](R why) {
            image.Refusal = why;
            image.Line = static_cast<int>(n + 1);
            image.Bytes.clear();
            return image;
        };
        if (line[0] != ':') return refuse(R::Line);
        const auto record = HexPairs(line.substr(1));
        if (!record || record->size() < 5 || record->size() != (*record)[0] + 5u) return refuse(R::Line);
        uint8_t sum = 0;
        for (uint8_t b : *record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return refuse(R::Line);
        const uint8_t count = (*record)[0], type = (*record)[3];
        const uint32_t offset = (*record)[1] * 256u + (*record)[2];
        const uint8_t* data = record->data() + 4;
        static const int lengthOfType[6] = {-1, 0, 2, 4, 2, 4};
        if (type > 5 || (lengthOfType[type] >= 0 && count != lengthOfType[type])) return refuse(R::Line);
        if (type == 1) return image;
        if (type == 2) upper = (data[0] * 256u + data[1]) * 16u;
        if (type == 4) upper = uint64_t{data[0] * 256u + data[1]} << 16;
        if (type != 0) continue;
        if (upper + offset + count > THexContainer::AddressLimit) return refuse(R::Outside);
        for (uint32_t i = 0; i < count; ++i) image.Bytes[static_cast<uint32_t>(upper + offset + i)] = data[i];
    }
    image.Refusal = R::NoEnd;
    image.Bytes.clear();
    return image;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The boot loaders of the Arduino package, each as its text.
const std::vector<std::string>& ArduinoFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> texts;
        const std::filesystem::path root = FirmwareFile("");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.path().extension() == ".hex") texts.push_back(ReadFile(entry.path()));
        return texts;
    }();
    return files;
}

// The last number in a text: the line an error message names.
int LastNumber(const std::string& text)
{
    const size_t end = text.find_last_of("0123456789");
    if (end == std::string::npos) return -1;
    const size_t start = text.find_last_not_of("0123456789", end) + 1;
    return std::stoi(text.substr(start, end - start + 1));
}

std::string WithLineEnds(const std::string& text, const char* end)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') out += end;
        else out += text[i];
    }
    return out;
}

// Blanks after some of the lines.
std::string WithTrailingBlanks(const std::string& text, TMutator& random)
{
    std::string out;
    for (char c : text) {
        if ((c == '\r' || c == '\n') && random.OneIn(3)) out += random.OneIn(2) ? " " : " \t ";
        out += c;
    }
    return out;
}

// The loader's verdict on a text against the strict decoder's; "" when they agree.
std::string Compare(const std::string& text, const TStrictImage& strict)
{
    using R = TStrictImage::TRefusal;
    std::vector<THexLine> rows;
    try {
        rows = THexContainer::ParseIntelHex(text);
    } catch (const EListError& e) {
        if (strict.Refusal != R::Outside) return "refused as outside the image: " + e.Message();
        return "";
    } catch (const EConvertError& e) {
        if (strict.Refusal == R::None) return "refused a valid file: " + e.Message();
        if (strict.Refusal == R::Outside) return "not refused as outside the image: " + e.Message();
        if (strict.Refusal == R::Line && LastNumber(e.Message()) != strict.Line)
            return "refused naming another line than " + std::to_string(strict.Line) + ": " + e.Message();
        return "";
    }
    if (strict.Refusal != R::None) return "loaded a file the strict decoder refuses at line " + std::to_string(strict.Line);
    const size_t expectedRows = strict.Bytes.empty() ? 0 : strict.Bytes.rbegin()->first / 16 + 1;
    if (rows.size() != expectedRows)
        return "rows " + std::to_string(rows.size()) + " instead of " + std::to_string(expectedRows);
    for (size_t row = 0; row < rows.size(); ++row)
        for (uint32_t col = 0; col < 16; ++col) {
            const uint32_t address = static_cast<uint32_t>(row * 16 + col);
            const auto it = strict.Bytes.find(address);
            const std::string expected = it == strict.Bytes.end() ? "FF" : IntToHex(it->second, 2);
            if (UpperCase(rows[row].GetByteText(static_cast<int32_t>(col) + 1)) != expected)
                return "byte at " + IntToHex(address, 6) + " is " + rows[row].GetByteText(static_cast<int32_t>(col) + 1) +
                       " instead of " + expected;
        }
    return "";
}

std::string Variant(const std::string& original, uint32_t seed, bool& damaged)
{
    TMutator random(seed);
    static const char* const ends[] = {"\r\n", "\n", "\r"};
    std::string text = WithLineEnds(original, ends[random.Below(3)]);
    if (random.OneIn(3)) text = WithTrailingBlanks(text, random);
    if (random.OneIn(4)) text.insert(0, "\xEF\xBB\xBF");
    damaged = !random.OneIn(5);
    return damaged ? random.Mutated(text) : text;
}

}  // namespace

// Unchanged apart from line ends, a byte-order mark and trailing blanks, every file loads to its
// bytes; damaged, it loads only when the strict decoder agrees byte for byte, or it is refused
// naming the line the strict decoder names.
TEST(HexCorpus, ArduinoBootLoadersDamagedAtRandomLoadExactlyOrAreRefused)
{
    const auto& files = ArduinoFiles();
    ASSERT_GE(files.size(), 17u);
    std::vector<std::map<uint32_t, uint8_t>> originals;
    for (const std::string& file : files) {
        const TStrictImage strict = StrictDecode(file);
        ASSERT_EQ(strict.Refusal, TStrictImage::TRefusal::None);
        ASSERT_FALSE(strict.Bytes.empty());
        ASSERT_EQ(Compare(file, strict), "");
        originals.push_back(strict.Bytes);
    }
    int refused = 0;
    TFuzzCases(20260101, 1500).Run([&](uint32_t seed) {
        const size_t which = seed % files.size();
        bool damaged = false;
        const std::string text = Variant(files[which], seed, damaged);
        const TStrictImage strict = StrictDecode(text);
        if (!damaged) {
            ASSERT_EQ(strict.Refusal, TStrictImage::TRefusal::None);
            ASSERT_EQ(strict.Bytes, originals[which]);
        }
        EXPECT_EQ(Compare(text, strict), "");
        if (damaged && strict.Refusal != TStrictImage::TRefusal::None) ++refused;
    });
    EXPECT_GT(refused, 0);
}

// EEPROM images as the program saves them, damaged the same way; and a refused file leaves the
// loaded image as it was, while an accepted one replaces it.
TEST(HexCorpus, EepromImagesDamagedAtRandomThroughTheLoader)
{
    const std::string earlierPath = Utility->GetTempDir() + "earlier.eep";
    std::ofstream(earlierPath, std::ios::binary) << ":020000021000EC\r\n:0400100001020304E2\r\n:00000001FF\r\n";
    TFuzzCases(31337, 300).Run([&](uint32_t seed) {
        TMutator random(seed);
        const size_t sizes[] = {64, 256, 512, 1024, 4096};
        const std::vector<uint8_t> eeprom = RandomBytes(sizes[random.Below(5)], seed);
        const std::string original = THexContainer::IntelHexText(eeprom.data(), eeprom.size());
        bool damaged = false;
        const std::string text = Variant(original, seed, damaged);
        const TStrictImage strict = StrictDecode(text);
        ASSERT_EQ(Compare(text, strict), "");

        THexContainer hex;
        hex.LoadFromFile(earlierPath);
        const std::string path = Utility->GetTempDir() + "fuzz.eep";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        try {
            hex.LoadFromFile(path);
            ASSERT_EQ(strict.Refusal, TStrictImage::TRefusal::None);
            if (!damaged) {
                EXPECT_EQ(ImageBytes(hex, static_cast<int32_t>(eeprom.size())), eeprom);
            }
        } catch (const Exception& e) {
            EXPECT_NE(strict.Refusal, TStrictImage::TRefusal::None) << e.Message();
            EXPECT_FALSE(e.Message().empty());
            ASSERT_EQ(hex.Count(), 0x1002);
            EXPECT_EQ(hex[0x1001].GetDataText(), "01020304");
        }
        EXPECT_TRUE(hex.Loaded);
    });
}
