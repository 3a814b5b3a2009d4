#pragma once
// The system's error codes a serial port or a network connection can meet,
// in the window's language: core/system_error_words.h's table, which
// ktr06-flash and the serial and network rooms word them with too, reached
// through the window's translator, as a QString.
#include "core/system_error_words.h"

#include <QString>

// The words for `code` (errno, or the resolver's negative codes); for a code
// the table does not hold, the system's own text with the code.
inline QString systemErrorWords(int code)
{
    return QString::fromStdString(SystemErrors::words(code));
}
