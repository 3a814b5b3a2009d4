#pragma once
// What the updater does before it opens its window: --help and --version
// answered (StartupPlatform::tellBeforeWindow shows them), and one clear sentence instead of an abort
// when there is no display to show the window on, or the display named does
// not answer. Runs before any Qt object exists, so it needs no display itself.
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
// than --help and --version are left to Qt. The help is in `language` (a
// carried translation's name, "pt_BR"; empty: English), the user's as
// translations::messageLanguage() tells it.
std::optional<StartupAnswer> answerBeforeWindow(const std::vector<std::string>& arguments,
                                                const EnvironmentLookup& environment, const std::string& language);

// The process's own environment.
std::optional<std::string> processEnvironment(const std::string& name);

// From start until stop, a display that does not answer when Qt connects to
// it (DISPLAY names a display no X server serves) ends the program with one
// sentence on standard error and status 1, in place of Qt's lines and abort.
// Start it before the application object is made, stop it once it exists.
void startDisplayWatch();
void stopDisplayWatch();

// The sentence, for the display Qt named (empty: none).
std::string unansweredDisplaySentence(const std::string& display);
