#pragma once
// The texts the project adds, in the user's language, for code that has no
// Qt: English in the source, looked up by (context, English text). The window
// installs Qt's translator as the lookup; ktr06-flash installs the table
// made at build time from the same translations/*.ts file.
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the translation file without translating it here; the
// name is the one the translation tools look for.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

// The text in the installed language (UTF-8); the English source when there
// is no translation for it.
std::string translate(const char* context, const char* sourceText);

// The lookup translate() goes through: the text's translation, or nullptr
// for none. nullptr as the lookup leaves the English texts.
using TranslationLookup = const char* (*)(const char* context, const char* sourceText);
void installTranslationLookup(TranslationLookup lookup);
// The lookup installed now (nullptr: the English texts).
TranslationLookup installedTranslationLookup();

// %1 to %9 in `pattern` replaced by the values, in one pass (a value that
// holds "%2" is not looked at again); "%" followed by anything else stays.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values);
