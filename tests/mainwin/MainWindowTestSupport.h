// The main window as the user has it: created and shown afresh for every test, with empty
// settings, its message boxes and file dialogs answered by the test.
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "Globals.h"
#include "HexContainer.h"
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

    // Chooses a controller as the user does: the entry, then its change handler.
    void SelectController(const std::string& name)
    {
        Form->cbb_Modul->SetItemIndex(Form->cbb_Modul->Items().IndexOf(name));
        ASSERT_GE(Form->cbb_Modul->ItemIndex(), 0) << name;
        Form->cbb_ModulChange(Form->cbb_Modul);
    }

    // An Intel HEX file in the temporary folder holding Bytes from Address on.
    static std::string HexFile(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t address = 0)
    {
        std::vector<uint8_t> image(address, 0xFF);
        image.insert(image.end(), bytes.begin(), bytes.end());
        const std::string file = Utility->GetTempDir() + name;
        EXPECT_TRUE(THexContainer::SaveToIntelHex(image, file));
        return file;
    }

    // Moves a file's time stamp Seconds into the future, as a later save would.
    static void TouchLater(const std::string& file, int32_t seconds)
    {
        HANDLE h = CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
        t.QuadPart += static_cast<uint64_t>(seconds) * 10000000u;
        const FILETIME later{t.LowPart, t.HighPart};
        SetFileTime(h, nullptr, nullptr, &later);
        CloseHandle(h);
    }

    // The message texts of the dialogs shown so far.
    std::vector<std::string> DialogMessages() const
    {
        std::vector<std::string> messages;
        for (const TDialogRequest& d : Dialogs) messages.push_back(d.Message);
        return messages;
    }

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
