// One target controller: memory and page sizes, signature, the delays the board needs,
// default fuse and lock values and the names of the 32 fuse and lock bits. The published
// properties are the fields of a record in "Microcontroller.rem".
#pragma once

#include "Classes.h"

#include <array>
#include <cstdint>
#include <string>

class TModul : public TComponent {
    DECLARE_CLASS_INFO()
public:
    // Names of the bits of one fuse or lock byte, indexed by bit number; "1" = no such bit.
    using TBitNames = std::array<std::string, 8>;

    std::string Name;          // shown in the controller list; not the component name
    int32_t FlashSize = 0;     // bytes
    int32_t FlashPageSize = 0;
    int32_t EEPromSize = 0;
    int32_t EEPromPageSize = 0;
    int32_t BufferSize = 0;
    std::string Controller;
    bool CanReset = false;
    std::string Port;
    std::string Signatur;      // six upper-case hex digits
    std::string DefaultFuseLow;
    std::string DefaultFuseHigh;
    std::string DefaultFuseExt;
    std::string DefaultLock;
    int32_t FlashDelay = 0;    // the board receives the low byte of each delay
    int32_t EEPromDelay = 0;
    int32_t FuseDelay = 0;
    int32_t EraseDelay = 0;
    TBitNames FuseLow, FuseHigh, FuseExt, Lock;

    // The baud rate as digits for the texts of the speed list, "0" for any other text.
    std::string GetSpeed() const;
    // The text as stored: a record written back keeps it.
    const std::string& SpeedText() const { return FSpeed; }
    void SetSpeed(const std::string& text) { FSpeed = text; }

    // Why the board cannot program this controller (a page size it cannot transfer), or empty.
    std::string SizeFault() const;

    // Where is the fuse bit called Name (any letter case)? Fuse 0 low, 1 high, 2 extended.
    // The last match in the order low 0..7, high 0..7, extended 0..7 wins; lock bits are not searched.
    bool FindFuseBit(const std::string& name, uint8_t& fuse, int32_t& bit) const;

private:
    std::string FSpeed;
};
