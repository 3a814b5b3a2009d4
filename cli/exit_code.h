#pragma once
// The exit codes of ktr06-flash: one per way a run can end, so that a script
// or a fleet job can tell them apart without reading the messages.
#include <string_view>
#include <vector>

enum class ExitCode {
    Success = 0,      // the versions read, the ports listed, or the bank written completely
    Failure = 1,      // anything else: a log file that cannot be written, an unexpected error
    Usage = 2,        // the command line is wrong
    LinkFailed = 3,   // the port or the connection cannot be opened, or failed before the write
    NoReply = 4,      // the board did not answer the probe or the erase
    OldLoader = 5,    // the board's loader is too old for this updater
    ImageRefused = 6, // the --image file cannot be read or does not fit what the board's loader takes
    Incomplete = 7,   // the bank was erased but not written completely
    NotConfirmed = 8, // the erase was not confirmed (no answer yes, or no terminal and no --yes)
    Interrupted = 9,  // stopped by a signal (Ctrl+C, SIGTERM); the bank may be erased or partly written
    NotVerified = 10, // --verify: written completely, but the board then did not report the image's version
};

struct ExitCodeEntry {
    ExitCode code;
    std::string_view name;    // for JSON: "success", "link_failed", ...
    std::string_view meaning; // for --help and the manual
};

const std::vector<ExitCodeEntry>& exitCodeTable();
std::string_view exitCodeName(ExitCode code);
inline int exitStatus(ExitCode code)
{
    return static_cast<int>(code);
}
