#pragma once
// The connection object of the TCP client: owns the operating-system socket and
// the source of its notifications, connects, sends, receives and closes, and
// tells its component what happened through EventSink and ErrorSink.
#include "net/socket_platform_posix.h"
#include "net/socket_types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TCustomWinSocket {
public:
    using TEventSink = std::function<void(TCustomWinSocket* Socket, SocketNotifyKind Kind)>;
    using TErrorSink = std::function<void(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

    TCustomWinSocket();
    virtual ~TCustomWinSocket();
    TCustomWinSocket(const TCustomWinSocket&) = delete;
    TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

    // Starts a non-blocking connection attempt; its outcome arrives as a
    // notification. Raises "Socket already open" while connected. An attempt
    // still outstanding is abandoned: its socket is closed first.
    void OpenConnection(const std::string& address, std::uint16_t port);
    // Closes the socket if S is the current one, firing Disconnect first.
    virtual void DropConnection(TSocketHandle S);

    // Byte counts; -1 when the platform would block (the bytes are dropped).
    int SendBytes(const void* buffer, int count);
    int SendString(const std::string& text);
    // count -1 asks for the number of bytes waiting instead of reading.
    int ReceiveBytes(void* buffer, int count);
    int PendingBytes();
    std::string ReceiveString();
    // Blocks the calling thread (processing NO events) until received bytes are
    // waiting, the peer has closed or reset the connection, or timeoutMs has
    // passed; returns true when PendingBytes() > 0. Returns false at once when
    // not connected; a negative time-out counts as 0.
    bool WaitForData(int timeoutMs);

    TSocketHandle SocketHandle() const { return FSocketHandle; }
    bool IsConnected() const { return FIsConnected; }
    const TRemoteAddress& RemoteAddress() const { return FRemoteAddress; }
    int NotifyEvents() const { return FNotifyEvents; }

    TEventSink EventSink;
    TErrorSink ErrorSink;

    // A network event of socket S with error E (0 for none): what the platform's
    // notification source delivers.
    void SocketNotifyMessage(TSocketHandle S, int event, int E);

protected:
    virtual void HandleAcceptReady(TSocketHandle S);
    virtual void HandleConnected(TSocketHandle S);
    virtual void HandleReadable(TSocketHandle S);
    virtual void HandleWritable(TSocketHandle S);
    virtual void Notify(SocketNotifyKind kind);
    virtual void ReportError(TErrorEvent errorEvent, int& errorCode);

    void StartConnect();
    // 0 on success, the would-block code when the call goes on in the background;
    // raises every other failure of the named platform call.
    int CheckCallResult(int result, const char* apiName);
    void SetConnected(bool connected) { FIsConnected = connected; }

private:
    void NotifyWindowProc(TSocketHandle S, int event, int E);
    void CloseAbandoned();
    int TransferFailed(TErrorEvent errorEvent, const char* apiName);

    TSocketHandle FSocketHandle = INVALID_SOCKET;
    bool FIsConnected = false;
    bool FDropping = false;
    TRemoteAddress FRemoteAddress;
    int FNotifyEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
    std::unique_ptr<TSocketNotifySource> NotifyWindow;
    std::recursive_mutex AccessLock;
};

class TClientWinSocket : public TCustomWinSocket {
public:
    // Only non-blocking connections are made; the value is kept for the component.
    TClientType ClientType() const { return FClientType; }
    void SetClientType(TClientType value) { FClientType = value; }

protected:
    void HandleConnected(TSocketHandle S) override;

private:
    TClientType FClientType = ctNonBlocking;
};

// "Windows socket error: %s (%d), on API '%s'" for an operating-system code.
std::string SocketErrorMessage(int code, const std::string& apiName);
