#pragma once
// ktr06-flash from its command line to its exit code: reads the command line,
// sets up the reports the run asked for and runs the command.
#include "cli/exit_code.h"

#include <QStringList>

// `arguments` as QCoreApplication::arguments() gives them. Needs a QCoreApplication.
ExitCode runFlashTool(const QStringList& arguments);
