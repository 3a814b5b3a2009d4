// The sockets layer on Windows: Winsock 2, started once per process and kept
// until it ends. Every socket is non-blocking with TCP_NODELAY; waits are
// WSAEventSelect on the socket's own event, waited for together with one
// process-wide interruption event, never a loop that polls.
#include "net/socket_connect_wait.h"
#include "net/socket_platform.h"

#include "core/event_loop.h"
#include "core/windows_text.h"
#include "net/socket_watches.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

const int SocketErrorWouldBlock = WSAEWOULDBLOCK;
const int SocketErrorTimedOut = WSAETIMEDOUT;
const int SocketErrorConnectionReset = WSAECONNRESET;
// Windows has no broken-pipe code on sockets: a send after the reset reads as reset.
const int SocketErrorBrokenPipe = WSAECONNABORTED;

namespace {

thread_local int g_lastError = 0;

// Every would-block outcome reads the same; other codes are Winsock's own.
int portableCode(int code)
{
    return code == WSAEINPROGRESS || code == WSAEALREADY ? WSAEWOULDBLOCK : code;
}

int fail()
{
    g_lastError = portableCode(::WSAGetLastError());
    return -1;
}

SOCKET toSocket(SocketHandle handle)
{
    return static_cast<SOCKET>(handle);
}

// Started before the first socket and never stopped: the process ends with it.
bool startWinsock()
{
    static const int started = [] {
        WSADATA data {};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        g_lastError = started;
        return false;
    }
    return true;
}

HANDLE interruption()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Waits until one of `events` happens on the socket, the time runs out or the
// waits are interrupted. The events that came, with their codes, are in
// `happened`. WSAEventSelect makes the socket non-blocking (as it is already)
// and is undone before returning, so a later wait starts afresh.
enum class Waited { Event, TimedOut, Interrupted, Failed };

Waited waitForEvents(SocketHandle handle, long events, int timeoutMs, WSANETWORKEVENTS& happened)
{
    happened = {};
    const SOCKET socket = toSocket(handle);
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return fail(), Waited::Failed;
    Waited result = Waited::Failed;
    if (::WSAEventSelect(socket, event, events) != 0) {
        fail();
    } else {
        const HANDLE handles[2] = {event, interruption()};
        const DWORD waited = ::WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0)));
        if (waited == WAIT_OBJECT_0) {
            result = ::WSAEnumNetworkEvents(socket, event, &happened) == 0 ? Waited::Event : (fail(), Waited::Failed);
        } else if (waited == WAIT_OBJECT_0 + 1) {
            result = Waited::Interrupted;
        } else if (waited == WAIT_TIMEOUT) {
            result = Waited::TimedOut;
        } else {
            g_lastError = static_cast<int>(::GetLastError());
        }
        ::WSAEventSelect(socket, nullptr, 0);
    }
    ::WSACloseEvent(event);
    return result;
}

} // namespace

SocketHandle createSocket()
{
    if (!startWinsock())
        return InvalidSocket;
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return fail();
    const auto handle = static_cast<SocketHandle>(socket);
    u_long nonBlocking = 1;
    // A record handed over in one send leaves at once, instead of waiting for
    // the acknowledgement of the previous one (which a board may delay).
    const BOOL on = TRUE;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0
        || ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        fail();
        ::closesocket(socket);
        return InvalidSocket;
    }
    return handle;
}

// An acknowledgement for every segment received; older systems (and Wine)
// refuse the request, and then the stack delays its acknowledgements.
bool acknowledgeAtOnce(SocketHandle handle)
{
#ifndef SIO_TCP_SET_ACK_FREQUENCY
    constexpr DWORD SIO_TCP_SET_ACK_FREQUENCY = _WSAIOW(IOC_VENDOR, 23);
#endif
    DWORD frequency = 1;
    DWORD returned = 0;
    return ::WSAIoctl(static_cast<SOCKET>(handle), SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0,
                      &returned, nullptr, nullptr)
           == 0;
}

int connectSocket(SocketHandle handle, const RemoteAddress& address)
{
    sockaddr_in target {};
    target.sin_family = address.family;
    target.sin_port = address.port;
    target.sin_addr.s_addr = address.address;
    // The cast is the sockets API's own convention for passing an address.
    if (::connect(toSocket(handle), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return fail();
    return 0;
}

int closeSocket(SocketHandle handle)
{
    return ::closesocket(toSocket(handle)) != 0 ? fail() : 0;
}

int sendOnSocket(SocketHandle handle, const void* buffer, int count)
{
    const int sent = ::send(toSocket(handle), static_cast<const char*>(buffer), std::max(count, 0), 0);
    return sent == SOCKET_ERROR ? fail() : sent;
}

int receiveFromSocket(SocketHandle handle, void* buffer, int count)
{
    const int received = ::recv(toSocket(handle), static_cast<char*>(buffer), std::max(count, 0), 0);
    return received == SOCKET_ERROR ? fail() : received;
}

int socketBytesWaiting(SocketHandle handle, int& count)
{
    u_long waiting = 0;
    if (::ioctlsocket(toSocket(handle), FIONREAD, &waiting) != 0)
        return fail();
    count = static_cast<int>(waiting);
    return 0;
}

int lastSocketError()
{
    return g_lastError;
}

std::string socketErrorText(int code)
{
    return windowsErrorText(static_cast<unsigned long>(code));
}

bool ipv4AddressFromText(const std::string& text, std::uint32_t& address)
{
    // The four-number dotted form only: inet_pton is stricter than the
    // shortened forms (a single number, "1.2.3") some systems also read.
    in_addr parsed {};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

std::uint16_t hostToNetworkOrder(std::uint16_t port)
{
    return ::htons(port);
}

namespace {

// WSAPoll leaves the socket's event selection alone: a socket the event
// source watches keeps its notifications.
bool pollFor(SocketHandle handle, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        WSAPOLLFD watched {toSocket(handle), events, 0};
        const int ready = ::WSAPoll(&watched, 1, static_cast<INT>(std::max<long long>(left, 0)));
        if (ready > 0)
            return true; // ready, closed or failed: the next call tells which
        if (ready == 0 || Clock::now() >= deadline)
            return false;
        fail();
        return true;
    }
}

} // namespace

void waitUntilReadable(SocketHandle handle, int timeoutMs)
{
    pollFor(handle, POLLRDNORM, timeoutMs);
}

bool waitForReadable(SocketHandle handle, int timeoutMs)
{
    // FD_READ is re-signalled by WSAEventSelect when bytes are already waiting.
    WSANETWORKEVENTS happened {};
    return waitForEvents(handle, FD_READ | FD_CLOSE, timeoutMs, happened) == Waited::Event;
}

bool waitUntilWritable(SocketHandle handle, int timeoutMs)
{
    return pollFor(handle, POLLWRNORM, timeoutMs);
}

int socketOutputQueue(SocketHandle, int& count)
{
    // Winsock cannot tell how much of what was sent the peer has not
    // acknowledged: what send() took counts as gone.
    count = 0;
    return 0;
}

int setSocketSendBuffer(SocketHandle handle, int bytes)
{
    return ::setsockopt(toSocket(handle), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes)
                   != 0
               ? fail()
               : 0;
}

int waitForConnect(SocketHandle handle, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        WSANETWORKEVENTS happened {};
        switch (waitForEvents(handle, FD_CONNECT, static_cast<int>(std::max<long long>(left, 0)), happened)) {
        case Waited::TimedOut: return SocketErrorTimedOut;
        case Waited::Interrupted: return SocketErrorInterrupted;
        case Waited::Failed: return g_lastError;
        case Waited::Event: break;
        }
        if (happened.lNetworkEvents & FD_CONNECT)
            return portableCode(happened.iErrorCode[FD_CONNECT_BIT]);
        if (Clock::now() >= deadline)
            return SocketErrorTimedOut;
    }
}

void interruptSocketWaits()
{
    ::SetEvent(interruption());
}

int resolveIpv4(const std::string& name, std::uint32_t& address)
{
    if (!startWinsock())
        return g_lastError;
    addrinfo wanted {};
    wanted.ai_family = AF_INET;
    wanted.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(name.c_str(), nullptr, &wanted, &found);
    if (code != 0)
        return code; // a Winsock code (WSAHOST_NOT_FOUND, ...), worded by the system
    int result = WSAHOST_NOT_FOUND;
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
// Notification source: each watched socket signals its own event object
// (WSAEventSelect). A waiting thread sleeps on those events, a stop event and
// a "set changed" event; when a socket's event is set, the thread reads and
// resets the socket's recorded events (WSAEnumNetworkEvents) and hands them
// to the main thread through the event loop, which turns them into
// notifications. A recorded event thus wakes the thread once, and the thread
// never waits for the main thread. Attempts that get no answer in time end
// from a timed job of the event loop.

namespace {

// An event object, closed when the last holder lets it go: the waiting
// thread keeps the ones it waits on alive after a socket is unwatched.
struct SocketEventObject {
    WSAEVENT event = ::WSACreateEvent();
    ~SocketEventObject()
    {
        if (event != WSA_INVALID_EVENT)
            ::WSACloseEvent(event);
    }
};

constexpr long watchedEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

struct WatchedEvent {
    SocketHandle socket;
    std::shared_ptr<SocketEventObject> object;
};

// What the waiting thread and the main thread share.
struct Waker {
    HANDLE stopSignal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE setChanged = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::mutex lock;
    std::vector<WatchedEvent> events; // the watched sockets'

    ~Waker()
    {
        if (stopSignal)
            ::CloseHandle(stopSignal);
        if (setChanged)
            ::CloseHandle(setChanged);
    }
};

int bytesWaiting(SocketHandle handle)
{
    u_long count = 0;
    if (::ioctlsocket(toSocket(handle), FIONREAD, &count) != 0)
        return 0;
    return static_cast<int>(count);
}

} // namespace

struct SocketEventSource::State {
    explicit State(Handler handler) : book(std::move(handler), [this] { collect(); }) {}

    void collect();
    void take(SocketHandle socket, const std::shared_ptr<SocketEventObject>& object, const WSANETWORKEVENTS& happened);
    void translate(SocketHandle socket, SocketWatches::Watch& state, const WSANETWORKEVENTS& happened);
    void publishEvents();
    static void waitForEvents(std::shared_ptr<Waker> waker, State* state, std::shared_ptr<bool> alive);

    SocketWatches book;
    std::map<SocketHandle, std::shared_ptr<SocketEventObject>> eventObjects; // each watched socket's
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    std::thread waiter;
};

SocketEventSource::SocketEventSource(Handler handler) : m_state(std::make_unique<State>(std::move(handler)))
{
    if (!startWinsock() || !m_state->waker->stopSignal || !m_state->waker->setChanged)
        return;
    m_state->waiter = std::thread(&State::waitForEvents, m_state->waker, m_state.get(), m_state->book.alive());
}

SocketEventSource::~SocketEventSource()
{
    for (const auto& [socket, object] : m_state->eventObjects)
        ::WSAEventSelect(toSocket(socket), nullptr, 0);
    if (m_state->waiter.joinable()) {
        ::SetEvent(m_state->waker->stopSignal);
        m_state->waiter.join();
    }
}

void SocketEventSource::State::waitForEvents(std::shared_ptr<Waker> waker, State* state, std::shared_ptr<bool> alive)
{
    for (;;) {
        std::vector<WatchedEvent> watched;
        {
            std::lock_guard lock(waker->lock);
            watched = waker->events;
        }
        std::vector<HANDLE> handles {waker->stopSignal, waker->setChanged};
        for (const auto& entry : watched)
            handles.push_back(entry.object->event);
        // Windows waits on at most 64 objects; a client watches one or two sockets.
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
        const DWORD woken = ::WaitForMultipleObjects(count, handles.data(), FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + count) // stopped, or the wait failed
            return;
        if (woken == WAIT_OBJECT_0 + 1)
            continue; // the set changed: wait on the new one
        const WatchedEvent& entry = watched[woken - WAIT_OBJECT_0 - 2];
        WSANETWORKEVENTS happened {};
        // Resets the event: it wakes this thread again only for what comes next.
        if (::WSAEnumNetworkEvents(toSocket(entry.socket), entry.object->event, &happened) != 0) {
            ::WSAResetEvent(entry.object->event); // a socket closed meanwhile
            continue;
        }
        if (happened.lNetworkEvents == 0)
            continue;
        eventLoop().post([state, alive, socket = entry.socket, object = entry.object, happened] {
            // The source and its state are the main thread's: `alive` is read there only.
            if (!*alive)
                return;
            state->take(socket, object, happened);
            state->book.deliver();
        });
    }
}

void SocketEventSource::State::publishEvents()
{
    {
        std::lock_guard lock(waker->lock);
        waker->events.clear();
        for (const auto& [socket, object] : eventObjects)
            waker->events.push_back({socket, object});
    }
    ::SetEvent(waker->setChanged);
}

void SocketEventSource::State::take(SocketHandle socket, const std::shared_ptr<SocketEventObject>& object,
                                    const WSANETWORKEVENTS& happened)
{
    // Events of a socket no longer watched, or watched anew under the same
    // handle since, are not this watch's.
    const auto found = eventObjects.find(socket);
    SocketWatches::Watch* watch = book.find(socket);
    if (found == eventObjects.end() || found->second != object || !watch)
        return;
    translate(socket, *watch, happened);
}

int SocketEventSource::watch(SocketHandle socket, int connectTimeoutMs)
{
    if (!m_state->waiter.joinable())
        return -1; // the code of the failed start is still recorded
    auto object = std::make_shared<SocketEventObject>();
    if (object->event == WSA_INVALID_EVENT)
        return fail();
    if (::WSAEventSelect(toSocket(socket), object->event, watchedEvents) != 0)
        return fail();
    m_state->eventObjects[socket] = std::move(object);
    m_state->publishEvents();
    m_state->book.add(socket, connectTimeoutMs);
    return 0;
}

std::optional<std::chrono::steady_clock::time_point> SocketEventSource::connectDeadline(SocketHandle socket) const
{
    return m_state->book.connectDeadline(socket);
}

void SocketEventSource::unwatch(SocketHandle socket)
{
    if (!m_state->book.remove(socket))
        return;
    m_state->eventObjects.erase(socket);
    ::WSAEventSelect(toSocket(socket), nullptr, 0);
    m_state->publishEvents();
}

// Selecting the events again makes Winsock look at the socket afresh: bytes
// still waiting are recorded again and reported through the waiting thread,
// from the event loop, never from inside the caller. (Under Wine a receive
// alone re-enables the record only at the server's next look at the socket,
// which can be many milliseconds later.)
void SocketEventSource::rearmRead(SocketHandle socket)
{
    if (m_state->book.rearmRead(socket))
        ::WSAEventSelect(toSocket(socket), m_state->eventObjects.at(socket)->event, watchedEvents);
}

// Selecting the events again makes Winsock look at the socket afresh: room
// to send is recorded again and reported through the waiting thread.
void SocketEventSource::rearmWrite(SocketHandle socket)
{
    if (m_state->book.rearmWrite(socket))
        ::WSAEventSelect(toSocket(socket), m_state->eventObjects.at(socket)->event, watchedEvents);
}

void SocketEventSource::State::collect()
{
    for (auto& [socket, object] : eventObjects) {
        WSANETWORKEVENTS happened {};
        // Also for a finished socket: reading the record resets its event.
        if (::WSAEnumNetworkEvents(toSocket(socket), object->event, &happened) != 0)
            continue;
        if (SocketWatches::Watch* watch = book.find(socket))
            translate(socket, *watch, happened);
    }
}

void SocketEventSource::State::translate(SocketHandle socket, SocketWatches::Watch& state,
                                         const WSANETWORKEVENTS& happened)
{
    if (state.finished)
        return;
    const long events = happened.lNetworkEvents;
    const auto post = [&](SocketEvent event, int error) { book.post(socket, event, error); };

    bool connectedNow = false;
    if (state.connecting) {
        if ((events & FD_CONNECT) == 0)
            return;
        const int error = happened.iErrorCode[FD_CONNECT_BIT];
        state.connecting = false;
        if (error != 0) {
            state.finished = true;
            post(SocketEvent::Connect, error);
            return;
        }
        state.writeWanted = true;
        connectedNow = true;
        post(SocketEvent::Connect, 0);
    }
    if (((events & FD_WRITE) != 0 || connectedNow) && state.writeWanted) {
        state.writeWanted = false;
        post(SocketEvent::Write, 0);
    }
    // Bytes that came with the close are reported before it.
    if (((events & (FD_READ | FD_CLOSE)) != 0) && !state.readNotified && bytesWaiting(socket) > 0) {
        state.readNotified = true;
        post(SocketEvent::Read, 0);
    }
    if ((events & FD_CLOSE) != 0) {
        state.finished = true;
        post(SocketEvent::Close, happened.iErrorCode[FD_CLOSE_BIT]);
    }
}
