// The board's real figures, waited out end to end: a burst that goes
// unanswered is sent again after its reply wait of 2.5 s (and, after its
// first sending, the grace of 1 s a late reply gets) on either link, and an
// erase without answer is given up after 10 s. Every other test may shorten
// the figures; these prove the ones the product runs with (ctest label
// board-timings). That the tenth unanswered sending ends the write, and when,
// is proven on the same board with the figures scaled down.
#include "loader/outcome.h"
#include "tests/loader/board_fixture.h"

#include <chrono>
#include <vector>

using namespace loader;

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// When each sending of the burst at line 1 left; the write is stopped at the
// `stopAt`th.
struct SendingTimes : SessionRecorder {
    std::vector<Clock::time_point> sentAt;
    std::size_t stopAt = 0;
    BoardLink* link = nullptr;

    void recordSent(int index) override
    {
        SessionRecorder::recordSent(index);
        if (index != 1)
            return;
        sentAt.push_back(Clock::now());
        if (sentAt.size() == stopAt)
            link->cancel();
    }
};

class BoardTimings : public ::testing::TestWithParam<Link>, public BoardFixture {
public:
    BoardTimings() { timings = SessionTimings {}; } // what the product runs with
};

TEST_P(BoardTimings, AnUnansweredBurstGoesAgainAfterTheRealReplyWait)
{
    image = &threeBurstImage();
    startSim({"--silent-after", "1"});
    openLink(GetParam());
    ASSERT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::Erased);
    SendingTimes times;
    times.stopAt = 3;
    times.link = &link();
    const WriteResult result = BoardSession(link(), *image, &times, timings).writeBank();
    link().resetCancel();
    EXPECT_EQ(result.outcome, WriteOutcome::Cancelled) << toString(result.outcome);
    ASSERT_EQ(times.sentAt.size(), 3u);
    // The first sending's wait, then its grace; the second's wait alone.
    const long long first = millisecondsBetween(times.sentAt[0], times.sentAt[1]);
    const long long second = millisecondsBetween(times.sentAt[1], times.sentAt[2]);
    const long long wait = timings.recordReplyWait.count();
    const long long grace = timings.lateReplyGrace.count();
    EXPECT_GE(first, wait + grace - 50);
    EXPECT_LT(first, wait + grace + 1000);
    EXPECT_GE(second, wait - 50);
    EXPECT_LT(second, wait + 1000);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, BoardTimings, ::testing::Values(Link::Serial, Link::Network), linkParamName);

TEST_F(BoardTimings, AnEraseWithoutAnswerIsGivenUpAfterTenSeconds)
{
    startSim({"--mute"});
    openLink(Link::Network);
    Stopwatch clock;
    clock.start();
    EXPECT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::NoReply);
    // A wait counted twice, or begun again, would cross half a wait more.
    EXPECT_GE(clock.elapsed(), 10000 - 50);
    EXPECT_LT(clock.elapsed(), 10000 + 5000);
}

// The whole give-up at a fifth of the figures: ten sendings, each after a
// full reply wait, the grace once, and not a sending more.
class ScaledBoardTimings : public ::testing::TestWithParam<Link>, public BoardFixture {
public:
    ScaledBoardTimings() { timings = SessionTimings {}.scaled(20); }
};

TEST_P(ScaledBoardTimings, ABurstNeverAnsweredIsGivenUpAfterTenSendings)
{
    image = &threeBurstImage();
    startSim({"--silent-after", "1"});
    openLink(GetParam());
    ASSERT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::Erased);
    Stopwatch clock;
    clock.start();
    const WriteResult result = session().writeBank();
    const long long elapsed = clock.elapsed();
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete) << toString(result.outcome);
    EXPECT_EQ(result.reason, IncompleteReason::BurstNotAcknowledged) << reasonText(result.reason);
    const SimReport report = sim().report();
    EXPECT_EQ(report.m1.sends(1), MaxBurstSendings);
    EXPECT_EQ(report.m1.sends(17), 0);
    // Ten reply waits, and the grace a first sending's reply gets.
    const long long waited = (MaxBurstSendings * timings.recordReplyWait + timings.lateReplyGrace).count();
    EXPECT_GE(elapsed, waited - 50);
    // Less than the grace given after every sending would add. A serial
    // link that has not yet seen the pseudo-terminal answer faster than 9600
    // baud (a busy computer may read the address record's answer after its
    // 8 ms on the line) waits out each burst's 350 ms of line time too: the
    // network proves the bound; a serial write stays within that line time.
    const long long lineTime = GetParam() == Link::Serial ? MaxBurstSendings * 350 : 0;
    EXPECT_LT(elapsed, waited + 1000 + lineTime);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, ScaledBoardTimings, ::testing::Values(Link::Serial, Link::Network), linkParamName);

} // namespace
