// The serial-port component: one Windows communications device with its line settings, opened
// and closed on demand, with synchronous reads and writes bounded by the port's time-outs.
#pragma once

#include "Classes.h"
#include "ComErrors.h"
#include "ComSettings.h"
#include "ComTypes.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TComThread;
class TCustomComPort;
class TIniFile;
class TRegistry;

using TComNotifyEvent = std::function<void(TCustomComPort* Sender)>;
using TRxCharEvent = std::function<void(TCustomComPort* Sender, int32_t Count)>;
using TRxBufEvent = std::function<void(TCustomComPort* Sender, const void* Buffer, int32_t Count)>;
using TComSignalEvent = std::function<void(TCustomComPort* Sender, bool OnOff)>;
using TComErrorEvent = std::function<void(TCustomComPort* Sender, TComErrors Errors)>;
using TComExceptionEvent = std::function<void(TCustomComPort* Sender, TComExceptions TComException,
                                              const std::string& ComportMessage, int64_t WinError,
                                              const std::string& WinMessage)>;

class TCustomComPort : public TComponent {
    DECLARE_CLASS_INFO()
public:
    explicit TCustomComPort(TComponent* AOwner = nullptr);
    ~TCustomComPort() override;

    // A port read from a stream with Connected set opens now; a failure goes to the application.
    void Loaded() override;

    // Open and close; True while the device is open. At design or loading time Connected is
    // only stored.
    void Open();
    void Close();
    bool Connected() const { return FConnected; }
    void SetConnected(bool value);

    // The settings of the groups in StoredProps as texts and numbers: in the INI file's section
    // named after the port's Name, or as values of the key the registry object has open.
    virtual void SaveToRegistry(TRegistry& Reg);
    virtual void SaveToIniFile(TIniFile& IniFile);
    virtual void LoadFromRegistry(TRegistry& Reg);
    virtual void LoadFromIniFile(TIniFile& IniFile);

    // Synchronous transfers; fewer bytes than asked when the port's time-outs expired first.
    int32_t Write(const void* Buffer, int32_t Count);
    int32_t Read(void* Buffer, int32_t Count);

    int32_t InputCount();
    TModemSignals ModemSignals();
    TComErrors LastErrors();
    // Ends pending reads and writes.
    void CancelTransfers();
    // Discards what waits in the driver's queues: received bytes not read yet (Input), bytes not
    // sent yet (Output).
    void ClearBuffer(bool Input, bool Output);

    // Line settings: stored; on an open port applied at once.
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate value) { SetLineSetting(FBaudRate, value); }
    int32_t CustomBaudRate() const { return FCustomBaudRate; }
    void SetCustomBaudRate(int32_t value) { SetLineSetting(FCustomBaudRate, value); }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits value) { SetLineSetting(FStopBits, value); }
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits value) { SetLineSetting(FDataBits, value); }
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool value) { SetLineSetting(FDiscardNull, value); }
    char EventChar() const { return FEventChar; }
    void SetEventChar(char value) { SetLineSetting(FEventChar, value); }

    // Device name without the "\\.\" prefix; a new name reopens an open port.
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& value);

    TComParity& Parity() { return FParity; }
    const TComParity& Parity() const { return FParity; }
    void SetParity(const TComParity& value);
    TComFlowControl& FlowControl() { return FFlowControl; }
    const TComFlowControl& FlowControl() const { return FFlowControl; }
    void SetFlowControl(const TComFlowControl& value);
    TComTimeouts& Timeouts() { return FTimeouts; }
    const TComTimeouts& Timeouts() const { return FTimeouts; }
    void SetTimeouts(const TComTimeouts& value);
    TComBuffer& Buffer() { return FBuffer; }
    const TComBuffer& Buffer() const { return FBuffer; }
    void SetBuffer(const TComBuffer& value);

    // Take effect at the next Open.
    TComEvents Events() const { return FEvents; }
    void SetEvents(TComEvents value) { FEvents = value; }
    TStoredProps StoredProps() const { return FStoredProps; }
    void SetStoredProps(TStoredProps value) { FStoredProps = value; }
    uint32_t CodePage() const { return FCodePage; }
    void SetCodePage(uint32_t value) { FCodePage = value; }

    // Where event handlers run; refused on an open port (error 14).
    TSyncMethod SyncMethod() const { return FSyncMethod; }
    void SetSyncMethod(TSyncMethod value);
    // True: received bytes stay queued and OnRxChar tells their number; False: the port reads
    // them itself and hands them to OnRxBuf.
    bool TriggersOnRxChar() const { return FTriggersOnRxChar; }
    void SetTriggersOnRxChar(bool value) { FTriggersOnRxChar = value; }

    HANDLE Handle() const { return FHandle; }

    TComNotifyEvent OnAfterOpen;
    TComNotifyEvent OnAfterClose;
    TComNotifyEvent OnBeforeOpen;
    TComNotifyEvent OnBeforeClose;
    TRxCharEvent OnRxChar;
    TRxBufEvent OnRxBuf;
    TComNotifyEvent OnTxEmpty;
    TComNotifyEvent OnBreak;
    TComNotifyEvent OnRing;
    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;
    TComSignalEvent OnRLSDChange;
    TComNotifyEvent OnRxFlag;
    TComErrorEvent OnError;
    TComNotifyEvent OnRx80Full;
    // With a handler, errors go to it instead of being raised.
    TComExceptionEvent OnException;

protected:
    // Reports error `code` (1 to 24) with the Windows error `winError` (none when not above 0).
    void RaiseComError(uint16_t code, int64_t winError);

    virtual void OpenDevice();
    virtual void CloseDevice();
    virtual void ApplyAllSettings();
    virtual void ApplyLineSettings();
    virtual void ApplyTimeouts();
    // The line settings as the device takes them.
    DCB DeviceControlBlock() const;
    virtual void ApplyBufferSizes();

    virtual void DoAfterClose();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoBeforeOpen();
    virtual void DoRxChar(int32_t Count);
    virtual void DoRxBuf(const void* Buffer, int32_t Count);
    virtual void DoTxEmpty();
    virtual void DoBreak();
    virtual void DoRing();
    virtual void DoRxFlag();
    virtual void DoCTSChange(bool OnOff);
    virtual void DoDSRChange(bool OnOff);
    virtual void DoError(TComErrors Errors);
    virtual void DoRLSDChange(bool OnOff);
    virtual void DoRx80Full();
    // The routine of each event of one batch, in the fixed order: errors first, then received
    // bytes, ... (what the event thread hands over).
    void CallEvents(TComEvents batch);

    HANDLE FHandle = INVALID_HANDLE_VALUE;

private:
    friend class TComThread;
    friend class TComTimeouts;
    friend class TComFlowControl;
    friend class TComParity;
    friend class TComBuffer;

    template <typename T>
    void SetLineSetting(T& field, T value)
    {
        if (field == value) return;
        field = value;
        ApplyLineSettings();
    }
    bool Designing() const { return ComponentState().Contains(csDesigning); }
    bool DesigningOrLoading() const { return Designing() || ComponentState().Contains(csLoading); }
    // True when the settings can reach the device now.
    bool CanApply() const { return FConnected && !DesigningOrLoading(); }
    // Every stored setting, in the order of the stored keys, through the property setters.
    void StoreSettings(const std::function<void(const std::string&, const std::string&)>& text,
                       const std::function<void(const std::string&, int32_t)>& number);
    void LoadSettings(const std::function<std::string(const std::string&, const std::string&)>& text,
                      const std::function<int32_t(const std::string&, int32_t)>& number);
    int32_t Transfer(bool isWrite, void* buffer, int32_t count);

    // Stops the event thread and closes the device: the port is closed.
    void ReleaseDevice();
    // Event thread and the window through which it reaches the opening thread.
    void StartEvents();
    void StopEvents();
    // Runs `call` on the thread that opened the port and waits for it; its exception comes back.
    void Synchronize(const std::function<void()>& call);
    static LRESULT CALLBACK PortWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // One routine per event, and the notifications around Open and Close.
    void CallEvent(TComEvent event);
    void CallError();
    void CallRxChar();
    void CallTxEmpty();
    void CallBreak();
    void CallRing();
    void CallCTSChange();
    void CallDSRChange();
    void CallRxFlag();
    void CallRLSDChange();
    void CallRx80Full();
    void CallAfterOpen();
    void CallAfterClose();
    void CallBeforeOpen();
    void CallBeforeClose();

    std::unique_ptr<TComThread> FEventThread;
    HWND FWindow = nullptr;
    bool FTriggersOnRxChar = true;
    bool FConnected = false;
    TBaudRate FBaudRate = TBaudRate::br9600;
    int32_t FCustomBaudRate = 9600;
    std::string FPort = "COM1";
    TStopBits FStopBits = TStopBits::sbOneStopBit;
    TDataBits FDataBits = TDataBits::dbEight;
    bool FDiscardNull = false;
    char FEventChar = 0;
    TComEvents FEvents = AllComEvents;
    TComBuffer FBuffer;
    TComParity FParity;
    TComTimeouts FTimeouts;
    TComFlowControl FFlowControl;
    TSyncMethod FSyncMethod = TSyncMethod::smThreadSync;
    TStoredProps FStoredProps = {TStoredProp::spBasic};
    uint32_t FCodePage = 0;
};

// The published form of the port.
class TComPort : public TCustomComPort {
    DECLARE_CLASS_INFO()
public:
    using TCustomComPort::TCustomComPort;
};
