// The closing steps of an operation failing after the operation itself went well: the leave of
// programming mode, and each switching of the supply that the choice after an operation asks for,
// refused, answered with garbage or not answered. The window's tests of the manual operations and
// of the automatic sequence run them all.
#pragma once

#include "MainWindowTestSupport.h"
#include "ProgrammerUSBCDC.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

struct TClosingFault {
    std::string Name;
    int32_t Power;    // the choice after an operation (RadioGroup_Power)
    uint16_t Word;    // the failing command
    uint32_t Nth;     // which of the closing commands with this word
    TSimFault Fault;  // unless Reply is given
    std::string Reply; // a garbled answer, as hex
    int32_t Text;     // the red line that names the step

    // On the board; Earlier: the commands with this word that the operation sends before it closes.
    bool Inject(TSimulator& sim, uint32_t earlier) const
    {
        const TFaultWhere where{Word, Nth + earlier};
        return Reply.empty() ? sim.InjectFault(Fault, 0xFF, where) : sim.InjectReply(Reply, where);
    }
};

inline std::vector<TClosingFault> ClosingFaults()
{
    const struct {
        const char* Name;
        int32_t Power;
        uint16_t Word;
        uint32_t Nth;
        int32_t Text;
    } steps[] = {
        {"the leave", 0, CMD_LEAVE_PROG_MODE, 1, 3014},
        {"switching off", 1, CMD_TARGET_POWER, 1, 3092},
        {"off, of off and on", 2, CMD_TARGET_POWER, 1, 3092},
        {"on, of off and on", 2, CMD_TARGET_POWER, 2, 3093},
    };
    const struct {
        const char* Name;
        TSimFault Fault;
        const char* Reply;
    } faults[] = {{"refused", TSimFault::Status, ""}, {"garbled", TSimFault::Status, "1F9447"},
                  {"unanswered", TSimFault::Silence, ""}};
    std::vector<TClosingFault> cases;
    for (const auto& step : steps)
        for (const auto& fault : faults)
            cases.push_back({std::string(step.Name) + " " + fault.Name, step.Power, step.Word, step.Nth, fault.Fault,
                             fault.Reply, step.Text});
    return cases;
}

// The log of such an operation: the green lines of the steps that went well, then one red line,
// the one that names the closing step; a failed leave is followed by the supply switched off.
inline void ExpectClosingFailure(const std::vector<TShownLine>& log, const std::vector<std::string>& greens,
                                 const TClosingFault& c, const std::vector<std::string>& trace)
{
    std::vector<std::string> green, red;
    size_t lastGreen = 0, firstRed = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].Color == clGreen) {
            green.push_back(log[i].Text);
            lastGreen = i;
        } else if (log[i].Color == clRed) {
            red.push_back(log[i].Text);
            firstRed = std::min(firstRed, i);
        }
    }
    EXPECT_EQ(green, greens);
    EXPECT_EQ(red, std::vector<std::string>{Utility->GetText(c.Text)}) << testing::PrintToString(log);
    EXPECT_LT(lastGreen, firstRed) << "the operation ends with the failure";
    ASSERT_FALSE(trace.empty());
    if (c.Word == CMD_LEAVE_PROG_MODE) {
        EXPECT_EQ(trace.back(), "30B0:0809=00") << "the supply switched off after the failure";
    }
    EXPECT_FALSE(ProgUSB->Connected());
}
