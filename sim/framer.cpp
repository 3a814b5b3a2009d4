// The loader's framing of received bytes into commands, records and noise.
#include "sim/framer.h"

namespace sim {

// A frame in progress whose bytes stopped for longer than the gap is given up first, stamped with
// its last byte's time, so this byte is judged afresh from Idle.
void Framer::feed(std::uint8_t byte, TimePoint at)
{
    if (m_state != State::Idle && at - m_lastByte > m_gap)
        giveUp(m_lastByte);
    m_lastByte = at;

    switch (m_state) {
    case State::Idle: startFrame(byte, at); return;
    case State::Command:
        // The unfinished command goes out as noise of its length and this byte opens the new
        // frame.
        if (byte == '(' || byte == ':') {
            giveUp(at); // a command never holds these: a new frame begins
            startFrame(byte, at);
            return;
        }
        m_command += char(byte);
        if (byte == ')') {
            m_deliver(Frame {Frame::Kind::Command, m_command, {}, 0}, at);
            m_command.clear();
            m_state = State::Idle;
        } else if (m_command.size() >= maxCommandLength) {
            giveUp(at);
        }
        return;
    case State::Record:
        m_record.bytes.push_back(byte);
        // The first byte after ":" is the byte count: a count of 0x10 means 21 bytes in all.
        if (m_record.bytes.size() == 1)
            m_needed = IntelRecord::lengthFor(byte);
        if (m_record.bytes.size() == m_needed) {
            // The checksum is not checked here; the record is moved out, then its bytes cleared
            // for reuse.
            m_deliver(Frame {Frame::Kind::Record, {}, std::move(m_record), 0}, at);
            m_record.bytes.clear();
            m_state = State::Idle;
        }
        return;
    }
}

void Framer::reset()
{
    m_state = State::Idle;
    m_command.clear();
    m_record.bytes.clear();
}

void Framer::giveUp(TimePoint at)
{
    if (m_state == State::Command)
        m_deliver(Frame {Frame::Kind::Noise, {}, {}, m_command.size()}, at);
    else if (m_state == State::Record)
        m_deliver(Frame {Frame::Kind::BrokenRecord, {}, {}, 0}, at);
    reset();
}

void Framer::startFrame(std::uint8_t byte, TimePoint at)
{
    if (byte == '(') {
        m_state = State::Command;
        m_command.assign(1, '(');
    } else if (byte == ':') {
        m_state = State::Record;
        m_record.bytes.clear();
        m_needed = 0;
    } else {
        // Any other byte between frames is one byte of noise.
        m_deliver(Frame {Frame::Kind::Noise, {}, {}, 1}, at);
    }
}

} // namespace sim
