// What the board commands share: the common steps of a command frame and the small helpers
// around the main window's choices, texts and the debug log.
#pragma once

#include "Globals.h"
#include "MainView.h"
#include "ProgrammerUSBCDC.h"
#include "u_DebugLog.h"

#include <cstdint>
#include <string>

namespace DeviceFrame {

inline std::string Text(int32_t id) { return Utility->GetText(id); }

inline void Debug(TFontStyles style, TColor color, const std::string& text)
{
    TFormDebug::AddDebugLog(style, color, text);
}

// cbb_SPI; -1 and no items while the main window is not there.
inline int32_t SpiItemIndex() { return MainView ? MainView->SpiItemIndex() : -1; }
inline int32_t SpiItemCount() { return MainView ? MainView->SpiItemCount() : 0; }

// Command word, acknowledge, then the parameter block with its CRC; each step only after the
// one before succeeded.
inline bool SendCommandBlock(uint16_t cmd, const uint8_t* block, int32_t count)
{
    return ProgUSB->SendCmd(cmd) && ProgUSB->WaitAck(AckTimeout) && ProgUSB->SendBlock(block, count);
}

// The same, then the status byte, which must be STATUS_VORN_OK; following: the size of a data
// block the board sends behind the status.
inline bool CommandWithStatus(uint16_t cmd, const uint8_t* block, int32_t count, uint32_t timeout,
                              int32_t following = 0)
{
    return SendCommandBlock(cmd, block, count) && ProgUSB->GetStatus(timeout, following) == STATUS_VORN_OK;
}

inline void PutBig16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

inline void PutBig32(uint8_t* at, uint32_t value)
{
    PutBig16(at, value >> 16);
    PutBig16(at + 2, value);
}

} // namespace DeviceFrame
