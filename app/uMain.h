// The main window: navigation list and pages, controller choice with the fuse and lock editor, the
// flash and EEPROM images with their hex views, the manual operations, the automatic sequence and
// the log. The window is what the programming core sees as MainView.
//
// Implementation by feature: uMain.cpp (construction, layout, translation, the core's view),
// uMainLog.cpp (log), uMainOps.cpp (operation frame, button rule, manual operations),
// uMainHex.cpp (hex images and views), uMainNav.cpp (navigation), uMainModul.cpp (controller
// list), uMainFuses.cpp (fuse and lock edits and operations), uMainBits.cpp (bit editor),
// uMainAuto.cpp (automatic sequence), uMainStartup.cpp (creation order, settings, closing, port
// choice).
#pragma once

#include "ActnList.h"
#include "Buttons.h"
#include "CPort.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "HexContainer.h"
#include "ImgList.h"
#include "MainView.h"
#include "Menus.h"
#include "Modul.h"
#include "PageList.h"
#include "StdCtrls.h"
#include "VirtualTrees.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TMemoryStream;

// Navigation rows (node indexes of vst_Auswahl).
enum TNavPage : int32_t { npTitle = 0, npController = 1, npFlash = 2, npEEprom = 3, npProgram = 4 };

// The focused cell pair of a hex view: a byte's hex column and its character twin, -1 for none.
struct TFocusPair {
    TColumnIndex Hex = 0;
    TColumnIndex Char = 0;
};

// The fuse and lock bytes of the controller.
enum class TIspByteKind : uint8_t { FuseLow, FuseHigh, FuseExt, Lock };

// Fuse and lock bytes to write, taken from their edits once, when the write is asked for: the
// bytes in the order they are written, and what their texts leave unprogrammed of SPIEN and
// JTAGEN (the values the warning is about).
struct TIspWrite {
    std::vector<std::pair<TIspByteKind, uint8_t>> Bytes;
    std::array<bool, 2> SpienJtagen{false, false};
};

class TMainFrm : public TForm, public TMainView {
    // Its own class, also as the window class: a second start looks for a window of it.
    DECLARE_CLASS_INFO()
public:
    explicit TMainFrm(TComponent* owner = nullptr);
    ~TMainFrm() override;

    // --- Menu and actions --------------------------------------------------------------------------
    TActionManager* ActionManager1;
    TMainMenu* MainMnu;
    TAction* ac_Close;
    TAction* ac_Options;
    TAction* Action_BoardSettings;
    TAction* ac_About;

    // --- Title band and port choice ----------------------------------------------------------------
    TPanel* pnl_Top;
    TImage* img_TitelRechts;
    TComboBox* ComboBox1;

    // --- Client area: navigation list and pages ----------------------------------------------------
    TPanel* Panel1;
    TVirtualStringTree* vst_Auswahl;
    TImageList* il_VST;
    TPanel* pnl_Start;
    TImage* img_Start;

    // Controller page.
    TPanel* pnl_Controller;
    TGroupBox* grp_Controller;
    TComboBox* cbb_Modul;
    TLabel* lbl_Signature;
    TLabel* Label_mc_signature;
    TLabel* lbl_FlashMemory;
    TLabel* Label_MC_FlashMemory;
    TLabel* lbl_EepromMemory;
    TLabel* Label_MC_EepromMemory;
    TGroupBox* grp_SPI;
    TComboBox* cbb_SPI;
    TGroupBox* grp_Board;
    TLabel* lbl_Identifier;
    TLabel* Label_SystemIdentifier;
    TLabel* Label_SystemSoftwareRevision;
    TLabel* Label_SystemSerialNumber;
    TGroupBox* grp_FuseBits;
    TLabel* lbl_FuseLow;
    TEdit* edt_FuseBitsLow;
    TButton* btn_ChangeLow;
    TLabel* lbl_FuseHigh;
    TEdit* edt_FuseBitsHigh;
    TButton* btn_ChangeHigh;
    TLabel* lbl_FuseExt;
    TEdit* edt_FuseBitsExtendet;
    TButton* btn_ChangeExtended;
    TButton* btn_FuseRead;
    TButton* btn_FuseDefault;
    TImage* img_HighWarning;
    TGroupBox* grp_LockBits;
    TLabel* lbl_Lock;
    TEdit* edt_LockBits;
    TButton* btn_ChangeLock;
    TButton* btn_LockRead;
    TButton* btn_LockDefault;

    // Programming page.
    TPanel* pnl_StartProgramm;
    TGroupBox* GroupBox_Auto;
    TCheckBox* chk_CheckSignature;
    TCheckBox* chk_EraseChip;
    TCheckBox* chk_ProgramFlash;
    TCheckBox* chk_VerifyFlash;
    TCheckBox* chk_ProgramEEProm;
    TCheckBox* chk_VerifyEEProm;
    TCheckBox* chk_ProgramFuseBits;
    TCheckBox* chk_ProgramLockBits;
    TButton* btn_StartAutoProgram;
    TGroupBox* GroupBox_ProgFlash;
    TButton* btn_ReadFlash;
    TButton* btn_WriteFlash;
    TButton* btn_VerifyFlash;
    TCheckBox* chk_EraseDeviceBefor;
    TCheckBox* chk_ManualVerifyFlash;
    TGroupBox* GroupBox_ProgEeprom;
    TButton* btn_ReadEEprom;
    TButton* btn_WriteEEprom;
    TButton* btn_VerifyEEprom;
    TCheckBox* chk_ManualVerifyEeprom;
    TGroupBox* GroupBox_ProgFuse;
    TButton* btn_ReadFuse;
    TButton* btn_WriteFuse;
    TImage* img_Warnung2;
    TStaticText* lbl_FuseNotRead;
    TGroupBox* GroupBox_ProgLock;
    TButton* btn_ReadLock;
    TButton* btn_WriteLock;
    TGroupBox* GroupBox_ProgCommon;
    TButton* btn_ChipErase;
    TButton* btn_CheckSignature;
    TButton* btn_ResetTarget;
    TButton* Button1;   // LEDs, never shown
    TButton* Button2;   // current, never shown
    TRadioGroup* RadioGroup_Power;

    // Flash and EEPROM pages.
    TPanel* pnl_Flash;
    TLabel* lbl_FlashFile;
    TEdit* edt_FlashFile;
    TButton* btn_OpenFlashFile;
    TButton* btn_unloadFlash;
    TVirtualStringTree* vst_Flash;
    TPanel* pnl_EEprom;
    TLabel* lbl_EEpromFile;
    TEdit* edt_EEProm;
    TButton* btn_OpenEEprom;
    TButton* btn_unloadEEProm;
    TVirtualStringTree* vst_EEprom;

    // Log below the controller and programming pages.
    TPanel* pnl_RichEdit;
    TRichEdit* redt_Status;
    TSpeedButton* btn_ClearLog;
    TSpeedButton* btn_SaveLog;

    // Status bar with the version and the progress bar over its second panel.
    TStatusBar* stat1;
    TStaticText* StaticText_ProgramVersion;
    TProgressBar* pb_steps;

    // Bit editor, on the form itself.
    TPanel* pnl_Bits;
    std::array<TCheckBox*, 8> chk_Bit{};   // chk_Bit0 .. chk_Bit7
    TButton* btn_OK;
    TButton* btn_Abort;

    // Dialogs and the port component no code opens.
    TOpenDialog* dlgOpen_Flash;
    TOpenDialog* dlgOpen_EEprom;
    TSaveDialog* dlgSave;
    TSaveDialog* dlgSave_Log;
    TComPort* ProgrammerComPort;

    // --- Images (owned; they exist from construction on) -------------------------------------------
    TFocusPair EEpromFocus;
    TFocusPair FlashFocus;
    // The memory size a view's rows are coloured against, taken when its paint begins.
    int32_t EEpromPaintSize = 0;
    int32_t FlashPaintSize = 0;
    THexContainer EEpromHex;
    TPageList EEpromPages;
    THexContainer FlashHex;
    TPageList FlashPages;
    int32_t SavedHintPause = 0;
    int32_t SavedHintHidePause = 0;
    PVirtualNode HotNode = nullptr;
    bool SpienWarningShown = false;

    // --- The core's view ---------------------------------------------------------------------------
    int32_t SpiItemIndex() override;
    int32_t SpiItemCount() override;
    std::string SpiItem(int32_t index) override;
    int32_t PowerItemIndex() override;
    void SetSystemIdentifier(const std::string& caption) override;
    void SetSystemSoftwareRevision(const std::string& caption) override;
    void SetSystemSerialNumber(const std::string& caption) override;
    void AddStatusLine(TFontStyles style, TColor color, const std::string& text) override;

    // The log procedure handed to every board operation.
    static void AddLog(TFontStyles style, TColor color, const std::string& text);

    // --- Start-up and shut-down (uMainStartup.cpp) -------------------------------------------------
    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void FormCloseQuery(TObject* sender, bool& canClose);
    void FormClose(TObject* sender, TCloseAction& action);
    void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void ac_CloseExecute(TObject* sender);
    void ac_OptionsExecute(TObject* sender);
    void ac_AboutExecute(TObject* sender);
    void Action_BoardSettingsExecute(TObject* sender);
    void pnl_TopMouseEnter(TObject* sender);
    void WMDeviceChange(TMessage& message);
    void ComboBox1DropDown(TObject* sender);
    void ComboBox1CloseUp(TObject* sender);
    // A port chosen on the closed list (arrow keys, the wheel) is the port used as well.
    void ComboBox1Change(TObject* sender);
    void ComboBox1DrawItem(TWinControl* control, int32_t index, const RECT& rect, TOwnerDrawState state);
    // The pauses FormCreate makes on purpose while the splash shows its texts, in ms in all (the
    // controllers' share, 1500 div their number each, may come out a few ms short); the start
    // benchmark (bench/app) takes them off the time it measures.
    static constexpr int32_t StartupPausesMs = 2500;
    // Steps of the creation, each on its own so that their order reads in FormCreate.
    void CreateImages();
    void LoadStopCursor();
    void ApplyHintTimings();
    void PlaceWindow();
    void LayoutStatusBar();
    void ReadProgrammingOptions();
    void SelectSavedController();
    void SelectSavedPower();
    void ShowVersion();

    // Applies the language texts to every captioned component and the dialogs.
    void SetTranslation();

    // --- Controller list (uMainModul.cpp) ----------------------------------------------------------
    void LoadMicrocontrollers();
    void cbb_ModulChange(TObject* sender);
    // The controller of the selected entry, or nullptr when none is selected.
    TModul* SelectedModul() const;

    // --- Hex images and views (uMainHex.cpp) -------------------------------------------------------
    void btn_OpenFlashFileClick(TObject* sender);
    void btn_OpenEEpromClick(TObject* sender);
    void LoadFlashFile(const std::string& fileName);
    void LoadEEpromFile(const std::string& fileName);
    void btn_unloadFlashClick(TObject* sender);
    void btn_unloadEEPromClick(TObject* sender);
    int32_t GetFlashSize() const;
    int32_t GetEEpromSize() const;
    void LoadLastFiles();
    bool CheckFlashFileChanged(bool ask);
    bool CheckEEpromFileChanged(bool ask);
    void AppActivate(TObject* sender);
    void vst_EEpromGetText(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column, TVSTTextType textType,
                           std::wstring& cellText);
    void vst_EEpromBeforeCellPaint(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                   TColumnIndex column, TVTCellPaintMode cellPaintMode, RECT cellRect,
                                   RECT& contentRect);
    void vst_EEpromBeforePaint(TBaseVirtualTree* sender, TCanvas& targetCanvas);
    void vst_EEpromFocusChanged(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column);
    void vst_EEpromFocusChanging(TBaseVirtualTree* sender, PVirtualNode oldNode, PVirtualNode newNode,
                                 TColumnIndex oldColumn, TColumnIndex newColumn, bool& allowed);
    // An image is usable when it is loaded and fits the controller.
    static bool Usable(const THexContainer& hex) { return hex.Loaded && !hex.Invalid; }

    // --- Navigation (uMainNav.cpp) -----------------------------------------------------------------
    void vst_AuswahlGetText(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column, TVSTTextType textType,
                            std::wstring& cellText);
    void vst_AuswahlGetImageIndex(TBaseVirtualTree* sender, PVirtualNode node, TVTImageKind kind, TColumnIndex column,
                                  bool& ghosted, int32_t& imageIndex);
    void vst_AuswahlGetHint(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column,
                            TVTTooltipLineBreakStyle& lineBreakStyle, std::wstring& hintText);
    void vst_AuswahlBeforeCellPaint(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node,
                                    TColumnIndex column, TVTCellPaintMode cellPaintMode, RECT cellRect,
                                    RECT& contentRect);
    void vst_AuswahlPaintText(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node, TColumnIndex column,
                              TVSTTextType textType);
    void vst_AuswahlDrawText(TBaseVirtualTree* sender, TCanvas& targetCanvas, PVirtualNode node, TColumnIndex column,
                             const std::wstring& text, const RECT& cellRect, bool& defaultDraw);
    void vst_AuswahlHotChange(TBaseVirtualTree* sender, PVirtualNode oldNode, PVirtualNode newNode);
    void vst_AuswahlMeasureItem(TBaseVirtualTree* sender, TCanvas* targetCanvas, PVirtualNode node,
                                int32_t& nodeHeight);
    void vst_AuswahlFocusChanging(TBaseVirtualTree* sender, PVirtualNode oldNode, PVirtualNode newNode,
                                  TColumnIndex oldColumn, TColumnIndex newColumn, bool& allowed);
    void vst_AuswahlFocusChanged(TBaseVirtualTree* sender, PVirtualNode node, TColumnIndex column);
    void vst_AuswahlExit(TObject* sender);
    void RestoreLastPage();
    // Brings the panels of a navigation row to the front.
    void ShowPage(int32_t page);

    // --- Log (uMainLog.cpp) ------------------------------------------------------------------------
    void btn_ClearLogClick(TObject* sender);
    void btn_SaveLogClick(TObject* sender);

    // --- Operation frame and manual operations (uMainOps.cpp) --------------------------------------
    void DisableOperationGroups();
    void EnableOperationGroups();
    void UpdateOperationButtons();
    void chk_CheckSignatureClick(TObject* sender);
    void btn_ChipEraseClick(TObject* sender);
    void btn_ReadFlashClick(TObject* sender);
    void btn_ReadEEpromClick(TObject* sender);
    void btn_WriteFlashClick(TObject* sender);
    void btn_WriteEEpromClick(TObject* sender);
    void btn_VerifyFlashClick(TObject* sender);
    void btn_VerifyEEpromClick(TObject* sender);
    void btn_ResetTargetClick(TObject* sender);
    void btn_CheckSignatureClick(TObject* sender);
    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);

    // One operation at a time: while body runs, the groups, the given controls, the menu actions
    // that use the board link and every control that could start another operation or change
    // what this one works on are disabled, and given back their state afterwards, also when body
    // raises; then the board link is closed as far as it can be and the error is logged in red.
    // Nothing starts while an operation runs (the log lets clicks through between its lines).
    void RunOperation(std::initializer_list<TControl*> controls, const std::function<void()>& body);
    // Steps connect, identify, check; with a controller also programming mode and its signature.
    // Each step only after the one before succeeded.
    bool OpenSession(const TModul* modul);
    // Leaves programming mode when it was entered; a leave that fails is a failure too. The
    // supply by the choice on success, off on failure (unless told that the operation never
    // touched it); disconnects.
    void CloseSession(bool ok, bool switchOffOnFailure = true);
    // One manual operation on the selected controller (and the image, when given and usable):
    // steps run between OpenSession and CloseSession.
    void RunSession(TButton* button, const THexContainer* image, const std::function<bool(const TModul&)>& steps);
    // True from the start to the end of an operation.
    bool Busy() const { return FBusy; }
    // The six groups of operation buttons, in the order they are handled.
    std::array<TGroupBox*, 6> OperationGroups() const;

    // --- Fuse and lock edits, operations (uMainFuses.cpp), bit editor (uMainBits.cpp) --------------
    void btn_ReadFuseClick(TObject* sender);
    void btn_ReadLockClick(TObject* sender);
    void btn_WriteFuseClick(TObject* sender);
    void btn_WriteLockClick(TObject* sender);
    void btn_ChangeLowClick(TObject* sender);
    void btn_ChangeHighClick(TObject* sender);
    void btn_ChangeExtendedClick(TObject* sender);
    void btn_ChangeLockClick(TObject* sender);
    void btn_OKClick(TObject* sender);
    void btn_AbortClick(TObject* sender);
    void pnl_BitsExit(TObject* sender);
    void btn_FuseDefaultClick(TObject* sender);
    void btn_LockDefaultClick(TObject* sender);
    void edt_FuseBitsLowChange(TObject* sender);
    void edt_FuseBitsHighChange(TObject* sender);
    void edt_FuseBitsExtendetChange(TObject* sender);
    void edt_LockBitsChange(TObject* sender);
    void edt_FuseBitsLowKeyPress(TObject* sender, char& key);
    void edt_FuseBitsLowExit(TObject* sender);
    void UpdateFuseWarnings(const std::array<bool, 2>& flags);

    // --- Automatic sequence (uMainAuto.cpp) --------------------------------------------------------
    void btn_StartAutoProgramClick(TObject* sender);

protected:
    // The menu bar takes its height from the client area once the window exists: lay out again.
    void CreateWnd() override;

private:
    // Layout, one builder per area (uMain.cpp).
    void BuildMenu();
    void BuildTop();
    void BuildNavigation();
    void BuildStartPage();
    void BuildControllerPage();
    void BuildProgramPage();
    void BuildHexPage(bool flash);
    void BuildLog();
    void BuildStatusBar();
    void BuildBitEditor();
    void BuildDialogs();
    void SetupHexView(TVirtualStringTree& view);
    void LoadNavigationPictures();

    // Loads one image into its pages and view (uMainHex.cpp).
    void LoadImage(bool flash, const std::string& fileName);
    bool CheckFileChanged(bool flash, bool ask);
    void UnloadImage(bool flash);
    void OpenImage(bool flash);
    // Reads one memory and offers to save it (uMainOps.cpp).
    void ReadMemory(bool flash, TButton* button);
    void SaveReadMemory(bool flash, TMemoryStream& stream);
    // Runs body; when it raises, logs the error in red and closes the board link as far as it can.
    void RunGuarded(const std::function<void()>& body);
    // Runs body as the one operation of the window (guarded); nothing when another one runs.
    void RunAlone(const std::function<void()>& body);

    // Fuse and lock helpers (uMainFuses.cpp, uMainBits.cpp).
    // Takes a changed edit text when it is at most two hex digits and lists the named bits in
    // the hint; otherwise puts the last accepted text back and answers false.
    bool AcceptFuseText(TEdit& edit, std::string& accepted, const TModul::TBitNames TModul::*names);
    std::array<bool, 2> SpienJtagenFlags() const;
    // Takes the values of the present fuse bytes (in the order low, high, extended) and of the
    // lock byte from their edits as they are now; false when a text is not a byte (each such text
    // is logged in red). Nothing reads the edits again for the write.
    bool TakeIspWrite(const TModul& modul, bool fuses, bool lock, TIspWrite& write);
    // The warning before fuse values that end ISP or JTAG access; false when the user aborts.
    bool ConfirmFuseWrite(const std::array<bool, 2>& spienJtagen);
    // The programming page's note whether the fuses were read, in the language in use.
    void ShowFusesRead(bool read);
    // Writes the bytes in their order, each read back and compared; the first failure or
    // difference ends the writes.
    bool WriteIspBytes(const TModul& modul, const TIspWrite& write);
    void OpenBitEditor(TButton& button, TGroupBox& group, TEdit& edit, const TModul::TBitNames& names,
                       const std::string& tag, bool spienRule);
    // The last accepted texts of the low, high, extended and lock edits.
    std::array<std::string, 4> FFuseTexts;

    // The controllers of the list, in file order.
    std::vector<std::unique_ptr<TModul>> FModuls;
    bool FBusy = false;
    bool FSessionEntered = false;
    // The application was activated during an operation: its reload check runs at the end.
    bool FReloadPending = false;
    // The navigation pictures, loaded once; empty when their file is missing.
    TBitmap FSelectedBitmap;
    TBitmap FHoverBitmap;
};

// The main window; nil until it is created.
extern TMainFrm* MainFrm;
