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
    int Run();

private:
    bool Step(TimePoint now);  // false: the simulator ends
    void DeliverReplies();
    bool HangUp();             // false: the simulator ends
    void Flush(TimePoint now);
    void CheckPtyReopened(TimePoint now);
    void ReadPty(TimePoint now, bool hungUp);
    void AcceptTcp();
    void ReadTcp(TimePoint now);
    void EndTcp();
    // Sleeps until a link is ready, something is due or a signal comes, then
    // serves the ready links. pollOnly: only takes what is ready now.
    void Wait(TimePoint now, bool pollOnly, const sigset_t& mask);
    void WriteReport();

    Options Opt;
    Board TheBoard;
    int NextSession = 1;

    std::unique_ptr<PtyLink> Pty;
    std::unique_ptr<Channel> PtyChannel;     // none while nobody holds the slave open
    std::optional<TimePoint> PtyRecheckAt;   // when to look again for the slave's holder
    bool PtyWantsWrite = false;

    std::unique_ptr<TcpListener> Listener;
    std::unique_ptr<TcpConnection> Connection;
    std::unique_ptr<Channel> TcpChannel;
    bool TcpWantsWrite = false;
};

} // namespace sim
