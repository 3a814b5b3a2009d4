#pragma once
// What the operator reads when a serial port does not open: the device, the
// system's own words and what can be done about it.
#include "serial/serial_platform.h"
#include "serial/serial_port_error.h"

#include <string>
#include <vector>

// A failed open in parts, so that each front end words it its own way: the
// window as lines under "Unable to open com port (Error: n)", the command line
// as one line with its hints apart. This is the one place where a system error
// code of an open becomes words.
struct OpenFailureExplanation {
    std::string path;                 // the device as far as its name resolved
    std::string reason;               // the system's code in the project's words, or why the name is no port
    bool refused = false;             // the name is no port, or none was given: the system was not asked
    std::vector<std::string> present; // a missing device: the serial ports there are
    std::vector<std::string> hints;   // what can be done, each a sentence
    bool absent = false;              // no such device: `present` lists the ports there are
};
OpenFailureExplanation explainOpenFailure(const SerialDevice::OpenFailure& failure);

// The system's part (open_failure_<system>.cpp), for a name that was opened
// and failed: the system's own words for its code, in UTF-8, and hints worded
// for that system's usual causes.
void explainSystemFailure(const SerialDevice::OpenFailure& failure, OpenFailureExplanation& explanation);

// The serial ports present, each with what it says it is: "COM3 (USB Serial Port (COM3))".
std::vector<std::string> presentSerialPorts();

// The lines a failed open adds under "Unable to open com port (Error: n)".
std::string describeOpenFailure(const SerialDevice::OpenFailure& failure);

// The serial port's open error, with its explanation in parts.
class SerialOpenError : public SerialPortError {
public:
    explicit SerialOpenError(const SerialDevice::OpenFailure& failure);
    const OpenFailureExplanation& explanation() const { return m_explanation; }

private:
    SerialOpenError(const SerialDevice::OpenFailure& failure, OpenFailureExplanation explanation);
    OpenFailureExplanation m_explanation;
};

struct DeviceHolder {
    long long processId = 0;
    std::string program; // the process's command name
    bool isThisProcess = false;
};

// Linux only: the processes that have the device open, as far as /proc lets this user see.
std::vector<DeviceHolder> processesHolding(const std::string& devicePath);

// Linux only: whether a process of this command name runs, as far as /proc lets this user see.
bool programRunning(const std::string& program);
