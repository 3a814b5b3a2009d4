/*
 * Maps the 24 error codes to fixed texts and builds EComPort exceptions from them. A code is an
 * enumeration ordinal plus one. The constructor first reduces the system's code to -1 when it is 0
 * or below, or when the error code is 4, 14 or 24. Both the stored value and the message suffix
 * come from that reduced code, so they always agree.
 */
#include "serial/com_error.h"

#include <iterator>

namespace {

constexpr const char* Texts[] = {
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
// Stops the build when the table and the enumeration differ in length: the last ordinal plus one
// must equal the count of texts.
static_assert(std::size(Texts) == CEPortNotOpen + 1);

bool NeverCarriesSystemCode(int errorCode)
{
    // Ordinals plus one: CE_InvalidAsync is ordinal 3, so this tests code 4.
    return errorCode == CE_InvalidAsync + 1 || errorCode == CE_ConnChangeProp + 1 || errorCode == CEPortNotOpen + 1;
}

int EffectiveSystemCode(int errorCode, int systemErrorCode)
{
    // Example: (14, 5) gives -1, (2, 0) gives -1 and (2, 5) gives 5.
    if (systemErrorCode <= 0 || NeverCarriesSystemCode(errorCode))
        return -1;
    return systemErrorCode;
}

std::string Compose(int errorCode, int systemErrorCode)
{
    std::string message = ComErrorText(errorCode);
    // With code 2 and system code 5 the message becomes "WriteFile function failed (Error: 5)"; -1
    // adds nothing.
    if (systemErrorCode > 0)
        message += " (Error: " + std::to_string(systemErrorCode) + ")";
    return message;
}

} // namespace

const char* ComErrorText(int errorCode)
{
    // Code 1 names the first text; 0, negatives and 25 or more give an empty string.
    if (errorCode < 1 || errorCode > static_cast<int>(std::size(Texts)))
        return "";
    return Texts[errorCode - 1];
}

EComPort::EComPort(int errorCode, int systemErrorCode)
    : Exception(Compose(errorCode, EffectiveSystemCode(errorCode, systemErrorCode)))
    , FErrorCode(errorCode)
    , FSystemErrorCode(EffectiveSystemCode(errorCode, systemErrorCode))
{
}

void RaiseComError(TComExceptions kind, int systemErrorCode)
{
    throw EComPort(static_cast<int>(kind) + 1, systemErrorCode);
}
