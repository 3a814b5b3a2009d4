// The board's real figures, waited out end to end: a burst that is never
// answered is given up after ten sendings 2.5 s apart on either link, and an
// erase without answer after 10 s. Every other test may shorten the figures;
// these prove the ones the product runs with (ctest label board-timings).
#include "tests/loader/board_fixture.h"


using namespace loader;

namespace {

class BoardTimings : public ::testing::TestWithParam<Link>, public BoardFixture {
public:
    BoardTimings() { timings = SessionTimings {}; }  // what the product runs with
};

TEST_P(BoardTimings, ABurstNeverAnsweredIsGivenUpAfterTenSendings)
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
    EXPECT_EQ(result.reason, IncompleteReason::BurstNotAcknowledged) << toString(result.reason);
    const SimReport report = sim().report();
    EXPECT_EQ(report.m1.sends(1), MaxBurstSendings);
    EXPECT_EQ(report.m1.sends(17), 0);
    // Ten reply waits of 2.5 s, and the grace a first sending's reply gets.
    const long long waited = (MaxBurstSendings * timings.recordReplyWait + timings.lateReplyGrace).count();
    EXPECT_GE(elapsed, waited - 50);
    EXPECT_LT(elapsed, waited + 2500);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, BoardTimings, ::testing::Values(Link::Serial, Link::Network), linkParamName);

TEST_F(BoardTimings, AnEraseWithoutAnswerIsGivenUpAfterTenSeconds)
{
    startSim({"--mute"});
    openLink(Link::Network);
    Stopwatch clock;
    clock.start();
    EXPECT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::NoReply);
    EXPECT_GE(clock.elapsed(), 10000 - 50);
    EXPECT_LT(clock.elapsed(), 10000 + 2500);
}

} // namespace
