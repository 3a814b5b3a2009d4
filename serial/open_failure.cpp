// The explanation of a failed open, with hints for the usual causes: no
// permission (from the device's owner and mode), another program holding the
// port, a name that is no port.
#include "serial/open_failure.h"

#include "serial/port_discovery.h"

#include "core/translation.h"

#include <cerrno>
#include <cstdio>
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
    const char* why = nullptr;
    switch (failure.refusal) {
    case SerialDevice::Refusal::OutsideDev: why = QT_TRANSLATE_NOOP("OpenFailure", "serial ports are devices under /dev."); break;
    case SerialDevice::Refusal::Directory: why = QT_TRANSLATE_NOOP("OpenFailure", "it is a directory."); break;
    case SerialDevice::Refusal::NotADevice: why = QT_TRANSLATE_NOOP("OpenFailure", "it is not a device."); break;
    case SerialDevice::Refusal::TerminalMultiplexer:
        why = QT_TRANSLATE_NOOP("OpenFailure", "it makes new pseudo-terminals.");
        break;
    case SerialDevice::Refusal::NotATerminal: why = QT_TRANSLATE_NOOP("OpenFailure", "it is not a terminal."); break;
    case SerialDevice::Refusal::NoName:
    case SerialDevice::Refusal::None: break;
    }
    if (!why)
        return {};
    return fillIn(translate("OpenFailure", "%1 is not a serial port: %2"), {failure.path, translate("OpenFailure", why)});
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
        others += fillIn(translate("OpenFailure", "%1 (process %2)"), {holder.program, std::to_string(holder.processId)});
    }
    holderFound = thisProcess || !others.empty();
    if (!others.empty())
        return fillIn(translate("OpenFailure", "It is in use by another program: %1."), {others});
    if (thisProcess)
        return translate("OpenFailure", "It is already open in this program.");
    return translate("OpenFailure", "It is in use by another program.");
}

// What can be done about a device this user may not open, from who owns it:
// joining its group helps only when the group may use it.
std::string permissionText(const std::string& devicePath)
{
    const SerialDevice::NodeOwnership node = SerialDevice::nodeOwnership(devicePath);
    if (!node.known)
        return translate("OpenFailure", "No permission to use it: add your user to the dialout group "
                                        "(sudo usermod -aG dialout $USER), then log out and log in "
                                        "again.");
    if ((node.mode & 0006) == 0006)
        return {};  // open to everyone: something other than its mode keeps this user out
    if ((node.mode & 0060) == 0060)
        return fillIn(translate("OpenFailure", "No permission to use it: add your user to the %1 group "
                                               "(sudo usermod -aG %1 $USER), then log out and log in again."),
                      {node.group});
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.mode & 07777u);
    return fillIn(translate("OpenFailure", "No permission to use it: it belongs to %1 (group %2) with mode "
                                           "%3, which lets no group use it, so joining a group does not "
                                           "help. Ask an administrator to give it to the dialout group "
                                           "with mode 0660."),
                  {node.owner, node.group, mode});
}

// The ports present, each with what it says it is.
std::vector<std::string> presentPorts()
{
    std::vector<std::string> present;
    for (const SerialPortDescription& port : availableSerialPorts())
        present.push_back(port.description.empty() ? port.path : port.path + " (" + port.description + ")");
    return present;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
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

OpenFailureExplanation explainOpenFailure(const SerialDevice::OpenFailure& failure)
{
    OpenFailureExplanation explanation;
    explanation.path = failure.path;
    if (failure.refusal == SerialDevice::Refusal::NoName) {
        explanation.reason = translate("OpenFailure", "No serial port was named: type its name (COM1, "
                                                      "ttyUSB0, /dev/ttyUSB0) or pick it from the "
                                                      "list of ports.");
        return explanation;
    }
    if (failure.refusal != SerialDevice::Refusal::None) {
        explanation.reason = refusalText(failure);
        return explanation;
    }
    // The system's own words for its code: errno on Linux, a Windows error on Windows.
    explanation.reason = std::error_code(failure.code, std::system_category()).message();
    switch (failure.code) {
    case EACCES:
    case EPERM:
        if (std::string hint = permissionText(failure.path); !hint.empty())
            explanation.hints.push_back(std::move(hint));
        break;
    case EBUSY: {
        bool holderFound = false;
        explanation.hints.push_back(holdersText(failure.path, holderFound));
        // A modem on ttyACM is probed by ModemManager for a few seconds after
        // it appears; that is the likely holder only when no other is seen.
        if (!holderFound && fs::path(failure.path).filename().string().rfind("ttyACM", 0) == 0 &&
            programRunning("ModemManager"))
            explanation.hints.push_back(translate("OpenFailure", "ModemManager may be probing it just "
                                                                 "after it was plugged in: wait a few "
                                                                 "seconds and try again."));
        break;
    }
    case ENOENT:
        explanation.present = presentPorts();
        break;
    default:
        break;
    }
    return explanation;
}

namespace {
std::string describeExplanation(const SerialDevice::OpenFailure& failure, const OpenFailureExplanation& explanation)
{
    if (failure.refusal == SerialDevice::Refusal::NoName)
        return explanation.reason;
    std::string text = translate("OpenFailure", "Device:") + " " + explanation.path + "\n" + explanation.reason;
    if (failure.refusal == SerialDevice::Refusal::None && failure.code == ENOENT)
        text.append("\n").append(
            explanation.present.empty()
                ? translate("OpenFailure", "No serial ports are present.")
                : fillIn(translate("OpenFailure", "Serial ports present: %1."), {joined(explanation.present)}));
    for (const std::string& hint : explanation.hints)
        text.append("\n").append(hint);
    return text;
}
} // namespace

std::string describeOpenFailure(const SerialDevice::OpenFailure& failure)
{
    return describeExplanation(failure, explainOpenFailure(failure));
}

SerialOpenError::SerialOpenError(const SerialDevice::OpenFailure& failure)
    : SerialOpenError(failure, explainOpenFailure(failure))
{
}

SerialOpenError::SerialOpenError(const SerialDevice::OpenFailure& failure, OpenFailureExplanation explanation)
    : SerialPortError(SerialErrorCode::OpenFailed, failure.code, describeExplanation(failure, explanation)),
      m_explanation(std::move(explanation))
{
}
