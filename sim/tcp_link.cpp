#include "sim/tcp_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

[[noreturn]] void Fail(const char* what, int fd)
{
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

void SetOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

TcpListener::TcpListener(int port)
{
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Listener < 0)
        Fail("socket", -1);
    SetOption(Listener, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from elsewhere
    if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("bind 127.0.0.1", Listener);
    if (::listen(Listener, 4) != 0)
        Fail("listen", Listener);
    socklen_t length = sizeof address;
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length);
    BoundPort = ntohs(address.sin_port);
}

TcpListener::~TcpListener()
{
    if (Listener >= 0)
        ::close(Listener);
}

int TcpListener::Accept()
{
    const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd;
}

TcpConnection::TcpConnection(int fd) : Socket(fd)
{
    // Replies leave at once, and the two pieces of a split reply as two segments.
    SetOption(Socket, IPPROTO_TCP, TCP_NODELAY, 1);
    ArmQuickAck();
}

TcpConnection::~TcpConnection()
{
    if (Socket >= 0)
        ::close(Socket);
}

std::vector<std::uint8_t> TcpConnection::Read(bool& closed)
{
    std::vector<std::uint8_t> bytes;
    closed = false;
    std::uint8_t buffer[4096];
    while (Socket >= 0) {
        const ssize_t n = ::recv(Socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // The updater sends one byte per segment with Nagle on: it holds each next
    // byte until this one is acknowledged, so acknowledge at once every time
    // (the kernel drops quick-ack mode by itself after a while).
    ArmQuickAck();
    return bytes;
}

std::size_t TcpConnection::Write(const std::string& bytes)
{
    std::size_t written = 0;
    while (Socket >= 0 && written < bytes.size()) {
        const ssize_t n = ::send(Socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
}

void TcpConnection::Reset()
{
    if (Socket < 0)
        return;
    // Closing with a zero linger time sends a reset instead of an orderly end.
    const linger abortive {1, 0};
    ::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(Socket);
    Socket = -1;
}

void TcpConnection::ArmQuickAck()
{
    if (Socket >= 0)
        SetOption(Socket, IPPROTO_TCP, TCP_QUICKACK, 1);
}

} // namespace sim
