#include "loader/reply_pairing.h"

#include <algorithm>

namespace loader {

void ReplyPairing::reset(Clock::duration quietMargin, Clock::duration deliveryHold)
{
    *this = ReplyPairing {};
    m_quietMargin = quietMargin;
    m_deliveryHold = deliveryHold;
    // Line 0 was an address record: what follows it is checked first.
    m_afterAddressRecord = true;
}

void ReplyPairing::sent(Clock::time_point at, Clock::time_point leavesAt, bool isBurst)
{
    if (m_lastTakenAt)
        m_slowestReaction = std::max(m_slowestReaction, at - *m_lastTakenAt);
    m_lastTakenAt.reset();
    m_lastWasBurst = isBurst;
    ++m_sentSinceCertain;
    m_lastSentAt = at;
    m_lastLeftAt = std::max(at, leavesAt);
}

// Of the two answer times kept per kind of sending (address records,
// bursts), the one that holds for the kind last sent; max while none came.
// An address record takes the board no longer to answer than a burst
// (nothing goes into flash), so the burst's bounds it as well. Address
// records are few: without that, the first one's answer, timed while this
// computer was busy, would stand for the board's speed to the end of the
// write and make the next one's look too early.
Clock::duration ReplyPairing::forLastKind(const Clock::duration (&answers)[2]) const
{
    const Clock::duration own = answers[m_lastWasBurst ? 1 : 0];
    return m_lastWasBurst || own == Clock::duration::max() ? own : std::min(own, answers[1]);
}

std::optional<Clock::duration> ReplyPairing::fastestAnswer() const
{
    const Clock::duration fastest = forLastKind(m_fastestAnswers);
    if (fastest == Clock::duration::max())
        return std::nullopt;
    return fastest;
}

// The board needs some time to take a burst and answer it, and that time
// hardly shrinks: a reply much sooner than any before cannot be this
// sending's own. It is a copy of an earlier reply, or an earlier sending's
// reply that the link held back and let go when this sending went (Nagle's
// algorithm in the board's stack waits for our acknowledgement). The margin,
// two fifths of the fastest answer, leaves every genuine answer its jitter,
// and is narrow enough that a copy passes for an answer at most once: a copy
// credited to the next sending comes at least three fifths of an answer time
// after it, so that sending's own reply comes at most two fifths after the
// sending behind it, which is then too early. Below the resolution of the
// computer's clock and scheduler nothing is told apart. The fastest answer
// counts from the first one: a first answer the computer itself slowed makes
// the prompt one after it look too early, which costs one trip back (and the
// speed is learnt again there), never a wrong verdict; waiting for a few
// answers first would leave a copy early in the write unseen.
std::optional<PairingAnomaly> ReplyPairing::judgeReply(Clock::time_point at, bool beforeOutputLeft) const
{
    if (beforeOutputLeft)
        return PairingAnomaly::ReplyBeforeSent;
    // At the certain point every reply that can come answers this same burst.
    const std::optional<Clock::duration> fastest = fastestAnswer();
    if (m_lateReplyPossible || !fastest)
        return std::nullopt;
    const Clock::duration answer = answerTime(at);
    const Clock::duration margin = std::max<Clock::duration>(*fastest * 2 / 5, AnswerTimeResolution);
    if (answer + margin < *fastest)
        return PairingAnomaly::ReplyTooEarly;
    return std::nullopt;
}

// From when the sending left; a reply the link let through before that (the
// line turned out faster than its baud rate) counts from the handing over.
Clock::duration ReplyPairing::answerTime(Clock::time_point at) const
{
    return at - (at >= m_lastLeftAt ? m_lastLeftAt : m_lastSentAt);
}

void ReplyPairing::replyTaken(Clock::time_point at)
{
    const Clock::duration answer = std::max(Clock::duration::zero(), answerTime(at));
    m_slowestAnswer = std::max(m_slowestAnswer, answer);
    m_lastTakenAt = at;
    // A reply that may answer an earlier sending of the burst tells nothing of how fast the board is.
    if (m_lateReplyPossible)
        return;
    fastest() = std::min(fastest(), answer);
    Clock::duration& vouched = m_vouchedAnswers[m_lastWasBurst ? 1 : 0];
    if (m_sentSinceCertain == 1)
        vouched = std::min(vouched, answer);
    else if (isShortAnswer(answer))
        m_shortAnswerSeen = true;
}

// A copy credited to the next sending leaves the pairing one behind, and
// from a board whose words come when it says them, of two answers in a row
// one is then at most half an answer time: the copy came some time c after
// its reply, which the updater took and sent on at once, and the next
// sending's real reply comes an answer time after the reply, less c and the
// updater's reaction. In a pairing that stays behind, two sendings are out
// at once and every answer is about half. The board's answer to the first
// sending after a certain point is its own (nothing else is owed), and the
// fastest of those is the board's answer time, vouched for; the measured
// answers only lengthen with a busy computer (both ends are timed on the
// safe side), so genuine answers fall short of it only by the board's own
// jitter. A quarter, and at least ShortAnswerResolution, is left for that.
// Such an answer does not prove a slip, so it costs a quiet check, not a
// trip back. A board whose words are paced by the updater's
// acknowledgements (Nagle's algorithm against a board faster than the way
// there and back) shows no short answer: only a quiet check sees its slip.
bool ReplyPairing::isShortAnswer(Clock::duration answer) const
{
    const Clock::duration vouched = forLastKind(m_vouchedAnswers);
    if (vouched == Clock::duration::max())
        return false;
    return answer + std::max<Clock::duration>(vouched / 4, ShortAnswerResolution) < vouched;
}

bool ReplyPairing::taken(int line, bool wasAddress)
{
    m_sendings.erase(line);
    m_afterAddressRecord = wasAddress;
    if (m_lateReplyPossible)
        return true;
    ++m_creditedSinceCertain;
    return false;
}

bool ReplyPairing::waitEndedEmpty(int line)
{
    if (line != m_certainLine)
        return false;
    m_lateReplyPossible = true;
    return true;
}

bool ReplyPairing::needsQuietCheck(int line, bool isBurst) const
{
    // After an anomaly, trust is earned again burst by burst up to where it
    // was met: a loss while catching up then costs no second trip back.
    return line != m_certainLine
           && (!isBurst || m_afterAddressRecord || line <= m_quietCheckAt || m_shortAnswerSeen
               || m_creditedSinceCertain >= QuietCheckEvery);
}

// Under the model nothing is owed during a quiet check. A pairing that has
// slipped by one shows as a stray: from a board that answers one sending at
// a time, the reply to the last sending comes two answer times after it (the
// reply credited to it was the one before, which took one answer time), so
// the check waits twice the slowest answer since the certain point, and
// whatever the link may hold a word back, and a margin. In a slipped
// pairing every answer measured is short by the updater's own time from a
// reply to the next sending (the reply taken came from the sending before,
// which left that much earlier): the board's answer time is the measured
// one plus that reaction, and twice it is waited. The margin is for the
// stray's own answer, which may be slower than any of the stretch's: a
// quarter of the slowest answer for the board's jitter, and at least the
// computer's own (its timers and scheduler).
Clock::time_point ReplyPairing::quietCheckEnds(Clock::time_point now) const
{
    const Clock::duration margin = std::max<Clock::duration>(m_quietMargin, m_slowestAnswer / 4);
    return std::max(now, m_lastLeftAt + 2 * (m_slowestAnswer + m_slowestReaction) + m_deliveryHold + margin);
}

void ReplyPairing::becomeCertainAt(int line)
{
    if (line > m_certainLine)
        m_resynchronisationsHere = 0;
    m_certainLine = line;
    m_creditedSinceCertain = 0;
    m_sentSinceCertain = 0;
    m_shortAnswerSeen = false;
    m_lateReplyPossible = false;
    if (line >= m_quietCheckAt)
        m_quietCheckAt = -1;
    m_slowestAnswer = {};
    // The next sending follows the check, not a reply.
    m_slowestReaction = {};
    m_lastTakenAt.reset();
}

std::optional<int> ReplyPairing::goBack(int line)
{
    if (++m_resynchronisationsHere > MaxResynchronisations)
        return std::nullopt;
    ++m_resynchronisations;
    m_furthestLine = std::max(m_furthestLine, line);
    if (line > m_certainLine)
        m_quietCheckAt = std::max(m_quietCheckAt, line);
    m_creditedSinceCertain = 0;
    m_sentSinceCertain = 0;
    m_shortAnswerSeen = false;
    m_afterAddressRecord = false;
    m_lastTakenAt.reset();
    // The fastest answer may have been a slow one (a late first reply makes
    // every prompt one after it look too early): once the line has fallen
    // quiet, the board's speed is learnt again.
    m_fastestAnswers[0] = m_fastestAnswers[1] = Clock::duration::max();
    return m_certainLine;
}

} // namespace loader
