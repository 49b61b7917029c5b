// Intel HEX files as they arrive damaged: the boot loaders of Debian's Arduino package and EEPROM
// images, changed at random (line ends, byte-order mark, trailing blanks, flipped, inserted and
// deleted bytes, cut off). Each must load to exactly what a strict decoder of the format makes of
// it, or be refused naming the line, the image loaded before it kept.
#include "BoardTestSupport.h"
#include "Fuzz.h"
#include "Globals.h"
#include "HexContainer.h"
#include "StrictHex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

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
