// The splash window: shown by the program entry while the main window is being created, with
// the program's version and a status line that start-up updates; freed when the main window is
// first shown.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <cstdint>
#include <string>

class TSplashDlg : public TForm {
    // Its own window class: the start benchmark tells the splash by it.
    DECLARE_CLASS_INFO()
public:
    explicit TSplashDlg(TComponent* owner = nullptr);
    ~TSplashDlg() override;

    // Creates and shows the splash (no owner) as SplashDlg.
    static void ShowSplash();
    // Frees SplashDlg when it exists.
    static void FreeSplash();
    // Shows a status text at once, although the caller keeps the thread busy.
    void SetStatus(const std::string& text);

    TImage* Image1;
    TLabel* Label1;
    TLabel* lbl_Version;
    TLabel* lbl_Status;

protected:
    void CreateParams(TCreateParams& params) override;
    bool ActivatesOnShow() const override { return false; }
};

// The splash while it exists, else nullptr.
extern TSplashDlg* SplashDlg;

// Version numbers of a program file; false when it has no version information (the numbers
// are then left as they are).
bool GetFileVersion(const std::string& fileName, uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build);
