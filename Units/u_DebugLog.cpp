#include "u_DebugLog.h"

#include <utility>
#include <vector>

TFormDebug* FormDebug = nullptr;

namespace {

struct TKeptLine {
    TFontStyles Style;
    TColor Color;
    std::string Text;
};

// Lines written for the window before it existed, up to a bound.
constexpr size_t MaxKeptLines = 100;
std::vector<TKeptLine> KeptLines;

// The log shows its vertical scroll bar also while the text fits.
class TDebugRichEdit : public TRichEdit {
public:
    using TRichEdit::TRichEdit;

protected:
    void CreateParams(TCreateParams& params) override
    {
        TRichEdit::CreateParams(params);
        params.Style |= ES_DISABLENOSCROLL;
    }
};

} // namespace

const TClassInfo& TFormDebug::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TFormDebug>("TFormDebug", &TForm::StaticClassInfo());
    return info;
}

TFormDebug::TFormDebug(TComponent* owner) : TForm(owner)
{
    // Bound first: the window is made (and OnCreate fired) as soon as a control needs it.
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
    SetCaption("Debug Log");
    SetClientSize(592, 490);
    Font().SetName("Tahoma");
    Font().SetSize(8);
    SetColor(clBtnFace);

    RichEdit1 = new TDebugRichEdit(this);
    RichEdit1->SetBounds(0, 0, 597, 433);
    RichEdit1->SetAnchors({akLeft, akTop, akRight, akBottom});
    RichEdit1->SetScrollBars(ssVertical);
    RichEdit1->SetParent(this);

    Button1 = new TButton(this);
    Button1->SetBounds(468, 448, 107, 25);
    Button1->SetAnchors({akRight, akBottom});
    Button1->SetCaption("Clear Log");
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
    Button1->SetParent(this);

    RichEdit1->Lines().Add("Debug Window");

}

TFormDebug::~TFormDebug()
{
    // Freed without Free (by its owner at the end of the program) it goes all the same.
    if (FormDebug == this) FormDebug = nullptr;
}

void TFormDebug::AddDebugLog(TFontStyles style, TColor color, const std::string& text)
{
    if (!FormDebug) return;
    AppendLogLine(*FormDebug->RichEdit1, style, color, text);
}

void TFormDebug::AddDebugLogKept(TFontStyles style, TColor color, const std::string& text)
{
    if (FormDebug) AddDebugLog(style, color, text);
    else if (KeptLines.size() < MaxKeptLines) KeptLines.push_back({style, color, text});
}

void TFormDebug::FormCreate(TObject*)
{
    // Directly to the right of the main window and as tall as it, once.
    TForm* main = Application->MainForm();
    if (!main || main == this) return;
    SetBounds(main->Left() + main->Width(), main->Top(), Width(), main->Height());
}

void TFormDebug::FormClose(TObject*, TCloseAction& action) { action = caFree; }

void TFormDebug::FormDestroy(TObject*)
{
    if (FormDebug == this) FormDebug = nullptr;
}

void TFormDebug::Button1Click(TObject*) { RichEdit1->Clear(); }

void ShowDebugLog()
{
    if (!FormDebug) Application->CreateForm(FormDebug);
    FormDebug->Show();
    for (const TKeptLine& line : std::exchange(KeptLines, {})) TFormDebug::AddDebugLog(line.Style, line.Color, line.Text);
}

void AppendLogLine(TRichEdit& log, TFontStyles style, TColor color, const std::string& text)
{
    log.SetSelStart(log.GetTextLen());
    log.SelAttributes().SetStyle(style * TFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut});
    log.SelAttributes().SetColor(color);
    log.SetSelText(text + "\r\n");
    SendMessageA(log.Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    Application->ProcessMessages();
}
