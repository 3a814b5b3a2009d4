// The words of the yes/no question, the same on every system.
#include "cli/terminal.h"

#include "core/translation.h"

#include <cctype>

bool isYesAnswer(const std::string& word)
{
    // "y" and "yes" in any language, and the words of the technician's own.
    if (word == "y" || word == "yes")
        return true;
    for (const char* english : {QT_TRANSLATE_NOOP("EraseQuestion", "y"), QT_TRANSLATE_NOOP("EraseQuestion", "yes")}) {
        std::string own = translate("EraseQuestion", english);
        for (char& c : own)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == own)
            return true;
    }
    return false;
}

std::string yesNoChoices()
{
    return translate("EraseQuestion", "[y/N]");
}
