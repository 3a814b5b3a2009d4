#pragma once
// The texts the project adds, for the programs without Qt (ktr06-flash): the
// language of the user and the table made at build time from the same
// translations/*.ts the window loads through Qt (ts_to_table.cmake), looked
// up by core/translation.h's translate().
#include <cstddef>
#include <string>

namespace translations {

struct MessageEntry {
    const char* context;
    const char* source;      // the English source text, as in the code
    const char* translation; // UTF-8
};

// Brazilian Portuguese, from ktr06_pt_BR.ts.
extern const MessageEntry portugueseMessages[];
extern const std::size_t portugueseMessagesCount;

// The language the user reads messages in, as the system says it: "pt_BR"
// for Portuguese (any variant), empty for English (everything else). On
// Linux the C library's rules for messages (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG; "C" and "POSIX" are English); one implementation per system
// (message_language_posix.cpp).
std::string messageLanguage();

// Makes translate() speak `language` from the carried table; an empty
// language, or one not carried, leaves the English source texts. True when
// a translation is in use afterwards.
bool installMessageTable(const std::string& language);

} // namespace translations
