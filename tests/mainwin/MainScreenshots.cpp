// Pictures of every page of the main window in both languages, for a look by eye. Skipped
// unless MAIN_SHOTS_DIR names a folder; run inside a Wine virtual desktop so that the window
// gets its title bar:
//   MAIN_SHOTS_DIR='Z:\tmp\shots' wine64 explorer /desktop=shots,1100x800
//       build/x86_64/testbin/mainwin_tests/mainwin_tests.exe --gtest_filter='*MainScreenshots*'
// (one command line)
#include "BoardTestSupport.h"
#include "MainWindowTestSupport.h"
#include "WindowPicture.h"

#include <cstdlib>

namespace {

std::string ShotsDir()
{
    const char* dir = std::getenv("MAIN_SHOTS_DIR");
    return dir ? dir : "";
}

class MainScreenshots : public MainWindowTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        if (ShotsDir().empty()) GTEST_SKIP() << "MAIN_SHOTS_DIR not set";
        MainWindowTest::SetUp();
    }
    void PrepareSettings() override
    {
        Utility->WriteIni("ProgramOptions", "LanguageID", std::string(GetParam()));
    }
    void Picture(const std::string& page)
    {
        SaveWindowPicture(Form->Handle(), ShotsDir() + "\\main-" + page + "-" + GetParam() + ".bmp");
    }
};

} // namespace

TEST_P(MainScreenshots, EveryPage)
{
    Form->cbb_Modul->SetItemIndex(Form->cbb_Modul->Items().IndexOf("ATmega328P"));
    Form->cbb_ModulChange(Form->cbb_Modul);
    Form->LoadFlashFile(FirmwareFile("atmega/ATmegaBOOT_168_atmega328.hex"));
    Form->edt_FlashFile->SetText(Form->FlashHex.FileName);
    Form->AddLog({}, clGray, Utility->GetText(3001));
    Form->AddLog({}, clRed, Utility->GetText(3077));
    Form->AddLog({}, clGreen, Utility->GetText(3076));
    const char* pages[] = {"title", "controller", "flash", "eeprom", "programming"};
    for (PVirtualNode row = Form->vst_Auswahl->GetFirstVisibleNode(); row; row = Form->vst_Auswahl->GetNextVisibleNode(row)) {
        Form->vst_Auswahl->ClearSelection();
        Form->vst_Auswahl->SetFocusedNode(row);
        Form->vst_Auswahl->SetSelected(row, true);
        Picture(pages[row->Index]);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainScreenshots, testing::Values("DE", "EN"));
