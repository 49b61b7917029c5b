// A fresh board simulator per test, the core's globals pointed at it, the debug-log window open
// and the logs empty.
#pragma once

#include "BoardTestSupport.h"
#include "ComCtrls.h"
#include "DeviceInterface.h"
#include "Format.h"
#include "Forms.h"
#include "Globals.h"
#include "ProgrammerUSBCDC.h"
#include "SimClient.h"
#include "u_DebugLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class BoardTest : public testing::Test {
protected:
    // The simulator's settings for this fixture.
    virtual TSimulatorOptions SimulatorOptions() const { return {}; }

    void SetUp() override
    {
        Application->Initialize();
        // The debug window stands beside a main window and is never the main form itself.
        if (!Application->MainForm()) {
            TForm* main = nullptr;
            Application->CreateForm(main);
        }
        Sim = std::make_unique<TSimulator>(SimulatorOptions());
        ASSERT_TRUE(Sim->Started()) << Sim->StartError();
        ProgrammerPortName = Sim->PortName();
        MainView = &View;
        ShowDebugLog();
        ClearLogs();
    }

    void TearDown() override
    {
        if (ProgUSB->Connected()) ProgUSB->Disconnect();
        if (FormDebug) FormDebug->Free();
        MainView = nullptr;
        Sim.reset();
    }

    void ClearLogs()
    {
        UserLog.clear();
        if (FormDebug) FormDebug->Button1Click(FormDebug);
    }

    // Connected, with the logs and the trace emptied.
    void Connect()
    {
        ASSERT_TRUE(ProgUSB->Connect());
        ClearLogs();
        Sim->ClearTrace();
    }

    // Connected and in programming mode at the chosen speed, logs and trace emptied.
    void ProgrammingSession(const TModul& modul)
    {
        ASSERT_TRUE(ProgUSB->Connect());
        ASSERT_TRUE(EnterProgrammingMode(modul, RecordLog));
        ClearLogs();
        Sim->ClearTrace();
    }

    // The board plugged in anew and the program started afresh: no late answer of an earlier case
    // is on its way, so the link owes the line no quiet before its next command.
    void FreshBoardAndLink()
    {
        if (ProgUSB->Connected()) ProgUSB->Disconnect();
        Sim->Unplug();
        ASSERT_TRUE(Sim->Plug());
        FinalizeBoardLink();
        InitializeBoardLink();
    }

    // Trace entries of one command word.
    std::vector<std::string> TraceOf(uint16_t word)
    {
        const std::string prefix = Format("%.4X", word);
        std::vector<std::string> entries;
        for (const std::string& entry : Sim->Trace())
            if (entry.rfind(prefix, 0) == 0) entries.push_back(entry);
        return entries;
    }

    TTestMainView View;
    std::unique_ptr<TSimulator> Sim;
};

// A controller of the definition file on the board, chosen at the fastest SPI speed.
class ControllerTest : public BoardTest {
protected:
    virtual std::string ControllerName() const { return "ATmega328P"; }
    TSimulatorOptions SimulatorOptions() const override
    {
        TSimulatorOptions options;
        options.Controller = ControllerName();
        return options;
    }
    void SetUp() override
    {
        BoardTest::SetUp();
        Modul = LoadModul(ControllerName());
        View.SpiIndex = 0;
    }

    std::unique_ptr<TModul> Modul;
    TProgressBar Bar;
};

// Log lines in the colours of the log.
inline TLogLine Plain(TColor color, const std::string& text) { return {{}, color, text}; }
inline TLogLine Bold(TColor color, const std::string& text) { return {{fsBold}, color, text}; }
inline std::string Text(int32_t id) { return Utility->GetText(id); }
// The debug lines that open every transfer.
inline std::vector<TLogLine> SpeedLines(int32_t index, uint32_t wait)
{
    return {Plain(clGray, "SPI Speed Index: " + std::to_string(index)), Plain(clGray, "Wait Time: " + std::to_string(wait) + "ms")};
}
