#pragma once
// What SocketEventSource keeps the same way on every system: the watched
// sockets and where each stands, the connect deadlines (one timed job of the
// event loop), and the queue of notifications, handed to the handler one at a
// time. The platform files add how the system tells a socket's events.
#include "net/socket_platform.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class SocketWatches {
public:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        Clock::time_point deadline = Clock::time_point::max();
        bool connecting = true;
        bool readNotified = false; // Read was told and not re-armed since
        bool writeWanted = false;  // Write is to be told once sending is possible
        bool finished = false;     // a failed Connect or a Close was told
    };

    // `collect` takes in what the system has recorded for the watched sockets
    // (through post()); it runs before an attempt is given up, so that an
    // outcome that came just in time still counts.
    SocketWatches(SocketEventSource::Handler handler, std::function<void()> collect);
    ~SocketWatches();
    SocketWatches(const SocketWatches&) = delete;
    SocketWatches& operator=(const SocketWatches&) = delete;

    // Starts the watch of a socket whose connect is about to be issued; the
    // attempt fails unless it ends within connectTimeoutMs (0: no limit).
    void add(SocketHandle socket, int connectTimeoutMs);
    // Ends the watch and drops its notifications not yet delivered; false
    // when the socket was not watched.
    bool remove(SocketHandle socket);
    Watch* find(SocketHandle socket);
    // When the attempt of a socket still connecting fails for want of an
    // answer; nothing when it has no limit or is not connecting.
    std::optional<Clock::time_point> connectDeadline(SocketHandle socket) const;
    std::map<SocketHandle, Watch>& all() { return m_watches; }

    // True when the system must look at the socket afresh: Read was told
    // (and may now come again), or Write is wanted anew after a connect.
    bool rearmRead(SocketHandle socket);
    bool rearmWrite(SocketHandle socket);

    void post(SocketHandle socket, SocketEvent event, int error);
    // Hands the queued notifications to the handler, which may destroy the
    // source; a call from inside a handler leaves them to the running loop.
    void deliver();

    // False once the source is gone: jobs posted to the event loop look at it
    // (on the loop's thread only) before they touch anything.
    const std::shared_ptr<bool>& alive() const { return m_alive; }

private:
    struct Pending {
        SocketHandle socket;
        SocketEvent event;
        int error;
    };
    void scheduleDeadline();
    void expireAttempts();

    SocketEventSource::Handler m_handler;
    std::function<void()> m_collect;
    std::map<SocketHandle, Watch> m_watches;
    std::deque<Pending> m_queue;
    bool m_delivering = false;
    std::optional<Clock::time_point> m_deadlineJobAt; // when the timed job already asked for runs
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
