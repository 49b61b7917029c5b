/*
 * Converts between text and bytes, numbers or words. The parsers take the whole text or yield
 * nullopt, never a partial value. ParseNumber and ParseHexNumber only settle the base and prefix
 * before ParseBase does the work, and Hex2 and Hex4 go through ToHex, so hex output is upper case
 * throughout. The functions share no changing state, and the strings they return are copies that
 * outlive the input.
 */
#include "Text.h"

#include <cctype>
#include <charconv>

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<uint32_t> ParseBase(std::string_view text, int base)
{
    uint32_t value = 0;
    if (text.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first foreign character without an error, so the end check is what
    // rejects "12x"; a value beyond 32 bits sets the error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string ToHex(std::span<const uint8_t> bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 0x0F]);
    }
    return text;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text)
{
    // Empty text passes and gives an empty vector, not nullopt.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i]);
        const int low = DigitValue(text[i + 1]);
        // The -1 of a bad digit must be caught before the two are combined; "3F" gives 3 * 16 + 15
        // = 63.
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<uint32_t> ParseNumber(std::string_view text)
{
    // A bare "0x" falls through to decimal and fails there. A leading zero does not mean octal:
    // "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseBase(text.substr(2), 16);
    return ParseBase(text, 10);
}

std::optional<uint32_t> ParseHexNumber(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return ParseBase(text, 16);
}

std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        // Trailing white space ends in an empty run, which must not become a word.
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::vector<std::string> SplitTabs(std::string_view line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        // Empty fields are kept so that positions hold: two tabs in a row enclose an empty field,
        // and an empty line gives one empty field.
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Hex2(uint32_t value)
{
    // Higher bits are cut off: 0x1FF gives "FF".
    const uint8_t byte = static_cast<uint8_t>(value);
    return ToHex(std::span<const uint8_t>(&byte, 1));
}

std::string Hex4(uint32_t value)
{
    // High byte first, whatever the machine's byte order: 0x12345 gives "2345".
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return ToHex(bytes);
}
