#pragma once
// The connection object of the TCP client: owns the operating-system socket and
// the source of its notifications, connects, sends, receives and closes, and
// tells its client what happened through its event and error sinks.
#include "net/socket_platform.h"
#include "net/socket_types.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TcpConnection {
public:
    using EventSink = std::function<void(TcpConnection* connection, SocketNotifyKind kind)>;
    using ErrorSink = std::function<void(TcpConnection* connection, SocketErrorKind kind, int& code)>;

    TcpConnection();
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts a non-blocking connection attempt; its outcome arrives as a
    // notification. `address` is an IPv4 address in numbers-and-dots form, or a
    // host name, looked up on a worker thread: Lookup comes at once, Connecting
    // once the name has resolved, and a name that does not resolve ends the
    // attempt with a Lookup error carrying the resolver's code. An attempt with
    // no answer within connectTimeout() ends with a Connect error and
    // SocketErrorTimedOut. Raises "Socket already open" while connected. An
    // attempt still outstanding is abandoned: its socket is closed first and
    // whatever it still had coming is ignored.
    void connectTo(const std::string& address, std::uint16_t port);
    // Milliseconds from the connect call to its answer; applies to the next
    // attempt. 0 (until the owner sets its figure): no limit.
    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    // When the attempt under way fails unless the peer answers (connectTimeout()
    // from its connect call); nothing while none is connecting or it has no limit.
    std::optional<std::chrono::steady_clock::time_point> connectDeadline() const;
    // The kernel send buffer asked for on the next attempt, in bytes; 0 (the
    // default) keeps the system's own, which grows with the connection. A test
    // makes it small so that a peer that stops reading soon makes a send wait:
    // on loopback the system's size takes far more than a stalled write sends.
    int sendBufferSize() const { return m_sendBufferSize; }
    void setSendBufferSize(int bytes) { m_sendBufferSize = bytes; }
    // Closes the socket if it is the current one, firing Disconnect first.
    void dropConnection(SocketHandle socket);

    // Byte counts; -1 when the platform would block (the bytes are dropped).
    int sendBytes(const void* data, int count);
    int sendText(const std::string& text);
    // Sends all `count` bytes: whatever the kernel cannot take at once follows as
    // soon as there is room, waiting at most timeoutMs in all (processing NO
    // events). Returns the count the kernel took: `count` on success, less when
    // the time ran out or the connection failed (a failure takes the path of
    // sendBytes: the error handler, the close, the error raised unless cleared).
    int sendAll(const void* data, int count, int timeoutMs);
    // Bytes sent that the peer has not yet acknowledged; 0 when not connected.
    int outputQueueCount();
    // Whether the system acknowledges what arrives at once on this
    // connection (asked for when it was made); otherwise a peer with
    // Nagle's algorithm on may hold its next word until our delayed
    // acknowledgement, up to 200 ms.
    bool acknowledgesAtOnce() const { return m_acknowledgesAtOnce; }
    // How long the connection took to be made, from the connect call to the
    // peer's answer being handled: the network's round trip as this computer
    // saw it (the peer's stack answers a connection at once, with no work of
    // the program behind it in between), plus whatever this computer added.
    // Zero while not connected.
    std::chrono::steady_clock::duration connectTook() const { return m_connectTook; }
    // count -1 asks for the number of bytes waiting instead of reading.
    int receiveBytes(void* buffer, int count);
    int pendingBytes();
    std::string receiveText();
    // Blocks the calling thread (processing NO events) until received bytes are
    // waiting, the peer has closed or reset the connection, or timeoutMs has
    // passed; returns true when pendingBytes() > 0. Returns false at once when
    // not connected; a negative time-out counts as 0.
    bool waitForData(int timeoutMs);

    SocketHandle handle() const { return m_handle; }
    bool isConnected() const { return m_connected; }
    // The error a close event of the peer carried (a reset), 0 for none. The
    // connection stays open until a send or receive fails, yet nothing more
    // will come on it: whoever waits on it can stop waiting.
    int peerCloseError() const { return m_peerCloseError; }
    // The peer ended the last connection in an orderly way (its end of stream
    // came, with no error) and the connection was closed for it; kept until
    // the next attempt, so whoever finds the connection gone can tell why.
    bool closedByPeer() const { return m_closedByPeer; }
    const RemoteAddress& remoteAddress() const { return m_remoteAddress; }

    void setEventSink(EventSink sink) { m_eventSink = std::move(sink); }
    void setErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }

    // A network event of `socket` with `error` (0 for none): what the platform's
    // notification source delivers.
    void handleNetworkEvent(SocketHandle socket, SocketEvent event, int error);

private:
    void startConnect();
    void finishLookup(unsigned attempt, int code, std::uint32_t address, std::uint16_t port);
    // 0 on success, the would-block code when the call goes on in the background;
    // raises every other failure of the named platform call.
    int checkCallResult(int result, const char* apiName);
    void deliverNetworkEvent(SocketHandle socket, SocketEvent event, int error);
    void handleConnected();
    void handleReadable(SocketHandle socket);
    void handleWritable(SocketHandle socket);
    void notify(SocketNotifyKind kind);
    void reportError(SocketErrorKind kind, int& code);
    void closeAbandoned();
    int transferFailed(SocketErrorKind kind, const char* apiName);

    SocketHandle m_handle = InvalidSocket;
    bool m_connected = false;
    bool m_acknowledgesAtOnce = false;
    std::chrono::steady_clock::time_point m_connectCalledAt {};
    std::chrono::steady_clock::duration m_connectTook {};
    int m_peerCloseError = 0;
    bool m_closedByPeer = false;
    bool m_dropping = false;
    int m_connectTimeoutMs = 0;
    int m_sendBufferSize = 0;
    unsigned m_attempt = 0;                                     // tells a late lookup result from the current one
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // lookups check it is still there
    RemoteAddress m_remoteAddress;
    EventSink m_eventSink;
    ErrorSink m_errorSink;
    std::unique_ptr<SocketEventSource> m_events;
    std::recursive_mutex m_accessLock;
};

// "Windows socket error: %s (%d), on API '%s'" for an operating-system code.
std::string socketErrorMessage(int code, const std::string& apiName);

// Why a connection attempt failed, in the words the window shows.
struct ConnectFailure {
    bool noAnswer = false; // nobody answered in time: a deadline, not a refusal
    std::string reason;    // the code in the project's words (core/system_error_words.h)
};
// For the code that onError received with a Connect or Lookup error.
ConnectFailure describeConnectFailure(int code);
