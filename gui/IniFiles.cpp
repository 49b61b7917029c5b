/*
 * Reads and writes settings through the Windows profile functions, and converts floating point
 * numbers to and from text. The typed readers and writers all pass through ReadString and
 * WriteString, so each value is stored as text. Floats use the user's decimal separator in both
 * directions, so their text depends on the locale.
 */
#include "IniFiles.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A value of a settings file is read whole up to this length (the system's own limit is 64 KiB).
constexpr DWORD MaxValueLength = 65536;

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    // A value that fills the buffer may have been cut: read again with room to spare.
    for (DWORD size = 2048;; size *= 2) {
        std::vector<char> buffer(size);
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer.data(), size,
                                                 FFileName.c_str());
        // A cut value returns size - 1 characters: 2047 in a buffer of 2048 leads to another read
        // with 4096, and so on up to 65536, where the result is taken as it is.
        if (n + 1 < size || size >= MaxValueLength) return std::string(buffer.data(), n);
    }
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const
{
    return StrToIntDef(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const
{
    double value;
    return TryStrToFloat(ReadString(section, key, ""), value) ? value : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), FFileName.c_str()))
        throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value)
{
    WriteString(section, key, FloatToStr(value));
}

char DecimalSeparator()
{
    char buffer[4] = {};
    // The returned length counts the closing null, so above 1 means there is a character; a failed
    // call gives 0 and the point is used.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) > 1 ? buffer[0] : '.';
}

std::string FloatToStr(double value)
{
    char buffer[64];
    // Fifteen significant digits keep 0.1 as 0.1 rather than showing its binary rounding error.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string s = buffer;
    for (char& c : s)
        if (c == '.') c = DecimalSeparator();
    return s;
}

bool TryStrToFloat(const std::string& text, double& value)
{
    std::string s = Trim(text);
    if (s.empty()) return false;
    const char sep = DecimalSeparator();
    for (char& c : s) {
        // With a comma as separator, 1,5 becomes 1.5 for strtod, while 1.5 as input is refused.
        if (c == sep) c = '.';
        else if (c == '.' && sep != '.') return false;
    }
    // Decimal numbers only: not the hexadecimal, infinite or not-a-number forms strtod knows.
    if (s.find_first_not_of("0123456789+-eE.") != std::string::npos) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Refuses text with leftovers, such as 1-2, and overflow, such as 1e999; value is set only
    // after this, so a failure leaves it unchanged.
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double StrToFloat(const std::string& text)
{
    double v;
    if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}
