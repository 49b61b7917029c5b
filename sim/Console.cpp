/*
 * Turns a line of text into an action on the board or its port and a one-line reply. Run splits
 * the line, picks the branch by the first word and hands longer jobs to a helper. The helpers work
 * directly on the identity, state and target memories that the board lends out by reference, so a
 * change is in force as soon as the reply exists. State writes the board as lines of this same
 * language, SaveState stores them, and LoadState feeds them back through Run, so a setting added
 * to State needs a command that Run accepts.
 */
#include "Console.h"

#include "Text.h"

#include <fstream>

namespace {

// LoadState recognises success by this prefix, so a successful reply has to begin with it.
const std::string Ok = "OK";

std::string Err(const std::string& text) { return "ERR " + text; }

// Used for values that may contain spaces, which splitting into words would lose: "set revtext
// 1.07 b" with two words skipped gives "1.07 b".
std::string Rest(const std::string& line, size_t words)
{
    // The text after the first `words` words, spaces inside it kept.
    size_t i = 0;
    for (size_t w = 0; w < words; ++w) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        while (i < line.size() && line[i] != ' ')
            ++i;
    }
    // One separator is dropped and no more, so further spaces count as part of the value. "set
    // identifier " ends here at the end of the line and gives an empty value.
    if (i < line.size())
        ++i;
    return line.substr(std::min(i, line.size()));
}

// Empty means the text is neither word, which lets callers tell a typing error from a plain "off".
std::optional<bool> ParseSwitch(const std::string& text)
{
    if (text == "on" || text == "1")
        return true;
    if (text == "off" || text == "0")
        return false;
    return std::nullopt;
}

// Stops at the first zero byte or after all 16, so a serial that fills the array needs no
// terminator. Bytes behind a zero are not shown.
std::string SerialText(const std::array<uint8_t, 16>& serial)
{
    std::string text;
    for (uint8_t c : serial) {
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

} // namespace

Console::Console(Board& board, std::string tablePath, PortActions port)
    : FBoard(board), FTablePath(std::move(tablePath)), FPort(std::move(port))
{
}

std::string Console::Run(const std::string& rawLine)
{
    std::string line = rawLine;
    // Line ends go before the split because set takes its value from the raw line, where a
    // trailing carriage return would become part of the text.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return Err("empty command");
    const std::string& cmd = words[0];
    if (cmd == "ping")
        return Ok;
    if (cmd == "stop") {
        FPort.Stop();
        return Ok;
    }
    if (cmd == "controller")
        return Controller(words);
    // A value may be missing, which sets a text key to empty. Without a key the line falls through
    // to the unknown command reply, as do get, send, echo and save with the wrong number of words.
    if (cmd == "set" && words.size() >= 2)
        return Set(words[1], Rest(line, 2));
    if (cmd == "get" && words.size() == 2)
        return Get(words[1]);
    if (cmd == "fault") {
        // Add gets the words after "fault" and reports success as an empty string.
        const std::string error = FBoard.Faults().Add({words.begin() + 1, words.end()});
        return error.empty() ? Ok : Err(error);
    }
    if (cmd == "faults") {
        const std::string faults = FBoard.Faults().Describe();
        const std::string timed = FPort.Timed();
        // Board faults and timed unplugs are kept in different places. The "; " goes between them
        // just when both lists have text.
        return Ok + " " + faults + (faults.empty() || timed.empty() ? "" : "; ") + timed;
    }
    if (cmd == "clearfaults") {
        FBoard.Faults().Clear();
        FPort.CancelTimed();
        return Ok;
    }
    if (cmd == "read")
        return Read(words);
    if (cmd == "write")
        return Write(words);
    if (cmd == "erase") {
        FBoard.Chip().ChipErase();
        return Ok;
    }
    if (cmd == "trace")
        return Trace(words);
    if (cmd == "reset") {
        FBoard.Reset();
        return Ok;
    }
    // The bare form is taken first, so the branch below can rely on words[1] being there.
    if (cmd == "unplug" && words.size() == 1) {
        FPort.Unplug();
        return Ok;
    }
    if (cmd == "unplug") {
        const auto in = ParseNumber(words[1]);
        const auto down = words.size() == 3 ? ParseNumber(words[2]) : std::nullopt;
        // An omitted second time and an unreadable one both leave down empty; the word count tells
        // them apart. "unplug 500" passes, "unplug 500 x" is refused.
        if (words.size() > 3 || !in || (words.size() == 3 && !down))
            return Err("unplug [<in ms> [<for ms>]]");
        FPort.UnplugLater(*in, down);
        return Ok;
    }
    if (cmd == "plug") {
        const std::string name = FPort.Plug();
        return name.empty() ? Err("cannot open a pseudo-terminal") : Ok + " " + name;
    }
    if (cmd == "send" && words.size() == 2) {
        auto bytes = FromHex(words[1]);
        if (!bytes)
            return Err("bad hex");
        FPort.Send(std::move(*bytes));
        return Ok;
    }
    if (cmd == "echo" && words.size() == 2) {
        const auto on = ParseSwitch(words[1]);
        if (!on)
            return Err("echo on|off");
        FPort.SetEcho(*on);
        return Ok;
    }
    if (cmd == "save" && words.size() == 2) {
        std::string error;
        return SaveState(words[1], error) ? Ok : Err(error);
    }
    return Err("unknown command " + cmd);
}

std::string Console::Controller(const std::vector<std::string>& words)
{
    if (words.size() == 1)
        return Ok + " " + FBoard.Chip().Info().Name;
    std::string error;
    // The lookup comes before the board is touched, so an unknown name leaves the current
    // controller and its memories in place.
    auto info = LoadController(FTablePath, words[1], error);
    if (!info)
        return Err(error);
    FBoard.SelectController(std::move(*info));
    return Ok + " " + FBoard.Chip().Info().Name;
}

std::string Console::Set(const std::string& key, const std::string& value)
{
    BoardIdentity& id = FBoard.Identity();
    BoardState& state = FBoard.State();
    // Text keys are handled before the number is parsed, since a value such as "1.07 b" is valid
    // for them.
    if (key == "identifier") {
        id.Identifier = value;
        return Ok;
    }
    if (key == "revtext") {
        id.RevisionText = value;
        return Ok;
    }
    if (key == "serial") {
        // Cleared first so that a shorter serial keeps no tail of the old one. Text beyond 16
        // characters is cut off.
        id.Serial.fill(0);
        std::copy_n(value.begin(), std::min<size_t>(value.size(), 16), id.Serial.begin());
        return Ok;
    }
    if (key == "power" || key == "timing") {
        const auto on = ParseSwitch(value);
        if (!on)
            return Err(key + " on|off");
        // Power goes through the board and not straight into its state, because losing the supply
        // also ends programming mode.
        if (key == "power")
            FBoard.SetPower(*on);
        else
            FBoard.SetTiming(*on);
        return Ok;
    }
    // Parsed before the key is looked at, so an unknown key with a value that is no number is
    // answered with "bad number".
    const auto number = ParseNumber(value);
    if (!number)
        return Err("bad number " + value);
    if (key == "mode")
        id.Mode = static_cast<uint8_t>(*number);
    else if (key == "revision")
        id.Revision = static_cast<uint16_t>(*number);
    else if (key == "warn")
        id.CurrentWarn = static_cast<uint16_t>(*number);
    else if (key == "break")
        id.CurrentBreak = static_cast<uint16_t>(*number);
    else if (key == "osc")
        id.Oscillator = static_cast<uint8_t>(*number);
    else if (key == "current")
        state.Current = static_cast<uint16_t>(*number);
    else
        return Err("unknown key " + key);
    return Ok;
}

std::string Console::Get(const std::string& key) const
{
    const BoardIdentity& id = FBoard.Identity();
    const BoardState& state = FBoard.State();
    if (key == "identifier")
        return Ok + " " + id.Identifier;
    if (key == "revtext")
        return Ok + " " + id.RevisionText;
    if (key == "serial")
        return Ok + " " + SerialText(id.Serial);
    if (key == "mode")
        return Ok + " " + std::to_string(id.Mode);
    if (key == "revision")
        return Ok + " " + std::to_string(id.Revision);
    if (key == "warn")
        return Ok + " " + std::to_string(id.CurrentWarn);
    if (key == "break")
        return Ok + " " + std::to_string(id.CurrentBreak);
    if (key == "osc")
        return Ok + " " + std::to_string(id.Oscillator);
    if (key == "current")
        return Ok + " " + std::to_string(state.Current);
    if (key == "power")
        return Ok + (state.Power ? " on" : " off");
    // Programming mode, speed and LEDs can be read here but have no counterpart in Set.
    if (key == "progmode")
        return Ok + (state.ProgrammingMode ? " on" : " off");
    if (key == "speed")
        return Ok + " " + std::to_string(state.SpeedIndex);
    if (key == "leds")
        return Ok + " " + std::to_string(state.Leds);
    if (key == "echo")
        return Ok + (FPort.Echo() ? " on" : " off");
    if (key == "timing")
        return Ok + (FBoard.Timing() ? " on" : " off");
    if (key == "modelled")
        return Ok + " " + std::to_string(FBoard.ModelledUs());
    return Err("unknown key " + key);
}

// Returns a view of the live bytes, not a copy, so Write changes the target through it. An empty
// view is the sign for an unknown name.
std::span<uint8_t> Console::Memory(const std::string& name)
{
    Target& chip = FBoard.Chip();
    if (name == "flash")
        return chip.Flash();
    if (name == "eeprom")
        return chip.Eeprom();
    if (name == "signature")
        return chip.Signature();
    if (name == "serial")
        return FBoard.Identity().Serial;
    // Fuses and the lock byte are wrapped as memories one byte long, so the same bounds checks in
    // Read and Write cover them.
    if (name == "fuselow")
        return {&chip.Fuse(FuseByte::Low), 1};
    if (name == "fusehigh")
        return {&chip.Fuse(FuseByte::High), 1};
    if (name == "fuseext")
        return {&chip.Fuse(FuseByte::Ext), 1};
    if (name == "lock")
        return {&chip.Fuse(FuseByte::Lock), 1};
    return {};
}

std::string Console::Read(const std::vector<std::string>& words)
{
    if (words.size() < 2 || words.size() > 4)
        return Err("read <memory> [offset [length]]");
    const std::span<uint8_t> memory = Memory(words[1]);
    if (memory.empty())
        return Err("unknown memory " + words[1]);
    const auto offset = words.size() > 2 ? ParseNumber(words[2]) : std::optional<uint32_t>(0);
    // An offset equal to the size is allowed and reads nothing. Ruling out larger ones here keeps
    // the subtractions below from wrapping around.
    if (!offset || *offset > memory.size())
        return Err("bad offset");
    // Without a length the read runs to the end: offset 1000 in 1024 bytes gives 24, and an
    // explicit 25 is refused.
    const auto length = words.size() > 3 ? ParseNumber(words[3]) : std::optional<uint32_t>(static_cast<uint32_t>(memory.size() - *offset));
    if (!length || *length > memory.size() - *offset)
        return Err("bad length");
    return Ok + " " + ToHex(memory.subspan(*offset, *length));
}

std::string Console::Write(const std::vector<std::string>& words)
{
    if (words.size() != 4)
        return Err("write <memory> <offset> <hex>");
    const std::span<uint8_t> memory = Memory(words[1]);
    if (memory.empty())
        return Err("unknown memory " + words[1]);
    const auto offset = ParseNumber(words[2]);
    const auto bytes = FromHex(words[3]);
    if (!offset || !bytes)
        return Err("bad offset or hex");
    // The offset is tested first, so the remaining room cannot wrap around. Both tests precede the
    // copy, so a refused write changes nothing.
    if (*offset > memory.size() || bytes->size() > memory.size() - *offset)
        return Err("past the end of " + words[1]);
    // Bytes replace the old contents directly, with no erase needed and no programming command
    // involved.
    std::copy(bytes->begin(), bytes->end(), memory.begin() + *offset);
    return Ok;
}

std::string Console::Trace(const std::vector<std::string>& words)
{
    std::vector<std::string>& trace = FBoard.Trace();
    if (words.size() == 2 && words[1] == "clear") {
        trace.clear();
        return Ok;
    }
    std::string text = Ok;
    // Entries are joined by single spaces into one reply line, so a space inside an entry would
    // make it look like two.
    for (const std::string& entry : trace)
        text += " " + entry;
    return text;
}

std::string Console::State() const
{
    Board& board = FBoard;
    Target& chip = board.Chip();
    const BoardIdentity& id = board.Identity();
    std::string text;
    // The controller has to come first: on loading, the memory lines below are checked against and
    // copied into the target selected by then. Supply, current, timing, faults and trace are not
    // part of the saved state.
    text += "controller " + chip.Info().Name + "\n";
    text += "set identifier " + id.Identifier + "\n";
    text += "set mode " + std::to_string(id.Mode) + "\n";
    text += "set revision " + std::to_string(id.Revision) + "\n";
    text += "set revtext " + id.RevisionText + "\n";
    text += "set warn " + std::to_string(id.CurrentWarn) + "\n";
    text += "set break " + std::to_string(id.CurrentBreak) + "\n";
    text += "set osc " + std::to_string(id.Oscillator) + "\n";
    // Written as hex and not with set serial, so all 16 bytes return exactly, including zeros and
    // whatever follows them.
    text += "write serial 0 " + ToHex(id.Serial) + "\n";
    text += "write flash 0 " + ToHex(chip.Flash()) + "\n";
    text += "write eeprom 0 " + ToHex(chip.Eeprom()) + "\n";
    text += "write signature 0 " + ToHex(chip.Signature()) + "\n";
    text += "write fuselow 0 " + Hex2(chip.Fuse(FuseByte::Low)) + "\n";
    text += "write fusehigh 0 " + Hex2(chip.Fuse(FuseByte::High)) + "\n";
    text += "write fuseext 0 " + Hex2(chip.Fuse(FuseByte::Ext)) + "\n";
    text += "write lock 0 " + Hex2(chip.Fuse(FuseByte::Lock)) + "\n";
    return text;
}

bool Console::SaveState(const std::string& path, std::string& error) const
{
    // The new state goes to a neighbouring file first, so a failed write leaves the previous state
    // file as it was.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename. A failed open leaves the stream in
        // a failed state too, so the one test after writing covers both cases.
        std::ofstream out(temporary, std::ios::trunc);
        out << State();
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

bool Console::LoadState(const std::string& path, const std::string& controller, std::string& error)
{
    std::ifstream in(path);
    if (!in)
        return true; // a first run starts from an erased board
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const std::vector<std::string> words = SplitWords(line);
        // Compared without regard to case, and before the line is run. As State puts this line
        // first, a mismatch in a saved file is found while the board is still unchanged.
        if (!controller.empty() && words.size() == 2 && words[0] == "controller" && !EqualNoCase(words[1], controller)) {
            error = path + " holds the " + words[1] + ", not the " + controller + " asked for";
            return false;
        }
        // Lines take effect one by one; an error further down stops the load but keeps what
        // earlier lines have set.
        const std::string reply = Run(line);
        if (reply.rfind("OK", 0) != 0) {
            // Memory lines can be very long, so the message quotes no more than the first 60
            // characters.
            error = path + ": " + reply + " in line '" + line.substr(0, 60) + "'";
            return false;
        }
    }
    return true;
}
