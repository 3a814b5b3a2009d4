// A board that drops, refuses, garbles, delays or loses replies, or goes away:
// the loader repeats what it may, gives up when it must, never takes a reply
// meant for something else, and always says how it ended.
#include "tests/loader/board_fixture.h"

using namespace loader;

namespace {

int extraSends(const SimBank& bank)
{
    int extra = 0;
    for (int sends : bank.lineSends)
        extra += sends > 1 ? sends - 1 : 0;
    return extra;
}

class FaultTest : public BoardTest {};

TEST_P(FaultTest, ABurstWithoutReplyIsSentAgainAndTheWriteCompletes)
{
    startSim({"--drop-every", "400"});
    openLink(GetParam());
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Complete) << toString(result.outcome) << ": " << toString(result.reason) << " at line " << result.lastLine << " " << result.error;
    const SimReport report = sim().report();
    expectComplete(report.m1);
    EXPECT_EQ(extraSends(report.m1), 16); // exactly the one burst, once more
    ASSERT_EQ(recorder.repeats.size(), 1u);
    EXPECT_EQ(recorder.repeats[0].second, RepeatCause::NoReply);
}

TEST_P(FaultTest, ABurstTheBoardAsksForAgainIsSentAgain)
{
    startSim({"--resend-every", "97"});
    openLink(GetParam());
    EXPECT_EQ(updateBank(Bank::M1).outcome, WriteOutcome::Complete);
    const SimReport report = sim().report();
    expectComplete(report.m1);
    EXPECT_GE(report.m1.burstsAskedAgain, 6);
    EXPECT_EQ(static_cast<int>(recorder.repeats.size()), report.m1.burstsAskedAgain);
}

TEST_P(FaultTest, ABoardThatAlwaysAsksAgainIsGivenUpOn)
{
    startSim({"--resend-every", "1"});
    openLink(GetParam());
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete);
    EXPECT_EQ(result.reason, IncompleteReason::AskedAgainTooOften);
    const SimReport report = sim().report();
    // The first sending and a hundred repeats in a row.
    EXPECT_EQ(report.m1.sends(1), 1 + MaxResendRequests);
    EXPECT_EQ(report.m1.sends(17), 0);
}

TEST_P(FaultTest, ErrorRepliesToBurstsAreCountedAndTheBurstsSentAgain)
{
    startSim({"--wrong-ack-every", "200", "--wrong-ack", "(R)"});
    openLink(GetParam());
    EXPECT_EQ(updateBank(Bank::M1).outcome, WriteOutcome::Complete);
    expectComplete(sim().report().m1);
    EXPECT_GE(recorder.errors, 3);
    for (const auto& repeat : recorder.repeats)
        EXPECT_EQ(repeat.second, RepeatCause::ErrorReport);
}

TEST_P(FaultTest, ABoardThatHangsUpMidWriteEndsItWithTheLinkFailed)
{
    startSim({"--hangup-after", "40"});
    openLink(GetParam());
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::LinkFailed);
    EXPECT_LT(result.lastLine, 41 * 16);
    EXPECT_FALSE(link().isOpen());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, FaultTest, ::testing::Values(Link::Serial, Link::Network), linkName);

// Replies that belong to no command, or to another one, answer nothing.
struct StrayReplyCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const StrayReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string strayCaseName(const ::testing::TestParamInfo<std::tuple<StrayReplyCase, Link>>& param)
{
    return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) == Link::Serial ? "Serial" : "Network");
}

class StrayReplies : public ::testing::TestWithParam<std::tuple<StrayReplyCase, Link>>, public BoardFixture {};

TEST_P(StrayReplies, AProbeAnsweredWithTheWrongReplyHasNoAnswerAndSendsNothingMore)
{
    const auto& [c, link] = GetParam();
    startSim(c.options);
    openLink(link);
    const ProbeResult result = session().probe();
    EXPECT_EQ(result.outcome, ProbeOutcome::NoReply);
    EXPECT_FALSE(recorder.ignored.empty());
    EXPECT_TRUE(recorder.records.empty());
    const SimReport report = sim().report();
    EXPECT_EQ(report.recordsWithoutBank, 0);
    EXPECT_EQ(report.m1.recordsTaken, 0);
    EXPECT_EQ(report.m1.erases, 0);
}

const StrayReplyCase StrayCases[] = {
    {"Acknowledgement", {"--reply-to-commands", "(N)"}},
    {"EraseReply", {"--reply-to-commands", "(%E1)"}},
    {"ErrorReport", {"--reply-to-commands", "(R)"}},
};

INSTANTIATE_TEST_SUITE_P(Table, StrayReplies,
                         ::testing::Combine(::testing::ValuesIn(StrayCases),
                                            ::testing::Values(Link::Serial, Link::Network)),
                         strayCaseName);

// A late reply to one command is not taken as the answer to the next.
TEST_P(FaultTest, ALateProbeReplyIsNotTakenForTheErasesAnswer)
{
    startSim({"--late-ms", "1500"});
    openLink(GetParam());
    EXPECT_EQ(session().probe().outcome, ProbeOutcome::NoReply);
    // The versions reply arrives during the erase's wait, the erase reply 1.5 s after the erase.
    const EraseResult erased = session().erase(Bank::M1);
    EXPECT_EQ(erased.outcome, EraseOutcome::Erased);
    EXPECT_EQ(sim().report().m1.erases, 1);
}

// Replies cut into pieces or wrapped in stray bytes are still whole replies,
// over the network as on the serial line.
TEST_P(FaultTest, SplitAndNoisyRepliesAreAssembledWhole)
{
    for (const auto& options : {std::vector<std::string> {"--split-replies"}, {"--noise"},
                                std::vector<std::string> {"--split-replies", "--noise"}}) {
        SCOPED_TRACE(options.size() == 2 ? "split+noise" : options[0]);
        startSim(options);
        openLink(GetParam());
        const ProbeResult probe = session().probe();
        EXPECT_EQ(probe.outcome, ProbeOutcome::Versions);
        EXPECT_EQ(probe.bank1Version, "56");
        EXPECT_EQ(probe.bank2Version, "34");
        EXPECT_EQ(session().erase(Bank::M2).outcome, EraseOutcome::Erased);
        serialPort.close();
        tcpClient.close();
    }
}

// The slow ones: each lets real 2.5 s reply time-outs run out.
TEST(SilentBoard, NoReplyAfterTheFirstRecordGivesUpAfterTenSendings)
{
    BoardFixture board;
    board.startSim({"--silent-after", "1"});
    board.openLink(Link::Serial);
    const WriteResult result = board.updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete);
    EXPECT_EQ(result.reason, IncompleteReason::BurstNotAcknowledged);
    EXPECT_EQ(board.recorder.maxAttempts, MaxBurstSendings);
    const SimReport report = board.sim().report();
    EXPECT_EQ(report.m1.sends(0), 1);
    for (int line = 1; line <= 16; ++line)
        EXPECT_EQ(report.m1.sends(static_cast<std::size_t>(line)), 10) << "line " << line;
    for (std::size_t line = 17; line < 10420; ++line)
        ASSERT_EQ(report.m1.sends(line), 0) << "line " << line;
}

TEST(SilentBoard, AnAcknowledgementOnTheTenthSendingIsAccepted)
{
    BoardFixture board;
    board.startSim({"--silent-after", "1", "--silent-for", "9"});
    board.openLink(Link::Network);
    EXPECT_EQ(board.updateBank(Bank::M1).outcome, WriteOutcome::Complete);
    const SimReport report = board.sim().report();
    EXPECT_EQ(report.m1.sends(16), 10);
    EXPECT_EQ(report.m1.sends(17), 1);
    BoardFixture::expectComplete(report.m1);
}

TEST(SilentBoard, AnAddressRecordNeverAcknowledgedEndsTheWrite)
{
    // Line 0 and the 253 bursts of the first segment are acknowledged; the
    // address record of the second segment never is.
    BoardFixture board;
    board.startSim({"--silent-after", "254"});
    board.openLink(Link::Network);
    const WriteResult result = board.updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete);
    EXPECT_EQ(result.reason, IncompleteReason::AddressNotAcknowledged);
    const SimReport report = board.sim().report();
    EXPECT_EQ(report.m1.sends(4048), 1);
    EXPECT_EQ(report.m1.sends(4049), MaxAddressRecordSendings);
    EXPECT_EQ(report.m1.sends(4050), 0);
}

TEST(SilentBoard, AnEraseWithoutAnswerSaysSo)
{
    BoardFixture board;
    board.startSim({"--mute"});
    board.openLink(Link::Network);
    EXPECT_EQ(board.session().erase(Bank::M1).outcome, EraseOutcome::NoReply);
}

} // namespace
