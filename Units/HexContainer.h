// Memory images: the content of one Intel HEX file as rows of 16 bytes kept as hex text,
// and the writer that saves memory read from the board as an Intel HEX file.
#pragma once

#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStream;

// One row of 16 bytes. A 4 MiB image is a quarter of a million rows: each keeps its bytes
// inline, with the letter case of the file's digits beside them, and gives its texts on demand.
class THexLine {
public:
    THexLine() = default;
    explicit THexLine(uint32_t address) : FAddress(address) {}

    bool HasData = false;

    // Bytes from the row's start to the end of its last placed data, hex ("0" to "10").
    std::string CountText() const { return IntToHex(FCount, 0); }
    // Two characters per byte from the row's first byte on, as in the file.
    std::string DataText() const;
    // The row's start address, upper-case hex without leading zeros.
    std::string AddressText() const { return IntToHex(FAddress, 0); }
    uint32_t Address() const { return FAddress; }
    // Bytes from the row's start to the end of its last placed data.
    uint32_t PlacedBytes() const { return FCount; }

    // The two hex characters of byte Index (1 to 16); "FF" for a byte no data reached.
    std::string GetByteText(int32_t index) const;
    std::string GetDataText() const { return DataText(); }

    // The value of byte Col (0 to 15); 0xFF for a byte no data reached.
    uint8_t ByteAt(uint32_t col) const { return col < FCount ? FBytes[col] : 0xFF; }
    // True when byte Col reads "FF" as text: a byte written "ff" in the file does not.
    bool ReadsFF(uint32_t col) const { return col >= FCount || (FBytes[col] == 0xFF && !(FLower >> (2 * col) & 3)); }

    // Places Count bytes from byte column Col on, with the hex digits the file gave for them
    // (their letter case is kept); a gap before them reads "FF".
    void Place(uint32_t col, const uint8_t* bytes, uint32_t count, std::string_view digits);

private:
    uint8_t FBytes[16] = {};
    uint32_t FLower = 0;     // bit 2i and 2i+1: the high and low digit of byte i are lower-case letters
    uint32_t FAddress = 0;
    uint8_t FCount = 0;
};

class THexContainer {
public:
    static constexpr uint32_t RowSize = 16;
    static constexpr uint32_t AddressLimit = 0x400010;   // first address past the image

    bool Loaded = false;
    bool Invalid = true;      // must not be used until a load was fitted to the controller
    std::string FileName;
    TDateTime FileDate = 0;   // the file's time stamp at load (FileAge)

    int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
    THexLine& operator[](int32_t index);
    const THexLine& operator[](int32_t index) const;
    void Clear() { FLines.clear(); }

    // Appends the empty rows of the whole address range.
    void InitLines();
    // Fits the rows to a memory whose last address is LastAddress; rows holding data stay.
    void SetSize(int32_t lastAddress);
    // Copies Count bytes from Address; true when any of them is not "FF". EListError for
    // bytes outside the rows.
    bool GetBytes(uint8_t* buf, int32_t address, int32_t count) const;
    // The row holding the address; EListError (language text 16) outside the image.
    THexLine& FindLine(const std::string& addressText);
    // The row after Line, or nullptr for the last row or a row of another image.
    THexLine* NextLine(const THexLine* line);

    // Replaces the image with the file's content, under the hourglass cursor, and takes the
    // file's time. A UTF-8 byte-order mark, blank lines, trailing blanks and CR LF, LF or CR line
    // ends are taken; the lines after the end-of-file record are not read. A malformed file (also
    // a line that is neither blank nor a record, or one without its end-of-file record) raises
    // (EConvertError naming the line, EListError for an address outside the image, EFOpenError)
    // and leaves the rows as they were; the file's time is taken all the same.
    void LoadFromFile(const std::string& fileName);

    // Writes the whole stream, from its start, as an Intel HEX file; false when it cannot be
    // read or written. The file is written beside the target and takes its place only when all
    // of it was written, so a failed save leaves an earlier file as it was.
    static bool SaveToIntelHex(TStream& stream, const std::string& fileName);
    // Writes the bytes as an Intel HEX file; false when it cannot be written.
    static bool SaveToIntelHex(const uint8_t* data, size_t size, const std::string& fileName);
    static bool SaveToIntelHex(const std::vector<uint8_t>& data, const std::string& fileName)
    {
        return SaveToIntelHex(data.data(), data.size(), fileName);
    }

    // The Intel HEX text of the bytes, lines ending in CR LF.
    static std::string IntelHexText(const uint8_t* data, size_t size);
    // The rows of Intel HEX text; raises as LoadFromFile does.
    static std::vector<THexLine> ParseIntelHex(const std::string& text);

private:
    std::vector<THexLine> FLines;
};

// Checksum of a record: two's complement of the low byte of the sum of its bytes.
uint8_t HexRecordChecksum(int32_t count, uint32_t address, uint8_t recType, const uint8_t* data);
