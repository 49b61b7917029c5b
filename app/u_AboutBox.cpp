/*
 * Builds the box in code and fills it from the running program and the machine: captions by
 * control tag, the file version, two links, the system's name and three memory figures. Execute
 * creates the box, calls DoCreate and then shows it; the constructor has to run before DoCreate
 * because it connects OnCreate to FormCreate, which fetches the texts. The system's name is set at
 * once and may be replaced later, when the background query posts CM_SYSTEMCAPTION and WndProc
 * picks up its answer from FCaptionQuery.
 */
#include "u_AboutBox.h"

#include "Artwork.h"
#include "DialogForms.h"
#include "Dialogs.h"
#include "Globals.h"
#include "SystemLibrary.h"

#include <shellapi.h>

namespace {

// Tag of the labels whose captions are not language texts.
constexpr intptr_t FixedCaption = 1001;

// The rows below the banner are placed from this height, but the client height of 326 and the
// button's top of 290 are plain numbers. The last row now starts at 176 + 68 + 36 = 280 and ends
// at 293, so a taller banner needs a taller form as well.
constexpr int32_t BannerHeight = 176;
constexpr TColor LinkColor = clWhite;
constexpr TColor LinkHotColor = clYellow;

// The system's caption has come.
constexpr UINT CM_SYSTEMCAPTION = WM_APP + 1;

} // namespace

// The shell function is looked up on the first call and kept in the static for later ones.
std::function<void(HWND, const std::string&)> TAboutBox::OpenLink = [](HWND owner, const std::string& target) {
    static const auto shellExecute = SystemFunction<decltype(ShellExecuteA)>("shell32.dll", "ShellExecuteA");
    shellExecute(owner, "open", target.c_str(), "", "", SW_SHOWNORMAL);
};

std::function<std::string(HANDLE)> TAboutBox::QuerySystemCaption = QueryWmiOperatingSystemCaption;

// Bytes are cut down to whole KB by integer division before formatting. With 8589934592 bytes in
// total and 2147483648 available, the texts are "8,388,608 KB", "2,097,152 KB" and "25.0 %" where
// the locale groups with commas and uses a decimal point.
TMemoryFigures MemoryFigureTexts(uint64_t totalBytes, uint64_t availableBytes)
{
    TMemoryFigures figures;
    figures.Total = FloatToStrF(static_cast<double>(totalBytes / 1024), ffNumber, 11, 0) + " KB";
    figures.Available = FloatToStrF(static_cast<double>(availableBytes / 1024), ffNumber, 11, 0) + " KB";
    // A total of zero gives a share of 0 instead of a division by zero. The product is taken in
    // 64-bit integers, which hold it up to about 184 petabytes of available memory.
    const double share = totalBytes ? static_cast<double>(availableBytes * 100) / static_cast<double>(totalBytes) : 0;
    figures.FreeShare = FloatToStrF(share, ffNumber, 11, 1) + " %";
    return figures;
}

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner)
{
    SetDescriptionName("AboutBox");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetColor(clWhite);
    SetClientSize(500, 326);

    Image1 = NewControl<TImage>(this, this, "Image1", 0, 0, 500, BannerHeight);
    DrawBanner(Image1->Picture().Bitmap(), 500, BannerHeight);

    // On the banner: version and the links, white on its dark lower part.
    LMDLabel2 = NewLabel("LMDLabel2", FixedCaption, 30, 104, 300);
    LMDLabel2->SetCaption("Version: ");
    LMDLabel4 = NewLabel("LMDLabel4", FixedCaption, 30, 128, 90);
    LMDLabel4->SetCaption("Support-Mail: ");
    LMDLabel5 = NewLabel("LMDLabel5", FixedCaption, 30, 146, 90);
    LMDLabel5->SetCaption("Web-Site:");
    for (TLabel* label : {LMDLabel2, LMDLabel4, LMDLabel5}) label->Font().SetColor(clWhite);
    LMDLabel7 = NewLink("LMDLabel7", 112, 128);
    // The hint is the prefix LMDLabel7Click puts before the caption to form the target. The web
    // link gets no hint here, so its caption is passed on alone.
    LMDLabel7->SetHint("mailto:");
    LMDLabel6 = NewLink("LMDLabel6", 112, 146);

    // Tag 0 is not FixedCaption, so FormCreate's loop puts text 0 here first; the Windows version
    // set after the loop replaces it.
    LMDLabel11 = NewLabel("LMDLabel11", 0, 16, BannerHeight + 12, 468);
    LMDLabel11->SetWordWrap(true);

    Label4 = NewLabel("Label4", 2002, 16, BannerHeight + 48, 200);
    Label4->Font().SetStyle({fsBold});
    const int32_t rows = BannerHeight + 68;
    Label2 = NewLabel("Label2", 2003, 28, rows, 150);
    Label1 = NewLabel("Label1", 2004, 28, rows + 18, 150);
    Label3 = NewLabel("Label3", 2005, 28, rows + 36, 150);
    // The value labels share the tags 2003 to 2005 with the row names to their left, so the loop
    // in FormCreate gives both the same text until the memory figures replace the right-hand ones.
    Label5 = NewLabel("Label5", 2003, 180, rows, 120);
    Label6 = NewLabel("Label6", 2004, 180, rows + 18, 120);
    Label7 = NewLabel("Label7", 2005, 180, rows + 36, 120);
    for (TLabel* value : {Label5, Label6, Label7}) {
        // Without automatic sizing the labels keep their width of 120, so the right-aligned
        // figures share one edge at x = 300.
        value->SetAutoSize(false);
        value->SetAlignment(taRightJustify);
    }

    LMDButton1 = NewControl<TButton>(this, this, "LMDButton1", 409, 290, 75, 25);
    // The tag is the number of the button's text, which FormCreate's loop looks up.
    LMDButton1->SetTag(2006);
    LMDButton1->SetDefault(true);
    // The box's only button: Escape closes it as well as Enter.
    LMDButton1->Cancel = true;
    LMDButton1->OnClick = [this](TObject* sender) { LMDButton1Click(sender); };
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
}

TLabel* TAboutBox::NewLabel(const std::string& name, intptr_t tag, int32_t left, int32_t top, int32_t width)
{
    auto* label = NewControl<TLabel>(this, this, name, left, top, width, 13);
    label->SetTag(tag);
    label->SetTransparent(true);
    return label;
}

// Both links share the same three handlers, which find the label through their sender. The caption
// stays unset until FormCreate supplies the address.
TLabel* TAboutBox::NewLink(const std::string& name, int32_t left, int32_t top)
{
    TLabel* link = NewLabel(name, FixedCaption, left, top, 200);
    link->Font().SetColor(LinkColor);
    link->Font().SetStyle({fsUnderline});
    link->SetCursor(crHandPoint);
    link->OnClick = [this](TObject* sender) { LMDLabel7Click(sender); };
    link->OnMouseEnter = [this](TObject* sender) { LMDLabel7MouseEnter(sender); };
    link->OnMouseLeave = [this](TObject* sender) { LMDLabel7MouseExit(sender); };
    return link;
}

void TAboutBox::Execute()
{
    TFormPtr<TAboutBox> box(new TAboutBox(Application));
    box->DoCreate();
    box->ShowModal();
}

void TAboutBox::FormCreate(TObject*)
{
    for (int32_t i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        // The tag is the text number, so a new control with a caption needs either a valid number
        // or FixedCaption. Components without a caption are passed over.
        if (c->Tag() != FixedCaption && HasCaption(*c)) SetCaptionOf(*c, Utility->GetText(static_cast<int32_t>(c->Tag())));
    }
    SetCaption(Utility->GetText(2001));

    uint16_t major = 0, minor = 0, release = 0, build = 0;
    Utility->GetFileVersion(Application->ExeName(), major, minor, release, build);
    // This appends to the caption the constructor set, so a second run of FormCreate on the same
    // box would add the version twice. The four numbers start at zero and are shown as such if the
    // call leaves them untouched.
    LMDLabel2->SetCaption(LMDLabel2->Caption() + " " + IntToStr(major) + "." + IntToStr(minor) + "." +
                          IntToStr(release) + " Build: " + IntToStr(build));
    LMDLabel7->SetCaption(SupportMail);
    LMDLabel6->SetCaption(WebSite);
    LMDLabel11->SetCaption(GetWindowsVersionText());
    // The box does not wait for the management service: its caption of the system comes when it
    // answers.
    if (WindowsVersionTextTakesWmiCaption())
        FCaptionQuery = std::make_unique<TWmiCaptionQuery>(QuerySystemCaption, Handle(), CM_SYSTEMCAPTION);

    MEMORYSTATUSEX status{};
    // Windows requires the structure's size to be filled in before the memory status is asked for.
    status.dwLength = sizeof(status);
    if (GetMemoryStatus(status)) {
        const TMemoryFigures figures = MemoryFigureTexts(status.ullTotalPhys, status.ullAvailPhys);
        Label5->SetCaption(figures.Total);
        Label6->SetCaption(figures.Available);
        Label7->SetCaption(figures.FreeShare);
    }
}

void TAboutBox::WndProc(TMessage& m)
{
    if (m.Msg == CM_SYSTEMCAPTION) {
        // No query or an empty answer leaves the text from FormCreate in place.
        if (const std::string caption = FCaptionQuery ? FCaptionQuery->Answer() : ""; !caption.empty())
            LMDLabel11->SetCaption(GetWindowsVersionText(caption));
        return;
    }
    TForm::WndProc(m);
}

void TAboutBox::LMDButton1Click(TObject*) { Close(); }

void TAboutBox::LMDLabel7Click(TObject* sender)
{
    // The cast relies on NewLink being the one place that connects this handler, always to a
    // TLabel.
    auto* link = static_cast<TLabel*>(sender);
    OpenLink(Handle(), link->Hint() + link->Caption());
}

void TAboutBox::LMDLabel7MouseEnter(TObject* sender) { static_cast<TLabel*>(sender)->Font().SetColor(LinkHotColor); }

void TAboutBox::LMDLabel7MouseExit(TObject* sender) { static_cast<TLabel*>(sender)->Font().SetColor(LinkColor); }
