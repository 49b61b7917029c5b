// The log below the controller and programming pages: coloured lines of every operation,
// cleared and saved as rich text.
#include "uMain.h"

#include "Dialogs.h"
#include "Globals.h"

void TMainFrm::AddLog(TFontStyles style, TColor color, const std::string& text)
{
    if (MainFrm) MainFrm->AddStatusLine(style, color, text);
}

// Styles are only added: the caret takes the format of the text before it, so a bold line keeps
// the following ones bold. The colour is set by every line.
void TMainFrm::AddStatusLine(TFontStyles style, TColor color, const std::string& text)
{
    redt_Status->SetSelStart(redt_Status->GetTextLen());
    redt_Status->SetSelLength(0);
    for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) {
        if (!style.Contains(s)) continue;
        TFontStyles current = redt_Status->SelAttributes().Style();
        current.Include(s);
        redt_Status->SelAttributes().SetStyle(current);
    }
    redt_Status->SelAttributes().SetColor(color);
    redt_Status->SetSelText(text + "\r\n");
    SendMessageA(redt_Status->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    Application->ProcessMessages();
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
