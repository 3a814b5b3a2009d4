#pragma once
// The argument that pairs the board's replies with the sendings they answer,
// held as one value: the last point the write is certain of, what was taken
// on trust since, how often each sending went, how fast and how slowly the
// board has answered, and the anomalies met. Its operations are the
// argument's clauses (board_session.cpp states it); BoardSession does the
// waiting, the sending and the reading around it. Nothing here touches a link.
#include <chrono>
#include <map>
#include <optional>

namespace loader {

using Clock = std::chrono::steady_clock;

// Why the write stopped trusting which reply answered which sending, let the
// line fall quiet and went back to the last point it is certain of.
enum class PairingAnomaly {
    NoReply,             // a reply wait ended empty while bursts were credited on trust
    ReplyNotOwed,        // a reply came while none was owed
    ReplyBeforeSent,     // a reply came before the bytes it would answer had left
    ConflictingReplies,  // one read held two verdicts
    QuietCheckBroken,    // a reply came during a quiet check
    ReplyTooEarly,       // a reply came sooner after its sending than the board has ever answered
};

// An answer this much shorter than the board's vouched answer time (at least
// a quarter of it) sets off a quiet check before the next sending.
inline constexpr std::chrono::milliseconds ShortAnswerResolution {4};

// A quiet check makes a point the write is certain of at least every this many bursts.
inline constexpr int QuietCheckEvery = 16;
// The write goes back to the same certain point at most this many times.
inline constexpr int MaxResynchronisations = 10;
// Answer times closer together than this are one as far as the computer's
// clock and scheduler can tell: a busy computer pauses a program for this
// long, and Windows keeps time in ticks of 15.6 ms.
inline constexpr std::chrono::milliseconds AnswerTimeResolution {16};

class ReplyPairing {
public:
    // A new write: its start is certain, nothing was taken on trust, nothing
    // is known of the board's answers. `quietMargin` is added to every quiet
    // check; `deliveryHold` is how long the link may hold a word of the board's.
    void reset(Clock::duration quietMargin, Clock::duration deliveryHold);

    // The burst or address record at `line` goes out once more: how many
    // times it has gone out now.
    int nextSending(int line) { return ++m_sendings[line]; }
    // A sending that awaits a reply (the last record of a burst, an address
    // record) was handed over at `at`; its bytes cannot all have left before
    // `leavesAt` (the link's own measure; earlier than `at` when it has none).
    // A burst and an address record are answered at their own speeds (the
    // board writes a burst into flash first).
    void sent(Clock::time_point at, Clock::time_point leavesAt, bool isBurst);
    // When the last sending's bytes had all left: its reply wait counts from then.
    Clock::time_point lastLeftAt() const { return m_lastLeftAt; }

    // An utterance arrived at `at` for the sending just sent. Nothing when it
    // can be that sending's own reply, else why it cannot: its bytes had not
    // left (`beforeOutputLeft`, measured by the link), or it came sooner than
    // the board has ever answered, less a margin.
    std::optional<PairingAnomaly> judgeReply(Clock::time_point at, bool beforeOutputLeft) const;
    // The utterance was taken as the sending's answer: its time counts
    // towards the slowest and the fastest answer.
    void replyTaken(Clock::time_point at);

    // The board took the sending at `line` (an address record when
    // `wasAddress`). Returns whether the line must fall quiet before the
    // write goes on: a reply to an earlier sending of it may still be on its way.
    bool taken(int line, bool wasAddress);
    // The board asked for the burst at `line` again: its count of sendings starts afresh.
    void askedAgain(int line) { m_sendings[line] = 0; }
    // The reply wait of the sending at `line` ended empty. True when the same
    // sending may simply go again (the write stands at its certain point, so
    // whatever comes late answers that same burst); false when the write must
    // go back.
    bool waitEndedEmpty(int line);

    // An answer was short enough to make a slipped pairing likely: the next
    // sending waits for a quiet check.
    bool shortAnswerSeen() const { return m_shortAnswerSeen; }
    // Whether the sending at `line` must wait for a quiet check first.
    bool needsQuietCheck(int line, bool isBurst) const;
    // Until when a quiet check started at `now` waits for a reply nothing is owed.
    Clock::time_point quietCheckEnds(Clock::time_point now) const;
    // The check passed (or the line fell quiet): `line` is certain.
    void becomeCertainAt(int line);

    // An anomaly at `line`: the write goes back to the certain point, which
    // it returns, or nothing once it has gone back there too often.
    std::optional<int> goBack(int line);
    // The line has fallen quiet after going back: nothing late can come.
    void fellQuiet() { m_lateReplyPossible = false; }

    int certainLine() const { return m_certainLine; }
    int furthestLine() const { return m_furthestLine; }
    int resynchronisations() const { return m_resynchronisations; }
    Clock::duration slowestAnswer() const { return m_slowestAnswer; }
    // The fastest answer to the kind of sending last sent, once one came.
    std::optional<Clock::duration> fastestAnswer() const;

private:
    Clock::duration m_quietMargin {};
    Clock::duration m_deliveryHold {};
    int m_certainLine = 0;           // where going back sends again from
    int m_quietCheckAt = -1;         // the line of the last anomaly: every burst up to it is made certain
    int m_creditedSinceCertain = 0;  // sendings credited on trust since the certain point
    bool m_afterAddressRecord = false;
    bool m_lateReplyPossible = false;  // a sending of this burst went unanswered and may still be
    int m_sentSinceCertain = 0;        // sendings since the certain point, repeats included
    bool m_shortAnswerSeen = false;
    Clock::duration answerTime(Clock::time_point at) const;

    Clock::time_point m_lastSentAt {};
    Clock::time_point m_lastLeftAt {};
    Clock::duration m_slowestAnswer {};                  // since the certain point
    // When the last reply was taken, until the sending it sets off; and the
    // longest the updater took from a reply to the sending after it.
    std::optional<Clock::time_point> m_lastTakenAt;
    Clock::duration m_slowestReaction {};                // since the certain point
    bool m_lastWasBurst = false;
    // Over the whole write: to address records, to bursts.
    Clock::duration m_fastestAnswers[2] {Clock::duration::max(), Clock::duration::max()};
    Clock::duration& fastest() { return m_fastestAnswers[m_lastWasBurst ? 1 : 0]; }
    // Over the whole write, the fastest answer to the first sending after a
    // certain point (nothing else can answer it): to address records, to bursts.
    Clock::duration m_vouchedAnswers[2] {Clock::duration::max(), Clock::duration::max()};
    bool isShortAnswer(Clock::duration answer) const;
    Clock::duration forLastKind(const Clock::duration (&answers)[2]) const;
    int m_resynchronisations = 0;
    int m_resynchronisationsHere = 0;  // without the certain point moving on
    int m_furthestLine = 0;            // the furthest the write got, before going back
    std::map<int, int> m_sendings;     // sendings of the burst or record at a line, until it is taken
};

} // namespace loader
