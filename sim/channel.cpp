#include "sim/channel.h"

#include <algorithm>

namespace sim {
namespace {

Duration ByteTimeAt(int baud)
{
    if (baud <= 0)
        return Duration::zero();
    // A byte on the line is 10 bits: start, 8 data, stop.
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

const std::string NoiseBefore("\x00\x7E\xFF", 3);
const std::string NoiseAfter("\r\n");

} // namespace

Channel::Channel(int session, Board& board, const Options& options, int baud)
    : Id(session)
    , TheBoard(board)
    , Opt(options)
    , ByteTime(ByteTimeAt(baud))
    , Frames([this](const Frame& frame, TimePoint at) { TheBoard.Receive(Id, frame, at); })
{
}

void Channel::Received(std::span<const std::uint8_t> bytes, TimePoint now)
{
    TheBoard.CountBytes(bytes.size());
    for (const std::uint8_t byte : bytes) {
        // A byte finishes arriving one byte time after the line is free for it.
        const TimePoint arrival = ByteTime == Duration::zero() ? now : std::max(now, InputFree) + ByteTime;
        InputFree = arrival;
        Incoming.emplace_back(arrival, byte);
    }
}

void Channel::ProcessDue(TimePoint now)
{
    while (!Incoming.empty() && Incoming.front().first <= now) {
        const auto [arrival, byte] = Incoming.front();
        Incoming.pop_front();
        // An erase that finished before this byte came opens the bank first.
        TheBoard.Advance(arrival);
        Frames.Feed(byte, arrival);
    }
}

void Channel::Send(const Reply& reply)
{
    std::string bytes = Opt.Noise ? NoiseBefore + reply.Text + NoiseAfter : reply.Text;
    if (Opt.SplitReplies && bytes.size() > 1) {
        const std::size_t half = bytes.size() / 2;
        Schedule(bytes.substr(0, half), reply.At);
        Schedule(bytes.substr(half), Outgoing.back().first + SplitPause);
    } else {
        Schedule(std::move(bytes), reply.At);
    }
}

void Channel::Schedule(std::string bytes, TimePoint earliest)
{
    // Replies leave in the order the board made them.
    if (!Outgoing.empty())
        earliest = std::max(earliest, Outgoing.back().first);
    if (ByteTime == Duration::zero()) {
        Outgoing.emplace_back(earliest, std::move(bytes));
        return;
    }
    for (const char byte : bytes) {
        // Written when the byte has fully crossed the line.
        const TimePoint done = std::max(earliest, OutputFree) + ByteTime;
        OutputFree = done;
        Outgoing.emplace_back(done, std::string(1, byte));
    }
}

std::string Channel::TakeDueOutput(TimePoint now)
{
    std::string due;
    while (!Outgoing.empty() && Outgoing.front().first <= now) {
        due += Outgoing.front().second;
        Outgoing.pop_front();
        // The two pieces of a split reply go out in separate writes.
        if (Opt.SplitReplies)
            break;
    }
    return due;
}

void Channel::PutBack(std::string unwritten, TimePoint now)
{
    if (!unwritten.empty())
        Outgoing.emplace_front(now, std::move(unwritten));
}

std::optional<TimePoint> Channel::NextDue() const
{
    std::optional<TimePoint> next;
    if (!Incoming.empty())
        next = Incoming.front().first;
    if (!Outgoing.empty() && (!next || Outgoing.front().first < *next))
        next = Outgoing.front().first;
    return next;
}

} // namespace sim
