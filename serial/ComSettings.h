// The settings objects of a port: time-outs, flow control, parity and driver buffers. Each
// re-applies its group to the owning port when a field changes.
#pragma once

#include "ComTypes.h"
#include "Persistent.h"

#include <cstdint>
#include <string>

class TCustomComPort;

// Base of the settings objects: the owning port (none for a free-standing object). Assigning
// copies every setting from an object of the same class without re-applying; any other source
// is the assignment error.
class TComSettings : public TPersistent {
public:
    TCustomComPort* ComPort() const { return FComPort; }

protected:
    // Stores a value; true when it differed from the stored one.
    template <typename T>
    static bool Store(T& field, T value)
    {
        if (field == value) return false;
        field = value;
        return true;
    }

    friend class TCustomComPort;
    TCustomComPort* FComPort = nullptr;
};

// A character setting streams as a text of one character, left out while it holds Default.
template <class C>
TPropInfo CharProperty(std::string name, char (C::*get)() const, void (C::*set)(char), char def)
{
    TPropInfo p = Published::String<C>(
        std::move(name), [get](const C& o) { return std::string(1, (o.*get)()); },
        [set](C& o, const std::string& v) { (o.*set)(v.empty() ? '\0' : v[0]); });
    p.Stored = [get, def](const TPersistent& o) { return (static_cast<const C&>(o).*get)() != def; };
    return p;
}

// Read and write time-outs in milliseconds, in the field order of COMMTIMEOUTS.
class TComTimeouts : public TComSettings {
    DECLARE_CLASS_INFO()
public:
    int32_t ReadInterval() const { return FReadInterval; }
    int32_t ReadTotalMultiplier() const { return FReadTotalM; }
    int32_t ReadTotalConstant() const { return FReadTotalC; }
    int32_t WriteTotalMultiplier() const { return FWriteTotalM; }
    int32_t WriteTotalConstant() const { return FWriteTotalC; }
    void SetReadInterval(int32_t value) { Set(FReadInterval, value); }
    void SetReadTotalMultiplier(int32_t value) { Set(FReadTotalM, value); }
    void SetReadTotalConstant(int32_t value) { Set(FReadTotalC, value); }
    void SetWriteTotalMultiplier(int32_t value) { Set(FWriteTotalM, value); }
    void SetWriteTotalConstant(int32_t value) { Set(FWriteTotalC, value); }

    using TPersistent::Assign;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void Set(int32_t& field, int32_t value)
    {
        if (Store(field, value)) Changed();
    }
    void Changed();

    int32_t FReadInterval = -1;
    int32_t FReadTotalM = 0;
    int32_t FReadTotalC = 0;
    int32_t FWriteTotalM = 100;
    int32_t FWriteTotalC = 1000;
};

class TComFlowControl : public TComSettings {
    DECLARE_CLASS_INFO()
public:
    bool OutCTSFlow() const { return FOutCTSFlow; }
    bool OutDSRFlow() const { return FOutDSRFlow; }
    TDTRFlowControl ControlDTR() const { return FControlDTR; }
    TRTSFlowControl ControlRTS() const { return FControlRTS; }
    bool XonXoffOut() const { return FXonXoffOut; }
    bool XonXoffIn() const { return FXonXoffIn; }
    bool DSRSensitivity() const { return FDSRSensitivity; }
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    char XonChar() const { return FXonChar; }
    char XoffChar() const { return FXoffChar; }
    void SetOutCTSFlow(bool value) { Set(FOutCTSFlow, value); }
    void SetOutDSRFlow(bool value) { Set(FOutDSRFlow, value); }
    void SetControlDTR(TDTRFlowControl value) { Set(FControlDTR, value); }
    void SetControlRTS(TRTSFlowControl value) { Set(FControlRTS, value); }
    void SetXonXoffOut(bool value) { Set(FXonXoffOut, value); }
    void SetXonXoffIn(bool value) { Set(FXonXoffIn, value); }
    void SetDSRSensitivity(bool value) { Set(FDSRSensitivity, value); }
    void SetTxContinueOnXoff(bool value) { Set(FTxContinueOnXoff, value); }
    void SetXonChar(char value) { Set(FXonChar, value); }
    void SetXoffChar(char value) { Set(FXoffChar, value); }

    // Summary of RTS control, CTS flow and Xon/Xoff; writing it sets those fields and always re-applies.
    TFlowControl FlowControl() const;
    void SetFlowControl(TFlowControl value);

    using TPersistent::Assign;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    template <typename T>
    void Set(T& field, T value)
    {
        if (Store(field, value)) Changed();
    }
    void Changed();

    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = TDTRFlowControl::dtrDisable;
    TRTSFlowControl FControlRTS = TRTSFlowControl::rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    char FXonChar = 17;
    char FXoffChar = 19;
};

class TComParity : public TComSettings {
    DECLARE_CLASS_INFO()
public:
    TParityBits Bits() const { return FBits; }
    bool Check() const { return FCheck; }
    bool Replace() const { return FReplace; }
    char ReplaceChar() const { return FReplaceChar; }
    void SetBits(TParityBits value) { Set(FBits, value); }
    void SetCheck(bool value) { Set(FCheck, value); }
    void SetReplace(bool value) { Set(FReplace, value); }
    void SetReplaceChar(char value) { Set(FReplaceChar, value); }

    using TPersistent::Assign;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    template <typename T>
    void Set(T& field, T value)
    {
        if (Store(field, value)) Changed();
    }
    void Changed();

    TParityBits FBits = TParityBits::prNone;
    bool FCheck = false;
    bool FReplace = false;
    char FReplaceChar = 0;
};

// Sizes in bytes of the driver's receive and transmit queues; a positive odd size is lowered by one.
class TComBuffer : public TComSettings {
    DECLARE_CLASS_INFO()
public:
    int32_t InputSize() const { return FInputSize; }
    int32_t OutputSize() const { return FOutputSize; }
    void SetInputSize(int32_t value) { Set(FInputSize, value); }
    void SetOutputSize(int32_t value) { Set(FOutputSize, value); }

    using TPersistent::Assign;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void Set(int32_t& field, int32_t value);

    int32_t FInputSize = 1024;
    int32_t FOutputSize = 1024;
};
