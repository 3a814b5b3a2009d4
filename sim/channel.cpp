// The timing of one connection: when received bytes count as arrived, and when
// each piece of a reply is written.
#include "sim/channel.h"

#include <algorithm>

namespace sim {
namespace {

Duration byteTimeAt(int baud)
{
    if (baud <= 0)
        return Duration::zero();
    // A byte on the line is 10 bits: start, 8 data, stop.
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

const std::string noiseBefore("\x00\x7E\xFF", 3);
const std::string noiseAfter("\r\n");

} // namespace

Channel::Channel(int session, Board& board, const Options& options, int baud, std::optional<int> recordLimit,
                 Duration adapterTick)
    : m_session(session), m_board(board), m_options(options), m_byteTime(byteTimeAt(baud)), m_recordLimit(recordLimit),
      m_adapterTick(adapterTick), m_epoch(Clock::now()), m_framer(
                                                             [this](const Frame& frame, TimePoint at) {
                                                                 if (frame.kind == Frame::Kind::Record)
                                                                     ++m_recordsFramed;
                                                                 m_board.receive(m_session, frame, at);
                                                             },
                                                             milliseconds(options.gapMs))
{
}

void Channel::received(std::span<const std::uint8_t> bytes, TimePoint now)
{
    m_board.countBytes(bytes.size());
    if (isReadingStopped())
        return;
    for (const std::uint8_t byte : bytes) {
        // A byte finishes arriving one byte time after the line is free for it.
        const TimePoint arrival = m_byteTime == Duration::zero() ? now : std::max(now, m_inputFree) + m_byteTime;
        m_inputFree = arrival;
        m_incoming.emplace_back(arrival, byte);
    }
}

void Channel::processDue(TimePoint now)
{
    while (!m_incoming.empty() && m_incoming.front().first <= now) {
        const auto [arrival, byte] = m_incoming.front();
        m_incoming.pop_front();
        // An erase that finished before this byte came opens the bank first.
        m_board.advance(arrival);
        m_framer.feed(byte, arrival);
        if (isReadingStopped()) {
            // The board reads no further than the last record's last byte: what
            // came with it is never framed, so no record is taken in part.
            m_incoming.clear();
            m_board.noteReadingStopped();
        }
    }
}

void Channel::send(const Reply& reply)
{
    std::string bytes = m_options.noise ? noiseBefore + reply.text + noiseAfter : reply.text;
    if (m_options.splitReplies && bytes.size() > 1) {
        const std::size_t half = bytes.size() / 2;
        schedule(bytes.substr(0, half), reply.at);
        schedule(bytes.substr(half), m_outgoing.back().first + milliseconds(m_options.splitPauseMs));
    } else {
        schedule(std::move(bytes), reply.at);
    }
}

void Channel::schedule(std::string bytes, TimePoint earliest)
{
    // Replies leave in the order the board made them.
    if (!m_outgoing.empty())
        earliest = std::max(earliest, m_outgoing.back().first);
    if (m_byteTime == Duration::zero()) {
        m_outgoing.emplace_back(handedOn(earliest), std::move(bytes));
        return;
    }
    for (const char byte : bytes) {
        // Written when the byte has fully crossed the line.
        const TimePoint done = std::max(earliest, m_outputFree) + m_byteTime;
        m_outputFree = done;
        m_outgoing.emplace_back(handedOn(done), std::string(1, byte));
    }
}

TimePoint Channel::handedOn(TimePoint arrived) const
{
    if (m_adapterTick == Duration::zero() || arrived <= m_epoch)
        return arrived;
    // The adapter holds what came until its timer next expires.
    const auto ticks = (arrived - m_epoch + m_adapterTick - Duration(1)) / m_adapterTick;
    return m_epoch + ticks * m_adapterTick;
}

std::string Channel::takeDueOutput(TimePoint now)
{
    std::string due;
    while (!m_outgoing.empty() && m_outgoing.front().first <= now) {
        due += m_outgoing.front().second;
        m_outgoing.pop_front();
        // The two pieces of a split reply go out in separate writes.
        if (m_options.splitReplies)
            break;
    }
    return due;
}

std::optional<TimePoint> Channel::outputDue() const
{
    if (m_outgoing.empty())
        return std::nullopt;
    return m_outgoing.front().first;
}

void Channel::putBack(std::string unwritten, TimePoint now)
{
    if (!unwritten.empty())
        m_outgoing.emplace_front(now, std::move(unwritten));
}

std::optional<TimePoint> Channel::nextDue() const
{
    std::optional<TimePoint> next;
    if (!m_incoming.empty())
        next = m_incoming.front().first;
    if (!m_outgoing.empty() && (!next || m_outgoing.front().first < *next))
        next = m_outgoing.front().first;
    return next;
}

} // namespace sim
