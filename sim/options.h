#pragma once
// What the simulated board is told on its command line: which links it serves,
// how its loader answers, and which faults it injects.
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    // Links.
    bool Pty = false;
    std::optional<int> TcpPort;     // 0 picks a free port
    int Baud = 0;                   // 0: the pseudo-terminal is not paced

    // The loader.
    std::string Versions = "5634";  // bank 1 major, minor, bank 2 major, minor
    int EraseMs = 800;
    std::string ReportPath;         // empty: no report

    // Faults. Every "every N" counts the bursts the board closes (all links,
    // repeats included), starting from 1; 0 switches the fault off.
    int DropEvery = 0;              // no reply to every Nth burst
    std::optional<int> SilentAfter; // no reply at all once K acknowledgements went out
    int SilentFor = 0;              // with SilentAfter: answer again after N withheld replies (0: never)
    int ResendEvery = 0;            // "(S)" to every Nth burst
    int WrongAckEvery = 0;          // every Nth burst answered with WrongAck
    std::string WrongAck = "(R)";
    std::optional<std::string> ReplyToCommands;  // replaces the probe and erase replies
    int LateMs = 0;                 // replies held back this long
    int LateEvery = 0;              // 0: every reply is late; N: only every Nth burst's reply
    bool SplitReplies = false;      // each reply in two writes, a pause apart
    bool Noise = false;             // stray bytes before and after each reply
    bool Mute = false;              // never answers anything
    std::optional<std::string> OldLoader;  // "I", "J", "K", "L" or "FA"
    int HangupAfter = 0;            // the link hangs up when the Nth burst closes
};

// The result of reading the command line: options, or a message and the exit
// code the program ends with (0 for --help, 2 for a mistake).
struct ParseResult {
    std::optional<Options> Parsed;
    std::string Message;
    int ExitCode = 0;
};

ParseResult ParseOptions(const std::vector<std::string>& args);
std::string HelpText();

} // namespace sim
