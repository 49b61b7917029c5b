/*
 * Turns a numeric error code into its English text and builds EComPort from it, so that a handler
 * can read the text, the code and a Windows error number.
 */
#include "ComErrors.h"

// The position is the code, so the order must follow the CError_ values: CError_PurgeFailed is 5
// and finds the PurgeComm text.
const std::array<std::wstring, 25> ComErrorMessages = {
    L"",
    L"Unable to open com port",
    L"WriteFile function failed",
    L"ReadFile function failed",
    L"Invalid Async parameter",
    L"PurgeComm function failed",
    L"Unable to get async status",
    L"SetCommState function failed",
    L"SetCommTimeouts failed",
    L"SetupComm function failed",
    L"ClearCommError function failed",
    L"GetCommModemStatus function failed",
    L"EscapeCommFunction function failed",
    L"TransmitCommChar function failed",
    L"Cannot set property while connected",
    L"EnumPorts function failed",
    L"Failed to store settings",
    L"Failed to load settings",
    L"Link (un)registration failed",
    L"Cannot change led state if ComPort is selected",
    L"Cannot wait for event if event thread is created",
    L"WaitForEvent method failed",
    L"A component is linked to OnRxBuf event",
    L"Registry error",
    L"Port Not Open",
};

const std::wstring& ComErrorMessage(int32_t code)
{
    // The range is checked before the cast, which would turn -1 into a huge index.
    return code >= 1 && code <= 24 ? ComErrorMessages[static_cast<size_t>(code)] : ComErrorMessages[0];
}

EComPort::EComPort(int32_t code) : Exception(WideToAnsi(ComErrorMessage(code))), WinCode(-1), Code(code) {}

// For example, code 1 with Windows error 5 reads "Unable to open com port (Error: 5)".
EComPort::EComPort(int32_t code, int32_t winCode)
    : Exception(WideToAnsi(ComErrorMessage(code)) + " (Error: " + std::to_string(winCode) + ")"),
      WinCode(winCode), Code(code)
{
}
