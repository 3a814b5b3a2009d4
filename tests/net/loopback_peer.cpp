#include "tests/net/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int BoundLoopbackSocket(int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = LoopbackAddress(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd watched { fd, events, 0 };
    return ::poll(&watched, 1, timeoutMs) > 0;
}

} // namespace

LoopbackPeer::LoopbackPeer(int receiveBuffer)
{
    Listener = BoundLoopbackSocket(receiveBuffer);
    if (::listen(Listener, 4) != 0)
        throw std::runtime_error("listen");
    ListenPort = LocalPort(Listener);
}

LoopbackPeer::~LoopbackPeer()
{
    Close();
    ::close(Listener);
}

bool LoopbackPeer::Accept(int timeoutMs)
{
    if (!WaitFor(Listener, POLLIN, timeoutMs))
        return false;
    Connection = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    return Connection >= 0;
}

void LoopbackPeer::Send(const std::string& bytes)
{
    if (::send(Connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send");
}

std::string LoopbackPeer::Receive(std::size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string received;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (!WaitFor(Connection, POLLIN, 20))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(Connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

std::size_t LoopbackPeer::Drain()
{
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(Connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return total;
        total += static_cast<std::size_t>(n);
    }
}

bool LoopbackPeer::SeesEndOfStream(int timeoutMs)
{
    if (!WaitFor(Connection, POLLIN, timeoutMs))
        return false;
    char byte;
    return ::recv(Connection, &byte, 1, MSG_DONTWAIT) == 0;
}

void LoopbackPeer::Close()
{
    if (Connection >= 0)
        ::close(Connection);
    Connection = -1;
}

void LoopbackPeer::Reset()
{
    linger abortive { 1, 0 };
    ::setsockopt(Connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

int LoopbackPeer::ClosedPort()
{
    const int fd = BoundLoopbackSocket(0);
    const int port = LocalPort(fd);
    ::close(fd);
    return port;
}

bool DescriptorIsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}
