#include "loader/reply_pairing.h"

#include <algorithm>

namespace loader {

void ReplyPairing::reset(const Blur& blur)
{
    *this = ReplyPairing {};
    m_blur = blur;
    // Line 0 was an address record: what follows it is checked first.
    m_afterAddressRecord = true;
}

std::optional<PairingAnomaly> ReplyPairing::judgeWaitingReply(bool replyWaiting) const
{
    if (replyWaiting)
        return PairingAnomaly::ReplyNotOwed;
    return std::nullopt;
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

// C3: a first sending's reply just past the wait is still taken for it, so
// nothing goes again; a repeat gets no grace (a board that has gone quiet is
// not waited on twice as long).
Clock::time_point ReplyPairing::replyWaitEnds(int line, Clock::duration replyWait, Clock::duration grace) const
{
    const auto sendings = m_sendings.find(line);
    const bool first = sendings == m_sendings.end() || sendings->second <= 1;
    return m_lastLeftAt + replyWait + (first ? grace : Clock::duration::zero());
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

std::optional<Clock::duration> ReplyPairing::vouchedAnswer() const
{
    const Clock::duration vouched = forLastKind(m_vouchedAnswers);
    if (vouched == Clock::duration::max())
        return std::nullopt;
    return vouched;
}

// C4. At the certain point every reply that can come answers this same
// burst, so only the reply before the bytes left is no answer there.
std::optional<PairingAnomaly> ReplyPairing::judgeReply(const Arrival& arrival) const
{
    if (arrival.beforeOutputLeft)
        return PairingAnomaly::ReplyBeforeSent;
    const std::optional<Clock::duration> fastest = fastestAnswer();
    if (!m_lateReplyPossible && fastest) {
        const Clock::duration margin = std::max<Clock::duration>(shareOf<EarlyShare>(*fastest), StallAllowance);
        if (answerTime(arrival.at) + margin < *fastest)
            return PairingAnomaly::ReplyTooEarly;
    }
    if (arrival.anotherVerdictWithIt)
        return PairingAnomaly::ConflictingReplies;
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
    // C6: the first answer after a certain point is the board's own.
    if (m_sentSinceCertain == 1)
        vouched = std::min(vouched, answer);
    else if (isOutOfLine(answer))
        m_answerOutOfLine = true;
}

// C6: the jitter share of the board's answer, and at least the blur.
Clock::duration ReplyPairing::outOfLineMargin(Clock::duration vouched) const
{
    return std::max(shareOf<JitterShare>(vouched), m_blur.clock + m_blur.arrival);
}

bool ReplyPairing::isOutOfLine(Clock::duration answer) const
{
    const std::optional<Clock::duration> vouched = vouchedAnswer();
    if (!vouched)
        return false;
    const Clock::duration margin = outOfLineMargin(*vouched);
    return answer + margin < *vouched || answer > *vouched + margin;
}

// C6. A board behind Nagle's algorithm whose words are held for our
// acknowledgements answers in one round trip once the pairing has slipped
// (each word waits for the acknowledgement of the one before): answer times
// show that slip only when the board's own share of its answer, over the
// round trip, stands out of line.
bool ReplyPairing::answerTimesJudge() const
{
    const Clock::duration vouched = m_vouchedAnswers[1];
    return vouched != Clock::duration::max() && vouched >= JudgeableAnswerInBlurs * (m_blur.clock + m_blur.arrival)
           && vouched - m_blur.roundTrip > outOfLineMargin(vouched);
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

std::optional<PairingAnomaly> ReplyPairing::waitEndedEmpty(int line)
{
    if (line != m_certainLine)
        return PairingAnomaly::NoReply;
    m_lateReplyPossible = true;
    return std::nullopt;
}

// C7. After an anomaly, trust is earned again burst by burst up to where it
// was met: a loss while catching up then costs no second trip back.
bool ReplyPairing::needsQuietCheck(int line, bool isBurst) const
{
    return line != m_certainLine
           && (!isBurst || m_afterAddressRecord || line <= m_quietCheckAt || m_answerOutOfLine || !answerTimesJudge()
               || m_creditedSinceCertain >= QuietCheckEvery);
}

// C7: past the last sending, twice the board's answer time and twice the
// updater's slowest reaction, the link's hold, and a margin for the stray's
// own answer. The board's answer time is the largest of the slowest answer
// since the certain point, the slowest of the stretch before it and the
// vouched one: a copy taken for the first sending after a check makes that
// one answer short, never two stretches' worth.
Clock::time_point ReplyPairing::quietCheckEnds(Clock::time_point now) const
{
    const Clock::duration answer
        = std::max({m_slowestAnswer, m_slowestBefore, vouchedAnswer().value_or(Clock::duration::zero())});
    const Clock::duration margin = std::max(m_blur.clock, shareOf<JitterShare>(answer));
    return std::max(now, m_lastLeftAt + 2 * (answer + m_slowestReaction) + m_blur.deliveryHold + margin);
}

std::optional<PairingAnomaly> ReplyPairing::quietCheckEnded(int line, bool replyCame)
{
    if (replyCame)
        return PairingAnomaly::QuietCheckBroken;
    becomeCertainAt(line);
    return std::nullopt;
}

void ReplyPairing::becomeCertainAt(int line)
{
    if (line > m_certainLine)
        m_resynchronisationsHere = 0;
    m_certainLine = line;
    m_creditedSinceCertain = 0;
    m_sentSinceCertain = 0;
    m_answerOutOfLine = false;
    m_lateReplyPossible = false;
    if (line >= m_quietCheckAt)
        m_quietCheckAt = -1;
    if (m_slowestAnswer > Clock::duration::zero())
        m_slowestBefore = m_slowestAnswer;
    m_slowestAnswer = {};
    // The next sending follows the check, not a reply.
    m_slowestReaction = {};
    m_lastTakenAt.reset();
}

// C8.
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
    m_answerOutOfLine = false;
    m_afterAddressRecord = false;
    m_lastTakenAt.reset();
    // The fastest answer may have been a slow one (a late first reply makes
    // every prompt one after it look too early): once the line has fallen
    // quiet, the board's speed is learnt again.
    m_fastestAnswers[0] = m_fastestAnswers[1] = Clock::duration::max();
    return m_certainLine;
}

} // namespace loader
