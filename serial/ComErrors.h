// Errors of the serial-port library: the 24 error codes, their messages and EComPort.
#pragma once

#include "SysUtils.h"

#include <array>
#include <cstdint>
#include <string>

// Code N is the value with ordinal N - 1.
enum class TComExceptions : uint8_t {
    CE_OpenFailed, CE_WriteFailed, CE_ReadFailed, CE_InvalidAsync, CE_PurgeFailed, CE_AsyncCheck,
    CE_SetStateFailed, CE_TimeoutsFailed, CE_SetupComFailed, CE_ClearComFailed, CE_ModemStatFailed,
    CE_EscapeComFailed, CE_TransmitFailed, CE_ConnChangeProp, CE_EnumPortsFailed, CE_StoreFailed,
    CE_LoadFailed, CE_RegFailed, CE_LedStateFailed, CE_ThreadCreated, CE_WaitFailed, CE_HasLink,
    CE_RegError, CEPortNotOpen
};

// Error codes the library reports.
enum : uint16_t {
    CError_OpenFailed = 1, CError_WriteFailed, CError_ReadFailed, CError_InvalidAsync, CError_PurgeFailed,
    CError_AsyncCheck, CError_SetStateFailed, CError_TimeoutsFailed, CError_SetupComFailed,
    CError_ClearComFailed, CError_ModemStatFailed, CError_EscapeComFailed, CError_TransmitFailed,
    CError_ConnChangeProp, CError_EnumPortsFailed, CError_StoreFailed, CError_LoadFailed, CError_RegFailed,
    CError_LedStateFailed, CError_ThreadCreated, CError_WaitFailed, CError_HasLink, CError_RegError,
    CError_PortNotOpen
};

// English message of each code, indexed 1 to 24 (index 0 is empty).
extern const std::array<std::wstring, 25> ComErrorMessages;

// The message of a code; empty for a code outside 1 to 24.
const std::wstring& ComErrorMessage(int32_t code);

class EComPort : public Exception {
public:
    // Message: the code's text; WinCode -1.
    explicit EComPort(int32_t code);
    // Message: the code's text and " (Error: <winCode>)".
    EComPort(int32_t code, int32_t winCode);

    int32_t WinCode;
    int32_t Code;
};
