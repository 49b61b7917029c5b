// Events of the port: the notifications around Open and Close, the routines that turn one
// communication event into handler calls, and the window that carries them to the opening thread.
#include "CPort.h"
#include "ComThread.h"
#include "FaultTrap.h"
#include "Forms.h"

#include <exception>
#include <vector>

namespace {

// One call that the event thread hands to the window's thread.
struct TSyncCall {
    // A reference is enough: SendMessage returns only after the call has run, so the sender's
    // function object is still alive.
    const std::function<void()>& Call;
    // Carries an exception back to the sending thread; null when the call ended normally.
    std::exception_ptr Error;
};

} // namespace

void TCustomComPort::SetSyncMethod(TSyncMethod value)
{
    if (value == FSyncMethod) return;
    // The window is created in StartEvents according to this mode, so a connected port keeps its
    // mode until it is closed. The return leaves the old value in place even when RaiseComError
    // comes back.
    if (FConnected && !DesigningOrLoading()) {
        RaiseComError(CError_ConnChangeProp, 0);
        return;
    }
    FSyncMethod = value;
}

// Creates the window before the thread, so that the thread has a target from its first event on.
// With no events selected neither is created, and StopEvents copes with that.
void TCustomComPort::StartEvents()
{
    if (FEvents.Empty()) return;
    if (FSyncMethod != TSyncMethod::smNone) {
        // The static local registers the window class once per process, however many ports are
        // opened.
        static const ATOM windowClass = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = PortWindowProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "TComPortWindow";
            return RegisterClassA(&wc);
        }();
        // A message-only window belongs to the thread that creates it. Handlers therefore run on
        // the thread that called StartEvents, and it has to process messages for them to run.
        FWindow = CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        // Set only after creation, so messages sent during CreateWindowExA find a null port in
        // PortWindowProc.
        SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    FEventThread = std::make_unique<TComThread>(*this);
}

// Ends the thread object first, because the window is what its calls are sent to. Windows lets
// only the creating thread destroy a window, so this belongs on the thread that ran StartEvents.
void TCustomComPort::StopEvents()
{
    FEventThread.reset();
    if (FWindow) DestroyWindow(FWindow);
    FWindow = nullptr;
}

// Runs the call on the window's thread and waits for it. The wait is essential, as the message
// carries a pointer to a local variable; a posted message would outlive it.
void TCustomComPort::Synchronize(const std::function<void()>& call)
{
    TSyncCall sync{call, nullptr};
    SendMessageA(FWindow, CM_COMPORTSYNC, 0, reinterpret_cast<LPARAM>(&sync));
    if (sync.Error) std::rethrow_exception(sync.Error);
}

LRESULT CALLBACK TCustomComPort::PortWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* port = reinterpret_cast<TCustomComPort*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == CM_COMPORTSYNC) {
        auto& sync = *reinterpret_cast<TSyncCall*>(lParam);
        // An exception must not travel through the window procedure, so it is stored here and
        // rethrown by Synchronize in the sender.
        try {
            sync.Call();
        } catch (...) {
            sync.Error = std::current_exception();
        }
        return 0;
    }
    if (message == CM_COMPORTEVENT && port) {
        // Let the event thread run on while the handlers run here.
        if (InSendMessage()) ReplyMessage(0);
        // An event that is handled after the port has disconnected is dropped.
        if (!port->FConnected) return 0;
        try {
            // The whole event set travels as a number in wParam, so no memory is shared with the
            // sender, which may already have moved on.
            port->CallEvents(IntToEvents(static_cast<uint32_t>(wParam)));
        } catch (...) {
            // Reported here; the event thread goes on in this mode.
            TrapCallbackException("the events of " + port->GetNamePath());
            Application->HandleException(port);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Goes by DispatchOrder, not by the order in which the events occurred. An exception from one
// handler leaves the rest of the batch uncalled.
void TCustomComPort::CallEvents(TComEvents batch)
{
    for (TComEvent event : DispatchOrder)
        if (batch.Contains(event)) CallEvent(event);
}

void TCustomComPort::CallEvent(TComEvent event)
{
    switch (event) {
    case TComEvent::evRxChar: CallRxChar(); break;
    case TComEvent::evTxEmpty: CallTxEmpty(); break;
    case TComEvent::evRxFlag: CallRxFlag(); break;
    case TComEvent::evRing: CallRing(); break;
    case TComEvent::evBreak: CallBreak(); break;
    case TComEvent::evCTS: CallCTSChange(); break;
    case TComEvent::evDSR: CallDSRChange(); break;
    case TComEvent::evError: CallError(); break;
    case TComEvent::evRLSD: CallRLSDChange(); break;
    case TComEvent::evRx80Full: CallRx80Full(); break;
    }
}

void TCustomComPort::CallError()
{
    const TComErrors errors = LastErrors();
    // The errors may already be gone when the event is dispatched; the handler is then not called.
    if (!errors.Empty()) DoError(errors);
}

void TCustomComPort::CallRxChar()
{
    // The count is asked for now, not taken from the event, so it is zero when an earlier handler
    // has already emptied the queue.
    const int32_t count = InputCount();
    if (count <= 0) return;
    // In this mode the handler gets only the count and the bytes stay queued for it to read.
    // Otherwise they are read here and passed to OnRxBuf.
    if (FTriggersOnRxChar) {
        DoRxChar(count);
        return;
    }
    // The buffer lives until this method returns, so a handler that needs the bytes later must
    // copy them. With 100 bytes queued and 60 read, the handler is told 60.
    std::vector<uint8_t> buffer(static_cast<size_t>(count));
    // The read may end early; the handler gets only what arrived.
    const int32_t received = Read(buffer.data(), count);
    if (received > 0) DoRxBuf(buffer.data(), received);
}

void TCustomComPort::CallTxEmpty() { DoTxEmpty(); }
void TCustomComPort::CallBreak() { DoBreak(); }
void TCustomComPort::CallRing() { DoRing(); }
void TCustomComPort::CallRxFlag() { DoRxFlag(); }
void TCustomComPort::CallRx80Full() { DoRx80Full(); }
// The event says only that the line changed; its level is asked for at dispatch. The DSR and RLSD
// routines work the same way.
void TCustomComPort::CallCTSChange() { DoCTSChange(ModemSignals().Contains(TModemSignal::msCTS)); }
void TCustomComPort::CallDSRChange() { DoDSRChange(ModemSignals().Contains(TModemSignal::msDSR)); }
void TCustomComPort::CallRLSDChange() { DoRLSDChange(ModemSignals().Contains(TModemSignal::msRLSD)); }

void TCustomComPort::CallBeforeOpen() { DoBeforeOpen(); }

// Reports the present level of the three lines after OnAfterOpen, so handlers start from a known
// state without waiting for a change.
void TCustomComPort::CallAfterOpen()
{
    DoAfterOpen();
    CallCTSChange();
    CallDSRChange();
    CallRLSDChange();
}

// Reports the three lines as off whatever their real level, so that a display tied to them does
// not stay lit after closing.
void TCustomComPort::CallBeforeClose()
{
    DoCTSChange(false);
    DoDSRChange(false);
    DoRLSDChange(false);
    DoBeforeClose();
}

void TCustomComPort::CallAfterClose() { DoAfterClose(); }

void TCustomComPort::DoAfterClose() { if (OnAfterClose) OnAfterClose(this); }
void TCustomComPort::DoAfterOpen() { if (OnAfterOpen) OnAfterOpen(this); }
void TCustomComPort::DoBeforeClose() { if (OnBeforeClose) OnBeforeClose(this); }
void TCustomComPort::DoBeforeOpen() { if (OnBeforeOpen) OnBeforeOpen(this); }
void TCustomComPort::DoRxChar(int32_t Count) { if (OnRxChar) OnRxChar(this, Count); }
void TCustomComPort::DoRxBuf(const void* Buffer, int32_t Count) { if (OnRxBuf) OnRxBuf(this, Buffer, Count); }
void TCustomComPort::DoTxEmpty() { if (OnTxEmpty) OnTxEmpty(this); }
void TCustomComPort::DoBreak() { if (OnBreak) OnBreak(this); }
void TCustomComPort::DoRing() { if (OnRing) OnRing(this); }
void TCustomComPort::DoRxFlag() { if (OnRxFlag) OnRxFlag(this); }
void TCustomComPort::DoCTSChange(bool OnOff) { if (OnCTSChange) OnCTSChange(this, OnOff); }
void TCustomComPort::DoDSRChange(bool OnOff) { if (OnDSRChange) OnDSRChange(this, OnOff); }
void TCustomComPort::DoError(TComErrors Errors) { if (OnError) OnError(this, Errors); }
void TCustomComPort::DoRLSDChange(bool OnOff) { if (OnRLSDChange) OnRLSDChange(this, OnOff); }
void TCustomComPort::DoRx80Full() { if (OnRx80Full) OnRx80Full(this); }
