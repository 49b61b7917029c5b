/*
 * Lets the user change the program's options on two pages chosen in a tree, and finds the
 * languages on offer by asking the libraries beside the executable. Execute translates, loads,
 * shows the form and saves on OK; translation has to precede loading because it empties the
 * language list that LoadOptions fills. The list rows are the only record of the languages found:
 * ListLanguages joins identifier and name into one text, and ItemLanguageId takes the identifier
 * out again for selecting and saving. The tree nodes own the page entries, and focusing a node
 * switches the page.
 */
#include "u_Options.h"

#include "DialogForms.h"
#include "Dialogs.h"
#include "Globals.h"
#include "LibraryExports.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TLanguageText = int32_t(__stdcall*)(char* buffer, int32_t size, int32_t flag);

// Frees a library when it goes.
struct TLibraryFree {
    // A unique_ptr does not call its deleter for a null handle, so a failed load needs no test
    // here.
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using TLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, TLibraryFree>;

// A text of a language library by its two-call protocol: the length first, then the copy.
bool CallLanguageText(HMODULE library, const char* function, std::string& text)
{
    auto get = reinterpret_cast<TLanguageText>(reinterpret_cast<void*>(GetProcAddress(library, function)));
    if (!get) return false;
    // The first call, with flag 0 and no buffer, asks for the length; the second, with flag 1,
    // copies. For "DE" the length is 2 and the buffer has 3 characters, the last for the
    // terminator.
    const int32_t length = get(nullptr, 0, 0);
    // The number comes from a foreign library, so it is bounded before it sizes a buffer. A
    // negative one would become a huge size once converted to size_t.
    if (length < 0 || length > 4096) return false;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    get(buffer.data(), length + 1, 1);
    // The last character is set to zero again, so that reading the text stops inside the buffer
    // even if the library filled it completely.
    buffer.back() = '\0';
    text = buffer.data();
    return true;
}

// The identifier part of a language item "DE - Deutsch": up to the " - ", trimmed.
std::string ItemLanguageId(const std::string& item)
{
    // In "DE - Deutsch" the separator is at 2, the first three characters are "DE " and trimming
    // leaves "DE". The first separator counts, so a name may contain another one. A row without
    // one yields an empty identifier.
    const size_t separator = item.find(" - ");
    return separator == std::string::npos ? std::string() : Trim(item.substr(0, separator + 1));
}

// The language group: its caption, then one row per language.
constexpr int32_t LanguageCaptionHeight = 28;
// On a page 118 high, (118 - 28) / 22 leaves room for 4 rows.
constexpr int32_t LanguageRowHeight = 22;

// The program takes the language "EN" from EN.dll: only a file named by a language code (two or
// three letters) that exports the functions a language library answers with can be one. Other
// libraries beside the executable are never loaded, so that none of their code runs.
bool MayBeLanguageLibrary(const std::string& folder, const std::string& fileName)
{
    // The test of the name comes first, so files with other names are not even opened to look for
    // exports. Spelled-out letter ranges keep the result independent of the locale.
    const std::string stem = ChangeFileExt(fileName, "");
    if (stem.size() < 2 || stem.size() > 3 ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return false;
    return FileExportsNames(folder + fileName, {"getLangID", "getLangFull"});
}

} // namespace

// The folder must end with a path separator, since file names are appended to it directly. The
// languages come in the order in which the file search returns them.
std::vector<TLanguageLibrary> FindLanguageLibraries(const std::string& folder)
{
    std::vector<TLanguageLibrary> libraries;
    TSearchRec rec;
    for (int32_t found = FindFirst(folder + "*.dll", faAnyFile, rec); found == 0; found = FindNext(rec)) {
        // The search with faAnyFile also returns directories, and one of them could be named like
        // a library.
        if ((rec.Attr & faDirectory) || !MayBeLanguageLibrary(folder, rec.Name)) continue;
        // By its full path: never a library of the same name from elsewhere on the search path.
        TLibrary library(LoadLibraryA((folder + rec.Name).c_str()));
        // The handle frees the library at the end of each pass; by then its texts have been copied
        // into strings of our own.
        if (!library) continue;
        TLanguageLibrary language;
        // A library counts only if both texts arrive and its identifier matches its file name,
        // ignoring case: "EN" from en.dll is accepted, "DE" from EN.dll is not.
        if (CallLanguageText(library.get(), "getLangID", language.Id) &&
            CallLanguageText(library.get(), "getLangFull", language.FullName) &&
            UpperCase(Trim(language.Id)) == UpperCase(ChangeFileExt(rec.Name, "")))
            libraries.push_back(language);
    }
    FindClose(rec);
    return libraries;
}

TOptionsFrm::TOptionsFrm(TComponent* owner) : TForm(owner)
{
    SetDescriptionName("OptionsFrm");
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu});
    SetPosition(poMainFormCenter);
    SetClientSize(539, 167);
    Font().SetName("Tahoma");
    Font().SetSize(8);

    vst_left = NewControl<TVirtualStringTree>(this, this, "vst_left", 0, 0, 200, 167);
    vst_left->SetAlign(alLeft);
    vst_left->Header().Columns().Add()->SetWidth(190);
    vst_left->TreeOptions().SetPaintOptions({toShowButtons, toShowDropmark, toShowRoot, toShowTreeLines, toThemeAware,
                                             toUseBlendedImages, toUseExplorerTheme});
    // The tree holds no captions itself but asks for them through this handler when it needs them.
    vst_left->OnGetText = [this](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                                 TVSTTextType textType, std::wstring& text) {
        vst_leftGetText(sender, node, column, textType, text);
    };
    vst_left->OnFocusChanged = [this](TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column) {
        vst_leftFocusChanged(sender, node, column);
    };
    vst_left->OnFreeNode = [this](TBaseVirtualTree* sender, PVirtualNode node) { vst_leftFreeNode(sender, node); };

    pnl_General = NewControl<TPanel>(this, this, "pnl_General", 208, 8, 323, 118);
    pnl_General->SetBevelOuter(bvNone);
    chk_AskClosing = NewControl<TCheckBox>(this, pnl_General, "chk_AskClosing", 8, 8, 307, 17);
    chk_AskReload = NewControl<TCheckBox>(this, pnl_General, "chk_AskReload", 8, 31, 307, 17);
    Bevel1 = NewControl<TBevel>(this, pnl_General, "Bevel1", 8, 58, 307, 2);
    Bevel1->SetShape(bsTopLine);
    chk_Spien = NewControl<TCheckBox>(this, pnl_General, "chk_Spien", 8, 68, 307, 17);
    Label2 = NewControl<TLabel>(this, pnl_General, "Label2", 8, 93, 307, 13);

    // This panel covers the same area as pnl_General, so one of them has to be hidden; ShowPage
    // switches between them.
    pnl_Language = NewControl<TPanel>(this, this, "pnl_Language", 208, 8, 323, 118);
    pnl_Language->SetBevelOuter(bvNone);
    pnl_Language->Hide();
    rg_Language = NewControl<TRadioGroup>(this, pnl_Language, "rg_Language", 0, 0, 323, 80);

    btn_OK = NewControl<TButton>(this, this, "btn_OK", 373, 134, 75, 25);
    // Execute saves on this result only; Cancel or closing the window drops the changes.
    btn_OK->ModalResult = mrOk;
    btn_OK->SetDefault(true);
    btn_Cancel = NewControl<TButton>(this, this, "btn_Cancel", 456, 134, 75, 25);
    btn_Cancel->ModalResult = mrCancel;
    btn_Cancel->Cancel = true;

    dlgOpen = new TOpenDialog(this);
    dlgOpen->SetName("dlgOpen");
    // The escape stands for the a-umlaut in the Windows Latin code page. It ends before the "h"
    // because that is no hexadecimal digit; a following letter from a to f would be taken into it.
    dlgOpen->Title = "Bitte ausw\xE4hlen...";
    dlgOpen->Filter = "Anwendungen (*.exe)|*.exe|Alle Dateien (*.*)|*.*";
}

void TOptionsFrm::Execute()
{
    TFormPtr<TOptionsFrm> form(new TOptionsFrm(Application));
    form->SetTranslation();
    form->LoadOptions();
    if (form->ShowModal() == mrOk) form->SaveOptions();
}

void TOptionsFrm::SetTranslation()
{
    SetCaption(Utility->GetText(1000));
    btn_Cancel->SetCaption(Utility->GetText(1003));
    btn_OK->SetCaption(Utility->GetText(1004));
    chk_AskClosing->SetCaption(Utility->GetText(1005));
    chk_Spien->SetCaption(Utility->GetText(1013));
    chk_AskReload->SetCaption(Utility->GetText(1014));
    rg_Language->SetCaption(Utility->GetText(1007));
    rg_Language->Items().Clear();
}

void TOptionsFrm::ListLanguages()
{
    for (const TLanguageLibrary& language : FindLanguageLibraries(Utility->GetExeDir()))
        rg_Language->Items().Add(language.Id + " - " + language.FullName);
    // One row per language below the group's caption, as many as the page holds; more languages
    // go into further columns.
    const int32_t count = rg_Language->Items().Count();
    // Six languages with 4 fitting rows give (6 + 3) / 4 = 2 columns and (6 + 1) / 2 = 3 rows, so
    // the group is 28 + 66 = 94 high. Without languages there is one column and the minimum height
    // of 50. The panel must be at least 50 high, or the fitting rows drop to zero and the next
    // division fails.
    const int32_t rowsFitting = (pnl_Language->Height() - LanguageCaptionHeight) / LanguageRowHeight;
    const int32_t columns = std::max<int32_t>((count + rowsFitting - 1) / rowsFitting, 1);
    rg_Language->SetColumns(columns);
    const int32_t rows = (count + columns - 1) / columns;
    rg_Language->SetHeight(std::max<int32_t>(LanguageCaptionHeight + LanguageRowHeight * rows, 50));
}

void TOptionsFrm::LoadOptions()
{
    // The language rows must exist before the stored language can be selected among them below.
    ListLanguages();
    // Each node holds the address of its entry.
    vst_left->SetNodeDataSize(static_cast<int32_t>(sizeof(TEntry*)));
    // The second argument is the page number that ShowPage receives when the node gets the focus:
    // 0 is the general page, 1 the languages.
    AddPage(Utility->GetText(1001), 0);
    AddPage(Utility->GetText(1002), 1);
    chk_AskClosing->SetChecked(Utility->ReadIniAs<bool>("ProgramOptions", "AskOnShutDown", true));
    chk_Spien->SetChecked(Utility->ReadIniAs<bool>("ProgramOptions", "Spien", false));
    chk_AskReload->SetChecked(Utility->ReadIniAs<bool>("Messages", "ShowReloadMessage", true));
    // The stored identifier must match a row exactly, including case. If it is missing or its
    // library is gone, no row is selected, and SaveOptions then leaves the stored value alone.
    const std::string id = Utility->ReadIniAs("ProgramOptions", "LanguageID", "");
    for (int32_t i = 0; i < rg_Language->Items().Count(); ++i)
        if (ItemLanguageId(rg_Language->Items().Strings(i)) == id) rg_Language->SetItemIndex(i);
    // Focusing the first node makes the tree report the change, which brings up the general page;
    // the nodes must have been added before.
    PVirtualNode first = vst_left->GetFirstNode();
    vst_left->SetFocusedNode(first);
    vst_left->SetSelected(first, true);
}

void TOptionsFrm::AddPage(const std::string& caption, int32_t pageIndex)
{
    // The entry stays with the unique_ptr until the node exists, so it is freed if adding the node
    // throws.
    auto entry = std::make_unique<TEntry>(caption, pageIndex);
    vst_left->AddChild(nullptr, entry.get());
    entry.release();   // the node frees it
}

// The node's data is a pointer to the entry, not the entry itself, hence the two levels. The
// result is null without node data or after vst_leftFreeNode has cleared it, so callers test it.
TEntry* TOptionsFrm::EntryOf(PVirtualNode node) const
{
    TEntry** data = vst_left->GetNodeData<TEntry*>(node);
    return data ? *data : nullptr;
}

void TOptionsFrm::vst_leftGetText(TBaseVirtualTree*, PVirtualNode node, TColumnIndex, TVSTTextType,
                                  std::wstring& cellText)
{
    if (TEntry* entry = EntryOf(node)) cellText = AnsiToWide(entry->Caption);
}

void TOptionsFrm::vst_leftFocusChanged(TBaseVirtualTree*, PVirtualNode node, TColumnIndex)
{
    TEntry* entry = EntryOf(node);
    // A node without an entry gives -1, which leaves both pages hidden.
    ShowPage(entry ? entry->PageIndex : -1);
}

void TOptionsFrm::vst_leftFreeNode(TBaseVirtualTree*, PVirtualNode node)
{
    if (TEntry** data = vst_left->GetNodeData<TEntry*>(node)) {
        // The node owned its entry since AddPage released it. Clearing the pointer afterwards
        // makes EntryOf return null instead of a freed address.
        delete *data;
        *data = nullptr;
    }
}

void TOptionsFrm::btn_ResetMessagesClick(TObject*) { Utility->WriteIni("Messages", "ShowProgrammingWarning", true); }

void TOptionsFrm::SaveOptions()
{
    // Sections and keys must stay the same as those LoadOptions reads, or a saved option would not
    // come back.
    std::vector<TIniEntry> options = {{"ProgramOptions", "AskOnShutDown", chk_AskClosing->Checked()},
                                      {"ProgramOptions", "Spien", chk_Spien->Checked()},
                                      {"Messages", "ShowReloadMessage", chk_AskReload->Checked()}};
    // Without a choice the language in effect stays.
    const int32_t selected = rg_Language->ItemIndex();
    if (selected >= 0)
        options.push_back({"ProgramOptions", "LanguageID", ItemLanguageId(rg_Language->Items().Strings(selected))});
    // The options are collected first and handed over in a single call.
    Utility->WriteIni(options);
}

// Both pages are hidden first, so at most one is visible afterwards. A negative index stops there,
// 0 shows the general page and any other number the languages, so a third page needs a case of its
// own.
void TOptionsFrm::ShowPage(int32_t pageIndex)
{
    pnl_General->Hide();
    pnl_Language->Hide();
    if (pageIndex < 0) return;
    if (pageIndex != 0) pnl_Language->Show();
    else pnl_General->Show();
}
