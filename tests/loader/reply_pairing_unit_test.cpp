// The pairing's argument as a value, without a link: which replies it takes
// for the sending just sent, how long a quiet check waits, where the write
// goes back to, and that a new write starts from nothing.
#include "loader/outcome.h"
#include "loader/reply_pairing.h"

#include <gtest/gtest.h>

using namespace loader;
using namespace std::chrono_literals;

namespace {

// The computer's blur, as the product has it.
constexpr auto Margin = 5ms;

class ReplyPairingValue : public ::testing::Test {
protected:
    ReplyPairingValue() { pairing.reset({Margin, 0ms, {}}); }

    // A burst goes out at `at` and is answered `answer` later; the next goes
    // out 10 ms after that reply.
    void exchange(Clock::duration answer, bool isBurst = true)
    {
        pairing.sent(at, at, isBurst);
        ASSERT_FALSE(pairing.judgeReply({at + answer, false}));
        pairing.replyTaken(at + answer);
        at += answer + 10ms;
    }

    ReplyPairing pairing;
    Clock::time_point at = Clock::time_point {} + std::chrono::hours(1);
};

TEST_F(ReplyPairingValue, AReplyMuchSoonerThanTheBoardEverAnsweredIsNotTheSendingsOwn)
{
    exchange(100ms);
    pairing.sent(at, at, true);
    EXPECT_EQ(pairing.judgeReply({at + 50ms, false}), PairingAnomaly::ReplyTooEarly);
    // Within two fifths of the fastest answer it is the board's own jitter.
    EXPECT_FALSE(pairing.judgeReply({at + 70ms, false}));
    // Before the sending had left, nothing answers it.
    EXPECT_EQ(pairing.judgeReply({at + 200ms, true}), PairingAnomaly::ReplyBeforeSent);
}

// A first answer the computer itself slowed makes the next, prompt one look
// too early: that costs one trip back, where the board's speed is learnt
// again, so the slow answer cannot make every answer after it an anomaly.
TEST_F(ReplyPairingValue, TheBoardsSpeedIsLearntAgainAfterGoingBack)
{
    exchange(3000ms);
    pairing.sent(at, at, true);
    EXPECT_EQ(pairing.judgeReply({at + 100ms, false}), PairingAnomaly::ReplyTooEarly);
    ASSERT_TRUE(pairing.goBack(17));
    EXPECT_FALSE(pairing.fastestAnswer());
    exchange(100ms);
    exchange(120ms);
    pairing.sent(at, at, true);
    EXPECT_FALSE(pairing.judgeReply({at + 90ms, false}));
}

TEST_F(ReplyPairingValue, AddressRecordsAndBurstsAreJudgedByTheirOwnSpeed)
{
    exchange(20ms, false);
    exchange(200ms, true);
    // An address record answered in 20 ms is its usual speed, a burst's is not.
    pairing.sent(at, at, false);
    EXPECT_FALSE(pairing.judgeReply({at + 20ms, false}));
    pairing.sent(at, at, true);
    EXPECT_EQ(pairing.judgeReply({at + 20ms, false}), PairingAnomaly::ReplyTooEarly);
}

TEST_F(ReplyPairingValue, AnswerTimesCountFromWhenTheSendingLeftNotWhenItWasHandedOver)
{
    // A burst handed to a serial driver crosses the line for 3500 ms (a slow line, for round figures).
    for (int k = 0; k < 3; ++k) {
        pairing.sent(at, at + 3500ms, true);
        pairing.replyTaken(at + 3550ms);
        at += 4000ms;
    }
    EXPECT_EQ(pairing.fastestAnswer(), Clock::duration(50ms));
    EXPECT_EQ(pairing.lastLeftAt(), at - 4000ms + 3500ms);
}

// A board answering one sending at a time says the stray of a pairing one
// behind two answer times after the last sending: the quiet check outlasts
// it, and the link's hold on top.
TEST_F(ReplyPairingValue, AQuietCheckOutlastsTheStrayOfAPairingOneBehind)
{
    pairing.reset({Margin, 2000ms, {}});
    exchange(200ms);
    exchange(300ms);
    const Clock::time_point lastLeft = at;
    pairing.sent(lastLeft, lastLeft, true);
    pairing.replyTaken(lastLeft + 250ms);
    const Clock::time_point stray = lastLeft + 2 * 300ms;
    EXPECT_GT(pairing.quietCheckEnds(lastLeft + 250ms), stray + 2000ms);
    // Twice the slowest answer and the updater's 10 ms from a reply to its
    // next sending, the hold, and the board's jitter share of the answer.
    EXPECT_EQ(pairing.quietCheckEnds(lastLeft + 250ms), lastLeft + 2 * (300ms + 10ms) + 2000ms + 300ms / 4);
    // Once certain, the slowest answer starts afresh.
    pairing.becomeCertainAt(49);
    EXPECT_EQ(pairing.slowestAnswer(), Clock::duration::zero());
}

// The same slip as a computer takes it: the updater needs some time from a
// reply to its next sending, and every answer it measures in a slipped
// pairing is that much shorter than the board's (the reply it takes came
// from the sending before, which left that much earlier). Once a check has
// let such a slip pass on a busy computer, the slowest answer since is made
// of those short ones only, and the stray comes twice the reaction past
// twice the slowest measured answer: the next check counts the updater's
// own reaction in, so that it still sees the slip.
TEST_F(ReplyPairingValue, AQuietCheckCountsInTheUpdatersOwnReactionTime)
{
    constexpr auto SmallMargin = 500us;
    constexpr auto BoardAnswer = 40ms; // one sending at a time
    constexpr auto Reaction = 15ms;    // from taking a reply to the next sending's handing over (a busy computer)
    pairing.reset({SmallMargin, 0ms, {}});
    // The reply to the first sending is said twice, an answer time apart:
    // the copy is taken for the second sending, and each reply after it for
    // the sending after its own.
    Clock::time_point sentAt = at;
    pairing.sent(sentAt, sentAt, true);
    Clock::time_point boardFree = sentAt + BoardAnswer;                         // the first reply
    std::vector<Clock::time_point> saidAt {boardFree, boardFree + BoardAnswer}; // and its copy
    boardFree = saidAt.back();
    std::size_t heard = 0;
    for (int sending = 0; sending < 8; ++sending) {
        const Clock::time_point arrived = saidAt[heard++];
        ASSERT_FALSE(pairing.judgeReply({arrived, false})) << "sending " << sending;
        pairing.replyTaken(arrived);
        pairing.taken(sending, false);
        if (sending == 3)
            pairing.becomeCertainAt(sending); // a check the slip got past
        sentAt = arrived + Reaction;
        pairing.sent(sentAt, sentAt, true);
        boardFree = std::max(boardFree, sentAt) + BoardAnswer;
        saidAt.push_back(boardFree);
    }
    // Every answer measured since: the board's less the reaction.
    EXPECT_EQ(pairing.slowestAnswer(), BoardAnswer - Reaction);
    // The last sending's credited reply comes, then its stray.
    const Clock::time_point credited = saidAt[heard++];
    pairing.replyTaken(credited);
    const Clock::time_point stray = saidAt[heard];
    EXPECT_GT(pairing.quietCheckEnds(credited), stray);
    // A sending after a quiet check follows no reply: the check's wait is
    // no reaction, and does not lengthen the next check.
    pairing.becomeCertainAt(9);
    const Clock::time_point afterCheck = credited + 500ms;
    pairing.sent(afterCheck, afterCheck, true);
    pairing.replyTaken(afterCheck + BoardAnswer);
    // The margin: a quarter of the slowest answer, the least margin when that is more.
    EXPECT_EQ(pairing.quietCheckEnds(afterCheck + BoardAnswer), afterCheck + 2 * BoardAnswer + BoardAnswer / 4);
    pairing.reset({SmallMargin, 0ms, {}});
    pairing.sent(at, at, true);
    pairing.replyTaken(at + 1ms);
    EXPECT_EQ(pairing.quietCheckEnds(at + 1ms), at + 2ms + SmallMargin);
}

TEST_F(ReplyPairingValue, QuietChecksComeAroundAddressRecordsAfterAnomaliesAndEverySixteenBursts)
{
    pairing.becomeCertainAt(1);
    EXPECT_FALSE(pairing.needsQuietCheck(1, true)); // at the certain point
    exchange(100ms);                                // the board's answer time, vouched for
    EXPECT_FALSE(pairing.taken(1, false));
    int line = 17;
    for (int k = 1; k < QuietCheckEvery; ++k, line += 16) {
        EXPECT_FALSE(pairing.needsQuietCheck(line, true)) << line;
        exchange(100ms);
        pairing.taken(line, false);
    }
    EXPECT_TRUE(pairing.needsQuietCheck(line, true));
    EXPECT_TRUE(pairing.needsQuietCheck(line, false)); // an address record
    // An anomaly at `line`: back to 1, and every burst up to it checked first.
    EXPECT_EQ(pairing.goBack(line), 1);
    pairing.becomeCertainAt(17);
    EXPECT_TRUE(pairing.needsQuietCheck(33, true));
    pairing.becomeCertainAt(line + 16);
    EXPECT_FALSE(pairing.needsQuietCheck(line + 16, true));
}

// A copy credited to the next sending from a board that works on the next
// sending meanwhile: the copy came 20 ms after its reply, so of the next two
// answers one is 20 ms, the other the rest of the board's 40 ms. Neither is
// too early for an answer, but half the answer the board gave right after a
// certain point is short enough to check the line before the next sending.
// An answer off by a quarter or less is the board's own jitter. A board busy
// while it says the copy delays every later answer alike: only the copy's
// own answer shows, markedly slow when the copy came late. A check clears
// the mark.
TEST_F(ReplyPairingValue, AnAnswerOutOfLineWithTheVouchedOneSetsOffAQuietCheck)
{
    pairing.becomeCertainAt(1);
    exchange(40ms); // the first sending after the certain point: the board's own answer
    pairing.taken(1, false);
    exchange(32ms);
    pairing.taken(17, false);
    exchange(50ms);
    pairing.taken(33, false);
    EXPECT_FALSE(pairing.answerOutOfLine());
    EXPECT_FALSE(pairing.needsQuietCheck(49, true));
    exchange(20ms);
    pairing.taken(49, false);
    EXPECT_TRUE(pairing.answerOutOfLine());
    EXPECT_TRUE(pairing.needsQuietCheck(65, true));
    pairing.becomeCertainAt(65);
    EXPECT_FALSE(pairing.needsQuietCheck(81, true));
    // The vouched answer stands for the rest of the write.
    exchange(40ms);
    pairing.taken(65, false);
    exchange(51ms);
    EXPECT_TRUE(pairing.answerOutOfLine());
}

// Answer times judge a slip only where half the board's answer stands clear
// of the blur: up to four times it (the computer's, and a USB adapter's
// timer on top), every burst waits for a quiet check. So too where the
// board's answer is mostly the network's round trip: behind Nagle's
// algorithm a slipped pairing's answers each take one round trip, short of
// the board's by its own share only.
TEST_F(ReplyPairingValue, ABoardAnsweringWithinTheBlurIsCheckedBeforeEveryBurst)
{
    struct Case {
        Clock::duration board;
        Clock::duration arrivalBlur;
        bool judged;
        Clock::duration roundTrip = 0ms;
    };
    const Case cases[] = {
        {3ms, 0ms, false},        {8ms, 0ms, false},        {19ms, 0ms, false},      {20ms, 0ms, true},
        {40ms, 0ms, true},        {40ms, 16ms, false},      {84ms, 16ms, true},      {20ms, 0ms, true, 1ms},
        {21ms, 0ms, false, 20ms}, {40ms, 0ms, false, 30ms}, {40ms, 0ms, true, 29ms}, {100ms, 0ms, true, 50ms},
    };
    for (const Case& c : cases) {
        pairing.reset({Margin, c.arrivalBlur, c.arrivalBlur, c.roundTrip});
        pairing.becomeCertainAt(1);
        EXPECT_TRUE(pairing.needsQuietCheck(17, true)); // nothing known of the board yet
        exchange(c.board);
        pairing.taken(1, false);
        exchange(c.board);
        pairing.taken(17, false);
        const auto board = std::chrono::duration_cast<std::chrono::milliseconds>(c.board).count();
        EXPECT_EQ(pairing.answerTimesJudge(), c.judged) << board << " ms";
        EXPECT_EQ(pairing.needsQuietCheck(33, true), !c.judged) << board << " ms";
        // The stray of a pairing one behind comes inside the check.
        EXPECT_GT(pairing.quietCheckEnds(at), pairing.lastLeftAt() + 2 * c.board) << board << " ms";
    }
}

TEST_F(ReplyPairingValue, GoingBackToTheSamePointTooOftenEndsIt)
{
    pairing.becomeCertainAt(17);
    for (int k = 0; k < MaxResynchronisations; ++k)
        EXPECT_EQ(pairing.goBack(33), 17);
    EXPECT_FALSE(pairing.goBack(33));
    EXPECT_EQ(pairing.resynchronisations(), MaxResynchronisations);
    EXPECT_EQ(pairing.furthestLine(), 33);
}

// At the certain point an unanswered sending goes again at once; a late
// reply then answers the same burst, whenever it comes, and tells nothing of
// the board's speed. Elsewhere an empty wait sends the write back.
TEST_F(ReplyPairingValue, AnEmptyWaitRepeatsOnlyAtTheCertainPoint)
{
    exchange(100ms);
    pairing.becomeCertainAt(17);
    EXPECT_EQ(pairing.waitEndedEmpty(33), PairingAnomaly::NoReply);
    EXPECT_FALSE(pairing.waitEndedEmpty(17));
    pairing.sent(at, at, true);
    EXPECT_FALSE(pairing.judgeReply({at + 10ms, false}));
    pairing.replyTaken(at + 10ms);
    EXPECT_EQ(pairing.fastestAnswer(), Clock::duration(100ms));
    EXPECT_TRUE(pairing.taken(17, false)); // the line must fall quiet first
}

TEST_F(ReplyPairingValue, ANewWriteStartsFromNothing)
{
    exchange(100ms);
    pairing.becomeCertainAt(33);
    pairing.goBack(49);
    pairing.nextSending(33);
    pairing.reset({Margin, 0ms, {}});
    EXPECT_EQ(pairing.certainLine(), 0);
    EXPECT_EQ(pairing.resynchronisations(), 0);
    EXPECT_EQ(pairing.furthestLine(), 0);
    EXPECT_FALSE(pairing.fastestAnswer());
    EXPECT_EQ(pairing.nextSending(33), 1);
}

// A reply after the end-of-file record: every record was acknowledged, yet
// one of them was credited to the wrong burst somewhere. The account says
// the bank may hold the whole image or only part, never either as a fact.
TEST(ReplyAfterTheEnd, LeavesTheBankWholeOrPartAndTheWriteToRepeat)
{
    WriteResult result;
    result.outcome = WriteOutcome::Incomplete;
    result.reason = IncompleteReason::ReplyAfterEnd;
    result.lastLine = FirmwareImage::carried().lineCount() - 2;
    const OutcomeAccount account = accountOf(Bank::M1, result, FirmwareImage::carried());
    EXPECT_EQ(account.ending, Ending::Incomplete);
    EXPECT_EQ(account.bankContent, BankContent::WholeOrPart);
    EXPECT_STREQ(bankContentName(account.bankContent), "whole_or_part");
    EXPECT_EQ(account.next, NextStep::RepeatWrite);
    EXPECT_FALSE(reasonText(account.reason).empty());
}

} // namespace
