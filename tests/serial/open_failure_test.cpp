// Opens that fail, against real devices: what the message tells the operator,
// and that a name which is no serial port is refused before it is used.
#include "serial/open_failure.h"
#include "serial/port_discovery.h"
#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What one attempt to open gave: the error's lines, or why it could not be tried.
struct Attempt {
    std::vector<std::string> lines;
    std::string skipped;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Opens name with a fresh port; the port must stay closed with only onBeforeOpen run.
Attempt attemptOpen(const std::string& name)
{
    EventLog log;
    SerialPort port;
    log.attach(port);
    port.setPortName(name);
    Attempt attempt;
    try {
        port.open();
        ADD_FAILURE() << "opened " << name;
    } catch (const SerialPortError& error) {
        EXPECT_EQ(error.errorCode(), 1);
        attempt.lines = splitLines(error.message());
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(log.entries, std::vector<std::string> {"BeforeOpen"});
    return attempt;
}

// The same open by a user without privileges. Root passes every permission
// check, so a root test drops to the unprivileged "nobody" in a child process.
Attempt attemptOpenUnprivileged(const std::string& name)
{
    if (::geteuid() != 0) {
        // Already unprivileged: the device's own mode keeps this user out.
        ::chmod(name.c_str(), 0);
        return attemptOpen(name);
    }
    int result[2];
    if (::pipe(result) != 0)
        return {{}, "no pipe for the unprivileged child"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            report = "\x01this system does not let the test drop root's privileges";
        } else {
            SerialPort port;
            port.setEvents({});
            port.setPortName(name);
            try {
                port.open();
                report = "\x01opened without permission";
            } catch (const std::exception& error) {
                report = error.what();
            }
        }
        [[maybe_unused]] const ssize_t written = ::write(result[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.rfind("\x01opened", 0) == 0)
        ADD_FAILURE() << "an unprivileged user opened " << name;
    if (!report.empty() && report[0] == '\x01')
        return {{}, report.substr(1)};
    return {splitLines(report), {}};
}

std::string thisProgramsName()
{
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name;
}

std::string presentPortsLine()
{
    const auto ports = availableSerialPorts();
    if (ports.empty())
        return "No serial ports are present.";
    std::string line = "Serial ports present: ";
    for (std::size_t i = 0; i < ports.size(); ++i)
        line += (i > 0 ? ", " : "") + ports[i].path + (ports[i].description.empty() ? "" : " (" + ports[i].description + ")");
    return line + ".";
}

const std::string noPermissionHint =
    "No permission to use it: add your user to the dialout group (sudo usermod -aG dialout $USER), "
    "then log out and log in again.";

TEST(OpenFailureTest, EachFailureNamesTheDeviceTheCauseAndWhatToDo)
{
    PtyPeer forbidden;
    ASSERT_EQ(::chmod(forbidden.slavePath().c_str(), 0600), 0);
    PtyPeer heldElsewhere;
    HoldingProcess holder(heldElsewhere.slavePath());
    PtyPeer heldHere;
    SerialPort firstPort;
    firstPort.setPortName(heldHere.slavePath());
    firstPort.open();
    const bool devShm = fs::is_directory("/dev/shm");
    const std::string plainFile = "/dev/shm/ktr06-not-a-port-" + std::to_string(::getpid());
    if (devShm)
        std::ofstream(plainFile) << "not a device";

    const struct {
        const char* what;
        std::function<Attempt()> attempt;
        std::vector<std::string> lines;
    } cases[] = {
        {"no permission", [&] { return attemptOpenUnprivileged(forbidden.slavePath()); },
         {"Unable to open com port (Error: 13)", "Device: " + forbidden.slavePath(), "Permission denied", noPermissionHint}},
        {"held by another program", [&] { return attemptOpen(heldElsewhere.slavePath()); },
         {"Unable to open com port (Error: 16)", "Device: " + heldElsewhere.slavePath(), "Device or resource busy",
          "It is in use by another program: " + thisProgramsName() + " (process " + std::to_string(holder.processId()) + ")."}},
        {"held by another port of this program", [&] { return attemptOpen(heldHere.slavePath()); },
         {"Unable to open com port (Error: 16)", "Device: " + heldHere.slavePath(), "Device or resource busy",
          "It is already open in this program."}},
        {"missing", [] { return attemptOpen("ktr06-no-such-device"); },
         {"Unable to open com port (Error: 2)", "Device: /dev/ktr06-no-such-device", "No such file or directory",
          presentPortsLine()}},
        {"not a terminal", [] { return attemptOpen("/dev/null"); },
         {"Unable to open com port (Error: 25)", "Device: /dev/null", "/dev/null is not a serial port: it is not a terminal."}},
        {"a name leading out of /dev", [] { return attemptOpen("../../etc/passwd"); },
         {"Unable to open com port (Error: 25)", "Device: /etc/passwd",
          "/etc/passwd is not a serial port: serial ports are devices under /dev."}},
        {"a directory", [] { return attemptOpen("pts"); },
         {"Unable to open com port (Error: 25)", "Device: /dev/pts", "/dev/pts is not a serial port: it is a directory."}},
        {"the pseudo-terminal multiplexer", [] { return attemptOpen("ptmx"); },
         {"Unable to open com port (Error: 25)", "Device: /dev/ptmx",
          "/dev/ptmx is not a serial port: it makes new pseudo-terminals."}},
        {"a plain file under /dev", [&] { return devShm ? attemptOpen(plainFile) : Attempt {{}, "no /dev/shm"}; },
         {"Unable to open com port (Error: 25)", "Device: " + plainFile, plainFile + " is not a serial port: it is not a device."}},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Attempt attempt = c.attempt();
        if (!attempt.skipped.empty()) {
            skipped += std::string(c.what) + ": " + attempt.skipped + "; ";
            continue;
        }
        EXPECT_EQ(attempt.lines, c.lines);
    }
    if (devShm)
        fs::remove(plainFile);
    if (!skipped.empty())
        GTEST_SKIP() << "not tried here: " << skipped;
}

TEST(OpenFailureTest, ARefusedNameIsLeftUntouched)
{
    // As root, the old open took /etc/passwd read-write and locked it; a refused
    // name must be neither locked nor changed.
    TemporaryDirectory directory;
    const fs::path file = directory.path() / "settings";
    std::ofstream(file) << "keep me";
    const fs::path link = fs::path("/dev/shm") / ("ktr06-link-" + std::to_string(::getpid()));
    const bool devShm = fs::is_directory("/dev/shm");
    if (devShm)
        fs::create_symlink(file, link);

    for (const std::string& name : {file.string(), std::string(devShm ? link.string() : file.string()),
                                    "../.." + file.string()}) {
        SCOPED_TRACE(name);
        const Attempt attempt = attemptOpen(name);
        ASSERT_EQ(attempt.lines.size(), 3u);
        EXPECT_EQ(attempt.lines[2], file.string() + " is not a serial port: serial ports are devices under /dev.");
        const int other = ::open(file.c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the refused file was left locked";
        ::close(other);
    }
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep me");
    if (devShm)
        fs::remove(link);
}

TEST(OpenFailureTest, AnAcmDeviceInUseMayBeBeingProbedByModemManager)
{
    // Modems on ttyACM are probed by ModemManager for a few seconds after they appear.
    const std::string acm = "/dev/ttyACM99";
    SerialDevice::OpenFailure failure {acm, EBUSY, SerialDevice::Refusal::None};
    EXPECT_EQ(splitLines(describeOpenFailure(failure)),
              (std::vector<std::string> {
                  "Device: " + acm, "Device or resource busy", "It is in use by another program.",
                  "ModemManager may be probing it just after it was plugged in: wait a few seconds and try again."}));
    failure.path = "/dev/ttyUSB99";  // the hint belongs to ttyACM devices only
    EXPECT_EQ(splitLines(describeOpenFailure(failure)).size(), 3u);
}

} // namespace
