// The main window as the user has it: created and shown afresh for every test, with empty
// settings, its message boxes and file dialogs answered by the test.
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "ComCtrls.h"
#include "Globals.h"
#include "HexContainer.h"
#include "SimClient.h"
#include "uMain.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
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

// The node of the given index in the whole tree, or null.
inline PVirtualNode Row(TBaseVirtualTree& tree, uint32_t index)
{
    PVirtualNode node = tree.GetFirstNode();
    while (node && node->Index != index) node = tree.GetNextNode(node);
    return node;
}

// One line of the log with the colour of its first character.
struct TShownLine {
    std::string Text;
    TColor Color;
    bool operator==(const TShownLine&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TShownLine& line)
{
    return out << "{" << line.Text << ", " << std::hex << line.Color << std::dec << "}";
}

inline std::vector<TShownLine> ShownLog(TRichEdit& log)
{
    std::vector<TShownLine> lines;
    const int32_t count = log.Lines().Count();
    for (int32_t i = 0; i < count; ++i) {
        const std::string text = log.Lines().Strings(i);
        if (text.empty() && i == count - 1) break;
        const auto start = static_cast<int32_t>(SendMessageA(log.Handle(), EM_LINEINDEX, static_cast<WPARAM>(i), 0));
        log.SetSelStart(start);
        log.SetSelLength(1);
        lines.push_back({text, log.SelAttributes().Color()});
    }
    return lines;
}

// What the user does while an operation runs: Step is called on every tick of a timer while the
// window is busy, until it answers true; Finished tells whether it got that far.
class TWhileBusy {
public:
    explicit TWhileBusy(std::function<bool()> step)
    {
        Current() = std::move(step);
        Finished() = false;
        FTimer = SetTimer(nullptr, 0, 5, Tick);
    }
    ~TWhileBusy()
    {
        KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    TWhileBusy(const TWhileBusy&) = delete;
    TWhileBusy& operator=(const TWhileBusy&) = delete;
    static bool& Finished()
    {
        static bool finished = false;
        return finished;
    }

private:
    static std::function<bool()>& Current()
    {
        static std::function<bool()> step;
        return step;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (!MainFrm || !MainFrm->Busy() || Finished() || !Current()) return;
        Finished() = Current()();
    }
    UINT_PTR FTimer = 0;
};

// The window attached to a fresh simulated board with an ATmega328P, at the fastest SPI speed.
class MainBoardTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        TSimulatorOptions options;
        options.Controller = "ATmega328P";
        Sim = std::make_unique<TSimulator>(options);
        ASSERT_TRUE(Sim->Started()) << Sim->StartError();
        MainWindowTest::SetUp();
        SelectController("ATmega328P");
        Form->cbb_SPI->SetItemIndex(0);
        Form->btn_ClearLogClick(Form->btn_ClearLog);
        Sim->ClearTrace();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        Sim.reset();
    }
    void PrepareSettings() override { Utility->WriteIni("Interface", "ProgrammerCom", Sim->PortName()); }

    // A click on a button as the user makes it, run to its end.
    void Click(TButton* button)
    {
        SendMessageA(button->Handle(), BM_CLICK, 0, 0);
        Application->ProcessMessages();
    }

    std::vector<TShownLine> Log() { return ShownLog(*Form->redt_Status); }
    bool Logged(const std::string& text, TColor color)
    {
        for (const TShownLine& line : Log())
            if (line.Text == text && line.Color == color) return true;
        return false;
    }
    // The command words of the trace in order, as four hex digits each.
    std::vector<std::string> Words()
    {
        std::vector<std::string> words;
        for (const std::string& entry : Sim->Trace()) words.push_back(entry.substr(0, 4));
        return words;
    }
    bool GroupsEnabled()
    {
        for (TControl* g : {Form->GroupBox_Auto, Form->GroupBox_ProgFlash, Form->GroupBox_ProgEeprom,
                            Form->GroupBox_ProgFuse, Form->GroupBox_ProgLock, Form->GroupBox_ProgCommon})
            if (!g->Enabled()) return false;
        return true;
    }

    std::unique_ptr<TSimulator> Sim;
};
