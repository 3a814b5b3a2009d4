/*
 * Implements a non-blocking TCP client socket that connects to dotted IPv4 text, sends and
 * receives bytes, and turns events of a TSocketNotifySource into EventSink notifications and
 * ErrorSink reports. OpenConnection creates the socket, StartConnect registers it and calls
 * connect, and each delivered event goes through NotifyWindowProc to SocketNotifyMessage and on to
 * a virtual handler. The base class never marks itself connected; TClientWinSocket's
 * HandleConnected sets the flag and fires Connect, and sends and receives return 0 until then.
 * DropConnection closes a socket after firing Disconnect, while CloseAbandoned silently closes one
 * that never connected.
 */
#include "net/win_socket.h"

#include <algorithm>
#include <exception>

// Built for CheckCallResult and TransferFailed from the code's words, the code itself and the
// failing call's name.
std::string SocketErrorMessage(int code, const std::string& apiName)
{
    return "Windows socket error: " + SocketErrorText(code) + " (" + std::to_string(code) + "), on API '" + apiName +
           "'";
}

namespace {

// Any event value outside the listed ones is reported as eeGeneral.
TErrorEvent ErrorEventOf(int event)
{
    switch (event) {
    case FD_READ: return eeReceive;
    case FD_WRITE: return eeSend;
    case FD_ACCEPT: return eeAccept;
    case FD_CONNECT: return eeConnect;
    case FD_CLOSE: return eeDisconnect;
    default: return eeGeneral;
    }
}

} // namespace

TCustomWinSocket::TCustomWinSocket() = default;

TCustomWinSocket::~TCustomWinSocket()
{
    // Cleared first so the Disconnect fired by DropConnection during destruction reaches no
    // handler.
    EventSink = nullptr;  // going away quietly: no Disconnect from here
    try {
        if (FIsConnected && FSocketHandle != INVALID_SOCKET)
            DropConnection(FSocketHandle);
    } catch (const std::exception&) {
        // A close that fails while the owner is destroyed has nobody to tell.
    }
    // Closes a socket still in an attempt; a connected socket is skipped there.
    CloseAbandoned();
}

void TCustomWinSocket::OpenConnection(const std::string& address, std::uint16_t port)
{
    if (FIsConnected)
        throw ESocketError("Socket already open");
    // A socket whose attempt has not connected is closed silently before the new one is created.
    CloseAbandoned();  // an attempt still outstanding gives way to this one
    const TSocketHandle handle = SocketCreate();
    if (handle == INVALID_SOCKET)
        throw ESocketError("Can't create new socket");
    FSocketHandle = handle;
    try {
        Notify(SocketNotifyKind::Lookup);  // nothing is looked up: the address is dotted IPv4 text
        if (!address.empty()) {
            // No host-name lookup is done; the text goes straight to SocketInetAddr.
            FRemoteAddress.Address = SocketInetAddr(address);
            FRemoteAddress.Port = SocketHostToNetwork(port);
            StartConnect();
        } else {
            // The sink may zero the code to end without an exception. The new socket is closed
            // either way, firing Disconnect.
            int code = SocketErrorNoAddress;
            ReportError(eeLookup, code);
            DropConnection(FSocketHandle);
            if (code != 0)
                throw ESocketError("No address specified");
        }
    } catch (...) {
        // Any failure closes the socket. After the close above the handle is invalid, and this
        // call returns at once.
        DropConnection(FSocketHandle);
        throw;
    }
}

void TCustomWinSocket::StartConnect()
{
    // Created once and reused. Its callback passes each event through NotifyWindowProc, where
    // exceptions are caught.
    if (!NotifyWindow)
        NotifyWindow = std::make_unique<TSocketNotifySource>(
            [this](TSocketHandle S, int event, int E) { NotifyWindowProc(S, event, E); });
    // Without notifications the attempt could never end: a failure here is raised.
    CheckCallResult(NotifyWindow->Select(FSocketHandle), "epoll_ctl");
    Notify(SocketNotifyKind::Connecting);
    // A would-block result is passed back, not raised; completion arrives later as FD_CONNECT.
    CheckCallResult(SocketConnect(FSocketHandle, FRemoteAddress), "connect");
}

int TCustomWinSocket::CheckCallResult(int result, const char* apiName)
{
    if (result == 0)
        return 0;
    const int code = SocketLastError();
    if (code == SocketErrorWouldBlock)
        return code;
    throw ESocketError(SocketErrorMessage(code, apiName));
}

void TCustomWinSocket::DropConnection(TSocketHandle S)
{
    std::lock_guard lock(AccessLock);
    // FDropping stops a Disconnect handler from recursing into DropConnection. The recursive mutex
    // lets the same thread relock.
    if (S == INVALID_SOCKET || S != FSocketHandle || FDropping)
        return;
    FDropping = true;
    try {
        Notify(SocketNotifyKind::Disconnect);  // handlers still see the socket open and connected
    } catch (...) {
        FDropping = false;
        throw;
    }
    FDropping = false;
    // The handler may have changed FSocketHandle, so only a socket that is still current is
    // released and closed.
    if (S != FSocketHandle)
        return;
    if (NotifyWindow)
        NotifyWindow->Release(S);
    // A failed close raises before the fields reset.
    CheckCallResult(SocketClose(S), "closesocket");
    FSocketHandle = INVALID_SOCKET;
    FRemoteAddress = TRemoteAddress {};
    FIsConnected = false;
}

// The socket of an attempt that failed or was given up is closed without any
// notification: it never was connected.
void TCustomWinSocket::CloseAbandoned()
{
    // Connected sockets are left to DropConnection so Disconnect fires.
    if (FSocketHandle == INVALID_SOCKET || FIsConnected)
        return;
    if (NotifyWindow)
        NotifyWindow->Release(FSocketHandle);
    SocketClose(FSocketHandle);
    FSocketHandle = INVALID_SOCKET;
    FRemoteAddress = TRemoteAddress {};
}

void TCustomWinSocket::NotifyWindowProc(TSocketHandle S, int event, int E)
{
    try {
        SocketNotifyMessage(S, event, E);
    } catch (const std::exception& error) {
        ReportUnhandledError(error);
    } catch (...) {
        ReportUnhandledError(Exception("Unknown error in a socket notification"));
    }
}

void TCustomWinSocket::SocketNotifyMessage(TSocketHandle S, int event, int E)
{
    // Events for a socket closed or replaced since are ignored.
    if (S == INVALID_SOCKET || S != FSocketHandle)
        return;  // left over from a socket that is no longer this object's
    if (E != 0) {
        int code = E;
        // Only a failed FD_CONNECT closes the socket, and only if the sink has not replaced it. A
        // code the sink cleared means no exception.
        const bool failedAttempt = event == FD_CONNECT;
        try {
            ReportError(ErrorEventOf(event), code);
        } catch (...) {
            if (failedAttempt && S == FSocketHandle)
                CloseAbandoned();
            throw;
        }
        if (failedAttempt && S == FSocketHandle)
            CloseAbandoned();
        if (code != 0)
            throw ESocketError("Asynchronous socket error " + std::to_string(code));
        return;
    }
    switch (event) {
    case FD_READ: HandleReadable(S); break;
    case FD_WRITE: HandleWritable(S); break;
    case FD_ACCEPT: HandleAcceptReady(S); break;
    case FD_CONNECT: HandleConnected(S); break;
    // A close without error goes through DropConnection, so Disconnect fires before the socket is
    // released.
    case FD_CLOSE: DropConnection(S); break;
    default: break;
    }
}

void TCustomWinSocket::HandleAcceptReady(TSocketHandle) {}

// In the base a completed connect changes nothing; TClientWinSocket overrides it to mark the
// socket connected.
void TCustomWinSocket::HandleConnected(TSocketHandle) {}

void TCustomWinSocket::HandleReadable(TSocketHandle S)
{
    if (FSocketHandle != INVALID_SOCKET && S == FSocketHandle)
        Notify(SocketNotifyKind::Read);
}

void TCustomWinSocket::HandleWritable(TSocketHandle S)
{
    if (FSocketHandle != INVALID_SOCKET && S == FSocketHandle)
        Notify(SocketNotifyKind::Write);
}

void TCustomWinSocket::Notify(SocketNotifyKind kind)
{
    if (EventSink)
        EventSink(this, kind);
}

void TCustomWinSocket::ReportError(TErrorEvent errorEvent, int& errorCode)
{
    if (ErrorSink)
        ErrorSink(this, errorEvent, errorCode);
}

// A send or receive that failed: the handler hears of it, the connection is
// closed, and the error is raised unless the handler cleared its code.
int TCustomWinSocket::TransferFailed(TErrorEvent errorEvent, const char* apiName)
{
    // Read before ErrorSink runs and could make other socket calls.
    int code = SocketLastError();
    try {
        ReportError(errorEvent, code);
    } catch (...) {
        DropConnection(FSocketHandle);
        throw;
    }
    // Closed whether ErrorSink throws or returns; a cleared code returns -1.
    DropConnection(FSocketHandle);
    if (code != 0)
        throw ESocketError(SocketErrorMessage(code, apiName));
    return -1;
}

int TCustomWinSocket::SendBytes(const void* buffer, int count)
{
    std::lock_guard lock(AccessLock);
    if (!FIsConnected)
        return 0;
    const int sent = SocketSend(FSocketHandle, buffer, count);
    if (sent != -1)
        return sent;
    // The bytes are dropped; the rearm only brings a later Write notification.
    if (SocketLastError() == SocketErrorWouldBlock) {
        if (NotifyWindow)
            NotifyWindow->RearmWrite(FSocketHandle);  // Write follows once there is room again
        return -1;
    }
    return TransferFailed(eeSend, "send");
}

int TCustomWinSocket::SendString(const std::string& text)
{
    return SendBytes(text.data(), static_cast<int>(text.size()));
}

int TCustomWinSocket::ReceiveBytes(void* buffer, int count)
{
    std::lock_guard lock(AccessLock);
    int result = 0;
    // A failed count query leaves result at 0.
    if (count == -1 && FIsConnected) {
        SocketBytesWaiting(FSocketHandle, result);  // a failure leaves 0
        return result;
    }
    if (!FIsConnected)
        return 0;
    const int received = SocketReceive(FSocketHandle, buffer, count);
    if (received == -1 && SocketLastError() != SocketErrorWouldBlock)
        return TransferFailed(eeReceive, "recv");
    // Also rearmed after a would-block.
    if (NotifyWindow)
        NotifyWindow->RearmRead(FSocketHandle);  // Read comes again if bytes are still waiting
    return received;  // 0: the peer has closed; its close notification follows
}

int TCustomWinSocket::PendingBytes()
{
    return ReceiveBytes(nullptr, -1);
}

std::string TCustomWinSocket::ReceiveString()
{
    // Sized by the bytes waiting now; later arrivals remain for the next read.
    std::string text(static_cast<std::size_t>(std::max(PendingBytes(), 0)), '\0');
    const int received = ReceiveBytes(text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(received, 0)));
    return text;
}

bool TCustomWinSocket::WaitForData(int timeoutMs)
{
    if (!FIsConnected || FSocketHandle == INVALID_SOCKET)
        return false;
    // The wait's result is ignored; PendingBytes decides the answer.
    SocketWaitReadable(FSocketHandle, timeoutMs);
    return PendingBytes() > 0;
}

void TClientWinSocket::HandleConnected(TSocketHandle)
{
    // The flag is set before Connect, so handlers can already send and receive.
    SetConnected(true);
    Notify(SocketNotifyKind::Connect);
}
