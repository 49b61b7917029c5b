// What the board tests share: a main window as the core sees it, a log procedure that records
// its lines, the lines of the debug-log window, and controllers from the definition file.
#pragma once

#include "ComCtrls.h"
#include "HexContainer.h"
#include "MainView.h"
#include "Modul.h"
#include "RandomBytes.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct TLogLine {
    TFontStyles Style;
    TColor Color = 0;
    std::string Text;

    bool operator==(const TLogLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TLogLine& line);

// The user's log: lines of the log procedure and of the board link's own log, in one list as
// the main window has them.
extern std::vector<TLogLine> UserLog;
void RecordLog(TFontStyles style, TColor color, const std::string& text);

// The main window's controls that the core reads and writes.
class TTestMainView : public TMainView {
public:
    TTestMainView();

    int32_t SpiIndex = 5;
    std::vector<std::string> SpiItems; // the eleven speeds of the main window
    int32_t PowerIndex = 0;
    std::string Identifier, SoftwareRevision, SerialNumber;

    int32_t SpiItemIndex() override { return SpiIndex; }
    int32_t SpiItemCount() override { return static_cast<int32_t>(SpiItems.size()); }
    std::string SpiItem(int32_t index) override;
    int32_t PowerItemIndex() override { return PowerIndex; }
    void SetSystemIdentifier(const std::string& caption) override { Identifier = caption; }
    void SetSystemSoftwareRevision(const std::string& caption) override { SoftwareRevision = caption; }
    void SetSystemSerialNumber(const std::string& caption) override { SerialNumber = caption; }
    void AddStatusLine(TFontStyles style, TColor color, const std::string& text) override;
};

// The lines of a log control with the colour and style of each line's first character (of its
// line break for an empty line); the empty paragraph after the last line break is left out.
std::vector<TLogLine> LogControlLines(TRichEdit& log);
// The lines of the debug-log window; none while it does not exist.
std::vector<TLogLine> DebugLines();

// A controller of "Microcontroller.rem" beside the test executable; fails the test when missing.
std::unique_ptr<TModul> LoadModul(const std::string& name);

// The folder of the test executable, with a trailing backslash.
std::string ExeFolder();

// A memory image as the main window holds it: loaded from an Intel HEX file and fitted to a
// memory of MemorySize bytes.
std::unique_ptr<THexContainer> LoadImage(const std::string& fileName, int32_t memorySize);
// The same for bytes from address 0, written to a temporary HEX file first.
std::unique_ptr<THexContainer> ImageOf(const std::vector<uint8_t>& bytes, int32_t memorySize);
// The image's bytes from address 0.
std::vector<uint8_t> ImageBytes(const THexContainer& hex, int32_t count);
// A firmware image of Debian's Arduino package (arduino-core-avr), e.g. "optiboot/optiboot_atmega328.hex".
std::string FirmwareFile(const std::string& name);
