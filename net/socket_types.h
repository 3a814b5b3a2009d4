#pragma once
// The vocabulary shared by the TCP client component and its connection object.
#include "core/exception.h"

#include <functional>

class QObject;
class TCustomWinSocket;

// The TCP client's error; carries its message.
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

enum TClientType { ctNonBlocking, ctBlocking };

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// What a connection object tells its component; each kind has a handler of the
// same name (OnLookup, OnConnecting, OnConnect, OnDisconnect, OnWrite, OnRead).
enum class SocketNotifyKind { Lookup, Connecting, Connect, Disconnect, Write, Read };

using TSocketNotifyEvent = std::function<void(QObject* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent =
    std::function<void(QObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

// The error code of an activation without an address.
inline constexpr int SocketErrorNoAddress = 1110;
