#pragma once
// What the updater does before it opens its window: --help and --version
// answered on standard output, and one clear sentence instead of an abort
// when there is no display to show the window on. Runs before any Qt object
// exists, so it needs no display itself.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct StartupAnswer {
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

// The value of an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// An answer that ends the program before the window, or nothing: the window
// may open. `arguments` are the program's, its name first. Arguments other
// than --help and --version are left to Qt.
std::optional<StartupAnswer> answerBeforeWindow(const std::vector<std::string>& arguments,
                                                const EnvironmentLookup& environment);

// The process's own environment.
std::optional<std::string> processEnvironment(const std::string& name);
