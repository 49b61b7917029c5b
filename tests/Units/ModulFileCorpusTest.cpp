// The installed "Microcontroller.rem" damaged at random: the reader keeps exactly the definitions
// a strict decoder of the file format finds before the damage, each with the values the decoder
// reads, and reports the damage; a whole file reads whole.
#include "BoardTestSupport.h"
#include "Filer.h"
#include "Fuzz.h"
#include "Globals.h"
#include "ModulFile.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <variant>

namespace {

using TValue = std::variant<int64_t, std::string, bool>;

// One record as the decoder reads it: the last value of each property, by upper-case name.
struct TStrictRecord {
    std::map<std::string, TValue> Values;
};

struct TStrictFile {
    bool VersionOk = false;
    std::vector<TStrictRecord> Records;   // the whole records before any damage
    bool Damaged = false;
};

// A component stream of a definition, read by the format's definition and not by the class
// library's reader: "TPF0", the class name TModul and a component name (empty or an identifier)
// as short strings; then properties up to a 0 byte, each a short-string name and a value of the
// type the property takes (integers as Int8/16/32 or an Int64 within 32 bits; texts as String,
// LString, WString or UTF8String; Booleans as False/True or those identifiers; the names are
// those of the definition's published properties, Tag, and the designer's Left and Top); then
// an empty list of children.
class TStrictDecoder {
public:
    explicit TStrictDecoder(const std::string& bytes) : FBytes(bytes) {}

    TStrictFile Decode()
    {
        TStrictFile file;
        if (FBytes.compare(0, 16, ModulFileHeader) != 0) return file;
        file.VersionOk = true;
        FAt = 16;
        while (FAt < FBytes.size()) {
            auto record = Record();
            if (!record) {
                file.Damaged = true;
                break;
            }
            file.Records.push_back(*record);
        }
        return file;
    }

private:
    std::optional<TStrictRecord> Record()
    {
        TStrictRecord record;
        if (!Take(4) || FBytes.compare(FAt - 4, 4, "TPF0") != 0) return std::nullopt;
        const auto className = Short(), name = Short();
        if (!className || UpperCase(*className) != "TMODUL" || !name || !IsIdentifierOrEmpty(*name)) return std::nullopt;
        for (;;) {
            const auto property = Short();
            if (!property) return std::nullopt;
            if (property->empty()) break;
            const std::string upper = UpperCase(*property);
            TModul kinds;
            const TPropInfo* info = GetPropInfo(kinds, *property);
            std::optional<TValue> value;
            if (upper == "LEFT" || upper == "TOP" || (info && info->Kind == TPropKind::Integer)) value = Integer();
            else if (info && info->Kind == TPropKind::String) value = Text();
            else if (info && info->Kind == TPropKind::Boolean) value = Boolean();
            if (!value) return std::nullopt;
            record.Values[upper] = *value;
        }
        if (!Take(1) || FBytes[FAt - 1] != 0) return std::nullopt;   // no children
        return record;
    }

    bool Take(size_t n)
    {
        if (n > FBytes.size() - FAt) return false;
        FAt += n;
        return true;
    }

    template <class T>
    std::optional<T> Fixed()
    {
        if (!Take(sizeof(T))) return std::nullopt;
        T value;
        std::memcpy(&value, FBytes.data() + FAt - sizeof(T), sizeof(T));
        return value;
    }

    std::optional<std::string> Bytes(int64_t n)
    {
        if (n < 0 || static_cast<uint64_t>(n) > FBytes.size() - FAt) return std::nullopt;
        FAt += static_cast<size_t>(n);
        return FBytes.substr(FAt - static_cast<size_t>(n), static_cast<size_t>(n));
    }

    std::optional<std::string> Short()
    {
        const auto n = Fixed<uint8_t>();
        return n ? Bytes(*n) : std::nullopt;
    }

    // The type byte of a value; vaNull at the end of the data, which no value has.
    TValueType Type()
    {
        const auto type = Fixed<uint8_t>();
        return type ? static_cast<TValueType>(*type) : vaNull;
    }

    std::optional<TValue> Integer()
    {
        const TValueType type = Type();
        std::optional<int64_t> v;
        if (type == vaInt8) v = Fixed<int8_t>();
        else if (type == vaInt16) v = Fixed<int16_t>();
        else if (type == vaInt32) v = Fixed<int32_t>();
        else if (type == vaInt64) v = Fixed<int64_t>();
        if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
        return TValue(*v);
    }

    std::optional<TValue> Text()
    {
        const TValueType type = Type();
        if (type == vaString) {
            const auto s = Short();
            return s ? std::optional<TValue>(*s) : std::nullopt;
        }
        if (type != vaLString && type != vaWString && type != vaUTF8String) return std::nullopt;
        const auto length = Fixed<int32_t>();
        if (!length) return std::nullopt;
        if (type == vaLString) {
            const auto s = Bytes(*length);
            return s ? std::optional<TValue>(*s) : std::nullopt;
        }
        if (type == vaWString) {
            const auto s = Bytes(int64_t{*length} * 2);
            if (!s) return std::nullopt;
            return TValue(Ansi(std::wstring(reinterpret_cast<const wchar_t*>(s->data()), s->size() / 2)));
        }
        if (type == vaUTF8String) {
            const auto s = Bytes(*length);
            if (!s) return std::nullopt;
            std::wstring wide(s->size(), L'\0');
            wide.resize(static_cast<size_t>(
                MultiByteToWideChar(CP_UTF8, 0, s->data(), static_cast<int>(s->size()), wide.data(), static_cast<int>(wide.size()))));
            return TValue(Ansi(wide));
        }
        return std::nullopt;
    }

    std::optional<TValue> Boolean()
    {
        const TValueType type = Type();
        if (type == vaFalse || type == vaTrue) return TValue(type == vaTrue);
        if (type != vaIdent) return std::nullopt;
        const auto ident = Short();
        if (ident && (UpperCase(*ident) == "TRUE" || UpperCase(*ident) == "FALSE")) return TValue(UpperCase(*ident) == "TRUE");
        return std::nullopt;
    }

    static std::string Ansi(const std::wstring& wide)
    {
        std::string s(wide.size() * 2, '\0');
        s.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), s.data(),
                                                         static_cast<int>(s.size()), nullptr, nullptr)));
        return s;
    }

    static bool IsIdentifierOrEmpty(const std::string& s)
    {
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
        }
        return true;
    }

    const std::string& FBytes;
    size_t FAt = 0;
};

// The definition a record describes, its properties set to the decoder's values.
std::unique_ptr<TModul> DefinitionOf(const TStrictRecord& record)
{
    auto modul = std::make_unique<TModul>();
    for (const auto& [name, value] : record.Values) {
        const TPropInfo* info = GetPropInfo(*modul, name);
        if (!info || name == "TAG") continue;
        if (const auto* text = std::get_if<std::string>(&value)) info->SetStr(*modul, *text);
        else if (const auto* number = std::get_if<int64_t>(&value)) info->SetOrd(*modul, *number);
        else info->SetOrd(*modul, std::get<bool>(value) ? 1 : 0);
    }
    return modul;
}

// "" when the definition has every published value of the expected one.
std::string Difference(const TModul& read, const TModul& expected)
{
    for (const TPropInfo* info : TModul::StaticClassInfo().AllProps()) {
        if (info->GetStr) {
            if (info->GetStr(read) != info->GetStr(expected)) return info->Name;
        } else if (info->GetOrd && info->GetOrd(read) != info->GetOrd(expected)) {
            return info->Name;
        }
    }
    return "";
}

std::string InstalledFile()
{
    std::ifstream in(Utility->GetExeDir() + "Microcontroller.rem", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reader's result against the decoder's; "" when they agree.
std::string Compare(const std::string& bytes)
{
    const TStrictFile strict = TStrictDecoder(bytes).Decode();
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    const TModulFile read = ReadModulFile(stream);
    if (read.VersionOk != strict.VersionOk) return "header judged otherwise";
    if (strict.Damaged != !read.Error.empty())
        return strict.Damaged ? "damage not reported" : "a whole file reported as damaged: " + read.Error;
    size_t next = 0, refused = 0;
    for (const TStrictRecord& record : strict.Records) {
        const auto expected = DefinitionOf(record);
        if (!expected->SizeFault().empty()) {
            ++refused;
            continue;
        }
        if (next >= read.Moduls.size()) return "definition " + expected->Name + " missing";
        if (std::string field = Difference(*read.Moduls[next], *expected); !field.empty())
            return "definition " + expected->Name + " differs in " + field;
        ++next;
    }
    if (next != read.Moduls.size()) return "definitions the decoder does not find";
    if (refused != read.Refused.size()) return "refused definitions differ";
    return "";
}

}  // namespace

TEST(ModulFileCorpus, TheInstalledFileReadsAsTheDecoderHasIt)
{
    const std::string bytes = InstalledFile();
    const TStrictFile strict = TStrictDecoder(bytes).Decode();
    ASSERT_TRUE(strict.VersionOk);
    ASSERT_FALSE(strict.Damaged);
    ASSERT_GE(strict.Records.size(), 60u);
    EXPECT_EQ(Compare(bytes), "");
}

TEST(ModulFileCorpus, DamagedFilesKeepExactlyTheDefinitionsBeforeTheDamage)
{
    const std::string installed = InstalledFile();
    ASSERT_GT(installed.size(), 16u);
    int damaged = 0;
    TFuzzCases(5150, 300).Run([&](uint32_t seed) {
        TMutator random(seed);
        const std::string bytes = random.Mutated(installed);
        EXPECT_EQ(Compare(bytes), "");
        damaged += TStrictDecoder(bytes).Decode().Damaged;
    });
    EXPECT_GT(damaged, 0);
}
