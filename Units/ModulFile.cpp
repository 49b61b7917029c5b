/*
 * Loads module definitions from a stream or a file and writes them back as component records
 * behind a fixed header. The file overload opens the file and hands it to the stream overload,
 * which turns the library's exceptions into Error itself, so the outer handler is left with
 * failures to open. Results come back by value in a TModulFile.
 */
#include "ModulFile.h"

#include "Filer.h"
#include "Format.h"
#include "Globals.h"
#include "Streams.h"
#include "u_DebugLog.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t TextUnreadable = 3410;
constexpr int32_t TextDamagedFrom = 3414;

// What the user reads is in the language of the interface; the class library's own words are
// for the debug log, kept until it opens: the file is read at start-up, before it can be open.
std::string Reported(const Exception& e, const std::string& text)
{
    TFormDebug::AddDebugLogKept({}, clRed, e.Message());
    return text;
}

std::string DamagedFrom(int64_t position)
{
    // The text takes a 32-bit number: position 3000000000 is shown as 2147483647.
    return Format(Utility->GetText(TextDamagedFrom), static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)));
}

} // namespace

TModulFile ReadModulFile(TStream& stream)
{
    // Streaming creates each component from the class name in its record, so TModul must be
    // registered before the first ReadComponent.
    RegisterClass(TModul::StaticClassInfo());
    TModulFile file;
    int64_t record = 0;
    try {
        std::string header(sizeof(ModulFileHeader) - 1, '\0');
        // A short or different header returns with VersionOk false and Error empty; callers have
        // to check both.
        if (stream.Read(header.data(), static_cast<int32_t>(header.size())) != static_cast<int32_t>(header.size()) ||
            header != ModulFileHeader)
            return file;
        file.VersionOk = true;
        while (stream.Position() < stream.Size()) {
            record = stream.Position();
            std::unique_ptr<TComponent> read(stream.ReadComponent(nullptr));
            if (!dynamic_cast<TModul*>(read.get())) {
                file.Error = Format(Utility->GetText(3403), read->ClassName());
                break;
            }
            if (read->ComponentCount() != 0) {   // a definition holds no components
                file.Error = DamagedFrom(record);
                break;
            }
            // Ownership moves only after both checks; until then a break frees the component
            // through read.
            std::unique_ptr<TModul> modul(static_cast<TModul*>(read.release()));
            if (std::string fault = modul->SizeFault(); !fault.empty())
                file.Refused.push_back(modul->Name + ": " + fault);
            else
                file.Moduls.push_back(std::move(modul));
        }
    } catch (const Exception& e) {
        file.Error = Reported(e, DamagedFrom(record));
    }
    return file;
}

TModulFile ReadModulFile(const std::string& fileName)
{
    try {
        TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadModulFile(stream);
    } catch (const Exception& e) {
        // VersionOk stays false here too; the filled Error tells this from a wrong header.
        TModulFile file;
        file.Error = Reported(e, Format(Utility->GetText(TextUnreadable), fileName));
        return file;
    }
}

void WriteModulFile(TStream& stream, const std::vector<TModul*>& moduls)
{
    stream.WriteBuffer(ModulFileHeader, static_cast<int32_t>(sizeof(ModulFileHeader) - 1));
    for (TModul* modul : moduls)
        stream.WriteComponent(modul);
}
