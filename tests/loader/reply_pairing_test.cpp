// The board's replies carry no burst number. A late reply, a reply said twice,
// "(R)(N)" cut over two reads or one reply too many must never make the loader
// credit a reply to the wrong burst: a write ends complete only with the whole
// image in the bank, and a board that is merely slow once still gets one.
#include "tests/loader/board_fixture.h"
#include "tests/simsupport/short_images.h"

using namespace loader;

namespace {

enum class Verdict {
    Complete,                        // complete, with the whole image in the bank
    NeverCompleteWithLinesMissing,   // complete with the whole image, or not complete
};

struct PairingCase {
    const char* name;
    int bursts;                      // the carried image's first bursts are written
    std::vector<std::string> simOptions;
    Verdict verdict;
    bool serialOnly = false;         // the case paces the serial line (--baud)
    bool noLineTwice = false;        // the write needed no repeat at all
};

// The write runs with 30 % of the board's figures: a reply wait of 750 ms,
// 300 ms of grace after a first sending's wait, 3 s for the line to fall
// quiet. The simulator's delays below are the board's figures at the same
// scale: a reply late by 3.6 s is 1080 ms here.
constexpr int TimingsPercent = 30;

const PairingCase pairingCases[] = {
    // Burst 20's reply comes 900 ms after it: the grace takes it for burst 20,
    // and the "(S)" on every 22nd sending repeats the right burst.
    {"LateOnceThenAskedAgain", 40, {"--late-at", "20", "--late-ms", "900", "--resend-every", "22"}, Verdict::Complete},
    // Within the grace: taken for its burst, which is not sent again.
    {"LateWithinTheGrace", 40, {"--late-at", "30", "--late-ms", "900"}, Verdict::Complete, false, true},
    // Past the grace (a reply 4 s late at the board's figures): the line falls
    // quiet, the late reply is dropped, and the write goes on from the last
    // point it is sure of.
    {"LatePastTheGrace", 40, {"--late-at", "20", "--late-ms", "1200", "--latency-ms", "3"}, Verdict::Complete},
    // "(R)(N)" in one read: the newer word counts.
    {"TwoRepliesInOneRead", 40, {"--double-reply-every", "10"}, Verdict::Complete, false, true},
    // One reply said once more, when the next record reaches the board.
    {"ASpareReplyMidWrite", 40, {"--spare-reply-at", "20"}, Verdict::Complete},
    // ... after the last burst: the write may be over before it comes.
    {"ASpareReplyAfterTheLastBurst", 40, {"--spare-reply-at", "40"}, Verdict::NeverCompleteWithLinesMissing},
    // The four families a board stand-in showed, smallest cases. A reply
    // later than the wait and the grace, an "(S)", later a lost reply.
    {"LateThenAskedAgainThenLost", 115,
     {"--late-at", "100", "--late-ms", "1080", "--latency-ms", "3", "--resend-every", "105", "--drop-every", "110"},
     Verdict::Complete},
    // The board says one reply twice, then an "(S)", then a reply is lost.
    {"SaidTwiceThenAskedAgainThenLost", 135,
     {"--spare-reply-at", "101", "--latency-ms", "2", "--resend-every", "23", "--drop-every", "130"},
     Verdict::NeverCompleteWithLinesMissing},
    // "(R)(N)" arriving in two reads, 30 ms apart.
    {"ErrorThenVerdictInTwoReads", 40, {"--double-reply-every", "7", "--split-replies", "--resend-every", "23"},
     Verdict::Complete},
    // A line paced at 9600 baud, replies arriving byte by byte.
    {"PacedLineErrorThenVerdict", 40, {"--baud", "9600", "--double-reply-every", "10"}, Verdict::Complete, true},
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
            if (link == Link::Serial || !c.serialOnly)
                runs.push_back({c, link});
    return runs;
}

class ReplyPairing : public ::testing::TestWithParam<PairingRun>, public BoardFixture {};

TEST_P(ReplyPairing, CompleteOnlyWithTheWholeImageInTheBank)
{
    const PairingCase& c = GetParam().pairingCase;
    timings = SessionTimings {}.scaled(TimingsPercent);
    image = &firstBurstsOfCarriedImage(c.bursts);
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
        EXPECT_EQ(result.resynchronisations, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyPairing, ::testing::ValuesIn(pairingRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name) + linkName(run.param.link);
});

} // namespace
