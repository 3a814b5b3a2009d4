// The board's loopback TCP listener and the connection it serves.
#include "sim/tcp_link.h"

#include "sim/system_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

TcpListener::TcpListener(int port, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throwSystemError("socket", errno);
    setOption(m_fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // Set before listening: the window a connection offers is fixed at its start.
    if (receiveBuffer > 0)
        setOption(m_fd, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from elsewhere
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throwSystemError("bind 127.0.0.1", errno, m_fd);
    if (::listen(m_fd, 4) != 0)
        throwSystemError("listen", errno, m_fd);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

TcpListener::~TcpListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int TcpListener::accept()
{
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd;
}

TcpConnection::TcpConnection(int fd, bool quickAck, int receiveBuffer, bool noDelay)
    : m_socket(fd), m_quickAck(quickAck)
{
    if (receiveBuffer > 0)
        setOption(m_socket, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    // Replies leave at once, and the two pieces of a split reply as two segments.
    if (noDelay)
        setOption(m_socket, IPPROTO_TCP, TCP_NODELAY, 1);
    armQuickAck();
}

TcpConnection::~TcpConnection()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

std::vector<std::uint8_t> TcpConnection::read(bool& closed)
{
    std::vector<std::uint8_t> bytes;
    closed = false;
    std::uint8_t buffer[4096];
    while (m_socket >= 0) {
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // A sender writing byte by byte with Nagle on holds each next byte until the
    // last is acknowledged, so acknowledge at once every time (the kernel drops
    // quick-ack mode by itself after a while) unless the stock policy is wanted.
    armQuickAck();
    return bytes;
}

std::size_t TcpConnection::write(const std::string& bytes)
{
    std::size_t written = 0;
    while (m_socket >= 0 && written < bytes.size()) {
        const ssize_t n = ::send(m_socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
}

void TcpConnection::reset()
{
    if (m_socket < 0)
        return;
    // Closing with a zero linger time sends a reset instead of an orderly end.
    const linger abortive {1, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(m_socket);
    m_socket = -1;
}

void TcpConnection::finish()
{
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_WR);
}

void TcpConnection::armQuickAck()
{
    if (m_quickAck && m_socket >= 0)
        setOption(m_socket, IPPROTO_TCP, TCP_QUICKACK, 1);
}

} // namespace sim
