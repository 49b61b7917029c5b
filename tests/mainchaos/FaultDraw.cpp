#include "FaultDraw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

bool BeginsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string EntryKey(const std::string& entry)
{
    const TEntry e = ParseEntry(entry);
    return e.Word + ":" + e.Block;
}

namespace {

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// The board answers a late fault after its own time-out for the answer plus this much, unless
// the fault says how late.
constexpr uint32_t SimulatorLateMargin = 300;
constexpr uint32_t DataTimeout = 1000;
// A late answer this far past its time-out cannot be taken for one in time, and one this far
// inside it (the board's own wait before it apart) cannot be missed.
constexpr uint32_t SurelyLate = 250, SurelyInTime = 150;

} // namespace

const TCommandTiming* TimingOf(const std::string& word)
{
    static const std::map<std::string, TCommandTiming> table{
        {"3001", {false, {1000}}},   {"30A0", {false, {1000}}},    {"30A2", {true, {1000, 0}}},
        {"30A3", {true, {1000, 0}}}, {"30A4", {true, {0, 1000}}},  {"30A5", {true, {0, 1000}}},
        {"30A6", {true, {1000}}},    {"30A8", {true, {500, 1000}}}, {"30A9", {false, {1000}}},
        {"30AA", {true, {1500}}},    {"30AB", {true, {1000}}},     {"30AC", {false, {1000}}},
        {"30B0", {true, {1000}}},
    };
    const auto it = table.find(word);
    return it == table.end() ? nullptr : &it->second;
}

uint32_t PageWait(int32_t spi) { return spi >= 0 && spi <= 10 ? static_cast<uint32_t>(spi + 2) * 1000 : 12000; }

uint32_t ReadTimeout(const std::string& word, size_t read, int32_t spi)
{
    const TCommandTiming* timing = TimingOf(word);
    if (!timing || timing->Reads.empty()) return 0;
    const uint32_t t = timing->Reads[std::min(read, timing->Reads.size() - 1)];
    return t == 0 ? PageWait(spi) : t;
}

TEntry ParseEntry(const std::string& entry)
{
    TEntry e{entry.substr(0, 4), {}};
    const size_t colon = entry.find(':');
    if (colon != std::string::npos) {
        size_t end = colon + 1;
        while (end < entry.size() && std::isxdigit(static_cast<unsigned char>(entry[end]))) ++end;
        e.Block = entry.substr(colon + 1, end - colon - 1);
    }
    return e;
}

bool IsPageWrite(const std::string& word) { return word == "30A2" || word == "30A3"; }
bool IsPageRead(const std::string& word) { return word == "30A4" || word == "30A5"; }

std::string TDrawnFault::Order() const
{
    if (Timed()) return "unplug " + std::to_string(InMs) + (DownMs ? " " + std::to_string(*DownMs) : std::string());
    std::string order = "fault " + Kind + " cmd=" + Word + " nth=" + std::to_string(Nth);
    if (Phase == 2) order += " phase=2";
    if (At > 0) order += " at=" + std::to_string(At);
    if (DelayMs) order += " " + std::to_string(*DelayMs);
    if (!Argument.empty()) order += " " + Argument;
    return order;
}

uint32_t TDrawnFault::Timeout(int32_t spi) const
{
    if (Kind == "noack" || Kind == "lateack") return AckWait;
    // Page writes answer their phases apart; the other commands answer all their reads at once.
    const size_t reads = TimingOf(Word) ? TimingOf(Word)->Reads.size() : 1;
    size_t read = Phase == 2 ? 1 : 0;
    if (Kind == "late" && Phase == 1 && At > 0) read = reads - 1;
    if (Kind == "short" && Phase == 1 && !IsPageWrite(Word)) read = reads - 1;
    return ReadTimeout(Word, read, spi);
}

uint32_t TDrawnFault::Lateness(int32_t spi) const
{
    if (Kind != "late" && Kind != "lateack") return 0;
    if (DelayMs) return *DelayMs;
    // The simulator's own: past the time-out it knows for that answer (its data after a page
    // read's status wait the data's time-out).
    const bool data = Kind == "late" && IsPageRead(Word) && (Phase == 2 || At > 0);
    return (data ? DataTimeout : Timeout(spi)) + SimulatorLateMargin;
}

bool TDrawnFault::InTime(int32_t spi) const
{
    return (Kind == "late" || Kind == "lateack") && Lateness(spi) + WorkMs + SurelyInTime <= Timeout(spi);
}

bool TDrawnFault::Spoils(int32_t spi) const
{
    if (Timed()) return false;
    if (Kind == "late" || Kind == "lateack") return Lateness(spi) >= Timeout(spi) + SurelyLate;
    if (Kind == "identifier") return !BeginsWith(Argument, "Quorvelintastrum ZEPH 1");
    if (Kind == "revision" || Kind == "mode") return Argument != "1";
    return true;
}

TFaultDraw::TFaultDraw(TMutator& random, const TRun& run, const TModul& modul, const std::vector<std::string>& trace,
                       uint32_t elapsedMs)
    : R(random), Run(run), Modul(modul), Trace(trace), Elapsed(elapsedMs)
{
}

std::vector<TDrawnFault> TFaultDraw::Draw()
{
    std::vector<TDrawnFault> faults;
    const uint32_t count = R.OneIn(3) ? 2 : 1;
    // The simulator keeps one unplug at a moment to come.
    for (uint32_t i = 0; i < count; ++i)
        faults.push_back((R.OneIn(12) && (faults.empty() || !faults[0].Timed())) || Trace.empty() ? TimedUnplug() : OnCommand());
    // After an answer past its time-out the commands after the quiet must get their own answers:
    // often the leave that follows fails, which the host must see as the leave's failure.
    if (!faults[0].Timed() && faults[0].Spoils(Run.Spi) && R.OneIn(2))
        if (const auto leave = FailingLeaveAfter(faults[0])) faults.resize(1), faults.push_back(*leave);
    return faults;
}

std::optional<TDrawnFault> TFaultDraw::FailingLeaveAfter(const TDrawnFault& late)
{
    // A board that still awaits a block or page data would take the next command's bytes for it.
    if (late.Kind != "late" || (IsPageWrite(late.Word) && late.Phase == 1)) return std::nullopt;
    std::optional<size_t> entry, leave;
    for (size_t i = 0; i < Trace.size(); ++i) {
        if (BeginsWith(Trace[i], "30AA") && !entry) entry = i;
        if (BeginsWith(Trace[i], "30A9") && !leave) leave = i;
    }
    // The command it spoils ends the operation, and the leave comes next.
    if (!entry || !leave || late.Index <= *entry || late.Index >= *leave) return std::nullopt;
    TDrawnFault fault;
    fault.Kind = "status";
    fault.Word = "30A9";
    fault.Index = *leave;
    const uint32_t values[] = {1, 2, 0xFF};
    fault.Argument = std::to_string(values[R.Below(3)]);
    return fault;
}

// The wait the board is told to make after a write before it answers.
uint32_t TFaultDraw::WaitBefore(const std::string& word, uint32_t phase) const
{
    const TWriteDelays delays = TChipModel(Modul).Delays();
    if (word == "30AB") return delays.Erase;
    if (word == "30A6") return delays.Fuse;
    if (phase == 2 && word == "30A2") return delays.Flash;
    if (phase == 2 && word == "30A3") return delays.Eeprom;
    return 0;
}

TDrawnFault TFaultDraw::TimedUnplug()
{
    TDrawnFault fault;
    fault.Kind = "unplug-timed";
    fault.InMs = R.Below(Elapsed + 50);
    if (!R.OneIn(4)) fault.DownMs = R.Below(400);
    return fault;
}

size_t TFaultDraw::AnswerSize(const std::string& word) const
{
    if (word == "3001") return 256;
    if (word == "30A0") return 6;
    if (word == "30A4") return static_cast<size_t>(Modul.FlashPageSize) + 3;
    if (word == "30A5") return static_cast<size_t>(Modul.EEPromPageSize) + 3;
    if (word == "30A8") return 4;
    if (word == "30A6") return 2;
    return 1;
}

// Around the time-out, past it by up to what the link waits for, in time, or the simulator's own.
std::optional<uint32_t> TFaultDraw::Delay(uint32_t timeout, bool allowDefault)
{
    switch (R.Below(allowDefault ? 4 : 3)) {
    case 0: return timeout - 150 + R.Below(301);
    case 1: return timeout + R.Below(timeout - 250);
    case 2: return R.Below(timeout - 150);
    default: return std::nullopt;
    }
}

bool TFaultDraw::VerifiesAfterWriting(bool flash) const
{
    if (Run.Operation == TBoardOperation::Auto) return flash ? Run.VerifyFlash : Run.VerifyEeprom;
    return flash ? Run.Operation == TBoardOperation::WriteFlash && Run.VerifyFlashAfter
                 : Run.Operation == TBoardOperation::WriteEeprom && Run.VerifyEepromAfter;
}

TDrawnFault TFaultDraw::OnCommand()
{
    TDrawnFault fault;
    // Each command word of the run as likely as another, then any of its occurrences.
    std::vector<std::string> words;
    for (const std::string& e : Trace)
        if (std::find(words.begin(), words.end(), e.substr(0, 4)) == words.end()) words.push_back(e.substr(0, 4));
    const std::string chosen = words[R.Below(static_cast<uint32_t>(words.size()))];
    std::vector<size_t> occurrences;
    for (size_t i = 0; i < Trace.size(); ++i)
        if (BeginsWith(Trace[i], chosen)) occurrences.push_back(i);
    fault.Index = occurrences[R.Below(static_cast<uint32_t>(occurrences.size()))];
    const TEntry entry = ParseEntry(Trace[fault.Index]);
    fault.Word = entry.Word;
    fault.Block = entry.Block;
    const std::string& w = entry.Word;
    const bool powerOn = w == "30B0" && entry.Block == "ABCD";
    const bool block = TimingOf(w) && TimingOf(w)->Block;
    const bool crc = w == "3001" || w == "30A0" || IsPageRead(w) || w == "30A8";
    const bool reads = Run.Operation == TBoardOperation::ReadFlash || Run.Operation == TBoardOperation::ReadEeprom;
    // Kinds with their weights; a board that lies where no check can see it is left out:
    // corrupted data read into a file, a corrupted write that nothing verifies. A refused closing
    // command leaves the board in programming mode or with another supply than chosen, which only
    // the log can tell the user: those are drawn more often.
    const bool closing = w == "30A9" || w == "30B0";
    std::vector<std::pair<std::string, uint32_t>> kinds{{"silence", 2}, {"late", 4},  {"short", 1},
                                                        {"reply", 1},   {"unplug", 1}, {"refuse", closing ? 8u : 3u}};
    if (block) kinds.insert(kinds.end(), {{"noack", 1}, {"lateack", 2}});
    if (crc) kinds.push_back({"badcrc", 2});
    if (w != "3001") kinds.push_back({"status", 3});
    if (powerOn) kinds.push_back({"powerfault", 3});
    if (IsPageRead(w) && !reads) kinds.push_back({"corruptread", 2});
    if (IsPageWrite(w) && VerifiesAfterWriting(w == "30A2")) kinds.push_back({"corruptwrite", 2});
    if (w == "3001") kinds.insert(kinds.end(), {{"identifier", 1}, {"revision", 1}, {"mode", 1}});
    if (IsPageWrite(w) || IsPageRead(w)) kinds.push_back({"phase2", 3});
    uint32_t total = 0;
    for (const auto& k : kinds) total += k.second;
    uint32_t pick = R.Below(total);
    for (const auto& [name, weight] : kinds) {
        if (pick < weight) {
            fault.Kind = name;
            break;
        }
        pick -= weight;
    }
    if (fault.Kind == "phase2") {
        fault.Phase = 2;
        const char* const second[] = {"status", "silence", "short", "late", "refuse"};
        fault.Kind = IsPageRead(w) ? "late" : second[R.Below(5)];
    }
    // Counted as the simulator counts: every command of the word the kind applies to, which is
    // every one but for a supply fault, which only a power-on can have.
    for (size_t i = 0; i < fault.Index; ++i) {
        const TEntry before = ParseEntry(Trace[i]);
        if (before.Word == w && (fault.Kind != "powerfault" || before.Block == "ABCD")) ++fault.Nth;
    }
    if (fault.Kind == "late") {
        fault.WorkMs = WaitBefore(w, fault.Phase);
        const size_t size = fault.Phase == 2 ? AnswerSize(w) - 1 : AnswerSize(w);
        fault.At = size > 1 && R.OneIn(2) ? R.Below(static_cast<uint32_t>(size)) : 0;
        const size_t read = fault.Phase == 2 || (fault.At > 0 && TimingOf(w)->Reads.size() > 1) ? 1 : 0;
        fault.DelayMs = Delay(ReadTimeout(w, read, Run.Spi), fault.At == 0);
    } else if (fault.Kind == "lateack") {
        fault.DelayMs = Delay(AckWait, true);
    } else if (fault.Kind == "status") {
        const uint32_t values[] = {1, 2, 3, 6, 0x80, 0xFF};
        fault.Argument = std::to_string(values[R.Below(6)]);
    } else if (fault.Kind == "refuse") {
        const char* const answers[] = {"", "none", "1", "2", "6"};
        fault.Argument = answers[R.Below(5)];
    } else if (fault.Kind == "corruptread" || fault.Kind == "corruptwrite") {
        fault.Argument = std::to_string(R.Below(512));
    } else if (fault.Kind == "reply") {
        std::vector<uint8_t> bytes(1 + R.Below(3));
        for (uint8_t& b : bytes) b = R.Byte();
        bytes[0] = static_cast<uint8_t>(bytes[0] | 1); // never a status that passes
        fault.Argument = HexOf(bytes);
    } else if (fault.Kind == "identifier") {
        const char* const names[] = {"Quorvelintastrum ZEPH 1 rev B", "Quorvelintastrum ZEPH 2", "Another board"};
        fault.Argument = names[R.Below(3)];
    } else if (fault.Kind == "revision") {
        const uint32_t values[] = {0, 1, 2, 7};
        fault.Argument = std::to_string(values[R.Below(4)]);
    } else if (fault.Kind == "mode") {
        const uint32_t values[] = {0, 1, 2, 3, 255};
        fault.Argument = std::to_string(values[R.Below(5)]);
    }
    return fault;
}
