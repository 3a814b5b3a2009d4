#pragma once
// The board's loader protocol: probe the two banks' versions, erase a bank and
// write the firmware image into it, over any BoardLink. What happens leaves
// through a SessionObserver; nothing here shows anything.
#include "loader/board_link.h"
#include "loader/firmware_image.h"
#include "loader/replies.h"
#include "loader/session_timings.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace loader {

// A burst is sent at most this many times before the write gives up.
inline constexpr int MaxBurstSendings = 10;
// An extended-linear-address record is sent at most this many times.
inline constexpr int MaxAddressRecordSendings = 10;
// A burst the board asks for again ("(S)") goes again at most this many times in a row.
inline constexpr int MaxResendRequests = 100;
inline constexpr int BurstLength = 16;

// Why a burst or an address record goes out again.
enum class RepeatCause { NoReply, ErrorReport, AskedAgain };

// What a session reports while it runs; every call has an empty default.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void commandSent(std::string_view /*command*/) {}
    // A reply taken as the answer to what was sent.
    virtual void replyReceived(std::string_view /*reply*/) {}
    // A reply that cannot answer what was sent (late, stray or for another command).
    virtual void replyIgnored(std::string_view /*reply*/) {}
    // Image line `index` is being sent.
    virtual void recordSent(int /*index*/) {}
    // The share of the image sent, 0 to 100.
    virtual void progressChanged(int /*percent*/) {}
    // The sending number of the burst or address record now going out (1 the first time).
    virtual void attemptsChanged(int /*attempts*/) {}
    // "(R)" replies counted in this write.
    virtual void errorsChanged(int /*errors*/) {}
    // The burst or record starting at line `firstLine` goes out again.
    virtual void recordsRepeated(int /*firstLine*/, RepeatCause /*cause*/) {}
};

enum class ProbeOutcome { Versions, OldLoader, NoReply, LinkFailed, Cancelled };
struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::NoReply;
    std::string reply;           // the board's answer, when one came
    std::string bank1Version;    // two characters of the versions reply (fewer when it is short)
    std::string bank2Version;
    std::string error;           // the link's own words when it failed
};

enum class EraseOutcome { Erased, NoReply, LinkFailed, Cancelled };
struct EraseResult {
    EraseOutcome outcome = EraseOutcome::NoReply;
    std::string error;
};

enum class WriteOutcome {
    Complete,     // every record acknowledged and every byte gone out
    NotStarted,   // the first record was not acknowledged: nothing more was sent
    Incomplete,   // given up on: the bank holds part of the image
    LinkFailed,   // the link failed under the write
    Cancelled,    // stopped from outside (the program is closing)
};
enum class IncompleteReason {
    None,
    BurstNotAcknowledged,
    AddressNotAcknowledged,
    AskedAgainTooOften,
    OutputNotDrained,
    RepliesOutOfStep,  // a reply came that no sending was owed: which burst a reply answered is no longer known
};
struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Incomplete;
    IncompleteReason reason = IncompleteReason::None;
    int lastLine = 0;            // the line the write was at when it ended
    std::string error;           // the link's own words when it failed
    std::chrono::milliseconds duration {0};
};

class BoardSession {
public:
    BoardSession(BoardLink& link, const FirmwareImage& image, SessionObserver* observer = nullptr,
                 const SessionTimings& timings = {});

    ProbeResult probe();
    // Erases the bank; once the board confirms, leaves it alone a moment before returning.
    EraseResult erase(Bank bank);
    // Writes the image into a bank just erased.
    WriteResult writeBank();

private:
    struct LinkFailure {
        std::string message;
    };
    struct Cancelled {};

    struct RepliesOutOfStep {};

    template <typename Accepts>
    std::optional<std::string> waitForAnswer(Clock::time_point deadline, Accepts accepts);
    void send(std::string_view bytes);
    std::optional<std::string> sendRecord(int index, bool firstSending = true);
    std::optional<std::string> awaitRecordReply(Clock::time_point sentAt, bool firstSending);
    std::optional<std::string> nextRecordReply(Clock::time_point deadline);
    void payOldestDebt(const std::string& reply);
    void reportRecordReply(const std::string& reply, bool taken);
    void writeOffExpiredDebts();
    void settleEarlyReplies();
    void checkForSpareReply();
    WriteResult sendImage(int& line);

    BoardLink& m_link;
    const FirmwareImage& m_image;
    const SessionTimings m_timings;
    SessionObserver m_silent;
    SessionObserver& m_observer;
    int m_errors = 0;

    // The board's replies carry no burst number: they are paired with the
    // sendings that wait for one by counting. Every such sending is owed one
    // reply (kept here as the time it went out); a reply pays the oldest debt.
    std::deque<Clock::time_point> m_repliesOwed;
    // A debt was written off as lost: should that reply turn up after all,
    // the pairing is gone, so the end of the write looks for it.
    bool m_replyMayTurnUp = false;
};

const char* toString(WriteOutcome outcome);
const char* toString(IncompleteReason reason);
const char* toString(RepeatCause cause);

} // namespace loader
