// The main window attached to a fresh board simulator with a chosen controller, warnings
// answered by the test, the log empty.
#pragma once

#include "BoardFixture.h"
#include "MainWindowTestSupport.h"
#include "MyMessageDlg.h"

#include <algorithm>
#include <string>
#include <vector>

class FuseWindowTest : public MainBoardTest {
protected:
    virtual std::string ControllerName() const { return "ATmega328P"; }
    virtual bool SpienOption() const { return false; }

    void SetUp() override
    {
        MainBoardTest::SetUp();
        if (HasFatalFailure()) return;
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
        if (ProgUSB->Connected()) ProgUSB->Disconnect();
        MainBoardTest::TearDown();
    }

    void PrepareSettings() override
    {
        MainBoardTest::PrepareSettings();
        Utility->WriteIni("ProgramOptions", "Spien", SpienOption());
    }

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

    // The log's lines with their style and colour.
    std::vector<TLogLine> LogLines() { return LogControlLines(*Form->redt_Status); }
    std::vector<TLogLine> LinesOfColor(TColor color)
    {
        std::vector<TLogLine> lines = LogLines();
        std::erase_if(lines, [color](const TLogLine& line) { return line.Color != color; });
        return lines;
    }
    using MainBoardTest::Logged;
    bool Logged(const TLogLine& line)
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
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

    // Answers the warning dialog with its confirm or abort button and keeps its texts.
    void AnswerWarning(bool confirm)
    {
        SetModalHook([this, confirm](TForm& form) {
            auto& dialog = dynamic_cast<TMyMessageDlgFrm&>(form);
            Warnings.push_back({dialog.Label1->Caption(), dialog.Label3->Caption(), dialog.Label2->Caption(),
                                dialog.btn_Yes->Caption(), dialog.btn_Abort->Caption()});
            Click(confirm ? dialog.btn_Yes : dialog.btn_Abort);
        });
    }

    void SetFuses(const std::string& low, const std::string& high, const std::string& ext)
    {
        Form->edt_FuseBitsLow->SetText(low);
        Form->edt_FuseBitsHigh->SetText(high);
        Form->edt_FuseBitsExtendet->SetText(ext);
    }

    std::vector<std::vector<std::string>> Warnings;
};
