// The board firmware on its own, without the process around it: what it emits for a frame and
// how long it keeps each emission back.
#include "Board.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds frames straight into a board and collects what it emits together with the delay asked for.
// Nothing sleeps, so delays of many seconds can be checked at once. The board's text messages are
// dropped.
class BoardOnBench {
public:
    BoardOnBench()
        : FBoard(BuiltinAtmega328P(), [this](Emission e) { Out.push_back(std::move(e)); }, [](const std::string&) {})
    {
    }

    Board& Get() { return FBoard; }
    void Frame(uint16_t word, const Bytes& block = {})
    {
        // The command word goes out high byte first, so 0x30A5 becomes 30 A5. A block follows with
        // its check sum, and an empty one sends nothing more.
        FBoard.Receive(Bytes{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
        if (!block.empty())
            FBoard.Receive(WithCrc(block));
    }
    void Fault(const std::string& order)
    {
        std::vector<std::string> words;
        for (size_t at = 0; at < order.size();) {
            // For the last word find gives npos, which min cuts down to the length. In "late
            // phase=2" the words end at 4 and 12, and at = 13 then ends the loop.
            const size_t end = std::min(order.find(' ', at), order.size());
            words.push_back(order.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(FBoard.Faults().Add(words), "");
    }
    void EnterAtSpeed(uint8_t index)
    {
        Frame(0x30AA, {index});
        // Drops the answers to entering the mode, so that a case sees the emissions of its own
        // action alone.
        Out.clear();
    }

    // Declared ahead of FBoard so that it exists before the board, whose callback writes to it,
    // and outlives it.
    std::vector<Emission> Out;

private:
    Board FBoard;
};

} // namespace

TEST(Board, DefaultLateAnswerComesAfterTheLongestWaitOfTheHost)
{
    // A host without a speed choice sends index 5 and waits 12 s for a page status; at a chosen
    // speed it waits (index + 2) s; other answers have fixed time-outs.
    const struct {
        const char* Name;
        uint8_t Speed;
        const char* Fault;
        std::function<void(BoardOnBench&)> Action;
        std::vector<std::pair<uint32_t, size_t>> Emissions; // delay in ms, byte count
    } cases[] = {
        {"read at 4 MHz", 0, "late", [](BoardOnBench& b) { b.Frame(0x30A5, EepromBlock(4, 0, 1024)); }, {{0, 1}, {2300, 7}}},
        {"read at speed 3", 3, "late", [](BoardOnBench& b) { b.Frame(0x30A5, EepromBlock(4, 0, 1024)); }, {{0, 1}, {5300, 7}}},
        {"read at speed 5", 5, "late", [](BoardOnBench& b) { b.Frame(0x30A5, EepromBlock(4, 0, 1024)); }, {{0, 1}, {12300, 7}}},
        {"read at 1 kHz", 10, "late", [](BoardOnBench& b) { b.Frame(0x30A4, FlashBlock(128, 0, 32768)); }, {{0, 1}, {12300, 131}}},
        {"read data only", 0, "late phase=2", [](BoardOnBench& b) { b.Frame(0x30A5, EepromBlock(4, 0, 1024)); },
         {{0, 1}, {0, 1}, {1300, 6}}},
        {"write command status", 0, "late", [](BoardOnBench& b) { b.Frame(0x30A3, Cat(EepromBlock(4, 0, 1024), {4})); },
         {{0, 1}, {1300, 1}}},
        {"write page status", 5, "late phase=2",
         [](BoardOnBench& b) {
             b.Frame(0x30A3, Cat(EepromBlock(4, 0, 1024), {4}));
             b.Get().Receive(WithCrc({1, 2, 3, 4}));
         },
         {{0, 1}, {0, 1}, {12300, 1}}},
        {"refused read at speed 3", 3, "late",
         [](BoardOnBench& b) {
             // Adds a second fault to the late one: the answer shrinks to a single status byte but
             // keeps the delay of a page read.
             b.Fault("refuse");
             b.Frame(0x30A5, EepromBlock(4, 0, 1024));
         },
         {{0, 1}, {5300, 1}}},
        {"fuse read", 0, "late", [](BoardOnBench& b) { b.Frame(0x30A8, {0x50, 0, 0, 0}); }, {{0, 1}, {800, 4}}},
        {"fuse write", 0, "late", [](BoardOnBench& b) { b.Frame(0x30A6, {0xAC, 0xA0, 0, 0, 0x50, 0, 0, 0, 0xE2, 0}); },
         {{0, 1}, {1300, 2}}},
        {"programming mode", 0, "late", [](BoardOnBench& b) { b.Frame(0x30AA, {2}); }, {{0, 1}, {1800, 1}}},
        {"leave", 0, "late", [](BoardOnBench& b) { b.Frame(0x30A9); }, {{1300, 1}}},
        {"given delay", 0, "late 40", [](BoardOnBench& b) { b.Frame(0x30A9); }, {{40, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BoardOnBench board;
        board.EnterAtSpeed(c.Speed);
        board.Fault(c.Fault);
        c.Action(board);
        std::vector<std::pair<uint32_t, size_t>> emissions;
        for (const Emission& e : board.Out)
            emissions.emplace_back(e.DelayUs / 1000, e.Bytes.size());
        EXPECT_EQ(emissions, c.Emissions);
        // An empty description shows that the action has used up the fault.
        EXPECT_EQ(board.Get().Faults().Describe(), "");
    }
}

TEST(Board, ALateStatusOfAPageWriteStillAwaitsThePage)
{
    BoardOnBench board;
    board.EnterAtSpeed(0);
    // The delay is only noted in the emission, so the board accepts the page right away, long
    // before 5000 ms have passed.
    board.Fault("late 5000");
    board.Frame(0x30A3, Cat(EepromBlock(4, 8, 1024), {4}));
    EXPECT_TRUE(board.Get().MidFrame());
    board.Get().Receive(WithCrc({1, 2, 3, 4}));
    EXPECT_FALSE(board.Get().MidFrame());
    EXPECT_EQ(board.Get().Chip().Eeprom()[8], 1);
    // One byte for the command word, the late status of the command, then the status of the page.
    ASSERT_EQ(board.Out.size(), 3u);
    EXPECT_EQ(board.Out[2].Bytes, Bytes{0x00});
}
