// ktr06-flash against a board whose replies come late, twice or once too
// often, over a serial line, TCP, and TCP to a board whose stack keeps
// Nagle's algorithm on: exit 0 only with the whole image in the bank, 7 when
// the pairing of replies with bursts was lost, and then never a bank state
// the updater cannot know.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct PairingCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<int> exitCodes; // the codes a sound updater may end with
};

// ktr06-flash runs with 6 % of the board's figures: a reply wait of 150 ms,
// then 60 ms of grace after a first sending's wait. A late reply comes in
// the middle of the grace (3 s at the board's figures) or well past it (4.5 s).
constexpr int TimingsPercent = 6;

// The image written: the carried image's first 24 bursts. Every fault below
// comes at or before its last burst, so the write behind it is as long as
// it needs to be and no longer.
constexpr int ImageBursts = 24;

const PairingCase pairingCases[] = {
    {"LateOnceThenAskedAgain",
     {"--late-at", "12", "--late-ms", "180", "--latency-ms", "5", "--resend-every", "14"},
     {0}},
    {"LatePastTheGraceThenAskedAgain",
     {"--late-at", "12", "--late-ms", "270", "--latency-ms", "5", "--resend-every", "14"},
     {0, 7}},
    {"TwoRepliesInOneRead", {"--double-reply-every", "10"}, {0}},
    {"ASpareReplyMidWrite", {"--spare-reply-at", "12"}, {0, 7}},
    // Said once more when the end-of-file record reaches the board: the write
    // cannot know which burst the pairing slipped at.
    {"ASpareReplyAfterTheLastBurst", {"--spare-reply-at", "24"}, {0, 7}},
    // A reply said twice costs a trip back, not the write.
    {"ALoneCopy", {"--copy-at", "12", "--copy-ms", "5", "--latency-ms", "5"}, {0}},
};

struct PairingRun {
    PairingCase pairingCase;
    bool serial;
    bool nagle = false; // the board's stack keeps Nagle's algorithm on
};

void PrintTo(const PairingRun& run, std::ostream* os)
{
    *os << run.pairingCase.name << (run.serial ? " over serial" : run.nagle ? " over network, Nagle" : " over network");
}

std::vector<PairingRun> pairingRuns()
{
    std::vector<PairingRun> runs;
    for (const PairingCase& c : pairingCases) {
        runs.push_back({c, true});
        runs.push_back({c, false});
        runs.push_back({c, false, true});
    }
    return runs;
}

class FlashReplyPairing : public ::testing::TestWithParam<PairingRun> {};

TEST_P(FlashReplyPairing, ExitsZeroOnlyWithTheWholeImageInTheBank)
{
    const PairingCase& c = GetParam().pairingCase;
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile image = writeHeadImage(folder, ImageBursts);
    std::vector<std::string> simOptions = c.simOptions;
    if (GetParam().nagle)
        simOptions.push_back("--nagle");
    auto sim = startSim(simOptions);
    Arguments arguments = linkArguments(GetParam().serial ? Link::Serial : Link::Network, *sim);
    arguments << "write"
              << "--bank"
              << "1"
              << "--yes"
              << "--json"
              << "--image" << image.path;
    RunOptions runOptions;
    runOptions.environment = environmentWithTimings(TimingsPercent);
    const ProcessResult run = runFlash(arguments, runOptions);
    const SimReport report = sim->report();
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), run.exitCode), c.exitCodes.end())
        << "exit " << run.exitCode << "\n"
        << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_FALSE(lines.empty());
    const std::string bankState = jsonText(jsonObject(lines.back()), "bank_state");
    if (run.exitCode == 0) {
        EXPECT_EQ(report.m1.lines, image.records) << run.err;
        EXPECT_EQ(bankState, "whole");
    } else if (run.exitCode == 7) {
        EXPECT_TRUE(contains(run.err, "out of step") || contains(run.err, "after the last record")) << run.err;
        // Whatever it says of the bank, the bank holds it.
        if (report.m1.lines == image.records) {
            EXPECT_NE(bankState, "partly_written") << run.err;
        }
        if (bankState == "whole_or_part") {
            EXPECT_NE(run.err.find("may hold the whole image or only part of it"), std::string::npos) << run.err;
        }
    }
}

// A reply said again once the end-of-file record reaches the board, over a
// serial line, where it is in before the last bytes are known to have left
// (unless the machine keeps the board stand-in from saying it in time): the
// pairing slipped after the last point the write was certain of, so the
// verdict says the bank may hold the whole image or only part of it, never
// that it holds part, while it is whole.
TEST(FlashReplyAfterTheEnd, SaysTheBankMayHoldTheWholeImageOrOnlyPart)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile image = writeHeadImage(folder, 6);
    auto sim = startSim({"--spare-reply-at", "6"});
    Arguments arguments = linkArguments(Link::Serial, *sim);
    arguments << "write"
              << "--bank"
              << "1"
              << "--yes"
              << "--json"
              << "--image" << image.path;
    RunOptions runOptions;
    runOptions.environment = environmentWithTimings(TimingsPercent);
    const ProcessResult run = runFlash(arguments, runOptions);
    ASSERT_FALSE(run.crashed) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_FALSE(lines.empty());
    const std::string bankState = jsonText(jsonObject(lines.back()), "bank_state");
    EXPECT_EQ(sim->report().m1.lines, image.records);
    if (run.exitCode == 0) {
        EXPECT_EQ(bankState, "whole") << run.out;
        return;
    }
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_EQ(bankState, "whole_or_part") << run.out;
    EXPECT_NE(run.err.find("M1 may hold the whole image or only part of it"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, FlashReplyPairing, ::testing::ValuesIn(pairingRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name)
           + (run.param.serial  ? "Serial"
              : run.param.nagle ? "NetworkNagle"
                                : "Network");
});

} // namespace
