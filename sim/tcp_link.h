#pragma once
// The board's network side: a listener on 127.0.0.1 and the one connection it
// serves at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TcpListener {
public:
    // port 0 picks a free port; receiveBuffer 0 keeps the system's size, any
    // other is asked for before listening, so connections start with it.
    // Throws std::runtime_error.
    explicit TcpListener(int port, int receiveBuffer = 0);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int fd() const { return m_fd; }
    int port() const { return m_port; }
    // The next waiting connection's descriptor, or -1 when none waits.
    int accept();

private:
    int m_fd = -1;
    int m_port = 0;
};

class TcpConnection {
public:
    // quickAck: acknowledge every receive at once instead of the stock
    // delayed acknowledgements. receiveBuffer as for the listener. noDelay:
    // Nagle's algorithm off, so every reply leaves at once; with it on, a
    // reply said while an earlier one is unacknowledged waits for that ACK.
    TcpConnection(int fd, bool quickAck, int receiveBuffer = 0, bool noDelay = true);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    int fd() const { return m_socket; }
    // Reads everything waiting; `closed` turns true when the peer closed or reset.
    std::vector<std::uint8_t> read(bool& closed);
    std::size_t write(const std::string& bytes);
    // Hangs up abortively: the peer sees the connection reset.
    void reset();
    // Ends the board's side in an orderly way: the peer reads an end of
    // stream (FIN). The socket stays open for reading, so what the peer still
    // sends is taken and dropped instead of drawing a reset.
    void finish();

private:
    void armQuickAck();

    int m_socket = -1;
    const bool m_quickAck;
};

} // namespace sim
