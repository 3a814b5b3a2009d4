// The board's replies carry no burst number. A late reply, two replies in one
// read or one reply too many must never make the loader credit a reply to the
// wrong burst: a write ends complete only with the whole image in the bank.
#include "tests/loader/board_fixture.h"
#include "tests/simsupport/short_images.h"

using namespace loader;

namespace {

enum class Verdict { Complete, NeverCompleteWithLinesMissing };

struct PairingCase {
    const char* name;
    std::vector<std::string> simOptions;
    Verdict verdict;
    bool noLineTwice = false;  // the write needed no repeat at all
};

// The faults need only a few dozen bursts: the session writes the carried
// image's first 40 bursts (the end record goes with the last) and no more.
// It runs with 30 % of the board's figures: a reply wait of 750 ms,
// then 300 ms of grace after a first sending's wait. A late reply comes in the
// middle of the grace or well past it, 150 ms or more from either end.
constexpr int TimingsPercent = 30;
constexpr int ImageBursts = 40;

const PairingCase pairingCases[] = {
    // Burst 20's reply comes 900 ms after it, past the reply wait: the grace
    // takes it for burst 20, and the "(S)" on every 22nd sending repeats the
    // right burst.
    {"LateOnceThenAskedAgain", {"--late-at", "20", "--late-ms", "900", "--resend-every", "22"}, Verdict::Complete},
    {"LateOnceEveryReplySlowThenAskedAgain",
     {"--late-at", "20", "--late-ms", "900", "--latency-ms", "5", "--resend-every", "22"}, Verdict::Complete},
    // Within the grace: taken for its burst, which is not sent again.
    {"LateWithinTheGrace", {"--late-at", "30", "--late-ms", "900"}, Verdict::Complete, true},
    // Past the grace: the reply is written off and the burst goes again. When
    // the lost reply still comes, which reply answers which burst is no
    // longer known.
    {"LatePastTheGraceThenAskedAgain",
     {"--late-at", "20", "--late-ms", "1350", "--latency-ms", "5", "--resend-every", "22"},
     Verdict::NeverCompleteWithLinesMissing},
    // "(R)(N)" in one read: the newer word counts.
    {"TwoRepliesInOneRead", {"--double-reply-every", "10"}, Verdict::Complete, true},
    // One reply more than was asked for, while no reply is owed: which burst a
    // later reply answers is no longer known. (One that comes just when a reply
    // is owed cannot be told from that reply by any updater.)
    {"ASpareReplyMidWrite", {"--spare-reply-at", "20"}, Verdict::NeverCompleteWithLinesMissing},
    {"ASpareReplyAfterTheLastBurst", {"--spare-reply-at", "40"}, Verdict::NeverCompleteWithLinesMissing},
};

struct PairingRun {
    PairingCase pairingCase;
    Link link;
};

void PrintTo(const PairingRun& run, std::ostream* os)
{
    *os << run.pairingCase.name << " over " << (run.link == Link::Serial ? "serial" : "network");
}

std::vector<PairingRun> pairingRuns()
{
    std::vector<PairingRun> runs;
    for (const PairingCase& c : pairingCases)
        for (Link link : {Link::Serial, Link::Network})
            runs.push_back({c, link});
    return runs;
}

class ReplyPairing : public ::testing::TestWithParam<PairingRun>, public BoardFixture {};

TEST_P(ReplyPairing, CompleteOnlyWithTheWholeImageInTheBank)
{
    const PairingCase& c = GetParam().pairingCase;
    timings = SessionTimings {}.scaled(TimingsPercent);
    image = &firstBurstsOfCarriedImage(ImageBursts);
    startSim(c.simOptions);
    openLink(GetParam().link);
    const WriteResult result = updateBank(Bank::M1);
    const SimReport report = sim().report();
    const bool whole = report.m1.lines == imageRecords(*image);
    if (result.outcome == WriteOutcome::Complete) {
        EXPECT_TRUE(whole) << "complete, yet the bank holds " << report.m1.lines.size() << " lines";
    }
    switch (c.verdict) {
    case Verdict::Complete:
        EXPECT_EQ(result.outcome, WriteOutcome::Complete)
            << toString(result.outcome) << ": " << toString(result.reason) << " at line " << result.lastLine;
        expectComplete(report.m1);
        break;
    case Verdict::NeverCompleteWithLinesMissing:
        if (result.outcome != WriteOutcome::Complete) {
            EXPECT_EQ(result.reason, IncompleteReason::RepliesOutOfStep) << toString(result.reason);
        }
        break;
    }
    if (c.noLineTwice) {
        EXPECT_TRUE(std::all_of(report.m1.lineSends.begin(), report.m1.lineSends.end(), [](int n) { return n == 1; }));
        EXPECT_TRUE(recorder.repeats.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyPairing, ::testing::ValuesIn(pairingRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name) + linkName(run.param.link);
});

} // namespace
