#pragma once
// The board over TCP (it listens on port 1771). Records are handed to the
// kernel whole, with Nagle's algorithm off, so the board's acknowledgement
// policy cannot stall a burst.
#include "loader/board_link.h"

class TcpClient;

namespace loader {

class TcpLink : public BoardLink {
public:
    static constexpr int BoardPort = 1771;
    // A send the kernel cannot take at once is finished within this time, or
    // the link has failed; when part of it was taken, the connection is closed.
    static constexpr int SendTimeoutMs = 2500;

    // Takes the client's read event for itself.
    explicit TcpLink(TcpClient& client);
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    bool isOpen() const override;
    std::string description() const override;
    bool write(std::string_view bytes) override;
    void discardInput() override;
    bool waitUntilSent(Clock::time_point deadline) override;
    void serviceEvents() override;

protected:
    void waitForInput(Clock::time_point deadline) override;

private:
    void readReceived();

    TcpClient& m_client;
};

} // namespace loader
