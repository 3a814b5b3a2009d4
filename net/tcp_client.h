#pragma once
// The TCP client: connection settings, the active flag and the event handlers,
// over its connection object (tcp_connection.h). open() only starts a
// connection; its outcome arrives later, from the event loop, through the handlers.
#include "net/socket_types.h"
#include "net/tcp_connection.h"

#include <memory>
#include <string>

class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // The active flag turns true just before onConnect and false just before
    // onDisconnect; setting it only starts or ends a connection.
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void open() { setActive(true); }
    void close() { setActive(false); }

    // Changing a setting while active raises "Can't change value while socket is
    // active"; it is accepted while an attempt is outstanding and affects the next one.
    // The peer is address(), or host() when the address is empty: an IPv4
    // address in numbers-and-dots form or a host name to look up.
    const std::string& address() const { return m_address; }
    void setAddress(const std::string& address); // letter case alone is no change
    int port() const { return m_port; }
    void setPort(int port);
    const std::string& host() const { return m_host; }
    void setHost(const std::string& host);
    const std::string& service() const { return m_service; }
    void setService(const std::string& service);
    // How long an attempt may wait for the peer's answer, in milliseconds; the
    // attempt then fails with a Connect error and SocketErrorTimedOut.
    int connectTimeout() const { return m_connection->connectTimeout(); }
    void setConnectTimeout(int ms) { m_connection->setConnectTimeout(ms); }

    // While the owner applies its stored settings, setActive only records the
    // value; endLoading() then acts on it.
    void beginLoading() { m_loading = true; }
    void endLoading();
    bool isLoading() const { return m_loading; }

    TcpConnection* connection() { return m_connection.get(); }

    // Plain public slots, one handler each; an empty slot is skipped. An attempt
    // that fails reaches onError while the client is not active: Connect with the
    // system's code (SocketErrorTimedOut when nobody answered in time) or Lookup
    // with the resolver's; describeConnectFailure() puts the code into words.
    SocketNotifyHandler onLookup, onConnecting, onConnect, onDisconnect, onRead, onWrite;
    SocketErrorHandler onError;

private:
    void dispatchNotify(TcpConnection* connection, SocketNotifyKind kind);
    void dispatchError(TcpConnection* connection, SocketErrorKind kind, int& code);
    void applyActive(bool active);
    void checkChangeAllowed() const;

    bool m_active = false;
    bool m_loading = false;
    int m_port = 0;
    std::string m_address;
    std::string m_host;
    std::string m_service;
    std::unique_ptr<TcpConnection> m_connection;
};
