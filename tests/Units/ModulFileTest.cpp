/*
 * Drives ReadModulFile and WriteModulFile through memory streams and compares definitions,
 * refusals and error texts. Test input is built up in layers: Str gives one counted text, IntProp
 * one property, Record the frame around properties, Definition a complete usable controller.
 * ReadBytes and Written turn byte strings into definitions and back. Three outcomes are kept apart
 * throughout: a wrong header clears VersionOk, a record with unusable sizes goes to Refused while
 * reading continues, and damage ends the reading with Error set and the earlier records kept.
 */
#include "Filer.h"
#include "Format.h"
#include "Globals.h"
#include "LanguageScope.h"
#include "ModulFile.h"
#include "Streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

namespace {

std::string InstalledFile()
{
    // If the file cannot be opened the result is an empty string, which the size assertion in the
    // calling test then catches.
    std::ifstream in(Utility->GetExeDir() + "Microcontroller.rem", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TModulFile ReadBytes(const std::string& bytes)
{
    TMemoryStream stream;
    // An empty string skips the write, so the reader meets a stream of size 0.
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end; without the rewind the reader would find nothing.
    stream.SetPosition(0);
    return ReadModulFile(stream);
}

std::string Written(const std::vector<TModul*>& moduls)
{
    TMemoryStream stream;
    WriteModulFile(stream, moduls);
    // The buffer gets its full size first, because ReadBuffer fills existing storage and does not
    // grow the string.
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// The length goes into a single byte, so the text may have at most 255 characters; "Name" becomes
// 04 followed by its four letters, and "" a lone zero byte.
std::string Str(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// A record of the given properties (name, type byte and payload already encoded).
std::string Record(const std::string& props, const std::string& className = "TModul")
{
    // After the signature come the class name and an empty component name. The two closing zeros
    // end the property list and the list of child components; they are built by count because a
    // literal would stop at its first zero.
    return "TPF0" + Str(className) + Str("") + props + std::string(2, '\0');
}

std::string IntProp(const std::string& name, int32_t v)
{
    // The four value bytes are copied as they lie in memory, low byte first: 128 becomes 80 00 00
    // 00.
    return Str(name) + "\x04" + std::string(reinterpret_cast<const char*>(&v), 4);
}

// A definition the board can program, with one size replaced.
std::string Definition(const std::string& name, const std::string& sizeName = "", int32_t size = 0)
{
    // These values pass the size check, so whatever a caller replaces is the single reason for a
    // refusal.
    std::string props = Str("Name") + "\x06" + Str(name) + IntProp("FlashSize", 32768) + IntProp("FlashPageSize", 128) +
                        IntProp("EEPromSize", 1024) + IntProp("EEPromPageSize", 4);
    if (!sizeName.empty())
        props += IntProp(sizeName, size);   // a later value of the same property wins
    return Record(props);
}

}  // namespace

// The host tool's records and the component-stream writer agree byte for byte.
TEST(ModulFile, InstalledFileReadsWholeAndWritesBackTheSameBytes)
{
    const std::string bytes = InstalledFile();
    // The header alone takes 16 bytes, so a longer file must hold at least the start of a record.
    ASSERT_GT(bytes.size(), 16u);
    TModulFile file = ReadBytes(bytes);
    EXPECT_TRUE(file.VersionOk);
    EXPECT_EQ(file.Error, "");
    EXPECT_TRUE(file.Refused.empty());
    ASSERT_GE(file.Moduls.size(), 60u);
    std::vector<TModul*> moduls;
    // The writer takes plain pointers; the definitions stay owned by file, which has to outlive
    // the list.
    for (auto& m : file.Moduls)
        moduls.push_back(m.get());
    // Any change in property order, integer width or text encoding shows up here, even if the
    // values themselves would survive a round trip.
    EXPECT_EQ(Written(moduls), bytes);

    const TModul* m328 = nullptr;
    for (const auto& m : file.Moduls)
        if (m->Name == "ATmega328P")
            m328 = m.get();
    ASSERT_NE(m328, nullptr);
    EXPECT_EQ(m328->Signatur, "1E950F");
    EXPECT_EQ(m328->FlashSize, 32768);
    EXPECT_EQ(m328->FlashPageSize, 128);
    EXPECT_EQ(m328->EEPromSize, 1024);
    EXPECT_EQ(m328->EEPromPageSize, 4);
    // The index is the bit number within the fuse byte, so SPIEN is bit 5 of the high byte.
    EXPECT_EQ(m328->FuseHigh[5], "SPIEN");
    EXPECT_EQ(m328->FuseExt[7], "1");
    EXPECT_TRUE(Utility->HasLockBits(*m328));
}

TEST(ModulFile, RecordRoundTripKeepsEveryField)
{
    TModul m;
    m.Name = "X";
    m.FlashSize = 262144;
    m.FlashPageSize = 256;
    m.EEPromSize = 4096;
    m.EEPromPageSize = 8;
    // A negative value shows that the sign survives whichever integer width the writer picks.
    m.BufferSize = -5;
    // 300 characters exceed the 255 a one-byte length can count, so this text needs the form with
    // a longer count.
    m.Controller = std::string(300, 'c');   // a long string
    m.CanReset = false;
    m.Port = "COM3";
    m.SetSpeed("115,2 KBit/s");
    m.Signatur = "1E9801";
    m.DefaultFuseLow = "62";
    m.DefaultLock = "FF";
    m.FlashDelay = 300;
    m.EraseDelay = 9;
    for (int i = 0; i < 8; ++i) {
        m.FuseLow[i] = "L" + std::to_string(i);
        m.Lock[i] = "1";
    }
    TModulFile file = ReadBytes(Written({&m}));
    // Stops here on failure, since the reference below would otherwise reach into an empty list.
    ASSERT_EQ(file.Moduls.size(), 1u) << file.Error;
    const TModul& r = *file.Moduls[0];
    EXPECT_EQ(r.Name, m.Name);
    EXPECT_EQ(r.FlashSize, m.FlashSize);
    EXPECT_EQ(r.BufferSize, -5);
    EXPECT_EQ(r.Controller, m.Controller);
    EXPECT_FALSE(r.CanReset);
    EXPECT_EQ(r.Port, "COM3");
    EXPECT_EQ(r.SpeedText(), "115,2 KBit/s");
    // The text is what travels in the file; the digits are derived from it again after reading.
    EXPECT_EQ(r.GetSpeed(), "115200");
    EXPECT_EQ(r.DefaultFuseHigh, "");
    EXPECT_EQ(r.FlashDelay, 300);
    EXPECT_EQ(r.FuseLow, m.FuseLow);
    EXPECT_EQ(r.Lock, m.Lock);
}

TEST(ModulFile, ReaderTakesWhatTheFormatAllows)
{
    // Only the frame: everything keeps its initial value (the sizes then are refused).
    TModulFile empty = ReadBytes(ModulFileHeader + Record(""));
    // A refusal is no damage: the record was read to its end, so Error stays empty although
    // nothing was loaded.
    ASSERT_EQ(empty.Refused.size(), 1u);
    EXPECT_EQ(empty.Error, "");
    // Any order, the component's own properties, Ident for the Boolean, wide and UTF-8 texts.
    const std::string props = Str("EEPromPageSize") + "\x02\x04" + Str("Tag") + "\x02\x07" + Str("Left") + "\x03\x10\x01" +
                              Str("CanReset") + "\x07" + Str("True") + Str("Port") + "\x12" + std::string("\x02\0\0\0C\0\xD6\0", 8) +
                              Str("Speed") + "\x14" + std::string("\x03\0\0\0\xC3\x9C" "a", 7) + Str("EEPromSize") + std::string("\x03\x00\x04", 3) +
                              Str("FlashPageSize") + "\x02\x40" + Str("Name") + "\x06" + Str("Z") + Str("FlashSize") + std::string("\x03\x00\x20", 3);
    // The integers here are narrower than those Definition writes: type 02 carries one byte and
    // type 03 two, while the fields they fill are the same.
    TModulFile file = ReadBytes(ModulFileHeader + Record(props));
    ASSERT_EQ(file.Moduls.size(), 1u) << file.Error;
    const TModul& m = *file.Moduls[0];
    EXPECT_EQ(m.Name, "Z");
    // The bytes 00 20 are taken low byte first: 0x2000 = 8192. EEPromSize works alike, 00 04
    // giving 0x0400 = 1024.
    EXPECT_EQ(m.FlashSize, 8192);
    EXPECT_EQ(m.FlashPageSize, 64);
    EXPECT_EQ(m.EEPromSize, 1024);
    EXPECT_TRUE(m.CanReset);
    // The wide text counts 2 characters, not bytes, and each is narrowed to one byte: 43 00 D6 00
    // becomes 43 D6.
    EXPECT_EQ(m.Port, "C\xD6");
    // The UTF-8 text counts 3 bytes; C3 9C is one character and becomes the single byte DC,
    // followed by "a".
    EXPECT_EQ(m.SpeedText(), "\xDC" "a");
    EXPECT_EQ(m.Tag(), 7);
}

// A definition the board cannot program is left out with a message; the rest still loads.
TEST(ModulFile, UnusableSizesAreRefusedAndTheRestLoads)
{
    // The position in this table is also the position in Refused, which the checks on entries 0, 3
    // and 5 below depend on.
    const std::pair<const char*, int32_t> faults[] = {{"FlashPageSize", 0},   {"FlashPageSize", 127},
                                                      {"FlashPageSize", 520}, {"EEPromPageSize", 256},
                                                      {"EEPromPageSize", 0},  {"EEPromSize", 65536}};
    // A and B enclose the faulty records, so finding B shows that reading went on after the last
    // refusal.
    std::string bytes = ModulFileHeader + Definition("A");
    for (const auto& [name, value] : faults)
        bytes += Definition(std::string("bad ") + name + std::to_string(value), name, value);
    bytes += Definition("B");
    // In the language of the user.
    const struct {
        const char* Language;
        std::string FlashPage, EEPromPage, Size;
    } languages[] = {
        {"EN", "Flash page size 0 is not valid", "EEPROM page size 256 is not valid", "Memory size is not valid"},
        {"DE", "Flash-Seitengr\xF6\xDF" "e 0 ist ung\xFCltig", "EEPROM-Seitengr\xF6\xDF" "e 256 ist ung\xFCltig",
         "Speichergr\xF6\xDF" "e ist ung\xFCltig"},
    };
    for (const auto& l : languages) {
        // The messages are composed during reading, so the scope object needs a name to live until
        // the end of the pass; an unnamed temporary would be gone before ReadBytes.
        const TLanguageScope language(l.Language);
        TModulFile file = ReadBytes(bytes);
        EXPECT_EQ(file.Error, "");
        ASSERT_EQ(file.Moduls.size(), 2u);
        EXPECT_EQ(file.Moduls[1]->Name, "B");
        ASSERT_EQ(file.Refused.size(), std::size(faults));
        EXPECT_EQ(file.Refused[0], "bad FlashPageSize0: " + l.FlashPage);
        EXPECT_EQ(file.Refused[3], "bad EEPromPageSize256: " + l.EEPromPage);
        EXPECT_EQ(file.Refused[5], "bad EEPromSize65536: " + l.Size);
    }
}

TEST(ModulFile, DamagedFilesEndTheReadingCleanly)
{
    const std::string good = ModulFileHeader + Definition("A") + Definition("B");
    // In the language of the user: where the damage begins, not the stream reader's own words.
    const auto damagedAt = [](size_t offset) { return Format(Utility->GetText(3414), static_cast<int32_t>(offset)); };
    // Offset of the second record: A takes 12 bytes of frame start, 78 of properties and 2 closing
    // zeros, 92 in all, so the second begins at 16 + 92 = 108.
    const size_t second = 16 + Definition("A").size();
    // A wrong or cut header leaves Error empty, as VersionOk already tells it. An unknown class,
    // an unknown property, a text where a number belongs and a wrong signature give the offset at
    // which their record starts, while a known class of the wrong kind is named instead.
    struct Case {
        std::string Bytes;
        bool VersionOk;
        size_t Moduls;
        std::string Error;
    } cases[] = {
        {"FileVersion: 1.1" + Definition("A"), false, 0, ""},
        {"FileVersion: 1.", false, 0, ""},
        {"", false, 0, ""},
        {ModulFileHeader, true, 0, ""},
        {ModulFileHeader + Definition("A") + Record("", "TFoo"), true, 1, damagedAt(second)},
        {ModulFileHeader + Definition("A") + Record("", "TComponent"), true, 1, Format(Utility->GetText(3403), "TComponent")},
        {ModulFileHeader + Record(Str("Colour") + "\x02\x01"), true, 0, damagedAt(16)},
        {ModulFileHeader + Record(Str("FlashSize") + "\x06" + Str("12")), true, 0, damagedAt(16)},
        {std::string(ModulFileHeader) + "TPF1" + Definition("A").substr(4), true, 0, damagedAt(16)},
    };
    // A class that streams may name, but no controller definition.
    RegisterClass(TComponent::StaticClassInfo());
    for (const auto& c : cases) {
        TModulFile file = ReadBytes(c.Bytes);
        EXPECT_EQ(file.VersionOk, c.VersionOk) << c.Bytes;
        EXPECT_EQ(file.Moduls.size(), c.Moduls) << c.Bytes;
        EXPECT_EQ(file.Error, c.Error) << c.Bytes;
    }
    // The class registry is shared by the whole process, so the entry is taken back before the
    // remaining readings and tests.
    UnRegisterClass(TComponent::StaticClassInfo());
    // Every truncated prefix: the whole records before the cut, and an error unless the cut
    // falls between records.
    for (size_t n = 16; n < good.size(); ++n) {
        // With records at 16 and 108, n = 107 gives no definition and an error at 16, n = 108
        // gives one and no error, and n = 109 gives one and an error at 108.
        TModulFile file = ReadBytes(good.substr(0, n));
        EXPECT_EQ(file.Moduls.size(), n >= second ? 1u : 0u) << n;
        EXPECT_EQ(file.Error, n == 16 || n == second ? "" : damagedAt(n > second ? second : 16)) << n;
    }
    // Every byte of a record changed: no crash, and never more definitions than records.
    for (size_t i = 16; i < good.size(); ++i)
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x06}, uint8_t{0x7F}}) {
            std::string bad = good;
            bad[i] = static_cast<char>(v);
            TModulFile file = ReadBytes(bad);
            // A changed byte may turn a record into a refused one or end the reading, but a record
            // must not count twice.
            EXPECT_LE(file.Moduls.size() + file.Refused.size(), 2u) << i;
        }
    // A file that another program holds shut.
    const std::string held = Utility->GetTempDir() + "held.rem";
    // The unnamed stream closes at the end of this statement, so the file is complete and free
    // before it is opened again.
    std::ofstream(held, std::ios::binary) << good;
    // Share mode 0 makes other attempts to open the file fail for as long as this handle is open.
    const HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const TModulFile unread = ReadModulFile(held);
    // The handle goes first, as the file cannot be deleted while it is held without sharing.
    CloseHandle(holder);
    DeleteFileA(held.c_str());
    EXPECT_EQ(unread.Error, Format(Utility->GetText(3410), held));
    EXPECT_TRUE(unread.Moduls.empty());
}
