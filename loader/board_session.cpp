#include "loader/board_session.h"

#include "loader/command_frames.h"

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
    } catch (const Cancelled&) {
        result.outcome = EraseOutcome::Cancelled;
    }
    return result;
}

// How replies are kept paired with the sendings they answer. The board answers
// in the order it was sent to, one reply per burst or address record, and
// either within the reply wait plus the grace or never. So a reply pays the
// oldest sending still owed one; a debt older than the wait and the grace is
// lost for good and written off; and nothing sent later is decided while an
// earlier sending of the same burst may still answer. A reply that arrives
// when nothing is owed proves that a reply was credited to the wrong sending
// somewhere before: the write cannot vouch for the bank any more and ends.
// What no count can tell: a reply the board says twice, the second time just
// when a reply is owed, or a reply later than the wait and the grace that a
// lost one leaves in step again. Both take two faults of the board's at once.

// The next reply a record can have, up to the deadline; others are passed over.
std::optional<std::string> BoardSession::nextRecordReply(Clock::time_point deadline)
{
    for (;;) {
        std::optional<std::string> reply = m_link.waitForReply(deadline);
        if (m_link.cancelled())
            throw Cancelled {};
        if (!reply || answersRecord(*reply))
            return reply;
        m_observer.replyIgnored(*reply);
    }
}

void BoardSession::payOldestDebt(const std::string& reply)
{
    // Replies that came in one read with this one and were replaced by it:
    // while the pairing is sure, those beyond what is owed are the board's
    // earlier word for the same sending and the rest answer earlier sendings;
    // once a reply was written off as lost they could be either, and the
    // pairing is gone.
    for (const std::string& replaced : m_link.repliesReplacedByLast()) {
        if (!answersRecord(replaced))
            continue;
        if (m_replyMayTurnUp) {
            reportRecordReply(reply, false);
            throw RepliesOutOfStep {};
        }
        if (m_repliesOwed.size() > 1)
            m_repliesOwed.pop_front();
    }
    if (m_repliesOwed.empty()) {
        reportRecordReply(reply, false);
        throw RepliesOutOfStep {};
    }
    m_repliesOwed.pop_front();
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

void BoardSession::writeOffExpiredDebts()
{
    const auto now = m_link.now();
    while (!m_repliesOwed.empty() && m_repliesOwed.front() + m_timings.recordReplyWait + m_timings.lateReplyGrace <= now) {
        m_repliesOwed.pop_front();
        m_replyMayTurnUp = true;
    }
}

// Replies that came before the record the board is to answer has gone out
// answer something sent earlier: each pays its debt and is passed over.
void BoardSession::settleEarlyReplies()
{
    m_link.serviceEvents();
    writeOffExpiredDebts();
    while (const auto reply = nextRecordReply(m_link.now())) {
        payOldestDebt(*reply);
        reportRecordReply(*reply, false);
    }
}

// Sends line `index` whole. The last record of a burst and an address record
// wait for the board's answer; the others return at once with none. A line
// that is not a record is passed over.
std::optional<std::string> BoardSession::sendRecord(int index, bool firstSending)
{
    const std::string& line = m_image.line(index);
    if (line.empty() || line[0] != ':')
        return std::nullopt;
    const bool awaitsReply = recordAwaitsReply(line);
    if (awaitsReply)
        settleEarlyReplies();
    m_observer.recordSent(index);
    if (m_image.recordCount() > 0)
        m_observer.progressChanged(static_cast<int>(static_cast<long long>(index) * 100 / m_image.recordCount()));
    send(recordWireBytes(line));
    if (!awaitsReply)
        return std::nullopt;
    return awaitRecordReply(m_link.now(), firstSending);
}

// The reply to the sending that just went out, or none when the wait ends
// without one. The first sending of a burst or address record gets the grace
// on top of the wait, so a reply just late is taken for it and nothing is sent
// again; a repeat does not (a board that has gone quiet is not waited on twice
// as long), and its debt stays open for the next sending's wait to pay.
std::optional<std::string> BoardSession::awaitRecordReply(Clock::time_point sentAt, bool firstSending)
{
    m_repliesOwed.push_back(sentAt);
    std::optional<std::string> answer;
    auto deadline = sentAt + m_timings.recordReplyWait;
    for (;;) {
        writeOffExpiredDebts();
        if (answer && m_repliesOwed.empty()) {
            reportRecordReply(*answer, true);
            return answer;
        }
        if (const auto reply = nextRecordReply(deadline)) {
            payOldestDebt(*reply);
            // With an earlier sending still owed, this may be its late answer
            // and this sending's own may still come: the newest reply decides.
            if (answer)
                reportRecordReply(*answer, false);
            answer = reply;
            continue;
        }
        if (!m_link.isOpen()) {
            // The next write tells how the link failed.
            if (answer)
                reportRecordReply(*answer, true);
            return answer;
        }
        if (answer) {
            // Debts are still open: wait until they are paid or lost for good.
            deadline = m_repliesOwed.front() + m_timings.recordReplyWait + m_timings.lateReplyGrace;
            continue;
        }
        if (firstSending && deadline == sentAt + m_timings.recordReplyWait) {
            deadline += m_timings.lateReplyGrace;
            continue;
        }
        return std::nullopt;
    }
}

// The write is over: a reply still arriving now is one more than was owed. It
// is looked for only when some reply was written off as lost.
void BoardSession::checkForSpareReply()
{
    settleEarlyReplies();
    if (!m_replyMayTurnUp)
        return;
    if (const auto reply = nextRecordReply(m_link.now() + m_timings.recordReplyWait))
        payOldestDebt(*reply);
}

WriteResult BoardSession::writeBank()
{
    const auto start = m_link.now();
    m_errors = 0;
    m_repliesOwed.clear();
    m_replyMayTurnUp = false;
    WriteResult result;
    int line = 0;
    try {
        m_link.discardInput();
        const auto first = sendRecord(0);
        if (!first || classifyRecordReply(*first) != ReplyKind::Acknowledged)
            result.outcome = WriteOutcome::NotStarted;
        else
            result = sendImage(line);
    } catch (const LinkFailure& failure) {
        result.outcome = WriteOutcome::LinkFailed;
        result.error = failure.message;
    } catch (const Cancelled&) {
        result.outcome = WriteOutcome::Cancelled;
    } catch (const RepliesOutOfStep&) {
        result.outcome = WriteOutcome::Incomplete;
        result.reason = IncompleteReason::RepliesOutOfStep;
    }
    result.lastLine = line;
    result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(m_link.now() - start);
    return result;
}

namespace {
RepeatCause causeOf(const std::optional<std::string>& reply)
{
    if (!reply)
        return RepeatCause::NoReply;
    return classifyRecordReply(*reply) == ReplyKind::SendAgain ? RepeatCause::AskedAgain : RepeatCause::ErrorReport;
}
} // namespace

// Lines 1 up to the end-of-file record: data records in bursts of 16 that the
// board acknowledges with "(N)" or asks for again with "(S)", address records
// one at a time, then the end-of-file record, whose answer is not awaited.
// `line` follows the write, so it tells where the write stood however it ends.
WriteResult BoardSession::sendImage(int& line)
{
    WriteResult result;
    const int lineCount = m_image.lineCount();
    int resendRequests = 0;
    int addressSendings = 0;
    line = 1;
    while (line < lineCount - 1) {
        const std::string& text = m_image.line(line);
        const int type = text.empty() || text[0] != ':' ? -1 : recordType(text);
        if (type == 0) {
            std::optional<std::string> reply;
            ReplyKind kind = ReplyKind::Other;
            int sendings = 0;
            while (kind != ReplyKind::Acknowledged && kind != ReplyKind::SendAgain && sendings < MaxBurstSendings) {
                if (sendings > 0)
                    m_observer.recordsRepeated(line, causeOf(reply));
                m_observer.attemptsChanged(++sendings);
                for (int k = 0; k < BurstLength; ++k) {
                    if (line + k < lineCount) {
                        reply = sendRecord(line + k, sendings == 1);
                        kind = reply ? classifyRecordReply(*reply) : ReplyKind::Other;
                    }
                    m_link.serviceEvents();
                    if (m_link.cancelled())
                        throw Cancelled {};
                }
            }
            if (kind == ReplyKind::Acknowledged) {
                line += BurstLength; // an acknowledgement of the last sending still counts
                resendRequests = 0;
            } else if (kind == ReplyKind::SendAgain) {
                if (++resendRequests > MaxResendRequests) {
                    result.outcome = WriteOutcome::Incomplete;
                    result.reason = IncompleteReason::AskedAgainTooOften;
                    return result;
                }
                m_observer.recordsRepeated(line, RepeatCause::AskedAgain);
            } else {
                result.outcome = WriteOutcome::Incomplete;
                result.reason = IncompleteReason::BurstNotAcknowledged;
                return result;
            }
        } else if (type == 4) {
            m_observer.attemptsChanged(addressSendings + 1);
            const auto reply = sendRecord(line, addressSendings == 0);
            if (reply && classifyRecordReply(*reply) == ReplyKind::Acknowledged) {
                ++line;
                addressSendings = 0;
            } else if (++addressSendings >= MaxAddressRecordSendings) {
                result.outcome = WriteOutcome::Incomplete;
                result.reason = IncompleteReason::AddressNotAcknowledged;
                return result;
            } else {
                m_observer.recordsRepeated(line, causeOf(reply));
            }
        } else {
            sendRecord(line); // the end-of-file record: no answer is awaited
            ++line;
        }
    }
    line = lineCount - 2;  // the end-of-file record was the last line sent
    // The verdict waits until the last bytes have left: a technician who
    // unplugs at "complete" must not cut the end of the image.
    if (!m_link.waitUntilSent(m_link.now() + m_timings.drainLimit)) {
        if (m_link.cancelled())
            throw Cancelled {};
        result.outcome = WriteOutcome::Incomplete;
        result.reason = IncompleteReason::OutputNotDrained;
        return result;
    }
    checkForSpareReply();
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
