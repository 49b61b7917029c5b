// What the string tree stores in a form description beyond its published properties: its default
// text, and the string options that older form descriptions kept on the tree itself.
#include "VirtualTrees.h"

#include "Filer.h"

void TCustomVirtualStringTree::DefineProperties(TFiler* filer)
{
    TBaseVirtualTree::DefineProperties(filer);
    filer->DefineProperty(
        "WideDefaultText", [this](TReader* reader) { ReadDefaultText(reader); },
        [this](TWriter* writer) { WriteDefaultText(writer); }, FDefaultText != L"Node");
    filer->DefineProperty("StringOptions", [this](TReader* reader) { ReadOldStringOptions(reader); }, nullptr, false);
}

// Older descriptions hold the text as an ANSI string, newer ones as a wide string.
void TCustomVirtualStringTree::ReadDefaultText(TReader* reader) { SetDefaultText(reader->ReadWideString()); }

void TCustomVirtualStringTree::WriteDefaultText(TWriter* writer) { writer->WriteWideString(FDefaultText); }

void TCustomVirtualStringTree::ReadOldStringOptions(TReader* reader)
{
    if (reader->NextValue() != vaSet) {
        reader->SkipValue();
        return;
    }
    auto& options = static_cast<TCustomStringTreeOptions&>(*FOptions);
    options.SetStringOptions({});
    for (const std::string& name : reader->ReadSetNames()) {
        if (name == "soSaveCaptions") options.SetStringOptions(options.StringOptions() + TVTStringOptions{toSaveCaptions});
        if (name == "soShowStaticText")
            options.SetStringOptions(options.StringOptions() + TVTStringOptions{toShowStaticText});
    }
}
