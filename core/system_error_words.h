#pragma once
// The system's error codes a serial port or a network connection can meet,
// worded through the project's translations (context "SystemError") for the
// window and ktr06-flash alike: the system's own text follows the process's
// locale, which on a machine without a Portuguese locale is English whatever
// language the program speaks. One table per system
// (system_error_words_<system>.cpp).
#include <string>

namespace SystemErrors {

// The words for `code` (errno or the resolver's negative codes; on Windows a
// Win32 or Winsock code) in the installed language, UTF-8; for a code the
// table does not hold, the system's own text with the code.
std::string words(int code);

// Whether `text` is the system's own text for `code`, as the C library (or
// Windows) gives it: a layer that put it into a message can then have it
// replaced by words(code).
bool isSystemText(int code, const std::string& text);

} // namespace SystemErrors
