// The sockets layer: the operating system's sockets API, name resolution on a
// worker thread, and the notification source of the main thread.
#include "net/socket_platform_posix.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

namespace {

thread_local int g_lastError = 0;

// Records the code of a failed call; would-block outcomes all read the same.
int fail()
{
    const int code = errno;
    g_lastError = (code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS) ? SocketErrorWouldBlock : code;
    return -1;
}

int pendingError(SocketHandle handle)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int bytesWaiting(SocketHandle handle)
{
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return 0;
    return count;
}

} // namespace

SocketHandle createSocket()
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return fail();
    // A record handed over in one send leaves at once, instead of waiting for
    // the acknowledgement of the previous one (which a board may delay).
    const int on = 1;
    if (::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        fail();
        ::close(handle);
        return InvalidSocket;
    }
    return handle;
}

int connectSocket(SocketHandle handle, const RemoteAddress& address)
{
    sockaddr_in target {};
    target.sin_family = address.family;
    target.sin_port = address.port;
    target.sin_addr.s_addr = address.address;
    // The cast is the sockets API's own convention for passing an address.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return fail();
    return 0;
}

int closeSocket(SocketHandle handle)
{
    return ::close(handle) != 0 ? fail() : 0;
}

int sendOnSocket(SocketHandle handle, const void* buffer, int count)
{
    const ssize_t sent = ::send(handle, buffer, static_cast<size_t>(std::max(count, 0)), MSG_NOSIGNAL);
    return sent < 0 ? fail() : static_cast<int>(sent);
}

int receiveFromSocket(SocketHandle handle, void* buffer, int count)
{
    const ssize_t received = ::recv(handle, buffer, static_cast<size_t>(std::max(count, 0)), 0);
    return received < 0 ? fail() : static_cast<int>(received);
}

int socketBytesWaiting(SocketHandle handle, int& count)
{
    return ::ioctl(handle, FIONREAD, &count) != 0 ? fail() : 0;
}

int lastSocketError()
{
    return g_lastError;
}

std::string socketErrorText(int code)
{
    if (code < 0)
        return ::gai_strerror(code);  // the resolver's codes are negative
    char text[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(code, text, sizeof text);
}

bool ipv4AddressFromText(const std::string& text, std::uint32_t& address)
{
    in_addr parsed {};
    if (::inet_aton(text.c_str(), &parsed) == 0)
        return false;
    address = parsed.s_addr;
    return true;
}

std::uint16_t hostToNetworkOrder(std::uint16_t port)
{
    return htons(port);
}

void waitUntilReadable(SocketHandle handle, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched { handle, POLLIN | POLLRDHUP, 0 };
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR || Clock::now() >= deadline)
            return;
    }
}

bool waitUntilWritable(SocketHandle handle, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched { handle, POLLOUT, 0 };
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0)
            return true;  // room to send, or an error the next send reports
        if (ready == 0 || errno != EINTR || Clock::now() >= deadline)
            return false;
    }
}

int socketOutputQueue(SocketHandle handle, int& count)
{
    return ::ioctl(handle, TIOCOUTQ, &count) != 0 ? fail() : 0;
}

int setSocketSendBuffer(SocketHandle handle, int bytes)
{
    return ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0 ? fail() : 0;
}

namespace {

// Lives on the main thread for the rest of the process, so a worker can always
// hand its result over, however late it comes.
QObject* mainThreadPoster()
{
    static QObject* const poster = new QObject;
    return poster;
}

// The first IPv4 address of `name`: 0 and the address, or the resolver's code.
int resolveIpv4(const std::string& name, std::uint32_t& address)
{
    addrinfo wanted {};
    wanted.ai_family = AF_INET;
    wanted.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(name.c_str(), nullptr, &wanted, &found);
    if (code == EAI_SYSTEM)
        return errno != 0 ? errno : EAI_FAIL;
    if (code != 0)
        return code;
    int result = EAI_NONAME;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            sockaddr_in ipv4 {};
            std::memcpy(&ipv4, entry->ai_addr, sizeof ipv4);
            address = ipv4.sin_addr.s_addr;
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace

void lookUpHost(const std::string& name, LookupDone done)
{
    QObject* const poster = mainThreadPoster();
    std::thread([name, done = std::move(done), poster]() mutable {
        std::uint32_t address = 0;
        const int code = resolveIpv4(name, address);
        QMetaObject::invokeMethod(
            poster, [done = std::move(done), code, address] { done(code, address); }, Qt::QueuedConnection);
    }).detach();
}

// ---------------------------------------------------------------------------
// Notification source: one epoll set, edge-triggered, watched by a notifier on
// the main thread. Edge triggering wakes once per change, so bytes left unread
// or an unread end of stream never make the main thread spin. A single-shot
// timer ends connection attempts that get no answer in time.

SocketEventSource::SocketEventSource(Handler handler)
    : m_handler(std::move(handler)), m_alive(std::make_shared<bool>(true))
{
    m_deadlineTimer = std::make_unique<QTimer>();
    m_deadlineTimer->setSingleShot(true);
    m_deadlineTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_deadlineTimer.get(), &QTimer::timeout, m_deadlineTimer.get(), [this] {
        expireAttempts();
        deliver();
    });
    m_pollHandle = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_pollHandle < 0) {
        fail();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pollHandle, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        collect();
        deliver();
    });
}

SocketEventSource::~SocketEventSource()
{
    *m_alive = false;
    if (m_delivering) {
        // Destroyed by one of its own handlers: the notifier or the timer is
        // still inside its signal, so both go once the event loop has left it.
        if (m_notifier) {
            m_notifier->setEnabled(false);
            QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
            m_notifier.release()->deleteLater();
        }
        m_deadlineTimer->stop();
        QObject::disconnect(m_deadlineTimer.get(), nullptr, nullptr, nullptr);
        m_deadlineTimer.release()->deleteLater();
    }
    m_notifier.reset();
    m_deadlineTimer.reset();
    if (m_pollHandle >= 0)
        ::close(m_pollHandle);
}

int SocketEventSource::watch(SocketHandle socket, int connectTimeoutMs)
{
    if (m_pollHandle < 0)
        return -1;  // the code of the failed epoll_create1 is still recorded
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = socket;
    if (::epoll_ctl(m_pollHandle, EPOLL_CTL_ADD, socket, &interest) != 0)
        return fail();
    Watch state;
    state.deadline = Clock::now() + std::chrono::milliseconds(std::max(connectTimeoutMs, 0));
    m_watches[socket] = state;
    scheduleDeadline();
    return 0;
}

void SocketEventSource::unwatch(SocketHandle socket)
{
    if (m_watches.erase(socket) == 0)
        return;
    ::epoll_ctl(m_pollHandle, EPOLL_CTL_DEL, socket, nullptr);
    std::erase_if(m_queue, [socket](const Pending& entry) { return entry.socket == socket; });
    scheduleDeadline();
}

void SocketEventSource::rearmRead(SocketHandle socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end() || !found->second.readNotified)
        return;
    found->second.readNotified = false;
    rearm(socket);
}

void SocketEventSource::rearmWrite(SocketHandle socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end() || found->second.connecting || found->second.writeWanted)
        return;
    found->second.writeWanted = true;
    rearm(socket);
}

// Modifying the registration makes epoll look at the socket afresh: whatever is
// ready now (bytes waiting, room to send) is reported through the notifier, from
// the event loop, as the next notification, never from inside the caller.
void SocketEventSource::rearm(SocketHandle socket)
{
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = socket;
    ::epoll_ctl(m_pollHandle, EPOLL_CTL_MOD, socket, &interest);
}

// The timer runs until the nearest deadline of an attempt still connecting.
void SocketEventSource::scheduleDeadline()
{
    std::optional<Clock::time_point> nearest;
    for (const auto& [socket, state] : m_watches) {
        if (state.connecting && !state.finished && (!nearest || state.deadline < *nearest))
            nearest = state.deadline;
    }
    if (!nearest) {
        m_deadlineTimer->stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count();
    m_deadlineTimer->start(static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max())));
}

// An attempt past its deadline ends like one the peer refused, with the code of
// a connection that timed out; its socket reports nothing more.
void SocketEventSource::expireAttempts()
{
    collect();  // an outcome that came just in time still counts
    const auto now = Clock::now();
    for (auto& [socket, state] : m_watches) {
        if (!state.connecting || state.finished || state.deadline > now)
            continue;
        state.connecting = false;
        state.finished = true;
        m_queue.push_back({socket, SocketEvent::Connect, SocketErrorTimedOut});
    }
    scheduleDeadline();
}

void SocketEventSource::collect()
{
    epoll_event ready[16];
    for (;;) {
        const int count = ::epoll_wait(m_pollHandle, ready, 16, 0);
        for (int i = 0; i < count; ++i)
            translate(ready[i].data.fd, ready[i].events);
        if (count < 16)
            return;
    }
}

void SocketEventSource::translate(SocketHandle socket, std::uint32_t events)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end() || found->second.finished)
        return;
    Watch& state = found->second;
    const auto post = [&](SocketEvent event, int error) { m_queue.push_back({socket, event, error}); };

    if (state.connecting) {
        const int error = pendingError(socket);
        if (error != 0) {
            state.connecting = false;
            state.finished = true;
            post(SocketEvent::Connect, error);
            scheduleDeadline();
            return;
        }
        // A socket still without a connection also reads as hung up: not an outcome.
        if ((events & EPOLLOUT) == 0 || (events & EPOLLHUP) != 0)
            return;
        state.connecting = false;
        state.writeWanted = true;
        post(SocketEvent::Connect, 0);
        scheduleDeadline();
    }
    if ((events & EPOLLOUT) != 0 && state.writeWanted) {
        state.writeWanted = false;
        post(SocketEvent::Write, 0);
    }
    if ((events & EPOLLIN) != 0 && !state.readNotified && bytesWaiting(socket) > 0) {
        state.readNotified = true;
        post(SocketEvent::Read, 0);
    }
    if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
        state.finished = true;
        post(SocketEvent::Close, (events & EPOLLERR) != 0 ? pendingError(socket) : 0);
    }
}

void SocketEventSource::deliver()
{
    if (m_delivering)
        return;  // the handler that runs now returns to the loop below first
    const std::shared_ptr<bool> alive = m_alive;
    m_delivering = true;
    while (!m_queue.empty()) {
        const Pending next = m_queue.front();
        m_queue.pop_front();
        try {
            m_handler(next.socket, next.event, next.error);
        } catch (...) {
            // The handler reports its own errors; nothing may reach the event loop.
        }
        if (!*alive)
            return;  // the handler destroyed this source
    }
    m_delivering = false;
}
