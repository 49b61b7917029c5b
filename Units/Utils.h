// The utility object of the programming core: settings, folders, language texts, file versions,
// conversions and the board protocol's CRC-16.
#pragma once

#include "SysUtils.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// Raised when a language library or its text function cannot be loaded.
DECLARE_EXCEPTION(EDllError, Exception);

// A settings value whose kind chooses how it is read and written. The empty and the
// wide-string kinds are not settings kinds: they pass through unread and unwritten.
using TIniValue = std::variant<std::monostate, int32_t, uint32_t, int64_t, uint64_t, bool, float, double,
                               std::string, std::wstring>;

// One settings value and where it goes.
struct TIniEntry {
    std::string Section;
    std::string Key;
    TIniValue Value;
};

class TModul;
class TRichEdit;

class TUtility {
public:
    static constexpr const char* IniFileName = "Brackenvolt.ini";

    // Settings: the file is opened afresh for every access. Errors are shown and swallowed.
    TIniValue ReadIni(const std::string& section, const std::string& key, const TIniValue& def) const;
    void WriteIni(const std::string& section, const std::string& key, const TIniValue& value) const;
    // One save of several values: every value is tried, and a failure is shown once.
    void WriteIni(const std::vector<TIniEntry>& entries) const;

    // Typed read: the result has the kind of the default.
    template <typename T>
    T ReadIniAs(const std::string& section, const std::string& key, T def) const
    {
        return std::get<T>(ReadIni(section, key, TIniValue(std::move(def))));
    }
    std::string ReadIniAs(const std::string& section, const std::string& key, const char* def) const
    {
        return ReadIniAs<std::string>(section, key, def);
    }

    // Without a trailing backslash: "Korvath" in the application-data folder, or the program's
    // folder in portable mode and when there is no application-data folder (reported once).
    std::string GetConfigDir() const;
    // The same for a given application-data folder (empty: none found); created when missing.
    std::string ConfigDirBelow(bool portable, const std::string& appData) const;
    std::string GetTempDir() const;     // with a trailing backslash
    std::string GetExeDir() const;      // with a trailing backslash
    std::string GetLanguageID() const;
    // Texts come from the library of the language chosen in the settings at the time of the call;
    // the library is looked up again whenever the settings file changed since the last text.
    std::string GetText(int32_t id) const;
    bool GetFileVersion(const std::string& fileName, uint16_t& major, uint16_t& minor, uint16_t& release,
                        uint16_t& build) const;
    std::string GetPortText(bool withPrefix) const;

    // Conversions.
    int32_t HexToInt(const std::string& s) const;   // EConvertError "No Hex-Number"
    void StrToBytes(const std::string& s, uint8_t* buf, int32_t offset, int32_t count) const;
    // The control's content as rich text.
    std::string RichEditToString(TRichEdit& control) const;

    // CRC-16 of the board protocol (polynomial 0x1021, initial value 0x1D0F).
    uint16_t CRC16(const uint8_t* buf, int32_t count) const;

    // Fuse and lock bytes of a controller: a byte exists when any of its bit names is not "1".
    bool HasFuseLow(const TModul& modul) const;
    bool HasFuseHigh(const TModul& modul) const;
    bool HasFuseExt(const TModul& modul) const;
    bool HasLockBits(const TModul& modul) const;
    int32_t FuseHexToInt(const std::string& text) const;
    // Is the fuse bit called Name (exact letter case) 0 in the fuse values given as hex text?
    bool IsFuseBitProgrammed(const TModul& modul, const std::string& name, const std::string& low,
                             const std::string& high, const std::string& ext, bool& found) const;
    // Flags: SPIEN, JTAGEN present and unprogrammed, which turns serial programming or JTAG off.
    // The result is always false: the flags carry the answer.
    bool CheckSpienJtagen(const TModul& modul, std::array<bool, 2>& flags, const std::string& low,
                          const std::string& high, const std::string& ext) const;

private:
    using TGetValue = int32_t(__stdcall*)(int32_t id, char* buffer, int32_t size, int32_t flag);
    // The text function of the library chosen by the settings file as it was when last looked at.
    struct TTextSource {
        std::string SettingsFile;
        bool Exists = false;
        uint64_t Written = 0;
        uint64_t Size = 0;
        TGetValue GetValue = nullptr;

        bool SameSettings(const TTextSource& other) const
        {
            return SettingsFile == other.SettingsFile && Exists == other.Exists && Written == other.Written &&
                   Size == other.Size;
        }
    };
    TGetValue TextFunction() const;
    TGetValue LoadTextFunction() const;
    void ForgetTextSource() const;
    mutable std::mutex FTextLock;
    mutable TTextSource FTextSource;
};

// Converts a number text between bases 2 to 36; fails an assertion on a base outside them or a
// digit outside the base.
std::string ConvertBase(uint8_t fromBase, uint8_t toBase, const std::string& number);
