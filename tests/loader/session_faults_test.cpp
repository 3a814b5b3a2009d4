// A board that drops, refuses, garbles, delays or loses replies, or goes away:
// the loader repeats what it may, gives up when it must, never takes a reply
// meant for something else, and always says how it ended.
#include "loader/outcome.h"
#include "tests/loader/board_fixture.h"
#include "tests/simsupport/short_images.h"

#include <algorithm>

#include <unistd.h>

using namespace loader;

namespace {

int extraSends(const SimBank& bank)
{
    int extra = 0;
    for (int sends : bank.lineSends)
        extra += sends > 1 ? sends - 1 : 0;
    return extra;
}

// The window's fault tests have a FaultTest of their own; this name keeps the
// two apart in ctest.
class SessionFault : public BoardTest {};

// A session's record that also times how long ago the last record was sent.
struct SinceLastRecord : SessionRecorder {
    Stopwatch clock;
    void recordSent(int index) override
    {
        SessionRecorder::recordSent(index);
        clock.start();
    }
};

// Where a test waits out a reply that never comes, a fifth of the board's
// figures (still far above what a prompt board needs).
constexpr int ShortTimingsPercent = 20;

TEST_P(SessionFault, ABurstWithoutReplyIsSentAgainAndTheWriteCompletes)
{
    timings = SessionTimings {}.scaled(ShortTimingsPercent);
    // Forty bursts: the 35th goes unanswered, and no 70th comes. The bursts
    // since the last quiet check were taken on trust: the line falls quiet
    // and they go again from there, the 35th among them.
    constexpr int DroppedBurst = 35;
    image = &firstBurstsOfCarriedImage(40);
    startSim({"--drop-every", std::to_string(DroppedBurst)});
    openLink(GetParam());
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Complete) << toString(result.outcome) << ": " << reasonText(result.reason)
                                                      << " at line " << result.lastLine << " " << result.error;
    const SimReport report = sim().report();
    expectComplete(report.m1);
    const int droppedLine = 1 + (DroppedBurst - 1) * BurstLength;
    // The lost reply sends the write back once, to the last certain burst.
    // Besides it, only a reply that looked too early may send it back: a
    // first answer this busy computer slowed makes the prompt ones after it
    // look early, which costs a trip back of its own and nothing else.
    const auto& back = recorder.resynchronisations;
    const long timingOnly = recorder.timingTrips();
    const auto forTheLostReply = [](const auto& trip) { return trip.second == PairingAnomaly::NoReply; };
    const auto lostReply = std::find_if(back.begin(), back.end(), forTheLostReply);
    // Quiet checks stand before line 1 (after line 0) and every
    // QuietCheckEvery bursts, and one more where an answer looked short
    // (which such a slowed first answer may also bring about): where they
    // stood before the lost reply is read off the write.
    const std::size_t checksBeforeLoss
        = lostReply == back.end() ? recorder.checkedBefore.size()
                                  : recorder.checksBeforeTrip[static_cast<std::size_t>(lostReply - back.begin())];
    std::vector<int> checks;
    for (std::size_t k = 0; k < checksBeforeLoss; ++k)
        if (recorder.checkedBefore[k] <= droppedLine)
            checks.push_back(recorder.checkedBefore[k]);
    ASSERT_FALSE(checks.empty());
    const std::vector<int> onSchedule {1, 1 + QuietCheckEvery * BurstLength, 1 + 2 * QuietCheckEvery * BurstLength};
    if (checks.back() == droppedLine) {
        // A check stood right before the lost reply's burst: the burst was at
        // the certain point, and went again at once.
        EXPECT_NE(checks, onSchedule);
        EXPECT_EQ(lostReply, back.end()) << ::testing::PrintToString(back);
        EXPECT_EQ(recorder.repeats, (std::vector<std::pair<int, RepeatCause>> {{droppedLine, RepeatCause::NoReply}}));
        return;
    }
    const int lastCertainLine = checks.back();
    const int lastCertainBurst = 1 + (lastCertainLine - 1) / BurstLength;
    if (checks == onSchedule) {
        EXPECT_EQ(lastCertainBurst, 1 + (DroppedBurst - 1) / QuietCheckEvery * QuietCheckEvery);
    }
    EXPECT_TRUE(recorder.repeats.empty());
    ASSERT_NE(lostReply, back.end()) << ::testing::PrintToString(back);
    EXPECT_EQ(std::count_if(back.begin(), back.end(), forTheLostReply), 1) << ::testing::PrintToString(back);
    // A trip back before it earns trust again burst by burst, which moves
    // the certain points: then it goes back to one before the lost reply.
    if (timingOnly == 0)
        EXPECT_EQ(lostReply->first, lastCertainLine) << ::testing::PrintToString(back);
    else
        EXPECT_LE(lostReply->first, droppedLine) << ::testing::PrintToString(back);
    EXPECT_EQ(static_cast<long>(back.size()), 1 + timingOnly) << ::testing::PrintToString(back);
    EXPECT_EQ(result.resynchronisations, static_cast<int>(back.size()));
    if (timingOnly == 0)
        EXPECT_EQ(extraSends(report.m1), (DroppedBurst - lastCertainBurst + 1) * BurstLength);
    else
        EXPECT_GE(extraSends(report.m1), (DroppedBurst - lastCertainBurst + 1) * BurstLength);
    // Each trip back lets the line fall quiet once, then the write sends
    // again and ends with its last check.
    EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), WriteStep::LettingQuiet),
              static_cast<long>(back.size()));
    const auto quiet = std::find(recorder.steps.begin(), recorder.steps.end(), WriteStep::LettingQuiet);
    EXPECT_NE(std::find(quiet, recorder.steps.end(), WriteStep::Sending), recorder.steps.end());
    EXPECT_EQ(recorder.steps.front(), WriteStep::Sending);
    EXPECT_EQ(recorder.steps.back(), WriteStep::Checking);
}

TEST_P(SessionFault, ABurstTheBoardAsksForAgainIsSentAgain)
{
    startSim({"--resend-every", "97"});
    openLink(GetParam());
    EXPECT_EQ(updateBank(Bank::M1).outcome, WriteOutcome::Complete);
    const SimReport report = sim().report();
    expectComplete(report.m1);
    EXPECT_GE(report.m1.burstsAskedAgain, 6);
    EXPECT_EQ(static_cast<int>(recorder.repeats.size()), report.m1.burstsAskedAgain);
}

TEST_P(SessionFault, ABoardThatAlwaysAsksAgainIsGivenUpOn)
{
    startSim({"--resend-every", "1"});
    openLink(GetParam());
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete);
    EXPECT_EQ(result.reason, IncompleteReason::AskedAgainTooOften);
    const SimReport report = sim().report();
    // The first sending and a hundred repeats in a row. A busy computer may
    // time the first "(S)" slow and take a prompt one after it for too
    // early: each such trip back sends the burst once more, and nothing
    // else may send the write back.
    const long timingTrips = recorder.timingTrips();
    EXPECT_EQ(static_cast<long>(recorder.resynchronisations.size()), timingTrips);
    EXPECT_EQ(report.m1.sends(1), 1 + MaxResendRequests + timingTrips);
    EXPECT_EQ(report.m1.sends(17), 0);
}

TEST_P(SessionFault, ErrorRepliesToBurstsAreCountedAndTheBurstsSentAgain)
{
    startSim({"--wrong-ack-every", "200", "--wrong-ack", "(R)"});
    openLink(GetParam());
    EXPECT_EQ(updateBank(Bank::M1).outcome, WriteOutcome::Complete);
    expectComplete(sim().report().m1);
    EXPECT_GE(recorder.errors, 3);
    for (const auto& repeat : recorder.repeats)
        EXPECT_EQ(repeat.second, RepeatCause::ErrorReport);
}

// The hang-up ends the write at once: over TCP it usually comes as a reset,
// which leaves the socket open until a send fails, and the write must not
// wait out a reply wait on it. Either way a board ends the link (abruptly,
// or in an orderly way), the link knows how, the failure has words and the
// account names it.
TEST_P(SessionFault, ABoardThatHangsUpMidWriteEndsItWithTheLinkFailed)
{
    // The board's own reply wait of 2.5 s: a write that waited one out on
    // the ended link takes all of it, a busy machine a small part.
    timings.recordReplyWait = SessionTimings {}.recordReplyWait;
    struct Way {
        const char* option;
        LinkEnd serial;
        LinkEnd network;
    };
    for (const Way& way : {Way {"--hangup-after", LinkEnd::DeviceGone, LinkEnd::Reset},
                           Way {"--close-after", LinkEnd::ClosedByBoard, LinkEnd::ClosedByBoard}}) {
        SCOPED_TRACE(way.option);
        if (GetParam() == Link::Serial && std::string(way.option) == "--close-after" && ::geteuid() != 0)
            continue; // the simulator hangs a pseudo-terminal's line up only with CAP_SYS_ADMIN
        startSim({way.option, "40"});
        openLink(GetParam());
        ASSERT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::Erased);
        // Timed from the last record sent, which closed the burst the board
        // hung up on: what came before (trips back a busy computer set off,
        // which also move the burst the board counts as its 40th) is not the
        // ending's.
        SinceLastRecord observer;
        const WriteResult result = BoardSession(link(), *image, &observer, timings).writeBank();
        EXPECT_LT(observer.clock.elapsed(), timings.recordReplyWait.count())
            << "trips back: " << ::testing::PrintToString(observer.resynchronisations)
            << ", repeats: " << ::testing::PrintToString(observer.repeats);
        EXPECT_EQ(result.outcome, WriteOutcome::LinkFailed);
        EXPECT_FALSE(result.error.empty()) << "a link failure without words";
        EXPECT_LT(result.lastLine, 41 * 16);
        EXPECT_FALSE(link().isOpen());
        ASSERT_TRUE(link().ending().has_value());
        EXPECT_EQ(link().ending()->kind, GetParam() == Link::Serial ? way.serial : way.network);
        const OutcomeAccount account = accountOf(Bank::M1, result, *image, &link());
        ASSERT_TRUE(account.linkEnding.has_value());
        EXPECT_EQ(account.linkErrorText(), result.error);
        EXPECT_EQ(account.bankContent, BankContent::PartlyWritten);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLinks, SessionFault, ::testing::Values(Link::Serial, Link::Network), linkParamName);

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
    return std::string(std::get<0>(param.param).name) + linkName(std::get<1>(param.param));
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
TEST_P(SessionFault, ALateProbeReplyIsNotTakenForTheErasesAnswer)
{
    timings = SessionTimings {}.scaled(ShortTimingsPercent);
    // Every reply comes 1.5 times the probe's wait late.
    startSim({"--late-ms", std::to_string(timings.probeWait.count() * 3 / 2)});
    openLink(GetParam());
    EXPECT_EQ(session().probe().outcome, ProbeOutcome::NoReply);
    // The versions reply arrives during the erase's wait, the erase reply as late after the erase.
    const EraseResult erased = session().erase(Bank::M1);
    EXPECT_EQ(erased.outcome, EraseOutcome::Erased);
    EXPECT_EQ(sim().report().m1.erases, 1);
}

// Replies cut into pieces or wrapped in stray bytes are still whole replies,
// over the network as on the serial line.
TEST_P(SessionFault, SplitAndNoisyRepliesAreAssembledWhole)
{
    for (const auto& options : {std::vector<std::string> {"--split-replies"},
                                {"--noise"},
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

// A board that stops answering: a record goes again until its tenth sending,
// an answer to that one is taken, and otherwise the write (or the erase) ends
// and says why. What counts is the number of sendings, not how long a wait
// lasts, so the waits are shortened here; board_timings_test.cpp proves the
// board's real figures.
struct SilentCase {
    const char* name;
    Link link;
    std::vector<std::string> options;
    int timingsPercent; // of the board's real figures
    const loader::FirmwareImage& (*image)();
    EraseOutcome erase;
    // The records the board leaves unanswered, each sent the most times allowed.
    std::size_t firstSilentLine, lastSilentLine;
    WriteOutcome outcome;
    IncompleteReason reason;
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

const SilentCase SilentCases[] = {
    {"NoReplyAfterTheFirstRecordGivesUpAfterTenSendings",
     Link::Serial,
     {"--silent-after", "1"},
     10,
     BoardFixture::threeBurstImage,
     EraseOutcome::Erased,
     1,
     16,
     WriteOutcome::Incomplete,
     IncompleteReason::BurstNotAcknowledged},
    {"AnAcknowledgementOnTheTenthSendingIsAccepted",
     Link::Network,
     {"--silent-after", "1", "--silent-for", "9"},
     10,
     BoardFixture::threeBurstImage,
     EraseOutcome::Erased,
     1,
     16,
     WriteOutcome::Complete,
     IncompleteReason::None},
    // Line 0 and the three bursts of the first segment are acknowledged; the
    // address record of the second segment never is.
    {"AnAddressRecordNeverAcknowledgedEndsTheWrite",
     Link::Network,
     {"--silent-after", "4"},
     10,
     BoardFixture::twoSegmentImage,
     EraseOutcome::Erased,
     49,
     49,
     WriteOutcome::Incomplete,
     IncompleteReason::AddressNotAcknowledged},
    // Nothing answers at all: the wait can be short.
    {"AnEraseWithoutAnswerSaysSo",
     Link::Network,
     {"--mute"},
     3,
     BoardFixture::threeBurstImage,
     EraseOutcome::NoReply,
     0,
     0,
     WriteOutcome::NotStarted,
     IncompleteReason::None},
};

class SilentBoard : public ::testing::TestWithParam<SilentCase>, public BoardFixture {};

TEST_P(SilentBoard, EndsAtTheTenthSendingOrTheEndOfTheWait)
{
    const SilentCase& c = GetParam();
    timings = SessionTimings {}.scaled(c.timingsPercent);
    image = &c.image();
    startSim(c.options);
    openLink(c.link);
    Stopwatch clock;
    clock.start();
    const EraseResult erased = session().erase(Bank::M1);
    ASSERT_EQ(erased.outcome, c.erase);
    if (erased.outcome != EraseOutcome::Erased) {
        EXPECT_GE(clock.elapsed(), timings.eraseWait.count());
        EXPECT_EQ(sim().report().m1.recordsTaken, 0);
        return;
    }

    const WriteResult result = session().writeBank();
    EXPECT_EQ(result.outcome, c.outcome) << toString(result.outcome);
    EXPECT_EQ(result.reason, c.reason) << reasonText(result.reason);
    EXPECT_EQ(recorder.maxAttempts,
              c.reason == IncompleteReason::AddressNotAcknowledged ? MaxAddressRecordSendings : MaxBurstSendings);
    const SimReport report = sim().report();
    const std::size_t lines = imageRecords(*image).size();
    for (std::size_t line = 0; line < c.firstSilentLine; ++line)
        ASSERT_EQ(report.m1.sends(line), 1) << "line " << line;
    for (std::size_t line = c.firstSilentLine; line <= c.lastSilentLine; ++line)
        EXPECT_EQ(report.m1.sends(line), 10) << "line " << line;
    // Past the silence: nothing after giving up, every line once after the tenth sending's answer.
    const int sendsAfter = c.outcome == WriteOutcome::Complete ? 1 : 0;
    for (std::size_t line = c.lastSilentLine + 1; line < lines; ++line)
        ASSERT_EQ(report.m1.sends(line), sendsAfter) << "line " << line;
    if (c.outcome == WriteOutcome::Complete)
        expectComplete(report.m1);
}

INSTANTIATE_TEST_SUITE_P(Table, SilentBoard, ::testing::ValuesIn(SilentCases),
                         [](const auto& run) { return std::string(run.param.name); });

} // namespace
