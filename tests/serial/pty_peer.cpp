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

TPtyPeer::TPtyPeer()
{
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128] {};
    if (::ptsname_r(FMaster, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    FSlavePath = name;
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
}

TPtyPeer::~TPtyPeer()
{
    HangUp();
}

void TPtyPeer::Send(const std::string& bytes)
{
    ASSERT_GE(FMaster, 0);
    ASSERT_EQ(::write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string TPtyPeer::Receive(std::size_t count, int timeoutMs)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < count) {
        char buffer[256];
        const ssize_t n = ::read(FMaster, buffer, std::min(sizeof buffer, count - received.size()));
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready {FMaster, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    return received;
}

void TPtyPeer::HangUp()
{
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

TSlaveView::TSlaveView(const std::string& path)
{
    FHandle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FHandle < 0)
        throw std::runtime_error("cannot open " + path);
}

TSlaveView::~TSlaveView()
{
    ::close(FHandle);
}

int TSlaveView::BytesWaiting() const
{
    int count = -1;
    ::ioctl(FHandle, FIONREAD, &count);
    return count;
}
