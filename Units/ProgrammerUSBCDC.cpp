#include "ProgrammerUSBCDC.h"

#include "Forms.h"
#include "Globals.h"
#include "u_DebugLog.h"

#include <algorithm>
#include <utility>
#include <vector>

TProgUSB* ProgUSB = nullptr;

namespace {

constexpr int32_t PortTimeout = 2000;
constexpr int32_t BoardBaudRate = 100;
constexpr int32_t BoardBufferSize = 512;
// The longest wait on the board between two turns of painting (ms).
constexpr uint32_t ReceiveSlice = 100;
// Painting is due again after this long (ms).
constexpr uint32_t PaintInterval = 20;
// A read that has bytes ends once the line stays quiet this long (ms): a block and the status in
// front of it come together, so a status without its block is not kept waiting for the whole
// time-out. The next slice goes on reading what is still missing.
constexpr int32_t ReadGap = 10;

void Debug(TFontStyles style, TColor color, const std::string& text) { TFormDebug::AddDebugLog(style, color, text); }

} // namespace

TProgUSB::~TProgUSB() = default;

void TProgUSB::Init()
{
    FComPort = std::make_unique<TComPort>();
    FComPort->SetConnected(false);
    // The link only reads and writes: an event thread would wait on the device beside every
    // transfer and be started and stopped with every connection.
    FComPort->SetEvents({});
    FComPort->SetPort(ProgrammerPortName);
    TComTimeouts& timeouts = FComPort->Timeouts();
    timeouts.SetReadInterval(0);
    timeouts.SetReadTotalConstant(PortTimeout);
    timeouts.SetReadTotalMultiplier(0);
    timeouts.SetWriteTotalConstant(PortTimeout);
    timeouts.SetWriteTotalMultiplier(0);
}

bool TProgUSB::Connect()
{
    DeviceInfo->Valid = false;
    FToldNotQuiet = false;
    AddStatusLog({}, clBlack, "");
    bool connected = false;
    try {
        FComPort->SetPort(ProgrammerPortName);
        FComPort->SetBaudRate(TBaudRate::brCustom);
        FComPort->SetCustomBaudRate(BoardBaudRate);
        FComPort->Buffer().SetInputSize(BoardBufferSize);
        FComPort->Buffer().SetOutputSize(BoardBufferSize);
        FComPort->SetDataBits(TDataBits::dbEight);
        FComPort->Parity().SetBits(TParityBits::prNone);
        FComPort->SetStopBits(TStopBits::sbOneStopBit);
        FComPort->Open();
        connected = FComPort->Connected();
        // An answer that came too late for an earlier session must not pass for the start of
        // the next one; while the line owes its quiet, it counts as heard from now.
        if (connected && FSettle && FComPort->InputCount() > 0) FHeard = GetTickCount();
        if (connected) FComPort->ClearBuffer(true, false);
    } catch (const std::exception& e) {
        Debug({}, clRed, e.what());
        connected = false;
        try {
            FComPort->Close();
        } catch (const std::exception&) {
            // Close leaves the port closed also when it reports an error.
        }
    }
    if (connected) {
        AddStatusLog({}, clGray, Utility->GetText(3001));
        return true;
    }
    AddStatusLog({}, clRed, Utility->GetText(3002));
    AddStatusLog({}, clBlack, "");
    return false;
}

void TProgUSB::Disconnect()
{
    FAhead.clear();
    try {
        FComPort->Close();
    } catch (const std::exception& e) {
        // The device went away while open; the port is closed all the same.
        Debug({}, clRed, e.what());
    }
    AddStatusLog({}, clGray, Utility->GetText(3003));
    AddStatusLog({}, clBlack, "");
}

bool TProgUSB::SendCmd(uint16_t cmd)
{
    if (!Connected()) return false;
    // What waits now came too late for an earlier command; taken as this one's acknowledge or
    // status it would shift every answer after it.
    FAhead.clear();
    try {
        if (FSettle && !Settle()) return false;
        FComPort->ClearBuffer(true, false);
    } catch (const std::exception& e) {
        TransferFailed(e);
        return false;
    }
    const uint8_t word[2] = {static_cast<uint8_t>(cmd >> 8), static_cast<uint8_t>(cmd)};
    return Send(word, 2);
}

bool TProgUSB::WaitAck(uint32_t timeout)
{
    uint8_t ack = 0;
    return Receive(&ack, 1, timeout);
}

uint8_t TProgUSB::GetStatus(uint32_t timeout, int32_t following)
{
    uint8_t status = STATUS_NO_REPLY;
    std::vector<uint8_t> answer(static_cast<size_t>(std::max(following, 0)) + 1);
    const int32_t got = ReceiveSome(answer.data(), 1, static_cast<int32_t>(answer.size()), timeout);
    if (got > 0) {
        status = answer[0];
        FAhead.assign(answer.begin() + 1, answer.begin() + got);
    }
    switch (status) {
    case STATUS_VORN_OK:
        break;
    case STATUS_VORN_CRC_ERROR:
        Debug({}, clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)");
        break;
    case STATUS_VORN_VERIFY_ERROR:
        Debug({}, clRed, "Status: Verify Error(STATUS_VORN_VERIFY_ERROR)");
        break;
    case STATUS_VORN_ERROR:
        Debug({}, clRed, "Status: Error (STATUS_VORN_ERROR)");
        break;
    default:
        Debug({fsBold}, clRed, "Status: unbekannt");
        break;
    }
    return status;
}

bool TProgUSB::Send(const uint8_t* buf, int32_t count)
{
    if (!Connected()) return false;
    try {
        return FComPort->Write(buf, count) == count;
    } catch (const std::exception& e) {
        TransferFailed(e);
        return false;
    }
}

bool TProgUSB::Receive(uint8_t* buf, int32_t count, uint32_t timeout)
{
    return ReceiveSome(buf, count, count, timeout) == count;
}

int32_t TProgUSB::ReceiveSome(uint8_t* buf, int32_t least, int32_t most, uint32_t timeout)
{
    if (!Connected()) return 0;
    int32_t received = std::min(most, static_cast<int32_t>(FAhead.size()));
    std::copy_n(FAhead.begin(), received, buf);
    FAhead.erase(FAhead.begin(), FAhead.begin() + received);
    if (received < least) received += ReceiveAtLeast(buf + received, least - received, most - received, timeout);
    // A port closed by a failed read has reported already.
    if (received < least && Connected()) {
        Debug({fsBold}, clRed, "Receive Timeout");
        OutOfStep(timeout);
    }
    return received;
}

void TProgUSB::OutOfStep(uint32_t timeout)
{
    FSettle = std::max(FSettle, timeout);
    FHeard = GetTickCount();
}

bool TProgUSB::Settle()
{
    const uint32_t start = GetTickCount();
    // Bytes that came while nobody read may have come just now.
    int32_t dropped = FComPort->InputCount();
    if (dropped > 0) {
        FHeard = start;
        FComPort->ClearBuffer(true, false);
    }
    // A line that has had its three times and did not fall quiet gets one more, not three again.
    const int64_t allowed = static_cast<int64_t>(FSettle) * (FGaveUp ? 1 : 3);
    std::vector<uint8_t> scrap(BoardBufferSize);
    for (;;) {
        PaintIfDue();
        const uint32_t now = GetTickCount();
        const uint32_t quiet = now - FHeard;
        if (quiet >= FSettle) break;
        // Waiting on is no use once the quiet cannot be complete within the time allowed.
        if (static_cast<int32_t>(FHeard - start) + static_cast<int64_t>(FSettle) > allowed) {
            GiveUpSettling();
            return false;
        }
        const uint32_t slice = std::clamp<uint32_t>(FSettle - quiet, 1, ReceiveSlice);
        FComPort->Timeouts().SetReadTotalConstant(static_cast<int32_t>(slice));
        FComPort->Timeouts().SetReadInterval(ReadGap);
        const int32_t got = FComPort->Read(scrap.data(), static_cast<int32_t>(scrap.size()));
        if (got > 0) {
            dropped += got;
            FHeard = GetTickCount();
        }
    }
    FSettle = 0;
    FGaveUp = false;
    if (dropped > 0) Debug({}, clGray, std::to_string(dropped) + " bytes after a time-out dropped");
    return true;
}

void TProgUSB::GiveUpSettling()
{
    Debug({fsBold}, clRed, "The line does not fall quiet");
    FGaveUp = true;
    // The command's own line says only that it was not sent; the user learns why once a session.
    if (!std::exchange(FToldNotQuiet, true)) AddStatusLog({}, clRed, Utility->GetText(3005));
}

int32_t TProgUSB::ReceiveAtLeast(uint8_t* buf, int32_t least, int32_t most, uint32_t timeout)
{
    int32_t received = 0;
    try {
        // The whole read ends within the time-out. It waits in slices, each after the windows'
        // painting: neither a transfer of many pages nor a board that works for seconds on one
        // command may leave the window unpainted or make the system take the program for hung.
        const DWORD start = GetTickCount();
        for (;;) {
            PaintIfDue();
            const uint32_t elapsed = GetTickCount() - start;
            const uint32_t left = elapsed < timeout ? timeout - elapsed : 0;
            // Never 0: read time-outs of 0 would wait without limit.
            const uint32_t slice = std::clamp<uint32_t>(left, 1, ReceiveSlice);
            // Unchanged values reach the driver only once: the slices are alike but for the last.
            FComPort->Timeouts().SetReadTotalConstant(static_cast<int32_t>(slice));
            FComPort->Timeouts().SetReadInterval(ReadGap);
            received += FComPort->Read(buf + received, most - received);
            if (received >= least || left <= slice) break;
        }
    } catch (const std::exception& e) {
        TransferFailed(e);
    }
    return received;
}

void TProgUSB::PaintIfDue()
{
    const uint32_t now = GetTickCount();
    if (now - FLastPaint < PaintInterval) return;
    FLastPaint = now;
    Application->ProcessPaintMessages();
}

bool TProgUSB::SendBlock(const uint8_t* block, int32_t count)
{
    std::vector<uint8_t> frame(block, block + count);
    const uint16_t crc = Utility->CRC16(block, count);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return Send(frame.data(), static_cast<int32_t>(frame.size()));
}

bool TProgUSB::CrcMatches(const uint8_t* data, int32_t count)
{
    const uint16_t crc = Utility->CRC16(data, count);
    return data[count] == static_cast<uint8_t>(crc >> 8) && data[count + 1] == static_cast<uint8_t>(crc);
}

void TProgUSB::AddStatusLog(TFontStyles style, TColor color, const std::string& text)
{
    if (MainView) MainView->AddStatusLine(style, color, text);
}

void TProgUSB::TransferFailed(const std::exception& error)
{
    Debug({}, clRed, error.what());
    try {
        FComPort->Close();
    } catch (const std::exception&) {
        // Closed all the same.
    }
    AddStatusLog({}, clRed, Utility->GetText(3004));
}

void InitializeBoardLink()
{
    ProgUSB = new TProgUSB;
    ProgUSB->Init();
}

void FinalizeBoardLink()
{
    delete ProgUSB;
    ProgUSB = nullptr;
}
