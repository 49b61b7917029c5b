// Settings files as users and other programs leave them: every key the program reads, with
// values of every kind of damage, in files damaged at random. Each typed value is what a strict
// reading of its text gives, or the default; long texts come whole; nothing is shown or raised.
#include "Dialogs.h"
#include "Fuzz.h"
#include "Globals.h"
#include "IniFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

namespace {

enum class TKind { Integer, Boolean, Float, Text };

struct TKey {
    const char* Section;
    const char* Name;
    TKind Kind;
};

// The keys of the program's settings, and a number that no key of it has.
constexpr TKey Keys[] = {
    {"System", "FirstStart", TKind::Boolean},           {"System", "WindowLeft", TKind::Integer},
    {"System", "WindowWidth", TKind::Integer},          {"Interface", "ProgrammerCom", TKind::Text},
    {"Interface", "Port", TKind::Integer},              {"ProgramOptions", "SPI_Speed", TKind::Integer},
    {"ProgramOptions", "Microcontroller", TKind::Integer}, {"ProgramOptions", "TargetVoltage", TKind::Integer},
    {"ProgramOptions", "LanguageID", TKind::Text},      {"ProgramOptions", "Spien", TKind::Boolean},
    {"ProgramOptions", "LastFlashFile", TKind::Text},   {"ProgrammingOptions", "AutoProg_ChipErase", TKind::Boolean},
    {"Messages", "ShowReloadMessage", TKind::Boolean},  {"Messages", "Scale", TKind::Float},
};

// Values of every kind: good ones, ones just out of range, other notations, garbage, long text.
std::string Value(TMutator& random)
{
    static const char* const samples[] = {
        "0", "1", "-1", "5", " 7 ", "+12", "2147483647", "2147483648", "-2147483648", "-2147483649", "$7FFFFFFF",
        "$FFFFFFFF", "$100000000", "0x1F", "0X", "$", "-$10", "12abc", "1.5", "1,5", "-0.25e3", "1e400", "1e", ".5",
        "5.", "0x1p3", "inf", "nan", "--5", "", "\"quoted\"", "COM3", "EN", "..\\..\\evil", "C:\\Program Files\\x.hex",
        "\xEF\xBC\x91\xEF\xBC\x92", "\t9\t", "1 2",
    };
    switch (random.Below(4)) {
    case 0: return std::string(random.Below(3000), static_cast<char>('a' + random.Below(26)));
    case 1: return std::to_string(static_cast<int64_t>(random.Engine()()) - (int64_t{1} << 31)) +
                   (random.OneIn(3) ? "x" : "");
    default: return samples[random.Below(static_cast<uint32_t>(std::size(samples)))];
    }
}

std::string SettingsText(TMutator& random)
{
    std::string text;
    const char* section = "";
    for (const TKey& key : Keys) {
        if (std::string(section) != key.Section) text += std::string("[") + (section = key.Section) + "]\r\n";
        text += std::string(key.Name) + "=" + Value(random) + "\r\n";
    }
    return random.OneIn(3) ? random.Mutated(text) : text;
}

// The text of a value as the system's profile functions read it, whatever its length.
std::string Raw(const std::string& file, const TKey& key, const std::string& def)
{
    std::vector<char> buffer(1 << 17);
    const DWORD n = GetPrivateProfileStringA(key.Section, key.Name, def.c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
    return std::string(buffer.data(), n);
}

// Without the control characters and blanks around it.
std::string Trimmed(const std::string& s)
{
    size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
    return s.substr(first, last - first);
}

// An integer by its definition: blanks around it, a sign, decimal digits up to 2^31 - 1 (2^31
// below zero), or "$"/"0x" and hexadecimal digits up to 32 bits.
std::optional<int32_t> StrictInteger(std::string s)
{
    static const std::regex decimal(R"(([+-]?)(\d+))"), hex(R"(([+-]?)(?:\$|0[xX])([0-9A-Fa-f]+))");
    s = Trimmed(s);
    std::smatch m;
    if (std::regex_match(s, m, decimal)) {
        const std::string digits = m[2].str().substr(std::min(m[2].str().find_first_not_of('0'), m[2].str().size() - 1));
        if (digits.size() > 10) return std::nullopt;
        const int64_t v = std::stoll(digits);
        if (m[1] == "-" ? v > 2147483648LL : v > 2147483647LL) return std::nullopt;
        return static_cast<int32_t>(m[1] == "-" ? -v : v);
    }
    if (std::regex_match(s, m, hex)) {
        const std::string digits = m[2].str().substr(std::min(m[2].str().find_first_not_of('0'), m[2].str().size() - 1));
        if (digits.size() > 8) return std::nullopt;
        const uint32_t v = static_cast<uint32_t>(std::stoull(digits, nullptr, 16));
        return static_cast<int32_t>(m[1] == "-" ? 0u - v : v);
    }
    return std::nullopt;
}

// A decimal number with "." (the test locale's separator) and an optional exponent, finite.
std::optional<double> StrictFloat(std::string s)
{
    static const std::regex number(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    s = Trimmed(s);
    if (!std::regex_match(s, number)) return std::nullopt;
    const double v = std::strtod(s.c_str(), nullptr);
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The product's value of the key against the strict reading of its text; "" when they agree.
std::string Compare(const TIniFile& ini, const TKey& key)
{
    const std::string raw = Raw(ini.FileName(), key, "");
    const std::string where = std::string(key.Name) + "=\"" + raw.substr(0, 40) + "\": ";
    switch (key.Kind) {
    case TKind::Integer: {
        const int32_t expected = StrictInteger(raw).value_or(-77);
        const int32_t read = ini.ReadInteger(key.Section, key.Name, -77);
        return read == expected ? "" : where + std::to_string(read) + " instead of " + std::to_string(expected);
    }
    case TKind::Boolean: {
        const auto number = StrictInteger(raw);
        const bool expected = number ? *number != 0 : true;
        return ini.ReadBool(key.Section, key.Name, true) == expected ? "" : where + "Boolean";
    }
    case TKind::Float: {
        const double expected = StrictFloat(raw).value_or(-0.5);
        const double read = ini.ReadFloat(key.Section, key.Name, -0.5);
        return read == expected ? "" : where + std::to_string(read) + " instead of " + std::to_string(expected);
    }
    case TKind::Text:
        return ini.ReadString(key.Section, key.Name, "") == raw ? "" : where + "text";
    }
    return "";
}

class IniCorpus : public testing::Test {
protected:
    void SetUp() override
    {
        SetDialogHook([this](const TDialogRequest& request) {
            Shown.push_back(request.Message);
            return 0;
        });
    }
    void TearDown() override { SetDialogHook(nullptr); }
    std::vector<std::string> Shown;
};

} // namespace

TEST_F(IniCorpus, EveryValueIsReadStrictlyOrTakesItsDefault)
{
    const std::string folder = Utility->GetTempDir();
    TFuzzCases(1618, 150).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::string file = folder + "corpus" + std::to_string(seed) + ".ini";
        std::ofstream(file, std::ios::binary) << SettingsText(random);
        const TIniFile ini(file);
        for (const TKey& key : Keys) EXPECT_EQ(Compare(ini, key), "");
        DeleteFileA(file.c_str());
    });
    EXPECT_TRUE(Shown.empty());
}

// The program's own settings file through the typed reader: the kind of the default chooses the
// reading; and a language is a name beside the executable, never a path to a library elsewhere.
TEST_F(IniCorpus, TheSettingsFileTakesTheKindOfTheDefault)
{
    const std::string file = Utility->GetConfigDir() + "\\" + TUtility::IniFileName;
    std::string before;
    {
        std::ifstream in(file, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TFuzzCases(2718, 25).Run([&](uint32_t seed) {
        TMutator random(seed);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << SettingsText(random);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());   // the system forgets what it read
        for (const TKey& key : Keys) {
            const std::string raw = Raw(file, key, "");
            switch (key.Kind) {
            case TKind::Integer:
                EXPECT_EQ(Utility->ReadIniAs<int32_t>(key.Section, key.Name, -77), StrictInteger(raw).value_or(-77)) << raw;
                break;
            case TKind::Boolean:
                EXPECT_EQ(Utility->ReadIniAs<bool>(key.Section, key.Name, false), StrictInteger(raw).value_or(0) != 0) << raw;
                break;
            case TKind::Float:
                EXPECT_EQ(Utility->ReadIniAs<double>(key.Section, key.Name, 2.5), StrictFloat(raw).value_or(2.5)) << raw;
                break;
            case TKind::Text:
                EXPECT_EQ(Utility->ReadIniAs<std::string>(key.Section, key.Name, "?"), Raw(file, key, "?"));
                break;
            }
        }
        const std::string id = Raw(file, Keys[8], "EN");
        const bool name = !id.empty() && id.size() <= 32 && std::regex_match(id, std::regex("[A-Za-z0-9_-]+"));
        EXPECT_EQ(Utility->GetLanguageID(), name ? id : "EN") << id;
    });
    std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    EXPECT_TRUE(Shown.empty());
}
