// The lookup of the carried table, installed for translate().
#include "translations/message_table.h"

#include "core/translation.h"

#include <cstring>

namespace translations {

namespace {
// Scans the whole table in order; the first entry whose source and context both match exactly
// wins, and null tells the caller there is none.
const char* portugueseLookup(const char* context, const char* sourceText)
{
    for (std::size_t i = 0; i < portugueseMessagesCount; ++i) {
        const MessageEntry& entry = portugueseMessages[i];
        if (std::strcmp(entry.source, sourceText) == 0 && std::strcmp(entry.context, context) == 0)
            return entry.translation;
    }
    return nullptr;
}
} // namespace

bool installMessageTable(const std::string& language)
{
    if (language == "pt_BR") {
        installTranslationLookup(portugueseLookup);
        return true;
    }
    // Reached for every language except exactly "pt_BR", so "pt" or "pt_PT" install null here too.
    installTranslationLookup(nullptr);
    return false;
}

} // namespace translations
