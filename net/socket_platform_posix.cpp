// The sockets layer on Linux: the sockets API, name resolution on a worker
// thread, and the notification source of the event loop's thread over epoll.
#include "net/socket_platform.h"

#include "core/event_loop.h"
#include "core/system_error_words.h"
#include "net/socket_watches.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

const int SocketErrorWouldBlock = EWOULDBLOCK;
const int SocketErrorTimedOut = ETIMEDOUT;
const int SocketErrorConnectionReset = ECONNRESET;
const int SocketErrorBrokenPipe = EPIPE;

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
    if (received < 0)
        return fail();
    // Quick-ack mode lapses on its own (a send soon after a receive ends it):
    // re-armed after every read, what this read took is acknowledged now.
    if (received > 0)
        acknowledgeAtOnce(handle);
    return static_cast<int>(received);
}

bool acknowledgeAtOnce(SocketHandle handle)
{
    const int on = 1;
    return ::setsockopt(static_cast<int>(handle), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) == 0;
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
    return SystemErrors::systemText(code);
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
        pollfd watched {static_cast<int>(handle), POLLIN | POLLRDHUP, 0};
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
        pollfd watched {static_cast<int>(handle), POLLOUT, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0)
            return true; // room to send, or an error the next send reports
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

// ---------------------------------------------------------------------------
// Notification source: one epoll set, edge-triggered. A waiting thread sleeps
// in poll() on the set and on a stop signal; when the set has something, it
// hands one collection to the loop's thread through the event loop and sleeps
// until that has run. Edge triggering wakes once per change, so bytes left
// unread or an unread end of stream never make either thread spin. Attempts
// that get no answer in time end from a timed job of the event loop.

namespace {

// What the waiting thread and the loop's thread share.
struct Waker {
    int pollHandle = -1;
    int stopSignal = -1;
    std::mutex lock;
    std::condition_variable changed;
    bool collecting = false; // a collection is handed over and has not run yet
    bool stopping = false;
};

} // namespace

struct SocketEventSource::State {
    explicit State(Handler handler) : book(std::move(handler), [this] { collect(); }) {}

    void collect();
    void translate(SocketHandle socket, std::uint32_t events);
    void rearm(SocketHandle socket);
    static void waitForEvents(std::shared_ptr<Waker> waker, State* state, std::shared_ptr<bool> alive);

    SocketWatches book;
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    std::thread waiter;
};

SocketEventSource::SocketEventSource(Handler handler) : m_state(std::make_unique<State>(std::move(handler)))
{
    Waker& waker = *m_state->waker;
    waker.pollHandle = ::epoll_create1(EPOLL_CLOEXEC);
    if (waker.pollHandle < 0) {
        fail();
        return;
    }
    waker.stopSignal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (waker.stopSignal < 0) {
        fail();
        ::close(waker.pollHandle);
        waker.pollHandle = -1;
        return;
    }
    m_state->waiter = std::thread(&State::waitForEvents, m_state->waker, m_state.get(), m_state->book.alive());
}

SocketEventSource::~SocketEventSource()
{
    Waker& waker = *m_state->waker;
    if (m_state->waiter.joinable()) {
        {
            std::lock_guard lock(waker.lock);
            waker.stopping = true;
        }
        waker.changed.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(waker.stopSignal, &one, sizeof one);
        m_state->waiter.join();
    }
    if (waker.stopSignal >= 0)
        ::close(waker.stopSignal);
    if (waker.pollHandle >= 0)
        ::close(waker.pollHandle);
}

void SocketEventSource::State::waitForEvents(std::shared_ptr<Waker> waker, State* state, std::shared_ptr<bool> alive)
{
    for (;;) {
        pollfd watched[2] = {{waker->pollHandle, POLLIN, 0}, {waker->stopSignal, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0)
            return;
        {
            std::lock_guard lock(waker->lock);
            waker->collecting = true;
        }
        eventLoop().post([waker, state, alive] {
            // The source and its state are the loop's thread's: `alive` is read there only.
            if (*alive)
                state->collect();
            {
                std::lock_guard lock(waker->lock);
                waker->collecting = false;
            }
            waker->changed.notify_all();
            if (*alive)
                state->book.deliver();
        });
        std::unique_lock lock(waker->lock);
        waker->changed.wait(lock, [&waker] { return !waker->collecting || waker->stopping; });
        if (waker->stopping)
            return;
    }
}

int SocketEventSource::watch(SocketHandle socket, int connectTimeoutMs)
{
    if (m_state->waker->pollHandle < 0)
        return -1; // the code of the failed epoll_create1 is still recorded
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = static_cast<int>(socket);
    if (::epoll_ctl(m_state->waker->pollHandle, EPOLL_CTL_ADD, static_cast<int>(socket), &interest) != 0)
        return fail();
    m_state->book.add(socket, connectTimeoutMs);
    return 0;
}

std::optional<std::chrono::steady_clock::time_point> SocketEventSource::connectDeadline(SocketHandle socket) const
{
    return m_state->book.connectDeadline(socket);
}

void SocketEventSource::unwatch(SocketHandle socket)
{
    if (m_state->book.remove(socket))
        ::epoll_ctl(m_state->waker->pollHandle, EPOLL_CTL_DEL, static_cast<int>(socket), nullptr);
}

void SocketEventSource::rearmRead(SocketHandle socket)
{
    if (m_state->book.rearmRead(socket))
        m_state->rearm(socket);
}

void SocketEventSource::rearmWrite(SocketHandle socket)
{
    if (m_state->book.rearmWrite(socket))
        m_state->rearm(socket);
}

// Modifying the registration makes epoll look at the socket afresh: whatever is
// ready now (bytes waiting, room to send) is reported through the waiting
// thread, from the event loop, as the next notification, never from inside the caller.
void SocketEventSource::State::rearm(SocketHandle socket)
{
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = static_cast<int>(socket);
    ::epoll_ctl(waker->pollHandle, EPOLL_CTL_MOD, static_cast<int>(socket), &interest);
}

void SocketEventSource::State::collect()
{
    epoll_event ready[16];
    for (;;) {
        const int count = ::epoll_wait(waker->pollHandle, ready, 16, 0);
        for (int i = 0; i < count; ++i)
            translate(ready[i].data.fd, ready[i].events);
        if (count < 16)
            return;
    }
}

void SocketEventSource::State::translate(SocketHandle socket, std::uint32_t events)
{
    SocketWatches::Watch* watch = book.find(socket);
    if (!watch || watch->finished)
        return;
    SocketWatches::Watch& state = *watch;
    const auto post = [&](SocketEvent event, int error) { book.post(socket, event, error); };

    if (state.connecting) {
        const int error = pendingError(socket);
        if (error != 0) {
            state.connecting = false;
            state.finished = true;
            post(SocketEvent::Connect, error);
            return;
        }
        // A socket still without a connection also reads as hung up: not an outcome.
        if ((events & EPOLLOUT) == 0 || (events & EPOLLHUP) != 0)
            return;
        state.connecting = false;
        state.writeWanted = true;
        post(SocketEvent::Connect, 0);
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
