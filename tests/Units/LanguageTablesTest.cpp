// The language libraries as the application meets them: loaded by full path from beside the
// executable, asked through the two-call protocol, texts in Windows-1252.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using TGetValue = int32_t(__stdcall*)(int32_t, char*, int32_t, int32_t);
using TGetLang = int32_t(__stdcall*)(char*, int32_t, int32_t);

// Texts are numbered well below this; numbers up to it are probed.
constexpr int32_t HighestProbed = 65535;

// The result keeps its trailing backslash so that a file name can be appended directly:
// "C:\T\tests.exe" gives "C:\T\". Without any backslash, npos + 1 wraps to 0 and the result is
// empty.
std::string ExeDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// Owns one loaded library, and the function pointers are valid only while the object lives.
// Usable() must be true before any text or number is asked for, because the calls go through the
// pointers unchecked.
class TLanguageLibrary {
public:
    explicit TLanguageLibrary(const std::string& id) : FHandle(LoadLibraryA((ExeDir() + id + ".dll").c_str()))
    {
        // After a failed load the three pointers keep their null defaults, so Usable() reports it.
        // A missing export ends the same way, since GetProcAddress then returns null.
        if (!FHandle) return;
        FGetValue = reinterpret_cast<TGetValue>(reinterpret_cast<void*>(GetProcAddress(FHandle, "getValue")));
        FGetLangID = reinterpret_cast<TGetLang>(reinterpret_cast<void*>(GetProcAddress(FHandle, "getLangID")));
        FGetLangFull = reinterpret_cast<TGetLang>(reinterpret_cast<void*>(GetProcAddress(FHandle, "getLangFull")));
    }
    ~TLanguageLibrary()
    {
        if (FHandle) FreeLibrary(FHandle);
    }
    // A copy would hold the same handle and free it a second time.
    TLanguageLibrary(const TLanguageLibrary&) = delete;
    TLanguageLibrary& operator=(const TLanguageLibrary&) = delete;

    bool Usable() const { return FGetValue && FGetLangID && FGetLangFull; }
    // For callers that choose buffer and size themselves, which Text() does not allow.
    TGetValue GetValue() const { return FGetValue; }

    // The two calls the application makes: the length, then the copy into length + 1 bytes.
    std::string Text(int32_t id) const
    {
        const int32_t n = FGetValue(id, nullptr, 0, 0);
        if (n <= 0) return "";
        // The filler is not zero, so a terminator the library failed to write is not supplied by
        // the buffer itself.
        std::vector<char> buffer(n + 1, '\x7F');
        FGetValue(id, buffer.data(), n + 1, 1);
        return std::string(buffer.data());
    }
    std::string LangID() const { return Query(FGetLangID); }
    std::string LangFull() const { return Query(FGetLangFull); }

    std::set<int32_t> Numbers() const
    {
        std::set<int32_t> numbers;
        // Only the length is asked for, without a copy. A number whose text is empty has length 0
        // and so counts as absent.
        for (int32_t id = 0; id <= HighestProbed; ++id)
            if (FGetValue(id, nullptr, 0, 0) > 0) numbers.insert(id);
        return numbers;
    }

private:
    static std::string Query(TGetLang f)
    {
        const int32_t n = f(nullptr, 0, 0);
        if (n <= 0) return "";
        std::vector<char> buffer(n + 1, '\x7F');
        f(buffer.data(), n + 1, 1);
        return std::string(buffer.data());
    }

    HMODULE FHandle;
    TGetValue FGetValue = nullptr;
    TGetLang FGetLangID = nullptr;
    TGetLang FGetLangFull = nullptr;
};

// Every number the program fetches by itself (captions given by component tags come on top).
const struct { int32_t First, Last; } UsedNumbers[] = {
    {0, 3}, {12, 19}, {32, 36}, {38, 40}, {68, 68}, {71, 78}, {200, 204}, {405, 405}, {724, 725},
    {1000, 1005}, {1007, 1007}, {1013, 1014}, {2001, 2006}, {3001, 3005}, {3010, 3014}, {3020, 3023},
    {3030, 3031}, {3040, 3044}, {3050, 3055}, {3058, 3058}, {3061, 3061}, {3070, 3078}, {3091, 3093},
    {3100, 3108}, {3200, 3206}, {3230, 3231}, {3400, 3412}, {4000, 4003}, {5000, 5006}, {5009, 5009}, {5011, 5012},
    {5014, 5014}, {6000, 6011}, {6500, 6501}, {6503, 6504}, {6600, 6601}, {7000, 7002},
};

} // namespace

TEST(LanguageTables, BothLibrariesHoldTheSameNumbersAndEveryUsedOne)
{
    TLanguageLibrary de("DE"), en("EN");
    ASSERT_TRUE(de.Usable());
    ASSERT_TRUE(en.Usable());
    const std::set<int32_t> deNumbers = de.Numbers();
    const std::set<int32_t> enNumbers = en.Numbers();
    // Both directions are needed, as each loop finds only what the other library lacks. EXPECT
    // lets one run list every gap.
    for (int32_t id : deNumbers)
        EXPECT_TRUE(enNumbers.count(id)) << "text " << id << " is missing in EN";
    for (int32_t id : enNumbers)
        EXPECT_TRUE(deNumbers.count(id)) << "text " << id << " is missing in DE";
    // Looking in the German set is enough: a number that only EN lacks has already been reported
    // above.
    for (const auto& range : UsedNumbers)
        for (int32_t id = range.First; id <= range.Last; ++id)
            EXPECT_TRUE(deNumbers.count(id)) << "text " << id << " is used but missing";
}

TEST(LanguageTables, TextsArriveAsWindows1252WithTheirEscapes)
{
    TLanguageLibrary de("DE"), en("EN");
    ASSERT_TRUE(de.Usable());
    ASSERT_TRUE(en.Usable());
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: in "\xDCber" it would swallow the "be" too.
    const struct {
        // A reference, because the library class cannot be copied; de and en are declared before
        // the table and outlive it.
        const TLanguageLibrary& Lib;
        int32_t Id;
        std::string Expected;
    } cases[] = {
        {de, 0, "Brackenvolt"},
        {en, 0, "Brackenvolt"},
        {de, 2001, "\xDC" "ber Brackenvolt"},
        {de, 6009, "Schlie\xDF" "en"},
        {de, 3012, "Chip wird gel\xF6scht..."},
        {en, 2001, "About Brackenvolt"},
        {de, 78, " ist bereits vorhanden.\r\nM\xF6" "chten Sie die Datei ersetzen?"},
        {en, 73, "The SPIEN bit has been set to \"programmed\": without it no further programming via ISP is possible."},
        {de, 3400, "Flash-Seitengr\xF6\xDF" "e %d ist ung\xFC" "ltig"},
        {en, 3400, "Flash page size %d is not valid"},
        {de, 3412, "Der Anwendungsdatenordner wurde nicht gefunden. Die Einstellungen werden im Programmordner gespeichert:\r\n%s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Lib.Text(c.Id), c.Expected) << "text " << c.Id;
}

TEST(LanguageTables, IdentityOfEachLibrary)
{
    const struct { const char* File; const char* Id; const char* Full; } cases[] = {
        {"DE", "DE", "Deutsch"},
        {"EN", "EN", "English"},
    };
    for (const auto& c : cases) {
        TLanguageLibrary lib(c.File);
        // ASSERT leaves the test here, before LangID() would call through a null pointer.
        ASSERT_TRUE(lib.Usable()) << c.File;
        EXPECT_EQ(lib.LangID(), c.Id);
        EXPECT_EQ(lib.LangFull(), c.Full);
    }
}

TEST(LanguageTables, CopyNeverOverrunsTheBufferAndAlwaysTerminates)
{
    TLanguageLibrary de("DE");
    ASSERT_TRUE(de.Usable());
    const TGetValue getValue = de.GetValue();
    const int32_t n = getValue(2001, nullptr, 0, 0);
    // One byte per character in Windows-1252: 4 for the first word, 1 blank and 11 for the name.
    // The terminator is not counted.
    ASSERT_EQ(n, 16);

    // The size includes the terminator: 17 holds the whole text, 5 leaves room for four
    // characters, and 1 for the terminator alone.
    const struct { int32_t Size; std::string Expected; } cases[] = {
        {n + 1, "\xDC" "ber Brackenvolt"},
        {5, "\xDC" "ber"},
        {1, ""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        std::memset(buffer, '\x7F', sizeof buffer);
        // The full length comes back even when the copy is cut short, so a caller can tell that
        // text is missing.
        EXPECT_EQ(getValue(2001, buffer, c.Size, 1), n) << c.Size;
        EXPECT_EQ(std::string(buffer), c.Expected) << c.Size;
        // Only bytes from the stated size onward must keep the filler; with size 5 these are bytes
        // 5 to 63.
        for (size_t i = static_cast<size_t>(c.Size); i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '\x7F') << "byte " << i << " written with size " << c.Size;
    }

    // Size 0, or the length query with a buffer, writes nothing at all.
    char untouched[8];
    std::memset(untouched, '\x7F', sizeof untouched);
    getValue(2001, untouched, 0, 1);
    // The buffer is large enough here, so it is the last argument of 0 that must prevent the copy.
    getValue(2001, untouched, sizeof untouched, 0);
    for (char ch : untouched) EXPECT_EQ(ch, '\x7F');

    // A number no table uses gives the empty text.
    EXPECT_EQ(getValue(HighestProbed + 1, nullptr, 0, 0), 0);
}
