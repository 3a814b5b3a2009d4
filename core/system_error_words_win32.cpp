// The Win32 and Winsock codes a COM port or a connection meets, worded
// through the project's translations (context "SystemError"); Windows' own
// text (FormatMessageW, in the language of the Windows installed) is the
// fallback for a code the table does not hold.
#include "core/system_error_words.h"

#include "core/translation.h"
#include "core/windows_text.h"

#include <winsock2.h>
#include <windows.h>

namespace SystemErrors {

// Win32 and Winsock codes arrive here as one int. The table returns English source text without a
// closing full stop, the same form windowsErrorText() leaves the system's own text in, so
// translated and fallback messages read alike.
const char* knownText(int code)
{
    // Case labels must differ, so every Win32 and Winsock constant listed here has its own value;
    // listing a duplicate would stop the build.
    switch (code) {
    // Opening a COM port, reading and writing it.
    case ERROR_INVALID_FUNCTION: return QT_TRANSLATE_NOOP("SystemError", "Incorrect function");
    case ERROR_FILE_NOT_FOUND: return QT_TRANSLATE_NOOP("SystemError", "The system cannot find the file specified");
    case ERROR_PATH_NOT_FOUND: return QT_TRANSLATE_NOOP("SystemError", "The system cannot find the path specified");
    case ERROR_ACCESS_DENIED: return QT_TRANSLATE_NOOP("SystemError", "Access is denied");
    case ERROR_INVALID_HANDLE: return QT_TRANSLATE_NOOP("SystemError", "The handle is invalid");
    case ERROR_NOT_READY: return QT_TRANSLATE_NOOP("SystemError", "The device is not ready");
    case ERROR_GEN_FAILURE:
        return QT_TRANSLATE_NOOP("SystemError", "A device attached to the system is not functioning");
    case ERROR_SHARING_VIOLATION:
        return QT_TRANSLATE_NOOP("SystemError",
                                 "The process cannot access the file because it is being used by another process");
    case ERROR_INVALID_PARAMETER: return QT_TRANSLATE_NOOP("SystemError", "The parameter is incorrect");
    case ERROR_SEM_TIMEOUT: return QT_TRANSLATE_NOOP("SystemError", "The semaphore timeout period has expired");
    case ERROR_INVALID_NAME:
        return QT_TRANSLATE_NOOP("SystemError", "The filename, directory name, or volume label syntax is incorrect");
    case ERROR_OPERATION_ABORTED:
        // The adjacent literals join into one string, so the source text that translations are
        // looked up by is the whole sentence.
        return QT_TRANSLATE_NOOP("SystemError",
                                 "The I/O operation has been aborted because of either a thread exit or an application "
                                 "request");
    case ERROR_IO_DEVICE:
        return QT_TRANSLATE_NOOP("SystemError", "The request could not be performed because of an I/O device error");
    case ERROR_DEVICE_NOT_CONNECTED: return QT_TRANSLATE_NOOP("SystemError", "The device is not connected");
    // Connecting, sending and receiving: the same words as the Linux codes of the same meaning.
    case WSAEWOULDBLOCK: return QT_TRANSLATE_NOOP("SystemError", "Resource temporarily unavailable");
    case WSAECONNREFUSED: return QT_TRANSLATE_NOOP("SystemError", "Connection refused");
    case WSAECONNRESET: return QT_TRANSLATE_NOOP("SystemError", "Connection reset by peer");
    case WSAECONNABORTED: return QT_TRANSLATE_NOOP("SystemError", "Connection aborted");
    case WSAETIMEDOUT: return QT_TRANSLATE_NOOP("SystemError", "Connection timed out");
    case WSAEHOSTUNREACH: return QT_TRANSLATE_NOOP("SystemError", "No route to host");
    case WSAENETUNREACH: return QT_TRANSLATE_NOOP("SystemError", "Network is unreachable");
    case WSAENETDOWN: return QT_TRANSLATE_NOOP("SystemError", "Network is down");
    case WSAEHOSTDOWN: return QT_TRANSLATE_NOOP("SystemError", "Host is down");
    case WSAEADDRNOTAVAIL: return QT_TRANSLATE_NOOP("SystemError", "Cannot assign requested address");
    case WSAENOTCONN: return QT_TRANSLATE_NOOP("SystemError", "Not connected");
    // The resolver's.
    case WSAHOST_NOT_FOUND: return QT_TRANSLATE_NOOP("SystemError", "Name or service not known");
    // These resolver codes reuse the Linux resolver's words; the Linux EAI_ADDRFAMILY entry has no
    // counterpart here.
    case WSATRY_AGAIN: return QT_TRANSLATE_NOOP("SystemError", "Temporary failure in name resolution");
    case WSANO_RECOVERY: return QT_TRANSLATE_NOOP("SystemError", "Non-recoverable failure in name resolution");
    case WSANO_DATA: return QT_TRANSLATE_NOOP("SystemError", "No address associated with hostname");
    // An unlisted code reaches words() as windowsErrorText()'s own text plus "(code N)". Where
    // Windows has no text for the code, the result reads "Windows error N (code N)".
    default: return nullptr;
    }
}

// This text comes from FormatMessageW in the installed Windows language and is never passed
// through translate().
std::string systemText(int code)
{
    // Windows codes are DWORDs, so this cast restores a Winsock or Win32 code that was carried as
    // int.
    return windowsErrorText(static_cast<unsigned long>(code));
}

} // namespace SystemErrors
