// A Windows session always has its desktop: the window opens on it.
#include "app/display_check.h"

std::optional<std::string> missingDisplaySentence(const EnvironmentLookup&)
{
    return std::nullopt;
}
