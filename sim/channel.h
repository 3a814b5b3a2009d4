#pragma once
// One connection of one link, between the transport and the board: it stamps
// received bytes with the time they finish arriving (paced like a serial line
// when a baud rate is set), hands them to the framer when that time comes, and
// turns the board's replies into timed pieces of output (noise, split, pacing).
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/framer.h"
#include "sim/options.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

namespace sim {

class Channel {
public:
    // baud 0: no pacing. recordLimit: how many complete records the channel
    // frames before it takes no more bytes (none: no limit). adapterTick: the
    // board's bytes are handed on only when this timer expires, as a USB
    // serial adapter's latency timer does (zero: at once).
    Channel(int session, Board& board, const Options& options, int baud, std::optional<int> recordLimit = std::nullopt,
            Duration adapterTick = Duration::zero());
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int session() const { return m_session; }

    // Bytes the transport read at `now`.
    void received(std::span<const std::uint8_t> bytes, TimePoint now);
    // Gives the board every byte that has arrived by `now`, in order.
    void processDue(TimePoint now);

    // The record limit has been reached: the transport must not read any more.
    bool isReadingStopped() const { return m_recordLimit && m_recordsFramed >= *m_recordLimit; }
    int recordsFramed() const { return m_recordsFramed; }

    void send(const Reply& reply);
    // Output due by `now`, in order; what the transport could not take goes back.
    std::string takeDueOutput(TimePoint now);
    // When the output next in line was due (none: nothing waits).
    std::optional<TimePoint> outputDue() const;
    void putBack(std::string unwritten, TimePoint now);

    // The next moment something is due (a byte arrives, output is to be written).
    std::optional<TimePoint> nextDue() const;

private:
    void schedule(std::string bytes, TimePoint earliest);
    // When bytes that reached the far end of the line at `arrived` are handed on.
    TimePoint handedOn(TimePoint arrived) const;

    const int m_session;
    Board& m_board;
    const Options& m_options;
    const Duration m_byteTime; // 10 bit times, or zero
    const std::optional<int> m_recordLimit;
    const Duration m_adapterTick;
    const TimePoint m_epoch;
    int m_recordsFramed = 0;
    Framer m_framer;
    std::deque<std::pair<TimePoint, std::uint8_t>> m_incoming;
    std::deque<std::pair<TimePoint, std::string>> m_outgoing;
    TimePoint m_inputFree {};  // when the line towards the board is next free
    TimePoint m_outputFree {}; // when the line from the board is next free
};

} // namespace sim
