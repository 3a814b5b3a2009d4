#pragma once
// The sockets layer of the TCP client: every call into the operating system's
// sockets API lives here, together with the source of network notifications
// that are delivered on the main thread. The component above it never touches
// a socket directly.
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

using TSocketHandle = int;
inline constexpr TSocketHandle INVALID_SOCKET = -1;

// The code of an operation that goes on in the background (a send that would
// block, a connect still in progress). Every would-block outcome reads as this.
inline constexpr int SocketErrorWouldBlock = EWOULDBLOCK;

// Network events of a socket, one notification each.
inline constexpr int FD_READ = 1;
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_ACCEPT = 8;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

inline constexpr std::uint16_t AddressFamilyInet = 2;

// An IPv4 socket address; port and address in network byte order.
struct TRemoteAddress {
    std::uint16_t Family = AddressFamilyInet;
    std::uint16_t Port = 0;
    std::uint32_t Address = 0;
};

// Each call returns -1 on failure and leaves its code for SocketLastError().
TSocketHandle SocketCreate();  // IPv4 stream socket, non-blocking, close-on-exec
int SocketConnect(TSocketHandle handle, const TRemoteAddress& address);
int SocketClose(TSocketHandle handle);
int SocketSend(TSocketHandle handle, const void* buffer, int count);  // never raises SIGPIPE
int SocketReceive(TSocketHandle handle, void* buffer, int count);
int SocketBytesWaiting(TSocketHandle handle, int& count);  // 0 and the count, or -1
int SocketLastError();                  // code of the last failed call on this thread
std::string SocketErrorText(int code);  // the operating system's text for a code
std::uint32_t SocketInetAddr(const std::string& text);  // all ones for a text that is not dotted IPv4
std::uint16_t SocketHostToNetwork(std::uint16_t port);
// Blocks until the socket has bytes to read, has been closed or reset by the
// peer, or timeoutMs (0 or more) has passed. Processes no events.
void SocketWaitReadable(TSocketHandle handle, int timeoutMs);

// Delivers the network events of selected sockets on the thread that created
// it, one notification per event, in the order the events happen, one at a time:
// a notification that becomes due while a handler runs (say, inside a nested
// event loop) waits until that handler has returned.
//   FD_CONNECT once, when an attempt ends (error 0 or the failure code);
//   FD_WRITE after a successful connect, and again after RearmWrite once sending
//            is possible;
//   FD_READ when bytes are waiting; then silent until RearmRead, after which it
//            comes again if bytes are (still) waiting;
//   FD_CLOSE once, when the peer closes (error 0) or resets (the error code),
//            also while received bytes wait unread.
// After a failed FD_CONNECT or an FD_CLOSE the socket reports nothing more.
class TSocketNotifySource {
public:
    using Handler = std::function<void(TSocketHandle socket, int event, int error)>;

    explicit TSocketNotifySource(Handler handler);
    ~TSocketNotifySource();
    TSocketNotifySource(const TSocketNotifySource&) = delete;
    TSocketNotifySource& operator=(const TSocketNotifySource&) = delete;

    // Starts the notifications of a socket whose connect is about to be issued.
    // Returns 0, or -1 with the code left for SocketLastError().
    int Select(TSocketHandle socket);
    // Stops them, dropping notifications not yet delivered; call before closing.
    void Release(TSocketHandle socket);
    void RearmRead(TSocketHandle socket);
    void RearmWrite(TSocketHandle socket);

private:
    struct Watch {
        bool Connecting = true;
        bool ReadNotified = false;
        bool WriteWanted = false;
        bool Finished = false;
    };
    struct Pending {
        TSocketHandle Socket;
        int Event;
        int Error;
    };

    void Collect();
    void Translate(TSocketHandle socket, std::uint32_t events);
    void Deliver();
    void Rearm(TSocketHandle socket);

    Handler OnEvent;
    int PollHandle = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::map<TSocketHandle, Watch> Watches;
    std::deque<Pending> Queue;
    bool Delivering = false;
    std::shared_ptr<bool> Alive;
};
