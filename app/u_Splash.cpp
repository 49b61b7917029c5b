#include "u_Splash.h"

#include "Artwork.h"
#include "DialogForms.h"
#include "Globals.h"

TSplashDlg* SplashDlg = nullptr;

namespace {

TLabel* NewSplashLabel(TSplashDlg* form, const std::string& name, int32_t left, int32_t top)
{
    auto* label = NewControl<TLabel>(form, form, name, left, top, 500, 17);
    label->SetTransparent(true);
    label->Font().SetColor(clWhite);
    label->Font().SetHeight(-17);
    return label;
}

} // namespace

const TClassInfo& TSplashDlg::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TSplashDlg>("TSplashDlg", &TForm::StaticClassInfo());
    return info;
}

TSplashDlg::TSplashDlg(TComponent* owner) : TForm(owner)
{
    SetDescriptionName("SplashDlg");
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientSize(628, 183);
    // Tahoma whatever the system's font: the texts are placed for it on the picture.
    Font().SetName("Tahoma");
    Font().SetHeight(-14);

    // Not aligned: the picture lies under the top-aligned title line too.
    Image1 = NewControl<TImage>(this, this, "Image1", 0, 0, 628, 183);
    Image1->SetStretch(true);
    DrawBanner(Image1->Picture().Bitmap(), 628, 183);

    Label1 = NewControl<TLabel>(this, this, "Label1", 0, 0, 628, 28);
    Label1->SetAlign(alTop);
    Label1->SetAlignment(taCenter);
    Label1->SetTransparent(true);
    Label1->Font().SetColor(clHighlight);
    Label1->Font().SetHeight(-28);

    lbl_Version = NewSplashLabel(this, "lbl_Version", 42, 105);
    lbl_Version->SetCaption("Version");
    lbl_Status = NewSplashLabel(this, "lbl_Status", 42, 140);
}

void TSplashDlg::CreateParams(TCreateParams& params)
{
    TForm::CreateParams(params);
    // It stands in front while the main window is made, but is not the application's window and
    // takes no activation: a window manager under X would otherwise be asked to withdraw it
    // when it goes, and without one Wine waits two seconds for that before the main window shows.
    params.ExStyle &= ~static_cast<DWORD>(WS_EX_APPWINDOW);
}

TSplashDlg::~TSplashDlg()
{
    if (SplashDlg == this) SplashDlg = nullptr;
}

void TSplashDlg::ShowSplash()
{
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    GetFileVersion(Application->ExeName(), major, minor, release, build);
    SplashDlg = new TSplashDlg(nullptr);
    SplashDlg->lbl_Version->SetCaption(SplashDlg->lbl_Version->Caption() + " " + IntToStr(major) + "." +
                                       IntToStr(minor) + "." + IntToStr(release) + " Build: " + IntToStr(build));
    SplashDlg->SetStatus("Status: Initializing ...");
    SplashDlg->Show();
}

void TSplashDlg::FreeSplash()
{
    if (SplashDlg) SplashDlg->Free();
}

void TSplashDlg::SetStatus(const std::string& text)
{
    lbl_Status->SetCaption(text);
    lbl_Status->Invalidate();
    Application->ProcessMessages();
}

bool GetFileVersion(const std::string& fileName, uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build)
{
    return Utility->GetFileVersion(fileName, major, minor, release, build);
}
