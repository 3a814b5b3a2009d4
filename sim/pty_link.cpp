#include "sim/pty_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyLink::PtyLink()
{
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0)
        throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    const char* name = nullptr;
    termios raw {};
    if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0 || !(name = ::ptsname(Master))
        || ::tcgetattr(Master, &raw) != 0) {
        const int error = errno;
        ::close(Master);
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(error));
    }
    Path = name;
    // Raw until the updater sets its own line: no echo, no line editing, no
    // translation of the bytes either way.
    ::cfmakeraw(&raw);
    ::tcsetattr(Master, TCSANOW, &raw);
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
}

PtyLink::~PtyLink()
{
    Close();
}

std::vector<std::uint8_t> PtyLink::Read(bool& farSideClosed)
{
    std::vector<std::uint8_t> bytes;
    farSideClosed = false;
    std::uint8_t buffer[4096];
    while (Master >= 0) {
        const ssize_t n = ::read(Master, buffer, sizeof buffer);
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

std::size_t PtyLink::Write(const std::string& bytes)
{
    std::size_t written = 0;
    while (Master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(Master, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
}

bool PtyLink::FarSideOpen() const
{
    if (Master < 0)
        return false;
    pollfd watched {Master, POLLIN, 0};
    return ::poll(&watched, 1, 0) >= 0 && !(watched.revents & POLLHUP);
}

void PtyLink::Close()
{
    if (Master >= 0)
        ::close(Master);
    Master = -1;
}

} // namespace sim
