// The main window attached to a fresh board simulator, a controller chosen, the log empty.
#pragma once

#include "BoardFixture.h"
#include "MainWindowTestSupport.h"
#include "MyMessageDlg.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class FuseWindowTest : public MainWindowTest {
protected:
    virtual std::string ControllerName() const { return "ATmega328P"; }
    virtual bool SpienOption() const { return false; }

    void SetUp() override
    {
        TSimulatorOptions options;
        options.Controller = ControllerName();
        Sim = std::make_unique<TSimulator>(options);
        ASSERT_TRUE(Sim->Started()) << Sim->StartError();
        MainWindowTest::SetUp();
        ProgrammerPortName = Sim->PortName();
        // The supply stays on after a success: switching it off then tells a failure.
        Form->RadioGroup_Power->SetItemIndex(0);
        Choose(ControllerName());
        // A warning nobody expected is refused rather than left waiting.
        AnswerWarning(false);
        ClearLog();
    }

    void TearDown() override
    {
        SetModalHook(nullptr);
        MainWindowTest::TearDown();
        if (ProgUSB->Connected()) ProgUSB->Disconnect();
        Sim.reset();
    }

    void PrepareSettings() override { Utility->WriteIni("ProgramOptions", "Spien", SpienOption()); }

    // Chooses a controller as the user does, on the board and in the window.
    void Choose(const std::string& name)
    {
        ASSERT_TRUE(Sim->SetController(name));
        SelectController(name);
        Sim->ClearTrace();
    }

    void ClearLog()
    {
        Form->redt_Status->Clear();
        Sim->ClearTrace();
    }

    std::vector<TLogLine> Log() { return LogControlLines(*Form->redt_Status); }
    bool Logged(const TLogLine& line)
    {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The command words the board received, in order ("30A6", ...).
    std::vector<std::string> Words()
    {
        std::vector<std::string> words;
        for (const std::string& entry : Sim->Trace()) words.push_back(entry.substr(0, 4));
        return words;
    }
    size_t Count(const std::string& word)
    {
        const auto words = Words();
        return static_cast<size_t>(std::count(words.begin(), words.end(), word));
    }
    // Trace entries that begin with Prefix ("30B0:0809" the supply switched off).
    size_t CountEntries(const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& entry : Sim->Trace()) n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Answers the warning dialog with the button of Answer and keeps its texts.
    void AnswerWarning(bool confirm)
    {
        SetModalHook([this, confirm](TForm& form) {
            auto& dialog = dynamic_cast<TMyMessageDlgFrm&>(form);
            Warnings.push_back({dialog.Label1->Caption(), dialog.Label3->Caption(), dialog.Label2->Caption(),
                                dialog.btn_Yes->Caption(), dialog.btn_Abort->Caption()});
            PressButton(confirm ? dialog.btn_Yes->Handle() : dialog.btn_Abort->Handle());
        });
    }

    void SetFuses(const std::string& low, const std::string& high, const std::string& ext)
    {
        Form->edt_FuseBitsLow->SetText(low);
        Form->edt_FuseBitsHigh->SetText(high);
        Form->edt_FuseBitsExtendet->SetText(ext);
    }

    // A click of the mouse on an enabled button; the operation runs inside it.
    static void PressButton(HWND button)
    {
        PostMessageA(button, BM_CLICK, 0, 0);
        Application->ProcessMessages();
    }
    void Click(TButton* button)
    {
        EXPECT_TRUE(button->Enabled()) << button->Name();
        PressButton(button->Handle());
    }

    std::unique_ptr<TSimulator> Sim;
    std::vector<std::vector<std::string>> Warnings;
};
