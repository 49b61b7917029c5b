/*
 * Exercises the options dialog against the real settings file and the language libraries beside
 * the executable. Show opens the modal dialog with a hook that hands the live form to the test's
 * lambda, and the lambda must end the dialog before Execute can return; stored results are then
 * read back through Utility. The fixture saves the settings file before each test, then restores
 * it and deletes the files the test created, so a test may change settings and drop in libraries.
 * One test also records, through the Windows loader's notifications, which libraries are mapped
 * during the search.
 */
#include "DialogTestSupport.h"
#include "u_Options.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

// What the loader tells of a library it mapped.
struct TUnicodeName {
    // Both lengths count bytes, not characters, and the text in Buffer need not end in a null.
    USHORT Length, MaximumLength;
    PWSTR Buffer;
};
// The loader fills this in and passes a pointer to it, so the order and types of the fields are a
// fixed binary layout.
struct TLoadedLibrary {
    ULONG Flags;
    const TUnicodeName* FullDllName;
    const TUnicodeName* BaseDllName;
    PVOID DllBase;
    ULONG SizeOfImage;
};

// The loader calls this during the load itself, with the vector that LoadedWhile registered as
// context. Names are stored in upper case so that a later comparison does not depend on how the
// file name was written.
void CALLBACK NoteLoaded(ULONG reason, const TLoadedLibrary* data, PVOID loaded)
{
    if (reason != 1) return;   // 1: loaded
    // The byte length is turned into characters: "XX.dll" arrives as 12 bytes and gives 6.
    const std::wstring name(data->BaseDllName->Buffer, data->BaseDllName->Length / sizeof(wchar_t));
    static_cast<std::vector<std::string>*>(loaded)->push_back(UpperCase(WideToAnsi(name)));
}

// The libraries the loader maps while Work runs, by their upper-case file names.
std::vector<std::string> LoadedWhile(const std::function<void()>& work)
{
    using TNotify = void(CALLBACK*)(ULONG reason, const TLoadedLibrary* data, PVOID context);
    using TRegister = LONG(NTAPI*)(ULONG flags, TNotify notify, PVOID context, PVOID* cookie);
    using TUnregister = LONG(NTAPI*)(PVOID cookie);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto subscribe =
        reinterpret_cast<TRegister>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
    const auto unsubscribe =
        reinterpret_cast<TUnregister>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
    std::vector<std::string> loaded;
    PVOID cookie = nullptr;
    // If either function is missing, the test is marked as failed but the work still runs; cookie
    // then stays null and nothing is unsubscribed.
    if (!subscribe || !unsubscribe) ADD_FAILURE() << "the loader tells of no loads";
    else subscribe(0, NoteLoaded, &loaded, &cookie);
    work();
    // The subscription must end before the return, because the loader holds a pointer to the local
    // vector.
    if (cookie) unsubscribe(cookie);
    return loaded;
}

// The separator is added here for the configuration directory, whereas file names are appended to
// GetExeDir() directly.
std::string SettingsFile() { return Utility->GetConfigDir() + "\\" + TUtility::IniFileName; }

void RemoveSetting(const char* section, const char* key)
{
    // A null value deletes the key altogether, which is different from storing an empty text: a
    // later read falls back to its default.
    WritePrivateProfileStringA(section, key, nullptr, SettingsFile().c_str());
}

// Keeps the settings the options dialog owns and puts them back afterwards.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        // Binary mode here and in TearDown brings the bytes back unchanged, line ends included. A
        // missing file leaves FSaved empty, and TearDown then writes an empty one.
        std::ifstream in(SettingsFile(), std::ios::binary);
        FSaved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void TearDown() override
    {
        SetModalHook(nullptr);
        std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << FSaved;
        // Windows refuses to delete a library that is still mapped, so this relies on the listing
        // having freed the ones it loaded.
        for (const std::string& file : FCreated) DeleteFileA(file.c_str());
    }

    // Shows the dialog and works it with Work; Work ends it (OK, Cancel, close box).
    void Show(const std::function<void(TOptionsFrm&)>& work)
    {
        // Guards against Execute returning without showing the form, in which case the checks
        // inside the lambda would be skipped unnoticed.
        bool shown = false;
        SetModalHook([&](TForm& form) {
            shown = true;
            work(dynamic_cast<TOptionsFrm&>(form));
        });
        TOptionsFrm::Execute();
        EXPECT_TRUE(shown);
    }

    // A file beside the executable for this test only.
    std::string CreateBesideExe(const std::string& name, const std::string& content)
    {
        const std::string path = Utility->GetExeDir() + name;
        // The temporary stream is closed at the end of this statement, so the content is complete
        // on disk before a test searches the directory.
        std::ofstream(path, std::ios::binary) << content;
        FCreated.push_back(path);
        return path;
    }
    std::string CopyBesideExe(const std::string& from, const std::string& name)
    {
        const std::string path = Utility->GetExeDir() + name;
        // FALSE lets the copy replace an existing file, and TearDown deletes the result, so name
        // must not be that of a shipped library.
        CopyFileA(from.c_str(), path.c_str(), FALSE);
        FCreated.push_back(path);
        return path;
    }

    static std::vector<std::string> Items(TOptionsFrm& form)
    {
        std::vector<std::string> items;
        for (int32_t i = 0; i < form.rg_Language->Items().Count(); ++i) items.push_back(form.rg_Language->Items().Strings(i));
        return items;
    }

private:
    std::string FSaved;
    std::vector<std::string> FCreated;
};

TEST_F(OptionsTest, ListsTheLanguageLibrariesAndSelectsTheOneInEffect)
{
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    Show([](TOptionsFrm& form) {
        EXPECT_EQ(WindowText(form.Handle()), "Options");
        std::vector<std::string> items = Items(form);
        // Sorted so that the check does not depend on the order in which the libraries were found.
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::string>{"DE - Deutsch", "EN - English"}));
        ASSERT_GE(form.rg_Language->ItemIndex(), 0);
        EXPECT_EQ(form.rg_Language->Items().Strings(form.rg_Language->ItemIndex()), "EN - English");
        EXPECT_EQ(WindowText(form.rg_Language->Buttons(form.rg_Language->ItemIndex())->Handle()), "EN - English");
        EXPECT_TRUE(form.pnl_General->Visible());
        EXPECT_FALSE(form.pnl_Language->Visible());
        // The result is nonzero if even one of the three style bits is set, so the window must
        // have none of them: no minimize box, no maximize box, no sizing border.
        EXPECT_FALSE(GetWindowLongA(form.Handle(), GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
        PressButton(form.btn_Cancel->Handle());
    });

    // Nothing but language libraries is shipped beside the executable.
    int32_t dlls = 0;
    TSearchRec rec;
    // A result of 0 means a match was found. The count takes in every DLL by its extension alone,
    // so equality below means the language search passed none of them over.
    for (int32_t found = FindFirst(Utility->GetExeDir() + "*.dll", faAnyFile, rec); found == 0; found = FindNext(rec)) ++dlls;
    FindClose(rec);
    EXPECT_EQ(static_cast<int32_t>(FindLanguageLibraries(Utility->GetExeDir()).size()), dlls);
}

TEST_F(OptionsTest, OkStoresTheGeneralOptionsAndTheLanguageChosen)
{
    // The three options start as true, false, true and each box is pressed once, so false, true,
    // false must be stored. Mixed start values show that the boxes are neither all set nor all
    // cleared.
    Utility->WriteIni("ProgramOptions", "AskOnShutDown", true);
    Utility->WriteIni("ProgramOptions", "Spien", false);
    Utility->WriteIni("Messages", "ShowReloadMessage", true);
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    Show([](TOptionsFrm& form) {
        EXPECT_TRUE(form.chk_AskClosing->Checked());
        EXPECT_FALSE(form.chk_Spien->Checked());
        EXPECT_TRUE(form.chk_AskReload->Checked());
        PressButton(form.chk_AskClosing->Handle());
        PressButton(form.chk_Spien->Handle());
        PressButton(form.chk_AskReload->Handle());
        // Looked up by its text, because the position of a language in the list is not fixed.
        const int32_t german = form.rg_Language->Items().IndexOf("DE - Deutsch");
        ASSERT_GE(german, 0);
        PressButton(form.rg_Language->Buttons(german)->Handle());
        EXPECT_EQ(form.rg_Language->ItemIndex(), german);
        PressButton(form.btn_OK->Handle());
    });
    // Each default is the opposite of the expected value, so an entry that was not written fails
    // the check instead of passing by its default.
    EXPECT_FALSE(Utility->ReadIniAs<bool>("ProgramOptions", "AskOnShutDown", true));
    EXPECT_TRUE(Utility->ReadIniAs<bool>("ProgramOptions", "Spien", false));
    EXPECT_FALSE(Utility->ReadIniAs<bool>("Messages", "ShowReloadMessage", true));
    EXPECT_EQ(Utility->GetLanguageID(), "DE");
    EXPECT_EQ(Utility->GetText(1000), "Optionen") << "the next text comes in the language chosen";

    // Shown again, the dialog has the stored choices, in the new language.
    Show([](TOptionsFrm& form) {
        EXPECT_EQ(WindowText(form.Handle()), "Optionen");
        EXPECT_FALSE(form.chk_AskClosing->Checked());
        EXPECT_TRUE(form.chk_Spien->Checked());
        EXPECT_EQ(form.rg_Language->Items().Strings(form.rg_Language->ItemIndex()), "DE - Deutsch");
        PressButton(form.btn_Cancel->Handle());
    });
}

TEST_F(OptionsTest, CancelAndTheCloseBoxChangeNothing)
{
    Utility->WriteIni("ProgramOptions", "AskOnShutDown", true);
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    // The settings are written once for both rounds: the first must leave them unchanged, so the
    // second starts from the same state.
    for (bool closeBox : {false, true}) {
        Show([&](TOptionsFrm& form) {
            PressButton(form.chk_AskClosing->Handle());
            PressButton(form.rg_Language->Buttons(form.rg_Language->Items().IndexOf("DE - Deutsch"))->Handle());
            // The close message is only posted, so it is handled after this lambda has returned to
            // the dialog's message loop.
            if (closeBox) PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
            else PressButton(form.btn_Cancel->Handle());
        });
        EXPECT_TRUE(Utility->ReadIniAs<bool>("ProgramOptions", "AskOnShutDown", false));
        EXPECT_EQ(Utility->GetLanguageID(), "EN");
    }
}

TEST_F(OptionsTest, OkWithoutAChosenLanguageKeepsTheLanguageInEffect)
{
    RemoveSetting("ProgramOptions", "LanguageID");
    // Read after the key is removed, so that it holds the text of the state in which the dialog
    // opens.
    const std::string before = Utility->GetText(1000);
    Show([](TOptionsFrm& form) {
        EXPECT_EQ(form.rg_Language->ItemIndex(), -1) << "none stored, none selected";
        PressButton(form.btn_OK->Handle());
    });
    // "none" serves as a marker: getting it back proves that OK with index -1 wrote no LanguageID,
    // not even an empty one.
    EXPECT_EQ(Utility->ReadIniAs("ProgramOptions", "LanguageID", "none"), "none");
    EXPECT_EQ(Utility->GetText(1000), before);
}

TEST_F(OptionsTest, OtherLibrariesBesideTheExecutableArePassedOverAndEveryLibraryIsFreed)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    // None of these may appear in the list, though they fail at different points. A copy of EN.dll
    // named XX.dll has to be loaded before its own code, EN, can be compared with its name, while
    // the other copied libraries must be turned down without the loader reporting them.
    const struct {
        const char* Name;
        std::string From;      // empty: a file that is no library
        // Read only for rows with a From; the checking loop skips the others.
        bool Loaded;
    } others[] = {
        {"Broken.dll", "", false},
        {"Helper.dll", Utility->GetExeDir() + "EN.dll", false},     // not named by a language code
        {"NoLanguage.dll", std::string(system) + "\\version.dll", false},
        {"No.dll", std::string(system) + "\\version.dll", false},   // no language functions: its code never runs
        {"XX.dll", Utility->GetExeDir() + "EN.dll", true},          // its code is not its name
        {"ZZ.dll", "", true},
        {"YY.dll", Utility->GetExeDir() + "exports\\other\\EN.dll", false},   // a language library of the other width
    };
    for (const auto& o : others)
        o.From.empty() ? CreateBesideExe(o.Name, "not a library") : CopyBesideExe(o.From, o.Name);

    std::vector<TLanguageLibrary> found;
    // Only the search runs under observation, not the dialog, so a library that has to be loaded
    // is expected exactly once.
    const std::vector<std::string> loaded = LoadedWhile([&] { found = FindLanguageLibraries(Utility->GetExeDir()); });
    std::vector<std::string> ids;
    for (const TLanguageLibrary& l : found) ids.push_back(l.Id + " - " + l.FullName);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"DE - Deutsch", "EN - English"}));
    for (const auto& o : others) {
        if (o.From.empty()) continue;   // not loadable: nothing would tell
        // Both sides are in upper case. XX.dll must be counted once as "XX.DLL", and Helper.dll
        // not at all.
        EXPECT_EQ(std::count(loaded.begin(), loaded.end(), UpperCase(o.Name)), o.Loaded ? 1 : 0) << o.Name;
        // GetModuleHandleA adds no reference, so asking does not itself keep the library loaded.
        EXPECT_EQ(GetModuleHandleA((Utility->GetExeDir() + o.Name).c_str()), nullptr) << o.Name << " freed after listing";
    }

    Show([](TOptionsFrm& form) {
        // The extra files are still in place, so the dialog has to leave them out just as the
        // direct search did.
        EXPECT_EQ(form.rg_Language->Items().Count(), 2);
        PressButton(form.btn_Cancel->Handle());
    });
}

// Parts of the form that nothing uses: an empty label on the general page and an open dialog for
// programs.
TEST_F(OptionsTest, TheFormHasItsEmptyLabelAndItsDialogForPrograms)
{
    Show([](TOptionsFrm& form) {
        EXPECT_EQ(form.Label2->Parent(), form.pnl_General);
        EXPECT_EQ(form.Label2->Caption(), "");
        EXPECT_EQ(form.FindComponent("dlgOpen"), form.dlgOpen);
        // A hex escape runs on while hex digits follow; the h ends it here, so \xE4 stays a single
        // byte.
        EXPECT_EQ(form.dlgOpen->Title, "Bitte ausw\xE4hlen...");
        EXPECT_EQ(form.dlgOpen->Filter, "Anwendungen (*.exe)|*.exe|Alle Dateien (*.*)|*.*");
        PressButton(form.btn_Cancel->Handle());
    });
}

TEST_F(OptionsTest, ThePageListShowsOnePageAtATime)
{
    const TLanguageScope english("EN");
    Show([](TOptionsFrm& form) {
        TVirtualStringTree& pages = *form.vst_left;
        ASSERT_EQ(pages.RootNodeCount(), 2u);
        PVirtualNode general = pages.GetFirstNode();
        PVirtualNode language = pages.GetNextNode(general);
        std::wstring text;
        // The handler is called directly, as the tree would call it when it needs a node's text,
        // and returns it through the last argument.
        form.vst_left->OnGetText(&pages, general, 0, ttNormal, text);
        EXPECT_EQ(text, L"General");
        form.vst_left->OnGetText(&pages, language, 0, ttNormal, text);
        EXPECT_EQ(text, L"Language");
        EXPECT_EQ(pages.FocusedNode(), general) << "the first page is focused and selected at the start";
        EXPECT_TRUE(pages.Selected(general));
        EXPECT_TRUE(form.pnl_General->Visible());

        // A click on the second entry, in the middle of its row.
        const RECT row = pages.GetDisplayRect(language, 0, true);
        // The centre is computed from the row as laid out: left 0, right 80, top 18 and bottom 36
        // would give 40, 27. No row height or column width is assumed.
        ClickAt(pages.Handle(), (row.left + row.right) / 2, (row.top + row.bottom) / 2);
        EXPECT_EQ(pages.FocusedNode(), language);
        EXPECT_TRUE(form.pnl_Language->Visible());
        EXPECT_FALSE(form.pnl_General->Visible());
        // Focus set from code has to switch the pages just as a click does.
        pages.SetFocusedNode(general);
        EXPECT_TRUE(form.pnl_General->Visible());
        EXPECT_FALSE(form.pnl_Language->Visible());
        // Without a focused entry neither page may stay visible.
        pages.SetFocusedNode(nullptr);
        EXPECT_FALSE(form.pnl_General->Visible() || form.pnl_Language->Visible());
        form.Close();
    });
}

TEST_F(OptionsTest, TheResetHandlerShowsTheProgrammingWarningsAgain)
{
    // Stored as false, and read below with false as default, so only a write by the handler can
    // make the final check succeed.
    Utility->WriteIni("Messages", "ShowProgrammingWarning", false);
    Show([](TOptionsFrm& form) {
        // Calls the handler itself instead of pressing a button, with the form standing in as the
        // sender.
        form.btn_ResetMessagesClick(&form);
        form.Close();
    });
    EXPECT_TRUE(Utility->ReadIniAs<bool>("Messages", "ShowProgrammingWarning", false));
}

} // namespace
