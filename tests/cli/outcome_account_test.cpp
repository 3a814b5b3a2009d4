// How a write ended, as ktr06-flash tells it, against the real simulator over
// both links: the line the verdict names is the line the board really got to,
// and the terminal, the JSON verdict and the session log tell the same account;
// the person's words follow the locale while exit codes and JSON keys do not.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace {

Json lastJson(const std::string& out)
{
    const std::vector<std::string> lines = linesOf(out);
    if (lines.empty())
        return {};
    return jsonObject(lines.back());
}

// The first number after `phrase` in `text`, or -1.
int numberAfter(const std::string& text, const std::string& phrase)
{
    const std::size_t at = text.find(phrase);
    if (at == std::string::npos)
        return -1;
    std::smatch match;
    const std::string rest = text.substr(at + phrase.size());
    return std::regex_search(rest, match, std::regex("^[0-9]+")) ? std::stoi(match.str()) : -1;
}

int lastLineReceived(const SimBank& bank)
{
    int last = -1;
    for (std::size_t i = 0; i < bank.lineSends.size(); ++i)
        if (bank.lineSends[i] > 0)
            last = static_cast<int>(i);
    return last;
}

struct EndingCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::string terminateWhen; // SIGTERM once standard output holds this
    int exitCode;
    const char* result;
    int timingsPercent = QuickTimingsPercent;
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

const EndingCase endingCases[] = {
    // Every seventh good burst is answered "(R)" on the way, so the count is not 0.
    {"HangUpAfter100Bursts", {"--hangup-after", "100", "--wrong-ack-every", "7"}, {}, 7, "incomplete"},
    {"SigtermMidWrite", {"--wrong-ack-every", "7"}, "\"percent\":5,", 9, "interrupted"},
    // Ten sendings of the first burst go unanswered before the write is given up.
    {"SilentAfterLine0", {"--silent-after", "1"}, {}, 7, "incomplete", SilentBoardTimingsPercent},
};

class WriteEnding : public ::testing::TestWithParam<std::tuple<Link, EndingCase>> {};

TEST_P(WriteEnding, TellsTheLineTheBoardReachedTheSameEverywhere)
{
    const auto& [link, c] = GetParam();
    auto sim = startSim(c.simOptions);
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::string log = folder.filePath("session.log");
    RunOptions options;
    options.environment = inLanguage("C", c.timingsPercent);
    options.terminateWhen = c.terminateWhen;
    const ProcessResult run = runFlash(linkArguments(link, *sim) << "write"
                                                                 << "--bank"
                                                                 << "1"
                                                                 << "--yes"
                                                                 << "--json"
                                                                 << "--log" << log,
                                       options);
    const SimReport report = sim->stop();

    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const Json verdict = lastJson(run.out);
    ASSERT_EQ(jsonText(verdict, "event"), "verdict") << run.out;
    EXPECT_EQ(jsonText(verdict, "result"), c.result);

    // The board's own count: the last image line it received.
    const int received = lastLineReceived(report.m1);
    const int line = int(jsonNumber(verdict, "line", -1));
    ASSERT_GT(received, 0) << run.out;
    EXPECT_GT(line, 0) << run.out;
    EXPECT_LE(std::abs(line - received), 16) << "verdict line " << line << ", board got to " << received;
    EXPECT_EQ(jsonText(verdict, "bank_state"), "partly_written");

    // The terminal, the JSON message and the log name that same record.
    const std::string message = jsonText(verdict, "message");
    EXPECT_EQ(numberAfter(message, "record "), line) << message;
    EXPECT_EQ(numberAfter(run.err, "record "), line) << run.err;
    const std::string logText = readText(log);
    EXPECT_EQ(numberAfter(logText.substr(logText.find("write ended: ")), ", at record "), line) << logText;
    EXPECT_TRUE(contains(logText, message)) << logText;

    // The "(R)" replies the log shows are the JSON verdict's count.
    int errorReplies = 0;
    for (const std::string& text : linesOf(logText))
        if (contains(text, "  reply (R)") || contains(text, "  ignored reply (R)"))
            ++errorReplies;
    EXPECT_EQ(jsonNumber(verdict, "errors", -1), errorReplies) << logText;
    // One clock: the verdict's time since the start is its duration.
    EXPECT_EQ(jsonNumber(verdict, "elapsed_ms"), jsonNumber(verdict, "duration_ms"));
    EXPECT_FALSE(jsonMember(verdict, "hints").empty());
    EXPECT_TRUE(jsonMember(verdict, "hints").is_array());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, WriteEnding,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Network),
                                            ::testing::ValuesIn(endingCases)),
                         [](const auto& param) {
                             return linkName(std::get<0>(param.param)) + std::get<1>(param.param).name;
                         });

// The keys of every JSON line, in order: what a script reads.
std::vector<std::vector<std::string>> jsonKeys(const std::string& out)
{
    std::vector<std::vector<std::string>> keys;
    for (const std::string& line : linesOf(out)) {
        std::vector<std::string> names = jsonMemberNames(jsonObject(line));
        names.erase(std::remove(names.begin(), names.end(), "elapsed_ms"), names.end());
        keys.push_back(names);
    }
    return keys;
}

struct LanguageCase {
    const char* name;
    std::function<Arguments(SimProcess&)> arguments;
    std::vector<std::string> simOptions;
    int exitCode;
    const char* english;    // in the English verdict
    const char* portuguese; // in the Portuguese one
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Language : public ::testing::TestWithParam<LanguageCase> {};

// A person reads their language; a script reads the same exit code, the same
// keys and the same result and event names either way.
TEST_P(Language, WordsFollowTheLocaleAndNothingElseChanges)
{
    const LanguageCase& c = GetParam();
    ProcessResult runs[2];
    const std::string languages[2] = {"C", "pt_BR.UTF-8"};
    for (int i = 0; i < 2; ++i) {
        auto sim = startSim(c.simOptions);
        RunOptions options;
        options.environment = inLanguage(languages[i]);
        runs[i] = runFlash(c.arguments(*sim) << "--json", options);
        ASSERT_FALSE(runs[i].crashed) << runs[i].err;
    }
    const ProcessResult& english = runs[0];
    const ProcessResult& portuguese = runs[1];
    EXPECT_EQ(english.exitCode, c.exitCode) << english.err;
    EXPECT_EQ(portuguese.exitCode, c.exitCode) << portuguese.err;
    EXPECT_EQ(jsonKeys(english.out), jsonKeys(portuguese.out));
    const Json englishVerdict = lastJson(english.out);
    const Json portugueseVerdict = lastJson(portuguese.out);
    EXPECT_EQ(jsonMember(englishVerdict, "result"), jsonMember(portugueseVerdict, "result"));
    EXPECT_EQ(jsonMember(englishVerdict, "bank_state"), jsonMember(portugueseVerdict, "bank_state"));
    EXPECT_TRUE(contains(jsonText(englishVerdict, "message"), c.english)) << english.out;
    EXPECT_TRUE(contains(jsonText(portugueseVerdict, "message"), c.portuguese)) << portuguese.out;
    EXPECT_TRUE(contains(english.err, c.english)) << english.err;
    EXPECT_TRUE(contains(portuguese.err, c.portuguese)) << portuguese.err;
    // One line each: no message carries a line break of its own.
    EXPECT_FALSE(contains(jsonText(englishVerdict, "message"), "\n"));
    EXPECT_FALSE(contains(jsonText(portugueseVerdict, "message"), "\n"));
}

const LanguageCase languageCases[] = {
    {"PortMissing",
     [](SimProcess&) {
         return Arguments {"--port", "/dev/ktr06-no-such-port", "probe"};
     },
     {},
     3,
     "cannot open /dev/ktr06-no-such-port: ",
     "não foi possível abrir /dev/ktr06-no-such-port: "},
    {"HangUpDuringTheWrite",
     [](SimProcess& sim) {
         return linkArguments(Link::Network, sim) << "write"
                                                  << "--bank"
                                                  << "2"
                                                  << "--yes";
     },
     {"--hangup-after", "20"},
     7,
     "the link failed at record ",
     "a ligação falhou no registro "},
    {"AddressMistyped",
     [](SimProcess&) {
         return Arguments {"--host", "abc def", "probe"};
     },
     {},
     2,
     "is not a valid host name",
     "não é um nome de host válido"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Language, ::testing::ValuesIn(languageCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
