#pragma once
// The system's error codes a serial port or a network connection can meet,
// worded through the project's translations (context "SystemError") for every
// room that tells a person about them: the system's own text follows the
// process's locale, which on a machine without a Portuguese locale is English
// whatever language the program speaks. One table per system
// (system_error_words_<system>.cpp); nothing else words a code for a person.
#include <string>

namespace SystemErrors {

// The words for `code` (errno or the resolver's negative codes; on Windows a
// Win32 or Winsock code) in the installed language, UTF-8; for a code the
// table does not hold, the system's own text with the code.
std::string words(int code);

// The system's own text for `code` (the C library's, the resolver's or
// Windows'), untranslated: for messages whose form is fixed, such as the
// sockets layer's "Windows socket error: ...".
std::string systemText(int code);

// The table's own words for `code`, untranslated (the source text of a
// "SystemError" translation), or nullptr for a code it does not hold. One
// table per system; words() translates it.
const char* knownText(int code);

} // namespace SystemErrors
