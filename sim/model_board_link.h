#pragma once
// A board and its line in one link, on the link's own clock: what the session
// writes reaches a model board (the simulator's bank) after the line's time,
// and the board's replies come back at the times a schedule of faults gives
// them: lost, late, said twice, split, "(R)" before the verdict, a burst
// turned down. No device, no real time: a whole write takes microseconds, so
// tests and the fuzzer can try every schedule of a few faults.
#include "loader/board_link.h"
#include "sim/bank.h"

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One fault on one sending that awaits a reply (the last record of a burst, an
// address record), counted from 0 in the order they go out, repeats included.
enum class Fault {
    LostSending,        // the sending never reaches the board: nothing taken, no reply
    LostReply,          // the board takes it; its reply never arrives
    LateHalfWait,       // the reply comes later by half the reply wait
    LateOneWait,        //   by the reply wait
    LateOneAndHalfWait, //   by one and a half times the reply wait
    LateThreeWaits,     //   by three times the reply wait
    Duplicate,          // the reply is said twice, the copy right behind it
    ErrorFirst,         // "(R)" right before the verdict
    Split,              // the reply arrives in two reads, cut at a byte
    AskAgain,           // the board turns the burst down: "(S)"
};
inline constexpr Fault AllFaults[] = {Fault::LostSending, Fault::LostReply, Fault::LateHalfWait, Fault::LateOneWait,
                                      Fault::LateOneAndHalfWait, Fault::LateThreeWaits, Fault::Duplicate,
                                      Fault::ErrorFirst, Fault::Split, Fault::AskAgain};
const char* faultName(Fault fault);

struct ScheduledFault {
    int sending = 0;
    Fault fault = Fault::LostReply;
    int splitAt = 1;  // Split: the first read ends after this many bytes of the reply
};

// How the line carries bytes and how fast the board answers.
struct LineModel {
    std::chrono::microseconds byteTime {0};       // each byte's time on the line (serial)
    std::chrono::microseconds oneWay {0};         // from one end to the other (network)
    std::chrono::microseconds boardLatency {1000};
    // Copies and pieces of one reply follow each other this closely.
    std::chrono::microseconds together {100};

    static LineModel serial9600();
    static LineModel network();
};

class ModelBoardLink : public loader::BoardLink {
public:
    ModelBoardLink(LineModel line, std::vector<ScheduledFault> faults, std::chrono::milliseconds replyWait);

    bool isOpen() const override { return true; }
    std::string description() const override { return "model board"; }
    bool write(std::string_view bytes) override;
    void discardInput() override;
    bool waitUntilSent(loader::Clock::time_point deadline) override;
    void serviceEvents() override;
    loader::Clock::time_point now() const override { return m_now; }

    const Bank& bank() const { return m_bank; }
    int sendings() const { return m_sendings; }
    // Every write, in order.
    const std::vector<std::string>& written() const { return m_written; }

protected:
    void waitForInput(loader::Clock::time_point deadline) override;

private:
    using Time = loader::Clock::time_point;
    void takeRecord(std::string_view bytes);
    void answer(const std::string& verdict, int sending, Time arrivedAt);
    // Feeds every chunk due by now, each as one read.
    void deliverDue();
    void advanceTo(Time target);

    LineModel m_line;
    std::multimap<int, ScheduledFault> m_faults;
    std::chrono::milliseconds m_replyWait;
    Bank m_bank {"M1"};
    Time m_now {};
    Time m_lineFree {};
    Time m_outputLeftAt {};
    Time m_lastReplyAt {};
    int m_sendings = 0;   // sendings that await a reply, sent so far
    std::multimap<Time, std::string> m_arrivals;
    std::vector<std::string> m_written;
};

} // namespace sim
