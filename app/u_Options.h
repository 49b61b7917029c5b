// The options dialog: general options (ask before closing, ask before reloading a changed file,
// allow SPIEN to be unprogrammed) and the interface language, chosen from the language libraries
// beside the executable. OK stores the choices in the settings file.
#pragma once

#include "ExtCtrls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "VirtualTrees.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of the page list: the page it shows and its caption. Owned by its tree node.
class TEntry {
public:
    TEntry(const std::string& caption, int32_t pageIndex) : PageIndex(pageIndex), Caption(caption) {}

    int32_t PageIndex;   // 0 general page, 1 language page
    std::string Caption;
};

// A language library: its identifier and its full name.
struct TLanguageLibrary {
    std::string Id;
    std::string FullName;
};

// The language libraries among the DLLs of a folder, in file-search order. Only a DLL named by a
// language code whose file lists the language functions among its exports is loaded; one that
// cannot be loaded or gives another code than its name is passed over; every library is freed again.
std::vector<TLanguageLibrary> FindLanguageLibraries(const std::string& folder);

class TOptionsFrm : public TForm {
public:
    explicit TOptionsFrm(TComponent* owner = nullptr);

    // Shows the dialog; OK stores the choices. The caller applies the language afterwards.
    static void Execute();

    void SetTranslation();
    void LoadOptions();
    void SaveOptions();
    void ListLanguages();
    // Sets the flag that shows the programming warnings again.
    void btn_ResetMessagesClick(TObject* sender);

    TVirtualStringTree* vst_left;
    TPanel* pnl_General;
    TCheckBox* chk_AskClosing;
    TCheckBox* chk_AskReload;
    TBevel* Bevel1;
    TCheckBox* chk_Spien;
    TLabel* Label2;          // empty
    TPanel* pnl_Language;
    TRadioGroup* rg_Language;
    TButton* btn_OK;
    TButton* btn_Cancel;
    TOpenDialog* dlgOpen;    // for programs; part of the form, opened by nothing

private:
    // Shows the page of an entry of the page list (0 general, else language); -1 hides both.
    void ShowPage(int32_t pageIndex);
    void vst_leftGetText(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column, TVSTTextType textType,
                         std::wstring& cellText);
    void vst_leftFocusChanged(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column);
    void vst_leftFreeNode(TBaseVirtualTree* sender, PVirtualNode node);
    TEntry* EntryOf(PVirtualNode node) const;
    void AddPage(const std::string& caption, int32_t pageIndex);
};
