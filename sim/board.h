#pragma once
// The board's loader: answers the probe and the erase commands, takes records
// into the erased bank, decides each reply and, as the options ask, spoils it.
// It knows nothing of links: replies and hang-ups are addressed to a session
// (one connection of one link) and collected by the caller.
#include "sim/bank.h"
#include "sim/clock.h"
#include "sim/framer.h"
#include "sim/options.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Reply {
    int Session = 0;
    TimePoint At;       // when the board sends it
    std::string Text;
};

class Board {
public:
    explicit Board(const Options& options) : Opt(options) {}

    // A frame received on a session, at the time its last byte arrived.
    void Receive(int session, const Frame& frame, TimePoint at);
    void CountBytes(std::size_t count) { BytesReceived += count; }
    // Finishes the erases due by `now`.
    void Advance(TimePoint now);
    std::optional<TimePoint> NextDue() const;

    std::vector<Reply> TakeReplies() { return std::exchange(Replies, {}); }
    std::vector<int> TakeHangups() { return std::exchange(Hangups, {}); }

    const Bank& BankAt(int index) const { return Banks[std::size_t(index)]; }

    // Counters for the report.
    long long BytesReceived = 0;
    int Probes = 0;
    int Erases = 0;
    int UnknownCommands = 0;
    long long NoiseBytes = 0;
    int RecordsWithoutBank = 0;  // records that came while no bank was open
    int BurstsClosed = 0;        // every burst-closing record, all banks, repeats included
    int AcksSent = 0;
    int SilencedReplies = 0;     // withheld by --silent-after
    int RepliesSent = 0;
    int RepliesWithheld = 0;     // lost on purpose: mute, silent, dropped, hang-up
    int HangupsRequested = 0;

private:
    struct PendingErase {
        int BankIndex;
        int Session;
        TimePoint Due;
    };

    void Command(int session, const std::string& text, TimePoint at);
    void Record(int session, const IntelRecord& record, TimePoint at);
    void Answer(int session, std::string text, TimePoint at, bool isAck);
    std::string ProbeReply() const;
    TimePoint CommandReplyTime(TimePoint at) const;

    const Options Opt;
    std::array<Bank, 2> Banks {Bank("M1"), Bank("M2")};
    std::optional<int> OpenBank;
    std::vector<PendingErase> PendingErases;
    std::vector<Reply> Replies;
    std::vector<int> Hangups;
};

// "(" + body + two upper-case hex digits of the 8-bit sum of the body + ")".
std::string FramedWithSum(const std::string& body);

} // namespace sim
