/*
 * Opens a pseudo-terminal master so a test can act as the far end of a serial link, sending and
 * receiving bytes on it and hanging the line up in two ways. SlaveView opens a second descriptor
 * on the slave side to look at it from outside. The constructor must succeed before anything else:
 * it grants and unlocks the pair, records the slave path the port will open, and makes the master
 * non-blocking so that receive can mix reads with poll.
 */
#include "tests/serial/pty_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

PtyPeer::PtyPeer()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must both succeed before the slave can be opened by its path; any
    // failure throws, so no peer exists with a half-set-up master.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128] {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_slavePath = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer()
{
    hangUp();
}

void PtyPeer::send(const std::string& bytes)
{
    ASSERT_GE(m_master, 0);
    // A short write counts as a failure just as an error does; after hangUp m_master is -1, so the
    // ASSERT above fails the test and returns.
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string PtyPeer::receive(std::size_t count, int timeoutMs)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < count) {
        char buffer[256];
        // Asks only for what is still missing, so it never reads past count. On an empty master
        // the non-blocking read returns at once with no bytes.
        const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - received.size()));
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // With timeoutMs 100 and 30 ms already gone, poll waits at most 70 ms for new input. The
        // result may be shorter than count.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready {m_master, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    return received;
}

bool PtyPeer::hangUpLine()
{
    // Opens the slave only for the ioctl. O_NOCTTY keeps the test process from taking it as its
    // controlling terminal.
    const int slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return false;
    const bool hungUp = ::ioctl(slave, TIOCVHANGUP) == 0;
    ::close(slave);
    return hungUp;
}

void PtyPeer::hangUp()
{
    // Resetting to -1 makes a second call a no-op, so the destructor after an explicit hangUp does
    // not close twice.
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

SlaveView::SlaveView(const std::string& path)
{
    m_handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_handle < 0)
        throw std::runtime_error("cannot open " + path);
}

SlaveView::~SlaveView()
{
    ::close(m_handle);
}

int SlaveView::bytesWaiting() const
{
    // Stays -1 when the ioctl fails, so a negative result means the count could not be read.
    int count = -1;
    ::ioctl(m_handle, FIONREAD, &count);
    return count;
}
