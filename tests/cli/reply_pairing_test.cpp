// ktr06-flash against a board whose replies come late, twice or once too
// often: exit 0 only with the whole image in the bank, 7 when the pairing of
// replies with bursts was lost.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"

#include <gtest/gtest.h>

namespace {

struct PairingCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<int> exitCodes;  // the codes a sound updater may end with
};

// ktr06-flash runs with 30 % of the board's figures: a reply wait of 750 ms,
// then 300 ms of grace after a first sending's wait. A late reply comes in
// the middle of the grace or well past it.
constexpr int TimingsPercent = 30;

// The image written: the carried image's first 40 bursts. Every fault below
// comes at or before its last burst, so the write behind it is as long as
// it needs to be and no longer.
constexpr int ImageBursts = 40;

const PairingCase pairingCases[] = {
    {"LateOnceThenAskedAgain", {"--late-at", "20", "--late-ms", "900", "--latency-ms", "5", "--resend-every", "22"}, {0}},
    {"LatePastTheGraceThenAskedAgain",
     {"--late-at", "20", "--late-ms", "1350", "--latency-ms", "5", "--resend-every", "22"}, {0, 7}},
    {"TwoRepliesInOneRead", {"--double-reply-every", "10"}, {0}},
    {"ASpareReplyMidWrite", {"--spare-reply-at", "30"}, {0, 7}},
    {"ASpareReplyAfterTheLastBurst", {"--spare-reply-at", "40"}, {0, 7}},
};

struct PairingRun {
    PairingCase pairingCase;
    bool serial;
};

void PrintTo(const PairingRun& run, std::ostream* os)
{
    *os << run.pairingCase.name << (run.serial ? " over serial" : " over network");
}

std::vector<PairingRun> pairingRuns()
{
    std::vector<PairingRun> runs;
    for (const PairingCase& c : pairingCases)
        for (bool serial : {true, false})
            runs.push_back({c, serial});
    return runs;
}

class FlashReplyPairing : public ::testing::TestWithParam<PairingRun> {};

TEST_P(FlashReplyPairing, ExitsZeroOnlyWithTheWholeImageInTheBank)
{
    const PairingCase& c = GetParam().pairingCase;
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile image = writeHeadImage(folder, ImageBursts);
    auto sim = startSim(c.simOptions);
    Arguments arguments = linkArguments(GetParam().serial ? Link::Serial : Link::Network, *sim);
    arguments << "write" << "--bank" << "1" << "--yes" << "--image" << image.path;
    RunOptions runOptions;
    runOptions.environment = environmentWithTimings(TimingsPercent);
    const ProcessResult run = runFlash(arguments, runOptions);
    const SimReport report = sim->report();
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), run.exitCode), c.exitCodes.end())
        << "exit " << run.exitCode << "\n" << run.err;
    if (run.exitCode == 0) {
        EXPECT_EQ(report.m1.lines, image.records) << run.err;
    } else if (run.exitCode == 7) {
        EXPECT_NE(run.err.find("out of step"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FlashReplyPairing, ::testing::ValuesIn(pairingRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name) + (run.param.serial ? "Serial" : "Network");
});

} // namespace
