#pragma once
// The serial port's error: a code 1 to 24 with a fixed text, and the system's
// code of the failed call when there is one.
#include "core/exception.h"

#include <string>

// The error codes, each with its number.
enum class SerialErrorCode {
    OpenFailed = 1,
    WriteFailed,
    ReadFailed,
    InvalidAsyncParameter,
    PurgeFailed,
    AsyncStatusFailed,
    SetStateFailed,
    TimeoutsFailed,
    SetupFailed,
    ClearErrorFailed,
    ModemStatusFailed,
    EscapeFailed,
    TransmitFailed,
    ChangeWhileOpen,
    EnumeratePortsFailed,
    StoreFailed,
    LoadFailed,
    LinkRegistrationFailed,
    LedStateFailed,
    EventThreadRunning,
    WaitFailed,
    RxBufferLinked,
    RegistryFailed,
    PortNotOpen
};

// The fixed text of an error code (1 to 24); empty for any other code.
const char* serialErrorText(int errorCode);

class SerialPortError : public Exception {
public:
    // The message is the code's text, followed by " (Error: n)" when the
    // system's code n is greater than 0. Codes 4, 14 and 24 carry none.
    explicit SerialPortError(int errorCode, int systemErrorCode = -1);
    explicit SerialPortError(SerialErrorCode code, int systemErrorCode = -1)
        : SerialPortError(static_cast<int>(code), systemErrorCode)
    {
    }
    // The same first line with further lines under it (details without a
    // line break at either end).
    SerialPortError(SerialErrorCode code, int systemErrorCode, const std::string& details);

    int errorCode() const { return m_errorCode; }
    // The system's code of the failed call, or -1.
    int systemErrorCode() const { return m_systemErrorCode; }

private:
    int m_errorCode;
    int m_systemErrorCode;
};

[[noreturn]] void throwSerialError(SerialErrorCode code, int systemErrorCode = -1);
