// The master side of the pseudo-terminal the board answers on.
#include "sim/pty_link.h"

#include "sim/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyLink::PtyLink()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        throwSystemError("posix_openpt", errno);
    const char* name = nullptr;
    termios raw {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || !(name = ::ptsname(m_master))
        || ::tcgetattr(m_master, &raw) != 0) {
        throwSystemError("pseudo-terminal", errno, m_master);
    }
    m_path = name;
    // Raw until the updater sets its own line: no echo, no line editing, no
    // translation of the bytes either way.
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyLink::~PtyLink()
{
    close();
}

std::vector<std::uint8_t> PtyLink::read(bool& farSideClosed)
{
    std::vector<std::uint8_t> bytes;
    farSideClosed = false;
    std::uint8_t buffer[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EIO (or an end of file) once the last holder of the slave has closed it
        // and everything it wrote has been read.
        farSideClosed = n == 0 || errno != EAGAIN;
        break;
    }
    return bytes;
}

std::size_t PtyLink::write(const std::string& bytes)
{
    std::size_t written = 0;
    while (m_master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
}

bool PtyLink::isFarSideOpen() const
{
    if (m_master < 0)
        return false;
    pollfd watched {m_master, POLLIN, 0};
    return ::poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

void PtyLink::hangUpLine()
{
    // A hang-up of the slave's tty is what a modem's carrier dropping does:
    // every open file of it reads an end and fails its writes with EIO.
    const int slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        throwSystemError("open " + m_path, errno);
    if (::ioctl(slave, TIOCVHANGUP) != 0)
        throwSystemError("hang-up of " + m_path, errno, slave);
    ::close(slave);
}

void PtyLink::close()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

} // namespace sim
