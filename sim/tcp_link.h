#pragma once
// The board's network side: a listener on 127.0.0.1 and the one connection it
// serves at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TcpListener {
public:
    explicit TcpListener(int port);  // 0 picks a free port; throws std::runtime_error
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int Fd() const { return Listener; }
    int Port() const { return BoundPort; }
    // The next waiting connection's descriptor, or -1 when none waits.
    int Accept();

private:
    int Listener = -1;
    int BoundPort = 0;
};

class TcpConnection {
public:
    explicit TcpConnection(int fd);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    int Fd() const { return Socket; }
    // Reads everything waiting; `closed` turns true when the peer closed or reset.
    std::vector<std::uint8_t> Read(bool& closed);
    std::size_t Write(const std::string& bytes);
    // Hangs up abortively: the peer sees the connection reset.
    void Reset();

private:
    void ArmQuickAck();

    int Socket = -1;
};

} // namespace sim
