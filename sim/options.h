#pragma once
// What the simulated board is told on its command line: which links it serves,
// how its loader answers, and which faults it injects.
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    // Links.
    bool pty = false;
    std::optional<int> tcpPort; // 0 picks a free port
    int baud = 0;               // 0: the pseudo-terminal is not paced
    bool delayedAck = false;    // TCP: the stock acknowledgement policy instead of quick ACKs
    bool nagle = false;         // TCP: Nagle's algorithm on and delayed ACKs, as small stacks ship
    int adapterMs = 0;          // pty: the board's bytes reach the updater on a latency timer of MS
    int latencyMs = 0;          // every reply leaves this long after its request is complete
    int stopReadingAfter = 0;   // TCP: no more reading once N records came (0: never stops)

    // The loader.
    std::string versions = "5634";                // bank 1 major, minor, bank 2 major, minor
    std::optional<std::string> versionAfterWrite; // two characters a bank reports once written completely
    int eraseMs = 800;
    int gapMs = 1000;       // a frame whose bytes stop coming this long is given up
    std::string reportPath; // empty: no report

    // Faults. Every "every N" counts the bursts the board closes (all links,
    // repeats included), starting from 1; 0 switches the fault off.
    int dropEvery = 0;              // no reply to every Nth burst
    int dropAt = 0;                 // N: no reply to the Nth burst, once
    std::optional<int> silentAfter; // no reply at all once K acknowledgements went out
    bool silentAfterErase = false;  // no reply at all once an erase reply went out
    int silentFor = 0;              // with a silence: answer again after N withheld replies (0: never)
    int resendEvery = 0;            // "(S)" to every Nth burst
    int resendAt = 0;               // N: "(S)" to the Nth burst, once
    int wrongAckEvery = 0;          // every Nth burst answered with wrongAck
    std::string wrongAck = "(R)";
    std::optional<std::string> replyToCommands; // replaces the probe and erase replies
    int lateMs = 0;                             // replies held back this long
    int lateEvery = 0;                          // 0: every reply is late; N: only every Nth burst's reply
    int lateAt = 0;                             // N: only the Nth burst's reply is late, once
    int doubleReplyEvery = 0;                   // every Nth burst answered "(R)" and its verdict in one write
    int spareReplyAt = 0;                       // N: the Nth burst's reply comes once more with the next record
    int copyAt = 0;                             // N: the Nth burst's reply is said twice, copyMs apart
    int copyMs = 0;
    int loseSendingAt = 0;                // N: the Nth burst never reaches the board: nothing kept, no reply
    bool splitReplies = false;            // each reply in two writes, a pause apart
    int splitPauseMs = 30;                // that pause
    bool noise = false;                   // stray bytes before and after each reply
    bool mute = false;                    // never answers anything
    std::optional<std::string> oldLoader; // "I", "J", "K", "L" or "FA"
    int hangupAfter = 0;                  // the link hangs up when the Nth burst closes
    int closeAfter = 0;                   // the link is closed in an orderly way when the Nth burst closes
};

// The result of reading the command line: options, or a message and the exit
// code the program ends with (0 for --help, 2 for a mistake).
struct ParseResult {
    std::optional<Options> parsed;
    std::string message;
    int exitCode = 0;
};

ParseResult parseOptions(const std::vector<std::string>& args);
std::string helpText();

} // namespace sim
