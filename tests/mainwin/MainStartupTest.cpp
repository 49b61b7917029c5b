// The main window's start-up and shut-down: the settings table read and written back, the
// window's rectangle, the close question, the debug switch, the port choice and the language
// applied after the options dialog.
#include "ChildProcess.h"
#include "ComPortList.h"
#include "Format.h"
#include "MainWindowTestSupport.h"
#include "ProgrammerUSBCDC.h"
#include "Startup.h"
#include "StringList.h"
#include "u_DebugLog.h"
#include "u_Options.h"
#include "u_Splash.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace {

// The programming-option check boxes in the order of the settings table.
std::vector<TCheckBox*> OptionBoxes(TMainFrm& main)
{
    return {main.chk_CheckSignature,     main.chk_EraseChip,        main.chk_ProgramFlash,
            main.chk_VerifyFlash,        main.chk_ProgramEEProm,    main.chk_VerifyEEProm,
            main.chk_ProgramFuseBits,    main.chk_ProgramLockBits,  main.chk_ManualVerifyFlash,
            main.chk_ManualVerifyEeprom, main.chk_EraseDeviceBefor};
}

std::vector<bool> Checked(TMainFrm& main)
{
    std::vector<bool> checked;
    for (TCheckBox* box : OptionBoxes(main)) checked.push_back(box->Checked());
    return checked;
}

// An Intel HEX file of 16 bytes at address 0.
std::string WriteHexFile(const std::string& fileName)
{
    std::string line = ":10000000";
    uint8_t sum = 0x10;
    for (uint8_t i = 0; i < 16; ++i) {
        line += Format("%.2X", i);
        sum = static_cast<uint8_t>(sum + i);
    }
    line += Format("%.2X", static_cast<uint8_t>(-sum));
    std::ofstream(fileName) << line << "\n:00000001FF\n";
    return fileName;
}

class MainStartupTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        SetModalHook(nullptr);
        if (FormDebug) FormDebug->Free();
        MainWindowTest::TearDown();
    }

    // Closes the window as the user does, answering the close question with Yes, and starts it
    // again as a new run of the program does.
    void Restart()
    {
        Stop();
        Create();
        Form->Show();
        Application->ProcessMessages();
    }
    void Stop()
    {
        if (Utility->ReadIniAs("ProgramOptions", "AskOnShutDown", true)) Answers.push_back(mrYes);
        ASSERT_TRUE(Form->CloseQuery());
        TCloseAction action = caHide;
        Form->OnClose(Form, action);
        Form->Free();
        Form = nullptr;
        Application->ProcessMessages();
        ProgrammerPortName.clear();
        UartPortName.clear();
    }
    void Create()
    {
        Form = new TMainFrm(Application);
        Form->DoCreate();
    }
};

TEST_F(MainStartupTest, AFirstStartCentresTheWindowAtItsSmallestSizeWithTheTableDefaults)
{
    TMainFrm& main = *Form;
    EXPECT_EQ(main.Width(), MainMinWidth);
    EXPECT_EQ(main.Height(), MainMinHeight);
    EXPECT_EQ(main.Left(), (Screen->Width() - MainMinWidth) / 2);
    EXPECT_EQ(main.Top(), (Screen->Height() - MainMinHeight) / 2);
    EXPECT_EQ(Checked(main), (std::vector<bool>{true, true, true, true, false, true, false, false, true, true, true}));
    EXPECT_EQ(ProgrammerPortName, "COM1");
    EXPECT_EQ(UartPortName, "COM1");
    EXPECT_EQ(main.ComboBox1->Items().Strings(main.ComboBox1->ItemIndex()), "COM1");
    EXPECT_EQ(main.cbb_SPI->ItemIndex(), 5);
    EXPECT_EQ(main.cbb_Modul->ItemIndex(), 0);
    EXPECT_NE(main.SelectedModul(), nullptr) << "the first controller is applied";
    EXPECT_EQ(main.RadioGroup_Power->ItemIndex(), 1);
    EXPECT_EQ(main.Caption(), Utility->GetText(0));
    EXPECT_EQ(main.lbl_FuseNotRead->Caption(), Utility->GetText(724));
    EXPECT_EQ(main.StaticText_ProgramVersion->Caption(), "Version: 0.0.0 Build: 0") << "a program without version information";

    Restart();
    EXPECT_FALSE(Utility->ReadIniAs("System", "FirstStart", true));
    EXPECT_EQ(Form->Left(), (Screen->Width() - MainMinWidth) / 2) << "the rectangle of the first start, saved";
}

// The picture of a cursor: its mask and colour bits.
std::vector<uint8_t> CursorPicture(HCURSOR cursor)
{
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info)) return {};
    std::vector<uint8_t> bits;
    for (HBITMAP bitmap : {info.hbmMask, info.hbmColor}) {
        BITMAP b{};
        if (!bitmap || !GetObjectA(bitmap, sizeof b, &b)) continue;
        std::vector<uint8_t> part(static_cast<size_t>(b.bmWidthBytes) * static_cast<size_t>(b.bmHeight));
        GetBitmapBits(bitmap, static_cast<LONG>(part.size()), part.data());
        bits.insert(bits.end(), part.begin(), part.end());
        DeleteObject(bitmap);
    }
    return bits;
}

// The start moves the progress bar over the status bar's second panel, the version into the
// status bar and the port list into the top right corner; hints show at once and stay until the
// window closes; refused drops show the program's own cursor.
TEST_F(MainStartupTest, TheStartPlacesStatusBarAndPortListAndSetsHintsAndCursor)
{
    TMainFrm& main = *Form;
    const int32_t panel = main.stat1->Panels()[0].Width();
    EXPECT_EQ(main.pb_steps->Parent(), &main);
    EXPECT_EQ(main.pb_steps->Left(), panel + 4);
    EXPECT_EQ(main.pb_steps->Width(), main.Width() - panel - 28);
    EXPECT_EQ(main.pb_steps->Top(), main.stat1->Top() + 3);
    EXPECT_EQ(main.pb_steps->Height(), 13);
    EXPECT_EQ(main.StaticText_ProgramVersion->Parent(), main.stat1);
    EXPECT_EQ(main.StaticText_ProgramVersion->Left(), 4);
    EXPECT_EQ(main.StaticText_ProgramVersion->Top(), 2);
    EXPECT_EQ(main.ComboBox1->Parent(), &main);
    EXPECT_EQ(main.ComboBox1->Left(), main.Width() - main.ComboBox1->Width() - 16);
    EXPECT_EQ(main.ComboBox1->Top(), 3);
    // Anchored: a wider window moves the list with its right edge and widens the bar.
    const int32_t fromRight = main.Width() - main.ComboBox1->Left();
    const int32_t barFromRight = main.Width() - (main.pb_steps->Left() + main.pb_steps->Width());
    main.SetWidth(main.Width() + 60);
    Application->ProcessMessages();
    EXPECT_EQ(main.Width() - main.ComboBox1->Left(), fromRight);
    EXPECT_EQ(main.Width() - (main.pb_steps->Left() + main.pb_steps->Width()), barFromRight);

    EXPECT_EQ(Application->HintPause, 0);
    EXPECT_EQ(Application->HintHidePause, 2147483647);
    const std::vector<uint8_t> stop = CursorPicture(LoadCursorFromFileA((Utility->GetExeDir() + "Ressourcen\\Stop.cur").c_str()));
    ASSERT_FALSE(stop.empty());
    EXPECT_EQ(CursorPicture(Screen->Cursors(crNo)), stop);

    // Closed, the window gives the application its hint timings back.
    Stop();
    Application->HintPause = 321;
    Application->HintHidePause = 4321;
    Create();
    EXPECT_EQ(Application->HintPause, 0);
    EXPECT_EQ(Application->HintHidePause, 2147483647);
    Stop();
    EXPECT_EQ(Application->HintPause, 321);
    EXPECT_EQ(Application->HintHidePause, 4321);
}

TEST_F(MainStartupTest, EverySettingOfTheWindowSurvivesARestart)
{
    Form->SetBounds(60, 40, 1100, 780);
    for (TCheckBox* box : OptionBoxes(*Form)) box->SetChecked(!box->Checked());
    Form->cbb_SPI->SetItemIndex(2);
    Form->cbb_Modul->SetItemIndex(3);
    Form->cbb_ModulChange(Form->cbb_Modul);
    Form->RadioGroup_Power->SetItemIndex(2);
    ProgrammerPortName = "COM7";
    UartPortName = "COM9";
    Restart();

    TMainFrm& main = *Form;
    EXPECT_EQ(main.Left(), 60);
    EXPECT_EQ(main.Top(), 40);
    EXPECT_EQ(main.Width(), 1100);
    EXPECT_EQ(main.Height(), 780);
    EXPECT_EQ(Checked(main), (std::vector<bool>{false, false, false, false, true, false, true, true, false, false, false}));
    EXPECT_EQ(main.cbb_SPI->ItemIndex(), 2);
    EXPECT_EQ(main.cbb_Modul->ItemIndex(), 3);
    EXPECT_EQ(main.SelectedModul()->Name, main.cbb_Modul->Items().Strings(3));
    EXPECT_EQ(main.RadioGroup_Power->ItemIndex(), 2);
    EXPECT_EQ(ProgrammerPortName, "COM7");
    EXPECT_EQ(main.ComboBox1->Items().Strings(main.ComboBox1->ItemIndex()), "COM7");
    EXPECT_EQ(UartPortName, "COM9");
}

TEST_F(MainStartupTest, TheOptionsImagesFoldersAndPageSurviveARestart)
{
    const std::string folder = MakeScratchFolder("restart");
    ChosenFiles = {WriteHexFile(folder + "app.hex"), WriteHexFile(folder + "data.eep"), folder + "run.rtf"};
    Form->btn_OpenFlashFileClick(Form);
    Form->btn_OpenEEpromClick(Form);
    Form->btn_SaveLogClick(Form);
    ASSERT_TRUE(Form->FlashHex.Loaded && Form->EEpromHex.Loaded);
    Form->vst_Auswahl->SetFocusedNode(Row(*Form->vst_Auswahl, 2));
    SetModalHook([](TForm& form) {
        auto& options = dynamic_cast<TOptionsFrm&>(form);
        options.chk_AskClosing->SetChecked(false);
        options.chk_AskReload->SetChecked(false);
        options.chk_Spien->SetChecked(true);
        options.rg_Language->SetItemIndex(options.rg_Language->Items().IndexOf("DE - Deutsch"));
        options.SetModalResult(mrOk);
    });
    Form->ac_Options->Execute();
    SetModalHook(nullptr);
    Restart();

    TMainFrm& main = *Form;
    EXPECT_EQ(main.ac_Close->Caption(), "Beenden") << "the language chosen";
    EXPECT_EQ(main.vst_Auswahl->FocusedNode()->Index, static_cast<uint32_t>(npFlash)) << "the last page";
    EXPECT_TRUE(main.FlashHex.Loaded && main.EEpromHex.Loaded) << "the last images";
    EXPECT_EQ(main.edt_FlashFile->Text(), folder + "app.hex");
    EXPECT_EQ(main.edt_EEProm->Text(), folder + "data.eep");
    std::vector<std::string> initialDirs;
    SetFileDialogHook([&](TOpenDialog& dialog) {
        initialDirs.push_back(dialog.InitialDir);
        return false;
    });
    main.btn_OpenFlashFileClick(&main);
    main.btn_OpenEEpromClick(&main);
    main.btn_SaveLogClick(&main);
    EXPECT_EQ(initialDirs, (std::vector<std::string>{folder, folder, folder})) << "the last folders";
    // The options of the dialog: shown again as chosen, and no question on closing.
    SetModalHook([](TForm& form) {
        auto& options = dynamic_cast<TOptionsFrm&>(form);
        EXPECT_FALSE(options.chk_AskClosing->Checked());
        EXPECT_FALSE(options.chk_AskReload->Checked());
        EXPECT_TRUE(options.chk_Spien->Checked());
        form.SetModalResult(mrCancel);
    });
    main.ac_Options->Execute();
    const size_t asked = Dialogs.size();
    EXPECT_TRUE(main.CloseQuery());
    EXPECT_EQ(Dialogs.size(), asked);
}

TEST_F(MainStartupTest, TheSplashShowsTheLoadingOfTheControllersAndGoesWhenTheWindowShows)
{
    Stop();
    TSplashDlg::ShowSplash();
    Create();
    ASSERT_NE(SplashDlg, nullptr);
    const TStrings& controllers = Form->cbb_Modul->Items();
    ASSERT_GT(controllers.Count(), 0);
    EXPECT_EQ(SplashDlg->lbl_Status->Caption(),
              "Status: Loading microcontroller definition " + controllers.Strings(controllers.Count() - 1));
    Form->Show();
    EXPECT_EQ(SplashDlg, nullptr);
}

class MainStartupOutOfRangeTest : public MainStartupTest {
protected:
    void PrepareSettings() override
    {
        Utility->WriteIni("System", "FirstStart", false);
        Utility->WriteIni("System", "WindowLeft", 50);
        Utility->WriteIni("System", "WindowTop", -20);
        Utility->WriteIni("System", "WindowWidth", 800);
        Utility->WriteIni("System", "WindowHeight", 600);
        Utility->WriteIni("ProgramOptions", "SPI_Speed", 40);
        Utility->WriteIni("ProgramOptions", "Microcontroller", 99);
        Utility->WriteIni("ProgramOptions", "TargetVoltage", 5);
    }
};

TEST_F(MainStartupOutOfRangeTest, SavedValuesOutOfRangeFallBack)
{
    TMainFrm& main = *Form;
    EXPECT_EQ(main.Left(), 50);
    EXPECT_EQ(main.Top(), 0);
    EXPECT_EQ(main.Width(), MainMinWidth);
    EXPECT_EQ(main.Height(), MainMinHeight);
    EXPECT_EQ(main.cbb_SPI->ItemIndex(), main.cbb_SPI->Items().Count() - 1);
    EXPECT_EQ(main.cbb_Modul->ItemIndex(), 0);
    ASSERT_NE(main.SelectedModul(), nullptr);
    EXPECT_EQ(main.SelectedModul()->Name, main.cbb_Modul->Items().Strings(0)) << "the first controller is applied";
    EXPECT_EQ(main.RadioGroup_Power->ItemIndex(), 1);
}

TEST_F(MainStartupTest, AnsweringNoKeepsTheWindowButClosesTheLinkAndWritesTheSettings)
{
    TMainFrm& main = *Form;
    main.SetBounds(70, 80, 1020, 730);
    const int32_t linesBefore = main.redt_Status->Lines().Count();
    Answers.push_back(mrNo);
    EXPECT_FALSE(main.CloseQuery());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Message, Utility->GetText(3));
    EXPECT_EQ(Dialogs[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Dialogs[0].Buttons, static_cast<TMsgDlgButtons>(mbYes | mbNo));
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_GT(main.redt_Status->Lines().Count(), linesBefore);
    EXPECT_NE(main.redt_Status->Lines().Text().find(Utility->GetText(3003)), std::string::npos) << "the disconnect line";
    EXPECT_EQ(Utility->ReadIniAs<int32_t>("System", "WindowLeft", -1), 70);
    EXPECT_FALSE(Utility->ReadIniAs("System", "FirstStart", true));

    Answers.push_back(mrYes);
    EXPECT_TRUE(main.CloseQuery());
    EXPECT_EQ(Dialogs.size(), 2u);

    // Without the option nothing is asked.
    Utility->WriteIni("ProgramOptions", "AskOnShutDown", false);
    EXPECT_TRUE(main.CloseQuery());
    EXPECT_EQ(Dialogs.size(), 2u);
}

// A settings file that cannot be written (a folder holds its name, as a write-protected medium
// refuses it): each save says so once, whatever number of values it holds.
TEST_F(MainStartupTest, ASettingsFileThatCannotBeWrittenIsReportedOncePerSave)
{
    TMainFrm& main = *Form;
    const std::string path = IniPath();
    DeleteFileA(path.c_str());
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    const std::string failure = Format(Utility->GetText(7150), path);
    auto failures = [&] {
        const std::vector<std::string> shown = DialogMessages();
        return std::count(shown.begin(), shown.end(), failure);
    };

    Answers.push_back(mrNo);
    EXPECT_FALSE(main.CloseQuery());
    EXPECT_EQ(failures(), 1) << "closing";
    main.vst_Auswahl->SetFocusedNode(Row(*main.vst_Auswahl, 2));
    EXPECT_EQ(failures(), 2) << "a page change";
    EXPECT_EQ(Dialogs.size(), 3u) << "the close question and the two failures";
    RemoveDirectoryA(path.c_str());
}

TEST_F(MainStartupTest, CtrlHomeSwitchesTheDebugLogWhileTheMarkerFileExists)
{
    TMainFrm& main = *Form;
    // As in the program, the debug window is not the application's main form: closing it must
    // not end the application.
    if (!Application->MainForm()) {
        TForm* mainForm = nullptr;
        Application->CreateForm(mainForm);
    }
    // The port list, where the focus is at start, shows the port in use below the first one.
    TComboBox& ports = *main.ComboBox1;
    ports.Items().Clear();
    ports.Items().Add("COM1");
    ports.Items().Add("COM7");
    const auto choose = [&](int32_t index) {
        ports.SetItemIndex(index);
        ProgrammerPortName = ports.Items().Strings(index);
    };
    choose(1);
    // Ctrl+Home as the focused control receives it; the window sees every key first.
    auto press = [&](bool ctrl) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        PostMessageA(ports.Handle(), WM_KEYDOWN, VK_HOME, 1);
        Application->ProcessMessages();
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    };
    // Without the marker file the keys are the list's own: they choose its first port.
    press(true);
    EXPECT_EQ(FormDebug, nullptr) << "without the marker file";
    EXPECT_EQ(ProgrammerPortName, "COM1") << "the key goes on to the list";
    choose(1);

    const std::string marker = Utility->GetExeDir() + "KelmFarow";
    std::ofstream(marker) << "";
    press(true);
    ASSERT_NE(FormDebug, nullptr);
    EXPECT_TRUE(IsWindowVisible(FormDebug->Handle()));
    EXPECT_EQ(GetActiveWindow(), main.Handle()) << "the main window keeps the focus";
    press(true);
    EXPECT_EQ(FormDebug, nullptr);
    press(true);
    ASSERT_NE(FormDebug, nullptr);
    // Closed by its own close box, the window is gone; the next press only switches the flag off.
    PostMessageA(FormDebug->Handle(), WM_CLOSE, 0, 0);
    Application->ProcessMessages();
    EXPECT_EQ(FormDebug, nullptr);
    press(true);
    EXPECT_EQ(FormDebug, nullptr);
    press(true);
    EXPECT_NE(FormDebug, nullptr);
    press(true);
    EXPECT_EQ(FormDebug, nullptr);
    // The switch took its keys: the port in use is the one chosen before.
    EXPECT_EQ(ports.ItemIndex(), 1);
    EXPECT_EQ(ProgrammerPortName, "COM7");
    // Home alone is no switch: the list has it.
    press(false);
    EXPECT_EQ(FormDebug, nullptr) << "Home alone";
    EXPECT_EQ(ProgrammerPortName, "COM1");
    DeleteFileA(marker.c_str());
}

TEST_F(MainStartupTest, APortTheSystemDoesNotListStaysChosenAndOpeningTheListKeepsTheChoice)
{
    TStringList present;
    ListComPorts(present);
    ASSERT_LT(present.IndexOf(AbsentComPort), 0);
    // Saved at the last close.
    ProgrammerPortName = AbsentComPort;
    Restart();
    TMainFrm& main = *Form;
    TComboBox& ports = *main.ComboBox1;
    // Other test programs' simulated boards come and go in the system's list meanwhile: the
    // unlisted port follows whatever the system lists, once.
    std::vector<std::string> items;
    for (int32_t i = 0; i < ports.Items().Count(); ++i) items.push_back(ports.Items().Strings(i));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), AbsentComPort);
    EXPECT_EQ(std::count(items.begin(), items.end(), AbsentComPort), 1);
    EXPECT_EQ(ports.Items().Strings(ports.ItemIndex()), AbsentComPort);
    EXPECT_EQ(ProgrammerPortName, AbsentComPort);

    // Opened and closed without a choice.
    ports.SetDroppedDown(true);
    Application->ProcessMessages();
    ports.SetDroppedDown(false);
    Application->ProcessMessages();
    EXPECT_EQ(ports.Items().Strings(ports.ItemIndex()), AbsentComPort);
    EXPECT_EQ(ProgrammerPortName, AbsentComPort);

    // The closed box shows the port in blue on the window colour.
    RedrawWindow(ports.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(ports.Handle());
    RECT r;
    GetClientRect(ports.Handle(), &r);
    int32_t blue = 0, window = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right - GetSystemMetrics(SM_CXVSCROLL); ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            blue += c == RGB(0, 0, 255);
            window += c == GetSysColor(COLOR_WINDOW);
        }
    ReleaseDC(ports.Handle(), dc);
    EXPECT_GT(blue, 10);
    EXPECT_GT(window, blue);

    // Open, the list shows the row the user steps to on the highlight colour and the others on the
    // window's, all in blue.
    ports.SetDroppedDown(true);
    Application->ProcessMessages();
    PostMessageA(ports.Handle(), WM_KEYDOWN, VK_DOWN, 1);
    Application->ProcessMessages();
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(ports.Handle(), &info));
    RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const auto rowColours = [&](int32_t row) {
        RECT item{};
        SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        std::map<COLORREF, int32_t> colours;
        HDC listDc = GetDC(info.hwndList);
        for (int32_t y = item.top; y < item.bottom; ++y)
            for (int32_t x = item.left; x < item.right; ++x) ++colours[GetPixel(listDc, x, y)];
        ReleaseDC(info.hwndList, listDc);
        return colours;
    };
    const int32_t chosen = ports.ItemIndex();
    ASSERT_GE(chosen, 0);
    std::map<COLORREF, int32_t> colours = rowColours(chosen);
    EXPECT_GT(colours[GetSysColor(COLOR_HIGHLIGHT)], colours[RGB(0, 0, 255)]) << "the row stepped to";
    EXPECT_GT(colours[RGB(0, 0, 255)], 10);
    EXPECT_EQ(colours[GetSysColor(COLOR_WINDOW)], 0);
    if (ports.Items().Count() > 1) {
        colours = rowColours(chosen == 0 ? 1 : 0);
        EXPECT_GT(colours[GetSysColor(COLOR_WINDOW)], colours[RGB(0, 0, 255)]) << "another row";
        EXPECT_EQ(colours[GetSysColor(COLOR_HIGHLIGHT)], 0);
    }
    ports.SetDroppedDown(false);
    Application->ProcessMessages();
}

TEST_F(MainStartupTest, TheOptionsDialogSwitchesTheLanguageOfTheWindow)
{
    Utility->WriteIni("ProgramOptions", "LanguageID", std::string("EN"));
    Form->SetTranslation();
    TMainFrm& main = *Form;
    EXPECT_EQ(main.ac_Close->Caption(), "Exit");
    EXPECT_EQ(main.RadioGroup_Power->Caption(), Utility->GetText(4000));
    const std::string englishPower = main.RadioGroup_Power->Items().Strings(0);
    SetModalHook([](TForm& form) {
        auto& options = dynamic_cast<TOptionsFrm&>(form);
        options.rg_Language->SetItemIndex(options.rg_Language->Items().IndexOf("DE - Deutsch"));
        options.SetModalResult(mrOk);
    });
    main.ac_Options->Execute();
    EXPECT_EQ(Utility->GetLanguageID(), "DE");
    EXPECT_EQ(main.ac_Close->Caption(), "Beenden");
    EXPECT_EQ(main.RadioGroup_Power->Caption(), Utility->GetText(4000));
    EXPECT_NE(main.RadioGroup_Power->Items().Strings(0), englishPower);
}

class MainStartupNegativeTest : public MainStartupTest {
protected:
    void PrepareSettings() override
    {
        Utility->WriteIni("ProgramOptions", "SPI_Speed", -3);
        Utility->WriteIni("ProgramOptions", "Microcontroller", -2);
        Utility->WriteIni("ProgramOptions", "TargetVoltage", -1);
    }
};

TEST_F(MainStartupNegativeTest, NegativeSavedIndexesFallBackToTheDefaults)
{
    EXPECT_EQ(Form->cbb_SPI->ItemIndex(), 5);
    EXPECT_EQ(Form->cbb_Modul->ItemIndex(), 0);
    EXPECT_NE(Form->SelectedModul(), nullptr);
    EXPECT_EQ(Form->RadioGroup_Power->ItemIndex(), 1);
}

} // namespace
