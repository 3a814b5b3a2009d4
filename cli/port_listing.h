#pragma once
// The ports command: the serial ports present, each with what the system knows
// of it, through the run's reports (a line each on a terminal, a JSON object
// each with --json).
#include "cli/flash_events.h"

#include <vector>

// Reports every port, then the verdict; always a success (no port is no fault).
ExitCode listSerialPorts(const FlashRequest& request, FlashEvents& events,
                         const std::vector<SerialPortDescription>& ports);
