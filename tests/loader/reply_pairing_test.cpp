// The board's replies carry no burst number. A late reply, a reply said twice
// (at once or a little later), "(R)(N)" cut over two reads, one reply too
// many, a burst lost on its way, must never make the loader credit a reply to
// the wrong burst: a write ends complete only with the whole image in the
// bank, and a board that is merely slow once, or says one reply twice, still
// gets one. Each case runs over the links technicians have: TCP to a board
// whose stack sends at once and to one with Nagle's algorithm on, a serial
// line, and a serial line paced at 9600 baud through a USB adapter (its
// latency timer hands the board's bytes on every 16 ms).
#include "loader/outcome.h"
#include "tests/loader/board_fixture.h"
#include "tests/simsupport/short_images.h"

#include <algorithm>

using namespace loader;

namespace {

enum class Verdict {
    Complete,                      // complete, with the whole image in the bank
    NeverCompleteWithLinesMissing, // complete with the whole image, or not complete
};

enum class Variant { Pty, PacedPty, Tcp, TcpNagle };
constexpr unsigned Pty = 1, PacedPty = 2, Tcp = 4, TcpNagle = 8;

struct PairingCase {
    const char* name;
    int bursts; // the carried image's first bursts are written
    std::vector<std::string> simOptions;
    Verdict verdict;
    unsigned variants;
    bool noLineTwice = false; // the write needed no repeat at all
    int timingsPercent = 0;   // the board's figures scaled to this, where the table's own is too tight
};

// The write runs with 5 % of the board's figures: a reply wait of 125 ms,
// 50 ms of grace after a first sending's wait, 500 ms for the line to fall
// quiet (what every trip back costs). Delays the board's figures are
// measured against scale with them (a reply 3 s late is 150 ms here); the
// board's own speed (--latency-ms, the copy's delay) does not, since answer
// times are what the loader judges: a board answering in 40 ms stands clear
// of the 16 ms a computer's clock and scheduler blur, and well inside the
// reply wait. A reply meant to land inside the grace lands early in it: a
// busy computer only ever makes it later.
constexpr int TimingsPercent = 5;
// A paced line gets twice that.
constexpr int PacedTimingsPercent = 2 * TimingsPercent;
// The probe is not what the table tests, and 5 % of its wait (50 ms) is
// less than a busy computer may take to start answering it; on a paced line
// its answer takes some 50 ms to cross the line and the adapter. It is
// given 200 ms everywhere, which only costs time when the answer is slow.
constexpr std::chrono::milliseconds ProbeWait {200};

const PairingCase pairingCases[] = {
    // Burst 20's reply comes 2.8 s after it: the grace takes it for burst 20,
    // and the "(S)" on every 22nd sending repeats the right burst.
    {"LateOnceThenAskedAgain",
     40,
     {"--late-at", "20", "--late-ms", "140", "--resend-every", "22"},
     Verdict::Complete,
     Pty | Tcp},
    // Within the grace: taken for its burst, which is not sent again. At a
    // fifth of the figures (a wait of 500 ms, 200 ms of grace): at 5 % the
    // grace is 50 ms, narrower than a busy computer's delays, and the reply
    // was at times past it.
    {"LateWithinTheGrace", 40, {"--late-at", "30", "--late-ms", "540"}, Verdict::Complete, Pty | Tcp, true, 20},
    // Past the grace (4 s late at the board's figures): the line falls quiet,
    // the late reply is dropped, and the write goes on from the last point it
    // is sure of.
    {"LatePastTheGrace",
     40,
     {"--late-at", "20", "--late-ms", "200", "--latency-ms", "3"},
     Verdict::Complete,
     Pty | Tcp},
    // "(R)(N)" in one read: the newer word counts.
    {"TwoRepliesInOneRead", 40, {"--double-reply-every", "10"}, Verdict::Complete, Pty | Tcp | TcpNagle, true},
    // One reply said once more, when the next record reaches the board.
    {"ASpareReplyMidWrite", 40, {"--spare-reply-at", "20"}, Verdict::Complete, Pty | Tcp},
    // ... after the last burst: the write may be over before it comes.
    {"ASpareReplyAfterTheLastBurst", 40, {"--spare-reply-at", "40"}, Verdict::NeverCompleteWithLinesMissing, Pty | Tcp},
    // A reply later than the wait and the grace (3.6 s), an "(S)", later a
    // lost reply, all between the same two quiet checks, mid-write.
    {"LateThenAskedAgainThenLost",
     51,
     {"--late-at", "36", "--late-ms", "180", "--latency-ms", "3", "--resend-every", "41", "--drop-every", "46"},
     Verdict::Complete,
     Pty | Tcp},
    // One reply said again with the next record, then an "(S)", then a lost reply.
    {"SaidTwiceThenAskedAgainThenLost",
     135,
     {"--spare-reply-at", "101", "--latency-ms", "2", "--resend-every", "23", "--drop-every", "130"},
     Verdict::NeverCompleteWithLinesMissing,
     Pty | Tcp},
    // "(R)(N)" arriving in two reads, apart by a third of the time an "(R)" is given.
    {"ErrorThenVerdictInTwoReads",
     40,
     {"--double-reply-every", "7", "--split-replies", "--split-pause-ms", "4", "--resend-every", "23"},
     Verdict::Complete,
     Pty | Tcp},
    // A line paced at 9600 baud, replies arriving byte by byte (a burst
    // takes some 0.7 s to cross it: the image is no longer than two "(R)(N)" need).
    {"PacedLineErrorThenVerdict", 8, {"--double-reply-every", "4"}, Verdict::Complete, PacedPty},

    // A reply said twice: right behind it, 5 ms or 40 ms after it, by a board
    // answering in 40 ms, with an "(S)" and a lost reply after it. A
    // Nagle board's stack holds the copy until our acknowledgement: unless we
    // acknowledge at once, it comes right after the next burst has left.
    {"CopyAtOnceThenAskedAgainThenLost",
     24,
     {"--copy-at", "8", "--copy-ms", "0", "--latency-ms", "40", "--resend-every", "13", "--drop-every", "18"},
     Verdict::Complete,
     Pty | Tcp | TcpNagle},
    {"CopyLateThenAskedAgain",
     24,
     {"--copy-at", "8", "--copy-ms", "40", "--latency-ms", "40", "--resend-every", "13"},
     Verdict::Complete,
     Tcp | TcpNagle},
    {"CopyThenAskedAgainThenLost",
     30,
     {"--copy-at", "8", "--copy-ms", "5", "--latency-ms", "40", "--resend-every", "18", "--drop-every", "28"},
     Verdict::Complete,
     Pty | Tcp | TcpNagle},
    // A lone copy costs a trip back to the last certain point, not the write.
    {"ALoneCopy",
     24,
     {"--copy-at", "8", "--copy-ms", "5", "--latency-ms", "40"},
     Verdict::Complete,
     Pty | Tcp | TcpNagle},
    {"ALoneCopyOnAPacedLine",
     6,
     {"--copy-at", "3", "--copy-ms", "5", "--latency-ms", "5"},
     Verdict::Complete,
     PacedPty},
    // A copy 3 ms after its reply, and the very next burst lost on its way:
    // the copy would stand in for the lost burst's reply. It comes sooner
    // than the board ever answers (40 ms), or, on a paced line, while the
    // burst is still crossing it.
    {"CopyThenTheNextBurstLost",
     24,
     {"--copy-at", "8", "--copy-ms", "3", "--latency-ms", "40", "--lose-sending-at", "9"},
     Verdict::Complete,
     Tcp | TcpNagle},
    {"CopyThenTheNextBurstLostOnAPacedLine",
     6,
     {"--copy-at", "3", "--copy-ms", "3", "--latency-ms", "10", "--lose-sending-at", "4"},
     Verdict::Complete,
     PacedPty},
    // A board that answers in 20 ms says a reply again 10 ms after it, and
    // a burst four sendings later is lost on its way. Neither answer looks
    // too early by itself, but one of them is half an answer time: the quiet
    // check it sets off sees the pairing one behind before the lost burst
    // could put it back in step.
    {"CopyFromAQuickBoardThenABurstLostLater",
     24,
     {"--copy-at", "8", "--copy-ms", "10", "--latency-ms", "20", "--lose-sending-at", "12"},
     Verdict::Complete,
     Pty | Tcp | TcpNagle},
    // A copy, then an "(S)" the pairing would give the wrong burst, then a lost reply.
    {"CopyThenAskedAgainThenReplyLost",
     24,
     {"--copy-at", "8", "--copy-ms", "3", "--latency-ms", "40", "--resend-every", "10", "--drop-every", "12"},
     Verdict::Complete,
     Pty | Tcp | TcpNagle},
    {"CopyThenAskedAgain",
     24,
     {"--copy-at", "8", "--copy-ms", "3", "--latency-ms", "40", "--resend-every", "9"},
     Verdict::Complete,
     Tcp | TcpNagle},
};

struct PairingRun {
    PairingCase pairingCase;
    Variant variant;
};

const char* variantName(Variant variant)
{
    switch (variant) {
    case Variant::Pty: return "Serial";
    case Variant::PacedPty: return "PacedSerial";
    case Variant::Tcp: return "Network";
    case Variant::TcpNagle: return "NetworkNagle";
    }
    return "?";
}

void PrintTo(const PairingRun& run, std::ostream* os)
{
    *os << run.pairingCase.name << " over " << variantName(run.variant);
}

std::vector<PairingRun> pairingRuns()
{
    std::vector<PairingRun> runs;
    for (const PairingCase& c : pairingCases)
        for (Variant variant : {Variant::Pty, Variant::PacedPty, Variant::Tcp, Variant::TcpNagle})
            if (c.variants & (1u << static_cast<unsigned>(variant)))
                runs.push_back({c, variant});
    return runs;
}

class ReplyPairing : public ::testing::TestWithParam<PairingRun>, public BoardFixture {
protected:
    WriteResult writeOver(Variant variant, const PairingCase& c)
    {
        image = &firstBurstsOfCarriedImage(c.bursts);
        std::vector<std::string> options = c.simOptions;
        if (variant == Variant::PacedPty)
            options.insert(options.end(), {"--baud", "9600", "--adapter-ms", "16"});
        if (variant == Variant::TcpNagle)
            options.push_back("--nagle");
        startSim(options);
        openLink(variant == Variant::Pty || variant == Variant::PacedPty ? Link::Serial : Link::Network);
        return updateBank(Bank::M1);
    }

    std::vector<std::string> stepNames() const
    {
        std::vector<std::string> names;
        for (WriteStep step : recorder.steps)
            names.push_back(step == WriteStep::Sending ? "S" : step == WriteStep::Checking ? "C" : "Q");
        return names;
    }

    std::vector<std::string> anomalies() const
    {
        std::vector<std::string> names;
        for (const auto& [line, why] : recorder.resynchronisations)
            names.push_back(std::to_string(line) + ": " + toString(why));
        return names;
    }
};

// The cases are schedules of faults over a board that keeps its own
// timing, read by a computer that adds at most its timing blur to a time it
// takes. A busy computer can break either. It can stall the board stand-in
// for longer than half the answer times the cases use, and the stray a
// slipped pairing leaves then misses the quiet check meant to see it: a late
// reply the case did not schedule, on top of those it did. And it can wake
// the updater to a reply later than the blur, so that the one short answer
// that tells a slip on a board judged by its answer times looks like the
// board's own. A write that ends complete with lines missing, or a case
// meant to complete that ends incomplete, while the stand-in ran that far
// behind its clock or a reply was read that late, is run again (it says
// so), at most twice; one where both kept their time fails at once.
constexpr long long BoardBehindAllowanceUs = 20'000;
constexpr int RunsWhileTheComputerWasLate = 3;

long long microsecondsOf(std::chrono::milliseconds ms)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(ms).count();
}

// The most this computer let the updater read a reply later than the
// simulator wrote it, in microseconds: each read measured from the last
// output written before it (a reply written earlier was read later still).
long long mostReadLateUs(const std::vector<long long>& readAtUs, const std::vector<long long>& writtenAtUs)
{
    long long most = 0;
    for (const long long read : readAtUs) {
        const auto after = std::upper_bound(writtenAtUs.begin(), writtenAtUs.end(), read);
        if (after != writtenAtUs.begin())
            most = std::max(most, read - *std::prev(after));
    }
    return most;
}

TEST_P(ReplyPairing, CompleteOnlyWithTheWholeImageInTheBank)
{
    const PairingCase& c = GetParam().pairingCase;
    const int tablePercent = GetParam().variant == Variant::PacedPty ? PacedTimingsPercent : TimingsPercent;
    timings = SessionTimings {}.scaled(std::max(tablePercent, GetParam().pairingCase.timingsPercent));
    timings.probeWait = ProbeWait;
    WriteResult result;
    SimReport report;
    bool whole = false;
    for (int run = 1;; ++run) {
        recorder = SessionRecorder {};
        result = writeOver(GetParam().variant, c);
        report = sim().report();
        whole = report.m1.lines == imageRecords(*image);
        const bool falseComplete = result.outcome == WriteOutcome::Complete && !whole;
        const bool missedComplete = c.verdict == Verdict::Complete && result.outcome != WriteOutcome::Complete;
        const long long readLateUs = mostReadLateUs(recorder.readAtUs, report.outputWrittenAtUs);
        const bool computerLate
            = report.mostBehindUs > BoardBehindAllowanceUs || readLateUs > microsecondsOf(timings.clockBlur);
        if ((!falseComplete && !missedComplete) || !computerLate || run == RunsWhileTheComputerWasLate)
            break;
        std::printf("run %d: %s with %zu lines while the board ran %lld us behind its clock and a reply was read "
                    "%lld us after it was written: run again\n",
                    run, toString(result.outcome), report.m1.lines.size(), report.mostBehindUs, readLateUs);
        closeLink();
    }
    if (result.outcome == WriteOutcome::Complete) {
        EXPECT_TRUE(whole) << "complete, yet the bank holds " << report.m1.lines.size() << " lines; went back "
                           << ::testing::PrintToString(anomalies()) << "; passed over "
                           << ::testing::PrintToString(recorder.ignored) << "; steps "
                           << ::testing::PrintToString(stepNames()) << "; the board ran up to " << report.mostBehindUs
                           << " us behind its clock; a reply was read up to "
                           << mostReadLateUs(recorder.readAtUs, report.outputWrittenAtUs) << " us after it was written";
    }
    switch (c.verdict) {
    case Verdict::Complete:
        EXPECT_EQ(result.outcome, WriteOutcome::Complete)
            << toString(result.outcome) << ": " << reasonText(result.reason) << " at line " << result.lastLine
            << ", went back " << ::testing::PrintToString(anomalies());
        expectComplete(report.m1);
        break;
    case Verdict::NeverCompleteWithLinesMissing:
        if (result.outcome != WriteOutcome::Complete) {
            EXPECT_TRUE(result.reason == IncompleteReason::RepliesOutOfStep
                        || result.reason == IncompleteReason::ReplyAfterEnd)
                << reasonText(result.reason);
        }
        break;
    }
    if (c.noLineTwice) {
        EXPECT_TRUE(recorder.repeats.empty());
        EXPECT_EQ(static_cast<long>(recorder.resynchronisations.size()), recorder.timingTrips())
            << ::testing::PrintToString(anomalies());
        if (recorder.timingTrips() == 0) {
            EXPECT_TRUE(
                std::all_of(report.m1.lineSends.begin(), report.m1.lineSends.end(), [](int n) { return n == 1; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyPairing, ::testing::ValuesIn(pairingRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name) + variantName(run.param.variant);
});

// A reply said twice and passed for the next burst's answer leaves the
// pairing one behind; what later removes one sending together with one reply
// puts it back in step with a burst missing: a sending lost on its way, or
// an "(S)" whose burst's reply is lost. Boards answering in 3 and 8 ms (whose
// answers a computer cannot tell apart) and in 20 ms, the copy soon after its
// reply or later than one answer time (the board busy meanwhile, so every
// later answer is delayed alike), the repair 2 and 13 bursts after it: each
// ends complete with the whole image.
struct SlipFamilyCase {
    std::string name;
    int boardMs = 0;
    std::vector<std::string> simOptions;
};

std::vector<SlipFamilyCase> slipFamilyCases()
{
    constexpr int CopyAt = 20;
    std::vector<SlipFamilyCase> cases;
    for (const int board : {3, 8, 20}) {
        // Sooner than an answer time, and later than one by two fifths. On
        // a board answer times judge, the copy's answer is timed from our
        // next sending, which went when we read the reply: a reply read
        // late by the computer's blur makes the copy's answer look that much
        // shorter, and a late vouched answer that much longer. The late copy
        // stands clear of both, or it is the residual's copy in the board's
        // own time.
        const bool judged = board >= JudgeableAnswerInBlurs * SessionTimings {}.clockBlur.count();
        const int soon = judged ? 5 : 1;
        const int late = board * 7 / 5 + 1 + (judged ? 2 * static_cast<int>(SessionTimings {}.clockBlur.count()) : 0);
        for (const int copyMs : {soon, late}) {
            const std::string copy = (copyMs == soon ? "CopySoon" : "CopyLate");
            const std::vector<std::string> common {"--latency-ms", std::to_string(board),
                                                   "--copy-at",    std::to_string(CopyAt),
                                                   "--copy-ms",    std::to_string(copyMs)};
            const auto with = [&common](std::vector<std::string> more) {
                more.insert(more.begin(), common.begin(), common.end());
                return more;
            };
            const std::string speed = "Board" + std::to_string(board) + "ms";
            cases.push_back(
                {copy + "ThenAskedAgainThenReplyLost" + speed, board,
                 with({"--resend-at", std::to_string(CopyAt + 1), "--drop-at", std::to_string(CopyAt + 2)})});
            for (const int distance : {2, 13})
                cases.push_back({copy + "ThenSendingLost" + std::to_string(distance) + "Later" + speed, board,
                                 with({"--lose-sending-at", std::to_string(CopyAt + distance)})});
        }
    }
    return cases;
}

std::vector<PairingRun> slipFamilyRuns()
{
    static const std::vector<SlipFamilyCase> cases = slipFamilyCases();
    std::vector<PairingRun> runs;
    for (const SlipFamilyCase& c : cases)
        for (Variant variant : {Variant::Pty, Variant::Tcp})
            runs.push_back({{c.name.c_str(), 40, c.simOptions, Verdict::Complete, 0}, variant});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(SlipFamilies, ReplyPairing, ::testing::ValuesIn(slipFamilyRuns()), [](const auto& run) {
    return std::string(run.param.pairingCase.name) + variantName(run.param.variant);
});

// The same lone copy at the board's real figures, from a board whose stack
// holds it until our acknowledgement: one trip back (10 s of quiet), and the
// image complete. A busy computer may slow the first answers so that a prompt
// one after them looks too early: that costs one more trip, never a verdict.
class ReplyPairingAtTheBoardsFigures : public ::testing::Test, public BoardFixture {};

TEST_F(ReplyPairingAtTheBoardsFigures, ALoneCopyFromANagleBoardCostsOneTripBack)
{
    timings = SessionTimings {};
    image = &firstBurstsOfCarriedImage(12);
    startSim({"--copy-at", "6", "--copy-ms", "2", "--latency-ms", "5", "--nagle"});
    openLink(Link::Network);
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Complete) << reasonText(result.reason);
    expectComplete(sim().report().m1);
    const auto& back = recorder.resynchronisations;
    EXPECT_LE(static_cast<long>(back.size()) - recorder.timingTrips(), 1) << ::testing::PrintToString(back);
    EXPECT_LE(result.resynchronisations, 2) << ::testing::PrintToString(back);
}

} // namespace
