#include "loader/board_session.h"

#include "loader/command_frames.h"

#include <exception>

namespace loader {

BoardSession::BoardSession(BoardLink& link, const FirmwareImage& image, SessionObserver* observer)
    : m_link(link), m_image(image), m_observer(observer ? *observer : m_silent)
{
}

// Waits for a reply that `accepts` takes as the answer; every other reply is
// reported and passed over, so a late or stray reply never answers the wrong
// command.
template <typename Accepts>
std::optional<std::string> BoardSession::waitForAnswer(Clock::duration timeout, Accepts accepts)
{
    const auto deadline = m_link.now() + timeout;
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
        const auto reply = waitForAnswer(ProbeTimeout, [](const std::string& r) { return answersProbe(r); });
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
            waitForAnswer(EraseTimeout, [bank](const std::string& r) { return answersErase(r, bank); });
        if (!reply) {
            result.outcome = EraseOutcome::NoReply;
            return result;
        }
        m_link.pause(m_link.now() + AfterErasePause);
        result.outcome = m_link.cancelled() ? EraseOutcome::Cancelled : EraseOutcome::Erased;
    } catch (const LinkFailure& failure) {
        result.outcome = EraseOutcome::LinkFailed;
        result.error = failure.message;
    } catch (const Cancelled&) {
        result.outcome = EraseOutcome::Cancelled;
    }
    return result;
}

// Sends line `index` whole. The last record of a burst and an address record
// wait for the board's answer; the others return at once with none. A line
// that is not a record is passed over.
std::optional<std::string> BoardSession::sendRecord(int index)
{
    const std::string& line = m_image.line(index);
    if (line.empty() || line[0] != ':')
        return std::nullopt;
    m_observer.recordSent(index);
    if (m_image.recordCount() > 0)
        m_observer.progressChanged(static_cast<int>(static_cast<long long>(index) * 100 / m_image.recordCount()));
    const bool awaitsReply = recordAwaitsReply(line);
    // Nothing that arrived before the record the board answers has gone out
    // can be its answer (a late reply to an earlier sending): it is dropped.
    if (awaitsReply)
        m_link.discardInput();
    send(recordWireBytes(line));
    if (!awaitsReply)
        return std::nullopt;
    auto reply = waitForAnswer(RecordReplyTimeout, [](const std::string& r) { return answersRecord(r); });
    if (reply && classifyRecordReply(*reply) == ReplyKind::ErrorReport)
        m_observer.errorsChanged(++m_errors);
    return reply;
}

WriteResult BoardSession::writeBank()
{
    const auto start = m_link.now();
    m_errors = 0;
    WriteResult result;
    try {
        const auto first = sendRecord(0);
        if (!first || classifyRecordReply(*first) != ReplyKind::Acknowledged)
            result.outcome = WriteOutcome::NotStarted;
        else
            result = sendImage();
    } catch (const LinkFailure& failure) {
        result.outcome = WriteOutcome::LinkFailed;
        result.error = failure.message;
    } catch (const Cancelled&) {
        result.outcome = WriteOutcome::Cancelled;
    }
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
WriteResult BoardSession::sendImage()
{
    WriteResult result;
    const int lineCount = m_image.lineCount();
    int resendRequests = 0;
    int addressSendings = 0;
    int a = 1;
    while (a < lineCount - 1) {
        result.lastLine = a;
        const std::string& line = m_image.line(a);
        const int type = line.empty() || line[0] != ':' ? -1 : recordType(line);
        if (type == 0) {
            std::optional<std::string> reply;
            ReplyKind kind = ReplyKind::Other;
            int sendings = 0;
            while (kind != ReplyKind::Acknowledged && kind != ReplyKind::SendAgain && sendings < MaxBurstSendings) {
                if (sendings > 0)
                    m_observer.recordsRepeated(a, causeOf(reply));
                m_observer.attemptsChanged(++sendings);
                for (int k = 0; k < BurstLength; ++k) {
                    if (a + k < lineCount) {
                        reply = sendRecord(a + k);
                        kind = reply ? classifyRecordReply(*reply) : ReplyKind::Other;
                    }
                    m_link.serviceEvents();
                    if (m_link.cancelled())
                        throw Cancelled {};
                }
            }
            if (kind == ReplyKind::Acknowledged) {
                a += BurstLength; // an acknowledgement of the last sending still counts
                resendRequests = 0;
            } else if (kind == ReplyKind::SendAgain) {
                if (++resendRequests >= MaxResendRequests) {
                    result.outcome = WriteOutcome::Incomplete;
                    result.reason = IncompleteReason::AskedAgainTooOften;
                    return result;
                }
                m_observer.recordsRepeated(a, RepeatCause::AskedAgain);
            } else {
                result.outcome = WriteOutcome::Incomplete;
                result.reason = IncompleteReason::BurstNotAcknowledged;
                return result;
            }
        } else if (type == 4) {
            m_observer.attemptsChanged(addressSendings + 1);
            const auto reply = sendRecord(a);
            if (reply && classifyRecordReply(*reply) == ReplyKind::Acknowledged) {
                ++a;
                addressSendings = 0;
            } else if (++addressSendings >= MaxAddressRecordSendings) {
                result.outcome = WriteOutcome::Incomplete;
                result.reason = IncompleteReason::AddressNotAcknowledged;
                return result;
            } else {
                m_observer.recordsRepeated(a, causeOf(reply));
            }
        } else {
            sendRecord(a); // the end-of-file record: no answer is awaited
            ++a;
        }
    }
    // The verdict waits until the last bytes have left: a technician who
    // unplugs at "complete" must not cut the end of the image.
    if (!m_link.waitUntilSent(m_link.now() + DrainTimeout)) {
        if (m_link.cancelled())
            throw Cancelled {};
        result.outcome = WriteOutcome::Incomplete;
        result.reason = IncompleteReason::OutputNotDrained;
        return result;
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
