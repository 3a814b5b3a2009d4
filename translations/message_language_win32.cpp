// The user's language for messages on Windows: the display language the user
// chose for Windows itself (GetUserDefaultUILanguage), not a variable.
#include "translations/message_table.h"

#include <windows.h>

namespace translations {

std::string messageLanguage()
{
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_PORTUGUESE ? "pt_BR" : "";
}

} // namespace translations
