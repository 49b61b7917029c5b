#include "ModulFile.h"

#include "Filer.h"
#include "Format.h"
#include "Globals.h"
#include "Streams.h"

TModulFile ReadModulFile(TStream& stream)
{
    RegisterClass(TModul::StaticClassInfo());
    TModulFile file;
    try {
        std::string header(sizeof(ModulFileHeader) - 1, '\0');
        if (stream.Read(header.data(), static_cast<int32_t>(header.size())) != static_cast<int32_t>(header.size()) ||
            header != ModulFileHeader)
            return file;
        file.VersionOk = true;
        while (stream.Position() < stream.Size()) {
            std::unique_ptr<TComponent> read(stream.ReadComponent(nullptr));
            if (!dynamic_cast<TModul*>(read.get())) {
                file.Error = Format(Utility->GetText(3403), read->ClassName());
                break;
            }
            std::unique_ptr<TModul> modul(static_cast<TModul*>(read.release()));
            if (std::string fault = modul->SizeFault(); !fault.empty())
                file.Refused.push_back(modul->Name + ": " + fault);
            else
                file.Moduls.push_back(std::move(modul));
        }
    } catch (const Exception& e) {
        file.Error = e.Message();
    }
    return file;
}

TModulFile ReadModulFile(const std::string& fileName)
{
    try {
        TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadModulFile(stream);
    } catch (const Exception& e) {
        TModulFile file;
        file.Error = e.Message();
        return file;
    }
}

void WriteModulFile(TStream& stream, const std::vector<TModul*>& moduls)
{
    stream.WriteBuffer(ModulFileHeader, static_cast<int32_t>(sizeof(ModulFileHeader) - 1));
    for (TModul* modul : moduls)
        stream.WriteComponent(modul);
}
