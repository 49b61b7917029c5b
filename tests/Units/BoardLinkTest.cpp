// The board link end to end: the real serial path to the board simulator.
#include "BoardFixture.h"

#include <windows.h>

#include <array>
#include <functional>
#include <optional>

namespace {

using BoardLink = BoardTest;

TEST_F(BoardLink, ConnectOpensThePortWithTheBoardSettingsAndDisconnectClosesIt)
{
    DeviceInfo->Valid = true;
    ASSERT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ProgUSB->Connected());
    EXPECT_FALSE(DeviceInfo->Valid);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(ProgUSB->ComPort()->Handle(), &dcb));
    // The custom rate reaches the driver; a pseudo-terminal reports it back as a rate of its own.
    EXPECT_EQ(ProgUSB->ComPort()->BaudRate(), TBaudRate::brCustom);
    EXPECT_EQ(ProgUSB->ComPort()->CustomBaudRate(), 100);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(ProgUSB->ComPort()->Handle(), &timeouts));
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 2000u);
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, ""), Plain(clGray, Text(3001))}));

    // An open port stays open and the link reports success again.
    EXPECT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ProgUSB->Connected());

    UserLog.clear();
    ProgUSB->Disconnect();
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clGray, Text(3003)), Plain(clBlack, "")}));
}

TEST_F(BoardLink, ConnectToAPortThatDoesNotExistFails)
{
    ProgrammerPortName = "NOSUCHPORT7";
    DeviceInfo->Valid = true;
    EXPECT_FALSE(ProgUSB->Connect());
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_FALSE(DeviceInfo->Valid);
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clBlack, ""), Plain(clRed, Text(3002)), Plain(clBlack, "")}));
    const auto debug = DebugLines();
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].Text.rfind("Unable to open com port", 0), 0u) << debug[0];
}

TEST_F(BoardLink, CommandFrameReachesTheBoard)
{
    Connect();
    ASSERT_TRUE(ProgUSB->SendCmd(CMD_ENTER_PROG_MODE));
    ASSERT_TRUE(ProgUSB->WaitAck(AckTimeout));
    const uint8_t speed = 2;
    ASSERT_TRUE(ProgUSB->SendBlock(&speed, 1));
    EXPECT_EQ(ProgUSB->GetStatus(1500), STATUS_VORN_OK);
    EXPECT_EQ(Sim->Trace(), std::vector<std::string>{"30AA:02=00"});
    EXPECT_EQ(Sim->Get("speed"), "2");

    // A block whose CRC does not match is refused by the board.
    ASSERT_TRUE(ProgUSB->SendCmd(CMD_CHIP_ERASE));
    ASSERT_TRUE(ProgUSB->WaitAck(AckTimeout));
    const uint8_t wrong[3] = {9, 0, 0};
    ASSERT_TRUE(ProgUSB->Send(wrong, 3));
    EXPECT_EQ(ProgUSB->GetStatus(AnswerTimeout), STATUS_VORN_CRC_ERROR);
    EXPECT_TRUE(UserLog.empty());
    EXPECT_EQ(DebugLines(), std::vector<TLogLine>{Plain(clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)")});
}

TEST_F(BoardLink, StatusBytesAreDescribedOnTheDebugLog)
{
    const struct {
        uint8_t Status;
        std::vector<TLogLine> Debug;
    } cases[] = {
        {0x00, {}},
        {0x01, {Plain(clRed, "Status: CRC Error (STATUS_VORN_CRC_ERROR)")}},
        {0x02, {Plain(clRed, "Status: Verify Error(STATUS_VORN_VERIFY_ERROR)")}},
        {0x03, {Bold(clRed, "Status: unbekannt")}},
        {0x07, {Bold(clRed, "Status: unbekannt")}},
        {0xFF, {Plain(clRed, "Status: Error (STATUS_VORN_ERROR)")}},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Status));
        ClearLogs();
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, c.Status, {CMD_LEAVE_PROG_MODE}));
        ASSERT_TRUE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
        EXPECT_EQ(ProgUSB->GetStatus(AnswerTimeout), c.Status);
        EXPECT_EQ(DebugLines(), c.Debug);
    }
}

TEST_F(BoardLink, MissingStatusIsNoReply)
{
    Connect();
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Silence, 0, {CMD_LEAVE_PROG_MODE}));
    ASSERT_TRUE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
    EXPECT_EQ(ProgUSB->GetStatus(300), STATUS_NO_REPLY);
    EXPECT_EQ(DebugLines(), (std::vector<TLogLine>{Bold(clRed, "Receive Timeout"), Bold(clRed, "Status: unbekannt")}));
    EXPECT_TRUE(UserLog.empty());
}

TEST_F(BoardLink, ClosedPortSendsAndReceivesNothing)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
    EXPECT_FALSE(ProgUSB->Send(buffer, 4));
    EXPECT_FALSE(ProgUSB->SendBlock(buffer, 4));
    EXPECT_FALSE(ProgUSB->Receive(buffer, 4, 100));
    EXPECT_FALSE(ProgUSB->WaitAck(100));
    EXPECT_TRUE(DebugLines().empty());
    EXPECT_EQ(ProgUSB->GetStatus(100), STATUS_NO_REPLY);
    EXPECT_EQ(DebugLines(), std::vector<TLogLine>{Bold(clRed, "Status: unbekannt")});
    EXPECT_TRUE(UserLog.empty());
    EXPECT_TRUE(Sim->Trace().empty());
}

TEST_F(BoardLink, ReplyAfterTheTimeoutFailsTheStepAndIsDiscardedByTheNextConnect)
{
    Connect();
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Late, 0, {CMD_LEAVE_PROG_MODE}));
    ASSERT_TRUE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
    EXPECT_EQ(ProgUSB->GetStatus(AnswerTimeout), STATUS_NO_REPLY);
    EXPECT_EQ(DebugLines(), (std::vector<TLogLine>{Bold(clRed, "Receive Timeout"), Bold(clRed, "Status: unbekannt")}));

    // The late status byte waits in the input when the next operation connects.
    for (int i = 0; i < 300 && ProgUSB->ComPort()->InputCount() == 0; ++i) Sleep(10);
    ASSERT_EQ(ProgUSB->ComPort()->InputCount(), 1);
    ASSERT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
    ProgUSB->Disconnect();

    // Bytes that came in while the port was closed are not read either.
    Sim->Command("send 00");
    Sleep(100);
    ASSERT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
}

TEST_F(BoardLink, ReplyThatCameAfterItsTimeoutIsNotTakenForTheNextCommandsAnswer)
{
    // The closing steps go on after a step whose status came late; it waits in the input then.
    const struct {
        const char* Name;
        std::function<bool()> Next;
        std::optional<uint8_t> BoardStatus; // the board's own answer to the next command
        bool Expected;
    } cases[] = {
        {"a reset that fails is no success", [] { return ResetTarget(RecordLog); }, 0xFF, false},
        {"switching the supply off", [] { return SetTargetPower(false, RecordLog); }, std::nullopt, true},
        {"identification", [] { return ReadDeviceInfo(RecordLog); }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Connect();
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Late, 1200, {CMD_LEAVE_PROG_MODE}));
        EXPECT_FALSE(LeaveProgrammingMode(RecordLog));
        for (int i = 0; i < 300 && ProgUSB->ComPort()->InputCount() == 0; ++i) Sleep(10);
        ASSERT_EQ(ProgUSB->ComPort()->InputCount(), 1);
        if (c.BoardStatus) {
            ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, *c.BoardStatus));
        }
        EXPECT_EQ(c.Next(), c.Expected);
        // Every answer after it is still the answer of its own command.
        EXPECT_TRUE(ReadDeviceInfo(RecordLog));
        EXPECT_TRUE(SetTargetPower(true, RecordLog));
        EXPECT_EQ(Sim->PendingFaults(), "");
        ProgUSB->Disconnect();
    }
}

TEST_F(BoardLink, AReplyStillOnItsWayAfterItsTimeoutIsNeverTakenForTheNextCommandsAnswer)
{
    // The status of the leave comes Past ms after the link stopped waiting for it, up to most of a
    // time-out: while the next command, sent at once, would wait for its own acknowledge or status.
    const struct {
        const char* Name;
        uint32_t Past;
        std::function<bool()> Next;
        std::optional<uint8_t> BoardStatus; // the board's own answer to the next command
        bool Expected;
        std::vector<TLogLine> Lines;
    } cases[] = {
        {"a reset that fails is no success", 400, [] { return ResetTarget(RecordLog); }, 0xFF, false,
         {Plain(clBlack, Text(3030)), Plain(clRed, Text(3031))}},
        {"a reset that fails is no success", 600, [] { return ResetTarget(RecordLog); }, 0xFF, false,
         {Plain(clBlack, Text(3030)), Plain(clRed, Text(3031))}},
        {"a reset that fails is no success", 750, [] { return ResetTarget(RecordLog); }, 0xFF, false,
         {Plain(clBlack, Text(3030)), Plain(clRed, Text(3031))}},
        {"a reset that fails is no success", 850, [] { return ResetTarget(RecordLog); }, 0xFF, false,
         {Plain(clBlack, Text(3030)), Plain(clRed, Text(3031))}},
        {"a power fault is reported", 750, [] { return SetTargetPower(true, RecordLog); }, STATUS_VORN_POWER_FAULT, false,
         {Plain(clGray, ""), Plain(clRed, Text(3091)), Plain(clGray, "")}},
        {"the identification is read whole", 850, [] { return ReadDeviceInfo(RecordLog); }, std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << ", " << c.Past << " ms past");
        Connect();
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Late, AnswerTimeout + c.Past, {CMD_LEAVE_PROG_MODE}));
        // The leave's own status is the first that counts, the next command's the second.
        if (c.BoardStatus) {
            ASSERT_TRUE(Sim->InjectFault(TSimFault::Status, *c.BoardStatus, {0, 2}));
        }
        EXPECT_FALSE(LeaveProgrammingMode(RecordLog));
        UserLog.clear();
        EXPECT_EQ(c.Next(), c.Expected);
        EXPECT_EQ(UserLog, c.Lines);
        EXPECT_TRUE(ReadDeviceInfo(RecordLog));
        EXPECT_TRUE(SetTargetPower(true, RecordLog));
        EXPECT_EQ(Sim->PendingFaults(), "");
        ProgUSB->Disconnect();
    }
}

TEST_F(BoardLink, ALineThatDoesNotFallQuietIsNamedOnceAConnectionAndCostsTheCommandsAfterItOneTimeOutAtMost)
{
    // The identification trickles in long after its time-out: byte 0 at once, bytes 1 to 15 one
    // every 400 ms, the rest with byte 16, at 6400 ms. The line is never quiet for a time-out
    // (1000 ms) before then.
    constexpr uint32_t Trickle = 16;
    constexpr DWORD Step = 400, LastByte = Trickle * Step;
    // What a busy machine may add to a wait the timing table sets.
    constexpr DWORD Slack = 500;
    Connect();
    for (uint32_t at = 1; at <= Trickle; ++at)
        ASSERT_TRUE(Sim->InjectFault(TSimFault::Late, Step, {CMD_GET_SYSTEM_INFO, 1, false, at}));
    const DWORD sent = GetTickCount();
    EXPECT_FALSE(ReadDeviceInfo(RecordLog));
    ASSERT_EQ(Sim->PendingFaults(), "");
    const auto identify = [](DWORD& took) {
        const DWORD start = GetTickCount();
        const bool ok = ReadDeviceInfo(RecordLog);
        took = GetTickCount() - start;
        return ok;
    };
    DWORD took = 0;

    // The next command waits for a time-out of quiet and gives up within three.
    UserLog.clear();
    EXPECT_FALSE(identify(took));
    EXPECT_LE(took, 3 * AnswerTimeout + Slack);
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3005)), Plain(clRed, Text(3204))}));

    // The line still talks: the command after it waits one time-out at most, and the cause is
    // not told again.
    ASSERT_LT(GetTickCount() - sent, LastByte - Step) << "the trickle ended too early for this case";
    UserLog.clear();
    EXPECT_FALSE(identify(took));
    EXPECT_LE(took, AnswerTimeout + Slack);
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3204))});

    // The next operation connects anew while the line still talks: its user is told why, once.
    ProgUSB->Disconnect();
    ASSERT_TRUE(ProgUSB->Connect());
    UserLog.clear();
    EXPECT_FALSE(identify(took));
    EXPECT_LE(took, AnswerTimeout + Slack);
    EXPECT_FALSE(identify(took));
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3005)), Plain(clRed, Text(3204)), Plain(clRed, Text(3204))}));
    ASSERT_LT(GetTickCount() - sent, LastByte - Step) << "the trickle ended too early for this case";
    EXPECT_EQ(TraceOf(CMD_GET_SYSTEM_INFO).size(), 1u) << "a command went to a talking line";

    // Once the line has fallen quiet the board is heard again: after one time-out of quiet for
    // the bytes that came unread, and the answer's own time-out.
    while (GetTickCount() - sent < LastByte + Step) Sleep(50);
    UserLog.clear();
    EXPECT_TRUE(identify(took));
    EXPECT_LE(took, 2 * AnswerTimeout + Slack);
    EXPECT_TRUE(UserLog.empty()) << testing::PrintToString(UserLog);
    EXPECT_TRUE(ReadDeviceInfo(RecordLog)) << "the line is in step again";
}

TEST_F(BoardLink, BytesBeyondAnAnswerAreNotTakenForTheNextCommandsAnswer)
{
    // A board that sends more than the answer it owes: what is left over waits in the input when
    // the next command goes out, in time and with no time-out behind it.
    Connect();
    ASSERT_TRUE(Sim->InjectReply("0000", {CMD_LEAVE_PROG_MODE}));
    EXPECT_TRUE(LeaveProgrammingMode(RecordLog));
    for (int i = 0; i < 300 && ProgUSB->ComPort()->InputCount() == 0; ++i) Sleep(10);
    ASSERT_EQ(ProgUSB->ComPort()->InputCount(), 1);
    EXPECT_TRUE(SetTargetPower(false, RecordLog));
    EXPECT_EQ(Sim->Get("power"), "off");
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
    EXPECT_EQ(Sim->Trace(), (std::vector<std::string>{"30A9+reply=data", "30B0:0809=00", "3001=data"}));
}

TEST_F(BoardLink, DeviceVanishingDuringACommandFailsTheStepAndClosesThePort)
{
    Connect();
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Unplug, 0, {CMD_GET_SYSTEM_INFO}));
    EXPECT_FALSE(ReadDeviceInfo(RecordLog));
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clRed, Text(3004)), Plain(clRed, Text(3202)), Plain(clRed, Text(3203))}));
    const auto debug = DebugLines();
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].Color, clRed);
    EXPECT_NE(debug[0].Text.find("failed"), std::string::npos) << debug[0];

    // The closing steps of the operation fail quietly; nothing raises.
    UserLog.clear();
    EXPECT_FALSE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
    EXPECT_EQ(ProgUSB->GetStatus(AnswerTimeout), STATUS_NO_REPLY);
    ProgUSB->Disconnect();
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_EQ(UserLog, (std::vector<TLogLine>{Plain(clGray, Text(3003)), Plain(clBlack, "")}));

    // The next operation opens the port again, on the board plugged in anew or on another one.
    ASSERT_TRUE(Sim->Plug());
    ASSERT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
    ProgUSB->Disconnect();
    TSimulator other;
    ASSERT_TRUE(other.Started()) << other.StartError();
    ProgrammerPortName = other.PortName();
    ASSERT_TRUE(ProgUSB->Connect());
    EXPECT_TRUE(ReadDeviceInfo(RecordLog));
    ProgUSB->Disconnect();
}

TEST_F(BoardLink, DeviceVanishingBeforeAWriteFailsTheWrite)
{
    Connect();
    ASSERT_TRUE(Sim->Unplug());
    EXPECT_FALSE(ProgUSB->SendCmd(CMD_GET_SYSTEM_INFO));
    EXPECT_FALSE(ProgUSB->Connected());
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clRed, Text(3004))});
    ProgUSB->Disconnect();
    EXPECT_FALSE(ProgUSB->Connect()) << "the device is still gone";
}

int32_t PaintsSeen = 0;

LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    ++PaintsSeen;
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
}

TEST_F(BoardLink, WindowsArePaintedWhileTheBoardTakesItsTime)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountPaints;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BoardLinkPaintCounter";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    Application->ProcessMessages();
    Connect();
    // The board answers only after a second and a half, well within the time-out; meanwhile the
    // window needs painting, and only its painting may run.
    ASSERT_TRUE(Sim->InjectFault(TSimFault::Late, 1500, {CMD_LEAVE_PROG_MODE}));
    ASSERT_TRUE(ProgUSB->SendCmd(CMD_LEAVE_PROG_MODE));
    PaintsSeen = 0;
    InvalidateRect(window, nullptr, TRUE);
    PostMessageA(window, WM_USER, 0, 0);
    EXPECT_EQ(ProgUSB->GetStatus(3000), STATUS_VORN_OK);
    EXPECT_GT(PaintsSeen, 0) << "the window was not painted during the wait";
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, window, WM_USER, WM_USER, PM_REMOVE)) << "other messages waited";
    DestroyWindow(window);
}

TEST_F(BoardLink, EachLineKeepsItsOwnStyle)
{
    TFormDebug::AddDebugLog({fsBold}, clRed, "bold");
    TFormDebug::AddDebugLog({}, clGray, "plain");
    TFormDebug::AddDebugLog({fsItalic, fsUnderline}, clBlue, "");
    TFormDebug::AddDebugLog(TFontStyles{}, clLogTeal, "teal");
    EXPECT_EQ(DebugLines(), (std::vector<TLogLine>{Bold(clRed, "bold"), Plain(clGray, "plain"),
                                                   {{fsItalic, fsUnderline}, clBlue, ""}, Plain(clLogTeal, "teal")}));
}

TEST_F(BoardLink, StatusLogGoesToTheMainWindowWhileThereIsOne)
{
    TProgUSB::AddStatusLog({}, clGreen, "shown");
    MainView = nullptr;
    TProgUSB::AddStatusLog({}, clGreen, "nowhere");
    MainView = &View;
    EXPECT_EQ(UserLog, std::vector<TLogLine>{Plain(clGreen, "shown")});
}

} // namespace
