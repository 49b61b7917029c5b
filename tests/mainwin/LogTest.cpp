/*
 * Tests the log pane of the main window: how lines are appended, cleared and saved. Lines go in
 * through the static AddLog and are read back from the rich edit control itself, so the checks
 * cover what the control holds. The save test steers the dialogs through a file dialog hook and
 * prepared answers, which have to be set before the click.
 */
#include "MainWindowTestSupport.h"

#include "BoardTestSupport.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

TEST_F(MainWindowTest, EachLogLineKeepsItsColourAndStyle)
{
    TMainFrm::AddLog({}, clGray, "connect");
    TMainFrm::AddLog({}, clBlack, "");
    TMainFrm::AddLog({fsBold}, clBlue, "header");
    TMainFrm::AddLog({}, clRed, "after");
    EXPECT_THAT(ShownLog(*Form->redt_Status),
                ElementsAre(TShownLine{"connect", clGray}, TShownLine{"", clBlack}, TShownLine{"header", clBlue},
                            TShownLine{"after", clRed}));
    const auto styleAt = [this](int32_t line) {
        Form->redt_Status->SetSelStart(static_cast<int32_t>(SendMessageA(Form->redt_Status->Handle(), EM_LINEINDEX, line, 0)));
        Form->redt_Status->SetSelLength(1);
        return Form->redt_Status->SelAttributes().Style();
    };
    EXPECT_TRUE(styleAt(2).Contains(fsBold));
    Form->redt_Status->SetSelStart(0);
    Form->redt_Status->SetSelLength(1);
    EXPECT_FALSE(Form->redt_Status->SelAttributes().Style().Contains(fsBold));
    Form->btn_ClearLogClick(Form->btn_ClearLog);
    EXPECT_THAT(ShownLog(*Form->redt_Status), IsEmpty());
}

TEST_F(MainWindowTest, EachLogLineHasExactlyItsOwnStyle)
{
    // As a failed EEPROM verify logs its bold lines in the middle of an operation. Windows gives
    // the caret at the end the format of the text before it, here set as it would be.
    const TLogLine lines[] = {{{fsBold}, clRed, "bold"},       {{}, clBlack, "plain"},
                              {{fsItalic}, clGray, "italic"},  {{fsUnderline, fsStrikeOut}, clBlue, "both"},
                              {{}, clGreen, "plain again"}};
    TRichEdit& log = *Form->redt_Status;
    for (const TLogLine& line : lines) {
        // The bold italic set at the empty selection applies to text inserted there. A line that
        // merely added its own style would fail: "plain" would come out bold and italic.
        log.SetSelStart(log.GetTextLen());
        log.SelAttributes().SetStyle({fsBold, fsItalic});
        TMainFrm::AddLog(line.Style, line.Color, line.Text);
    }
    EXPECT_THAT(LogControlLines(log), ElementsAreArray(lines));
}

TEST_F(MainWindowTest, TheLogIsSavedAsRichTextAfterAskingAboutAnExistingFile)
{
    TMainFrm::AddLog({}, clGreen, "written");
    const std::string file = Utility->GetTempDir() + "log.rtf";
    { std::ofstream(file) << "old"; }
    std::string initialDir;
    // Stands in for the user picking the same file at both saves.
    SetFileDialogHook([&](TOpenDialog& dialog) {
        initialDir = dialog.InitialDir;
        dialog.FileName = file;
        return true;
    });
    Answers = {mrNo};
    Form->btn_SaveLogClick(Form->btn_SaveLog);
    EXPECT_EQ(initialDir, "C:\\");
    EXPECT_THAT(DialogMessages(), ElementsAre("log.rtf" + Utility->GetText(78)));
    // "?" is the default passed to the read, so getting it back shows that the refused save stored
    // no folder.
    EXPECT_EQ(Utility->ReadIniAs("ProgramOptions", "LastLogDir", "?"), "?");
    Answers = {mrYes};
    Form->btn_SaveLogClick(Form->btn_SaveLog);
    std::stringstream saved;
    saved << std::ifstream(file).rdbuf();
    // rfind from position 0 can match only at the very start.
    EXPECT_EQ(saved.str().rfind("{\\rtf", 0), 0u);
    EXPECT_NE(saved.str().find("written"), std::string::npos);
    EXPECT_EQ(Utility->ReadIniAs("ProgramOptions", "LastLogDir", "?"), ExtractFilePath(file));
    EXPECT_EQ(Form->dlgSave_Log->Title, Utility->GetText(76));
    EXPECT_EQ(Form->dlgSave_Log->Filter, Utility->GetText(77));
}
