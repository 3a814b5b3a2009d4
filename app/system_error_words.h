#pragma once
// The system's error codes a serial port or a network connection can meet,
// in the window's language: the table ktr06-flash words them with too
// (core/system_error_words.h), reached through the window's translator.
#include "core/system_error_words.h"

#include <QString>

#include <string>

// The words for `code` (errno, or the resolver's negative codes); for a code
// the table does not hold, the system's own text with the code.
inline QString systemErrorWords(int code)
{
    return QString::fromStdString(SystemErrors::words(code));
}

// Whether `text` is the system's own text for `code`, as the C library gives it.
inline bool isSystemErrorText(int code, const std::string& text)
{
    return SystemErrors::isSystemText(code, text);
}
