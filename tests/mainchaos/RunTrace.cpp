#include "RunTrace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

const std::string Leave = "30A9:", SupplyOff = "30B0:0809", SupplyOn = "30B0:ABCD";

// The block of an entry, when the board took it whole: not one cut short by a time-out or a lost
// port, nor one that never came.
std::optional<std::string> WholeBlock(const std::string& entry)
{
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.find('~') < colon) return std::nullopt;
    return ParseEntry(entry).Block;
}

// The faulty run's entry is the command that the run without faults sent there. Where a fault
// took the acknowledge, the line or the frame, or (partial) where a late answer may have held up
// the acknowledge, the block may be missing.
bool Same(const std::string& faulty, const std::string& clean, bool partial)
{
    const TEntry f = ParseEntry(faulty), c = ParseEntry(clean);
    if (f.Word != c.Word) return false;
    if (const auto block = WholeBlock(faulty)) return *block == c.Block;
    return partial || c.Block.empty() || faulty.find_first_of("+~") != std::string::npos;
}

bool Loose(const TDrawnFault& fault)
{
    // A late answer leaves the line talking into the wait for quiet before the next command, and
    // a late acknowledge or a garbled page status leaves the board awaiting bytes the host never
    // sends: the closing commands may be lost in the line.
    return fault.Kind == "late" || fault.Kind == "lateack" || (fault.Kind == "reply" && IsPageWrite(fault.Word));
}

// The first entry before `end` that matches, or npos.
size_t IndexOf(const std::vector<std::string>& trace, size_t end, const std::function<bool(const std::string&)>& match)
{
    for (size_t i = 0; i < std::min(end, trace.size()); ++i)
        if (match(trace[i])) return i;
    return std::string::npos;
}

// The closing commands after the first failing command, entry j of the run without faults (its
// size: none failed).
std::vector<std::string> After(const TRun& run, bool success, const std::vector<std::string>& clean, size_t j)
{
    if (run.Operation == TBoardOperation::Reset || j >= clean.size()) return {};
    const size_t closing = clean.size() - ClosingOf(run, success).size();
    if (j == closing) return {SupplyOff}; // the leave itself failed
    if (j > closing) {
        // The supply commands of a success go on whatever their answers.
        std::vector<std::string> rest;
        for (size_t i = j + 1; i < clean.size(); ++i) rest.push_back(EntryKey(clean[i]));
        return rest;
    }
    const bool entered = IndexOf(clean, j, [](const std::string& e) { return BeginsWith(e, "30AA"); }) < j;
    std::vector<std::string> out;
    if (entered) out.push_back(Leave);
    if (run.Operation == TBoardOperation::Signature) {
        // The supply goes off after a failure only when its switching on was asked for.
        if (IndexOf(clean, closing, [](const std::string& e) { return EntryKey(e) == SupplyOn; }) <= j) out.push_back(SupplyOff);
    } else {
        out.push_back(SupplyOff);
        // The automatic sequence switches it off once for the entry that did not succeed, and
        // once more as the end of any failure.
        if (run.Operation == TBoardOperation::Auto && !entered) out.push_back(SupplyOff);
    }
    return out;
}

// The faulty run is the run without faults up to entry j, then the closing commands: all of them,
// or, where the line may have swallowed some (from entry `loose` on), those in order that came
// through, whole or without their blocks (lost: those up to where the port went).
bool Fits(const std::vector<std::string>& faulty, const std::vector<std::string>& clean, size_t j,
          const std::vector<std::string>& after, size_t loose, bool unplugged)
{
    const size_t head = std::min(j + 1, clean.size());
    if (faulty.size() < head && !unplugged) return false;
    auto partial = [&](size_t i) { return i >= loose || (unplugged && i + 1 == faulty.size()); };
    for (size_t i = 0; i < std::min(head, faulty.size()); ++i)
        if (!Same(faulty[i], clean[i], partial(i))) return false;
    size_t at = 0;
    for (size_t i = head; i < faulty.size(); ++i) {
        if (partial(i))
            while (at < after.size() && !Same(faulty[i], after[at], true)) ++at;
        if (at >= after.size() || !Same(faulty[i], after[at], partial(i))) return false;
        ++at;
    }
    return loose < faulty.size() || unplugged || at == after.size();
}

std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& e : entries) text += " " + e;
    return text;
}

} // namespace

bool HasMark(const std::string& entry, const std::string& kind)
{
    const std::string mark = "+" + kind;
    for (size_t at = entry.find(mark); at != std::string::npos; at = entry.find(mark, at + 1)) {
        const size_t end = at + mark.size();
        if (end == entry.size() || !std::isalpha(static_cast<unsigned char>(entry[end]))) return true;
    }
    return false;
}

std::vector<std::string> ClosingOf(const TRun& run, bool success)
{
    if (run.Operation == TBoardOperation::Reset) return {};
    if (!success) return {Leave, SupplyOff};
    switch (run.Power) {
    case 1: return {Leave, SupplyOff};
    case 2: return {Leave, SupplyOff, SupplyOn};
    default: return {Leave};
    }
}

std::vector<size_t> MarkedEntries(const std::vector<TDrawnFault>& fired, const std::vector<std::string>& trace)
{
    std::vector<size_t> at(fired.size(), trace.size());
    std::vector<bool> placed(fired.size(), false);
    for (size_t i = 0; i < trace.size(); ++i)
        for (size_t f = 0; f < fired.size(); ++f)
            if (!placed[f] && !fired[f].Timed() && BeginsWith(trace[i], fired[f].Word) && HasMark(trace[i], fired[f].Kind)) {
                // One fault a mark: a second fault of the kind on the word is on a later entry.
                bool taken = false;
                for (size_t g = 0; g < f; ++g)
                    taken = taken || (placed[g] && at[g] == i && fired[g].Kind == fired[f].Kind);
                if (taken) continue;
                at[f] = i;
                placed[f] = true;
            }
    return at;
}

bool Accepted(const TDrawnFault& fault, int32_t spi)
{
    return fault.InTime(spi) || ((fault.Kind == "identifier" || fault.Kind == "revision" || fault.Kind == "mode") && !fault.Spoils(spi));
}

std::string UnexpectedCommands(const TRun& run, bool success, bool red, const std::vector<std::string>& clean,
                               const std::vector<std::string>& faulty, const std::vector<TDrawnFault>& fired)
{
    const std::vector<size_t> marked = MarkedEntries(fired, faulty);
    bool unplugged = false, certain = false, dataOnly = true;
    size_t first = std::string::npos, loose = std::string::npos;
    for (size_t f = 0; f < fired.size(); ++f) {
        const TDrawnFault& fault = fired[f];
        unplugged = unplugged || fault.Timed() || fault.Kind == "unplug";
        if (fault.Timed() || Accepted(fault, run.Spi)) continue;
        if (Loose(fault)) loose = std::min(loose, marked[f]);
        // A data error shows only where the data are compared, after the command.
        const bool data = fault.Kind == "corruptread" || fault.Kind == "corruptwrite";
        dataOnly = dataOnly && data;
        const bool sure = fault.Spoils(run.Spi) && !data;
        if (marked[f] < first) first = marked[f], certain = sure;
        else if (marked[f] == first) certain = certain || sure;
    }
    // The first failing command: the one a fault surely spoiled, or any from the first fault on;
    // a red run has one (a lost port aside, which may come after the last command), and data
    // that a verify finds wrong fail it before the closing commands.
    size_t from = clean.size(), to = clean.size();
    if (red && first != std::string::npos) {
        from = first;
        if (certain) to = first;
        else if (!unplugged) to = dataOnly ? clean.size() - ClosingOf(run, success).size() - 1 : clean.size() - 1;
    } else if (red && unplugged) {
        from = 0;
    }
    for (size_t j = from; j <= to; ++j)
        if (Fits(faulty, clean, j, After(run, success, clean, j), loose, unplugged)) return {};
    return "the commands after the failure are not the closing ones: sent" + Joined(faulty) + "; without faults" +
           Joined(clean) + (certain ? "; failing at entry " + std::to_string(first) : std::string());
}

TBoardEnd BoardEndOf(const std::vector<std::string>& faulty, const std::vector<TDrawnFault>& fired, const std::string& powerBefore)
{
    for (const TDrawnFault& fault : fired)
        if (fault.Timed() || fault.Kind == "unplug") return {};
    TBoardEnd end{powerBefore, "off"};
    for (const std::string& entry : faulty) {
        if (HasMark(entry, "refuse")) continue;
        const TEntry e = ParseEntry(entry);
        const auto block = WholeBlock(entry);
        if (e.Word == "30B0" && block) {
            // A power fault leaves the supply off.
            const bool on = *block == "ABCD" && !HasMark(entry, "powerfault");
            end.Power = on ? "on" : "off";
            if (!on) end.ProgrammingMode = "off";
        } else if (e.Word == "30A9") {
            end.ProgrammingMode = "off";
        } else if (e.Word == "30AA" && block) {
            // The board programs the target on its own supply; entered or not, by an answer that
            // may have been lost.
            end.Power = "on";
            end.ProgrammingMode = "";
        }
    }
    return end;
}

std::string WrongBlocks(const std::vector<std::string>& trace, int32_t spi, const TWriteDelays& delays)
{
    // Each block's length in bytes and where in it the byte lies, and what it must be.
    struct TByte {
        const char* Word;
        size_t Size, At;
        uint8_t Value;
        const char* What;
    };
    const TByte wanted[] = {
        {"30AA", 1, 0, static_cast<uint8_t>(spi), "speed index"}, {"30A2", 11, 10, delays.Flash, "flash delay"},
        {"30A3", 6, 5, delays.Eeprom, "EEPROM delay"},            {"30A6", 10, 9, delays.Fuse, "fuse delay"},
        {"30AB", 1, 0, delays.Erase, "erase delay"},
    };
    for (const std::string& entry : trace) {
        const auto block = WholeBlock(entry);
        if (!block) continue;
        for (const TByte& w : wanted) {
            if (!BeginsWith(entry, w.Word) || block->size() != 2 * w.Size) continue;
            const auto value = static_cast<uint8_t>(std::strtoul(block->substr(2 * w.At, 2).c_str(), nullptr, 16));
            if (value != w.Value) return std::string(w.What) + " " + std::to_string(value) + ", not " + std::to_string(w.Value) + ", in " + entry;
        }
    }
    return {};
}
