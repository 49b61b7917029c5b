/*
 * Publishes the four settings classes with their property names, accessors and defaults, and holds
 * the methods that need to know the port. A setter stores a value and then hands the whole group
 * to the owning port: time-outs and buffer sizes each have their own port call, while flow control
 * and parity share one. An object without a port only stores. Copying through AssignTo writes the
 * fields directly and so reaches no port by itself.
 */
#include "ComSettings.h"

#include "CPort.h"

namespace {

const std::vector<std::string> DtrNames{"dtrDisable", "dtrEnable", "dtrHandshake"};
const std::vector<std::string> RtsNames{"rtsDisable", "rtsEnable", "rtsHandshake", "rtsToggle"};
const std::vector<std::string> FlowNames{"fcHardware", "fcSoftware", "fcNone", "fcCustom"};
const std::vector<std::string> ParityNames{"prNone", "prOdd", "prEven", "prMark", "prSpace"};

// The class information of a settings object; only a port creates them.
template <class T>
TClassInfo SettingsInfo(const char* name, std::vector<TPropInfo> props)
{
    TClassInfo info = MakeClassInfo<T>(name, &TPersistent::StaticClassInfo(), std::move(props));
    // Without a creator, the class information cannot be used to construct one of these objects.
    info.Create = nullptr;
    return info;
}

} // namespace

const TClassInfo& TComTimeouts::StaticClassInfo()
{
    using namespace Published;
    using T = TComTimeouts;
    // The defaults repeat the field initialisers in the class. Keep both in step: a value left out
    // of a stream as default comes back as whatever the initialiser says.
    static const TClassInfo info = SettingsInfo<T>(
        "TComTimeouts", {Integer<T>("ReadInterval", &T::ReadInterval, &T::SetReadInterval).WithDefault(-1),
                         Integer<T>("ReadTotalMultiplier", &T::ReadTotalMultiplier, &T::SetReadTotalMultiplier).WithDefault(0),
                         Integer<T>("ReadTotalConstant", &T::ReadTotalConstant, &T::SetReadTotalConstant).WithDefault(0),
                         Integer<T>("WriteTotalMultiplier", &T::WriteTotalMultiplier, &T::SetWriteTotalMultiplier).WithDefault(100),
                         Integer<T>("WriteTotalConstant", &T::WriteTotalConstant, &T::SetWriteTotalConstant).WithDefault(1000)});
    return info;
}

const TClassInfo& TComFlowControl::StaticClassInfo()
{
    using namespace Published;
    using T = TComFlowControl;
    // The separate fields carry the full state. Reading FlowControl back as well could overwrite
    // ControlRTS, OutCTSFlow, XonXoffIn and XonXoffOut, which is why the summary stays out of the
    // stream.
    static const TClassInfo info = SettingsInfo<T>(
        "TComFlowControl",
        {Boolean<T>("OutCTSFlow", &T::OutCTSFlow, &T::SetOutCTSFlow),
         Boolean<T>("OutDSRFlow", &T::OutDSRFlow, &T::SetOutDSRFlow),
         Enum<T, TDTRFlowControl>("ControlDTR", DtrNames, &T::ControlDTR, &T::SetControlDTR),
         Enum<T, TRTSFlowControl>("ControlRTS", RtsNames, &T::ControlRTS, &T::SetControlRTS),
         Boolean<T>("XonXoffOut", &T::XonXoffOut, &T::SetXonXoffOut),
         Boolean<T>("XonXoffIn", &T::XonXoffIn, &T::SetXonXoffIn),
         Boolean<T>("DSRSensitivity", &T::DSRSensitivity, &T::SetDSRSensitivity).WithDefault(0),
         Boolean<T>("TxContinueOnXoff", &T::TxContinueOnXoff, &T::SetTxContinueOnXoff).WithDefault(0),
         CharProperty<T>("XonChar", &T::XonChar, &T::SetXonChar, 17),
         CharProperty<T>("XoffChar", &T::XoffChar, &T::SetXoffChar, 19),
         // The summary of the fields above: published, never stored.
         Enum<T, TFlowControl>("FlowControl", FlowNames, &T::FlowControl, &T::SetFlowControl)
             .StoredWhen([](const TPersistent&) { return false; })});
    return info;
}

const TClassInfo& TComParity::StaticClassInfo()
{
    using namespace Published;
    using T = TComParity;
    // Bits has no default here, unlike the other three properties. The 0 given for ReplaceChar
    // matches its field initialiser.
    static const TClassInfo info = SettingsInfo<T>(
        "TComParity", {Enum<T, TParityBits>("Bits", ParityNames, &T::Bits, &T::SetBits),
                       Boolean<T>("Check", &T::Check, &T::SetCheck).WithDefault(0),
                       Boolean<T>("Replace", &T::Replace, &T::SetReplace).WithDefault(0),
                       CharProperty<T>("ReplaceChar", &T::ReplaceChar, &T::SetReplaceChar, 0)});
    return info;
}

const TClassInfo& TComBuffer::StaticClassInfo()
{
    using namespace Published;
    using T = TComBuffer;
    static const TClassInfo info = SettingsInfo<T>(
        "TComBuffer", {Integer<T>("InputSize", &T::InputSize, &T::SetInputSize).WithDefault(1024),
                       Integer<T>("OutputSize", &T::OutputSize, &T::SetOutputSize).WithDefault(1024)});
    return info;
}

void TComTimeouts::Changed()
{
    // Sends all five time-outs, even when just one has changed.
    if (FComPort) FComPort->ApplyTimeouts();
}

// This object is the source and dest the target. The target keeps its own FComPort, and a target
// of another class goes to the base method, which ends in the assignment error.
void TComTimeouts::AssignTo(TPersistent* dest) const
{
    auto* to = dynamic_cast<TComTimeouts*>(dest);
    if (!to) return TComSettings::AssignTo(dest);
    to->FReadInterval = FReadInterval;
    to->FReadTotalM = FReadTotalM;
    to->FReadTotalC = FReadTotalC;
    to->FWriteTotalM = FWriteTotalM;
    to->FWriteTotalC = FWriteTotalC;
}

void TComFlowControl::Changed()
{
    if (FComPort) FComPort->ApplyLineSettings();
}

// Derives the summary from four fields; DTR and DSR settings have no influence. Combinations that
// match no pattern are fcCustom: RTS handshake with CTS flow is fcHardware, but turning XonXoffIn
// on as well makes it fcCustom. The field defaults give fcNone.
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
    // All four fields are cleared first, so nothing of the former mode survives. fcNone needs no
    // more than this, and fcCustom keeps the fields as they are.
    if (value != TFlowControl::fcCustom) {
        FControlRTS = TRTSFlowControl::rtsDisable;
        FOutCTSFlow = false;
        FXonXoffIn = false;
        FXonXoffOut = false;
    }
    if (value == TFlowControl::fcHardware) {
        // Written directly instead of through the setters, so the port sees one finished
        // combination and no states in between.
        FControlRTS = TRTSFlowControl::rtsHandshake;
        FOutCTSFlow = true;
    } else if (value == TFlowControl::fcSoftware) {
        FXonXoffIn = true;
        FXonXoffOut = true;
    }
    Changed();
}

// The summary needs no copying, since it is computed from these fields.
void TComFlowControl::AssignTo(TPersistent* dest) const
{
    auto* to = dynamic_cast<TComFlowControl*>(dest);
    if (!to) return TComSettings::AssignTo(dest);
    to->FOutCTSFlow = FOutCTSFlow;
    to->FOutDSRFlow = FOutDSRFlow;
    to->FControlDTR = FControlDTR;
    to->FControlRTS = FControlRTS;
    to->FXonXoffOut = FXonXoffOut;
    to->FXonXoffIn = FXonXoffIn;
    to->FDSRSensitivity = FDSRSensitivity;
    to->FTxContinueOnXoff = FTxContinueOnXoff;
    to->FXonChar = FXonChar;
    to->FXoffChar = FXoffChar;
}

void TComParity::Changed()
{
    // Parity is part of the line settings, so the same port call serves here as for flow control.
    if (FComPort) FComPort->ApplyLineSettings();
}

void TComParity::AssignTo(TPersistent* dest) const
{
    auto* to = dynamic_cast<TComParity*>(dest);
    if (!to) return TComSettings::AssignTo(dest);
    to->FBits = FBits;
    to->FCheck = FCheck;
    to->FReplace = FReplace;
    to->FReplaceChar = FReplaceChar;
}

void TComBuffer::Set(int32_t& field, int32_t value)
{
    // Compares the value before rounding. With 1024 stored, setting 1025 counts as a change: 1024
    // is stored again and the sizes are re-applied.
    if (field == value) return;
    // Zero and negative values are stored unchanged.
    field = value > 0 && value % 2 == 1 ? value - 1 : value;
    if (FComPort) FComPort->ApplyBufferSizes();
}

void TComBuffer::AssignTo(TPersistent* dest) const
{
    auto* to = dynamic_cast<TComBuffer*>(dest);
    if (!to) return TComSettings::AssignTo(dest);
    // The sizes were rounded when they were set, so they are copied as they stand.
    to->FInputSize = FInputSize;
    to->FOutputSize = FOutputSize;
}
