// The explanation of a failed open, with hints for the usual causes: no
// permission (from the device's owner and mode), another program holding the
// port, a name that is no port.
#include "serial/open_failure.h"

#include "serial/port_discovery.h"

#include <QCoreApplication>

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

std::string translated(const char* text)
{
    return QCoreApplication::translate("OpenFailure", text).toStdString();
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
    case SerialDevice::Refusal::NoName:
    case SerialDevice::Refusal::None: break;
    }
    return {};
}

// Who holds the device, in words; holderFound tells whether anyone was seen.
std::string holdersText(const std::string& devicePath, bool& holderFound)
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
    holderFound = thisProcess || !others.empty();
    if (!others.empty())
        return "It is in use by another program: " + others + ".";
    if (thisProcess)
        return "It is already open in this program.";
    return "It is in use by another program.";
}

// What can be done about a device this user may not open, from who owns it:
// joining its group helps only when the group may use it.
std::string permissionText(const std::string& devicePath)
{
    const SerialDevice::NodeOwnership node = SerialDevice::nodeOwnership(devicePath);
    if (!node.known)
        return "No permission to use it: add your user to the dialout group (sudo usermod -aG dialout $USER), "
               "then log out and log in again.";
    if ((node.mode & 0006) == 0006)
        return {};  // open to everyone: something other than its mode keeps this user out
    if ((node.mode & 0060) == 0060)
        return QCoreApplication::translate("OpenFailure", "No permission to use it: add your user to the %1 group "
                                                          "(sudo usermod -aG %1 $USER), then log out and log in again.")
            .arg(QString::fromStdString(node.group))
            .toStdString();
    const QString mode = QStringLiteral("%1").arg(node.mode, 4, 8, QLatin1Char('0'));
    return QCoreApplication::translate("OpenFailure", "No permission to use it: it belongs to %1 (group %2) with mode "
                                                      "%3, which lets no group use it, so joining a group does not "
                                                      "help. Ask an administrator to give it to the dialout group "
                                                      "with mode 0660.")
        .arg(QString::fromStdString(node.owner), QString::fromStdString(node.group), mode)
        .toStdString();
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

bool programRunning(const std::string& program)
{
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        if (!isNumber(process->path().filename().string()))
            continue;
        std::string name;
        std::getline(std::ifstream(process->path() / "comm"), name);
        if (name == program)
            return true;
    }
    return false;
}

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
    if (failure.refusal == SerialDevice::Refusal::NoName)
        return translated("No serial port was named: type its name (COM1, ttyUSB0, /dev/ttyUSB0) or pick it from "
                          "the list of ports.");
    std::string text = "Device: " + failure.path;
    if (failure.refusal != SerialDevice::Refusal::None)
        return text + "\n" + refusalText(failure);

    text.append("\n").append(std::error_code(failure.code, std::generic_category()).message());
    switch (failure.code) {
    case EACCES:
    case EPERM:
        if (const std::string hint = permissionText(failure.path); !hint.empty())
            text.append("\n").append(hint);
        break;
    case EBUSY: {
        bool holderFound = false;
        text.append("\n").append(holdersText(failure.path, holderFound));
        // A modem on ttyACM is probed by ModemManager for a few seconds after
        // it appears; that is the likely holder only when no other is seen.
        if (!holderFound && fs::path(failure.path).filename().string().rfind("ttyACM", 0) == 0 &&
            programRunning("ModemManager"))
            text += "\nModemManager may be probing it just after it was plugged in: wait a few seconds and try again.";
        break;
    }
    case ENOENT:
        text.append("\n").append(presentPortsText());
        break;
    default:
        break;
    }
    return text;
}
