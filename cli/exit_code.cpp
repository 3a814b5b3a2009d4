/*
 * Keeps the one table that pairs each exit code with its JSON name and the English meaning that
 * --help translates, and looks names up in it. The table is a function-local static, so it is
 * built on the first call and every later call returns the same vector. exitCodeName walks that
 * table in order and falls back to a general name for any code the table does not hold.
 */
#include "cli/exit_code.h"

#include "cli/terminal.h"
#include "core/translation.h"

// The list holds eleven entries, one per enumerator. Order matters only for --help and the manual,
// which list the codes as they stand here.
const std::vector<ExitCodeEntry>& exitCodeTable()
{
    // The meanings are English source texts that --help translates.
    static const std::vector<ExitCodeEntry> table = {
        {ExitCode::Success, "success",
         QT_TRANSLATE_NOOP("ExitCode", "versions read, ports listed, the bank written completely, "
                                       "or (--skip-current) nothing to write")},
        {ExitCode::Failure, "failure",
         QT_TRANSLATE_NOOP("ExitCode", "another failure (standard output, the JSON lines or the log "
                                       "cannot be written, an unexpected error)")},
        {ExitCode::Usage, "usage", QT_TRANSLATE_NOOP("ExitCode", "the command line is wrong")},
        {ExitCode::LinkFailed, "link_failed",
         QT_TRANSLATE_NOOP("ExitCode", "the port or the connection cannot be opened (the system's reason is printed)")},
        {ExitCode::NoReply, "no_reply",
         QT_TRANSLATE_NOOP("ExitCode", "the board did not answer the probe or the erase")},
        {ExitCode::OldLoader, "old_loader",
         QT_TRANSLATE_NOOP("ExitCode", "the board's loader is too old for this updater")},
        {ExitCode::ImageRefused, "image_refused",
         QT_TRANSLATE_NOOP("ExitCode", "the --image file was refused; nothing was sent")},
        {ExitCode::Incomplete, "incomplete",
         QT_TRANSLATE_NOOP("ExitCode", "the bank was erased but not written completely")},
        {ExitCode::NotConfirmed, "not_confirmed",
         QT_TRANSLATE_NOOP("ExitCode", "the erase was not confirmed (answered no, or no terminal and no --yes)")},
        // Signals on Linux; Ctrl+C, Ctrl+Break and the console window on Windows.
        {ExitCode::Interrupted, "interrupted", interruptedMeaning()},
        {ExitCode::NotVerified, "not_verified",
         QT_TRANSLATE_NOOP("ExitCode", "--verify: the bank was written completely, but the board then "
                                       "did not report the image's version")},
    };
    return table;
}

std::string_view exitCodeName(ExitCode code)
{
    // A linear search is enough for eleven entries, and it keeps the table the one place where
    // names are given.
    for (const ExitCodeEntry& entry : exitCodeTable())
        if (entry.code == code)
            return entry.name;
    // A value cast from an integer outside the enumeration still gets a name that JSON can carry:
    // the general failure's name, never an empty string.
    return "failure";
}
