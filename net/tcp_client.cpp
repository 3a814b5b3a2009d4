// The TCP client: settings, the active flag and the routing of the connection
// object's news to the handlers.
#include "net/tcp_client.h"

#include <algorithm>
#include <cctype>

namespace {

// Equal only when both strings have the same length and match letter for letter ignoring case, so
// "Example" and "example" count as the same setting.
bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

TcpClient::TcpClient() : m_connection(std::make_unique<TcpConnection>())
{
    // Both sinks capture `this`, which is why the destructor resets the connection before any
    // other member goes.
    m_connection->setEventSink(
        [this](TcpConnection* connection, SocketNotifyKind kind) { dispatchNotify(connection, kind); });
    m_connection->setErrorSink(
        [this](TcpConnection* connection, SocketErrorKind kind, int& code) { dispatchError(connection, kind, code); });
}

// The connection goes first, while the handlers it might still reach exist.
TcpClient::~TcpClient()
{
    m_connection.reset();
}

void TcpClient::setActive(bool active)
{
    if (active == m_active)
        return;
    // While loading, only the wish is stored; endLoading() later turns a stored true into a real
    // connect.
    if (m_loading) {
        m_active = active;
        return;
    }
    applyActive(active); // m_active follows the notifications
}

void TcpClient::endLoading()
{
    m_loading = false;
    if (m_active) {
        m_active = false; // the recorded wish; the flag itself follows the notifications
        applyActive(true);
    }
}

void TcpClient::checkChangeAllowed() const
{
    // While loading, any setting may change even if the recorded wish is active.
    if (!m_loading && m_active)
        throw SocketError("Can't change value while socket is active");
}

void TcpClient::setAddress(const std::string& address)
{
    // An unchanged value returns before the check, so re-setting the current value while active
    // never throws.
    if (sameIgnoringCase(address, m_address))
        return;
    checkChangeAllowed();
    m_address = address;
}

void TcpClient::setPort(int port)
{
    if (port == m_port)
        return;
    checkChangeAllowed();
    m_port = port;
}

void TcpClient::setHost(const std::string& host)
{
    if (sameIgnoringCase(host, m_host))
        return;
    checkChangeAllowed();
    m_host = host;
}

void TcpClient::setService(const std::string& service)
{
    if (sameIgnoringCase(service, m_service))
        return;
    checkChangeAllowed();
    m_service = service;
}

void TcpClient::dispatchNotify(TcpConnection* connection, SocketNotifyKind kind)
{
    const auto call = [this, connection](const SocketNotifyHandler& handler) {
        if (handler)
            handler(this, connection);
    };
    switch (kind) {
    case SocketNotifyKind::Lookup: call(onLookup); break;
    case SocketNotifyKind::Connecting: call(onConnecting); break;
    case SocketNotifyKind::Connect:
        // Set before the handler runs, so onConnect already sees isActive() as true; Disconnect
        // likewise clears it first.
        m_active = true;
        call(onConnect);
        break;
    case SocketNotifyKind::Disconnect:
        m_active = false;
        call(onDisconnect);
        break;
    case SocketNotifyKind::Write: call(onWrite); break;
    case SocketNotifyKind::Read: call(onRead); break;
    }
}

void TcpClient::dispatchError(TcpConnection* connection, SocketErrorKind kind, int& code)
{
    // `code` passes by reference to the handler, so whatever value the handler leaves in it is
    // what the connection gets back.
    if (onError)
        onError(this, connection, kind, code);
}

void TcpClient::applyActive(bool active)
{
    // This compares against the connection's real state, not m_active, which only changes once a
    // Connect or Disconnect notification arrives.
    if (active == m_connection->isConnected())
        return;
    if (m_connection->isConnected())
        m_connection->dropConnection(m_connection->handle());
    else
        m_connection->connectTo(m_address.empty() ? m_host : m_address, static_cast<std::uint16_t>(m_port & 0xFFFF));
}
