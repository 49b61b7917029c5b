#include "UserInput.h"

#include <vector>

namespace UserInput {

namespace {

// A person's hand needs a moment between two actions; the system's input queue does not, but the
// windows that take the input see it in the same order and pace.
constexpr DWORD Pause = 30;

void Send(std::vector<INPUT> inputs)
{
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(Pause);
}

INPUT Mouse(DWORD flags, int32_t data = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = static_cast<DWORD>(data);
    return input;
}

INPUT KeyInput(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    switch (key) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE:
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    return input;
}

INPUT CharInput(wchar_t c, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

} // namespace

void MoveTo(POINT point)
{
    // Absolute mouse coordinates run from 0 to 65535 over the screen.
    const int32_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move = Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    move.mi.dx = (point.x * 65536 + width / 2) / width;
    move.mi.dy = (point.y * 65536 + height / 2) / height;
    Send({move});
    POINT now{};
    // The scaling may round to the neighbouring pixel; the pointer then takes the last step.
    if (GetCursorPos(&now) && (now.x != point.x || now.y != point.y)) {
        SetCursorPos(point.x, point.y);
        Sleep(Pause);
    }
}

void Click(POINT point, bool right)
{
    MoveTo(point);
    Send({Mouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN)});
    Send({Mouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)});
}

void Drag(POINT from, POINT to)
{
    MoveTo(from);
    Send({Mouse(MOUSEEVENTF_LEFTDOWN)});
    // A few steps on the way, as a hand moves.
    for (int32_t step = 1; step <= 4; ++step)
        MoveTo({from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
    Send({Mouse(MOUSEEVENTF_LEFTUP)});
}

void Wheel(POINT point, int32_t notches)
{
    MoveTo(point);
    Send({Mouse(MOUSEEVENTF_WHEEL, notches * WHEEL_DELTA)});
}

void Key(WORD key, std::initializer_list<WORD> modifiers)
{
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    for (auto it = modifiers.end(); it != modifiers.begin();) inputs.push_back(KeyInput(*--it, true));
    Send(inputs);
}

void Type(const std::string& text)
{
    for (char c : text) {
        const wchar_t wide = static_cast<wchar_t>(static_cast<unsigned char>(c));
        Send({CharInput(wide, false), CharInput(wide, true)});
    }
}

POINT CentreOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

} // namespace UserInput
