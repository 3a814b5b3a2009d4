#pragma once
// What the operator reads when a serial port does not open: the device, the
// system's own words and what can be done about it.
#include "serial/serial_platform_posix.h"

#include <string>
#include <vector>

// The lines a failed open adds under "Unable to open com port (Error: n)".
// This is the one place where a system error code becomes words.
std::string describeOpenFailure(const SerialDevice::OpenFailure& failure);

struct DeviceHolder {
    long long processId = 0;
    std::string program;  // the process's command name
    bool isThisProcess = false;
};

// The processes that have the device open, as far as /proc lets this user see.
std::vector<DeviceHolder> processesHolding(const std::string& devicePath);

// Whether a process of this command name runs, as far as /proc lets this user see.
bool programRunning(const std::string& program);
