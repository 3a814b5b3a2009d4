#include "sim/framer.h"

namespace sim {

void Framer::Feed(std::uint8_t byte, TimePoint at)
{
    if (Where != stIdle && at - LastByte > GapTimeout)
        GiveUp(LastByte);
    LastByte = at;

    switch (Where) {
    case stIdle:
        StartFrame(byte, at);
        return;
    case stCommand:
        if (byte == '(' || byte == ':') {
            GiveUp(at);  // a command never holds these: a new frame begins
            StartFrame(byte, at);
            return;
        }
        Command += char(byte);
        if (byte == ')') {
            Deliver(Frame {Frame::fkCommand, Command, {}, 0}, at);
            Command.clear();
            Where = stIdle;
        } else if (Command.size() >= MaxCommandLength) {
            GiveUp(at);
        }
        return;
    case stRecord:
        Record.Bytes.push_back(byte);
        if (Record.Bytes.size() == 1)
            Needed = IntelRecord::LengthFor(byte);
        if (Record.Bytes.size() == Needed) {
            Deliver(Frame {Frame::fkRecord, {}, std::move(Record), 0}, at);
            Record.Bytes.clear();
            Where = stIdle;
        }
        return;
    }
}

void Framer::Reset()
{
    Where = stIdle;
    Command.clear();
    Record.Bytes.clear();
}

void Framer::GiveUp(TimePoint at)
{
    if (Where == stCommand)
        Deliver(Frame {Frame::fkNoise, {}, {}, Command.size()}, at);
    else if (Where == stRecord)
        Deliver(Frame {Frame::fkBrokenRecord, {}, {}, 0}, at);
    Reset();
}

void Framer::StartFrame(std::uint8_t byte, TimePoint at)
{
    if (byte == '(') {
        Where = stCommand;
        Command.assign(1, '(');
    } else if (byte == ':') {
        Where = stRecord;
        Record.Bytes.clear();
        Needed = 0;
    } else {
        Deliver(Frame {Frame::fkNoise, {}, {}, 1}, at);
    }
}

} // namespace sim
