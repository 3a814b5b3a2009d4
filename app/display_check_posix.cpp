// No display server named: neither X11 nor Wayland, nor a Qt platform chosen.
#include "app/display_check.h"

namespace {

bool isSet(const EnvironmentLookup& environment, const char* name)
{
    const std::optional<std::string> value = environment(name);
    return value && !value->empty();
}

} // namespace

std::optional<std::string> missingDisplaySentence(const EnvironmentLookup& environment)
{
    if (isSet(environment, "DISPLAY") || isSet(environment, "WAYLAND_DISPLAY") || isSet(environment, "QT_QPA_PLATFORM"))
        return std::nullopt;
    return "ktr06-updater: there is no display to open the window on (DISPLAY, WAYLAND_DISPLAY and "
           "QT_QPA_PLATFORM are unset); start it in a graphical session, or use ktr06-flash from a "
           "terminal.\n";
}
