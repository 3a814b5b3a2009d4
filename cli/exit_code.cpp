#include "cli/exit_code.h"

const std::vector<ExitCodeEntry>& exitCodeTable()
{
    static const std::vector<ExitCodeEntry> table = {
        {ExitCode::Success, "success", "versions read, ports listed, or the bank written completely"},
        {ExitCode::Failure, "failure", "another failure (the log file cannot be written, an unexpected error)"},
        {ExitCode::Usage, "usage", "the command line is wrong"},
        {ExitCode::LinkFailed, "link_failed", "the port or the connection cannot be opened (the system's reason is printed)"},
        {ExitCode::NoReply, "no_reply", "the board did not answer the probe or the erase"},
        {ExitCode::OldLoader, "old_loader", "the board's loader is too old for this updater"},
        {ExitCode::ImageRefused, "image_refused", "the --image file was refused; nothing was sent"},
        {ExitCode::Incomplete, "incomplete", "the bank was erased but not written completely"},
        {ExitCode::NotConfirmed, "not_confirmed", "the erase was not confirmed (answered no, or no terminal and no --yes)"},
        {ExitCode::Interrupted, "interrupted", "stopped by a signal; the bank may be erased or partly written"},
    };
    return table;
}

std::string_view exitCodeName(ExitCode code)
{
    for (const ExitCodeEntry& entry : exitCodeTable())
        if (entry.code == code)
            return entry.name;
    return "failure";
}
