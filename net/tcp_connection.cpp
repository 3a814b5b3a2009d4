// The connection object of the TCP client: connect, send, receive, close and
// the translation of network events into notifications and errors.
#include "net/tcp_connection.h"

#include "core/system_error_words.h"

#include <algorithm>
#include <chrono>
#include <exception>

// Builds the text that checkCallResult and transferFailed raise: the code's words from
// socketErrorText, the code itself, and the name of the platform call that failed.
std::string socketErrorMessage(int code, const std::string& apiName)
{
    return "Windows socket error: " + socketErrorText(code) + " (" + std::to_string(code) + "), on API '" + apiName
           + "'";
}

// Only SocketErrorTimedOut sets noAnswer. SocketErrorNoAddress gets fixed words because connectTo
// reports it with no platform call behind it. Every other code goes through SystemErrors::words.
ConnectFailure describeConnectFailure(int code)
{
    ConnectFailure failure;
    failure.noAnswer = code == SocketErrorTimedOut;
    failure.reason = code == SocketErrorNoAddress ? std::string("No address specified") : SystemErrors::words(code);
    return failure;
}

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left becomes 1 ms rather than 0, and a deadline already passed gives 0.
// sendAll reads 0 as the time having run out.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Every enumerator is handled, so General is returned only for a value outside them.
SocketErrorKind errorKindOf(SocketEvent event)
{
    switch (event) {
    case SocketEvent::Read: return SocketErrorKind::Receive;
    case SocketEvent::Write: return SocketErrorKind::Send;
    case SocketEvent::Connect: return SocketErrorKind::Connect;
    case SocketEvent::Close: return SocketErrorKind::Disconnect;
    }
    return SocketErrorKind::General;
}

} // namespace

TcpConnection::TcpConnection() = default;

TcpConnection::~TcpConnection()
{
    // The sink is cleared before the close, so the Disconnect that dropConnection fires reaches no
    // handler while the object is being destroyed.
    m_eventSink = nullptr; // going away quietly: no Disconnect from here
    try {
        // Only a connected socket goes through dropConnection. A socket still in an attempt is
        // left to closeAbandoned below, which skips a connected one.
        if (m_connected && m_handle != InvalidSocket)
            dropConnection(m_handle);
    } catch (const std::exception&) {
        // A close that fails while the owner is destroyed has nobody to tell.
    }
    closeAbandoned();
}

void TcpConnection::connectTo(const std::string& address, std::uint16_t port)
{
    if (m_connected)
        throw SocketError("Socket already open");
    // The previous attempt's socket is closed without notification. Its resolver answer is later
    // ignored because m_attempt moves on below.
    closeAbandoned(); // an attempt still outstanding gives way to this one
    // Cleared only here, so closedByPeer keeps describing the last connection until a new attempt
    // starts.
    m_closedByPeer = false;
    const SocketHandle handle = createSocket();
    if (handle == InvalidSocket)
        throw SocketError("Can't create new socket");
    m_handle = handle;
    // finishLookup compares this number, so the answer for attempt 3 that arrives after attempt 4
    // began is dropped.
    const unsigned attempt = ++m_attempt;
    try {
        // The buffer size is asked for before connecting; 0 or less skips the call and keeps the
        // system's own.
        if (m_sendBufferSize > 0)
            checkCallResult(setSocketSendBuffer(m_handle, m_sendBufferSize), "setsockopt");
        notify(SocketNotifyKind::Lookup);
        std::uint32_t numeric = 0;
        // Dotted numeric text connects at once with no worker thread. Any other non-empty text
        // goes to the resolver.
        if (!address.empty() && ipv4AddressFromText(address, numeric)) {
            m_remoteAddress.address = numeric;
            m_remoteAddress.port = hostToNetworkOrder(port);
            startConnect();
        } else if (!address.empty()) {
            // The lambda holds only a weak_ptr to m_lifetime, which dies with this object, so an
            // answer arriving after destruction never touches this.
            const std::weak_ptr<int> alive = m_lifetime;
            lookUpHost(address, [this, alive, attempt, port](int code, std::uint32_t found) {
                if (!alive.expired())
                    finishLookup(attempt, code, found, port);
            });
        } else {
            // The error sink may set the code to 0 to end the attempt without an exception. Either
            // way, dropConnection closes the new socket and fires Disconnect.
            int code = SocketErrorNoAddress;
            reportError(SocketErrorKind::Lookup, code);
            dropConnection(m_handle);
            if (code != 0)
                throw SocketError("No address specified");
        }
    } catch (...) {
        // Any failure, including the one raised just above, closes the socket. If the handle is
        // already invalid, dropConnection returns at once.
        dropConnection(m_handle);
        throw;
    }
}

// The answer of the resolver, on the event loop's thread; only the current attempt's counts.
void TcpConnection::finishLookup(unsigned attempt, int code, std::uint32_t address, std::uint16_t port)
{
    // Answers for a superseded attempt, for a socket already closed, or after the connection was
    // made are dropped.
    if (attempt != m_attempt || m_handle == InvalidSocket || m_connected)
        return;
    // The handle is captured because the error sink may close or replace the socket.
    // closeAbandoned then runs only if it is still the same one.
    const SocketHandle socket = m_handle;
    try {
        if (code != 0) {
            int reported = code;
            try {
                reportError(SocketErrorKind::Lookup, reported);
            } catch (...) {
                if (socket == m_handle)
                    closeAbandoned();
                throw;
            }
            if (socket == m_handle)
                closeAbandoned();
            // As in connectTo, a sink that zeroes the code ends the attempt quietly.
            if (reported != 0)
                throw SocketError("Asynchronous socket error " + std::to_string(reported), reported);
            return;
        }
        m_remoteAddress.address = address;
        m_remoteAddress.port = hostToNetworkOrder(port);
        try {
            startConnect();
        } catch (...) {
            dropConnection(socket);
            throw;
        }
    } catch (const std::exception& failure) {
        // Nothing above the resolver callback can catch a failure, so it goes to
        // reportUnhandledError instead of escaping.
        reportUnhandledError(failure);
    } catch (...) {
        reportUnhandledError(Exception("Unknown error in a socket notification"));
    }
}

void TcpConnection::startConnect()
{
    // The event source is created on the first attempt and reused. Its callback routes every event
    // through deliverNetworkEvent.
    if (!m_events)
        m_events = std::make_unique<SocketEventSource>(
            [this](SocketHandle socket, SocketEvent event, int error) { deliverNetworkEvent(socket, event, error); });
    // Without notifications the attempt could never end: a failure here is raised.
    checkCallResult(m_events->watch(m_handle, m_connectTimeoutMs), "epoll_ctl");
    notify(SocketNotifyKind::Connecting);
    // The time is taken just before connect, so connectTook spans from this call to
    // handleConnected.
    m_connectCalledAt = Clock::now();
    // A non-blocking connect normally fails with the would-block code, which checkCallResult
    // passes back. The outcome arrives later as a Connect event.
    checkCallResult(connectSocket(m_handle, m_remoteAddress), "connect");
}

std::optional<std::chrono::steady_clock::time_point> TcpConnection::connectDeadline() const
{
    if (!m_events || m_handle == InvalidSocket || m_connected)
        return std::nullopt;
    // The event source holds the deadline, computed from the m_connectTimeoutMs it received in
    // watch().
    return m_events->connectDeadline(m_handle);
}

int TcpConnection::checkCallResult(int result, const char* apiName)
{
    if (result == 0)
        return 0;
    // The code is read straight after the failed call, before other calls can replace the last
    // error.
    const int code = lastSocketError();
    if (code == SocketErrorWouldBlock)
        return code;
    throw SocketError(socketErrorMessage(code, apiName), code);
}

void TcpConnection::dropConnection(SocketHandle socket)
{
    std::lock_guard lock(m_accessLock);
    // m_dropping stops a Disconnect handler that calls dropConnection again from recursing. The
    // recursive mutex lets that same thread lock again.
    if (socket == InvalidSocket || socket != m_handle || m_dropping)
        return;
    m_dropping = true;
    try {
        notify(SocketNotifyKind::Disconnect); // handlers still see the socket open and connected
    } catch (...) {
        m_dropping = false;
        throw;
    }
    m_dropping = false;
    // The Disconnect handler may have changed m_handle, so only a socket that is still current is
    // unwatched and closed.
    if (socket != m_handle)
        return;
    if (m_events)
        m_events->unwatch(socket);
    // A failing close raises before the fields are reset, so the handle and the connected flag
    // stay as they were.
    checkCallResult(closeSocket(socket), "closesocket");
    m_handle = InvalidSocket;
    m_remoteAddress = RemoteAddress {};
    m_connected = false;
    m_connectTook = {};
    m_peerCloseError = 0;
}

// The socket of an attempt that failed or was given up is closed without any
// notification: it never was connected.
void TcpConnection::closeAbandoned()
{
    // A connected socket is never closed here; it is left to dropConnection so that Disconnect
    // fires.
    if (m_handle == InvalidSocket || m_connected)
        return;
    if (m_events)
        m_events->unwatch(m_handle);
    // The result is ignored: nobody is told about an attempt that was given up.
    closeSocket(m_handle);
    m_handle = InvalidSocket;
    m_remoteAddress = RemoteAddress {};
}

void TcpConnection::deliverNetworkEvent(SocketHandle socket, SocketEvent event, int error)
{
    try {
        handleNetworkEvent(socket, event, error);
    } catch (const std::exception& failure) {
        reportUnhandledError(failure);
    } catch (...) {
        reportUnhandledError(Exception("Unknown error in a socket notification"));
    }
}

void TcpConnection::handleNetworkEvent(SocketHandle socket, SocketEvent event, int error)
{
    // Events queued for a socket that has since been closed or replaced end here.
    if (socket == InvalidSocket || socket != m_handle)
        return; // left over from a socket that is no longer this object's
    if (error != 0) {
        int code = error;
        const bool failedAttempt = event == SocketEvent::Connect;
        // A close error on a live connection is kept for peerCloseError; the connection itself
        // stays open.
        if (event == SocketEvent::Close && m_connected)
            m_peerCloseError = error;
        try {
            reportError(errorKindOf(event), code);
        } catch (...) {
            // Only a failed Connect closes the socket, and only if the sink has not replaced it.
            // Errors of other events leave the connection as it is.
            if (failedAttempt && socket == m_handle)
                closeAbandoned();
            throw;
        }
        if (failedAttempt && socket == m_handle)
            closeAbandoned();
        if (code != 0)
            throw SocketError("Asynchronous socket error " + std::to_string(code), code);
        return;
    }
    switch (event) {
    case SocketEvent::Read: handleReadable(socket); break;
    case SocketEvent::Write: handleWritable(socket); break;
    case SocketEvent::Connect: handleConnected(); break;
    case SocketEvent::Close:
        // Set before the drop so Disconnect handlers already see it. A close during an attempt
        // does not count.
        if (m_connected)
            m_closedByPeer = true;
        dropConnection(socket);
        break;
    }
}

void TcpConnection::handleConnected()
{
    m_connected = true;
    m_connectTook = Clock::now() - m_connectCalledAt;
    // Asked for on each new connection before Connect fires; the result is what acknowledgesAtOnce
    // reports.
    m_acknowledgesAtOnce = acknowledgeAtOnce(m_handle);
    notify(SocketNotifyKind::Connect);
}

void TcpConnection::handleReadable(SocketHandle socket)
{
    if (m_handle != InvalidSocket && socket == m_handle)
        notify(SocketNotifyKind::Read);
}

void TcpConnection::handleWritable(SocketHandle socket)
{
    if (m_handle != InvalidSocket && socket == m_handle)
        notify(SocketNotifyKind::Write);
}

void TcpConnection::notify(SocketNotifyKind kind)
{
    if (m_eventSink)
        m_eventSink(this, kind);
}

void TcpConnection::reportError(SocketErrorKind kind, int& code)
{
    if (m_errorSink)
        m_errorSink(this, kind, code);
}

// A send or receive that failed: the handler hears of it, the connection is
// closed, and the error is raised unless the handler cleared its code.
int TcpConnection::transferFailed(SocketErrorKind kind, const char* apiName)
{
    // Read before the sink runs, since the sink may make other socket calls.
    int code = lastSocketError();
    try {
        reportError(kind, code);
    } catch (...) {
        // The connection is closed whether the sink throws or returns. A code cleared to 0 returns
        // -1 instead of raising.
        dropConnection(m_handle);
        throw;
    }
    dropConnection(m_handle);
    if (code != 0)
        throw SocketError(socketErrorMessage(code, apiName), code);
    return -1;
}

int TcpConnection::sendBytes(const void* data, int count)
{
    std::lock_guard lock(m_accessLock);
    if (!m_connected)
        return 0;
    const int sent = sendOnSocket(m_handle, data, count);
    // A partial count is returned as it is; sending the rest is the caller's job.
    if (sent != -1)
        return sent;
    if (lastSocketError() == SocketErrorWouldBlock) {
        // The bytes of this call are not kept; the rearm only makes a Write notification come once
        // there is room.
        if (m_events)
            m_events->rearmWrite(m_handle); // Write follows once there is room again
        return -1;
    }
    return transferFailed(SocketErrorKind::Send, "send");
}

int TcpConnection::sendText(const std::string& text)
{
    return sendBytes(text.data(), static_cast<int>(text.size()));
}

int TcpConnection::sendAll(const void* data, int count, int timeoutMs)
{
    std::lock_guard lock(m_accessLock);
    if (!m_connected || count <= 0)
        return 0;
    // A negative time-out counts as 0. For example, with 1000 bytes where the kernel takes 600 and
    // then would block, 600 is returned without waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const char* const bytes = static_cast<const char*>(data);
    int taken = 0;
    while (taken < count) {
        const int sent = sendOnSocket(m_handle, bytes + taken, count - taken);
        if (sent > 0) {
            taken += sent;
            continue;
        }
        if (sent == -1 && lastSocketError() != SocketErrorWouldBlock) {
            // If the sink cleared the code, transferFailed returns and the count taken so far is
            // returned, with the connection already closed.
            transferFailed(SocketErrorKind::Send, "send"); // raises unless the handler cleared the code
            return taken;
        }
        const int left = millisecondsUntil(deadline);
        // Each wait gets only the time left, so all the waits together stay within timeoutMs.
        if (left == 0 || !waitUntilWritable(m_handle, left)) {
            if (m_events)
                m_events->rearmWrite(m_handle); // Write follows once there is room again
            return taken;
        }
    }
    return taken;
}

int TcpConnection::outputQueueCount()
{
    std::lock_guard lock(m_accessLock);
    int count = 0;
    // A failed query reads as 0, not as an error.
    if (!m_connected || socketOutputQueue(m_handle, count) != 0)
        return 0;
    return count;
}

int TcpConnection::receiveBytes(void* buffer, int count)
{
    std::lock_guard lock(m_accessLock);
    int result = 0;
    // The -1 query is tested first, but an unconnected object returns 0 either way.
    if (count == -1 && m_connected) {
        socketBytesWaiting(m_handle, result); // a failure leaves 0
        return result;
    }
    if (!m_connected)
        return 0;
    const int received = receiveFromSocket(m_handle, buffer, count);
    if (received == -1 && lastSocketError() != SocketErrorWouldBlock)
        return transferFailed(SocketErrorKind::Receive, "recv");
    // Also rearmed after a would-block, when -1 goes back to the caller.
    if (m_events)
        m_events->rearmRead(m_handle); // Read comes again if bytes are still waiting
    return received;                   // 0: the peer has closed; its close notification follows
}

int TcpConnection::pendingBytes()
{
    return receiveBytes(nullptr, -1);
}

std::string TcpConnection::receiveText()
{
    // Sized by the bytes waiting now; bytes that arrive between the two calls stay for the next
    // read.
    std::string text(static_cast<std::size_t>(std::max(pendingBytes(), 0)), '\0');
    const int received = receiveBytes(text.data(), static_cast<int>(text.size()));
    // A result of -1 or 0 leaves an empty string.
    text.resize(static_cast<std::size_t>(std::max(received, 0)));
    return text;
}

bool TcpConnection::waitForData(int timeoutMs)
{
    if (!m_connected || m_handle == InvalidSocket)
        return false;
    // The wait's own result is not used; pendingBytes decides, so a peer close with nothing
    // waiting gives false.
    waitUntilReadable(m_handle, timeoutMs);
    return pendingBytes() > 0;
}
