/*
 * Implements the run-time helpers on Win32 ANSI calls and std::string, keeping no state between
 * calls. Operating-system errors become EOSError with text from SysErrorMessage, and the command
 * line is split anew on each request that needs it. The file name functions work on the text alone
 * by finding the last delimiter, while the existence tests and ForceDirectories ask the file
 * system. Both integer parsers share TryStrToInt and differ only in how they answer a failure.
 */
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(uint32_t errorCode)
{
    // Code 0 means the system recorded no error, so its message text would mislead.
    if (errorCode == 0)
        throw EOSError("A call to an OS function failed", 0);
    throw EOSError("System Error.  Code: " + std::to_string(errorCode) + ".\r\n" + SysErrorMessage(errorCode), errorCode);
}

std::string SysErrorMessage(uint32_t errorCode)
{
    char buffer[512] = {};
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are supplied
    // for them. A failed lookup returns 0 and gives an empty text.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode, 0,
                             buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    // System messages usually end in a period and a line break, which would look wrong inside a
    // longer message.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

void AssertFailed(const std::string& message, const char* file, int line)
{
    throw EAssertionFailed(message + " (" + file + ", line " + std::to_string(line) + ")");
}

namespace {

// Splits the command line the way the program's own start-up code does: blanks separate,
// double quotes group and are removed.
std::vector<std::string> CommandLineArgs()
{
    std::vector<std::string> args;
    const char* p = GetCommandLineA();
    while (*p) {
        while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        // A quote only switches the mode, so it may stand in mid-argument: /x"1 2" becomes the
        // single argument /x1 2. An empty pair of quotes gives an empty argument, and an unclosed
        // quote takes in the rest of the line.
        while (*p && (quoted || static_cast<unsigned char>(*p) > ' ')) {
            if (*p == '"') quoted = !quoted;
            else arg += *p;
            ++p;
        }
        args.push_back(arg);
    }
    return args;
}

std::string ModuleFileName()
{
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

// Returns the index just after the last delimiter, or 0 when there is none, so that the path and
// the name split at the same point. "C:\a\b.txt" gives 5: "C:\a\" and "b.txt".
size_t LastDelimiter(const std::string& s, const char* delims)
{
    size_t pos = s.find_last_of(delims);
    return pos == std::string::npos ? 0 : pos + 1;
}

} // namespace

// The first argument is the program itself and isn't counted.
int32_t ParamCount() { return static_cast<int32_t>(CommandLineArgs().size()) - 1; }

std::string ParamStr(int32_t index)
{
    // Taken from the module, because the command line may name the program without its full path.
    // Other indexes out of range give an empty text.
    if (index == 0) return ModuleFileName();
    auto args = CommandLineArgs();
    return index > 0 && static_cast<size_t>(index) < args.size() ? args[index] : std::string();
}

std::string ExtractFilePath(const std::string& fileName) { return fileName.substr(0, LastDelimiter(fileName, "\\:")); }

std::string ExtractFileDir(const std::string& fileName)
{
    // "C:\a\b" gives "C:\a", while "C:\b" keeps "C:\" because "C:" alone would mean the drive's
    // current folder.
    size_t n = LastDelimiter(fileName, "\\:");
    // Keep the backslash of a drive's root ("C:\").
    if (n > 1 && fileName[n - 1] == '\\' && fileName[n - 2] != ':' && fileName[n - 2] != '\\') --n;
    return fileName.substr(0, n);
}

std::string ExtractFileName(const std::string& fileName) { return fileName.substr(LastDelimiter(fileName, "\\:")); }

std::string ExtractFileExt(const std::string& fileName)
{
    // Searching for the separators along with the dot keeps a dot in a folder name from counting:
    // "C:\v1.2\readme" has no extension.
    size_t pos = fileName.find_last_of(".\\:");
    return pos != std::string::npos && fileName[pos] == '.' ? fileName.substr(pos) : std::string();
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
    // The new extension must bring its own dot, and an empty one strips the old. A name without an
    // extension gets ext appended.
    size_t pos = fileName.find_last_of(".\\:");
    if (pos == std::string::npos || fileName[pos] != '.') return fileName + ext;
    return fileName.substr(0, pos) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    return !path.empty() && path.back() == '\\' ? path : path + "\\";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    return !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
}

bool FileExists(const std::string& fileName)
{
    DWORD attr = GetFileAttributesA(fileName.c_str());
    // The invalid value has all bits set, the directory bit included, so it must be ruled out
    // separately.
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& dir)
{
    DWORD attr = GetFileAttributesA(dir.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& dir)
{
    std::string d = ExcludeTrailingPathDelimiter(dir);
    // These cases end the recursion: an empty parent of a relative name, a folder that exists, or
    // a bare drive such as "C:".
    if (d.empty() || DirectoryExists(d) || (d.size() == 2 && d[1] == ':')) return true;
    std::string parent = ExtractFileDir(d);
    // Parents are created first, since CreateDirectoryA makes only the last level. A name that is
    // its own parent, such as "\", would otherwise recurse forever.
    if (parent != d && !ForceDirectories(parent)) return false;
    // The folder may have been created by someone else since the test above, which still counts as
    // success.
    return CreateDirectoryA(d.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string UpperCase(std::string s)
{
    // Changes only the ASCII letters; accented characters of the code page stay as they are,
    // whatever the locale.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    return s;
}

std::string LowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return s;
}

std::string Trim(const std::string& s)
{
    // Everything up to the space character counts as blank, including tabs and line breaks. A text
    // of blanks alone gives an empty result.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int32_t digits)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    // Runs at least once, so that 0 gives "0".
    do {
        s.insert(s.begin(), hex[value & 15]);
        value >>= 4;
    } while (value != 0);
    // digits is a minimum and never cuts: 255 with 4 gives "00FF", but 0x12345 with 2 stays
    // "12345".
    if (static_cast<int32_t>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

namespace {

bool TryStrToInt(const std::string& text, int32_t& value)
{
    std::string s = Trim(text);
    size_t i = 0;
    bool negative = false;
    // One sign is accepted, and it may precede a hexadecimal prefix.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
    // A lone sign or prefix is not a number. value is written only on success.
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v * base + d;
        // Checked after each digit, so v can't overflow its 64 bits however long the text is. The
        // decimal limit is one above the largest int32_t to let -2147483648 through; the test
        // after the loop refuses it without the minus.
        if (v > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
    }
    if (base == 10 && !negative && v > 0x7FFFFFFF) return false;
    // Hexadecimal covers all 32 bits and wraps to negative: "$FFFFFFFF" gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(negative ? -v : v));
    return true;
}

} // namespace

int32_t StrToInt(const std::string& s)
{
    int32_t v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(const std::string& s, int32_t def)
{
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

std::wstring AnsiToWide(const std::string& s)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (s.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so n is
    // exactly the length of the result.
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string WideToAnsi(const std::wstring& w)
{
    if (w.empty()) return {};
    // Measured first in the same way. Characters the ANSI code page lacks are replaced, so a round
    // trip can lose text.
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
