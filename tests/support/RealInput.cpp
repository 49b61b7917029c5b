/*
 * Builds real mouse and keyboard events and sends them through the system's input queue, then
 * pumps the application's messages so that they take effect. Sending does not wait for delivery,
 * so a caller follows it with PumpUntil or PumpAWhile. The box answerer works from a thread timer
 * that also ticks inside a message box's own loop.
 */
#include "RealInput.h"

#include "Forms.h"

#include <string>
#include <utility>
#include <vector>

namespace {

void Send(std::vector<INPUT> inputs)
{
    // One call for the whole list keeps other input from slipping in between its events.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT Key(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT MouseInput(DWORD flags, DWORD data = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    return input;
}

// The application's own loop step: dialog keys, hints and the rest as the running program has them.
void PumpOnce() { Application->ProcessMessages(); }

} // namespace

void ClickAt(POINT screen)
{
    SetCursorPos(screen.x, screen.y);
    // The button events carry no position, so the cursor must already be there.
    Send({MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)});
}

void ClickAt(HWND window, POINT client)
{
    ClientToScreen(window, &client);
    ClickAt(client);
}

void PressKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) inputs.push_back(Key(key, false));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(Key(*key, true));
    Send(inputs);
}

void TurnWheel(int detents)
{
    // Minus one detent becomes the DWORD 0xFFFFFF88, which the system reads back as -120.
    Send({MouseInput(MOUSEEVENTF_WHEEL, static_cast<DWORD>(detents * WHEEL_DELTA))});
}

bool PumpUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 200; ++i) {
        PumpOnce();
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}

void PumpAWhile()
{
    for (int i = 0; i < 20; ++i) {
        PumpOnce();
        Sleep(10);
    }
}

namespace {

TBoxAnsweredWithEnter* AnsweringNow = nullptr;

} // namespace

TBoxAnsweredWithEnter::TBoxAnsweredWithEnter(std::function<void(HWND box)> onShowing)
    : FOnShowing(std::move(onShowing))
{
    AnsweringNow = this;
    FTimer = SetTimer(nullptr, 0, 20, Tick);
}

TBoxAnsweredWithEnter::~TBoxAnsweredWithEnter()
{
    KillTimer(nullptr, FTimer);
    AnsweringNow = nullptr;
}

void CALLBACK TBoxAnsweredWithEnter::Tick(HWND, UINT, UINT_PTR, DWORD)
{
    TBoxAnsweredWithEnter* self = AnsweringNow;
    const HWND box = GetForegroundWindow();
    char kind[16] = {};
    if (!self || self->FAnswered || !box || !GetClassNameA(box, kind, sizeof kind) || std::string(kind) != "#32770")
        return;
    // Set before the callback, so a tick arriving while it pumps messages cannot answer twice.
    self->FAnswered = true;
    if (self->FOnShowing) self->FOnShowing(box);
    PressKeys({VK_RETURN});
}
