// What the programming core reads and writes of the main window. The main window implements it
// and registers itself as MainView when it is created; the core never includes a header of the
// application.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <string>

// The log procedure every board operation takes: appends Text and a line break to a log, scrolls
// to the end and lets pending window messages run. A plain function, passed by address.
using TLogProc = void (*)(TFontStyles style, TColor color, const std::string& text);

class TMainView {
public:
    virtual ~TMainView() = default;

    // cbb_SPI: the SPI speed choice.
    virtual int32_t SpiItemIndex() = 0;
    virtual int32_t SpiItemCount() = 0;
    virtual std::string SpiItem(int32_t index) = 0;

    // RadioGroup_Power: what happens to the target supply after an operation.
    virtual int32_t PowerItemIndex() = 0;

    // Label_SystemIdentifier, Label_SystemSoftwareRevision, Label_SystemSerialNumber.
    virtual void SetSystemIdentifier(const std::string& caption) = 0;
    virtual void SetSystemSoftwareRevision(const std::string& caption) = 0;
    virtual void SetSystemSerialNumber(const std::string& caption) = 0;

    // redt_Status: appends one line with the log procedure's steps.
    virtual void AddStatusLine(TFontStyles style, TColor color, const std::string& text) = 0;
};

// The main window as the core sees it; nil until the main window registers itself.
extern TMainView* MainView;
