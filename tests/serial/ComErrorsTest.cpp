/*
 * Pins down the exact text that EComPort builds for codes 1 to 24. A table pairs each code with
 * its message, and the first test builds two exceptions from each row, one with the code alone and
 * one with Windows error 5 added. The second test checks how other error numbers are printed in
 * the suffix.
 */
#include "CPort.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MessageCase {
    int32_t Code;
    const char* Message;
};

const MessageCase Messages[] = {
    {1, "Unable to open com port"},
    {2, "WriteFile function failed"},
    {3, "ReadFile function failed"},
    {4, "Invalid Async parameter"},
    {5, "PurgeComm function failed"},
    {6, "Unable to get async status"},
    {7, "SetCommState function failed"},
    {8, "SetCommTimeouts failed"},
    {9, "SetupComm function failed"},
    {10, "ClearCommError function failed"},
    {11, "GetCommModemStatus function failed"},
    {12, "EscapeCommFunction function failed"},
    {13, "TransmitCommChar function failed"},
    {14, "Cannot set property while connected"},
    {15, "EnumPorts function failed"},
    {16, "Failed to store settings"},
    {17, "Failed to load settings"},
    {18, "Link (un)registration failed"},
    {19, "Cannot change led state if ComPort is selected"},
    {20, "Cannot wait for event if event thread is created"},
    {21, "WaitForEvent method failed"},
    {22, "A component is linked to OnRxBuf event"},
    {23, "Registry error"},
    {24, "Port Not Open"},
};

TEST(ComErrors, EveryCodeHasItsMessageWithAndWithoutWindowsError)
{
    for (const auto& c : Messages) {
        EComPort plain(c.Code);
        EXPECT_EQ(plain.Message(), c.Message) << c.Code;
        EXPECT_EQ(plain.Code, c.Code);
        // -1 stands for "no Windows error", and the message then has no suffix.
        EXPECT_EQ(plain.WinCode, -1);

        EComPort withWin(c.Code, 5);
        EXPECT_EQ(withWin.Message(), std::string(c.Message) + " (Error: 5)") << c.Code;
        EXPECT_EQ(withWin.WinCode, 5);
    }
}

TEST(ComErrors, WindowsErrorIsFormattedAsSignedDecimal)
{
    // A negative number keeps its sign: printed as unsigned, -2 would come out as 4294967294.
    EXPECT_EQ(EComPort(3, -2).Message(), "ReadFile function failed (Error: -2)");
    EXPECT_EQ(EComPort(1, 1167).Message(), "Unable to open com port (Error: 1167)");
}

} // namespace
