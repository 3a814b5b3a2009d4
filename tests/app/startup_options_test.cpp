// The updater answers --help and --version before it needs a display, and
// says in one sentence that there is none instead of aborting.
#include "app/startup_options.h"
#include "data/project_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// One start-up case: the arguments after the program name, the only environment variables the
// lookup can see, whether the window should open, and otherwise the expected exit code and text.
struct StartupCase {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool windowOpens;
    int exitCode;
    const char* output; // a phrase of standard output or standard error
};

// A set DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or -platform argument opens the window; with
// none (empty values count as none) the answer is exit code 1. Help and version answer with exit
// code 0 even when a display is set.
const StartupCase startupCases[] = {
    {"X11Display", {}, {{"DISPLAY", ":0"}}, true, 0, ""},
    {"WaylandDisplay", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true, 0, ""},
    {"QtPlatformChosen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true, 0, ""},
    {"PlatformArgument", {"-platform", "offscreen"}, {}, true, 0, ""},
    {"NoDisplay", {}, {}, false, 1, "there is no display to open the window on"},
    {"EmptyDisplayIsNone", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false, 1, "use ktr06-flash"},
    {"HelpWithoutDisplay", {"--help"}, {}, false, 0, "Usage: ktr06-updater"},
    {"ShortHelp", {"-h"}, {{"DISPLAY", ":0"}}, false, 0, "ktr06-flash --help"},
    {"VersionWithoutDisplay", {"--version"}, {}, false, 0, "ktr06-updater " KTR_VERSION " (Firmware V5.6 M7.0)\n"},
    {"ShortVersion", {"-v"}, {{"DISPLAY", ":0"}}, false, 0, "Firmware V5.6 M7.0"},
};

class UpdaterStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(UpdaterStartup, OpensTheWindowOrAnswersFirst)
{
    const StartupCase& c = GetParam();
    // The program's own name comes first, as in argv, so the case's arguments follow it.
    std::vector<std::string> arguments {"ktr06-updater"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The lookup reads only the case's map, so the machine running the tests cannot change the
    // outcome. The last argument is the language; the help test below passes pt_BR there.
    const auto answer = answerBeforeWindow(
        arguments,
        [&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end())
                return std::nullopt;
            return found->second;
        },
        "");
    // An empty optional means the window opens; a filled one holds what to print and the exit
    // code.
    ASSERT_EQ(!answer, c.windowOpens);
    if (!answer)
        return;
    EXPECT_EQ(answer->exitCode, c.exitCode);
    // Answers with exit code 0 go to standard output and failures to standard error, so the phrase
    // is searched only in the stream that case uses.
    const std::string& shown = c.exitCode == 0 ? answer->standardOutput : answer->standardError;
    EXPECT_NE(shown.find(c.output), std::string::npos) << shown;
    if (c.exitCode != 0) {
        // One sentence on one line.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
        EXPECT_TRUE(answer->standardOutput.empty());
    }
}

// Each case's name becomes the test's suffix, so names must stay unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Environments, UpdaterStartup, ::testing::ValuesIn(startupCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The help in the user's language, whole: every paragraph translated (the
// system's own among them), none left in English.
TEST(UpdaterHelp, InPortugueseWhollyTranslated)
{
    const auto noDisplay = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Set with no display at all: help must still answer, in English with no language given.
    const auto english = answerBeforeWindow({"ktr06-updater", "--help"}, noDisplay, "");
    const auto portuguese = answerBeforeWindow({"ktr06-updater", "--help"}, noDisplay, "pt_BR");
    ASSERT_TRUE(english && portuguese);
    for (const char* phrase : {"Uso: ktr06-updater [--help] [--version]", "Opções:", "ktr06-flash --help", "DISPLAY"})
        EXPECT_NE(portuguese->standardOutput.find(phrase), std::string::npos) << phrase << "\n"
                                                                              << portuguese->standardOutput;
    for (const char* englishPhrase : {"Usage:", "Opens the", "needs a graphical display", "Show this help"})
        EXPECT_EQ(portuguese->standardOutput.find(englishPhrase), std::string::npos) << englishPhrase << "\n"
                                                                                     << portuguese->standardOutput;
    // Checks that the English help holds this sentence, so its absence from the Portuguese help
    // means it was translated and not just dropped.
    EXPECT_NE(english->standardOutput.find("needs a graphical display (DISPLAY or WAYLAND_DISPLAY)"), std::string::npos)
        << english->standardOutput;
}

} // namespace
