// errno and the resolver's codes, worded through the project's translations
// (context "SystemError"); the C library's text is the fallback.
#include "core/system_error_words.h"

#include "core/translation.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>

namespace SystemErrors {

// Returns the English source text that words() translates under the "SystemError" context, or
// nullptr so that words() falls back to systemText() followed by the code. Codes with the same
// meaning carry the same English as their Windows counterparts, so one translation entry serves
// both systems.
const char* knownText(int code)
{
    // Each case returns a string literal, so the returned pointer stays valid for the whole run.
    // Case labels must differ, so two constants with the same value can't both be listed.
    switch (code) {
    // Opening a port, reading and writing it.
    case ENOENT: return QT_TRANSLATE_NOOP("SystemError", "No such file or directory");
    case EACCES: return QT_TRANSLATE_NOOP("SystemError", "Permission denied");
    case EPERM: return QT_TRANSLATE_NOOP("SystemError", "Operation not permitted");
    case EBUSY: return QT_TRANSLATE_NOOP("SystemError", "Device or resource busy");
    // These are the same words as WSAEWOULDBLOCK in the Windows table, so both codes share one
    // translation.
    case EAGAIN: return QT_TRANSLATE_NOOP("SystemError", "Resource temporarily unavailable");
    case ENXIO: return QT_TRANSLATE_NOOP("SystemError", "No such device or address");
    case ENODEV: return QT_TRANSLATE_NOOP("SystemError", "No such device");
    case EIO: return QT_TRANSLATE_NOOP("SystemError", "Input/output error");
    case ENOTTY: return QT_TRANSLATE_NOOP("SystemError", "Not a terminal");
    case EISDIR: return QT_TRANSLATE_NOOP("SystemError", "Is a directory");
    case ENOTDIR: return QT_TRANSLATE_NOOP("SystemError", "Not a directory");
    case EROFS: return QT_TRANSLATE_NOOP("SystemError", "Read-only file system");
    case ENAMETOOLONG: return QT_TRANSLATE_NOOP("SystemError", "File name too long");
    case ELOOP: return QT_TRANSLATE_NOOP("SystemError", "Too many levels of symbolic links");
    case EMFILE: return QT_TRANSLATE_NOOP("SystemError", "Too many open files");
    // Connecting, sending and receiving.
    case ECONNREFUSED: return QT_TRANSLATE_NOOP("SystemError", "Connection refused");
    case ECONNRESET: return QT_TRANSLATE_NOOP("SystemError", "Connection reset by peer");
    case ECONNABORTED: return QT_TRANSLATE_NOOP("SystemError", "Connection aborted");
    case ETIMEDOUT: return QT_TRANSLATE_NOOP("SystemError", "Connection timed out");
    case EHOSTUNREACH: return QT_TRANSLATE_NOOP("SystemError", "No route to host");
    case ENETUNREACH: return QT_TRANSLATE_NOOP("SystemError", "Network is unreachable");
    case ENETDOWN: return QT_TRANSLATE_NOOP("SystemError", "Network is down");
    case EHOSTDOWN: return QT_TRANSLATE_NOOP("SystemError", "Host is down");
    case EADDRNOTAVAIL: return QT_TRANSLATE_NOOP("SystemError", "Cannot assign requested address");
    case EPIPE: return QT_TRANSLATE_NOOP("SystemError", "Broken pipe");
    case ENOTCONN: return QT_TRANSLATE_NOOP("SystemError", "Not connected");
    // The resolver's.
    case EAI_NONAME: return QT_TRANSLATE_NOOP("SystemError", "Name or service not known");
    // The resolver's codes share this switch with errno values without clashing: errno values are
    // positive, and systemText() sends negative codes to gai_strerror.
    case EAI_AGAIN: return QT_TRANSLATE_NOOP("SystemError", "Temporary failure in name resolution");
    case EAI_FAIL: return QT_TRANSLATE_NOOP("SystemError", "Non-recoverable failure in name resolution");
    case EAI_NODATA: return QT_TRANSLATE_NOOP("SystemError", "No address associated with hostname");
    case EAI_ADDRFAMILY: return QT_TRANSLATE_NOOP("SystemError", "Address family for hostname not supported");
    // Any other code makes words() produce "<C library text> (code N)" through fillIn, with the C
    // library text left untranslated.
    default: return nullptr;
    }
}

// Besides serving as words()' fallback, this is called directly where a message's wording is fixed
// and must not be translated.
std::string systemText(int code)
{
    // gai_strerror returns static text, which is copied into the returned string.
    if (code < 0)
        return ::gai_strerror(code); // the resolver's codes are negative
    // The GNU result is converted to std::string before `text` leaves scope, so neither the buffer
    // nor the library's static text escapes this function.
    char text[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(code, text, sizeof text);
}

} // namespace SystemErrors
