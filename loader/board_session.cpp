#include "loader/board_session.h"

#include "core/exception.h"
#include "loader/command_frames.h"

#include <algorithm>
#include <exception>

namespace loader {

BoardSession::BoardSession(BoardLink& link, const FirmwareImage& image, SessionObserver* observer,
                           const SessionTimings& timings)
    : m_link(link), m_image(image), m_timings(timings), m_observer(observer ? *observer : m_silent)
{
}

// Waits for a reply that `accepts` takes as the answer; every other reply is
// reported and passed over, so a late or stray reply never answers the wrong
// command.
template <typename Accepts>
std::optional<std::string> BoardSession::waitForAnswer(Clock::time_point deadline, Accepts accepts)
{
    for (;;) {
        std::optional<std::string> reply = m_link.waitForReply(deadline);
        if (m_link.cancelled())
            throw Cancelled {};
        if (!reply)
            return std::nullopt;
        if (accepts(*reply)) {
            m_observer.replyReceived(*reply);
            return reply;
        }
        m_observer.replyIgnored(*reply);
    }
}

void BoardSession::send(std::string_view bytes)
{
    bool written = false;
    try {
        written = m_link.write(bytes);
    } catch (const Exception& error) {
        throw LinkFailure {error.what(), error.systemCode()};
    } catch (const std::exception& error) {
        throw LinkFailure {error.what()};
    }
    if (!written)
        throw LinkFailure {};
}

ProbeResult BoardSession::probe()
{
    ProbeResult result;
    try {
        m_link.discardInput();
        const std::string command = probeCommand();
        send(command);
        m_observer.commandSent(command);
        // An old loader's "[I]" is taken only standing whole: the same three
        // bytes inside line noise are no word of the board's.
        const auto reply = waitForAnswer(m_link.now() + m_timings.probeWait, [this](const std::string& r) {
            return answersProbe(r) && (r.front() != '[' || m_link.lastReplyStoodAlone());
        });
        if (!reply) {
            result.outcome = ProbeOutcome::NoReply;
            return result;
        }
        result.reply = *reply;
        if (classifyCommandReply(*reply) == ReplyKind::Versions) {
            result.outcome = ProbeOutcome::Versions;
            result.bank1Version = bankVersion(*reply, Bank::M1);
            result.bank2Version = bankVersion(*reply, Bank::M2);
        } else {
            result.outcome = ProbeOutcome::OldLoader;
        }
    } catch (const LinkFailure& failure) {
        result.outcome = ProbeOutcome::LinkFailed;
        result.error = failure.message;
        result.errorCode = failure.code;
    } catch (const Cancelled&) {
        result.outcome = ProbeOutcome::Cancelled;
    }
    return result;
}

EraseResult BoardSession::erase(Bank bank)
{
    EraseResult result;
    try {
        m_link.discardInput();
        const std::string command = eraseCommand(bank);
        send(command);
        m_observer.commandSent(command);
        const auto reply =
            waitForAnswer(m_link.now() + m_timings.eraseWait, [bank](const std::string& r) { return answersErase(r, bank); });
        if (!reply) {
            result.outcome = EraseOutcome::NoReply;
            return result;
        }
        m_link.pause(m_link.now() + m_timings.afterErasePause);
        result.outcome = m_link.cancelled() ? EraseOutcome::Cancelled : EraseOutcome::Erased;
    } catch (const LinkFailure& failure) {
        result.outcome = EraseOutcome::LinkFailed;
        result.error = failure.message;
        result.errorCode = failure.code;
    } catch (const Cancelled&) {
        result.outcome = EraseOutcome::Cancelled;
    }
    return result;
}

// How replies are kept paired with the sendings they answer.
//
// The board's replies carry no burst number. What the write concludes is
// argued from this model of the board and the line, and from nothing else:
//  - The board answers every sending that awaits a reply (the last record of
//    a burst, an address record) with one utterance: "(N)" it took the burst,
//    "(S)" send it again, or "(R)" it found an error, which may also stand
//    right before "(N)" or "(S)". It answers sendings in the order they
//    arrived, never before the sending has arrived, and never says "(N)" for a
//    burst it did not receive whole.
//  - On the way an utterance may be lost (or the sending it would answer never
//    arrives), come late by up to lateReplyBound after its sending, be said
//    twice, or be split at any byte; its copies and pieces come together, so
//    they are all in before anything sent after it can have been answered.
//
// The argument. Call a point of the write certain when every reply to
// anything sent before it has been accounted for. From a certain point the
// write credits replies on trust: the reply to a sending is the first
// utterance that is complete after the sending's bytes have left (as the
// link measures it) and within its wait. That reply is the sending's own: the
// board cannot have answered the sending before it left; every earlier
// sending's utterance, with its copies and pieces, was already in; and any
// later sending is not out yet. What would break the premises shows as an
// anomaly: a wait that ends empty (the reply may be lost or merely late, and a
// late one would answer the wrong sending), a reply while none is owed (a copy,
// or a reply credited to the wrong sending before), a reply before the
// sending's bytes left, two different verdicts in one utterance. On any of
// these the write stops, lets the line fall quiet until lateReplyBound has
// passed since its last sending, drops whatever came, and sends again from the
// last certain point: nothing credited on trust since then is kept. A wait that
// ends empty right at the certain point needs no such step: every reply that
// can still come answers the same burst, so the burst goes again at once, and
// once the board takes it the line is let fall quiet before the write moves on.
//
// Quiet checks make certain points: before a burst once QuietCheckEvery bursts
// went on trust, around every address record, before the end-of-file record,
// and before every burst sent again up to where the last anomaly was met, the write waits past the
// last sending for as long as the slowest reply took, the spread of the reply
// times and a margin; any reply
// then is an anomaly. Under the model none can come; the checks are there for a
// board that strays from it (a copy said long after its reply), which they
// catch unless a lost reply in the same stretch evens the count, since from the
// outside that cannot be told from a clean exchange.
//
// "Complete" is said only past the end-of-file record, after a quiet check that
// made the last burst certain: the board then holds every burst.

// The next reply a record can have, up to the deadline; others are passed over.
std::optional<std::string> BoardSession::nextRecordReply(Clock::time_point deadline)
{
    for (;;) {
        std::optional<std::string> reply = m_link.waitForReply(deadline);
        if (m_link.cancelled())
            throw Cancelled {};
        if (reply && answersRecord(*reply)) {
            // Error reports the same read said before this reply count too.
            for (const std::string& replaced : m_link.repliesReplacedByLast())
                if (classifyRecordReply(replaced) == ReplyKind::ErrorReport)
                    m_observer.errorsChanged(++m_errors);
        }
        if (!reply || answersRecord(*reply))
            return reply;
        m_observer.replyIgnored(*reply);
    }
}

// Every reply to a record is told once, taken or passed over; every "(R)"
// among them counts as an error the board reported.
void BoardSession::reportRecordReply(const std::string& reply, bool taken)
{
    if (taken)
        m_observer.replyReceived(reply);
    else
        m_observer.replyIgnored(reply);
    if (classifyRecordReply(reply) == ReplyKind::ErrorReport)
        m_observer.errorsChanged(++m_errors);
}

// Sends `count` lines from `first` (a burst, or one record), each whole; the
// records that await a reply wait for it. What the last record's exchange
// gives decides; a record with no reply to wait for gives none. The records up
// to one that awaits a reply go to the link in one write: the same bytes on
// the wire, but one call into the system instead of sixteen, which is what a
// burst costs where every socket call is a round trip (Wine's server).
BoardSession::Exchange BoardSession::sendRecords(int first, int count, bool firstSending)
{
    Exchange exchange;
    std::string unsent;
    for (int k = 0; k < count; ++k) {
        const int index = first + k;
        exchange = Exchange {};
        if (index < m_image.lineCount() && !m_image.line(index).empty() && m_image.line(index)[0] == ':') {
            const std::string& line = m_image.line(index);
            const bool awaitsReply = recordAwaitsReply(line);
            if (awaitsReply) {
                // Nothing is owed now: a reply that is here already answers
                // nothing this sending can be paired with.
                m_link.serviceEvents();
                if (const auto stray = nextRecordReply(m_link.now())) {
                    reportRecordReply(*stray, false);
                    return {ExchangeKind::Anomaly, ReplyKind::Other, PairingAnomaly::ReplyNotOwed};
                }
            }
            tellStep(WriteStep::Sending);
            m_observer.recordSent(index);
            if (m_image.recordCount() > 0)
                m_observer.progressChanged(static_cast<int>(static_cast<long long>(index) * 100 / m_image.recordCount()));
            unsent += recordWireBytes(line);
            if (awaitsReply) {
                send(unsent);
                unsent.clear();
                m_lastSentAt = m_link.now();
                exchange = awaitUtterance(firstSending);
                if (exchange.kind == ExchangeKind::Anomaly)
                    return exchange;
            }
        }
    }
    if (!unsent.empty())
        send(unsent);
    // Between records nothing is sent or awaited; the program's events run
    // once a sending is out (its wait runs them too), and a stop asked for
    // meanwhile ends the write here.
    m_link.serviceEvents();
    if (m_link.cancelled())
        throw Cancelled {};
    return exchange;
}

// The utterance that answers the sending that just went out. The first
// sending of a burst or address record gets the grace on top of the wait, so
// a reply just late is taken for it and nothing is sent again; a repeat does
// not (a board that has gone quiet is not waited on twice as long).
BoardSession::Exchange BoardSession::awaitUtterance(bool firstSending)
{
    const auto anomaly = [](PairingAnomaly why) { return Exchange {ExchangeKind::Anomaly, ReplyKind::Other, why}; };
    std::optional<std::string> reply = nextRecordReply(m_lastSentAt + m_timings.recordReplyWait);
    if (!reply && firstSending)
        reply = nextRecordReply(m_lastSentAt + m_timings.recordReplyWait + m_timings.lateReplyGrace);
    if (!reply)
        return {};
    // The earlier words of the same read: copies of the verdict, or an error
    // report before it, belong to the same utterance; another verdict does not.
    const auto conflicts = [this](ReplyKind verdict) {
        for (const std::string& word : m_link.repliesReplacedByLast()) {
            const ReplyKind kind = classifyRecordReply(word);
            if (kind != ReplyKind::Other && kind != ReplyKind::ErrorReport && kind != verdict)
                return true;
        }
        return false;
    };
    if (m_link.lastReplyCameBeforeOutputLeft()) {
        reportRecordReply(*reply, false);
        return anomaly(PairingAnomaly::ReplyBeforeSent);
    }
    ReplyKind verdict = classifyRecordReply(*reply);
    if (conflicts(verdict)) {
        reportRecordReply(*reply, false);
        return anomaly(PairingAnomaly::ConflictingReplies);
    }
    // An error report alone: the verdict may follow right behind it.
    if (verdict == ReplyKind::ErrorReport) {
        const auto settleUntil = m_link.now() + m_timings.errorReplySettle;
        while (const auto next = nextRecordReply(settleUntil)) {
            reportRecordReply(*reply, false);
            reply = next;
            verdict = classifyRecordReply(*next);
            if (m_link.lastReplyCameBeforeOutputLeft()) {
                reportRecordReply(*reply, false);
                return anomaly(PairingAnomaly::ReplyBeforeSent);
            }
            if (verdict != ReplyKind::ErrorReport && conflicts(verdict)) {
                reportRecordReply(*reply, false);
                return anomaly(PairingAnomaly::ConflictingReplies);
            }
            if (verdict != ReplyKind::ErrorReport)
                break;
        }
    }
    reportRecordReply(*reply, true);
    m_slowestReply = std::max(m_slowestReply, m_link.now() - m_lastSentAt);
    m_fastestReply = std::min(m_fastestReply, m_link.now() - m_lastSentAt);
    return {ExchangeKind::Verdict, verdict, PairingAnomaly::NoReply};
}

void BoardSession::becomeCertainAt(int line)
{
    if (line > m_certainLine)
        m_resynchronisationsHere = 0;
    m_certainLine = line;
    m_creditedSinceCertain = 0;
    if (line >= m_quietCheckAt)
        m_quietCheckAt = -1;
    m_slowestReply = {};
    m_fastestReply = Clock::duration::max();
}

// Waits past the last sending for any reply nothing is owed: as long as the
// slowest reply credited since the last certain point took, plus the spread
// between the slowest and the fastest and a margin (a reply credited to the
// wrong sending was already on its way, so it came early, and leaves the
// right one to come about as late as the slowest);
// none makes `line` a certain point.
bool BoardSession::quietCheck(int line)
{
    tellStep(WriteStep::Checking);
    const auto spread = m_slowestReply - std::min(m_fastestReply, m_slowestReply);
    const auto until = std::max(m_link.now(), m_lastSentAt + m_slowestReply + spread + m_timings.quietMargin);
    if (const auto stray = nextRecordReply(until)) {
        reportRecordReply(*stray, false);
        return false;
    }
    becomeCertainAt(line);
    return true;
}

void BoardSession::tellStep(WriteStep step)
{
    if (m_step == step)
        return;
    m_step = step;
    m_observer.writeStepChanged(step);
}

// Lets the line fall quiet until no reply to anything sent can come any more,
// and drops whatever came meanwhile.
void BoardSession::drainLateReplies()
{
    if (m_link.isOpen()) {
        tellStep(WriteStep::LettingQuiet);
        // The board cannot answer what has not left yet.
        m_link.waitUntilSent(m_link.now() + m_timings.drainLimit);
        if (m_link.cancelled())
            throw Cancelled {};
        const auto quietFrom = std::max(m_lastSentAt, m_link.now() - m_timings.lateReplyBound);
        while (const auto late = m_link.waitForReply(quietFrom + m_timings.lateReplyBound)) {
            if (answersRecord(*late))
                reportRecordReply(*late, false);
            else
                m_observer.replyIgnored(*late);
        }
        if (m_link.cancelled())
            throw Cancelled {};
    }
    m_link.discardInput();
    m_lateReplyPossible = false;
}

// Nothing credited since the last certain point can be trusted any more:
// the line falls quiet and the write goes back there.
void BoardSession::resynchronise(PairingAnomaly cause, int& line)
{
    if (++m_resynchronisationsHere > MaxResynchronisations)
        throw RepliesOutOfStep {};
    ++m_resynchronisations;
    m_observer.repliesResynchronised(m_certainLine, cause);
    m_furthestLine = std::max(m_furthestLine, line);
    drainLateReplies();
    if (line > m_certainLine)
        m_quietCheckAt = std::max(m_quietCheckAt, line);
    m_creditedSinceCertain = 0;
    m_afterAddressRecord = false;
    line = m_certainLine;
}

WriteResult BoardSession::writeBank()
{
    const auto start = m_link.now();
    m_errors = 0;
    // A count shown from an earlier write must not stand for this one.
    m_observer.errorsChanged(0);
    m_certainLine = 0;
    m_quietCheckAt = -1;
    m_creditedSinceCertain = 0;
    m_afterAddressRecord = false;
    m_lateReplyPossible = false;
    m_slowestReply = {};
    m_fastestReply = Clock::duration::max();
    m_resynchronisations = 0;
    m_resynchronisationsHere = 0;
    m_step.reset();
    m_furthestLine = 0;
    m_sendings.clear();
    WriteResult result;
    int line = 0;
    try {
        m_link.discardInput();
        // Line 0 goes once: unless the board takes it, nothing more is sent.
        const Exchange first = sendRecords(0, 1, true);
        if (first.kind != ExchangeKind::Verdict || first.verdict != ReplyKind::Acknowledged) {
            result.outcome = WriteOutcome::NotStarted;
        } else {
            m_afterAddressRecord = true;
            line = 1;
            result = sendImage(line);
        }
    } catch (const LinkFailure& failure) {
        result.outcome = WriteOutcome::LinkFailed;
        result.error = failure.message;
        result.errorCode = failure.code;
    } catch (const Cancelled&) {
        result.outcome = WriteOutcome::Cancelled;
    } catch (const RepliesOutOfStep&) {
        result.outcome = WriteOutcome::Incomplete;
        result.reason = IncompleteReason::RepliesOutOfStep;
    }
    result.lastLine = std::max(line, m_furthestLine);
    result.errorReplies = m_errors;
    result.resynchronisations = m_resynchronisations;
    result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(m_link.now() - start);
    return result;
}

// Lines 1 up to the end-of-file record: data records in bursts of 16 that the
// board acknowledges with "(N)" or asks for again with "(S)", address records
// one at a time, then the end-of-file record, whose answer is not awaited.
// `line` follows the write, so it tells where the write stood however it ends
// (and the write keeps the furthest it got, should it go back).
WriteResult BoardSession::sendImage(int& line)
{
    WriteResult result;
    const int lineCount = m_image.lineCount();
    int resendRequests = 0;
    const auto giveUp = [&result](IncompleteReason reason) {
        result.outcome = WriteOutcome::Incomplete;
        result.reason = reason;
        return result;
    };
    while (line < lineCount - 1) {
        const std::string& text = m_image.line(line);
        const int type = text.empty() || text[0] != ':' ? -1 : recordType(text);
        if (type != 0 && type != 4) {
            // The end-of-file record (or a line that is no record): nothing
            // is awaited, so whatever went before must be certain first.
            if (type >= 0 && line != m_certainLine && !quietCheck(line)) {
                resynchronise(PairingAnomaly::QuietCheckBroken, line);
                continue;
            }
            sendRecords(line, 1, true);
            ++line;
            continue;
        }
        const bool isBurst = type == 0;
        // After an anomaly, trust is earned again burst by burst up to where
        // it was met: a loss while catching up then costs no second trip back.
        const bool checkFirst = line != m_certainLine
                                && (!isBurst || m_afterAddressRecord || line <= m_quietCheckAt
                                    || m_creditedSinceCertain >= QuietCheckEvery);
        if (checkFirst && !quietCheck(line)) {
            resynchronise(PairingAnomaly::QuietCheckBroken, line);
            continue;
        }
        const int sendings = ++m_sendings[line];
        m_observer.attemptsChanged(sendings);
        const Exchange exchange = sendRecords(line, isBurst ? BurstLength : 1, sendings == 1);
        const int limit = isBurst ? MaxBurstSendings : MaxAddressRecordSendings;
        if (exchange.kind == ExchangeKind::Anomaly) {
            resynchronise(exchange.anomaly, line);
            continue;
        }
        if (exchange.kind == ExchangeKind::NoReply) {
            // A link that ended under the wait: the next write says how.
            if (!m_link.isOpen())
                send({});
            if (line != m_certainLine) {
                resynchronise(PairingAnomaly::NoReply, line);
                continue;
            }
            if (sendings >= limit)
                return giveUp(isBurst ? IncompleteReason::BurstNotAcknowledged : IncompleteReason::AddressNotAcknowledged);
            // The reply may still come, late: whatever comes now answers this
            // burst, and the line falls quiet before the write moves on.
            m_lateReplyPossible = true;
            m_observer.recordsRepeated(line, RepeatCause::NoReply);
            continue;
        }
        if (exchange.verdict == ReplyKind::Acknowledged) {
            m_sendings.erase(line);
            line += isBurst ? BurstLength : 1;
            resendRequests = 0;
            m_afterAddressRecord = !isBurst;
            if (m_lateReplyPossible) {
                drainLateReplies();
                becomeCertainAt(line);
            } else {
                ++m_creditedSinceCertain;
            }
            continue;
        }
        if (isBurst && exchange.verdict == ReplyKind::SendAgain) {
            // "(S)" starts the burst's count of sendings afresh.
            m_sendings[line] = 0;
            if (++resendRequests > MaxResendRequests)
                return giveUp(IncompleteReason::AskedAgainTooOften);
            m_observer.recordsRepeated(line, RepeatCause::AskedAgain);
            continue;
        }
        if (sendings >= limit)
            return giveUp(isBurst ? IncompleteReason::BurstNotAcknowledged : IncompleteReason::AddressNotAcknowledged);
        m_observer.recordsRepeated(line, exchange.verdict == ReplyKind::SendAgain ? RepeatCause::AskedAgain
                                                                                  : RepeatCause::ErrorReport);
    }
    line = lineCount - 2;  // the end-of-file record was the last line sent
    // The verdict waits until the last bytes have left: a technician who
    // unplugs at "complete" must not cut the end of the image.
    tellStep(WriteStep::Checking);
    if (!m_link.waitUntilSent(m_link.now() + m_timings.drainLimit)) {
        if (m_link.cancelled())
            throw Cancelled {};
        return giveUp(IncompleteReason::OutputNotDrained);
    }
    // Nothing is owed any more: a reply here says the pairing slipped after
    // the last certain point, and the end-of-file record is out already.
    m_link.serviceEvents();
    if (const auto spare = nextRecordReply(m_link.now())) {
        reportRecordReply(*spare, false);
        throw RepliesOutOfStep {};
    }
    result.outcome = WriteOutcome::Complete;
    return result;
}

const char* toString(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Complete: return "complete";
    case WriteOutcome::NotStarted: return "not started";
    case WriteOutcome::Incomplete: return "incomplete";
    case WriteOutcome::LinkFailed: return "link failed";
    case WriteOutcome::Cancelled: return "cancelled";
    }
    return "?";
}

const char* toString(IncompleteReason reason)
{
    switch (reason) {
    case IncompleteReason::None: return "none";
    case IncompleteReason::BurstNotAcknowledged: return "a burst was not acknowledged after every sending";
    case IncompleteReason::AddressNotAcknowledged: return "an address record was not acknowledged";
    case IncompleteReason::AskedAgainTooOften: return "the board asked for the same burst again too often";
    case IncompleteReason::OutputNotDrained: return "the last bytes did not leave in time";
    case IncompleteReason::RepliesOutOfStep: return "the board's replies fell out of step with the bursts sent";
    }
    return "?";
}

const char* toString(PairingAnomaly anomaly)
{
    switch (anomaly) {
    case PairingAnomaly::NoReply: return "no reply while bursts were credited on trust";
    case PairingAnomaly::ReplyNotOwed: return "a reply while none was owed";
    case PairingAnomaly::ReplyBeforeSent: return "a reply before the burst had left";
    case PairingAnomaly::ConflictingReplies: return "two different verdicts at once";
    case PairingAnomaly::QuietCheckBroken: return "a reply during a quiet check";
    }
    return "?";
}

const char* toString(RepeatCause cause)
{
    switch (cause) {
    case RepeatCause::NoReply: return "no reply";
    case RepeatCause::ErrorReport: return "error reply (R)";
    case RepeatCause::AskedAgain: return "board asked again (S)";
    }
    return "?";
}

} // namespace loader
