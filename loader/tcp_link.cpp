#include "loader/tcp_link.h"

#include "net/tcp_client.h"
#include "net/socket_platform.h"
#include "net/tcp_connection.h"

#include "core/event_loop.h"
#include "core/translation.h"

#include <algorithm>

namespace loader {

TcpLink::TcpLink(TcpClient& client, const SessionTimings& timings) : m_client(client), m_sendLimit(timings.sendLimit)
{
    m_client.setConnectTimeout(static_cast<int>(timings.connectDeadline.count()));
    m_client.onRead = [this](TcpClient*, TcpConnection*) { readReceived(); };
}

TcpLink::~TcpLink()
{
    m_client.onRead = nullptr;
}

void TcpLink::connectTo(const std::string& host, int port)
{
    m_client.setAddress(host);
    m_client.setPort(port);
    m_framer.clear();
    m_resetError = 0;
    m_client.open();
}

bool TcpLink::isConnecting() const
{
    const TcpConnection* connection = m_client.connection();
    return !m_client.isActive() && !connection->isConnected() && connection->handle() != InvalidSocket;
}

void TcpLink::close()
{
    TcpConnection* connection = m_client.connection();
    if (m_client.isActive())
        m_client.close();
    else if (connection->handle() != InvalidSocket)
        connection->dropConnection(connection->handle());
}

std::string TcpLink::connect(const std::string& address, int port, std::chrono::milliseconds timeout)
{
    using namespace std::chrono_literals;
    std::string failure;
    const SocketErrorHandler previous = m_client.onError;
    m_client.onError = [&failure, &previous](TcpClient* sender, TcpConnection* connection, SocketErrorKind kind,
                                             int& code) {
        if (kind == SocketErrorKind::Connect || kind == SocketErrorKind::Lookup) {
            failure = describeConnectFailure(code).reason;
            code = 0;
        } else if (previous) {
            previous(sender, connection, kind, code);
        }
    };
    struct Restore {
        TcpClient& client;
        const SocketErrorHandler& handler;
        int connectTimeout;
        ~Restore()
        {
            client.onError = handler;
            client.setConnectTimeout(connectTimeout);
        }
    } restore {m_client, previous, m_client.connectTimeout()};

    try {
        close();
        m_client.setConnectTimeout(static_cast<int>(timeout.count()));
        connectTo(address, port);
        // The client's own deadline ends the attempt; this one only bounds the wait.
        const auto deadline = Clock::now() + timeout + 1s;
        // A refused or failed attempt arrives as the client's error; one the
        // client raises at once (no address) is thrown.
        while (!isOpen() && failure.empty() && !cancelled() && Clock::now() < deadline)
            processEventsUntil(std::min(deadline, Clock::now() + 50ms));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (isOpen())
        return {};
    close();
    if (!failure.empty())
        return failure;
    if (cancelled())
        return translate("TcpLink", "cancelled");
    return fillIn(translate("TcpLink", "no connection within %1 s"),
                  {std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count())});
}

bool TcpLink::isOpen() const
{
    return m_client.isActive() && m_client.connection()->isConnected();
}

std::string TcpLink::description() const
{
    return m_client.address() + ":" + std::to_string(m_client.port());
}

bool TcpLink::write(std::string_view bytes)
{
    if (!isOpen()) {
        if (m_resetError != 0)
            throw SocketError(socketErrorText(m_resetError), m_resetError);
        return false;
    }
    const int count = static_cast<int>(bytes.size());
    const int taken = m_client.connection()->sendAll(bytes.data(), count, static_cast<int>(m_sendLimit.count()));
    if (taken > 0 && taken < count && isOpen()) {
        // The board now holds the start of a record and would read whatever
        // came next as its rest: nothing more may follow on this connection.
        m_client.close();
    }
    return taken == count;
}

void TcpLink::discardInput()
{
    if (isOpen()) {
        char buffer[4096];
        TcpConnection* connection = m_client.connection();
        while (connection->pendingBytes() > 0)
            if (connection->receiveBytes(buffer, sizeof buffer) <= 0)
                break;
    }
    m_framer.clear();
}

bool TcpLink::waitUntilSent(Clock::time_point deadline)
{
    using namespace std::chrono_literals;
    for (;;) {
        if (!isOpen() || cancelled())
            return false;
        if (m_client.connection()->outputQueueCount() == 0)
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        processEventsUntil(std::min(deadline, now + 5ms));
        closeIfResetByPeer();
    }
}

void TcpLink::serviceEvents()
{
    eventLoop().processPending();
}

void TcpLink::waitForInput(Clock::time_point deadline)
{
    processEventsUntil(deadline);
    closeIfResetByPeer();
}

// A reset leaves the connection open until a send or receive fails, yet
// nothing more will come on it: a wait for the board's reply ends now, and
// the reset is what the next write reports.
void TcpLink::closeIfResetByPeer()
{
    const int code = m_client.connection()->peerCloseError();
    if (code == 0 || !isOpen())
        return;
    m_resetError = code;
    m_client.close();
}

void TcpLink::readReceived()
{
    TcpConnection* connection = m_client.connection();
    // Everything pending is one read for the framer: of the replies it
    // completes, the last is the board's word.
    std::string received;
    char buffer[4096];
    while (connection->pendingBytes() > 0) {
        const int read = connection->receiveBytes(buffer, sizeof buffer);
        if (read <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(read));
    }
    m_framer.feed(received);
}

} // namespace loader
