// Start-up, settings and shut-down of the main window, the menu actions and the port choice.
#include "uMain.h"

#include "ComPortList.h"
#include "Dialogs.h"
#include "Globals.h"
#include "ProgrammerUSBCDC.h"
#include "Startup.h"
#include "u_AboutBox.h"
#include "u_DebugLog.h"
#include "u_DeviceSettings.h"
#include "u_Options.h"
#include "u_Splash.h"

#include <algorithm>
#include <chrono>

namespace {

// The state of the debug switch (Ctrl+Home with the marker file).
bool DebugLogOn = false;

void SplashStatus(const std::string& text)
{
    if (SplashDlg) SplashDlg->SetStatus(text);
}

// The pauses leave the splash texts time to be read; without a splash nothing waits.
constexpr int32_t InitializingPause = 500;   // before and after the first status text
constexpr int32_t ControllerListPause = 1500; // shared by the controllers' loading texts
static_assert(TMainFrm::StartupPausesMs == 2 * InitializingPause + ControllerListPause);

// Paces a run of splash texts from its start: each pause ends its length after the one before,
// so drawing a text is part of its pause, and the system's rounding up of every sleep does not
// add up over the run (forty texts overslept by some 20 ms together).
class TSplashPacer {
public:
    void Pause(int32_t ms)
    {
        if (!SplashDlg) return;
        const TClock::time_point now = TClock::now();
        FEnd += std::chrono::milliseconds(ms);
        // A text that took longer than its pause to show does not shorten the ones after it.
        if (FEnd <= now) {
            FEnd = now;
            return;
        }
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(FEnd - now).count()));
    }

private:
    using TClock = std::chrono::steady_clock;
    TClock::time_point FEnd = TClock::now();
};

} // namespace

void TMainFrm::FormCreate(TObject*)
{
    SpienWarningShown = false;
    // Portable mode was decided at the program entry, before the first text or setting was read.
    Application->ProcessMessages();
    TSplashPacer initializing;
    initializing.Pause(InitializingPause);
    SplashStatus("Status: Initializing System ...");
    initializing.Pause(InitializingPause);
    SetTranslation();
    CreateImages();
    LoadMicrocontrollers();
    const int32_t count = cbb_Modul->Items().Count();
    const int32_t pause = count > 0 ? ControllerListPause / count : 10;
    TSplashPacer loading;
    for (int32_t i = 0; i < count; ++i) {
        SplashStatus("Status: Loading microcontroller definition " + cbb_Modul->Items().Strings(i));
        loading.Pause(pause);
    }
    LoadStopCursor();
    ApplyHintTimings();
    vst_Auswahl->SetNodeVisible(vst_Auswahl->GetFirstNode(), false);
    PlaceWindow();
    LayoutStatusBar();
    ReadProgrammingOptions();
    ProgrammerPortName = Utility->ReadIniAs("Interface", "ProgrammerCom", "COM1");
    ComboBox1DropDown(ComboBox1);
    ComboBox1CloseUp(ComboBox1);
    UartPortName = Utility->ReadIniAs("Interface", "UartCom", "COM1");
    int32_t spi = Utility->ReadIniAs<int32_t>("ProgramOptions", "SPI_Speed", 5);
    if (spi < 0) spi = 5;
    cbb_SPI->SetItemIndex(spi >= cbb_SPI->Items().Count() ? cbb_SPI->Items().Count() - 1 : spi);
    SelectSavedController();
    SelectSavedPower();
    ShowFusesRead(false);
    LoadLastFiles();
    Application->OnActivate = [this](TObject* sender) { AppActivate(sender); };
    UpdateOperationButtons();
    pnl_StartProgramm->BringToFront();
    pnl_RichEdit->BringToFront();
    ShowVersion();
    Label_SystemIdentifier->SetCaption("");
    Label_SystemSoftwareRevision->SetCaption("");
    Label_SystemSerialNumber->SetCaption("");
    RestoreLastPage();
}

void TMainFrm::CreateImages()
{
    EEpromHex.Loaded = false;
    FlashHex.Loaded = false;
    FlashHex.Invalid = true;
    EEpromHex.Invalid = true;
}

void TMainFrm::LoadStopCursor()
{
    const std::string file = Utility->GetExeDir() + "Ressourcen\\Stop.cur";
    if (HCURSOR cursor = LoadCursorFromFileA(file.c_str())) Screen->SetCursors(crNo, cursor);
}

void TMainFrm::ApplyHintTimings()
{
    SavedHintPause = Application->HintPause;
    SavedHintHidePause = Application->HintHidePause;
    Application->HintPause = 0;
    Application->HintHidePause = 2147483647;
}

void TMainFrm::PlaceWindow()
{
    const bool firstStart = Utility->ReadIniAs("System", "FirstStart", true);
    TWindowBounds saved;
    if (!firstStart) {
        saved.Left = Utility->ReadIniAs<int32_t>("System", "WindowLeft", -1);
        saved.Top = Utility->ReadIniAs<int32_t>("System", "WindowTop", -1);
        saved.Width = Utility->ReadIniAs<int32_t>("System", "WindowWidth", -1);
        saved.Height = Utility->ReadIniAs<int32_t>("System", "WindowHeight", -1);
    }
    const TWindowBounds b = MainWindowBounds(firstStart, saved, Screen->Width(), Screen->Height());
    SetBounds(b.Left, b.Top, b.Width, b.Height);
}

void TMainFrm::LayoutStatusBar()
{
    img_TitelRechts->SetWidth(Width() - img_TitelRechts->Left() + 10);
    const int32_t panel = stat1->Panels()[0].Width();
    pb_steps->SetParent(this);
    pb_steps->SetBounds(panel + 4, stat1->Top() + 3, Width() - panel - 28, 13);
    pb_steps->SetAnchors({akLeft, akRight, akBottom});
    // It lies over the status bar's second panel: above the bar, or the bar would hide it.
    pb_steps->BringToFront();
    StaticText_ProgramVersion->SetParent(stat1);
    StaticText_ProgramVersion->SetBounds(4, 2, StaticText_ProgramVersion->Width(), StaticText_ProgramVersion->Height());
    ComboBox1->SetParent(this);
    ComboBox1->SetBounds(Width() - ComboBox1->Width() - 16, 3, ComboBox1->Width(), ComboBox1->Height());
    ComboBox1->SetAnchors({akTop, akRight});
    ComboBox1->BringToFront();
}

namespace {

struct TOptionBox {
    TCheckBox* TMainFrm::*Box;
    const char* Key;
    bool Default;
};

// The option check boxes in the order they are read and written.
constexpr TOptionBox OptionBoxes[] = {
    {&TMainFrm::chk_CheckSignature, "AutoProg_CheckSignature", true},
    {&TMainFrm::chk_EraseChip, "AutoProg_ChipErase", true},
    {&TMainFrm::chk_ProgramFlash, "AutoProg_ProgramFlash", true},
    {&TMainFrm::chk_VerifyFlash, "AutoProg_VerifyFlash", true},
    {&TMainFrm::chk_ProgramEEProm, "AutoProg_ProgramEeprom", false},
    {&TMainFrm::chk_VerifyEEProm, "AutoProg_VerifyEeprom", true},
    {&TMainFrm::chk_ProgramFuseBits, "AutoProg_ProgramFuseBits", false},
    {&TMainFrm::chk_ProgramLockBits, "AutoProg_ProgramLockBits", false},
    {&TMainFrm::chk_ManualVerifyFlash, "ManualProg_VerifyFlash", true},
    {&TMainFrm::chk_ManualVerifyEeprom, "ManualProg_VerifyEeprom", true},
    {&TMainFrm::chk_EraseDeviceBefor, "ManualProg_ChipEraseBeforeProg", true},
};

} // namespace

void TMainFrm::ReadProgrammingOptions()
{
    for (const TOptionBox& option : OptionBoxes)
        (this->*option.Box)->SetChecked(Utility->ReadIniAs("ProgrammingOptions", option.Key, option.Default));
}

void TMainFrm::SelectSavedController()
{
    const int32_t count = cbb_Modul->Items().Count();
    if (count == 0) {
        cbb_Modul->SetItemIndex(-1);
        cbb_Modul->SetEnabled(false);
        for (TLabel* label : {Label_MC_EepromMemory, Label_MC_FlashMemory, Label_mc_signature}) label->SetVisible(false);
        return;
    }
    const int32_t saved = Utility->ReadIniAs<int32_t>("ProgramOptions", "Microcontroller", 0);
    cbb_Modul->SetItemIndex(saved >= count || saved < 0 ? 0 : saved);
    cbb_ModulChange(cbb_Modul);
}

void TMainFrm::SelectSavedPower()
{
    int32_t power = Utility->ReadIniAs<int32_t>("ProgramOptions", "TargetVoltage", 1);
    if (power > 2 || power < 0) power = 1;
    RadioGroup_Power->SetItemIndex(power);
}

void TMainFrm::ShowVersion()
{
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    Utility->GetFileVersion(Application->ExeName(), major, minor, release, build);
    StaticText_ProgramVersion->SetCaption("Version: " + std::to_string(major) + "." + std::to_string(minor) + "." +
                                          std::to_string(release) + " Build: " + std::to_string(build));
}

void TMainFrm::FormShow(TObject*) { TSplashDlg::FreeSplash(); }

void TMainFrm::FormCloseQuery(TObject*, bool& canClose)
{
    // An operation runs inside a click handler: closing now would pull the port from under it.
    if (FBusy) {
        canClose = false;
        return;
    }
    canClose = !Utility->ReadIniAs("ProgramOptions", "AskOnShutDown", true) ||
               MessageDlg(Utility->GetText(3), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
    ProgUSB->Disconnect();
    std::vector<TIniEntry> settings = {
        {"System", "WindowLeft", Left()},
        {"System", "WindowTop", Top()},
        {"System", "WindowWidth", Width()},
        {"System", "WindowHeight", Height()},
        {"System", "FirstStart", false},
        {"Interface", "ProgrammerCom", ProgrammerPortName},
        {"Interface", "UartCom", UartPortName},
    };
    for (const TOptionBox& option : OptionBoxes)
        settings.push_back({"ProgrammingOptions", option.Key, (this->*option.Box)->Checked()});
    settings.push_back({"ProgramOptions", "SPI_Speed", cbb_SPI->ItemIndex()});
    settings.push_back({"ProgramOptions", "Microcontroller", cbb_Modul->ItemIndex()});
    settings.push_back({"ProgramOptions", "TargetVoltage", RadioGroup_Power->ItemIndex()});
    Utility->WriteIni(settings);
}

void TMainFrm::FormClose(TObject*, TCloseAction&)
{
    Application->HintPause = SavedHintPause;
    Application->HintHidePause = SavedHintHidePause;
}

void TMainFrm::FormKeyDown(TObject*, WORD& key, TShiftState shift)
{
    if (key != VK_HOME || !shift.Contains(ssCtrl) || !FileExists(ExtractFilePath(ParamStr(0)) + "KelmFarow")) return;
    DebugLogOn = !DebugLogOn;
    // The keys were the switch's: the focused control, the port list at start, would take Ctrl+Home
    // as a choice of its first entry.
    key = 0;
    if (DebugLogOn) {
        if (!FormDebug) ShowDebugLog();
        // The debug window stands beside the main window; the user goes on working here.
        SetFocus();
    } else if (FormDebug) {
        FormDebug->Free();
    }
}

void TMainFrm::ac_CloseExecute(TObject*) { Close(); }

void TMainFrm::ac_OptionsExecute(TObject*)
{
    TOptionsFrm::Execute();
    SetTranslation();
}

void TMainFrm::ac_AboutExecute(TObject*) { TAboutBox::Execute(); }

void TMainFrm::Action_BoardSettingsExecute(TObject*) { TDeviceSettingsForm::Execute(); }

void TMainFrm::pnl_TopMouseEnter(TObject*) { Screen->SetCursor(crDefault); }

void TMainFrm::WMDeviceChange(TMessage&) {}

void TMainFrm::ComboBox1DropDown(TObject*)
{
    ListComPorts(ComboBox1->Items());
    if (ComboBox1->Items().IndexOf(ProgrammerPortName) < 0) ComboBox1->Items().Add(ProgrammerPortName);
}

void TMainFrm::ComboBox1CloseUp(TObject*)
{
    if (ComboBox1->ItemIndex() >= 0)
        ProgrammerPortName = ComboBox1->Items().Strings(ComboBox1->ItemIndex());
    else
        ComboBox1->SetItemIndex(ComboBox1->Items().IndexOf(ProgrammerPortName));
}

void TMainFrm::ComboBox1Change(TObject*)
{
    if (ComboBox1->ItemIndex() >= 0) ProgrammerPortName = ComboBox1->Items().Strings(ComboBox1->ItemIndex());
}

void TMainFrm::ComboBox1DrawItem(TWinControl*, int32_t index, const RECT& rect, TOwnerDrawState state)
{
    TCanvas& canvas = ComboBox1->Canvas();
    canvas.Brush().SetColor(ComboBox1->DroppedDown() && state.Contains(odSelected) ? clHighlight : clWindow);
    canvas.Font().SetColor(clBlue);
    canvas.FillRect(rect);
    if (index >= 0) canvas.TextOut(rect.left + 2, rect.top, ComboBox1->Items().Strings(index));
}
