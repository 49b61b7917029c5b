#include "HexContainer.h"

#include "Format.h"
#include "Forms.h"
#include "Globals.h"
#include "RTLConsts.h"
#include "Streams.h"
#include "SysUtils.h"
#include "WinHandle.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <memory>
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

// Intel HEX text, line by line, also when it comes in pieces: a load reads the file through a
// small buffer instead of holding all of it.
class TIntelHexReader {
public:
    explicit TIntelHexReader(uint64_t textSize)
    {
        // A full 16-byte record is 44 characters with its line end.
        FRows.reserve(static_cast<size_t>(std::min<uint64_t>(textSize / 44 + 1, THexContainer::AddressLimit / THexContainer::RowSize)));
    }

    bool Ended() const { return FEnded; }
    // Takes the next piece of the text; the first one holds the file's start.
    void Feed(std::string_view piece);
    // The rows; raises when the text ended before its end-of-file record.
    std::vector<THexLine> Finish();

private:
    void TakeLine(std::string_view line);
    void Place(const TRecord& r);

    std::vector<THexLine> FRows;
    std::string FCarry;      // the start of a line that the previous piece cut
    uint64_t FBase = 0;
    int FLineNo = 1;
    bool FStarted = false;
    bool FAfterCR = false;   // the previous piece ended in CR: an LF opening this one belongs to it
    bool FEnded = false;
};

void TIntelHexReader::Feed(std::string_view piece)
{
    size_t pos = 0;
    if (!FStarted) {
        FStarted = true;
        if (piece.starts_with(Utf8Bom))
            pos = Utf8Bom.size();
    }
    if (FAfterCR && pos < piece.size()) {
        FAfterCR = false;
        if (piece[pos] == '\n')
            ++pos;
    }
    while (pos < piece.size() && !FEnded) {
        size_t end = pos;
        while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n')
            ++end;
        if (end == piece.size()) {
            FCarry.append(piece.substr(pos));
            return;
        }
        if (FCarry.empty()) {
            TakeLine(piece.substr(pos, end - pos));
        } else {
            FCarry.append(piece.substr(pos, end - pos));
            TakeLine(FCarry);
            FCarry.clear();
        }
        ++FLineNo;
        if (piece[end] == '\r' && end + 1 == piece.size())
            FAfterCR = true;
        pos = end + (piece[end] == '\r' && end + 1 < piece.size() && piece[end + 1] == '\n' ? 2 : 1);
    }
}

std::vector<THexLine> TIntelHexReader::Finish()
{
    if (!FEnded && !FCarry.empty()) {
        TakeLine(FCarry);
        ++FLineNo;
    }
    // A file cut short (an interrupted copy or download) must not pass for the whole firmware.
    if (!FEnded)
        RecordError(TextNoEnd, FLineNo);
    while (!FRows.empty() && !FRows.back().HasData)
        FRows.pop_back();
    for (THexLine& row : FRows)
        row.HasData = true;
    return std::move(FRows);
}

void TIntelHexReader::TakeLine(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    // Anything else is a record: a garbled or foreign line must not silently take its record
    // with it (often the first, the reset vector).
    if (line[0] != ':')
        RecordError(TextNoRecord, FLineNo);
    const TRecord r = ParseRecord(line, FLineNo);
    if (r.Type > 0x05)
        RecordError(TextUnknownType, FLineNo);
    if ((r.Type == 0x01 && r.Count != 0) || ((r.Type == 0x03 || r.Type == 0x05) && r.Count != 4))
        RecordError(TextCountOfType, FLineNo);
    if (r.Type == 0x01) {
        FEnded = true;
    } else if (r.Type == 0x02 || r.Type == 0x04) {
        if (r.Count != 2)
            RecordError(TextAddressRecord, FLineNo);
        const uint64_t value = static_cast<uint64_t>(r.Data[0]) << 8 | r.Data[1];
        FBase = r.Type == 0x02 ? value << 4 : value << 16;
    } else if (r.Type == 0x00 && r.Count != 0) {
        Place(r);
    }
    // Start addresses (03, 05) say nothing about the image.
}

void TIntelHexReader::Place(const TRecord& r)
{
    constexpr uint32_t RowSize = THexContainer::RowSize;
    const uint64_t first = FBase + r.Address;
    if (first + r.Count > THexContainer::AddressLimit)
        throw EListError(Utility->GetText(TextAddressOutside));
    while ((first + r.Count - 1) / RowSize >= FRows.size())
        FRows.emplace_back(static_cast<uint32_t>(FRows.size() * RowSize));
    // Each byte at its own address, also across row boundaries; the file's letter case is kept.
    for (uint32_t i = 0; i < r.Count;) {
        const uint64_t a = first + i;
        const uint32_t col = static_cast<uint32_t>(a % RowSize);
        const uint32_t n = std::min(RowSize - col, r.Count - i);
        THexLine& row = FRows[static_cast<size_t>(a / RowSize)];
        row.Place(col, r.Data + i, n, r.DataText.substr(2 * i, 2 * n));
        row.HasData = true;
        i += n;
    }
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

constexpr char UpperDigits[] = "0123456789ABCDEF";

// Intel HEX records as text, handed on in pieces: a save of a large image needs no copy of all
// its text at once.
class THexTextWriter {
public:
    using TSink = std::function<void(std::string_view)>;
    explicit THexTextWriter(TSink sink) : FSink(std::move(sink)) {}
    ~THexTextWriter() = default;

    void Record(uint32_t count, uint32_t address, uint8_t type, const uint8_t* data)
    {
        if (FUsed + MaxRecord > Size)
            Flush();
        char* p = FBuffer.get() + FUsed;
        *p++ = ':';
        p = Put(p, count);
        p = Put(p, address >> 8);
        p = Put(p, address);
        p = Put(p, type);
        for (uint32_t i = 0; i < count; ++i)
            p = Put(p, data[i]);
        p = Put(p, HexRecordChecksum(static_cast<int32_t>(count), address & 0xFFFF, type, data));
        *p++ = '\r';
        *p++ = '\n';
        FUsed = static_cast<size_t>(p - FBuffer.get());
    }

    void AddressRecord(uint8_t type, uint32_t value)
    {
        const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        Record(2, 0, type, data);
    }

    void Flush()
    {
        if (FUsed)
            FSink(std::string_view(FBuffer.get(), FUsed));
        FUsed = 0;
    }

private:
    static constexpr size_t Size = 1 << 16;
    static constexpr size_t MaxRecord = 1 + 2 * (4 + 255 + 1) + 2;

    // Two upper-case hex digits of the value's low byte.
    static char* Put(char* p, uint32_t value)
    {
        p[0] = UpperDigits[(value >> 4) & 15];
        p[1] = UpperDigits[value & 15];
        return p + 2;
    }

    TSink FSink;
    std::unique_ptr<char[]> FBuffer{new char[Size]};
    size_t FUsed = 0;
};

void WriteIntelHex(const uint8_t* data, size_t size, THexTextWriter& out)
{
    constexpr uint32_t RowSize = THexContainer::RowSize;
    out.AddressRecord(0x02, 0);
    size_t upper = 0;   // address bits above the 16 of a data record
    bool linear = false;
    for (size_t address = 0; address < size; address += RowSize) {
        if (address >> 16 != upper) {
            upper = address >> 16;
            // Segments reach 1 MiB; beyond it the linear address records take over.
            if (upper <= 0xF) {
                out.AddressRecord(0x02, static_cast<uint32_t>(upper << 12));
            } else {
                if (!linear)
                    out.AddressRecord(0x02, 0);
                linear = true;
                out.AddressRecord(0x04, static_cast<uint32_t>(upper));
            }
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(RowSize, size - address));
        out.Record(n, static_cast<uint32_t>(address), 0x00, data + address);
    }
    out.Record(0, 0, 0x01, nullptr);
    out.Flush();
}

// The Intel HEX text of the bytes in a new file beside the target, checked write by write and
// at its close.
bool WriteWhole(const std::string& fileName, const uint8_t* data, size_t size)
{
    const HANDLE file = CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    try {
        THexTextWriter writer([&](std::string_view piece) {
            DWORD written = 0;
            ok = ok && WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) && written == piece.size();
        });
        WriteIntelHex(data, size, writer);
    } catch (...) {
        ok = false;
    }
    ok = ok && FlushFileBuffers(file);
    return CloseHandle(file) && ok;
}

// The target takes the new text only when all of it was written: a full disk or a lost network
// share leaves the earlier file as it was.
bool ReplaceFileWith(const std::string& fileName, const uint8_t* data, size_t size)
{
    const std::string folder = ExtractFilePath(fileName);
    char temporary[MAX_PATH + 1] = {};
    if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "bvh", 0, temporary) == 0)
        return false;
    // A read-only file is not replaced (not every file system's rename refuses it by itself).
    const DWORD attributes = GetFileAttributesA(fileName.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (!readOnly && WriteWhole(temporary, data, size)
        && MoveFileExA(temporary, fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(temporary);
    return false;
}

}  // namespace

namespace {

// The two characters of byte Col as the file gave them.
void PutByteText(char* out, uint8_t value, uint32_t lower)
{
    out[0] = UpperDigits[value >> 4];
    out[1] = UpperDigits[value & 15];
    if (lower & 1)
        out[0] = static_cast<char>(out[0] + ('a' - 'A'));
    if (lower & 2)
        out[1] = static_cast<char>(out[1] + ('a' - 'A'));
}

}  // namespace

std::string THexLine::DataText() const
{
    std::string text(2 * FCount, '\0');
    for (uint32_t i = 0; i < FCount; ++i)
        PutByteText(text.data() + 2 * i, FBytes[i], FLower >> (2 * i) & 3);
    return text;
}

std::string THexLine::GetByteText(int32_t index) const
{
    if (index < 1 || index > FCount)
        return "FF";
    std::string text(2, '\0');
    PutByteText(text.data(), FBytes[index - 1], FLower >> (2 * (index - 1)) & 3);
    return text;
}

void THexLine::Place(uint32_t col, const uint8_t* bytes, uint32_t count, std::string_view digits)
{
    if (col + count > sizeof FBytes || digits.size() != 2 * count)
        throw std::out_of_range("THexLine::Place");
    if (FCount < col)
        std::memset(FBytes + FCount, 0xFF, col - FCount);
    std::memcpy(FBytes + col, bytes, count);
    uint32_t lower = 0;
    for (uint32_t i = 0; i < 2 * count; ++i)
        lower |= static_cast<uint32_t>(digits[i] >= 'a') << i;
    const uint32_t field = count == 16 ? ~0u : ((1u << (2 * count)) - 1) << (2 * col);
    FLower = (FLower & ~field) | (lower << (2 * col));
    FCount = static_cast<uint8_t>(std::max<uint32_t>(FCount, col + count));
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
        FLines.emplace_back(a);
}

void THexContainer::SetSize(int32_t lastAddress)
{
    // A memory of size 0 has the last address -1 and needs no row.
    const int64_t last = lastAddress < 0 ? -1 : lastAddress / static_cast<int32_t>(RowSize);
    while (last >= Count())
        FLines.emplace_back(static_cast<uint32_t>(FLines.size() * RowSize));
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
    // Straight from the rows: a verify takes every byte of the image this way.
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t a = first + i;
        const THexLine& row = FLines[static_cast<size_t>(a / RowSize)];
        const uint32_t col = static_cast<uint32_t>(a % RowSize);
        buf[i] = row.ByteAt(col);
        any = any || !row.ReadsFF(col);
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
    TIntelHexReader reader(text.size());
    reader.Feed(text);
    return reader.Finish();
}

void THexContainer::LoadFromFile(const std::string& fileName)
{
    const THourGlass busy;
    // The file's time is taken also when the file cannot be used: a failed reload is asked for
    // and reported once per change on disk, not at every activation.
    const int32_t age = FileAge(fileName);
    FileDate = age == -1 ? 0 : FileDateToDateTime(age);
    // The system's own calls: opening a C++ file stream costs more than reading a small image.
    const HANDLE opened = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        throw EFOpenError(Format(Utility->GetText(TextUnreadable), fileName));
    const TWinHandle file(opened);
    LARGE_INTEGER size{};
    GetFileSizeEx(opened, &size);
    TIntelHexReader reader(static_cast<uint64_t>(std::max<LONGLONG>(size.QuadPart, 0)));
    // Read in pieces through one small buffer: fresh memory for a whole 11 MB file costs more
    // than parsing it.
    std::vector<char> buffer(1 << 16);
    DWORD got = 0;
    do {
        if (!ReadFile(opened, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            throw EReadError(Format(Utility->GetText(TextUnreadable), fileName));
        reader.Feed(std::string_view(buffer.data(), got));
    } while (got > 0 && !reader.Ended());
    // Parsed aside first: a file that fails leaves the earlier rows whole.
    std::vector<THexLine> rows = reader.Finish();
    FLines = std::move(rows);
    Loaded = true;
}

std::string THexContainer::IntelHexText(const uint8_t* data, size_t size)
{
    std::string out;
    THexTextWriter writer([&out](std::string_view piece) { out += piece; });
    WriteIntelHex(data, size, writer);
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
        return ReplaceFileWith(fileName, data, size);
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
