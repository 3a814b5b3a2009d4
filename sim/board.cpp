// The loader's replies to commands and records, and the faults that spoil them.
#include "sim/board.h"

#include <algorithm>
#include <utility>

namespace sim {

std::string framedWithSum(const std::string& body)
{
    static const char digits[] = "0123456789ABCDEF";
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    sum &= 0xFF;
    return "(" + body + digits[sum >> 4] + digits[sum & 0x0F] + ")";
}

void Board::receive(int session, const Frame& frame, TimePoint at)
{
    switch (frame.kind) {
    case Frame::Kind::Command: handleCommand(session, frame.command, at); return;
    case Frame::Kind::Record: handleRecord(session, frame.record, at); return;
    case Frame::Kind::BrokenRecord:
        if (m_openBank)
            m_banks[std::size_t(*m_openBank)].takeBroken();
        else
            ++m_counters.recordsWithoutBank;
        return;
    case Frame::Kind::Noise: m_counters.noiseBytes += static_cast<long long>(frame.noiseBytes); return;
    }
}

void Board::advance(TimePoint now)
{
    // Erases finish in the order they were asked for.
    while (!m_pendingErases.empty() && m_pendingErases.front().due <= now) {
        const PendingErase erase = m_pendingErases.front();
        m_pendingErases.erase(m_pendingErases.begin());
        m_banks[std::size_t(erase.bankIndex)].erase();
        m_openBank = erase.bankIndex;
        const std::string reply = erase.bankIndex == 0 ? "(%E1)" : "(%E2)";
        answer(erase.session, m_options.replyToCommands.value_or(reply), commandReplyTime(erase.due),
               ReplyKind::EraseDone);
    }
}

std::optional<TimePoint> Board::nextDue() const
{
    if (m_pendingErases.empty())
        return std::nullopt;
    return m_pendingErases.front().due;
}

void Board::handleCommand(int session, const std::string& text, TimePoint at)
{
    if (text == framedWithSum("%P")) {
        ++m_counters.probes;
        answer(session, m_options.replyToCommands.value_or(probeReply()), commandReplyTime(at), ReplyKind::Probe);
    } else if (text == framedWithSum("%F1") || text == framedWithSum("%F2")) {
        ++m_counters.erases;
        // The bank being written stops taking records while the loader erases.
        m_openBank.reset();
        const int bank = text == framedWithSum("%F1") ? 0 : 1;
        m_pendingErases.push_back({bank, session, at + milliseconds(m_options.eraseMs)});
    } else {
        ++m_counters.unknownCommands;
    }
}

void Board::handleRecord(int session, const IntelRecord& record, TimePoint at)
{
    if (!m_openBank) {
        ++m_counters.recordsWithoutBank;
        return;
    }
    Bank& bank = m_banks[std::size_t(*m_openBank)];
    if (m_spareReply)
        answer(session, *std::exchange(m_spareReply, std::nullopt), at, ReplyKind::Other);
    const bool closesBurst = record.type() == RecordType::Data && (record.address() & 0xFF) == 0xF0;
    int burst = 0;
    if (closesBurst)
        burst = ++m_counters.burstsClosed;
    const auto every = [burst](int n) { return n > 0 && burst > 0 && burst % n == 0; };
    if (closesBurst && burst == m_options.loseSendingAt) {
        // Lost on the way: the board never saw this burst.
        bank.abandonBurst();
        return;
    }

    const auto only = [burst](int n) { return n > 0 && burst == n; };
    const Verdict verdict = bank.take(record, every(m_options.resendEvery) || only(m_options.resendAt));
    // The board boots what a complete write left in the bank, and reports its version.
    if (record.type() == RecordType::EndOfFile && bank.eofReceived() && m_options.versionAfterWrite)
        m_versions.replace(std::size_t(*m_openBank) * 2, 2, *m_options.versionAfterWrite);
    if (verdict == Verdict::None)
        return;
    if (closesBurst && (burst == m_options.hangupAfter || burst == m_options.closeAfter)) {
        const bool orderly = burst == m_options.closeAfter;
        ++(orderly ? m_counters.closesRequested : m_counters.hangupsRequested);
        ++m_counters.repliesWithheld;
        m_hangups.push_back({session, orderly});
        return;
    }
    if (every(m_options.dropEvery) || only(m_options.dropAt)) {
        ++m_counters.repliesWithheld;
        return;
    }
    std::string text = verdict == Verdict::Ack ? "(N)" : "(S)";
    const bool isAck = verdict == Verdict::Ack && !every(m_options.wrongAckEvery);
    if (verdict == Verdict::Ack && !isAck)
        text = m_options.wrongAck;
    if (every(m_options.doubleReplyEvery))
        text = "(R)" + text; // an error word the verdict right behind it overrides
    bool late = false;
    if (m_options.lateAt > 0)
        late = burst == m_options.lateAt;
    else
        late = m_options.lateMs > 0 && (m_options.lateEvery == 0 || every(m_options.lateEvery));
    const std::size_t said = m_replies.size();
    answer(session, text, late ? at + milliseconds(m_options.lateMs) : at,
           isAck ? ReplyKind::Acknowledgement : ReplyKind::Other);
    if (burst > 0 && burst == m_options.spareReplyAt)
        m_spareReply = text;
    if (burst > 0 && burst == m_options.copyAt && m_replies.size() > said) {
        // The same words again, after a pause in which the board reads nothing.
        const TimePoint copyAt = m_replies.back().at + milliseconds(m_options.copyMs);
        m_replies.push_back({session, copyAt, text});
        ++m_counters.repliesSent;
        m_busyUntil = copyAt;
        m_lastReplyLeft = std::max(m_lastReplyLeft, copyAt);
    }
}

void Board::answer(int session, std::string text, TimePoint at, ReplyKind kind)
{
    const bool silenced = silent();
    if (m_options.mute || silenced) {
        ++m_counters.repliesWithheld;
        if (silenced)
            ++m_counters.silencedReplies;
        return;
    }
    if (kind == ReplyKind::Acknowledgement)
        ++m_counters.acksSent;
    if (kind == ReplyKind::EraseDone)
        m_eraseAnswered = true;
    ++m_counters.repliesSent;
    // The board does one thing at a time: a request that came while an earlier
    // reply was still held back is answered after it. The network's round trip
    // comes on top of whatever the board itself takes.
    if (m_options.latencyMs > 0 && session == m_lastReplySession)
        at = std::max(at, m_lastReplyLeft);
    if (session == m_lastReplySession)
        at = std::max(at, m_busyUntil);
    m_lastReplySession = session;
    m_lastReplyLeft = at + milliseconds(m_options.latencyMs);
    m_replies.push_back({session, m_lastReplyLeft, std::move(text)});
}

void Board::noteBehind(Duration behind)
{
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(behind).count();
    m_counters.mostBehindUs = std::max(m_counters.mostBehindUs, us);
}

void Board::noteOutputWritten(TimePoint at)
{
    m_counters.outputWrittenAtUs.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
}

bool Board::silent() const
{
    const bool fallenSilent = (m_options.silentAfter && m_counters.acksSent >= *m_options.silentAfter)
                              || (m_options.silentAfterErase && m_eraseAnswered);
    // --silent-for ends the silence after that many replies were withheld.
    return fallenSilent && (m_options.silentFor == 0 || m_counters.silencedReplies < m_options.silentFor);
}

std::string Board::probeReply() const
{
    if (!m_options.oldLoader)
        return framedWithSum("%FB" + m_versions);
    if (*m_options.oldLoader == "FA")
        return framedWithSum("%FA" + m_versions);
    return "[" + *m_options.oldLoader + "]";
}

TimePoint Board::commandReplyTime(TimePoint at) const
{
    // --late-every and --late-at pick bursts; without them every reply is late.
    return m_options.lateEvery == 0 && m_options.lateAt == 0 ? at + milliseconds(m_options.lateMs) : at;
}

} // namespace sim
