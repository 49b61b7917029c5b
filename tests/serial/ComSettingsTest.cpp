#include "CPort.h"

#include <gtest/gtest.h>

namespace {

TEST(ComBuffer, PositiveOddSizesAreLoweredToEven)
{
    struct {
        int32_t Written, Stored;
    } const cases[] = {{513, 512}, {1025, 1024}, {1, 0}, {512, 512}, {0, 0}, {-3, -3}};
    for (const auto& c : cases) {
        TComBuffer buffer;
        buffer.SetInputSize(c.Written);
        buffer.SetOutputSize(c.Written);
        EXPECT_EQ(buffer.InputSize(), c.Stored) << c.Written;
        EXPECT_EQ(buffer.OutputSize(), c.Stored) << c.Written;
    }
}

TEST(ComFlowControl, SummaryFollowsTheFieldsAndSetsThem)
{
    TComFlowControl flow;
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcNone);

    flow.SetXonXoffIn(true);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcCustom);
    flow.SetFlowControl(TFlowControl::fcHardware);
    EXPECT_FALSE(flow.XonXoffIn());
    EXPECT_TRUE(flow.OutCTSFlow());
    EXPECT_EQ(flow.ControlRTS(), TRTSFlowControl::rtsHandshake);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcHardware);
    // DTR, DSR and continue-on-Xoff play no part in the summary.
    flow.SetControlDTR(TDTRFlowControl::dtrHandshake);
    flow.SetOutDSRFlow(true);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcHardware);

    flow.SetFlowControl(TFlowControl::fcSoftware);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcSoftware);
    EXPECT_EQ(flow.ControlRTS(), TRTSFlowControl::rtsDisable);
    EXPECT_FALSE(flow.OutCTSFlow());

    flow.SetFlowControl(TFlowControl::fcCustom);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcSoftware);
    flow.SetFlowControl(TFlowControl::fcNone);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcNone);
    EXPECT_EQ(flow.ControlDTR(), TDTRFlowControl::dtrHandshake);
}

TEST(ComSettings, AssigningToThePortCopiesEveryField)
{
    TComPort port;
    TComTimeouts timeouts;
    timeouts.SetReadInterval(1);
    timeouts.SetReadTotalMultiplier(2);
    timeouts.SetReadTotalConstant(3);
    timeouts.SetWriteTotalMultiplier(4);
    timeouts.SetWriteTotalConstant(5);
    port.SetTimeouts(timeouts);
    EXPECT_EQ(port.Timeouts().ReadInterval(), 1);
    EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 2);
    EXPECT_EQ(port.Timeouts().ReadTotalConstant(), 3);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 4);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 5);
    EXPECT_EQ(port.Timeouts().ComPort(), &port);

    TComParity parity;
    parity.SetBits(TParityBits::prMark);
    parity.SetCheck(true);
    parity.SetReplace(true);
    parity.SetReplaceChar('?');
    port.SetParity(parity);
    EXPECT_EQ(port.Parity().Bits(), TParityBits::prMark);
    EXPECT_TRUE(port.Parity().Check());
    EXPECT_TRUE(port.Parity().Replace());
    EXPECT_EQ(port.Parity().ReplaceChar(), '?');

    TComFlowControl flow;
    flow.SetFlowControl(TFlowControl::fcSoftware);
    flow.SetXonChar('a');
    flow.SetXoffChar('b');
    flow.SetDSRSensitivity(true);
    flow.SetTxContinueOnXoff(true);
    port.SetFlowControl(flow);
    EXPECT_EQ(port.FlowControl().FlowControl(), TFlowControl::fcSoftware);
    EXPECT_EQ(port.FlowControl().XonChar(), 'a');
    EXPECT_EQ(port.FlowControl().XoffChar(), 'b');
    EXPECT_TRUE(port.FlowControl().DSRSensitivity());
    EXPECT_TRUE(port.FlowControl().TxContinueOnXoff());

    TComBuffer buffer;
    buffer.SetInputSize(64);
    buffer.SetOutputSize(32);
    port.SetBuffer(buffer);
    EXPECT_EQ(port.Buffer().InputSize(), 64);
    EXPECT_EQ(port.Buffer().OutputSize(), 32);
}

} // namespace
