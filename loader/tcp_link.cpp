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
    forgetEnding();
    m_client.open();
}

bool TcpLink::isConnecting() const
{
    const TcpConnection* connection = m_client.connection();
    return !m_client.isActive() && !connection->isConnected() && connection->handle() != InvalidSocket;
}

void TcpLink::close()
{
    // How the board ended the link stays known; a close of the program's own is no ending.
    noteHowItEnded();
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
    m_connectFailureCode = 0;
    const SocketErrorHandler previous = m_client.onError;
    m_client.onError
        = [this, &failure, &previous](TcpClient* sender, TcpConnection* connection, SocketErrorKind kind, int& code) {
              if (kind == SocketErrorKind::Connect || kind == SocketErrorKind::Lookup) {
                  failure = describeConnectFailure(code).reason;
                  m_connectFailureCode = code;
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
    } catch (const Exception& error) {
        failure = error.what();
        m_connectFailureCode = error.systemCode();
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
        noteHowItEnded();
        throwIfEnded();
        return false;
    }
    forgetEnding(); // open again: whatever ended before was another connection
    const int count = static_cast<int>(bytes.size());
    int taken = 0;
    try {
        taken = m_client.connection()->sendAll(bytes.data(), count, static_cast<int>(m_sendLimit.count()));
    } catch (const SocketError& error) {
        // A send refused for a reset is the reset, whichever noticed it first.
        if (error.systemCode() == SocketErrorConnectionReset || error.systemCode() == SocketErrorBrokenPipe) {
            noteEnding({LinkEnd::Reset, error.systemCode()});
            throwIfEnded();
        }
        throw;
    }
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
        noteHowItEnded();
    }
}

Clock::duration TcpLink::deliveryHold() const
{
    return isOpen() && m_client.connection()->acknowledgesAtOnce() ? Clock::duration::zero()
                                                                   : Clock::duration(DelayedAcknowledgement);
}

Clock::duration TcpLink::roundTrip() const
{
    return isOpen() ? m_client.connection()->connectTook() : Clock::duration::zero();
}

void TcpLink::serviceEvents()
{
    eventLoop().processPending();
}

void TcpLink::waitForInput(Clock::time_point deadline)
{
    processEventsUntil(deadline);
    noteHowItEnded();
}

// A reset leaves the connection open until a send or receive fails, yet
// nothing more will come on it: a wait for the board's reply ends now, and
// the reset is what the next write reports.
void TcpLink::closeIfResetByPeer()
{
    const int code = m_client.connection()->peerCloseError();
    if (code == 0 || !isOpen())
        return;
    noteEnding({LinkEnd::Reset, code});
    m_client.close();
}

// An orderly end of the board's is told by the connection (its end of stream
// closed it); a reset is closed here and told by its code.
void TcpLink::noteHowItEnded()
{
    if (isOpen()) {
        // A connection opened since (through the client itself): the old ending is over.
        forgetEnding();
        closeIfResetByPeer();
        return;
    }
    if (m_client.connection()->closedByPeer())
        noteEnding({LinkEnd::ClosedByBoard, 0});
}

void TcpLink::readReceived()
{
    TcpConnection* connection = m_client.connection();
    // Everything pending is one read for the framer: of the replies it
    // completes, the last is the board's word.
    std::string received;
    char buffer[4096];
    try {
        while (connection->pendingBytes() > 0) {
            const int read = connection->receiveBytes(buffer, sizeof buffer);
            if (read <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(read));
        }
    } catch (const SocketError& error) {
        // The connection is closed by now; what ended it is kept for the
        // account, which the wait under way gives (as on a serial line).
        noteEnding({error.systemCode() == SocketErrorConnectionReset ? LinkEnd::Reset : LinkEnd::ReadError,
                    error.systemCode()});
        m_framer.feed(received);
        return;
    }
    // The board's reply carries its acknowledgement of everything it has
    // received: bytes still unacknowledged now cannot have been answered.
    m_framer.feed(received, connection->outputQueueCount() > 0);
}

} // namespace loader
