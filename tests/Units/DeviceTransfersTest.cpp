// Flash and EEPROM transfers against the simulator, with real controllers of the definition file.
#include "BoardFixture.h"
#include "LanguageScope.h"
#include "Streams.h"

#include <algorithm>
#include <functional>

namespace {

// Runs whole-memory transfers through the program's own functions and checks them from three
// sides: the lines shown to the user, the commands in the simulator's trace and the simulated
// memory itself. A test opens a programming session before data is to move; where no command may
// go out, connecting is enough. Flash has to be erased before it is written, while an EEPROM write
// replaces the old bytes.
class Transfers : public ControllerTest {
protected:
    // Copies the whole stream by its size, whatever its current position.
    std::vector<uint8_t> StreamBytes(TMemoryStream& stream)
    {
        const auto* p = static_cast<const uint8_t*>(stream.Memory());
        return std::vector<uint8_t>(p, p + stream.Size());
    }
};

// Counts the pages holding at least one byte other than 0xFF, which is the number of page commands
// a flash write should send. The size of bytes must be a multiple of pageSize, since each step
// looks at a full page.
size_t PagesWithData(const std::vector<uint8_t>& bytes, size_t pageSize)
{
    size_t pages = 0;
    for (size_t at = 0; at < bytes.size(); at += pageSize)
        pages += !std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + pageSize), [](uint8_t b) { return b == 0xFF; });
    return pages;
}

TEST_F(Transfers, FirmwareIsWrittenVerifiedAndReadBack)
{
    ProgrammingSession(*Modul);
    ASSERT_TRUE(ChipErase(*Modul, &Bar, RecordLog));
    auto hex = LoadImage(FirmwareFile("optiboot/optiboot_atmega328.hex"), Modul->FlashSize);
    const std::vector<uint8_t> file = ImageBytes(*hex, Modul->FlashSize);
    // Without any data the comparison of page counts below would hold even if nothing was written.
    ASSERT_GT(PagesWithData(file, 128), 0u);
    ClearLogs();
    Sim->ClearTrace();

    EXPECT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3051)), Plain(clGreen, Text(3076))}));
    EXPECT_EQ(DebugLines(), SpeedLines(0, 2000));
    EXPECT_EQ(TraceOf(CMD_WRITE_FLASH_PAGE).size(), PagesWithData(file, 128)) << "erased pages are left out";
    // The pages left out match as well, because the erase before has set them to 0xFF.
    EXPECT_EQ(Sim->Read("flash"), file);
    // 32768 bytes in pages of 128 make 256 steps. The bar returns to 0 at the end.
    EXPECT_EQ(Bar.Max(), 256);
    EXPECT_EQ(Bar.Position(), 0);

    ClearLogs();
    EXPECT_TRUE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3050)), Plain(clGreen, Text(3072))}));

    ClearLogs();
    TMemoryStream stream;
    EXPECT_TRUE(ReadFlash(*Modul, stream, Bar, true, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3052)), Plain(clGreen, Text(3074))}));
    EXPECT_EQ(StreamBytes(stream), file);
    // The bytes read also survive being saved as Intel HEX and loaded again.
    const std::string saved = Utility->GetTempDir() + "readback.hex";
    ASSERT_TRUE(THexContainer::SaveToIntelHex(stream, saved));
    EXPECT_EQ(ImageBytes(*LoadImage(saved, Modul->FlashSize), Modul->FlashSize), file);
}

TEST_F(Transfers, EepromWriteReplacesEveryByte)
{
    std::vector<uint8_t> image = RandomBytes(1024, 2);
    // Bytes 20 to 39 are the whole pages 5 to 9, and the end from byte 1000 is pages 250 to 255.
    // Over an EEPROM full of 0x00 they become 0xFF only if these blank pages are sent too.
    std::fill(image.begin() + 20, image.begin() + 40, 0xFF);
    std::fill(image.begin() + 1000, image.end(), 0xFF);
    Sim->Write("eeprom", 0, std::vector<uint8_t>(1024, 0x00));
    auto hex = ImageOf(image, Modul->EEPromSize);
    ProgrammingSession(*Modul);

    EXPECT_TRUE(WriteEeprom(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3055)), Plain(clGreen, Text(3070))}));
    EXPECT_EQ(TraceOf(CMD_WRITE_EEPROM_PAGE).size(), 256u) << "all-0xFF pages included";
    EXPECT_EQ(Sim->Read("eeprom"), image);

    ClearLogs();
    EXPECT_TRUE(VerifyEeprom(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3053)), Plain(clGreen, Text(3072))}));
    ClearLogs();
    TMemoryStream stream;
    EXPECT_TRUE(ReadEeprom(*Modul, stream, Bar, true, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3054)), Plain(clGreen, Text(3074))}));
    EXPECT_EQ(StreamBytes(stream), image);
}

TEST_F(Transfers, PageBlocksOnTheWire)
{
    ProgrammingSession(*Modul);
    TMemoryStream stream;
    ASSERT_TRUE(ReadFlash(*Modul, stream, Bar, false, RecordLog));
    const auto reads = TraceOf(CMD_READ_FLASH_PAGE);
    ASSERT_EQ(reads.size(), 256u);
    // Flash commands count in words: 0040 is the page of 64 words, 000000C0 the address 3 * 64 =
    // 192, and 00004000 the flash size of 16384 words.
    EXPECT_EQ(reads[3], "30A4:0040000000C000004000=00");
    EXPECT_EQ(reads[255], "30A4:004000003FC000004000=00");
    EXPECT_TRUE(UserLog.empty()) << "quiet read";

    std::vector<uint8_t> image(32768, 0xFF);
    // A single byte in page 3 makes that page the only one to be sent.
    image[3 * 128 + 5] = 0x42;
    // Only the low byte of the delay fits the command, so 0x105 ends it with 05.
    Modul->FlashDelay = 0x105;
    Sim->ClearTrace();
    ASSERT_TRUE(WriteFlash(*Modul, *ImageOf(image, Modul->FlashSize), Bar, RecordLog));
    EXPECT_EQ(TraceOf(CMD_WRITE_FLASH_PAGE), std::vector<std::string>{"30A2:0040000000C00000400005=00/00"});

    Modul->EEPromDelay = 10;
    Sim->ClearTrace();
    ASSERT_TRUE(WriteEeprom(*Modul, *ImageOf({}, Modul->EEPromSize), Bar, RecordLog));
    const auto writes = TraceOf(CMD_WRITE_EEPROM_PAGE);
    ASSERT_EQ(writes.size(), 256u);
    // EEPROM commands count in bytes: page size 04, address 0008 for page 2, memory size 0400 and
    // the delay 0A. A write is answered by two statuses, a read by one.
    EXPECT_EQ(writes[2], "30A3:04000804000A=00/00");
    // Writing does not read back; comparing is left to the verify functions.
    EXPECT_EQ(TraceOf(CMD_READ_EEPROM_PAGE).size(), 0u);
    Sim->ClearTrace();
    ASSERT_TRUE(ReadEeprom(*Modul, stream, Bar, false, RecordLog));
    EXPECT_EQ(TraceOf(CMD_READ_EEPROM_PAGE)[255], "30A5:0403FC0400=00");
}

TEST_F(Transfers, ErasedFlashImageSendsNothing)
{
    ProgrammingSession(*Modul);
    auto hex = ImageOf({}, Modul->FlashSize);
    EXPECT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3051)), Plain(clGreen, Text(3076))}));
    // Checked before the verify, which has to send read commands.
    EXPECT_TRUE(Sim->Trace().empty());
    EXPECT_TRUE(VerifyFlash(*Modul, *hex, Bar, RecordLog)) << "the chip is erased";
}

TEST_F(Transfers, VerifyReportsTheFirstDifference)
{
    const std::vector<uint8_t> flash = RandomBytes(32768, 3);
    const std::vector<uint8_t> eeprom = RandomBytes(1024, 4);
    Sim->Write("flash", 0, flash);
    Sim->Write("eeprom", 0, eeprom);
    // Two flash bytes differ, in pages 2 and 4, but only the first is reported: 0x103 is 259, and
    // 259 / 128 gives page 2. The XOR makes sure that the stored byte differs from the image. In
    // the EEPROM the last byte is changed: 1023 / 4 gives page 255.
    Sim->Write("flash", 0x103, {static_cast<uint8_t>(flash[0x103] ^ 0x10)});
    Sim->Write("flash", 0x200, {static_cast<uint8_t>(flash[0x200] ^ 0x01)});
    Sim->Write("eeprom", 0x3FF, {static_cast<uint8_t>(eeprom[0x3FF] ^ 0x80)});
    ProgrammingSession(*Modul);

    EXPECT_FALSE(VerifyFlash(*Modul, *ImageOf(flash, Modul->FlashSize), Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{
                           Plain(clBlack, Text(3050)), Plain(clRed, Text(3073)),
                           Plain(clGray, Format("Address: 0x000103  Page: 2  Read Data: 0x%.2X  Hex File Data: 0x%.2X",
                                                flash[0x103] ^ 0x10, flash[0x103]))}));
    ClearLogs();
    EXPECT_FALSE(VerifyEeprom(*Modul, *ImageOf(eeprom, Modul->EEPromSize), Bar, RecordLog));
    // The lines about an EEPROM difference are bold, those about flash are not.
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{
                           Plain(clBlack, Text(3053)), Bold(clRed, Text(3073)),
                           Bold(clGray, Format("Address: 0x0003FF  Page: 255  Read Data: 0x%.2X  Hex File Data: 0x%.2X",
                                               eeprom[0x3FF] ^ 0x80, eeprom[0x3FF]))}));
}

// Programming flash can only turn ones into zeros, so over old data the result is a mix of both
// images. The write still reports success, and only the verify finds the difference. After an
// erase the same image passes.
TEST_F(Transfers, FlashWrittenWithoutEraseOverOldDataFailsVerification)
{
    Sim->Write("flash", 0, RandomBytes(32768, 5));
    auto hex = ImageOf(RandomBytes(32768, 6), Modul->FlashSize);
    ProgrammingSession(*Modul);
    EXPECT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog)) << "the board cannot tell";
    ClearLogs();
    EXPECT_FALSE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    ASSERT_EQ(UserLog.size(), 3u);
    EXPECT_EQ(UserLog[1], Plain(clRed, Text(3073)));

    ASSERT_TRUE(ChipErase(*Modul, &Bar, RecordLog));
    ASSERT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog));
    ClearLogs();
    EXPECT_TRUE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog.back(), Plain(clGreen, Text(3072)));
}

TEST_F(Transfers, PageWaitTimeFollowsTheSpiSpeed)
{
    // From index 0 to 10 the wait is (index + 2) * 1000 ms, so index 5 gives 7000. An index
    // outside that range, such as -1 for no selection, gets the longest wait of 12000.
    const struct {
        int32_t Index;
        uint32_t Wait;
    } cases[] = {{-1, 12000}, {0, 2000}, {1, 3000}, {5, 7000}, {10, 12000}, {11, 12000}};
    Modul->EEPromSize = 0; // no page: nothing goes to the board
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        ClearLogs();
        View.SpiIndex = c.Index;
        EXPECT_EQ(PageWaitTime(), c.Wait);
        TMemoryStream stream;
        EXPECT_TRUE(ReadEeprom(*Modul, stream, Bar, true, RecordLog));
        // The speed lines are written even when there is no page to transfer.
        EXPECT_EQ(DebugLines(), SpeedLines(c.Index, c.Wait));
        EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3054)), Plain(clGreen, Text(3074))}));
    }
    EXPECT_TRUE(Sim->Trace().empty());
}

TEST_F(Transfers, PageStatusMayTakeThePageWaitTime)
{
    // At 4 MHz the wait is 2000 ms: a page status after 1500 ms is in time, the first status of
    // a page write (1000 ms) is not.
    const auto image = ImageOf(RandomBytes(1024, 7), Modul->EEPromSize);
    ProgrammingSession(*Modul);
    TMemoryStream stream;
    // The late page status is within the 2000 ms, so the read succeeds.
    Sim->InjectFault(TSimFault::Late, 1500, {CMD_READ_EEPROM_PAGE});
    EXPECT_TRUE(ReadEeprom(*Modul, stream, Bar, false, RecordLog));
    // The third value of the trigger delays what comes after the first status. Here that is the
    // page status of the first write, which may also take the full wait.
    Sim->InjectFault(TSimFault::Late, 1500, {CMD_WRITE_EEPROM_PAGE, 1, true});
    EXPECT_TRUE(WriteEeprom(*Modul, *image, Bar, RecordLog));
    ClearLogs();
    // Without the third value it is the first status of the third write that is late. Its limit is
    // 1000 ms, so 1500 ms ends the transfer.
    Sim->InjectFault(TSimFault::Late, 1500, {CMD_WRITE_EEPROM_PAGE, 3});
    EXPECT_FALSE(WriteEeprom(*Modul, *image, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3055)), Plain(clRed, Text(3071))}));
    EXPECT_EQ(DebugLines().back(), Plain(clRed, "Command Error"));
}

TEST_F(Transfers, BoardThatLiesAboutItsDataIsCaughtByVerify)
{
    auto hex = ImageOf(RandomBytes(32768, 8), Modul->FlashSize);
    ProgrammingSession(*Modul);
    ASSERT_TRUE(ChipErase(*Modul, &Bar, RecordLog));
    // The second write command is page 1, and its byte 7 is spoiled: 128 + 7 = 135, which the
    // verify reports as 0x87. The board still answers with success.
    Sim->InjectFault(TSimFault::CorruptWrite, 7, {CMD_WRITE_FLASH_PAGE, 2});
    EXPECT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog));
    ClearLogs();
    EXPECT_FALSE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    ASSERT_EQ(UserLog.size(), 3u);
    // Searching with rfind at position 0 compares just the beginning of the line; the data values
    // behind it are left open.
    EXPECT_EQ(UserLog[2].Text.rfind("Address: 0x000087  Page: 1  ", 0), 0u) << UserLog[2];

    // Puts the right byte back, so that the fault in the next verify can come only from reading.
    // The fifth read is page 4, and 4 * 128 + 2 is 0x202.
    Sim->Write("flash", 0x87, {ImageBytes(*hex, 0x88)[0x87]});
    ClearLogs();
    Sim->InjectFault(TSimFault::CorruptRead, 2, {CMD_READ_FLASH_PAGE, 5});
    EXPECT_FALSE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    ASSERT_EQ(UserLog.size(), 3u);
    EXPECT_EQ(UserLog[2].Text.rfind("Address: 0x000202  Page: 4  ", 0), 0u) << UserLog[2];
}

// The definition is tested as a whole before the first command: a bad flash page size also stops
// the EEPROM operations, and the other way round. The start line is still shown, followed by the
// failure line of the operation, while the exact reason goes to the debug log.
TEST_F(Transfers, DefinitionsTheBoardCannotTransferNeverReachTheWire)
{
    const struct {
        const char* Name;
        std::function<void(TModul&)> Change;
        std::string Fault;
    } cases[] = {
        {"flash page beyond the page buffer", [](TModul& m) { m.FlashPageSize = 520; }, "Flash page size 520 is not valid"},
        {"flash page of no size", [](TModul& m) { m.FlashPageSize = 0; }, "Flash page size 0 is not valid"},
        {"EEPROM page beyond its byte", [](TModul& m) { m.EEPromPageSize = 256; }, "EEPROM page size 256 is not valid"},
        {"EEPROM beyond two bytes", [](TModul& m) { m.EEPromSize = 65536; }, "Memory size is not valid"},
    };
    // The reasons are compared as literal English text, so the language is fixed for this test.
    const TLanguageScope english("EN");
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loaded anew for each case, so that it has just the one wrong value.
        auto modul = LoadModul("ATmega328P");
        c.Change(*modul);
        const std::vector<TLogLine> why{Plain(clRed, "ATmega328P: " + c.Fault)};
        const auto hex = ImageOf(RandomBytes(1024, 9), 1024);
        TMemoryStream stream;
        const struct {
            std::function<bool()> Run;
            std::vector<TLogLine> Lines;
        } operations[] = {
            {[&] { return ReadFlash(*modul, stream, Bar, true, RecordLog); }, {Plain(clBlack, Text(3052)), Plain(clRed, Text(3075))}},
            {[&] { return WriteFlash(*modul, *hex, Bar, RecordLog); }, {Plain(clBlack, Text(3051)), Plain(clRed, Text(3077))}},
            {[&] { return VerifyFlash(*modul, *hex, Bar, RecordLog); }, {Plain(clBlack, Text(3050)), Plain(clRed, Text(3075))}},
            {[&] { return ReadEeprom(*modul, stream, Bar, true, RecordLog); }, {Plain(clBlack, Text(3054)), Plain(clRed, Text(3075))}},
            {[&] { return WriteEeprom(*modul, *hex, Bar, RecordLog); }, {Plain(clBlack, Text(3055)), Plain(clRed, Text(3071))}},
            {[&] { return VerifyEeprom(*modul, *hex, Bar, RecordLog); }, {Plain(clBlack, Text(3053)), Plain(clRed, Text(3075))}},
        };
        for (const auto& operation : operations) {
            ClearLogs();
            EXPECT_FALSE(operation.Run());
            EXPECT_EQ(UserLog, operation.Lines);
            // The reason is the only debug line: the speed lines of a transfer do not appear, as
            // it ends before them.
            EXPECT_EQ(DebugLines(), why);
        }
    }
    EXPECT_TRUE(Sim->Trace().empty());
}

TEST_F(Transfers, ImageShorterThanTheMemoryReadsAsErasedBeyondItsEnd)
{
    const std::string file = Utility->GetTempDir() + "short.eep";
    ASSERT_TRUE(THexContainer::SaveToIntelHex(std::vector<uint8_t>(16, 0x11), file));
    THexContainer hex;
    hex.LoadFromFile(file);
    ASSERT_EQ(hex.Count(), 1);
    // Filled with 0x22, so bytes beyond the 16 of the file can be 0xFF afterwards only if they
    // were written.
    Sim->Write("eeprom", 0, std::vector<uint8_t>(1024, 0x22));
    ProgrammingSession(*Modul);
    EXPECT_TRUE(WriteEeprom(*Modul, hex, Bar, RecordLog));
    std::vector<uint8_t> expected(1024, 0xFF);
    std::fill(expected.begin(), expected.begin() + 16, 0x11);
    EXPECT_EQ(Sim->Read("eeprom"), expected);
    EXPECT_TRUE(VerifyEeprom(*Modul, hex, Bar, RecordLog));
}

TEST_F(Transfers, QuietReadReportsOnlyItsFailure)
{
    ProgrammingSession(*Modul);
    Sim->InjectFault(TSimFault::BadCrc, 0, {CMD_READ_FLASH_PAGE, 3});
    TMemoryStream stream;
    EXPECT_FALSE(ReadFlash(*Modul, stream, Bar, false, RecordLog));
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3075))});
    // Pages 0 and 1 stay in the stream when the third read fails, so a caller has to go by the
    // result and not by the presence of data.
    EXPECT_EQ(stream.Size(), 2 * 128) << "the pages read before the failure";
    EXPECT_EQ(TraceOf(CMD_READ_FLASH_PAGE).size(), 3u) << "no page after the failing one";
    EXPECT_EQ(Bar.Position(), 0);
}

TEST_F(Transfers, PageReadWhoseAnswerComesApartOrIncomplete)
{
    // The page data is read with its status where it comes with it, and on its own where not;
    // what a failed page leaves behind is never taken for a later page.
    const struct {
        const char* Name;
        TSimFault Fault;
        // Its meaning depends on the fault: a delay in milliseconds for 300 in the first case, the
        // status byte for 0xFF.
        uint32_t Argument;
        bool AfterStatus;
        bool Read;
        std::vector<TLogLine> Debug;
    } cases[] = {
        {"data a while after its status", TSimFault::Late, 300, true, true, {}},
        {"data after the time-out", TSimFault::Late, 0, true, false, {Bold(clRed, "Receive Timeout")}},
        {"failing status, no data", TSimFault::Status, 0xFF, false, false, {Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}},
        {"failing status, its data behind it all the same", TSimFault::StatusMidAnswer, 0xFF, false, false,
         {Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}},
        {"last byte missing", TSimFault::Short, 0, false, false, {Bold(clRed, "Receive Timeout")}},
    };
    const std::vector<uint8_t> flash = RandomBytes(32768, 11);
    Sim->Write("flash", 0, flash);
    ProgrammingSession(*Modul);
    const std::vector<uint8_t> firstPages(flash.begin(), flash.begin() + 4 * 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLogs();
        // The fault hits the third read, so two good pages come before it in every case.
        ASSERT_TRUE(Sim->InjectFault(c.Fault, c.Argument, {CMD_READ_FLASH_PAGE, 3, c.AfterStatus}));
        TMemoryStream stream;
        EXPECT_EQ(ReadFlash(*Modul, stream, Bar, false, RecordLog), c.Read);
        const std::vector<TLogLine> debug = DebugLines();
        // Leaves out the first two debug lines and compares the rest. The min keeps the start
        // within the list if fewer lines were written.
        EXPECT_EQ(std::vector<TLogLine>(debug.begin() + std::min<size_t>(debug.size(), 2), debug.end()), c.Debug);
        if (c.Read) EXPECT_EQ(StreamBytes(stream), flash);
        else EXPECT_EQ(StreamBytes(stream), std::vector<uint8_t>(flash.begin(), flash.begin() + 2 * 128));
        // The next read gets every page right, also when the late data is waiting by then.
        if (c.Fault == TSimFault::Late && !c.Read)
            for (int i = 0; i < 300 && ProgUSB->ComPort()->InputCount() == 0; ++i) Sleep(10);
        // For the data that missed its time-out, the loop before waits up to 300 * 10 ms until it
        // lies in the input, so this read begins with stale bytes there. The stream is used again
        // and must end up with the new read alone, not with the earlier pages in front.
        EXPECT_TRUE(ReadFlash(*Modul, stream, Bar, false, RecordLog));
        EXPECT_EQ(StreamBytes(stream), flash);
    }
}

// The largest controllers of the table: 256 KB of flash, 4 KB of EEPROM.
class LargeTransfers : public Transfers {
protected:
    // The sizes in Modul follow from this name; the tests below count on flash pages of 256 bytes
    // and EEPROM pages of 8.
    std::string ControllerName() const override { return "ATmega2560"; }
};

TEST_F(LargeTransfers, FullMemoriesGoBothWays)
{
    const auto flash = RandomBytes(262144, 12);
    const auto eeprom = RandomBytes(4096, 13);
    auto flashImage = ImageOf(flash, Modul->FlashSize);
    auto eepromImage = ImageOf(eeprom, Modul->EEPromSize);
    ProgrammingSession(*Modul);
    ASSERT_TRUE(ChipErase(*Modul, &Bar, RecordLog));
    Sim->ClearTrace();
    EXPECT_TRUE(WriteFlash(*Modul, *flashImage, Bar, RecordLog));
    const auto writes = TraceOf(CMD_WRITE_FLASH_PAGE);
    ASSERT_EQ(writes.size(), 1024u);
    // The last page starts at word 1023 * 128 = 0x1FF80, which needs more than 16 bits. An address
    // cut to two bytes would write it to 0xFF80 instead.
    EXPECT_EQ(writes.back(), "30A2:00800001FF800002000005=00/00");
    EXPECT_EQ(Sim->Read("flash"), flash);
    EXPECT_TRUE(VerifyFlash(*Modul, *flashImage, Bar, RecordLog));
    EXPECT_EQ(Bar.Max(), 1024);

    Sim->ClearTrace();
    EXPECT_TRUE(WriteEeprom(*Modul, *eepromImage, Bar, RecordLog));
    const auto eepromWrites = TraceOf(CMD_WRITE_EEPROM_PAGE);
    ASSERT_EQ(eepromWrites.size(), 512u);
    // Here 511 * 8 gives the address 0FF8, and 1000 is the memory size of 4096 bytes.
    EXPECT_EQ(eepromWrites.back(), "30A3:080FF8100004=00/00");
    EXPECT_EQ(Sim->Read("eeprom"), eeprom);
    EXPECT_TRUE(VerifyEeprom(*Modul, *eepromImage, Bar, RecordLog));
    TMemoryStream stream;
    EXPECT_TRUE(ReadEeprom(*Modul, stream, Bar, false, RecordLog));
    EXPECT_EQ(StreamBytes(stream), eeprom);
}

TEST_F(LargeTransfers, FirmwareAtTheTopOfTheFlash)
{
    auto hex = LoadImage(FirmwareFile("stk500v2/stk500boot_v2_mega2560.hex"), Modul->FlashSize);
    const auto file = ImageBytes(*hex, Modul->FlashSize);
    // Guards the test itself: the image must hold data in the upper part of the flash. 0x3E000 is
    // page 992 and lies beyond 64 KB, so the position has to survive loading the file as well as
    // the transfer.
    ASSERT_NE(file[0x3E000], 0xFF) << "the boot loader starts at 0x3E000";
    ProgrammingSession(*Modul);
    ASSERT_TRUE(ChipErase(*Modul, &Bar, RecordLog));
    ClearLogs();
    EXPECT_TRUE(WriteFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(Sim->Read("flash"), file);
    // The verify reads the whole flash back and compares it with the file.
    EXPECT_TRUE(VerifyFlash(*Modul, *hex, Bar, RecordLog));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, Text(3051)), Plain(clGreen, Text(3076)), Plain(clBlack, Text(3050)),
                                              Plain(clGreen, Text(3072))}));
}

} // namespace
