// The warning dialog: a red title, a bold subtitle, a longer message and two buttons whose
// captions the caller chooses. The main window asks it before writing fuse values that switch a
// programming interface of the controller off.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <cstdint>
#include <string>

class TMyMessageDlgFrm : public TForm {
public:
    explicit TMyMessageDlgFrm(TComponent* owner = nullptr);

    // Shows the dialog; mrYes (6) when the confirm button was pressed, mrCancel (2) for the
    // abort button or the close box. Only 2 means refusal.
    static int32_t MyMessageDlg(const std::string& title, const std::string& subtitle, const std::string& message,
                                const std::string& yesCaption, const std::string& abortCaption);

    TImage* img_1;
    TLabel* Label1;
    TLabel* Label3;
    TLabel* Label2;
    TButton* btn_Yes;
    TButton* btn_Abort;
};
