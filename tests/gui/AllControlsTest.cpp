// One form with one of each control, built in code as the application's dialogs are: shown,
// clicked, read back and closed. A picture of it is left beside the test executable
// (AllControls.bmp) for a person to look at.
#include "ActnList.h"
#include "Buttons.h"
#include "ChildProcess.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "GuiTestSupport.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// Creates a control and places it in its parent. The owner is the parent's owner or, if it has
// none, the parent itself: on a form created without an owner, a check box inside the group box
// thus belongs to the form just as the group box does. The coordinates are relative to the parent.
// An empty caption is not set at all.
template <class T>
T* Place(TWinControl* parent, int32_t left, int32_t top, int32_t width, int32_t height, const std::string& caption = {})
{
    auto* control = new T(parent->Owner() ? parent->Owner() : parent);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    if (!caption.empty()) control->SetCaption(caption);
    return control;
}

class TEveryControlForm : public TForm {
public:
    explicit TEveryControlForm(TComponent* owner = nullptr) : TForm(owner)
    {
        SetCaption("Every control");
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetClientSize(560, 380);

        // The menu item gets no caption or handler of its own but takes both from the action. That
        // is why the test hooks Program's OnExecute and not the menu item.
        auto* manager = new TActionManager(this);
        Program = manager->AddAction(new TAction(this));
        Program->SetCaption("&Program");
        auto* bar = new TMainMenu(this);
        manager->AddActionBar(bar);
        auto* device = new TMenuItem(this);
        device->SetCaption("&Device");
        bar->Items().Add(device);
        MenuItem = new TMenuItem(this);
        MenuItem->SetAction(Program);
        device->Add(MenuItem);
        SetMenu(bar);

        auto* group = Place<TGroupBox>(this, 8, 8, 260, 150, "Options");
        Check = Place<TCheckBox>(group, 12, 20, 200, 20, "Verify after programming");
        Radio = Place<TRadioButton>(group, 12, 44, 200, 20, "Erase first");
        Edit = Place<TEdit>(group, 12, 70, 100, 22);
        // The test relies on this when it sets "com3" and reads back "COM3".
        Edit->SetCharCase(TEditCharCase::ecUpperCase);
        Combo = Place<TComboBox>(group, 12, 100, 160, 22);
        Combo->SetStyle(csDropDownList);
        for (const char* item : {"ATmega328P", "ATmega8", "ATtiny85"}) Combo->Items().Add(item);
        Combo->SetItemIndex(0);

        Power = Place<TRadioGroup>(this, 280, 8, 270, 90, "Target supply");
        for (const char* item : {"Leave on", "Switch off", "Off and on again"}) Power->Items().Add(item);
        // The index is set before the test assigns OnClick, so this selection leaves no entry in
        // its list of clicks.
        Power->SetItemIndex(0);

        auto* panel = Place<TPanel>(this, 280, 104, 270, 54, "");
        panel->SetBevelOuter(TBevelCut::bvLowered);
        Place<TLabel>(panel, 8, 6, 120, 16, "Identifier:");
        Place<TStaticText>(panel, 8, 28, 160, 18, "Quorvelintastrum ZEPH 1");
        Place<TBevel>(this, 8, 166, 544, 2);

        Log = Place<TRichEdit>(this, 8, 176, 360, 110);
        // The attributes apply to the text inserted next, so they have to be set before each
        // SetSelText.
        Log->SelAttributes().SetColor(clBlue);
        Log->SelAttributes().SetStyle({fsBold});
        Log->SetSelText("Programming flash\r");
        Log->SelAttributes().SetColor(clGreen);
        // Takes the bold style off again, which the second line would otherwise carry on.
        Log->SelAttributes().SetStyle({});
        Log->SetSelText("Flash written\r");

        Picture = Place<TImage>(this, 380, 176, 64, 64);
        // The bitmap needs its size before anything can be painted on it. At 48 pixels it is
        // smaller than the 64-pixel control, so centring leaves a margin of 8 on each side.
        Picture->Picture().Bitmap().SetSize(48, 48);
        Picture->Picture().Bitmap().Canvas().Brush().SetColor(clTeal);
        Picture->Picture().Bitmap().Canvas().FillRect(RECT{0, 0, 48, 48});
        Picture->SetCenter(true);

        Speed = Place<TSpeedButton>(this, 456, 176, 90, 26, "Read");
        Progress = Place<TProgressBar>(this, 8, 294, 360, 18);
        Progress->SetPosition(40);
        Ok = Place<TButton>(this, 392, 292, 75, 25, "OK");
        Ok->ModalResult = mrOk;
        Ok->SetDefault(true);
        auto* cancel = Place<TButton>(this, 475, 292, 75, 25, "Cancel");
        cancel->ModalResult = mrCancel;
        cancel->Cancel = true;

        // Created without Place, since it is given no bounds here.
        Status = new TStatusBar(this);
        Status->SetParent(this);
        TStatusPanel& version = Status->Panels().Add();
        version.SetWidth(120);
        version.SetText("Version 2.4.1");
        Status->Panels().Add().SetText("COM3");
    }

    // Plain pointers for the test to reach the controls by; they are valid only as long as the
    // form exists.
    TAction* Program;
    TMenuItem* MenuItem;
    TCheckBox* Check;
    TRadioButton* Radio;
    TEdit* Edit;
    TComboBox* Combo;
    TRadioGroup* Power;
    TRichEdit* Log;
    TImage* Picture;
    TSpeedButton* Speed;
    TProgressBar* Progress;
    TButton* Ok;
    TStatusBar* Status;
};

// A 32-bit bitmap as a 24-bit .bmp file (viewers take the unused fourth byte for transparency).
void SaveBitmap(TBitmap& bitmap, const std::string& fileName)
{
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // Rows in a .bmp file are padded to a multiple of four bytes: a width of 5 needs 15 bytes and
    // gets (15 + 3) & ~3 = 16.
    const int32_t stride = (3 * w + 3) & ~3;
    // A positive height means that the rows are stored from the bottom up, which the loop below
    // must match.
    BITMAPINFOHEADER info{sizeof info, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const DWORD offset = sizeof(BITMAPFILEHEADER) + sizeof info;
    // 0x4D42 is "BM" in the file's byte order. The pixels begin right behind the two headers.
    BITMAPFILEHEADER file{0x4D42, offset + static_cast<DWORD>(stride * h), 0, 0, offset};
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    // One buffer serves all rows. The padding bytes at its end are never written to and stay zero.
    std::string row(static_cast<size_t>(stride), '\0');
    for (int32_t y = h - 1; y >= 0; --y) {
        const auto* p = static_cast<const uint8_t*>(bitmap.ScanLine(y));
        // Copies the first three of every four source bytes, so the bitmap must have 32 bits per
        // pixel. For x = 2, source bytes 8 to 10 go to positions 6 to 8; the colour order is the
        // same on both sides.
        for (int32_t x = 0; x < w; ++x) row.replace(static_cast<size_t>(3 * x), 3, reinterpret_cast<const char*>(p + 4 * x), 3);
        out.write(row.data(), stride);
    }
}

using AllControlsTest = FormFixture;

TEST_F(AllControlsTest, AFormWithEveryControlIsShownClickedAndClosed)
{
    // Created without an owner, so the test itself has to delete it at the end.
    auto* form = new TEveryControlForm();
    std::vector<std::string> clicks;
    form->Check->OnClick = [&](TObject*) { clicks.push_back("check"); };
    form->Speed->OnClick = [&](TObject*) { clicks.push_back("speed"); };
    form->Power->OnClick = [&](TObject*) { clicks.push_back("power"); };
    form->Program->OnExecute = [&](TObject*) { clicks.push_back("menu"); };
    bool closed = false;
    form->OnClose = [&](TObject*, TCloseAction& action) {
        closed = true;
        // Closing then only hides the form, so its handle can still be queried and the form
        // deleted afterwards.
        action = caHide;
    };
    form->Show();
    Application->ProcessMessages();
    ASSERT_TRUE(IsWindowVisible(form->Handle()));

    // SendMessage returns only after the control has handled the click, so the state can be
    // checked on the next line.
    SendMessageA(form->Check->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(form->Check->Checked());
    SendMessageA(form->Radio->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(form->Radio->Checked());
    SendMessageA(form->Edit->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("com3"));
    EXPECT_EQ(form->Edit->Text(), "COM3");
    // Windows sends the parent no selection notice for CB_SETCURSEL, so ItemIndex has to reflect
    // the state of the control itself.
    SendMessageA(form->Combo->Handle(), CB_SETCURSEL, 2, 0);
    EXPECT_EQ(form->Combo->ItemIndex(), 2);
    // Setting the index from code also counts as a click: it is the source of "power" in the
    // expected list.
    form->Power->SetItemIndex(2);
    // The message Windows sends when a menu item is chosen, with the item's command number in the
    // low word.
    SendMessageA(form->Handle(), WM_COMMAND, form->MenuItem->Command(), 0);
    const RECT speed = form->Speed->BoundsRect();
    // The speed button is operated through the form's window. As it sits directly on the form, its
    // bounds are already in the form's coordinates, and the point lies 5 pixels inside its corner.
    const LPARAM at = MAKELPARAM(speed.left + 5, speed.top + 5);
    SendMessageA(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(form->Handle(), WM_LBUTTONUP, 0, at);
    // Checks the order and also that no handler ran twice. The radio button is missing because no
    // handler was assigned to it.
    EXPECT_EQ(clicks, (std::vector<std::string>{"check", "power", "menu", "speed"}));
    // The carriage return after the second text must not count as a third line.
    EXPECT_EQ(form->Log->Lines().Count(), 2);
    EXPECT_EQ(form->Progress->Position(), 40);

    // The picture of the dialog: the teal image and the log's blue line are on it.
    TBitmap shot;
    // Has to be taken before the form is closed, while it is still on the screen.
    CaptureClient(*form, shot);
    SaveBitmap(shot, SelfFolder() + "AllControls.bmp");
    const RECT image = form->Picture->BoundsRect();
    // The middle of the 64-pixel control, well inside the centred teal square that covers 8 to 55
    // in each direction.
    EXPECT_EQ(PixelAt(shot, image.left + 32, image.top + 32), ColorToRGB(clTeal));

    form->Close();
    // Lets messages still waiting after Close be handled before the result is checked.
    Application->ProcessMessages();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    delete form;
}

} // namespace
