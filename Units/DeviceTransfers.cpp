// Flash and EEPROM transfers, page by page.
#include "DeviceInterface.h"

#include "ComCtrls.h"
#include "DeviceFrame.h"
#include "Format.h"
#include "HexContainer.h"
#include "Modul.h"
#include "Streams.h"

#include <algorithm>
#include <vector>

using namespace DeviceFrame;

namespace {

constexpr int32_t HighestSpiIndex = 10;
constexpr uint32_t SlowestPageWait = 12000;

// One memory of the selected controller and how its pages travel.
struct TMemory {
    // Decides three things: words or bytes on the wire, the layout of the parameter block, and
    // whether blank pages are skipped.
    bool Flash;
    int32_t Size;     // bytes
    int32_t PageSize; // bytes
    uint8_t Delay;    // write delay byte
    uint16_t ReadCmd, WriteCmd;
    // Divides by PageSize, so it is asked only after Transferable has let the definition pass. A
    // remainder of Size would not count as a page.
    int32_t Pages() const { return Size / PageSize; }
};

TMemory FlashOf(const TModul& modul)
{
    return {true, modul.FlashSize, modul.FlashPageSize, static_cast<uint8_t>(modul.FlashDelay & 0xFF),
            CMD_READ_FLASH_PAGE, CMD_WRITE_FLASH_PAGE};
}

TMemory EepromOf(const TModul& modul)
{
    return {false, modul.EEPromSize, modul.EEPromPageSize, static_cast<uint8_t>(modul.EEPromDelay & 0xFF),
            CMD_READ_EEPROM_PAGE, CMD_WRITE_EEPROM_PAGE};
}

// The parameter block of a page read, or of a page write with the delay byte at its end.
std::vector<uint8_t> PageBlock(const TMemory& memory, int32_t address, bool write)
{
    std::vector<uint8_t> block;
    if (memory.Flash) {
        // Sizes and addresses in words.
        block.resize(10);
        // A 32768-byte flash with 128-byte pages, page at byte 256: 00 40, 00 00 00 80, 00 00 40
        // 00.
        PutBig16(&block[0], static_cast<uint32_t>(memory.PageSize / 2));
        PutBig32(&block[2], static_cast<uint32_t>(address / 2));
        PutBig32(&block[6], static_cast<uint32_t>(memory.Size / 2));
    } else {
        block.resize(5);
        // One byte of page size, then address and size in bytes: 4, 8 and 1024 give 04, 00 08, 04
        // 00.
        block[0] = static_cast<uint8_t>(memory.PageSize);
        PutBig16(&block[1], static_cast<uint32_t>(address));
        PutBig16(&block[3], static_cast<uint32_t>(memory.Size));
    }
    if (write) block.push_back(memory.Delay);
    return block;
}

// A definition the board cannot transfer never reaches the wire (the definition file's reader
// refuses such definitions already).
bool Transferable(const TModul& modul)
{
    const std::string fault = modul.SizeFault();
    if (fault.empty()) return true;
    Debug({}, clRed, modul.Name + ": " + fault);
    return false;
}

// Page bytes from the image; bytes past its rows read as erased. False when the image holds
// bytes that are no hex text.
bool TakePage(const THexContainer& hex, uint8_t* page, int32_t address, int32_t size, bool& hasData)
{
    // The page is filled with 0xFF first and the image's bytes are laid over it; hasData stays
    // false for a page wholly past the image.
    hasData = false;
    std::fill(page, page + size, 0xFF);
    // GetBytes raises for an address past the last row, so only the part inside the image is asked
    // for. With 10 rows of 16 bytes and 128-byte pages, the page at 128 takes 160 - 128 = 32
    // bytes, and the page at 256 takes none, its -96 being clamped to 0.
    const int32_t inImage = std::clamp(hex.Count() * static_cast<int32_t>(THexContainer::RowSize) - address, 0, size);
    try {
        if (inImage > 0) hasData = hex.GetBytes(page, address, inImage);
        return true;
    } catch (const std::exception& e) {
        // An exception ends here as False, because the board commands report failure by their
        // result.
        Debug({}, clRed, e.what());
        return false;
    }
}

// Debug lines and progress bar at the start of a transfer.
void StartPages(int32_t pages, TProgressBar& bar)
{
    Debug({}, clGray, "SPI Speed Index: " + std::to_string(SpiItemIndex()));
    Debug({}, clGray, "Wait Time: " + std::to_string(PageWaitTime()) + "ms");
    bar.SetMin(0);
    bar.SetMax(pages);
    bar.SetPosition(bar.Min());
}

bool ReadPage(const TMemory& memory, int32_t address, uint32_t wait, std::vector<uint8_t>& page)
{
    const std::vector<uint8_t> block = PageBlock(memory, address, false);
    // Two bytes more for the CRC behind the page; the same length is announced to GetStatus as the
    // block that follows the status.
    page.resize(static_cast<size_t>(memory.PageSize) + 2);
    return CommandWithStatus(memory.ReadCmd, block.data(), static_cast<int32_t>(block.size()), wait,
                             static_cast<int32_t>(page.size()))
        && ProgUSB->Receive(page.data(), static_cast<int32_t>(page.size()), AnswerTimeout)
        && TProgUSB::CrcMatches(page.data(), memory.PageSize);
}

bool ReadMemory(const TMemory& memory, const TModul& modul, TMemoryStream& stream, TProgressBar& bar, bool verbose,
                int32_t openingText, TLogProc log)
{
    if (verbose) log({}, clBlack, Text(openingText));
    // Emptied before the first check, so a failed read never leaves old content: the stream then
    // holds just the pages that came through.
    stream.Clear();
    stream.SetPosition(0);
    bool ok = Transferable(modul);
    if (ok) {
        const int32_t pages = memory.Pages();
        const uint32_t wait = PageWaitTime();
        StartPages(pages, bar);
        std::vector<uint8_t> page;
        for (int32_t p = 0; p < pages && ok; ++p) {
            bar.StepIt();
            const int32_t address = p * memory.PageSize;
            ok = ReadPage(memory, address, wait, page);
            // Without the two CRC bytes, so that stream offset and memory address stay equal,
            // which VerifyMemory relies on.
            if (ok) stream.WriteBuffer(page.data(), memory.PageSize);
        }
    }
    // verbose governs just the opening and success lines; a failure is always logged.
    if (!ok)
        log({}, clRed, Text(3075));
    else if (verbose)
        log({}, clGreen, Text(3074));
    bar.SetPosition(bar.Min());
    return ok;
}

bool WritePage(const TMemory& memory, int32_t address, uint32_t wait, const std::vector<uint8_t>& data)
{
    // The steps are spelled out instead of using CommandWithStatus, so the debug log can tell a
    // missing acknowledge from a refused command.
    if (!ProgUSB->SendCmd(memory.WriteCmd)) return false;
    if (!ProgUSB->WaitAck(AckTimeout)) {
        Debug({}, clRed, "wait ack Error");
        return false;
    }
    const std::vector<uint8_t> block = PageBlock(memory, address, true);
    if (!ProgUSB->SendBlock(block.data(), static_cast<int32_t>(block.size()))) {
        Debug({}, clRed, "send data Error");
        return false;
    }
    // First of two statuses: the board has to accept the parameters before the page data may
    // follow.
    if (ProgUSB->GetStatus(AnswerTimeout) != STATUS_VORN_OK) {
        Debug({}, clRed, "Command Error");
        return false;
    }
    if (!ProgUSB->SendBlock(data.data(), memory.PageSize)) return false;
    // This status ends the work on the page and so gets the longer wait taken from the SPI speed.
    if (ProgUSB->GetStatus(wait) != STATUS_VORN_OK) {
        Debug({}, clRed, "Data Error");
        return false;
    }
    return true;
}

bool WriteMemory(const TMemory& memory, const TModul& modul, const THexContainer& hex, TProgressBar& bar,
                 int32_t openingText, int32_t successText, int32_t failureText, TLogProc log)
{
    log({}, clBlack, Text(openingText));
    bool ok = Transferable(modul);
    if (ok) {
        const int32_t pages = memory.Pages();
        const uint32_t wait = PageWaitTime();
        StartPages(pages, bar);
        std::vector<uint8_t> data(static_cast<size_t>(memory.PageSize));
        for (int32_t p = 0; p < pages && ok; ++p) {
            const int32_t address = p * memory.PageSize;
            bool hasData = false;
            // An image that cannot be read stops the transfer before its page is sent; pages
            // written earlier stay in the target.
            ok = TakePage(hex, data.data(), address, memory.PageSize, hasData);
            bar.StepIt();
            // Erased flash already holds an all-0xFF page; EEPROM pages are written whatever
            // they hold, since the chip erase may have kept the EEPROM.
            if (ok && (hasData || !memory.Flash)) ok = WritePage(memory, address, wait, data);
        }
    }
    if (ok)
        log({}, clGreen, Text(successText));
    else
        log({}, clRed, Text(failureText));
    bar.SetPosition(bar.Min());
    return ok;
}

bool VerifyMemory(const TMemory& memory, const TModul& modul, const THexContainer& hex, TProgressBar& bar,
                  int32_t openingText, int32_t readingText, TFontStyles resultStyle, TLogProc log)
{
    log({}, clBlack, Text(openingText));
    TMemoryStream stream;
    // ReadMemory has already logged its own failure, so a read error is not reported as a
    // difference.
    if (!ReadMemory(memory, modul, stream, bar, false, readingText, log)) return false;
    // Points into stream's memory, which holds Pages() * PageSize bytes after a successful read,
    // so address + i stays inside.
    const auto* read = static_cast<const uint8_t*>(stream.Memory());
    std::vector<uint8_t> image(static_cast<size_t>(memory.PageSize));
    for (int32_t p = 0; p < memory.Pages(); ++p) {
        const int32_t address = p * memory.PageSize;
        bool hasData = false;
        if (!TakePage(hex, image.data(), address, memory.PageSize, hasData)) {
            log(resultStyle, clRed, Text(3073));
            return false;
        }
        for (int32_t i = 0; i < memory.PageSize; ++i) {
            // Past the image the expected byte is 0xFF, so data left in the target there counts as
            // a difference too.
            const uint8_t r = read[address + i];
            if (r == image[static_cast<size_t>(i)]) continue;
            log(resultStyle, clRed, Text(3073));
            // Page 3 of 128-byte pages, byte 5, is address 389 and shows as 0x000185.
            log(resultStyle, clGray,
                Format("Address: 0x%.6x  Page: %d  Read Data: 0x%.2x  Hex File Data: 0x%.2x", address + i, p, r,
                       image[static_cast<size_t>(i)]));
            return false;
        }
    }
    log({}, clGreen, Text(3072));
    return true;
}

} // namespace

uint32_t PageWaitTime()
{
    const int32_t index = SpiItemIndex();
    // Two seconds for index 0, one more per step, 12 for index 10. Outside that range, also for
    // the -1 of a missing main window, the longest wait applies.
    return index >= 0 && index <= HighestSpiIndex ? static_cast<uint32_t>(index + 2) * 1000 : SlowestPageWait;
}

bool ReadFlash(const TModul& Modul, TMemoryStream& Stream, TProgressBar& ProgressBar, bool Verbose, TLogProc Log)
{
    return ReadMemory(FlashOf(Modul), Modul, Stream, ProgressBar, Verbose, 3052, Log);
}

bool ReadEeprom(const TModul& Modul, TMemoryStream& Stream, TProgressBar& ProgressBar, bool Verbose, TLogProc Log)
{
    return ReadMemory(EepromOf(Modul), Modul, Stream, ProgressBar, Verbose, 3054, Log);
}

bool WriteFlash(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log)
{
    return WriteMemory(FlashOf(Modul), Modul, Hex, ProgressBar, 3051, 3076, 3077, Log);
}

bool WriteEeprom(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log)
{
    return WriteMemory(EepromOf(Modul), Modul, Hex, ProgressBar, 3055, 3070, 3071, Log);
}

bool VerifyFlash(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log)
{
    return VerifyMemory(FlashOf(Modul), Modul, Hex, ProgressBar, 3050, 3052, {}, Log);
}

bool VerifyEeprom(const TModul& Modul, const THexContainer& Hex, TProgressBar& ProgressBar, TLogProc Log)
{
    // Bold applies to the lines of a difference; the success line stays plain.
    return VerifyMemory(EepromOf(Modul), Modul, Hex, ProgressBar, 3053, 3054, {fsBold}, Log);
}
