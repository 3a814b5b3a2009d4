#pragma once
// The vocabulary shared by the TCP client and its connection object.
#include "core/exception.h"

#include <functional>

class TcpClient;
class TcpConnection;

// The TCP client's error; carries its message.
class SocketError : public Exception {
public:
    using Exception::Exception;
};

// What was going on when a socket error happened.
enum class SocketErrorKind { General, Send, Receive, Connect, Disconnect, Accept, Lookup };

// What a connection object tells its client; each kind has a handler of the
// same name (onLookup, onConnecting, onConnect, onDisconnect, onWrite, onRead).
enum class SocketNotifyKind { Lookup, Connecting, Connect, Disconnect, Write, Read };

using SocketNotifyHandler = std::function<void(TcpClient* sender, TcpConnection* connection)>;
// The handler may set `code` to 0: the error is then taken as dealt with and
// not raised.
using SocketErrorHandler
    = std::function<void(TcpClient* sender, TcpConnection* connection, SocketErrorKind kind, int& code)>;

// The error code of an activation without an address.
inline constexpr int SocketErrorNoAddress = 1110;
