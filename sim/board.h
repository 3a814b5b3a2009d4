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
    int session = 0;
    TimePoint at; // when the board sends it
    std::string text;
};

class Board {
public:
    // What the board has seen and done, for the report.
    struct Counters {
        long long bytesReceived = 0;
        int probes = 0;
        int erases = 0;
        int unknownCommands = 0;
        long long noiseBytes = 0;
        int recordsWithoutBank = 0; // records that came while no bank was open
        int burstsClosed = 0;       // every burst-closing record, all banks, repeats included
        int acksSent = 0;
        int silencedReplies = 0; // withheld by --silent-after or --silent-after-erase
        int repliesSent = 0;
        int repliesWithheld = 0; // lost on purpose: mute, silent, dropped, hang-up
        int hangupsRequested = 0;
        int closesRequested = 0;     // orderly closes (--close-after)
        bool readingStopped = false; // the network link reads no more (--stop-reading-after)
        int linksEnded = 0;          // times a link was seen to end (its far end closed or hung up)
        // The most the simulator itself was behind its own clock: a wait that
        // overslept its deadline, or output written after it was due. A test
        // whose board must keep its timing reads this to know it did.
        long long mostBehindUs = 0;
        // When output left for the updater (the steady clock's microseconds,
        // shared with every process of this machine): a test compares them
        // with when the updater read its replies, to know how late this
        // computer let it read them.
        std::vector<long long> outputWrittenAtUs;
    };

    explicit Board(const Options& options) : m_options(options), m_versions(options.versions) {}

    // A frame received on a session, at the time its last byte arrived.
    void receive(int session, const Frame& frame, TimePoint at);
    void countBytes(std::size_t count) { m_counters.bytesReceived += static_cast<long long>(count); }
    // Finishes the erases due by `now`.
    void advance(TimePoint now);
    std::optional<TimePoint> nextDue() const;

    std::vector<Reply> takeReplies() { return std::exchange(m_replies, {}); }
    // A session whose link is to end: abortively (--hangup-after) or in an
    // orderly way (--close-after).
    struct Hangup {
        int session;
        bool orderly;
    };
    std::vector<Hangup> takeHangups() { return std::exchange(m_hangups, {}); }

    const Bank& bank(int index) const { return m_banks[std::size_t(index)]; }
    const Counters& counters() const { return m_counters; }
    void noteBehind(Duration behind);
    void noteOutputWritten(TimePoint at);
    // The four characters the probe reports now (a complete write may have changed them).
    const std::string& versions() const { return m_versions; }
    // A link stopped reading for good; only the report cares.
    void noteReadingStopped() { m_counters.readingStopped = true; }
    void noteLinkEnded() { ++m_counters.linksEnded; }

private:
    enum class ReplyKind { Probe, EraseDone, Acknowledgement, Other };

    struct PendingErase {
        int bankIndex;
        int session;
        TimePoint due;
    };

    void handleCommand(int session, const std::string& text, TimePoint at);
    void handleRecord(int session, const IntelRecord& record, TimePoint at);
    void answer(int session, std::string text, TimePoint at, ReplyKind kind);
    bool silent() const;
    std::string probeReply() const;
    TimePoint commandReplyTime(TimePoint at) const;

    const Options m_options;
    std::string m_versions;
    Counters m_counters;
    std::array<Bank, 2> m_banks {Bank("M1"), Bank("M2")};
    std::optional<int> m_openBank;
    std::vector<PendingErase> m_pendingErases;
    std::vector<Reply> m_replies;
    std::vector<Hangup> m_hangups;
    bool m_eraseAnswered = false;            // an erase reply has gone out
    std::optional<std::string> m_spareReply; // said again when the next record comes (--spare-reply-at)
    int m_lastReplySession = 0;
    TimePoint m_lastReplyLeft {}; // when the board's last reply left
    TimePoint m_busyUntil {};     // saying a copy (--copy-at): nothing else before
};

// "(" + body + two upper-case hex digits of the 8-bit sum of the body + ")".
std::string framedWithSum(const std::string& body);

} // namespace sim
