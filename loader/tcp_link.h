#pragma once
// The board over TCP (it listens on port 1771). Records are handed to the
// kernel whole, with Nagle's algorithm off, so the board's acknowledgement
// policy cannot stall a burst.
#include "loader/board_link.h"
#include "loader/session_timings.h"

class TcpClient;

namespace loader {

class TcpLink : public BoardLink {
public:
    static constexpr int BoardPort = 1771;

    // Takes the client's read event for itself, and gives the client the
    // connect deadline of the timings; sends are bounded by their send limit.
    TcpLink(TcpClient& client, const SessionTimings& timings);
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Starts a connection to the board at host (an IPv4 address or a name,
    // looked up without blocking) and port; the outcome arrives through the
    // client's handlers. An attempt under way gives way to this one.
    void connectTo(const std::string& host, int port);
    // An attempt is under way: the name is being looked up or the board has not answered yet.
    bool isConnecting() const;
    // Ends the connection, or gives up the attempt under way (the client's
    // disconnect handler runs either way); nothing when neither.
    void close();

    // Starts a connection to address:port and waits for its outcome, the
    // program's events running meanwhile (a front end without a window has
    // no other place to wait). Empty once connected; otherwise why not, in
    // the system's words. The client's own error handler and connection
    // deadline are left as they were.
    std::string connect(const std::string& address, int port, std::chrono::milliseconds timeout);
    // The system's code (or the resolver's, negative) behind the last failed
    // connect(); 0 when it had none (cancelled, or no answer within its time).
    int connectFailureCode() const { return m_connectFailureCode; }

    bool isOpen() const override;
    std::string description() const override;
    bool write(std::string_view bytes) override;
    void discardInput() override;
    bool waitUntilSent(Clock::time_point deadline) override;
    void serviceEvents() override;
    // Nothing while the system acknowledges at once; otherwise the board's
    // stack may hold a word until our delayed acknowledgement, which stock
    // stacks send at the latest after this long.
    Clock::duration deliveryHold() const override;
    static constexpr std::chrono::milliseconds DelayedAcknowledgement {200};
    // How long the connection took to be made.
    Clock::duration roundTrip() const override;

protected:
    void waitForInput(Clock::time_point deadline) override;

private:
    void readReceived();
    void closeIfResetByPeer();
    // Once the connection is gone without this link closing it: how it ended.
    void noteHowItEnded();

    TcpClient& m_client;
    // A send the kernel cannot take at once is finished within this time, or
    // the link has failed; when part of it was taken, the connection is closed.
    std::chrono::milliseconds m_sendLimit;
    int m_connectFailureCode = 0;
};

} // namespace loader
