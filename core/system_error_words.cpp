// What the system's error codes are called for a person: the system's table
// (system_error_words_<system>.cpp) in the installed language, or the
// system's own text with the code.
#include "core/system_error_words.h"

#include "core/translation.h"

namespace SystemErrors {

std::string words(int code)
{
    if (const char* text = knownText(code))
        return translate("SystemError", text);
    return fillIn(translate("SystemError", "%1 (code %2)"), {systemText(code), std::to_string(code)});
}

} // namespace SystemErrors
