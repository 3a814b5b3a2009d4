// The device layer of the serial port on Linux: termios, ioctl, flock, epoll.
#include "serial/serial_platform.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace SerialDevice {

namespace {

thread_local int lastErrorCode = 0;

int fail(int code)
{
    lastErrorCode = code;
    return -1;
}

int fail()
{
    return fail(errno);
}

// A device that lacks what a request asks about (a pseudo-terminal has no
// modem-control lines and no transmit queue of its own) answers with one of these.
bool notSupported(int code)
{
    return code == ENOTTY || code == EINVAL;
}

// What a device that has hung up (a USB adapter pulled out, the other side of
// a pseudo-terminal closed) answers to everything but close.
bool hungUp(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

// The kernel's terminal record with free bit rates; the C library's record
// cannot carry a rate outside the B-constants.
struct KernelTermios {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
constexpr unsigned long getKernelTermios = _IOR('T', 0x2A, KernelTermios);
constexpr unsigned long setKernelTermios = _IOW('T', 0x2B, KernelTermios);
constexpr tcflag_t freeRate = 0010000;  // "other" rate, taken from c_ospeed
constexpr tcflag_t inputRateShift = 16; // the input rate field is the output field shifted

struct StandardRate {
    int rate;
    speed_t code;
};
constexpr StandardRate standardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

const StandardRate* findStandardRate(int rate)
{
    for (const auto& entry : standardRates)
        if (entry.rate == rate)
            return &entry;
    return nullptr;
}

int setFreeRate(Handle handle, int rate)
{
    KernelTermios settings {};
    if (::ioctl(handle, getKernelTermios, &settings) != 0)
        return fail();
    settings.c_cflag &= ~(CBAUD | (CBAUD << inputRateShift)); // input rate follows the output rate
    settings.c_cflag |= freeRate;
    settings.c_ospeed = static_cast<speed_t>(rate);
    settings.c_ispeed = static_cast<speed_t>(rate);
    if (::ioctl(handle, setKernelTermios, &settings) != 0)
        return fail();
    return 0;
}

tcflag_t characterSize(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parityFlags(int parity)
{
    switch (parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
    case 3: return PARENB | CMSPAR | PARODD; // mark: the bit is always 1
    case 4: return PARENB | CMSPAR;          // space: the bit is always 0
    default: return 0;
    }
}

int driveLine(Handle handle, ModemLine line, LineDrive drive)
{
    switch (drive) {
    case LineDrive::Low: return setModemLine(handle, line, false);
    case LineDrive::High: return setModemLine(handle, line, true);
    case LineDrive::Handshake:
        // The driver moves RTS under CRTSCTS; DTR has no handshake here, so it stays on.
        return line == ModemLine::Dtr ? setModemLine(handle, line, true) : 0;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

std::atomic<long> deviceOpens {0};

// Whether a character device is a terminal, told from its node alone. The
// kernel files every tty device (serial ports, USB adapters, consoles) under
// the tty subsystem in sysfs; pseudo-terminals have no sysfs entry but live on
// a devpts file system. Where sysfs is not mounted nothing can be told from
// the node, and the check on the open device has to do.
bool terminalNode(const std::string& path, const struct stat& node)
{
    const std::string entry = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":"
                              + std::to_string(minor(node.st_rdev)) + "/subsystem";
    char target[256];
    const ssize_t length = ::readlink(entry.c_str(), target, sizeof target - 1);
    if (length > 0) {
        const std::string subsystem(target, static_cast<std::size_t>(length));
        const std::size_t slash = subsystem.rfind('/');
        if ((slash == std::string::npos ? subsystem : subsystem.substr(slash + 1)) == "tty")
            return true;
    }
    struct statfs fileSystem {};
    if (::statfs(path.c_str(), &fileSystem) == 0 && fileSystem.f_type == DEVPTS_SUPER_MAGIC)
        return true;
    struct stat sysfs {};
    return ::stat("/sys/dev/char", &sysfs) != 0;
}

std::string userName(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    std::vector<char> buffer(4096);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

} // namespace

// A name starting with "/" as it stands, "COMn" (n >= 1) the n-th standard
// serial port /dev/ttyS(n-1), any other name a device under /dev ("ttyUSB0"
// is /dev/ttyUSB0). Every refusal is found from the device node before the
// device is opened: a terminal is a character device of the kernel's tty
// subsystem (as sysfs tells it) or a pseudo-terminal on a devpts file system;
// a refused name leaves ENOTTY.
std::string pathForPortName(const std::string& portName)
{
    if (portName.empty())
        return {};
    if (portName.front() == '/')
        return portName;
    if (portName.size() > 3 && portName.size() <= 12 && portName.compare(0, 3, "COM") == 0) {
        long number = 0;
        bool digits = true;
        for (std::size_t i = 3; i < portName.size(); ++i) {
            const char c = portName[i];
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (digits && number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + portName;
}

Handle open(const std::string& devicePath, OpenFailure& failure)
{
    failure = {devicePath, 0, Refusal::None};
    const auto failWith = [&failure](int code) {
        failure.code = code;
        return fail(code);
    };
    const auto refuse = [&failure, &failWith](Refusal why) {
        failure.refusal = why;
        return failWith(ENOTTY);
    };

    if (devicePath.empty())
        return refuse(Refusal::NoName);
    // Resolved before anything else: "/dev/" + "../../etc/passwd" must not
    // open (or, for root, lock and reconfigure) a file outside /dev.
    char* resolved = ::realpath(devicePath.c_str(), nullptr);
    if (resolved == nullptr)
        return failWith(errno);
    failure.path = resolved;
    std::free(resolved);

    if (failure.path.compare(0, 5, "/dev/") != 0)
        return refuse(Refusal::OutsideDev);
    struct stat node {};
    if (::stat(failure.path.c_str(), &node) != 0)
        return failWith(errno);
    if (S_ISDIR(node.st_mode))
        return refuse(Refusal::Directory);
    if (!S_ISCHR(node.st_mode))
        return refuse(Refusal::NotADevice);
    // Opening the multiplexer would make a new pseudo-terminal, not reach a port.
    if (major(node.st_rdev) == 5 && minor(node.st_rdev) == 2)
        return refuse(Refusal::TerminalMultiplexer);
    // Opening a device can start what it drives (a watchdog starts counting
    // when it is opened): only a terminal is opened at all.
    if (!terminalNode(failure.path, node))
        return refuse(Refusal::NotATerminal);

    ++deviceOpens;
    const int handle = ::open(failure.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return failWith(errno);
    if (!::isatty(handle)) {
        ::close(handle); // never locked: whoever else uses it is not disturbed
        return refuse(Refusal::NotATerminal);
    }
    // The lock keeps out every other opener, root included; TIOCEXCL adds the
    // terminal's own guard against programs that do not lock (root passes it).
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int code = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(handle);
        return failWith(code);
    }
    ::ioctl(handle, TIOCEXCL);
    return handle;
}

long devicesOpened()
{
    return deviceOpens.load();
}

NodeOwnership nodeOwnership(const std::string& devicePath)
{
    NodeOwnership ownership;
    struct stat node {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &node) != 0)
        return ownership;
    ownership.known = true;
    ownership.owner = userName(node.st_uid);
    ownership.group = groupName(node.st_gid);
    ownership.mode = node.st_mode & 07777;
    return ownership;
}

int close(Handle handle)
{
    ::ioctl(handle, TIOCNXCL); // a hung-up device refuses it; the close below still frees it
    if (::close(handle) != 0)
        return fail();
    return 0;
}

bool hasHungUp(Handle handle)
{
    pollfd watched {static_cast<int>(handle), POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool nodeStillPresent(Handle handle, const std::string& devicePath)
{
    struct stat open {};
    struct stat named {};
    if (::fstat(static_cast<int>(handle), &open) != 0 || ::stat(devicePath.c_str(), &named) != 0)
        return false;
    return S_ISCHR(named.st_mode) && named.st_rdev == open.st_rdev;
}

int checkHandle(Handle handle)
{
    if (::fcntl(handle, F_GETFD) < 0)
        return fail();
    return 0;
}

int applyLineSettings(Handle handle, const LineSettings& settings)
{
    if (settings.baudRate <= 0 || settings.dataBits < 5 || settings.dataBits > 8 || settings.parity < 0
        || settings.parity > 4 || settings.stopBits < 0 || settings.stopBits > 2)
        return fail(EINVAL);

    termios line {};
    if (::tcgetattr(handle, &line) != 0)
        return fail();

    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL
                                           | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);

    line.c_cflag |= CLOCAL | CREAD | characterSize(settings.dataBits) | parityFlags(settings.parity);
    if (settings.stopBits != 0)
        line.c_cflag |= CSTOPB; // with five data bits the UART sends one and a half
    if (settings.ctsFlow || settings.rts == LineDrive::Handshake)
        line.c_cflag |= CRTSCTS;
    if (settings.xonXoffOut)
        line.c_iflag |= IXON;
    if (settings.xonXoffIn)
        line.c_iflag |= IXOFF;
    if (settings.parityCheck)
        line.c_iflag |= INPCK; // neither IGNPAR nor PARMRK: a bad byte reads as 0
    line.c_cc[VSTART] = settings.xonChar;
    line.c_cc[VSTOP] = settings.xoffChar;
    // With O_NONBLOCK kept, VMIN 1 makes "nothing waiting" read as EAGAIN and
    // leaves a read of 0 to mean only that the device hung up.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;

    const StandardRate* standard = findStandardRate(settings.baudRate);
    const speed_t code = standard ? standard->code : B38400;
    if (::cfsetispeed(&line, code) != 0 || ::cfsetospeed(&line, code) != 0)
        return fail();
    if (::tcsetattr(handle, TCSANOW, &line) != 0)
        return fail();
    // A device that cannot take the character size or the parity keeps its
    // own without a word (a pseudo-terminal has neither); refuse it instead.
    termios taken {};
    if (::tcgetattr(handle, &taken) != 0)
        return fail();
    if ((taken.c_cflag & (CSIZE | PARENB)) != (line.c_cflag & (CSIZE | PARENB)))
        return fail(EINVAL);
    if (!standard && setFreeRate(handle, settings.baudRate) != 0)
        return -1;

    if (driveLine(handle, ModemLine::Dtr, settings.dtr) != 0)
        return -1;
    if (driveLine(handle, ModemLine::Rts, settings.rts) != 0)
        return -1;
    return 0;
}

int write(Handle handle, const void* buffer, int count, int timeoutMs, int& written)
{
    written = 0;
    if (count <= 0)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (written < count) {
        const ssize_t sent = ::write(handle, bytes + written, static_cast<std::size_t>(count - written));
        if (sent > 0) {
            written += static_cast<int>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN)
            return fail();

        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break; // time is up: the count taken so far is the result
            waitMs = static_cast<int>(left);
        }
        pollfd ready {static_cast<int>(handle), POLLOUT, 0};
        if (::poll(&ready, 1, waitMs) < 0 && errno != EINTR)
            return fail();
        // A hang-up shows as POLLHUP/POLLERR; the next write reports its code.
    }
    return 0;
}

int read(Handle handle, void* buffer, int count, int& got)
{
    got = 0;
    if (count <= 0)
        return checkHandle(handle);
    for (;;) {
        const ssize_t n = ::read(handle, buffer, static_cast<std::size_t>(count));
        if (n > 0) {
            got = static_cast<int>(n);
            return 0;
        }
        if (n == 0)
            return fail(EIO); // VMIN is 1: end of file means the device hung up
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        return fail();
    }
}

int inputCount(Handle handle, int& count)
{
    count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return fail();
    return 0;
}

int outputCount(Handle handle, int& count)
{
    count = 0;
    if (::ioctl(handle, TIOCOUTQ, &count) != 0) {
        count = 0;
        if (notSupported(errno))
            return 0;
        return fail();
    }
    return 0;
}

int discardOutput(Handle handle)
{
    if (::tcflush(handle, TCOFLUSH) != 0 && !hungUp(errno))
        return fail();
    return 0;
}

int discardInput(Handle handle)
{
    if (::tcflush(handle, TCIFLUSH) != 0 && !hungUp(errno))
        return fail();
    return 0;
}

int discardAll(Handle handle)
{
    if (::tcflush(handle, TCIOFLUSH) != 0 && !hungUp(errno))
        return fail();
    return 0;
}

int setModemLine(Handle handle, ModemLine line, bool on)
{
    int bits = (line == ModemLine::Dtr) ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !notSupported(errno))
        return fail();
    return 0;
}

int modemStatus(Handle handle, unsigned& status)
{
    status = 0;
    int lines = 0;
    if (::ioctl(handle, TIOCMGET, &lines) != 0) {
        if (notSupported(errno))
            return 0;
        return fail();
    }
    if (lines & TIOCM_CTS)
        status |= StatusCts;
    if (lines & TIOCM_DSR)
        status |= StatusDsr;
    if (lines & TIOCM_RI)
        status |= StatusRing;
    if (lines & TIOCM_CD)
        status |= StatusCarrierDetect;
    return 0;
}

int readErrorCounters(Handle handle, ErrorCounters& counters)
{
    counters = {};
    serial_icounter_struct driver {};
    if (::ioctl(handle, TIOCGICOUNT, &driver) != 0) {
        if (notSupported(errno))
            return 0;
        return fail();
    }
    counters.frame = driver.frame;
    counters.parity = driver.parity;
    counters.overrun = driver.overrun;
    counters.breaks = driver.brk;
    counters.bufferOverrun = driver.buf_overrun;
    return 0;
}

int lastError()
{
    return lastErrorCode;
}

// ---------------------------------------------------------------------------

namespace {
constexpr std::uint32_t stopTag = 0;
constexpr std::uint32_t deviceTag = 1;
} // namespace

struct EventWaiter::State {
    int poll = -1;
    int stopSignal = -1;
};

EventWaiter::EventWaiter() : m_state(std::make_unique<State>()) {}

EventWaiter::~EventWaiter()
{
    if (m_state->stopSignal >= 0)
        ::close(m_state->stopSignal);
    if (m_state->poll >= 0)
        ::close(m_state->poll);
}

int EventWaiter::create(Handle device, bool watchData)
{
    m_state->poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_state->poll < 0)
        return fail();
    m_state->stopSignal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->stopSignal < 0)
        return fail();

    epoll_event stop {};
    stop.events = EPOLLIN; // level-triggered: once set, the stop signal stays seen
    stop.data.u32 = stopTag;
    if (::epoll_ctl(m_state->poll, EPOLL_CTL_ADD, m_state->stopSignal, &stop) != 0)
        return fail();

    epoll_event data {};
    data.events = EPOLLET | (watchData ? EPOLLIN : 0u); // hang-up and errors are always reported
    data.data.u32 = deviceTag;
    if (::epoll_ctl(m_state->poll, EPOLL_CTL_ADD, static_cast<int>(device), &data) != 0)
        return fail();
    return 0;
}

EventWaiter::WakeUp EventWaiter::wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0)
            left = static_cast<int>(std::max<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0));
        epoll_event events[2] {};
        const int n = ::epoll_wait(m_state->poll, events, static_cast<int>(std::size(events)), left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
            return WakeUp::Failed;
        }
        if (n == 0)
            return WakeUp::TimedOut;
        bool stop = false;
        bool hangUp = false;
        bool data = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == stopTag)
                stop = true;
            else if (events[i].events & (EPOLLHUP | EPOLLERR))
                hangUp = true;
            else if (events[i].events & EPOLLIN)
                data = true;
        }
        if (stop)
            return WakeUp::Stop;
        if (hangUp)
            return WakeUp::HangUp;
        if (data)
            return WakeUp::Data;
    }
}

void EventWaiter::signalStop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_state->stopSignal, &one, sizeof one);
}

} // namespace SerialDevice
