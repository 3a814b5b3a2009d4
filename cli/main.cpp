// ktr06-flash: the firmware updater from a terminal, a script or a fleet job.
// Plain C++ and the C library: it needs no display and no window toolkit.
#include "cli/flash_tool.h"
#include "cli/terminal.h"
#include "loader/session_timings.h"
#include "translations/message_table.h"

#include <clocale>

int main(int argc, char** argv)
{
    // Before anything at all is opened: a port, a socket or the log would
    // otherwise get a closed standard stream's number.
    const ClosedStandardStreams closed = reopenClosedStandardStreams();
    // The system's own words (a device's or a connection's error) in the user's language.
    std::setlocale(LC_ALL, "");
    // Portuguese for a Portuguese user, English otherwise; JSON keys and values never change.
    translations::installMessageTable(translations::messageLanguage());
    // How long the board is given, built once here: its real figures unless
    // a test shortens them (KTR06_TIMINGS_PERCENT).
    const loader::SessionTimings timings = loader::timingsFromEnvironment();
    return exitStatus(runFlashTool(commandLineArguments(argc, argv), timings, closed));
}
