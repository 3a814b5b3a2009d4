// The texts of the serial port's error codes and how a message is composed.
#include "serial/serial_port_error.h"

#include <algorithm>
#include <iterator>

namespace {

// The table is indexed by code minus 1, so its order must follow SerialErrorCode from OpenFailed
// to PortNotOpen.
constexpr const char* texts[] = {
    "Unable to open com port",
    "WriteFile function failed",
    "ReadFile function failed",
    "Invalid Async parameter",
    "PurgeComm function failed",
    "Unable to get async status",
    "SetCommState function failed",
    "SetCommTimeouts failed",
    "SetupComm function failed",
    "ClearCommError function failed",
    "GetCommModemStatus function failed",
    "EscapeCommFunction function failed",
    "TransmitCommChar function failed",
    "Cannot set property while connected",
    "EnumPorts function failed",
    "Failed to store settings",
    "Failed to load settings",
    "Link (un)registration failed",
    "Cannot change led state if ComPort is selected",
    "Cannot wait for event if event thread is created",
    "WaitForEvent method failed",
    "A component is linked to OnRxBuf event",
    "Registry error",
    "Port Not Open",
};
// The build fails if a code is added or removed without its text: PortNotOpen is the last code, so
// its value equals the count, 24.
static_assert(std::size(texts) == static_cast<std::size_t>(SerialErrorCode::PortNotOpen));

// Codes 4, 14 and 24, whose message never shows a system code.
bool neverCarriesSystemCode(int errorCode)
{
    return errorCode == static_cast<int>(SerialErrorCode::InvalidAsyncParameter)
           || errorCode == static_cast<int>(SerialErrorCode::ChangeWhileOpen)
           || errorCode == static_cast<int>(SerialErrorCode::PortNotOpen);
}

int effectiveSystemCode(int errorCode, int systemErrorCode)
{
    // Zero, negative system codes and any system code given with the three codes above all become
    // -1, meaning none; for example (PortNotOpen, 5) gives -1.
    if (systemErrorCode <= 0 || neverCarriesSystemCode(errorCode))
        return -1;
    return systemErrorCode;
}

std::string compose(int errorCode, int systemErrorCode)
{
    std::string message = serialErrorText(errorCode);
    // Example: code 2 with system code 5 gives "WriteFile function failed (Error: 5)"; with -1
    // only the text remains.
    if (systemErrorCode > 0)
        message += " (Error: " + std::to_string(systemErrorCode) + ")";
    return message;
}

} // namespace

const char* serialErrorText(int errorCode)
{
    // Any code outside 1..24, including 0 and negatives, gets an empty text, so its composed
    // message is only the suffix or nothing.
    if (errorCode < 1 || errorCode > static_cast<int>(std::size(texts)))
        return "";
    return texts[errorCode - 1];
}

// The same system code feeds the message, the stored field and the base's code; for the base, max
// turns -1 into 0.
SerialPortError::SerialPortError(int errorCode, int systemErrorCode)
    : Exception(compose(errorCode, effectiveSystemCode(errorCode, systemErrorCode)),
                std::max(effectiveSystemCode(errorCode, systemErrorCode), 0)),
      m_errorCode(errorCode), m_systemErrorCode(effectiveSystemCode(errorCode, systemErrorCode))
{
}

// The details follow a line break only when they are not empty, so without details the message
// equals the two-argument constructor's.
SerialPortError::SerialPortError(SerialErrorCode code, int systemErrorCode, const std::string& details)
    : Exception(compose(static_cast<int>(code), effectiveSystemCode(static_cast<int>(code), systemErrorCode))
                    + (details.empty() ? "" : "\n" + details),
                std::max(effectiveSystemCode(static_cast<int>(code), systemErrorCode), 0)),
      m_errorCode(static_cast<int>(code)),
      m_systemErrorCode(effectiveSystemCode(static_cast<int>(code), systemErrorCode))
{
}

void throwSerialError(SerialErrorCode code, int systemErrorCode)
{
    throw SerialPortError(code, systemErrorCode);
}
