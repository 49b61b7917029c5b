/*
 * Gives the board tests their log records and test data. The main view's status lines and
 * RecordLog both end in the one UserLog vector, while the debug window is read back from its rich
 * edit control into the same record type, so both logs compare alike. Controllers and memory
 * images come from files; ImageOf writes a HEX file first and then goes through LoadImage.
 */
#include "BoardTestSupport.h"

#include "Globals.h"
#include "ModulFile.h"
#include "u_DebugLog.h"

#include <gtest/gtest.h>
#include <windows.h>

std::vector<TLogLine> UserLog;

std::ostream& operator<<(std::ostream& out, const TLogLine& line)
{
    // Indexed by the TFontStyle value, so the order has to match that enumeration.
    static const char* const Names[] = {"bold", "italic", "underline", "strikeout"};
    out << "{";
    for (int i = 0; i < 4; ++i)
        if (line.Style.Contains(static_cast<TFontStyle>(i))) out << Names[i] << " ";
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(line.Color) & 0xFFFFFFu);
    return out << colour << " \"" << line.Text << "\"}";
}

void RecordLog(TFontStyles style, TColor color, const std::string& text) { UserLog.push_back({style, color, text}); }

TTestMainView::TTestMainView()
    : SpiItems{"4 MHz (250ns)",   "2 MHz (500ns)",  "1 MHz (1\xB5s)",   "500  kHz (2\xB5s)",
               "250  kHz (4\xB5s)", "125  kHz (8\xB5s)", "50  kHz (20\xB5s)", "25  kHz (40\xB5s)",
               "10  kHz (100\xB5s)", "5  kHz (200\xB5s)", "1  kHz (1ms)"}
{
}

std::string TTestMainView::SpiItem(int32_t index)
{
    // With eleven items, index 10 gives the last one; 11 or -1 gives an empty string.
    return index >= 0 && index < SpiItemCount() ? SpiItems[static_cast<size_t>(index)] : std::string();
}

void TTestMainView::AddStatusLine(TFontStyles style, TColor color, const std::string& text)
{
    RecordLog(style, color, text);
}

std::vector<TLogLine> LogControlLines(TRichEdit& log)
{
    std::vector<TLogLine> lines;
    const HWND window = log.Handle();
    const int32_t count = static_cast<int32_t>(SendMessageA(window, EM_GETLINECOUNT, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t start = static_cast<int32_t>(SendMessageA(window, EM_LINEINDEX, static_cast<WPARAM>(i), 0));
        // After a final line break the control counts one more line, which starts at the text's
        // end. Only the last line is tested, so empty lines in between stay.
        if (i == count - 1 && start >= log.GetTextLen()) break;
        log.SetSelStart(start);
        // SelAttributes describes the selection, hence one selected character per line.
        log.SetSelLength(1);
        lines.push_back({log.SelAttributes().Style(), log.SelAttributes().Color(), log.Lines().Strings(i)});
    }
    log.SetSelStart(log.GetTextLen());
    return lines;
}

std::vector<TLogLine> DebugLines() { return FormDebug ? LogControlLines(*FormDebug->RichEdit1) : std::vector<TLogLine>{}; }

std::unique_ptr<TModul> LoadModul(const std::string& name)
{
    TModulFile file = ReadModulFile(ExeFolder() + "Microcontroller.rem");
    for (auto& modul : file.Moduls)
        if (modul->Name == name) return std::move(modul);
    ADD_FAILURE() << name << " is not in Microcontroller.rem " << file.Error;
    // The failure above doesn't end the test, so the caller still gets an object it can
    // dereference.
    return std::make_unique<TModul>();
}

std::string ExeFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path);
    // The + 1 keeps the backslash: "C:\t\a.exe" becomes "C:\t\".
    return full.substr(0, full.find_last_of('\\') + 1);
}

std::unique_ptr<THexContainer> LoadImage(const std::string& fileName, int32_t memorySize)
{
    auto hex = std::make_unique<THexContainer>();
    hex->LoadFromFile(fileName);
    // Passes the highest address, not the byte count: 32767 for a memory of 32768 bytes.
    hex->SetSize(memorySize - 1);
    return hex;
}

std::unique_ptr<THexContainer> ImageOf(const std::vector<uint8_t>& bytes, int32_t memorySize)
{
    // Each call overwrites the same file, which is loaded again before the call returns.
    const std::string file = Utility->GetTempDir() + "image.hex";
    if (!THexContainer::SaveToIntelHex(bytes, file)) ADD_FAILURE() << "cannot write " << file;
    return LoadImage(file, memorySize);
}

std::vector<uint8_t> ImageBytes(const THexContainer& hex, int32_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    hex.GetBytes(bytes.data(), 0, count);
    return bytes;
}

std::string FirmwareFile(const std::string& name)
{
    std::string path = "Z:" FIRMWARE_DIR "/" + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
