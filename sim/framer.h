#pragma once
// Cuts the bytes a link receives into what the loader understands: commands
// "(...)" and records ":" + binary bytes. A record's length comes from its byte
// count, never from looking for the next ":" (data bytes can be 0x3A); between
// frames anything else is noise and the framer waits for "(" or ":".
#include "sim/clock.h"
#include "sim/intel_record.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct Frame {
    enum class Kind { Command, Record, BrokenRecord, Noise };

    Kind kind = Kind::Noise;
    std::string command; // Kind::Command: "(" ... ")"
    IntelRecord record;  // Kind::Record
    std::size_t noiseBytes = 0;
};

class Framer {
public:
    // Each frame comes with the time its last byte arrived.
    using Sink = std::function<void(const Frame&, TimePoint)>;

    // A frame whose bytes stop coming for this long is given up: the sender
    // has moved on (a real loader times a record out well before the updater's
    // 2.5 s reply wait ends, so the repeat is framed afresh). Tests may give a
    // shorter gap.
    static constexpr Duration gapTimeout = milliseconds(1000);
    // Commands are short; a longer "(" text is noise.
    static constexpr std::size_t maxCommandLength = 32;

    explicit Framer(Sink sink, Duration gap = gapTimeout) : m_deliver(std::move(sink)), m_gap(gap) {}

    // One received byte, at the moment it finished arriving.
    void feed(std::uint8_t byte, TimePoint at);
    // The link changed hands: a half-received frame is dropped.
    void reset();

private:
    enum class State { Idle, Command, Record };

    void giveUp(TimePoint at);
    void startFrame(std::uint8_t byte, TimePoint at);

    Sink m_deliver;
    Duration m_gap;
    State m_state = State::Idle;
    TimePoint m_lastByte {};
    std::string m_command;
    IntelRecord m_record;
    std::size_t m_needed = 0; // bytes of the record still to come (0: byte count not yet seen)
};

} // namespace sim
