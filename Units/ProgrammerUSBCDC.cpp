#include "ProgrammerUSBCDC.h"

#include "Globals.h"
#include "u_DebugLog.h"

#include <vector>

TProgUSB* ProgUSB = nullptr;

namespace {

constexpr int32_t PortTimeout = 2000;
constexpr int32_t BoardBaudRate = 100;
constexpr int32_t BoardBufferSize = 512;

void Debug(TFontStyles style, TColor color, const std::string& text) { TFormDebug::AddDebugLog(style, color, text); }

} // namespace

TProgUSB::~TProgUSB() = default;

void TProgUSB::Init()
{
    FComPort = std::make_unique<TComPort>();
    FComPort->SetConnected(false);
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
        // the next one.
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
    try {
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

uint8_t TProgUSB::GetStatus(uint32_t timeout)
{
    uint8_t status = STATUS_NO_REPLY;
    uint8_t byte = 0;
    if (Receive(&byte, 1, timeout)) status = byte;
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
    if (!Connected()) return false;
    int32_t received = 0;
    try {
        // The whole read ends within the time-out.
        FComPort->Timeouts().SetReadTotalConstant(static_cast<int32_t>(timeout));
        FComPort->Timeouts().SetReadInterval(static_cast<int32_t>(timeout));
        received = FComPort->Read(buf, count);
    } catch (const std::exception& e) {
        TransferFailed(e);
        return false;
    }
    if (received == count) return true;
    Debug({fsBold}, clRed, "Receive Timeout");
    return false;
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
