// The board link: the programmer's virtual serial port opened with the board's line settings, and
// the primitives every board command is built from (command word, acknowledge, status byte,
// blocks with their CRC-16, each under a time-out).
#pragma once

#include "CPort.h"
#include "MainView.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// Status byte of the board; STATUS_NO_REPLY stands on this side for a status that did not come.
inline constexpr uint8_t STATUS_VORN_OK = 0x00;
inline constexpr uint8_t STATUS_VORN_CRC_ERROR = 0x01;
inline constexpr uint8_t STATUS_VORN_VERIFY_ERROR = 0x02;
inline constexpr uint8_t STATUS_VORN_POWER_FAULT = 0x03;
inline constexpr uint8_t STATUS_VORN_ERROR = 0xFF;
inline constexpr uint8_t STATUS_NO_REPLY = 0xFE;

// Command words, sent high byte first.
inline constexpr uint16_t CMD_GET_SYSTEM_INFO = 0x3001;
inline constexpr uint16_t CMD_READ_SIGNATURE = 0x30A0;
inline constexpr uint16_t CMD_WRITE_FLASH_PAGE = 0x30A2;
inline constexpr uint16_t CMD_WRITE_EEPROM_PAGE = 0x30A3;
inline constexpr uint16_t CMD_READ_FLASH_PAGE = 0x30A4;
inline constexpr uint16_t CMD_READ_EEPROM_PAGE = 0x30A5;
inline constexpr uint16_t CMD_ISP_WRITE_READ = 0x30A6;
inline constexpr uint16_t CMD_ISP_READ = 0x30A8;
inline constexpr uint16_t CMD_LEAVE_PROG_MODE = 0x30A9;
inline constexpr uint16_t CMD_ENTER_PROG_MODE = 0x30AA;
inline constexpr uint16_t CMD_CHIP_ERASE = 0x30AB;
inline constexpr uint16_t CMD_RESET_TARGET = 0x30AC;
inline constexpr uint16_t CMD_READ_CURRENT = 0x30AF;
inline constexpr uint16_t CMD_TARGET_POWER = 0x30B0;
inline constexpr uint16_t CMD_SET_LEDS = 0x30B4;
inline constexpr uint16_t CMD_WRITE_SERIAL = 0x30B5;
inline constexpr uint16_t CMD_WRITE_CURRENT_LIMITS = 0x30B7;
inline constexpr uint16_t CMD_WRITE_OSCILLATOR = 0x30B8;

// Colours of log lines: clBlack opening and blank lines and power messages, clRed errors,
// clGreen successful writes and matches, clGray connect, progress and detail lines, clBlue
// section headers, clLogTeal values read from the target.
inline constexpr TColor clLogTeal = 0x7B9241;

// Time-outs of the frame, in ms.
inline constexpr uint32_t AckTimeout = 500;
inline constexpr uint32_t AnswerTimeout = 1000;

class TProgUSB {
public:
    TProgUSB() = default;
    ~TProgUSB();
    TProgUSB(const TProgUSB&) = delete;
    TProgUSB& operator=(const TProgUSB&) = delete;

    // Creates the port, closed, with 2000 ms read and write time-outs.
    void Init();
    // Opens ProgrammerPortName with the board's line settings; True when the port is open.
    bool Connect();
    // Closes the port, also after the device went away.
    void Disconnect();
    bool Connected() const { return FComPort && FComPort->Connected(); }

    // Discards the input still waiting, then sends the command word. After a read that ran out of
    // time it first waits for the line to fall quiet (Settle); a line that does not is no line to
    // send on, and the command fails.
    bool SendCmd(uint16_t cmd);
    // One byte within the time-out; its value does not matter.
    bool WaitAck(uint32_t timeout);
    // The status byte, or STATUS_NO_REPLY when none came; a failing status is described on the
    // debug log. Following: the size of the block the board sends right behind the status; what of
    // it came with the status is kept for the next Receive, which spares it a read of its own.
    uint8_t GetStatus(uint32_t timeout, int32_t following = 0);
    bool Send(const uint8_t* buf, int32_t count);
    // Count bytes within the time-out, all of them or failure.
    bool Receive(uint8_t* buf, int32_t count, uint32_t timeout);

    // The block followed by its CRC-16, high byte first, in one write.
    bool SendBlock(const uint8_t* block, int32_t count);
    // Do the two bytes after Count bytes of data hold their CRC-16?
    static bool CrcMatches(const uint8_t* data, int32_t count);

    // A line in the main window's log.
    static void AddStatusLog(TFontStyles style, TColor color, const std::string& text);

    TComPort* ComPort() const { return FComPort.get(); }

private:
    // An error of the system during a transfer: reported, and the port closed so that nothing
    // more goes to a device that is gone.
    void TransferFailed(const std::exception& error);
    // At least Least bytes within the time-out, and up to Most of those that come with them:
    // first the bytes kept from before, then the port. Gives the count; fewer than Least is a
    // failure, described on the debug log.
    int32_t ReceiveSome(uint8_t* buf, int32_t least, int32_t most, uint32_t timeout);
    // The port's part of it: reads until at least Least bytes came or the time-out ended the read.
    int32_t ReceiveAtLeast(uint8_t* buf, int32_t least, int32_t most, uint32_t timeout);
    // The windows' painting, at most every few milliseconds: often enough for a progress bar to
    // move smoothly, seldom enough to cost a transfer nothing worth counting.
    void PaintIfDue();
    // The board answers every command in turn, so a reply that comes after its time-out arrives in
    // front of the next command's acknowledge or status, where no value tells it apart. After a
    // time-out the line is trusted again only once it has been quiet for as long as that time-out
    // again, which a late board gets to finish its answer; what comes until then is dropped.
    // False, at once, when the quiet cannot come within three such times; after such a give-up,
    // within one, until the line has fallen quiet.
    bool Settle();
    // The line does not fall quiet: said on the debug log, and once a session on the user's.
    void GiveUpSettling();
    // The read of the given time-out ended without its bytes: the board may still be answering.
    void OutOfStep(uint32_t timeout);

    std::unique_ptr<TComPort> FComPort;
    // Bytes read behind a status, for the Receive that follows it.
    std::vector<uint8_t> FAhead;
    uint32_t FLastPaint = 0;
    // The quiet the line owes before the next command word (ms; 0: the line is in step), and when
    // it was last heard from.
    uint32_t FSettle = 0;
    uint32_t FHeard = 0;
    // The last Settle gave up; the user's log has been told so in this session.
    bool FGaveUp = false;
    bool FToldNotQuiet = false;
};

extern TProgUSB* ProgUSB;

// Creates and frees the global board link; run after and before the globals of the core.
void InitializeBoardLink();
void FinalizeBoardLink();
