#include "CPort.h"

#include "ComThread.h"
#include "Forms.h"
#include "WinHandle.h"

#include <exception>

namespace {

const std::vector<std::string> BaudRateNames{"brCustom", "br110",   "br300",   "br600",    "br1200",  "br2400",
                                             "br4800",   "br9600",  "br14400", "br19200",  "br38400", "br56000",
                                             "br57600",  "br115200", "br128000", "br256000"};
const std::vector<std::string> EventNames{"evRxChar", "evTxEmpty", "evRxFlag", "evRing", "evBreak",
                                          "evCTS",    "evDSR",     "evError",  "evRLSD", "evRx80Full"};
const std::vector<std::string> StoredPropNames{"spBasic",   "spFlowControl", "spBuffer",
                                               "spTimeouts", "spParity",      "spOthers"};

// The event of the calling thread's transfers, kept for the thread's life. An event made and
// freed for every request costs as much as a small exchange itself (two more system calls);
// ReadFile and WriteFile reset it as they start.
HANDLE TransferEvent()
{
    static thread_local const TWinHandle event = MakeEvent(true);
    return event.get();
}

} // namespace

const TClassInfo& TCustomComPort::StaticClassInfo()
{
    static const TClassInfo info = MakeClassInfo<TCustomComPort>("TCustomComPort", &TComponent::StaticClassInfo());
    return info;
}

// What a form stream carries of a port: the line settings, the settings objects in place.
const TClassInfo& TComPort::StaticClassInfo()
{
    static const TClassInfo info = [] {
        using namespace Published;
        using P = TCustomComPort;
        std::vector<TPropInfo> props{
            Boolean<P>("Connected", &P::Connected, &P::SetConnected).WithDefault(0),
            Enum<P, TBaudRate>("BaudRate", BaudRateNames, &P::BaudRate, &P::SetBaudRate),
            String<P>("Port", &P::Port, &P::SetPort),
            Object<P>("Parity", [](const P& p) -> TPersistent* { return &const_cast<P&>(p).Parity(); }),
            Enum<P, TStopBits>("StopBits", {"sbOneStopBit", "sbOne5StopBits", "sbTwoStopBits"}, &P::StopBits,
                               &P::SetStopBits),
            Enum<P, TDataBits>("DataBits", {"dbFive", "dbSix", "dbSeven", "dbEight"}, &P::DataBits, &P::SetDataBits),
            Boolean<P>("DiscardNull", &P::DiscardNull, &P::SetDiscardNull).WithDefault(0),
            CharProperty<P>("EventChar", &P::EventChar, &P::SetEventChar, 0),
            Set<P>(
                "Events", EventNames, [](const P& p) { return static_cast<int64_t>(p.Events().Bits()); },
                [](P& p, int64_t v) { p.SetEvents(TComEvents::FromBits(static_cast<uint64_t>(v))); }),
            Object<P>("Buffer", [](const P& p) -> TPersistent* { return &const_cast<P&>(p).Buffer(); }),
            Object<P>("FlowControl", [](const P& p) -> TPersistent* { return &const_cast<P&>(p).FlowControl(); }),
            Object<P>("Timeouts", [](const P& p) -> TPersistent* { return &const_cast<P&>(p).Timeouts(); }),
            Set<P>(
                "StoredProps", StoredPropNames, [](const P& p) { return static_cast<int64_t>(p.StoredProps().Bits()); },
                [](P& p, int64_t v) { p.SetStoredProps(TStoredProps::FromBits(static_cast<uint64_t>(v))); }),
            Boolean<P>("TriggersOnRxChar", &P::TriggersOnRxChar, &P::SetTriggersOnRxChar),
            Enum<P, TSyncMethod>("SyncMethod", {"smThreadSync", "smWindowSync", "smNone"}, &P::SyncMethod,
                                 &P::SetSyncMethod)
                .WithDefault(0),
            Integer<P>("CodePage", &P::CodePage, [](P& p, int64_t v) { p.SetCodePage(static_cast<uint32_t>(v)); })
                .WithDefault(0),
        };
        // Always written, whatever their values.
        for (auto& prop : props)
            if (prop.Name == "Port") prop.Stored = nullptr;
        return MakeClassInfo<TComPort>("TComPort", &TCustomComPort::StaticClassInfo(), std::move(props));
    }();
    return info;
}

TCustomComPort::TCustomComPort(TComponent* AOwner) : TComponent(AOwner)
{
    FParity.FComPort = this;
    FFlowControl.FComPort = this;
    FTimeouts.FComPort = this;
    FBuffer.FComPort = this;
}

TCustomComPort::~TCustomComPort()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; what Close left undone is released below.
    }
    StopEvents();
    CloseDevice();
}

void TCustomComPort::RaiseComError(uint16_t code, int64_t winError)
{
    if (OnException) {
        std::string winMessage;
        if (winError > 0) {
            // The runtime's form of an operating-system error, for the error being reported.
            try {
                RaiseLastOSError(static_cast<uint32_t>(winError));
            } catch (const EOSError& e) {
                winMessage = e.Message();
            }
        }
        OnException(this, static_cast<TComExceptions>(code - 1), WideToAnsi(ComErrorMessage(code)), winError,
                    winMessage);
        return;
    }
    if (winError > 0) throw EComPort(code, static_cast<int32_t>(winError & 0xFFFFFFFF));
    throw EComPort(code);
}

void TCustomComPort::Loaded()
{
    TComponent::Loaded();
    if (!FConnected || Designing()) return;
    FConnected = false;
    try {
        Open();
    } catch (...) {
        Application->HandleException(this);
    }
}

void TCustomComPort::SetConnected(bool value)
{
    if (DesigningOrLoading()) {
        FConnected = value;
        return;
    }
    if (value == FConnected) return;
    if (value) Open();
    else Close();
}

void TCustomComPort::SetPort(const std::string& value)
{
    if (value == FPort) return;
    FPort = value;
    if (FConnected && !DesigningOrLoading()) {
        Close();
        Open();
    }
}

void TCustomComPort::SetParity(const TComParity& value)
{
    FParity.Assign(&value);
    ApplyLineSettings();
}

void TCustomComPort::SetFlowControl(const TComFlowControl& value)
{
    FFlowControl.Assign(&value);
    ApplyLineSettings();
}

void TCustomComPort::SetTimeouts(const TComTimeouts& value)
{
    FTimeouts.Assign(&value);
    ApplyTimeouts();
}

void TCustomComPort::SetBuffer(const TComBuffer& value)
{
    FBuffer.Assign(&value);
    ApplyBufferSizes();
}

void TCustomComPort::Open()
{
    if (FConnected || Designing()) return;
    CallBeforeOpen();
    OpenDevice();
    // A handler that took the open error leaves nothing to set up.
    if (FHandle == INVALID_HANDLE_VALUE) return;
    FConnected = true;
    // No port stays open after a failed Open.
    try {
        ApplyAllSettings();
        StartEvents();
    } catch (...) {
        ReleaseDevice();
        throw;
    }
    try {
        CallAfterOpen();
    } catch (...) {
        // Reported open, so reported closed again.
        ReleaseDevice();
        CallAfterClose();
        throw;
    }
}

void TCustomComPort::Close()
{
    if (!FConnected || Designing()) return;
    CallBeforeClose();
    // The device is released even when the purge fails (a device that has gone away); the
    // failure is reported once the port is closed.
    std::exception_ptr purgeError;
    try {
        CancelTransfers();
    } catch (...) {
        purgeError = std::current_exception();
    }
    ReleaseDevice();
    CallAfterClose();
    if (purgeError) std::rethrow_exception(purgeError);
}

void TCustomComPort::ReleaseDevice()
{
    StopEvents();
    CloseDevice();
    FConnected = false;
}

void TCustomComPort::OpenDevice()
{
    FHandle = CreateFileA(("\\\\.\\" + FPort).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) RaiseComError(CError_OpenFailed, GetLastError());
}

void TCustomComPort::CloseDevice()
{
    if (FHandle != INVALID_HANDLE_VALUE && CloseHandle(FHandle)) FHandle = INVALID_HANDLE_VALUE;
}

void TCustomComPort::ApplyAllSettings()
{
    ApplyBufferSizes();
    ApplyLineSettings();
    ApplyTimeouts();
}

DCB TCustomComPort::DeviceControlBlock() const
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = FBaudRate == TBaudRate::brCustom ? static_cast<DWORD>(FCustomBaudRate) : BaudRateValue(FBaudRate);
    dcb.fBinary = 1;
    dcb.fParity = FParity.Check();
    dcb.fOutxCtsFlow = FFlowControl.OutCTSFlow();
    dcb.fOutxDsrFlow = FFlowControl.OutDSRFlow();
    dcb.fDtrControl = static_cast<DWORD>(FFlowControl.ControlDTR());
    dcb.fDsrSensitivity = FFlowControl.DSRSensitivity();
    dcb.fTXContinueOnXoff = FFlowControl.TxContinueOnXoff();
    dcb.fOutX = FFlowControl.XonXoffOut();
    dcb.fInX = FFlowControl.XonXoffIn();
    dcb.fErrorChar = FParity.Check() && FParity.Replace();
    dcb.fNull = FDiscardNull;
    dcb.fRtsControl = static_cast<DWORD>(FFlowControl.ControlRTS());
    dcb.XonLim = static_cast<WORD>(FBuffer.InputSize() / 4);
    dcb.XoffLim = static_cast<WORD>(FBuffer.InputSize() / 4);
    dcb.ByteSize = static_cast<BYTE>(5 + static_cast<int>(FDataBits));
    dcb.Parity = static_cast<BYTE>(FParity.Bits());
    dcb.StopBits = static_cast<BYTE>(FStopBits);
    dcb.XonChar = FFlowControl.XonChar();
    dcb.XoffChar = FFlowControl.XoffChar();
    dcb.ErrorChar = dcb.fErrorChar ? FParity.ReplaceChar() : 0;
    dcb.EvtChar = FEventChar;
    return dcb;
}

void TCustomComPort::ApplyLineSettings()
{
    if (!CanApply()) return;
    DCB dcb = DeviceControlBlock();
    if (!SetCommState(FHandle, &dcb)) RaiseComError(CError_SetStateFailed, GetLastError());
}

void TCustomComPort::ApplyTimeouts()
{
    if (!CanApply()) return;
    COMMTIMEOUTS timeouts{static_cast<DWORD>(FTimeouts.ReadInterval()),
                          static_cast<DWORD>(FTimeouts.ReadTotalMultiplier()),
                          static_cast<DWORD>(FTimeouts.ReadTotalConstant()),
                          static_cast<DWORD>(FTimeouts.WriteTotalMultiplier()),
                          static_cast<DWORD>(FTimeouts.WriteTotalConstant())};
    if (!SetCommTimeouts(FHandle, &timeouts)) RaiseComError(CError_TimeoutsFailed, GetLastError());
}

void TCustomComPort::ApplyBufferSizes()
{
    if (!CanApply()) return;
    if (!SetupComm(FHandle, static_cast<DWORD>(FBuffer.InputSize()), static_cast<DWORD>(FBuffer.OutputSize())))
        RaiseComError(CError_SetupComFailed, GetLastError());
}

int32_t TCustomComPort::Write(const void* Buffer, int32_t Count)
{
    return Transfer(true, const_cast<void*>(Buffer), Count);
}

int32_t TCustomComPort::Read(void* Buffer, int32_t Count) { return Transfer(false, Buffer, Count); }

// One overlapped request, waited for without limit: the driver ends it when the time-outs expire.
// Each thread has its own event, so the event thread's reads do not disturb the main thread's.
int32_t TCustomComPort::Transfer(bool isWrite, void* buffer, int32_t count)
{
    if (FHandle == INVALID_HANDLE_VALUE) {
        RaiseComError(CError_PortNotOpen, 0);
        return 0;
    }
    const uint16_t failure = isWrite ? CError_WriteFailed : CError_ReadFailed;
    const DWORD size = count > 0 ? static_cast<DWORD>(count) : 0;
    OVERLAPPED overlapped{};
    const HANDLE event = TransferEvent();
    // The low bit set: no completion packet is queued for the request. No port of ours is bound
    // to a completion port, yet without the mark every request that ends at once reports to one
    // (under Wine a round trip to the server for each write).
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
    const BOOL started = isWrite ? WriteFile(FHandle, buffer, size, nullptr, &overlapped)
                                 : ReadFile(FHandle, buffer, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        RaiseComError(failure, GetLastError());
        return 0;
    }
    DWORD done = 0;
    // A request the driver finished at once needs no wait (under Wine every wait is a round trip
    // to the server).
    if (!HasOverlappedIoCompleted(&overlapped) && WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) {
        const DWORD error = GetLastError();
        // The request must not outlive its record on this stack, also when a handler takes the error.
        CancelIoEx(FHandle, &overlapped);
        GetOverlappedResult(FHandle, &overlapped, &done, TRUE);
        RaiseComError(failure, error);
        return 0;
    }
    if (!GetOverlappedResult(FHandle, &overlapped, &done, FALSE)) {
        const DWORD error = GetLastError();
        // Some drivers (Wine's) end a request whose time-outs expired with ERROR_TIMEOUT instead
        // of success: that is still the count received within the time-outs.
        if (error == ERROR_TIMEOUT) return static_cast<int32_t>(overlapped.InternalHigh);
        RaiseComError(failure, error);
        return 0;
    }
    return static_cast<int32_t>(done);
}

int32_t TCustomComPort::InputCount()
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(FHandle, &errors, &status)) RaiseComError(CError_ClearComFailed, GetLastError());
    return static_cast<int32_t>(status.cbInQue);
}

TComErrors TCustomComPort::LastErrors()
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(FHandle, &errors, &status)) RaiseComError(CError_ClearComFailed, GetLastError());
    TComErrors result;
    if (errors & CE_FRAME) result.Include(TComError::ceFrame);
    if ((errors & CE_RXPARITY) && FParity.Check()) result.Include(TComError::ceRxParity);
    if (errors & CE_OVERRUN) result.Include(TComError::ceOverrun);
    if (errors & CE_BREAK) result.Include(TComError::ceBreak);
    if (errors & CE_IOE) result.Include(TComError::ceIO);
    if (errors & CE_MODE) result.Include(TComError::ceMode);
    if (errors & CE_RXOVER) result.Include(TComError::ceRxOver);
    if (errors & CE_TXFULL) result.Include(TComError::ceTxFull);
    return result;
}

TModemSignals TCustomComPort::ModemSignals()
{
    DWORD status = 0;
    if (!GetCommModemStatus(FHandle, &status)) {
        const DWORD error = GetLastError();
        // Drivers without modem lines (pseudo-terminals, some virtual ports) have none to report.
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return {};
        RaiseComError(CError_ModemStatFailed, error);
    }
    TModemSignals result;
    if (status & MS_CTS_ON) result.Include(TModemSignal::msCTS);
    if (status & MS_DSR_ON) result.Include(TModemSignal::msDSR);
    if (status & MS_RING_ON) result.Include(TModemSignal::msRing);
    if (status & MS_RLSD_ON) result.Include(TModemSignal::msRLSD);
    return result;
}

void TCustomComPort::CancelTransfers()
{
    if (!PurgeComm(FHandle, PURGE_TXABORT | PURGE_RXABORT)) RaiseComError(CError_PurgeFailed, GetLastError());
}

void TCustomComPort::ClearBuffer(bool Input, bool Output)
{
    const DWORD flags = (Input ? PURGE_RXCLEAR : 0) | (Output ? PURGE_TXCLEAR : 0);
    if (flags != 0 && !PurgeComm(FHandle, flags)) RaiseComError(CError_PurgeFailed, GetLastError());
}
