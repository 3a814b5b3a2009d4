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
    // baud 0: no pacing.
    Channel(int session, Board& board, const Options& options, int baud);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Session() const { return Id; }

    // Bytes the transport read at `now`.
    void Received(std::span<const std::uint8_t> bytes, TimePoint now);
    // Gives the board every byte that has arrived by `now`, in order.
    void ProcessDue(TimePoint now);

    void Send(const Reply& reply);
    // Output due by `now`, in order; what the transport could not take goes back.
    std::string TakeDueOutput(TimePoint now);
    void PutBack(std::string unwritten, TimePoint now);

    // The next moment something is due (a byte arrives, output is to be written).
    std::optional<TimePoint> NextDue() const;

    // The pause between the two pieces of a split reply: long enough for the
    // first piece to leave as its own TCP segment.
    static constexpr Duration SplitPause = milliseconds(30);

private:
    void Schedule(std::string bytes, TimePoint earliest);

    const int Id;
    Board& TheBoard;
    const Options& Opt;
    const Duration ByteTime;  // 10 bit times, or zero
    Framer Frames;
    std::deque<std::pair<TimePoint, std::uint8_t>> Incoming;
    std::deque<std::pair<TimePoint, std::string>> Outgoing;
    TimePoint InputFree {};   // when the line towards the board is next free
    TimePoint OutputFree {};  // when the line from the board is next free
};

} // namespace sim
