/*
 * Simulates a programmer board that a host drives with two-byte command words over a byte stream.
 * Receive collects bytes until the current phase has as many as it expects; a word may lead to an
 * acknowledge and a parameter block, and an accepted page write to a further phase for the page
 * data. Execute carries the command out on the target and builds an Answer, which Send alters by
 * the ordered faults, notes in the trace and passes to the sink with its delays. The current word,
 * phase, input and expected length are shared by all these steps, so each step must leave them
 * ready for the next frame.
 */
#include "Board.h"

#include "Crc16.h"
#include "Text.h"

#include <algorithm>
#include <map>

namespace {

// BlockSize leaves out the two CRC bytes, which OnWord adds when BlockCrc is set: after the
// acknowledge of 0x30A2 the board waits for 11 + 2 = 13 bytes.
struct CommandSpec {
    uint16_t Word;
    uint8_t BlockSize; // 0: no parameter block, no acknowledge
    bool BlockCrc;
};

// A word that is not listed is answered with 0xFF. A new entry also needs a case in Execute, whose
// switch has no default: without one the answer stays empty and nothing is sent.
constexpr CommandSpec Commands[] = {
    {0x3001, 0, false}, {0x30A0, 0, false}, {0x30A2, 11, true}, {0x30A3, 6, true}, {0x30A4, 10, true},
    {0x30A5, 5, true},  {0x30A6, 10, true}, {0x30A8, 4, true},  {0x30A9, 0, false}, {0x30AA, 1, true},
    {0x30AB, 1, true},  {0x30AC, 0, false}, {0x30AF, 0, false}, {0x30B0, 2, true},  {0x30B4, 1, false},
    {0x30B5, 16, true}, {0x30B7, 4, true},  {0x30B8, 1, true},
};

constexpr uint16_t GetSystemInfo = 0x3001, ReadSignature = 0x30A0, WriteFlashPage = 0x30A2, WriteEepromPage = 0x30A3,
                   ReadFlashPage = 0x30A4, ReadEepromPage = 0x30A5, IspWriteReadCmd = 0x30A6, IspReadCmd = 0x30A8,
                   LeaveProgMode = 0x30A9, EnterProgMode = 0x30AA, ChipEraseCmd = 0x30AB, ResetTarget = 0x30AC,
                   ReadCurrentCmd = 0x30AF, TargetPowerCmd = 0x30B0, SetLeds = 0x30B4, WriteSerial = 0x30B5,
                   WriteLimits = 0x30B7, WriteOscillator = 0x30B8;

// The acknowledge's value is not examined by the host; not zero, so that a host that takes it
// for a status byte fails.
constexpr uint8_t AckByte = 0x06;
constexpr uint8_t StatusOk = 0x00, StatusCrcError = 0x01, StatusPowerFault = 0x03, StatusError = 0xFF;
constexpr uint32_t PageBufferLimit = 519;
constexpr size_t TraceLimit = 10000;
// SPI clock for each speed index, from 4 MHz at index 0 down to 1 kHz at index 10.
constexpr uint32_t SpiHz[11] = {4000000, 2000000, 1000000, 500000, 250000, 125000, 50000, 25000, 10000, 5000, 1000};
// Added to the host's time-out when an order for lateness names no delay, so that the bytes come
// after the host has stopped waiting.
constexpr uint32_t LateMarginMs = 300;
// The host's time-outs for the acknowledge and for a data block, and the speed index it sends
// when no speed is chosen.
constexpr uint32_t HostAckTimeoutMs = 500;
constexpr uint32_t HostDataTimeoutMs = 1000;
constexpr uint8_t UnchosenSpeedIndex = 5;

const CommandSpec* Find(uint16_t word)
{
    for (const CommandSpec& spec : Commands)
        if (spec.Word == word)
            return &spec;
    return nullptr;
}

// Reads the most significant byte first: 0x01, 0x00 gives 256. The result holds four bytes; a
// longer span would push its first bytes out.
uint32_t Big(std::span<const uint8_t> bytes)
{
    uint32_t value = 0;
    for (uint8_t b : bytes)
        value = value << 8 | b;
    return value;
}

// The CRC covers the bytes from the given offset to the end, which lets a caller leave a leading
// status byte out of it. It goes out high byte first, the order in which CrcMatches reads it.
void AppendCrc(std::vector<uint8_t>& bytes, size_t from)
{
    const uint16_t crc = Crc16(std::span<const uint8_t>(bytes).subspan(from));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc));
}

bool CrcMatches(std::span<const uint8_t> dataAndCrc)
{
    // The span must hold at least the two CRC bytes, or this subtraction wraps around.
    const size_t n = dataAndCrc.size() - 2;
    return Crc16(dataAndCrc.first(n)) == Big(dataAndCrc.subspan(n));
}

// A text longer than its field is cut, and a shorter one leaves the rest of the field as it was.
// No terminator is written.
void PutText(std::vector<uint8_t>& bytes, size_t at, size_t room, const std::string& text)
{
    std::copy_n(text.begin(), std::min(room, text.size()), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutBig16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

bool IsPageWrite(uint16_t word) { return word == WriteFlashPage || word == WriteEepromPage; }
bool IsPageRead(uint16_t word) { return word == ReadFlashPage || word == ReadEepromPage; }

// Gives the first refusal ordered for the phase, or null. The pointer leads into the caller's
// list, so that list must stay unchanged while the refusal is in use.
const Fault* RefusalOf(const std::vector<Fault>& faults, uint8_t phase)
{
    for (const Fault& fault : faults)
        if (fault.Kind == FaultKind::Refuse && fault.Phase == phase)
            return &fault;
    return nullptr;
}

} // namespace

Board::Board(ControllerInfo controller, Sink sink, Logger log)
    : FTarget(std::make_unique<Target>(std::move(controller))), FSink(std::move(sink)), FLog(std::move(log))
{
}

void Board::SelectController(ControllerInfo controller)
{
    // Only the target is replaced. The board's identity, its state, the ordered faults and a frame
    // under way stay as they are.
    FTarget = std::make_unique<Target>(std::move(controller));
}

// Brings identity, state, faults, trace and framing back to their start. The target object is kept
// and only told to take its power-on defaults; the modelled time and the timing switch are not
// touched.
void Board::Reset()
{
    FIdentity = {};
    FState = {};
    FFaults.Clear();
    FTrace.clear();
    FTarget->PowerOnDefaults();
    FPhase = Phase::Word;
    FInput.clear();
    FExpected = 2;
}

void Board::SetPower(bool on)
{
    FState.Power = on;
    // Without supply the target loses programming mode, and switching the power on again does not
    // bring it back: the host has to send 0x30AA anew.
    if (!on)
        FState.ProgrammingMode = false;
}

void Board::Receive(std::span<const uint8_t> bytes)
{
    // One call may carry part of a frame or several frames. The handler runs on the byte that
    // completes the frame and sets the phase and the length for the next one, so the bytes that
    // follow in the same span are already counted by the new rules.
    for (uint8_t byte : bytes) {
        FInput.push_back(byte);
        if (FInput.size() < FExpected)
            continue;
        switch (FPhase) {
        case Phase::Word:
            OnWord(static_cast<uint16_t>(FInput[0] << 8 | FInput[1]));
            break;
        case Phase::Block:
            OnBlock();
            break;
        case Phase::PageData:
            OnPageData();
            break;
        }
    }
}

void Board::AbortFrame()
{
    // Trace entries hold no spaces: the trace is one line of them.
    Note("~timeout:" + ToHex(FInput));
    // A block or page that was under way is given up: the bytes received so far are dropped,
    // nothing is programmed, and the next two bytes are read as a command word.
    FPhase = Phase::Word;
    FInput.clear();
    FExpected = 2;
}

void Board::Note(const std::string& text)
{
    // All notes on a command are joined to the trace entry that OnWord opened for it. Entering
    // programming mode with index 5 reads "30AA:05=00": the word, the block, the status. With an
    // empty trace the text goes to the log alone.
    if (!FTrace.empty())
        FTrace.back() += text;
    FLog(Hex4(FWord) + " " + text);
}

void Board::Emit(uint32_t delayUs, std::vector<uint8_t> bytes)
{
    // An empty piece makes no emission, which is how an ordered silence and a cut that falls past
    // the end of an answer come to send nothing.
    if (!bytes.empty())
        FSink(Emission{delayUs, std::move(bytes), false});
}

void Board::OnWord(uint16_t word)
{
    FWord = word;
    // Set before any of the returns below, so every path that does not ask for a block leaves the
    // board waiting for the next word.
    FInput.clear();
    FExpected = 2;
    // Drops the oldest entry, so the trace keeps the latest commands and does not grow without
    // bound.
    if (FTrace.size() >= TraceLimit)
        FTrace.erase(FTrace.begin());
    FTrace.push_back(Hex4(word));
    const CommandSpec* spec = Find(word);
    const bool hasBlock = spec && spec->BlockSize > 0;
    // These faults must act before a block arrives. An unplug fits any word, even an unknown one;
    // the two acknowledge faults fit only commands with a block, since the others send no
    // acknowledge.
    const auto early = FFaults.Take(word, [&](const Fault& f) {
        return f.Phase == 1
            && (f.Kind == FaultKind::Unplug || ((f.Kind == FaultKind::NoAck || f.Kind == FaultKind::LateAck) && hasBlock));
    });
    uint32_t ackDelayUs = 0;
    bool noAck = false;
    for (const Fault& fault : early) {
        Note(std::string("+") + FaultName(fault.Kind));
        // The unplug ends the command: neither acknowledge nor answer follows, and faults later in
        // the list are passed over.
        if (fault.Kind == FaultKind::Unplug) {
            FSink(Emission{0, {}, true});
            return;
        }
        // The number is in milliseconds and the delay in microseconds. Without a number the
        // acknowledge comes after (500 + 300) * 1000 = 800000 µs, past the host's time-out.
        if (fault.Kind == FaultKind::LateAck)
            ackDelayUs = fault.Number.value_or(HostAckTimeoutMs + LateMarginMs) * 1000u;
        else
            noAck = true;
    }
    // This answer bypasses Send, so of the ordered faults only an unplug can affect an unknown
    // word.
    if (!spec) {
        FLog(Hex4(word) + " is no command of this board");
        Note("=FF");
        Emit(0, {StatusError});
        return;
    }
    // The phase is still Word, so a block that the host sends regardless would be read as command
    // words.
    if (noAck) // the firmware behaves as if it never saw the word
        return;
    if (!hasBlock) {
        Execute({});
        return;
    }
    // The host gets the acknowledge before its block is awaited; the command itself runs only once
    // the block is complete.
    Emit(ackDelayUs, {AckByte});
    FPhase = Phase::Block;
    FExpected = spec->BlockSize + (spec->BlockCrc ? 2u : 0u);
}

void Board::OnBlock()
{
    const std::vector<uint8_t> frame = std::move(FInput);
    FInput.clear();
    // Must come before Execute: WritePage sets the phase and the length for the page data there,
    // and a reset after the call would undo that.
    FPhase = Phase::Word;
    FExpected = 2;
    // Never null here, because OnWord enters the block phase only for a word it has found in the
    // table.
    const CommandSpec* spec = Find(FWord);
    const auto block = std::span<const uint8_t>(frame).first(spec->BlockSize);
    Note(":" + ToHex(block));
    // A damaged block is not carried out. Execute is not reached, so no faults are asked for and
    // the error status goes out unaltered.
    if (spec->BlockCrc && !CrcMatches(frame)) {
        Note("!crc");
        Answer answer = Status(StatusCrcError);
        // The answer to 0x30A6 is two bytes long even on failure, a status and a value, so a zero
        // takes the place of the value.
        if (FWord == IspWriteReadCmd)
            answer.Bytes.push_back(0x00);
        Send(std::move(answer), {}, 1);
        return;
    }
    Execute(block);
}

// Tells whether an ordered fault can act on the command now being executed. Execute uses it to
// select from the orders for the word, and the block is needed because one word can carry
// different requests.
bool Board::Applies(const Fault& fault, std::span<const uint8_t> block) const
{
    const bool pageWrite = IsPageWrite(FWord);
    // The second phase: the status after a page's data, or the data of a page read after its status.
    if (fault.Phase == 2
        && !(pageWrite
             && (fault.Kind == FaultKind::Status || fault.Kind == FaultKind::Silence || fault.Kind == FaultKind::Short
                 || fault.Kind == FaultKind::Late || fault.Kind == FaultKind::Refuse))
        && !(IsPageRead(FWord) && fault.Kind == FaultKind::Late))
        return false;
    switch (fault.Kind) {
    case FaultKind::NoAck:
    case FaultKind::LateAck:
    case FaultKind::Unplug:
        return false; // decided when the word arrives
    // Limited to the commands whose successful answer carries a CRC.
    case FaultKind::BadCrc:
        return FWord == GetSystemInfo || FWord == ReadSignature || IsPageRead(FWord) || FWord == IspReadCmd
            || FWord == ReadCurrentCmd;
    // The two commands left out have no status byte in their answer.
    case FaultKind::Status:
        return FWord != GetSystemInfo && FWord != ReadCurrentCmd;
    // Fits only the payload that switches the supply on, not the one that switches it off.
    case FaultKind::PowerFault:
        return FWord == TargetPowerCmd && block.size() == 2 && block[0] == 0xAB && block[1] == 0xCD;
    case FaultKind::Silence:
    case FaultKind::Short:
    case FaultKind::Late:
    case FaultKind::Reply:
    case FaultKind::Refuse:
        return true;
    case FaultKind::CorruptRead:
        return IsPageRead(FWord);
    // Ordered for phase 1, although it takes effect in OnPageData: the test above turns down a
    // phase 2 order of this kind.
    case FaultKind::CorruptWrite:
        return pageWrite;
    case FaultKind::Identifier:
    case FaultKind::Revision:
    case FaultKind::Mode:
        return FWord == GetSystemInfo;
    }
    return false;
}

void Board::Execute(std::span<const uint8_t> block)
{
    const auto faults = FFaults.Take(FWord, [&](const Fault& f) { return Applies(f, block); });
    for (const Fault& fault : faults)
        Note(std::string("+") + FaultName(fault.Kind));
    // Checked ahead of the switch, so a refused command changes neither the board nor the target.
    if (const Fault* refusal = RefusalOf(faults, 1)) {
        Send(Refusal(*refusal), faults, 1);
        return;
    }
    Answer answer;
    switch (FWord) {
    case GetSystemInfo:
        answer = Identification(faults);
        break;
    case ReadSignature:
        answer = Signature();
        break;
    case WriteFlashPage:
    case WriteEepromPage:
        answer = WritePage(block, FWord == WriteFlashPage, faults);
        break;
    case ReadFlashPage:
    case ReadEepromPage:
        answer = ReadPage(block, FWord == ReadFlashPage, faults);
        break;
    case IspWriteReadCmd:
        answer = IspWriteRead(block);
        break;
    case IspReadCmd:
        answer = IspRead(block);
        break;
    case LeaveProgMode:
        FState.ProgrammingMode = false;
        answer = Status(StatusOk);
        break;
    case EnterProgMode:
        answer = EnterProgrammingMode(block[0]);
        break;
    case ChipEraseCmd:
        answer = ChipErase(block[0]);
        break;
    case ResetTarget:
        FState.ProgrammingMode = false;
        answer = Status(StatusOk);
        break;
    case ReadCurrentCmd:
        answer = ReadCurrent();
        break;
    case TargetPowerCmd:
        answer = TargetPower(block, faults);
        break;
    case SetLeds:
        FState.Leds = block[0];
        answer = Status(StatusOk);
        break;
    case WriteSerial:
        std::copy(block.begin(), block.end(), FIdentity.Serial.begin());
        answer = Status(StatusOk);
        break;
    case WriteLimits:
        FIdentity.CurrentWarn = static_cast<uint16_t>(Big(block.first(2)));
        FIdentity.CurrentBreak = static_cast<uint16_t>(Big(block.subspan(2, 2)));
        answer = Status(StatusOk);
        break;
    case WriteOscillator:
        FIdentity.Oscillator = block[0];
        answer = Status(StatusOk);
        break;
    }
    // Only an accepted WritePage has set this phase. Its status may still be changed or lost in
    // Send, whose result then decides whether the page data is awaited.
    const bool pageAwaited = FPhase == Phase::PageData;
    const bool statusOk = Send(std::move(answer), faults, 1);
    if (pageAwaited && !statusOk) {
        // No page data is awaited after a status that is not OK or that never went out.
        FPhase = Phase::Word;
        FExpected = 2;
    }
}

// Applies the faults of one phase to the answer, notes the outcome and hands the bytes to the
// sink. The result tells whether the answer went out complete and without a failing status;
// lateness alone does not make it false.
bool Board::Send(Answer answer, const std::vector<Fault>& faults, uint8_t phase)
{
    bool intact = true;
    // Where the answer is late from, and by how much: from offset 0 it waits as a whole.
    std::map<size_t, uint32_t> lateFrom;
    for (const Fault& fault : faults) {
        // Byte 0 of a page read is the status, so offset 0 within the data is offset 1 of the
        // answer. This branch comes before the phase test because the status and the data leave in
        // a single phase 1 call.
        if (fault.Kind == FaultKind::Late && fault.Phase == 2 && phase == 1 && IsPageRead(FWord)) {
            // A page read's data after its status.
            lateFrom[1 + fault.At] = fault.Number.value_or(HostDataTimeoutMs + LateMarginMs) * 1000u;
            continue;
        }
        if (fault.Phase != phase)
            continue;
        switch (fault.Kind) {
        case FaultKind::BadCrc:
            if (answer.CrcAt)
                answer.Bytes[*answer.CrcAt + 1] ^= 0x01;
            break;
        case FaultKind::Status:
            if (!answer.StatusAt)
                break;
            answer.Bytes[*answer.StatusAt] = static_cast<uint8_t>(fault.Number.value_or(StatusError));
            // A failing status ends the answer, as the firmware sends no data after it, unless the
            // order keeps what the board had on its way.
            if (*answer.StatusAt == 0 && answer.Bytes[0] != StatusOk && FWord != IspWriteReadCmd && !fault.Keep)
                answer.Bytes.resize(1);
            break;
        case FaultKind::Silence:
            answer.Bytes.clear();
            intact = false;
            break;
        // Loses the last byte. Even if the status survives, the answer counts as not intact.
        case FaultKind::Short:
            if (!answer.Bytes.empty())
                answer.Bytes.pop_back();
            intact = false;
            break;
        // The ordered bytes replace the whole answer, and text that FromHex cannot read leaves it
        // empty. With the status position gone the status is not judged, so a page write still
        // goes on to await its data.
        case FaultKind::Reply:
            answer.Bytes = FromHex(fault.Text).value_or(std::vector<uint8_t>{});
            answer.StatusAt.reset();
            answer.CrcAt.reset();
            break;
        case FaultKind::Late: {
            // Late and nothing else: the board goes on as it would after a timely answer. Bytes
            // past the status of a page read are data, which the host waits for on its own.
            const bool data = fault.At > 0 && IsPageRead(FWord);
            // Without a number the delay is the host's own wait plus the margin: for 0x30AA that
            // is 1500 + 300 ms, or 1800000 µs.
            lateFrom[fault.At] = fault.Number.value_or((data ? HostDataTimeoutMs : HostWaitMs(phase)) + LateMarginMs) * 1000u;
            break;
        }
        default:
            break;
        }
    }
    // "=" marks the first answer and "/" the one after the page data, so a page write that
    // succeeds ends in "=00/00".
    std::string result = phase == 2 ? "/" : "=";
    if (answer.Bytes.empty())
        result += "none";
    else if (answer.StatusAt && *answer.StatusAt < answer.Bytes.size())
        result += Hex2(answer.Bytes[*answer.StatusAt]);
    else
        result += "data";
    Note(result);
    if (answer.StatusAt && (*answer.StatusAt >= answer.Bytes.size() || answer.Bytes[*answer.StatusAt] != StatusOk))
        intact = false;
    // Work counts only when timing is on and something is sent. The ordered delays are not added
    // to the modelled time.
    const uint32_t workUs = FTiming && !answer.Bytes.empty() ? answer.WorkUs : 0;
    FModelledUs += workUs;
    // The answer in pieces, each after its wait; the work comes before the first.
    lateFrom.emplace(0, 0);
    // The entry for offset 0 added above does not replace an ordered one, so a wait for the whole
    // answer is kept. With 2000 µs of work and the data of a page read late by 1300000 µs, the
    // status goes out after 2000 µs and the rest as a second piece with a wait of 1300000 µs.
    for (auto it = lateFrom.begin(); it != lateFrom.end(); ++it) {
        const auto next = std::next(it);
        // An offset past the end is pulled back to it and gives an empty piece, which Emit drops.
        const size_t from = std::min(it->first, answer.Bytes.size());
        const size_t to = next == lateFrom.end() ? answer.Bytes.size() : std::min(next->first, answer.Bytes.size());
        std::vector<uint8_t> piece(answer.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                   answer.Bytes.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
        Emit((it->first == 0 ? workUs : 0) + it->second, std::move(piece));
    }
    return intact;
}

Board::Answer Board::Status(uint8_t status) const
{
    Answer answer;
    answer.Bytes = {status};
    answer.StatusAt = 0;
    return answer;
}

Board::Answer Board::Identification(const std::vector<Fault>& faults) const
{
    // A copy, so that the ordered identifier, revision or mode shows in this one answer and the
    // stored identity stays.
    BoardIdentity id = FIdentity;
    for (const Fault& fault : faults) {
        if (fault.Kind == FaultKind::Identifier)
            id.Identifier = fault.Text;
        else if (fault.Kind == FaultKind::Revision)
            id.Revision = static_cast<uint16_t>(fault.Number.value_or(0));
        else if (fault.Kind == FaultKind::Mode)
            id.Mode = static_cast<uint8_t>(fault.Number.value_or(0));
    }
    Answer answer;
    std::vector<uint8_t>& b = answer.Bytes;
    // The length is fixed and the bytes start at zero, so short texts are padded with zeros and
    // positions not filled below read as zero.
    b.assign(254, 0);
    b[0] = 0x01;
    b[1] = id.Mode;
    PutText(b, 2, 30, id.Identifier);
    PutBig16(b, 33, id.Revision);
    PutText(b, 35, 10, id.RevisionText);
    PutBig16(b, 61, id.CurrentWarn);
    PutBig16(b, 63, id.CurrentBreak);
    b[65] = id.Oscillator;
    std::copy(id.Serial.begin(), id.Serial.end(), b.begin() + 66);
    AppendCrc(b, 0);
    // Position of the CRC's high byte, right behind the 254 data bytes; the whole answer has 256.
    answer.CrcAt = 254;
    return answer;
}

Board::Answer Board::Signature() const
{
    Answer answer;
    const bool ready = FState.ProgrammingMode;
    // Runs the read-signature instruction of the AVR serial programming set, with the byte's
    // number as its third byte. Outside programming mode, or if the target gives no value, the
    // byte reads 0xFF.
    for (uint8_t i = 0; i < 3; ++i)
        answer.Bytes.push_back(ready ? FTarget->Execute({0x30, 0x00, i, 0x00}).value_or(0xFF) : 0xFF);
    AppendCrc(answer.Bytes, 0);
    // Here the status comes last, behind the CRC and not covered by it: three signature bytes, two
    // CRC bytes, one status byte at offset 5.
    answer.Bytes.push_back(ready ? StatusOk : StatusError);
    answer.CrcAt = 3;
    answer.StatusAt = 5;
    answer.WorkUs = SpiMicros(12);
    return answer;
}

namespace {

// Page geometry from a read or write block; the board insists that it matches its target.
struct PageRequest {
    uint32_t Address = 0; // bytes
    uint32_t Size = 0;    // bytes
};

// Gives the page in bytes, or nothing with the reason in why. The reason must be empty on entry,
// since its being empty at the end is what counts as success.
std::optional<PageRequest> DecodePage(std::span<const uint8_t> block, bool flash, const ControllerInfo& info, std::string& why)
{
    PageRequest page;
    uint32_t memorySize = 0;
    uint32_t expectedPage = 0;
    uint32_t expectedSize = 0;
    if (flash) {
        // Flash sizes and addresses arrive in 16-bit words and are doubled: a size field of 64 is
        // a page of 128 bytes.
        page.Size = Big(block.first(2)) * 2;
        page.Address = Big(block.subspan(2, 4)) * 2;
        memorySize = Big(block.subspan(6, 4)) * 2;
        expectedPage = info.FlashPageSize;
        expectedSize = info.FlashSize;
    } else {
        page.Size = block[0];
        page.Address = Big(block.subspan(1, 2));
        memorySize = Big(block.subspan(3, 2));
        // The expected values are cut to the width of the fields they are compared with, one byte
        // for the page size and two for the memory size.
        expectedPage = info.EepromPageSize & 0xFF;
        expectedSize = info.EepromSize & 0xFFFF;
    }
    // The order matters: the page size is known not to be zero before the last test divides by it.
    // That test also demands that the page starts on a page boundary and ends within the memory.
    if (page.Size != expectedPage || memorySize != expectedSize)
        why = "geometry " + std::to_string(page.Size) + "/" + std::to_string(memorySize) + " is not the target's "
            + std::to_string(expectedPage) + "/" + std::to_string(expectedSize);
    else if (page.Size == 0 || page.Size > PageBufferLimit)
        why = "page size " + std::to_string(page.Size) + " does not fit the page buffer";
    else if (page.Address % page.Size != 0 || page.Address + page.Size > memorySize)
        why = "page start " + std::to_string(page.Address) + " is not a page of the memory";
    if (!why.empty())
        return std::nullopt;
    return page;
}

} // namespace

Board::Answer Board::ReadPage(std::span<const uint8_t> block, bool flash, const std::vector<Fault>& faults) const
{
    std::string why;
    const auto page = DecodePage(block, flash, FTarget->Info(), why);
    // Replaces a reason that DecodePage gave, so the log names the missing mode first. Past the
    // check below the reason is empty, and only then is the page sure to hold a value.
    if (!FState.ProgrammingMode)
        why = "not in programming mode";
    if (!why.empty()) {
        FLog(Hex4(FWord) + " refused: " + why);
        return Status(StatusError);
    }
    std::vector<uint8_t> data = flash ? FTarget->ReadFlash(page->Address, page->Size) : FTarget->ReadEeprom(page->Address, page->Size);
    // The bit is flipped before the CRC is computed, so the host receives wrong data with a
    // matching CRC. The number wraps within the page: 130 in a page of 128 bytes hits byte 2.
    for (const Fault& fault : faults)
        if (fault.Kind == FaultKind::CorruptRead)
            data[fault.Number.value_or(0) % data.size()] ^= 0x01;
    Answer answer;
    answer.Bytes.push_back(StatusOk);
    answer.Bytes.insert(answer.Bytes.end(), data.begin(), data.end());
    AppendCrc(answer.Bytes, 1);
    answer.StatusAt = 0;
    answer.CrcAt = answer.Bytes.size() - 2;
    // Each memory byte costs one four-byte instruction. A page of 128 bytes at 125 kHz takes 512 *
    // 8 / 125000 s, or 32768 µs.
    answer.WorkUs = SpiMicros(page->Size * 4);
    return answer;
}

// Checks the block and stores what OnPageData needs; nothing is programmed yet. The faults are
// kept along with the page because some of them act only on the data or on the second status.
Board::Answer Board::WritePage(std::span<const uint8_t> block, bool flash, std::vector<Fault> faults)
{
    std::string why;
    const auto page = DecodePage(block, flash, FTarget->Info(), why);
    if (!FState.ProgrammingMode)
        why = "not in programming mode";
    if (!why.empty()) {
        FLog(Hex4(FWord) + " refused: " + why);
        return Status(StatusError);
    }
    FPage.Flash = flash;
    FPage.Address = page->Address;
    FPage.Size = page->Size;
    // The last byte of the block, at 10 for flash and 5 for EEPROM, is the write delay in
    // milliseconds. A delay of 10 with 128 bytes at 125 kHz gives 10000 + 32768 = 42768 µs.
    FPage.WorkUs = block[flash ? 10 : 5] * 1000u + SpiMicros(page->Size * 4);
    FPage.Faults = std::move(faults);
    FPhase = Phase::PageData;
    FExpected = page->Size + 2;
    return Status(StatusOk);
}

void Board::OnPageData()
{
    const std::vector<uint8_t> frame = std::move(FInput);
    FInput.clear();
    FPhase = Phase::Word;
    FExpected = 2;
    Answer answer = Status(StatusOk);
    answer.WorkUs = FPage.WorkUs;
    // Both this branch and the refusal below return before the target is touched, so the page
    // keeps its old contents.
    if (!CrcMatches(frame)) {
        Note("!pagecrc");
        answer.Bytes[0] = StatusCrcError;
        Send(std::move(answer), FPage.Faults, 2);
        return;
    }
    if (const Fault* refusal = RefusalOf(FPage.Faults, 2)) {
        Send(Refusal(*refusal), FPage.Faults, 2);
        return;
    }
    const auto data = std::span<const uint8_t>(frame).first(FPage.Size);
    if (FPage.Flash)
        FTarget->ProgramFlash(FPage.Address, data);
    else
        FTarget->ProgramEeprom(FPage.Address, data);
    // The bit is flipped in the memory after programming. The status still reports success, and
    // only reading the page back shows the difference.
    for (const Fault& fault : FPage.Faults) {
        if (fault.Kind != FaultKind::CorruptWrite)
            continue;
        const uint32_t at = FPage.Address + fault.Number.value_or(0) % FPage.Size;
        (FPage.Flash ? FTarget->Flash() : FTarget->Eeprom())[at] ^= 0x01;
    }
    Send(std::move(answer), FPage.Faults, 2);
}

Board::Answer Board::IspWriteRead(std::span<const uint8_t> block)
{
    Answer answer;
    answer.Bytes = {StatusError, 0x00};
    answer.StatusAt = 0;
    if (!FState.ProgrammingMode) {
        FLog("30A6 refused: not in programming mode");
        return answer;
    }
    // The fourth byte of the write instruction is at block[8], while the read instruction lies
    // together at 4 to 7.
    const std::array<uint8_t, 4> write{block[0], block[1], block[2], block[8]};
    const std::array<uint8_t, 4> read{block[4], block[5], block[6], block[7]};
    const auto written = FTarget->Execute(write);
    // The read runs only after an accepted write. If the read is the unknown one, the write has
    // already been carried out although the answer is an error.
    const auto value = written ? FTarget->Execute(read) : std::nullopt;
    if (!value) {
        FLog("30A6 refused: unknown instruction");
        return answer;
    }
    answer.Bytes = {StatusOk, *value};
    // block[9] is the delay in milliseconds; the eight SPI bytes are the two instructions.
    answer.WorkUs = block[9] * 1000u + SpiMicros(8);
    return answer;
}

Board::Answer Board::IspRead(std::span<const uint8_t> block)
{
    const std::array<uint8_t, 4> instruction{block[0], block[1], block[2], block[3]};
    const auto value = FState.ProgrammingMode ? FTarget->Execute(instruction) : std::nullopt;
    // A refusal is a lone status byte, without value or CRC.
    if (!value) {
        FLog(std::string("30A8 refused: ") + (FState.ProgrammingMode ? "unknown instruction" : "not in programming mode"));
        return Status(StatusError);
    }
    Answer answer;
    answer.Bytes = {StatusOk, *value};
    // Starts behind the status, so the CRC covers the value alone.
    AppendCrc(answer.Bytes, 1);
    answer.StatusAt = 0;
    answer.CrcAt = 2;
    answer.WorkUs = SpiMicros(4);
    return answer;
}

Board::Answer Board::EnterProgrammingMode(uint8_t index)
{
    Answer answer = Status(StatusError);
    // Refused before anything is changed: supply, programming mode and the earlier speed index
    // remain.
    if (index > 10) {
        FLog("30AA refused: speed index " + std::to_string(index));
        return answer;
    }
    // The board programs the target on its own supply, whatever the supply was before.
    SetPower(true);
    // Cleared first, so that a failed attempt also ends a programming mode entered earlier. The
    // new speed index stays even then, and later time estimates use it.
    FState.ProgrammingMode = false;
    FState.SpeedIndex = index;
    answer.WorkUs = 25000; // reset pulse and programming enable
    if (const char* fuse = FTarget->IspBlockedBy()) {
        FLog(std::string("30AA failed: ") + fuse + " is programmed, the target does not answer the programming enable");
        return answer;
    }
    FState.ProgrammingMode = true;
    answer.Bytes[0] = StatusOk;
    return answer;
}

Board::Answer Board::ChipErase(uint8_t delay)
{
    if (!FState.ProgrammingMode) {
        FLog("30AB refused: not in programming mode");
        return Status(StatusError);
    }
    // The chip-erase instruction of the AVR serial programming set. Its result is not used.
    FTarget->Execute({0xAC, 0x80, 0x00, 0x00});
    Answer answer = Status(StatusOk);
    answer.WorkUs = delay * 1000u;
    return answer;
}

Board::Answer Board::TargetPower(std::span<const uint8_t> block, const std::vector<Fault>& faults)
{
    if (block[0] == 0xAB && block[1] == 0xCD) {
        const bool fails = std::any_of(faults.begin(), faults.end(), [](const Fault& f) { return f.Kind == FaultKind::PowerFault; });
        // A power fault leaves the supply off, which through SetPower also ends programming mode.
        SetPower(!fails);
        return Status(fails ? StatusPowerFault : StatusOk);
    }
    if (block[0] == 0x08 && block[1] == 0x09) {
        SetPower(false);
        return Status(StatusOk);
    }
    FLog("30B0 refused: unknown payload");
    return Status(StatusError);
}

// The answer is the value and its CRC, with no status byte, so StatusAt stays unset. With the
// supply off the current reads 0.
Board::Answer Board::ReadCurrent() const
{
    Answer answer;
    const uint16_t value = FState.Power ? FState.Current : 0;
    answer.Bytes = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    AppendCrc(answer.Bytes, 0);
    answer.CrcAt = 2;
    return answer;
}

Board::Answer Board::Refusal(const Fault& fault) const
{
    FLog(Hex4(FWord) + " refused on order, not carried out");
    Answer answer;
    // The text "none" asks for no answer at all. The two commands here have no status byte that
    // could carry a refusal, so they stay silent as well.
    if (fault.Text == "none" || FWord == GetSystemInfo || FWord == ReadCurrentCmd)
        return answer;
    answer = Status(static_cast<uint8_t>(fault.Number.value_or(StatusError)));
    if (FWord == ReadSignature) {
        // The signature's answer ends with its status, behind bytes that read nothing.
        answer.Bytes = {0xFF, 0xFF, 0xFF};
        AppendCrc(answer.Bytes, 0);
        answer.Bytes.push_back(static_cast<uint8_t>(fault.Number.value_or(StatusError)));
        answer.CrcAt = 3;
        answer.StatusAt = 5;
    } else if (FWord == IspWriteReadCmd) {
        answer.Bytes.push_back(0x00);
    }
    return answer;
}

// The time the host allows for an answer, which Send uses to make an order without a number late
// enough. The first status of a page write gets the default; the longer page wait applies to its
// second.
uint32_t Board::HostWaitMs(uint8_t phase) const
{
    if (IsPageRead(FWord) || (IsPageWrite(FWord) && phase == 2))
        return HostPageWaitMs();
    switch (FWord) {
    case EnterProgMode:
        return 1500;
    case IspReadCmd:
    case SetLeds:
        return 500;
    default:
        return 1000;
    }
}

uint32_t Board::HostPageWaitMs() const
{
    // (index + 2) s at a chosen speed; a host without a choice sends index 5 and waits 12 s.
    if (FState.SpeedIndex > 10 || FState.SpeedIndex == UnchosenSpeedIndex)
        return 12000u;
    // Index 0 gives 2 s and index 3 gives 5 s.
    return (FState.SpeedIndex + 2u) * 1000u;
}

uint32_t Board::SpiMicros(uint32_t bytes) const
{
    // The clamp keeps the lookup inside the table for a speed index above 10.
    const uint32_t hz = SpiHz[std::min<uint8_t>(FState.SpeedIndex, 10)];
    // The product needs 64 bits: it passes the 32-bit range from 537 bytes on, and a page of 256
    // bytes already counts 1024.
    return static_cast<uint32_t>(uint64_t{bytes} * 8u * 1000000u / hz);
}
