/*
 * Runs the exchanges with the board and mirrors the result in the controls. Reading, saving and
 * writing the serial number share one path: disable the buttons, connect, identify, write if asked
 * to, disconnect, enable the buttons. Identification leaves its result in the shared DeviceInfo,
 * from which ShowDeviceInfo chooses the board view or the empty one. Those views set FBoardShown,
 * and ButtonEnable reads it, so the buttons must be enabled after the view has been updated.
 */
#include "u_DeviceSettings.h"

#include "DeviceInterface.h"
#include "DialogForms.h"
#include "Dialogs.h"
#include "Format.h"
#include "Globals.h"
#include "ProgrammerUSBCDC.h"
#include "u_DebugLog.h"

#include <algorithm>
#include <iterator>

namespace {

// The oscillator outputs in the order of the board's index.
constexpr const char* OscillatorItems[] = {"Osc disabled", "1kHz",   "5kHz",   "10kHz", "50kHz",
                                           "100kHz",       "250kHz", "500kHz", "1MHz"};

// The range serves both limits, in the spin controls and in ShowLimit's clamping. A step moves by
// 10, so one click up from the default goes from 50 to 60.
constexpr int16_t LimitMin = 20;
constexpr int16_t LimitMax = 800;
constexpr int16_t LimitStep = 10;
constexpr int16_t LimitDefault = 50;
constexpr const char* LimitUnit = "mA";

// The value column inside the settings panel: the limit boxes with their arrows, the oscillator.
constexpr int32_t ValueLeft = 200;
// NewLimit puts the arrows directly at the right edge of this column, at x = 200 + 68 = 268.
constexpr int32_t ValueWidth = 68;

} // namespace

TDeviceSettingsForm::TDeviceSettingsForm(TComponent* owner) : TForm(owner)
{
    SetName("DeviceSettingsForm");
    SetBorderStyle(bsSingle);
    SetBorderIcons({biSystemMenu});
    SetPosition(poMainFormCenter);
    SetClientSize(404, 300);
    Font().SetName("Tahoma");
    Font().SetSize(8);

    Label2 = NewControl<TLabel>(this, this, "Label2", 12, 10, 200, 13);
    Label2->Font().SetStyle({fsBold});
    Label_Identifier = NewControl<TLabel>(this, this, "Label_Identifier", 12, 30, 270, 20);
    // A fixed size keeps the coloured strip 270 wide and 20 high, however long the board's
    // identifier is.
    Label_Identifier->SetAutoSize(false);
    Label_Identifier->SetLayout(tlCenter);
    Label_Identifier->SetColor(clGradientActiveCaption);
    Label_Identifier->Font().SetStyle({fsBold});
    Label_Identifier->Font().SetSize(10);
    Label_SoftwareRevision = NewControl<TLabel>(this, this, "Label_SoftwareRevision", 12, 56, 270, 13);
    Label_SerialNumber = NewControl<TLabel>(this, this, "Label_SerialNumber", 12, 72, 270, 13);
    Button_Connect = NewControl<TButton>(this, this, "Button_Connect", 295, 12, 97, 39);
    Button_Connect->OnClick = [this](TObject* sender) { Button_ConnectClick(sender); };

    Panel1 = NewControl<TPanel>(this, this, "Panel1", 0, 94, 404, 112);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetBevelEdges({beTop, beBottom});
    Label_WarnCurrentText = NewControl<TLabel>(this, Panel1, "Label_WarnCurrentText", 12, 16, 180, 13);
    Label_WarnCurrentText->Font().SetStyle({fsBold});
    StaticText_WarnCurrent =
        NewControl<TStaticText>(this, Panel1, "StaticText_WarnCurrent", ValueLeft, 12, ValueWidth, 23);
    // NewLimit places the arrows on Panel1 and ties them to the text, so both must exist before
    // this call.
    UpDownEx_WarnCurrent = NewLimit("UpDownEx_WarnCurrent", StaticText_WarnCurrent, 12);
    Label_BreakCurrentText = NewControl<TLabel>(this, Panel1, "Label_BreakCurrentText", 12, 47, 180, 13);
    Label_BreakCurrentText->Font().SetStyle({fsBold});
    StaticText_BreakCurrent =
        NewControl<TStaticText>(this, Panel1, "StaticText_BreakCurrent", ValueLeft, 43, ValueWidth, 23);
    UpDownEx_BreakCurrent = NewLimit("UpDownEx_BreakCurrent", StaticText_BreakCurrent, 43);
    Label_Osc = NewControl<TLabel>(this, Panel1, "Label_Osc", 12, 81, 180, 13);
    Label_Osc->Font().SetStyle({fsBold});
    ComboBox_Oscillator = NewControl<TComboBox>(this, Panel1, "ComboBox_Oscillator", ValueLeft, 77, 100, 21);
    ComboBox_Oscillator->SetStyle(csDropDownList);
    // The list opens with all nine entries in view, without scrolling.
    ComboBox_Oscillator->SetDropDownCount(static_cast<int32_t>(std::size(OscillatorItems)));
    // An item's position is the number exchanged with the board: ShowBoard selects by it and Save
    // sends it. "10kHz", for example, is index 3, so inserting or sorting items would change what
    // is sent.
    for (const char* item : OscillatorItems) ComboBox_Oscillator->Items().Add(item);

    Panel_SN = NewControl<TPanel>(this, this, "Panel_SN", 0, 212, 404, 37);
    Panel_SN->SetBevelOuter(bvNone);
    Panel_SN->SetColor(cl3DLight);
    Label1 = NewControl<TLabel>(this, Panel_SN, "Label1", 12, 12, 100, 13);
    Label1->Font().SetStyle({fsBold});
    Label1->SetCaption("Serial Number:");
    Edit_SN = NewControl<TEdit>(this, Panel_SN, "Edit_SN", 116, 8, 160, 21);
    Edit_SN->SetMaxLength(16);
    Button_SN = NewControl<TButton>(this, Panel_SN, "Button_SN", 295, 6, 97, 25);
    Button_SN->SetCaption("Write");
    Button_SN->OnClick = [this](TObject* sender) { Button_SNClick(sender); };

    Button_Save = NewControl<TButton>(this, this, "Button_Save", 190, 257, 97, 33);
    Button_Save->OnClick = [this](TObject* sender) { Button_SaveClick(sender); };
    Button_Abort = NewControl<TButton>(this, this, "Button_Abort", 295, 257, 97, 33);
    // The modal result closes the dialog without a click handler.
    Button_Abort->ModalResult = mrCancel;
    Button_Abort->Cancel = true;

    // The first reading hangs on OnShow, so creating the form does not touch the board.
    OnShow = [this](TObject* sender) { FormShow(sender); };
}

// Prepares a text made by the caller and creates the arrows that go with it. Both start at the
// same default, shown as "50mA", until ShowLimit puts in the values of a board.
TUpDownEx* TDeviceSettingsForm::NewLimit(const std::string& name, TStaticText* text, int32_t top)
{
    text->SetAlignment(taCenter);
    text->SetBorderStyle(sbsSunken);
    text->Font().SetSize(10);
    text->SetCaption(std::to_string(LimitDefault) + LimitUnit);
    auto* spin = NewControl<TUpDownEx>(this, Panel1, name, ValueLeft + ValueWidth, top, 17, 23);
    spin->SetMin(LimitMin);
    spin->SetMax(LimitMax);
    spin->SetIncrement(LimitStep);
    spin->SetPosition(LimitDefault);
    spin->SetSuffix(LimitUnit);
    spin->SetAssociate(text);
    // A step shows a value Save sends, whatever the board reported before.
    spin->OnClick = [this, text](TObject*, TUDBtnType) { MarkLimit(*text, ""); };
    return spin;
}

void TDeviceSettingsForm::Execute()
{
    TFormPtr<TDeviceSettingsForm> form(new TDeviceSettingsForm(Application));
    form->ShowModal();
}

// Being static, it can be handed to the board functions as their log procedure without a form
// instance.
void TDeviceSettingsForm::AddSettingsLog(TFontStyles style, TColor color, const std::string& text)
{
    TProgUSB::AddStatusLog(style, color, text);
}

// Runs while the other windows already wait for the dialog, so that no other board operation
// can start from them during the reading.
void TDeviceSettingsForm::FormShow(TObject*)
{
    // The texts must come before the reading: SetTranslation writes the revision and serial-number
    // labels without values, and would wipe out what ShowDeviceInfo appends to them.
    SetTranslation();
    // Visibility is decided once per showing; opening or closing the log window later does not
    // change this panel.
    Panel_SN->SetVisible(FormDebug != nullptr);
    ReadSettings();
}

// The connect button is left out because its text depends on the state: ShowBoard gives it text
// 6008 and ShowNoBoard text 6007.
void TDeviceSettingsForm::SetTranslation()
{
    SetCaption(Utility->GetText(6000));
    Label2->SetCaption(Utility->GetText(6001));
    Label_SoftwareRevision->SetCaption(Utility->GetText(6002));
    Label_SerialNumber->SetCaption(Utility->GetText(6003));
    Label_WarnCurrentText->SetCaption(Utility->GetText(6004));
    Label_BreakCurrentText->SetCaption(Utility->GetText(6005));
    Label_Osc->SetCaption(Utility->GetText(6006));
    Button_Abort->SetCaption(Utility->GetText(6009));
    Button_Save->SetCaption(Utility->GetText(6010));
}

// With all four buttons off, a click can neither start a second exchange nor close the dialog in
// the middle of one.
void TDeviceSettingsForm::ButtonDisable()
{
    for (TButton* button : {Button_Connect, Button_Abort, Button_Save, Button_SN}) button->SetEnabled(false);
}

// Connecting and closing are possible again whatever the outcome, while the two writing buttons
// depend on FBoardShown from the latest view.
void TDeviceSettingsForm::ButtonEnable()
{
    Button_Connect->SetEnabled(true);
    Button_Abort->SetEnabled(true);
    Button_Save->SetEnabled(FBoardShown);
    Button_SN->SetEnabled(FBoardShown);
}

// The check runs only after a successful read, since it judges the data that the read has just put
// into DeviceInfo.
bool TDeviceSettingsForm::IdentifyBoard() { return ReadDeviceInfo(AddSettingsLog) && CheckDeviceInfo(AddSettingsLog); }

void TDeviceSettingsForm::ReadSettings()
{
    ButtonDisable();
    // A board that is not accepted (a bootloader, another revision) is still shown.
    if (ProgUSB->Connect()) IdentifyBoard();
    // The view follows DeviceInfo->Valid and not the result of IdentifyBoard, which is why that
    // result is dropped above.
    ShowDeviceInfo();
    ProgUSB->Disconnect();
    ButtonEnable();
}

void TDeviceSettingsForm::Button_ConnectClick(TObject*)
{
    Button_Connect->SetEnabled(false);
    ReadSettings();
    Button_Connect->SetEnabled(true);
}

void TDeviceSettingsForm::Button_SaveClick(TObject*)
{
    ButtonDisable();
    // Saving identifies the board afresh, because another one may have been plugged in since the
    // view was filled. An unaccepted board gets no write at all.
    const bool accepted = ProgUSB->Connect() && IdentifyBoard();
    // Each step runs only if the one before it succeeded, so a failed limit write also skips the
    // oscillator. The item index lies between 0 and 8 here: Save is enabled only while a board is
    // shown, and ShowBoard selects an item.
    const bool saved = accepted &&
                       WriteCurrentLimits(static_cast<uint16_t>(UpDownEx_WarnCurrent->Position()),
                                          static_cast<uint16_t>(UpDownEx_BreakCurrent->Position()), AddSettingsLog) &&
                       WriteOscillator(static_cast<uint8_t>(ComboBox_Oscillator->ItemIndex()), AddSettingsLog);
    if (!saved) {
        // The limits may have been written before the oscillator failed, or the board may be
        // another one: show what it holds now, never values it was not given.
        if (accepted) IdentifyBoard();
        ShowDeviceInfo();
    }
    ProgUSB->Disconnect();
    ButtonEnable();
}

void TDeviceSettingsForm::Button_SNClick(TObject*)
{
    ButtonDisable();
    if (ProgUSB->Connect()) IdentifyBoard();
    // A board in its bootloader gets its serial number too. Read back also after a failure: the
    // board may have stored the number all the same.
    if (DeviceInfo->Valid) {
        // The result of the write is not needed: the identification that follows fetches the
        // number the board really holds, and ShowBoard puts it back into the edit box.
        WriteSerialNumber(Edit_SN->Text(), AddSettingsLog);
        IdentifyBoard();
    }
    ShowDeviceInfo();
    ProgUSB->Disconnect();
    ButtonEnable();
}

void TDeviceSettingsForm::ShowDeviceInfo()
{
    if (DeviceInfo->Valid) ShowBoard();
    else ShowNoBoard();
}

void TDeviceSettingsForm::ShowBoard()
{
    const TDeviceInfo& info = *DeviceInfo;
    Label_Identifier->SetCaption(info.Identifier);
    Label_SoftwareRevision->SetCaption(Utility->GetText(6002) + " " + info.RevisionString);
    Label_SerialNumber->SetCaption(Utility->GetText(6003) + " " + info.SerialNumber);
    // A bootloader reports no limits: its zeros are no values to mark.
    const TLimitShown shown = info.Mode == 1 ? TLimitShown::Reported : TLimitShown::Unreported;
    // Mode 1 is treated as a board that reports its limits. With any other mode the spin control
    // is still set and enabled, but the text gets no mark.
    ShowLimit(*UpDownEx_WarnCurrent, *StaticText_WarnCurrent, info.CurrentWarn, shown);
    ShowLimit(*UpDownEx_BreakCurrent, *StaticText_BreakCurrent, info.CurrentBreak, shown);
    Button_Connect->SetCaption(Utility->GetText(6008));
    const int32_t items = ComboBox_Oscillator->Items().Count();
    // An index beyond the nine known outputs selects item 0, so that the list never stands without
    // a choice.
    ComboBox_Oscillator->SetItemIndex(info.OscillatorIndex < items ? info.OscillatorIndex : 0);
    ComboBox_Oscillator->SetEnabled(true);
    Edit_SN->SetEnabled(true);
    Edit_SN->SetText(info.SerialNumber);
    FBoardShown = true;
}

// Puts placeholders in place of the values and locks the inputs. The spin controls keep their last
// position, since ShowLimit does not touch it without a board.
void TDeviceSettingsForm::ShowNoBoard()
{
    Label_Identifier->SetCaption(Utility->GetText(6011));
    Label_SoftwareRevision->SetCaption(Utility->GetText(6002) + " -");
    Label_SerialNumber->SetCaption(Utility->GetText(6003) + " -");
    ShowLimit(*UpDownEx_WarnCurrent, *StaticText_WarnCurrent, 0, TLimitShown::NoBoard);
    ShowLimit(*UpDownEx_BreakCurrent, *StaticText_BreakCurrent, 0, TLimitShown::NoBoard);
    Button_Connect->SetCaption(Utility->GetText(6007));
    ComboBox_Oscillator->SetItemIndex(0);
    ComboBox_Oscillator->SetEnabled(false);
    Edit_SN->SetText("");
    Edit_SN->SetEnabled(false);
    FBoardShown = false;
}

// A board's limit sets the spin control, which holds only the limits Save can send. The text shows
// what the board reports: a limit outside that range is marked, and its hint says what Save sends.
// Without a board the text is "0mA".
void TDeviceSettingsForm::ShowLimit(TUpDownEx& spin, TStaticText& text, int32_t value, TLimitShown shown)
{
    const bool enabled = shown != TLimitShown::NoBoard;
    std::string outside;
    if (enabled) {
        // Clamping happens in 32 bits, before the value is narrowed: 40000 cast first would turn
        // into -25536 and end up at the lower limit instead of the upper one.
        spin.SetPosition(static_cast<int16_t>(std::clamp<int32_t>(value, LimitMin, LimitMax)));
        // The position differs from the value exactly when the clamping had to change it.
        if (shown == TLimitShown::Reported && spin.Position() != value)
            outside = Format(Utility->GetText(7151), value, int32_t{LimitMin}, int32_t{LimitMax},
                             int32_t{spin.Position()});
    }
    spin.SetEnabled(enabled);
    // This comes after the position is set, so that the reported value has the last word over
    // anything the associated control writes into the text.
    text.SetCaption(std::to_string(value) + LimitUnit);
    // It is called with an empty reason too, which clears a mark left by an earlier board.
    MarkLimit(text, outside);
}

// Colour, hint and hint display all follow from whether there is a reason, so they cannot
// disagree. The spin controls' click handlers pass an empty one to remove the mark.
void TDeviceSettingsForm::MarkLimit(TStaticText& text, const std::string& outside)
{
    text.Font().SetColor(outside.empty() ? clWindowText : clRed);
    text.SetHint(outside);
    text.SetShowHint(!outside.empty());
}
