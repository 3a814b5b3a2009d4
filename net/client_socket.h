#pragma once
// The TCP client component: connection settings, the Active flag and the event
// handlers, over its connection object (win_socket.h). Activate() only starts a
// connection; its outcome arrives later, from the event loop, through the handlers.
#include "net/socket_types.h"
#include "net/win_socket.h"

#include <QObject>

#include <memory>
#include <string>

// Settings and the Active flag shared by the socket components.
class TAbstractSocket : public QObject {
public:
    explicit TAbstractSocket(QObject* owner = nullptr);

    // Active turns true just before OnConnect and false just before OnDisconnect;
    // setting it only starts or ends a connection.
    bool Active() const { return FActive; }
    void SetActive(bool value);
    void Activate() { SetActive(true); }
    void Deactivate() { SetActive(false); }

    // Changing a setting while Active raises "Can't change value while socket is
    // active"; it is accepted while an attempt is outstanding and affects the next one.
    const std::string& Address() const { return FAddress; }
    void SetAddress(const std::string& value);  // letter case alone is no change
    int Port() const { return FPort; }
    void SetPort(int value);
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& value);
    const std::string& Service() const { return FService; }
    void SetService(const std::string& value);

    // While the owner applies its stored settings, SetActive only records the
    // value; Loaded() then acts on it.
    void BeginLoading() { FLoading = true; }
    void Loaded();
    bool Loading() const { return FLoading; }

protected:
    virtual void DispatchNotify(TCustomWinSocket* Socket, SocketNotifyKind kind) = 0;
    virtual void DispatchError(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode) = 0;
    virtual void ApplyActive(bool value) = 0;

    void SetActiveFlag(bool value) { FActive = value; }

private:
    void CheckChangeAllowed() const;

    bool FActive = false;
    bool FLoading = false;
    int FPort = 0;
    std::string FAddress;
    std::string FHost;
    std::string FService;
};

// Holds the event handlers and routes the connection object's news to them.
class TCustomSocket : public TAbstractSocket {
public:
    using TAbstractSocket::TAbstractSocket;

    // Plain public slots, one handler each; an empty slot is skipped.
    TSocketNotifyEvent OnLookup, OnConnecting, OnConnect, OnDisconnect, OnRead, OnWrite;
    TSocketErrorEvent OnError;

protected:
    void DispatchNotify(TCustomWinSocket* Socket, SocketNotifyKind kind) override;
    void DispatchError(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode) override;
};

class TClientSocket : public TCustomSocket {
public:
    explicit TClientSocket(QObject* owner = nullptr);
    ~TClientSocket() override;

    TClientWinSocket* Socket() { return FSocket.get(); }
    TClientType ClientType() const { return FSocket->ClientType(); }
    void SetClientType(TClientType value) { FSocket->SetClientType(value); }

protected:
    void ApplyActive(bool value) override;

private:
    std::unique_ptr<TClientWinSocket> FSocket;
};
