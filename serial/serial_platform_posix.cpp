#include "serial/serial_platform_posix.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>

namespace {

thread_local int LastError = 0;

int Fail(int code)
{
    LastError = code;
    return -1;
}

int Fail()
{
    return Fail(errno);
}

// A pseudo-terminal and other devices without modem-control lines answer the
// modem ioctls with one of these.
bool NoModemLines(int code)
{
    return code == ENOTTY || code == EINVAL;
}

// What a device that has hung up (a USB adapter pulled out, the other side of
// a pseudo-terminal closed) answers to everything but close.
bool HungUp(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

// The kernel's terminal record with free bit rates; the C library's record
// cannot carry a rate outside the B-constants.
struct TKernelTermios {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
constexpr unsigned long GetKernelTermios = _IOR('T', 0x2A, TKernelTermios);
constexpr unsigned long SetKernelTermios = _IOW('T', 0x2B, TKernelTermios);
constexpr tcflag_t FreeRate = 0010000;     // "other" rate, taken from c_ospeed
constexpr tcflag_t InputRateShift = 16;    // the input rate field is the output field shifted

struct TStandardRate {
    int Rate;
    speed_t Code;
};
constexpr TStandardRate StandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

const TStandardRate* FindStandardRate(int rate)
{
    for (const auto& entry : StandardRates)
        if (entry.Rate == rate)
            return &entry;
    return nullptr;
}

int SetFreeRate(TComHandle handle, int rate)
{
    TKernelTermios settings {};
    if (::ioctl(handle, GetKernelTermios, &settings) != 0)
        return Fail();
    settings.c_cflag &= ~(CBAUD | (CBAUD << InputRateShift));  // input rate follows the output rate
    settings.c_cflag |= FreeRate;
    settings.c_ospeed = static_cast<speed_t>(rate);
    settings.c_ispeed = static_cast<speed_t>(rate);
    if (::ioctl(handle, SetKernelTermios, &settings) != 0)
        return Fail();
    return 0;
}

tcflag_t CharacterSize(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t ParityFlags(int parity)
{
    switch (parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
    case 3: return PARENB | CMSPAR | PARODD;  // mark: the bit is always 1
    case 4: return PARENB | CMSPAR;           // space: the bit is always 0
    default: return 0;
    }
}

int DriveLine(TComHandle handle, TComModemLine line, TComLineDrive drive)
{
    switch (drive) {
    case TComLineDrive::Low: return ComSetModemLine(handle, line, false);
    case TComLineDrive::High: return ComSetModemLine(handle, line, true);
    case TComLineDrive::Handshake:
        // The driver moves RTS under CRTSCTS; DTR has no handshake here, so it stays on.
        return line == TComModemLine::Dtr ? ComSetModemLine(handle, line, true) : 0;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

} // namespace

std::string ComDevicePath(const std::string& portName)
{
    if (!portName.empty() && portName.front() == '/')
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

TComHandle ComOpen(const std::string& devicePath)
{
    const int handle = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return Fail();
    // The lock keeps out every other opener, root included; TIOCEXCL adds the
    // terminal's own guard against programs that do not lock (root passes it).
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int code = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(handle);
        return Fail(code);
    }
    ::ioctl(handle, TIOCEXCL);  // a device that is no terminal fails later, when settings are applied
    return handle;
}

int ComClose(TComHandle handle)
{
    ::ioctl(handle, TIOCNXCL);  // a hung-up device refuses it; the close below still frees it
    if (::close(handle) != 0)
        return Fail();
    return 0;
}

int ComCheckHandle(TComHandle handle)
{
    if (::fcntl(handle, F_GETFD) < 0)
        return Fail();
    return 0;
}

int ComApplyLineSettings(TComHandle handle, const TComLineSettings& settings)
{
    if (settings.BaudRate <= 0 || settings.DataBits < 5 || settings.DataBits > 8 || settings.Parity < 0
        || settings.Parity > 4 || settings.StopBits < 0 || settings.StopBits > 2)
        return Fail(EINVAL);

    termios line {};
    if (::tcgetattr(handle, &line) != 0)
        return Fail();

    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR
                                           | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);

    line.c_cflag |= CLOCAL | CREAD | CharacterSize(settings.DataBits) | ParityFlags(settings.Parity);
    if (settings.StopBits != 0)
        line.c_cflag |= CSTOPB;  // with five data bits the UART sends one and a half
    if (settings.CtsFlow || settings.Rts == TComLineDrive::Handshake)
        line.c_cflag |= CRTSCTS;
    if (settings.XonXoffOut)
        line.c_iflag |= IXON;
    if (settings.XonXoffIn)
        line.c_iflag |= IXOFF;
    if (settings.ParityCheck)
        line.c_iflag |= INPCK;  // neither IGNPAR nor PARMRK: a bad byte reads as 0
    line.c_cc[VSTART] = settings.XonChar;
    line.c_cc[VSTOP] = settings.XoffChar;
    // With O_NONBLOCK kept, VMIN 1 makes "nothing waiting" read as EAGAIN and
    // leaves a read of 0 to mean only that the device hung up.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;

    const TStandardRate* standard = FindStandardRate(settings.BaudRate);
    const speed_t code = standard ? standard->Code : B38400;
    if (::cfsetispeed(&line, code) != 0 || ::cfsetospeed(&line, code) != 0)
        return Fail();
    if (::tcsetattr(handle, TCSANOW, &line) != 0)
        return Fail();
    // A device that cannot take the character size or the parity keeps its
    // own without a word (a pseudo-terminal has neither); refuse it instead.
    termios taken {};
    if (::tcgetattr(handle, &taken) != 0)
        return Fail();
    if ((taken.c_cflag & (CSIZE | PARENB)) != (line.c_cflag & (CSIZE | PARENB)))
        return Fail(EINVAL);
    if (!standard && SetFreeRate(handle, settings.BaudRate) != 0)
        return -1;

    if (DriveLine(handle, TComModemLine::Dtr, settings.Dtr) != 0)
        return -1;
    if (DriveLine(handle, TComModemLine::Rts, settings.Rts) != 0)
        return -1;
    return 0;
}

int ComWrite(TComHandle handle, const void* buffer, int count, int timeoutMs, int& written)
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
            return Fail();

        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;  // time is up: the count taken so far is the result
            waitMs = static_cast<int>(left);
        }
        pollfd ready {handle, POLLOUT, 0};
        if (::poll(&ready, 1, waitMs) < 0 && errno != EINTR)
            return Fail();
        // A hang-up shows as POLLHUP/POLLERR; the next write reports its code.
    }
    return 0;
}

int ComRead(TComHandle handle, void* buffer, int count, int& got)
{
    got = 0;
    if (count <= 0)
        return ComCheckHandle(handle);
    for (;;) {
        const ssize_t n = ::read(handle, buffer, static_cast<std::size_t>(count));
        if (n > 0) {
            got = static_cast<int>(n);
            return 0;
        }
        if (n == 0)
            return Fail(EIO);  // VMIN is 1: end of file means the device hung up
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        return Fail();
    }
}

int ComInputCount(TComHandle handle, int& count)
{
    count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return Fail();
    return 0;
}

int ComAbortOutput(TComHandle handle)
{
    if (::tcflush(handle, TCOFLUSH) != 0 && !HungUp(errno))
        return Fail();
    return 0;
}

int ComPurge(TComHandle handle)
{
    if (::tcflush(handle, TCIOFLUSH) != 0 && !HungUp(errno))
        return Fail();
    return 0;
}

int ComSetModemLine(TComHandle handle, TComModemLine line, bool on)
{
    int bits = (line == TComModemLine::Dtr) ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !NoModemLines(errno))
        return Fail();
    return 0;
}

int ComModemStatus(TComHandle handle, unsigned& status)
{
    status = 0;
    int lines = 0;
    if (::ioctl(handle, TIOCMGET, &lines) != 0) {
        if (NoModemLines(errno))
            return 0;
        return Fail();
    }
    if (lines & TIOCM_CTS)
        status |= ComStatusCTS;
    if (lines & TIOCM_DSR)
        status |= ComStatusDSR;
    if (lines & TIOCM_RI)
        status |= ComStatusRing;
    if (lines & TIOCM_CD)
        status |= ComStatusRLSD;
    return 0;
}

int ComReadErrorCounters(TComHandle handle, TComErrorCounters& counters)
{
    counters = {};
    serial_icounter_struct driver {};
    if (::ioctl(handle, TIOCGICOUNT, &driver) != 0) {
        if (NoModemLines(errno))
            return 0;
        return Fail();
    }
    counters.Frame = driver.frame;
    counters.Parity = driver.parity;
    counters.Overrun = driver.overrun;
    counters.Break = driver.brk;
    counters.BufferOverrun = driver.buf_overrun;
    return 0;
}

int ComLastError()
{
    return LastError;
}

// ---------------------------------------------------------------------------

namespace {
constexpr std::uint32_t StopTag = 0;
constexpr std::uint32_t DeviceTag = 1;
} // namespace

TComEventWaiter::~TComEventWaiter()
{
    if (FStop >= 0)
        ::close(FStop);
    if (FPoll >= 0)
        ::close(FPoll);
}

int TComEventWaiter::Create(TComHandle device, bool watchData)
{
    FPoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (FPoll < 0)
        return Fail();
    FStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStop < 0)
        return Fail();

    epoll_event stop {};
    stop.events = EPOLLIN;  // level-triggered: once set, the stop signal stays seen
    stop.data.u32 = StopTag;
    if (::epoll_ctl(FPoll, EPOLL_CTL_ADD, FStop, &stop) != 0)
        return Fail();

    epoll_event data {};
    data.events = EPOLLET | (watchData ? EPOLLIN : 0u);  // hang-up and errors are always reported
    data.data.u32 = DeviceTag;
    if (::epoll_ctl(FPoll, EPOLL_CTL_ADD, device, &data) != 0)
        return Fail();
    return 0;
}

TComEventWaiter::TWakeUp TComEventWaiter::Wait()
{
    for (;;) {
        epoll_event events[2] {};
        const int n = ::epoll_wait(FPoll, events, static_cast<int>(std::size(events)), -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail();
            return wkFailed;
        }
        bool stop = false;
        bool hangUp = false;
        bool data = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == StopTag)
                stop = true;
            else if (events[i].events & (EPOLLHUP | EPOLLERR))
                hangUp = true;
            else if (events[i].events & EPOLLIN)
                data = true;
        }
        if (stop)
            return wkStop;
        if (hangUp)
            return wkHangUp;
        if (data)
            return wkData;
    }
}

void TComEventWaiter::SignalStop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FStop, &one, sizeof one);
}
