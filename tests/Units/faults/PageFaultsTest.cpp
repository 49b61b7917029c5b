// Every fault the simulator can inject at every step of a page read and a page write, in flash
// and EEPROM: the transfer ends at that page with failure and the lines of its step.
#include "BoardFixture.h"
#include "Streams.h"

namespace {

// A small controller, so that each fault case is quick.
class PageFaults : public ControllerTest {
protected:
    // The page sizes expected at the end of each case, 32 bytes of flash and 4 of EEPROM, are
    // those of this controller, so the two must change together.
    std::string ControllerName() const override { return "ATtiny13"; }
};

// Each row starts its own programming session, arms one fault, runs a whole transfer and then
// compares four things: the user's log, the debug log, the number of page commands sent and, for
// reads, the bytes delivered.
TEST_F(PageFaults, EveryFaultOnAPageEndsTheTransfer)
{
    const std::vector<TLogLine> timeout{Bold(clRed, "Receive Timeout")};
    const std::vector<TLogLine> noStatus{Bold(clRed, "Receive Timeout"), Bold(clRed, "Status: unbekannt")};
    // Takes the list by value, so timeout and noStatus stay as they are for the rows that follow.
    // with(timeout, "wait ack Error") gives the bold time-out line and then the plain red one.
    auto with = [](std::vector<TLogLine> lines, const char* more) {
        lines.push_back(Plain(clRed, more));
        return lines;
    };
    const struct {
        const char* Name;
        bool Flash, Write;
        TSimFault Fault;
        // For a Status fault this is the status byte in the answer: 2 leads to the Verify Error
        // line, 1 to the CRC Error line. The other faults pass 0.
        uint32_t Argument;
        // Moves the fault from the first status of a page write to the status after the page's
        // data. The expected last line changes with it, from "Command Error" to "Data Error".
        bool AfterPageData;
        // An empty list has two meanings: for a bad CRC no further debug line may appear, while
        // for an unplug the list is not compared at all.
        std::vector<TLogLine> Debug; // after the speed lines; the unplug cases check the port instead
    } cases[] = {
        {"read flash, no ack", true, false, TSimFault::NoAck, 0, false, timeout},
        {"read flash, status", true, false, TSimFault::Status, 0xFF, false, {Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}},
        {"read flash, silence", true, false, TSimFault::Silence, 0, false, noStatus},
        {"read flash, late", true, false, TSimFault::Late, 0, false, noStatus},
        {"read flash, short", true, false, TSimFault::Short, 0, false, timeout},
        {"read flash, bad CRC", true, false, TSimFault::BadCrc, 0, false, {}},
        {"read flash, unplug", true, false, TSimFault::Unplug, 0, false, {}},
        {"read EEPROM, no ack", false, false, TSimFault::NoAck, 0, false, timeout},
        {"read EEPROM, status", false, false, TSimFault::Status, 1, false, {Plain(clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)")}},
        {"read EEPROM, silence", false, false, TSimFault::Silence, 0, false, noStatus},
        {"read EEPROM, late", false, false, TSimFault::Late, 0, false, noStatus},
        {"read EEPROM, short", false, false, TSimFault::Short, 0, false, timeout},
        {"read EEPROM, bad CRC", false, false, TSimFault::BadCrc, 0, false, {}},
        {"read EEPROM, unplug", false, false, TSimFault::Unplug, 0, false, {}},
        {"write flash, no ack", true, true, TSimFault::NoAck, 0, false, with(timeout, "wait ack Error")},
        {"write flash, status", true, true, TSimFault::Status, 0xFF, false, with({Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}, "Command Error")},
        {"write flash, silence", true, true, TSimFault::Silence, 0, false, with(noStatus, "Command Error")},
        {"write flash, late", true, true, TSimFault::Late, 0, false, with(noStatus, "Command Error")},
        {"write flash, data status", true, true, TSimFault::Status, 2, true,
         with({Plain(clRed, "Status: Verify Error(STATUS_VORN_VERIFY_ERROR)")}, "Data Error")},
        {"write flash, data silence", true, true, TSimFault::Silence, 0, true, with(noStatus, "Data Error")},
        {"write flash, data late", true, true, TSimFault::Late, 0, true, with(noStatus, "Data Error")},
        {"write flash, unplug", true, true, TSimFault::Unplug, 0, false, {}},
        {"write EEPROM, no ack", false, true, TSimFault::NoAck, 0, false, with(timeout, "wait ack Error")},
        {"write EEPROM, status", false, true, TSimFault::Status, 0xFF, false, with({Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}, "Command Error")},
        {"write EEPROM, silence", false, true, TSimFault::Silence, 0, false, with(noStatus, "Command Error")},
        {"write EEPROM, late", false, true, TSimFault::Late, 0, false, with(noStatus, "Command Error")},
        {"write EEPROM, data status", false, true, TSimFault::Status, 1, true,
         with({Plain(clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)")}, "Data Error")},
        {"write EEPROM, data silence", false, true, TSimFault::Silence, 0, true, with(noStatus, "Data Error")},
        {"write EEPROM, data late", false, true, TSimFault::Late, 0, true, with(noStatus, "Data Error")},
        {"write EEPROM, unplug", false, true, TSimFault::Unplug, 0, false, {}},
    };
    // The images fill both memories of the controller: 1024 bytes are 32 flash pages of 32 bytes,
    // and 64 bytes are 16 EEPROM pages of 4. A transfer that went on after the fault would
    // therefore have plenty of pages left to ask for.
    const auto flashImage = ImageOf(RandomBytes(1024, 10), Modul->FlashSize);
    const auto eepromImage = ImageOf(RandomBytes(64, 11), Modul->EEPromSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ProgrammingSession(*Modul);
        const uint16_t word = c.Write ? (c.Flash ? CMD_WRITE_FLASH_PAGE : CMD_WRITE_EEPROM_PAGE)
                                      : (c.Flash ? CMD_READ_FLASH_PAGE : CMD_READ_EEPROM_PAGE);
        // The 2 selects the second command with this word, so the first page goes through and the
        // fault meets a transfer already under way. The trace count and the stream size checked
        // below depend on it.
        ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Argument, {word, 2, c.AfterPageData}));
        TMemoryStream stream;
        bool ok = true;
        if (c.Write)
            ok = c.Flash ? WriteFlash(*Modul, *flashImage, Bar, RecordLog) : WriteEeprom(*Modul, *eepromImage, Bar, RecordLog);
        else
            ok = c.Flash ? ReadFlash(*Modul, stream, Bar, true, RecordLog) : ReadEeprom(*Modul, stream, Bar, true, RecordLog);
        EXPECT_FALSE(ok);
        const int32_t opening = c.Write ? (c.Flash ? 3051 : 3055) : (c.Flash ? 3052 : 3054);
        // Both reads share one failure text, while the writes have one each. An unplugged EEPROM
        // read thus expects 3054, 3004 and 3075, in that order.
        const int32_t failure = c.Write ? (c.Flash ? 3077 : 3071) : 3075;
        std::vector<TLogLine> lines{Plain(clBlack, Text(opening))};
        if (c.Fault == TSimFault::Unplug) lines.push_back(Plain(clRed, Text(3004)));
        lines.push_back(Plain(clRed, Text(failure)));
        // The whole log is compared, not just its tail, so an extra or repeated line fails the
        // case too.
        EXPECT_EQ(UserLog, lines);
        std::vector<TLogLine> debug = DebugLines();
        // Must be fatal: the two iterators to begin() + 2 below would run past the end of a
        // shorter log.
        ASSERT_GE(debug.size(), 2u);
        EXPECT_EQ(std::vector<TLogLine>(debug.begin(), debug.begin() + 2), SpeedLines(0, 2000));
        debug.erase(debug.begin(), debug.begin() + 2);
        if (c.Fault == TSimFault::Unplug) {
            EXPECT_FALSE(ProgUSB->Connected());
            ASSERT_FALSE(debug.empty());
            // Of the lines after an unplug only the first is looked at, and only its colour.
            EXPECT_EQ(debug[0].Color, clRed);
        } else {
            EXPECT_EQ(debug, c.Debug);
        }
        // One command for the good page and one for the failing page. A third would mean that the
        // page was tried again or that the transfer went on.
        EXPECT_EQ(TraceOf(word).size(), 2u) << "no page after the failing one";
        // Exactly one page may be in the stream: the bytes of the failing page must not reach it,
        // even when they arrived and only their CRC was wrong. After an unplug the size is left
        // unchecked.
        if (!c.Write && c.Fault != TSimFault::Unplug) {
            EXPECT_EQ(stream.Size(), c.Flash ? 32 : 4);
        }
        // An unused fault would mean that the transfer failed for some other reason than the one
        // under test.
        EXPECT_EQ(Sim->PendingFaults(), "");
        ProgUSB->Disconnect();
        // A fresh line for the next case: late answers and a vanished port go.
        FreshBoardAndLink();
    }
}

} // namespace
