/*
 * Checks the rich edit, progress bar and status bar by setting values through the control classes
 * and reading many of them back from the native windows by message. The fixture supplies the form
 * that owns the controls. Key presses are posted and then pumped through the application's message
 * loop, so the form's handling of Tab and Enter takes part.
 */
#include "ComCtrls.h"
#include "GuiTestSupport.h"
#include "StdCtrls.h"

#include <commctrl.h>

#include <fstream>
#include <sstream>

namespace {

using ComCtrlsTest = FormFixture;

// Appends a line the way a log does: at the end, in a colour and style.
void AddLine(TRichEdit& edit, const std::string& text, TColor color, TFontStyles style)
{
    // Moves the caret behind the last character. The attributes must be set after this move and
    // before the insertion, because they apply to the text inserted at the caret.
    edit.SetSelStart(edit.GetTextLen());
    edit.SelAttributes().SetColor(color);
    edit.SelAttributes().SetStyle(style);
    edit.SetSelText(text + "\r");
}

TEST_F(ComCtrlsTest, RichEditKeepsColoursAndStylesAndSavesThemAsRtf)
{
    auto* edit = new TRichEdit(Form);
    edit->SetScrollBars(ssVertical);
    edit->SetParent(Form);
    AddLine(*edit, "Error", clRed, {fsBold});
    AddLine(*edit, "Written", clGreen, {});
    // Both appended texts end in a paragraph mark, yet the empty paragraph after the last one does
    // not count as a line.
    EXPECT_EQ(edit->Lines().Count(), 2);
    EXPECT_EQ(edit->Lines().Strings(0), "Error");
    EXPECT_EQ(edit->Lines().Strings(1), "Written");

    // Offset 1 and length 2 pick "rr" out of "Error".
    edit->SetSelStart(1);
    edit->SetSelLength(2);
    EXPECT_EQ(edit->SelText(), "rr");
    EXPECT_EQ(edit->SelAttributes().Color(), clRed);
    EXPECT_EQ(edit->SelAttributes().Style(), TFontStyles{fsBold});

    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    const std::string file = std::string(dir) + "log_test.rtf";
    edit->Lines().SaveToFile(file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string rtf = content.str();
    // Searching backwards from position 0 can match nowhere but at the start, so this tests the
    // prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u);
    // The colour table must hold both line colours: red as 255, 0, 0 and green as 0, 128, 0.
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), std::string::npos);
    EXPECT_NE(rtf.find("\\red0\\green128\\blue0"), std::string::npos);
    EXPECT_NE(rtf.find("\\b"), std::string::npos);
    EXPECT_NE(rtf.find("Written"), std::string::npos);
    DeleteFileA(file.c_str());

    edit->Lines().Add("third");
    EXPECT_EQ(edit->Lines().Strings(2), "third");
    edit->Lines().Delete(0);
    EXPECT_EQ(edit->Lines().Strings(0), "Written");
    for (int i = 0; i < 40; ++i) AddLine(*edit, "line", clGray, {});
    EXPECT_TRUE(GetWindowLongA(edit->Handle(), GWL_STYLE) & WS_VSCROLL);
    // A long text scrolls down step by step, as the log does after each line.
    edit->SetBounds(0, 0, 200, 100);
    // Gives the index of the topmost visible line, so 0 means scrolled to the top.
    auto firstVisible = [edit] { return SendMessageA(edit->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0); };
    SendMessageA(edit->Handle(), WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(firstVisible(), 0);
    SendMessageA(edit->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    const LRESULT once = firstVisible();
    // The size of one step is left open; what counts is that each step moves further down.
    EXPECT_GT(once, 0);
    SendMessageA(edit->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_GT(firstVisible(), once);
    edit->Clear();
    EXPECT_EQ(edit->GetTextLen(), 0);
    EXPECT_EQ(edit->Lines().Count(), 0);
    EXPECT_THROW(edit->Lines().SaveToFile(std::string(dir) + "no\\such\\folder\\x.rtf"), EFCreateError);
}

TEST_F(ComCtrlsTest, TabLeavesARichEditAndEnterStaysInIt)
{
    auto* edit = new TRichEdit(Form);
    edit->SetScrollBars(ssVertical);
    edit->SetBounds(0, 0, 200, 100);
    edit->SetParent(Form);
    auto* button = new TButton(Form);
    button->SetBounds(0, 120, 75, 25);
    button->SetParent(Form);
    bool clicked = false;
    button->OnClick = [&](TObject*) { clicked = true; };
    button->SetDefault(true);
    // Posted and not sent, because the message loop must see the keys before the window does. The
    // value 0xC0000001 is a repeat count of 1 with the two top bits that mark a key release.
    const auto press = [](HWND window, WORD key) {
        PostMessageA(window, WM_KEYDOWN, key, 1);
        PostMessageA(window, WM_KEYUP, key, 0xC0000001);
        Application->ProcessMessages();
    };
    edit->SetFocus();
    Application->ProcessMessages();
    press(edit->Handle(), VK_RETURN);
    EXPECT_FALSE(clicked) << "Enter in the text went to the default button";
    EXPECT_EQ(GetFocus(), edit->Handle());
    press(edit->Handle(), VK_TAB);
    EXPECT_EQ(GetFocus(), button->Handle()) << "Tab stayed in the text";
}

// With a maximum of 25 and steps of 10, the position goes 5, 15, 25. The next step would give 35,
// which wraps to 35 - 25 = 10.
TEST_F(ComCtrlsTest, ProgressBarStepsAndWraps)
{
    auto* bar = new TProgressBar(Form);
    bar->SetMax(25);
    bar->SetStep(10);
    bar->SetPosition(5);
    bar->SetParent(Form);
    EXPECT_EQ(SendMessageA(bar->Handle(), PBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(SendMessageA(bar->Handle(), PBM_GETRANGE, FALSE, 0), 25);
    bar->StepIt();
    bar->StepIt();
    EXPECT_EQ(bar->Position(), 25);
    bar->StepIt();
    EXPECT_EQ(bar->Position(), 10);
    EXPECT_EQ(SendMessageA(bar->Handle(), PBM_GETPOS, 0, 0), 10);
    // Setting a position beyond the maximum clamps to it instead of wrapping.
    bar->SetPosition(99);
    EXPECT_EQ(bar->Position(), 25);
}

TEST_F(ComCtrlsTest, StatusBarPanelsAndChildControls)
{
    auto* bar = new TStatusBar(Form);
    bar->SetParent(Form);
    bar->Panels().Add().SetWidth(120);
    bar->Panels().Add().SetText("Version 2.4");
    bar->Panels()[0].SetText("COM3");
    int edges[4] = {};
    // The message returns the number of parts and fills in their right edges, so the first edge
    // equals the first panel's width.
    ASSERT_EQ(SendMessageA(bar->Handle(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
    EXPECT_EQ(edges[0], 120);
    char text[64] = {};
    SendMessageA(bar->Handle(), SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Version 2.4");
    EXPECT_EQ(bar->BoundsRect().bottom, Form->ClientHeight()) << "at the bottom of the form";

    auto* child = new TProgressBar(Form);
    child->SetParent(bar);
    EXPECT_EQ(GetParent(child->Handle()), bar->Handle());
}

} // namespace
