// The board path under chaos: the main window runs its operations as the user starts them,
// through the real serial path, against a simulated board that injects one or two faults drawn
// at random: any kind the simulator has, on any command word of the run at any of its
// occurrences, in either phase of a page command, late answers around every time-out (whole or
// from an offset on), and the board unplugged at a random moment and plugged in again.
//
// Each case runs its operation three times from the same chip: without faults, to learn the
// commands it sends; with the faults; and without them again. A run that reports success must
// have left the chip exactly as a plain model of the silicon says; a run that fails must say so
// in red, naming its step, and leave the board out of programming mode with the supply as the
// settings say wherever the board still answers; no run may take longer than the time-outs of
// its commands allow; and the run after the faults must do what a run without them does.
#include "ChipModel.h"
#include "Fuzz.h"
#include "FuseWindowFixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string Hex2(uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t b : bytes) text += Hex2(b);
    return text;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// --- The protocol's timing table, as the host waits -----------------------------------------------

constexpr uint32_t AckWait = 500;

struct TCommandTiming {
    bool Block;                  // a parameter block, so an acknowledge first
    std::vector<uint32_t> Reads; // the host's reads after it, each with its time-out; 0: the page wait
};

const std::map<std::string, TCommandTiming>& Timing()
{
    static const std::map<std::string, TCommandTiming> table{
        {"3001", {false, {1000}}},      {"30A0", {false, {1000}}}, {"30A2", {true, {1000, 0}}},
        {"30A3", {true, {1000, 0}}},    {"30A4", {true, {0, 1000}}}, {"30A5", {true, {0, 1000}}},
        {"30A6", {true, {1000}}},       {"30A8", {true, {500, 1000}}}, {"30A9", {false, {1000}}},
        {"30AA", {true, {1500}}},       {"30AB", {true, {1000}}},  {"30AC", {false, {1000}}},
        {"30B0", {true, {1000}}},
    };
    return table;
}

uint32_t PageWait(int32_t spi) { return static_cast<uint32_t>(spi + 2) * 1000; }

// The longest a command may keep the host: its acknowledge and reads, and after a time-out the
// quiet the line then owes, at most three times the time-out that ran out.
uint32_t CommandBound(const std::string& word, uint32_t pageWait)
{
    const auto it = Timing().find(word);
    if (it == Timing().end()) return 0;
    uint32_t sum = it->second.Block ? AckWait : 0;
    uint32_t longest = sum;
    for (uint32_t read : it->second.Reads) {
        const uint32_t wait = read == 0 ? pageWait : read;
        sum += wait;
        longest = std::max(longest, wait);
    }
    return sum + 3 * longest;
}

// What a run may take at most: the time-outs of every command the board saw, of two commands
// more that it took for something else (a host word read as page data), the pause of a power
// cycle, and the window's own work around them.
uint32_t RunLimit(const std::vector<std::string>& trace, uint32_t pageWait)
{
    uint32_t limit = 3000 + 2 * CommandBound("30A4", pageWait) + 500;
    for (const std::string& entry : trace) limit += CommandBound(entry.substr(0, 4), pageWait) + 50;
    return limit;
}

// The same, where a command that a fault did not touch and that got its whole answer takes only
// the board's modelled work: the host waits out a time-out only where an answer failed.
uint32_t RunBound(const std::vector<std::string>& trace, uint32_t pageWait, uint32_t modelledMs)
{
    uint32_t bound = 3000 + 2 * CommandBound("30A4", pageWait) + 500 + modelledMs;
    for (const std::string& entry : trace) {
        const bool hit = entry.find_first_of("+~") != std::string::npos || entry.find("none") != std::string::npos;
        bound += 50 + (hit ? CommandBound(entry.substr(0, 4), pageWait) : 0);
    }
    return bound;
}

// --- Faults --------------------------------------------------------------------------------------------

struct TEntry {
    std::string Word, Block;
};

TEntry ParseEntry(const std::string& entry)
{
    TEntry e{entry.substr(0, 4), {}};
    if (entry.size() > 4 && entry[4] == ':') {
        size_t end = 5;
        while (end < entry.size() && std::isxdigit(static_cast<unsigned char>(entry[end]))) ++end;
        e.Block = entry.substr(5, end - 5);
    }
    return e;
}

bool IsPageWrite(const std::string& word) { return word == "30A2" || word == "30A3"; }
bool IsPageRead(const std::string& word) { return word == "30A4" || word == "30A5"; }

// Draws the faults of one case from the commands of the run without faults.
class TFaultDraw {
public:
    TFaultDraw(TMutator& random, const TRun& run, const TModul& modul, const std::vector<std::string>& trace,
               uint32_t elapsedMs)
        : R(random), Run(run), Modul(modul), Trace(trace), Elapsed(elapsedMs)
    {
    }

    std::vector<std::string> Draw()
    {
        std::vector<std::string> lines;
        const uint32_t count = R.OneIn(3) ? 2 : 1;
        for (uint32_t i = 0; i < count; ++i) lines.push_back(R.OneIn(12) || Trace.empty() ? TimedUnplug() : OnCommand());
        return lines;
    }

private:
    std::string TimedUnplug()
    {
        std::string line = "unplug " + std::to_string(R.Below(Elapsed + 50));
        if (!R.OneIn(4)) line += " " + std::to_string(R.Below(400));
        return line;
    }

    // The host's time-out for the answer a late fault delays.
    uint32_t AnswerTimeout(const std::string& word, uint32_t phase, uint32_t at) const
    {
        const std::vector<uint32_t>& reads = Timing().at(word).Reads;
        uint32_t t = reads[0];
        if (phase == 2 || (at > 0 && reads.size() > 1)) t = reads[1];
        return t == 0 ? PageWait(Run.Spi) : t;
    }

    size_t AnswerSize(const std::string& word) const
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
    std::string Delay(uint32_t timeout, bool allowDefault)
    {
        switch (R.Below(allowDefault ? 4 : 3)) {
        case 0: return " " + std::to_string(timeout - 150 + R.Below(301));
        case 1: return " " + std::to_string(timeout + R.Below(timeout - 250));
        case 2: return " " + std::to_string(R.Below(timeout - 150));
        default: return "";
        }
    }

    bool VerifiesAfterWriting(bool flash) const
    {
        if (Run.Operation == TBoardOperation::Auto) return flash ? Run.VerifyFlash : Run.VerifyEeprom;
        return flash ? Run.Operation == TBoardOperation::WriteFlash && Run.VerifyFlashAfter
                     : Run.Operation == TBoardOperation::WriteEeprom && Run.VerifyEepromAfter;
    }

    std::string OnCommand()
    {
        // Each command word of the run as likely as another, then any of its occurrences.
        std::vector<std::string> words;
        for (const std::string& e : Trace)
            if (std::find(words.begin(), words.end(), e.substr(0, 4)) == words.end()) words.push_back(e.substr(0, 4));
        const std::string chosen = words[R.Below(static_cast<uint32_t>(words.size()))];
        std::vector<size_t> occurrences;
        for (size_t i = 0; i < Trace.size(); ++i)
            if (StartsWith(Trace[i], chosen)) occurrences.push_back(i);
        const size_t index = occurrences[R.Below(static_cast<uint32_t>(occurrences.size()))];
        const TEntry entry = ParseEntry(Trace[index]);
        const std::string& w = entry.Word;
        const bool powerOn = w == "30B0" && entry.Block == "ABCD";
        uint32_t nth = 1;
        for (size_t i = 0; i < index; ++i) {
            const TEntry before = ParseEntry(Trace[i]);
            if (before.Word == w && (!powerOn || before.Block == "ABCD")) ++nth;
        }
        const bool block = Timing().count(w) && Timing().at(w).Block;
        const bool crc = w == "3001" || w == "30A0" || IsPageRead(w) || w == "30A8";
        const bool reads = Run.Operation == TBoardOperation::ReadFlash || Run.Operation == TBoardOperation::ReadEeprom;
        // Kinds with their weights; a board that lies where no check can see it is left out:
        // corrupted data read into a file, a corrupted write that nothing verifies.
        std::vector<std::pair<std::string, uint32_t>> kinds{{"silence", 2}, {"late", 4}, {"short", 1}, {"reply", 1},
                                                            {"unplug", 1}};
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
        std::string kind;
        for (const auto& [name, weight] : kinds) {
            if (pick < weight) {
                kind = name;
                break;
            }
            pick -= weight;
        }
        uint32_t phase = 1;
        if (kind == "phase2") {
            phase = 2;
            const char* const second[] = {"status", "silence", "short", "late"};
            kind = IsPageRead(w) ? "late" : second[R.Below(4)];
        }
        std::string line = "fault " + kind + " cmd=" + w + " nth=" + std::to_string(nth);
        if (phase == 2) line += " phase=2";
        if (kind == "late") {
            const size_t size = phase == 2 ? AnswerSize(w) - 1 : AnswerSize(w);
            const uint32_t at = size > 1 && R.OneIn(2) ? R.Below(static_cast<uint32_t>(size)) : 0;
            if (at > 0) line += " at=" + std::to_string(at);
            line += Delay(AnswerTimeout(w, phase, at), at == 0);
        } else if (kind == "lateack") {
            line += Delay(AckWait, true);
        } else if (kind == "status") {
            const uint32_t values[] = {1, 2, 3, 6, 0x80, 0xFF};
            line += " " + std::to_string(values[R.Below(6)]);
        } else if (kind == "corruptread" || kind == "corruptwrite") {
            line += " " + std::to_string(R.Below(512));
        } else if (kind == "reply") {
            std::vector<uint8_t> bytes(1 + R.Below(3));
            for (uint8_t& b : bytes) b = R.Byte();
            bytes[0] = static_cast<uint8_t>(bytes[0] | 1); // never a status that passes
            line += " " + HexOf(bytes);
        } else if (kind == "identifier") {
            const char* const names[] = {"Quorvelintastrum ZEPH 1 rev B", "Quorvelintastrum ZEPH 2", "Another board"};
            line += std::string(" ") + names[R.Below(3)];
        } else if (kind == "revision") {
            const uint32_t values[] = {0, 1, 2, 7};
            line += " " + std::to_string(values[R.Below(4)]);
        } else if (kind == "mode") {
            const uint32_t values[] = {0, 1, 2, 3, 255};
            line += " " + std::to_string(values[R.Below(5)]);
        }
        return line;
    }

    TMutator& R;
    const TRun& Run;
    const TModul& Modul;
    const std::vector<std::string>& Trace;
    uint32_t Elapsed;
};

// --- What the log says ------------------------------------------------------------------------------

// The red lines that name a step, and the lines that open one (a generic failure line names the
// step opened right before it).
struct TLogTexts {
    std::vector<std::string> Specific, Generic, Openings;

    TLogTexts()
    {
        for (int32_t id : {3002, 3204, 3202, 3201, 3200, 3206, 3205, 3020, 3014, 3044, 3041, 3078, 3071, 3091, 3092,
                           3093, 3101, 3103, 3105, 3107, 3031})
            Specific.push_back(Utility->GetText(id));
        Specific.push_back("Bootloader of device ist activated");
        for (int32_t id : {3077, 3075, 3073, 3004}) Generic.push_back(Utility->GetText(id));
        for (int32_t id : {3010, 3011, 3012, 3051, 3050, 3055, 3053, 3052, 3054, 3030, 3058, 3061, 4002, 4003})
            Openings.push_back(Utility->GetText(id));
    }

    static bool AnyStarts(const std::vector<std::string>& starts, const std::string& text)
    {
        for (const std::string& s : starts)
            if (!s.empty() && StartsWith(text, s)) return true;
        return false;
    }

    // Does a red line say which step failed? A fuse or lock read is one step after the session,
    // which its heading names.
    bool NamesAFailedStep(const std::vector<TLogLine>& log, TBoardOperation operation) const
    {
        const bool headed = (operation == TBoardOperation::ReadFuses || operation == TBoardOperation::ReadLock)
            && !log.empty() && log.front().Color == clBlue;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].Color != clRed) continue;
            if (AnyStarts(Specific, log[i].Text)) return true;
            if (!AnyStarts(Generic, log[i].Text)) continue;
            if (headed) return true;
            // Back over the other red lines, the grey detail lines and the blank ones.
            size_t j = i;
            while (j > 0 && (log[j - 1].Color == clRed || log[j - 1].Color == clGray || log[j - 1].Text.empty())) --j;
            if (j > 0 && AnyStarts(Openings, log[j - 1].Text)) return true;
        }
        return false;
    }

    // The lines by which each step of a run that went well says so.
    static std::vector<int32_t> SuccessLines(const TRun& run, const TChipModel& model)
    {
        std::vector<int32_t> ids;
        const int32_t fuseTexts[] = {3102, 3104, 3106};
        auto fuses = [&] {
            for (TIspByte which : model.PresentFuses()) ids.push_back(fuseTexts[static_cast<size_t>(which)]);
        };
        switch (run.Operation) {
        case TBoardOperation::Auto:
            if (run.CheckSignature) ids.push_back(3040);
            if (run.WriteFlash) ids.push_back(3076);
            if (run.VerifyFlash) ids.push_back(3072);
            if (run.WriteEeprom) ids.push_back(3070);
            if (run.VerifyEeprom) ids.push_back(3072);
            if (run.Fuses) fuses();
            if (run.Lock) ids.push_back(3108);
            return ids;
        case TBoardOperation::Reset: return ids;
        case TBoardOperation::WriteFlash: ids = {3076}; if (run.VerifyFlashAfter) ids.push_back(3072); break;
        case TBoardOperation::WriteEeprom: ids = {3070}; if (run.VerifyEepromAfter) ids.push_back(3072); break;
        case TBoardOperation::VerifyFlash:
        case TBoardOperation::VerifyEeprom: ids = {3072}; break;
        case TBoardOperation::ReadFlash:
        case TBoardOperation::ReadEeprom: ids = {3074}; break;
        case TBoardOperation::ReadFuses: for (size_t n = model.PresentFuses().size(); n > 0; --n) ids.push_back(3100); break;
        case TBoardOperation::ReadLock: ids = {3100}; break;
        case TBoardOperation::WriteFuses: fuses(); break;
        case TBoardOperation::WriteLock: ids = {3108}; break;
        case TBoardOperation::Erase:
        case TBoardOperation::Signature: break;
        }
        ids.push_back(3040);
        return ids;
    }

    // A run without a red line must show the success of every step it has: a step that failed
    // without a word would pass for one that went well.
    static std::string MissingSuccess(const std::vector<TLogLine>& log, const TRun& run, const TChipModel& model)
    {
        std::map<int32_t, size_t> wanted;
        for (int32_t id : SuccessLines(run, model)) ++wanted[id];
        std::string missing;
        for (const auto& [id, count] : wanted) {
            const std::string text = Utility->GetText(id);
            const size_t shown = static_cast<size_t>(std::count_if(
                log.begin(), log.end(), [&](const TLogLine& line) { return line.Color != clRed && StartsWith(line.Text, text); }));
            if (shown < count) missing += " \"" + text + "\"";
        }
        return missing;
    }
};

// --- The fixture -----------------------------------------------------------------------------------------

// One run of an operation as it went.
struct TRunResult {
    bool Success = false; // no red line and no error box
    uint32_t ElapsedMs = 0;
    std::vector<TLogLine> Log;
    std::vector<std::string> Trace;
    std::vector<std::string> Boxes;
    std::vector<uint8_t> Read;
    std::vector<std::pair<TIspByte, uint8_t>> Shown;
    std::string Power, ProgrammingMode;
};

// Ends the process when a run does not end within its limit, naming the case.
class TWatchdog {
public:
    TWatchdog(uint32_t limitMs, std::string what)
        : FThread([this, limitMs, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (FCondition.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return FDone; })) return;
              std::fprintf(stderr, "a run did not end within %u ms: %s\n", limitMs, what.c_str());
              std::fflush(stderr);
              std::abort();
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FCondition.notify_all();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FDone = false;
    std::thread FThread;
};

class BoardSequences : public FuseWindowTest {
protected:
    std::string ControllerName() const override { return "ATtiny13"; }

    void SetUp() override
    {
        FuseWindowTest::SetUp();
        if (HasFatalFailure()) return;
        Modul = Form->SelectedModul();
        ASSERT_NE(Modul, nullptr);
        Model = std::make_unique<TChipModel>(*Modul);
        Texts = std::make_unique<TLogTexts>();
    }

    void TearDown() override
    {
        for (const std::string& file : Files) DeleteFileA(file.c_str());
        FuseWindowTest::TearDown();
    }

    // A fuse or lock value that keeps the chip programmable: SPIEN programmed, the reset pin and
    // debugWIRE left alone, bits the byte does not have unprogrammed.
    uint8_t FuseValue(TMutator& r, TIspByte which)
    {
        const uint8_t existing = Model->Existing(which);
        if (which == TIspByte::Lock) {
            const uint8_t locks[] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFC};
            return static_cast<uint8_t>(locks[r.Below(5)] | ~existing);
        }
        if (existing == 0) return 0xFF;
        uint8_t value = static_cast<uint8_t>(r.Byte() | ~existing);
        auto set = [&](const char* name, bool programmed) {
            const int32_t bit = Model->BitOf(which, name);
            if (bit < 0) return;
            value = static_cast<uint8_t>(programmed ? value & ~(1u << bit) : value | (1u << bit));
        };
        set("SPIEN", true);
        set("RSTDISBL", false);
        set("DWEN", false);
        return value;
    }

    std::vector<uint8_t> MemoryLike(TMutator& r, const std::vector<uint8_t>& image)
    {
        std::vector<uint8_t> memory = image;
        switch (r.Below(5)) {
        case 0: std::fill(memory.begin(), memory.end(), 0xFF); break;
        case 1: for (uint8_t& b : memory) b = r.Byte(); break;
        case 2: memory[r.Below(static_cast<uint32_t>(memory.size()))] ^= static_cast<uint8_t>(1u << r.Below(8)); break;
        default: break;
        }
        return memory;
    }

    // Image bytes: some pages erased, the rest random, the file maybe ending before the memory.
    std::vector<uint8_t> ImageLike(TMutator& r, size_t size, int32_t pageSize)
    {
        std::vector<uint8_t> image(size, 0xFF);
        for (size_t page = 0; page < size; page += static_cast<size_t>(pageSize))
            if (!r.OneIn(4))
                for (size_t i = page; i < page + static_cast<size_t>(pageSize) && i < size; ++i) image[i] = r.Byte();
        return image;
    }

    TRun DrawRun(TMutator& r)
    {
        TRun run;
        const TBoardOperation manual[] = {TBoardOperation::Erase,       TBoardOperation::ReadFlash,    TBoardOperation::ReadEeprom,
                                     TBoardOperation::WriteFlash,  TBoardOperation::WriteEeprom,  TBoardOperation::VerifyFlash,
                                     TBoardOperation::VerifyEeprom, TBoardOperation::ReadFuses,   TBoardOperation::WriteFuses,
                                     TBoardOperation::ReadLock,    TBoardOperation::WriteLock,    TBoardOperation::Signature,
                                     TBoardOperation::Reset};
        run.Operation = r.Below(5) < 2 ? TBoardOperation::Auto : manual[r.Below(13)];
        for (bool* step : {&run.CheckSignature, &run.WriteFlash, &run.VerifyFlash, &run.WriteEeprom, &run.VerifyEeprom,
                           &run.Fuses, &run.Lock})
            *step = !r.OneIn(3);
        run.Erase = !r.OneIn(5);
        run.EraseBefore = !r.OneIn(4);
        run.VerifyFlashAfter = !r.OneIn(3);
        run.VerifyEepromAfter = !r.OneIn(3);
        run.Power = static_cast<int32_t>(r.Below(5) / 2); // a power cycle is the rarest choice
        run.Spi = static_cast<int32_t>(r.Below(2));
        run.FlashImage = ImageLike(r, static_cast<size_t>(Modul->FlashSize), Modul->FlashPageSize);
        run.EepromImage = ImageLike(r, static_cast<size_t>(Modul->EEPromSize), Modul->EEPromPageSize);
        for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext, TIspByte::Lock})
            run.Values[static_cast<size_t>(which)] = FuseValue(r, which);
        return run;
    }

    TChip DrawChip(TMutator& r, const TRun& run)
    {
        TChip chip;
        chip.Flash = MemoryLike(r, run.FlashImage);
        chip.Eeprom = MemoryLike(r, run.EepromImage);
        for (TIspByte which : {TIspByte::Low, TIspByte::High, TIspByte::Ext, TIspByte::Lock})
            chip.Fuses[static_cast<size_t>(which)] = FuseValue(r, which);
        return chip;
    }

    void PutChip(const TChip& chip)
    {
        ASSERT_TRUE(Sim->Write("flash", 0, chip.Flash));
        ASSERT_TRUE(Sim->Write("eeprom", 0, chip.Eeprom));
        const char* const names[] = {"fuselow", "fusehigh", "fuseext", "lock"};
        for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(Sim->WriteByte(names[i], chip.Fuses[i]));
    }

    TChip ChipNow()
    {
        TChip chip;
        chip.Flash = Sim->Read("flash");
        chip.Eeprom = Sim->Read("eeprom");
        const char* const names[] = {"fuselow", "fusehigh", "fuseext", "lock"};
        for (size_t i = 0; i < 4; ++i) chip.Fuses[i] = Sim->ReadByte(names[i]);
        return chip;
    }

    // The window as the user sets it up for the run: the images loaded, the boxes, choices and
    // values set.
    void Prepare(const TRun& run, uint32_t seed)
    {
        const std::string flash = HexFile("chaos" + std::to_string(seed) + ".hex", LoadedPart(run.FlashImage));
        const std::string eeprom = HexFile("chaos" + std::to_string(seed) + ".eep", LoadedPart(run.EepromImage));
        Files.insert(Files.end(), {flash, eeprom});
        Form->LoadFlashFile(flash);
        Form->LoadEEpromFile(eeprom);
        const std::pair<TCheckBox*, bool> boxes[] = {
            {Form->chk_CheckSignature, run.CheckSignature}, {Form->chk_EraseChip, run.Erase},
            {Form->chk_ProgramFlash, run.WriteFlash},       {Form->chk_VerifyFlash, run.VerifyFlash},
            {Form->chk_ProgramEEProm, run.WriteEeprom},     {Form->chk_VerifyEEProm, run.VerifyEeprom},
            {Form->chk_ProgramFuseBits, run.Fuses},         {Form->chk_ProgramLockBits, run.Lock},
            {Form->chk_EraseDeviceBefor, run.EraseBefore},  {Form->chk_ManualVerifyFlash, run.VerifyFlashAfter},
            {Form->chk_ManualVerifyEeprom, run.VerifyEepromAfter}};
        for (const auto& [box, on] : boxes) box->SetChecked(on);
        Form->RadioGroup_Power->SetItemIndex(run.Power);
        Form->cbb_SPI->SetItemIndex(run.Spi);
        SetFuses(Hex2(run.Values[0]), Hex2(run.Values[1]), Hex2(run.Values[2]));
        Form->edt_LockBits->SetText(Hex2(run.Values[3]));
        Form->UpdateOperationButtons();
    }

    // The image's file ends after its last page that holds data.
    static std::vector<uint8_t> LoadedPart(const std::vector<uint8_t>& image)
    {
        size_t end = image.size();
        while (end > 1 && image[end - 1] == 0xFF) --end;
        return std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(end));
    }

    TButton* ButtonOf(TBoardOperation operation) const
    {
        switch (operation) {
        case TBoardOperation::Auto: return Form->btn_StartAutoProgram;
        case TBoardOperation::Erase: return Form->btn_ChipErase;
        case TBoardOperation::ReadFlash: return Form->btn_ReadFlash;
        case TBoardOperation::ReadEeprom: return Form->btn_ReadEEprom;
        case TBoardOperation::WriteFlash: return Form->btn_WriteFlash;
        case TBoardOperation::WriteEeprom: return Form->btn_WriteEEprom;
        case TBoardOperation::VerifyFlash: return Form->btn_VerifyFlash;
        case TBoardOperation::VerifyEeprom: return Form->btn_VerifyEEprom;
        case TBoardOperation::ReadFuses: return Form->btn_ReadFuse;
        case TBoardOperation::WriteFuses: return Form->btn_WriteFuse;
        case TBoardOperation::ReadLock: return Form->btn_ReadLock;
        case TBoardOperation::WriteLock: return Form->btn_WriteLock;
        case TBoardOperation::Signature: return Form->btn_CheckSignature;
        case TBoardOperation::Reset: return Form->btn_ResetTarget;
        }
        return nullptr;
    }

    TRunResult Perform(const TRun& run, uint32_t limitMs, const std::string& what)
    {
        ClearLog();
        Dialogs.clear();
        const bool read = run.Operation == TBoardOperation::ReadFlash || run.Operation == TBoardOperation::ReadEeprom;
        const std::string file = Utility->GetTempDir() + (run.Operation == TBoardOperation::ReadFlash ? "chaos-read.hex" : "chaos-read.eep");
        DeleteFileA(file.c_str());
        ChosenFiles.clear();
        if (read) ChosenFiles.push_back(file);
        TRunResult result;
        {
            TWatchdog watchdog(limitMs, what);
            const Clock::time_point start = Clock::now();
            Click(ButtonOf(run.Operation));
            result.ElapsedMs = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        }
        result.Log = LogLines();
        result.Trace = Sim->Trace();
        for (const TDialogRequest& d : Dialogs) result.Boxes.push_back(d.Message);
        result.Success = result.Boxes.empty();
        for (const TLogLine& line : result.Log) result.Success = result.Success && line.Color != clRed;
        if (read && result.Success) {
            THexContainer hex;
            hex.LoadFromFile(file);
            const int32_t size = run.Operation == TBoardOperation::ReadFlash ? Modul->FlashSize : Modul->EEPromSize;
            hex.SetSize(size - 1);
            result.Read = ImageBytes(hex, size);
        }
        TEdit* const edits[] = {Form->edt_FuseBitsLow, Form->edt_FuseBitsHigh, Form->edt_FuseBitsExtendet, Form->edt_LockBits};
        const std::vector<TIspByte> shown = run.Operation == TBoardOperation::ReadFuses ? Model->PresentFuses()
            : run.Operation == TBoardOperation::ReadLock                                ? std::vector<TIspByte>{TIspByte::Lock}
                                                                                   : std::vector<TIspByte>{};
        for (TIspByte which : shown)
            result.Shown.emplace_back(which, static_cast<uint8_t>(std::strtoul(edits[static_cast<size_t>(which)]->Text().c_str(), nullptr, 16)));
        result.Power = Sim->Get("power");
        result.ProgrammingMode = Sim->Get("progmode");
        return result;
    }

    // Nothing of the run is left in the window or the link.
    void ExpectIdle(const TRun& run)
    {
        EXPECT_FALSE(Form->Busy());
        EXPECT_FALSE(ProgUSB->Connected()) << "the port is still open";
        EXPECT_TRUE(GroupsEnabled());
        EXPECT_TRUE(ButtonOf(run.Operation)->Enabled());
        EXPECT_TRUE(Warnings.empty()) << "no value drawn ends programming";
    }

    // The supply after a run: the choice after a success, off after a failure; the reset leaves it
    // alone, and the signature check switches it off only when it had switched it on.
    void ExpectSupply(const TRun& run, const TRunResult& r, const std::string& before, const std::string& detail = {})
    {
        EXPECT_EQ(r.ProgrammingMode, "off") << "the board is left in programming mode\n" << detail;
        if (run.Operation == TBoardOperation::Reset) {
            EXPECT_EQ(r.Power, before) << detail;
        } else if (r.Success) {
            EXPECT_EQ(r.Power, run.Power == 1 ? "off" : "on") << "the supply after a success\n" << detail;
        } else if (run.Operation == TBoardOperation::Signature && !Sent(r, "30B0:ABCD")) {
            EXPECT_TRUE(r.Power == "off" || r.Power == before) << r.Power << "\n" << detail;
        } else {
            EXPECT_EQ(r.Power, "off") << "the supply after a failure\n" << detail;
        }
    }

    // The failed checks of this test so far.
    static size_t Failures()
    {
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        size_t failed = 0;
        for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    static bool Sent(const TRunResult& r, const std::string& prefix)
    {
        for (const std::string& entry : r.Trace)
            if (StartsWith(entry, prefix)) return true;
        return false;
    }

    // A run without faults: exactly what the model says.
    void ExpectAsModelled(const TRun& run, const TOutcome& expected, const TRunResult& r, const std::string& powerBefore)
    {
        EXPECT_EQ(r.Success, expected.Success);
        EXPECT_TRUE(ChipNow() == expected.Chip) << "the chip is not as the model says";
        if (r.Success) {
            EXPECT_EQ(r.Read, expected.Read);
            EXPECT_EQ(r.Shown, expected.Shown);
            EXPECT_EQ(TLogTexts::MissingSuccess(r.Log, run, *Model), "");
        } else {
            EXPECT_TRUE(Texts->NamesAFailedStep(r.Log, run.Operation)) << "no red line names the failing step";
        }
        ExpectSupply(run, r, powerBefore);
        ExpectIdle(run);
    }

    // Did the board answer the run's closing commands: the port stayed, and no fault hit them?
    static bool BoardAnsweredTheEnd(const TRunResult& r, bool unpluggedMeanwhile)
    {
        if (unpluggedMeanwhile) return false;
        for (const TLogLine& line : r.Log)
            if (line.Text == Utility->GetText(3004)) return false;
        for (auto it = r.Trace.rbegin(); it != r.Trace.rend() && (StartsWith(*it, "30A9") || StartsWith(*it, "30B0")); ++it)
            if (it->find('+') != std::string::npos || it->find('~') != std::string::npos) return false;
        return true;
    }

    void RunCase(uint32_t seed)
    {
        TMutator r(seed);
        const TRun run = DrawRun(r);
        const TChip chip = DrawChip(r, run);
        const bool timing = r.OneIn(2);
        const TOutcome expected = Model->Predict(run, chip);
        std::string what = "seed " + std::to_string(seed) + ": " + run.Describe() + (timing ? "; timing" : "");
        SCOPED_TRACE(what);
        ASSERT_TRUE(Sim->ClearFaults());
        ASSERT_TRUE(Sim->Plug());
        ASSERT_TRUE(Sim->Set("timing", timing ? "on" : "off"));
        Prepare(run, seed);
        const uint32_t pageWait = PageWait(run.Spi);

        // Without faults: the commands the run sends, and what it should do.
        PutChip(chip);
        std::string power = Sim->Get("power");
        const size_t failures = Failures();
        const TRunResult clean = Perform(run, 600000, what);
        {
            SCOPED_TRACE("the run without faults");
            ExpectAsModelled(run, expected, clean, power);
        }
        if (Failures() != failures) return;

        // With the faults.
        PutChip(chip);
        TFaultDraw draw(r, run, *Modul, clean.Trace, clean.ElapsedMs);
        const std::vector<std::string> faults = draw.Draw();
        std::string drawn;
        for (const std::string& fault : faults) {
            drawn += (drawn.empty() ? "" : "; ") + fault;
            ASSERT_EQ(Sim->Command(fault), "OK") << fault;
        }
        what += "; faults: " + drawn;
        SCOPED_TRACE("faults: " + drawn);
        power = Sim->Get("power");
        const uint32_t limit = 2 * RunLimit(clean.Trace, pageWait) + 60000;
        const uint64_t modelledBefore = std::stoull("0" + Sim->Get("modelled"));
        const TRunResult faulty = Perform(run, limit, what);
        const uint32_t modelledMs = static_cast<uint32_t>((std::stoull("0" + Sim->Get("modelled")) - modelledBefore) / 1000);
        const std::string pending = Sim->PendingFaults();
        const bool unplugged = std::any_of(faults.begin(), faults.end(), [](const std::string& f) { return StartsWith(f, "unplug"); })
            && pending.find("unplug in=") == std::string::npos;
        auto explain = [&] {
            std::string text = "trace:";
            for (const std::string& entry : faulty.Trace) text += " " + entry;
            text += "\nlog:";
            for (const TLogLine& line : faulty.Log) text += "\n  " + testing::PrintToString(line);
            return text + "\npending faults: " + pending;
        };
        {
            SCOPED_TRACE("the run with faults");
            const uint32_t bound = RunBound(faulty.Trace, pageWait, modelledMs);
            ++Tally.Cases;
            Tally.Successes += faulty.Success ? 1 : 0;
            if (faulty.ElapsedMs > Tally.LongestMs) {
                Tally.LongestMs = faulty.ElapsedMs;
                Tally.LongestBoundMs = bound;
            }
            CountFaults(faults, faulty.Trace, pending);
            EXPECT_LE(faulty.ElapsedMs, bound) << "the run took longer than its commands' time-outs allow\n" << explain();
            if (faulty.Success) {
                EXPECT_EQ(TLogTexts::MissingSuccess(faulty.Log, run, *Model), "")
                    << "a run that says nothing of a step that failed\n" << explain();
                EXPECT_TRUE(expected.Success) << "a success where the run cannot succeed\n" << explain();
                EXPECT_TRUE(ChipNow() == expected.Chip) << "a success that left the chip otherwise\n" << explain();
                EXPECT_EQ(faulty.Read, expected.Read) << explain();
                EXPECT_EQ(faulty.Shown, expected.Shown) << explain();
            } else {
                EXPECT_TRUE(Texts->NamesAFailedStep(faulty.Log, run.Operation)) << "no red line names the failing step\n" << explain();
            }
            if (BoardAnsweredTheEnd(faulty, unplugged)) ExpectSupply(run, faulty, power, explain());
            ExpectIdle(run);
        }

        // And without them again, from the same chip: nothing of the faulty run carries over.
        ASSERT_TRUE(Sim->ClearFaults());
        ASSERT_TRUE(Sim->Plug());
        PutChip(chip);
        power = Sim->Get("power");
        const TRunResult after = Perform(run, 600000, what);
        SCOPED_TRACE("the run after the faults");
        ExpectAsModelled(run, expected, after, power);
    }

    // What the runs with faults came to, for the record of a long run.
    void PrintTally() const
    {
        std::printf("%u cases: %u runs with faults reported success, %u failed; the longest took %u ms of its "
                    "bound of %u ms\nfaults drawn (fired):",
                    Tally.Cases, Tally.Successes, Tally.Cases - Tally.Successes, Tally.LongestMs, Tally.LongestBoundMs);
        for (const auto& [kind, counts] : Tally.Kinds) std::printf(" %s %u (%u)", kind.c_str(), counts.first, counts.second);
        std::printf("\n");
        std::fflush(stdout);
    }

    // Counts the faults drawn by kind, and those that fired: marked in the trace, or for a timed
    // unplug no longer pending.
    void CountFaults(const std::vector<std::string>& faults, const std::vector<std::string>& trace, const std::string& pending)
    {
        std::map<std::string, uint32_t> marked;
        for (const std::string& entry : trace)
            for (size_t at = entry.find('+'); at != std::string::npos; at = entry.find('+', at + 1)) {
                size_t end = at + 1;
                while (end < entry.size() && std::isalpha(static_cast<unsigned char>(entry[end]))) ++end;
                ++marked[entry.substr(at + 1, end - at - 1)];
            }
        for (const std::string& fault : faults) {
            const bool timed = StartsWith(fault, "unplug");
            const std::string kind = timed ? "unplug-timed" : fault.substr(6, fault.find(' ', 6) - 6);
            auto& [drawn, fired] = Tally.Kinds[kind + (fault.find("phase=2") != std::string::npos ? "-phase2" : "")];
            ++drawn;
            if (timed ? pending.find("unplug in=") == std::string::npos : marked[kind] > 0) {
                ++fired;
                if (!timed) --marked[kind];
            }
        }
    }

    struct {
        uint32_t Cases = 0, Successes = 0, LongestMs = 0, LongestBoundMs = 0;
        std::map<std::string, std::pair<uint32_t, uint32_t>> Kinds;
    } Tally;
    TModul* Modul = nullptr;
    std::unique_ptr<TChipModel> Model;
    std::unique_ptr<TLogTexts> Texts;
    std::vector<std::string> Files;
};

TEST_F(BoardSequences, EveryOperationUnderFaultsFailsVisiblyOrLeavesTheChipAsItShould)
{
    TFuzzCases(0xC4A05u, 16).Run([&](uint32_t seed) { RunCase(seed); });
    PrintTally();
}

// Bigger pages, more of them, and an extended fuse byte.
class LargerBoardSequences : public BoardSequences {
protected:
    std::string ControllerName() const override { return "ATmega48"; }
};

TEST_F(LargerBoardSequences, EveryOperationUnderFaultsFailsVisiblyOrLeavesTheChipAsItShould)
{
    TFuzzCases(0x48C4A05u, 6).Run([&](uint32_t seed) { RunCase(seed); });
    PrintTally();
}

} // namespace
