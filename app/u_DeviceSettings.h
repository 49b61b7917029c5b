// The board-settings dialog: shows the connected board's identity and sets its current-warning
// and cut-off limits and its oscillator output; while the debug-log window is open it also writes
// the board's serial number. Every button runs a whole board exchange (connect, identify, the
// command, disconnect), logged in the main window's log.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "u_UpDownEx.h"

#include <string>

class TDeviceSettingsForm : public TForm {
public:
    // Builds the controls only: the board is read when the dialog is shown (Execute, or
    // ShowModal on an instance).
    explicit TDeviceSettingsForm(TComponent* owner = nullptr);

    // Shows the dialog until the user closes it, then frees it.
    static void Execute();

    TLabel* Label2;
    TLabel* Label_Identifier;
    TLabel* Label_SoftwareRevision;
    TLabel* Label_SerialNumber;
    TButton* Button_Connect;
    TPanel* Panel1;
    TLabel* Label_WarnCurrentText;
    TLabel* Label_BreakCurrentText;
    TStaticText* StaticText_WarnCurrent;
    TStaticText* StaticText_BreakCurrent;
    TUpDownEx* UpDownEx_WarnCurrent;
    TUpDownEx* UpDownEx_BreakCurrent;
    TLabel* Label_Osc;
    TComboBox* ComboBox_Oscillator;
    TPanel* Panel_SN;
    TLabel* Label1;
    TEdit* Edit_SN;
    TButton* Button_SN;
    TButton* Button_Save;
    TButton* Button_Abort;

private:
    // The dialog's log procedure: a line in the main window's log.
    static void AddSettingsLog(TFontStyles style, TColor color, const std::string& text);

    void FormShow(TObject* sender);
    void SetTranslation();
    void ButtonEnable();
    void ButtonDisable();
    void ReadSettings();
    void Button_ConnectClick(TObject* sender);
    void Button_SaveClick(TObject* sender);
    void Button_SNClick(TObject* sender);

    // Identifies the board on the open link; True when it is the expected one.
    static bool IdentifyBoard();
    // The board of DeviceInfo when it is valid, else the empty view.
    void ShowDeviceInfo();
    void ShowBoard();
    void ShowNoBoard();
    // A limit of a board that reported it, of one that did not (a bootloader), or no board.
    enum class TLimitShown { Reported, Unreported, NoBoard };
    void ShowLimit(TUpDownEx& spin, TStaticText& text, int32_t value, TLimitShown shown);
    // Outside: why the shown limit is not the one Save sends; empty when it is.
    static void MarkLimit(TStaticText& text, const std::string& outside);
    TUpDownEx* NewLimit(const std::string& name, TStaticText* text, int32_t top);

    // Save and the serial-number write act only on a board the view shows.
    bool FBoardShown = false;
};
