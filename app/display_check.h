#pragma once
// Whether there is a display to open the window on, as far as the system can
// tell before Qt is asked: a Linux session may have no display server at all,
// a Windows session always has its desktop. One file per system
// (display_check_<system>.cpp).
#include "app/startup_options.h"

#include <optional>
#include <string>

// The sentence that ends the program when there is certainly no display
// (with its line break); nothing when the window may try to open.
std::optional<std::string> missingDisplaySentence(const EnvironmentLookup& environment);
