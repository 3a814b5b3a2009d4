// The sockets layer on Windows: Winsock 2, started once per process and kept
// until it ends. Every socket is non-blocking with TCP_NODELAY; waits are
// WSAEventSelect on the socket's own event, waited for together with one
// process-wide interruption event, never a loop that polls.
#include "net/socket_connect_wait.h"
#include "net/socket_platform_posix.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace {

thread_local int g_lastError = 0;

// The codes the portable layer names read as its own constants; every other
// code is Winsock's, and its words come from the system.
int portableCode(int code)
{
    if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS || code == WSAEALREADY)
        return SocketErrorWouldBlock;
    if (code == WSAETIMEDOUT)
        return SocketErrorTimedOut;
    return code;
}

int systemCode(int code)
{
    if (code == SocketErrorWouldBlock)
        return WSAEWOULDBLOCK;
    if (code == SocketErrorTimedOut)
        return WSAETIMEDOUT;
    return code;
}

int fail()
{
    g_lastError = portableCode(::WSAGetLastError());
    return -1;
}

SOCKET toSocket(SocketHandle handle)
{
    // Sockets are kernel handles: 32 significant bits, sign-extended.
    return static_cast<SOCKET>(static_cast<std::intptr_t>(handle));
}

// Started before the first socket and never stopped: the process ends with it.
bool startWinsock()
{
    static const int started = [] {
        WSADATA data {};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        g_lastError = started;
        return false;
    }
    return true;
}

HANDLE interruption()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Waits until one of `events` happens on the socket, the time runs out or the
// waits are interrupted. The events that came, with their codes, are in
// `happened`. WSAEventSelect makes the socket non-blocking (as it is already)
// and is undone before returning, so a later wait starts afresh.
enum class Waited { Event, TimedOut, Interrupted, Failed };

Waited waitForEvents(SocketHandle handle, long events, int timeoutMs, WSANETWORKEVENTS& happened)
{
    happened = {};
    const SOCKET socket = toSocket(handle);
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return fail(), Waited::Failed;
    Waited result = Waited::Failed;
    if (::WSAEventSelect(socket, event, events) != 0) {
        fail();
    } else {
        const HANDLE handles[2] = {event, interruption()};
        const DWORD waited =
            ::WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0)));
        if (waited == WAIT_OBJECT_0) {
            result = ::WSAEnumNetworkEvents(socket, event, &happened) == 0 ? Waited::Event : (fail(), Waited::Failed);
        } else if (waited == WAIT_OBJECT_0 + 1) {
            result = Waited::Interrupted;
        } else if (waited == WAIT_TIMEOUT) {
            result = Waited::TimedOut;
        } else {
            g_lastError = static_cast<int>(::GetLastError());
        }
        ::WSAEventSelect(socket, nullptr, 0);
    }
    ::WSACloseEvent(event);
    return result;
}

} // namespace

SocketHandle createSocket()
{
    if (!startWinsock())
        return InvalidSocket;
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return fail();
    const auto handle = static_cast<SocketHandle>(static_cast<std::intptr_t>(socket));
    u_long nonBlocking = 1;
    // A record handed over in one send leaves at once, instead of waiting for
    // the acknowledgement of the previous one (which a board may delay).
    const BOOL on = TRUE;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0
        || ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        fail();
        ::closesocket(socket);
        return InvalidSocket;
    }
    return handle;
}

int connectSocket(SocketHandle handle, const RemoteAddress& address)
{
    sockaddr_in target {};
    target.sin_family = address.family;
    target.sin_port = address.port;
    target.sin_addr.s_addr = address.address;
    // The cast is the sockets API's own convention for passing an address.
    if (::connect(toSocket(handle), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return fail();
    return 0;
}

int closeSocket(SocketHandle handle)
{
    return ::closesocket(toSocket(handle)) != 0 ? fail() : 0;
}

int sendOnSocket(SocketHandle handle, const void* buffer, int count)
{
    const int sent = ::send(toSocket(handle), static_cast<const char*>(buffer), std::max(count, 0), 0);
    return sent == SOCKET_ERROR ? fail() : sent;
}

int receiveFromSocket(SocketHandle handle, void* buffer, int count)
{
    const int received = ::recv(toSocket(handle), static_cast<char*>(buffer), std::max(count, 0), 0);
    return received == SOCKET_ERROR ? fail() : received;
}

int socketBytesWaiting(SocketHandle handle, int& count)
{
    u_long waiting = 0;
    if (::ioctlsocket(toSocket(handle), FIONREAD, &waiting) != 0)
        return fail();
    count = static_cast<int>(waiting);
    return 0;
}

int lastSocketError()
{
    return g_lastError;
}

std::string socketErrorText(int code)
{
    wchar_t* text = nullptr;
    // The cast is FormatMessageW's own convention when it allocates the text.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(systemCode(code)), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (length > 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        words.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), size, nullptr, nullptr);
    }
    if (text)
        ::LocalFree(text);
    // The system's texts end in a full stop and a line break.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(systemCode(code)) : words;
}

bool ipv4AddressFromText(const std::string& text, std::uint32_t& address)
{
    // The four-number dotted form only: inet_pton is stricter than the
    // shortened forms (a single number, "1.2.3") some systems also read.
    in_addr parsed {};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

std::uint16_t hostToNetworkOrder(std::uint16_t port)
{
    return ::htons(port);
}

void waitUntilReadable(SocketHandle handle, int timeoutMs)
{
    waitForReadable(handle, timeoutMs);
}

bool waitForReadable(SocketHandle handle, int timeoutMs)
{
    // FD_READ is re-signalled by WSAEventSelect when bytes are already waiting.
    WSANETWORKEVENTS happened {};
    return waitForEvents(handle, FD_READ | FD_CLOSE, timeoutMs, happened) == Waited::Event;
}

bool waitUntilWritable(SocketHandle handle, int timeoutMs)
{
    // FD_WRITE is signalled when the event is selected while there is room.
    WSANETWORKEVENTS happened {};
    return waitForEvents(handle, FD_WRITE | FD_CLOSE, timeoutMs, happened) == Waited::Event;
}

int socketOutputQueue(SocketHandle, int& count)
{
    // Winsock cannot tell how much of what was sent the peer has not
    // acknowledged: what send() took counts as gone.
    count = 0;
    return 0;
}

int setSocketSendBuffer(SocketHandle handle, int bytes)
{
    return ::setsockopt(toSocket(handle), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes)
                   != 0
               ? fail()
               : 0;
}

int waitForConnect(SocketHandle handle, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        WSANETWORKEVENTS happened {};
        switch (waitForEvents(handle, FD_CONNECT, static_cast<int>(std::max<long long>(left, 0)), happened)) {
        case Waited::TimedOut:
            return SocketErrorTimedOut;
        case Waited::Interrupted:
            return SocketErrorInterrupted;
        case Waited::Failed:
            return g_lastError;
        case Waited::Event:
            break;
        }
        if (happened.lNetworkEvents & FD_CONNECT)
            return portableCode(happened.iErrorCode[FD_CONNECT_BIT]);
        if (Clock::now() >= deadline)
            return SocketErrorTimedOut;
    }
}

void interruptSocketWaits()
{
    ::SetEvent(interruption());
}
