#pragma once
// The serial port's error: a code 1 to 24 with a fixed text, and the system's
// code of the failed call when there is one.
#include "core/exception.h"

#include <string>

// The error codes; each code is the ordinal plus one.
enum TComExceptions {
    CE_OpenFailed, CE_WriteFailed, CE_ReadFailed, CE_InvalidAsync, CE_PurgeFailed,
    CE_AsyncCheck, CE_SetStateFailed, CE_TimeoutsFailed, CE_SetupComFailed,
    CE_ClearComFailed, CE_ModemStatFailed, CE_EscapeComFailed, CE_TransmitFailed,
    CE_ConnChangeProp, CE_EnumPortsFailed, CE_StoreFailed, CE_LoadFailed,
    CE_RegFailed, CE_LedStateFailed, CE_ThreadCreated, CE_WaitFailed, CE_HasLink,
    CE_RegError, CEPortNotOpen
};

// The fixed text of an error code (1 to 24); empty for any other code.
const char* ComErrorText(int errorCode);

class EComPort : public Exception {
public:
    // The message is the code's text, followed by " (Error: n)" when the
    // system's code n is greater than 0. Codes 4, 14 and 24 carry none.
    EComPort(int errorCode, int systemErrorCode = -1);
    // The same error named by its enumeration value (code = ordinal + 1).
    EComPort(TComExceptions kind, int systemErrorCode = -1)
        : EComPort(static_cast<int>(kind) + 1, systemErrorCode)
    {
    }

    int ErrorCode() const { return FErrorCode; }
    // The system's code of the failed call, or -1.
    int SystemErrorCode() const { return FSystemErrorCode; }

private:
    int FErrorCode;
    int FSystemErrorCode;
};

[[noreturn]] void RaiseComError(TComExceptions kind, int systemErrorCode = -1);
