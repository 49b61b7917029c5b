/*
 * Gives the program its settings, folders, interface texts and some conversions. A text request
 * goes from GetText through TextFunction to LoadTextFunction, which reads the language ID from the
 * settings, and these are found through GetConfigDir. GetConfigDir may itself need a text for a
 * message, so this path can be entered again while it is still running. The function found is
 * cached in FTextSource under FTextLock, and WriteIni drops it so that a new language takes
 * effect.
 */
#include "Utils.h"

#include "ComCtrls.h"
#include "Dialogs.h"
#include "Format.h"
#include "Forms.h"
#include "Globals.h"
#include "IniFiles.h"
#include "Streams.h"
#include "SystemLibrary.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// Names the folder for both settings and temporary files; with another name, settings already
// stored would no longer be found.
const char* const AppFolder = "Korvath";

// Opened anew for each access, in whichever folder GetConfigDir gives at that moment.
TIniFile OpenSettings(const TUtility& utility)
{
    return TIniFile(utility.GetConfigDir() + "\\" + TUtility::IniFileName);
}

// Runs one settings access; an error is shown to the user and otherwise swallowed.
template <typename F>
void Guarded(F&& access)
{
    try {
        access();
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
}

// The type held by the variant selects the INI call; a type without a branch here writes nothing.
void WriteIniValue(TIniFile& ini, const TIniEntry& entry)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // bool has to be tested first: it counts as an integral type too and would otherwise
            // be written by WriteInteger.
            if constexpr (std::is_same_v<T, bool>)
                ini.WriteBool(entry.Section, entry.Key, v);
            else if constexpr (std::is_integral_v<T>)
                ini.WriteInteger(entry.Section, entry.Key, static_cast<int32_t>(v));
            else if constexpr (std::is_floating_point_v<T>)
                ini.WriteFloat(entry.Section, entry.Key, v);
            else if constexpr (std::is_same_v<T, std::string>)
                ini.WriteString(entry.Section, entry.Key, v);
        },
        entry.Value);
}

// Creates missing parent folders as well and hands the path back unchanged, with or without its
// trailing backslash.
std::string CreatedFolder(std::string dir)
{
    if (!DirectoryExists(dir)) ForceDirectories(dir);
    return dir;
}

} // namespace

// The type of def decides how the entry is read, and the result holds that same type: a default of
// int32_t 0 reads an integer, a default of "EN" a string.
TIniValue TUtility::ReadIni(const std::string& section, const std::string& key, const TIniValue& def) const
{
    // Starts as the default, so an access that fails inside Guarded still returns a usable value
    // after its message.
    TIniValue result = def;
    Guarded([&] {
        const TIniFile ini = OpenSettings(*this);
        std::visit(
            [&](const auto& d) {
                using T = std::decay_t<decltype(d)>;
                if constexpr (std::is_same_v<T, bool>)
                    result = ini.ReadBool(section, key, d);
                else if constexpr (std::is_integral_v<T>)
                    result = static_cast<T>(ini.ReadInteger(section, key, static_cast<int32_t>(d)));
                else if constexpr (std::is_floating_point_v<T>)
                    result = static_cast<T>(ini.ReadFloat(section, key, d));
                else if constexpr (std::is_same_v<T, std::string>)
                    result = ini.ReadString(section, key, d);
            },
            def);
    });
    return result;
}

void TUtility::WriteIni(const std::string& section, const std::string& key, const TIniValue& value) const
{
    // Goes through the list overload so that a single value also drops the cached text function.
    WriteIni({{section, key, value}});
}

void TUtility::WriteIni(const std::vector<TIniEntry>& entries) const
{
    bool failed = false;
    Guarded([&] {
        TIniFile ini = OpenSettings(*this);
        for (const TIniEntry& entry : entries) {
            // Caught per entry: one value that cannot be written does not keep the following ones
            // from being tried. Other exceptions end the loop and are shown by Guarded.
            try {
                WriteIniValue(ini, entry);
            } catch (const EIniFileException&) {
                failed = true;
            }
        }
        // The language may have changed with these values, within one tick of the file's clock.
        ForgetTextSource();
        // One message after the loop, however many entries failed. Its text is looked up after the
        // cache was dropped, so it follows the language now in the settings.
        if (failed) ShowMessage(Format(GetText(7150), ini.FileName()));
    });
}

std::string TUtility::GetConfigDir() const
{
    std::array<char, MAX_PATH + 1> path{};
    // Stays false in portable mode and when the shell gives no folder; both pass an empty path on.
    bool found = false;
    if (!PortableMode) {
        // The shell is loaded for this alone: a start in portable mode never loads it. Every text
        // asks for this folder, so the function is looked up once.
        static const auto specialFolderPath =
            SystemFunction<decltype(SHGetSpecialFolderPathA)>("shell32.dll", "SHGetSpecialFolderPathA");
        found = specialFolderPath(Application->Handle(), path.data(), CSIDL_APPDATA, FALSE);
    }
    return ConfigDirBelow(PortableMode, found ? std::string(path.data()) : std::string());
}

// Chooses the settings folder from its arguments: the program's own folder in portable mode or
// without application data, else AppFolder below appData.
std::string TUtility::ConfigDirBelow(bool portable, const std::string& appData) const
{
    const std::string exeDir = ExtractFileDir(ParamStr(0));
    if (portable) return CreatedFolder(exeDir);
    if (appData.empty()) {
        // Never "\Korvath" at the root of the current drive: the settings stay beside the program,
        // and the user is told once.
        static bool reported = false;
        if (!reported) {
            // Marked first: the text is read through the settings, which come back here.
            reported = true;
            ShowMessage(Format(GetText(3412), exeDir));
        }
        return CreatedFolder(exeDir);
    }
    // "D:\Data" gets a backslash before AppFolder, while a root such as "D:\" already ends in one.
    return CreatedFolder(appData.back() == '\\' ? appData + AppFolder : appData + "\\" + AppFolder);
}

// The result ends in a backslash, unlike that of GetConfigDir, so a file name can be appended
// directly.
std::string TUtility::GetTempDir() const
{
    if (PortableMode) return CreatedFolder(ExtractFileDir(ParamStr(0)) + "\\Temp\\");
    std::array<char, MAX_PATH> path{};
    if (GetTempPathA(MAX_PATH, path.data()) == 0) RaiseLastOSError();
    return CreatedFolder(IncludeTrailingPathDelimiter(path.data()) + AppFolder + "\\");
}

std::string TUtility::GetExeDir() const { return IncludeTrailingPathDelimiter(ExtractFilePath(ParamStr(0))); }

std::string TUtility::GetLanguageID() const
{
    // The library is loaded as <ID>.dll beside the executable: an ID is a name, never a path to
    // a library elsewhere.
    try {
        const std::string id = ReadIniAs("ProgramOptions", "LanguageID", "EN");
        // Dots, colons and slashes are not in the list: "DE" passes, while "..\DE" falls back to
        // "EN".
        const bool name = !id.empty() && id.size() <= 32 &&
                          id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                              std::string::npos;
        return name ? id : "EN";
    } catch (...) {
        return "EN";
    }
}

// Tries the library of the chosen language, then DE.dll: with ID "FR" and no FR.dll, the German
// texts are used. Throws EDllError when neither can be loaded or the library has no getValue.
TUtility::TGetValue TUtility::LoadTextFunction() const
{
    // Libraries are loaded by their full path beside the executable, never through the search path.
    const std::string exeDir = GetExeDir();
    std::string library = exeDir + GetLanguageID() + ".dll";
    if (!FileExists(library)) {
        if (!FileExists(exeDir + "DE.dll")) {
            LanguageDllMissing = true;
            // The wording is fixed in the code because no library is there to supply a text.
            TaskMessageDlg("Fehler!", "Standard Sprach-DLL nicht gefunden!\r\nBitte installieren Sie die Anwendung neu!",
                           TMsgDlgType::mtError, mbOK);
            // Terminate only asks the message loop to end and returns; the load below then fails,
            // and its exception ends the lookup.
            Application->Terminate();
        }
        library = exeDir + "DE.dll";
    }
    // The module is not freed here: the returned function lies inside it, and callers may still
    // hold one from an earlier language.
    HMODULE module = LoadLibraryA(library.c_str());
    if (!module) throw EDllError("Fatal ERROR: loading Dll\r\n" + std::to_string(GetLastError()));
    auto getValue = reinterpret_cast<TGetValue>(reinterpret_cast<void*>(GetProcAddress(module, "getValue")));
    if (!getValue) throw EDllError("Fatal ERROR: Get function in Dll\r\n" + std::to_string(GetLastError()));
    return getValue;
}

TUtility::TGetValue TUtility::TextFunction() const
{
    // Reading the language from the settings and finding its library cost more than the text:
    // they are done again only when the settings file is another or has changed (its time and
    // size, and every write of ours, which may come within one tick of the file's clock).
    TTextSource now;
    // The file's state is taken before the lookup. If the settings change during the lookup, the
    // stored state is already outdated and the next call looks again.
    now.SettingsFile = GetConfigDir() + "\\" + IniFileName;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    now.Exists = GetFileAttributesExA(now.SettingsFile.c_str(), GetFileExInfoStandard, &data) != 0;
    if (now.Exists) {
        // Joins the two 32-bit halves into one comparable number: high 1 and low 5 give
        // 4294967301.
        now.Written = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
        now.Size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    {
        // Held for the comparison alone: the mutex is not recursive, and a nested text request on
        // the same thread would block on it.
        const std::lock_guard<std::mutex> lock(FTextLock);
        if (FTextSource.GetValue && FTextSource.SameSettings(now)) return FTextSource.GetValue;
    }
    // Looked up unlocked: the lookup may show a message, whose window wants texts while it waits.
    now.GetValue = LoadTextFunction();
    const std::lock_guard<std::mutex> lock(FTextLock);
    FTextSource = now;
    // Returns the local copy, as another thread may have replaced FTextSource once the lock is
    // released.
    return now.GetValue;
}

void TUtility::ForgetTextSource() const
{
    const std::lock_guard<std::mutex> lock(FTextLock);
    // A null function forces a new lookup even if the file's time and size look the same.
    // Functions already handed out keep working.
    FTextSource.GetValue = nullptr;
}

std::string TUtility::GetText(int32_t id) const
{
    const TGetValue getValue = TextFunction();
    // The first call passes no buffer and asks for the length; the second copies. A text of 4
    // characters gets a buffer of 5.
    const int32_t length = getValue(id, nullptr, 0, 0);
    // An ID without text, or with an empty one, gives an empty string.
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    getValue(id, buffer.data(), length + 1, 1);
    // The conversion to a string stops at the first zero, so the last byte must be one whatever
    // the library wrote.
    buffer.back() = '\0';
    return buffer.data();
}

// The four numbers are set only on success; on false the caller's values are untouched.
bool TUtility::GetFileVersion(const std::string& fileName, uint16_t& major, uint16_t& minor, uint16_t& release,
                              uint16_t& build) const
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    if (size == 0) return false;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(fileName.c_str(), 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\" holds the fixed version data. info points into block and must not outlive
    // it.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    // Each 32-bit word packs two numbers: 0x00020005 gives major 2 and minor 5.
    major = HIWORD(info->dwFileVersionMS);
    minor = LOWORD(info->dwFileVersionMS);
    release = HIWORD(info->dwFileVersionLS);
    build = LOWORD(info->dwFileVersionLS);
    return true;
}

// Port 3 gives "VCP COM3", or "3" without the prefix; port 0 stands for automatic choice and gives
// "AUTO" or "0".
std::string TUtility::GetPortText(bool withPrefix) const
{
    const int32_t port = ReadIniAs<int32_t>("Interface", "Port", 0);
    if (!withPrefix) return IntToStr(port);
    return port == 0 ? "AUTO" : "VCP COM" + IntToStr(port);
}

// "1F" gives 1 * 16 + 15 = 31, and an empty string 0. A prefix such as "0x" raises EConvertError.
// Beyond eight digits the upper ones are lost, and "FFFFFFFF" comes back as -1.
int32_t TUtility::HexToInt(const std::string& s) const
{
    uint32_t value = 0;
    for (char c : UpperCase(s)) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw EConvertError("No Hex-Number");
        value = value * 16 + digit;
    }
    return static_cast<int32_t>(value);
}

// Fills exactly count bytes from buf + offset: "AB" with count 4 gives 41 42 00 00 in hex. A
// longer string is cut and then has no closing zero.
void TUtility::StrToBytes(const std::string& s, uint8_t* buf, int32_t offset, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        buf[offset + i] = static_cast<size_t>(i) < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

std::string TUtility::RichEditToString(TRichEdit& control) const
{
    TStringStream stream;
    control.Lines().SaveToStream(stream);
    return stream.DataString();
}

// The checksum SendBlock appends and CrcMatches compares; the board has to calculate it alike, so
// neither start value nor polynomial can change on this side alone.
uint16_t TUtility::CRC16(const uint8_t* buf, int32_t count) const
{
    // Built once, at the first call. Each entry is the effect of eight shifts on one top byte: for
    // 1, seven shifts reach 0x8000 and the eighth gives 0x1021.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            t[i] = crc;
        }
        return t;
    }();
    // Also the result for zero bytes. A first byte 0x1C gives index 0x1D ^ 0x1C = 1, hence 0x1021
    // ^ 0x0F00 = 0x1F21.
    uint16_t crc = 0x1D0F;
    for (int32_t i = 0; i < count; ++i) crc = static_cast<uint16_t>(table[((crc >> 8) ^ buf[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

// Converts by way of a 64-bit number, so the value has to stay below 2 to the power of 64.
// Lower-case digits are accepted, signs are not.
std::string ConvertBase(uint8_t fromBase, uint8_t toBase, const std::string& number)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    RTL_ASSERT(fromBase <= 36 && toBase <= 36, "Basis ist gr\xF6" "\xDF" "er 36");
    // Base 0 would divide by zero and base 1 never end.
    RTL_ASSERT(fromBase >= 2 && toBase >= 2, Utility->GetText(3411));
    uint64_t value = 0;
    for (char c : UpperCase(number)) {
        // Searches only the first fromBase digits, so "8" is no digit in base 8.
        const char* pos = std::find(digits, digits + fromBase, c);
        RTL_ASSERT(pos != digits + fromBase, "BaseXZahl enh\xE4llt ung\xFCltige Ziffern");
        value = value * fromBase + static_cast<uint64_t>(pos - digits);
    }
    std::string result;
    // Takes the lowest digit first and puts each next one in front: 26 to base 16 gives "A", then
    // "1A". Zero or an empty input gives an empty string, not "0".
    for (; value > 0; value /= toBase) result.insert(result.begin(), digits[value % toBase]);
    return result;
}
