// The installed translation lookup and the filling in of a text's values.
#include "core/translation.h"

#include <vector>

namespace {
// The function-local static gives one lookup slot that holds nullptr until something is installed.
// It is initialised on first use, so an install made during another file's static initialisation
// is not lost.
TranslationLookup& installedLookup()
{
    static TranslationLookup lookup = nullptr;
    return lookup;
}
} // namespace

std::string translate(const char* context, const char* sourceText)
{
    // A missing lookup, or a lookup that returns nullptr, both leave the English source text.
    if (TranslationLookup lookup = installedLookup())
        if (const char* translated = lookup(context, sourceText))
            return translated;
    return sourceText;
}

void installTranslationLookup(TranslationLookup lookup)
{
    installedLookup() = lookup;
}

TranslationLookup installedTranslationLookup()
{
    return installedLookup();
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    const std::vector<std::string_view> given(values);
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Only one digit after "%" is read, so "%10" is %1 followed by "0". A number with no
        // matching value stays as written: fillIn("%1 (code %2)", {"Busy"}) gives "Busy (code
        // %2)".
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < given.size()) {
                text += given[index];
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}
