#pragma once
// ktr06-flash from its command line to its exit code: reads the command line,
// sets up the reports the run asked for and runs the command.
#include "cli/exit_code.h"
#include "cli/terminal.h"

#include <QStringList>

// `arguments` as QCoreApplication::arguments() gives them; `closed`: the
// standard streams that were closed at the start (now on /dev/null). A closed
// standard output is lost output as soon as the run writes to it. Needs a
// QCoreApplication.
ExitCode runFlashTool(const QStringList& arguments, ClosedStandardStreams closed = {});
