// The explanation of a failed open, with hints for the usual causes: no
// permission, another program holding the port, a name that is no port.
#include "serial/open_failure.h"

#include "serial/port_discovery.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string refusalText(const SerialDevice::OpenFailure& failure)
{
    const std::string prefix = failure.path + " is not a serial port: ";
    switch (failure.refusal) {
    case SerialDevice::Refusal::OutsideDev: return prefix + "serial ports are devices under /dev.";
    case SerialDevice::Refusal::Directory: return prefix + "it is a directory.";
    case SerialDevice::Refusal::NotADevice: return prefix + "it is not a device.";
    case SerialDevice::Refusal::TerminalMultiplexer: return prefix + "it makes new pseudo-terminals.";
    case SerialDevice::Refusal::NotATerminal: return prefix + "it is not a terminal.";
    case SerialDevice::Refusal::None: break;
    }
    return {};
}

std::string holdersText(const std::string& devicePath)
{
    std::string others;
    bool thisProcess = false;
    for (const DeviceHolder& holder : processesHolding(devicePath)) {
        if (holder.isThisProcess) {
            thisProcess = true;
            continue;
        }
        if (!others.empty())
            others += ", ";
        others += holder.program + " (process " + std::to_string(holder.processId) + ")";
    }
    if (!others.empty())
        return "It is in use by another program: " + others + ".";
    if (thisProcess)
        return "It is already open in this program.";
    return "It is in use by another program.";
}

std::string presentPortsText()
{
    const std::vector<SerialPortDescription> ports = availableSerialPorts();
    if (ports.empty())
        return "No serial ports are present.";
    std::string text = "Serial ports present: ";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += ports[i].path;
        if (!ports[i].description.empty())
            text += " (" + ports[i].description + ")";
    }
    return text + ".";
}

} // namespace

std::vector<DeviceHolder> processesHolding(const std::string& devicePath)
{
    std::vector<DeviceHolder> holders;
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self", error).string();
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (!isNumber(pid))
            continue;
        // Another user's descriptors are not ours to see; such a process is skipped.
        std::error_code fdError;
        bool holds = false;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd && !holds;
             fd.increment(fdError)) {
            std::error_code linkError;
            holds = fs::read_symlink(fd->path(), linkError) == devicePath && !linkError;
        }
        if (!holds)
            continue;
        DeviceHolder holder;
        holder.processId = std::stoll(pid);
        std::getline(std::ifstream(process->path() / "comm"), holder.program);
        holder.isThisProcess = pid == self;
        holders.push_back(holder);
    }
    return holders;
}

std::string describeOpenFailure(const SerialDevice::OpenFailure& failure)
{
    std::string text = "Device: " + failure.path;
    if (failure.refusal != SerialDevice::Refusal::None)
        return text + "\n" + refusalText(failure);

    text.append("\n").append(std::error_code(failure.code, std::generic_category()).message());
    switch (failure.code) {
    case EACCES:
    case EPERM:
        text += "\nNo permission to use it: add your user to the dialout group (sudo usermod -aG dialout $USER), "
                "then log out and log in again.";
        break;
    case EBUSY:
        text.append("\n").append(holdersText(failure.path));
        if (fs::path(failure.path).filename().string().rfind("ttyACM", 0) == 0)
            text += "\nModemManager may be probing it just after it was plugged in: wait a few seconds and try again.";
        break;
    case ENOENT:
        text.append("\n").append(presentPortsText());
        break;
    default:
        break;
    }
    return text;
}
