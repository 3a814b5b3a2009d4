#pragma once
// ktr06-flash from its command line to its exit code: reads the command line,
// sets up the reports the run asked for and runs the command.
#include "cli/exit_code.h"
#include "cli/terminal.h"
#include "loader/session_timings.h"

#include <string>
#include <vector>

// `arguments` as main() gets them, the program's name first; `timings` as
// main() built them, once; `closed`: the standard streams that were closed at
// the start (now on /dev/null). A closed standard output is lost output as
// soon as the run writes to it.
ExitCode runFlashTool(const std::vector<std::string>& arguments, const loader::SessionTimings& timings,
                      ClosedStandardStreams closed = {});
