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
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What one attempt to open gave: the error's lines (none when it opened), how
// many times a device was opened for it, or why it could not be tried.
struct Attempt {
    std::vector<std::string> lines;
    std::string skipped;
    long devicesOpened = 0;
};

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Opens name with a fresh port. A port that fails must stay closed with only
// onBeforeOpen run; one that opens is closed again.
Attempt attemptOpen(const std::string& name, bool mayOpen = false)
{
    EventLog log;
    SerialPort port;
    log.attach(port);
    port.setPortName(name);
    Attempt attempt;
    const long openedBefore = SerialDevice::devicesOpened();
    try {
        port.open();
        if (!mayOpen)
            ADD_FAILURE() << "opened " << name;
    } catch (const SerialPortError& error) {
        EXPECT_EQ(error.errorCode(), 1);
        attempt.lines = splitLines(error.message());
    }
    attempt.devicesOpened = SerialDevice::devicesOpened() - openedBefore;
    if (port.isOpen()) {
        port.close();
        return attempt;
    }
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
            const long openedBefore = SerialDevice::devicesOpened();
            try {
                port.open();
                report = "\x01opened without permission";
            } catch (const std::exception& error) {
                // The count of device opens on the first line, then the message.
                report = std::to_string(SerialDevice::devicesOpened() - openedBefore) + "\n" + error.what();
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
    std::vector<std::string> lines = splitLines(report);
    if (lines.empty())
        return {{}, "the unprivileged child reported nothing"};
    const long opened = std::stol(lines.front());
    lines.erase(lines.begin());
    return {lines, {}, opened};
}

// The words for a device only its owner may use, from the node as it is.
std::string ownerOnlyHint(const std::string& path)
{
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return "cannot look at " + path;
    const passwd* owner = ::getpwuid(node.st_uid);
    const group* ownerGroup = ::getgrgid(node.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.st_mode & 07777);
    return std::string("No permission to use it: it belongs to ") + (owner ? owner->pw_name : "?") + " (group "
           + (ownerGroup ? ownerGroup->gr_name : "?") + ") with mode " + mode
           + ", which lets no group use it, so joining a group does not help. Ask an administrator to give it to the "
             "dialout group with mode 0660.";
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
        line += (i > 0 ? ", " : "") + ports[i].path
                + (ports[i].description.empty() ? "" : " (" + ports[i].description + ")");
    return line + ".";
}

const std::string noPermissionHint
    = "No permission to use it: add your user to the dialout group (sudo usermod -aG dialout $USER), "
      "then log out and log in again.";

// Whether a name is a serial port is decided from its device node before
// anything is opened: a character device of the tty subsystem, or a
// pseudo-terminal. A device that is none is never opened (opening one can
// start what it drives), which the layer's count of opens shows.
TEST(OpenFailureTest, ThePortRulesDecideFromTheDeviceNodeBeforeOpening)
{
    PtyPeer pty;
    PtyPeer ownerOnly;
    ASSERT_EQ(::chown(ownerOnly.slavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(ownerOnly.slavePath().c_str(), 0600), 0);
    const bool devShm = fs::is_directory("/dev/shm");
    const std::string plainFile = "/dev/shm/ktr06-rules-" + std::to_string(::getpid());
    if (devShm)
        std::ofstream(plainFile) << "not a device";
    const auto refused = [](const std::string& device, const std::string& why) {
        return std::vector<std::string> {"Unable to open com port (Error: 25)", "Device: " + device,
                                         device + " is not a serial port: " + why};
    };

    const struct {
        const char* what;
        std::function<Attempt()> attempt;
        std::vector<std::string> lines; // none: it opens
        long devicesOpened;
    } cases[] = {
        {"an empty name",
         [] { return attemptOpen(""); },
         {"Unable to open com port (Error: 25)",
          "No serial port was named: type its name (COM1, ttyUSB0, /dev/ttyUSB0) or pick it from the list of ports."},
         0},
        {"/dev/null", [] { return attemptOpen("/dev/null"); }, refused("/dev/null", "it is not a terminal."), 0},
        {"/dev/zero by its short name", [] { return attemptOpen("zero"); },
         refused("/dev/zero", "it is not a terminal."), 0},
        {"a regular file",
         [&] {
             return devShm ? attemptOpen(plainFile) : Attempt {{}, "no /dev/shm"};
         },
         refused(plainFile, "it is not a device."), 0},
        {"a name leading out of /dev", [] { return attemptOpen("../../etc/passwd"); },
         refused("/etc/passwd", "serial ports are devices under /dev."), 0},
        {"a directory", [] { return attemptOpen("pts"); }, refused("/dev/pts", "it is a directory."), 0},
        {"the pseudo-terminal multiplexer", [] { return attemptOpen("ptmx"); },
         refused("/dev/ptmx", "it makes new pseudo-terminals."), 0},
        {"a pseudo-terminal", [&] { return attemptOpen(pty.slavePath(), true); }, {}, 1},
        {"a root-owned 0600 terminal, as an unprivileged user",
         [&] { return attemptOpenUnprivileged(ownerOnly.slavePath()); },
         {"Unable to open com port (Error: 13)", "Device: " + ownerOnly.slavePath(), "Permission denied",
          ownerOnlyHint(ownerOnly.slavePath())},
         1},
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
        EXPECT_EQ(attempt.devicesOpened, c.devicesOpened);
    }
    if (devShm)
        fs::remove(plainFile);
    if (!skipped.empty())
        GTEST_SKIP() << "not tried here: " << skipped;
}

TEST(OpenFailureTest, EachFailureNamesTheDeviceTheCauseAndWhatToDo)
{
    // Only the group may use it, and this user is not in the group: joining it helps.
    PtyPeer forbidden;
    const group* dialout = ::getgrnam("dialout");
    if (dialout) {
        ASSERT_EQ(::chown(forbidden.slavePath().c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(forbidden.slavePath().c_str(), 0660), 0);
    }
    PtyPeer heldElsewhere;
    HoldingProcess holder(heldElsewhere.slavePath());
    PtyPeer heldHere;
    SerialPort firstPort;
    firstPort.setPortName(heldHere.slavePath());
    firstPort.open();

    const struct {
        const char* what;
        std::function<Attempt()> attempt;
        std::vector<std::string> lines;
    } cases[] = {
        {"no permission, the group may use it",
         [&] {
             return dialout ? attemptOpenUnprivileged(forbidden.slavePath()) : Attempt {{}, "no dialout group"};
         },
         {"Unable to open com port (Error: 13)", "Device: " + forbidden.slavePath(), "Permission denied",
          noPermissionHint}},
        {"held by another program",
         [&] { return attemptOpen(heldElsewhere.slavePath()); },
         {"Unable to open com port (Error: 16)", "Device: " + heldElsewhere.slavePath(), "Device or resource busy",
          "It is in use by another program: " + thisProgramsName() + " (process " + std::to_string(holder.processId())
              + ")."}},
        {"held by another port of this program",
         [&] { return attemptOpen(heldHere.slavePath()); },
         {"Unable to open com port (Error: 16)", "Device: " + heldHere.slavePath(), "Device or resource busy",
          "It is already open in this program."}},
        {"missing",
         [] { return attemptOpen("ktr06-no-such-device"); },
         {"Unable to open com port (Error: 2)", "Device: /dev/ktr06-no-such-device", "No such file or directory",
          presentPortsLine()}},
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

    for (const std::string& name :
         {file.string(), std::string(devShm ? link.string() : file.string()), "../.." + file.string()}) {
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

// A process of the given command name, for as long as it lives: a copy of
// sleep under that name.
class NamedProcess {
public:
    NamedProcess(const fs::path& directory, const std::string& name)
    {
        const fs::path program = directory / name;
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
        m_child = ::fork();
        if (m_child == 0) {
            ::execl(program.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~NamedProcess()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

private:
    pid_t m_child = -1;
};

// Modems on ttyACM are probed by ModemManager for a few seconds after they
// appear. The hint is given only when that can be the cause: a ttyACM
// device, no holder seen, and ModemManager running.
TEST(OpenFailureTest, TheModemManagerHintOnlyWhereItCanBeTheCause)
{
    const std::string hint
        = "ModemManager may be probing it just after it was plugged in: wait a few seconds and try again.";
    TemporaryDirectory directory;
    // Files named as the devices are: the hint goes by the name, the holders by the open files.
    const std::string acm = "/dev/shm/ttyACM-ktr06-" + std::to_string(::getpid());
    const std::string heldAcm = "/dev/shm/ttyACM-ktr06-held-" + std::to_string(::getpid());
    const std::string usb = "/dev/shm/ttyUSB-ktr06-" + std::to_string(::getpid());
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    for (const std::string& path : {acm, heldAcm, usb})
        std::ofstream(path) << "";
    const auto lines = [](const std::string& path) {
        return splitLines(describeOpenFailure({path, EBUSY, SerialDevice::Refusal::None}));
    };
    {
        HoldingProcess holder(heldAcm);
        const bool modemManagerHere = programRunning("ModemManager");
        if (!modemManagerHere) {
            SCOPED_TRACE("ModemManager not running");
            EXPECT_EQ(lines(acm).size(), 3u);
        }
        NamedProcess modemManager(directory.path(), "ModemManager");
        ASSERT_TRUE(processEventsUntil([] { return programRunning("ModemManager"); }, 5000));
        const struct {
            const char* what;
            std::string path;
            bool hinted;
        } cases[] = {
            {"a ttyACM device nobody is seen holding", acm, true},
            {"a ttyACM device another program holds", heldAcm, false},
            {"a ttyUSB device", usb, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<std::string> shown = lines(c.path);
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown[0], "Device: " + c.path);
            EXPECT_EQ(shown.back() == hint, c.hinted) << shown.back();
            EXPECT_EQ(shown.size(), c.hinted ? 4u : 3u);
        }
        EXPECT_EQ(lines(heldAcm)[2].rfind("It is in use by another program: ", 0), 0u) << lines(heldAcm)[2];
    }
    for (const std::string& path : {acm, heldAcm, usb})
        fs::remove(path);
}

} // namespace
