#pragma once
// A board and its line in one link, on the link's own clock: what the session
// writes reaches a model board (the simulator's bank) after the line's time,
// and the board's replies come back at the times a schedule of faults gives
// them: lost, late, said twice (at once or after a pause), split, "(R)" before
// the verdict, a burst turned down, a sending lost on its way (a board that
// says a copy does nothing else until it has said it). The line may
// hold the board's words as a TCP stack does: with Nagle's algorithm on the
// board's side, a word said while an earlier one is unacknowledged waits for
// the updater's acknowledgement, which leaves with its next sending or on its
// delayed-ACK timer. No device, no real time: a whole write takes
// microseconds, so tests and the fuzzer can try every schedule of a few faults.
#include "loader/board_link.h"
#include "sim/bank.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One fault on one sending that awaits a reply (the last record of a burst, an
// address record), counted from 0 in the order they go out, repeats included.
enum class Fault {
    LostSending,         // the sending never reaches the board: nothing taken, no reply
    LostReply,           // the board takes it; its reply never arrives
    LateHalfWait,        // the reply comes later by half the reply wait
    LateOneWait,         //   by the reply wait
    LateOneAndHalfWait,  //   by one and a half times the reply wait
    LateThreeWaits,      //   by three times the reply wait
    Duplicate,           // the reply is said twice, the copy right behind it
    CopyAfter1ms,        //   the copy 1 ms after it
    CopyAfter2ms,        //   2 ms
    CopyAfter5ms,        //   5 ms
    CopyAfterHalfAnswer, //   half the board's answer time
    CopyAfterOneAnswer,  //   one answer time
    ErrorFirst,          // "(R)" right before the verdict
    Split,               // the reply arrives in two reads, cut at a byte
    AskAgain,            // the board turns the burst down: "(S)"
};
inline constexpr Fault AllFaults[] = {Fault::LostSending,
                                      Fault::LostReply,
                                      Fault::LateHalfWait,
                                      Fault::LateOneWait,
                                      Fault::LateOneAndHalfWait,
                                      Fault::LateThreeWaits,
                                      Fault::Duplicate,
                                      Fault::CopyAfter1ms,
                                      Fault::CopyAfter2ms,
                                      Fault::CopyAfter5ms,
                                      Fault::CopyAfterHalfAnswer,
                                      Fault::CopyAfterOneAnswer,
                                      Fault::ErrorFirst,
                                      Fault::Split,
                                      Fault::AskAgain};
// A copy of a reply said some time after it.
bool isCopy(Fault fault);
const char* faultName(Fault fault);

struct ScheduledFault {
    int sending = 0;
    Fault fault = Fault::LostReply;
    int splitAt = 1; // Split: the first read ends after this many bytes of the reply
};

// How the line carries bytes and how fast the board answers.
struct LineModel {
    std::chrono::microseconds byteTime {0}; // each byte's time on the line (serial)
    std::chrono::microseconds oneWay {0};   // from one end to the other (network)
    std::chrono::microseconds boardLatency {1000};
    // Copies and pieces of one reply follow each other this closely.
    std::chrono::microseconds together {100};
    // Nagle's algorithm on the board's stack: a word said while an earlier
    // one is unacknowledged leaves with the acknowledgement. The updater
    // acknowledges what arrives with its next sending, or ackDelay after it
    // came when that is sooner (zero: at once, a quick ACK).
    bool nagle = false;
    std::chrono::microseconds ackDelay {0};

    // From when a sending has left to when its reply is in, faults aside.
    std::chrono::microseconds answerTime() const;
    // How long the link may hold the board's words past when they are due:
    // what the session is told.
    std::chrono::microseconds deliveryHold() const
    {
        return nagle ? ackDelay + 2 * oneWay : std::chrono::microseconds(0);
    }

    static LineModel serial9600();
    // The board's stack sends at once (TCP_NODELAY).
    static LineModel network();
    // A small stack with Nagle on against an updater that acknowledges at once.
    static LineModel networkNagle();
    // The same against an updater that cannot acknowledge at once: the
    // stock delayed-ACK timer, 200 ms.
    static LineModel networkNagleDelayedAck();
    // A board that answers in 20 ms: close enough to the computer's clock
    // resolution that one answer time alone cannot tell a copy apart.
    static LineModel networkQuickBoard();
    // A board that answers at once over a long way (10 ms each way), its
    // stack with Nagle's algorithm on: every word it says after the first
    // leaves when the updater's acknowledgement arrives, so its words come
    // paced by the updater's own sendings.
    static LineModel networkNagleFarBoard();
};

class ModelBoardLink : public loader::BoardLink {
public:
    // Whether written() keeps every write: the fuzzers read them back; a
    // check that runs tens of thousands of writes and never does saves an
    // allocation per record.
    enum class Writes { Kept, NotKept };
    ModelBoardLink(LineModel line, std::vector<ScheduledFault> faults, std::chrono::milliseconds replyWait,
                   Writes writes = Writes::Kept);

    bool isOpen() const override { return true; }
    std::string description() const override { return "model board"; }
    bool write(std::string_view bytes) override;
    void discardInput() override;
    bool waitUntilSent(loader::Clock::time_point deadline) override;
    void serviceEvents() override;
    loader::Clock::time_point now() const override { return m_now; }
    loader::Clock::time_point lastWriteLeavesAt() const override { return m_lineFree; }
    loader::Clock::duration deliveryHold() const override { return m_line.deliveryHold(); }
    loader::Clock::duration roundTrip() const override { return 2 * m_line.oneWay; }

    const Bank& bank() const { return m_bank; }
    int sendings() const { return m_sendings; }
    // Every write, in order (none when made with Writes::NotKept).
    const std::vector<std::string>& written() const { return m_written; }

protected:
    void waitForInput(loader::Clock::time_point deadline) override;

private:
    using Time = loader::Clock::time_point;
    void takeRecord(std::string_view bytes);
    void answer(const std::string& verdict, int sending, Time arrivedAt);
    // The board's stack: sends a word now or holds it for the acknowledgement.
    void say(Time at, const std::string& text);
    // The updater acknowledges what it has at `at`; the acknowledgement reaches the board a line's time later.
    void acknowledge(Time at);
    // The next thing that happens on the line, none before `limit`.
    std::optional<Time> nextEvent() const;
    // Runs everything that happens at `at`; true when a word was delivered.
    bool runEventsAt(Time at);
    void advanceTo(Time target);

    LineModel m_line;
    std::multimap<int, ScheduledFault> m_faults;
    std::chrono::milliseconds m_replyWait;
    Bank m_bank {"M1"};
    Time m_now {};
    Time m_lineFree {};
    Time m_outputLeftAt {};
    Time m_lastReplyAt {};
    Time m_busyUntil {}; // the board said a copy until then, and took nothing new meanwhile
    Time m_replyLineFree {};
    int m_sendings = 0;                          // sendings that await a reply, sent so far
    std::multimap<Time, std::string> m_said;     // by the board, at its end of the line
    std::multimap<Time, std::string> m_arrivals; // at the updater's end
    // Nagle: the segment in flight and not yet acknowledged, when it reaches
    // the updater; when that acknowledgement reaches the board once it is known.
    std::optional<Time> m_unackedArrives;
    std::optional<Time> m_ackReachesBoard;
    std::vector<std::pair<Time, std::string>> m_held; // said while a segment was unacknowledged
    Writes m_writes;
    std::vector<std::string> m_written;
    IntelRecord m_record; // the record being taken
};

} // namespace sim
