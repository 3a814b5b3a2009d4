// The loopback peer of the client tests: a listener on 127.0.0.1 and its one connection.
#include "tests/net/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// Both the port and the address are stored in network byte order. Port 0 lets bind pick a free
// ephemeral port.
sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Throws std::runtime_error when socket or bind fails. A receiveBuffer of zero or less keeps the
// system's buffer size. A positive one is set before bind and listen, so the connections this
// socket later accepts start with the small buffer.
int boundLoopbackSocket(int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = loopbackAddress(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    return fd;
}

// Reads back the port that bind chose for port 0 and converts it to host byte order.
int localPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Returns true only when poll reports the descriptor ready within timeoutMs. A timeout of 0 just
// checks without waiting. A poll error and a timeout both give false.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd watched {fd, events, 0};
    return ::poll(&watched, 1, timeoutMs) > 0;
}

} // namespace

// The port is read only after the bind, because bind is what picks it. The backlog of 4 leaves
// room for the client's single connection.
LoopbackPeer::LoopbackPeer(int receiveBuffer)
{
    m_listener = boundLoopbackSocket(receiveBuffer);
    if (::listen(m_listener, 4) != 0)
        throw std::runtime_error("listen");
    m_port = localPort(m_listener);
}

// The connection is closed gracefully first, unless reset has already set it to -1, and then the
// listener is closed.
LoopbackPeer::~LoopbackPeer()
{
    close();
    ::close(m_listener);
}

// Returns false when nothing connects within timeoutMs, and also when accept4 fails, which leaves
// m_connection at -1. The accepted descriptor is blocking, so send waits for room.
bool LoopbackPeer::accept(int timeoutMs)
{
    if (!waitFor(m_listener, POLLIN, timeoutMs))
        return false;
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in the
// test process. A partial send throws just as a failed one does.
void LoopbackPeer::send(const std::string& bytes)
{
    if (::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send");
}

// Waits in 20 ms slices so the deadline is checked at least that often. It stops early at end of
// stream or on an error and returns what it has, which can be fewer than count. Each read takes up
// to 4096 bytes, so the result can exceed count: with count 2 and 5 bytes waiting, all 5 come
// back. A timeout of 0 returns an empty string.
std::string LoopbackPeer::receive(std::size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string received;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (!waitFor(m_connection, POLLIN, 20))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
        keepAcknowledgementsDelayed();
    }
    return received;
}

// The flag makes every later receive and drain switch quick acknowledgements off again.
void LoopbackPeer::delayAcknowledgements()
{
    m_delayedAck = true;
    keepAcknowledgementsDelayed();
}

// The kernel turns quick acknowledgements back on now and then; asked again
// after every receive, they stay off.
void LoopbackPeer::keepAcknowledgementsDelayed()
{
    if (!m_delayedAck)
        return;
    const int off = 0;
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off);
}

// Reads without waiting, 64 KiB at a time, until nothing is left. It returns 0 when nothing was
// waiting. An end of stream or an error also ends the loop.
std::size_t LoopbackPeer::drain()
{
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return total;
        total += static_cast<std::size_t>(n);
        keepAcknowledgementsDelayed();
    }
}

// Returns true only when the socket is readable and the one-byte read returns 0, which is an
// orderly end. If a data byte is waiting, it is consumed and the result is false. A reset makes
// recv return -1, which is also false.
bool LoopbackPeer::seesEndOfStream(int timeoutMs)
{
    if (!waitFor(m_connection, POLLIN, timeoutMs))
        return false;
    char byte;
    return ::recv(m_connection, &byte, 1, MSG_DONTWAIT) == 0;
}

void LoopbackPeer::close()
{
    // The -1 sentinel makes a second call, and the destructor after a close or reset, do nothing.
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

void LoopbackPeer::reset()
{
    // A linger of on with zero time makes the close that follows send a reset and drop any unsent
    // data.
    linger abortive {1, 0};
    ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

// The socket is bound but never listened on, so the port it returns has no listener behind it.
int LoopbackPeer::closedPort()
{
    const int fd = boundLoopbackSocket(0);
    const int port = localPort(fd);
    ::close(fd);
    return port;
}

bool descriptorIsOpen(int fd)
{
    // fcntl with F_GETFD returns -1 for a descriptor that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

UnansweringListener::UnansweringListener()
{
    m_listener = boundLoopbackSocket(0);
    // With a backlog of 0, only a few connection requests fit into the queue.
    if (::listen(m_listener, 0) != 0)
        throw std::runtime_error("listen");
    m_port = localPort(m_listener);
    const sockaddr_in address = loopbackAddress(m_port);
    // Connections complete until the queue is full; the first that hangs shows it is.
    for (int i = 0; i < 64; ++i) {
        // The socket is non-blocking, so connect returns at once. Writability within 300 ms means
        // the handshake completed. The first connection that stays pending shows the queue is
        // full; it is closed, and the ones kept hold the queue full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (!waitFor(fd, POLLOUT, 300)) {
            ::close(fd);
            return;
        }
        m_connections.push_back(fd);
    }
    throw std::runtime_error("the accept queue never filled");
}

UnansweringListener::~UnansweringListener()
{
    for (const int fd : m_connections)
        ::close(fd);
    ::close(m_listener);
}

void UnansweringListener::acceptAll()
{
    // Accepts without waiting until nothing is left queued. The accepted descriptors join
    // m_connections, so the destructor closes them.
    for (;;) {
        if (!waitFor(m_listener, POLLIN, 0))
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_connections.push_back(fd);
    }
}
