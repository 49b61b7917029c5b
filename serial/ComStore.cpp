// Stored settings of a port: the groups of StoredProps as texts and numbers in an INI file or
// a registry key, written and read in one fixed order of keys.
#include "CPort.h"
#include "ComTexts.h"
#include "IniFiles.h"
#include "Registry.h"

using namespace CPort;

// Walks the groups selected in FStoredProps and passes each key and value to one of two writers,
// so the INI file and the registry share the same keys. A key changed here must be changed in
// LoadSettings too, or the stored value is no longer found.
void TCustomComPort::StoreSettings(const std::function<void(const std::string&, const std::string&)>& text,
                                   const std::function<void(const std::string&, int32_t)>& number)
{
    if (FStoredProps.Contains(TStoredProp::spBasic)) {
        text("Port", FPort);
        text("BaudRate", BaudRateToStr(FBaudRate));
        // Written only for brCustom. LoadSettings asks for it under the same condition, so its
        // absence does no harm with a standard rate.
        if (FBaudRate == TBaudRate::brCustom) number("CustomBaudRate", FCustomBaudRate);
        text("StopBits", StopBitsToStr(FStopBits));
        text("DataBits", DataBitsToStr(FDataBits));
        // The parity kind and the flow control summary belong to the basic group; their details
        // are stored only with spParity and spFlowControl.
        text("Parity", ParityToStr(FParity.Bits()));
        // For fcCustom this text does not say which fields are set. Without spFlowControl, loading
        // it leaves the port's present flow control fields unchanged.
        text("FlowControl", FlowControlToStr(FFlowControl.FlowControl()));
    }
    if (FStoredProps.Contains(TStoredProp::spOthers)) {
        text("EventChar", CharToStr(FEventChar));
        text("DiscardNull", BoolToStr(FDiscardNull));
    }
    if (FStoredProps.Contains(TStoredProp::spParity)) {
        text("Parity.Check", BoolToStr(FParity.Check()));
        text("Parity.Replace", BoolToStr(FParity.Replace()));
        text("Parity.ReplaceChar", CharToStr(FParity.ReplaceChar()));
    }
    if (FStoredProps.Contains(TStoredProp::spBuffer)) {
        number("Buffer.OutputSize", FBuffer.OutputSize());
        number("Buffer.InputSize", FBuffer.InputSize());
    }
    if (FStoredProps.Contains(TStoredProp::spTimeouts)) {
        // Time-outs are stored as signed numbers, so the default ReadInterval appears as -1.
        number("Timeouts.ReadInterval", FTimeouts.ReadInterval());
        number("Timeouts.ReadTotalConstant", FTimeouts.ReadTotalConstant());
        number("Timeouts.ReadTotalMultiplier", FTimeouts.ReadTotalMultiplier());
        number("Timeouts.WriteTotalConstant", FTimeouts.WriteTotalConstant());
        number("Timeouts.WriteTotalMultiplier", FTimeouts.WriteTotalMultiplier());
    }
    if (FStoredProps.Contains(TStoredProp::spFlowControl)) {
        text("FlowControl.ControlRTS", RTSToStr(FFlowControl.ControlRTS()));
        text("FlowControl.ControlDTR", DTRToStr(FFlowControl.ControlDTR()));
        text("FlowControl.DSRSensitivity", BoolToStr(FFlowControl.DSRSensitivity()));
        text("FlowControl.OutCTSFlow", BoolToStr(FFlowControl.OutCTSFlow()));
        text("FlowControl.OutDSRFlow", BoolToStr(FFlowControl.OutDSRFlow()));
        text("FlowControl.TxContinueOnXoff", BoolToStr(FFlowControl.TxContinueOnXoff()));
        text("FlowControl.XonXoffIn", BoolToStr(FFlowControl.XonXoffIn()));
        text("FlowControl.XonXoffOut", BoolToStr(FFlowControl.XonXoffOut()));
        text("FlowControl.XoffChar", CharToStr(FFlowControl.XoffChar()));
        text("FlowControl.XonChar", CharToStr(FFlowControl.XonChar()));
    }
}

// Each value goes through its property's setter as it arrives, so an open port takes it at once.
// `text` and `number` get the key and the current value as the default.
void TCustomComPort::LoadSettings(const std::function<std::string(const std::string&, const std::string&)>& text,
                                  const std::function<int32_t(const std::string&, int32_t)>& number)
{
    if (FStoredProps.Contains(TStoredProp::spBasic)) {
        SetPort(text("Port", FPort));
        // Must come before the next line, which tests the rate just loaded, not the one the port
        // had before.
        SetBaudRate(StrToBaudRate(text("BaudRate", BaudRateToStr(FBaudRate))));
        // The fallback is a fixed 9600 here, not the port's current custom rate.
        if (FBaudRate == TBaudRate::brCustom) SetCustomBaudRate(number("CustomBaudRate", 9600));
        SetStopBits(StrToStopBits(text("StopBits", StopBitsToStr(FStopBits))));
        SetDataBits(StrToDataBits(text("DataBits", DataBitsToStr(FDataBits))));
        // Parity and flow control go through the setters of their own objects, which pass the
        // change on to the port.
        FParity.SetBits(StrToParity(text("Parity", ParityToStr(FParity.Bits()))));
        // Sets up to four flow control fields at once. The detailed group is read further down, so
        // its values have the last word when both are stored.
        FFlowControl.SetFlowControl(StrToFlowControl(text("FlowControl", FlowControlToStr(FFlowControl.FlowControl()))));
    }
    if (FStoredProps.Contains(TStoredProp::spOthers)) {
        SetEventChar(StrToChar(text("EventChar", CharToStr(FEventChar))));
        SetDiscardNull(StrToBool(text("DiscardNull", BoolToStr(FDiscardNull))));
    }
    if (FStoredProps.Contains(TStoredProp::spParity)) {
        FParity.SetCheck(StrToBool(text("Parity.Check", BoolToStr(FParity.Check()))));
        FParity.SetReplace(StrToBool(text("Parity.Replace", BoolToStr(FParity.Replace()))));
        FParity.SetReplaceChar(StrToChar(text("Parity.ReplaceChar", CharToStr(FParity.ReplaceChar()))));
    }
    if (FStoredProps.Contains(TStoredProp::spBuffer)) {
        // The setter lowers odd sizes, so a stored 2049 arrives as 2048. Each size that differs
        // from the present one re-applies the buffer sizes, so two new sizes apply twice.
        FBuffer.SetOutputSize(number("Buffer.OutputSize", FBuffer.OutputSize()));
        FBuffer.SetInputSize(number("Buffer.InputSize", FBuffer.InputSize()));
    }
    if (FStoredProps.Contains(TStoredProp::spTimeouts)) {
        // Each changed value re-applies the whole group, so an open port passes through mixtures
        // of old and new time-outs until the last one is read. Values equal to the present ones
        // cause no call.
        FTimeouts.SetReadInterval(number("Timeouts.ReadInterval", FTimeouts.ReadInterval()));
        FTimeouts.SetReadTotalConstant(number("Timeouts.ReadTotalConstant", FTimeouts.ReadTotalConstant()));
        FTimeouts.SetReadTotalMultiplier(number("Timeouts.ReadTotalMultiplier", FTimeouts.ReadTotalMultiplier()));
        FTimeouts.SetWriteTotalConstant(number("Timeouts.WriteTotalConstant", FTimeouts.WriteTotalConstant()));
        FTimeouts.SetWriteTotalMultiplier(number("Timeouts.WriteTotalMultiplier", FTimeouts.WriteTotalMultiplier()));
    }
    if (FStoredProps.Contains(TStoredProp::spFlowControl)) {
        // A reference, not a copy: the setters have to act on the port's own object to reach the
        // port.
        TComFlowControl& f = FFlowControl;
        // As with the time-outs, every field that differs is applied at once. The summary seen
        // through FlowControl may therefore read fcCustom until XonXoffOut has been loaded.
        f.SetControlRTS(StrToRTS(text("FlowControl.ControlRTS", RTSToStr(f.ControlRTS()))));
        f.SetControlDTR(StrToDTR(text("FlowControl.ControlDTR", DTRToStr(f.ControlDTR()))));
        f.SetDSRSensitivity(StrToBool(text("FlowControl.DSRSensitivity", BoolToStr(f.DSRSensitivity()))));
        f.SetOutCTSFlow(StrToBool(text("FlowControl.OutCTSFlow", BoolToStr(f.OutCTSFlow()))));
        f.SetOutDSRFlow(StrToBool(text("FlowControl.OutDSRFlow", BoolToStr(f.OutDSRFlow()))));
        f.SetTxContinueOnXoff(StrToBool(text("FlowControl.TxContinueOnXoff", BoolToStr(f.TxContinueOnXoff()))));
        f.SetXonXoffIn(StrToBool(text("FlowControl.XonXoffIn", BoolToStr(f.XonXoffIn()))));
        f.SetXonXoffOut(StrToBool(text("FlowControl.XonXoffOut", BoolToStr(f.XonXoffOut()))));
        f.SetXoffChar(StrToChar(text("FlowControl.XoffChar", CharToStr(f.XoffChar()))));
        f.SetXonChar(StrToChar(text("FlowControl.XonChar", CharToStr(f.XonChar()))));
    }
}

// The component's name is the section, so several ports with different names can share one file.
// After renaming a component, its earlier settings are no longer found.
void TCustomComPort::SaveToIniFile(TIniFile& IniFile)
{
    const std::string section = Name();
    StoreSettings([&](const std::string& key, const std::string& value) { IniFile.WriteString(section, key, value); },
                  [&](const std::string& key, int32_t value) { IniFile.WriteInteger(section, key, value); });
}

// The keys carry no component name, so the place comes entirely from the state of Reg. Two ports
// need different registry keys, or the second save overwrites the values of the first.
void TCustomComPort::SaveToRegistry(TRegistry& Reg)
{
    StoreSettings([&](const std::string& key, const std::string& value) { Reg.WriteString(key, value); },
                  [&](const std::string& key, int32_t value) { Reg.WriteInteger(key, value); });
}

void TCustomComPort::LoadFromIniFile(TIniFile& IniFile)
{
    // Must be the same name as when saving. A key missing from the section yields the default
    // passed in, so a partial section changes little more than the settings it lists.
    const std::string section = Name();
    LoadSettings([&](const std::string& key, const std::string& def) { return IniFile.ReadString(section, key, def); },
                 [&](const std::string& key, int32_t def) { return IniFile.ReadInteger(section, key, def); });
}

// The registry has no defaults: a missing text reads as empty, a missing number raises.
void TCustomComPort::LoadFromRegistry(TRegistry& Reg)
{
    // Both readers ignore the default they are given. An exception from a missing number leaves
    // the settings read before it in force and those after it untouched; for example, a missing
    // Buffer.OutputSize comes after the basic group has already been set.
    LoadSettings([&](const std::string& key, const std::string&) { return Reg.ReadString(key); },
                 [&](const std::string& key, int32_t) { return Reg.ReadInteger(key); });
}
