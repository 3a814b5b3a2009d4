// The user's language for messages on Linux: the C library's rules.
#include "translations/message_table.h"

#include <cstdlib>
#include <string_view>

namespace translations {

std::string messageLanguage()
{
    // The locale for messages, as the C library picks it: the first of these set.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // LANGUAGE, a list of languages by preference, counts unless the locale is C.
    if (locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX")
        return {};
    std::string preferred;
    if (const char* languages = std::getenv("LANGUAGE"))
        preferred = std::string_view(languages).substr(0, std::string_view(languages).find(':'));
    const std::string& chosen = preferred.empty() ? locale : preferred;
    return chosen.starts_with("pt") ? "pt_BR" : "";
}

} // namespace translations
