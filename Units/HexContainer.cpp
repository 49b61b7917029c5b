#include "HexContainer.h"

#include "Format.h"
#include "Forms.h"
#include "Globals.h"
#include "RTLConsts.h"
#include "Streams.h"
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace {

// Language texts: an address outside the image; a reason with its line; the reasons of a
// refused line or record; a file that cannot be read.
constexpr int32_t TextAddressOutside = 16;
constexpr int32_t TextInLine = 3404;
constexpr int32_t TextRecordShort = 3405;
constexpr int32_t TextRecordLong = 3406;
constexpr int32_t TextChecksum = 3407;
constexpr int32_t TextAddressRecord = 3408;
constexpr int32_t TextNoEnd = 3409;
constexpr int32_t TextUnreadable = 3410;
constexpr int32_t TextNoRecord = 3450;
constexpr int32_t TextUnknownType = 3451;
constexpr int32_t TextCountOfType = 3452;
// The conversion error's own text.
const char* const NoHexNumber = "No Hex-Number";

// The UTF-8 byte-order mark that editors put at the start of a text file.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Value of each character as a hex digit, -1 for the others: a load looks up every character.
constexpr std::array<int8_t, 256> HexDigits = [] {
    std::array<int8_t, 256> digits{};
    digits.fill(-1);
    for (int c = 0; c < 10; ++c)
        digits['0' + c] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c)
        digits['A' + c] = digits['a' + c] = static_cast<int8_t>(10 + c);
    return digits;
}();

int HexDigit(char c) { return HexDigits[static_cast<uint8_t>(c)]; }

// Two hex characters as a byte; -1 when either is not a hex digit.
int HexByte(std::string_view s, size_t pos)
{
    int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

[[noreturn]] void RecordError(const std::string& what, int lineNo)
{
    throw EConvertError(Format(Utility->GetText(TextInLine), what, lineNo));
}

[[noreturn]] void RecordError(int32_t text, int lineNo) { RecordError(Utility->GetText(text), lineNo); }

// One record of a line: the fields and the data bytes, checked against the checksum.
struct TRecord {
    uint32_t Count = 0;
    uint32_t Address = 0;
    uint8_t Type = 0;
    uint8_t Data[255];
    std::string_view DataText;   // the data characters as the file has them
};

TRecord ParseRecord(std::string_view line, int lineNo)
{
    // ":" count(2) address(4) type(2) data(2n) checksum(2)
    auto field = [&](size_t pos, size_t digits) {
        if (pos + digits > line.size())
            RecordError(TextRecordShort, lineNo);
        uint32_t v = 0;
        for (size_t i = 0; i < digits; ++i) {
            int d = HexDigit(line[pos + i]);
            if (d < 0)
                RecordError(NoHexNumber, lineNo);
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return v;
    };
    TRecord r;
    r.Count = field(1, 2);
    r.Address = field(3, 4);
    r.Type = static_cast<uint8_t>(field(7, 2));
    const size_t length = 11 + 2 * static_cast<size_t>(r.Count);
    if (line.size() < length)
        RecordError(TextRecordShort, lineNo);
    if (line.size() > length)
        RecordError(TextRecordLong, lineNo);
    r.DataText = line.substr(9, 2 * r.Count);
    for (uint32_t i = 0; i < r.Count; ++i) {
        int b = HexByte(r.DataText, 2 * i);
        if (b < 0)
            RecordError(NoHexNumber, lineNo);
        r.Data[i] = static_cast<uint8_t>(b);
    }
    const int checksum = HexByte(line, length - 2);
    if (checksum < 0)
        RecordError(NoHexNumber, lineNo);
    if (checksum != HexRecordChecksum(static_cast<int32_t>(r.Count), r.Address, r.Type, r.Data))
        RecordError(TextChecksum, lineNo);
    return r;
}

// Puts the data text at byte column Col of the row; a gap before it reads "FF".
void PlaceInRow(THexLine& row, size_t col, std::string_view text)
{
    const size_t end = 2 * col + text.size();
    if (row.DataText.empty() && col == 0) {
        row.DataText.assign(text);   // the usual case: a record fills a fresh row from its start
        return;
    }
    if (row.DataText.size() < end)
        row.DataText.resize(end, 'F');
    row.DataText.replace(2 * col, text.size(), text);
}

std::string ReadWholeFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
        throw EFOpenError(Format(Utility->GetText(TextUnreadable), fileName));
    std::string text(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw EReadError(Format(Utility->GetText(TextUnreadable), fileName));
    return text;
}

// The hourglass cursor while it lives; the cursor before it comes back also after an error.
class THourGlass {
public:
    THourGlass() : FPrevious(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
    ~THourGlass() { Screen->SetCursor(FPrevious); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

private:
    TCursor FPrevious;
};

// Two upper-case hex digits; a save writes one pair per byte.
void AppendHexByte(std::string& out, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(value >> 4) & 15];
    out += digits[value & 15];
}

void AppendRecord(std::string& out, uint32_t count, uint32_t address, uint8_t type, const uint8_t* data)
{
    out += ':';
    AppendHexByte(out, count);
    AppendHexByte(out, address >> 8);
    AppendHexByte(out, address);
    AppendHexByte(out, type);
    for (uint32_t i = 0; i < count; ++i)
        AppendHexByte(out, data[i]);
    AppendHexByte(out, HexRecordChecksum(static_cast<int32_t>(count), address & 0xFFFF, type, data));
    out += "\r\n";
}

void AppendAddressRecord(std::string& out, uint8_t type, uint32_t value)
{
    const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    AppendRecord(out, 2, 0, type, data);
}

// The whole text in a new file beside the target, checked write by write and at its close.
bool WriteWhole(const std::string& fileName, const std::string& text)
{
    const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, text.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    return CloseHandle(file) && ok;
}

// The target takes the new text only when all of it was written: a full disk or a lost network
// share leaves the earlier file as it was.
bool ReplaceFileWith(const std::string& fileName, const std::string& text)
{
    const std::string folder = ExtractFilePath(fileName);
    char temporary[MAX_PATH + 1] = {};
    if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "bvh", 0, temporary) == 0)
        return false;
    // A read-only file is not replaced (not every file system's rename refuses it by itself).
    const DWORD attributes = GetFileAttributesA(fileName.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (!readOnly && WriteWhole(temporary, text)
        && MoveFileExA(temporary, fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(temporary);
    return false;
}

}  // namespace

std::string THexLine::GetByteText(int32_t index) const
{
    if (index < 1 || static_cast<size_t>(2 * index) > DataText.size())
        return "FF";
    return DataText.substr(static_cast<size_t>(2 * index - 2), 2);
}

THexLine& THexContainer::operator[](int32_t index)
{
    if (index < 0 || index >= Count())
        throw EListError(Format(SListIndexError, index));
    return FLines[static_cast<size_t>(index)];
}

const THexLine& THexContainer::operator[](int32_t index) const
{
    return const_cast<THexContainer&>(*this)[index];
}

void THexContainer::InitLines()
{
    for (uint32_t a = 0; a < AddressLimit; a += RowSize)
        FLines.push_back(THexLine{"0", "", IntToHex(a, 0), false});
}

void THexContainer::SetSize(int32_t lastAddress)
{
    // A memory of size 0 has the last address -1 and needs no row.
    const int64_t last = lastAddress < 0 ? -1 : lastAddress / static_cast<int32_t>(RowSize);
    while (last >= Count())
        FLines.push_back(THexLine{"0", "", IntToHex(FLines.size() * RowSize, 0), false});
    while (Count() - 1 > last && !FLines.back().HasData)
        FLines.pop_back();
}

bool THexContainer::GetBytes(uint8_t* buf, int32_t address, int32_t count) const
{
    if (count <= 0)
        return false;
    const int64_t first = address, last = static_cast<int64_t>(address) + count - 1;
    if (first < 0)
        throw EListError(Format(SListIndexError, first / RowSize));
    if (last / RowSize >= static_cast<int64_t>(FLines.size()))
        throw EListError(Format(SListIndexError, last / RowSize));
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t a = first + i;
        const std::string text = FLines[static_cast<size_t>(a / RowSize)].GetByteText(static_cast<int32_t>(a % RowSize) + 1);
        const int b = HexByte(text, 0);
        if (b < 0)
            throw EConvertError("No Hex-Number");
        buf[i] = static_cast<uint8_t>(b);
        any = any || text != "FF";
    }
    return any;
}

THexLine& THexContainer::FindLine(const std::string& addressText)
{
    // Read as unsigned: eight digits beyond 7FFFFFFF are far addresses, not negative rows; and
    // more than eight significant digits do not wrap round to a low address.
    const uint32_t address = static_cast<uint32_t>(Utility->HexToInt(addressText));
    const size_t significant = addressText.size() - std::min(addressText.find_first_not_of('0'), addressText.size());
    if (significant > 8 || address / RowSize >= FLines.size())
        throw EListError(Utility->GetText(TextAddressOutside));
    return FLines[address / RowSize];
}

THexLine* THexContainer::NextLine(const THexLine* line)
{
    if (FLines.empty() || line < FLines.data() || line >= FLines.data() + FLines.size() - 1)
        return nullptr;
    return const_cast<THexLine*>(line + 1);
}

std::vector<THexLine> THexContainer::ParseIntelHex(const std::string& text)
{
    std::vector<THexLine> rows;
    rows.reserve(text.size() / 44);   // a full 16-byte record is 44 characters with its line end
    uint64_t base = 0;
    size_t pos = text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
    bool ended = false;
    int lineNo = 1;
    for (; pos < text.size() && !ended; ++lineNo) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Anything else is a record: a garbled or foreign line must not silently take its
        // record with it (often the first, the reset vector).
        if (line[0] != ':')
            RecordError(TextNoRecord, lineNo);
        const TRecord r = ParseRecord(line, lineNo);
        if (r.Type > 0x05)
            RecordError(TextUnknownType, lineNo);
        if ((r.Type == 0x01 && r.Count != 0) || ((r.Type == 0x03 || r.Type == 0x05) && r.Count != 4))
            RecordError(TextCountOfType, lineNo);
        if (r.Type == 0x01) {
            ended = true;
            continue;
        }
        if (r.Type == 0x02 || r.Type == 0x04) {
            if (r.Count != 2)
                RecordError(TextAddressRecord, lineNo);
            const uint64_t value = static_cast<uint64_t>(r.Data[0]) << 8 | r.Data[1];
            base = r.Type == 0x02 ? value << 4 : value << 16;
            continue;
        }
        if (r.Type != 0x00 || r.Count == 0)
            continue;   // start addresses (03, 05) say nothing about the image
        const uint64_t first = base + r.Address;
        if (first + r.Count > AddressLimit)
            throw EListError(Utility->GetText(TextAddressOutside));
        if ((first + r.Count - 1) / RowSize >= rows.size())
            rows.resize((first + r.Count - 1) / RowSize + 1);
        // Each byte at its own address, also across row boundaries; the file's letter case is kept.
        for (uint32_t i = 0; i < r.Count;) {
            const uint64_t a = first + i;
            const uint32_t col = static_cast<uint32_t>(a % RowSize);
            const uint32_t n = std::min(RowSize - col, r.Count - i);
            PlaceInRow(rows[a / RowSize], col, r.DataText.substr(2 * i, 2 * n));
            rows[a / RowSize].HasData = true;
            i += n;
        }
    }
    // A file cut short (an interrupted copy or download) must not pass for the whole firmware.
    if (!ended)
        RecordError(TextNoEnd, lineNo);
    while (!rows.empty() && !rows.back().HasData)
        rows.pop_back();
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].AddressText = IntToHex(i * RowSize, 0);
        rows[i].CountText = IntToHex(rows[i].DataText.size() / 2, 0);
        rows[i].HasData = true;
    }
    return rows;
}

void THexContainer::LoadFromFile(const std::string& fileName)
{
    const THourGlass busy;
    // The file's time is taken also when the file cannot be used: a failed reload is asked for
    // and reported once per change on disk, not at every activation.
    const int32_t age = FileAge(fileName);
    FileDate = age == -1 ? 0 : FileDateToDateTime(age);
    // Parsed aside first: a file that fails leaves the earlier rows whole.
    std::vector<THexLine> rows = ParseIntelHex(ReadWholeFile(fileName));
    FLines = std::move(rows);
    Loaded = true;
}

std::string THexContainer::IntelHexText(const uint8_t* data, size_t size)
{
    std::string out;
    out.reserve(size / RowSize * 45 + 64);
    AppendAddressRecord(out, 0x02, 0);
    size_t upper = 0;   // address bits above the 16 of a data record
    bool linear = false;
    for (size_t address = 0; address < size; address += RowSize) {
        if (address >> 16 != upper) {
            upper = address >> 16;
            // Segments reach 1 MiB; beyond it the linear address records take over.
            if (upper <= 0xF) {
                AppendAddressRecord(out, 0x02, static_cast<uint32_t>(upper << 12));
            } else {
                if (!linear)
                    AppendAddressRecord(out, 0x02, 0);
                linear = true;
                AppendAddressRecord(out, 0x04, static_cast<uint32_t>(upper));
            }
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(RowSize, size - address));
        AppendRecord(out, n, static_cast<uint32_t>(address), 0x00, data + address);
    }
    out += ":00000001FF\r\n";
    return out;
}

bool THexContainer::SaveToIntelHex(TStream& stream, const std::string& fileName)
{
    try {
        stream.SetPosition(0);
        std::vector<uint8_t> data(static_cast<size_t>(stream.Size()));
        stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
        return SaveToIntelHex(data, fileName);
    } catch (...) {
        return false;
    }
}

bool THexContainer::SaveToIntelHex(const uint8_t* data, size_t size, const std::string& fileName)
{
    try {
        return ReplaceFileWith(fileName, IntelHexText(data, size));
    } catch (...) {
        return false;
    }
}

uint8_t HexRecordChecksum(int32_t count, uint32_t address, uint8_t recType, const uint8_t* data)
{
    uint32_t sum = (static_cast<uint32_t>(count) & 0xFF) + ((static_cast<uint32_t>(count) >> 8) & 0xFF);
    for (int shift = 0; shift < 32; shift += 8)
        sum += (address >> shift) & 0xFF;
    sum += recType;
    for (int32_t i = 0; i < count; ++i)
        sum += data[i];
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}
