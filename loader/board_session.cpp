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
        const auto reply = waitForAnswer(m_link.now() + m_timings.eraseWait,
                                         [bank](const std::string& r) { return answersErase(r, bank); });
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

// How replies are kept paired with the sendings they answer: docs/pairing.md
// states the fault and link model and the clauses C1-C9; ReplyPairing
// judges, this class waits, sends and reads.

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
BoardSession::Exchange BoardSession::sendRecords(int first, int count)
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
                const auto stray = nextRecordReply(m_link.now());
                if (stray)
                    reportRecordReply(*stray, false);
                if (const auto why = m_pairing.judgeWaitingReply(stray.has_value()))
                    return {ExchangeKind::Anomaly, ReplyKind::Other, *why};
            }
            tellStep(WriteStep::Sending);
            m_observer.recordSent(index);
            if (m_image.recordCount() > 0)
                m_observer.progressChanged(
                    static_cast<int>(static_cast<long long>(index) * 100 / m_image.recordCount()));
            unsent += recordWireBytes(line);
            if (awaitsReply) {
                // Timed from before the handing over: a pause of the
                // program's own after it must not make an answer look fast.
                const Clock::time_point handedOver = m_link.now();
                send(unsent);
                unsent.clear();
                m_pairing.sent(handedOver, m_link.lastWriteLeavesAt(), recordType(line) == 0);
                exchange = awaitUtterance(first);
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

// The utterance that answers the sending at `line`, which just went out;
// what it means the pairing judges (clauses C3, C4 of docs/pairing.md).
BoardSession::Exchange BoardSession::awaitUtterance(int line)
{
    const auto anomaly = [](PairingAnomaly why) { return Exchange {ExchangeKind::Anomaly, ReplyKind::Other, why}; };
    const Clock::time_point waitEnds = m_pairing.replyWaitEnds(line, m_timings.recordReplyWait, {});
    const Clock::time_point graceEnds
        = m_pairing.replyWaitEnds(line, m_timings.recordReplyWait, m_timings.lateReplyGrace);
    std::optional<std::string> reply = nextRecordReply(waitEnds);
    if (!reply && graceEnds > waitEnds)
        reply = nextRecordReply(graceEnds);
    if (!reply)
        return {};
    // The utterance began now, whatever the wait for an "(R)"'s verdict adds.
    const Clock::time_point answeredAt = m_link.now();
    // The earlier words of the same read: an error report before the verdict
    // belongs to the same utterance; another verdict does not, not even the same one.
    const auto arrival = [this](bool verdictsCount) {
        bool anotherVerdict = false;
        if (verdictsCount) {
            for (const std::string& earlier : m_link.repliesReplacedByLast()) {
                const ReplyKind kind = classifyRecordReply(earlier);
                anotherVerdict = anotherVerdict || (kind != ReplyKind::Other && kind != ReplyKind::ErrorReport);
            }
        }
        return ReplyPairing::Arrival {m_link.now(), m_link.lastReplyCameBeforeOutputLeft(), anotherVerdict};
    };
    if (const auto why = m_pairing.judgeReply(arrival(true))) {
        reportRecordReply(*reply, false);
        return anomaly(*why);
    }
    ReplyKind verdict = classifyRecordReply(*reply);
    // An error report alone: the verdict may follow right behind it.
    if (verdict == ReplyKind::ErrorReport) {
        const auto settleUntil = m_link.now() + m_timings.errorReplySettle;
        while (const auto next = nextRecordReply(settleUntil)) {
            reportRecordReply(*reply, false);
            reply = next;
            verdict = classifyRecordReply(*next);
            if (const auto why = m_pairing.judgeReply(arrival(verdict != ReplyKind::ErrorReport))) {
                reportRecordReply(*reply, false);
                return anomaly(*why);
            }
            if (verdict != ReplyKind::ErrorReport)
                break;
        }
    }
    reportRecordReply(*reply, true);
    m_pairing.replyTaken(answeredAt);
    return {ExchangeKind::Verdict, verdict, PairingAnomaly::NoReply};
}

// C7: waits past the last sending for any reply nothing is owed; none makes
// `line` a certain point.
bool BoardSession::quietCheck(int line)
{
    tellStep(WriteStep::Checking);
    const auto stray = nextRecordReply(m_pairing.quietCheckEnds(m_link.now()));
    if (stray)
        reportRecordReply(*stray, false);
    return !m_pairing.quietCheckEnded(line, stray.has_value());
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
        const auto quietFrom = std::max(m_pairing.lastLeftAt(), m_link.now() - m_timings.lateReplyBound);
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
    m_pairing.fellQuiet();
}

// C8: nothing credited since the last certain point can be trusted any
// more: the line falls quiet and the write goes back there.
void BoardSession::resynchronise(PairingAnomaly cause, int& line)
{
    const std::optional<int> back = m_pairing.goBack(line);
    if (!back)
        throw RepliesOutOfStep {};
    m_observer.repliesResynchronised(*back, cause);
    drainLateReplies();
    line = *back;
}

WriteResult BoardSession::writeBank()
{
    const auto start = m_link.now();
    m_errors = 0;
    // A count shown from an earlier write must not stand for this one.
    m_observer.errorsChanged(0);
    m_pairing.reset({m_timings.clockBlur, m_link.deliveryHold(), m_link.arrivalBlur(), m_link.roundTrip()});
    m_step.reset();
    WriteResult result;
    int line = 0;
    try {
        m_link.discardInput();
        // Line 0 goes once: unless the board takes it, nothing more is sent.
        const Exchange first = sendRecords(0, 1);
        if (first.kind != ExchangeKind::Verdict || first.verdict != ReplyKind::Acknowledged) {
            result.outcome = WriteOutcome::NotStarted;
        } else {
            line = 1;
            result = sendImage(line);
        }
    } catch (const LinkFailure& failure) {
        result.outcome = WriteOutcome::LinkFailed;
        result.error = failure.message;
        result.errorCode = failure.code;
    } catch (const Cancelled&) {
        result.outcome = WriteOutcome::Cancelled;
    } catch (const RepliesOutOfStep& outOfStep) {
        result.outcome = WriteOutcome::Incomplete;
        result.reason = outOfStep.reason;
    }
    result.lastLine = std::max(line, m_pairing.furthestLine());
    result.errorReplies = m_errors;
    result.resynchronisations = m_pairing.resynchronisations();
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
            if (type >= 0 && line != m_pairing.certainLine() && !quietCheck(line)) {
                resynchronise(PairingAnomaly::QuietCheckBroken, line);
                continue;
            }
            sendRecords(line, 1);
            ++line;
            continue;
        }
        const bool isBurst = type == 0;
        if (m_pairing.needsQuietCheck(line, isBurst) && !quietCheck(line)) {
            resynchronise(PairingAnomaly::QuietCheckBroken, line);
            continue;
        }
        const int sendings = m_pairing.nextSending(line);
        m_observer.attemptsChanged(sendings);
        const Exchange exchange = sendRecords(line, isBurst ? BurstLength : 1);
        const int limit = isBurst ? MaxBurstSendings : MaxAddressRecordSendings;
        if (exchange.kind == ExchangeKind::Anomaly) {
            resynchronise(exchange.anomaly, line);
            continue;
        }
        if (exchange.kind == ExchangeKind::NoReply) {
            // A link that ended under the wait: the next write says how.
            if (!m_link.isOpen())
                send({});
            // At the certain point the reply may still come, late: whatever
            // comes now answers this burst, and the line falls quiet before
            // the write moves on.
            if (const auto why = m_pairing.waitEndedEmpty(line)) {
                resynchronise(*why, line);
                continue;
            }
            if (sendings >= limit)
                return giveUp(isBurst ? IncompleteReason::BurstNotAcknowledged
                                      : IncompleteReason::AddressNotAcknowledged);
            m_observer.recordsRepeated(line, RepeatCause::NoReply);
            continue;
        }
        if (exchange.verdict == ReplyKind::Acknowledged) {
            const bool fallQuiet = m_pairing.taken(line, !isBurst);
            line += isBurst ? BurstLength : 1;
            resendRequests = 0;
            if (fallQuiet) {
                drainLateReplies();
                m_pairing.becomeCertainAt(line);
            }
            continue;
        }
        if (isBurst && exchange.verdict == ReplyKind::SendAgain) {
            // "(S)" starts the burst's count of sendings afresh.
            m_pairing.askedAgain(line);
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
    line = lineCount - 2; // the end-of-file record was the last line sent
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
        throw RepliesOutOfStep {IncompleteReason::ReplyAfterEnd};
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

const char* toString(PairingAnomaly anomaly)
{
    switch (anomaly) {
    case PairingAnomaly::NoReply: return "no reply while bursts were credited on trust";
    case PairingAnomaly::ReplyNotOwed: return "a reply while none was owed";
    case PairingAnomaly::ReplyBeforeSent: return "a reply before the burst had left";
    case PairingAnomaly::ConflictingReplies: return "two verdicts at once";
    case PairingAnomaly::QuietCheckBroken: return "a reply during a quiet check";
    case PairingAnomaly::ReplyTooEarly: return "a reply sooner than the board has ever answered";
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
