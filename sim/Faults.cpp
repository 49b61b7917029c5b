/*
 * Keeps a list of armed faults and hands them out when their command comes. Add turns the words of
 * a control line into a Fault and appends it after its checks pass. Take counts matching commands
 * down in each pending fault and moves the expired ones to the caller. Describe writes faults back
 * as text close to the form that Add reads.
 */
#include "Faults.h"

#include "Text.h"

#include <array>
#include <utility>

namespace {

// KindOf and FaultName both search this table. A kind without an entry cannot be armed by name and
// is described as "?"; a new entry needs the array size raised with it.
constexpr std::array<std::pair<FaultKind, const char*>, 16> Names{{
    {FaultKind::NoAck, "noack"},
    {FaultKind::BadCrc, "badcrc"},
    {FaultKind::Status, "status"},
    {FaultKind::PowerFault, "powerfault"},
    {FaultKind::Silence, "silence"},
    {FaultKind::Short, "short"},
    {FaultKind::Late, "late"},
    {FaultKind::LateAck, "lateack"},
    {FaultKind::CorruptRead, "corruptread"},
    {FaultKind::CorruptWrite, "corruptwrite"},
    {FaultKind::Identifier, "identifier"},
    {FaultKind::Revision, "revision"},
    {FaultKind::Mode, "mode"},
    {FaultKind::Unplug, "unplug"},
    {FaultKind::Reply, "reply"},
    {FaultKind::Refuse, "refuse"},
}};

std::optional<FaultKind> KindOf(const std::string& name)
{
    for (const auto& [kind, text] : Names)
        if (name == text)
            return kind;
    return std::nullopt;
}

bool NeedsNumber(FaultKind kind)
{
    return kind == FaultKind::Status || kind == FaultKind::Revision || kind == FaultKind::Mode;
}

} // namespace

const char* FaultName(FaultKind kind)
{
    for (const auto& [k, text] : Names)
        if (k == kind)
            return text;
    return "?";
}

// Options at their defaults are left out, except nth, which shows the count still to go. A late
// fault with At 4 and Number 500 gives "late nth=1 at=4 500".
std::string Fault::Describe() const
{
    std::string text = FaultName(Kind);
    if (Command)
        text += " cmd=" + Hex4(*Command);
    text += " nth=" + std::to_string(Nth);
    if (Phase != 1)
        text += " phase=" + std::to_string(Phase);
    if (At != 0)
        text += " at=" + std::to_string(At);
    if (Keep)
        text += " keep=1";
    if (Number)
        text += " " + std::to_string(*Number);
    if (!Text.empty())
        text += " " + Text;
    return text;
}

std::string FaultQueue::Add(const std::vector<std::string>& words)
{
    if (words.empty())
        return "fault kind missing";
    const auto kind = KindOf(words[0]);
    if (!kind)
        return "unknown fault kind " + words[0];
    Fault fault;
    fault.Kind = *kind;
    size_t i = 1;
    // Options come before the argument: the first word without '=' ends them, and the words from
    // there on form the argument.
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        const size_t eq = word.find('=');
        if (eq == std::string::npos)
            break;
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        const auto number = key == "cmd" ? ParseHexNumber(value) : ParseNumber(value);
        if (!number)
            return "bad value in " + word;
        // A known key whose value is out of range, or that does not suit the kind, falls through
        // to "bad option". nth=0 has to be refused, because the countdown in Take would wrap
        // around instead of reaching 0.
        if (key == "cmd")
            fault.Command = static_cast<uint16_t>(*number);
        else if (key == "nth" && *number >= 1)
            fault.Nth = *number;
        else if (key == "phase" && (*number == 1 || *number == 2))
            fault.Phase = static_cast<uint8_t>(*number);
        else if (key == "at" && fault.Kind == FaultKind::Late)
            fault.At = *number;
        else if (key == "keep" && fault.Kind == FaultKind::Status && *number == 1)
            fault.Keep = true;
        else
            return "bad option " + word;
    }
    // The words are joined by single spaces, so an identifier may consist of several.
    std::string rest;
    for (; i < words.size(); ++i)
        rest += (rest.empty() ? "" : " ") + words[i];
    if (fault.Kind == FaultKind::Identifier) {
        fault.Text = rest;
    } else if (fault.Kind == FaultKind::Reply) {
        // The bytes are decoded here just to reject bad input at once; the fault keeps the hex
        // text.
        const auto bytes = FromHex(rest);
        if (!bytes || bytes->empty())
            return "fault reply needs the bytes as hex";
        fault.Text = rest;
    } else if (fault.Kind == FaultKind::Refuse && rest == "none") {
        fault.Text = rest;
    } else if (fault.Kind == FaultKind::Refuse && !rest.empty()) {
        // A refusal that answered 0 would report the command carried out.
        fault.Number = ParseNumber(rest);
        if (!fault.Number || *fault.Number == 0 || *fault.Number > 0xFF)
            return "a refusal answers a failing status (1 to 255) or none";
    } else if (!rest.empty()) {
        fault.Number = ParseNumber(rest);
        if (!fault.Number)
            return "bad argument " + rest;
    } else if (NeedsNumber(fault.Kind)) {
        return std::string("fault ") + FaultName(fault.Kind) + " needs a value";
    }
    FPending.push_back(std::move(fault));
    return {};
}

std::vector<Fault> FaultQueue::Take(uint16_t command, const std::function<bool(const Fault&)>& applies)
{
    std::vector<Fault> fired;
    for (auto it = FPending.begin(); it != FPending.end();) {
        // The order of the tests matters: Nth goes down only for a command that matches and that
        // `applies` accepts. With nth=2 the first such command leaves 1 and the second fires.
        // Several faults can fire on one command, in the order they were added.
        if ((!it->Command || *it->Command == command) && applies(*it) && --it->Nth == 0) {
            fired.push_back(std::move(*it));
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    return fired;
}

std::string FaultQueue::Describe() const
{
    std::string text;
    for (const Fault& fault : FPending)
        text += (text.empty() ? "" : "; ") + fault.Describe();
    return text;
}
