#pragma once
// The simulator's event loop: one thread, one poll over the pseudo-terminal,
// the TCP listener or connection, and the signals that ask for a report or an
// end. Each connection is a session of its own; replies to a session that has
// ended are dropped.
#include "sim/board.h"
#include "sim/channel.h"
#include "sim/clock.h"
#include "sim/options.h"
#include "sim/pty_link.h"
#include "sim/tcp_link.h"

#include <csignal>
#include <memory>
#include <optional>

namespace sim {

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();

    // Sets the links up, prints where they are, serves until SIGTERM or SIGINT
    // (or a hang-up of the pseudo-terminal); returns the exit status.
    int run();

private:
    bool step(TimePoint now); // false: the simulator ends
    void deliverReplies();
    bool hangUp(); // false: the simulator ends
    void flush(TimePoint now);
    void checkPtyReopened(TimePoint now);
    void readPty(TimePoint now, bool hungUp);
    void acceptTcp();
    void readTcp(TimePoint now);
    void endTcp();
    int receiveBuffer() const; // for the TCP sockets; 0: the system's size
    // Sleeps until a link is ready, something is due or a signal comes, then
    // serves the ready links. pollOnly: only takes what is ready now.
    void wait(TimePoint now, bool pollOnly, const sigset_t& mask);
    void writeReport();

    Options m_options;
    Board m_board;
    int m_nextSession = 1;

    std::unique_ptr<PtyLink> m_pty;
    std::unique_ptr<Channel> m_ptyChannel;   // none while nobody holds the slave open
    std::optional<TimePoint> m_ptyRecheckAt; // when to look again for the slave's holder
    bool m_ptyWantsWrite = false;

    std::unique_ptr<TcpListener> m_listener;
    std::unique_ptr<TcpConnection> m_connection;
    std::unique_ptr<Channel> m_tcpChannel;
    bool m_tcpWantsWrite = false;
    int m_tcpRecordsFramed = 0; // complete records on connections that have ended
};

} // namespace sim
