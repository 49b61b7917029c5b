// Settings in an INI file through the system's private-profile functions.
#pragma once

#include "SysUtils.h"

#include <string>

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;

    // Writers raise EIniFileException when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);

private:
    std::string FFileName;
};

// Floating-point text in the current number format (decimal separator of the user's locale).
char DecimalSeparator();
std::string FloatToStr(double value);
bool TryStrToFloat(const std::string& text, double& value);
double StrToFloat(const std::string& text);   // EConvertError on a bad number
