#pragma once
// Finding the serial ports present on this machine, so the operator can pick
// one by a name that survives unplugging and replugging the adapter.
#include <string>
#include <vector>

struct SerialPortDescription {
    std::string path;        // the name the port opens by (/dev/ttyUSB0, COM3)
    std::string stableName;  // a name that outlives replugging the adapter; empty when it has none
    std::string description; // what the device says it is; empty when it says nothing
};

// The serial ports present, each once, in the order a technician looks for
// them: USB adapters first, then standard ports with hardware behind them,
// then the rest, each family in the order of its numbers. The three folders
// are where a system that lists its ports in files reads them (the defaults
// are Linux's; tests give folders of their own); a system that keeps a
// registry of its ports reads that and ignores them. How each system finds
// them is port_discovery_<system>.cpp's.
std::vector<SerialPortDescription> availableSerialPorts(const std::string& byIdDirectory = "/dev/serial/by-id",
                                                        const std::string& sysClassTty = "/sys/class/tty",
                                                        const std::string& devDirectory = "/dev");

// The order availableSerialPorts() gives.
void sortSerialPorts(std::vector<SerialPortDescription>& ports);

// Whether a standard serial port (by its name, "ttyS0") has hardware behind
// it: a system may make a port for every one it might drive. True wherever
// the system lists only ports whose driver found hardware.
bool hasUart(const std::string& ttyName, const std::string& sysClassTty = "/sys/class/tty");
