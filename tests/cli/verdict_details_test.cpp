// The details of ktr06-flash's verdicts and JSON lines that scripts and
// support read: the system's code behind a link that cannot be opened, the
// real size of an image refused as too large, and JSON values that stay the
// same in every language.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

Json jsonEvent(const std::string& out, const char* name)
{
    for (const std::string& line : linesOf(out)) {
        const Json event = jsonObject(line);
        if (jsonText(event, "event") == name)
            return event;
    }
    return {};
}

// A port on 127.0.0.1 that nothing listens on: bound once, then let go.
int closedLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Every verdict's keys, whatever ended the run.
std::vector<std::string> verdictKeys()
{
    std::vector<std::string> keys {"event",     "target", "elapsed_ms",  "result",   "exit_code",
                                   "message",   "hints",  "duration_ms", "ending",   "bank_state",
                                   "next_step", "line",   "errors",      "link_end", "system_error"};
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct UnopenedCase {
    const char* name;
    std::function<Arguments()> arguments;
    int systemError;
    const char* reason;
};

const UnopenedCase unopenedCases[] = {
    {"RefusedConnection",
     [] {
         return Arguments {"--host", "127.0.0.1:" + std::to_string(closedLoopbackPort()), "probe"};
     },
     ECONNREFUSED, "Connection refused"},
    {"MissingSerialPort",
     [] {
         return Arguments {"--port", "/dev/ktr06-no-such-port", "probe"};
     },
     ENOENT, "cannot open /dev/ktr06-no-such-port"},
};

class Unopened : public ::testing::TestWithParam<UnopenedCase> {};

// A link that cannot be opened carries the system's code in the JSON verdict.
TEST_P(Unopened, VerdictCarriesTheSystemsCode)
{
    const UnopenedCase& c = GetParam();
    RunOptions options;
    options.environment = inLanguage("C");
    const ProcessResult run = runFlash(c.arguments() << "--json", options);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const Json verdict = jsonEvent(run.out, "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), "link_failed") << run.out;
    EXPECT_EQ(jsonNumber(verdict, "system_error"), c.systemError) << run.out;
    EXPECT_TRUE(contains(jsonText(verdict, "message"), c.reason)) << run.out;
    // The account of a link that never opened, as for any other ending.
    EXPECT_EQ(jsonText(verdict, "ending"), "link_failed") << run.out;
    EXPECT_EQ(jsonText(verdict, "bank_state"), "untouched") << run.out;
    EXPECT_EQ(jsonText(verdict, "next_step"), "check_link") << run.out;
    // What to do next goes with it, as with every other ending.
    EXPECT_EQ(jsonMember(verdict, "hints"), Json::array({"check the cable or the network, then try again"})) << run.out;
    EXPECT_TRUE(jsonMember(verdict, "line").is_null()) << run.out;
    std::vector<std::string> names = jsonMemberNames(verdict);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, verdictKeys()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Links, Unopened, ::testing::ValuesIn(unopenedCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct AfterTheProbeCase {
    const char* name;
    std::vector<std::string> command;
    const char* result;
};

const AfterTheProbeCase afterTheProbeCases[] = {
    {"Probe", {"probe"}, "success"},
    // Bank 1 already holds the carried version: nothing is erased.
    {"Unchanged", {"write", "--bank", "1", "--yes", "--skip-current"}, "unchanged"},
};

class AfterTheProbe : public ::testing::TestWithParam<AfterTheProbeCase> {};

// A run that ends once the probe has read the versions says what the probe
// found of the bank: untouched, nothing to do.
TEST_P(AfterTheProbe, VerdictSaysTheBankIsUntouched)
{
    const AfterTheProbeCase& c = GetParam();
    auto sim = startSim();
    Arguments arguments = linkArguments(Link::Network, *sim);
    for (const std::string& word : c.command)
        arguments << word;
    const ProcessResult run = runFlash(arguments << "--json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Json verdict = jsonEvent(run.out, "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), c.result) << run.out;
    EXPECT_EQ(jsonText(verdict, "ending"), "complete") << run.out;
    EXPECT_EQ(jsonText(verdict, "bank_state"), "untouched") << run.out;
    EXPECT_EQ(jsonText(verdict, "next_step"), "none") << run.out;
    EXPECT_TRUE(jsonMember(verdict, "line").is_null()) << run.out;
    EXPECT_EQ(sim->stop().m1.erases, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, AfterTheProbe, ::testing::ValuesIn(afterTheProbeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A 50 MB --image is refused with its own size, not the size read before
// the limit stopped the reading; nothing reaches the board.
TEST(OversizedImage, IsRefusedWithItsOwnSize)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("huge.hex");
    ASSERT_TRUE(writeText(path, ""));
    ASSERT_EQ(::truncate(path.c_str(), 50 * 1000 * 1000), 0);
    auto sim = startSim();
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                          << "--bank"
                                                                          << "1"
                                                                          << "--yes"
                                                                          << "--image" << path);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_TRUE(contains(run.err, "(50000000 bytes, at most 16777216)")) << run.err;
    EXPECT_EQ(sim->stop().bytesReceived, 0);
}

// The start line's values are the same under LANG=C and in Portuguese: the
// updater's version and the carried image's name are no words of a language.
TEST(JsonValues, DoNotChangeWithTheLanguage)
{
    Json starts[2];
    const char* languages[] = {"C", "pt_BR.UTF-8"};
    for (int i = 0; i < 2; ++i) {
        auto sim = startSim();
        RunOptions options;
        options.environment = inLanguage(languages[i]);
        // Bank 1 already holds the carried version: nothing is written.
        const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                              << "--bank"
                                                                              << "1"
                                                                              << "--yes"
                                                                              << "--skip-current"
                                                                              << "--json",
                                           options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        starts[i] = jsonEvent(run.out, "start");
    }
    EXPECT_EQ(jsonMember(starts[0], "image"), jsonMember(starts[1], "image"));
    EXPECT_EQ(jsonMember(starts[0], "updater"), jsonMember(starts[1], "updater"));
    EXPECT_EQ(jsonText(starts[0], "image"), "carried firmware V5.6");
    EXPECT_FALSE(contains(jsonText(starts[0], "updater"), "Atualizador")) << jsonText(starts[0], "updater");
}

} // namespace
