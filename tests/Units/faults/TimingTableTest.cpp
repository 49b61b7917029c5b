// The board's time limits: an answer that comes just inside its limit is taken, one that comes just
// past it fails its command with the command's own lines. The limits are written here as the
// protocol gives them. Each case waits about twice its limit, the page waits of the slow SPI speeds
// up to 24 s: the table runs in the executable that waits out time-outs.
#include "BoardFixture.h"
#include "Streams.h"

#include <algorithm>
#include <functional>

namespace {

// A small controller: the pages of a transfer that are not late cost next to nothing.
class TimingTable : public ControllerTest {
protected:
    std::string ControllerName() const override { return "ATtiny13"; }
};

// How far inside and past its limit the answer comes: room for the way through the pseudo-terminal
// and a busy machine, small beside every limit.
constexpr uint32_t Inside = 150, Past = 250;

struct TTimedCase {
    std::string Name;
    uint32_t Limit;    // ms
    int32_t SpiIndex;  // the speed chosen for the session
    TSimFault Fault;   // Late or LateAck, with the delay the case gives it
    TFaultWhere Where;
    std::function<bool()> Run;
    std::vector<TLogLine> FailureTail; // the last lines of the user's log when the answer came too late
};

bool EndsWith(const std::vector<TLogLine>& log, const std::vector<TLogLine>& tail)
{
    return log.size() >= tail.size() && std::equal(tail.begin(), tail.end(), log.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST_F(TimingTable, AnAnswerJustInsideItsLimitIsTakenAndOneJustPastItFailsItsCommand)
{
    const auto image = ImageOf(RandomBytes(64, 12), Modul->EEPromSize);
    TModul& modul = *Modul;
    const auto enter = [&modul] { return EnterProgrammingMode(modul, RecordLog); };
    const std::function<bool()> readEeprom = [enter, &modul, this] {
        TMemoryStream stream;
        return enter() && ReadEeprom(modul, stream, Bar, false, RecordLog);
    };
    const std::function<bool()> writeEeprom = [enter, &modul, &image, this] { return enter() && WriteEeprom(modul, *image, Bar, RecordLog); };
    const std::vector<TLogLine> readFailed{Plain(clRed, Text(3075))}, writeFailed{Plain(clRed, Text(3071))};

    std::vector<TTimedCase> cases{
        {"the acknowledge", 500, 0, TSimFault::LateAck, {CMD_CHIP_ERASE},
         [enter, &modul] { return enter() && ChipErase(modul, nullptr, RecordLog); }, {Plain(clRed, Text(3078))}},
        {"the entry into programming mode", 1500, 0, TSimFault::Late, {CMD_ENTER_PROG_MODE}, enter,
         {Plain(clGray, ""), Plain(clRed, Text(3020)), Plain(clGray, Text(3021)), Plain(clGray, Text(3022)),
          Plain(clGray, Text(3023)), Plain(clGray, "")}},
        {"the erase", 1000, 0, TSimFault::Late, {CMD_CHIP_ERASE},
         [enter, &modul] { return enter() && ChipErase(modul, nullptr, RecordLog); }, {Plain(clRed, Text(3078))}},
        {"a fuse write and its read-back", 1000, 0, TSimFault::Late, {CMD_ISP_WRITE_READ},
         [enter] {
             uint8_t value = 0x62;
             return enter() && IspWriteReadBack(value, ISP_WRITE_FUSE_LOW, ISP_READ_FUSE_LOW, 5, RecordLog);
         },
         {Plain(clRed, Text(3077))}},
        {"the status of a fuse read", 500, 0, TSimFault::Late, {CMD_ISP_READ},
         [enter] {
             uint8_t value = 0;
             return enter() && IspRead(value, ISP_READ_FUSE_LOW, RecordLog);
         },
         {Plain(clRed, Text(3077))}},
        {"the LEDs", 500, 0, TSimFault::Late, {CMD_SET_LEDS}, [] { return SetLeds(1, RecordLog); }, {Plain(clRed, "Error Set LEDs")}},
        {"the first status of a page write", 1000, 0, TSimFault::Late, {CMD_WRITE_EEPROM_PAGE}, writeEeprom, writeFailed},
        {"the data of a page read after its status", 1000, 0, TSimFault::Late, {CMD_READ_EEPROM_PAGE, 1, true}, readEeprom,
         readFailed},
    };
    // The page wait at each SPI speed, (index + 2) s: taken by the status of a page read at one
    // speed and by the status after a page's data at the next.
    for (int32_t index = 0; index <= 10; ++index) {
        const bool read = index % 2 == 0;
        cases.push_back({std::string(read ? "a page read's status" : "the status after a page's data") + " at speed "
                             + std::to_string(index),
                         static_cast<uint32_t>(index + 2) * 1000, index, TSimFault::Late,
                         {read ? CMD_READ_EEPROM_PAGE : CMD_WRITE_EEPROM_PAGE, 1, !read}, read ? readEeprom : writeEeprom,
                         read ? readFailed : writeFailed});
    }

    for (const TTimedCase& c : cases) {
        View.SpiIndex = c.SpiIndex;
        {
            SCOPED_TRACE(c.Name + ", just inside its " + std::to_string(c.Limit) + " ms");
            Connect();
            ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Limit - Inside, c.Where));
            EXPECT_TRUE(c.Run()) << testing::PrintToString(UserLog);
            EXPECT_EQ(Sim->PendingFaults(), "") << "the fault was not used";
            ProgUSB->Disconnect();
        }
        {
            SCOPED_TRACE(c.Name + ", just past its " + std::to_string(c.Limit) + " ms");
            Connect();
            ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Limit + Past, c.Where));
            EXPECT_FALSE(c.Run());
            EXPECT_TRUE(EndsWith(UserLog, c.FailureTail)) << testing::PrintToString(UserLog);
            const auto debug = DebugLines();
            EXPECT_NE(std::find(debug.begin(), debug.end(), Bold(clRed, "Receive Timeout")), debug.end())
                << testing::PrintToString(debug);
            EXPECT_EQ(Sim->PendingFaults(), "") << "the fault was not used";
            // The late answer is still on its way: a fresh line for the next case.
            FreshBoardAndLink();
        }
    }
}

} // namespace
