// The window's words for the system's error codes on Windows, in Portuguese:
// the function the window words a port's or a connection's failure with,
// called by error-words.exe under Wine, without a window or a display.
// Skipped when the Qt for Windows has not been built (tools/build-qt-windows):
// the function speaks through the window's translations, built with it.
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace {

const std::string ErrorWords = wine::programPath("error-words.exe");

// The "words CODE TEXT" lines, without their key (CR LF ends them on Windows).
std::vector<std::string> wordsLines(const std::string& out)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("words ", 0) == 0)
            found.push_back(line.substr(6));
    }
    return found;
}

// The Win32 and Winsock codes a port or a connection meets, in Portuguese;
// another code in Windows' own words, with its number.
TEST(WindowsSystemErrorWords, InPortuguese)
{
    if (!KTR_WINDOW_BUILT || !std::filesystem::exists(ErrorWords))
        GTEST_SKIP() << "error-words.exe is not built: the Qt for Windows is missing. Build it with "
                        "tools/build-qt-windows (some 20 minutes), then configure this build folder again";
    const std::pair<int, const char*> cases[] = {
        {2, "O sistema não pode encontrar o arquivo especificado"},
        {5, "Acesso negado"},
        {32, "O processo não pode acessar o arquivo porque ele está sendo usado por outro processo"},
        {1167, "O dispositivo não está conectado"},
        {10061, "Conexão recusada"},
        {10054, "Conexão reiniciada pelo outro lado"},
        {10060, "Tempo de conexão esgotado"},
        {11001, "Nome ou serviço desconhecido"},
    };
    std::vector<std::string> args {ErrorWords};
    for (const auto& [code, words] : cases)
        args.push_back(std::to_string(code));
    args.push_back("8"); // not enough memory: not one a port or a connection meets
    const WineRun run = wine::run(args, {}, 120000);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto words = wordsLines(run.out);
    ASSERT_EQ(words.size(), std::size(cases) + 1) << describe(run);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(words[i], std::to_string(cases[i].first) + " " + cases[i].second);
    EXPECT_TRUE(std::regex_match(words.back(), std::regex("8 .+ \\(código 8\\)"))) << words.back();
}

} // namespace
