#pragma once
// The system's error codes a serial port or a network connection can meet,
// in the window's language: the C library words them in the process's locale,
// which under LANG=C is English whatever the window speaks.
#include <QString>

#include <string>

// The words for `code` (errno, or the resolver's negative codes); for a code
// the window does not expect, the system's own text with the code.
QString systemErrorWords(int code);

// Whether `text` is the system's own text for `code`, as the C library gives it.
bool isSystemErrorText(int code, const std::string& text);
