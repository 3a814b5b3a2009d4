// The system's part of a failed open's explanation on Linux: errno in the
// project's words (core/system_error_words.h), and hints for the usual
// causes: no permission (from the device's owner and mode), another program
// holding the port (from /proc).
#include "serial/open_failure.h"

#include "core/system_error_words.h"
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
        others
            += fillIn(translate("OpenFailure", "%1 (process %2)"), {holder.program, std::to_string(holder.processId)});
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
        return {}; // open to everyone: something other than its mode keeps this user out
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

void explainSystemFailure(const SerialDevice::OpenFailure& failure, OpenFailureExplanation& explanation)
{
    explanation.reason = SystemErrors::words(failure.code);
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
        if (!holderFound && fs::path(failure.path).filename().string().rfind("ttyACM", 0) == 0
            && programRunning("ModemManager"))
            explanation.hints.push_back(translate("OpenFailure", "ModemManager may be probing it just "
                                                                 "after it was plugged in: wait a few "
                                                                 "seconds and try again."));
        break;
    }
    case ENOENT:
        explanation.absent = true;
        explanation.present = presentSerialPorts();
        break;
    default: break;
    }
}
