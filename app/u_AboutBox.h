// The about box: the program's version, the support address and web site as links, the
// operating system and the machine's physical memory.
#pragma once

#include "ExtCtrls.h"
#include "GetWindowsVersion.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The three memory rows: total and available physical memory in KB, and the free share.
struct TMemoryFigures {
    std::string Total;
    std::string Available;
    std::string FreeShare;
};
TMemoryFigures MemoryFigureTexts(uint64_t totalBytes, uint64_t availableBytes);

class TAboutBox : public TForm {
public:
    static constexpr const char* SupportMail = "support@korvath.example";
    static constexpr const char* WebSite = "www.korvath.example";

    explicit TAboutBox(TComponent* owner = nullptr);

    // Shows the box until the user closes it.
    static void Execute();
    // Opens a link (mail or web address) with the shell; tests look instead.
    static std::function<void(HWND owner, const std::string& target)> OpenLink;
    // Asks WMI's caption of the system (given an event that tells it to stop); tests make it slow.
    static std::function<std::string(HANDLE stop)> QuerySystemCaption;

    TImage* Image1;
    TLabel* LMDLabel2;
    TLabel* LMDLabel4;
    TLabel* LMDLabel5;
    TLabel* LMDLabel7;
    TLabel* LMDLabel6;
    TLabel* LMDLabel11;
    TLabel* Label4;
    TLabel* Label2;
    TLabel* Label1;
    TLabel* Label3;
    TLabel* Label5;
    TLabel* Label6;
    TLabel* Label7;
    TButton* LMDButton1;

protected:
    void WndProc(TMessage& message) override;

private:
    void FormCreate(TObject* sender);
    void LMDButton1Click(TObject* sender);
    void LMDLabel7Click(TObject* sender);
    void LMDLabel7MouseEnter(TObject* sender);
    void LMDLabel7MouseExit(TObject* sender);
    TLabel* NewLabel(const std::string& name, intptr_t tag, int32_t left, int32_t top, int32_t width);
    TLabel* NewLink(const std::string& name, int32_t left, int32_t top);

    // The system's caption asked while the box shows; gone with the box.
    std::unique_ptr<TWmiCaptionQuery> FCaptionQuery;
};
