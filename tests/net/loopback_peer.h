#pragma once
// The far end of the client's connections in the tests: a listening socket on
// 127.0.0.1 at an ephemeral port and the one connection it accepts.
#include <cstdint>
#include <string>
#include <vector>

class LoopbackPeer {
public:
    // receiveBuffer > 0 makes the accepted connection take little before the
    // client's sends would block.
    explicit LoopbackPeer(int receiveBuffer = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return m_port; }
    bool accept(int timeoutMs = 5000); // takes the connection the client opened
    void send(const std::string& bytes);
    // Reads what arrives until `count` bytes are in or timeoutMs has passed.
    std::string receive(std::size_t count, int timeoutMs = 2000);
    std::size_t drain(); // reads whatever is waiting, returns how much
    bool seesEndOfStream(int timeoutMs = 2000);
    void close(); // graceful: the client sees the end of the stream
    void reset(); // abortive: the client sees the connection reset
    // From now on the accepted connection acknowledges late (the stock delayed
    // acknowledgement), as a board may.
    void delayAcknowledgements();

    // A loopback port where nothing listens (bound once, then released).
    static int closedPort();

private:
    int m_listener = -1;
    int m_connection = -1;
    int m_port = 0;
    bool m_delayedAck = false;

    void keepAcknowledgementsDelayed();
};

// A loopback listener that never answers: its accept queue is full and nobody
// accepts, so the kernel drops every new connection request unanswered.
class UnansweringListener {
public:
    UnansweringListener();
    ~UnansweringListener();
    UnansweringListener(const UnansweringListener&) = delete;
    UnansweringListener& operator=(const UnansweringListener&) = delete;

    int port() const { return m_port; }
    // Takes the queued connections: requests after this are answered again.
    void acceptAll();

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_connections;
};

// Whether a file descriptor is open in this process.
bool descriptorIsOpen(int fd);
