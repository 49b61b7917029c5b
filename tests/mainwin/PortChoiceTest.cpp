// The programmer's port as the user chooses it on the closed list, with the keys or the wheel.
#include "MainWindowTestSupport.h"

#include "RealInput.h"

#include <gmock/gmock.h>

using testing::Contains;

namespace {

// The last run used a port that is gone; the board's port is listed.
class PortChoiceTest : public MainBoardTest {
protected:
    void PrepareSettings() override { Utility->WriteIni("Interface", "ProgrammerCom", std::string(AbsentComPort)); }
};

TEST_F(PortChoiceTest, APortChosenOnTheClosedListIsThePortUsedAndSaved)
{
    TComboBox& ports = *Form->ComboBox1;
    const int32_t board = ports.Items().IndexOf(Sim->PortName());
    ASSERT_GE(board, 0) << "the system lists the board's port";
    ASSERT_EQ(ports.Items().Strings(ports.ItemIndex()), AbsentComPort);
    // The user clicks the box, closes its list again and steps up to the board's port.
    ClickAt(ports.Handle(), POINT{20, 8});
    ASSERT_TRUE(PumpUntil([&] { return ports.DroppedDown(); }));
    PressKeys({VK_ESCAPE});
    ASSERT_TRUE(PumpUntil([&] { return !ports.DroppedDown(); }));
    while (ports.ItemIndex() > board) {
        const int32_t before = ports.ItemIndex();
        PressKeys({VK_UP});
        ASSERT_TRUE(PumpUntil([&] { return ports.ItemIndex() != before; }));
    }
    EXPECT_EQ(ProgrammerPortName, Sim->PortName());
    Click(Form->btn_ResetTarget);
    EXPECT_THAT(Words(), Contains("3001")) << "the board was reached on the port shown";
    bool canClose = false;
    Form->FormCloseQuery(Form, canClose);
    EXPECT_EQ(Utility->ReadIniAs("Interface", "ProgrammerCom", "?"), Sim->PortName());

    // A turn of the wheel towards the user steps down the closed list.
    TurnWheel(-1);
    ASSERT_TRUE(PumpUntil([&] { return ports.ItemIndex() == board + 1; }));
    EXPECT_EQ(ProgrammerPortName, ports.Items().Strings(board + 1));
}

} // namespace
