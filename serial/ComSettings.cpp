#include "ComSettings.h"

#include "CPort.h"

void TComTimeouts::Changed()
{
    if (FComPort) FComPort->ApplyTimeouts();
}

void TComTimeouts::Assign(const TComTimeouts& source)
{
    FReadInterval = source.FReadInterval;
    FReadTotalM = source.FReadTotalM;
    FReadTotalC = source.FReadTotalC;
    FWriteTotalM = source.FWriteTotalM;
    FWriteTotalC = source.FWriteTotalC;
}

void TComFlowControl::Changed()
{
    if (FComPort) FComPort->ApplyLineSettings();
}

TFlowControl TComFlowControl::FlowControl() const
{
    if (FControlRTS == TRTSFlowControl::rtsHandshake && FOutCTSFlow && !FXonXoffIn && !FXonXoffOut)
        return TFlowControl::fcHardware;
    if (FControlRTS == TRTSFlowControl::rtsDisable && !FOutCTSFlow && FXonXoffIn && FXonXoffOut)
        return TFlowControl::fcSoftware;
    if (FControlRTS == TRTSFlowControl::rtsDisable && !FOutCTSFlow && !FXonXoffIn && !FXonXoffOut)
        return TFlowControl::fcNone;
    return TFlowControl::fcCustom;
}

void TComFlowControl::SetFlowControl(TFlowControl value)
{
    if (value != TFlowControl::fcCustom) {
        FControlRTS = TRTSFlowControl::rtsDisable;
        FOutCTSFlow = false;
        FXonXoffIn = false;
        FXonXoffOut = false;
    }
    if (value == TFlowControl::fcHardware) {
        FControlRTS = TRTSFlowControl::rtsHandshake;
        FOutCTSFlow = true;
    } else if (value == TFlowControl::fcSoftware) {
        FXonXoffIn = true;
        FXonXoffOut = true;
    }
    Changed();
}

void TComFlowControl::Assign(const TComFlowControl& source)
{
    FOutCTSFlow = source.FOutCTSFlow;
    FOutDSRFlow = source.FOutDSRFlow;
    FControlDTR = source.FControlDTR;
    FControlRTS = source.FControlRTS;
    FXonXoffOut = source.FXonXoffOut;
    FXonXoffIn = source.FXonXoffIn;
    FDSRSensitivity = source.FDSRSensitivity;
    FTxContinueOnXoff = source.FTxContinueOnXoff;
    FXonChar = source.FXonChar;
    FXoffChar = source.FXoffChar;
}

void TComParity::Changed()
{
    if (FComPort) FComPort->ApplyLineSettings();
}

void TComParity::Assign(const TComParity& source)
{
    FBits = source.FBits;
    FCheck = source.FCheck;
    FReplace = source.FReplace;
    FReplaceChar = source.FReplaceChar;
}

void TComBuffer::Set(int32_t& field, int32_t value)
{
    if (field == value) return;
    field = value > 0 && value % 2 == 1 ? value - 1 : value;
    if (FComPort) FComPort->ApplyBufferSizes();
}

void TComBuffer::Assign(const TComBuffer& source)
{
    FInputSize = source.FInputSize;
    FOutputSize = source.FOutputSize;
}
