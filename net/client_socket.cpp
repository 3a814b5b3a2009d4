/*
 * Socket components built on QObject: address, port, host and service may change only while the
 * socket is not active, and a wish to be active made while loading is recorded and carried out by
 * Loaded. The client socket owns a connection object whose notification and error sinks lead into
 * DispatchNotify and DispatchError, which call the user's handlers. The active flag is set only by
 * the Connect and Disconnect notifications, so SetActive starts an open or a drop and the flag
 * follows later.
 */
#include "net/client_socket.h"

#include <algorithm>
#include <cctype>

namespace {

// The four-iterator equal also requires equal lengths; the characters are taken as unsigned char
// because tolower is undefined for negative values.
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

TAbstractSocket::TAbstractSocket(QObject* owner) : QObject(owner) {}

void TAbstractSocket::SetActive(bool value)
{
    // Compared with the flag, which changes only on notification: asking again for active before
    // Connect arrives starts another attempt through ApplyActive.
    if (value == FActive)
        return;
    if (FLoading) {
        FActive = value;
        return;
    }
    ApplyActive(value);  // FActive follows the notifications
}

void TAbstractSocket::Loaded()
{
    FLoading = false;
    if (FActive) {
        FActive = false;  // the recorded wish; the flag itself follows the notifications
        ApplyActive(true);
    }
}

void TAbstractSocket::CheckChangeAllowed() const
{
    // While loading, FActive is only the recorded wish, so changes are still allowed.
    if (!FLoading && FActive)
        throw ESocketError("Can't change value while socket is active");
}

void TAbstractSocket::SetAddress(const std::string& value)
{
    // An equal value, ignoring case, returns before the check, so setting it again while active
    // does not throw.
    if (SameIgnoringCase(value, FAddress))
        return;
    CheckChangeAllowed();
    FAddress = value;
}

void TAbstractSocket::SetPort(int value)
{
    if (value == FPort)
        return;
    CheckChangeAllowed();
    FPort = value;
}

void TAbstractSocket::SetHost(const std::string& value)
{
    if (SameIgnoringCase(value, FHost))
        return;
    CheckChangeAllowed();
    FHost = value;
}

void TAbstractSocket::SetService(const std::string& value)
{
    if (SameIgnoringCase(value, FService))
        return;
    CheckChangeAllowed();
    FService = value;
}

void TCustomSocket::DispatchNotify(TCustomWinSocket* Socket, SocketNotifyKind kind)
{
    const auto call = [this, Socket](const TSocketNotifyEvent& handler) {
        if (handler)
            handler(this, Socket);
    };
    switch (kind) {
    case SocketNotifyKind::Lookup: call(OnLookup); break;
    case SocketNotifyKind::Connecting: call(OnConnecting); break;
    // The flag is set before OnConnect runs, so the handler already sees the socket as active; on
    // Disconnect it is cleared before OnDisconnect in the same way.
    case SocketNotifyKind::Connect:
        SetActiveFlag(true);
        call(OnConnect);
        break;
    case SocketNotifyKind::Disconnect:
        SetActiveFlag(false);
        call(OnDisconnect);
        break;
    case SocketNotifyKind::Write: call(OnWrite); break;
    case SocketNotifyKind::Read: call(OnRead); break;
    }
}

void TCustomSocket::DispatchError(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)
{
    // The code is passed by reference, so a handler can rewrite it and the connection object's
    // caller sees the new value.
    if (OnError)
        OnError(this, Socket, ErrorEvent, ErrorCode);
}

TClientSocket::TClientSocket(QObject* owner) : TCustomSocket(owner), FSocket(std::make_unique<TClientWinSocket>())
{
    // Both sinks capture this, which is why the destructor releases the connection first.
    FSocket->EventSink = [this](TCustomWinSocket* Socket, SocketNotifyKind kind) { DispatchNotify(Socket, kind); };
    FSocket->ErrorSink = [this](TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode) {
        DispatchError(Socket, ErrorEvent, ErrorCode);
    };
}

// The connection goes first, while the handlers it might still reach exist.
TClientSocket::~TClientSocket()
{
    FSocket.reset();
}

void TClientSocket::ApplyActive(bool value)
{
    // Compared with the connection's real state, not FActive, so a request that matches it does
    // nothing.
    if (value == FSocket->IsConnected())
        return;
    if (FSocket->IsConnected())
        FSocket->DropConnection(FSocket->SocketHandle());
    else
        FSocket->OpenConnection(Address(), static_cast<std::uint16_t>(Port() & 0xFFFF));
}
