#include "net/socket_platform_posix.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

thread_local int LastError = 0;

// Records the code of a failed call; would-block outcomes all read the same.
int Fail()
{
    const int code = errno;
    LastError = (code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS) ? SocketErrorWouldBlock : code;
    return -1;
}

int PendingError(TSocketHandle handle)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int BytesWaiting(TSocketHandle handle)
{
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return 0;
    return count;
}

} // namespace

TSocketHandle SocketCreate()
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return handle < 0 ? Fail() : handle;
}

int SocketConnect(TSocketHandle handle, const TRemoteAddress& address)
{
    sockaddr_in target {};
    target.sin_family = address.Family;
    target.sin_port = address.Port;
    target.sin_addr.s_addr = address.Address;
    // The cast is the sockets API's own convention for passing an address.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return Fail();
    return 0;
}

int SocketClose(TSocketHandle handle)
{
    return ::close(handle) != 0 ? Fail() : 0;
}

int SocketSend(TSocketHandle handle, const void* buffer, int count)
{
    const ssize_t sent = ::send(handle, buffer, static_cast<size_t>(std::max(count, 0)), MSG_NOSIGNAL);
    return sent < 0 ? Fail() : static_cast<int>(sent);
}

int SocketReceive(TSocketHandle handle, void* buffer, int count)
{
    const ssize_t received = ::recv(handle, buffer, static_cast<size_t>(std::max(count, 0)), 0);
    return received < 0 ? Fail() : static_cast<int>(received);
}

int SocketBytesWaiting(TSocketHandle handle, int& count)
{
    return ::ioctl(handle, FIONREAD, &count) != 0 ? Fail() : 0;
}

int SocketLastError()
{
    return LastError;
}

std::string SocketErrorText(int code)
{
    char text[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(code, text, sizeof text);
}

std::uint32_t SocketInetAddr(const std::string& text)
{
    return ::inet_addr(text.c_str());
}

std::uint16_t SocketHostToNetwork(std::uint16_t port)
{
    return htons(port);
}

void SocketWaitReadable(TSocketHandle handle, int timeoutMs)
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

// ---------------------------------------------------------------------------
// Notification source: one epoll set, edge-triggered, watched by a notifier on
// the main thread. Edge triggering wakes once per change, so bytes left unread
// or an unread end of stream never make the main thread spin.

TSocketNotifySource::TSocketNotifySource(Handler handler)
    : OnEvent(std::move(handler)), Alive(std::make_shared<bool>(true))
{
    PollHandle = ::epoll_create1(EPOLL_CLOEXEC);
    if (PollHandle < 0) {
        Fail();
        return;
    }
    Notifier = std::make_unique<QSocketNotifier>(PollHandle, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this] {
        Collect();
        Deliver();
    });
}

TSocketNotifySource::~TSocketNotifySource()
{
    *Alive = false;
    if (Notifier && Delivering) {
        // Destroyed by one of its own handlers: the notifier is still inside its
        // signal, so it goes once the event loop has left it.
        Notifier->setEnabled(false);
        QObject::disconnect(Notifier.get(), nullptr, nullptr, nullptr);
        Notifier.release()->deleteLater();
    }
    Notifier.reset();
    if (PollHandle >= 0)
        ::close(PollHandle);
}

int TSocketNotifySource::Select(TSocketHandle socket)
{
    if (PollHandle < 0)
        return -1;  // the code of the failed epoll_create1 is still recorded
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = socket;
    if (::epoll_ctl(PollHandle, EPOLL_CTL_ADD, socket, &interest) != 0)
        return Fail();
    Watches[socket] = Watch {};
    return 0;
}

void TSocketNotifySource::Release(TSocketHandle socket)
{
    if (Watches.erase(socket) == 0)
        return;
    ::epoll_ctl(PollHandle, EPOLL_CTL_DEL, socket, nullptr);
    std::erase_if(Queue, [socket](const Pending& entry) { return entry.Socket == socket; });
}

void TSocketNotifySource::RearmRead(TSocketHandle socket)
{
    const auto found = Watches.find(socket);
    if (found == Watches.end() || !found->second.ReadNotified)
        return;
    found->second.ReadNotified = false;
    Rearm(socket);
}

void TSocketNotifySource::RearmWrite(TSocketHandle socket)
{
    const auto found = Watches.find(socket);
    if (found == Watches.end() || found->second.Connecting || found->second.WriteWanted)
        return;
    found->second.WriteWanted = true;
    Rearm(socket);
}

// Modifying the registration makes epoll look at the socket afresh: whatever is
// ready now (bytes waiting, room to send) is reported through the notifier, from
// the event loop, as the next notification, never from inside the caller.
void TSocketNotifySource::Rearm(TSocketHandle socket)
{
    epoll_event interest {};
    interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    interest.data.fd = socket;
    ::epoll_ctl(PollHandle, EPOLL_CTL_MOD, socket, &interest);
}

void TSocketNotifySource::Collect()
{
    epoll_event ready[16];
    for (;;) {
        const int count = ::epoll_wait(PollHandle, ready, 16, 0);
        for (int i = 0; i < count; ++i)
            Translate(ready[i].data.fd, ready[i].events);
        if (count < 16)
            return;
    }
}

void TSocketNotifySource::Translate(TSocketHandle socket, std::uint32_t events)
{
    const auto found = Watches.find(socket);
    if (found == Watches.end() || found->second.Finished)
        return;
    Watch& watch = found->second;
    const auto post = [&](int event, int error) { Queue.push_back({socket, event, error}); };

    if (watch.Connecting) {
        const int error = PendingError(socket);
        if (error != 0) {
            watch.Connecting = false;
            watch.Finished = true;
            post(FD_CONNECT, error);
            return;
        }
        // A socket still without a connection also reads as hung up: not an outcome.
        if ((events & EPOLLOUT) == 0 || (events & EPOLLHUP) != 0)
            return;
        watch.Connecting = false;
        watch.WriteWanted = true;
        post(FD_CONNECT, 0);
    }
    if ((events & EPOLLOUT) != 0 && watch.WriteWanted) {
        watch.WriteWanted = false;
        post(FD_WRITE, 0);
    }
    if ((events & EPOLLIN) != 0 && !watch.ReadNotified && BytesWaiting(socket) > 0) {
        watch.ReadNotified = true;
        post(FD_READ, 0);
    }
    if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
        watch.Finished = true;
        post(FD_CLOSE, (events & EPOLLERR) != 0 ? PendingError(socket) : 0);
    }
}

void TSocketNotifySource::Deliver()
{
    if (Delivering)
        return;  // the handler that runs now returns to the loop below first
    const std::shared_ptr<bool> alive = Alive;
    Delivering = true;
    while (!Queue.empty()) {
        const Pending next = Queue.front();
        Queue.pop_front();
        try {
            OnEvent(next.Socket, next.Event, next.Error);
        } catch (...) {
            // The handler reports its own errors; nothing may reach the event loop.
        }
        if (!*alive)
            return;  // the handler destroyed this source
    }
    Delivering = false;
}
