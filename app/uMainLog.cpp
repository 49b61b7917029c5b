// The log below the controller and programming pages: coloured lines of every operation,
// cleared and saved as rich text.
#include "uMain.h"

#include "Dialogs.h"
#include "Globals.h"
#include "u_DebugLog.h"

void TMainFrm::AddLog(TFontStyles style, TColor color, const std::string& text)
{
    if (MainFrm) MainFrm->AddStatusLine(style, color, text);
}

// The same lines as the debug log's: each with exactly its own style and colour, whatever the
// caret took over from the line before.
void TMainFrm::AddStatusLine(TFontStyles style, TColor color, const std::string& text)
{
    AppendLogLine(*redt_Status, style, color, text);
}

void TMainFrm::btn_ClearLogClick(TObject*) { redt_Status->Clear(); }

void TMainFrm::btn_SaveLogClick(TObject*)
{
    dlgSave_Log->Title = Utility->GetText(76);
    dlgSave_Log->DefaultExt = "rtf";
    dlgSave_Log->Filter = Utility->GetText(77);
    dlgSave_Log->InitialDir = Utility->ReadIniAs("ProgramOptions", "LastLogDir", "C:\\");
    if (!dlgSave_Log->Execute()) return;
    const std::string fileName = dlgSave_Log->FileName;
    if (FileExists(fileName) &&
        MessageDlg(ExtractFileName(fileName) + Utility->GetText(78), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return;
    Utility->WriteIni("ProgramOptions", "LastLogDir", ExtractFilePath(fileName));
    redt_Status->Lines().SaveToFile(fileName);
}
