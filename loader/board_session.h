#pragma once
// The board's loader protocol: probe the two banks' versions, erase a bank and
// write the firmware image into it, over any BoardLink. What happens leaves
// through a SessionObserver; nothing here shows anything.
#include "loader/board_link.h"
#include "loader/firmware_image.h"
#include "loader/replies.h"
#include "loader/reply_pairing.h"
#include "loader/session_timings.h"

#include <chrono>
#include <map>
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

// What a bank write is doing at a moment, for a front end that tells it.
enum class WriteStep {
    Sending,      // records go out and their replies are awaited
    LettingQuiet, // nothing goes out until no reply to what was sent can come any more
    Checking,     // a quiet wait that makes the point the write is certain of (the last one at the end)
};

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
    // The write lets the line fall quiet and sends again from `fromLine`.
    virtual void repliesResynchronised(int /*fromLine*/, PairingAnomaly /*cause*/) {}
    // The write moved on to another step (told when it changes, Sending first).
    virtual void writeStepChanged(WriteStep /*step*/) {}
};

enum class ProbeOutcome { Versions, OldLoader, NoReply, LinkFailed, Cancelled };
struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::NoReply;
    std::string reply;        // the board's answer, when one came
    std::string bank1Version; // two characters of the versions reply (fewer when it is short)
    std::string bank2Version;
    std::string error; // the link's own words when it failed
    int errorCode = 0; // the system's code behind them, 0 when none
};

enum class EraseOutcome { Erased, NoReply, LinkFailed, Cancelled };
struct EraseResult {
    EraseOutcome outcome = EraseOutcome::NoReply;
    std::string error;
    int errorCode = 0;
};

enum class WriteOutcome {
    Complete,   // every record acknowledged and every byte gone out
    NotStarted, // the first record was not acknowledged: nothing more was sent
    Incomplete, // given up on: the bank holds part of the image
    LinkFailed, // the link failed under the write
    Cancelled,  // stopped from outside (the program is closing)
};
enum class IncompleteReason {
    None,
    BurstNotAcknowledged,
    AddressNotAcknowledged,
    AskedAgainTooOften,
    OutputNotDrained,
    RepliesOutOfStep, // the replies kept falling out of step with the sendings
    // A reply came once the end-of-file record was out, while none was owed:
    // the pairing slipped after the last point the write was certain of, so
    // the bank may hold the whole image or only part of it.
    ReplyAfterEnd,
};
struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Incomplete;
    IncompleteReason reason = IncompleteReason::None;
    int lastLine = 0;           // the furthest line the write reached (it may have gone back since)
    std::string error;          // the link's own words when it failed
    int errorCode = 0;          // the system's code behind them, 0 when none
    int errorReplies = 0;       // "(R)" replies counted
    int resynchronisations = 0; // times the write went back to a point it is certain of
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
        int code = 0;
    };
    struct Cancelled {};
    struct RepliesOutOfStep {
        IncompleteReason reason = IncompleteReason::RepliesOutOfStep;
    };

    // How one sending that awaits a reply ended.
    enum class ExchangeKind { Verdict, NoReply, Anomaly };
    struct Exchange {
        ExchangeKind kind = ExchangeKind::NoReply;
        ReplyKind verdict = ReplyKind::Other;
        PairingAnomaly anomaly = PairingAnomaly::NoReply;
    };

    template <typename Accepts>
    std::optional<std::string> waitForAnswer(Clock::time_point deadline, Accepts accepts);
    void send(std::string_view bytes);
    std::optional<std::string> nextRecordReply(Clock::time_point deadline);
    void reportRecordReply(const std::string& reply, bool taken);
    Exchange sendRecords(int first, int count);
    Exchange awaitUtterance(int line);
    bool quietCheck(int line);
    void resynchronise(PairingAnomaly cause, int& line);
    void drainLateReplies();
    void tellStep(WriteStep step);
    WriteResult sendImage(int& line);

    BoardLink& m_link;
    const FirmwareImage& m_image;
    const SessionTimings m_timings;
    SessionObserver m_silent;
    SessionObserver& m_observer;
    int m_errors = 0;

    // Which reply answers which sending, as the argument in board_session.cpp has it.
    ReplyPairing m_pairing;
    std::optional<WriteStep> m_step; // the step last told, during a write
};

const char* toString(WriteOutcome outcome);
const char* toString(RepeatCause cause);
const char* toString(PairingAnomaly anomaly);

} // namespace loader
