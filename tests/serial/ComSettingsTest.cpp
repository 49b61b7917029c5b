/*
 * Checks how the settings objects of a serial port behave alone, when assigned to a port, and when
 * turned into the DCB structure that configures the Windows driver. The settings classes correct
 * or summarise values in their setters, Assign copies between objects of one class, and the port's
 * setters copy a standalone object into the one the port holds. TDcbPort makes DeviceControlBlock
 * callable, so the translation is tested without opening a device. The structure is a snapshot and
 * has to be requested again after a setting changes.
 */
#include "CPort.h"

#include <gtest/gtest.h>

namespace {

TEST(ComBuffer, PositiveOddSizesAreLoweredToEven)
{
    // Only positive odd sizes lose one: 513 becomes 512 and 1 becomes 0, while 0 and the negative
    // -3 are stored as given.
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
    // Xon/Xoff on input alone matches none of the presets, so the summary computed from the fields
    // is fcCustom.
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcCustom);
    flow.SetFlowControl(TFlowControl::fcHardware);
    // A preset overwrites the fields it covers, including the input flag set by hand above.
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

    // Writing fcCustom changes no field, so the summary still reads fcSoftware afterwards.
    flow.SetFlowControl(TFlowControl::fcCustom);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcSoftware);
    flow.SetFlowControl(TFlowControl::fcNone);
    EXPECT_EQ(flow.FlowControl(), TFlowControl::fcNone);
    // Three presets have been applied since DTR was set to handshake, and none of them touched it.
    EXPECT_EQ(flow.ControlDTR(), TDTRFlowControl::dtrHandshake);
}

TEST(ComSettings, OnlyAnObjectOfTheSameClassCanBeAssigned)
{
    TComTimeouts timeouts;
    TComParity parity;
    timeouts.SetReadInterval(9);
    try {
        timeouts.Assign(&parity);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message names the source class first and the target class second.
        EXPECT_EQ(e.Message(), "TComParity kann nicht zu TComTimeouts zugewiesen werden.");
    }
    // The refused assignment leaves the target as it was.
    EXPECT_EQ(timeouts.ReadInterval(), 9);
    TComTimeouts other;
    other.Assign(&timeouts);
    EXPECT_EQ(other.ReadInterval(), 9);
}

TEST(ComSettings, AssigningToThePortCopiesEveryField)
{
    TComPort port;
    TComTimeouts timeouts;
    // The five values all differ, so a field copied into the wrong place would show up.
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
    // Only the settings are copied; the port's own object still refers to its port, although the
    // source was a standalone object.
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

// The device control block that a port hands to SetCommState.
class TDcbPort : public TComPort {
public:
    using TComPort::DeviceControlBlock;
};

TEST(ComDeviceControlBlock, BoardSettingsGiveTheRateUnchangedAndOnlyBinaryMode)
{
    TDcbPort port;
    port.SetBaudRate(TBaudRate::brCustom);
    port.SetCustomBaudRate(100);
    port.Buffer().SetInputSize(512);
    port.Buffer().SetOutputSize(512);
    const DCB dcb = port.DeviceControlBlock();
    // DCBlength must hold the size of the structure, which is 28 bytes.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 100u);
    EXPECT_EQ(dcb.fBinary, 1u);
    // The flags are joined with OR, so a single one that is set makes the result nonzero and fails
    // the check.
    EXPECT_EQ(dcb.fParity | dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fDtrControl | dcb.fDsrSensitivity |
                  dcb.fTXContinueOnXoff | dcb.fOutX | dcb.fInX | dcb.fErrorChar | dcb.fNull | dcb.fRtsControl |
                  dcb.fAbortOnError,
              0u);
    // Both limits are a quarter of the buffer size: 512 / 4 = 128.
    EXPECT_EQ(dcb.XonLim, 128);
    EXPECT_EQ(dcb.XoffLim, 128);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // The test sets neither flow-control character, so these are the defaults of a new port; they
    // are filled in although Xon/Xoff is off.
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    EXPECT_EQ(dcb.ErrorChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
}

TEST(ComDeviceControlBlock, EverySettingFindsItsField)
{
    TDcbPort port;
    port.SetBaudRate(TBaudRate::br256000);
    port.SetCustomBaudRate(100);   // only for brCustom
    port.SetDataBits(TDataBits::dbSeven);
    port.SetStopBits(TStopBits::sbOne5StopBits);
    port.SetDiscardNull(true);
    port.SetEventChar('\n');
    port.Parity().SetBits(TParityBits::prSpace);
    port.Parity().SetCheck(true);
    port.Parity().SetReplace(true);
    port.Parity().SetReplaceChar('?');
    port.FlowControl().SetFlowControl(TFlowControl::fcHardware);
    port.FlowControl().SetControlDTR(TDTRFlowControl::dtrHandshake);
    port.FlowControl().SetOutDSRFlow(true);
    port.FlowControl().SetDSRSensitivity(true);
    port.FlowControl().SetTxContinueOnXoff(true);
    port.Buffer().SetInputSize(1026);
    DCB dcb = port.DeviceControlBlock();
    EXPECT_EQ(dcb.BaudRate, 256000u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.StopBits, ONE5STOPBITS);
    EXPECT_EQ(dcb.Parity, SPACEPARITY);
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fErrorChar, 1u);
    EXPECT_EQ(dcb.ErrorChar, '?');
    EXPECT_EQ(dcb.fNull, 1u);
    EXPECT_EQ(dcb.EvtChar, '\n');
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    // The Windows constants are signed literals and the bit field is unsigned, so the cast keeps
    // the comparison between equal types.
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_EQ(dcb.fOutxDsrFlow, 1u);
    EXPECT_EQ(dcb.fDsrSensitivity, 1u);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
    // OR demands that both directions are off; the software case below uses AND, which demands
    // that both are on.
    EXPECT_EQ(dcb.fOutX | dcb.fInX, 0u);
    // The limit follows the input size and is rounded down: 1026 / 4 gives 256.
    EXPECT_EQ(dcb.XonLim, 256);

    // The replacement character goes out only while parity is checked.
    port.Parity().SetCheck(false);
    dcb = port.DeviceControlBlock();
    EXPECT_EQ(dcb.fErrorChar, 0u);
    // ReplaceChar is still '?' and Replace still true in the port; only the structure leaves them
    // out.
    EXPECT_EQ(dcb.ErrorChar, 0);
    port.FlowControl().SetFlowControl(TFlowControl::fcSoftware);
    dcb = port.DeviceControlBlock();
    EXPECT_EQ(dcb.fOutX & dcb.fInX, 1u);
    // Moving from the hardware to the software preset also takes RTS out of handshake mode.
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
}

} // namespace
