#pragma once
// The argument that pairs the board's replies with the sendings they answer,
// held as one value: the last point the write is certain of, what was taken
// on trust since, how often each sending went, how fast and how slowly the
// board has answered, and the anomalies met. docs/pairing.md states the
// argument (the fault model, the link model and its numbered clauses); the
// operations below carry its clauses out, and their comments name them.
// BoardSession does the waiting, the sending and the reading around it and
// asks this value what each thing it meets means. Nothing here touches a link.
#include <chrono>
#include <map>
#include <optional>
#include <ratio>

namespace loader {

using Clock = std::chrono::steady_clock;

// Why the write stopped trusting which reply answered which sending, let the
// line fall quiet and went back to the last point it is certain of.
enum class PairingAnomaly {
    NoReply,            // a reply wait ended empty while bursts were credited on trust
    ReplyNotOwed,       // a reply came while none was owed
    ReplyBeforeSent,    // a reply came before the bytes it would answer had left
    ConflictingReplies, // one read held two verdicts
    QuietCheckBroken,   // a reply came during a quiet check
    ReplyTooEarly,      // a reply came sooner after its sending than the board has ever answered
};

// The margins of the argument, each named once with its reason (docs/pairing.md, "Margins").

// M1: a reply sooner than the fastest answer by more than this share of it
// cannot be the sending's own (clause C4).
using EarlyShare = std::ratio<2, 5>;
// M2: the board's own jitter: a genuine answer strays from the board's
// answer time by no more than this share of it (clauses C6, C7).
using JitterShare = std::ratio<1, 4>;
// M3: the least the too-early verdict leaves a reply, whatever the board's
// speed: that verdict costs a trip back, so it is kept clear of a computer
// stalled for a scheduler's time slice or a Windows timer tick (clause C4).
inline constexpr std::chrono::milliseconds StallAllowance {16};
// M4, the computer's timing blur, comes with the timings (SessionTimings::clockBlur);
// M5, the link's own, from the link (BoardLink::arrivalBlur, deliveryHold).
// M6: answer times judge a slip only on a board whose answer time is more
// than this many times the blur: a slip's tell-tale answer is at most half
// the board's, and it must fall below the board's less its jitter share
// with the blur on top (clause C6).
inline constexpr int JudgeableAnswerInBlurs = 4;

// A quiet check makes a point the write is certain of at least every this many bursts (clause C7).
inline constexpr int QuietCheckEvery = 16;
// The write goes back to the same certain point at most this many times.
inline constexpr int MaxResynchronisations = 10;

template <typename Share>
constexpr Clock::duration shareOf(Clock::duration whole)
{
    return whole * Share::num / Share::den;
}

class ReplyPairing {
public:
    // What the pairing is told of the computer and the link at the start of a write.
    struct Blur {
        Clock::duration clock {};        // M4: the most this computer may add to a time it takes
        Clock::duration deliveryHold {}; // how long the link may hold a word (a quiet check waits it out)
        Clock::duration arrival {};      // how much later than it came the link may hand a word on
        Clock::duration roundTrip {};    // the network's round trip: no answer can take less
    };
    // A new write: its start is certain, nothing was taken on trust, nothing
    // is known of the board's answers.
    void reset(const Blur& blur);

    // The burst or address record at `line` goes out once more: how many
    // times it has gone out now.
    int nextSending(int line) { return ++m_sendings[line]; }
    // C2: before a sending that awaits a reply nothing is owed; a reply
    // already waiting makes an anomaly.
    std::optional<PairingAnomaly> judgeWaitingReply(bool replyWaiting) const;
    // A sending that awaits a reply (the last record of a burst, an address
    // record) was handed over at `at`; its bytes cannot all have left before
    // `leavesAt` (the link's own measure; earlier than `at` when it has none).
    // A burst and an address record are answered at their own speeds (the
    // board writes a burst into flash first).
    void sent(Clock::time_point at, Clock::time_point leavesAt, bool isBurst);
    // When the last sending's bytes had all left: its reply wait counts from then.
    Clock::time_point lastLeftAt() const { return m_lastLeftAt; }
    // C3: until when the reply to the sending at `line` is awaited: the
    // reply wait, and the grace on top for the line's first sending.
    Clock::time_point replyWaitEnds(int line, Clock::duration replyWait, Clock::duration grace) const;

    // What an utterance that arrived at `at` for the sending just sent means.
    struct Arrival {
        Clock::time_point at {};
        bool beforeOutputLeft = false;     // the link measured it complete before the bytes had left
        bool anotherVerdictWithIt = false; // the same read held another verdict before it
    };
    // Nothing when it can be that sending's own reply (C4), else why it cannot.
    std::optional<PairingAnomaly> judgeReply(const Arrival& arrival) const;
    // The utterance was taken as the sending's answer (C1): its time counts
    // towards the board's answer times, and an answer out of line with the
    // board's sets off a quiet check (C6).
    void replyTaken(Clock::time_point at);

    // The board took the sending at `line` (an address record when
    // `wasAddress`). Returns whether the line must fall quiet before the
    // write goes on: a reply to an earlier sending of it may still be on its way (C5).
    bool taken(int line, bool wasAddress);
    // The board asked for the burst at `line` again: its count of sendings starts afresh.
    void askedAgain(int line) { m_sendings[line] = 0; }
    // C5: the reply wait of the sending at `line` ended empty. Nothing when
    // the same sending may simply go again (the write stands at its certain
    // point, so whatever comes late answers that same burst), else the
    // anomaly that sends the write back.
    std::optional<PairingAnomaly> waitEndedEmpty(int line);

    // C6: an answer was out of line with the board's (markedly short or
    // slow): the next sending waits for a quiet check.
    bool answerOutOfLine() const { return m_answerOutOfLine; }
    // C6: whether the board's answers stand clear of the computer's and the
    // link's blur, and its own share of them clear of the network's round
    // trip, so that answer times can show a slip at all.
    bool answerTimesJudge() const;
    // C7: whether the sending at `line` must wait for a quiet check first.
    bool needsQuietCheck(int line, bool isBurst) const;
    // C7: until when a quiet check started at `now` waits for a reply nothing is owed.
    Clock::time_point quietCheckEnds(Clock::time_point now) const;
    // C7: the quiet check before `line` ended, a reply having come during it
    // or not: nothing and `line` is certain, or the anomaly.
    std::optional<PairingAnomaly> quietCheckEnded(int line, bool replyCame);
    // The line fell quiet with nothing owed: `line` is certain.
    void becomeCertainAt(int line);

    // An anomaly at `line`: the write goes back to the certain point, which
    // it returns, or nothing once it has gone back there too often (C8).
    std::optional<int> goBack(int line);
    // The line has fallen quiet after going back: nothing late can come.
    void fellQuiet() { m_lateReplyPossible = false; }

    int certainLine() const { return m_certainLine; }
    int furthestLine() const { return m_furthestLine; }
    int resynchronisations() const { return m_resynchronisations; }
    Clock::duration slowestAnswer() const { return m_slowestAnswer; }
    // The fastest answer to the kind of sending last sent, once one came.
    std::optional<Clock::duration> fastestAnswer() const;
    // The board's answer time to the kind of sending last sent as vouched
    // for (its answer to a first sending after a certain point), once one came.
    std::optional<Clock::duration> vouchedAnswer() const;

private:
    Blur m_blur;
    int m_certainLine = 0;          // where going back sends again from
    int m_quietCheckAt = -1;        // the line of the last anomaly: every burst up to it is made certain
    int m_creditedSinceCertain = 0; // sendings credited on trust since the certain point
    bool m_afterAddressRecord = false;
    bool m_lateReplyPossible = false; // a sending of this burst went unanswered and may still be
    int m_sentSinceCertain = 0;       // sendings since the certain point, repeats included
    bool m_answerOutOfLine = false;
    Clock::duration answerTime(Clock::time_point at) const;

    Clock::time_point m_lastSentAt {};
    Clock::time_point m_lastLeftAt {};
    Clock::duration m_slowestAnswer {}; // since the certain point
    Clock::duration m_slowestBefore {}; // in the stretch before it
    // When the last reply was taken, until the sending it sets off; and the
    // longest the updater took from a reply to the sending after it.
    std::optional<Clock::time_point> m_lastTakenAt;
    Clock::duration m_slowestReaction {}; // since the certain point
    bool m_lastWasBurst = false;
    // Over the whole write: to address records, to bursts.
    Clock::duration m_fastestAnswers[2] {Clock::duration::max(), Clock::duration::max()};
    Clock::duration& fastest() { return m_fastestAnswers[m_lastWasBurst ? 1 : 0]; }
    // Over the whole write, the fastest answer to the first sending after a
    // certain point (nothing else can answer it): to address records, to bursts.
    Clock::duration m_vouchedAnswers[2] {Clock::duration::max(), Clock::duration::max()};
    bool isOutOfLine(Clock::duration answer) const;
    Clock::duration outOfLineMargin(Clock::duration vouched) const;
    Clock::duration forLastKind(const Clock::duration (&answers)[2]) const;
    int m_resynchronisations = 0;
    int m_resynchronisationsHere = 0; // without the certain point moving on
    int m_furthestLine = 0;           // the furthest the write got, before going back
    std::map<int, int> m_sendings;    // sendings of the burst or record at a line, until it is taken
};

} // namespace loader
