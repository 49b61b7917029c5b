#include "DialogTestSupport.h"
#include "u_Options.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

std::string SettingsFile() { return Utility->GetConfigDir() + "\\" + TUtility::IniFileName; }

void RemoveSetting(const char* section, const char* key)
{
    WritePrivateProfileStringA(section, key, nullptr, SettingsFile().c_str());
}

// Keeps the settings the options dialog owns and puts them back afterwards.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        std::ifstream in(SettingsFile(), std::ios::binary);
        FSaved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void TearDown() override
    {
        SetModalHook(nullptr);
        std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << FSaved;
        for (const std::string& file : FCreated) DeleteFileA(file.c_str());
    }

    // Shows the dialog and works it with Work; Work ends it (OK, Cancel, close box).
    void Show(const std::function<void(TOptionsFrm&)>& work)
    {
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
        std::ofstream(path, std::ios::binary) << content;
        FCreated.push_back(path);
        return path;
    }
    std::string CopyBesideExe(const std::string& from, const std::string& name)
    {
        const std::string path = Utility->GetExeDir() + name;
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
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::string>{"DE - Deutsch", "EN - English"}));
        ASSERT_GE(form.rg_Language->ItemIndex(), 0);
        EXPECT_EQ(form.rg_Language->Items().Strings(form.rg_Language->ItemIndex()), "EN - English");
        EXPECT_EQ(WindowText(form.rg_Language->Buttons(form.rg_Language->ItemIndex())->Handle()), "EN - English");
        EXPECT_TRUE(form.pnl_General->Visible());
        EXPECT_FALSE(form.pnl_Language->Visible());
        EXPECT_FALSE(GetWindowLongA(form.Handle(), GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
        PressButton(form.btn_Cancel->Handle());
    });

    // Nothing but language libraries is shipped beside the executable.
    int32_t dlls = 0;
    TSearchRec rec;
    for (int32_t found = FindFirst(Utility->GetExeDir() + "*.dll", faAnyFile, rec); found == 0; found = FindNext(rec)) ++dlls;
    FindClose(rec);
    EXPECT_EQ(static_cast<int32_t>(FindLanguageLibraries(Utility->GetExeDir()).size()), dlls);
}

TEST_F(OptionsTest, OkStoresTheGeneralOptionsAndTheLanguageChosen)
{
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
        const int32_t german = form.rg_Language->Items().IndexOf("DE - Deutsch");
        ASSERT_GE(german, 0);
        PressButton(form.rg_Language->Buttons(german)->Handle());
        EXPECT_EQ(form.rg_Language->ItemIndex(), german);
        PressButton(form.btn_OK->Handle());
    });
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
    for (bool closeBox : {false, true}) {
        Show([&](TOptionsFrm& form) {
            PressButton(form.chk_AskClosing->Handle());
            PressButton(form.rg_Language->Buttons(form.rg_Language->Items().IndexOf("DE - Deutsch"))->Handle());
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
    const std::string before = Utility->GetText(1000);
    Show([](TOptionsFrm& form) {
        EXPECT_EQ(form.rg_Language->ItemIndex(), -1) << "none stored, none selected";
        PressButton(form.btn_OK->Handle());
    });
    EXPECT_EQ(Utility->ReadIniAs("ProgramOptions", "LanguageID", "none"), "none");
    EXPECT_EQ(Utility->GetText(1000), before);
}

TEST_F(OptionsTest, OtherLibrariesBesideTheExecutableArePassedOverAndEveryLibraryIsFreed)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    CreateBesideExe("Broken.dll", "not a library");
    CopyBesideExe(std::string(system) + "\\version.dll", "NoLanguage.dll");
    const std::string copy = CopyBesideExe(Utility->GetExeDir() + "EN.dll", "XX.dll");

    const std::vector<TLanguageLibrary> found = FindLanguageLibraries(Utility->GetExeDir());
    std::vector<std::string> ids;
    for (const TLanguageLibrary& l : found) ids.push_back(l.Id + " - " + l.FullName);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"DE - Deutsch", "EN - English", "EN - English"}));
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr) << "freed after listing";

    Show([](TOptionsFrm& form) {
        EXPECT_EQ(form.rg_Language->Items().Count(), 3);
        PressButton(form.btn_Cancel->Handle());
    });
}

TEST_F(OptionsTest, ThePageListShowsOnePageAtATime)
{
    Show([](TOptionsFrm& form) {
        TVirtualStringTree& pages = *form.vst_left;
        ASSERT_EQ(pages.RootNodeCount(), 2u);
        PVirtualNode general = pages.GetFirstNode();
        PVirtualNode language = pages.GetNextNode(general);
        std::wstring text;
        form.vst_left->OnGetText(&pages, general, 0, ttNormal, text);
        EXPECT_EQ(text, L"General");
        form.vst_left->OnGetText(&pages, language, 0, ttNormal, text);
        EXPECT_EQ(text, L"Language");
        EXPECT_EQ(pages.FocusedNode(), general) << "the first page is focused and selected at the start";
        EXPECT_TRUE(pages.Selected(general));
        EXPECT_TRUE(form.pnl_General->Visible());

        // A click on the second entry, in the middle of its row.
        const RECT row = pages.GetDisplayRect(language, 0, true);
        ClickAt(pages.Handle(), (row.left + row.right) / 2, (row.top + row.bottom) / 2);
        EXPECT_EQ(pages.FocusedNode(), language);
        EXPECT_TRUE(form.pnl_Language->Visible());
        EXPECT_FALSE(form.pnl_General->Visible());
        pages.SetFocusedNode(general);
        EXPECT_TRUE(form.pnl_General->Visible());
        EXPECT_FALSE(form.pnl_Language->Visible());
        pages.SetFocusedNode(nullptr);
        EXPECT_FALSE(form.pnl_General->Visible() || form.pnl_Language->Visible());
        form.Close();
    });
}

TEST_F(OptionsTest, TheResetHandlerShowsTheProgrammingWarningsAgain)
{
    Utility->WriteIni("Messages", "ShowProgrammingWarning", false);
    Show([](TOptionsFrm& form) {
        form.btn_ResetMessagesClick(&form);
        form.Close();
    });
    EXPECT_TRUE(Utility->ReadIniAs<bool>("Messages", "ShowProgrammingWarning", false));
}

} // namespace
