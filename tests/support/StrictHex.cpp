/*
 * Turns Intel HEX text into a map of addressed bytes, and a block of bytes back into such text,
 * for strings as well as files. Reading splits the text into lines, turns the digits of each
 * record into bytes, checks them and stores data at the base set by the latest 02 or 04 record.
 * The first bad line ends the reading with an empty image. Writing cuts the block into rows and
 * lets one helper build every record with its checksum. Nothing is kept between calls.
 */
#include "StrictHex.h"

#include "HexContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// Accepts digits of either case. An odd count or any other character gives nullopt; an empty
// string gives an empty vector, which the caller's length check then refuses.
std::optional<std::vector<uint8_t>> HexPairs(const std::string& digits)
{
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (char c : {digits[i], digits[i + 1]}) {
            const char* const table = "0123456789abcdef";
            const char lower = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            // strchr also finds the terminator of the table, so a zero character must be kept out
            // or it would count as the digit 16.
            const char* at = lower ? std::strchr(table, lower) : nullptr;
            if (!at) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(at - table);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::string Record(uint8_t type, uint16_t address, const uint8_t* data, size_t count)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data, data + count);
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The checksum brings the sum of all bytes to 0 modulo 256: the end record 00 00 00 01 sums to
    // 1 and gets FF. A sum of 0 gives 0x100, which the cast makes 00.
    bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\r\n";
}

} // namespace

TStrictImage StrictDecode(std::string text)
{
    TStrictImage image;
    using R = TStrictImage::TRefusal;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            // CR LF is one line end; counting it twice would shift the reported line numbers.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += text[i];
        }
    }
    if (!current.empty()) lines.push_back(current);
    uint64_t upper = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        // For a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // line goes.
        line.erase(line.find_last_not_of(" \t") + 1);
        if (line.empty()) continue;
        // A refused image keeps no bytes, not even those of good records before it. Its line
        // number starts at 1 and counts blank lines too.
        auto refuse = [&](R why) {
            image.Refusal = why;
            image.Line = static_cast<int>(n + 1);
            image.Bytes.clear();
            return image;
        };
        if (line[0] != ':') return refuse(R::Line);
        const auto record = HexPairs(line.substr(1));
        // The five bytes besides the data are count, two of address, type and checksum, so a count
        // of 16 needs 21 bytes. The minimum is tested before the count is read.
        if (!record || record->size() < 5 || record->size() != (*record)[0] + 5u) return refuse(R::Line);
        uint8_t sum = 0;
        for (uint8_t b : *record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return refuse(R::Line);
        const uint8_t count = (*record)[0], type = (*record)[3];
        const uint32_t offset = (*record)[1] * 256u + (*record)[2];
        const uint8_t* data = record->data() + 4;
        // Data length by record type, -1 where any count will do. The test for a type above 5
        // comes first because the type is the index.
        static const int lengthOfType[6] = {-1, 0, 2, 4, 2, 4};
        if (type > 5 || (lengthOfType[type] >= 0 && count != lengthOfType[type])) return refuse(R::Line);
        if (type == 1) return image;
        if (type == 2) upper = (data[0] * 256u + data[1]) * 16u;
        if (type == 4) upper = uint64_t{data[0] * 256u + data[1]} << 16;
        if (type != 0) continue;
        // The sum is formed in 64 bits, so a high base cannot wrap round to a low address. It may
        // equal the limit, being one past the last byte.
        if (upper + offset + count > THexContainer::AddressLimit) return refuse(R::Outside);
        // A later record overwrites an earlier one at the same address.
        for (uint32_t i = 0; i < count; ++i) image.Bytes[static_cast<uint32_t>(upper + offset + i)] = data[i];
    }
    image.Refusal = R::NoEnd;
    image.Bytes.clear();
    return image;
}

std::vector<uint8_t> StrictMemory(const std::string& fileName, size_t size)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return {};
    const TStrictImage image = StrictDecode(std::string(std::istreambuf_iterator<char>(in), {}));
    if (image.Refusal != TStrictImage::TRefusal::None) return {};
    // The map is ordered by address, so its last key is the highest one.
    if (!image.Bytes.empty() && image.Bytes.rbegin()->first >= size) return {};
    std::vector<uint8_t> memory(size, 0xFF);
    for (const auto& [address, value] : image.Bytes) memory[address] = value;
    return memory;
}

std::string StrictHexText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        // Rows of 16 bytes meet each 64 KB boundary exactly, so no data record crosses one. At
        // 0x10000 the upper half is 00 01 and the row's own address starts again at 0000.
        if (at > 0 && at % 0x10000 == 0) {
            const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
            text += Record(4, 0, upper, 2);
        }
        text += Record(0, static_cast<uint16_t>(at & 0xFFFF), bytes.data() + at, std::min<size_t>(16, bytes.size() - at));
    }
    return text + Record(1, 0, nullptr, 0);
}

bool WriteStrictHexFile(const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << StrictHexText(bytes);
    // Flushing brings out errors of buffered writes; a file that could not be opened has already
    // left the stream failed.
    return static_cast<bool>(out.flush());
}
