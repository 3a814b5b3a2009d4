// How a link that ends under a write is told, against the real simulator: a
// board that closes the link in an orderly way (TCP FIN, the serial line
// hung up at the far end) and one that hangs up abruptly (a reset, the serial
// device gone), over both links. Every ending is named in the verdict, in
// the JSON and in the log, in English and in Portuguese; no verdict has an
// empty reason and no burst is said to go out again after the link ended.
// The log is English in every locale.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

Json lastJson(const std::string& out)
{
    const std::vector<std::string> lines = linesOf(out);
    return lines.empty() ? Json() : jsonObject(lines.back());
}

struct EndingCase {
    const char* name;
    Link link;
    const char* simOption; // how the board ends the link when its 20th burst closes
    const char* linkEnd;   // the JSON's link_end
    const char* english;   // the reason in the verdict
    const char* portuguese;
};

const EndingCase endingCases[] = {
    {"NetworkClosedByTheBoard", Link::Network, "--close-after", "closed_by_board", "the board closed the link",
     "a placa fechou a conexão"},
    {"NetworkReset", Link::Network, "--hangup-after", "reset", "the board reset the connection",
     "a placa reiniciou a conexão"},
    {"SerialLineHungUpByTheBoard", Link::Serial, "--close-after", "closed_by_board", "the board closed the link",
     "a placa fechou a conexão"},
    {"SerialDeviceGone", Link::Serial, "--hangup-after", "device_gone", "the serial device went away",
     "o dispositivo serial desapareceu"},
};

class LinkEnding : public ::testing::TestWithParam<EndingCase> {};

// The write stops where the board left it (exit 7, part of the image in the
// bank) and the verdict says how the link ended, in the user's language.
TEST_P(LinkEnding, IsNamedInTheVerdictTheJsonAndTheLog)
{
    const EndingCase& c = GetParam();
    if (c.link == Link::Serial && std::string(c.simOption) == "--close-after" && ::geteuid() != 0)
        GTEST_SKIP() << "the simulator hangs a pseudo-terminal's line up only with CAP_SYS_ADMIN";
    for (const char* language : {"en_US.UTF-8", "pt_BR.UTF-8"}) {
        SCOPED_TRACE(language);
        const bool english = language[0] == 'e';
        auto sim = startSim({c.simOption, "20"});
        ScratchFolder folder;
        ASSERT_TRUE(folder.isValid());
        const std::string logPath = folder.filePath("board.log");
        RunOptions options;
        options.timeoutMs = 60000;
        options.environment = inLanguage(language);
        const ProcessResult run = runFlash(linkArguments(c.link, *sim) << "write"
                                                                       << "--bank"
                                                                       << "1"
                                                                       << "--yes"
                                                                       << "--json"
                                                                       << "--log" << logPath,
                                           options);
        ASSERT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 7) << run.err;

        const Json verdict = lastJson(run.out);
        EXPECT_EQ(jsonText(verdict, "event"), "verdict") << run.out;
        EXPECT_EQ(jsonText(verdict, "result"), "incomplete");
        EXPECT_EQ(jsonText(verdict, "ending"), "link_failed");
        EXPECT_EQ(jsonText(verdict, "link_end"), c.linkEnd) << run.out;
        EXPECT_EQ(jsonText(verdict, "bank_state"), "partly_written");
        EXPECT_EQ(jsonText(verdict, "next_step"), "check_link");
        // The keys every verdict has, a refused connection's as this one's.
        for (const char* key : {"ending", "bank_state", "next_step", "line", "errors", "link_end", "system_error"})
            EXPECT_TRUE(verdict.contains(key)) << key;
        const std::string message = jsonText(verdict, "message");
        const std::string reason = english ? c.english : c.portuguese;
        EXPECT_TRUE(contains(message, reason)) << message;
        EXPECT_FALSE(contains(message, ": ;")) << "an empty reason: " << message;
        EXPECT_TRUE(contains(run.err, reason)) << run.err;

        // The log, in English whatever the locale, names the ending, and no
        // burst went out again after it.
        const std::string log = readText(logPath);
        EXPECT_TRUE(contains(log, std::string("write ended: link_failed (") + c.linkEnd + "): " + c.english)) << log;
        EXPECT_TRUE(contains(log, std::string("verdict: incomplete (exit 7): the link failed at record "))) << log;
        EXPECT_FALSE(contains(log, "banco") || contains(log, "placa") || contains(log, "conexão")) << log;
        EXPECT_FALSE(contains(log, "sent again")) << log;

        const SimReport report = sim->stop();
        EXPECT_EQ(report.hangups + report.closes, 1);
        EXPECT_GE(report.m1.burstsAcked, 19);
        EXPECT_FALSE(report.m1.eofReceived);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLinksBothWays, LinkEnding, ::testing::ValuesIn(endingCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
