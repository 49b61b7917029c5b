// The main window as the user has it: created and shown afresh for every test, with empty
// settings, its message boxes and file dialogs answered by the test.
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "Globals.h"
#include "uMain.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Initialize();
        DeleteFileA(IniPath().c_str());
        PrepareSettings();
        SetDialogHook([this](const TDialogRequest& request) {
            Dialogs.push_back(request);
            if (Answers.empty()) return static_cast<int32_t>(mrOk);
            const int32_t answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
        SetFileDialogHook([this](TOpenDialog& dialog) {
            FileDialogs.push_back(dialog.Title);
            if (ChosenFiles.empty()) return false;
            dialog.FileName = ChosenFiles.front();
            ChosenFiles.pop_front();
            return true;
        });
        Form = new TMainFrm(Application);
        Form->DoCreate();
        Form->Show();
        Application->ProcessMessages();
    }

    void TearDown() override
    {
        if (Form) Form->Free();
        Application->ProcessMessages();
        SetDialogHook(nullptr);
        SetFileDialogHook(nullptr);
    }

    // Settings a test needs before the window reads them.
    virtual void PrepareSettings() {}

    static std::string IniPath() { return Utility->GetConfigDir() + "\\" + TUtility::IniFileName; }

    // Is window a above window b among their siblings?
    static bool IsAbove(HWND a, HWND b)
    {
        for (HWND w = GetWindow(a, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w == b) return true;
        return false;
    }

    TMainFrm* Form = nullptr;
    std::vector<TDialogRequest> Dialogs;
    std::deque<int32_t> Answers;
    std::vector<std::string> FileDialogs;
    std::deque<std::string> ChosenFiles;
};
