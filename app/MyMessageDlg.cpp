/*
 * Builds the dialog's controls at fixed positions in the constructor, without texts; the static
 * MyMessageDlg creates an instance for each call, fills in icon and captions and returns what
 * ShowModal gives. The answer travels through ModalResult: a pressed button hands its value to the
 * form, and a value other than zero ends the modal loop.
 */
#include "MyMessageDlg.h"

#include "DialogForms.h"
#include "Dialogs.h"
#include "Globals.h"

TMyMessageDlgFrm::TMyMessageDlgFrm(TComponent* owner) : TForm(owner)
{
    SetDescriptionName("MyMessageDlgFrm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientSize(567, 209);
    // Tahoma whatever the system's font: the message is wrapped inside a fixed box.
    Font().SetName("Tahoma");
    Font().SetSize(8);

    img_1 = NewControl<TImage>(this, this, "img_1", 18, 16, 43, 41);
    img_1->SetCenter(true);
    img_1->SetProportional(true);
    img_1->SetStretch(true);
    img_1->SetTransparent(true);

    Label1 = NewControl<TLabel>(this, this, "Label1", 72, 16, 470, 17);
    Label1->Font().SetColor(clRed);
    Label1->Font().SetStyle({fsBold});
    Label1->Font().SetSize(10);

    Label3 = NewControl<TLabel>(this, this, "Label3", 18, 67, 526, 13);
    Label3->SetAutoSize(false);
    Label3->Font().SetStyle({fsBold});

    // The box is fixed at 526 by 72 pixels, so it ends at 87 + 72 = 159, above the buttons at 177.
    // Text wraps at its width, and what needs more than the height is cut off instead of running
    // into the buttons.
    Label2 = NewControl<TLabel>(this, this, "Label2", 18, 87, 526, 72);
    Label2->SetAutoSize(false);
    Label2->SetWordWrap(true);

    btn_Yes = NewControl<TButton>(this, this, "btn_Yes", 387, 177, 75, 25);
    btn_Yes->SetAnchors({akRight, akBottom});
    btn_Yes->ModalResult = mrYes;
    btn_Abort = NewControl<TButton>(this, this, "btn_Abort", 475, 177, 75, 25);
    btn_Abort->SetAnchors({akRight, akBottom});
    btn_Abort->ModalResult = mrCancel;
    // A dangerous step is confirmed by a deliberate press of a button: neither Enter nor Escape
    // answers, not even while a button has the focus.
    KeyPreview = true;
    // KeyPreview lets the form see a key before the focused control does, and setting the key to 0
    // consumes it. The space bar is not filtered and still presses the focused button.
    OnKeyDown = [](TObject*, WORD& key, TShiftState) {
        if (key == VK_RETURN || key == VK_ESCAPE) key = 0;
    };
}

int32_t TMyMessageDlgFrm::MyMessageDlg(const std::string& title, const std::string& subtitle,
                                       const std::string& message, const std::string& yesCaption,
                                       const std::string& abortCaption)
{
    TFormPtr<TMyMessageDlgFrm> form(new TMyMessageDlgFrm(Application));
    form->SetCaption(Utility->GetText(5000));
    form->btn_Yes->SetCaption(Utility->GetText(5009));
    form->btn_Abort->SetCaption(Utility->GetText(5011));
    form->img_1->Picture().Icon().SetHandle(LoadIconA(nullptr, IDI_WARNING));
    form->btn_Yes->SetCaption(yesCaption);
    form->btn_Abort->SetCaption(abortCaption);
    form->Label1->SetCaption(title);
    form->Label3->SetCaption(subtitle);
    form->Label2->SetCaption(message);
    return form->ShowModal();
}
