// The system's part of a failed open's explanation on Windows: the error code
// in the project's words (core/system_error_words.h) and hints for the
// usual causes of a COM port that does not open. Windows says nothing of
// groups or modes: a refused COM port is one another program holds.
#include "serial/open_failure.h"

#include "core/system_error_words.h"
#include "core/translation.h"

#include <windows.h>

void explainSystemFailure(const SerialDevice::OpenFailure& failure, OpenFailureExplanation& explanation)
{
    explanation.reason = SystemErrors::words(failure.code);
    const char* hint = nullptr;
    switch (failure.code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        explanation.absent = true;
        explanation.present = presentSerialPorts();
        hint = QT_TRANSLATE_NOOP("OpenFailure", "There is no such COM port on this computer: pick one of the "
                                                "ports present, or find the adapter's number in Device Manager, "
                                                "under Ports (COM & LPT).");
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        hint = QT_TRANSLATE_NOOP("OpenFailure", "The port is in use by another program (a terminal, the "
                                                "updater's window, another ktr06-flash): close it and try "
                                                "again.");
        break;
    case ERROR_GEN_FAILURE:
    case ERROR_SEM_TIMEOUT:
        hint = QT_TRANSLATE_NOOP("OpenFailure", "The adapter does not answer: unplug it, plug it back in and "
                                                "try again; if it goes on failing, reinstall its driver.");
        break;
    case ERROR_DEVICE_NOT_CONNECTED:
        hint = QT_TRANSLATE_NOOP("OpenFailure", "The adapter is not connected: plug it in, then check its COM "
                                                "number in Device Manager.");
        break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
        hint = QT_TRANSLATE_NOOP("OpenFailure", "Windows does not take this as a COM port: give its name as "
                                                "COM3, COM10 and so on, as Device Manager shows it.");
        break;
    default: break;
    }
    if (hint)
        explanation.hints.push_back(translate("OpenFailure", hint));
}
