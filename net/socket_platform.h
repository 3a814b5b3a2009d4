#pragma once
// The sockets layer of the TCP client: every call into the operating system's
// sockets API lives behind this header, one implementation per system
// (socket_platform_<system>.cpp), together with the source of network
// notifications delivered on the thread that runs the program's event loop
// (core/event_loop.h). The client above it never touches a socket directly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A socket as the system knows it, held in an integer wide enough for any
// system's socket type.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle InvalidSocket = -1;

// The code of an operation that goes on in the background (a send that would
// block, a connect still in progress). Every would-block outcome reads as this.
extern const int SocketErrorWouldBlock;
// The code of a connection attempt that got no answer in time.
extern const int SocketErrorTimedOut;
// The codes of a connection the peer reset, seen on a receive or a send.
extern const int SocketErrorConnectionReset;
extern const int SocketErrorBrokenPipe;

// The network events of a socket, one notification each.
enum class SocketEvent { Read, Write, Connect, Close };

inline constexpr std::uint16_t AddressFamilyInet = 2;

// An IPv4 socket address; port and address in network byte order.
struct RemoteAddress {
    std::uint16_t family = AddressFamilyInet;
    std::uint16_t port = 0;
    std::uint32_t address = 0;
};

// Each call returns -1 on failure and leaves its code for lastSocketError().
SocketHandle createSocket(); // IPv4 stream socket, non-blocking, close-on-exec
int connectSocket(SocketHandle handle, const RemoteAddress& address);
int closeSocket(SocketHandle handle);
int sendOnSocket(SocketHandle handle, const void* buffer, int count); // never raises SIGPIPE
int receiveFromSocket(SocketHandle handle, void* buffer, int count);
int socketBytesWaiting(SocketHandle handle, int& count); // 0 and the count, or -1
int lastSocketError();                                   // code of the last failed call on this thread
// The system's own text for a code (an errno value or a negative resolver code;
// a Winsock code on Windows), untranslated, for the sockets layer's messages.
// People read a code through core/system_error_words.h.
std::string socketErrorText(int code);
// Reads an IPv4 address in the numbers-and-dots forms the system accepts;
// false for any other text (a host name, say).
bool ipv4AddressFromText(const std::string& text, std::uint32_t& address);
std::uint16_t hostToNetworkOrder(std::uint16_t port);
// Blocks until the socket has bytes to read, has been closed or reset by the
// peer, or timeoutMs (0 or more) has passed. Processes no events.
void waitUntilReadable(SocketHandle handle, int timeoutMs);
// Blocks until the socket can take more bytes (or has failed, which the next
// send reports), or timeoutMs has passed: true in the first case.
bool waitUntilWritable(SocketHandle handle, int timeoutMs);
// Bytes handed to the socket that the peer has not yet acknowledged.
int socketOutputQueue(SocketHandle handle, int& count); // 0 and the count, or -1
// Asks the system to acknowledge what arrives on the socket at once instead
// of delaying the acknowledgement until the next send or a timer: a peer with
// Nagle's algorithm on holds each next word until then. False when the system
// cannot. A system may drop the request by itself (Linux does), so every
// successful receiveFromSocket asks again.
bool acknowledgeAtOnce(SocketHandle handle);
// Asks for a send buffer of `bytes` in the system (which may enlarge it for
// its bookkeeping and keeps a floor of its own). 0, or -1 with the code left.
int setSocketSendBuffer(SocketHandle handle, int bytes);

// Asks the system's resolver for the first IPv4 address of `name` (network
// order), blocking until it answers: 0 and the address, or the failure code
// (a negative resolver code, or the system's error code).
int resolveIpv4(const std::string& name, std::uint32_t& address);

// Looks a host name up with resolveIpv4() on a worker thread, so the caller
// never waits for the resolver; `done` runs later on the event loop's thread
// (core/event_loop.h), from the loop, with the code and the address. Call
// from that thread.
using LookupDone = std::function<void(int code, std::uint32_t address)>;
void lookUpHost(const std::string& name, LookupDone done);

// Delivers the network events of watched sockets on the thread that created
// it, one notification per event, in the order the events happen, one at a time:
// a notification that becomes due while a handler runs (say, inside a nested
// event loop) waits until that handler has returned.
//   Connect once, when an attempt ends (error 0 or the failure code; the
//           timed-out code when no answer came by the attempt's deadline);
//   Write   after a successful connect, and again after rearmWrite once sending
//           is possible;
//   Read    when bytes are waiting; then silent until rearmRead, after which it
//           comes again if bytes are (still) waiting;
//   Close   once, when the peer closes (error 0) or resets (the error code),
//           also while received bytes wait unread.
// After a failed Connect or a Close the socket reports nothing more.
class SocketEventSource {
public:
    using Handler = std::function<void(SocketHandle socket, SocketEvent event, int error)>;

    explicit SocketEventSource(Handler handler);
    ~SocketEventSource();
    SocketEventSource(const SocketEventSource&) = delete;
    SocketEventSource& operator=(const SocketEventSource&) = delete;

    // Starts the notifications of a socket whose connect is about to be issued;
    // the attempt fails unless it has ended within connectTimeoutMs (0: no limit).
    // Returns 0, or -1 with the code left for lastSocketError().
    int watch(SocketHandle socket, int connectTimeoutMs);
    // Stops them, dropping notifications not yet delivered; call before closing.
    void unwatch(SocketHandle socket);
    // When the socket's attempt fails unless answered; nothing when it has no
    // limit or is not connecting.
    std::optional<std::chrono::steady_clock::time_point> connectDeadline(SocketHandle socket) const;
    void rearmRead(SocketHandle socket);
    void rearmWrite(SocketHandle socket);

private:
    struct State; // the system's wait objects, the watched sockets and the queue
    std::unique_ptr<State> m_state;
};
