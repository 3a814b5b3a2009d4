#pragma once
// Finding the serial ports present on this machine, so the operator can pick
// one by a name that survives unplugging and replugging the adapter.
#include <string>
#include <vector>

struct SerialPortDescription {
    std::string path;         // the terminal device, e.g. /dev/ttyUSB0
    std::string stableName;   // the link to it in the by-id directory, empty when it has none
    std::string description;  // what the device says it is; empty when it says nothing
};

// The serial ports present: USB adapters (ttyUSB*, ttyACM*), standard ports
// (ttyS*) with a UART behind them, and every terminal device a link in
// byIdDirectory resolves to. USB adapters come first, then standard ports,
// then the rest, each family in the order of its numbers.
// The terminals come from sysClassTty, their device nodes from devDirectory.
std::vector<SerialPortDescription> availableSerialPorts(const std::string& byIdDirectory = "/dev/serial/by-id",
                                                        const std::string& sysClassTty = "/sys/class/tty",
                                                        const std::string& devDirectory = "/dev");

// The order availableSerialPorts() gives.
void sortSerialPorts(std::vector<SerialPortDescription>& ports);

// Whether a standard serial port ("ttyS0") has a UART behind it. The kernel
// makes every ttyS it might drive; those without hardware have type 0.
bool hasUart(const std::string& ttyName, const std::string& sysClassTty = "/sys/class/tty");
